/*
 * Takes a native context through its life (build, init, tick, pause, resume, stop) and checks the
 * order of its calls, what the host is told and when a tick asks for a present. The context gets
 * its members from the shared ContextFactory, so the fixture fills the factory's slots with
 * recorders that append to one log, which the tests read back by verb. Factory, options and log
 * are process-wide: the fixture resets them for each test, and a test that changes a slot does so
 * before it builds its context.
 */
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// Entries have the form "verb member". The log sits outside the fixture because the recorders
// write to it from their constructors, with no fixture at hand.
std::vector<std::string> gLog;

// Construction and init() log different verbs, so a test can compare the order of building with
// the order of starting.
struct RecTimers : RuntimeTimers {
    RecTimers() { gLog.push_back("create timers"); }
    bool init() override {
        gLog.push_back("init timers");
        return true;
    }
    void tick(float) override { gLog.push_back("tick timers"); }
};
// One recorder serves the imageSystem, mediaSystem and sensors slots; the name given by the
// factory lambda tells their entries apart.
struct RecSystem : EmptyRuntimeSystem {
    std::string name;
    explicit RecSystem(std::string n) : name(std::move(n)) { gLog.push_back("create " + name); }
    bool init() override {
        gLog.push_back("init " + name);
        return true;
    }
    void update(float) override { gLog.push_back("update " + name); }
    void pause() override { gLog.push_back("pause " + name); }
    void resume() override { gLog.push_back("resume " + name); }
};
struct RecTouch : RuntimeTouch {
    RecTouch() { gLog.push_back("create touch"); }
    bool init() override {
        gLog.push_back("init touch");
        return true;
    }
    void frameStep() override { gLog.push_back("step touch"); }
};
struct RecTextInput : RuntimeTextInput {
    RecTextInput() { gLog.push_back("create textInput"); }
    // Logged as "init" although the call is create(): the factory has already built the object,
    // and this is its start step. start() of the network recorder is logged the same way.
    void create() override { gLog.push_back("init textInput"); }
};
struct RecDom : RuntimeDomParser {
    RecDom() { gLog.push_back("create domParser"); }
    // Logged as "stop", so that slice("stop ") shows the document going after the network has
    // stopped.
    void destroyDocument() override { gLog.push_back("stop domParser"); }
};
struct RecNetwork : RuntimeNetwork {
    RecNetwork() { gLog.push_back("create network"); }
    void start() override { gLog.push_back("init network"); }
    void pauseAll() override { gLog.push_back("pause network"); }
    void resumeAll() override { gLog.push_back("resume network"); }
    void stop() override { gLog.push_back("stop network"); }
};
struct RecImageCache : RuntimeImageCache {
    RecImageCache() { gLog.push_back("create imageCache"); }
};
struct RecSplash : RuntimeSplash {
    RecSplash() { gLog.push_back("create splash"); }
    // Starts with "splash " rather than "create ", so slice("splash ") counts these calls and
    // leaves the construction out.
    void onGameRunning() override { gLog.push_back("splash running"); }
};
// The screen context seen through the interface: a plain record of the two
// facts the present rule uses.
struct FakeScreen : RuntimeGLContext {
    bool drawn = false, owned = false;
    int presents = 0;
    void makeCurrent() override {}
    // The comma counts the call and still returns true, so the context sees a present that worked.
    bool present() override { return ++presents, true; }
    void rebind() override {}
    bool isDrawn() const override { return drawn; }
    void setDrawn(bool d) override { drawn = d; }
    bool hasOwningContext() const override { return owned; }
    void presentDrawingBuffer() override {}
};

class NativeContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        states.clear();
        // The sandbox home moves to a temporary directory before a context exists, so the debug
        // marker is looked up there and not in a real home.
        platform::Sandbox::setHome(home.path());
        saved = ContextFactory::instance();
        auto& f = ContextFactory::instance();
        // A fresh factory has empty slots, so nothing from an earlier set-up remains behind the
        // ones filled below.
        f = ContextFactory();
        f.timers = [](NativeContext&) { return std::make_unique<RecTimers>(); };
        f.imageSystem = [](NativeContext&) { return std::make_unique<RecSystem>("imageSystem"); };
        f.mediaSystem = [](NativeContext&) { return std::make_unique<RecSystem>("mediaSystem"); };
        f.sensors = [](NativeContext&) { return std::make_unique<RecSystem>("sensors"); };
        f.touchSystem = [](NativeContext&) { return std::make_unique<RecTouch>(); };
        f.textInput = [](NativeContext&) { return std::make_unique<RecTextInput>(); };
        f.domParser = [](NativeContext&) { return std::make_unique<RecDom>(); };
        f.network = [](NativeContext&) { return std::make_unique<RecNetwork>(); };
        f.imageCache = [](NativeContext&) { return std::make_unique<RecImageCache>(); };
        f.splash = [](NativeContext&) { return std::make_unique<RecSplash>(); };
        f.screenGLContext = [this](NativeContext&) {
            auto s = std::make_unique<FakeScreen>();
            // The caller owns the object; `screen` is a bare pointer to it, usable only while the
            // context made last still holds it. A further context replaces the pointer.
            screen = s.get();
            return s;
        };
        f.resetScreenMetrics = [](NativeContext&) { gLog.push_back("reset screenMetrics"); };
        f.reportState = [this](const std::string& s) { states.push_back(s); };
        // Errors go into the same list as the states, with a prefix, so one comparison covers the
        // order of both kinds of report.
        f.reportLoadError = [this](const std::string& e) { states.push_back("error " + e); };
        // Options left by an earlier test, such as runtime.mode, would change how the next context
        // starts.
        RuntimeOptions::clear();
    }
    void TearDown() override {
        // The installed lambdas capture the fixture; left in the shared factory they would outlive
        // it and write through a dead pointer.
        ContextFactory::instance() = saved;
        RuntimeOptions::clear();
    }
    // Keeps the entries that start with the prefix and cuts it off: "create " turns "create touch"
    // into "touch". The prefix carries its trailing space so that the result begins at the
    // member's name.
    std::vector<std::string> slice(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& l : gLog)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }

    nimbotest::TempDir home;
    ContextFactory saved;
    FakeScreen* screen = nullptr;
    std::vector<std::string> states;
};

} // namespace

// The two lists differ on purpose: textInput is built first but started after touch, and sensors
// is built while its init() is not called, as its recorder would have logged it.
TEST_F(NativeContextTest, MembersAreCreatedAndInitialisedInOrder) {
    iOSNativeContext ctx;
    // The context is already the current one before init(), so members built during init() can
    // find it.
    EXPECT_EQ(NativeContext::current(), &ctx);
    ctx.init();
    EXPECT_EQ(slice("create "),
              (std::vector<std::string>{"textInput", "timers", "imageSystem", "mediaSystem", "touch",
                                        "domParser", "network", "imageCache", "splash", "sensors"}));
    EXPECT_EQ(slice("init "), (std::vector<std::string>{"timers", "imageSystem", "mediaSystem", "touch",
                                                        "textInput", "network"}));
    EXPECT_EQ(gLog.front(), "create textInput");
    // The screen metrics are reset right after textInput is built and before the timers and all
    // later members are.
    EXPECT_EQ(gLog[1], "reset screenMetrics");
    EXPECT_EQ(AsyncTaskPool::workerCount(), 4u);
    ASSERT_TRUE(ctx.scriptEngine);
    EXPECT_TRUE(ctx.jsQueue);
    EXPECT_TRUE(ctx.running);
    EXPECT_EQ(ctx.state, STATE_NONE) << "a web game starts only when its page has loaded";
    EXPECT_TRUE(states.empty());
    ctx.stop(false);
    EXPECT_EQ(ctx.state, STATE_STOPPED);
    EXPECT_FALSE(AsyncTaskPool::exists());
    // The network goes before the document, and no other recorder logs a stop.
    EXPECT_EQ(slice("stop "), (std::vector<std::string>{"network", "domParser"}));
    EXPECT_TRUE(states.empty()) << "stopping tells the host nothing";
}

// Both modes bring init() straight to STATE_STARTING and report it, where a context without the
// option stays at STATE_NONE and reports nothing.
TEST_F(NativeContextTest, MiniGameModesStartBeforeTheScriptEngineExists) {
    for (const char* mode : {"1", "2"}) {
        states.clear();
        gLog.clear();
        // Set before the context is built, and set again on the second pass because stop(true)
        // clears the options.
        RuntimeOptions::set("runtime.mode", mode);
        iOSNativeContext ctx;
        ctx.init();
        EXPECT_EQ(ctx.runtimeMode, std::stoi(mode));
        EXPECT_EQ(ctx.state, STATE_STARTING);
        EXPECT_EQ(states, std::vector<std::string>{"starting"});
        // The first tick that draws to the screen makes the game running.
        EXPECT_TRUE(ctx.tick(0.016f));
        EXPECT_EQ(ctx.state, STATE_STARTING);
        // The tick before this presented but had nothing drawn, so the state stayed at starting.
        // With the flag set the next tick moves it to running, reports that once and tells the
        // splash once.
        screen->drawn = true;
        ctx.tick(0.016f);
        EXPECT_EQ(ctx.state, STATE_RUNNING);
        EXPECT_EQ(states, (std::vector<std::string>{"starting", "running"}));
        EXPECT_EQ(slice("splash ").size(), 1u);
        ctx.setState(STATE_STOPPED);
        // The message of an error state goes out through reportLoadError, unchanged, which is why
        // the last entry has the "error " prefix.
        ctx.setState(STATE_ERROR, "{\"code\":404}");
        EXPECT_EQ(states.back(), "error {\"code\":404}");
        ctx.stop(true);
    }
}

// How the rows read: a page that owns a context and is running presents only if it drew (false
// when not drawn, true when drawn). Without an owned context, STATE_NONE and STATE_RUNNING present
// even with nothing drawn. While starting, an undrawn page presents once and sets the flag, and
// with the flag already set it does not present again; drawing clears the flag and presents.
TEST_F(NativeContextTest, PresentRule) {
    struct Case {
        bool owned;
        int state;
        bool drawn;
        bool clearShown; // the last present showed only the screen's clear
        bool presents;
        bool clearShownAfter;
    };
    // Without a script onTick counts as "true" (nothing more to draw). A
    // page with no context on the screen that has drawn nothing shows its
    // clear once; any other tick forgets that the clear was shown.
    const Case cases[] = {
        {false, STATE_NONE, false, true, true, false},     {false, STATE_RUNNING, false, true, true, false},
        {true, STATE_STARTING, false, true, true, false},  {true, STATE_RUNNING, false, false, false, false},
        {true, STATE_RUNNING, true, false, true, false},   {false, STATE_STARTING, false, false, true, true},
        {false, STATE_STARTING, false, true, false, true}, {false, STATE_STARTING, true, true, true, false},
        {true, STATE_RUNNING, false, true, false, false},
    };
    iOSNativeContext ctx;
    ctx.init();
    // Without the script object no script answer enters the tick, so its result depends on the
    // fields set from the row.
    ctx.nimboNative.reset();
    for (const auto& c : cases) {
        // One context serves all rows and a tick changes its state and flags, so a row has to set
        // all four inputs again.
        screen->owned = c.owned;
        ctx.state = c.state;
        ctx.showsOnlyClear = c.clearShown;
        ctx.beginFrame();
        // Set after beginFrame(), the way a draw made during the frame would set it.
        screen->drawn = c.drawn;
        const std::string name = std::to_string(c.owned) + " " + std::to_string(c.state) + " " +
                                 std::to_string(c.drawn) + " " + std::to_string(c.clearShown);
        EXPECT_EQ(ctx.tick(0.016f), c.presents) << name;
        EXPECT_EQ(ctx.showsOnlyClear, c.clearShownAfter) << name;
    }
    ctx.stop(false);
}

TEST_F(NativeContextTest, ReloadAndPauseEndTheTickEarly) {
    iOSNativeContext ctx;
    ctx.init();
    // Owned, running and undrawn is the combination for which PresentRule expects no present, so
    // the true results below point to the early exits and not to the usual rule.
    screen->owned = true;
    ctx.state = STATE_RUNNING;
    int tasks = 0;
    AsyncTaskPool::postToMainThread([&] { ++tasks; });
    // Stores the address as the Entry option and raises reloadRequested; the address can be read
    // back after the tick.
    ctx.requestReload("http://127.0.0.1/next.html");
    gLog.clear();
    EXPECT_TRUE(ctx.tick(0.016f));
    EXPECT_EQ(tasks, 0) << "a reload request stops all work of the frame";
    EXPECT_TRUE(slice("tick ").empty());
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://127.0.0.1/next.html");

    // Nothing reloads here, so the flag is lowered by hand; otherwise the next tick would stop
    // before its tasks again.
    ctx.reloadRequested = false;
    // Queued behind the counting task that the first tick left waiting. The second tick runs both
    // in order, so `tasks` reaches 1 and then the context pauses, before the timers get their
    // turn.
    AsyncTaskPool::postToMainThread([&] { ctx.pause(); });
    gLog.clear();
    EXPECT_TRUE(ctx.tick(0.016f)) << "a task that pauses ends the tick with a present";
    EXPECT_EQ(tasks, 1);
    EXPECT_TRUE(slice("tick ").empty());
    EXPECT_EQ(slice("pause "), (std::vector<std::string>{"network", "mediaSystem"}));
    ctx.resume();
    EXPECT_TRUE(ctx.running);
    EXPECT_EQ(slice("resume "), (std::vector<std::string>{"network", "mediaSystem"}));
    ctx.stop(false);
}

// A frame runs queued tasks for its budget; what is left runs between frames
// (a task of the run loop at a time, as the loop's turn comes), each slice
// ending before the loop's next timer is due, so that neither the next
// frame nor a script timer waits. A game that runs no frames (paused) runs
// none of them until its next frame.
TEST_F(NativeContextTest, TasksAFrameLeftRunBetweenFramesAfterTheLoopsDueTimers) {
    iOSNativeContext ctx;
    ctx.init();
    std::int64_t now = 1'000'000;
    // The pool measures its budget with this clock, which moves only when a task adds to it, so
    // the slicing does not depend on the machine's speed.
    AsyncTaskPool::setClock([&] { return now; });
    std::vector<std::string> ran;
    // Each task takes 10 ms: two fill a frame's budget, one a slice's.
    auto post = [&](int count) {
        for (int i = 0; i < count; ++i)
            AsyncTaskPool::postToMainThread([&ran, &now, n = ran.size() + i] {
                now += 10'000;
                ran.push_back("task " + std::to_string(n));
            });
    };
    auto& loop = platform::RunLoop::main();
    post(5);
    ctx.tick(0.016f);
    EXPECT_EQ(ran, (std::vector<std::string>{"task 0", "task 1"}));
    // Queued after tasks 2 to 4 were left over, yet it has to run before them: a due timer goes
    // ahead of the next slice.
    loop.postAt(loop.now(), [&] { ran.push_back("timer"); });
    // Six entries are five tasks and one timer; the ten seconds only bound a failing run.
    EXPECT_TRUE(loop.runUntil([&] { return ran.size() == 6; }, std::chrono::seconds(10)));
    EXPECT_EQ(ran, (std::vector<std::string>{"task 0", "task 1", "timer", "task 2", "task 3", "task 4"}));
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadTasks(), 0u);

    // Emptied before posting, because a task takes its number from the size of `ran` at that
    // moment: numbering starts at 0 again.
    ran.clear();
    post(4);
    ctx.tick(0.016f);
    ctx.pause();
    // Turns the loop for a while with tasks 2 and 3 waiting, so that a slice running despite the
    // pause would show up in `ran`.
    loop.runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(ran, (std::vector<std::string>{"task 0", "task 1"}))
        << "a paused game runs nothing between frames";
    ctx.resume();
    ctx.tick(0.016f);
    EXPECT_TRUE(loop.runUntil([&] { return ran.size() == 4; }, std::chrono::seconds(10)));
    // The installed clock refers to the local `now`, so it is taken out before that variable goes.
    AsyncTaskPool::setClock({});
    ctx.stop(false);
}

TEST_F(NativeContextTest, StopKeepsOrClearsTheOptions) {
    for (bool clear : {false, true}) {
        RuntimeOptions::set("Entry", "http://127.0.0.1/index.html");
        RuntimeOptions::set("app.name", "game");
        iOSNativeContext ctx;
        ctx.init();
        ctx.stop(clear);
        EXPECT_EQ(RuntimeOptions::has("Entry"), !clear);
        EXPECT_EQ(RuntimeOptions::has("app.name"), !clear);
    }
}

TEST_F(NativeContextTest, EmptyFactorySlotsGiveMembersThatDoNothing) {
    // Drops the recorders that SetUp installed. The members must still exist after init(), so that
    // the context can call them without null checks; the GL context is the exception and stays
    // null.
    ContextFactory::instance() = ContextFactory();
    iOSNativeContext ctx;
    EXPECT_EQ(ctx.glContext, nullptr);
    ctx.init();
    EXPECT_TRUE(ctx.timers && ctx.imageSystem && ctx.mediaSystem && ctx.touchSystem && ctx.textInput &&
                ctx.domParser && ctx.network && ctx.imageCache && ctx.splash && ctx.sensors);
    EXPECT_TRUE(ctx.tick(0.016f));
    ctx.pause();
    ctx.resume();
    ctx.stop(true);
    EXPECT_EQ(ctx.getShared2dContext(), nullptr);
}

TEST_F(NativeContextTest, DebugModeFollowsTheMarkerDirectory) {
    {
        // Runs in its own scope, so this context is gone before the marker is made and the second
        // one is built.
        iOSNativeContext ctx;
        ctx.init();
        EXPECT_FALSE(ctx.debugMode);
        ctx.stop(false);
    }
    std::filesystem::create_directories(platform::Sandbox::documents() / "nimbo_internal");
    std::string workDir;
    // Installed before the context is built; it captures the path that debug mode passes on, the
    // games directory under the documents.
    ContextFactory::instance().setWorkDirectory = [&](NativeContext&, const std::string& d) { workDir = d; };
    iOSNativeContext ctx;
    ctx.init();
    EXPECT_TRUE(ctx.debugMode);
    EXPECT_EQ(workDir, (platform::Sandbox::documents() / "games").string());
    ctx.stop(false);
    // The log level is process-wide and outlives the context, so it is set back for the tests that
    // follow.
    Logger::setMinLevel(LOG_WARNING);
}
