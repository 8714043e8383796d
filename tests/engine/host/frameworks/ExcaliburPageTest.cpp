// Excalibur 1.0.1, unchanged (the build package-lock.json pins, served as
// the classic script the build makes of its module), through its canvas
// renderer. Its ImageSource marks every picture it loads with a
// data-original-src attribute on a new Image() and reads it back through
// dataset, so until images had a dataset every load was refused and nothing
// was drawn. The scene (canvas-scenes/excalibur-canvas.js) draws a sprite of
// a served PNG and one of a data: URL; its picture is compared with the one
// headless Chromium drew for the same page (canvas-scenes/
// chromium-excalibur-canvas.png, made by make-references.py), and the
// presented screen shows it.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "engine/host/frameworks/CanvasScenes.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

class ExcaliburPage : public canvasscenes::ScenePage {};

TEST_F(ExcaliburPage, LoadsItsImagesAndDrawsAsChromiumDoes) {
    const std::string build = webgltest::readFile(NIMBO_EXCALIBUR_FILE);
    ASSERT_FALSE(build.empty()) << NIMBO_EXCALIBUR_FILE
                                << " is missing: the build makes it from npm's install";
    const std::string dir = NIMBO_CANVAS_SCENES_DIR;
    server.put("/excalibur.js", build, 200, "application/javascript");
    const std::string script = webgltest::readFile(dir + "/excalibur-canvas.js");
    ASSERT_FALSE(script.empty());
    server.put("/scene.js", script, 200, "application/javascript");
    server.put("/pic.png", webgltest::readFile(dir + "/pic.png"), 200, "image/png");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><head></head><body style=\"margin:0\"><canvas id=\"game\"></canvas>"
                  "<script src=\"excalibur.js\"></script><script src=\"scene.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("loadError !== '' || (typeof frames === 'number' && frames >= 10)"))
        << scriptErrors();
    EXPECT_EQ(evalInEngine("loadError"), "");
    // Both pictures were loaded by Excalibur itself, and it drew through the
    // 2D context of the page's canvas, which the scene found by a selector.
    EXPECT_EQ(evalInEngine("[served.isLoaded, inline.isLoaded, served.data.dataset.originalSrc,"
                           " inline.data.dataset.originalSrc.slice(0, 15),"
                           " game.graphicsContext instanceof ex.ExcaliburGraphicsContext2DCanvas,"
                           " game.canvas === document.getElementById('game')].join()"),
              "true,true,pic.png,data:image/png;,true,true");
    EXPECT_EQ(scriptErrors(), "");

    const Probe probes[] = {
        {"background", 160, 120},
        {"orange rectangle", 70, 50},
        {"served sprite, red quadrant", 170, 40},
        {"served sprite, blue quadrant", 170, 75},
        {"served sprite, white quadrant", 215, 75},
        {"data: sprite, yellow", 44, 134},
        {"data: sprite, orange", 68, 158},
    };
    expectChromiumsPicture("excalibur-canvas", 1.2, probes, std::size(probes));
}

// Its default loader, play button and all: the loader finds the spans of
// the play button it makes with the button's own getElementsByTagName, and
// once the picture is in it shows the button and waits for the player, as
// it does in Chromium, logging no error (it logged "Error loading
// resources, things may not behave properly" while elements had no tag
// queries).
TEST_F(ExcaliburPage, ItsLoaderShowsThePlayButtonWithNoErrorLogged) {
    const std::string build = webgltest::readFile(NIMBO_EXCALIBUR_FILE);
    ASSERT_FALSE(build.empty()) << NIMBO_EXCALIBUR_FILE
                                << " is missing: the build makes it from npm's install";
    server.put("/excalibur.js", build, 200, "application/javascript");
    server.put("/pic.png", webgltest::readFile(std::string(NIMBO_CANVAS_SCENES_DIR) + "/pic.png"), 200,
               "image/png");
    server.put(
        "/scene.js",
        "var logged = [];"
        "['log', 'warn', 'error'].forEach(function (name) {"
        "    var before = console[name];"
        "    console[name] = function () {"
        "        logged.push(Array.prototype.join.call(arguments, ' '));"
        "        return before.apply(console, arguments);"
        "    };"
        "});"
        "var started = false;"
        "var game = new ex.Engine({ canvasElement: document.querySelector('canvas'), width: 320,"
        "    height: 240, displayMode: ex.DisplayMode.Fixed, suppressPlayButton: false });"
        "game.start(new ex.Loader([new ex.ImageSource('pic.png')])).then(function () { started = true; "
        "});",
        200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><head></head><body style=\"margin:0\"><canvas></canvas>"
                  "<script src=\"excalibur.js\"></script><script src=\"scene.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("document.getElementById('excalibur-play-icon') !== null || "
                         "logged.some(function (l) { return /Error/.test(l); })"))
        << scriptErrors();
    EXPECT_EQ(evalInEngine("[started, logged.filter(function (l) { return /Error/.test(l); }).join(' / '),"
                           " document.getElementById('excalibur-play').getElementsByTagName('span').length,"
                           " document.getElementById('excalibur-play-icon').parentNode.id].join()"),
              "false,,2,excalibur-play");
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
