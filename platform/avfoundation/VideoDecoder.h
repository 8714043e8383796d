#pragma once
// The video frames of a file, decoded by FFmpeg into RGBA. Frames are taken
// in time order; a request for an earlier time (or one far ahead) seeks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class VideoDecoder {
public:
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Null with a reason in `error` when the file holds no decodable video.
    static std::unique_ptr<VideoDecoder> open(const std::string& path, std::string* error);

    int width() const { return width_; }
    int height() const { return height_; }
    double duration() const { return duration_; }
    // The frame shown at `seconds`: RGBA, width x height x 4 bytes. False
    // when no frame could be decoded.
    bool frameAt(double seconds, std::vector<std::uint8_t>& rgba);

private:
    VideoDecoder() = default;
    bool decodeNext();
    bool seekTo(double seconds);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_ = 0;
    int height_ = 0;
    double duration_ = 0;
};

} // namespace platform
