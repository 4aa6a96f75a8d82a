#pragma once
// Rounding shared by the formula parser and the amounts in words: halves go to the even neighbour,
// as the payroll formulas always rounded.
#include <cmath>

namespace brisel {

inline long double roundHalfEven(long double x)
{
    const long double f = std::floor(x);
    const long double d = x - f;
    if (d > 0.5L)
        return f + 1;
    if (d < 0.5L)
        return f;
    return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

} // namespace brisel
