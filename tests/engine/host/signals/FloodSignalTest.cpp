// nimbo-run under work that never lets up: a WebSocket peer flooding a page
// that takes 1 ms for each message, a page posting a million messages to
// itself, and a 16384 x 16384 canvas encoded to a data URL. Frames go on
// being drawn, memory stays bounded, and SIGTERM ends the run cleanly
// within 5 s in each case.
#include "engine/services/websocket/PyWebSocketServer.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The resident size of a process in kilobytes (0 when unknown).
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

class FloodRun {
public:
    explicit FloodRun(const nimbotest::TempDir& dir) : dir_(dir) {}

    // The game script's console.log lines are information: shown at "info",
    // on standard error. Each run gets a fresh sandbox in the test's folder.
    // Where AddressSanitizer runs, freed memory goes back at once instead of
    // waiting in its quarantine, so the resident size shows what is kept.
    bool start(const std::string& entry) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return run.start({NIMBO_RUN_PATH, entry, "--headless", "--frames", "100000000"},
                         {"NIMBO_LOG_LEVEL=info", "TMPDIR=" + dir_.path().string(),
                          "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                              "quarantine_size_mb=0"},
                         {"NIMBO_HOME"});
    }
    // Waits for a line of the page holding `text`; the rest of that line.
    bool waitFor(const std::string& text, std::string* rest = nullptr) {
        const bool seen = run.waitUntil([&] {
            const auto at = run.err().find(text);
            return at != std::string::npos && run.err().find('\n', at) != std::string::npos;
        });
        const auto at = run.err().find(text);
        if (!seen || at == std::string::npos)
            return false;
        if (rest) {
            const auto from = at + text.size();
            *rest = run.err().substr(from, run.err().find('\n', from) - from);
        }
        return true;
    }
    // SIGTERM, then until the run has ended by itself; false when it
    // stalled or worked on without ending.
    bool terminate() {
        // Not once it has ended: kill(-1) would signal every process.
        if (run.running())
            ::kill(run.pid(), SIGTERM);
        return run.waitForExit();
    }
    void expectCleanEnd() {
        EXPECT_TRUE(WIFEXITED(run.status())) << "ended by a signal\n" << run.err();
        EXPECT_EQ(WEXITSTATUS(run.status()), 0) << run.err();
        EXPECT_NE(run.out().find("frames presented"), std::string::npos) << run.out();
    }

    nimbotest::ChildProcess run;

private:
    const nimbotest::TempDir& dir_;
};

TEST(FloodSignal, AWebSocketFloodIsReadAsThePageTakesItAndSigtermEndsTheRun) {
    nimbotest::PyWebSocketServer peer;
    ASSERT_TRUE(peer.ready()) << "the Python websockets peer did not start";
    nimbotest::TempDir dir;
    const std::string script = (dir.path() / "flood.js").string();
    // 4 KiB text messages, sent as fast as the runner reads them; the page
    // counts the frames that pass while it takes 1500 of them.
    std::ofstream(script)
        << "var ticks = 0, taken = 0, firstTick = 0;\n"
           "nimbo_native.onTick = function () { ticks++; };\n"
           "var ws = new nimbo_native.WebSocket();\n"
           "ws.open('"
        << peer.url("/flood?size=4096")
        << "', '', {\n"
           "    onOpen: function () { console.log('flood open'); },\n"
           "    onMsg: function () {\n"
           "        var t = nimbo_native.performanceNow();\n"
           "        while (nimbo_native.performanceNow() - t < 1) {}\n"
           "        if (++taken === 1) firstTick = ticks;\n"
           "        if (taken === 1500)\n"
           "            console.log('flood took 1500 in ' + (ticks - firstTick) + ' frames');\n"
           "    },\n"
           "    onError: function (e) { console.log('flood error ' + e); },\n"
           "    onClose: function () { console.log('flood closed'); }\n"
           "});\n";
    FloodRun flood(dir);
    ASSERT_TRUE(flood.start(script));
    ASSERT_TRUE(flood.waitFor("flood open")) << flood.run.err();
    const long before = residentKb(flood.run.pid());
    std::string frames;
    ASSERT_TRUE(flood.waitFor("flood took 1500 in ", &frames)) << flood.run.err();
    const long after = residentKb(flood.run.pid());
    RecordProperty("resident_growth_kb", std::to_string(after - before));
    RecordProperty("frames_for_1500", frames);
    // Unread messages wait in the socket, not in memory: what the runner
    // holds for the page is a few megabytes, however far the peer is ahead.
    EXPECT_LT(after - before, 64 * 1024)
        << "resident " << before << " kB at the open, " << after << " kB after 1500 messages";
    // About 16 messages of 1 ms fit in a frame's task budget.
    EXPECT_GE(std::atoi(frames.c_str()), 30) << "frames while 1500 messages were taken";
    // The peer floods without end: only the signal ends the run.
    EXPECT_TRUE(flood.terminate()) << flood.run.err();
    flood.expectCleanEnd();
    EXPECT_EQ(flood.run.err().find("flood closed"), std::string::npos) << "the peer did not end the flood";
}

TEST(FloodSignal, AMillionPostedMessagesLeaveFramesAndSigtermEndsTheRun) {
    nimbotest::HttpServer site;
    site.put("/storm.html",
             "<!DOCTYPE html><html><body><script>\n"
             "var N = 1000000, got = 0, frames = 0;\n"
             "window.addEventListener('message', function () {\n"
             "    if (++got === 1) console.log('storm delivering');\n"
             "    if (got === N) console.log('storm done');\n"
             "});\n"
             "function frame() {\n"
             "    if (got > 0 && got < N && ++frames === 10) console.log('storm drew 10 frames');\n"
             "    requestAnimationFrame(frame);\n"
             "}\n"
             "requestAnimationFrame(frame);\n"
             "for (var i = 0; i < N; i++) window.postMessage(i, '*');\n"
             "console.log('storm posted');\n"
             "</script></body></html>\n");
    nimbotest::TempDir dir;
    FloodRun storm(dir);
    ASSERT_TRUE(storm.start(site.url("/storm.html")));
    // Whichever comes first: frames amid the messages, or the last message.
    storm.run.waitUntil([&] {
        return storm.run.err().find("storm drew 10 frames") != std::string::npos ||
               storm.run.err().find("storm done") != std::string::npos;
    });
    ASSERT_NE(storm.run.err().find("storm drew 10 frames"), std::string::npos)
        << "no frames while the messages were delivered\n"
        << storm.run.err();
    EXPECT_TRUE(storm.terminate()) << storm.run.err();
    storm.expectCleanEnd();
    EXPECT_EQ(storm.run.err().find("storm done"), std::string::npos) << "the storm ended before the signal";
}

TEST(FloodSignal, SigtermWhileAHugeCanvasIsEncodedEndsTheRun) {
    nimbotest::HttpServer site;
    site.put("/encode.html", "<!DOCTYPE html><html><body><script>\n"
                             "var c = document.createElement('canvas');\n"
                             "c.width = 16384; c.height = 16384;\n"
                             "var g = c.getContext('2d');\n"
                             "g.fillStyle = '#c04080'; g.fillRect(0, 0, 16384, 16384);\n"
                             "g.getImageData(0, 0, 1, 1);\n"
                             "console.log('encoding now');\n"
                             "var url = c.toDataURL();\n"
                             "console.log('encoded ' + url.length);\n"
                             "</script></body></html>\n");
    nimbotest::TempDir dir;
    FloodRun encode(dir);
    ASSERT_TRUE(encode.start(site.url("/encode.html")));
    ASSERT_TRUE(encode.waitFor("encoding now")) << encode.run.err();
    EXPECT_TRUE(encode.terminate()) << encode.run.err();
    encode.expectCleanEnd();
    // Ended by the signal, not once the whole picture was encoded: the
    // encode was given up ("data:," is all it answered) or never answered.
    const auto encoded = encode.run.err().find("encoded ");
    if (encoded != std::string::npos) {
        EXPECT_EQ(encode.run.err().substr(encoded, 10), "encoded 6\n") << encode.run.err();
    }
}

} // namespace
