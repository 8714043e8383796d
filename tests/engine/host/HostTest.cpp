// The engine host driven as the application drives it, on real EGL (Mesa,
// headless) with the display link stepped frame by frame.
#include "engine/graphics/gl/GLContext.h"
#include "engine/host/NimboNativeIOS.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/EvalText.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/net/Reachability.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "support/StillTaskClock.h"
#include "support/host/HostFixture.h"

#include <JavaScriptCore/JavaScript.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace nimbo;
using Options = std::map<std::string, std::string>;

namespace {

// Runs a script and hands back text, so a test can compare the answer with one EXPECT_EQ. With no
// context, engine or script context the answer is "<no script>", and a script that throws gives
// "<exception>", so both show up as plain mismatches.
std::string evalString(NativeContext* ctx, const char* source) {
    if (!ctx || !ctx->scriptEngine || !ctx->scriptEngine->context())
        return "<no script>";
    const nimbotest::EvalText r = nimbotest::evalText(ctx->scriptEngine->context(), source, nullptr, 0);
    return r.threw ? "<exception>" : r.text;
}

// Collects what is logged at ERROR level while the object lives. The hook captures this, so the
// object must stay where it was made, and the destructor takes the hook out before lines goes
// away.
struct ErrorLines {
    std::vector<std::string> lines;
    ErrorLines() {
        Logger::setConsoleHook([this](const char* level, const char* text) {
            if (std::string(level) == "ERROR")
                lines.push_back(text);
        });
    }
    ~ErrorLines() { Logger::setConsoleHook({}); }
};

class HostTest : public nimbotest::HostFixture {
protected:
    // Starts the game and then runs layout by hand, since the headless frame test reads the
    // layer's pixel size straight afterwards.
    void startGame(const std::string& url = "http://127.0.0.1/game/index.html") {
        host->startGame(url);
        platform::UIView::runPendingLayout(); // the drawable gets its storage
    }
    // n counts display refreshes, not engine ticks: with an interval of two refreshes per tick,
    // frame(4) runs two ticks. Layout runs once, after the last refresh.
    void frame(int n = 1) {
        platform::DisplayLink::stepRefresh(n);
        platform::UIView::runPendingLayout();
    }
    // Reads the keys into one map that can be compared whole. A key that is not set reads as
    // "<absent>", which keeps it apart from one set to empty text, as preloadPath is by default.
    Options options(std::initializer_list<const char*> keys) {
        Options out;
        for (const char* k : keys)
            out[k] = RuntimeOptions::get(k, "<absent>");
        return out;
    }
};

} // namespace

// Settings made on the config before binding must come out as text options once the game starts.
// The flags do not share one text form: nativeRender and nativeGLBatch read YES or NO, transparent
// reads 0 or 1.
TEST_F(HostTest, ConfigBecomesRuntimeOptions) {
    struct Case {
        std::function<void(NimboNativeConfig&)> change;
        Options expected;
    };
    const Case cases[] = {
        {[](NimboNativeConfig&) {},
         {{"fps.logTime", "30"},
          {"nativeRender", "YES"},
          {"nativeGLBatch", "NO"},
          {"loadingTimeout", "0"},
          {"transparent", "0"},
          {"preloadPath", ""}}},
        {[](NimboNativeConfig& c) {
             c.fpsLogTime = 5;
             // The sense turns round on the way: disableNativeRender set to true gives
             // nativeRender "NO".
             c.disableNativeRender = true;
             c.enableGLBatch = true;
             // The option is a thousand times the config value, so 5 here is expected as "5000",
             // while the default stays "0".
             c.loadingTimeout = 5;
             c.transparentGameView = true;
             c.preloadPath = "/tmp/preload";
         },
         {{"fps.logTime", "5"},
          {"nativeRender", "NO"},
          {"nativeGLBatch", "YES"},
          {"loadingTimeout", "5000"},
          {"transparent", "1"},
          {"preloadPath", "/tmp/preload"}}},
    };
    for (const auto& c : cases) {
        // The fixture's own host serves the first case. The loop resets it at the end of each
        // case, so the next one needs a new host.
        if (!host)
            host = std::make_unique<NimboNativeIOS>();
        // A copy taken before the change. In the second case it also shows that nothing set on the
        // first host carries over to a new one.
        const NimboNativeConfig defaults = host->config();
        EXPECT_TRUE(defaults.showFPS);
        EXPECT_FALSE(defaults.useCutout || defaults.clearCache);
        c.change(host->config());
        bind();
        startGame("http://127.0.0.1/a.html");
        EXPECT_EQ(options({"fps.logTime", "nativeRender", "nativeGLBatch", "loadingTimeout", "transparent",
                           "preloadPath"}),
                  c.expected);
        EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://127.0.0.1/a.html");
        EXPECT_TRUE(RuntimeOptions::has("app.name"));
        EXPECT_TRUE(player()->rtRootView()->fpsBoardEnabled()) << "showFPS is on by default";
        // destroy() comes before reset() so that the options of this case are dropped and cannot
        // answer for the next one.
        host->destroy();
        host.reset();
    }
}

// Options stored before the start are merged into the runtime options, but the start address and
// the config win over them: the stored Entry gives way to the URL, and the stored transparent "2"
// to the config's "0". After the first start neither a stored option nor a second startGame
// changes anything.
TEST_F(HostTest, StartGameMergesStoredOptionsOnce) {
    ErrorLines errors;
    // The value comes first and the key second.
    host->setOption("stored-entry", "Entry");
    host->setOption("2", "transparent");
    host->setOption("en", "systemLanguage");
    host->setOption("zh", "systemLanguage"); // replaces
    // The cast picks the text overload, since a bare nullptr would convert to a view pointer as
    // well.
    host->setOption(static_cast<const char*>(nullptr), "encKey");
    auto console = std::make_shared<platform::UIView>();
    // A view under a view key is accepted without an error line, yet it is kept out of the text
    // options, as the count of 0 below shows.
    host->setOption(console, "jsConsole.view");
    host->setOption("text", "view.childView");
    EXPECT_EQ(errors.lines.size(), 2u) << "a null value and a text for a view key are refused";
    // Fatal on failure, because the next lines dereference the result.
    ASSERT_TRUE(host->storedOptions());
    EXPECT_EQ(host->storedOptions()->count("jsConsole.view"), 0u);
    EXPECT_EQ(host->storedOptions()->count("encKey"), 0u);
    bind();
    startGame("http://127.0.0.1/first.html");
    EXPECT_EQ(options({"Entry", "transparent", "systemLanguage", "encKey", "jsConsole.view"}),
              (Options{{"Entry", "http://127.0.0.1/first.html"},
                       {"transparent", "0"},
                       {"systemLanguage", "zh"},
                       {"encKey", "<absent>"},
                       {"jsConsole.view", "<absent>"}}));
    // Kept so that the second start can be shown to leave the running context in place.
    auto* first = context();
    host->setOption("late", "systemLanguage");
    host->startGame("http://127.0.0.1/second.html");
    EXPECT_EQ(context(), first);
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://127.0.0.1/first.html");
    EXPECT_EQ(RuntimeOptions::get("systemLanguage", ""), "zh");
}

// Follows one posted draw from the task queue to the presented pixels, then checks that the next
// drawn frame starts from a cleared screen.
TEST_F(HostTest, HeadlessFramePresentedAndReadBack) {
    // This is about which tick draws the posted work.
    nimbotest::StillTaskClock stillClock;
    bind();
    startGame();
    auto* ctx = context();
    ASSERT_TRUE(ctx && ctx->glContext);
    auto* gl = static_cast<GLContextIOS*>(ctx->glContext.get());
    auto view = player()->eaglView();
    const int w = view->layer()->pixelWidth(), h = view->layer()->pixelHeight();
    // An empty drawable would leave no centre pixel to index further down, so the test stops here.
    ASSERT_GT(w, 0);
    EXPECT_EQ(gl->width, w);
    EXPECT_EQ(gl->height, h);

    // Work handed to the main thread draws in the next tick.
    AsyncTaskPool::postToMainThread([] {
        glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    });
    // Read before the tick, so the check is that one refresh gives exactly one frame, whatever the
    // count was.
    const auto frames = ctx->frameCount;
    frame();
    EXPECT_EQ(ctx->frameCount, frames + 1);
    EXPECT_EQ(view->layer()->presentCount(), 1u);
    std::vector<std::uint8_t> px;
    int rw = 0, rh = 0;
    // The reads below index into px by w and h, so a failed read or another size has to end the
    // test.
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, rw, rh));
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    // Four bytes a pixel, rows without padding. In a 4 x 2 picture the centre would be pixel 1 * 4
    // + 2 = 6, at byte 24.
    const std::uint8_t* centre = &px[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4];
    EXPECT_EQ(centre[0], 0);
    // 0.5 of 255 is 127.5, which may be stored as 127 or 128; a tolerance of 1 takes either.
    EXPECT_NEAR(centre[1], 128, 1);
    EXPECT_EQ(centre[2], 255);

    // After a presented frame the screen is cleared before the next one
    // (one that draws: a frame that draws nothing shows nothing new).
    AsyncTaskPool::postToMainThread([ctx] { ctx->glContext->setDrawn(true); });
    frame();
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, rw, rh));
    // The + 2 picks the blue byte. It was 255 in the frame before, and the posted task only marked
    // the frame as drawn, so a 0 can only come from the clear.
    EXPECT_EQ(px[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4 + 2], 0);
}

// Pauses are counted: the game runs again when as many resumes have come, and the script hears
// only of the pause that takes the count up from zero.
TEST_F(HostTest, PauseAndResumeNest) {
    struct Case {
        const char* calls; // p = pause, r = resume
        bool running;
        int pausesSeen; // outermost pauses that reached the script
    };
    // In "pprrrp" the count goes 1, 2, 1, 0, stays 0 at the extra resume, then 1. The game ends
    // paused and the script has seen two pauses. If the extra resume took the count below zero,
    // the last pause would not stop the game.
    const Case cases[] = {
        {"p", false, 1},    {"pr", true, 1},      {"ppr", false, 1}, {"pprr", true, 1},
        {"pprrr", true, 1}, {"pprrrp", false, 2}, {"r", true, 0},    {"rp", false, 1},
    };
    bind();
    host->pause(); // before startGame: ignored, does not count
    startGame();
    for (const auto& c : cases) {
        auto* ctx = context();
        ASSERT_TRUE(ctx);
        // Every case has to start from zero. For the first case this also shows that the pause()
        // made before startGame() was not kept.
        ASSERT_EQ(ctx->pauseCount, 0);
        // Puts a counter in place of the script's onPause and sets it back to 0 for this case. The
        // final 'ok' shows that both statements ran.
        ASSERT_EQ(
            evalString(
                ctx,
                "nimbo_native.onPause = function() { globalThis.pauses = (globalThis.pauses || 0) + 1; };"
                "globalThis.pauses = 0; 'ok'"),
            "ok");
        for (const char* p = c.calls; *p; ++p)
            (*p == 'p') ? host->pause() : host->resume();
        EXPECT_EQ(ctx->running, c.running) << c.calls;
        EXPECT_EQ(evalString(ctx, "String(globalThis.pauses)"), std::to_string(c.pausesSeen)) << c.calls;
        // Takes back the pauses a case left over, one for "ppr", so that the next case starts with
        // a running game.
        while (ctx->pauseCount > 0)
            host->resume();
    }
    // A paused game runs no frame.
    host->pause();
    const auto frames = context()->frameCount;
    frame(3);
    EXPECT_EQ(context()->frameCount, frames);
    host->resume();
    frame();
    // One frame and no more: the three refreshes that passed during the pause are not made up for.
    EXPECT_EQ(context()->frameCount, frames + 1);
}

// A call made before the start is dropped. One made after it waits in a queue, and the script gets
// it in the next tick rather than inside callExternalInterface().
TEST_F(HostTest, ExternalCallsReachTheScriptInTheNextTickOnlyAfterStart) {
    bind();
    host->callExternalInterface("early", "ignored");
    startGame();
    auto* ctx = context();
    ASSERT_EQ(evalString(ctx, "nimbo_native.invokeCallback = function(m) { globalThis.got = (globalThis.got "
                              "|| '') + m; }; 'ok'"),
              "ok");
    // If the early call had been queued, this tick would deliver it to the function just
    // installed, and got would no longer be undefined.
    frame();
    EXPECT_EQ(evalString(ctx, "String(globalThis.got)"), "undefined");
    host->callExternalInterface("N2J_PLATFORM_PAY", "[]");
    EXPECT_EQ(evalString(ctx, "String(globalThis.got)"), "undefined");
    frame();
    const std::string got = evalString(ctx, "String(globalThis.got)");
    // Only the name is looked for, so the test does not depend on how the message wraps it.
    EXPECT_NE(got.find("N2J_PLATFORM_PAY"), std::string::npos) << got;
    EXPECT_EQ(got.find("early"), std::string::npos);
}

// A reload replaces the context and its script state, while the stored options and the host
// functions stay until destroy().
TEST_F(HostTest, ReloadKeepsOptionsAndHostFunctions) {
    host->setExternalInterface("@onState", [](const std::string&) {});
    host->setOption("zh", "systemLanguage");
    bind();
    startGame("http://127.0.0.1/a.html");
    auto* first = context();
    // The marker lives in the old script context's global object, so finding it undefined later
    // proves that the script context is a new one.
    ASSERT_EQ(evalString(first, "globalThis.marker = 'old'"), "old");
    // This only asks for the reload; the next tick carries it out. From then on first must not be
    // dereferenced.
    first->requestReload("http://127.0.0.1/b.html");
    frame();
    auto* second = context();
    ASSERT_TRUE(second);
    // A new context with a new script context (the allocator may reuse the address).
    EXPECT_EQ(evalString(second, "String(globalThis.marker)"), "undefined");
    EXPECT_EQ(NativeContext::current(), second);
    EXPECT_TRUE(second->running);
    EXPECT_FALSE(second->reloadRequested);
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://127.0.0.1/b.html");
    EXPECT_EQ(RuntimeOptions::get("systemLanguage", ""), "zh");
    EXPECT_TRUE(ExternalInterface::isRegistered("@onState"));
    EXPECT_EQ(player()->eaglView()->getCtx(), second);
    frame();
    // The count is 1 after the second tick, so the tick that did the reload ran no frame of the
    // new context.
    EXPECT_EQ(second->frameCount, 1u);
    EXPECT_GE(player()->eaglView()->layer()->presentCount(), 1u);

    host->destroy();
    EXPECT_FALSE(RuntimeOptions::has("systemLanguage"));
    EXPECT_FALSE(ExternalInterface::isRegistered("@onState"));
    EXPECT_FALSE(NimboNativePlayer_ios::hasInstance());
}

TEST_F(HostTest, AnInactiveApplicationRunsNoFrameAndDefersTheReload) {
    bind();
    startGame();
    auto* ctx = context();
    ASSERT_EQ(evalString(ctx, "globalThis.marker = 'old'"), "old");
    auto& app = platform::UIApplication::sharedApplication();
    app.resignActive();
    // Asked for while the application is inactive, so it has to wait through the three refreshes
    // below.
    ctx->requestReload("");
    frame(3);
    EXPECT_EQ(context(), ctx);
    EXPECT_EQ(ctx->frameCount, 0u);
    EXPECT_EQ(evalString(ctx, "globalThis.marker"), "old");
    app.becomeActive();
    frame();
    // The context is fetched again here, because the tick above has replaced the one ctx points
    // to.
    EXPECT_EQ(evalString(context(), "String(globalThis.marker)"), "undefined");
}

TEST_F(HostTest, AnimationIntervalSetsRefreshesPerTick) {
    bind();
    startGame();
    auto* ticker = player()->getDirectorCaller();
    player()->setAnimationInterval(1.0 / 30);
    // A thirtieth of a second spans two refreshes, so the four refreshes below give two frames.
    EXPECT_EQ(ticker->interval(), 2);
    frame(4);
    EXPECT_EQ(context()->frameCount, 2u);
    player()->setAnimationInterval(1.0 / 40);
    // A fortieth of a second is one and a half refreshes by the same measure; the part is dropped,
    // leaving one.
    EXPECT_EQ(ticker->interval(), 1);
}

// The low state has hysteresis: a warning sets it, half of the memory in use does not yet clear
// it, and 0.39 does. No frame is stepped between the checks, so lowMemory() itself has to look at
// the usage.
TEST_F(HostTest, MemoryWarningSetsLowMemoryUntilUsageFalls) {
    bind();
    startGame();
    double used = 1.0;
    MemoryUsageInfo::setUsedMemorySource([&] { return used; });
    auto* monitor = player()->memoryUsageInfo();
    EXPECT_FALSE(monitor->lowMemory());
    platform::UIApplication::sharedApplication().receiveMemoryWarning();
    // Raised before the first read after the warning, since a read at low usage would clear the
    // state at once.
    used = monitor->totalMemory(); // all of it
    EXPECT_TRUE(monitor->lowMemory());
    EXPECT_TRUE(monitor->lowMemory());
    used = 0.5 * monitor->totalMemory();
    EXPECT_TRUE(monitor->lowMemory());
    used = 0.39 * monitor->totalMemory();
    EXPECT_FALSE(monitor->lowMemory());
    // The source holds a reference to the local used, so it must be taken out before the test
    // returns.
    MemoryUsageInfo::setUsedMemorySource({});
}

TEST_F(HostTest, TheFrameRateBoardFollowsItsArgument) {
    bind();
    startGame();
    host->setFPSBoardEnable(false);
    EXPECT_FALSE(player()->rtRootView()->fpsBoardEnabled());
    host->setFPSBoardEnable(true);
    EXPECT_TRUE(player()->rtRootView()->fpsBoardEnabled());
}

// No call on a destroyed host may bring the player back, which is why hasInstance() is asked again
// after all of them.
TEST_F(HostTest, ADestroyedHostIgnoresLaterCalls) {
    bind();
    startGame();
    host->destroy();
    EXPECT_FALSE(NimboNativePlayer_ios::hasInstance());
    host->pause();
    host->resume();
    host->callExternalInterface("N2J_X", "{}");
    host->setFPSBoardEnable(true);
    host->startGame("http://127.0.0.1/again.html");
    host->destroy(); // a second destroy only warns
    EXPECT_FALSE(NimboNativePlayer_ios::hasInstance()) << "no player is brought back";
    EXPECT_EQ(host->getNetworkState(), "");
}

TEST_F(HostTest, NetworkStateFollowsReachabilityAndReportsChanges) {
    bind();
    std::vector<std::string> reported;
    host->setNetworkStatusChangeCallback([&](const std::string& state) { reported.push_back(state); });
    // Forced first so that the step to WiFi below is a change that has to be reported.
    platform::Reachability::forceStatus(platform::NetworkStatus::NotReachable);
    EXPECT_TRUE(pumpUntil([&] { return host->getNetworkState() == "NotReachable"; }));
    platform::Reachability::forceStatus(platform::NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(pumpUntil([&] { return !reported.empty() && reported.back() == "ReachableViaWiFi"; }));
    EXPECT_EQ(host->getNetworkState(), "ReachableViaWiFi");
    // The forced status is set through a static call and would outlast this test, so it is lifted
    // here.
    platform::Reachability::forceStatus(std::nullopt);
}

TEST_F(HostTest, NetworkCallbackGoesWithTheFacadeThatSetIt) {
    bind();
    int calls = 0;
    {
        // A second facade over the same player, dropped without destroy():
        // its callback must not outlive it.
        auto other = std::make_unique<NimboNativeIOS>();
        auto owner = std::make_shared<int>(0);
        other->setNetworkStatusChangeCallback([&calls, weak = std::weak_ptr<int>(owner)](const std::string&) {
            ++calls;
            EXPECT_FALSE(weak.expired()) << "callback ran after its owner went";
        });
        // Dropped while owner still lives. The callback holds only a weak pointer, so a late call
        // would be counted and would also find its owner gone.
        other.reset();
    }
    platform::Reachability::forceStatus(platform::NetworkStatus::NotReachable);
    EXPECT_TRUE(pumpUntil([&] { return host->getNetworkState() == "NotReachable"; }));
    platform::Reachability::forceStatus(platform::NetworkStatus::ReachableViaWiFi);
    // Waiting until host has seen both changes gives a leftover callback its chance to run before
    // calls is checked.
    EXPECT_TRUE(pumpUntil([&] { return host->getNetworkState() == "ReachableViaWiFi"; }));
    platform::Reachability::forceStatus(std::nullopt);
    EXPECT_EQ(calls, 0);
}

TEST_F(HostTest, BindingMakesTheEnginesOwnWindowWhenThereIsNone) {
    auto& app = platform::UIApplication::sharedApplication();
    // The engine makes its window only when there is none, so a window left by another test would
    // make the checks below meaningless.
    ASSERT_TRUE(app.windows().empty());
    bind();
    auto window = host->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(window->backgroundColor(), platform::UIColor::clear());
    EXPECT_EQ(window->rootViewController(), controller);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(host->getRootViewController(), controller);
    EXPECT_EQ(host->getRuntimeVersion(), "1.1.2");
    EXPECT_EQ(NimboNativePlayer_ios::getRuntimeVersion(1), "24082931");

    // A controller already in a window keeps it; no second window is made.
    host->destroy();
    host = std::make_unique<NimboNativeIOS>();
    auto other = std::make_shared<platform::UIViewController>();
    window->setRootViewController(other);
    ASSERT_TRUE(host->initWithViewController(other));
    // With the controller already in a window, the host makes none and has none to give.
    EXPECT_EQ(host->window(), nullptr);
}

// With EGL unusable the host reports failure and nothing crashes. Run in a
// child process, since the EGL display is chosen once per process.
TEST(HostWithoutEGL, FailsCleanly) {
    if (std::getenv("NIMBO_HOST_TEST_NO_EGL")) {
        nimbotest::TempDir home;
        platform::Sandbox::setHome(home.path());
        NimboNativeIOS host;
        auto controller = std::make_shared<platform::UIViewController>();
        controller->view()->addSubview(host.createEAGLView());
        EXPECT_FALSE(host.initWithViewController(controller));
        host.startGame("http://127.0.0.1/index.html");
        EXPECT_FALSE(host.gameStarted());
        host.pause();
        host.resume();
        platform::DisplayLink::stepRefresh(2);
        host.destroy();
        return;
    }
    // Everything the child needs is made before the fork: a child of a
    // process with threads must not allocate before it execs.
    std::vector<std::string> env = {"NIMBO_HOST_TEST_NO_EGL=1",
                                    "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json",
                                    "__EGL_VENDOR_LIBRARY_DIRS=/nonexistent"};
    // The inherited vendor settings are left out so that the two made above are the only ones. 21
    // is the length of the prefix.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "__EGL_VENDOR_LIBRARY_", 21) != 0)
            env.emplace_back(*e);
    // These pointers lead into the strings of env, so env must not change from here on. execve
    // needs the null at the end.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[4096];
    // readlink writes no terminator, so one byte is held back for the zero set below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    char filter[] = "--gtest_filter=HostWithoutEGL.FailsCleanly";
    char* argv[] = {self, filter, nullptr};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child calls nothing but execve and _exit, which are both allowed after a fork in a
    // process with threads.
    if (pid == 0) {
        execve(self, argv, envp.data());
        // Reached only when execve fails. The status 4 then fails the parent's check for 0.
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
