#pragma once
// Frames per second over whole-second windows. tick() reads a monotonic
// clock; update() takes the time so that tests can drive it.
#include <cstdint>

namespace nimbo {

struct FpsTime {
    int64_t sec = 0;
    int32_t usec = 0; // 0..999999
};

class FpsCounter {
public:
    FpsCounter();
    virtual ~FpsCounter();

    void reset();
    bool tick();
    // Counts a frame at `now`; true when the rounded rate just changed.
    bool update(FpsTime now);
    int getFps() const;
    float getRate() const { return rate_; }
    // Duration of the last frame in seconds.
    double getDelta() const;

    static FpsTime monotonicNow();

private:
    FpsTime last_;
    FpsTime accumulated_;
    int frames_ = 0;
    float rate_ = 0.0f;
    FpsTime delta_;
};

} // namespace nimbo
