/*
 * Drives display links in two ways: most tests step the refreshes by hand, so the number of
 * callbacks is exact, and the last one lets the real clock tick on the main run loop. A link fires
 * only after addToRunLoop, and pausing, invalidating or releasing it stops the callbacks. The
 * manual mode is a static switch shared by all links, so it must be off again before the clock
 * test runs.
 */
#include "platform/quartz/DisplayLink.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

// Turning the switch back off in TearDown matters beyond this fixture: DisplayLinkClock asserts
// that it is off, and its links would otherwise wait for steps that nobody makes.
class ManualRefresh : public ::testing::Test {
protected:
    void SetUp() override { DisplayLink::setManualRefresh(true); }
    void TearDown() override { DisplayLink::setManualRefresh(false); }
};

} // namespace

TEST_F(ManualRefresh, FiresOnEveryNthRefreshOnceAdded) {
    int fires = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++fires; });
    DisplayLink::stepRefresh(3);
    EXPECT_EQ(fires, 0) << "not on a run loop yet";
    link->addToRunLoop(RunLoop::main());
    DisplayLink::stepRefresh(3);
    EXPECT_EQ(fires, 3);
    link->setFrameInterval(2);
    // With an interval of 2, four refreshes give two callbacks, which takes the total from 3 to 5.
    DisplayLink::stepRefresh(4);
    EXPECT_EQ(fires, 5);
    link->setFrameInterval(0); // treated as 1
    EXPECT_EQ(link->frameInterval(), 1);
    DisplayLink::stepRefresh();
    EXPECT_EQ(fires, 6);
    EXPECT_EQ(link->fireCount(), 6u);
    EXPECT_GT(link->timestamp(), 0.0);
}

TEST_F(ManualRefresh, PauseStopsAndResumeRestarts) {
    int fires = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++fires; });
    link->addToRunLoop(RunLoop::main());
    link->setPaused(true);
    DisplayLink::stepRefresh(5);
    EXPECT_EQ(fires, 0);
    link->setPaused(false);
    DisplayLink::stepRefresh(2);
    EXPECT_EQ(fires, 2);
}

TEST_F(ManualRefresh, InvalidateFromInsideTheCallbackEndsTheLink) {
    int fires = 0;
    auto link = DisplayLink::create([&](DisplayLink& self) {
        ++fires;
        self.invalidate();
    });
    link->addToRunLoop(RunLoop::main());
    // All three refreshes come from one call, so the link has to drop out between the first and
    // the second, while the stepping is still under way.
    DisplayLink::stepRefresh(3);
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(link->isValid());
    link->addToRunLoop(RunLoop::main()); // ignored
    DisplayLink::stepRefresh();
    EXPECT_EQ(fires, 1);
}

TEST_F(ManualRefresh, ALinkReleasedByItsOwnerStopsFiring) {
    int fires = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++fires; });
    link->addToRunLoop(RunLoop::main());
    DisplayLink::stepRefresh();
    // This drops the test's own handle. The run loop must not keep the link alive, or the two
    // refreshes below would raise the count to 3.
    link.reset();
    DisplayLink::stepRefresh(2);
    EXPECT_EQ(fires, 1);
}

TEST(DisplayLinkClock, TicksOnTheMainRunLoop) {
    ASSERT_FALSE(DisplayLink::manualRefresh());
    std::vector<double> stamps;
    auto link = DisplayLink::create([&](DisplayLink& l) {
        EXPECT_TRUE(RunLoop::main().isCurrentThread());
        stamps.push_back(l.timestamp());
    });
    link->addToRunLoop(RunLoop::main());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return stamps.size() >= 3; }, nimbotest::kHangLimit));
    // Time stamps fall on refresh boundaries, one period or more apart.
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GE(stamps[i] - stamps[i - 1], link->duration() * 0.99);
    link->invalidate();
    // The count is taken after invalidate, so a tick that the first link still delivers while the
    // witness runs shows up as a difference at the end.
    const auto count = stamps.size();
    // Another link's ticks show the clock went on without the first.
    int later = 0;
    auto witness = DisplayLink::create([&](DisplayLink&) { ++later; });
    witness->addToRunLoop(RunLoop::main());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return later >= 2; }, nimbotest::kHangLimit));
    witness->invalidate();
    EXPECT_EQ(stamps.size(), count);
}
