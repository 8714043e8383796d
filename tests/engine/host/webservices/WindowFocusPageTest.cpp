// Events as browsers make them, on a page of the engine host: the capture
// flag given as any value (Emscripten registers with 1), every event's
// time stamp on performance.now()'s clock, and the window's focus and
// visibility (the X window's keyboard focus, the application's pause, the
// background) as the page hears them: blur and focus once per change, the
// keys still held let go with the blur, visibilitychange before them,
// document.hasFocus(), document.hidden and visibilityState. Chromium's
// answers are written in the tests.
#include "WebPageFixture.h"

#include "engine/host/NimboEAGLView.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/X11Pointer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace nimbotest {
namespace {

class WindowFocusPage : public WebPage {
protected:
    void TearDown() override {
        platform::UIApplication::sharedApplication().becomeActive();
        WebPage::TearDown();
    }
    // A key of the window, on the road X keys take to the page.
    void key(const char* name, const char* code, int keyCode, bool up) {
        platform::X11KeyEvent k;
        k.up = up;
        k.web.key = name;
        k.web.code = code;
        k.web.keyCode = keyCode;
        player()->eaglView()->keyEvent(k);
    }
    // What the page logged since the last call.
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        const std::string text = eval("log.splice(0).join('\\n')");
        for (std::size_t at = 0; at < text.size();) {
            const auto end = text.find('\n', at);
            out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
};

// Listeners on the window and the document registered with each value of
// the third argument, and one on the canvas; a bubbling and a non-bubbling
// event at the canvas, then the window's listener removed with the flag as
// a boolean. Each row: who heard it, with its eventPhase.
const char* kCapturePage = R"(<!DOCTYPE html><html><body><canvas id="c"></canvas><script>
var out = [];
var c = document.getElementById('c');
var flags = [['1', 1], ['0', 0], ['"x"', 'x'], ['""', ''], ['null', null], ['undefined', undefined],
  ['{capture:1}', {capture: 1}], ['{}', {}], ['true', true], ['fn', function () {}], ['NaN', NaN]];
flags.forEach(function (f) {
  var heard = [];
  var name = 'ev' + f[0];
  function at(where) { return function (e) { heard.push(where + ':' + e.eventPhase); }; }
  var w = at('window'), d = at('document');
  window.addEventListener(name, w, f[1]);
  document.addEventListener(name, d, f[1]);
  c.addEventListener(name, at('canvas'));
  c.dispatchEvent(new Event(name, {bubbles: true}));
  heard.push('|');
  c.dispatchEvent(new Event(name, {bubbles: false}));
  window.removeEventListener(name, w,
    !!(f[1] && typeof f[1] === 'object' || typeof f[1] === 'function' ? f[1].capture : f[1]));
  heard.push('|');
  c.dispatchEvent(new Event(name, {bubbles: true}));
  out.push(f[0] + ' ' + heard.join(' '));
});
</script></body></html>)";

TEST_F(WindowFocusPage, TheCaptureFlagIsAnyValueReadAsABoolean) {
    ASSERT_NO_FATAL_FAILURE(startPage(kCapturePage));
    // Chromium 120's answers to the same page.
    const std::vector<std::string> chromium = {
        "1 window:1 document:1 canvas:2 | window:1 document:1 canvas:2 | document:1 canvas:2",
        "0 canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
        "\"x\" window:1 document:1 canvas:2 | window:1 document:1 canvas:2 | document:1 canvas:2",
        "\"\" canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
        "null canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
        "undefined canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
        "{capture:1} window:1 document:1 canvas:2 | window:1 document:1 canvas:2 | document:1 canvas:2",
        "{} canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
        "true window:1 document:1 canvas:2 | window:1 document:1 canvas:2 | document:1 canvas:2",
        "fn canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
        "NaN canvas:2 document:3 window:3 | canvas:2 | canvas:2 document:3",
    };
    for (std::size_t i = 0; i < chromium.size(); ++i)
        EXPECT_EQ(eval("out[" + std::to_string(i) + "]"), chromium[i]);
    EXPECT_EQ(eval("out.length"), std::to_string(chromium.size()));
}

// Every event is stamped when it is made, on performance.now()'s clock:
// made by the page, and made by the engine for a key or a touch as it
// arrives. Chromium: a number between the performance.now() before and
// after, never earlier than an event made before.
TEST_F(WindowFocusPage, EveryEventIsStampedOnPerformanceNowsClockWhenMade) {
    ASSERT_NO_FATAL_FAILURE(startPage(R"(<!DOCTYPE html><html><body><canvas></canvas><script>
var log = [];
var stamps = [];
['keydown', 'keyup', 'touchstart', 'touchend', 'click'].forEach(function (t) {
  window.addEventListener(t, function (e) { stamps.push([t, e.timeStamp]); });
});
function made(make) {
  var before = performance.now(), e = make(), after = performance.now();
  return typeof e.timeStamp + ' ' + (before <= e.timeStamp && e.timeStamp <= after);
}
var first = new Event('a');
var kinds = [made(function () { return new Event('x'); }), made(function () { return new CustomEvent('y'); }),
  made(function () { return new KeyboardEvent('keydown', {key: 'a'}); }),
  made(function () { return document.createEvent('Event'); })].join(', ');
var later = new Event('b').timeStamp >= first.timeStamp;
</script></body></html>)"));
    EXPECT_EQ(eval("kinds"), "number true, number true, number true, number true");
    EXPECT_EQ(eval("later"), "true");

    // The engine's input: a key pressed and let go, a tap.
    const double before = std::atof(eval("performance.now()").c_str());
    key("a", "KeyA", 65, false);
    key("a", "KeyA", 65, true);
    const std::int64_t id = 1;
    const float x = 10, y = 10;
    context()->dispatchTouch(0, 1, &id, &x, &y);
    context()->dispatchTouch(1, 1, &id, &x, &y);
    context()->dispatchTouch(4, 1, &id, &x, &y);
    const double after = std::atof(eval("performance.now()").c_str());
    EXPECT_EQ(eval("stamps.map(function (s) { return s[0]; }).join(' ')"),
              "keydown keyup touchstart touchend click");
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, "var from = %.17g, to = %.17g;", before, after);
    const std::string inOrder =
        eval(std::string(bounds) + "var ok = true; for (var i = 0; i < stamps.length; i++) {"
                                   " ok = ok && typeof stamps[i][1] === 'number' && stamps[i][1] >= from &&"
                                   " stamps[i][1] <= to && (!i || stamps[i][1] >= stamps[i - 1][1]); } ok");
    EXPECT_EQ(inOrder, "true") << eval("JSON.stringify(stamps)") << " between " << before << " and " << after;
}

// The page's log of the window's events: type, the key, the visibility, and
// what document.hasFocus() says at each.
const char* kFocusPage = R"(<!DOCTYPE html><html><body><script>
var log = [];
function note(e) {
  log.push([e.type, e.key || '', e.type === 'visibilitychange' ? document.hidden + ' ' + document.visibilityState : '',
    'hasFocus=' + document.hasFocus()].filter(Boolean).join(' '));
}
['blur', 'focus', 'keydown', 'keyup'].forEach(function (t) { window.addEventListener(t, note); });
document.addEventListener('visibilitychange', note);
var atLoad = document.hasFocus() + ' ' + document.hidden + ' ' + document.visibilityState;
</script></body></html>)";

TEST_F(WindowFocusPage, FocusAndVisibilityReachThePageOncePerChangeWithHeldKeysLetGo) {
    ASSERT_NO_FATAL_FAILURE(startPage(kFocusPage));
    // Chromium at load: the page has the focus and is shown.
    EXPECT_EQ(eval("atLoad"), "true false visible");
    auto& app = platform::UIApplication::sharedApplication();
    auto focus = [](bool f) { platform::UIWindowLifeCycle::keyboardFocusChanged(f); };
    // As nimbo-app's delegate does: the host paused when the application
    // enters the background, resumed when it comes back.
    auto& center = platform::NotificationCenter::defaultCenter();
    bool appPauses = false;
    const auto pauseOn =
        center.addObserver(platform::kAppDidEnterBackground, nullptr, [&](const platform::Notification&) {
            if (appPauses)
                host->pause();
        });
    const auto resumeOn =
        center.addObserver(platform::kAppWillEnterForeground, nullptr, [&](const platform::Notification&) {
            if (appPauses)
                host->resume();
        });

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const std::vector<Step> steps = {
        {"a key held", [&] { key("a", "KeyA", 65, false); }, {"keydown a hasFocus=true"}},
        {"another window activated: blur, then the held key let go",
         [&] { focus(false); },
         {"blur hasFocus=false", "keyup a hasFocus=false"}},
        {"its release, come back to this window, was already heard", [&] { key("a", "KeyA", 65, true); }, {}},
        {"the window activated again", [&] { focus(true); }, {"focus hasFocus=true"}},
        {"the focus said twice is one change", [&] { focus(true); }, {}},
        // nimbo-run: minimised, the focus leaves, then the application
        // goes to the background (no pause); restored, it comes back
        // before the focus.
        {"nimbo-run minimised",
         [&] {
             focus(false);
             app.enterBackground();
         },
         {"blur hasFocus=false", "visibilitychange true hidden hasFocus=false"}},
        {"nimbo-run restored",
         [&] {
             app.becomeActive();
             focus(true);
         },
         {"visibilitychange false visible hasFocus=false", "focus hasFocus=true"}},
        {"the focus back before the window is shown waits for it",
         [&] {
             focus(false);
             app.enterBackground();
             focus(true);
         },
         {"blur hasFocus=false", "visibilitychange true hidden hasFocus=false"}},
        {"shown",
         [&] { app.becomeActive(); },
         {"visibilitychange false visible hasFocus=false", "focus hasFocus=true"}},
        // A minimise that keeps the keyboard's focus: hidden, then blur.
        {"hidden with the focus kept",
         [&] { app.enterBackground(); },
         {"visibilitychange true hidden hasFocus=true", "blur hasFocus=false"}},
        {"shown with the focus kept",
         [&] { app.becomeActive(); },
         {"visibilitychange false visible hasFocus=false", "focus hasFocus=true"}},
        // nimbo-app: the application pauses in the background and resumes
        // on its return; one blur and one focus whatever comes first.
        {"nimbo-app minimised",
         [&] {
             appPauses = true;
             focus(false);
             app.enterBackground();
         },
         {"blur hasFocus=false", "visibilitychange true hidden hasFocus=false"}},
        {"nimbo-app restored, the focus coming first",
         [&] {
             focus(true);
             app.becomeActive();
         },
         {"visibilitychange false visible hasFocus=false", "focus hasFocus=true"}},
        {"nimbo-app minimised keeping the focus",
         [&] { app.enterBackground(); },
         {"visibilitychange true hidden hasFocus=true", "blur hasFocus=false"}},
        {"nimbo-app restored",
         [&] { app.becomeActive(); },
         {"visibilitychange false visible hasFocus=false", "focus hasFocus=true"}},
        // The host's pause alone, as on a phone: blur and focus.
        {"paused", [&] { host->pause(); }, {"blur hasFocus=false"}},
        {"resumed", [&] { host->resume(); }, {"focus hasFocus=true"}},
        {"paused while the focus is elsewhere",
         [&] {
             focus(false);
             host->pause();
             focus(true);
         },
         {"blur hasFocus=false"}},
        {"resumed with the focus back", [&] { host->resume(); }, {"focus hasFocus=true"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(heard(), step.expected);
    }
    EXPECT_EQ(eval("document.hasFocus() + ' ' + document.hidden + ' ' + document.visibilityState"),
              "true false visible");
    center.removeObserver(pauseOn);
    center.removeObserver(resumeOn);
}

// A page made while the window has no focus starts without it, quietly.
TEST_F(WindowFocusPage, APageMadeWithoutTheFocusStartsWithoutIt) {
    ASSERT_NO_FATAL_FAILURE(startPage(kFocusPage));
    platform::UIWindowLifeCycle::keyboardFocusChanged(false);
    eval("location.reload()");
    ASSERT_TRUE(runUntil("typeof atLoad !== 'undefined' && log.length === 0")) << eval("log.join(',')");
    EXPECT_EQ(eval("atLoad"), "false false visible");
    platform::UIWindowLifeCycle::keyboardFocusChanged(true);
    EXPECT_EQ(heard(), (std::vector<std::string>{"focus hasFocus=true"}));
}

} // namespace
} // namespace nimbotest
