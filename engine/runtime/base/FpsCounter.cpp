/*
 * Measures the frame rate by counting frames until at least one whole second has accumulated, then
 * dividing. Each update also keeps the length of the latest frame.
 */
#include "engine/runtime/base/FpsCounter.h"

#include <ctime>

namespace nimbo {

namespace {

// Brings the microseconds into 0..999999. For 2.1 s minus 1.9 s it receives 1 and -800000 and
// returns 0 s and 200000 µs; the borrow is needed because % keeps the sign of a negative number.
FpsTime normalise(int64_t sec, int64_t usec) {
    sec += usec / 1000000;
    usec %= 1000000;
    if (usec < 0) {
        usec += 1000000;
        sec -= 1;
    }
    return FpsTime{sec, static_cast<int32_t>(usec)};
}

FpsTime sub(FpsTime a, FpsTime b) {
    return normalise(a.sec - b.sec, int64_t(a.usec) - b.usec);
}

FpsTime add(FpsTime a, FpsTime b) {
    return normalise(a.sec + b.sec, int64_t(a.usec) + b.usec);
}

int roundRate(float rate) {
    return static_cast<int>(rate + 0.5f);
}

} // namespace

FpsCounter::FpsCounter() {
    reset();
}

FpsCounter::~FpsCounter() = default;

// The negative second marks that no frame has been seen. The last rate and frame length survive a
// reset, so getFps keeps its value until the next window ends.
void FpsCounter::reset() {
    last_ = FpsTime{-1, 0};
    accumulated_ = FpsTime{0, 0};
    frames_ = 0;
}

FpsTime FpsCounter::monotonicNow() {
    // Frame times must not jump when the wall clock is set.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return FpsTime{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec / 1000)};
}

bool FpsCounter::tick() {
    return update(monotonicNow());
}

bool FpsCounter::update(FpsTime now) {
    // The first call only sets the starting point; one time stamp gives no duration.
    if (last_.sec < 0) {
        last_ = now;
        return false;
    }
    frames_ += 1;
    delta_ = sub(now, last_);
    accumulated_ = add(accumulated_, delta_);
    last_ = now;
    if (accumulated_.sec <= 0)
        return false;
    int old = roundRate(rate_);
    // The real length of the window is used, not one second: 30 frames in 1.2 s give 25.
    rate_ = static_cast<float>(frames_ / (accumulated_.sec + accumulated_.usec * 0.000001));
    frames_ = 0;
    accumulated_ = FpsTime{0, 0};
    return roundRate(rate_) != old;
}

int FpsCounter::getFps() const {
    return roundRate(rate_);
}

double FpsCounter::getDelta() const {
    return delta_.sec + delta_.usec * 0.000001;
}

} // namespace nimbo
