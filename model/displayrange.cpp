/*
 * Computes the ranges value widgets use: displayRange maps both ends of the 16-bit raw range
 * through the parameter's asValue, displayRangeHolding stretches that result to a given value, and
 * entryRange stretches a caller's wide range by both.
 */
#include "displayrange.h"

#include <algorithm>
#include <cmath>

#include "parameter.h"

std::pair<double, double> displayRange(const Parameter* parameter)
{
    if (!parameter)
        return std::make_pair(-1.0, -1.0);
    const bool isSigned = parameter->isSigned();
    const double a = parameter->asValue(isSigned ? -32768 : 0);
    const double b = parameter->asValue(isSigned ? 32767 : 65535);
    const bool aFinite = std::isfinite(a);
    const bool bFinite = std::isfinite(b);
    if (aFinite && bFinite)
        return std::make_pair(std::min(a, b), std::max(a, b));
    // With only one finite end the range collapses to it: a=2.5 and b=inf give (2.5, 2.5).
    if (aFinite)
        return std::make_pair(a, a);
    if (bFinite)
        return std::make_pair(b, b);
    return std::make_pair(-1.0, -1.0);
}

std::pair<double, double> displayRangeHolding(const Parameter* parameter, double value)
{
    std::pair<double, double> range = displayRange(parameter);
    if (std::isfinite(value)) {
        // The (-1, -1) no-number range is widened too: a value of 10 turns it into (-1, 10).
        range.first = std::min(range.first, value);
        range.second = std::max(range.second, value);
    }
    return range;
}

std::pair<double, double> entryRange(const Parameter* parameter, std::pair<double, double> wide, double value)
{
    std::pair<double, double> range = wide;
    // A register without display values widens nothing.
    if (parameter && parameter->isValid()) {
        const std::pair<double, double> shown = displayRangeHolding(parameter, value);
        range.first = std::min(range.first, shown.first);
        range.second = std::max(range.second, shown.second);
    } else if (std::isfinite(value)) {
        range.first = std::min(range.first, value);
        range.second = std::max(range.second, value);
    }
    return range;
}
