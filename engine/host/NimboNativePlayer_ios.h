#pragma once
// The process-wide player: owns the native context of the running game, the
// engine's views, the GL context scope, the memory monitor and the frame
// ticker; turns host calls into context operations and runs one frame per
// display-link callback. Main thread only.
#include "engine/host/EAGLContextScope.h"
#include "engine/host/MemoryUsageInfo.h"
#include "engine/host/NimboRTRootView.h"
#include "engine/host/NimboRenderTicker.h"
#include "engine/runtime/base/Version.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nimbo {

class GLContextIOS;
class NetworkStateListener;
class ScriptEngine;

class NimboNativePlayer_ios : public NativeContextOwner {
public:
    static constexpr const char* kRuntimeVersion = nimbo::kRuntimeVersion;
    static constexpr const char* kBuildNumber = nimbo::kRuntimeBuild;

    // The singleton, made on first call (with the views and an empty context).
    static std::shared_ptr<NimboNativePlayer_ios> getInstance();
    static void destroyInstance() {}
    static bool hasInstance();
    // Removes Library + "/games" (errors ignored).
    static void cleanGameCache();
    // 1: the build number; any other kind: the runtime version.
    static std::string getRuntimeVersion(int kind);

    ~NimboNativePlayer_ios() override;

    void initWithViewController(const std::shared_ptr<platform::UIViewController>& controller);
    void setJSConsoleView(const std::shared_ptr<platform::UIView>& view) { jsConsoleView_ = view; }
    void addJSConsoleLog(const std::string& text);
    void addChildView(const std::shared_ptr<platform::UIView>& view);
    void addOptions(const std::map<std::string, std::string>& options);
    void start();
    void pause();
    void resume();
    void stop(bool clearOptions);
    void destroy();
    void update();
    void reload();
    // Frames the running game was ticked in (shown or not: a frame that
    // changed nothing is not presented), over reloads.
    std::uint64_t tickedFrames() const { return tickedFrames_; }

    iOSNativeContext* getContext() const { return context_.get(); }
    float getContentScaleFactor() const;
    std::shared_ptr<platform::UIViewController> getViewController() const { return viewController_.lock(); }
    void setRuntimeInterface(const std::string& name, std::function<void(const std::string&)> block);
    void callNimboInterface(const std::string& name, const std::string& value);
    void setFPSBoardEnable(bool enabled);
    void setLogLevel(int level);
    void offsetForKeyBoard(float y, bool visible);
    void onDidEnterBackground();
    // The window shown again (the application back from the background).
    void onWillEnterForeground();
    // The window's keyboard focus came or went.
    void onWindowFocus(bool focused);
    NimboRenderTicker* getDirectorCaller();
    void startMainLoop();
    void stopMainLoop();
    void setAnimationInterval(double seconds);
    std::shared_ptr<platform::UIView> createNativeView(bool useNotch);
    std::string getNetworkStatus() const;
    void setNetworkStatusChangeCallback(std::function<void(int)> callback);
    void enterEAGLContext() { scope_.enterNativeContext(); }
    void exitEAGLContext() { scope_.exitNativeContext(); }

    // Whether the screen GL context exists (false when EGL is unavailable).
    bool hasGL() const;
    std::shared_ptr<NimboRTRootView> rtRootView() const { return rtRootView_; }
    std::shared_ptr<NimboEAGLView> eaglView() const { return eaglView_; }
    MemoryUsageInfo* memoryUsageInfo() const { return memoryUsageInfo_.get(); }

    // NativeContextOwner
    double contentScaleFactor() const override { return getContentScaleFactor(); }
    void mainScreenSize(double& width, double& height) const override;
    void setViewControllerFrame(double x, double y, double w, double h) override;
    bool runBetweenFrames(const std::function<void()>& work) override;

private:
    NimboNativePlayer_ios();
    void makeContext();
    // Readies the screen context for the frame's script: the drawing buffer
    // of the frame shown last cleared, the frame's drawn flag reset, once
    // per frame, whether the frame's tick or a timer before it comes first.
    void openFrame(GLContextIOS& gl);

    std::unique_ptr<iOSNativeContext> context_;
    std::shared_ptr<NimboEAGLView> eaglView_;
    std::shared_ptr<NimboRTRootView> rtRootView_;
    EAGLContextScope scope_;
    std::shared_ptr<platform::UIView> jsConsoleView_;
    std::unique_ptr<MemoryUsageInfo> memoryUsageInfo_;
    std::unique_ptr<NimboRenderTicker> renderTicker_;
    std::shared_ptr<NetworkStateListener> networkStateListener_;
    bool clearScreenBuffer_ = false;
    bool frameOpen_ = false;
    bool waitLaunch_ = false;
    std::weak_ptr<platform::UIViewController> viewController_;
    std::shared_ptr<platform::UIView> rootView_;
    platform::NotificationCenter::ObserverId backgroundObserver_ = 0, foregroundObserver_ = 0,
                                             focusObserver_ = 0;
    // What the page is told of its window, kept for the page a reload makes.
    bool windowFocused_ = true;
    bool windowHidden_ = false;
    void removeObservers();
    void followWindowVisibility();
    // Calls the page's script engine in the GL scope, when there is one.
    void tellPage(const std::function<void(ScriptEngine&)>& call);
    std::uint64_t tickedFrames_ = 0;
};

// Fills the context factory with the engine's real members (once).
void installHostContextFactory();

} // namespace nimbo
