#pragma once
// Sound played faster or slower, as a media element's playbackRate plays
// it: with its pitch kept (time-stretching by SoundTouch's WSOLA, what
// browsers do by default) or, with the pitch left to follow the speed,
// resampled. At the rate 1 samples pass through untouched. Interleaved
// floats in, interleaved floats out; the stretcher keeps what it has not
// given out yet. One thread at a time.
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace nimbo {

class TimeStretch {
public:
    TimeStretch(int channels, int sampleRate);
    ~TimeStretch();
    TimeStretch(const TimeStretch&) = delete;
    TimeStretch& operator=(const TimeStretch&) = delete;

    // A rate above 0; what is held already plays at the new rate.
    void setRate(double rate, bool keepPitch);
    double rate() const { return rate_; }
    bool keepsPitch() const { return keepPitch_; }
    // The rate 1: put() and receive() are not needed.
    bool identity() const { return rate_ == 1.0; }

    void put(const float* frames, int count);
    // Up to `max` frames out; 0 when it needs more input.
    int receive(float* frames, int max);
    // The input has ended: what is held comes out by receive().
    void flush();
    // A jump (a seek): what is held is dropped.
    void clear();

    // `count` frames out into `frames`, the input asked of `feed` as it is
    // needed: feed(float* into, int room) writes up to `room` frames and
    // says how many, 0 once the input has ended (what is held then comes
    // out). Fewer than `count` only at the end.
    template <class Feed> int pull(float* frames, int count, Feed&& feed) {
        int got = 0;
        while (got < count) {
            const int n = receive(frames + static_cast<std::size_t>(got) * channels_, count - got);
            got += n;
            if (got >= count || (n == 0 && drained_))
                break;
            if (n > 0)
                continue;
            const int in = feed(staged_.data(), kFeedFrames);
            if (in > 0) {
                put(staged_.data(), in);
            } else {
                flush();
                drained_ = true;
            }
        }
        return got;
    }
    // Input frames held back, not yet heard: the output lags the input by
    // this much.
    int latency() const;

private:
    static constexpr int kFeedFrames = 256;
    std::unique_ptr<soundtouch::SoundTouch> touch_;
    std::vector<float> staged_;
    bool drained_ = false;
    int channels_;
    double rate_ = 1.0;
    bool keepPitch_ = true;
};

} // namespace nimbo
