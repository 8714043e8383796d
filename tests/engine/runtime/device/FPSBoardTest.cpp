// The frame-rate board: its layout rule, its label texts and colours, the
// log panel's expiry by the panel clock, and the board drawn over a running
// game (pixels read back from the game's presented frame).
#include "engine/runtime/device/FPSBoard.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/x11/UIOverlayHost.h"

#include "engine/services/textinput/GameScriptFixture.h"

#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <cstdlib>
#include <fstream>

using namespace nimbo;
using platform::CGRect;
using platform::UIColor;

namespace {

// The board is one shared object that hangs its labels on the view passed to it. TearDown destroys
// it while the fixture's view still exists, because members go only after TearDown.
class FPSBoardTest : public ::testing::Test {
protected:
    void TearDown() override {
        FPSBoardIos::destroy();
        RuntimeOptions::clear();
    }
    std::shared_ptr<platform::UIView> view = std::make_shared<platform::UIView>(CGRect(0, 0, 667, 375));
};

TEST_F(FPSBoardTest, SizesFollowTheSuperviewHeight) {
    const struct {
        double height;
        double width, unit;
        float font;
    } cases[] = {{375, 120, 12, 9}, {450, 150, 15, 12}, {300, 100, 10, 7.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        view->setFrame(CGRect(0, 0, 600, c.height));
        FPSBoardIos::initWithEnabled(true, view.get());
        // Fetched anew in each round, because the init call above replaces the board and an older
        // pointer would dangle.
        FPSBoardIos* b = FPSBoardIos::instance();
        ASSERT_NE(b, nullptr);
        // The parts stack downwards: at height 375 the rates take 0 to 24, the version 24 to 36,
        // and the log starts at 36.
        EXPECT_EQ(b->fpsLabel()->frame(), CGRect(0, 0, c.width, 2 * c.unit));
        EXPECT_EQ(b->versionLabel()->frame(), CGRect(0, 2 * c.unit, c.width, c.unit));
        EXPECT_FLOAT_EQ(b->fontSize(), c.font);
        EXPECT_EQ(b->log()->label()->frame().origin.y, 3 * c.unit);
        EXPECT_EQ(b->versionLabel()->text(), "[1.1.2.24082931]");
    }
    // A replacement takes the old board's views off; disabling keeps the board.
    EXPECT_EQ(view->subviews().size(), 3u);
    // Three labels after three rounds shows that the earlier boards took theirs off. Destroying
    // the board is what clears the view.
    FPSBoardIos::initWithEnabled(false, view.get());
    EXPECT_NE(FPSBoardIos::instance(), nullptr);
    FPSBoardIos::destroy();
    EXPECT_TRUE(view->subviews().empty());
}

TEST_F(FPSBoardTest, LabelShowsRatesAndDrawCallsInTheirColours) {
    // Set before the board is built. With a framework version present, the version label shows two
    // bracketed parts instead of one.
    RuntimeOptions::set("nimbo.frameworkVersion", "2.0");
    FPSBoardIos::initWithEnabled(true, view.get());
    FPSBoardIos* b = FPSBoardIos::instance();
    EXPECT_EQ(b->versionLabel()->text(), "[1.1.2][2.0]");
    const UIColor orange{1, 0.5, 0, 1}, yellow{1, 1, 0, 1};
    const struct {
        // A first value of -1 is left out of the text, giving "FPS: 60" instead of a pair. With
        // two values the colour depends on both: 60 and 60 is white, 50 and 40 yellow, 50 and 50
        // orange.
        int a, b, draws;
        const char* text;
        UIColor colour;
    } cases[] = {
        {-1, 60, 12, "FPS: 60\nDraw: 12", orange},
        {60, 60, 3, "FPS: 60 / 60\nDraw: 3", UIColor::whiteColor()},
        {50, 40, 3, "FPS: 50 / 40\nDraw: 3", yellow},
        {50, 50, 3, "FPS: 50 / 50\nDraw: 3", orange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        b->updateFPS(c.a, c.b, c.draws);
        EXPECT_EQ(b->fpsLabel()->text(), c.text);
        EXPECT_EQ(b->fpsLabel()->textColor(), c.colour);
    }
    FPSBoardIos::onNativeRenderInitialized();
    EXPECT_EQ(b->fpsLabel()->backgroundColor(), (UIColor{0, 1, 0, 0.25}));
}

// Lines leave by the panel's own clock, which moves only through update(), so the test decides
// when 30 seconds have gone by.
TEST_F(FPSBoardTest, LogLinesExpireByThePanelClockAndWaitForRoom) {
    FPSBoardIos::initWithEnabled(true, view.get());
    FPSLog* log = FPSBoardIos::instance()->log();
    FPSBoard::sendLog("first error", 2);
    // A null message is dropped: the shown count stays at 1.
    FPSBoardIos::sendFpsLog(nullptr, 0);
    EXPECT_EQ(log->shownCount(), 1);
    EXPECT_EQ(log->label()->text(), "first error\n");
    EXPECT_EQ(log->label()->attributedText().runs[0].color, UIColor::redColor());
    // A frame time of 5 s counts as one second.
    log->update(5);
    EXPECT_EQ(log->seconds(), 1);
    // Sent when the clock stands at 1, one second after the first line, so it outlives that line
    // in the steps below.
    FPSBoard::sendLog("second", 0);
    // Brings the clock from 1 to 29, the last second at which both lines are still there.
    for (int i = 0; i < 28; ++i)
        log->update(1);
    EXPECT_EQ(log->entryCount(), 2u);
    log->update(1); // 30 s after the first line
    EXPECT_EQ(log->entryCount(), 1u);
    EXPECT_EQ(log->label()->text(), "second\n");
    // A line taller than the free room waits, and so do the lines behind it.
    std::string tall;
    for (int i = 0; i < 200; ++i)
        tall += "line\n";
    // 200 lines cannot fit under the labels of a view 375 high. The entry is kept but not shown,
    // so the count of entries rises to 3 while one stays visible.
    FPSBoard::sendLog(tall, 1);
    // Short enough to fit, but it may not overtake the tall entry; the log keeps the order of
    // sending.
    FPSBoard::sendLog("after", 0);
    EXPECT_EQ(log->shownCount(), 1);
    EXPECT_EQ(log->entryCount(), 3u);
    EXPECT_EQ(log->label()->text(), "second\n");
}

class FPSBoardGame : public nimbotest::GameScriptFixture {};

TEST_F(FPSBoardGame, BoardIsDrawnOverTheRunningGameAndGameStartedIsSentOnce) {
    recordEvents({"@nimboGameStarted"}, "(", ")");
    auto window = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
    controller = std::make_shared<platform::UIViewController>();
    controller->setView(host->createEAGLView());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    script() = "var x = 1;";
    // The game-started event is guarded by a process-wide flag; without the reset a game in an
    // earlier test could have used it up.
    resetGameStartedForTesting();
    ASSERT_TRUE(host->initWithViewController(controller));
    // Switched on between setting up the host and starting the game, so the board is there when
    // the script sends its log lines.
    player()->setFPSBoardEnable(true);
    host->startGame("game.js");
    platform::UIView::runPendingLayout();
    auto view = player()->eaglView();
    view->setOverlayHole(true);
    platform::UIOverlayHost overlay(window, view->layer(), false);
    evalScript("nimbo_native.sendFpsLog('hello from the game', 0); nimbo_native.sendFpsLog('an error', 2);");
    for (int i = 0; i < 3; ++i) {
        AsyncTaskPool::postToMainThread([] {
            glClearColor(0.1f, 0.2f, 0.6f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        });
        frames(1);
    }
    ASSERT_NE(FPSBoardIos::instance(), nullptr);
    // A second of 60 presented frames, on the counter's own time line.
    FpsTime t = FpsCounter::monotonicNow();
    // Moves the made-up time ten seconds ahead of the frames just presented, so these cannot fall
    // into the second being measured.
    t.sec += 10;
    // 62 updates make 61 steps of 16667 microseconds, about 1.017 s in all: just enough to
    // complete one second of counting.
    for (int i = 0; i <= 61; ++i) {
        context()->presentCounter.update(t);
        t.usec += 16667;
        // Carries into the seconds, so the microseconds stay below a million.
        if (t.usec >= 1000000) {
            t.usec -= 1000000;
            ++t.sec;
        }
    }
    ASSERT_GE(context()->presentCounter.getFps(), 1);
    FPSBoard::update(*context());
    // The second update has to leave the event list alone: one entry is expected after drain() has
    // delivered what was queued.
    FPSBoard::update(*context());
    drain();
    EXPECT_EQ(events, std::vector<std::string>{"@nimboGameStarted(-1)"});
    EXPECT_EQ(FPSBoardIos::instance()->fpsLabel()->text().rfind("FPS: ", 0), 0u);
    EXPECT_EQ(FPSBoardIos::instance()->log()->label()->text(), "hello from the game\nan error\n");
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, w, h));
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    // The board's corner is tinted red over the blue game; far from it the
    // game shows alone (tolerance: 30 levels for the translucent tint).
    EXPECT_GT(at(2, 2)[0], at(w - 2, h - 2)[0] + 30);
    // The clear colour's blue of 0.6 is 153 of 255. The corner opposite the board must show it
    // nearly unchanged, so the tint does not reach that far.
    EXPECT_NEAR(at(w - 2, h - 2)[2], 153, 2);
    if (const char* dir = std::getenv("NIMBO_SCREENSHOT_DIR")) {
        std::size_t length = 0;
        std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), w, h, &length, 4);
        std::ofstream(std::string(dir) + "/fps-board-over-game.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png), static_cast<std::streamsize>(length));
        std::free(png);
    }
    // A failed request is an error line too (nothing listens on port 1).
    evalScript(
        "var failed = 0; nimbo_native.loadResource('http://127.0.0.1:1/x.png', 'GET', '{}', '', false, "
        "{onError: function () { failed++; }, onTimeout: function () { failed++; }}, 3000);");
    // The request fails later, on the loop, so the test pumps until then. Either callback counts,
    // as a refused port may report an error or a timeout.
    ASSERT_TRUE(pumpUntil([&] { return evalScript("failed") == "1"; }));
    EXPECT_NE(FPSBoardIos::instance()->log()->label()->text().find("Network Error: http://127.0.0.1:1/x.png"),
              std::string::npos);
    // The player's destroy takes the board with it.
    destroyHost();
    EXPECT_EQ(FPSBoardIos::instance(), nullptr);
}

} // namespace
