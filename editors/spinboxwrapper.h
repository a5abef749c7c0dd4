#ifndef SPINBOXWRAPPER_H
#define SPINBOXWRAPPER_H

#include <QObject>
#include <QString>

class QDoubleSpinBox;

// Shows a value derived from two spin boxes in the suffix of one of them (the
// decorated box), and keeps it up to date whenever either box changes:
//   Torque:     the torque a phase current gives with the motor's Kv (the
//               reference box), behind the decorated box's own suffix;
//   Multiplier: an assist level times the torque assist multiplier;
//   Power:      an assist level times the reference power, in watts.
// Only the suffix text changes; no value, register or parameter is touched.
class SpinBoxWrapper : public QObject
{
    Q_OBJECT

public:
    enum WrapperType { Torque = 0, Multiplier = 1, Power = 2 };
    Q_ENUM(WrapperType)

    SpinBoxWrapper(QDoubleSpinBox* reference, QDoubleSpinBox* decorated, WrapperType type,
                   QObject* parent = nullptr);
    ~SpinBoxWrapper() override;

    // Switches to another type and reference box. The same type again
    // changes nothing, not even the reference box.
    void changeWrapperType(WrapperType type, QDoubleSpinBox* reference);

    WrapperType wrapperType() const { return m_type; }
    QDoubleSpinBox* referenceBox() const { return m_reference; }
    QDoubleSpinBox* decoratedBox() const { return m_decorated; }

    // Suffix texts for a decorated value and a reference value. A derived
    // value that is not finite (a Kv of 0) is not shown: the torque text is
    // then the base suffix alone, the multiplier and power texts are empty
    // and the box keeps its own suffix.
    static QString torqueSuffix(const QString& baseSuffix, double current, double kv);
    static QString multiplierSuffix(double level, double multiplier);
    static QString powerSuffix(double level, double power);

public slots:
    void spinBoxUpdateTorque();
    void spinBoxUpdateMultiplier();
    void spinBoxUpdatePower();

private:
    using UpdateSlot = void (SpinBoxWrapper::*)();
    // The update slot of a type; null for a value outside the enumeration.
    static UpdateSlot slotOf(WrapperType type);
    void connectBoxes();
    void disconnectBoxes();
    void setSuffix(const QString& suffix);
    // The derived text, or the box's own suffix when there is none.
    void setDerivedSuffix(const QString& suffix);

    QDoubleSpinBox* m_reference;
    QDoubleSpinBox* m_decorated;
    QString m_baseSuffix;
    WrapperType m_type;
};

#endif // SPINBOXWRAPPER_H
