/*
 * Turns a video file into RGBA pictures looked up by time, using FFmpeg. open finds the video
 * stream, sets up its codec and decodes one frame as proof. frameAt serves requests from two
 * buffers, the picture shown now and the one after it, and goes through seekTo for jumps backwards
 * or more than two seconds ahead. New pictures come from Impl::decode, which feeds packets to the
 * codec until one is ready. This state has no lock, so calls on one decoder must not overlap.
 */
#include "platform/avfoundation/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace platform {

namespace {
// Dimensions beyond this are a lying header, not a game's clip.
constexpr int kMaxSide = 8192;
} // namespace

// Owns the FFmpeg objects. Their free functions accept null, so a decoder abandoned halfway
// through open is released by the same destructor.
struct VideoDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0;
    bool ended = false;
    bool haveFrame = false;
    double frameTime = -1; // of the frame held in `current`
    std::vector<std::uint8_t> current;
    // One frame decoded ahead, to know when `current` stops being shown.
    bool haveNext = false;
    double nextTime = 0;
    std::vector<std::uint8_t> next;

    bool decode(std::vector<std::uint8_t>& out, double& time, int width, int height);

    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(sws);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path, std::string* error) {
    // The static runs this once per process, even with several items opening on their own threads;
    // the level is global to FFmpeg.
    static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
    (void)quiet;
    auto fail = [&](const char* text) -> std::unique_ptr<VideoDecoder> {
        if (error)
            *error = text;
        return nullptr;
    };
    std::unique_ptr<VideoDecoder> d(new VideoDecoder());
    d->impl_ = std::make_unique<Impl>();
    Impl& m = *d->impl_;
    if (avformat_open_input(&m.format, path.c_str(), nullptr, nullptr) < 0)
        return fail("The file could not be opened.");
    if (avformat_find_stream_info(m.format, nullptr) < 0)
        return fail("The file's format is not recognised.");
    const AVCodec* codec = nullptr;
    m.stream = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m.stream < 0 || !codec)
        return fail("The file holds no video.");
    AVStream* st = m.format->streams[m.stream];
    m.codec = avcodec_alloc_context3(codec);
    if (!m.codec || avcodec_parameters_to_context(m.codec, st->codecpar) < 0 ||
        avcodec_open2(m.codec, codec, nullptr) < 0)
        return fail("The video cannot be decoded.");
    d->width_ = m.codec->width;
    d->height_ = m.codec->height;
    if (d->width_ <= 0 || d->height_ <= 0 || d->width_ > kMaxSide || d->height_ > kMaxSide)
        return fail("The video's size is not supported.");
    m.timeBase = av_q2d(st->time_base);
    if (st->duration > 0)
        d->duration_ = st->duration * m.timeBase;
    else if (m.format->duration > 0)
        d->duration_ = static_cast<double>(m.format->duration) / AV_TIME_BASE;
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    if (!m.packet || !m.frame)
        return fail("Out of memory.");
    // A file must show at least its first frame to count as playable.
    if (!d->decodeNext())
        return fail("The video's data is damaged.");
    // When the file gives no length, the first frame's time serves, or 0.04 s, so the duration
    // stays above zero.
    if (d->duration_ <= 0)
        d->duration_ = m.frameTime > 0 ? m.frameTime : 0.04;
    return d;
}

bool VideoDecoder::decodeNext() {
    Impl& m = *impl_;
    if (!m.decode(m.current, m.frameTime, width_, height_))
        return false;
    m.haveFrame = true;
    return true;
}

// On entry `time` holds the previous frame's time: a frame without a timestamp gets that plus
// 0.04, so 1.00 gives 1.04. False means the end, a decoder error or a failed conversion.
bool VideoDecoder::Impl::decode(std::vector<std::uint8_t>& out, double& time, int width, int height) {
    while (!ended) {
        int rc = avcodec_receive_frame(codec, frame);
        if (rc == 0) {
            if (frame->width != width || frame->height != height) {
                av_frame_unref(frame);
                continue; // a size change mid-stream is not followed
            }
            sws = sws_getCachedContext(sws, width, height, static_cast<AVPixelFormat>(frame->format), width,
                                       height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!sws) {
                av_frame_unref(frame);
                return false;
            }
            out.resize(static_cast<std::size_t>(width) * height * 4);
            std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
            int stride[4] = {width * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, height, dst, stride);
            std::int64_t pts = frame->best_effort_timestamp;
            time = pts == AV_NOPTS_VALUE ? time + 0.04 : pts * timeBase;
            av_frame_unref(frame);
            return true;
        }
        // EAGAIN asks for more input; other codes, end of stream included, stop decoding until
        // seekTo clears `ended`.
        if (rc != AVERROR(EAGAIN)) {
            ended = true;
            break;
        }
        rc = av_read_frame(format, packet);
        if (rc < 0) {
            // The null packet starts draining: frames the codec still holds come out on the
            // following rounds before it reports the end.
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
    }
    return false;
}

// Aims for a keyframe at or before the target, or the file's start if that fails, so the frame
// held afterwards may be earlier than asked; frameAt steps on from there. With a time base of
// 1/90000, 2.5 s becomes 225000.
bool VideoDecoder::seekTo(double seconds) {
    Impl& m = *impl_;
    std::int64_t ts = static_cast<std::int64_t>(seconds / m.timeBase);
    if (av_seek_frame(m.format, m.stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m.format, m.stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m.codec);
    m.ended = false;
    m.haveFrame = false;
    m.haveNext = false;
    m.frameTime = -1;
    return decodeNext();
}

bool VideoDecoder::frameAt(double seconds, std::vector<std::uint8_t>& rgba) {
    Impl& m = *impl_;
    if (seconds < 0)
        seconds = 0;
    if (!m.haveFrame || seconds + 1e-6 < m.frameTime || seconds > m.frameTime + 2.0) {
        if (!seekTo(seconds))
            return false;
    }
    // Step forward while the following frame is already due at `seconds`.
    while (true) {
        // With frames at 1.00, 1.04 and 1.08 and a request for 1.05, the 1.04 frame is swapped in
        // and 1.08 waits in `next` for a later call. At the end of the file decode fails and the
        // last frame stays.
        if (!m.haveNext) {
            m.nextTime = m.frameTime;
            if (!m.decode(m.next, m.nextTime, width_, height_))
                break;
            m.haveNext = true;
        }
        if (m.nextTime > seconds + 1e-6)
            break;
        m.current.swap(m.next);
        m.frameTime = m.nextTime;
        m.haveNext = false;
    }
    rgba = m.current;
    return m.haveFrame;
}

} // namespace platform
