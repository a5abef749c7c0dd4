#ifndef KV_REFERENCEFORMULA_H
#define KV_REFERENCEFORMULA_H

#include <QMap>
#include <QString>

class FormulaNode;
class Parameter;

// The formula grammar written the direct way: each level removes the
// whitespace, drops parentheses around the whole text, cuts the text into
// tokens and splits at the rightmost '+'/'-' (else the rightmost tighter
// operator), parsing both sides again. Time grows with the cube of the
// length, so it serves only as the yardstick for short texts.
FormulaNode* referenceParse(const QMap<int, Parameter*>& parameters, QString text);

#endif // KV_REFERENCEFORMULA_H
