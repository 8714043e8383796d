// Konva, unchanged (the build package-lock.json pins), on a served page: it
// tells a browser from a server by the window's class tag, so in the engine
// it built nothing before and the screen stayed black. Its stage of shapes
// and text (canvas-scenes/konva-stage.js) is compared pixel by pixel with
// the picture headless Chromium drew for the same page
// (canvas-scenes/chromium-konva-stage.png, made by make-references.py), and
// the presented screen shows it.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "engine/host/frameworks/CanvasScenes.h"
#include "engine/host/webgl/WebGLPageFixture.h"
#include "platform/uikit/UIScreen.h"

namespace {

// At a pixel ratio of 1, as Chromium's was: Konva sizes its canvases by the
// window's pixel ratio.
class KonvaPage : public canvasscenes::ScenePage {
protected:
    void SetUp() override {
        savedScale_ = platform::UIScreen::mainScreen().scale();
        platform::UIScreen::mainScreen().setScale(1);
        ASSERT_NO_FATAL_FAILURE(canvasscenes::ScenePage::SetUp());
    }
    void TearDown() override {
        canvasscenes::ScenePage::TearDown();
        platform::UIScreen::mainScreen().setScale(savedScale_);
    }

private:
    double savedScale_ = 1;
};

TEST_F(KonvaPage, DrawsItsStageAsChromiumDoes) {
    const std::string build = webgltest::readFile(NIMBO_KONVA_FILE);
    ASSERT_FALSE(build.empty()) << NIMBO_KONVA_FILE << " is missing: the build installs it with npm ci";
    server.put("/konva.min.js", build, 200, "application/javascript");
    const std::string script = webgltest::readFile(std::string(NIMBO_CANVAS_SCENES_DIR) + "/konva-stage.js");
    ASSERT_FALSE(script.empty());
    server.put("/scene.js", script, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><head></head><body style=\"margin:0\"><div id=\"container\"></div>"
                  "<script src=\"konva.min.js\"></script><script src=\"scene.js\"></script>"
                  "</body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 10")) << scriptErrors();
    // A browser to Konva, whose stage is in the page with its layer's canvas.
    EXPECT_EQ(evalInEngine(
                  "[Konva.isBrowser, stage.content.parentNode === document.getElementById('container'),"
                  " layer.getNativeCanvasElement().parentNode === stage.content, Konva.pixelRatio].join()"),
              "true,true,true,1");
    EXPECT_EQ(scriptErrors(), "");

    // Inside the stage's flat areas the screen shows Chromium's pixels; the
    // rest differs where the shapes' anti-aliased edges and the text's
    // glyphs land a little differently.
    const Probe probes[] = {
        {"background", 160, 20},
        {"red rectangle", 70, 50},
        {"its white outline", 19, 50},
        {"green circle", 200, 60},
        {"half-transparent star over the circle", 240, 85},
        {"star over the background", 265, 110},
        {"yellow line", 80, 165},
        {"turned rounded rectangle", 257, 177},
    };
    expectChromiumsPicture("konva-stage", 1.2, probes, std::size(probes));
}

} // namespace
