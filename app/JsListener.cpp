/*
 * Answers the script's requests for screen and channel data and logs the engine's host events.
 * Registration stores the engine, hooks the host events directly on it and the two script events
 * through JsEventHelper. A script request is first posted to the main loop and answered there
 * under the same event name. The posted work holds only a weak reference to the listener's life
 * token, so requests that arrive after the listener is gone get no answer.
 */
#include "app/JsListener.h"

#include "app/AppConfig.h"
#include "app/AppLog.h"
#include "app/JsEvent.h"
#include "app/JsEventHelper.h"
#include "engine/host/NimboNativeIOS.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIScreen.h"

#include <cmath>

JsListener::~JsListener() = default;

// For 375 by 812 points at scale 3 the height is 2436 pixels, so headerHeight and statusBarHeight
// are 44 and hasNotchScreen is true. On a screen outside the list both heights are 0. headerHeight
// is written as a floating-point number, statusBarHeight as an integer.
nlohmann::json JsListener::screenInfo() {
    auto bounds = platform::UIScreen::mainScreen().bounds();
    double header = QvrUtil::heightOfAddtionalHeader();
    return {{"screenWidth", bounds.width()},
            {"screenHeight", bounds.height()},
            {"headerHeight", header},
            // Both follow the cut-out test: a screen with a cut-out has the
            // taller header as its status bar.
            {"hasNotchScreen", QvrUtil::isiPhoneXorLater()},
            {"statusBarHeight", static_cast<int>(std::lround(header))}};
}

nlohmann::json JsListener::channelInfo() {
    return {{"channelApiVer", "1"},
            {"channelId", AppConfig::QVR_CHANNEL_ID},
            {"sonChannelId", AppConfig::QVR_SON_CHANNEL_ID},
            {"channelName", AppConfig::QVR_CHANNEL_NAME}};
}

void JsListener::regJsEventWithNative(std::shared_ptr<nimbo::NimboNativeIOS> native) {
    // Stored before the check, so a null engine also replaces an earlier one.
    nimboNative = std::move(native);
    if (!nimboNative) {
        platform::log(kAppLogTag, platform::LogLevel::Warning, "JsListener: no engine to register with");
        return;
    }
    // The engine's reports are diagnostics: standard output keeps one line
    // per step of the road. A page that does not load is the player's
    // problem to see; a script error the engine has logged already.
    for (const char* name : {"@onState", "@onJSError", "@onError", "@nimboGameStarted"}) {
        std::string label = std::string(name) + "|";
        const auto level = label == "@onError|" ? platform::LogLevel::Error : platform::LogLevel::Debug;
        // Captures only values, not the listener, so these handlers need no life token.
        nimboNative->setExternalInterface(name, [label, level](const std::string& text) {
            platform::logFormat(kAppLogTag, level, "%s %s", label.c_str(), text.c_str());
            // The quotes belong to the search: the state has to appear as a quoted JSON text, not
            // just as part of a longer word.
            if (label == "@onState|" && text.find("\"running\"") != std::string::npos)
                printLine("nimbo-app: the game is loaded and running");
        });
    }

    // The engine keeps the handlers and may outlive the listener, so they test this token instead
    // of holding a pointer to it.
    std::weak_ptr<int> alive = life_;
    JsEventHelper::regJ2NMsg(JsEvent::SCREEN_INFO, [alive](const std::optional<std::string>& message) {
        std::string text = message.value_or("");
        // The reply goes out from the main loop, after the engine's call into this handler has
        // returned. The text is copied because the work runs later.
        platform::dispatchMainAsync([alive, text] {
            if (!alive.lock())
                return;
            platform::logFormat(kAppLogTag, platform::LogLevel::Debug, "%s| %s", JsEvent::SCREEN_INFO,
                                text.c_str());
            JsEventHelper::sendN2JMsg(JsEvent::SCREEN_INFO, screenInfo());
        });
    });
    JsEventHelper::regJ2NMsg(JsEvent::CHANNEL_INFO, [alive](const std::optional<std::string>&) {
        platform::dispatchMainAsync([alive] {
            if (!alive.lock())
                return;
            platform::logFormat(kAppLogTag, platform::LogLevel::Debug, "%s|", JsEvent::CHANNEL_INFO);
            JsEventHelper::sendN2JMsg(JsEvent::CHANNEL_INFO, channelInfo());
        });
    });
}
