#pragma once
// A video player: an item made from a file path opens on a thread of its own
// and becomes ready or failed (its status observers hear it on the main run
// loop); the player keeps the playing clock, says when the item played to
// its end (a notification from the item), seeks, and hands out the frame of
// its current time. When the host gives the player a sound track, the item's
// sound plays through it and the picture follows the time being heard.
#include "platform/avfoundation/VideoDecoder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

enum : int { AVPlayerItemStatusUnknown = 0, AVPlayerItemStatusReadyToPlay = 1, AVPlayerItemStatusFailed = 2 };
inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification =
    "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
// User-info key of the failure notification: the error's description.
inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeErrorKey =
    "AVPlayerItemFailedToPlayToEndTimeErrorKey";

class AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem> {
public:
    using StatusObserver = std::function<void(AVPlayerItem&)>;

    // Starts opening the file at once.
    static std::shared_ptr<AVPlayerItem> itemWithPath(const std::string& path);
    ~AVPlayerItem();
    AVPlayerItem(const AVPlayerItem&) = delete;
    AVPlayerItem& operator=(const AVPlayerItem&) = delete;

    const std::string& path() const { return path_; }
    int status() const { return status_; }
    // The failure's description (empty unless failed).
    const std::string& errorText() const { return error_; }
    double duration() const { return decoder_ ? decoder_->duration() : 0.0; }
    int width() const { return decoder_ ? decoder_->width() : 0; }
    int height() const { return decoder_ ? decoder_->height() : 0; }
    VideoDecoder* decoder() const { return decoder_.get(); }

    std::uint64_t addStatusObserver(StatusObserver observer);
    void removeStatusObserver(std::uint64_t id);

private:
    explicit AVPlayerItem(std::string path) : path_(std::move(path)) {}
    void finishOpening(std::shared_ptr<VideoDecoder> decoder, const std::string& error);

    std::string path_;
    int status_ = AVPlayerItemStatusUnknown;
    std::string error_;
    std::shared_ptr<VideoDecoder> decoder_;
    std::map<std::uint64_t, StatusObserver> observers_;
    std::uint64_t nextObserver_ = 1;
    std::thread opener_;
};

// The sound of a player's item, played by the program's audio output. Its
// clock is the item time being heard now, which stands still while the
// output is held (an interruption) and stops at the end of the track.
class AVPlayerSoundTrack {
public:
    virtual ~AVPlayerSoundTrack() = default;
    // Opens the sound of this file; false when it has none or it cannot sound.
    virtual bool open(const std::string& path) = 0;
    // Drops what is waiting to be heard; the next sound is from `seconds`.
    virtual void seek(double seconds) = 0;
    virtual void setPlaying(bool playing) = 0;
    // Keeps the output fed (every tick while playing).
    virtual void update() = 0;
    virtual double clock() = 0;
    // Everything up to the end of the track has been heard, or the output
    // is gone: the clock no longer moves.
    virtual bool drained() = 0;
    virtual void setVolume(float volume) = 0;
};

class AVPlayer : public std::enable_shared_from_this<AVPlayer> {
public:
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    ~AVPlayer();
    AVPlayer(const AVPlayer&) = delete;
    AVPlayer& operator=(const AVPlayer&) = delete;

    std::shared_ptr<AVPlayerItem> currentItem() const { return item_; }
    // The new item starts paused at 0.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    void play();
    void pause();
    float rate() const { return playing_ ? 1.0f : 0.0f; }
    double currentTime() const;
    void seekToTime(double seconds);
    bool allowsExternalPlayback = true;

    // The frame at the current time (RGBA). False without a ready item.
    bool copyCurrentFrame(std::vector<std::uint8_t>& rgba, int& width, int& height);
    // Called about every 16 ms while playing (the view redraws).
    void setFrameListener(std::function<void()> listener) { frameListener_ = std::move(listener); }
    // Where the item's sound plays; without one the video is silent and its
    // clock is the wall clock.
    void setSoundTrack(std::unique_ptr<AVPlayerSoundTrack> track);
    AVPlayerSoundTrack* soundTrack() const { return track_.get(); }

private:
    AVPlayer() = default;
    void tick();
    void stopTimer();
    // Starts the sound of a ready item from baseTime_ (once per play).
    void startTrack();
    void stopTrack();
    void applyVolume();

    std::shared_ptr<AVPlayerItem> item_;
    bool playing_ = false;
    double baseTime_ = 0;  // item time when the clock last started
    double startedAt_ = 0; // steady seconds at that moment
    std::uint64_t timer_ = 0;
    std::function<void()> frameListener_;
    std::unique_ptr<AVPlayerSoundTrack> track_;
    const AVPlayerItem* trackItem_ = nullptr; // the item the track was opened for
    bool trackUsable_ = false;
    bool trackPrimed_ = false; // the track stands at baseTime_ or continues from a pause
    bool trackActive_ = false; // the clock is the track's
    float trackVolume_ = -1;
};

// The application's music player: one volume shared by every video.
class MPMusicPlayerController {
public:
    static MPMusicPlayerController& applicationMusicPlayer();
    float volume() const { return volume_; }
    void setVolume(float v) { volume_ = v < 0 ? 0 : (v > 1 ? 1 : v); }

private:
    float volume_ = 1.0f;
};

} // namespace platform
