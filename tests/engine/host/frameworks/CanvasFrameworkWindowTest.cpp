// What a person sees of Phaser 3 in CANVAS mode, of p5.js 2 sketches, of Excalibur 1, LittleJS 1 (on its 2D
// canvas and on WebGL 2), melonJS 20, three.js 0.187, Babylon.js 9 and PlayCanvas 2.23 on WebGL 2, KAPLAY
// 3001, PixiJS 8 (on WebGL 1 and on WebGL 2) and Phaser 4 on WebGL 1: the real nimbo-run shows the
// unchanged page of the canvas scene (canvas-scenes/*.js) in an X window on a private Xvfb, and the
// window's pixels, read back from the X server, are compared with the picture Chromium drew of the page.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/host/frameworks/CanvasScenes.h"
#include "support/ChildProcess.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

namespace {

using canvasscenes::kHeight;
using canvasscenes::kWidth;

// Once ten frames are drawn the page says so on its console, with the way
// it drew them where the scene tells it (drawnThrough()).
const char* kWatch = R"JS(
(function watch() {
    if (typeof frames === 'number' && frames >= 10) {
        console.log('scene-drawn' + (typeof drawnThrough === 'function' ? ' through ' + drawnThrough() : ''));
        return;
    }
    requestAnimationFrame(watch);
})();
)JS";

// The first viewable window of the size below `parent`, depth first; 0 when
// there is none.
Window findWindow(Display* dpy, Window parent, int width, int height) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width == width &&
            a.height == height)
            found = children[i];
        else
            found = findWindow(dpy, children[i], width, height);
    }
    if (children)
        XFree(children);
    return found;
}

// The window's RGBA pixels as the X server holds them, empty when it gives
// none.
std::vector<std::uint8_t> windowPixels(Display* dpy, Window window, int width, int height) {
    std::vector<std::uint8_t> out;
    XImage* image = XGetImage(dpy, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const unsigned long p = XGetPixel(image, x, y);
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * width + x) * 4];
            o[0] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            o[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            o[2] = static_cast<std::uint8_t>(p & 0xFF);
            o[3] = 255;
        }
    XDestroyImage(image);
    return out;
}

// The real nimbo-run shows the page of the scene `name` (its framework build
// served as `served`, `markup` before the scripts) in an X window, which,
// once the scene is still, is compared with Chromium's picture: at most
// `maxOffShare` per cent of the pixels may be more than 24 levels off. A
// scene that tells the way it drew says `through`. The engine's runtime
// `options` are given as a user gives them; `reference` names Chromium's
// picture when it is not the scene's own.
void showsSceneAsChromium(const std::string& name, const std::string& buildPath, const std::string& served,
                          const std::string& markup, double maxOffShare, const std::string& through = "",
                          const std::vector<std::string>& options = {}, const std::string& reference = "") {
    nimbotest::XvfbServer xvfb;
    if (!xvfb.start("640x480x24"))
        GTEST_SKIP() << "no Xvfb";
    const std::string dir = NIMBO_CANVAS_SCENES_DIR;
    const std::string build = webgltest::readFile(buildPath);
    ASSERT_FALSE(build.empty()) << buildPath << " is missing: the build installs it with npm ci";
    nimbotest::HttpServer server;
    server.put("/" + served, build, 200, "application/javascript");
    server.put("/scene.js", webgltest::readFile(dir + "/" + name + ".js"), 200, "application/javascript");
    server.put("/watch.js", kWatch, 200, "application/javascript");
    server.put("/pic.png", webgltest::readFile(dir + "/pic.png"), 200, "image/png");
    server.put("/index.html", "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">" +
                                  markup + "<script src=\"" + served +
                                  "\"></script><script src=\"scene.js\"></script>"
                                  "<script src=\"watch.js\"></script></body></html>");

    nimbotest::ChildProcess run;
    std::vector<std::string> command = {NIMBO_RUN_PATH,
                                        server.url("/index.html"),
                                        "--window",
                                        "--size",
                                        std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                        "--console"};
    for (const std::string& option : options) {
        command.push_back("--option");
        command.push_back(option);
    }
    ASSERT_TRUE(run.start(command, {"DISPLAY=" + xvfb.display()}));
    const auto said = [&](const char* text) {
        return run.out().find(text) != std::string::npos || run.err().find(text) != std::string::npos;
    };
    // A script error ends the wait: a page that failed never draws.
    ASSERT_TRUE(run.waitUntil([&] { return said("scene-drawn") || said("@onJSError") || !run.running(); }) &&
                said("scene-drawn"))
        << run.out() << run.err();
    if (!through.empty()) {
        EXPECT_TRUE(said(("scene-drawn through " + through).c_str())) << run.out() << run.err();
    }

    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    ASSERT_TRUE(dpy);
    const std::vector<std::uint8_t> want =
        canvasscenes::chromiumPicture(reference.empty() ? name : reference);
    ASSERT_FALSE(want.empty());
    // The frames after the tenth show the same still scene: the window is
    // read until two reads in a row give the same picture (or the program
    // ends), as a person looks once the window has settled.
    std::vector<std::uint8_t> got, before;
    run.waitUntil([&] {
        const Window window = findWindow(dpy, DefaultRootWindow(dpy), kWidth, kHeight);
        before = std::move(got);
        got = window ? windowPixels(dpy, window, kWidth, kHeight) : std::vector<std::uint8_t>();
        return (!got.empty() && got == before) || !run.running();
    });
    XCloseDisplay(dpy);
    ASSERT_EQ(got.size(), want.size()) << "no " << kWidth << " x " << kHeight << " window was shown";
    const std::string shot = "/tmp/nimbo-" + (reference.empty() ? name : reference) + "-window.png";
    if (nimbo::ImageCodec::writeImageFile(shot.c_str(), got.data(), kWidth, kHeight, false, kWidth, kHeight,
                                          4, 1.0f, false))
        std::printf("the window saved to %s\n", shot.c_str());
    const canvasscenes::Difference d = canvasscenes::difference(got.data(), want, false);
    std::printf(
        "window: %.2f %% of the pixels off Chromium's by more than 24 levels (%.2f %% by more than 8, "
        "at most %d)\n",
        d.over24, d.over8, d.worst);
    EXPECT_LE(d.over24, maxOffShare);
    run.terminate();
}

} // namespace

TEST(CanvasFrameworkWindow, PhaserCanvasSceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("phaser-canvas", NIMBO_PHASER_FILE, "phaser.min.js", "<div id=\"game\"></div>", 1.2);
}

// p5.js 2 replaces the canvas it starts with by the sketch's own
// (createCanvas): the window shows the sketch's canvas, not the first one.
// It starts only with what p5 calls at load: document.hasFocus,
// AbortController and the elements' dataset.
TEST(CanvasFrameworkWindow, P5SketchCanvasShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("p5-canvas", NIMBO_P5_FILE, "p5.min.js", "", 1.2);
}

// Excalibur draws on the canvas the page finds by a selector, with sprites of
// the pictures its ImageSource loaded (which reads them back through the
// images' dataset).
TEST(CanvasFrameworkWindow, ExcaliburSceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("excalibur-canvas", NIMBO_EXCALIBUR_FILE, "excalibur.js",
                         "<canvas id=\"game\"></canvas>", 1.2);
}

// p5.js 2's own shape functions build every shape as a Path2D (rect with
// round corners through roundRect) and fill and stroke it.
TEST(CanvasFrameworkWindow, P5ShapesShowInTheWindowAsInChromium) {
    showsSceneAsChromium("p5-shapes", NIMBO_P5_FILE, "p5.min.js", "", 1.2);
}

// LittleJS 1 with WebGL off draws on its 2D canvas; it keeps work canvases
// as OffscreenCanvases from its start.
TEST(CanvasFrameworkWindow, LittleJsCanvasSceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("littlejs-canvas", NIMBO_LITTLEJS_FILE, "littlejs.min.js", "", 1.2);
}

// LittleJS 1 as it starts by default asks a canvas of its own for WebGL 2
// and draws its scene through it, under its 2D canvas.
TEST(CanvasFrameworkWindow, LittleJsWebGL2SceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("littlejs-webgl", NIMBO_LITTLEJS_FILE, "littlejs.min.js", "", 1.2, "webgl2");
}

// With the engine's WebGL 2 turned off (the runtime option webgl2 false) the
// same page falls back to its 2D canvas, as it does in Chromium with WebGL 2
// off.
TEST(CanvasFrameworkWindow, LittleJsFallsBackTo2DWithoutWebGL2AsInChromium) {
    showsSceneAsChromium("littlejs-webgl", NIMBO_LITTLEJS_FILE, "littlejs.min.js", "", 1.2, "2d",
                         {"webgl2=false"}, "littlejs-webgl-fallback");
}

// melonJS 20 (its ES module served as a classic script) with its canvas
// renderer, which takes Path2D's prototype at load and draws its shapes
// through paths.
TEST(CanvasFrameworkWindow, MelonCanvasSceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("melon-canvas", NIMBO_MELON_FILE, "melon.js", "", 1.2);
}

// melonJS 20 with its renderer left to it (AUTO) asks for WebGL 2 and,
// with the engine's WebGL 2 turned off (the runtime option webgl2 false),
// takes its canvas renderer, as in Chromium with WebGL 2 off.
TEST(CanvasFrameworkWindow, MelonAutoRendererWithoutWebGL2ShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("melon-auto", NIMBO_MELON_FILE, "melon.js", "", 1.2, "2d", {"webgl2=false"},
                         "melon-auto-fallback");
}

// As it starts by default, melonJS's WebGL renderer starts (it binds uniform
// buffers as it starts) and draws the scene through WebGL 2.
TEST(CanvasFrameworkWindow, MelonAutoRendererOnWebGL2ShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("melon-auto", NIMBO_MELON_FILE, "melon.js", "", 1.2, "webgl2");
}

// three.js 0.187's WebGLRenderer (its module build served as a classic
// script), which asks for WebGL 2 alone, draws a lit scene of instanced
// boxes wearing a data texture, a ball wearing a 2D canvas, a loaded picture
// and a plane showing a multisampled render target it drew each frame
// before, antialiased, on the engine's WebGL 2 as it starts by default.
TEST(CanvasFrameworkWindow, ThreeSceneOnWebGL2ShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("three-scene", NIMBO_THREE_FILE, "three.js", "", 1.2, "webgl2");
}

// Babylon.js 9's Engine (its UMD build) with its default options takes WebGL
// 2, antialiased, and draws a still scene lit by a hemispheric and a
// directional light: standard materials wearing a dynamic texture (a 2D
// canvas it uploads) and a loaded picture tested for transparency, a
// physically based material, and the sun's shadows from a depth map it
// samples with comparison. Most of what is off is the ground's anisotropic
// filtering (Babylon's default level 4), where the GL underneath and
// Chromium's SwiftShader each take their own samples: 0.48 % of the pixels,
// 0.13 % with the level at 1.
TEST(CanvasFrameworkWindow, BabylonSceneOnWebGL2ShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("babylon-scene", NIMBO_BABYLON_FILE, "babylon.js", "", 1.2, "webgl2");
}

// PlayCanvas 2.23's Application with its default graphics device (WebGL 2,
// drawn into a multisampled framebuffer of its own and resolved to the
// canvas) draws lit boxes and balls of StandardMaterial, one wearing a
// loaded picture (alpha-tested), one a 2D canvas, and a plane showing a
// render target a second camera drew each frame before.
TEST(CanvasFrameworkWindow, PlayCanvasSceneOnWebGL2ShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("playcanvas-scene", NIMBO_PLAYCANVAS_FILE, "playcanvas.min.js", "", 1.2, "webgl2");
}

// KAPLAY 3001 draws through WebGL on the canvas it makes (its sprite atlas a
// 2D canvas it uploads) and makes its AudioContext as it starts.
TEST(CanvasFrameworkWindow, KaplaySceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("kaplay-scene", NIMBO_KAPLAY_FILE, "kaplay.js", "", 1.2, "webgl");
}

// Konva 10 draws each layer on a canvas of its own, stacked in the stage's
// box: the window shows the three composited with their transparency (a
// half-transparent star on the middle layer over the ground layer's
// rectangle) as Chromium's screenshot of the page shows them.
TEST(CanvasFrameworkWindow, KonvaLayersShowStackedInTheWindowAsInChromium) {
    showsSceneAsChromium("konva-layers", NIMBO_KONVA_FILE, "konva.min.js", "<div id=\"container\"></div>",
                         1.2, "3 canvases");
}

// PixiJS 8 asked for WebGL 1 starts its WebGL renderer (vertex arrays and
// instancing are what it checks for) and draws the same kind of stage.
TEST(CanvasFrameworkWindow, Pixi8WebGL1SceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("pixi-webgl", NIMBO_PIXI8_FILE, "pixi.min.js", "", 1.2, "webgl1");
}

// PixiJS 8 left to its default WebGL version takes WebGL 2, as in Chromium,
// and draws the same stage through it.
TEST(CanvasFrameworkWindow, Pixi8DefaultSceneShowsInTheWindowOnWebGL2AsInChromium) {
    showsSceneAsChromium("pixi-webgl", NIMBO_PIXI8_FILE, "pixi.min.js",
                         "<script>var pixiDefaultVersion = true;</script>", 1.2, "webgl2", {}, "pixi-webgl2");
}

// Phaser 4 with its default configuration (Phaser.AUTO) starts its WebGL
// renderer on a WebGL 1 context and draws the same kind of stage. Its text is
// a canvas it sizes from measureText of 24px sans-serif, so it lands where
// Chromium's does only with the face Chromium takes for sans-serif; its
// shapes' edges match once the drawing buffer is antialiased as Chromium's
// (0.07 % off, from 1.14 % aliased).
TEST(CanvasFrameworkWindow, Phaser4WebGLSceneShowsInTheWindowAsInChromium) {
    showsSceneAsChromium("phaser-webgl", NIMBO_PHASER4_FILE, "phaser.min.js", "<div id=\"game\"></div>", 0.3,
                         "webgl1");
}
