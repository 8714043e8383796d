#pragma once
// The script class NativeAudio of nimbo_native: one sound file played
// through the audio engine. The script gives it a callback object, loads a
// path and drives it with play, pause, stop, currentTime, volume, loop,
// autoplay, playbackRate and preservesPitch (and routed, when a Web Audio
// graph plays the sound instead of the device); what happens comes back as calls of the callback object's
// methods "onCanplay", "onEnd", "onError", "onTimeUpdate", "onPlay", "onPause", "onStop", "onWaiting",
// "onSeeking" and "onSeeked". Main thread only.
#include "engine/runtime/script/ScriptObject.h"
#include "engine/services/media/AudioEngine.h"

#include "engine/runtime/script/JSForward.h"

#include <string>

namespace nimbo {

class NativeAudio : public ScriptObject, public AudioPlayerOwner {
public:
    enum LoadState { LOAD_NONE = 0, LOAD_CAN_PLAY = 2, LOAD_ERROR = 3 };

    NativeAudio();
    ~NativeAudio() override;
    void createJSObject(JSContextRef ctx) override;

    void setCallbackObject(ScriptObject* callbacks);
    void load(const std::string& path);
    void play();
    void pause();
    void stop();
    void destroy();
    void onLoadError();
    void setCurrentTime(float t);
    float currentTime();
    void setVolume(float volume);
    float volume() const;
    float duration() const;
    // The speed and whether the pitch is kept; kept across loads.
    void setRate(float rate, bool keepPitch);
    float rate() const { return rate_; }
    bool keepsPitch() const { return keepPitch_; }
    // The sound goes to a Web Audio graph instead of the device.
    void setRouted(bool routed);
    bool routed() const { return routed_; }
    void onSetTimeCallback(bool on) { timeListeners_ += on ? 1 : -1; }

    bool autoplay = false;
    bool loop = false;
    bool isPlaying() const { return playing_; }
    int loadState() const { return loadState_; }
    AudioPlayer* player() const { return player_; }

    void dispatchEvent(AudioPlayer* player, int code) override;
    void pauseByEngine() override { pause(); }

    static const char* eventName(int code);

private:
    void fire(int code);
    void restart();
    void destroyPlayer();
    void playFailed();

    ScriptRef<ScriptObject> callbacks_;
    AudioPlayer* player_ = nullptr;
    bool pendingPlay_ = false;
    bool playing_ = false;
    int loadState_ = LOAD_NONE;
    float pendingTime_ = 0;
    float pendingVolume_ = -1.0f;
    float knownDuration_ = 0; // of the loaded sound, kept after it ends
    int timeListeners_ = 0;
    float rate_ = 1.0f;
    bool keepPitch_ = true;
    bool routed_ = false;
};

void installNativeAudioClass(JSContextRef ctx, JSObjectRef target);

} // namespace nimbo
