/*
 * Arms a timer object on the main run loop, whose stored closure shares ownership of it. Arming
 * goes through schedule(), which first cancels what was armed. A nonzero id_ means a tick is
 * pending; valid_ goes false once and stays so.
 */
#include "platform/uikit/NSTimer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
Millis toMillis(double seconds) {
    if (!std::isfinite(seconds))
        seconds = 0;
    // 0.0004 s rounds to 0 and is raised to 1 ms; the cap keeps the product within long long.
    return Millis(std::max<long long>(1, std::llround(std::min(seconds, 1e9) * 1000)));
}
} // namespace

NSTimer::NSTimer(double interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

NSTimer::~NSTimer() {
    if (id_)
        RunLoop::main().cancelTimer(id_);
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimer(double interval, bool repeats, Block block) {
    auto t = std::shared_ptr<NSTimer>(new NSTimer(interval, repeats, std::move(block)));
    t->schedule(interval);
    return t;
}

void NSTimer::schedule(double firstDelay) {
    if (id_)
        RunLoop::main().cancelTimer(id_);
    id_ = 0;
    if (!valid_)
        return;
    // The run loop keeps the timer alive while it is scheduled.
    auto self = shared_from_this();
    // Another first delay needs a one-shot before the regular rhythm: interval 1 with delay 0.2
    // ticks at about 0.2, 1.2 and 2.2 s.
    if (repeats_ && std::abs(firstDelay - interval_) < 1e-9) {
        id_ = RunLoop::main().addTimer(toMillis(interval_), true, [self] { self->fire(); });
    } else {
        id_ = RunLoop::main().postDelayed(toMillis(firstDelay), [self] {
            // This one-shot is spent. The next tick is armed before fire(), so the block can still
            // pause or invalidate it.
            self->id_ = 0;
            if (self->repeats_)
                self->schedule(self->interval_);
            self->fire();
        });
    }
}

void NSTimer::fire() {
    if (!valid_)
        return;
    auto keep = shared_from_this();
    if (block_)
        block_(*this);
    if (!repeats_)
        invalidate();
}

void NSTimer::invalidate() {
    valid_ = false;
    if (id_)
        RunLoop::main().cancelTimer(id_);
    id_ = 0;
    block_ = nullptr;
}

void NSTimer::pause() {
    if (id_)
        RunLoop::main().cancelTimer(id_);
    id_ = 0;
}

void NSTimer::resumeAfter(double delay) {
    if (!valid_)
        return;
    schedule(delay);
}

} // namespace platform
