/*
 * Keeps a register's flags as the bits of the Parameter's raw value. Each operation first checks
 * that the bit is a key of the definition's bitDefs map. It then reads getRegisterValue(), changes
 * one bit with unsigned arithmetic and stores the result through storeRegisterValue().
 */
#include "bitvector.h"

BitVector::BitVector(ParameterDefinition* definition) : Parameter(definition, nullptr) {}

BitVector::~BitVector() = default;

QMap<int, QString>* BitVector::getBitDefs() const
{
    return getDefinition()->getBitDefs();
}

namespace {

// Bit numbers count modulo 32 in the shift.
unsigned int shiftOf(int bit)
{
    // The double modulo keeps negative bit numbers in 0 to 31: -1 gives 31, and 33 gives 1.
    return static_cast<unsigned int>(((bit % 32) + 32) % 32);
}

} // namespace

int BitVector::getBit(int bit) const
{
    const QMap<int, QString>* defs = getBitDefs();
    if (!defs || !defs->contains(bit))
        return 0;
    return (getRegisterValue() >> shiftOf(bit)) & 1;
}

void BitVector::setBit(int bit)
{
    const QMap<int, QString>* defs = getBitDefs();
    if (!defs || !defs->contains(bit))
        return;
    const int old = getRegisterValue();
    // Unsigned arithmetic makes shifting 1 into bit 31 well defined.
    const int updated = static_cast<int>(static_cast<unsigned int>(old) | (1u << shiftOf(bit)));
    // If the bit is already set, the raw value is not stored again and no signal is emitted.
    if (updated == old)
        return;
    storeRegisterValue(updated);
    emit valueChanged();
    emit displayChanged(static_cast<double>(updated));
}

void BitVector::unsetBit(int bit)
{
    const QMap<int, QString>* defs = getBitDefs();
    if (!defs || !defs->contains(bit))
        return;
    const int old = getRegisterValue();
    const int updated = static_cast<int>(static_cast<unsigned int>(old) & ~(1u << shiftOf(bit)));
    if (updated == old)
        return;
    storeRegisterValue(updated);
    emit valueChanged();
    emit displayChanged(static_cast<double>(updated));
}

void BitVector::toggleBit(int bit)
{
    const QMap<int, QString>* defs = getBitDefs();
    if (!defs || !defs->contains(bit))
        return;
    // A toggle always changes the value, so no comparison with the old value is needed.
    const int updated = static_cast<int>(static_cast<unsigned int>(getRegisterValue())
                                         ^ (1u << shiftOf(bit)));
    storeRegisterValue(updated);
    emit valueChanged();
    emit displayChanged(static_cast<double>(updated));
}

bool BitVector::isValid() const
{
    // Requires both a scale formula and the bit-vector type.
    return getScaleFormula() != nullptr
        && getDefinition()->getType() == ParameterDefinition::TypeBitVector;
}
