#ifndef KV_PARAMETER_H
#define KV_PARAMETER_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "parameterdefinition.h"

class Formula;
class QDoubleSpinBox;

// The live value of one controller register: its raw 16-bit value and the
// conversion to and from the display value through the scale, offset, minimum
// and maximum formulas of its dictionary entry.
//
// A parameter takes ownership of the formulas attached to it; a replaced
// formula is disconnected at once and freed with the parameter.
class Parameter : public QObject
{
    Q_OBJECT

public:
    explicit Parameter(ParameterDefinition* definition, QObject* parent = nullptr);
    ~Parameter() override;

    // Forwarded to the definition.
    int getAddress() const;
    QString getName() const;
    QString getUnits() const;
    QString getTooltip() const;
    QString getScaleFormulaString() const;
    QString getMinString() const;
    QString getMaxString() const;
    QString getOffsetString() const;
    double getSingleStep() const;
    int numDecimals() const;
    bool isSigned() const;
    bool isWriteable() const;
    bool isSavable() const;
    ParameterDefinition::Type getType() const;
    int getLevel() const;
    QMap<int, QString>* getEnumDefs() const;

    // Change the shared definition; a new maximum text takes effect when the
    // formulas are parsed again.
    void setName(QString name);
    void setMax(QString max);

    Formula* getScaleFormula() const;
    Formula* getMinFormula() const;
    Formula* getMaxFormula() const;
    Formula* getOffsetFormula() const;
    void setScaleFormula(Formula* formula);
    void setMinFormula(Formula* formula);
    void setMaxFormula(Formula* formula);
    void setOffsetFormula(Formula* formula);

    // Both scale and offset formulas are present.
    bool isValid() const;

    int getRegisterValue() const;
    // Display value of the current raw value; -1.0 when there is none.
    double getValue() const;
    // Display value that the given raw value would have now.
    double asValue(int raw) const;
    // The same without holding it to the limits: what a raw value that the
    // limits of the moment leave outside (a controller's value) stands for.
    double asValueWithoutLimits(int raw) const;
    // Rounded half away from zero to the register's decimals.
    double roundValue(double value) const;

    // Stores a raw value held to the 16-bit range and the raw limits; emits
    // valueChanged(), displayChanged(double), valueSet().
    void setRegisterValue(int raw);
    // The raw value setRegisterValue() would store for raw now: equal to raw
    // when the register can hold it.
    int heldRegisterValue(int raw) const;
    // The raw value setValue(value) would store now.
    int registerValueFor(double value) const;
    // The raw value the register shows for the word raw now: the word itself
    // where its limits allow it, otherwise the limit it is held at, as a
    // value typed beyond the limit would store it.
    int limitedRegisterValue(int raw) const;

    // Where the word comes from that the register shows held to its limits
    // (the value the user set, or the word the controller holds): when a
    // register its limits or scale refer to changes, the register shows that
    // word held to the new limits (limitedRegisterValue()), whatever it showed
    // before. Without a source, or while it gives no word, the word the
    // register shows is its own: nothing is kept to come back to.
    void setOwnWordSource(std::function<std::optional<int>()> source);
    // True while a parameter follows a change of a register its scale or
    // limits refer to: the change is that register's consequence, nobody's
    // edit.
    static bool isFollowingLimits();

    // Binds a spin box both ways (value, units suffix, decimals).
    void connectDisplay(QDoubleSpinBox* box);

signals:
    void valueSet();
    void valueChanged();
    void displayChanged(double value);

public slots:
    void setValue(double value);
    void calledOnFormulaMemberChanged();

protected:
    ParameterDefinition* getDefinition() const;
    // Stores a raw value as is, without limits or signals.
    void storeRegisterValue(int raw);

private:
    void replaceFormula(Formula*& role, Formula* formula);
    // calledOnFormulaMemberChanged() without its bookkeeping.
    void followLimits();
    // The display value setValue(value) stores (true when value lies within
    // the limits, otherwise the limit chosen).
    bool requestedValueFor(double value, double& requested) const;
    // The raw value of a requested display value, before the raw limits.
    int rawOfRequested(double requested) const;
    double displayOf(int raw, bool heldToLimits) const;

    ParameterDefinition* m_definition;
    Formula* m_scaleFormula;
    Formula* m_minFormula;
    Formula* m_maxFormula;
    Formula* m_offsetFormula;
    int m_registerValue;
    double m_requestedValue;
    QList<Formula*> m_retiredFormulas;
    std::function<std::optional<int>()> m_ownWordSource;
    // Nesting of calledOnFormulaMemberChanged() across every parameter.
    static int s_followingLimits;
};

#endif // KV_PARAMETER_H
