// A page that asks for a thousand scripts and hundreds of pictures at once
// runs them all in nimbo-run over at most six kept-open connections to its
// server, with few descriptors open, and fires the window's load; a
// synchronous request and a WebSocket made while hundreds of others wait for
// a connection are answered first.
#include "engine/services/websocket/PyWebSocketServer.h"
#include "examples/nimbo-run/PageAnswers.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/CountingServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using nimbotest::CountingServer;

// Caps the connections to the page's own server in both tests. The second test allows one more,
// because its synchronous request has to get past six connections that may all be held.
constexpr int kPerServer = 6;

using nimboruntest::answer;
using nimboruntest::kPng;

// The target is ignored, so each script URL gets the same body and window.ran ends as the number
// of scripts that ran, not merely arrived.
CountingServer::Answer script(const std::string&) {
    return answer("window.ran = (window.ran || 0) + 1;", "application/javascript");
}

// The body runs as an inline script inside the body element, so document.body already exists when
// it appends elements.
std::string page(const std::string& body) {
    return "<!DOCTYPE html><html><head><title>many</title></head><body><script>\n" + body +
           "</script></body></html>\n";
}

// The most descriptors the program had open, sampled while it runs.
class DescriptorPeak {
public:
    // The thread lists the child's descriptor directory about every 5 ms, so a spike between two
    // samples can be missed. It holds its own copy of the path. If the directory cannot be read,
    // the error code ends the listing without an exception, and the low count leaves the maximum
    // as it was.
    explicit DescriptorPeak(pid_t pid)
        : thread_([this, dir = "/proc/" + std::to_string(pid) + "/fd"] {
              while (!stop_) {
                  std::error_code ec;
                  int n = 0;
                  for (auto it = std::filesystem::directory_iterator(dir, ec);
                       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
                      ++n;
                  peak_ = std::max(peak_.load(), n);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~DescriptorPeak() { stopSampling(); }
    // Joins before reading the peak, so the value is final. The joinable check lets the destructor
    // call this again after a test already has.
    int stopSampling() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> peak_{0};
    // Declared last, so stop_ and peak_ are initialised before the thread starts using them.
    std::thread thread_;
};

bool startRun(nimbotest::ChildProcess& run, const nimbotest::TempDir& dir, const std::string& url) {
    return run.start({NIMBO_RUN_PATH, url, "--headless", "--frames", "100000000", "--console", "--quiet"},
                     {"TMPDIR=" + dir.path().string()}, {"NIMBO_HOME"});
}

// Looks through all the output so far. Checks of a count include the closing quote, so
// "scripts=1000" cannot match the start of a longer number.
bool printed(const nimbotest::ChildProcess& run, const std::string& text) {
    return run.out().find(text) != std::string::npos;
}

} // namespace

// The n query makes 1300 distinct URLs out of ten script and ten picture paths: i = 437 asks for
// s/7.js?n=437. DONE needs both the load event and an outcome for each picture, so whichever comes
// last prints it.
TEST(NimboRunManyRequests, AThousandScriptsAndManyPicturesShareSixConnectionsAndLoadFires) {
    constexpr int kScripts = 1000, kImages = 300;
    CountingServer server;
    server.route("/s/", script);
    server.route("/img/", [](const std::string&) { return answer(kPng, "image/png"); });
    server.route("/page.html", [&](const std::string&) {
        return answer(page("var scripts = " + std::to_string(kScripts) +
                           ", images = " + std::to_string(kImages) + ";\n" + R"(
window.ran = 0;
var shown = 0, failed = 0, loaded = false;
function report() {
  if (loaded && shown + failed === images)
    console.log('DONE scripts=' + window.ran + ' images=' + shown + ' failed=' + failed);
}
for (var i = 0; i < scripts; i++) {
  var s = document.createElement('script');
  s.async = true;
  s.src = 's/' + (i % 10) + '.js?n=' + i;
  document.body.appendChild(s);
}
for (var j = 0; j < images; j++) {
  var im = document.createElement('img');
  im.onload = function () { shown++; report(); };
  im.onerror = function () { failed++; report(); };
  im.src = 'img/' + (j % 10) + '.png?n=' + j;
  document.body.appendChild(im);
}
window.addEventListener('load', function () {
  console.log('LOAD scripts=' + window.ran);
  loaded = true;
  report();
});
)"),
                      "text/html");
    });

    nimbotest::TempDir dir;
    nimbotest::ChildProcess run;
    ASSERT_TRUE(startRun(run, dir, server.url("/page.html")));
    DescriptorPeak descriptors(run.pid());
    const bool done = run.waitUntil([&] { return printed(run, "DONE "); });
    // Sampling stops before the run is terminated, while the pid still names it.
    const int peakDescriptors = descriptors.stopSampling();
    run.terminate();
    ASSERT_TRUE(done) << run.out() << run.err();

    // Scripts inserted before load delay it, so the count printed at load must already be
    // complete.
    EXPECT_TRUE(printed(run, "\"LOAD scripts=" + std::to_string(kScripts) + "\"")) << run.out();
    EXPECT_TRUE(printed(run, "\"DONE scripts=" + std::to_string(kScripts) +
                                 " images=" + std::to_string(kImages) + " failed=0\""))
        << run.out();
    // One page, 1000 scripts and 300 pictures make 1301 requests; a repeated or dropped one
    // changes the sum.
    EXPECT_EQ(server.targets().size(), static_cast<std::size_t>(1 + kScripts + kImages));
    EXPECT_LE(server.peakOpen(), kPerServer);
    // The connections stay open from request to request.
    EXPECT_LE(server.accepted(), kPerServer);
    // Zero would mean that no listing succeeded, and the upper limit below would then prove
    // nothing.
    EXPECT_GT(peakDescriptors, 0);
    EXPECT_LT(peakDescriptors, 200);
}

// The events form a chain: socket echo, synchronous request, gate opened, held scripts run, load.
// LOAD is therefore the line to wait for, and a break anywhere earlier keeps it from appearing.
TEST(NimboRunManyRequests, ASocketAndASynchronousRequestAreAnsweredWhileHundredsWaitForAConnection) {
    constexpr int kHeld = 300;
    nimbotest::PyWebSocketServer peer;
    ASSERT_TRUE(peer.ready()) << "the Python websockets peer did not start";
    CountingServer server;
    // The held scripts are answered only once the synchronous request has
    // been, and that is made once the socket has echoed: were either held
    // behind the scripts, nothing would ever be answered.
    server.route("/held/", [](const std::string& target) {
        return answer(script(target).body, "application/javascript", true);
    });
    // Answering this request releases the gated scripts.
    server.route("/sync", [](const std::string&) {
        CountingServer::Answer a = answer("in time", "text/plain");
        a.opensGate = true;
        return a;
    });
    server.route("/page.html", [&](const std::string&) {
        return answer(page("window.ran = 0;\nfor (var i = 0; i < " + std::to_string(kHeld) + R"(; i++) {
  var s = document.createElement('script');
  s.async = true;
  s.src = 'held/' + i + '.js';
  document.body.appendChild(s);
}
var ws = new WebSocket(')" +
                           peer.url("/echo") + R"(');
ws.onopen = function () { ws.send('ping'); };
ws.onmessage = function (event) {
  console.log('SOCKET echo=' + event.data + ' ran=' + window.ran);
  var x = new XMLHttpRequest();
  x.open('GET', 'sync', false);
  x.send();
  console.log('SYNC status=' + x.status + ' text=' + x.responseText + ' ran=' + window.ran);
};
window.addEventListener('load', function () { console.log('LOAD scripts=' + window.ran); });
)"),
                      "text/html");
    });

    nimbotest::TempDir dir;
    nimbotest::ChildProcess run;
    ASSERT_TRUE(startRun(run, dir, server.url("/page.html")));
    const bool loaded = run.waitUntil([&] { return printed(run, "LOAD scripts="); });
    run.terminate();
    ASSERT_TRUE(loaded) << run.out() << run.err();
    EXPECT_TRUE(printed(run, "\"SOCKET echo=ping ran=0\"")) << run.out();
    // The count is still 0 although the gate has opened, because the synchronous send and the log
    // after it run in one handler, and no script can run in between.
    EXPECT_TRUE(printed(run, "\"SYNC status=200 text=in time ran=0\"")) << run.out();
    EXPECT_TRUE(printed(run, "\"LOAD scripts=" + std::to_string(kHeld) + "\"")) << run.out();
    // With six connections held by gated scripts, the synchronous request needs a seventh.
    EXPECT_LE(server.peakOpen(), kPerServer + 1);
}
