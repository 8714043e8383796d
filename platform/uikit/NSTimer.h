#pragma once
// Timers on the main run loop (its clock, so tests step them): repeating or
// one-shot, paused by a far fire date and resumed by a near one, stopped for
// good by invalidate. The timer keeps its block (and what the block holds)
// until it is invalidated or, for a one-shot timer, has fired.
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>

namespace platform {

class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer&)>;

    // Intervals below a millisecond are raised to one.
    static std::shared_ptr<NSTimer> scheduledTimer(double interval, bool repeats, Block block);
    ~NSTimer();

    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    // Pauses until resumeAfter (the "distant future" fire date).
    void pause();
    // Next tick `delay` seconds from now, then every interval.
    void resumeAfter(double delay);
    bool isPaused() const { return valid_ && id_ == 0; }
    void fire();

private:
    NSTimer(double interval, bool repeats, Block block);
    void schedule(double firstDelay);

    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
    RunLoop::TimerId id_ = 0;
};

} // namespace platform
