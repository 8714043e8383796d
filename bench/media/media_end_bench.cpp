// How long nimbo-run takes to end on SIGTERM while a long sound decodes: a
// page plays 5 h 50 min of Opus from a loopback server; once it plays, the
// program is sent SIGTERM and the time to its exit is measured. The promise
// is an end within a second (`within_1s` counts the runs that kept it).
// Beside it, how long an image asked for while the long sound starts waits
// for its load (a few frames; it waited 47 s for a scan of the whole sound).
// The tests check only that these things happen. Run it on a quiet machine:
// `build/bench/media/bench_media_end`.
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
        // A 1 x 1 PNG.
        server.put(
            "/small.png",
            std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
                        "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\rIDATx\xda"
                        "c\xfc\xcf\xc0\xf0\x1f\x00\x05\x05"
                        "\x02\x00_\xc8\xf1\xd2\x00\x00\x00\x00IEND\xae"
                        "B`\x82",
                        70),
            200, "image/png");
        // The image is asked for once the long sound plays; the page says
        // how long its load took.
        server.put("/image.html",
                   "<!DOCTYPE html><html><body><script>\n"
                   "function report(v) {\n"
                   "  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: 'report', value: v}));\n"
                   "}\n"
                   "var a = new Audio('long.opus');\n"
                   "a.addEventListener('play', function () {\n"
                   "  var asked = performance.now(), img = new Image();\n"
                   "  img.onload = function () { report('image ' + (performance.now() - asked)); };\n"
                   "  img.onerror = function () { report('image failed'); };\n"
                   "  img.src = 'small.png';\n"
                   "});\n"
                   "a.play();\n"
                   "</script></body></html>");
    }
};

bool startPage(nimbotest::ChildProcess& run, LongSoundSite& site, const std::string& page) {
    return run.start(
        {NIMBO_RUN_PATH, site.server.url(page), "--headless", "--frames", "100000000", "--listen", "report"},
        {"TMPDIR=" + site.dir.path().string(), "ALSOFT_DRIVERS=none"}, {"NIMBO_HOME"});
}

void EndWhileALongSoundDecodes(benchmark::State& state) {
    static LongSoundSite site;
    if (!site.ok) {
        state.SkipWithError("ffmpeg could not make the long sound");
        return;
    }
    int within = 0;
    for (auto _ : state) {
        nimbotest::ChildProcess run;
        if (!startPage(run, site, "/page.html") ||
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

void ImageWhileALongSoundStarts(benchmark::State& state) {
    static LongSoundSite site;
    if (!site.ok) {
        state.SkipWithError("ffmpeg could not make the long sound");
        return;
    }
    const std::string said = "host <- report(image ";
    for (auto _ : state) {
        nimbotest::ChildProcess run;
        if (!startPage(run, site, "/image.html") ||
            !run.waitUntil([&] { return run.out().find(said) != std::string::npos; })) {
            state.SkipWithError("the page did not load its image");
            return;
        }
        const double ms = std::atof(run.out().c_str() + run.out().find(said) + said.size());
        state.SetIterationTime(ms / 1000);
        run.terminate();
    }
}

} // namespace

BENCHMARK(ImageWhileALongSoundStarts)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(EndWhileALongSoundDecodes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
