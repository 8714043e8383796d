#pragma once
// The audio engine: one OpenAL device and context, a fixed pool of sources
// shared by every playing sound, and a cache of decoded sounds keyed by the
// path given to load. Small sounds live whole in one OpenAL buffer; sounds
// whose PCM exceeds kWholeBufferLimit are streamed from disk by their players.
// Decoding runs on the sound loads' own lane (AudioLoader); its result is
// installed on the main thread. Every other operation runs on the main thread.
#include "engine/services/media/AudioDecoder.h"
#include "engine/services/media/AudioLoader.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nimbo {

class AudioEngine;
class AudioPlayer;
class NativeContext;
class VideoSound;

// What a player reports to the object it plays for.
class AudioPlayerOwner {
public:
    virtual ~AudioPlayerOwner() = default;
    // Codes: 0 can play, 1 ended, 2 error, 3 time update, 4 play, 5 pause,
    // 6 stop, 7 waiting, 8 seeking, 9 seeked.
    virtual void dispatchEvent(AudioPlayer* player, int code) = 0;
    // The engine pauses every playing object in mini-game mode.
    virtual void pauseByEngine() = 0;
};

enum AudioEvent : int {
    AUDIO_CAN_PLAY = 0,
    AUDIO_ENDED = 1,
    AUDIO_ERROR = 2,
    AUDIO_TIME_UPDATE = 3,
    AUDIO_PLAY = 4,
    AUDIO_PAUSE = 5,
    AUDIO_STOP = 6,
    AUDIO_WAITING = 7,
    AUDIO_SEEKING = 8,
    AUDIO_SEEKED = 9,
};

struct AudioCache {
    enum State { NEW = 0, LOADING = 1, READY = 2, FAILED = 3 };

    AudioEngine* engine = nullptr;
    bool callbacksPending = false;
    int state = NEW;
    ALenum format = -1;
    int sampleRate = 0;
    int channels = 0;
    ALuint buffer = 0;
    bool hasBuffer = false;
    // Streaming: the first three blocks, ready for a start without a disk read.
    std::array<std::vector<std::int16_t>, 3> blocks;
    int queueBufferBytes = 0;
    int queueBufferFrames = 0; // 0: held whole
    std::string fullPath;
    bool loadingFinished = false;
    std::int64_t pcmSize = 0;
    float duration = 0;
    std::string error;
    std::vector<AudioPlayer*> playWaiters;
    std::vector<AudioPlayer*> loadWaiters;
    // Players bound to this cache; a cache in use is never evicted.
    int users = 0;
    std::uint64_t lastUse = 0;

    bool streamed() const { return queueBufferFrames > 0; }
    int bytesPerFrame() const { return channels * 2; }
    void deleteBuffer();
};

// Another user of the engine's OpenAL context (a Web Audio context's
// renderer): it holds its sound while the engine is paused, and lets go of
// the context before the engine closes the device.
class AudioEngineListener {
public:
    virtual ~AudioEngineListener() = default;
    virtual void audioEnginePaused(bool paused) = 0;
    virtual void audioEngineGone() = 0;
};

class AudioEngine {
public:
    static constexpr int kSourceCount = 24;
    static constexpr std::int64_t kWholeBufferLimit = 1048576;
    // Caches kept when not in use, least recently used dropped first.
    static constexpr std::size_t kCacheLimit = 128;

    // A null context counts as runtime mode 0.
    explicit AudioEngine(NativeContext* context);
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    virtual AudioPlayer* createPlayer(AudioPlayerOwner* owner);
    virtual void pause();
    virtual void resume();
    virtual void update(float dt);
    virtual std::size_t getMemorySize() const;
    virtual void onInterruption(bool began);

    AudioCache* getCache(const std::string& path, AudioPlayer* player);

    bool hasDevice() const { return device_ != nullptr; }
    int runtimeMode() const;
    bool isPaused() const { return paused_; }
    bool isInterrupted() const { return interrupted_; }
    int sourceCount() const { return sourceCount_; }
    // Whether a play could take a source now.
    bool hasFreeSource() const;
    std::size_t cacheCount() const { return caches_.size(); }
    // Sound loads decoding now.
    std::size_t loadsRunning() const { return loader_.running(); }
    AudioCache* findCache(const std::string& path);
    // Full path of a load path: absolute as given, else under the bundle's
    // resource directory.
    static std::string fullPathOf(const std::string& path);

    // Used by the players.
    ALuint takeSource(); // 0 when none is free
    void giveBackSource(ALuint source);
    void appendTask(std::function<void()> task);
    void scheduleCallbacks(AudioCache* cache);
    void bindCache(AudioCache* cache);
    void unbindCache(AudioCache* cache);
    std::unordered_set<AudioPlayer*>& allPlayers() { return allPlayers_; }
    // Videos' sound tracks, held and resumed with the game's sounds.
    void addVideoSound(VideoSound* sound) { videoSounds_.insert(sound); }
    void removeVideoSound(VideoSound* sound) { videoSounds_.erase(sound); }
    ALCcontext* alContext() const { return alContext_; }
    void addListener(AudioEngineListener* listener) { listeners_.insert(listener); }
    void removeListener(AudioEngineListener* listener) { listeners_.erase(listener); }
    std::unordered_set<AudioPlayer*>& activePlayers() { return activePlayers_; }

private:
    struct Slot {
        ALuint source = 0;
        bool inUse = false;
    };
    struct DecodeResult;

    void setUpSession();
    void loadCache(AudioCache* cache);
    void finishLoad(AudioCache* cache, DecodeResult& result);
    void runCallbacks(AudioCache* cache);
    void pruneCaches();

    NativeContext* context_;
    bool paused_ = false;
    bool somethingWasPlaying_ = false;
    bool interrupted_ = false;
    std::unordered_set<AudioPlayer*> allPlayers_;
    std::unordered_set<AudioPlayer*> activePlayers_;
    std::unordered_set<VideoSound*> videoSounds_;
    std::unordered_set<AudioEngineListener*> listeners_;
    std::mutex taskMutex_;
    std::vector<std::function<void()>> tasks_;
    bool sourceZeroSeen_ = false;
    int sourceCount_ = 0;
    std::array<Slot, kSourceCount> slots_{};
    std::unordered_map<std::string, std::unique_ptr<AudioCache>> caches_;
    std::uint64_t useClock_ = 0;
    class SessionHandler;
    std::unique_ptr<SessionHandler> session_;
    ALCdevice* device_ = nullptr;
    ALCcontext* alContext_ = nullptr;
    AudioLoader loader_;
};

} // namespace nimbo
