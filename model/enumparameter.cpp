/*
 * Keeps a register to its coded values: setValue rounds a display value, checks the code and the
 * min and max formulas, then scales it into setRegisterValue, which checks the raw code again,
 * clamps it to 16 bits and stores it.
 */
#include "enumparameter.h"

#include <cmath>

#include "formulaparser.h"
#include "kvnumeric.h"

EnumParameter::EnumParameter(ParameterDefinition* definition) : Parameter(definition, nullptr) {}

EnumParameter::~EnumParameter() = default;

QMap<int, QString>* EnumParameter::getEnumDefs() const
{
    return Parameter::getEnumDefs();
}

void EnumParameter::setValue(double value)
{
    Formula* scale = getScaleFormula();
    const QMap<int, QString>* defs = getEnumDefs();
    if (!scale || !isWriteable() || !defs || std::isnan(value))
        return;

    const double rounded = roundValue(value);
    // The code is checked before scaling and the scaled raw value again in setRegisterValue: with
    // scale 2, code 3 becomes raw 6, which must be coded too.
    if (!defs->contains(KvNumeric::truncToInt(rounded)))
        return;

    Formula* min = getMinFormula();
    Formula* max = getMaxFormula();
    if ((!min || value >= min->evaluate()) && (!max || value <= max->evaluate())) {
        setRegisterValue(KvNumeric::roundHalfAwayToInt(scale->evaluate() * rounded));
        return;
    }
    // Out of limits: nothing is stored, but both signals still go out with the value held.
    emit valueChanged();
    emit displayChanged(getValue());
}

void EnumParameter::setRegisterValue(int raw)
{
    const QMap<int, QString>* defs = getEnumDefs();
    if (!defs || !defs->contains(raw))
        return;

    if (isSigned()) {
        if (raw > 32767)
            raw = 32767;
        else if (raw < -32768)
            raw = -32768;
    } else if (raw > 65535) {
        raw = 65535;
    }

    // The raw value is stored directly: no limit formulas, no valueSet().
    storeRegisterValue(raw);
    emit valueChanged();
    emit displayChanged(getValue());
}
