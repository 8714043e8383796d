/*
 * Checks how the advertising identifier is made, kept, overridden and hidden. The manager is one
 * object shared by the whole process, so the fixture points the sandbox at a temporary home and
 * clears both settings before each test and again after it. The tests then change the home, the
 * tracking switch or the stored file, and read the identifier back to see which source it came
 * from.
 */
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>

using platform::ASIdentifierManager;

namespace {

struct AdSupportTest : ::testing::Test {
    nimbotest::TempDir home;
    ASIdentifierManager& manager = ASIdentifierManager::sharedManager();
    void SetUp() override {
        platform::Sandbox::setHome(home.path());
        manager.setAdvertisingTrackingEnabled(true);
        manager.setAdvertisingIdentifier(std::nullopt);
    }
    void TearDown() override {
        manager.setAdvertisingTrackingEnabled(true);
        manager.setAdvertisingIdentifier(std::nullopt);
    }
};

} // namespace

TEST_F(AdSupportTest, IdentifierIsAStableUpperCaseUUIDOfTheInstallation) {
    const auto first = manager.advertisingIdentifier();
    // The fixed 4 is the UUID version digit and [89AB] the variant digit, so this accepts random
    // UUIDs only.
    EXPECT_THAT(first, ::testing::MatchesRegex(
                           "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    EXPECT_EQ(manager.advertisingIdentifier(), first);

    // The identifier must follow the current home, not stay cached in the shared manager; going
    // back to the first home must find the first value again.
    nimbotest::TempDir otherHome;
    platform::Sandbox::setHome(otherHome.path());
    EXPECT_NE(manager.advertisingIdentifier(), first) << "another installation has another identifier";
    platform::Sandbox::setHome(home.path());
    EXPECT_EQ(manager.advertisingIdentifier(), first);
}

TEST_F(AdSupportTest, LimitedTrackingGivesTheZeroIdentifier) {
    const auto real = manager.advertisingIdentifier();
    manager.setAdvertisingTrackingEnabled(false);
    EXPECT_FALSE(manager.isAdvertisingTrackingEnabled());
    EXPECT_EQ(manager.advertisingIdentifier(), ASIdentifierManager::kZeroIdentifier);
    // An identifier set while tracking is limited is kept but stays hidden; it shows, in upper
    // case, once tracking is allowed again.
    manager.setAdvertisingIdentifier("abcdef01-2345-4678-9abc-def012345678");
    EXPECT_EQ(manager.advertisingIdentifier(), ASIdentifierManager::kZeroIdentifier);
    manager.setAdvertisingTrackingEnabled(true);
    EXPECT_EQ(manager.advertisingIdentifier(), "ABCDEF01-2345-4678-9ABC-DEF012345678");
    manager.setAdvertisingIdentifier(std::nullopt);
    EXPECT_EQ(manager.advertisingIdentifier(), real);
}

TEST_F(AdSupportTest, DamagedStoredIdentifierIsReplaced) {
    std::error_code ec;
    ASSERT_TRUE(platform::writeFileAtomically(home / "Library" / "AdSupport" / "identifier", "garbage", ec));
    const auto fresh = manager.advertisingIdentifier();
    // A UUID text has 32 digits and 4 hyphens, while the damaged text has 7 characters. The second
    // read shows that the replacement was kept.
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_EQ(manager.advertisingIdentifier(), fresh);
}
