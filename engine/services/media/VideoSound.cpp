#include "engine/services/media/VideoSound.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/media/AudioEngine.h"

#include <algorithm>

namespace nimbo {

VideoSound::VideoSound(AudioEngine* engine) : engine_(engine) {
    if (engine_)
        engine_->addVideoSound(this);
}

VideoSound::~VideoSound() {
    if (!engine_)
        return;
    // While the engine is paused its context is not current; the source must
    // still go back to the pool stopped and empty.
    const bool wasHeld = held();
    if (wasHeld)
        alcMakeContextCurrent(engine_->alContext());
    resetPending_ = false;
    releaseAll();
    if (wasHeld)
        alcMakeContextCurrent(nullptr);
    engine_->removeVideoSound(this);
}

void VideoSound::releaseAll() {
    if (source_) {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        engine_->giveBackSource(source_);
        source_ = 0;
    }
    started_ = false;
    for (const Queued& q : queue_)
        spare_.push_back(q.buffer);
    queue_.clear();
    if (!spare_.empty())
        alDeleteBuffers(static_cast<ALsizei>(spare_.size()), spare_.data());
    spare_.clear();
    alGetError();
}

bool VideoSound::held() const {
    return engine_ && engine_->isPaused();
}

bool VideoSound::open(const std::string& path) {
    setPlaying(false);
    decoder_.reset();
    failed_ = false;
    ended_ = false;
    if (!engine_ || !engine_->hasDevice())
        return false;
    std::string error;
    decoder_ = AudioDecoder::open(path, &error);
    if (!decoder_) {
        // A video without a sound track plays silently.
        Logger::log(LOG_INFO, "Video: no sound (%s)", error.c_str());
        return false;
    }
    rate_ = decoder_->info().sampleRate;
    channels_ = decoder_->info().channels;
    format_ = channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    seek(0);
    return true;
}

void VideoSound::clearQueue() {
    if (held()) {
        // The source is emptied when the engine's context is back; until
        // then no spare buffer is filled.
        resetPending_ = true;
    } else {
        if (source_) {
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
        }
        started_ = false;
        resetPending_ = false;
        alGetError();
    }
    for (const Queued& q : queue_)
        spare_.push_back(q.buffer);
    queue_.clear();
}

void VideoSound::seek(double seconds) {
    clearQueue();
    ended_ = false;
    queuedTotal_ = unqueuedFrames_ = lastPlayed_ = 0;
    baseFrame_ = 0;
    if (!decoder_)
        return;
    const std::int64_t frames = decoder_->info().frames;
    baseFrame_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(seconds * rate_ + 0.5), 0, frames);
    if (!decoder_->seek(baseFrame_))
        ended_ = true;
}

bool VideoSound::takeSource() {
    if (source_)
        return true;
    source_ = engine_->takeSource();
    if (!source_)
        return false;
    alSourcei(source_, AL_BUFFER, 0);
    started_ = false;
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    alSourcef(source_, AL_PITCH, 1.0f);
    alSourcef(source_, AL_GAIN, volume_);
    alGetError();
    return true;
}

void VideoSound::setPlaying(bool playing) {
    if (playing == playing_ || !decoder_)
        return;
    playing_ = playing;
    if (!engine_ || held())
        return; // the engine's resume applies it
    if (!playing) {
        if (!source_)
            return;
        if (ended_ && playedFrames() >= queuedTotal_) {
            // Heard to the end: the source goes back to the game's sounds.
            clearQueue();
            engine_->giveBackSource(source_);
            source_ = 0;
            return;
        }
        // The position survives the pause: the source is paused, not given back.
        alSourcePause(source_);
        return;
    }
    if (!takeSource()) {
        // Every source is in use: the picture runs on the wall clock.
        Logger::log(LOG_WARNING, "Video: no free audio source, the video plays without sound");
        failed_ = true;
        return;
    }
    startIfIdle();
}

void VideoSound::startIfIdle() {
    if (!source_ || !playing_ || queue_.empty())
        return;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        alSourcePlay(source_);
        started_ = true;
    }
}

void VideoSound::reclaim() {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !queue_.empty()) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        unqueuedFrames_ += queue_.front().frames;
        queue_.pop_front();
        spare_.push_back(buffer);
    }
}

std::int64_t VideoSound::playedFrames() {
    if (!engine_ || held() || !source_ || resetPending_)
        return lastPlayed_;
    return measure();
}

std::int64_t VideoSound::measure() {
    // The state first: a source seen stopped has played its whole queue by
    // the time the buffers are taken back, while one that stops after they
    // were would leave played buffers uncounted (and on the queue).
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        // Only buffers it played, not fresh ones on a source not yet started
        // (a stopped source reports every buffer as processed).
        if (started_)
            reclaim();
        started_ = false;
    } else {
        reclaim();
    }
    std::int64_t played = unqueuedFrames_;
    if (state == AL_PLAYING || state == AL_PAUSED) {
        ALint offset = 0;
        alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
        played += offset;
    }
    lastPlayed_ = std::min(played, queuedTotal_);
    return lastPlayed_;
}

void VideoSound::dropPlayedIfRanDry() {
    if (!started_)
        return;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED)
        return;
    reclaim();
    started_ = false;
    lastPlayed_ = std::min(unqueuedFrames_, queuedTotal_);
}

void VideoSound::update() {
    if (!engine_ || !decoder_ || failed_ || !playing_ || held() || !source_)
        return;
    playedFrames();
    const int chunk = std::max(1, static_cast<int>(rate_ * kBufferLength));
    const std::int64_t ahead = static_cast<std::int64_t>(rate_ * kQueueAhead);
    scratch_.resize(static_cast<std::size_t>(chunk) * channels_);
    while (!ended_ && queuedTotal_ - lastPlayed_ < ahead) {
        std::int64_t got = decoder_->read(scratch_.data(), chunk);
        if (got <= 0) {
            ended_ = true;
            break;
        }
        ALuint buffer = 0;
        if (!spare_.empty()) {
            buffer = spare_.back();
            spare_.pop_back();
        } else {
            alGenBuffers(1, &buffer);
        }
        alBufferData(buffer, format_, scratch_.data(), static_cast<ALsizei>(got * channels_ * 2), rate_);
        // Checked right before each buffer goes on: the source may run dry
        // while the chunk is decoded on a busy machine.
        dropPlayedIfRanDry();
        alSourceQueueBuffers(source_, 1, &buffer);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            Logger::log(LOG_ERROR, "Video: queueing sound failed: %x", error);
            spare_.push_back(buffer);
            failed_ = true;
            return;
        }
        queue_.push_back({buffer, static_cast<int>(got)});
        queuedTotal_ += got;
    }
    // Also after the queue ran dry on a slow tick.
    startIfIdle();
}

double VideoSound::clock() {
    if (rate_ <= 0)
        return 0;
    return static_cast<double>(baseFrame_ + playedFrames()) / rate_;
}

bool VideoSound::drained() {
    if (failed_ || !engine_ || !decoder_)
        return true;
    return ended_ && playedFrames() >= queuedTotal_;
}

void VideoSound::setVolume(float volume) {
    volume_ = volume;
    if (source_ && !held()) {
        alSourcef(source_, AL_GAIN, volume_);
        alGetError();
    }
}

void VideoSound::engineWillPause() {
    // The engine is marked paused already; its context is still current.
    if (!source_ || resetPending_)
        return;
    measure();
    alSourcePause(source_);
}

void VideoSound::engineDidResume() {
    if (resetPending_)
        clearQueue();
    if (!decoder_ || failed_)
        return;
    if (!playing_) {
        if (source_)
            alSourcePause(source_);
        return;
    }
    if (!takeSource()) {
        failed_ = true;
        return;
    }
    setVolume(volume_);
    update();
}

void VideoSound::detachEngine() {
    releaseAll();
    engine_ = nullptr;
    failed_ = true;
}

} // namespace nimbo
