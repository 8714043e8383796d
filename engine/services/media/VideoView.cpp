/*
 * Puts a video file on screen: it turns a path into a player item and a player, paints the
 * player's frames in a full-screen view, and reports to the script object. Each new frame only
 * marks the view dirty; the pixels are fetched when the view draws. Item status and notifications
 * come back through observers, which belong to one item and must be moved whenever the item
 * changes. The end flag is shared by playing, ending and dismissal: it keeps one showing from
 * reporting its end twice and makes the next play start from the beginning.
 */
#include "engine/services/media/VideoView.h"

#include "engine/services/media/MediaSystem.h"
#include "engine/services/media/NativeVideo.h"
#include "engine/services/media/VideoSound.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIScreen.h"

#include <cairo.h>

#include <algorithm>

namespace nimbo {

namespace {
// Asked again on each play. If it is empty or returns null, nothing is presented, yet the player
// still starts.
std::function<std::shared_ptr<platform::UIViewController>()> gPresenter;
} // namespace

void VideoPlayerView::drawRect(cairo_t* cr, const platform::CGRect&) {
    platform::CGRect b = bounds();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
    int w = 0, h = 0;
    // Without a frame the black fill above is all that shows, so the view is opaque before the
    // first picture too.
    if (player_ && player_->copyCurrentFrame(rgba_, w, h) && w > 0 && h > 0) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        unsigned char* dst = cairo_image_surface_get_data(image);
        int stride = cairo_image_surface_get_stride(image);
        cairo_surface_flush(image);
        for (int y = 0; y < h; ++y) {
            // Cairo pads rows as it likes, so the target advances by its stride while the source
            // is tightly packed. Pixels are native 32-bit words: the bytes 10, 20, 30 become
            // 0xff0a141e.
            auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
            const std::uint8_t* src = rgba_.data() + static_cast<std::size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x)
                row[x] = 0xff000000u | src[x * 4] << 16 | src[x * 4 + 1] << 8 | src[x * 4 + 2];
        }
        cairo_surface_mark_dirty(image);
        // Aspect fit, centred.
        double scale = std::min(b.size.width / w, b.size.height / h);
        // A 400x400 picture in a 1000x500 view gets the scale min(2.5, 1.25) = 1.25, so it is 500
        // wide with ox = 250 and oy = 0.
        double ox = (b.size.width - w * scale) / 2, oy = (b.size.height - h * scale) / 2;
        cairo_translate(cr, ox, oy);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        // Drops only this function's reference; the context's source pattern keeps the surface
        // until the restore below.
        cairo_surface_destroy(image);
    }
    cairo_restore(cr);
}

void NimboAVPlayerViewController::loadView() {
    auto view = std::make_shared<VideoPlayerView>();
    view->setFrame(platform::UIScreen::mainScreen().bounds());
    setView(view);
}

// The cast is unchecked and relies on loadView() having installed a VideoPlayerView.
std::shared_ptr<VideoPlayerView> NimboAVPlayerViewController::playerView() {
    return std::static_pointer_cast<VideoPlayerView>(view());
}

void NimboAVPlayerViewController::setPlayer(std::shared_ptr<platform::AVPlayer> player) {
    playerView()->setPlayer(player);
}

void NimboAVPlayerViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Only a dismissal takes a presented controller off screen.
    if (holder_ && presentingViewController())
        holder_->onControlDismissing();
}

void VideoViewHolder::setPresenterSource(
    std::function<std::shared_ptr<platform::UIViewController>()> source) {
    gPresenter = std::move(source);
}

VideoViewHolder::VideoViewHolder(NativeVideo* video)
    : video_(video), controller_(std::make_shared<NimboAVPlayerViewController>(this)) {}

VideoViewHolder::~VideoViewHolder() {
    destroy();
}

void VideoViewHolder::load(const std::string& path) {
    // Must come before item_ is replaced, since the observers are removed through the old item.
    removeObs();
    item_ = platform::AVPlayerItem::itemWithPath(path);
    addObs();
    isItemPlayEnd_ = false;
    if (player_) {
        // A later load keeps the player, with its sound track and frame listener, and swaps only
        // the item.
        player_->replaceCurrentItemWithPlayerItem(item_);
        return;
    }
    player_ = platform::AVPlayer::playerWithPlayerItem(item_);
    player_->allowsExternalPlayback = false;
    // The sound plays through the game's audio engine, with its pauses.
    if (AudioEngine* engine = MediaSystem::currentEngine())
        player_->setSoundTrack(std::make_unique<VideoSound>(engine));
    controller_->setPlayer(player_);
    // Held weakly, so the player's listener does not keep the view alive.
    std::weak_ptr<VideoPlayerView> view = controller_->playerView();
    player_->setFrameListener([view] {
        if (auto v = view.lock())
            v->setNeedsDisplay();
    });
}

void VideoViewHolder::addObs() {
    if (!item_)
        return;
    platform::AVPlayerItem* item = item_.get();
    statusObserver_ = item_->addStatusObserver([this, item](platform::AVPlayerItem& changed) {
        // The raw pointer is only compared, never followed: a report from an item that load() has
        // since replaced is ignored.
        if (&changed != item || item != item_.get())
            return;
        if (changed.status() == platform::AVPlayerItemStatusReadyToPlay)
            onVideoCanPlay();
        else if (changed.status() == platform::AVPlayerItemStatusFailed)
            onPlayFailed(changed.errorText());
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    endObserver_ = center.addObserver(platform::AVPlayerItemDidPlayToEndTimeNotification, item,
                                      [this](const platform::Notification&) { onVideoEnded(); });
    failObserver_ = center.addObserver(
        platform::AVPlayerItemFailedToPlayToEndTimeNotification, item,
        [this](const platform::Notification& n) {
            onPlayFailed(platform::userInfoText(n, platform::AVPlayerItemFailedToPlayToEndTimeErrorKey)
                             .value_or("The video stopped playing."));
        });
}

void VideoViewHolder::removeObs() {
    if (!item_)
        return;
    item_->removeStatusObserver(statusObserver_);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(endObserver_);
    center.removeObserver(failObserver_);
    statusObserver_ = endObserver_ = failObserver_ = 0;
}

bool VideoViewHolder::isItemReady() const {
    return item_ && item_->status() == platform::AVPlayerItemStatusReadyToPlay;
}

void VideoViewHolder::play() {
    if (!player_)
        return;
    if (isItemPlayEnd_) {
        // A replay starts from the beginning.
        player_->seekToTime(0);
        isItemPlayEnd_ = false;
    }
    controller_->setModalPresentationStyle(platform::UIModalPresentationStyle::FullScreen);
    auto presenter = gPresenter ? gPresenter() : nullptr;
    // Resuming after a pause finds the controller already presented and must not present it again.
    if (presenter && !controller_->presentingViewController())
        presenter->presentViewController(controller_, true);
    player_->play();
    controller_->playerView()->setNeedsDisplay();
}

void VideoViewHolder::pause() {
    if (player_)
        player_->pause();
}

double VideoViewHolder::getDuration() const {
    return item_ ? item_->duration() : 0.0;
}

double VideoViewHolder::getCurrentTime() const {
    return player_ ? player_->currentTime() : 0.0;
}

void VideoViewHolder::setCurrentTime(double seconds) {
    if (player_) {
        player_->seekToTime(seconds);
        controller_->playerView()->setNeedsDisplay();
    }
}

float VideoViewHolder::getVolume() {
    // This is the application music player's volume, not a setting of player_, so it can be read
    // before any load.
    return platform::MPMusicPlayerController::applicationMusicPlayer().volume();
}

void VideoViewHolder::setVolume(float volume) {
    platform::MPMusicPlayerController::applicationMusicPlayer().setVolume(volume);
}

void VideoViewHolder::onVideoCanPlay() {
    if (video_)
        video_->onCanPlay();
}

void VideoViewHolder::onVideoEnded() {
    if (!player_)
        return;
    // Set before the dispatch because a listener may call play() at once: that rewinds and clears
    // the flag. Set afterwards, it would mark the restarted video as ended and swallow the event
    // of its dismissal.
    isItemPlayEnd_ = true;
    if (video_)
        video_->dispatch(NativeVideo::ENDED);
}

void VideoViewHolder::onControlDismissing() {
    // After a natural end the flag is already set, so closing the screen sends no second ENDED.
    if (isItemPlayEnd_ || !player_)
        return;
    isItemPlayEnd_ = true;
    player_->pause();
    if (video_)
        video_->dispatch(NativeVideo::ENDED);
}

void VideoViewHolder::onPlayFailed(const std::string& message) {
    // The end flag is left alone, so dismissing the screen after a failure can still send ENDED.
    if (player_ && video_)
        video_->dispatch(NativeVideo::ERROR, message);
}

void VideoViewHolder::destroy() {
    // Cleared first, so nothing set off by the pause or the dismissal below reaches the script
    // object.
    video_ = nullptr;
    pause();
    if (controller_) {
        controller_->detach();
        if (controller_->presentingViewController())
            controller_->dismissViewController(false);
        // Asks only for a view that exists, so teardown does not load one just to remove it.
        if (auto view = controller_->viewIfLoaded())
            view->removeFromSuperview();
    }
    removeObs();
    if (player_)
        player_->setFrameListener(nullptr);
}

} // namespace nimbo
