#pragma once
// The network type and its changes, behind the facade the player holds.
// Status values: 0 not reachable, 1 cellular, 2 Wi-Fi (any reachable
// connection that is not cellular).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class Reachability;
}

namespace nimbo {

class NetworkReachability {
public:
    using ChangeCallback = std::function<void(int status)>;

    // Watches the route to the internet; changes are reported on the main
    // run loop. The newest instance is the process-wide one.
    NetworkReachability();
    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    static NetworkReachability* instance();

    int status() const { return status_; }
    void setChangeCallback(ChangeCallback callback) { callback_ = std::move(callback); }

    // The status the flags stand for.
    static int statusFromFlags(uint32_t flags);
    // "Reachability Flag Status: WR tcCiDld" with "-" for each clear flag.
    static std::string flagText(uint32_t flags);

private:
    void onFlags(uint32_t flags);

    std::shared_ptr<platform::Reachability> reachability_;
    ChangeCallback callback_;
    int status_ = 0;
};

class NetworkStateListener {
public:
    NetworkStateListener();
    void start() {}
    // 0, 1 or 2 as above; 0 without an instance.
    int getStatus() const;
    void setStatusChangeCallback(NetworkReachability::ChangeCallback callback);

private:
    std::shared_ptr<NetworkReachability> reachability_;
};

} // namespace nimbo
