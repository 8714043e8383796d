/*
 * Builds the clean state a test runs in and takes it down again, and lets tests wait on the main
 * loop instead of sleeping. SetUp() points the process-wide platform state at temporary folders,
 * resets the SDK's own and makes a fresh loopback server the API base. The waits all go through
 * waitFor(), which fails the test at the hang limit. Log lines are gathered under a mutex, since
 * the hook may be called off the main thread.
 */
#include "usercentre/core/uctest/Fixture.h"

#include "platform/foundation/FileUtil.h"

#include <plist/plist.h>

#include <cstdlib>

namespace uctest {

std::string resourcesDir() {
    return DN_RESOURCES_DIR;
}

namespace {

// Converts recursively. A parent node takes over the children put into it, so the caller frees
// only the root.
plist_t toPlist(const nlohmann::json& value) {
    if (value.is_object()) {
        plist_t dict = plist_new_dict();
        for (auto it = value.begin(); it != value.end(); ++it)
            plist_dict_set_item(dict, it.key().c_str(), toPlist(it.value()));
        return dict;
    }
    if (value.is_array()) {
        plist_t array = plist_new_array();
        for (const auto& element : value)
            plist_array_append_item(array, toPlist(element));
        return array;
    }
    if (value.is_boolean())
        return plist_new_bool(value.get<bool>());
    // Asked before is_number(), which is true for floats as well: in the other order 8.5 would be
    // stored as 8.
    if (value.is_number_float())
        return plist_new_real(value.get<double>());
    if (value.is_number())
        return plist_new_uint(value.get<std::uint64_t>());
    // What is left has to be a string; a null makes get() throw.
    return plist_new_string(value.get<std::string>().c_str());
}

} // namespace

void writePlist(const std::filesystem::path& file, const nlohmann::json& dict, bool binary) {
    plist_t root = toPlist(dict);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    std::error_code ec;
    // The length is passed along because a binary list may hold zero bytes, which would cut a C
    // string short.
    ASSERT_TRUE(platform::writeFileAtomically(file, std::string(bytes, length), ec)) << ec.message();
    std::free(bytes);
    plist_free(root);
}

void UserCentreTest::SetUp() {
    // No desktop: links are not handed to the machine's browser and copies
    // stay in the process (the window road walks the desktop's side).
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    platform::Sandbox::setHome(home.path());
    platform::UserDefaults::resetStandard();
    platform::Bundle::setMainResourcePath(bundle.path());
    writePlist(bundle / "DN.plist", dnPlist);
    ShareVale::distroyInstance();
    DNSettings::reset();
    // The server gets the SDK's own wire keys, so it can read requests and encode replies. Its
    // port is known only once it runs, so the API base is set after it.
    server = std::make_unique<LoopbackServer>(DNSettings::wireKeyList());
    ASSERT_TRUE(DNSettings::setApiBase(server->apiBase()));
    auto& ads = platform::ASIdentifierManager::sharedManager();
    ads.setAdvertisingTrackingEnabled(true);
    ads.setAdvertisingIdentifier(std::string(kIdfa));
    // Only a hang reaches these on a loaded machine; tests of the time-out
    // set their own against a server that never answers.
    NetWorkManager::sharedInstance().setTimeoutInterval(kHangLimit);
    HVNSdpNetTool::sharedTool().setTimeoutInterval(kHangLimit);
    platform::setLogHook([this](platform::LogLevel, std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.emplace_back(line);
    });
}

void UserCentreTest::TearDown() {
    // Let replies still on their way land before the server goes.
    settle();
    server.reset();
    // The hook holds a pointer to this fixture, so it has to go before the fixture does.
    platform::setLogHook({});
    ShareVale::distroyInstance();
    platform::UserDefaults::resetStandard();
    DNSettings::reset();
    platform::ASIdentifierManager::sharedManager().setAdvertisingIdentifier(std::nullopt);
}

// The sandbox folder, the settings and the server stay, so what was saved to disk can be read
// back.
void UserCentreTest::restart() {
    ShareVale::distroyInstance();
    platform::UserDefaults::resetStandard();
}

void UserCentreTest::waitFor(const std::function<bool()>& done) {
    ASSERT_TRUE(platform::RunLoop::main().runUntil(done, kHangLimit)) << "timed out";
}

// Both counts matter: a request may be finished while the task that handles its reply still waits
// on the main loop.
bool UserCentreTest::quiet() {
    return DNHttpClient::shared().inFlight() == 0 && platform::RunLoop::main().pendingTasks() == 0;
}

void UserCentreTest::settle() {
    platform::RunLoop::main().runOnce();
    waitFor([] { return quiet(); });
}

// More calls than asked for also end the wait, so a test for exactly one call has to compare the
// count itself.
void UserCentreTest::waitCalls(const OutcomePtr& o, int calls) {
    waitFor([&] { return o->calls >= calls; });
}

// n is the total since the server started: after two requests, waiting for one more takes 3. The
// server records a request before it answers, hence the settle().
void UserCentreTest::waitRequests(std::size_t n) {
    waitFor([&] { return server->count() >= n; });
    settle();
}

void UserCentreTest::useUnreachableServer() {
    ASSERT_TRUE(
        DNSettings::setApiBase("http://127.0.0.1:" + std::to_string(closedPort()) + "/sdkapicoupon2/"));
}

std::string UserCentreTest::allLogs() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string all;
    for (const auto& line : logLines)
        all += line + "\n";
    return all;
}

} // namespace uctest
