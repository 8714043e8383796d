// The demo games under examples/ as the engine host runs them headless, the
// display link stepped by hand and the presented frame read back. The web
// game's files are served from a loopback HTTP server; its frame must show
// the crate (from an image) spinning in the offscreen panel (a framebuffer's
// texture) in the middle of the theme's background. The engine's own demo
// script must show its triangle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/NimboEAGLView.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/HangLimit.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

using namespace nimbo;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Rgb {
    int r, g, b;
};

class DemoGame : public nimbotest::HostFixture {
protected:
    void TearDown() override {
        HostFixture::TearDown();
        if (savedLaunch)
            ContextFactory::instance().launch = *savedLaunch;
    }
    // Runs frames until a presented one, read into `px`, `w` and `h`,
    // satisfies `shows`; false on the hang limit, with the last frame
    // presented in `px`. Every frame is looked at, so the wait ends at the
    // first that shows the state, however many frames the page's loads take
    // on a busy machine.
    bool presentUntil(std::vector<std::uint8_t>& px, int& w, int& h, const std::function<bool()>& shows) {
        auto view = NimboNativePlayer_ios::getInstance()->eaglView();
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t seen = view->layer()->presentCount();
        while (!nimbotest::hangLimitPassed(start)) {
            frame();
            if (view->layer()->presentCount() == seen)
                continue;
            seen = view->layer()->presentCount();
            if (view->layer()->readPresentedPixels(px, w, h) && w > 0 && shows())
                return true;
        }
        return false;
    }
    void frame() {
        platform::DisplayLink::stepRefresh(1);
        platform::UIView::runPendingLayout();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }

    nimbotest::HttpServer server;
    std::optional<ContextFactory::Hook> savedLaunch;
};

// Within `tolerance` per channel of the expected colour.
::testing::AssertionResult near(const std::uint8_t* px, Rgb want, int tolerance) {
    if (std::abs(px[0] - want.r) <= tolerance && std::abs(px[1] - want.g) <= tolerance &&
        std::abs(px[2] - want.b) <= tolerance && px[3] == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << "," << int(px[3])
           << " is not " << want.r << "," << want.g << "," << want.b;
}

} // namespace

TEST_F(DemoGame, HeadlessFrameShowsTheSpinningCrateInTheOffscreenPanel) {
    for (const char* name : {"index.html", "game.js", "sprite.js", "assets/theme.js"}) {
        const std::string body = readFile(std::string(NIMBO_WEBGAME_DIR) + "/" + name);
        ASSERT_FALSE(body.empty()) << name;
        server.put(std::string("/game/") + name, body, 200,
                   std::string(name).find(".js") != std::string::npos ? "application/javascript"
                                                                      : "text/html");
    }
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame(server.url("/game/index.html"));
    platform::UIView::runPendingLayout();

    // The layout is the game's: the panel is 0.6 of the shorter side, in the
    // middle. The points checked are symmetric, so the picture's row order
    // does not matter.
    const Rgb crate{255, 140, 0}, panel{13, 89, 102}, background{26, 41, 82};
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    // The page, its image and the framebuffer's texture take as many frames
    // as the machine's load makes them: the wait is for the first frame whose
    // middle shows the crate (the crate's middle stays in the middle whatever
    // its angle), which only the whole chain draws.
    const bool crateShown =
        presentUntil(px, w, h, [&] { return static_cast<bool>(near(at(w / 2, h / 2), crate, 8)); });
    ASSERT_GT(w, 0) << "the game presented no frame";
    EXPECT_TRUE(crateShown) << "no frame showed the crate; the last one's centre: "
                            << near(at(w / 2, h / 2), crate, 8).message();
    EXPECT_EQ(evalScript("document.getElementById('screen').getContext('webgl').getError()"), "0");

    const int side = static_cast<int>((w < h ? w : h) * 0.6);
    // Panel corners, 10% in: the framebuffer's clear colour (the crate never
    // reaches them).
    const int in = side * 4 / 10;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            EXPECT_TRUE(near(at(w / 2 + sx * in, h / 2 + sy * in), panel, 8))
                << "panel corner " << sx << "," << sy;
    // The background beside the panel at mid-height.
    for (int x : {2, w - 3})
        EXPECT_TRUE(near(at(x, h / 2), background, 4)) << "background at x " << x;
}

TEST_F(DemoGame, EngineDemoScriptSpinsItsTriangle) {
    // The script runs as the game itself, the way the engine's command-line
    // host starts a script entry.
    auto& factory = ContextFactory::instance();
    savedLaunch = factory.launch;
    factory.launch = [](NativeContext& context) {
        const std::string source = readFile(NIMBO_ENGINE_DEMO);
        if (context.scriptEngine)
            context.scriptEngine->runScript(source.c_str(), NIMBO_ENGINE_DEMO, 0);
    };
    ASSERT_FALSE(readFile(NIMBO_ENGINE_DEMO).empty());
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame(NIMBO_ENGINE_DEMO);
    platform::UIView::runPendingLayout();

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    // The middle is the triangle's centroid whatever its angle: the mean of
    // its corner colours (1, .2, .2), (.2, 1, .4), (.2, .2, 1). The wait is
    // for the first frame that shows it.
    const Rgb centroid{119, 136, 119};
    const bool triangleShown =
        presentUntil(px, w, h, [&] { return static_cast<bool>(near(at(w / 2, h / 2), centroid, 6)); });
    ASSERT_GT(w, 0) << "the demo presented no frame";
    EXPECT_TRUE(triangleShown) << "no frame showed the triangle; the last one's centre: "
                               << near(at(w / 2, h / 2), centroid, 6).message();
    // The corners show the background, whose red changes with time.
    for (int x : {1, w - 2})
        for (int y : {1, h - 2}) {
            const std::uint8_t* p = at(x, y);
            EXPECT_NEAR(p[1], 89, 2) << x << "," << y;
            EXPECT_NEAR(p[2], 153, 2) << x << "," << y;
        }
}
