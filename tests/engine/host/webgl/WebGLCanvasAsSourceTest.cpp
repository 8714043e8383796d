// An off-screen WebGL canvas drawn into a 2D canvas arrives as the page sees
// it: colours kept unmultiplied by a premultipliedAlpha: false context are
// multiplied for compositing, and a context without alpha is opaque. The
// 2D canvas is read back with getImageData (unpremultiplied again).
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

struct SourceCase {
    const char* name;
    const char* attributes; // the WebGL context's creation attributes
    const char* clearColor; // arguments of clearColor
    int r, g, b, a;         // getImageData of the 2D canvas after drawImage
};

const SourceCase kCases[] = {
    {"Unpremultiplied", "{premultipliedAlpha: false}", "1, 0.5, 0, 0.5", 255, 128, 0, 128},
    {"Premultiplied", "{}", "0.5, 0.25, 0, 0.5", 255, 128, 0, 128},
    {"NoAlpha", "{alpha: false}", "1, 0, 0, 0", 255, 0, 0, 255},
};

class WebGLCanvasAsSource : public webgltest::WebGLPage, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(WebGLCanvasAsSource, DrawImageGivesThePictureThePageDrew) {
    const SourceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"stage\" width=\"8\" height=\"8\"></canvas>"
                                      "</body></html>"));
    const std::string script = std::string(R"JS(
(function () {
    var glCanvas = document.createElement('canvas');
    glCanvas.width = 4; glCanvas.height = 4;
    var gl = glCanvas.getContext('webgl', )JS") +
                               c.attributes + R"JS();
    gl.clearColor()JS" + c.clearColor +
                               R"JS();
    gl.clear(gl.COLOR_BUFFER_BIT);
    var target = document.createElement('canvas');
    target.width = 4; target.height = 4;
    var ctx = target.getContext('2d');
    ctx.drawImage(glCanvas, 0, 0);
    return Array.prototype.join.call(ctx.getImageData(1, 1, 1, 1).data, ',');
})()
)JS";
    const std::string got = evalInEngine(script);
    int r = -1, g = -1, b = -1, a = -1;
    ASSERT_EQ(std::sscanf(got.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a), 4) << got << "\n" << scriptErrors();
    // One step of 8-bit rounding each way: multiplied, then divided.
    EXPECT_NEAR(r, c.r, 3) << got;
    EXPECT_NEAR(g, c.g, 3) << got;
    EXPECT_NEAR(b, c.b, 3) << got;
    EXPECT_NEAR(a, c.a, 1) << got;
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Attributes, WebGLCanvasAsSource, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

} // namespace
