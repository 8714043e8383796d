#pragma once
// How long a test waits for an event before it counts as a hang. Tests wait
// for events, never for an amount of time; this bound is far beyond what a
// loaded two-core machine needs, so only a real hang reaches it.
#include <chrono>

namespace nimbotest {

inline constexpr std::chrono::seconds kHangLimit{120};

// True once `start` lies a hang limit in the past.
inline bool hangLimitPassed(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start > kHangLimit;
}

} // namespace nimbotest
