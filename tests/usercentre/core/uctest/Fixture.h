#pragma once
// A clean installation for each test: its own sandbox, bundle ("DN.plist"),
// settings, and a loopback user-centre server as the API base.
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/net/DNHttpClient.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/net/NetWorkManager.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/uctest/LoopbackServer.h"
#include "usercentre/core/uctest/Outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace uctest {

// The SDK's resource folder in the source tree. Kept out of the headers so
// that the tests' compiles do not depend on where the tree was cloned.
std::string resourcesDir();

inline constexpr const char* kIdfa = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
using nimbotest::kHangLimit;

// Writes a property list (XML, or binary when `binary`) of a JSON dictionary.
void writePlist(const std::filesystem::path& file, const nlohmann::json& dict, bool binary = false);

class UserCentreTest : public ::testing::Test {
protected:
    nimbotest::TempDir home;
    nimbotest::TempDir bundle;
    std::unique_ptr<LoopbackServer> server;
    std::vector<std::string> logLines;
    std::mutex logMutex;

    nlohmann::json dnPlist = {{"DURNEL_APPKEY", "key-123"},
                              {"DURNEL_GAMEID", "88"},
                              {"DURNEL_APPID", "1001"},
                              {"DURNEL_AGENT", "77"}};

    void SetUp() override;
    void TearDown() override;

    ShareVale& share() { return ShareVale::sharedInstance(); }
    // The process ends and starts again: memory state and caches are gone.
    void restart();
    // Runs the main loop until `done` (fails the test when only a hang could
    // take this long).
    void waitFor(const std::function<bool()>& done);
    // No request of the SDK is on its way and no task is queued on the main
    // loop: every reply has been handled.
    static bool quiet();
    // Runs the main loop until quiet: whatever was sent has been answered
    // and handled, so nothing more arrives.
    void settle();
    // Runs the main loop until the request's blocks were called `calls` times.
    void waitCalls(const OutcomePtr& o, int calls = 1);
    // For requests that may call no block: the request reached the server
    // and its reply has been handled.
    void waitRequests(std::size_t n);
    // Points the API base at a loopback port nothing listens on.
    void useUnreachableServer();
    std::string allLogs();
};

} // namespace uctest
