#pragma once
// The script class NativeVideo of nimbo_native: one video file played full
// screen over the game. The script sets src, calls load, hears "canplay" and
// calls play; "ended" follows the end or the player's dismissal, "error"
// (with a description) a file that cannot be played, and "waiting" a play
// asked for before the video is ready, which then starts once it is.
#include "engine/runtime/script/ScriptObject.h"

#include "engine/runtime/script/JSForward.h"

#include <memory>
#include <string>

namespace nimbo {

struct VideoView;

class NativeVideo : public ScriptObject {
public:
    enum Event { CANPLAY = 0, ENDED = 1, ERROR = 2, WAITING = 3, EVENT_COUNT = 4 };

    NativeVideo();
    ~NativeVideo() override;
    void createJSObject(JSContextRef ctx) override;

    void load();
    void play();
    void pause();
    // False for a type other than the four names.
    bool addEventListener(const std::string& type, CoreFunction* function);
    void removeEventListener(const std::string& type, CoreFunction* function);
    void dispatch(Event event, const std::string& message = std::string());

    // From the holder.
    void onCanPlay();

    std::string src;
    // What the script sets; the picture's own size is videoWidth/videoHeight.
    int width = 0;
    int height = 0;
    // The size of the current item's picture once it is known (ready), else 0.
    int videoWidth() const;
    int videoHeight() const;
    bool canPlay() const { return canPlay_; }
    VideoView* view() const { return view_.get(); }

private:
    ScriptListenerList listeners_[EVENT_COUNT];
    std::unique_ptr<VideoView> view_;
    bool canPlay_ = false;
    bool playWhenReady_ = false;
};

void installNativeVideoClass(JSContextRef ctx, JSObjectRef target);

} // namespace nimbo
