#pragma once
// The runtime of one running game: owns every engine system, creates and
// initialises them in a fixed order, runs the per-frame tick and keeps the
// runtime state the host is told about. One context is current at a time.
// Main thread only.
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/FpsCounter.h"
#include "engine/runtime/base/Performance.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/ScriptObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class DispatchQueue;
}

namespace nimbo {

class CoreObject;
class ScriptEngine;
struct PageKey;
struct PagePointer;

enum : int {
    STATE_NONE = 0,
    STATE_ERROR = 1,
    STATE_STARTING = 2,
    STATE_RUNNING = 3,
    STATE_STOPPED = 4,
};

class NativeContext {
public:
    NativeContext();
    virtual ~NativeContext();
    NativeContext(const NativeContext&) = delete;
    NativeContext& operator=(const NativeContext&) = delete;

    static NativeContext* current();

    virtual void init();
    virtual void applyOrientation() {}

    void configure(const std::string& libraryPath);
    void launch();
    void pause();
    void resume();
    void stop(bool clearOptions);
    void beginFrame();
    bool tick(float dt);
    void setState(int state, const std::string& text = std::string());
    void requestReload(const std::string& url);
    bool callOnTick();
    void dispatchTouch(int type, int count, const std::int64_t* keys, const float* xs, const float* ys);
    void dispatchKey(const PageKey& key);
    // One pointer, mouse, touch or wheel event: 1 when the page prevented
    // its default, 0 when not, -1 when the script takes no such events.
    int dispatchPointer(const PagePointer& event);
    void enableConsole(bool on);
    ScriptObject* getShared2dContext();
    void drawScreenCanvas();
    // Runs script work that comes due between two frames (timers) as the
    // frames run script; false, running nothing, while no frames run
    // (paused, stopped, a reload asked for).
    virtual bool runBetweenFrames(const std::function<void()>& work);

    // Members, in the order of their declaration (destroyed in reverse).
    std::unique_ptr<AsyncTaskSystem> asyncTaskSystem;
    std::unique_ptr<RuntimeTimers> timers;
    std::unique_ptr<RuntimeSystem> imageSystem;
    std::unique_ptr<RuntimeSystem> mediaSystem;
    std::unique_ptr<RuntimeTouch> touchSystem;
    std::unique_ptr<RuntimeTextInput> textInput;
    std::unique_ptr<RuntimeDomParser> domParser;
    std::unique_ptr<RuntimeNetwork> network;
    ScriptRef<CoreObject> nimboNative;
    std::unique_ptr<RuntimeImageCache> imageCache;
    std::unique_ptr<RuntimeGLContext> glContext;
    std::unique_ptr<RuntimeSplash> splash;
    std::uint32_t frameCount = 0;
    std::unique_ptr<ScriptEngine> scriptEngine;
    int runtimeMode = 0;
    ObjectRef<ScriptObject> screenCanvas;
    ObjectRef<ScriptObject> shared2dContext;
    // The page's picture as CSS paints it, as the page's script last gave it
    // (nimbo_native.setPageLayers): the canvases it shows and the other
    // elements' backgrounds (no canvas), bottom first, each at its box in
    // points from the view's top-left with the colour of its own background,
    // over the page's background (0xRRGGBBAA, 0: none). The version changes
    // with every change.
    struct PageLayer {
        ObjectRef<ScriptObject> canvas;
        float left = 0, top = 0, width = 0, height = 0;
        std::uint32_t background = 0;
        int group = -1;
    };
    struct PagePicture {
        std::uint32_t background = 0;
        std::vector<PageLayer> layers;
        // The elements faded by opacity (see NimboNativeServices::PageGroup).
        std::vector<NimboNativeServices::PageGroup> groups;
        std::uint64_t version = 0;
    } page;
    int pauseCount = 0;
    bool running = false;
    bool reloadRequested = false;
    // The last present showed only the screen's clear (nothing drew on it,
    // no splash over it), and nothing has drawn since: the drawing buffer
    // holds that picture still.
    bool showsOnlyClear = false;
    double dt = 0;
    FpsCounter updateCounter;
    FpsCounter presentCounter;
    Performance performance;
    bool nativeRender = false;
    bool displayListReady = false;
    bool debugMode = false;
    int state = STATE_NONE;
    std::string libraryPath;

protected:
    void destroyScripting();
};

// The owner of an iOSNativeContext (the player).
class NativeContextOwner {
public:
    virtual ~NativeContextOwner() = default;
    // The points-to-pixels scale of the engine's view.
    virtual double contentScaleFactor() const = 0;
    // The main screen's size in points.
    virtual void mainScreenSize(double& width, double& height) const = 0;
    // Frame of the host controller's view (x, y, width, height in points).
    virtual void setViewControllerFrame(double x, double y, double w, double h) = 0;
    // Script work between frames, in the engine's scope and in the frame to
    // be shown next (what it draws is shown by that frame); false, running
    // nothing, where no frames run now.
    virtual bool runBetweenFrames(const std::function<void()>& work) = 0;
};

class iOSNativeContext : public NativeContext {
public:
    // Creates the screen GL context (null when GL is unavailable, logged).
    iOSNativeContext();
    ~iOSNativeContext() override;

    void init() override;
    void applyOrientation() override;
    bool runBetweenFrames(const std::function<void()>& work) override;
    void checkDebugMode();

    NativeContextOwner* player = nullptr;
    std::unique_ptr<platform::DispatchQueue> jsQueue;
    std::unique_ptr<RuntimeSystem> sensors;
};

} // namespace nimbo
