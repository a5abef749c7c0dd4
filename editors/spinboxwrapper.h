#ifndef SPINBOXWRAPPER_H
#define SPINBOXWRAPPER_H

#include <QObject>

class QDoubleSpinBox;

// Shows a value derived from two spin boxes (torque, power or multiplier) in
// the suffix of the decorated box.
//
// Placeholder: keeps its boxes and type but does not touch the suffix yet;
// the decoration proper replaces this file.
class SpinBoxWrapper : public QObject
{
    Q_OBJECT

public:
    enum WrapperType { Torque, Multiplier, Power };
    Q_ENUM(WrapperType)

    SpinBoxWrapper(QDoubleSpinBox* reference, QDoubleSpinBox* decorated, WrapperType type);
    ~SpinBoxWrapper() override;

    void changeWrapperType(WrapperType type, QDoubleSpinBox* reference);

    WrapperType wrapperType() const { return m_type; }
    QDoubleSpinBox* referenceBox() const { return m_reference; }
    QDoubleSpinBox* decoratedBox() const { return m_decorated; }

private:
    QDoubleSpinBox* m_reference;
    QDoubleSpinBox* m_decorated;
    WrapperType m_type;
};

#endif // SPINBOXWRAPPER_H
