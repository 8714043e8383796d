/*
 * Runs the game's sounds on one OpenAL device and context, with a fixed pool of sources and a
 * cache of decoded files keyed by path. A player asking for a sound joins its cache entry's
 * waiters; update starts the load, a worker decodes into a separate DecodeResult, and a later
 * update installs it and tells the waiters. Tasks and events are queued and delivered from update,
 * so callers hear nothing while still inside their own call. Pausing silences players, videos and
 * listeners before giving up the context and the audio session, and resuming takes these back
 * first.
 */
#include "engine/services/media/AudioEngine.h"
#include "engine/services/media/VideoSound.h"

#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/services/media/AudioPlayer.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace nimbo {

namespace {

// Debian's OpenAL Soft tries JACK first, before the sound servers players
// have; where no JACK server runs, its client library's own thread crashed
// the process at start on a busy machine (SIGSEGV in libjack). The other
// backends are tried as before, and a player who names backends in
// ALSOFT_DRIVERS keeps that choice. Set before main, while the process has
// one thread, since the environment is not safe to change beside others.
[[maybe_unused]] const bool kNoJackProbe = ::setenv("ALSOFT_DRIVERS", "-jack,", 0) == 0;

} // namespace

// hasBuffer makes repeated calls harmless, so finishLoad, pruneCaches and the engine's destructor
// can all call it without knowing whether a buffer was made.
void AudioCache::deleteBuffer() {
    if (hasBuffer) {
        alDeleteBuffers(1, &buffer);
        hasBuffer = false;
        buffer = 0;
    }
}

// Follows the session's interruptions; an interruption that ends while the
// application is not active is applied when it becomes active again.
class AudioEngine::SessionHandler {
public:
    explicit SessionHandler(AudioEngine* engine) : engine_(engine) {
        auto& center = platform::NotificationCenter::defaultCenter();
        interruption_ = center.addObserver(
            platform::AVAudioSessionInterruptionNotification, &platform::AVAudioSession::sharedInstance(),
            [this](const platform::Notification& n) {
                interrupted(platform::userInfoNumber(n, platform::AVAudioSessionInterruptionTypeKey));
            });
        becameActive_ = center.addObserver(platform::kAppDidBecomeActive, nullptr,
                                           [this](const platform::Notification&) { becameActive(); });
    }
    // Both observers capture `this`, so they have to be gone before the handler is.
    ~SessionHandler() {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.removeObserver(interruption_);
        center.removeObserver(becameActive_);
    }

private:
    void interrupted(std::optional<double> typeValue) {
        // -1 stands for a notification that carries no type.
        int type = typeValue ? static_cast<int>(*typeValue) : -1;
        if (type == platform::AVAudioSessionInterruptionTypeBegan) {
            // A new interruption cancels a resume still waiting from the previous one; otherwise
            // the next activation would resume the sound in the middle of it.
            resumeOnBecomingActive_ = false;
            engine_->onInterruption(true);
        } else if (type == platform::AVAudioSessionInterruptionTypeEnded) {
            if (platform::UIApplication::sharedApplication().applicationState() ==
                platform::UIApplicationState::Active)
                engine_->onInterruption(false);
            else
                resumeOnBecomingActive_ = true;
        }
    }

    void becameActive() {
        if (resumeOnBecomingActive_) {
            // Cleared first so that one ended interruption resumes the engine once; later
            // activations find nothing to do.
            resumeOnBecomingActive_ = false;
            engine_->onInterruption(false);
        }
    }

    // Not owned; the engine owns this handler and destroys it early in its own destructor.
    AudioEngine* engine_;
    bool resumeOnBecomingActive_ = false;
    platform::NotificationCenter::ObserverId interruption_ = 0;
    platform::NotificationCenter::ObserverId becameActive_ = 0;
};

// What a worker hands back: the sound's format and its PCM (whole) or its
// first three blocks (streamed).
struct AudioEngine::DecodeResult {
    std::string path;
    std::string error;
    AudioFormatInfo info;
    std::vector<std::int16_t> pcm;
    std::array<std::vector<std::int16_t>, 3> blocks;
    // Frames in each streamed block, or 0 for a sound held whole; finishLoad tells the two kinds
    // apart by it.
    int queueBufferFrames = 0;
    bool ok = false;

    // Runs on a loader thread and touches this result only. `ok` is set on the last line, so every
    // early return leaves the load failed, with `error` as the reason.
    void run(const std::atomic<bool>& abort) {
        auto decoder = AudioDecoder::open(path, &error, &abort);
        if (!decoder)
            return;
        info = decoder->info();
        const int bpf = info.bytesPerFrame();
        // The size the header promises decides between streaming and holding the sound whole. A
        // minute of 44100 Hz stereo counts as 2,646,000 frames * 4 bytes = 10,584,000 bytes.
        std::int64_t pcmSize = info.frames * bpf;
        if (pcmSize > kWholeBufferLimit) {
            // A tenth of a second per block: at 44100 Hz that is 4410 frames, or 8820 samples in
            // stereo.
            queueBufferFrames = static_cast<int>(info.sampleRate * 0.1);
            if (queueBufferFrames <= 0) {
                error = "sample rate too low to stream";
                return;
            }
            std::int64_t got = 0;
            for (auto& block : blocks) {
                block.resize(static_cast<std::size_t>(queueBufferFrames) * info.channels);
                std::int64_t n = decoder->read(block.data(), queueBufferFrames);
                // Cut to what was read, so a block beyond the end of the data becomes empty. One
                // filled block is enough for success.
                block.resize(static_cast<std::size_t>(n) * info.channels);
                got += n;
            }
            if (got == 0) {
                error = "no audio data";
                return;
            }
        } else {
            pcm.resize(static_cast<std::size_t>(info.frames) * info.channels);
            std::int64_t done = 0;
            // Chunks of 0.3 s, as a stream would be read.
            const std::int64_t chunk =
                std::max<std::int64_t>(1, static_cast<std::int64_t>(info.sampleRate * 0.3));
            while (done < info.frames && !abort) {
                std::int64_t n =
                    decoder->read(pcm.data() + done * info.channels, std::min(chunk, info.frames - done));
                if (n <= 0)
                    break;
                done += n;
            }
            // A file shorter than its header claims keeps what it holds.
            if (done == 0) {
                error = "no audio data";
                return;
            }
            // The frame count is corrected as well, since finishLoad derives pcmSize and duration
            // from it.
            info.frames = done;
            pcm.resize(static_cast<std::size_t>(done) * info.channels);
        }
        ok = true;
    }
};

AudioEngine::AudioEngine(NativeContext* context) : context_(context) {
    setUpSession();
    device_ = alcOpenDevice(nullptr);
    if (device_) {
        alContext_ = alcCreateContext(device_, nullptr);
        if (!alContext_) {
            Logger::log(LOG_ERROR, "Audio:alcCreateContext FAILED");
            // With the device closed and set to null, device_ alone tells the rest of the engine
            // whether it can use OpenAL.
            alcCloseDevice(device_);
            device_ = nullptr;
        }
    }
    if (device_) {
        alcMakeContextCurrent(alContext_);
        sourceCount_ = kSourceCount;
        for (int i = 0; i < kSourceCount;) {
            ALuint source = 0;
            alGenSources(1, &source);
            ALenum error = alGetError();
            if (error != AL_NO_ERROR) {
                // The sources obtained so far stay in use: a failure on the third leaves a pool of
                // two.
                sourceCount_ = i;
                Logger::log(LOG_ERROR, "Audio:alGenSources FAILED! error = %x.", error);
                break;
            }
            // Source 0 is not put in the pool because takeSource returns 0 for "none free". `i`
            // does not advance, so the same slot is tried again.
            if (source == 0) {
                sourceZeroSeen_ = true;
                continue;
            }
            slots_[i].source = source;
            slots_[i].inUse = false;
            ++i;
        }
    } else {
        // A machine without a sound card is an ordinary place to run.
        Logger::log(LOG_INFO, "Audio:no audio device, sounds are silent");
    }
    // Made last, so that no interruption reaches an engine still being built.
    session_ = std::make_unique<SessionHandler>(this);
}

AudioEngine::~AudioEngine() {
    // Loads still decoding give up; none reports to the engine any more.
    loader_.stop();
    session_.reset();
    // Players let go of their sources while the context still exists, and are detached so that
    // they do not call back into a destroyed engine.
    for (AudioPlayer* player : allPlayers_) {
        player->releaseSource();
        player->release();
        player->detachEngine();
    }
    if (alContext_) {
        // A paused engine has no current context, and the deletions below need one.
        alcMakeContextCurrent(alContext_);
        alcProcessContext(alContext_);
    }
    // A video outliving the engine plays on silently.
    std::vector<VideoSound*> sounds(videoSounds_.begin(), videoSounds_.end());
    // A copy is walked, as detachEngine may change the registered set; the listeners below are
    // copied for the same reason.
    for (VideoSound* sound : sounds)
        sound->detachEngine();
    videoSounds_.clear();
    std::vector<AudioEngineListener*> listeners(listeners_.begin(), listeners_.end());
    listeners_.clear();
    for (AudioEngineListener* listener : listeners)
        listener->audioEngineGone();
    // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached
    // to a source.
    if (alContext_) {
        for (int i = 0; i < sourceCount_; ++i)
            alDeleteSources(1, &slots_[i].source);
        for (auto& entry : caches_)
            entry.second->deleteBuffer();
    }
    caches_.clear();
    allPlayers_.clear();
    activePlayers_.clear();
    if (alContext_) {
        // A context must not be current when it is destroyed, and it must be destroyed before its
        // device can be closed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(alContext_);
    }
    if (device_)
        alcCloseDevice(device_);
}

// Used at construction and again by resume, since pause deactivates the session. Failures are only
// logged, and the engine carries on.
void AudioEngine::setUpSession() {
    auto& session = platform::AVAudioSession::sharedInstance();
    std::string error;
    if (!session.setCategory(platform::AVAudioSessionCategoryAmbient, &error))
        Logger::log(LOG_ERROR, "Audio:setCategory %s", error.c_str());
    if (!session.setActive(true, 0, &error))
        Logger::log(LOG_ERROR, "Audio:setActive %s", error.c_str());
}

int AudioEngine::runtimeMode() const {
    return context_ ? context_->runtimeMode : 0;
}

AudioPlayer* AudioEngine::createPlayer(AudioPlayerOwner* owner) {
    auto* player = new AudioPlayer(this, owner);
    // Membership in this set is how runCallbacks, pause and update find out whether a player
    // pointer they kept is still alive.
    allPlayers_.insert(player);
    return player;
}

// A fixed estimate, not a measurement: ten players give 384 + 2480 = 2864 bytes, and cached PCM is
// not counted.
std::size_t AudioEngine::getMemorySize() const {
    return 384 + 248 * allPlayers_.size();
}

bool AudioEngine::hasFreeSource() const {
    for (int i = 0; i < sourceCount_; ++i)
        if (!slots_[i].inUse)
            return true;
    return false;
}

// Returns 0 when every source is taken. The source stays marked until giveBackSource gets the same
// id.
ALuint AudioEngine::takeSource() {
    for (int i = 0; i < sourceCount_; ++i) {
        if (!slots_[i].inUse) {
            slots_[i].inUse = true;
            return slots_[i].source;
        }
    }
    return 0;
}

// An id that is not in the pool, such as the 0 of a failed takeSource, changes nothing.
void AudioEngine::giveBackSource(ALuint source) {
    for (int i = 0; i < sourceCount_; ++i)
        if (slots_[i].source == source)
            slots_[i].inUse = false;
}

// The lock covers the list alone; the task runs later, in update.
void AudioEngine::appendTask(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(taskMutex_);
    tasks_.push_back(std::move(task));
}

// A relative path is taken below the bundle's resource directory; one starting with "/" is used as
// it is.
std::string AudioEngine::fullPathOf(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    return platform::Bundle::main().resourcePath().string() + "/" + path;
}

AudioCache* AudioEngine::findCache(const std::string& path) {
    auto it = caches_.find(path);
    return it == caches_.end() ? nullptr : it->second.get();
}

// A cache with users is not pruned, and lastUse, taken from a running counter rather than a clock,
// orders the idle ones by age.
void AudioEngine::bindCache(AudioCache* cache) {
    if (cache) {
        ++cache->users;
        cache->lastUse = ++useClock_;
    }
}

// Dropping the last user does not free the sound; it stays cached until pruneCaches needs the
// room.
void AudioEngine::unbindCache(AudioCache* cache) {
    if (cache && cache->users > 0)
        --cache->users;
}

// Entries are keyed by the path as given, so a relative and an absolute spelling of one file are
// loaded separately. The returned pointer belongs to caches_ and may still be loading; the
// player's owner learns the outcome through an event, even when the sound is ready already.
AudioCache* AudioEngine::getCache(const std::string& path, AudioPlayer* player) {
    if (!player)
        return nullptr;
    AudioCache* cache = findCache(path);
    if (!cache) {
        // Pruning comes before the insertion, so the new entry cannot become the victim.
        pruneCaches();
        auto fresh = std::make_unique<AudioCache>();
        cache = fresh.get();
        cache->engine = this;
        cache->fullPath = fullPathOf(path);
        caches_.emplace(path, std::move(fresh));
        appendTask([this, cache] { loadCache(cache); });
    } else if (cache->state == AudioCache::FAILED && !cache->callbacksPending) {
        // The file may have arrived or been repaired since: try again.
        cache->state = AudioCache::NEW;
        cache->error.clear();
        appendTask([this, cache] { loadCache(cache); });
    }
    cache->loadWaiters.push_back(player);
    // For a cache still new or loading nothing is scheduled here, because finishLoad does it when
    // the load is over.
    if (cache->state == AudioCache::READY || cache->state == AudioCache::FAILED) {
        scheduleCallbacks(cache);
    } else if (cache->state > AudioCache::FAILED) {
        Logger::log(LOG_ERROR, "Audio:LoadCB Invalid state: %d", cache->state);
    }
    return cache;
}

// Removes the least recently bound idle sound until there is room for one more. Sounds being
// loaded, or with waiters or pending callbacks, are passed over, because queued tasks hold raw
// pointers to them. If none is idle the cache grows beyond kCacheLimit.
void AudioEngine::pruneCaches() {
    while (caches_.size() >= kCacheLimit) {
        auto victim = caches_.end();
        for (auto it = caches_.begin(); it != caches_.end(); ++it) {
            const AudioCache& c = *it->second;
            bool idle = c.users == 0 && !c.callbacksPending && c.playWaiters.empty() &&
                        c.loadWaiters.empty() &&
                        (c.state == AudioCache::READY || c.state == AudioCache::FAILED);
            if (idle && (victim == caches_.end() || c.lastUse < victim->second->lastUse))
                victim = it;
        }
        if (victim == caches_.end())
            return;
        victim->second->deleteBuffer();
        caches_.erase(victim);
    }
}

void AudioEngine::loadCache(AudioCache* cache) {
    // A load starts from NEW only, so a second task queued for the same cache does nothing.
    if (cache->state != AudioCache::NEW)
        return;
    cache->loadingFinished = false;
    cache->state = AudioCache::LOADING;
    auto result = std::make_shared<DecodeResult>();
    result->path = cache->fullPath;
    if (result->error.empty())
        result->error = "the sound could not be decoded";
    // The load's own result only: the cache stays the main thread's.
    loader_.post([result](const std::atomic<bool>& abort) { result->run(abort); },
                 [this, cache, result] { finishLoad(cache, *result); });
}

// Runs from update through loader_.runFinished. Each successful branch sets READY itself; whatever
// is not READY at the end is turned into FAILED in one place.
void AudioEngine::finishLoad(AudioCache* cache, DecodeResult& result) {
    if (!result.ok) {
        Logger::log(LOG_ERROR, "Audio:AC Open FAILED, Error = %s (%s)", result.error.c_str(),
                    cache->fullPath.c_str());
        cache->error = result.error;
    } else {
        const AudioFormatInfo& info = result.info;
        cache->channels = info.channels;
        // Two formats are enough, because run opens the decoder with its default limit of two
        // channels.
        cache->format = info.channels < 2 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        cache->sampleRate = info.sampleRate;
        cache->pcmSize = info.frames * info.bytesPerFrame();
        cache->duration = static_cast<float>(info.duration());
        // A streamed sound gets no buffer here; the cache keeps its first three blocks instead.
        if (result.queueBufferFrames > 0) {
            cache->queueBufferFrames = result.queueBufferFrames;
            cache->queueBufferBytes = result.queueBufferFrames * info.bytesPerFrame();
            cache->blocks = std::move(result.blocks);
            cache->state = AudioCache::READY;
        } else if (device_) {
            // Clears an older error, so that the check below judges alGenBuffers alone.
            alGetError();
            alGenBuffers(1, &cache->buffer);
            ALenum error = alGetError();
            if (error == AL_NO_ERROR) {
                cache->hasBuffer = true;
                // OpenAL copies the samples, so the result's PCM can be freed once this load is
                // done.
                alBufferData(cache->buffer, cache->format, result.pcm.data(),
                             static_cast<ALsizei>(result.pcm.size() * sizeof(std::int16_t)),
                             cache->sampleRate);
                error = alGetError();
            }
            if (error != AL_NO_ERROR) {
                Logger::log(LOG_ERROR, "Audio:Attaching audio to buffer FAILED: %x", error);
                cache->error = "the sound could not be attached to a buffer";
            } else {
                cache->state = AudioCache::READY;
            }
        } else {
            // No device: the sound decodes and reports, and plays silently.
            cache->state = AudioCache::READY;
        }
    }
    if (cache->state != AudioCache::READY) {
        cache->state = AudioCache::FAILED;
        // Frees a buffer that was generated but could not be filled.
        cache->deleteBuffer();
    }
    cache->loadingFinished = true;
    scheduleCallbacks(cache);
}

// Requests made before the callbacks run are merged: several players joining one ready sound cause
// a single runCallbacks task that serves them all.
void AudioEngine::scheduleCallbacks(AudioCache* cache) {
    if (cache->callbacksPending)
        return;
    cache->callbacksPending = true;
    appendTask([this, cache] { runCallbacks(cache); });
}

void AudioEngine::runCallbacks(AudioCache* cache) {
    // Cleared before any callback runs, so that a getCache call made from one can schedule another
    // round.
    cache->callbacksPending = false;
    if (cache->state != AudioCache::READY && cache->state != AudioCache::FAILED) {
        Logger::log(LOG_ERROR, "Audio:LoadCB Invalid state: %d", cache->state);
        return;
    }
    std::vector<AudioPlayer*> play;
    // The waiters are swapped out first: a player that joins during these calls lands in the
    // emptied list and is left for the next round.
    play.swap(cache->playWaiters);
    for (AudioPlayer* player : play) {
        if (cache->state == AudioCache::READY)
            player->startInternal();
        else
            player->pause(false);
    }
    std::vector<AudioPlayer*> load;
    load.swap(cache->loadWaiters);
    // A callback may destroy other players: each one is checked before use.
    for (AudioPlayer* player : load) {
        if (!allPlayers_.count(player) || !player->owner())
            continue;
        player->owner()->dispatchEvent(player,
                                       cache->state == AudioCache::READY ? AUDIO_CAN_PLAY : AUDIO_ERROR);
    }
}

// Players, videos and listeners are told while the context is still current; only then is it
// suspended and the session released.
void AudioEngine::pause() {
    if (paused_)
        return;
    paused_ = true;
    if (runtimeMode() == 1) {
        // The owner's pause may stop or destroy other players, so a copy is walked and each player
        // is looked up again. In this mode the owners do the pausing, and resume does not restart
        // the players.
        std::vector<AudioPlayer*> active(activePlayers_.begin(), activePlayers_.end());
        for (AudioPlayer* player : active) {
            if (!allPlayers_.count(player) || !activePlayers_.count(player))
                continue;
            if (player->owner()) {
                player->owner()->pauseByEngine();
                somethingWasPlaying_ = true;
            } else {
                player->pause(false);
            }
        }
    } else {
        // Marked as paused by the engine, which is what resume looks for. The set is walked
        // directly, so pause(true) must not erase from it.
        for (AudioPlayer* player : activePlayers_)
            player->pause(true);
    }
    for (VideoSound* sound : videoSounds_)
        sound->engineWillPause();
    for (AudioEngineListener* listener : listeners_)
        listener->audioEnginePaused(true);
    if (alContext_) {
        alcSuspendContext(alContext_);
        // With no current context, OpenAL calls have nothing to act on until resume makes it
        // current again.
        alcMakeContextCurrent(nullptr);
    }
    std::string error;
    if (!platform::AVAudioSession::sharedInstance().setActive(
            false, platform::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation, &error))
        Logger::log(LOG_ERROR, "Audio:setActive %s", error.c_str());
}

void AudioEngine::resume() {
    if (!paused_)
        return;
    paused_ = false;
    if (alContext_) {
        // The session has to be active again before the context goes on processing, and both come
        // before any video, listener or player is restarted.
        setUpSession();
        alcMakeContextCurrent(alContext_);
        alcProcessContext(alContext_);
    }
    std::vector<VideoSound*> sounds(videoSounds_.begin(), videoSounds_.end());
    for (VideoSound* sound : sounds)
        sound->engineDidResume();
    std::vector<AudioEngineListener*> listeners(listeners_.begin(), listeners_.end());
    for (AudioEngineListener* listener : listeners)
        listener->audioEnginePaused(false);
    if (runtimeMode() == 1) {
        // onInterruption has taken its own copy of this flag before calling resume, so the end
        // event is still sent.
        somethingWasPlaying_ = false;
        return;
    }
    std::vector<AudioPlayer*> active(activePlayers_.begin(), activePlayers_.end());
    // Players that were paused for another reason stay paused.
    for (AudioPlayer* player : active)
        if (player->pausedByEngine())
            player->play(true);
}

void AudioEngine::onInterruption(bool began) {
    if (began) {
        // If the engine was already paused for another reason, interrupted_ stays false, and the
        // end of this interruption will not resume it.
        if (paused_)
            return;
        interrupted_ = true;
        pause();
        // pause sets this flag only in runtime mode 1, so the two global events are sent in that
        // mode alone.
        if (somethingWasPlaying_)
            ExternalInterface::sendGlobalEvent("AudioInterruptionBegin", nullptr);
        return;
    }
    if (!interrupted_)
        return;
    interrupted_ = false;
    // Copied here because resume clears the flag.
    bool wasPlaying = somethingWasPlaying_;
    if (paused_)
        resume();
    if (wasPlaying)
        ExternalInterface::sendGlobalEvent("AudioInterruptionEnd", nullptr);
    somethingWasPlaying_ = false;
}

void AudioEngine::update(float) {
    // Loads that finished install their sounds; their callbacks run below.
    loader_.runFinished();
    std::vector<std::pair<AudioPlayer*, int>> events;
    // The loop erases from activePlayers_, so it walks a copy.
    std::vector<AudioPlayer*> active(activePlayers_.begin(), activePlayers_.end());
    for (AudioPlayer* player : active) {
        // A player gets at most one event per update, with a failed start before the end and the
        // end before a time change.
        if (player->startFailed()) {
            // A start that failed gives its source back and says so.
            player->clearStartFailed();
            player->releaseSource();
            activePlayers_.erase(player);
            events.emplace_back(player, AUDIO_ERROR);
        } else if (!player->pausedByEngine() && player->isFinished()) {
            events.emplace_back(player, AUDIO_ENDED);
            player->releaseSource();
            activePlayers_.erase(player);
        } else if (player->timeMoved()) {
            events.emplace_back(player, AUDIO_TIME_UPDATE);
        }
    }
    std::vector<std::function<void()>> tasks;
    {
        // The lock is held for the swap only, so a task may call appendTask itself; what it adds
        // runs in the next update.
        std::lock_guard<std::mutex> lock(taskMutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks)
        task();
    // Events go out last, after tasks that may have destroyed a player. The stored pointer is
    // looked up in allPlayers_ before it is used, and again for each event, since a handler may
    // destroy the next player.
    for (auto& [player, code] : events) {
        if (!allPlayers_.count(player) || !player->owner())
            continue;
        player->owner()->dispatchEvent(player, code);
    }
}

} // namespace nimbo
