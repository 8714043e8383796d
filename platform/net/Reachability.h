#pragma once
// Network reachability in the manner of the phone platform's: flags telling
// whether the internet can be reached and how, and a callback on the main run
// loop whenever they change. On Linux "reachable" means that some interface
// other than loopback is up and running with an address; there is no
// cellular network, so reachable connections are reported as Wi-Fi.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// The platform's flag bits, same values.
enum ReachabilityFlag : std::uint32_t {
    kReachabilityTransientConnection = 1u << 0,
    kReachabilityReachable = 1u << 1,
    kReachabilityConnectionRequired = 1u << 2,
    kReachabilityConnectionOnTraffic = 1u << 3,
    kReachabilityInterventionRequired = 1u << 4,
    kReachabilityConnectionOnDemand = 1u << 5,
    kReachabilityIsLocalAddress = 1u << 16,
    kReachabilityIsDirect = 1u << 17,
    kReachabilityIsWWAN = 1u << 18,
};

enum class NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// "NotReachable", "ReachableViaWWAN", "ReachableViaWiFi".
const char* networkStatusName(NetworkStatus status);

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    using FlagsCallback = std::function<void(std::uint32_t flags)>;

    // A watcher of the route to the internet (the zero address).
    static std::shared_ptr<Reachability> forInternet();
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Current flags; false when they cannot be read.
    bool getFlags(std::uint32_t& flags) const;
    NetworkStatus currentStatus() const;

    // The callback runs on the main run loop when the flags change, with
    // the new flags. Starting twice does nothing.
    bool startNotifier(FlagsCallback callback);
    void stopNotifier();

    // Tests pin the state of every watcher (std::nullopt returns to the
    // interfaces); running watchers are told of the change.
    static void forceStatus(std::optional<NetworkStatus> status);

    // The flags the interfaces give right now.
    static std::uint32_t interfaceFlags();

private:
    Reachability() = default;
    void evaluate();
    struct Watcher;

    mutable std::mutex mutex_;
    FlagsCallback callback_;
    std::uint32_t lastFlags_ = 0;
    bool haveLast_ = false;
    std::unique_ptr<Watcher> watcher_;
};

} // namespace platform
