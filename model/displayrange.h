#ifndef KV_DISPLAYRANGE_H
#define KV_DISPLAYRANGE_H

#include <utility>

class Parameter;

// Lowest and highest display value the register can take now: its raw range
// (signed or unsigned 16 bits) through the current scale, offset and limits.
// (-1, -1) when neither end gives a number. A widget whose range is this one
// can show every value the register holds without clamping it.
std::pair<double, double> displayRange(const Parameter* parameter);

// The same range, widened where needed so that it also holds the given value
// (a value that is not finite widens nothing).
std::pair<double, double> displayRangeHolding(const Parameter* parameter, double value);

// The range of a box the user types the register's values into: the given
// range (wide enough for any number a user means), widened where needed to
// hold every value the register can show now and the given value. A number
// typed within it reaches the register, which holds it to its own limits.
std::pair<double, double> entryRange(const Parameter* parameter, std::pair<double, double> wide, double value);

#endif // KV_DISPLAYRANGE_H
