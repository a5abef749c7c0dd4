#include "spinboxwrapper.h"

#include <QDoubleSpinBox>

#include <cmath>

#include "kvnumeric.h"
#include "typedvalueentry.h"

namespace {

// Torque constant in Nm/A is this factor divided by Kv in RPM/V: 30 / 3.14,
// the double nearest that quotient (pi taken as 3.14).
constexpr double TORQUE_FACTOR = 9.554140127388534;

// Nearest whole number, halves away from zero.
double nearest(double value)
{
    return std::round(value);
}

} // namespace

SpinBoxWrapper::SpinBoxWrapper(QDoubleSpinBox* reference, QDoubleSpinBox* decorated, WrapperType type,
                               QObject* parent)
    : QObject(parent)
    , m_reference(reference)
    , m_decorated(decorated)
    , m_baseSuffix(decorated ? decorated->suffix() : QString())
    , m_type(type)
{
    connectBoxes();
}

SpinBoxWrapper::~SpinBoxWrapper() = default;

QString SpinBoxWrapper::torqueSuffix(const QString& baseSuffix, double current, double kv)
{
    const double torque = nearest(10.0 * ((current * TORQUE_FACTOR) / kv)) / 10.0;
    // A Kv of 0 gives no torque to show ("inf" or "nan" is not a number of
    // newton-metres): the box keeps its own units.
    if (!std::isfinite(torque))
        return baseSuffix;
    return baseSuffix + QStringLiteral("  (") + QString::number(torque, 'f', 1) + QStringLiteral(" Nm)");
}

QString SpinBoxWrapper::multiplierSuffix(double level, double multiplier)
{
    const double product = nearest(10.0 * (multiplier * level)) / 10.0;
    if (!std::isfinite(product))
        return QString();
    return QStringLiteral(" (") + QString::number(product, 'f', 2) + QStringLiteral(" X)");
}

QString SpinBoxWrapper::powerSuffix(double level, double power)
{
    const double product = nearest(power * level);
    if (!std::isfinite(product))
        return QString();
    const int watts = KvNumeric::truncToInt(product);
    return QStringLiteral(" (") + QString::number(watts) + QStringLiteral(" W)");
}

void SpinBoxWrapper::spinBoxUpdateTorque()
{
    if (m_decorated && m_reference)
        setSuffix(torqueSuffix(m_baseSuffix, m_decorated->value(), m_reference->value()));
}

void SpinBoxWrapper::spinBoxUpdateMultiplier()
{
    if (m_decorated && m_reference)
        setDerivedSuffix(multiplierSuffix(m_decorated->value(), m_reference->value()));
}

void SpinBoxWrapper::spinBoxUpdatePower()
{
    if (m_decorated && m_reference)
        setDerivedSuffix(powerSuffix(m_decorated->value(), m_reference->value()));
}

void SpinBoxWrapper::setDerivedSuffix(const QString& suffix)
{
    setSuffix(suffix.isEmpty() ? m_baseSuffix : suffix);
}

void SpinBoxWrapper::changeWrapperType(WrapperType type, QDoubleSpinBox* reference)
{
    if (type == m_type)
        return;
    disconnectBoxes();
    m_type = type;
    m_reference = reference;
    connectBoxes();
}

SpinBoxWrapper::UpdateSlot SpinBoxWrapper::slotOf(WrapperType type)
{
    switch (type) {
    case Torque:
        return &SpinBoxWrapper::spinBoxUpdateTorque;
    case Multiplier:
        return &SpinBoxWrapper::spinBoxUpdateMultiplier;
    case Power:
        return &SpinBoxWrapper::spinBoxUpdatePower;
    }
    return nullptr;
}

void SpinBoxWrapper::connectBoxes()
{
    const UpdateSlot slot = slotOf(m_type);
    if (!slot || !m_decorated || !m_reference)
        return;
    connect(m_decorated, &QDoubleSpinBox::valueChanged, this, slot);
    connect(m_reference, &QDoubleSpinBox::valueChanged, this, slot);
    (this->*slot)();
}

void SpinBoxWrapper::disconnectBoxes()
{
    const UpdateSlot slot = slotOf(m_type);
    if (!slot)
        return;
    if (m_decorated)
        disconnect(m_decorated, &QDoubleSpinBox::valueChanged, this, slot);
    if (m_reference)
        disconnect(m_reference, &QDoubleSpinBox::valueChanged, this, slot);
}

// Setting the suffix sends no signal to anybody: both boxes are blocked, the
// decorated one first, and unblocked in the opposite order. A number the user
// is typing into the decorated box stays as typed behind the new suffix.
void SpinBoxWrapper::setSuffix(const QString& suffix)
{
    const bool decoratedWasBlocked = m_decorated->blockSignals(true);
    const bool referenceWasBlocked = m_reference->blockSignals(true);
    TypedValueEntry::keepingTypedText(m_decorated, [this, &suffix]() { m_decorated->setSuffix(suffix); });
    m_reference->blockSignals(referenceWasBlocked);
    m_decorated->blockSignals(decoratedWasBlocked);
}
