/*
 * Keeps a playing clock over a video file that is opened in the background. The opening thread
 * hands its decoder to the main run loop, where the item turns ready or failed and tells its
 * observers. While playing, a 16 ms timer drives tick, which starts and feeds the sound, calls the
 * frame listener and detects the end. Time is baseTime_ plus the wall time since startedAt_, or
 * the sound track's clock while trackActive_ is set. This state has no lock and is changed from
 * run loop callbacks, so other calls belong on that thread too.
 */
#include "platform/avfoundation/AVPlayer.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace platform {

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::shared_ptr<AVPlayerItem> AVPlayerItem::itemWithPath(const std::string& path) {
    std::shared_ptr<AVPlayerItem> item(new AVPlayerItem(path));
    // The thread and the posted task hold weak references, so they do not keep an abandoned item
    // alive; the result is then dropped.
    std::weak_ptr<AVPlayerItem> weak = item;
    item->opener_ = std::thread([weak, path] {
        std::string error;
        std::shared_ptr<VideoDecoder> decoder(VideoDecoder::open(path, &error));
        RunLoop::main().post([weak, decoder, error] {
            if (auto self = weak.lock())
                self->finishOpening(decoder, error);
        });
    });
    return item;
}

// A joinable std::thread must not be destroyed, so dropping an item that is still opening blocks
// until the open returns.
AVPlayerItem::~AVPlayerItem() {
    if (opener_.joinable())
        opener_.join();
}

void AVPlayerItem::finishOpening(std::shared_ptr<VideoDecoder> decoder, const std::string& error) {
    decoder_ = std::move(decoder);
    if (decoder_) {
        status_ = AVPlayerItemStatusReadyToPlay;
    } else {
        status_ = AVPlayerItemStatusFailed;
        error_ = error.empty() ? "The file cannot be played." : error;
    }
    // Observers may remove themselves (or others) while being told.
    auto observers = observers_;
    // An observer may drop the last outside reference to the item; this one keeps it alive through
    // the loop.
    auto keep = shared_from_this();
    for (auto& [id, observer] : observers)
        if (observers_.count(id))
            observer(*this);
}

// Does not report a status already reached: finishOpening runs once, so a late caller has to look
// at status() itself.
std::uint64_t AVPlayerItem::addStatusObserver(StatusObserver observer) {
    std::uint64_t id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void AVPlayerItem::removeStatusObserver(std::uint64_t id) {
    observers_.erase(id);
}

std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    std::shared_ptr<AVPlayer> player(new AVPlayer());
    player->item_ = std::move(item);
    return player;
}

AVPlayer::~AVPlayer() {
    stopTimer();
}

void AVPlayer::stopTimer() {
    if (timer_) {
        RunLoop::main().cancelTimer(timer_);
        timer_ = 0;
    }
}

void AVPlayer::setSoundTrack(std::unique_ptr<AVPlayerSoundTrack> track) {
    stopTrack();
    track_ = std::move(track);
    trackItem_ = nullptr;
    trackUsable_ = false;
    trackPrimed_ = false;
    trackVolume_ = -1;
}

void AVPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    pause();
    item_ = std::move(item);
    baseTime_ = 0;
    trackPrimed_ = false;
}

// With baseTime_ at 2.0 and a wall-clock start 3.5 s ago the result is 5.5, cut to 5.0 if a ready
// item lasts 5.0 s.
double AVPlayer::currentTime() const {
    double t = baseTime_;
    if (playing_)
        t = trackActive_ ? track_->clock() : t + nowSeconds() - startedAt_;
    if (item_ && item_->status() == AVPlayerItemStatusReadyToPlay && t > item_->duration())
        t = item_->duration();
    return t;
}

// Needs a track. trackVolume_ starts at -1, outside the 0 to 1 range, so a new track gets its
// volume on the first call.
void AVPlayer::applyVolume() {
    float volume = MPMusicPlayerController::applicationMusicPlayer().volume();
    if (volume != trackVolume_) {
        trackVolume_ = volume;
        track_->setVolume(volume);
    }
}

void AVPlayer::startTrack() {
    if (!track_ || trackActive_ || !item_ || item_->status() != AVPlayerItemStatusReadyToPlay)
        return;
    if (trackItem_ != item_.get()) {
        trackItem_ = item_.get();
        trackUsable_ = track_->open(item_->path());
        trackPrimed_ = false;
    }
    if (!trackUsable_)
        return;
    // After a pause the track is still primed and goes on from where it stood; a seek would drop
    // the sound already waiting.
    if (!trackPrimed_) {
        track_->seek(baseTime_);
        trackPrimed_ = true;
    }
    applyVolume();
    track_->setPlaying(true);
    track_->update();
    // A track shorter than the picture (or one that cannot sound) leaves
    // the clock to the wall.
    trackActive_ = !track_->drained();
    if (!trackActive_)
        track_->setPlaying(false);
    // Opening and seeking take time, which the wall clock must not count as played.
    startedAt_ = nowSeconds();
}

void AVPlayer::stopTrack() {
    if (track_ && trackUsable_)
        track_->setPlaying(false);
    trackActive_ = false;
}

void AVPlayer::play() {
    if (playing_ || !item_)
        return;
    if (item_->status() == AVPlayerItemStatusReadyToPlay && baseTime_ >= item_->duration())
        return; // at the end: a replay seeks first
    playing_ = true;
    startedAt_ = nowSeconds();
    startTrack();
    // A strong reference would let the repeating timer keep the player alive, and the destructor
    // that cancels the timer would not run.
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    timer_ = RunLoop::main().addTimer(std::chrono::milliseconds(16), true, [weak] {
        if (auto self = weak.lock())
            self->tick();
    });
}

void AVPlayer::pause() {
    if (!playing_)
        return;
    // The time is read first: currentTime depends on playing_ and trackActive_, which the next
    // lines clear.
    baseTime_ = currentTime();
    playing_ = false;
    stopTrack();
    stopTimer();
}

void AVPlayer::seekToTime(double seconds) {
    bool wasPlaying = playing_;
    if (playing_) {
        playing_ = false;
        stopTrack();
        stopTimer();
    }
    if (seconds < 0)
        seconds = 0;
    if (item_ && item_->status() == AVPlayerItemStatusReadyToPlay && seconds > item_->duration())
        seconds = item_->duration();
    baseTime_ = seconds;
    trackPrimed_ = false;
    if (wasPlaying)
        play();
}

void AVPlayer::tick() {
    auto keep = shared_from_this();
    auto item = item_;
    if (!playing_ || !item)
        return;
    if (item->status() != AVPlayerItemStatusReadyToPlay) {
        // The clock waits for the item.
        startedAt_ = nowSeconds();
        return;
    }
    if (!trackActive_ && !trackPrimed_)
        startTrack();
    if (trackActive_) {
        applyVolume();
        track_->update();
        if (track_->drained()) {
            // The sound ended before the picture: the wall clock goes on
            // from the last time heard.
            baseTime_ = track_->clock();
            startedAt_ = nowSeconds();
            stopTrack();
        }
    }
    if (frameListener_)
        frameListener_();
    // The listener may have paused the player, so playing_ is checked again. The state is settled
    // before the notification, so that an observer can seek and play at once.
    if (playing_ && currentTime() >= item->duration()) {
        baseTime_ = item->duration();
        playing_ = false;
        stopTrack();
        trackPrimed_ = false;
        stopTimer();
        NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, item.get());
    }
}

bool AVPlayer::copyCurrentFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    if (!item_ || item_->status() != AVPlayerItemStatusReadyToPlay || !item_->decoder())
        return false;
    auto item = item_;
    if (!item->decoder()->frameAt(currentTime(), rgba)) {
        if (playing_) {
            // Clears playing_, so damaged data is announced once per play and not on each redraw;
            // while paused the call just returns false.
            pause();
            NotificationCenter::defaultCenter().post(
                AVPlayerItemFailedToPlayToEndTimeNotification, item.get(),
                {{AVPlayerItemFailedToPlayToEndTimeErrorKey, "The video's data is damaged."}});
        }
        return false;
    }
    width = item->width();
    height = item->height();
    return true;
}

MPMusicPlayerController& MPMusicPlayerController::applicationMusicPlayer() {
    static MPMusicPlayerController player;
    return player;
}

} // namespace platform
