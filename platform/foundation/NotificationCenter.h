#pragma once
// Named notifications with a sender and a user-info dictionary. Observers are
// called on the posting thread, in the order they were added.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Defined in "platform/foundation/Notification.h", which brings in the whole
// JSON library for userInfo: only code that reads a notification needs it.
struct Notification;

class NotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null object any sender.
    ObserverId addObserver(const std::string& name, const void* object, Handler handler);
    // Safe from inside a handler; the removed observer is not called again.
    void removeObserver(ObserverId id);
    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr);
    void post(const std::string& name, const void* object, nlohmann::json userInfo);
    // A userInfo of text values only, for callers that keep clear of the JSON library.
    void postText(const std::string& name, const void* object,
                  const std::vector<std::pair<std::string, std::string>>& userInfo);

private:
    struct Observer {
        ObserverId id;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::vector<Observer> observers_;
    ObserverId nextId_ = 1;
};

// userInfo reads for code that keeps clear of the JSON library (the engine
// parses its own JSON with another one). A key that is absent or holds
// another type reads nullopt; in a number array, a member that is no number
// reads 0, and anything but an array reads empty.
std::optional<std::string> userInfoText(const Notification& notification, const std::string& key);
std::optional<double> userInfoNumber(const Notification& notification, const std::string& key);
std::vector<double> userInfoNumbers(const Notification& notification, const std::string& key);

// Application life-cycle notification names, shared by every layer.
inline constexpr const char* kAppDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kAppWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kAppDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kAppDidReceiveMemoryWarning = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kAppWillTerminate = "UIApplicationWillTerminateNotification";
inline constexpr const char* kAppDidChangeStatusBarFrame = "UIApplicationDidChangeStatusBarFrameNotification";

} // namespace platform
