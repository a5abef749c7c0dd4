#ifndef KV_BITVECTOR_H
#define KV_BITVECTOR_H

#include "parameter.h"

// A register of independent flags, each defined bit with a text.
// The bit operations work on defined bits only, check neither writeability
// nor the 16-bit range and never emit valueSet().
class BitVector : public Parameter
{
public:
    explicit BitVector(ParameterDefinition* definition);
    ~BitVector() override;

    QMap<int, QString>* getBitDefs() const;

    // 1 when the bit is defined and set, else 0.
    int getBit(int bit) const;
    // Emit valueChanged(), displayChanged(raw) only when the raw value changed.
    void setBit(int bit);
    void unsetBit(int bit);
    // Always emits valueChanged(), displayChanged(raw) for a defined bit.
    void toggleBit(int bit);

    // Hides Parameter::isValid: scale formula present and of bit-vector kind.
    bool isValid() const;
};

#endif // KV_BITVECTOR_H
