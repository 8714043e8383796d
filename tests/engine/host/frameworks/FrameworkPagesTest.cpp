// Public web-game frameworks, unchanged (the builds package-lock.json pins),
// on served pages: each boots through the DOM it expects, draws a small scene
// of flat shapes or a loaded picture, and the presented screen shows the
// colours worked out from the scene at a few points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

class FrameworkPage : public webgltest::WebGLPage {
protected:
    // Serves the framework build under `name`, or fails saying what is missing.
    void serveBuild(const char* path, const char* name) {
        const std::string build = webgltest::readFile(path);
        ASSERT_FALSE(build.empty()) << path << " is missing: the build installs it with npm ci";
        server.put(std::string("/") + name, build, 200, "application/javascript");
    }
    struct Probe {
        const char* what;
        double x, y;
        webgltest::Colour colour;
    };
    // The presented screen (saved as `shot` for a person to look at) shows
    // each probe's colour at its point of the canvas, 150 high.
    void expectPresented(const char* shot, std::initializer_list<Probe> probes) {
        const webgltest::Picture p = presented();
        ASSERT_GT(p.width, 0);
        if (savePng(p, shot))
            std::printf("the frame saved to %s\n", shot);
        for (const Probe& probe : probes)
            EXPECT_TRUE(near(canvasPoint(p, 150, probe.x, probe.y), probe.colour, 2)) << probe.what;
    }
};

} // namespace

// Phaser 3 boots from the page (device checks, DOM container, textures from
// data URLs, its WebGL renderer) and draws a 200 x 150 scene: background
// #204060, a red 40 x 30 rectangle centred at (50, 40), a green 60 x 40 one
// centred at (150, 100).
TEST_F(FrameworkPage, Phaser3DrawsItsScene) {
    ASSERT_NO_FATAL_FAILURE(serveBuild(NIMBO_PHASER_FILE, "phaser.min.js"));
    server.put("/game.js", R"JS(
var created = false, updates = 0;
var game = new Phaser.Game({
    type: Phaser.WEBGL, width: 200, height: 150, backgroundColor: '#204060', parent: 'game', banner: false,
    scene: {
        create: function () {
            this.add.rectangle(50, 40, 40, 30, 0xff0000);
            this.add.rectangle(150, 100, 60, 40, 0x00ff00);
            created = true;
        },
        update: function () { updates++; }
    }
});
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><head></head><body><div id=\"game\"></div>"
                  "<script src=\"phaser.min.js\"></script><script src=\"game.js\"></script>"
                  "</body></html>"));
    ASSERT_TRUE(runUntil("created && updates >= 3")) << scriptErrors();
    EXPECT_EQ(evalScript("game.renderer.type === Phaser.WEBGL && game.canvas.parentNode === "
                         "document.getElementById('game')"),
              "true");
    expectPresented("/tmp/nimbo-phaser-page.png",
                    {
                        {"background", 10, 10, {32, 64, 96}},
                        {"background between the shapes", 100, 75, {32, 64, 96}},
                        {"red rectangle", 50, 40, {255, 0, 0}},
                        {"green rectangle", 150, 100, {0, 255, 0}},
                        {"just right of the red rectangle", 75, 40, {32, 64, 96}},
                    });
    EXPECT_EQ(scriptErrors(), "");
}

// PixiJS 7 makes its own canvas and WebGL renderer and adds the canvas to the
// page; a 200 x 150 stage: background #204060, a red 40 x 30 rectangle at
// (30, 25) and a half-transparent white 60 x 40 one at (120, 80) over it,
// which blends to (32 + 255) / 2, (64 + 255) / 2, (96 + 255) / 2.
TEST_F(FrameworkPage, PixiJsDrawsItsStage) {
    ASSERT_NO_FATAL_FAILURE(serveBuild(NIMBO_PIXI_FILE, "pixi.min.js"));
    server.put("/stage.js", R"JS(
var app = new PIXI.Application({ width: 200, height: 150, backgroundColor: 0x204060, antialias: false });
document.body.appendChild(app.view);
var shapes = new PIXI.Graphics();
shapes.beginFill(0xff0000).drawRect(30, 25, 40, 30).endFill();
shapes.beginFill(0xffffff, 0.5).drawRect(120, 80, 60, 40).endFill();
app.stage.addChild(shapes);
var ticks = 0;
app.ticker.add(function () { ticks++; });
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><head></head><body><script src=\"pixi.min.js\"></script>"
                                      "<script src=\"stage.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof ticks === 'number' && ticks >= 3")) << scriptErrors();
    EXPECT_EQ(
        evalScript("app.renderer.type === PIXI.RENDERER_TYPE.WEBGL && app.view.parentNode === document.body"),
        "true");
    expectPresented("/tmp/nimbo-pixi-page.png",
                    {
                        {"background", 10, 10, {32, 64, 96}},
                        {"red rectangle", 50, 40, {255, 0, 0}},
                        {"half-transparent white over the background", 150, 100, {144, 160, 176}},
                        {"background right of the red rectangle", 90, 40, {32, 64, 96}},
                    });
    EXPECT_EQ(scriptErrors(), "");
}

// PixiJS 7 loads a picture through its Assets loader and draws it as a
// sprite scaled 2x at (20, 20): the picture's red, green, blue and white
// quadrants. The page has createImageBitmap, so the loader decodes in a
// Worker it makes at once (it fails without one: "Can't find variable:
// Worker") and the texture holds the ImageBitmap the worker sent, as in
// Chromium.
TEST_F(FrameworkPage, PixiJsLoadsAPictureThroughItsAssetsLoader) {
    ASSERT_NO_FATAL_FAILURE(serveBuild(NIMBO_PIXI_FILE, "pixi.min.js"));
    server.put("/pic.png", webgltest::readFile(std::string(NIMBO_CANVAS_SCENES_DIR) + "/pic.png"), 200,
               "image/png");
    server.put("/stage.js", R"JS(
var app = new PIXI.Application({ width: 200, height: 150, backgroundColor: 0x204060, antialias: false });
document.body.appendChild(app.view);
var loaded = null, ticks = 0;
PIXI.Assets.load('pic.png').then(function (texture) {
    var sprite = new PIXI.Sprite(texture);
    sprite.position.set(20, 20);
    sprite.scale.set(2);
    app.stage.addChild(sprite);
    loaded = texture.width + 'x' + texture.height + ' ' + (texture.baseTexture.resource.source instanceof ImageBitmap);
}, function (e) { loaded = 'failed: ' + e.message; });
app.ticker.add(function () { if (loaded) ticks++; });
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><head></head><body><script src=\"pixi.min.js\"></script>"
                                      "<script src=\"stage.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("ticks >= 3")) << scriptErrors() << evalScript("String(loaded)");
    EXPECT_EQ(evalScript("loaded"), "32x32 true");
    expectPresented("/tmp/nimbo-pixi-assets.png",
                    {
                        {"red quadrant", 30, 40, {255, 0, 0}},
                        {"green quadrant", 70, 40, {0, 255, 0}},
                        {"blue quadrant", 30, 70, {0, 0, 255}},
                        {"white quadrant", 70, 70, {255, 255, 255}},
                        {"background right of the sprite", 100, 50, {32, 64, 96}},
                    });
    EXPECT_EQ(scriptErrors(), "");
}
