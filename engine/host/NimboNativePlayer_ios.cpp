#include "engine/host/NimboNativePlayer_ios.h"

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/device/FPSBoard.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/script/ScriptObject.h"
#include "engine/services/network/NetworkReachability.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace nimbo {

namespace {
std::shared_ptr<NimboNativePlayer_ios> gInstance;
}

std::shared_ptr<NimboNativePlayer_ios> NimboNativePlayer_ios::getInstance() {
    if (!gInstance)
        gInstance.reset(new NimboNativePlayer_ios());
    return gInstance;
}

bool NimboNativePlayer_ios::hasInstance() {
    return gInstance != nullptr;
}

void NimboNativePlayer_ios::cleanGameCache() {
    std::error_code ec;
    std::filesystem::remove_all(platform::Sandbox::library() / "games", ec);
}

std::string NimboNativePlayer_ios::getRuntimeVersion(int kind) {
    return kind == 1 ? std::string(kBuildNumber) : std::string(kRuntimeVersion);
}

NimboNativePlayer_ios::NimboNativePlayer_ios() {
    installHostContextFactory();
    enterEAGLContext();
    makeContext();
    exitEAGLContext();
    rtRootView_ = std::make_shared<NimboRTRootView>();
    rtRootView_->init();
    rootView_ = rtRootView_->containerView();
    eaglView_ = rtRootView_->getGLView();
    eaglView_->setPlayer(this);
    eaglView_->setCtx(context_.get());
    networkStateListener_ = std::make_shared<NetworkStateListener>();
    networkStateListener_->start();
}

NimboNativePlayer_ios::~NimboNativePlayer_ios() {
    removeObservers();
    renderTicker_.reset();
    if (context_) {
        // Destroyed without destroy(): stop and release the context in its GL scope.
        enterEAGLContext();
        context_->stop(false);
        context_.reset();
        exitEAGLContext();
    }
}

void NimboNativePlayer_ios::makeContext() {
    context_ = std::make_unique<iOSNativeContext>();
    context_->player = this;
    frameOpen_ = false;
}

bool NimboNativePlayer_ios::hasGL() const {
    auto* gl = context_ ? static_cast<GLContextIOS*>(context_->glContext.get()) : nullptr;
    return gl && gl->valid();
}

void NimboNativePlayer_ios::initWithViewController(
    const std::shared_ptr<platform::UIViewController>& controller) {
    viewController_ = controller;
}

void NimboNativePlayer_ios::addJSConsoleLog(const std::string& text) {
    if (!jsConsoleView_)
        return;
    platform::NotificationCenter::defaultCenter().postText("NimboJSConsoleEvent", jsConsoleView_.get(),
                                                           {{"op", "addLog"}, {"value", text}});
}

void NimboNativePlayer_ios::addChildView(const std::shared_ptr<platform::UIView>& view) {
    rtRootView_->addChildView(view);
}

void NimboNativePlayer_ios::addOptions(const std::map<std::string, std::string>& options) {
    for (const auto& [key, value] : options)
        RuntimeOptions::set(key, value);
}

void NimboNativePlayer_ios::start() {
    auto& center = platform::NotificationCenter::defaultCenter();
    removeObservers();
    backgroundObserver_ =
        center.addObserver(platform::kAppDidEnterBackground, nullptr,
                           [this](const platform::Notification&) { onDidEnterBackground(); });
    foregroundObserver_ =
        center.addObserver(platform::kAppWillEnterForeground, nullptr,
                           [this](const platform::Notification&) { onWillEnterForeground(); });
    focusObserver_ = center.addObserver(
        platform::kWindowKeyboardFocusDidChange, nullptr, [this](const platform::Notification& n) {
            onWindowFocus(platform::userInfoText(n, "focused").value_or("1") != "0");
        });
    memoryUsageInfo_ = std::make_unique<MemoryUsageInfo>();
    clearScreenBuffer_ = true;

    auto& bundle = platform::Bundle::main();
    RuntimeOptions::set("app.name", bundle.name());
    RuntimeOptions::set("app.id", bundle.identifier());
    RuntimeOptions::set("app.verName", bundle.versionName());
    RuntimeOptions::set("app.verCode", bundle.versionCode());

    if (!context_)
        return;
    enterEAGLContext();
    context_->configure(platform::Sandbox::library().string());
    eaglView_->setCtx(context_.get());
    context_->init();

    // The drawable size follows the view: whole pixels, then whole points.
    const double scale = eaglView_->contentScaleFactor();
    const platform::CGRect f = eaglView_->frame();
    const int pw = static_cast<int>(scale * f.size.width), ph = static_cast<int>(scale * f.size.height);
    ScreenMetrics::setPixelSize(pw, ph);
    ScreenMetrics::setWindowInnerSize(static_cast<int>(static_cast<float>(pw) / static_cast<float>(scale)),
                                      static_cast<int>(static_cast<float>(ph) / static_cast<float>(scale)));
    ScreenMetrics::setDevicePixelRatio(static_cast<float>(scale));
    ScreenMetrics::setCanvasScaleFactor(static_cast<float>(scale));
    ScreenMetrics::setDirty();
    ScreenMetrics::update();

    windowHidden_ = platform::UIApplication::sharedApplication().applicationState() ==
                    platform::UIApplicationState::Background;
    context_->launch();
    // A page made while its window is hidden or has no focus starts so.
    if (context_->scriptEngine && !windowFocused_)
        context_->scriptEngine->onWindowFocus(false, true);
    if (context_->scriptEngine && windowHidden_)
        context_->scriptEngine->onVisibilityChange(true, true);
    if (RuntimeOptions::getBool("jsConsole", false) && jsConsoleView_)
        rtRootView_->jsConsoleCreateButton(jsConsoleView_);
    if (RuntimeOptions::getInt("transparent", 0) == 1)
        eaglView_->setBackgroundColor(platform::UIColor::clear());
    exitEAGLContext();
    // The drawable gets its storage in the next layout pass.
    eaglView_->setNeedsLayout();
}

void NimboNativePlayer_ios::pause() {
    followWindowVisibility();
    if (!context_)
        return;
    if (context_->pauseCount++ > 0)
        return;
    enterEAGLContext();
    context_->pause();
    if (context_->sensors)
        context_->sensors->pause();
    exitEAGLContext();
}

void NimboNativePlayer_ios::resume() {
    followWindowVisibility();
    if (!context_ || context_->pauseCount <= 0)
        return;
    if (--context_->pauseCount > 0)
        return;
    enterEAGLContext();
    context_->resume();
    if (context_->sensors)
        context_->sensors->resume();
    exitEAGLContext();
}

void NimboNativePlayer_ios::stop(bool clearOptions) {
    if (!context_)
        return;
    enterEAGLContext();
    eaglView_->setCtx(nullptr);
    context_->stop(clearOptions);
    exitEAGLContext();
}

void NimboNativePlayer_ios::destroy() {
    auto keep = gInstance; // the singleton may be the last owner
    enterEAGLContext();
    ExternalInterface::reset();
    removeObservers();
    if (context_) {
        // The scope is re-entered by stop(); leave it first (not reentrant).
        exitEAGLContext();
        stop(true);
        enterEAGLContext();
        stopMainLoop();
        if (context_->glContext) {
            context_->glContext->makeCurrent();
            context_->glContext->present();
        }
        rtRootView_->destroy();
        context_.reset();
    }
    networkStateListener_.reset();
    // The frame-rate board goes with the views it was drawn on.
    FPSBoardIos::destroy();
    if (renderTicker_) {
        renderTicker_->stopMainLoop();
        renderTicker_.reset();
    }
    gInstance.reset();
    exitEAGLContext();
}

void NimboNativePlayer_ios::update() {
    if (!context_)
        return;
    enterEAGLContext();
    if (!context_->running || !context_->glContext) {
        exitEAGLContext();
        return;
    }
    auto* gl = static_cast<GLContextIOS*>(context_->glContext.get());
    gl->makeCurrent();
    openFrame(*gl);
    // The next script work between frames goes into the frame after this.
    frameOpen_ = false;
    ++tickedFrames_;
    // A picture that did not change is not shown again, unless the windows
    // over it changed or the X server lost it.
    if (gl->needsRedisplay())
        gl->requestRedisplay();
    context_->updateCounter.tick();
    context_->dt = context_->updateCounter.getDelta();
    if (context_->tick(static_cast<float>(context_->dt))) {
        clearScreenBuffer_ = true;
        context_->presentCounter.tick();
        gl->present();
        ScriptObject::advanceFrame();
    } else if ((gl->holdsShownPicture() || gl->keepsShownPicture()) && gl->takeRedisplayRequest()) {
        // A game at rest still shows a window over it that changed, and
        // what the X server lost: its last picture is in the drawable
        // still, or was kept aside when a drawing buffer that is not
        // preserved was cleared.
        if (gl->holdsShownPicture())
            gl->present();
        else
            gl->presentKeptPicture();
    } else if (context_->showsOnlyClear && gl->takeRedisplayRequest()) {
        // Nothing drew since the screen's clear was shown: the drawing
        // buffer holds it still, under the windows as they are now.
        gl->present();
    }
    // A request no picture took (nothing holds a picture to show again)
    // waits for the game's next frame.
    if (context_ && context_->glContext.get() == gl)
        gl->takeRedisplayRequest();
    if (context_ && memoryUsageInfo_) {
        // Each memory warning is also the game's to hear (mini-games through
        // wx.onMemoryWarning).
        const bool warned = memoryUsageInfo_->warningPending();
        const bool low = memoryUsageInfo_->lowMemory();
        if (warned)
            ExternalInterface::sendGlobalEvent("MemoryWarning", "{\"level\":10}");
        if (low)
            Logger::log(LOG_WARNING, "getMemoryWarning");
        if (context_->imageCache)
            context_->imageCache->setLowMemory(low);
    }
    exitEAGLContext();
}

void NimboNativePlayer_ios::openFrame(GLContextIOS& gl) {
    if (frameOpen_) {
        // Script ran for this frame already (a timer between frames): what
        // it drew stays, to be shown by the frame.
        context_->glContext->rebind();
        return;
    }
    if (clearScreenBuffer_) {
        // Only the drawing buffer starts afresh: the page's own clear colour
        // and masks stay, and what the screen shows stays until the next
        // present.
        gl.clearForNextFrame();
        clearScreenBuffer_ = false;
    }
    context_->beginFrame();
    frameOpen_ = true;
}

bool NimboNativePlayer_ios::runBetweenFrames(const std::function<void()>& work) {
    // Only while frames run: a game whose application is in the background
    // (its ticker stopped) runs its due timers with its next frame.
    if (!context_ || !renderTicker_ || !renderTicker_->isRunning() || !renderTicker_->isAppActive())
        return false;
    enterEAGLContext();
    if (!context_->running || !context_->glContext) {
        exitEAGLContext();
        return false;
    }
    auto* gl = static_cast<GLContextIOS*>(context_->glContext.get());
    gl->makeCurrent();
    openFrame(*gl);
    work();
    exitEAGLContext();
    return true;
}

void NimboNativePlayer_ios::reload() {
    // stop() takes the GL scope itself (the scope is not reentrant).
    stop(false); // options kept: an "Entry" given with the reload applies
    enterEAGLContext();
    stopMainLoop();
    if (context_) {
        if (context_->glContext) {
            context_->glContext->makeCurrent();
            context_->glContext->present();
        }
        context_.reset();
    }
    makeContext();
    exitEAGLContext();
    eaglView_->setNeedsLayout();
    start();
    startMainLoop();
}

float NimboNativePlayer_ios::getContentScaleFactor() const {
    return static_cast<float>(eaglView_ ? eaglView_->contentScaleFactor() : 1.0);
}

void NimboNativePlayer_ios::setRuntimeInterface(const std::string& name,
                                                std::function<void(const std::string&)> block) {
    ExternalInterface::registerFunction(name, std::move(block));
}

void NimboNativePlayer_ios::callNimboInterface(const std::string& name, const std::string& value) {
    ExternalInterface::callJSLater(name, value, context_.get());
}

void NimboNativePlayer_ios::setFPSBoardEnable(bool enabled) {
    rtRootView_->setFPSBoardEnable(enabled);
}

void NimboNativePlayer_ios::setLogLevel(int level) {
    Logger::setMinLevel(level);
}

void NimboNativePlayer_ios::offsetForKeyBoard(float y, bool visible) {
    rtRootView_->offsetForKeyBoard(y, visible);
}

void NimboNativePlayer_ios::removeObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto* id : {&backgroundObserver_, &foregroundObserver_, &focusObserver_}) {
        center.removeObserver(*id);
        *id = 0;
    }
}

void NimboNativePlayer_ios::onDidEnterBackground() {
    followWindowVisibility();
    if (!context_ || !context_->touchSystem)
        return;
    enterEAGLContext();
    context_->touchSystem->cancelAllTouches();
    exitEAGLContext();
}

void NimboNativePlayer_ios::onWillEnterForeground() {
    followWindowVisibility();
}

// The window is hidden while the application is in the background. The
// page hears it at the change, before the host's pause or resume in that
// change runs (so visibilitychange comes before the blur or the focus they
// bring), whoever hears of the change first: the host, or this player.
void NimboNativePlayer_ios::followWindowVisibility() {
    const bool hidden = platform::UIApplication::sharedApplication().applicationState() ==
                        platform::UIApplicationState::Background;
    if (hidden == windowHidden_)
        return;
    windowHidden_ = hidden;
    tellPage([hidden](ScriptEngine& page) { page.onVisibilityChange(hidden); });
}

void NimboNativePlayer_ios::tellPage(const std::function<void(ScriptEngine&)>& call) {
    if (!context_ || !context_->scriptEngine)
        return;
    enterEAGLContext();
    call(*context_->scriptEngine);
    exitEAGLContext();
}

void NimboNativePlayer_ios::onWindowFocus(bool focused) {
    windowFocused_ = focused;
    tellPage([focused](ScriptEngine& page) { page.onWindowFocus(focused); });
}

NimboRenderTicker* NimboNativePlayer_ios::getDirectorCaller() {
    if (!renderTicker_)
        renderTicker_ = std::make_unique<NimboRenderTicker>();
    return renderTicker_.get();
}

void NimboNativePlayer_ios::startMainLoop() {
    if (waitLaunch_)
        return;
    getDirectorCaller()->startMainLoop(this);
}

void NimboNativePlayer_ios::stopMainLoop() {
    getDirectorCaller()->stopMainLoop();
}

void NimboNativePlayer_ios::setAnimationInterval(double seconds) {
    getDirectorCaller()->setAnimationInterval(seconds);
}

std::shared_ptr<platform::UIView> NimboNativePlayer_ios::createNativeView(bool useNotch) {
    rtRootView_->setNotch(useNotch);
    return rtRootView_;
}

std::string NimboNativePlayer_ios::getNetworkStatus() const {
    if (!networkStateListener_)
        return std::string();
    switch (networkStateListener_->getStatus()) {
    case 0:
        return "NotReachable";
    case 1:
        return "ReachableViaWWAN";
    case 2:
        return "ReachableViaWiFi";
    default:
        return "Error";
    }
}

void NimboNativePlayer_ios::setNetworkStatusChangeCallback(std::function<void(int)> callback) {
    if (networkStateListener_)
        networkStateListener_->setStatusChangeCallback(std::move(callback));
}

void NimboNativePlayer_ios::mainScreenSize(double& width, double& height) const {
    const auto b = platform::UIScreen::mainScreen().bounds();
    width = b.size.width;
    height = b.size.height;
}

void NimboNativePlayer_ios::setViewControllerFrame(double x, double y, double w, double h) {
    if (auto controller = viewController_.lock())
        controller->view()->setFrame(platform::CGRect(x, y, w, h));
}

} // namespace nimbo
