// Dedicated workers on threads of their own, in the engine's page: a worker
// whose script never returns leaves the page's timers and frames running; a
// terminated worker, busy, fetching, or with messages on their way, is heard
// no more and the next worker answers; importScripts runs in the worker's
// global scope; an error reaches the page's onerror; and a page that closes
// with workers still running (a loop, a fetch and an importScripts that
// never answer) ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/host/canvas2d/PixelCases.h"
#include "support/http/StalledServers.h"

namespace {

const char* kHelpers = R"JS(
function workerOf(source) {
  return new Worker(URL.createObjectURL(new Blob([source], { type: 'application/javascript' })));
}
var said = [];
function say(text) { said.push(text); }
// The page's timers and frames go on while the worker spins, which its
// thread alone does: on the page's thread the loop would never give way.
function spinCase(done) {
  var spinner = workerOf("onmessage = function () { postMessage('spinning'); for (;;) {} };");
  spinner.onmessage = function () {
    var timers = 0, frames = 0, left = 2;
    function check() { if (--left === 0) { say('page ran ' + timers + ' ' + frames); spinner.terminate(); done(); } }
    function tick() { if (++timers < 5) setTimeout(tick, 0); else check(); }
    function frame() { if (++frames < 5) requestAnimationFrame(frame); else check(); }
    setTimeout(tick, 0);
    requestAnimationFrame(frame);
  };
  spinner.postMessage('go');
}
// A worker that floods the page is terminated at its first message: no
// other reaches the page, and a worker made after it answers in an
// animation frame (its number doubled, through a function of a script it
// imported; what its scope has of the page's).
function floodCase(done) {
  var flood = workerOf("onmessage = function () { for (var i = 0; i < 2000; i++) postMessage(i); };");
  var heard = 0;
  flood.onmessage = function () {
    if (++heard > 1) return;
    flood.terminate();
    var next = workerOf("importScripts(location.href.replace(/^blob:/, '').replace(/[^\\/]*$/, '') + 'twice.js');" +
                        "onmessage = function (e) { requestAnimationFrame(function (t) { postMessage([twice(e.data.n), typeof self.twice, t >= 0," +
                        " performance.now() >= 0, navigator.userAgent === e.data.agent," +
                        " new TextDecoder().decode(new TextEncoder().encode('\u00e9t\u00e9'))]); }); };");
    next.onmessage = function (e) { say('flood ' + heard + ' next ' + e.data.join(' ')); done(); };
    next.postMessage({ n: 21, agent: navigator.userAgent });
  };
  flood.postMessage('go');
}
// An error no handler in the worker took reaches the page's onerror.
function errorCase(done) {
  var bad = workerOf("onmessage = function () { null.f(); };");
  bad.onerror = function (e) {
    e.preventDefault();
    say('error ' + e.type + ' ' + /^Uncaught TypeError/.test(e.message));
    done();
  };
  bad.postMessage(1);
}
var fetcher;
function fetchCase(url) {
  fetcher = workerOf("onmessage = function (e) { postMessage('asking'); fetch(e.data).then(function () { postMessage('fetched'); }," +
                     " function () { postMessage('failed'); }); };");
  fetcher.onmessage = function (e) { say('fetcher ' + e.data); };
  fetcher.postMessage(url);
}
// Left running when the page closes.
function leftRunning(url) {
  workerOf("for (;;) {}");
  workerOf("importScripts('" + url + "');");
  workerOf("fetch('" + url + "');");
}
var ready = true;
)JS";

class DedicatedWorkers : public canvas2dtest::ScriptCanvasPage {
protected:
    // Ticks until the stalled server holds `count` connections (the page
    // fetches what its workers ask for).
    bool ticksUntilHeld(const nimbotest::StalledServers& stalled, int count) {
        const auto start = std::chrono::steady_clock::now();
        while (stalled.held(0) < count && !nimbotest::hangLimitPassed(start))
            frame();
        return stalled.held(0) >= count;
    }
};

TEST_F(DedicatedWorkers, RunOnThreadsOfTheirOwnAndEndCleanly) {
    nimbotest::StalledServers stalled(1);
    server.put("/twice.js", "function twice(n) { return n * 2; }", 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    evalInEngine("spinCase(function () { floodCase(function () { errorCase(function () { said.push('done'); "
                 "}); }); })");
    ASSERT_TRUE(runUntil("said.indexOf('done') >= 0")) << scriptErrors();
    EXPECT_EQ(evalInEngine("said.join(';')"),
              "page ran 5 5;flood 1 next 42 function true true true \u00e9t\u00e9;error error true;done");

    // Terminated while its fetch hangs: nothing more is heard of it, and
    // the page goes on.
    evalInEngine("fetchCase('" + stalled.url(0, "/never") + "')");
    ASSERT_TRUE(runUntil("said.indexOf('fetcher asking') >= 0")) << scriptErrors();
    ASSERT_TRUE(ticksUntilHeld(stalled, 1));
    evalInEngine("fetcher.terminate(); said = []; errorCase(function () { said.push('after'); })");
    ASSERT_TRUE(runUntil("said.indexOf('after') >= 0")) << scriptErrors();
    EXPECT_EQ(evalInEngine("said.join(';')"), "error error true;after");

    // The fixture closes the page with these still running.
    evalInEngine("leftRunning('" + stalled.url(0, "/hangs.js") + "')");
    ASSERT_TRUE(ticksUntilHeld(stalled, 3));
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
