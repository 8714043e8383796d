// The demo web game under examples/ as the engine host runs it headless: its
// own files served from a loopback HTTP server, the display link stepped by
// hand, and the presented frame read back. The frame must be the game's
// picture: the crate (from an image) spinning in the offscreen panel (a
// framebuffer's texture) in the middle of the theme's background.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/NimboEAGLView.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

using namespace nimbo;

namespace {

std::string readGameFile(const std::string& name) {
    std::ifstream in(std::string(NIMBO_WEBGAME_DIR) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Rgb {
    int r, g, b;
};

class DemoGame : public nimbotest::HostFixture {
protected:
    void frame() {
        platform::DisplayLink::stepRefresh(1);
        platform::UIView::runPendingLayout();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }

    nimbotest::HttpServer server;
};

// Within `tolerance` per channel of the expected colour.
::testing::AssertionResult near(const std::uint8_t* px, Rgb want, int tolerance) {
    if (std::abs(px[0] - want.r) <= tolerance && std::abs(px[1] - want.g) <= tolerance &&
        std::abs(px[2] - want.b) <= tolerance && px[3] == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << ","
                                         << int(px[3]) << " is not " << want.r << "," << want.g << "," << want.b;
}

} // namespace

TEST_F(DemoGame, HeadlessFrameShowsTheSpinningCrateInTheOffscreenPanel) {
    for (const char* name : {"index.html", "game.js", "sprite.js", "assets/theme.js"}) {
        const std::string body = readGameFile(name);
        ASSERT_FALSE(body.empty()) << name;
        server.put(std::string("/game/") + name, body, 200,
                   std::string(name).find(".js") != std::string::npos ? "application/javascript" : "text/html");
    }
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame(server.url("/game/index.html"));
    platform::UIView::runPendingLayout();

    // Long enough for the page, the image load and many moving frames.
    auto view = NimboNativePlayer_ios::getInstance()->eaglView();
    for (int i = 0; i < 400 && !(view->layer()->presentCount() > 60); ++i) frame();
    ASSERT_GT(view->layer()->presentCount(), 60u) << "the game presented too few frames";
    EXPECT_EQ(evalScript("document.getElementById('screen').getContext('webgl').getError()"), "0");

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, w, h));
    ASSERT_GT(w, 0);
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };

    // The layout is the game's: the panel is 0.6 of the shorter side, in the
    // middle. The points checked are symmetric, so the picture's row order
    // does not matter.
    const int side = static_cast<int>((w < h ? w : h) * 0.6);
    const Rgb crate{255, 140, 0}, panel{13, 89, 102}, background{26, 41, 82};
    // The crate's middle stays in the middle whatever its angle.
    EXPECT_TRUE(near(at(w / 2, h / 2), crate, 8)) << "centre";
    // Panel corners, 10% in: the framebuffer's clear colour (the crate never
    // reaches them).
    const int in = side * 4 / 10;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            EXPECT_TRUE(near(at(w / 2 + sx * in, h / 2 + sy * in), panel, 8)) << "panel corner " << sx << "," << sy;
    // The background beside the panel at mid-height.
    for (int x : {2, w - 3})
        EXPECT_TRUE(near(at(x, h / 2), background, 4)) << "background at x " << x;
}
