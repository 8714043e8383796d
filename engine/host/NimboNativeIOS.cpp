/*
 * Puts a host application's views, options and lifecycle calls through to the one shared player.
 * Text options collect here and reach the player only in startGame(), merged with the
 * configuration, while views and callbacks go to it at once. The usual order is createEAGLView(),
 * initWithViewController(), options, then startGame(). destroy() drops the player, so each method
 * that needs it tests the pointer first.
 */
#include "engine/host/NimboNativeIOS.h"

#include "engine/runtime/base/Logger.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace nimbo {

namespace {
// The facade whose callback the player holds now (one player, one callback).
const NimboNativeIOS* gNetworkCallbackOwner = nullptr;
} // namespace

NimboNativeIOS::NimboNativeIOS() : player_(NimboNativePlayer_ios::getInstance()) {}

NimboNativeIOS::~NimboNativeIOS() {
    // Gone without destroy(): the host's callback (and whatever it captured)
    // goes with us rather than staying with the player.
    if (player_ && gNetworkCallbackOwner == this)
        player_->setNetworkStatusChangeCallback(nullptr);
    // After destroy() there is no player left to clear, but the pointer must still go, or a later
    // facade at the same address would pass for the owner.
    if (gNetworkCallbackOwner == this)
        gNetworkCallbackOwner = nullptr;
}

std::shared_ptr<platform::UIView> NimboNativeIOS::createEAGLView() {
    if (!player_) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: createEAGLView after destroy");
        return nullptr;
    }
    // The cutout setting is read at this call, so the host sets it in config() beforehand.
    // Repeated calls return the player's same root view.
    return player_->createNativeView(config_.useCutout);
}

// Takes the window the controller's view is in, else the application's first one, else makes one.
// A null controller also gives false.
bool NimboNativeIOS::initWithViewController(const std::shared_ptr<platform::UIViewController>& controller) {
    if (!controller || !player_) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: initWithViewController without controller or after destroy");
        return false;
    }
    auto& app = platform::UIApplication::sharedApplication();
    std::shared_ptr<platform::UIWindow> window;
    if (auto* w = controller->view()->window())
        window = std::static_pointer_cast<platform::UIWindow>(w->shared_from_this());
    if (!window) {
        auto windows = app.windows();
        if (!windows.empty())
            window = windows.front();
    }
    if (window) {
        // A root controller already in the window stays; the given one is installed only where
        // there is none.
        if (!window->rootViewController())
            window->setRootViewController(controller);
        if (!window->isKeyWindow())
            window->makeKeyAndVisible();
    } else {
        window_ = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
        window_->setBackgroundColor(platform::UIColor::white(0, 0));
        window_->setRootViewController(controller);
        window_->makeKeyAndVisible();
    }
    app.setStatusBarHidden(true);
    // The player refers to the controller weakly, so this reference is what keeps it alive on the
    // engine's side.
    viewController_ = controller;
    player_->initWithViewController(controller);
    // Tested last: on false the window and the controller are already in place.
    if (!player_->hasGL()) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: OpenGL ES is unavailable, the game cannot be shown");
        return false;
    }
    return true;
}

std::string NimboNativeIOS::getRuntimeVersion() const {
    return NimboNativePlayer_ios::getRuntimeVersion(0);
}

void NimboNativeIOS::setOption(const char* value, const std::string& key) {
    if (key == "jsConsole.view" || key == "view.childView") {
        Logger::log(LOG_ERROR, "NimboNativeIOS: option %s takes a view", key.c_str());
        return;
    }
    if (!value) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: option %s without value refused", key.c_str());
        return;
    }
    // Stays unset until the first text option, so storedOptions() can tell "none given" from a
    // map.
    if (!options_)
        options_.emplace();
    (*options_)[key] = value;
}

// Views skip the stored options. The player's start() makes the console button only if it has the
// console view by then, so that view belongs before startGame().
void NimboNativeIOS::setOption(const std::shared_ptr<platform::UIView>& view, const std::string& key) {
    if (!view) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: option %s without value refused", key.c_str());
        return;
    }
    if (!player_) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: setOption after destroy");
        return;
    }
    if (key == "jsConsole.view")
        player_->setJSConsoleView(view);
    else if (key == "view.childView")
        player_->addChildView(view);
    else
        Logger::log(LOG_ERROR, "NimboNativeIOS: option %s takes a text, not a view", key.c_str());
}

void NimboNativeIOS::startGame(const std::string& entryUrl) {
    // The flag is not reset, even by destroy(): one facade starts one game. A refused start leaves
    // it false and can be tried again.
    if (gameStarted_)
        return;
    if (!player_) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: startGame after destroy");
        return;
    }
    if (!player_->hasGL()) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: OpenGL ES is unavailable, the game is not started");
        return;
    }
    char fpsLogTime[16], loadingTimeout[32];
    std::snprintf(fpsLogTime, sizeof fpsLogTime, "%d", config_.fpsLogTime);
    // Seconds become milliseconds: 30 gives "30000".
    std::snprintf(loadingTimeout, sizeof loadingTimeout, "%" PRIu64, config_.loadingTimeout * 1000);

    // Works on a copy, so storedOptions() keeps what the host gave. The keys set below replace the
    // host's own, except for the loading timeout.
    std::map<std::string, std::string> options = options_ ? *options_ : std::map<std::string, std::string>();
    options["Entry"] = entryUrl;
    options["fps.logTime"] = fpsLogTime;
    options["nativeRender"] = config_.disableNativeRender ? "NO" : "YES";
    options["nativeGLBatch"] = config_.enableGLBatch ? "YES" : "NO";
    // A page-load limit the host gave as an option stands unless the
    // configuration sets one itself; its default 0 would otherwise erase it.
    auto given = options.find("loadingTimeout");
    // With the configuration at 0, a host's "5000" stays, while "abc" reads as 0 and is replaced
    // by "0". A configured 10 replaces either with "10000".
    if (config_.loadingTimeout > 0 || given == options.end() || std::atoll(given->second.c_str()) <= 0)
        options["loadingTimeout"] = loadingTimeout;
    options["preloadPath"] = config_.preloadPath;
    options["transparent"] = config_.transparentGameView ? "1" : "0";
    // Must come before start(), which reads options such as "transparent" while it runs.
    player_->addOptions(options);

    if (config_.clearCache)
        NimboNativePlayer_ios::cleanGameCache();
    player_->start();
    player_->setFPSBoardEnable(config_.showFPS);
    player_->startMainLoop();
    // Set last, so a pause() or resume() arriving from within start() is dropped.
    gameStarted_ = true;
}

void NimboNativeIOS::pause() {
    // The player counts pauses, so two need two resumes. One let through before the start would
    // leave the count raised.
    if (gameStarted_ && player_)
        player_->pause();
}

void NimboNativeIOS::resume() {
    if (gameStarted_ && player_)
        player_->resume();
}

void NimboNativeIOS::setExternalInterface(const std::string& name,
                                          std::function<void(const std::string&)> callback) {
    if (!player_) {
        Logger::log(LOG_ERROR, "NimboNativeIOS: setExternalInterface after destroy");
        return;
    }
    player_->setRuntimeInterface(name, std::move(callback));
}

void NimboNativeIOS::callExternalInterface(const std::string& name, const std::string& value) {
    if (gameStarted_ && player_)
        player_->callNimboInterface(name, value);
}

void NimboNativeIOS::setFPSBoardEnable(bool enabled) {
    // startGame() applies config().showFPS over whatever was set here earlier.
    if (player_)
        player_->setFPSBoardEnable(enabled);
}

std::string NimboNativeIOS::getNetworkState() const {
    return player_ ? player_->getNetworkStatus() : std::string();
}

void NimboNativeIOS::setNetworkStatusChangeCallback(std::function<void(const std::string&)> callback) {
    if (!player_)
        return;
    if (!callback) {
        player_->setNetworkStatusChangeCallback(nullptr);
        if (gNetworkCallbackOwner == this)
            gNetworkCallbackOwner = nullptr;
        return;
    }
    // The player outlives this facade (it is a process-wide instance), so the
    // callback holds the player weakly and never this object.
    std::weak_ptr<NimboNativePlayer_ios> player = player_;
    // The status number is ignored; the player's text for the current state is passed instead,
    // such as "ReachableViaWiFi" for 2.
    player_->setNetworkStatusChangeCallback([player, callback](int) {
        if (auto p = player.lock())
            callback(p->getNetworkStatus());
    });
    gNetworkCallbackOwner = this;
}

void NimboNativeIOS::destroy() {
    if (destroyed_) {
        Logger::log(LOG_WARNING, "NimboNativeIOS: destroy called twice");
        return;
    }
    // Set before the player is torn down, so a nested call made meanwhile is refused.
    destroyed_ = true;
    if (player_)
        player_->destroy();
    // The player has given up its singleton by now, so a facade constructed later gets a new
    // player.
    player_.reset();
}

} // namespace nimbo
