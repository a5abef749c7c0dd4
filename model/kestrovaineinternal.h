#ifndef KESTROVAINEINTERNAL_H
#define KESTROVAINEINTERNAL_H

// What the files of the device model's implementation share; no part of
// its interface.

#include "bitvector.h"
#include "parameter.h"
#include "parameterdefinition.h"

namespace kestrovaine_internal {

// From this firmware revision on, a controller is of the newest generation.
constexpr int FIRST_NEW_GENERATION_REVISION = 6000;
constexpr int ACCESS_LEVEL_3 = 3;

inline BitVector* asBitVector(Parameter* parameter)
{
    if (!parameter || parameter->getType() != ParameterDefinition::TypeBitVector)
        return nullptr;
    return dynamic_cast<BitVector*>(parameter);
}

} // namespace kestrovaine_internal

#endif // KESTROVAINEINTERNAL_H
