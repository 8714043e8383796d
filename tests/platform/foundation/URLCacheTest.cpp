#include "platform/foundation/URLCache.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace platform;

namespace {

// Each test in a sandbox of its own; the shared cache back to its default.
class URLCacheTest : public ::testing::Test {
protected:
    nimbotest::TempDir home;
    void SetUp() override { Sandbox::setHome(home.path()); }
    void TearDown() override {
        URLCache::setShared(nullptr);
        Sandbox::setHome({});
    }
};

} // namespace

TEST_F(URLCacheTest, SharedCacheIsReplacedAndItsDirectoryFollowsTheSandbox) {

    // Until someone installs one, a small default cache is shared.
    const auto standard = URLCache::shared();
    EXPECT_EQ(standard->memoryCapacity(), 512000u);
    EXPECT_EQ(standard->diskCapacity(), 10000000u);
    EXPECT_EQ(standard->diskDirectory().parent_path(), Sandbox::caches());

    auto mine = std::make_shared<URLCache>(4194304, 33554432, "nsurlcache");
    URLCache::setShared(mine);
    EXPECT_EQ(URLCache::shared(), mine);
    EXPECT_EQ(mine->diskDirectory(), home.path() / "Library" / "Caches" / "nsurlcache");
    EXPECT_TRUE(mine->enabled());
    EXPECT_FALSE(URLCache(0, 0, "x").enabled());
    EXPECT_TRUE(URLCache(0, 1, "x").enabled());

    URLCache::setShared(nullptr);
    EXPECT_EQ(URLCache::shared()->diskCapacity(), 10000000u);
}

TEST_F(URLCacheTest, DiskPathsLeavingTheCachesDirectoryAreRefused) {
    for (const char* bad : {"/tmp/elsewhere", "..", "../Documents", "a/../../b"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(URLCache(1, 1, bad), std::invalid_argument);
    }
    EXPECT_EQ(URLCache(1, 1, "a/./b/../c").diskDirectory(), Sandbox::caches() / "a" / "c");
}
