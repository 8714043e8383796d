#include "platform/net/Reachability.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
struct Unforce {
    ~Unforce() { Reachability::forceStatus(std::nullopt); }
};
} // namespace

TEST(Reachability, StatusNames) {
    EXPECT_STREQ(networkStatusName(NetworkStatus::NotReachable), "NotReachable");
    EXPECT_STREQ(networkStatusName(NetworkStatus::ReachableViaWWAN), "ReachableViaWWAN");
    EXPECT_STREQ(networkStatusName(NetworkStatus::ReachableViaWiFi), "ReachableViaWiFi");
}

TEST(Reachability, InterfacesGiveWiFiOrNothing) {
    auto r = Reachability::forInternet();
    auto flags = Reachability::interfaceFlags();
    EXPECT_TRUE(flags == 0 || flags == kReachabilityReachable);
    EXPECT_EQ(r->currentStatus(), flags ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable);
}

TEST(Reachability, ForcedChangesReachTheCallbackOnceOnTheMainLoop) {
    Unforce unforce;
    Reachability::forceStatus(NetworkStatus::ReachableViaWiFi);
    auto r = Reachability::forInternet();
    std::vector<std::uint32_t> seen;
    bool onMain = true;
    ASSERT_TRUE(r->startNotifier([&](std::uint32_t flags) {
        seen.push_back(flags);
        onMain = onMain && RunLoop::main().isCurrentThread();
    }));
    RunLoop::main().runFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(seen.empty());  // starting reports nothing

    Reachability::forceStatus(NetworkStatus::NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(r->currentStatus(), NetworkStatus::NotReachable);

    Reachability::forceStatus(NetworkStatus::NotReachable);  // no change, no call
    Reachability::forceStatus(NetworkStatus::ReachableViaWWAN);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(seen[1], kReachabilityReachable | kReachabilityIsWWAN);
    RunLoop::main().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(onMain);

    r->stopNotifier();
    Reachability::forceStatus(NetworkStatus::ReachableViaWiFi);
    RunLoop::main().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.size(), 2u);
}
