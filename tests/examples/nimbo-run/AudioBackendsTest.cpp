// Which sound backends the runner's OpenAL tries: JACK's client library, which
// Debian's OpenAL Soft tries first, crashed the runner at its start on a busy
// machine with no JACK server, so it is left out unless the player names it.
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// What OpenAL said of its backends while the runner ran a script to its end.
std::string openAlLog(const std::vector<std::string>& env) {
    nimbotest::TempDir dir;
    const std::string script = (dir.path() / "sound.js").string();
    std::ofstream(script) << "console.log('done');\n";
    std::vector<std::string> all = {"TMPDIR=" + dir.path().string(), "ALSOFT_LOGLEVEL=3"};
    all.insert(all.end(), env.begin(), env.end());
    nimbotest::ChildProcess run;
    if (!run.start({NIMBO_RUN_PATH, script, "--headless", "--frames", "1000000", "--console", "--quiet"}, all,
                   {"NIMBO_HOME", "ALSOFT_DRIVERS"}))
        return {};
    run.waitUntil([&] { return run.out().find("\"done\"") != std::string::npos || !run.running(); });
    run.terminate();
    return run.err();
}

TEST(NimboRunAudioBackends, JackIsNotTriedUnlessThePlayerNamesIt) {
    const std::string chosen = openAlLog({});
    ASSERT_NE(chosen.find("Supported backends"), std::string::npos) << chosen;
    EXPECT_EQ(chosen.find("jack_msg_handler"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("Initialized backend"), std::string::npos) << "the other backends are still tried\n"
                                                                     << chosen;

    const std::string named = openAlLog({"ALSOFT_DRIVERS=jack"});
    EXPECT_NE(named.find("jack_msg_handler"), std::string::npos) << named;
}

} // namespace
