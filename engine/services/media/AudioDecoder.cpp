/*
 * Turns a sound file into interleaved 16-bit PCM, read forward in frames through one interface
 * with two implementations behind it. AudioDecoder::open, at the end, tries libsndfile first and
 * goes to FFmpeg only when libsndfile cannot open the file. Either way checkFormat must accept the
 * figures in info_ before a decoder is handed out. The libsndfile side seeks and reads straight
 * from its handle; the FFmpeg side decodes packets into pending_, serves reads from there and
 * counts position_ so that it can seek by decoding.
 */
#include "engine/services/media/AudioDecoder.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace nimbo {

namespace {

// Longer than any game sound; a header claiming more lies.
constexpr double kMaxDurationSeconds = 6 * 3600.0;

// The order matters: the length test divides by the sample rate, which the rate test before it has
// proved positive. The limit is a time, not a size, so at 44100 Hz it allows 21600 * 44100 =
// 952,560,000 frames. `error` may be null and is left alone when the format passes.
bool checkFormat(const AudioFormatInfo& info, int maxChannels, std::string* error) {
    auto fail = [&](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    if (info.channels <= 0)
        return fail("no audio channels");
    if (info.channels > maxChannels)
        return fail(maxChannels == 2 ? "Unsupported Format, channel count is greater than stereo"
                                     : "too many audio channels");
    if (info.sampleRate < AudioDecoder::kMinSampleRate || info.sampleRate > AudioDecoder::kMaxSampleRate)
        return fail("unsupported sample rate");
    if (info.frames <= 0)
        return fail("no audio frames");
    if (static_cast<double>(info.frames) / info.sampleRate > kMaxDurationSeconds)
        return fail("implausible length");
    return true;
}

class SndFileDecoder : public AudioDecoder {
public:
    ~SndFileDecoder() override {
        if (file_)
            sf_close(file_);
    }

    // Takes an open file (closed on failure too).
    static std::unique_ptr<AudioDecoder> open(SNDFILE* file, const SF_INFO& sf, int maxChannels,
                                              std::string* error) {
        // The decoder takes the handle before the format is checked, so a rejected file is closed
        // by the destructor when this pointer goes out of scope.
        auto decoder = std::unique_ptr<SndFileDecoder>(new SndFileDecoder());
        decoder->file_ = file;
        decoder->info_.channels = sf.channels;
        decoder->info_.sampleRate = sf.samplerate;
        decoder->info_.frames = sf.frames;
        if (!checkFormat(decoder->info_, maxChannels, error))
            return nullptr;
        return decoder;
    }

    bool seek(std::int64_t frame) override {
        // The length itself is allowed as a target: it puts the reader at the end, where the next
        // read gives 0.
        frame = std::clamp<std::int64_t>(frame, 0, info_.frames);
        return sf_seek(file_, frame, SEEK_SET) >= 0;
    }

    // Read as floats, which libsndfile gives for every format in -1..1, and
    // clipped to 16 bits as a browser plays them. Read as integers, a
    // floating-point file comes out silent; asked to scale it instead,
    // libsndfile first decodes the whole file to find its peak (minutes of
    // work for a long sound) and then raises a quiet sound to full scale.
    std::int64_t read(std::int16_t* out, std::int64_t frames) override {
        const int ch = info_.channels;
        std::int64_t done = 0;
        // Works in chunks of at most 4096 frames, so the abort flag is looked at between them and
        // scratch_ stays small. A request for 10000 frames is read as 4096, 4096 and 1808.
        while (done < frames && !aborted()) {
            const std::int64_t want = std::min<std::int64_t>(frames - done, kChunkFrames);
            scratch_.resize(static_cast<std::size_t>(want * ch));
            sf_count_t n = sf_readf_float(file_, scratch_.data(), want);
            if (n <= 0)
                break;
            std::int16_t* to = out + done * ch;
            for (std::int64_t i = 0; i < n * ch; ++i)
                to[i] = toInt16(scratch_[static_cast<std::size_t>(i)]);
            done += n;
            // A short chunk means the data has ended, so libsndfile is not asked again.
            if (n < want)
                break;
        }
        return done;
    }

private:
    static constexpr std::int64_t kChunkFrames = 4096;

    static std::int16_t toInt16(float v) {
        // Integer sources come back exactly: libsndfile divides them by 32768.
        float scaled = v * 32768.0f;
        // Written as a negated comparison because every comparison with NaN is false: NaN gets in
        // here, fails the `< 0` test as well and becomes 0. A sample of -1.0 scales to -32768 and
        // is returned as that.
        if (!(scaled > -32768.0f)) // also NaN
            return scaled < 0 ? -32768 : 0;
        // Full scale upwards has no 16-bit value: 1.0 scales to 32768 and is clipped to 32767,
        // while 0.5 gives 16384. With both ends handled, the rounded value below fits the type.
        if (scaled >= 32767.0f)
            return 32767;
        return static_cast<std::int16_t>(std::lrint(scaled));
    }

    SNDFILE* file_ = nullptr;
    // Kept between reads so that its memory is reused.
    std::vector<float> scratch_;
};

// Data flows from packet_ through codec_ into frame_, then through swr_ into pending_, from which
// read copies it out.
class FFmpegAudioDecoder : public AudioDecoder {
public:
    // Also runs for a decoder whose openFile stopped half way; each of these calls accepts a
    // pointer that is still null.
    ~FFmpegAudioDecoder() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        swr_free(&swr_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    static std::unique_ptr<AudioDecoder> open(const std::string& path, std::string* error,
                                              const std::atomic<bool>* abort, int maxChannels) {
        // Broken files are expected input here; their reasons go to our own log.
        static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
        (void)quiet;
        auto d = std::unique_ptr<FFmpegAudioDecoder>(new FFmpegAudioDecoder());
        // Must be set before openFile, because the interrupt callback consults it while FFmpeg is
        // probing the file.
        d->abort_ = abort;
        if (!d->openFile(path, maxChannels, error))
            return nullptr;
        return d;
    }

    // Going back means rewinding to the start and decoding up to the target; going forward decodes
    // from the current position. From 48000 to 60000 this discards 4096, 4096 and 3808 frames.
    // True is also returned when the data ends or the abort flag is set on the way.
    bool seek(std::int64_t frame) override {
        frame = std::clamp<std::int64_t>(frame, 0, info_.frames);
        if (frame < position_) {
            if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            // The codec still holds frames from the old position, and after the end of the file it
            // accepts no more packets until it is flushed. pending_, position_ and ended_ must go
            // back with it, or read would mix old samples with new ones.
            avcodec_flush_buffers(codec_);
            pending_.clear();
            pendingOffset_ = 0;
            position_ = 0;
            ended_ = false;
        }
        // Decoding forward to the exact frame keeps seeks sample-accurate
        // whatever the container's index holds.
        std::vector<std::int16_t> scratch(4096 * info_.channels);
        while (position_ < frame && !aborted()) {
            std::int64_t n = read(scratch.data(), std::min<std::int64_t>(4096, frame - position_));
            if (n == 0)
                break;
        }
        return true;
    }

    std::int64_t read(std::int16_t* out, std::int64_t frames) override {
        std::int64_t done = 0;
        const int ch = info_.channels;
        while (done < frames) {
            // pendingOffset_ counts samples and `available` counts frames: with 2048 stereo
            // samples pending and an offset of 1024, 512 frames are left.
            std::size_t available = (pending_.size() - pendingOffset_) / ch;
            if (available > 0) {
                std::size_t take = std::min<std::size_t>(available, frames - done);
                std::memcpy(out + done * ch, pending_.data() + pendingOffset_,
                            take * ch * sizeof(std::int16_t));
                pendingOffset_ += take * ch;
                done += take;
                continue;
            }
            if (!decodeMore())
                break;
        }
        // Frames that seek throws away come through here too, which is how its loop sees progress.
        position_ += done;
        return done;
    }

private:
    bool openFile(const std::string& path, int maxChannels, std::string* error) {
        auto fail = [&](const char* text) {
            if (error)
                *error = text;
            return false;
        };
        // Allocated here rather than by avformat_open_input, so that the interrupt callback is
        // already in place while the file is being opened.
        format_ = avformat_alloc_context();
        if (!format_)
            return fail("out of memory");
        // Reading stops when the reader goes away (a stalled file, a long seek).
        format_->interrupt_callback.callback = [](void* self) {
            return static_cast<FFmpegAudioDecoder*>(self)->aborted() ? 1 : 0;
        };
        format_->interrupt_callback.opaque = this;
        // On failure this call frees the context and sets format_ to null, so the destructor does
        // not free it a second time.
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0)
            return fail("unrecognised or unreadable file");
        if (avformat_find_stream_info(format_, nullptr) < 0)
            return fail("no stream information");
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec)
            return fail("no audio stream");
        AVStream* st = format_->streams[stream_];
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0 ||
            avcodec_open2(codec_, codec, nullptr) < 0)
            return fail("audio codec cannot be opened");
        info_.channels = codec_->ch_layout.nb_channels;
        info_.sampleRate = codec_->sample_rate;
        double seconds = 0;
        // The stream's own length, in its time base, is preferred to the container's, in
        // AV_TIME_BASE units. A stream duration of 441000 at 1/44100 gives 10 s, and at 44100 Hz
        // 441000 frames. With neither known, frames stays 0 and checkFormat refuses the file.
        if (st->duration > 0)
            seconds = st->duration * av_q2d(st->time_base);
        else if (format_->duration > 0)
            seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
        info_.frames = static_cast<std::int64_t>(seconds * info_.sampleRate + 0.5);
        if (!checkFormat(info_, maxChannels, error))
            return false;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, info_.channels);
        // Rate and channel count are the same on both sides; the converter is there to produce
        // interleaved 16-bit samples from whatever sample format the codec delivers.
        int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, info_.sampleRate,
                                     &codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0 || swr_init(swr_) < 0)
            return fail("audio converter cannot be set up");
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return packet_ && frame_ ? true : fail("out of memory");
    }

    // Decodes at least one frame of PCM into pending_; false at the end.
    bool decodeMore() {
        pending_.clear();
        pendingOffset_ = 0;
        while (!ended_) {
            // The codec is emptied before it is fed: only when it answers EAGAIN does the loop go
            // on to read another packet.
            int rc = avcodec_receive_frame(codec_, frame_);
            if (rc == 0) {
                convert();
                av_frame_unref(frame_);
                if (!pending_.empty())
                    return true;
                continue;
            }
            if (rc == AVERROR_EOF) {
                ended_ = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) {
                ended_ = true;
                break;
            }
            rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                // A null packet tells the codec that no more input follows. It then gives out the
                // frames it still holds, and the AVERROR_EOF after them sets ended_.
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            // Packets of other streams, such as a video's pictures, are dropped; every packet read
            // is unreferenced either way.
            if (packet_->stream_index == stream_)
                avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
        }
        return false;
    }

    void convert() {
        // This is an upper bound on the output, so pending_ is sized for it first and cut to the
        // count really converted afterwards. Interleaved output has a single plane, hence the
        // single output pointer.
        int capacity = swr_get_out_samples(swr_, frame_->nb_samples);
        if (capacity <= 0)
            return;
        pending_.resize(static_cast<std::size_t>(capacity) * info_.channels);
        auto* outPtr = reinterpret_cast<std::uint8_t*>(pending_.data());
        int n = swr_convert(swr_, &outPtr, capacity, const_cast<const std::uint8_t**>(frame_->extended_data),
                            frame_->nb_samples);
        pending_.resize(n > 0 ? static_cast<std::size_t>(n) * info_.channels : 0);
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool ended_ = false;
    std::vector<std::int16_t> pending_;
    std::size_t pendingOffset_ = 0;
    // In frames from the start of the sound, as handed out by read; seek compares its target with
    // it.
    std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, std::string* error,
                                                 const std::atomic<bool>* abort, int maxChannels) {
    SF_INFO sf{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sf)) {
        // libsndfile knows the file: its verdict on the format stands.
        auto decoder = SndFileDecoder::open(file, sf, maxChannels, error);
        if (decoder)
            decoder->abort_ = abort;
        return decoder;
    }
    // Copied at once, since it describes the failed sf_open and is the fallback reason if FFmpeg
    // gives none.
    std::string first = sf_strerror(nullptr);
    // A reader going away does not try the file a second time.
    if (abort && abort->load()) {
        if (error)
            *error = first;
        return nullptr;
    }
    std::string second;
    auto decoder = FFmpegAudioDecoder::open(path, &second, abort, maxChannels);
    if (!decoder && error)
        *error = second.empty() ? first : second;
    return decoder;
}

} // namespace nimbo
