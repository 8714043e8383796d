/*
 * Drives the frame counter with made-up clock values, then checks the performance timer and the
 * device queries. The counter takes its time as an argument, so whole seconds of frames run
 * without waiting. The device tests cover version packing and the search for a debugging
 * entitlement in a provisioning profile, first on strings and then on a file in a temporary
 * bundle.
 */
#include "engine/runtime/base/DeviceUtil.h"
#include "engine/runtime/base/FpsCounter.h"
#include "engine/runtime/base/Performance.h"

#include "platform/foundation/Bundle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/utsname.h>

using nimbo::DeviceUtil;
using nimbo::FpsCounter;
using nimbo::FpsTime;

namespace {

// Splits microseconds into the counter's two fields: 11100000 becomes 11 s and 100000 us.
FpsTime at(int64_t usec) {
    return FpsTime{usec / 1000000, static_cast<int32_t>(usec % 1000000)};
}

TEST(FpsCounterTest, SixtyFramesASecond) {
    FpsCounter c;
    const int64_t start = 5000000; // any origin: the clock is monotonic, not the epoch
    const int64_t step = 16667;
    EXPECT_FALSE(c.update(at(start))); // first tick counts no frame
    int changedAt = -1;
    for (int i = 1; i <= 61; ++i) {
        if (c.update(at(start + i * step))) {
            changedAt = i;
            break;
        }
    }
    // 59 steps are 983353 us, still under a second, so the 60th is the first to close the window.
    // update returns true there because the rate changed from its starting value.
    EXPECT_EQ(changedAt, 60); // 60 frames = 1.00002 s
    EXPECT_EQ(c.getFps(), 60);
    EXPECT_NEAR(c.getDelta(), 0.016667, 1e-9);
    // The same rate again reports no change.
    for (int i = 61; i <= 120; ++i)
        EXPECT_FALSE(c.update(at(start + i * step)));
    EXPECT_EQ(c.getFps(), 60);
}

TEST(FpsCounterTest, RateChangeResetAndCarries) {
    FpsCounter c;
    c.update(at(0));
    for (int i = 1; i <= 30; ++i)
        c.update(at(i * 34000)); // 30 frames in 1.02 s
    // 30 frames / 1.02 s = 29.4, reported as 29.
    EXPECT_EQ(c.getFps(), 29);
    c.reset();
    EXPECT_EQ(c.getFps(), 29); // the rate survives a reset
    EXPECT_FALSE(c.update(at(10000000)));
    // Microsecond carries: 0.9 s + 0.2 s crosses one second.
    EXPECT_FALSE(c.update(FpsTime{10, 900000}));
    // Two frames in 1.1 s are 1.82 a second, reported as 2, so the rate is rounded and not cut
    // off. The delta below covers the last frame alone: 11.1 - 10.9 = 0.2.
    EXPECT_TRUE(c.update(FpsTime{11, 100000}));
    EXPECT_EQ(c.getFps(), 2);
    EXPECT_NEAR(c.getDelta(), 0.2, 1e-9);
    // The real clock only moves forward.
    FpsTime a = FpsCounter::monotonicNow();
    FpsTime b = FpsCounter::monotonicNow();
    EXPECT_TRUE(b.sec > a.sec || (b.sec == a.sec && b.usec >= a.usec));
    c.reset();
    EXPECT_FALSE(c.tick()); // the first real tick after a reset counts no frame
}

TEST(PerformanceTest, ZeroBeforeStart) {
    nimbo::Performance p;
    EXPECT_EQ(p.now(), 0.0);
    p.start();
    EXPECT_TRUE(p.isStarted());
    EXPECT_GE(p.now(), 0.0);
}

TEST(DeviceUtilTest, VersionParsing) {
    // The parts are packed as major << 24, minor << 16 and patch, so versions compare as plain
    // integers. A missing part counts as 0, text after the patch number is ignored, and text with
    // no leading number gives 0.
    EXPECT_EQ(DeviceUtil::parseVersion("14.2.1"), (14u << 24) | (2u << 16) | 1u);
    EXPECT_EQ(DeviceUtil::parseVersion("15"), 15u << 24);
    EXPECT_EQ(DeviceUtil::parseVersion("6.1.0-18-amd64"), (6u << 24) | (1u << 16));
    EXPECT_EQ(DeviceUtil::parseVersion("12."), 12u << 24);
    EXPECT_EQ(DeviceUtil::parseVersion("bookworm"), 0u);
    EXPECT_EQ(DeviceUtil::parseVersion(""), 0u);
    EXPECT_EQ(DeviceUtil::parseVersion(nullptr), 0u);
    EXPECT_EQ(DeviceUtil::getOSVersion(), DeviceUtil::getOSVersion());
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(DeviceUtil::getArchName(), u.machine);
}

TEST(DeviceUtilTest, ProfileEntitlement) {
    // Surrounds the plist with other bytes, as a real profile wraps it in a signed binary
    // container. The literal is split after \x82 because the b that follows is a hex digit and
    // would join the escape.
    auto profile = [](const char* entitlements) {
        return std::string("\x30\x82"
                           "binary-prefix<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>Name</key><string>x</string><key>Entitlements</key>\n  ") +
               entitlements + "\n</dict></plist>trailer";
    };
    EXPECT_TRUE(DeviceUtil::profileAllowsDebugging(
        profile("<dict><key>app-id</key><string>a</string><key>get-task-allow</key>\n <true/></dict>")));
    EXPECT_FALSE(
        DeviceUtil::profileAllowsDebugging(profile("<dict><key>get-task-allow</key><false/></dict>")));
    // The value must be the <true/> element; a string saying true does not count.
    EXPECT_FALSE(DeviceUtil::profileAllowsDebugging(
        profile("<dict><key>get-task-allow</key><string>true</string></dict>")));
    // Here the key comes after the entitlements dict has closed, so it does not belong to it.
    EXPECT_FALSE(
        DeviceUtil::profileAllowsDebugging(profile("<dict></dict><key>get-task-allow</key><true/>")));
    EXPECT_FALSE(DeviceUtil::profileAllowsDebugging(profile("<string>x</string>")));
    // The dict is never closed, so the answer is no despite the <true/>.
    EXPECT_FALSE(
        DeviceUtil::profileAllowsDebugging("<key>Entitlements</key><dict><key>get-task-allow</key><true/>"));
    EXPECT_FALSE(DeviceUtil::profileAllowsDebugging(""));
}

TEST(DeviceUtilTest, DebuggableFromTheBundlesProfile) {
    nimbotest::TempDir bundle;
    platform::Bundle::setMainResourcePath(bundle.path());
    EXPECT_FALSE(DeviceUtil::isDebuggable()); // no profile at all
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // next query. That query must look again and not reuse the earlier answer.
    std::ofstream(bundle / "embedded.mobileprovision")
        << "junk<plist><dict><key>Entitlements</key><dict><key>get-task-allow</key><true/></dict></dict></"
           "plist>";
    EXPECT_TRUE(DeviceUtil::isDebuggable());
    // The resource path is shared by the whole process, so it is cleared for later tests.
    platform::Bundle::setMainResourcePath({});
}

} // namespace
