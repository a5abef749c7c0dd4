#ifndef KV_KVNUMERIC_H
#define KV_KVNUMERIC_H

// Double-to-int conversions that never overflow: values beyond the int range
// saturate at its ends, and a value that is not a number gives 0.

#include <climits>
#include <cmath>

namespace KvNumeric {

// Cut toward zero to an int, saturating.
inline int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// Round half away from zero to an int, saturating.
inline int roundHalfAwayToInt(double v)
{
    if (std::isnan(v))
        return 0;
    return truncToInt(v < 0.0 ? v - 0.5 : v + 0.5);
}

} // namespace KvNumeric

#endif // KV_KVNUMERIC_H
