// nimbo-run signalled while its game script loops without end: SIGTERM and
// SIGINT must end the script and the process cleanly (exit status 0, the
// engine torn down), not leave it running until it is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

struct RunResult {
    bool sawLoop = false;
    bool exited = false;
    int status = -1;
    std::string output;
};

// Starts the runner on `script`, waits for "looping now" in its output,
// sends `signal`, and waits for the end, for as long as the runner is
// getting somewhere.
RunResult runAndSignal(const std::string& script, const std::string& home, int signal) {
    RunResult r;
    nimbotest::ChildProcess run;
    // The script's console.log is information, held back by default.
    if (!run.start({NIMBO_RUN_PATH, script, "--headless", "--frames", "100000"},
                   {"NIMBO_HOME=" + home, "NIMBO_LOG_LEVEL=info"}))
        return r;
    const auto output = [&] { return run.out() + run.err(); };
    r.sawLoop = run.waitUntil([&] { return output().find("looping now") != std::string::npos; });
    if (run.running())
        ::kill(run.pid(), signal);
    r.exited = run.waitForExit();
    r.status = run.status();
    r.output = output();
    return r;
}

TEST(RunnerSignal, ALoopingScriptEndsOnSigtermAndSigint) {
    nimbotest::TempDir dir;
    const std::string script = (dir.path() / "loop.js").string();
    // The signal comes well after the loop began (1.2 s in), when the
    // engine's watchdog has long since let the script go on.
    std::ofstream(script) << "nimbo_native.onTick = function () {\n"
                             "    var start = Date.now();\n"
                             "    while (Date.now() - start < 1200) {}\n"
                             "    console.log('looping ' + 'now');\n"
                             "    for (;;) {}\n"
                             "};\n";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        RunResult r = runAndSignal(script, (dir.path() / "home").string(), signal);
        ASSERT_TRUE(r.sawLoop) << r.output;
        ASSERT_TRUE(r.exited) << "still running after the signal\n" << r.output;
        EXPECT_TRUE(WIFEXITED(r.status)) << r.output;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.output;
        // The run ended through its own end, not by the signal's default.
        EXPECT_NE(r.output.find("frames presented"), std::string::npos) << r.output;
    }
}

} // namespace
