/*
 * Checks the status names, the status read from the machine's interfaces, and the change notices
 * sent under a forced status. The notice test forces one status after another, runs the main loop
 * so that the posted looks take place, and compares the flags its callback collected. The forced
 * status is static state shared by the tests, so it has to be cleared before another test reads
 * the real interfaces.
 */
#include "platform/net/Reachability.h"

#include "platform/foundation/RunLoop.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Clears the forced status on each way out of a test, including the early return of a failed
// ASSERT.
struct Unforce {
    ~Unforce() { Reachability::forceStatus(std::nullopt); }
};
// Runs the main loop until the looks a forced status asked for have run.
void runPosted() {
    ASSERT_TRUE(
        RunLoop::main().runUntil([] { return RunLoop::main().pendingTasks() == 0; }, nimbotest::kHangLimit));
}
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
    // Starting reports nothing, not even when a look finds the same status.
    Reachability::forceStatus(NetworkStatus::ReachableViaWiFi);
    runPosted();
    EXPECT_TRUE(seen.empty());

    Reachability::forceStatus(NetworkStatus::NotReachable);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 1; }, nimbotest::kHangLimit));
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(r->currentStatus(), NetworkStatus::NotReachable);

    Reachability::forceStatus(NetworkStatus::NotReachable); // no change, no call
    Reachability::forceStatus(NetworkStatus::ReachableViaWWAN);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, nimbotest::kHangLimit));
    EXPECT_EQ(seen[1], kReachabilityReachable | kReachabilityIsWWAN);
    // Drains the looks still queued, so that a duplicate report would show up as a third entry.
    runPosted();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(onMain);

    r->stopNotifier();
    // After the stop, a real change from WWAN to WiFi must leave the count at two.
    Reachability::forceStatus(NetworkStatus::ReachableViaWiFi);
    runPosted();
    EXPECT_EQ(seen.size(), 2u);
}
