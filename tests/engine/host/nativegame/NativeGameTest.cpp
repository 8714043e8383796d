// The natively rendered example game (examples/nativegame) as the engine host
// runs it headless: the script builds its scene through command buffers and
// draws it with nrRender every frame. The presented frame must show the
// graphics node's sun and ground, the resting ball sprite with its rim, ink
// of the Chinese and Latin title where the text field lies (and none to its
// right), and balls of the particle fountain above the ground. The frame is
// written as a PNG next to the test for a look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/NimboEAGLView.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"

using namespace nimbo;

namespace {

struct Rgb {
    int r, g, b;
};

::testing::AssertionResult near(const std::uint8_t* px, Rgb want, int tolerance) {
    if (std::abs(px[0] - want.r) <= tolerance && std::abs(px[1] - want.g) <= tolerance &&
        std::abs(px[2] - want.b) <= tolerance && px[3] == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << "," << int(px[3])
           << " is not " << want.r << "," << want.g << "," << want.b;
}

class NativeGame : public nimbotest::HostFixture {
protected:
    void TearDown() override {
        HostFixture::TearDown();
        if (savedLaunch)
            ContextFactory::instance().launch = *savedLaunch;
    }
    std::optional<ContextFactory::Hook> savedLaunch;
};

} // namespace

TEST_F(NativeGame, FrameShowsGraphicsSpritesTextAndParticles) {
    const std::string source = platform::readWholeFile(NIMBO_NATIVEGAME).value_or("");
    ASSERT_FALSE(source.empty()) << NIMBO_NATIVEGAME;
    auto& factory = ContextFactory::instance();
    savedLaunch = factory.launch;
    factory.launch = [source](NativeContext& context) {
        if (context.scriptEngine)
            context.scriptEngine->runScript(source.c_str(), NIMBO_NATIVEGAME, 0);
    };
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame(NIMBO_NATIVEGAME);
    platform::UIView::runPendingLayout();

    // The sprites come after their picture has loaded; then the fountain
    // needs some frames to rise.
    ASSERT_TRUE(pumpUntil([&] { return evalScript("fountain !== null") == "true"; })) << "no sprites";
    auto view = NimboNativePlayer_ios::getInstance()->eaglView();
    const std::uint64_t from = view->layer()->presentCount();
    ASSERT_TRUE(pumpUntil([&] { return view->layer()->presentCount() > from + 40; })) << "too few frames";

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, w, h));
    ASSERT_GT(w, 0);
    {
        std::size_t length = 0;
        std::unique_ptr<std::uint8_t, void (*)(void*)> png(
            ImageCodec::encodePNG(false, px.data(), w, h, &length, 4), std::free);
        ASSERT_TRUE(png);
        std::ofstream(NIMBO_NATIVEGAME_SHOT, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.get()), static_cast<std::streamsize>(length));
    }

    // The game lays out in window units; the frame may have more pixels.
    const double W = std::stod(evalScript("W")), H = std::stod(evalScript("H"));
    const double s = w / W;
    ASSERT_NEAR(h / H, s, 0.01);
    auto at = [&](double x, double y) {
        const int ix = static_cast<int>(x * s), iy = static_cast<int>(y * s);
        return &px[(static_cast<std::size_t>(iy) * w + ix) * 4];
    };

    // Graphics node: sky, sun (white rim around it), ground.
    const Rgb sky{0x20, 0x30, 0x50}, sun{0x30, 0xC0, 0x60}, ground{0x60, 0x40, 0x20};
    EXPECT_TRUE(near(at(4, 4), sky, 2)) << "sky";
    EXPECT_TRUE(near(at(W / 2, H * 0.2), sun, 2)) << "sun";
    EXPECT_TRUE(near(at(W / 2 + 40, H * 0.2), Rgb{255, 255, 255}, 40)) << "sun rim";
    EXPECT_TRUE(near(at(W / 2, H * 0.94), ground, 2)) << "ground";

    // The resting ball: 32 units drawn at scale 2 around (W / 4, 0.45 H);
    // yellow inside, the brown rim 28 units out.
    EXPECT_TRUE(near(at(W * 0.25, H * 0.45), Rgb{255, 200, 0}, 8)) << "ball";
    EXPECT_TRUE(near(at(W * 0.25 - 10, H * 0.45 + 10), Rgb{255, 200, 0}, 8)) << "ball";
    EXPECT_TRUE(near(at(W * 0.25 + 28, H * 0.45), Rgb{120, 60, 0}, 30)) << "rim";
    EXPECT_TRUE(near(at(W * 0.25 + 36, H * 0.45), sky, 2)) << "beside the ball";

    // The title: light ink inside the measured text box, none to its right.
    const double textW = std::stod(evalScript("native.nrGetTextWidth(title.nativeId)"));
    const double textH = std::stod(evalScript("native.nrGetTextHeight(title.nativeId)"));
    ASSERT_GT(textW, 100);
    ASSERT_GT(textH, 10);
    auto inkIn = [&](double x0, double x1) {
        int ink = 0;
        for (double y = H * 0.62; y < H * 0.62 + textH; y += 1 / s)
            for (double x = x0; x < x1; x += 1 / s) {
                const std::uint8_t* p = at(x, y);
                ink += p[0] > 180 && p[1] > 180 && p[2] > 180;
            }
        return ink;
    };
    EXPECT_GT(inkIn(20, 20 + textW / 2), 40) << "left half of the title";
    EXPECT_GT(inkIn(20 + textW / 2, 20 + textW), 40) << "right half of the title";
    EXPECT_EQ(inkIn(20 + textW + 4, W), 0) << "right of the title";

    // The fountain: yellow balls between the ground and the title.
    int balls = 0;
    for (double y = H * 0.7; y < H * 0.9; y += 1 / s)
        for (double x = W * 0.3; x < W * 0.7; x += 1 / s) {
            const std::uint8_t* p = at(x, y);
            balls += p[0] > 150 && p[1] > 100 && p[2] < 90;
        }
    EXPECT_GT(balls, 100) << "particles";
}
