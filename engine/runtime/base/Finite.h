#pragma once

#include <cmath>
#include <initializer_list>

namespace nimbo {

// Whether every value is a real number: drawing calls ignore a coordinate,
// size, angle or matrix entry that is infinite or NaN.
inline bool allFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace nimbo
