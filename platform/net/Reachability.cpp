/*
 * Reports whether the network can be reached by looking at the local interfaces, and calls back
 * when the answer changes. A Watcher thread waits for route socket events or a time-out and then
 * only posts evaluate() to the main run loop, which rereads the flags, compares them with the last
 * ones and calls the callback. A forced status, shared by the whole process, overrides the
 * interfaces. One mutex guards that status and the list of objects; each object has another for
 * its own state.
 */
#include "platform/net/Reachability.h"

#include "platform/foundation/RunLoop.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Guards forcedStatus() and registry(). startNotifier() takes it while holding an object's mutex_,
// so code that holds this one must not take a mutex_.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::optional<NetworkStatus>& forcedStatus() {
    static std::optional<NetworkStatus> s;
    return s;
}
std::vector<std::weak_ptr<Reachability>>& registry() {
    static std::vector<std::weak_ptr<Reachability>> r;
    return r;
}

std::uint32_t flagsFor(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::NotReachable:
        return 0;
    case NetworkStatus::ReachableViaWWAN:
        return kReachabilityReachable | kReachabilityIsWWAN;
    case NetworkStatus::ReachableViaWiFi:
        return kReachabilityReachable;
    }
    return 0;
}

bool usableAddress(const sockaddr* addr) {
    if (!addr)
        return false;
    if (addr->sa_family == AF_INET) {
        auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr);
        return (ip >> 16) != 0xA9FE && ip != 0; // not link-local 169.254/16
    }
    if (addr->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
        return !IN6_IS_ADDR_LINKLOCAL(&a) && !IN6_IS_ADDR_LOOPBACK(&a) && !IN6_IS_ADDR_UNSPECIFIED(&a);
    }
    return false;
}

} // namespace

const char* networkStatusName(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::NotReachable:
        return "NotReachable";
    case NetworkStatus::ReachableViaWWAN:
        return "ReachableViaWWAN";
    case NetworkStatus::ReachableViaWiFi:
        return "ReachableViaWiFi";
    }
    return "NotReachable";
}

// Listens to the kernel's link and address changes on a thread of its own
// and asks the main run loop to look again. It also looks every few seconds,
// in case the route socket is not available.
struct Reachability::Watcher {
    int wake = -1;
    std::thread thread;

    explicit Watcher(std::weak_ptr<Reachability> owner) {
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread = std::thread([this, owner] { run(owner); });
    }
    ~Watcher() {
        std::uint64_t one = 1;
        if (wake >= 0 && ::write(wake, &one, sizeof one) < 0) {
            // The thread still ends at its next periodic look.
        }
        // Joined before the descriptor is closed, as the thread polls it until it ends.
        if (thread.joinable())
            thread.join();
        if (wake >= 0)
            ::close(wake);
    }

    void run(std::weak_ptr<Reachability> owner) {
        pthread_setname_np(pthread_self(), "NimboReach");
        int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (sock >= 0) {
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
            if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(sock);
                sock = -1;
            }
        }
        for (;;) {
            pollfd fds[2] = {{wake, POLLIN, 0}, {sock, POLLIN, 0}};
            // Without a socket only the first entry is polled, and the time-out of 5000 ms alone
            // brings the next look.
            int n = ::poll(fds, sock >= 0 ? 2 : 1, 5000);
            if (n > 0 && (fds[0].revents & POLLIN))
                break;
            if (n > 0 && sock >= 0 && (fds[1].revents & POLLIN)) {
                char buffer[8192];
                // The messages are dropped because evaluate() reads the interfaces afresh; left in
                // the socket, they would make the next poll return at once. The socket does not
                // block, so recv fails once it is empty and ends the loop.
                while (::recv(sock, buffer, sizeof buffer, 0) > 0) {
                }
            }
            // Only a weak pointer travels, and it is locked on the main loop: if this thread
            // dropped the last reference, the destructor would make it join itself.
            RunLoop::main().post([owner] {
                if (auto self = owner.lock())
                    self->evaluate();
            });
        }
        if (sock >= 0)
            ::close(sock);
    }
};

std::shared_ptr<Reachability> Reachability::forInternet() {
    auto r = std::shared_ptr<Reachability>(new Reachability());
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& list = registry();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
               list.end());
    list.push_back(r);
    return r;
}

Reachability::~Reachability() {
    stopNotifier();
}

std::uint32_t Reachability::interfaceFlags() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return 0;
    std::uint32_t flags = 0;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if ((it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING) && !(it->ifa_flags & IFF_LOOPBACK) &&
            usableAddress(it->ifa_addr)) {
            flags = kReachabilityReachable;
            break;
        }
    }
    ::freeifaddrs(list);
    return flags;
}

bool Reachability::getFlags(std::uint32_t& flags) const {
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        if (forcedStatus()) {
            flags = flagsFor(*forcedStatus());
            return true;
        }
    }
    flags = interfaceFlags();
    return true;
}

NetworkStatus Reachability::currentStatus() const {
    std::uint32_t flags = 0;
    if (!getFlags(flags) || !(flags & kReachabilityReachable))
        return NetworkStatus::NotReachable;
    // interfaceFlags() never sets the WWAN bit, so only a forced status gives ReachableViaWWAN.
    return (flags & kReachabilityIsWWAN) ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
}

bool Reachability::startNotifier(FlagsCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
    // The present flags become the baseline without a call to the callback. A stop keeps them, so
    // a change that came while stopped is reported at the first look after a restart.
    if (!haveLast_) {
        std::uint32_t flags = 0;
        getFlags(flags);
        lastFlags_ = flags;
        haveLast_ = true;
    }
    if (!watcher_)
        watcher_ = std::make_unique<Watcher>(weak_from_this());
    return true;
}

void Reachability::stopNotifier() {
    // Taken out under the lock but joined after it, so evaluate() need not wait for the thread to
    // end. A look still queued then finds no watcher_ and returns.
    std::unique_ptr<Watcher> watcher;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watcher.swap(watcher_);
        callback_ = nullptr;
    }
    watcher.reset();
}

void Reachability::evaluate() {
    std::uint32_t flags = 0;
    getFlags(flags);
    FlagsCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!watcher_)
            return;
        if (haveLast_ && flags == lastFlags_)
            return;
        lastFlags_ = flags;
        haveLast_ = true;
        // Called from a copy with the lock released, so the callback may itself call
        // stopNotifier(), which takes mutex_.
        callback = callback_;
    }
    if (callback)
        callback(flags);
}

void Reachability::forceStatus(std::optional<NetworkStatus> status) {
    std::vector<std::weak_ptr<Reachability>> live;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        forcedStatus() = status;
        // The looks are posted from a copy, after the lock is released; evaluate() needs that lock
        // through getFlags().
        live = registry();
    }
    for (auto& weak : live) {
        RunLoop::main().post([weak] {
            if (auto self = weak.lock())
                self->evaluate();
        });
    }
}

} // namespace platform
