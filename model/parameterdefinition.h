#ifndef KV_PARAMETERDEFINITION_H
#define KV_PARAMETERDEFINITION_H

#include <QMap>
#include <QObject>
#include <QString>

// One entry of the register dictionary: what a register is, how its raw value
// is scaled and limited, and the texts of its values or bits. Definitions are
// shared by every user of the register; they are owned by their ParameterLibrary.
class ParameterDefinition : public QObject
{
    Q_OBJECT

public:
    enum Type {
        TypeIndependent = 0,
        TypeDependent = 1,
        TypeEnum = 2,
        TypeBitVector = 3
    };

    // Takes ownership of bitDefs and enumDefs (either may be null).
    // An empty scaling text is stored as "1".
    ParameterDefinition(QString name, int address, int defaultValue, QString scaling,
                        QString units, QString min, QString max, QString offset,
                        int decimals, bool isSigned, bool readable, bool writeable,
                        bool savable, bool fromDictionary, QMap<int, QString>* bitDefs,
                        QMap<int, QString>* enumDefs, ParameterDefinition::Type type,
                        int level, double singleStep, QString tooltip,
                        QObject* parent = nullptr);
    ~ParameterDefinition() override;

    QString getName() const;
    int getAddress() const;
    QString getScaling() const;
    QString getUnits() const;
    QString getMin() const;
    QString getMax() const;
    QString getOffset() const;
    QString getTooltip() const;
    bool isSigned() const;
    bool isWriteable() const;
    bool isSavable() const;
    int numDecimals() const;
    double getSingleStep() const;
    ParameterDefinition::Type getType() const;
    int getLevel() const;
    QMap<int, QString>* getBitDefs() const;
    QMap<int, QString>* getEnumDefs() const;

    void setName(QString name);
    void setMax(QString max);

private:
    QString m_name;
    int m_address;
    [[maybe_unused]] int m_defaultValue;     // kept as the dictionary gives it; nothing reads it yet
    double m_singleStep;
    QString m_scaling;
    QString m_units;
    QString m_min;
    QString m_max;
    QString m_offset;
    int m_decimals;
    bool m_signed;
    [[maybe_unused]] bool m_readable;
    bool m_writeable;
    bool m_savable;
    [[maybe_unused]] bool m_fromDictionary;
    QMap<int, QString>* m_bitDefs;
    QMap<int, QString>* m_enumDefs;
    Type m_type;
    int m_level;
    QString m_tooltip;
};

#endif // KV_PARAMETERDEFINITION_H
