#pragma once
// The shell's listener for the engine's own host events (printed) and for the
// two script events answered without the channel SDK: the screen metrics and
// the channel identity. One instance, owned by the application delegate.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace nimbo {
class NimboNativeIOS;
}

class JsListener {
public:
    JsListener() = default;
    ~JsListener();

    std::shared_ptr<nimbo::NimboNativeIOS> nimboNative;

    // Keeps the engine and registers "@onState", "@onJSError", "@onError",
    // "@nimboGameStarted", then J2N_SCREEN_INFO and J2N_CHANNEL_INFO.
    void regJsEventWithNative(std::shared_ptr<nimbo::NimboNativeIOS> native);
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}

    // The replies, before the bridge adds "error".
    static nlohmann::json screenInfo();
    static nlohmann::json channelInfo();

private:
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
