// The real nimbo-app on the test channel's road (headless, against the
// resource server), as a user starts it: standard output carries one line per
// step of the road and nothing else; standard error carries warnings and
// errors only, unless NIMBO_LOG_LEVEL asks for more, and then the engine's
// reports and the shell's registrations go there, never to standard output.
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nimbotest::ChildProcess;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class AppOutput : public ::testing::Test {
protected:
    nimbotest::TempDir tmp;
    ChildProcess resources;
    std::string server;

    void SetUp() override {
        ASSERT_TRUE(
            resources.start({NIMBO_RESOURCE_SERVER, "--root", NIMBO_WEBGAME_SITE, "--port", "0", "--quiet"}));
        // The server names its address in its first line.
        ASSERT_TRUE(resources.waitUntil([&] { return resources.out().find('\n') != std::string::npos; }))
            << resources.err();
        const std::string first = resources.outLines().at(0);
        const auto at = first.find("http://127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << first;
        server = first.substr(at);
        if (!server.empty() && server.back() == '/')
            server.pop_back();
    }

    // The road up to the payment's result (and `also`, on either stream),
    // then the end of the run.
    void walk(ChildProcess& app, const std::string& name, const std::vector<std::string>& env,
              const std::string& also = {}) {
        std::vector<std::string> all = env;
        all.push_back("NIMBO_HOME=" + (tmp / name).string());
        // The run is as quiet as a user's without a Secret Service.
        ASSERT_TRUE(app.start({NIMBO_APP, "--server", server, "--headless", "--frames", "1000000"}, all,
                              {"NIMBO_LOG_LEVEL", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ALSOFT_LOGLEVEL"}));
        const bool paid = app.waitUntil([&] {
            const bool result = app.out().find("nimbo-app: paid") != std::string::npos ||
                                app.out().find("nimbo-app: not paid") != std::string::npos;
            return result && (also.empty() || app.out().find(also) != std::string::npos ||
                              app.err().find(also) != std::string::npos);
        });
        app.terminate();
        ASSERT_TRUE(paid) << "stdout:\n" << app.out() << "\nstderr:\n" << app.err();
    }
};

TEST_F(AppOutput, StandardOutputHoldsTheStepsAndStandardErrorOnlyWarningsByDefault) {
    ChildProcess app;
    walk(app, "default", {});
    const auto out = app.outLines();
    ASSERT_FALSE(out.empty());
    for (const auto& line : out)
        EXPECT_TRUE(startsWith(line, "nimbo-app: ") || startsWith(line, "QvrConnector|"))
            << "not a step: " << line;
    for (const char* step : {"nimbo-app: resource server ", "nimbo-app: the game is loaded and running",
                             "nimbo-app: logged in as ", "nimbo-app: pay request for ", "nimbo-app: paid"})
        EXPECT_TRUE(anyLineHas(out, step)) << step << "\n" << app.out();

    // What a normal run must not show: the engine's reports, the shell's
    // registrations and requests, information lines, the sound libraries.
    const auto err = app.errLines();
    for (const char* noise : {"@onState|", "@nimboGameStarted|", "CHANNEL_INFO|", "SCREEN_INFO|", "regJ2NMsg",
                              ":INFO:", ":DEBUG:", "[usercentre] info", "[usercentre] debug", "ALSA lib",
                              "Audio:no audio device"})
        EXPECT_FALSE(anyLineHas(err, noise)) << noise << "\n" << app.err();
}

TEST_F(AppOutput, DebugLevelShowsTheReportsOnStandardError) {
    ChildProcess app;
    // The engine reports the game started once its frames have been
    // counted, which may be after the payment.
    walk(app, "debug", {"NIMBO_LOG_LEVEL=debug"}, "@nimboGameStarted|");
    const auto out = app.outLines();
    const auto err = app.errLines();
    for (const char* report :
         {"nimbo-app: @onState| ", "nimbo-app: @nimboGameStarted| -1", "nimbo-app: CHANNEL_INFO|",
          "nimbo-app: SCREEN_INFO| ", "nimbo-app: regJ2NMsg: J2N_PLATFORM_LOGIN"}) {
        EXPECT_TRUE(anyLineHas(err, report)) << report << "\n" << app.err();
        EXPECT_FALSE(anyLineHas(out, report)) << report;
    }
    EXPECT_TRUE(anyLineHas(out, "nimbo-app: paid"));
}

} // namespace
