/*
 * Plays one sound in one of three ways: from a whole buffer on an OpenAL source, as a stream that
 * a thread decodes into three rotating buffers, or silently as a clock when the sound is not
 * audible. play() takes a source and binds the cached sound, and startInternal() picks the way;
 * pause() stores the time and gives up source and cache, so the next start binds them again. The
 * streaming thread shares released_, currentTime_ and timeDirty_ with the main thread, and
 * released_ must be set before stopThread() joins it.
 */
#include "engine/services/media/AudioPlayer.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/media/TimeStretch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace nimbo {

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void checkAL(int site) {
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        Logger::log(LOG_ERROR, "AP:%d alError 0x%04X\n", site, static_cast<unsigned>(error));
}

} // namespace

AudioPlayer::AudioPlayer(AudioEngine* engine, AudioPlayerOwner* owner) : engine_(engine), owner_(owner) {
    pausedByEngine_ = engine && engine->isPaused();
}

// release() returns early when a failed start has already set released_, so the thread, the
// waiting lists and the cache are dealt with again here. The buffers go last, once the thread has
// ended and no source holds them.
AudioPlayer::~AudioPlayer() {
    releaseSource();
    release();
    stopThread();
    leaveWaiters();
    bindCache(nullptr);
    if (engine_) {
        if (buffersGenerated_)
            alDeleteBuffers(3, queueBuffers_);
        engine_->allPlayers().erase(this);
        engine_->activePlayers().erase(this);
    }
}

// After this play() returns true without starting anything, and the destructor itself calls
// neither OpenAL nor the engine.
void AudioPlayer::detachEngine() {
    // The engine deletes the buffers' context; the names die with it.
    buffersGenerated_ = false;
    engine_ = nullptr;
}

// The engine counts the players on a cache and keeps one in use, so the pointer can be relied on
// only while bound here. Either side may be null.
void AudioPlayer::bindCache(AudioCache* cache) {
    if (cache == cache_)
        return;
    if (engine_) {
        engine_->unbindCache(cache_);
        engine_->bindCache(cache);
    }
    cache_ = cache;
}

void AudioPlayer::setVolume(float volume) {
    volume_ = volume;
    if (engine_ && source_ && !released_) {
        alSourcef(source_, AL_GAIN, volume_);
        checkAL(1);
    }
}

// False sends the sound to the silent clock. A rate of 0 belongs there too, as silentTime()
// multiplies by rate_ and so stands still.
bool AudioPlayer::audible() const {
    return engine_ && engine_->hasDevice() && !routed_ && rate_ > 0;
}

void AudioPlayer::setRate(float rate, bool keepPitch) {
    if (rate == rate_ && keepPitch == keepPitch_)
        return;
    // Must come before rate_ changes, as silentTime() still counts at the old speed. Started at 10
    // s with rate 1 and changed 4 s later, silentFrom_ becomes 14 and only what follows runs at
    // the new rate.
    if (silent_) {
        // The wall clock goes on at the new speed from here.
        silentFrom_ = silentTime();
        silentSince_ = nowSeconds();
    }
    // True when the rate leaves or reaches 1, or crosses 0. A silent player going from 1.5 to 2
    // only needs its clock rebased, while 0 to 1.5 may need a source, so it restarts.
    const bool modeChanged = (rate_ != 1.0f) != (rate != 1.0f) || (rate_ > 0) != (rate > 0);
    rate_ = rate;
    keepPitch_ = keepPitch;
    if (!silent_ || modeChanged)
        restartPlaying();
}

void AudioPlayer::setRouted(bool routed) {
    if (routed == routed_)
        return;
    routed_ = routed;
    restartPlaying();
}

void AudioPlayer::restartPlaying() {
    if (!ready_ || !engine_ || released_)
        return;
    // Read first: clearing silent_ or detaching the buffer below loses the position.
    const float t = getCurrentTime();
    if (silent_) {
        silent_ = false;
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        stopThread();
        if (source_) {
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
            alGetError();
        }
    }
    released_ = false;
    currentTime_ = t;
    timeDirty_ = true;
    if (!audible() && source_) {
        engine_->giveBackSource(source_);
        source_ = 0;
    } else if (audible() && !source_) {
        source_ = engine_->takeSource();
        if (!source_) {
            // Reported by the engine's next update, as a failed start is.
            released_ = true;
            ready_ = false;
            startFailed_ = true;
            return;
        }
    }
    startInternal();
}

// Returns false only when no source is free. A sound still loading joins the cache's waiting list
// and returns true, and a start that fails further on shows in startFailed_, not in the result.
bool AudioPlayer::play(bool resume) {
    if (!engine_)
        return true;
    pausedByEngine_ = engine_->isPaused();
    released_ = false;
    if (engine_->isPaused()) {
        engine_->activePlayers().insert(this);
        return true;
    }
    // Without a device (or heard elsewhere, or held at the speed 0) the
    // sound plays silently on the wall clock: no source.
    const bool device = audible();
    if (device && !source_) {
        source_ = engine_->takeSource();
        if (!source_) {
            // Every source is busy: the caller reports it instead of
            // believing the sound plays; a resume is reported by the
            // engine's next update.
            released_ = true;
            if (resume)
                startFailed_ = true;
            else
                engine_->activePlayers().erase(this);
            return false;
        }
    }
    if (device) {
        ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            Logger::log(LOG_ERROR, "Audio:play. Error code : %x.", error);
    }
    if (!cache_) {
        // release() drops the cache, so a play after a pause looks it up again by path.
        AudioCache* cache = engine_->findCache(path_);
        if (!cache) {
            if (source_)
                engine_->giveBackSource(source_);
            source_ = 0;
            return true;
        }
        bindCache(cache);
    }
    // pause() stored the time in currentTime_, and the flag makes the start use it. A new play
    // leaves the flag alone, so a time set beforehand still counts and otherwise the sound begins
    // at 0.
    if (resume)
        timeDirty_ = true;
    else
        engine_->activePlayers().insert(this);
    if (cache_->state == AudioCache::READY) {
        startInternal();
        return true;
    }
    // A second play during the load must not queue the player twice.
    if (std::find(cache_->playWaiters.begin(), cache_->playWaiters.end(), this) == cache_->playWaiters.end())
        cache_->playWaiters.push_back(this);
    if (cache_->state > AudioCache::FAILED)
        Logger::log(LOG_ERROR, "Audio:PlayCB Invalid state: %d", cache_->state);
    else if (cache_->state == AudioCache::FAILED)
        engine_->scheduleCallbacks(cache_);
    return true;
}

bool AudioPlayer::fillBuffer(ALuint buffer, const void* data, int bytes) {
    alBufferData(buffer, cache_->format, data, bytes, cache_->sampleRate);
    return alGetError() == AL_NO_ERROR;
}

bool AudioPlayer::startInternal() {
    // Does not lock mutex_, so it may be called with the lock held as long as thread_ is null;
    // otherwise stopThread() would wait for a thread that needs the mutex.
    auto fail = [this] {
        // The source goes back to the pool at once; the engine's next update
        // reports the failure and takes the player out of the active set.
        released_ = true;
        if (source_) {
            stopThread();
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
            alGetError();
            engine_->giveBackSource(source_);
            source_ = 0;
        }
        ready_ = false;
        startFailed_ = true;
        engine_->activePlayers().insert(this);
        return false;
    };
    if (!engine_)
        return false;
    if (!cache_ || cache_->state != AudioCache::READY) {
        Logger::log(LOG_ERROR, "alBuffer isn't ready for playing!");
        return fail();
    }
    if (!audible())
        return startSilent() || fail();
    if (!source_)
        return fail();
    alGetError();
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    checkAL(10);
    // The pitch stays 1 at every rate: the speed comes from the stretcher, not from the source.
    alSourcef(source_, AL_PITCH, 1.0f);
    checkAL(11);
    alSourcef(source_, AL_GAIN, volume_);
    checkAL(12);
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    checkAL(13);

    std::int64_t startFrame = 0;
    // Another speed plays through the stretcher, which the streaming thread
    // feeds, whatever the sound's size.
    const bool stretched = rate_ != 1.0f;
    // The stretched path uses no prepared blocks and starts from currentTime_, so a fresh start
    // has to reset it.
    if (stretched && !timeDirty_)
        currentTime_ = 0;
    if (cache_->streamed() || stretched) {
        if (!buffersGenerated_) {
            alGenBuffers(3, queueBuffers_);
            ALenum error = alGetError();
            if (error != AL_NO_ERROR) {
                Logger::log(LOG_ERROR, "Audio:alGenBuffers error code:%x", error);
                return fail();
            }
            buffersGenerated_ = true;
        }
        // The prepared blocks hold the sound's beginning at normal speed, so they serve only a
        // start from 0 at rate 1. Any other start is decoded by the thread.
        if (!timeDirty_ && !stretched) {
            for (int i = 0; i < 3; ++i) {
                const auto& block = cache_->blocks[i];
                int bytes = static_cast<int>(block.size() * sizeof(std::int16_t));
                if (!fillBuffer(queueBuffers_[i], block.data(), bytes)) {
                    alDeleteBuffers(1, &queueBuffers_[i]);
                    alGenBuffers(1, &queueBuffers_[i]);
                    if (!fillBuffer(queueBuffers_[i], block.data(), bytes))
                        return fail();
                }
            }
            // The added 1 keeps the value above 0, which marks a start from prepared blocks;
            // streamMain() takes it off again. With blocks of 4800 frames it is 14401, and the
            // thread reads on from frame 14400.
            startFrame = static_cast<std::int64_t>(cache_->queueBufferFrames) * 3 + 1;
        }
        streaming_ = true;
    } else {
        streaming_ = false;
    }

    // A thread from an earlier start has to end before the source is used again, and released_ is
    // what makes it leave.
    if (thread_) {
        released_ = true;
        stopThread();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = false;
        if (streaming_ && startFrame > 0) {
            // The count picks the first names of queueBuffers_, so filled blocks must come before
            // empty ones.
            int queued = 0;
            for (int i = 0; i < 3; ++i)
                if (!cache_->blocks[i].empty())
                    ++queued;
            alSourceQueueBuffers(source_, queued, queueBuffers_);
            checkAL(20);
            threadExited_ = false;
            thread_ = std::make_unique<std::thread>(&AudioPlayer::streamMain, this, startFrame);
            alSourcePlay(source_);
            checkAL(21);
        } else if (streaming_) {
            ALint state = 0;
            alGetSourcei(source_, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED)
                alSourceRewind(source_);
            threadExited_ = false;
            thread_ = std::make_unique<std::thread>(&AudioPlayer::streamMain, this, 0);
        } else {
            if (cache_->hasBuffer)
                alSourcei(source_, AL_BUFFER, static_cast<ALint>(cache_->buffer));
            checkAL(22);
            if (timeDirty_) {
                timeDirty_ = false;
                float t = currentTime_;
                // A start at or past the end fails: for a 2.5 s sound, 2.5 is refused and 2.4
                // plays.
                if (t - cache_->duration >= -1e-7f) {
                    Logger::log(LOG_ERROR, "Audio:time >= duration, time:%.2f", t);
                    return fail();
                }
                alSourcef(source_, AL_SEC_OFFSET, t);
                ALenum error = alGetError();
                if (error != AL_NO_ERROR) {
                    Logger::log(LOG_ERROR, "Audio:Set AL_SEC_OFFSET error code:%x", error);
                    return fail();
                }
            }
            alSourcePlay(source_);
        }
    }
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Logger::log(LOG_ERROR, "Audio:alSourcePlay error code:%x", error);
        return fail();
    }
    ready_ = true;
    return true;
}

bool AudioPlayer::startSilent() {
    // As a source would: from the time set before the start, else from 0.
    float t = timeDirty_ ? currentTime_.load() : 0.0f;
    timeDirty_ = false;
    if (t - cache_->duration >= -1e-7f) {
        Logger::log(LOG_ERROR, "Audio:time >= duration, time:%.2f", t);
        return false;
    }
    streaming_ = false;
    silentFrom_ = t;
    silentSince_ = nowSeconds();
    silent_ = true;
    ready_ = true;
    return true;
}

float AudioPlayer::silentTime() const {
    float duration = cache_ ? cache_->duration : 0.0f;
    // From 10 s, with 4 s gone at rate 1.5, the position is 16 s, or the duration if that is less.
    return std::min(duration, silentFrom_ + static_cast<float>(nowSeconds() - silentSince_) * rate_);
}

bool AudioPlayer::timeMoved() const {
    // A silent stream moves on as one heard would (a whole sound never says).
    if (silent_ && cache_ && cache_->streamed() && silentTime() - silentFrom_ > 0.3f)
        return true;
    return timeMoved_;
}

// The body of the streaming thread. A startFrame above 0 means startInternal() queues the opening
// blocks and plays the source; with 0 this thread does both, from currentTime_.
void AudioPlayer::streamMain(std::int64_t startFrame) {
    // The sound's fields and the rate are copied up front, so the loop does not go through cache_.
    // release() joins the thread before it unbinds the cache.
    const std::string path = cache_->fullPath;
    const int rate = cache_->sampleRate;
    const int channels = cache_->channels;
    const int bpf = cache_->bytesPerFrame();
    // A whole sound played at another speed streams in blocks of 0.1 s.
    const int queueFrames =
        cache_->queueBufferFrames > 0 ? cache_->queueBufferFrames : std::max(1, rate / 10);
    const float duration = cache_->duration;
    const ALenum format = cache_->format;
    const ALuint source = source_;
    const float speed = rate_;
    // Every return has to pass here: stopThread() polls threadExited_ and would wait forever
    // without it.
    auto finish = [this] { threadExited_ = true; };

    std::string error;
    // A release stops the thread's reading too (a seek decoding its way
    // forward through a long file), so the main thread never waits on it.
    auto decoder = AudioDecoder::open(path, &error, &released_);
    if (!decoder) {
        Logger::log(LOG_ERROR, "Audio:AP Open FAILED, Error = %s", error.c_str());
        return finish();
    }
    std::vector<std::int16_t> block(static_cast<std::size_t>(queueFrames) * channels);
    // At another speed the decoded frames go through the stretcher: a block
    // is what it gives out, and the time moves by the speed for each frame
    // heard.
    std::unique_ptr<TimeStretch> stretch;
    std::vector<float> floats;
    std::vector<std::int16_t> input;
    if (speed != 1.0f) {
        stretch = std::make_unique<TimeStretch>(channels, rate);
        stretch->setRate(speed, keepPitch_);
        floats.resize(block.size());
        input.resize(block.size());
    }
    auto read = [&](std::int64_t frames) -> std::int64_t {
        if (!stretch)
            return decoder->read(block.data(), frames);
        const int got = stretch->pull(floats.data(), static_cast<int>(frames), [&](float* into, int room) {
            // input holds queueFrames frames, so a larger room is served in parts.
            const std::int64_t in = decoder->read(input.data(), std::min<std::int64_t>(room, queueFrames));
            for (std::int64_t i = 0; i < in * channels; i++)
                into[i] = input[static_cast<std::size_t>(i)] / 32768.0f;
            return static_cast<int>(std::max<std::int64_t>(in, 0));
        });
        // Scaling back can pass the 16-bit range: 1.0 gives 32768, which is clamped to 32767.
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels; i++)
            block[i] =
                static_cast<std::int16_t>(std::clamp(std::lround(floats[i] * 32768.0f), -32768L, 32767L));
        return got;
    };
    auto seek = [&](std::int64_t frame) {
        decoder->seek(frame);
        // Whatever the stretcher still holds belongs to the old place.
        if (stretch)
            stretch->clear();
    };
    auto fill = [&](ALuint buffer, std::int64_t frames) {
        alBufferData(buffer, format, block.data(), static_cast<ALsizei>(frames * bpf), rate);
        checkAL(30);
    };

    if (startFrame > 0) {
        seek(startFrame - 1);
    } else {
        timeDirty_ = false;
        float t = currentTime_;
        // With fewer than 3 frames left, a third of them would round to 0 below, so the sound
        // counts as over.
        if (t >= duration || rate * (duration - t) <= 3) {
            currentTime_ = 0;
            return finish();
        }
        seek(static_cast<std::int64_t>(rate * t));
        // Near the end the rest is split over the three buffers: 4410 frames left make 1470 each,
        // if a full block is larger. The stretcher's output length differs from its input, so it
        // asks for full blocks.
        std::int64_t perFill =
            std::min<std::int64_t>(static_cast<std::int64_t>(rate * (duration - t)) / 3, queueFrames);
        if (stretch)
            perFill = queueFrames;
        int queued = 0;
        for (int i = 0; i < 3; ++i) {
            std::int64_t n = read(perFill);
            if (n <= 0)
                break;
            fill(queueBuffers_[i], n);
            ++queued;
        }
        if (queued == 0) {
            currentTime_ = 0;
            return finish();
        }
        alSourceQueueBuffers(source, queued, queueBuffers_);
        checkAL(31);
        alSourcePlay(source);
        checkAL(32);
    }

    float lastMark = 0;
    bool ended = false;
    while (!released_) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        // A source whose queue ran dry (the machine too busy to refill it in
        // time) stops with every block processed: it is refilled the same way
        // and played on, or the sound would end where the machine stalled.
        if (state == AL_PLAYING || state == AL_STOPPED) {
            ALint processed = 0;
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0 && !ended) {
                ALuint buffer = 0;
                alSourceUnqueueBuffers(source, 1, &buffer);
                checkAL(33);
                // A seek is picked up when a block comes back, so the blocks already queued are
                // heard before the new place.
                if (timeDirty_) {
                    timeDirty_ = false;
                    float t = currentTime_;
                    if (t >= duration) {
                        currentTime_ = 0;
                        ended = true;
                        break;
                    }
                    seek(static_cast<std::int64_t>(rate * t));
                } else {
                    // The time advances by what was really played, so a
                    // short last block does not push it ahead.
                    ALint size = 0;
                    alGetBufferi(buffer, AL_SIZE, &size);
                    // A block of 4410 frames at 44100 Hz lasts 0.1 s, but at speed 2 it covers 0.2
                    // s of the sound, and the time moves by that.
                    float t =
                        std::min(duration, currentTime_ + static_cast<float>(size / bpf) * speed / rate);
                    currentTime_ = t;
                    if (std::fabs(t - lastMark) > 0.3f) {
                        lastMark = t;
                        timeMoved_ = true;
                    }
                }
                std::int64_t n = read(queueFrames);
                // The thread may leave while blocks are still queued; they play out, and
                // isFinished() waits for the source to stop.
                if (n <= 0) {
                    ended = true;
                    break;
                }
                fill(buffer, n);
                alSourceQueueBuffers(source, 1, &buffer);
                checkAL(34);
            }
            ALint queued = 0;
            alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
            if (state == AL_STOPPED && !ended && queued > 0) {
                alSourcePlay(source);
                checkAL(35);
            }
        }
        // released_ is tested under mutex_, the lock release() sets it under, so its wake-up
        // cannot fall between the test and the wait.
        std::unique_lock<std::mutex> lock(mutex_);
        if (released_ || ended)
            break;
        // Three blocks of 0.1 s last 0.3 s at full length, so several rounds pass before the queue
        // would run dry.
        wake_.wait_for(lock, std::chrono::milliseconds(75));
    }
    finish();
}

// released_ must be set before the call, or the thread must be ending by itself; otherwise this
// waits until the stream is over. mutex_ must not be held, as the thread needs it to leave its
// wait. The notify is repeated because the thread may be decoding, not waiting, when one is sent.
void AudioPlayer::stopThread() {
    if (!thread_)
        return;
    while (!threadExited_) {
        wake_.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_->join();
    thread_.reset();
}

// Returns whether the time was applied. A player that is not ready keeps it for its next start and
// returns false; a stream only hands it to its thread and returns true without checking the range.
bool AudioPlayer::setTime(float t) {
    if (t < 0)
        t = 0;
    if (silent_) {
        float duration = cache_ ? cache_->duration : 0.0f;
        bool applied = true;
        if (t > duration) {
            Logger::log(LOG_ERROR, "Audio:AP time > duration, time:%.2f", t);
            t = duration;
            applied = false;
        }
        currentTime_ = t;
        silentFrom_ = t;
        silentSince_ = nowSeconds();
        return applied;
    }
    if (!ready_) {
        currentTime_ = t;
        if (t > 1e-7f)
            timeDirty_ = true;
        return false;
    }
    if (std::fabs(t - currentTime_) > 1e-7f) {
        currentTime_ = t;
        timeDirty_ = true;
    }
    if (streaming_)
        return true;
    if (!source_ || !engine_)
        return true;
    // A whole sound takes the offset directly, so nothing is left pending for the next start.
    timeDirty_ = false;
    float duration = cache_ ? cache_->duration : 0;
    if (t > duration) {
        Logger::log(LOG_ERROR, "Audio:AP time > duration, time:%.2f", t);
        alSourcef(source_, AL_SEC_OFFSET, duration);
        alGetError();
        return false;
    }
    alSourcef(source_, AL_SEC_OFFSET, t);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        Logger::log(LOG_ERROR, "Audio:AP Set AL_SEC_OFFSET error code:%x", error);
        return false;
    }
    return true;
}

// The position comes from the clock when silent, from the source for a whole sound, and otherwise
// from currentTime_, which streamMain() advances block by block, so a stream's time moves in
// steps.
float AudioPlayer::getCurrentTime() {
    if (silent_)
        return silentTime();
    if (ready_ && !streaming_ && source_ && engine_) {
        ALfloat offset = 0;
        alGetSourcef(source_, AL_SEC_OFFSET, &offset);
        return offset;
    }
    return currentTime_;
}

// Asking changes the player: on reporting the end of a sound that was playing, it also clears
// ready_ and the time. With a source still held, the next call then returns false, so the end is
// seen once.
bool AudioPlayer::isFinished() {
    if (silent_) {
        if (silentTime() < (cache_ ? cache_->duration : 0.0f))
            return false;
        silent_ = false;
        ready_ = false;
        currentTime_ = 0;
        return true;
    }
    if (!source_) {
        // Without a device, a player waiting for its sound to load has no
        // source either; it is not over.
        bool waiting = cache_ && std::find(cache_->playWaiters.begin(), cache_->playWaiters.end(), this) !=
                                     cache_->playWaiters.end();
        return !waiting;
    }
    if (!ready_ || !engine_)
        return false;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    bool stopped = state == AL_STOPPED;
    // A stream is over only once its thread has queued the last block: a
    // stream that ran dry stops for a moment and its thread plays it on. One
    // whose thread ended before it played anything never leaves the initial
    // state; it is over all the same.
    if (streaming_)
        stopped = threadExited_ && (state == AL_STOPPED || state == AL_INITIAL);
    if (!stopped)
        return false;
    ready_ = false;
    currentTime_ = 0;
    return true;
}

// With byEngine the player stays in the active set, while any other pause takes it out.
void AudioPlayer::pause(bool byEngine) {
    pausedByEngine_ = byEngine;
    if (silent_) {
        currentTime_ = silentTime();
        silent_ = false;
        release();
        if (!byEngine && engine_)
            engine_->activePlayers().erase(this);
        return;
    }
    if (!source_ && cache_ && !byEngine) {
        // A silent player still waiting for its load no longer wants to start.
        auto& waiters = cache_->playWaiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), this), waiters.end());
    }
    if (!source_ || !cache_ || !cache_->loadingFinished) {
        if (!byEngine && engine_)
            engine_->activePlayers().erase(this);
        return;
    }
    // Has to be read before the source goes; play(true) continues from here.
    currentTime_ = getCurrentTime();
    releaseSource();
    if (!byEngine && engine_)
        engine_->activePlayers().erase(this);
}

void AudioPlayer::releaseSource() {
    if (!source_)
        return;
    // Does nothing when released_ is already set, so the buffer is detached again below before the
    // source returns to the pool.
    release();
    if (engine_) {
        alSourcei(source_, AL_BUFFER, 0);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            Logger::log(LOG_ERROR, "Audio:audio id = %p, error = %x", static_cast<void*>(this), error);
        engine_->giveBackSource(source_);
    }
    source_ = 0;
}

// The lists hold bare pointers, so a player must leave them before it is destroyed, and before it
// unbinds, as they are reached through cache_.
void AudioPlayer::leaveWaiters() {
    if (!cache_)
        return;
    auto drop = [this](std::vector<AudioPlayer*>& list) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    };
    drop(cache_->playWaiters);
    drop(cache_->loadWaiters);
}

// The thread ends first, so it cannot refill or play the source after the stop. Leaving the lists
// needs cache_, so unbinding follows it. currentTime_ is kept for a later resume.
void AudioPlayer::release() {
    if (released_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    stopThread();
    if (source_ && engine_) {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        checkAL(40);
    }
    leaveWaiters();
    bindCache(nullptr);
    ready_ = false;
}

} // namespace nimbo
