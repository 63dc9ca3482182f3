// Rounding to the nearest integer with halfway cases away from zero, as std::lround does, without
// the library call: the device models round every sample they convert.
#pragma once

#include <cmath>

namespace sim {

inline long round_half_away(double x)
{
    constexpr double kAllIntegers = 4503599627370496.0; // 2^52: every double from here is whole
    if (!(std::fabs(x) < kAllIntegers)) {
        return std::lround(x); // large, infinite or NaN: the library's own answer
    }
    const long whole = static_cast<long>(x);            // toward zero, exact in this range
    const double rest = x - static_cast<double>(whole); // the fraction, also exact
    if (rest >= 0.5) {
        return whole + 1;
    }
    return rest <= -0.5 ? whole - 1 : whole;
}

} // namespace sim
