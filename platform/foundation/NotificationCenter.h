#pragma once
// Named notifications with a sender and a user-info dictionary. Observers are
// called on the posting thread, in the order they were added.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;
    nlohmann::json userInfo = nlohmann::json::object();
};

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
    void post(const std::string& name, const void* object = nullptr,
              nlohmann::json userInfo = nlohmann::json::object());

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

// Application life-cycle notification names, shared by every layer.
inline constexpr const char* kAppDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kAppWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kAppDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kAppDidReceiveMemoryWarning = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kAppWillTerminate = "UIApplicationWillTerminateNotification";
inline constexpr const char* kAppDidChangeStatusBarFrame = "UIApplicationDidChangeStatusBarFrameNotification";

} // namespace platform
