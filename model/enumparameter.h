#ifndef KV_ENUMPARAMETER_H
#define KV_ENUMPARAMETER_H

#include "parameter.h"

// A register holding one of a set of coded values, each with a text.
//
// setValue and setRegisterValue hide (do not override) the base versions:
// a call through an EnumParameter* accepts only coded values, a call through
// a Parameter* (or a connection to the setValue(double) slot) follows the
// base rules.
class EnumParameter : public Parameter
{
public:
    explicit EnumParameter(ParameterDefinition* definition);
    ~EnumParameter() override;

    QMap<int, QString>* getEnumDefs() const;

    // Store only coded values; emit valueChanged(), displayChanged(double),
    // never valueSet().
    void setValue(double value);
    void setRegisterValue(int raw);
};

#endif // KV_ENUMPARAMETER_H
