// A page that makes a canvas every frame and drops it (Excalibur draws a
// changed text so: a new canvas sized to the measured text, the text filled,
// that canvas drawn into the screen's): what it drew reaches the screen, and
// the dropped canvases' native contexts are freed while the page runs, by
// collections the page's own canvases bring about, not piled up until a
// collection that nothing asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/graphics/RenderingContext.h"
#include "engine/host/webgl/WebGLPageFixture.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace {

// 200 x 100, dark ground. mode 'text': a canvas with a score at 2x (white
// text, sized to it) drawn at half size at (10, 10); 'plain': a 64 x 64 red
// canvas with a green square drawn at (120, 20); 'rest': the ground only.
const char* kScene = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 200;
canvas.height = 100;
var ctx = canvas.getContext('2d');
var mode = 'rest', made = 0, frames = 0;
function textCanvas(text) {
    var c = document.createElement('canvas');
    var x = c.getContext('2d');
    x.font = '24px sans-serif';
    var m = x.measureText(text);
    c.width = (Math.ceil(m.width) + 4) * 2;
    c.height = (Math.ceil(m.actualBoundingBoxAscent + m.actualBoundingBoxDescent) + 4) * 2;
    x.scale(2, 2);
    x.font = '24px sans-serif';
    x.fillStyle = '#fff';
    x.textBaseline = 'top';
    x.fillText(text, 2, 2);
    return c;
}
function plainCanvas() {
    var c = document.createElement('canvas');
    c.width = 64;
    c.height = 64;
    var x = c.getContext('2d');
    x.fillStyle = '#f00';
    x.fillRect(0, 0, 64, 64);
    x.fillStyle = '#0f0';
    x.fillRect(16, 16, 32, 32);
    return c;
}
function draw() {
    ctx.fillStyle = '#203040';
    ctx.fillRect(0, 0, 200, 100);
    if (mode === 'text') {
        var t = textCanvas('Score: ' + made);
        ctx.drawImage(t, 10, 10, t.width / 2, t.height / 2);
        made++;
    } else if (mode === 'plain') {
        ctx.drawImage(plainCanvas(), 120, 20);
        made++;
    }
    frames++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

class Canvas2DChurn : public webgltest::WebGLPage {
protected:
    // Every wrapper nothing holds collected now (finalisers run on this
    // thread, inside the engine's GL scope, as a tick's would).
    void collect() {
        auto player = nimbo::NimboNativePlayer_ios::getInstance();
        player->enterEAGLContext();
        nimbo::ScriptEngine::collectGarbageNow(nimbo::NativeContext::current()->scriptEngine->context());
        player->exitEAGLContext();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }
    // Frames of the ground alone, so that wrappers handed to script in the
    // last frames of a mode are no longer kept for it.
    bool rest() {
        evalInEngine("mode = 'rest'; var restFrom = frames;");
        return runUntil("frames >= restFrom + 8");
    }
    // Frames until a context the page made and dropped since `made` was
    // zeroed is freed with no collection asked for here, or until the page
    // has made `most` canvases without one freed: how many it had made then.
    long madeUntilOneIsFreed(std::size_t base, long most) {
        const auto start = std::chrono::steady_clock::now();
        long made = 0;
        while (!nimbotest::hangLimitPassed(start)) {
            frame();
            made = std::stol(evalScript("'' + made"));
            if ((made > 0 && nimbo::RenderingContext::liveCount() < base + std::size_t(made)) || made >= most)
                return made;
        }
        return made;
    }
};

} // namespace

TEST_F(Canvas2DChurn, DroppedCanvasesAreFreedWhileThePageRuns) {
    server.put("/scene.js", kScene, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body><canvas id=\"stage\"></canvas><script src=\"scene.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 3")) << scriptErrors();
    ASSERT_TRUE(rest());
    collect();
    const std::size_t base = nimbo::RenderingContext::liveCount();

    for (const std::string mode : {"text", "plain"}) {
        SCOPED_TRACE(mode);
        evalInEngine("made = 0; mode = '" + mode + "';");
        // Each canvas holds far more native memory than script memory; the
        // collector, told of it, starts a collection once a few dozen are
        // made, and the canvases dropped by then are freed when it ends.
        // Without that, all 600 stayed until a collection came by chance.
        // How many are alive at a given moment is not checked: the
        // page keeps making canvases while the collector runs beside it, so
        // that count follows the collector's pace against the frames'.
        const long made = madeUntilOneIsFreed(base, 600);
        EXPECT_GT(made, 0) << scriptErrors();
        EXPECT_LT(made, 600) << "no dropped canvas freed while the page ran";
        EXPECT_EQ(scriptErrors(), "");

        const webgltest::Picture p = presented();
        ASSERT_GT(p.width, 0);
        auto at = [&](double x, double y) { return canvasPoint(p, 100, x, y); };
        if (mode == "text") {
            // White ink of the score where the text canvas went, none beyond it.
            int bright = 0;
            for (int y = 10; y < 40; y++)
                for (int x = 10; x < 110; x++)
                    bright += at(x + 0.5, y + 0.5)[0] > 200 ? 1 : 0;
            EXPECT_GT(bright, 40) << "the score";
            EXPECT_TRUE(near(at(190, 90), {0x20, 0x30, 0x40}, 2));
            const std::string png = "/tmp/nimbo-canvas2d-churn-text.png";
            if (savePng(p, png))
                std::printf("churn frame saved to %s\n", png.c_str());
        } else {
            EXPECT_TRUE(near(at(124, 24), {255, 0, 0}, 2)) << "the red canvas";
            EXPECT_TRUE(near(at(152, 52), {0, 255, 0}, 2)) << "its green square";
            EXPECT_TRUE(near(at(190, 90), {0x20, 0x30, 0x40}, 2)) << "the ground";
        }

        // Once dropped and collected, every one of them is gone.
        ASSERT_TRUE(rest());
        collect();
        EXPECT_EQ(nimbo::RenderingContext::liveCount(), base);
    }
}
