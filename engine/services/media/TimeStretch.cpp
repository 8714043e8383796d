#include "engine/services/media/TimeStretch.h"

#include <SoundTouch.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace nimbo {

namespace {

// Debian builds SoundTouch with fast math, and loading such a library turns
// on flush-to-zero for the whole process: denormal numbers then read as 0,
// in scripts too (5e-324 becomes 0, and a page's check that it is positive
// fails). The processor's IEEE behaviour is put back here, once the
// libraries are loaded and before the program starts any thread, which
// would inherit the setting.
[[maybe_unused]] const bool kDenormalsKept = [] {
#if defined(__SSE__) || defined(__x86_64__)
    constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
#elif defined(__aarch64__)
    constexpr unsigned long kFlushToZero = 1UL << 24;
    __builtin_aarch64_set_fpcr(__builtin_aarch64_get_fpcr() & ~kFlushToZero);
#endif
    return true;
}();

} // namespace

TimeStretch::TimeStretch(int channels, int sampleRate)
    : touch_(std::make_unique<soundtouch::SoundTouch>()),
      staged_(static_cast<std::size_t>(kFeedFrames) * channels), channels_(channels) {
    touch_->setChannels(static_cast<unsigned>(channels));
    touch_->setSampleRate(static_cast<unsigned>(sampleRate));
    // Fast changes of speed are what a game does (a slow-motion effect): the
    // quick seek is close enough, at a fraction of the work.
    touch_->setSetting(SETTING_USE_QUICKSEEK, 1);
}

TimeStretch::~TimeStretch() = default;

void TimeStretch::setRate(double rate, bool keepPitch) {
    rate_ = rate;
    keepPitch_ = keepPitch;
    if (keepPitch) {
        touch_->setRate(1.0);
        touch_->setTempo(rate);
    } else {
        touch_->setTempo(1.0);
        touch_->setRate(rate);
    }
}

void TimeStretch::put(const float* frames, int count) {
    if (count > 0)
        touch_->putSamples(frames, static_cast<unsigned>(count));
}

int TimeStretch::receive(float* frames, int max) {
    return max > 0 ? static_cast<int>(touch_->receiveSamples(frames, static_cast<unsigned>(max))) : 0;
}

void TimeStretch::flush() {
    touch_->flush();
}

void TimeStretch::clear() {
    touch_->clear();
    drained_ = false;
}

int TimeStretch::latency() const {
    return static_cast<int>(touch_->numUnprocessedSamples());
}

} // namespace nimbo
