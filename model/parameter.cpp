#include "parameter.h"

#include <utility>

#include <cmath>

#include <QDoubleSpinBox>
#include <QSet>

#include "formulaparser.h"
#include "kvnumeric.h"

namespace {

double powerOfTen(int decimals)
{
    return std::pow(10.0, decimals);
}

} // namespace

Parameter::Parameter(ParameterDefinition* definition, QObject* parent)
    : QObject(parent),
      m_definition(definition),
      m_scaleFormula(nullptr),
      m_minFormula(nullptr),
      m_maxFormula(nullptr),
      m_offsetFormula(nullptr),
      m_registerValue(0),
      m_requestedValue(0.0)
{
}

Parameter::~Parameter()
{
    QSet<Formula*> owned;
    for (Formula* f : {m_scaleFormula, m_minFormula, m_maxFormula, m_offsetFormula})
        if (f)
            owned.insert(f);
    for (Formula* f : m_retiredFormulas)
        owned.insert(f);
    qDeleteAll(owned);
}

int Parameter::getAddress() const { return m_definition->getAddress(); }
QString Parameter::getName() const { return m_definition->getName(); }
QString Parameter::getUnits() const { return m_definition->getUnits(); }
QString Parameter::getTooltip() const { return m_definition->getTooltip(); }
QString Parameter::getScaleFormulaString() const { return m_definition->getScaling(); }
QString Parameter::getMinString() const { return m_definition->getMin(); }
QString Parameter::getMaxString() const { return m_definition->getMax(); }
QString Parameter::getOffsetString() const { return m_definition->getOffset(); }
double Parameter::getSingleStep() const { return m_definition->getSingleStep(); }
int Parameter::numDecimals() const { return m_definition->numDecimals(); }
bool Parameter::isSigned() const { return m_definition->isSigned(); }
bool Parameter::isWriteable() const { return m_definition->isWriteable(); }
bool Parameter::isSavable() const { return m_definition->isSavable(); }
ParameterDefinition::Type Parameter::getType() const { return m_definition->getType(); }
int Parameter::getLevel() const { return m_definition->getLevel(); }
QMap<int, QString>* Parameter::getEnumDefs() const { return m_definition->getEnumDefs(); }

ParameterDefinition* Parameter::getDefinition() const { return m_definition; }

void Parameter::storeRegisterValue(int raw) { m_registerValue = raw; }

void Parameter::setName(QString name) { m_definition->setName(name); }
void Parameter::setMax(QString max) { m_definition->setMax(max); }

Formula* Parameter::getScaleFormula() const { return m_scaleFormula; }
Formula* Parameter::getMinFormula() const { return m_minFormula; }
Formula* Parameter::getMaxFormula() const { return m_maxFormula; }
Formula* Parameter::getOffsetFormula() const { return m_offsetFormula; }

void Parameter::setScaleFormula(Formula* formula) { replaceFormula(m_scaleFormula, formula); }
void Parameter::setMinFormula(Formula* formula) { replaceFormula(m_minFormula, formula); }
void Parameter::setMaxFormula(Formula* formula) { replaceFormula(m_maxFormula, formula); }
void Parameter::setOffsetFormula(Formula* formula) { replaceFormula(m_offsetFormula, formula); }

void Parameter::replaceFormula(Formula*& role, Formula* formula)
{
    Formula* old = role;
    if (old && old != formula) {
        // The replaced formula no longer re-applies this parameter. It may be
        // emitting right now (a re-parse started from inside a cascade), so
        // it is kept until the parameter goes.
        disconnect(old, &Formula::formulaParameterChanged, this,
                   &Parameter::calledOnFormulaMemberChanged);
        if (!m_retiredFormulas.contains(old))
            m_retiredFormulas.append(old);
    }
    role = formula;
    if (formula) {
        m_retiredFormulas.removeAll(formula);
        connect(formula, &Formula::formulaParameterChanged, this,
                &Parameter::calledOnFormulaMemberChanged, Qt::UniqueConnection);
    }
}

bool Parameter::isValid() const
{
    return m_scaleFormula && m_offsetFormula;
}

int Parameter::getRegisterValue() const
{
    return m_registerValue;
}

double Parameter::getValue() const
{
    return asValue(m_registerValue);
}

double Parameter::asValue(int raw) const
{
    return displayOf(raw, true);
}

double Parameter::asValueWithoutLimits(int raw) const
{
    return displayOf(raw, false);
}

double Parameter::displayOf(int raw, bool heldToLimits) const
{
    if (!isValid())
        return -1.0;

    // Scale 0 or not a number: no display value.
    double value = m_scaleFormula->toDisplay(raw);
    const bool unusableScale = m_scaleFormula->isNaN();

    value -= m_offsetFormula->evaluate();

    const bool wholeNumbers = numDecimals() == 0;
    if (heldToLimits && m_maxFormula) {
        const double max = m_maxFormula->evaluate();
        if (value > max)
            value = wholeNumbers ? std::floor(max) : max;
    }
    if (heldToLimits && m_minFormula) {
        const double min = m_minFormula->evaluate();
        if (value < min)
            value = wholeNumbers ? std::ceil(min) : min;
    }

    if (unusableScale)
        return -1.0;
    return roundValue(value);
}

double Parameter::roundValue(double value) const
{
    if (std::isnan(value))
        return value;
    const double factor = powerOfTen(numDecimals());
    return KvNumeric::roundHalfAwayToInt(value * factor) / factor;
}

void Parameter::setRegisterValue(int raw)
{
    m_registerValue = heldRegisterValue(raw);
    emit valueChanged();
    emit displayChanged(getValue());
    emit valueSet();
}

int Parameter::heldRegisterValue(int raw) const
{
    if (isSigned()) {
        if (raw > 32767)
            raw = 32767;
        else if (raw < -32768)
            raw = -32768;
    } else {
        if (raw > 65535)
            raw = 65535;
        else if (raw < 0)
            raw = 0;
    }

    // Raw limits: limit x scale, cut toward zero. A limit that cannot be
    // computed (no scale formula, or a non-finite product) is skipped.
    if (m_scaleFormula) {
        if (m_maxFormula) {
            const double limit = m_maxFormula->evaluate() * m_scaleFormula->evaluate();
            if (std::isfinite(limit)) {
                const int rawMax = KvNumeric::truncToInt(limit);
                if (raw > rawMax)
                    raw = rawMax;
            }
        }
        if (m_minFormula) {
            const double limit = m_minFormula->evaluate() * m_scaleFormula->evaluate();
            if (std::isfinite(limit)) {
                const int rawMin = KvNumeric::truncToInt(limit);
                if (raw < rawMin)
                    raw = rawMin;
            }
        }
    }
    return raw;
}

void Parameter::setValue(double value)
{
    if (!m_scaleFormula || !isWriteable())
        return;

    const double scale = m_scaleFormula->evaluate();
    // A scale that is not finite, or exactly 0, cannot turn a display value
    // into a raw one: refuse and let bound widgets return to the current value.
    // A value that is not a number has no limit to fall back on unless there
    // is a maximum; it is refused the same way.
    if (!std::isfinite(scale) || scale == 0.0 || (std::isnan(value) && !m_maxFormula)) {
        emit valueChanged();
        emit displayChanged(getValue());
        return;
    }

    const bool withinLimits = requestedValueFor(value, m_requestedValue);
    setRegisterValue(rawOfRequested(m_requestedValue));
    if (withinLimits)
        return;
    emit valueChanged();
    // What the register holds now: the limit, or what a listener moved it
    // to meanwhile (the voltage slider's gap rule moves its neighbours).
    emit displayChanged(getValue());
}

bool Parameter::requestedValueFor(double value, double& requested) const
{
    const bool hasMin = m_minFormula != nullptr;
    const bool hasMax = m_maxFormula != nullptr;
    const double min = hasMin ? m_minFormula->evaluate() : 0.0;
    const double max = hasMax ? m_maxFormula->evaluate() : 0.0;

    const bool withinLimits = (!hasMin || value >= min) && (!hasMax || value <= max);
    if (withinLimits) {
        requested = roundValue(value);
        return true;
    }
    const bool wholeNumbers = numDecimals() == 0;
    if (hasMin && hasMax && max < min)
        requested = min;
    else if (hasMin && value < min)
        requested = wholeNumbers ? std::ceil(min) : min;
    else
        requested = wholeNumbers ? std::floor(max) : max;
    return false;
}

int Parameter::rawOfRequested(double requested) const
{
    const double offset = m_offsetFormula ? m_offsetFormula->evaluate() : 0.0;
    return KvNumeric::roundHalfAwayToInt(m_scaleFormula->evaluate() * (requested + offset));
}

int Parameter::registerValueFor(double value) const
{
    if (!m_scaleFormula)
        return m_registerValue;
    const double scale = m_scaleFormula->evaluate();
    if (!std::isfinite(scale) || scale == 0.0 || (std::isnan(value) && !m_maxFormula))
        return m_registerValue;
    double requested = 0.0;
    requestedValueFor(value, requested);
    return heldRegisterValue(rawOfRequested(requested));
}

int Parameter::limitedRegisterValue(int raw) const
{
    const int held = heldRegisterValue(raw);
    if (held == raw || !isWriteable())
        return held;
    return registerValueFor(asValue(raw));
}

void Parameter::setOwnWordSource(std::function<std::optional<int>()> source)
{
    m_ownWordSource = std::move(source);
}

int Parameter::s_followingLimits = 0;

bool Parameter::isFollowingLimits()
{
    return s_followingLimits > 0;
}

void Parameter::calledOnFormulaMemberChanged()
{
    ++s_followingLimits;
    followLimits();
    --s_followingLimits;
}

void Parameter::followLimits()
{
    // A scale that cannot turn a raw value into a display value (or a
    // register the user cannot set) leaves the raw value as it is. An
    // infinite scale (a register another one divides by holds 0) shows every
    // word as 0 and its limits hold no word: the register's own word stands
    // as it is, below.
    const double scale = m_scaleFormula ? m_scaleFormula->evaluate() : 0.0;
    if (!isWriteable() || std::isnan(scale) || scale == 0.0) {
        setValue(getValue());
        return;
    }
    // The register shows its own word (the value the user set, or the
    // controller's) held to the limits of the moment: whatever a limit held
    // before is worked out again from that word, never kept. Of a register
    // nothing is known of, the word it shows is all there is: it stays as it
    // is while the limits allow it (never requantised through the rounded
    // display value, which would turn a word such as 40 into 39 just because
    // a register its scale refers to was stored) and moves to the limit
    // where they leave it outside.
    const std::optional<int> own = m_ownWordSource ? m_ownWordSource() : std::nullopt;
    setRegisterValue(limitedRegisterValue(own.value_or(m_registerValue)));
}

void Parameter::connectDisplay(QDoubleSpinBox* box)
{
    const double value = getValue();
    box->setValue(value);
    box->setSuffix(getUnits());
    box->setDecimals(numDecimals());
    // The box rounded the value to the decimals it had before; show it again
    // with the register's own decimals (nothing is connected yet, so this
    // writes nothing back).
    if (box->value() != value)
        box->setValue(value);
    connect(this, &Parameter::displayChanged, box, &QDoubleSpinBox::setValue);
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &Parameter::setValue);
}

// Meta-object code kept in this object file, so that users of this class
// link only what it needs.
#include "moc_parameter.cpp"
