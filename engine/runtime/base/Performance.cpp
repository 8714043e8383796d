/*
 * Measures elapsed time on the steady clock, which wall-clock changes do not move.
 */
#include "engine/runtime/base/Performance.h"

namespace nimbo {

void Performance::start() {
    start_ = std::chrono::steady_clock::now();
    started_ = true;
}

double Performance::now() const {
    if (!started_)
        return 0.0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    // Dividing as double keeps the fraction: 1500000 ns gives 1.5.
    return static_cast<double>(ns.count()) / 1000000.0;
}

} // namespace nimbo
