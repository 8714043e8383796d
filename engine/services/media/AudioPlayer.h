#pragma once
// One playing of a loaded sound for one audio object: takes a source from the
// engine's pool, plays a whole sound from its cached buffer or streams a long
// one from disk on a thread of its own through three rotating buffers, keeps
// the position, seeks, pauses and gives the source back. Main thread, except
// the streaming thread's loop.
#include "engine/services/media/AudioEngine.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nimbo {

class AudioPlayer {
public:
    AudioPlayer(AudioEngine* engine, AudioPlayerOwner* owner);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Starts or resumes playback (resume: the engine restarts what it paused).
    // False when no source was free: nothing sounds and the caller must say so.
    bool play(bool resume);
    void pause(bool byEngine);
    // True when the time was applied to a playing sound (or will be by its
    // streaming thread); false when it was only recorded.
    bool setTime(float seconds);
    float getCurrentTime();
    bool isFinished();
    void releaseSource();
    void release();
    void setVolume(float volume);
    float volume() const { return volume_; }
    // The speed the sound plays at (0 holds it where it is), its pitch kept
    // or following the speed. A playing sound goes on from where it is.
    void setRate(float rate, bool keepPitch);
    // The sound is heard elsewhere (a Web Audio graph plays it): the player
    // only keeps its time, on the wall clock, holding no source.
    void setRouted(bool routed);

    // The start once the sound has loaded; false (logged) when it failed, in
    // which case the source is given back and the engine reports an error.
    bool startInternal();

    void setPath(const std::string& path) { path_ = path; }
    const std::string& path() const { return path_; }
    void bindCache(AudioCache* cache);
    AudioCache* cache() const { return cache_; }
    AudioPlayerOwner* owner() const { return owner_; }
    void clearOwner() { owner_ = nullptr; }
    AudioEngine* engine() const { return engine_; }
    // The engine is going away: no OpenAL call may follow.
    void detachEngine();

    ALuint source() const { return source_; }
    bool isReleased() const { return released_; }
    bool isReady() const { return ready_; }
    bool isStreaming() const { return streaming_; }
    bool pausedByEngine() const { return pausedByEngine_; }
    bool timeMoved() const;
    // Playing without a device: silent, on the wall clock.
    bool isSilent() const { return silent_; }
    // A start failed after the player was made active; the engine's next
    // update reports it and takes the player out.
    bool startFailed() const { return startFailed_; }
    void clearStartFailed() { startFailed_ = false; }

private:
    bool startSilent();
    // Whether the sound goes to a source of its own now.
    bool audible() const;
    // A playing sound started again from where it is, after a change of
    // how it plays.
    void restartPlaying();
    float silentTime() const;
    void streamMain(std::int64_t startFrame);
    bool fillBuffer(ALuint buffer, const void* data, int bytes);
    void stopThread();
    void leaveWaiters();

    AudioEngine* engine_;
    AudioPlayerOwner* owner_;
    AudioCache* cache_ = nullptr;
    float volume_ = 1.0f;
    float rate_ = 1.0f;
    bool keepPitch_ = true;
    bool routed_ = false;
    std::atomic<bool> released_{true};
    bool ready_ = false;
    bool pausedByEngine_ = false;
    std::atomic<bool> timeMoved_{false};
    bool startFailed_ = false;
    ALuint source_ = 0;
    std::atomic<float> currentTime_{0.0f};
    bool streaming_ = false;
    ALuint queueBuffers_[3] = {0, 0, 0};
    bool buffersGenerated_ = false;
    std::unique_ptr<std::thread> thread_;
    std::condition_variable wake_;
    std::mutex mutex_;
    std::atomic<bool> timeDirty_{false};
    std::atomic<bool> threadExited_{true};
    std::string path_;
    // Silent playback: playing since silentSince_ (steady seconds) from silentFrom_.
    bool silent_ = false;
    float silentFrom_ = 0;
    double silentSince_ = 0;
};

} // namespace nimbo
