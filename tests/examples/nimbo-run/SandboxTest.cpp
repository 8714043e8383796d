// nimbo-run runs the example mini-game, which keeps its best score in
// storage and adds 10 to it on every start: each run without a named sandbox
// starts from an empty one (and leaves nothing behind), while runs that name
// one with --sandbox carry the score on. No run prints the sound libraries'
// complaints about a missing sound card.
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    std::string score; // as the game reported it
    std::string out, err;
};

RunResult runMinigame(const fs::path& tmpdir, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {
        NIMBO_RUN_PATH, NIMBO_MINIGAME_PACKAGE, "--headless", "--frames",          "1000000", "--console",
        "--option",     "runtime.mode=1",       "--option",   "wx.packHost=packs/"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    nimbotest::ChildProcess run;
    RunResult result;
    const std::string marker = "minigame: best score ";
    if (!run.start(argv, {"TMPDIR=" + tmpdir.string()}, {"NIMBO_HOME", "ALSOFT_LOGLEVEL"}))
        return result;
    // The game's line is the event; the run then ends as a user ends it.
    const bool seen = run.waitUntil([&] {
        const auto at = run.out().find(marker);
        return at != std::string::npos && run.out().find('\n', at) != std::string::npos;
    });
    run.terminate();
    result.out = run.out();
    result.err = run.err();
    if (seen) {
        // The console record quotes the line: the score is the digits after the marker.
        const auto at = result.out.find(marker) + marker.size();
        result.score = result.out.substr(at, result.out.find_first_not_of("0123456789", at) - at);
    }
    return result;
}

TEST(NimboRunSandbox, EveryRunStartsAfreshUnlessASandboxIsNamed) {
    nimbotest::TempDir dir;
    const fs::path scratch = dir / "tmp";
    fs::create_directories(scratch);

    struct Step {
        const char* what;
        std::vector<std::string> extra;
        const char* score;
    } steps[] = {
        {"first run", {}, "10"},
        {"second run, its own fresh sandbox", {}, "10"},
        {"first run in a named sandbox", {"--sandbox", (dir / "kept").string()}, "10"},
        {"the named sandbox again", {"--sandbox", (dir / "kept").string()}, "20"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const RunResult run = runMinigame(scratch, step.extra);
        EXPECT_EQ(run.score, step.score) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
        EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
        // A fresh sandbox goes with its run.
        EXPECT_TRUE(fs::is_empty(scratch)) << fs::directory_iterator(scratch)->path();
    }
    EXPECT_TRUE(fs::exists(dir / "kept" / "Library")) << "the named sandbox stays";
}

} // namespace
