// nimbo-run signalled while its game script loops without end: SIGTERM and
// SIGINT must end the script and the process cleanly (exit status 0, the
// engine torn down), not leave it running until it is killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace {

struct RunResult {
    bool sawLoop = false;
    bool exited = false;
    int status = -1;
    std::string output;
};

// Starts the runner on `script`, waits for `marker` in its output, sends
// `signal`, and waits for the end. The bounds are only reached by a hang.
RunResult runAndSignal(const std::string& script, const std::string& home, int signal) {
    RunResult r;
    int out[2];
    if (::pipe(out) != 0)
        return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::setenv("NIMBO_HOME", home.c_str(), 1);
        // The script's console.log is information, held back by default.
        ::setenv("NIMBO_LOG_LEVEL", "info", 1);
        ::execl(NIMBO_RUN_PATH, NIMBO_RUN_PATH, script.c_str(), "--headless", "--frames", "100000", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    auto readSome = [&](int ms) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, ms) > 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(out[0], buf, sizeof buf)) > 0)
                r.output.append(buf, static_cast<std::size_t>(n));
        }
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r.sawLoop && std::chrono::steady_clock::now() < limit) {
        readSome(100);
        r.sawLoop = r.output.find("looping now") != std::string::npos;
    }
    ::kill(pid, signal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        readSome(50);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.exited = true;
            r.status = status;
            break;
        }
    }
    if (!r.exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    readSome(0);
    ::close(out[0]);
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
