// Start-up enlarges the process's URL cache before anything else, whatever
// the server later answers.
#include "usercentre/core/uctest/Fixture.h"

#include "platform/foundation/URLCache.h"
#include "usercentre/core/entry/DEVedInitUtil.h"
#include "usercentre/core/entry/DurnelSDK.h"
#include "usercentre/core/net/DNApi.h"

#include <gtest/gtest.h>

using namespace platform;

// The shared cache belongs to the process, so TearDown drops the enlarged one before other tests
// run.
class URLCacheStartTest : public uctest::UserCentreTest {
protected:
    void TearDown() override {
        DEVedInitUtil::sharedInstance().reset();
        URLCache::setShared(nullptr);
        uctest::UserCentreTest::TearDown();
    }
};

TEST_F(URLCacheStartTest, StartUpInstallsTheLargerSharedCacheAtOnce) {
    URLCache::setShared(nullptr);
    const auto before = URLCache::shared();
    // Empty data names no update address, so start-up ends without a prompt.
    server->reply(DNApi::kGetKefu, {{"code", 1}, {"data", nlohmann::json::object()}});

    bool done = false;
    DurnelSDK::didFinishLaunching([&](bool, const std::string&) { done = true; });
    // In place before the server's answer arrives.
    ASSERT_FALSE(done);
    const auto cache = URLCache::shared();
    EXPECT_NE(cache, before);
    // 4 MiB in memory (4 × 1024 × 1024) and 32 MiB on disk; the relative disk path is placed under
    // the home's Library/Caches.
    EXPECT_EQ(cache->memoryCapacity(), 4194304u);
    EXPECT_EQ(cache->diskCapacity(), 33554432u);
    EXPECT_EQ(cache->diskPath(), "nsurlcache");
    EXPECT_EQ(cache->diskDirectory(), home.path() / "Library" / "Caches" / "nsurlcache");
    // The callback writes to the local done, so the test must not return before it has run.
    waitFor([&] { return done; });
}
