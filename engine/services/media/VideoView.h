#pragma once
// The platform side of a script video: VideoViewHolder owns the player, its
// current item and the player's view controller and turns the platform's
// notifications into the video's events; NimboAVPlayerViewController shows
// the frames full screen over the game and reports its own dismissal;
// VideoView ties a NativeVideo to its holder. Main thread only.
#include "platform/avfoundation/AVPlayer.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbo {

class NativeVideo;
class VideoViewHolder;

// Draws the player's current frame, aspect-fit on black.
class VideoPlayerView : public platform::UIView {
public:
    void setPlayer(std::shared_ptr<platform::AVPlayer> player) { player_ = std::move(player); }
    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;

private:
    std::shared_ptr<platform::AVPlayer> player_;
    std::vector<std::uint8_t> rgba_;
};

class NimboAVPlayerViewController : public platform::UIViewController {
public:
    explicit NimboAVPlayerViewController(VideoViewHolder* holder) : holder_(holder) {}
    void setPlayer(std::shared_ptr<platform::AVPlayer> player);
    std::shared_ptr<VideoPlayerView> playerView();
    void viewWillDisappear(bool animated) override;
    void detach() { holder_ = nullptr; }

protected:
    void loadView() override;

private:
    VideoViewHolder* holder_;
};

class VideoViewHolder {
public:
    explicit VideoViewHolder(NativeVideo* video);
    ~VideoViewHolder();
    VideoViewHolder(const VideoViewHolder&) = delete;
    VideoViewHolder& operator=(const VideoViewHolder&) = delete;

    // The controller that presents the player (the engine's own).
    static void setPresenterSource(std::function<std::shared_ptr<platform::UIViewController>()> source);

    void load(const std::string& path);
    void play();
    void pause();
    void close() { pause(); }
    double getDuration() const;
    double getCurrentTime() const;
    void setCurrentTime(double seconds);
    static float getVolume();
    static void setVolume(float volume);
    bool isItemReady() const;
    void destroy();

    // Event sources.
    void onVideoCanPlay();
    void onVideoEnded();
    void onPlayFailed(const std::string& message);
    void onControlDismissing();

    std::shared_ptr<platform::AVPlayer> player() const { return player_; }
    std::shared_ptr<NimboAVPlayerViewController> controller() const { return controller_; }

private:
    void addObs();
    void removeObs();

    NativeVideo* video_;
    std::shared_ptr<platform::AVPlayerItem> item_;
    std::shared_ptr<platform::AVPlayer> player_;
    std::shared_ptr<NimboAVPlayerViewController> controller_;
    bool isItemPlayEnd_ = false;
    std::uint64_t statusObserver_ = 0;
    std::uint64_t endObserver_ = 0;
    std::uint64_t failObserver_ = 0;
};

// The bridge record a NativeVideo owns.
struct VideoView {
    explicit VideoView(NativeVideo* video) : video(video), holder(std::make_unique<VideoViewHolder>(video)) {}
    ~VideoView() { holder->destroy(); }
    NativeVideo* video;
    std::unique_ptr<VideoViewHolder> holder;
};

} // namespace nimbo
