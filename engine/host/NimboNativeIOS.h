#pragma once
// The one class through which the host application drives the engine. A
// thin facade over the player singleton. Main thread only.
#include "engine/host/NimboNativeConfig.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nimbo {

class NimboNativeIOS {
public:
    NimboNativeIOS();
    ~NimboNativeIOS();
    NimboNativeIOS(const NimboNativeIOS&) = delete;
    NimboNativeIOS& operator=(const NimboNativeIOS&) = delete;

    NimboNativeConfig& config() { return config_; }
    std::shared_ptr<platform::UIView> createEAGLView();
    // False only when the engine has no GL (EGL unavailable; logged).
    bool initWithViewController(const std::shared_ptr<platform::UIViewController>& controller);
    std::shared_ptr<platform::UIViewController> getRootViewController() const { return viewController_; }
    std::string getRuntimeVersion() const;

    // Text options are merged by startGame; a null value is refused (logged).
    void setOption(const char* value, const std::string& key);
    void setOption(const std::string& value, const std::string& key) { setOption(value.c_str(), key); }
    // "jsConsole.view" and "view.childView" take a view, at once.
    void setOption(const std::shared_ptr<platform::UIView>& view, const std::string& key);

    void startGame(const std::string& entryUrl);
    void pause();
    void resume();
    void setExternalInterface(const std::string& name, std::function<void(const std::string&)> callback);
    void callExternalInterface(const std::string& name, const std::string& value);
    void setFPSBoardEnable(bool enabled);
    std::string getNetworkState() const;
    // Called with the new state on every change; an empty callback removes
    // it. Removed as well when this object goes away.
    void setNetworkStatusChangeCallback(std::function<void(const std::string&)> callback);
    void destroy();

    std::shared_ptr<platform::UIWindow> window() const { return window_; }
    void setWindow(std::shared_ptr<platform::UIWindow> window) { window_ = std::move(window); }

    bool gameStarted() const { return gameStarted_; }
    const std::optional<std::map<std::string, std::string>>& storedOptions() const { return options_; }

private:
    std::shared_ptr<platform::UIViewController> viewController_;
    bool gameStarted_ = false;
    bool destroyed_ = false;
    std::optional<std::map<std::string, std::string>> options_;
    std::shared_ptr<NimboNativePlayer_ios> player_;
    std::shared_ptr<platform::UIWindow> window_;
    NimboNativeConfig config_;
};

} // namespace nimbo
