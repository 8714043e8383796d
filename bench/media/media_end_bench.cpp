// How long nimbo-run takes to end on SIGTERM while a long sound decodes: a
// page plays 5 h 50 min of Opus from a loopback server; once it plays, the
// program is sent SIGTERM and the time to its exit is measured. The promise
// is an end within a second (`within_1s` counts the runs that kept it); the
// tests' bound is looser, for busy machines and the sanitized build. Run it on
// a quiet machine: `build/bench/media/bench_media_end`.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The long sound (one minute encoded, its packets copied on) and the page.
struct LongSoundSite {
    nimbotest::TempDir dir;
    nimbotest::HttpServer server;
    bool ok = false;
    LongSoundSite() {
        const auto minute = (dir / "minute.opus").string(), longFile = (dir / "long.opus").string();
        ok = ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 60 -c:a libopus -b:a 6k \"" + minute + "\"") &&
             ffmpeg("-stream_loop 349 -i \"" + minute + "\" -c copy -t 21000 \"" + longFile + "\"");
        std::ifstream in(longFile, std::ios::binary);
        server.put("/long.opus", std::string(std::istreambuf_iterator<char>(in), {}), 200, "audio/ogg");
        server.put(
            "/page.html",
            "<!DOCTYPE html><html><body><script>\n"
            "var a = new Audio('long.opus');\n"
            "a.addEventListener('play', function () {\n"
            "  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: 'report', value: 'playing'}));\n"
            "});\n"
            "a.play();\n"
            "</script></body></html>");
    }
};

void EndWhileALongSoundDecodes(benchmark::State& state) {
    static LongSoundSite site;
    if (!site.ok) {
        state.SkipWithError("ffmpeg could not make the long sound");
        return;
    }
    int within = 0;
    for (auto _ : state) {
        nimbotest::ChildProcess run;
        if (!run.start({NIMBO_RUN_PATH, site.server.url("/page.html"), "--headless", "--frames", "100000000",
                        "--listen", "report"},
                       {"TMPDIR=" + site.dir.path().string(), "ALSOFT_DRIVERS=none"}, {"NIMBO_HOME"}) ||
            !run.waitUntil([&] { return run.out().find("host <- report(playing)") != std::string::npos; }) ||
            !run.running()) {
            state.SkipWithError("the page did not play the long sound");
            return;
        }
        const auto asked = std::chrono::steady_clock::now();
        ::kill(run.pid(), SIGTERM);
        if (!run.waitForExit() || !WIFEXITED(run.status()) || WEXITSTATUS(run.status()) != 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        within += seconds < 1.0;
        state.SetIterationTime(seconds);
    }
    state.counters["within_1s"] = within;
}

} // namespace

BENCHMARK(EndWhileALongSoundDecodes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
