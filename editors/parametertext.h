#ifndef PARAMETERTEXT_H
#define PARAMETERTEXT_H

#include <QString>

class Parameter;

// Texts shared by the parameter rows, the picker and the editors' legends.
namespace ParameterText {

// Marks put in front of a register's name: "³" for an access-level-3
// register, with "†" in front of that for a dependent one ("†³" for both).
QString marks(const Parameter* parameter);

// Name of one bit of a bit-vector register: the register name, the bit number
// in two digits between brackets, ": " and the bit's text ("Faults[05]: ...").
QString bitName(const QString& registerName, int bit, const QString& bitText);

// "Addr: " and the address in decimal.
QString addressText(int address);

} // namespace ParameterText

#endif // PARAMETERTEXT_H
