// Public web-game frameworks drawing through the 2D canvas, unchanged (Phaser
// 3 in CANVAS mode and PixiJS 7's canvas renderer at the versions
// package-lock.json pins, EaselJS as vendored with the 2D canvas tests), on
// served pages: each draws the same still scene of a loaded picture as
// sprites (scaled, turned, half transparent, tinted, added, multiplied,
// mirrored, masked by a circle), the picture repeated (a pattern), graphics
// and text (canvas-scenes/*.js). The picture the framework's canvas holds is
// compared pixel by pixel with the one headless Chromium drew for the same
// page (canvas-scenes/chromium-*.png, made by make-references.py), and the
// presented screen shows it. Phaser's page runs a second time with its 2D
// calls going through the command batch.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>

#include "engine/host/frameworks/CanvasScenes.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

struct Scene {
    const char* name;  // canvas-scenes/<name>.js and chromium-<name>.png
    const char* build; // the framework's file as the page names it
    const char* body;  // the page's markup before the scripts
    // Share of pixels (per cent) with a channel more than 24 levels off
    // Chromium's: where the scene's edges, its text's glyphs and its
    // turned sprite's filtering land a little differently.
    double maxOffShare;
    // The page's 2D calls go through the engine's command batch.
    bool batched = false;
};

std::string buildPath(const std::string& build) {
    if (build == "phaser.min.js")
        return NIMBO_PHASER_FILE;
    if (build == "pixi-legacy.min.js")
        return NIMBO_PIXI_LEGACY_FILE;
    return NIMBO_EASELJS_FILE;
}

void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name << (scene.batched ? ", batched" : "");
}

class CanvasFrameworkPage : public canvasscenes::ScenePage, public ::testing::WithParamInterface<Scene> {};

std::string sceneName(const ::testing::TestParamInfo<Scene>& info) {
    std::string out;
    for (const char* c = info.param.name; *c; c++)
        if (*c != '-')
            out += *c;
    return info.param.batched ? out + "Batched" : out;
}

} // namespace

TEST_P(CanvasFrameworkPage, DrawsItsSceneAsChromiumDoes) {
    const Scene& scene = GetParam();
    const std::string dir = NIMBO_CANVAS_SCENES_DIR;
    const std::string build = webgltest::readFile(buildPath(scene.build));
    ASSERT_FALSE(build.empty()) << buildPath(scene.build) << " is missing: the build installs it with npm ci";
    server.put(std::string("/") + scene.build, build, 200, "application/javascript");
    const std::string script = webgltest::readFile(dir + "/" + scene.name + ".js");
    ASSERT_FALSE(script.empty());
    server.put("/scene.js", script, 200, "application/javascript");
    server.put("/pic.png", webgltest::readFile(dir + "/pic.png"), 200, "image/png");
    host->config().enableGLBatch = scene.batched;
    ASSERT_NO_FATAL_FAILURE(startPage(std::string("<html><head></head><body style=\"margin:0\">") +
                                      scene.body + "<script src=\"" + scene.build +
                                      "\"></script><script src=\"scene.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 10")) << scriptErrors();
    ASSERT_EQ(evalInEngine("nimbo_native.nativeGLBatch"), scene.batched ? "true" : "false");
    // Phaser's canvas checks (pictures of data: URLs loaded as its file runs)
    // were done before it booted, as in Chromium: it multiplies and screens.
    if (std::string(scene.build) == "phaser.min.js")
        EXPECT_EQ(evalInEngine("[Phaser.BlendModes.MULTIPLY, Phaser.BlendModes.SCREEN].map(function (m) {"
                               " return game.renderer.blendModes[m]; }).join()"),
                  "multiply,screen");
    EXPECT_EQ(scriptErrors(), "");

    // The screen shows the canvas: inside the scene's flat areas its pixels
    // are Chromium's.
    const Probe probes[] = {
        {"background", 150, 20},
        {"sprite, red quadrant", 30, 30},
        {"scaled sprite, blue", 95, 65},
        {"half transparent sprite, white", 268, 48},
        {"mirrored sprite, green quadrant", 298, 82},
        {"yellow rectangle", 145, 115},
        {"translucent circle", 270, 150},
        {"triangle", 60, 200},
        {"masked sprite, red inside the circle", 215, 195},
        {"masked sprite, cut off outside it", 208, 175},
        {"repeated picture, first tile", 266, 184},
        {"repeated picture, next tile", 276, 184},
        {"multiplied sprite, blue over the background", 136, 144},
        {"multiplied sprite of Phaser, green over the yellow rectangle", 150, 125},
        {"screened sprite of Phaser, red over the background", 180, 140},
    };
    expectChromiumsPicture(scene.name, scene.maxOffShare, probes, std::size(probes));
}

INSTANTIATE_TEST_SUITE_P(
    Frameworks, CanvasFrameworkPage,
    ::testing::Values(Scene{"phaser-canvas", "phaser.min.js", "<div id=\"game\"></div>", 1.2},
                      Scene{"pixi-canvas", "pixi-legacy.min.js", "", 1.2},
                      Scene{"easel-canvas", "easeljs.min.js", "<canvas id=\"stage\"></canvas>", 1.2},
                      Scene{"phaser-canvas", "phaser.min.js", "<div id=\"game\"></div>", 1.2, true}),
    sceneName);
