#pragma once
// Decoding of sound files into interleaved 16-bit PCM. libsndfile reads WAV,
// AIFF, OGG Vorbis, FLAC, Opus and MP3 and recognises a file by its content,
// not its name; what it cannot read (AAC in MP4 or ADTS, among others) goes
// to FFmpeg. Every file is checked before any PCM is promised: one or two
// channels (more where the caller mixes them itself, as Web Audio's decoding
// does), a sample rate a device can play, and at least one frame.
// Opening reads the header only, never the whole file: a long sound opens
// as quickly as a short one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace nimbo {

struct AudioFormatInfo {
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    int bytesPerFrame() const { return channels * 2; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

class AudioDecoder {
public:
    static constexpr int kMinSampleRate = 1000;
    static constexpr int kMaxSampleRate = 384000;

    virtual ~AudioDecoder() = default;

    // Null with a reason in `error` when the file cannot be played. Work
    // that may take long (a seek that decodes its way forward, reading a
    // stalled file) gives up once `abort` is set: the reader that asked is
    // going away.
    static std::unique_ptr<AudioDecoder> open(const std::string& path, std::string* error,
                                              const std::atomic<bool>* abort = nullptr, int maxChannels = 2);

    const AudioFormatInfo& info() const { return info_; }
    // Positions the next read at `frame` (clamped to the length).
    virtual bool seek(std::int64_t frame) = 0;
    // Reads up to `frames` frames; 0 at the end of the data or on a decoding
    // error (a file shorter than its header claims simply ends early).
    virtual std::int64_t read(std::int16_t* out, std::int64_t frames) = 0;

protected:
    bool aborted() const { return abort_ && abort_->load(std::memory_order_relaxed); }

    AudioFormatInfo info_;
    const std::atomic<bool>* abort_ = nullptr;
};

} // namespace nimbo
