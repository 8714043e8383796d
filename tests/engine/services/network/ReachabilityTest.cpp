/*
 * Checks how platform reachability flags become a status number (0 for no connection, 1 for WWAN,
 * 2 for WiFi) and a line of text, and how a running listener reports changes of that number. The
 * listener test forces a platform status, then runs the main run loop until the callback has been
 * heard. The forced status is shared by the whole process, so it is set before the listener starts
 * and lifted at the end.
 */
#include "engine/services/network/NetworkReachability.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

using namespace nimbo;

TEST(NetworkReachability, StatusFromFlags) {
    using namespace platform;
    // A required connection cancels Reachable unless it can come up on traffic or on demand, and
    // needed intervention cancels that exception: Reachable, Required and OnTraffic give 2, but 0
    // once InterventionRequired is added.
    struct Case {
        uint32_t flags;
        int status;
    } cases[] = {
        {0, 0},
        {kReachabilityReachable, 2},
        {kReachabilityReachable | kReachabilityIsWWAN, 1},
        {kReachabilityReachable | kReachabilityConnectionRequired, 0},
        {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic, 2},
        {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnDemand, 2},
        {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic |
             kReachabilityInterventionRequired,
         0},
        {kReachabilityIsWWAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkReachability::statusFromFlags(c.flags), c.status) << c.flags;
    EXPECT_EQ(NetworkReachability::flagText(kReachabilityReachable | kReachabilityIsDirect),
              "Reachability Flag Status: -R ------d");
    EXPECT_EQ(NetworkReachability::flagText(kReachabilityIsWWAN | kReachabilityReachable |
                                            kReachabilityTransientConnection),
              "Reachability Flag Status: WR t------");
}

TEST(NetworkReachability, ListenerReportsTypeAndChangesOnce) {
    platform::Reachability::forceStatus(platform::NetworkStatus::ReachableViaWiFi);
    {
        NetworkStateListener listener;
        listener.start();
        EXPECT_EQ(listener.getStatus(), 2);
        std::vector<int> changes;
        listener.setStatusChangeCallback([&](int status) { changes.push_back(status); });

        platform::Reachability::forceStatus(platform::NetworkStatus::ReachableViaWWAN);
        ASSERT_TRUE(
            platform::RunLoop::main().runUntil([&] { return !changes.empty(); }, nimbotest::kHangLimit));
        EXPECT_EQ(changes, std::vector<int>{1});
        EXPECT_EQ(listener.getStatus(), 1);

        platform::Reachability::forceStatus(platform::NetworkStatus::NotReachable);
        ASSERT_TRUE(
            platform::RunLoop::main().runUntil([&] { return changes.size() == 2; }, nimbotest::kHangLimit));
        // The same status again: the look it asks for finds no change.
        platform::Reachability::forceStatus(platform::NetworkStatus::NotReachable);
        // Waiting for an empty queue lets a repeated report land in changes before the list is
        // compared.
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [] { return platform::RunLoop::main().pendingTasks() == 0; }, nimbotest::kHangLimit));
        EXPECT_EQ(changes, (std::vector<int>{1, 0}));
    }
    // The listener's scope has ended, so no instance may remain registered.
    EXPECT_EQ(NetworkReachability::instance(), nullptr);
    platform::Reachability::forceStatus(std::nullopt);
}
