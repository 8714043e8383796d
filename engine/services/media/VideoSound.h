#pragma once
// The sound track of a video, played through a source of the audio engine's
// pool: decoded as the game's sounds are, queued half a second ahead in
// small OpenAL buffers, and read back as the time being heard, which is the
// video's clock. It takes a source when it starts and gives it back once
// heard to the end (or when destroyed). The engine holds it
// with everything else on a pause or an interruption (no OpenAL call is made
// then), and detaches it when the engine goes first. Main thread only.
#include "engine/services/media/AudioDecoder.h"
#include "platform/avfoundation/AVPlayer.h"

#include <AL/al.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace nimbo {

class AudioEngine;

class VideoSound : public platform::AVPlayerSoundTrack {
public:
    // Seconds queued before the ear: enough for a tick held up on a busy
    // machine; pause and volume act on the source at once anyway.
    static constexpr double kQueueAhead = 0.5;
    static constexpr double kBufferLength = 0.05; // seconds per OpenAL buffer

    explicit VideoSound(AudioEngine* engine);
    ~VideoSound() override;
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    bool open(const std::string& path) override;
    void seek(double seconds) override;
    void setPlaying(bool playing) override;
    void update() override;
    double clock() override;
    bool drained() override;
    void setVolume(float volume) override;

    // From the engine: before its context is released, after it is back,
    // and when the engine is destroyed (its context is current).
    void engineWillPause();
    void engineDidResume();
    void detachEngine();

    ALuint source() const { return source_; }

private:
    bool held() const;
    bool takeSource();
    // Gives the source back stopped and empty and deletes every buffer.
    void releaseAll();
    // Stops the source and takes every buffer off it.
    void clearQueue();
    void reclaim();
    std::int64_t playedFrames();
    // Reads the source's position (its context must be current).
    std::int64_t measure();
    // A source that ran dry is stopped; playing it again would start over
    // from the buffers it already played, so they come off first.
    void dropPlayedIfRanDry();
    void startIfIdle();

    AudioEngine* engine_;
    std::unique_ptr<AudioDecoder> decoder_;
    int rate_ = 0;
    int channels_ = 0;
    ALenum format_ = 0;
    ALuint source_ = 0;
    bool playing_ = false;
    bool ended_ = false;  // the decoder gave its last frame
    bool failed_ = false; // nothing can sound (no source, engine gone)
    bool resetPending_ = false;
    bool started_ = false; // set playing since its queue was last emptied
    float volume_ = 1.0f;
    std::int64_t baseFrame_ = 0;      // track frame of the first frame queued since the seek
    std::int64_t queuedTotal_ = 0;    // frames handed to OpenAL since the seek
    std::int64_t unqueuedFrames_ = 0; // of those, played and taken back
    std::int64_t lastPlayed_ = 0;
    struct Queued {
        ALuint buffer;
        int frames;
    };
    std::deque<Queued> queue_;
    std::vector<ALuint> spare_;
    std::vector<std::int16_t> scratch_;
};

} // namespace nimbo
