// A page in nimbo-run that opens six requests to each of 8, then 60 servers
// that accept and never answer: a request and a picture from another server
// and a request to the page's own server still load at once, a queued
// request's xhr.timeout fires on time, and "///127.0.0.1:port/x" reaches
// that port as it does in a browser.
#include "support/http/StalledServers.h"
#include "examples/nimbo-run/PageAnswers.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/CountingServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

using nimbotest::CountingServer;
using nimbotest::StalledServers;

using nimboruntest::answer;
using nimboruntest::kPng;

// The page: six requests (XHRs and pictures) to each stalled port, then the
// probes, each reporting how long it took from its start.
std::string page(const StalledServers& stalled, int otherPort) {
    std::string ports;
    for (int s = 0; s < stalled.count(); ++s)
        ports += (s ? "," : "") + std::to_string(stalled.port(s));
    return "<!DOCTYPE html><html><head><title>stalled</title></head><body><script>\n"
           "var ports = [" +
           ports + "], other = 'http://127.0.0.1:" + std::to_string(otherPort) + "';\n" + R"(
var results = {}, pending = 5;
function done(name, value) {
  results[name] = value;
  if (--pending === 0) {
    console.log('TIMES n=' + ports.length + ' xhr=' + results.xhr + ' img=' + results.img +
                ' own=' + results.own + ' slashes=' + results.slashes + ' timeout=' + results.timeout);
  }
}
for (var s = 0; s < ports.length; s++) {
  for (var i = 0; i < 6; i++) {
    var url = 'http://127.0.0.1:' + ports[s] + '/held/' + i;
    if (i % 2) {
      var im = new Image();
      im.src = url + '.png';
      document.body.appendChild(im);
    } else {
      var x = new XMLHttpRequest();
      x.open('GET', url);
      x.send();
    }
  }
}
var start = performance.now();
function elapsed() { return Math.round(performance.now() - start); }
var xhr = new XMLHttpRequest();
xhr.open('GET', other + '/api');
xhr.onload = function () { done('xhr', elapsed() + 'ms:' + xhr.status + ':' + xhr.responseText); };
xhr.onerror = function () { done('xhr', 'error'); };
xhr.send();
var img = new Image();
img.onload = function () { done('img', elapsed() + 'ms:' + img.width + 'x' + img.height); };
img.onerror = function () { done('img', 'error'); };
img.src = other + '/pic.png';
var own = new XMLHttpRequest();
own.open('GET', 'own.txt');
own.onload = function () { done('own', elapsed() + 'ms:' + own.status + ':' + own.responseText); };
own.onerror = function () { done('own', 'error'); };
own.send();
var slashes = new XMLHttpRequest();
slashes.open('GET', '///127.0.0.1:' + other.split(':')[2] + '/rel');
slashes.onload = function () { done('slashes', slashes.status + ':' + slashes.responseText); };
slashes.onerror = function () { done('slashes', 'error'); };
slashes.send();
// Queued behind the first stalled server's six.
var queued = new XMLHttpRequest();
queued.open('GET', 'http://127.0.0.1:' + ports[0] + '/queued');
queued.timeout = 1000;
queued.ontimeout = function () { done('timeout', elapsed() + 'ms'); };
queued.onload = function () { done('timeout', 'loaded'); };
queued.onerror = function () { done('timeout', 'error'); };
queued.send();
</script></body></html>
)";
}

} // namespace

TEST(NimboRunStalledServers, OtherServersAndThePagesOwnLoadAtOnceAndAQueuedRequestTimesOutOnTime) {
    CountingServer other;
    other.route("/api", [](const std::string&) { return answer("other answer", "text/plain"); });
    other.route("/pic.png", [](const std::string&) { return answer(kPng, "image/png"); });
    other.route("/rel", [](const std::string&) { return answer("reached", "text/plain"); });

    for (const int stalledCount : {8, 60}) {
        SCOPED_TRACE(std::to_string(stalledCount) + " stalled servers");
        StalledServers stalled(stalledCount);
        CountingServer own;
        own.route("/own.txt", [](const std::string&) { return answer("own answer", "text/plain"); });
        own.route("/page.html",
                  [&](const std::string&) { return answer(page(stalled, other.port()), "text/html"); });

        nimbotest::TempDir dir;
        nimbotest::ChildProcess run;
        ASSERT_TRUE(run.start({NIMBO_RUN_PATH, own.url("/page.html"), "--headless", "--frames", "100000000",
                               "--console", "--quiet"},
                              {"TMPDIR=" + dir.path().string()}, {"NIMBO_HOME"}));
        const bool reported = run.waitUntil([&] { return run.out().find("TIMES ") != std::string::npos; });
        const int held = stalled.heldInAll();
        run.terminate();
        ASSERT_TRUE(reported) << run.out() << run.err();

        std::smatch m;
        const std::string out = run.out();
        ASSERT_TRUE(std::regex_search(
            out, m,
            std::regex("TIMES n=(\\d+) xhr=(\\d+)ms:200:other answer img=(\\d+)ms:1x1 own=(\\d+)ms:200:own "
                       "answer slashes=200:reached timeout=(\\d+)ms")))
            << out;
        EXPECT_EQ(std::stoi(m[1]), stalledCount);
        const int xhrMs = std::stoi(m[2]), imgMs = std::stoi(m[3]), ownMs = std::stoi(m[4]),
                  timeoutMs = std::stoi(m[5]);
        std::printf("[ figures ] nimbo-run, %d stalled servers (%d connections held): other server's XHR "
                    "%d ms, image %d ms, page's own server %d ms; queued xhr.timeout of 1000 ms fired "
                    "after %d ms\n",
                    stalledCount, held, xhrMs, imgMs, ownMs, timeoutMs);
        // The stalled servers answer nothing while they hold their
        // connections: loads that waited for them would never have been
        // reported, so each reported load went past them. The time-out
        // fired, and not before its time.
        EXPECT_GE(timeoutMs, 1000);
        EXPECT_GT(held, stalledCount) << "the stalled servers did hold connections";
    }
}
