// Path2D and the newer calls of the 2D context, in the engine's page beside
// headless Chromium's answers on the same script: paths from SVG data (kept
// up to an error), from calls and added with a matrix; fill, stroke, clip
// and the point tests with a path, which leave the context's own path as it
// was; roundRect, conic gradients, reset, the text settings and
// getContextAttributes. A Path2D is drawn through the rasteriser on both of
// its ways: a frame from an opaque ground of convex fills goes to the CPU,
// one over an earlier frame's picture with an even-odd fill to GL.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/host/canvas2d/PixelCases.h"

namespace {

// `probe()` answers the point tests, a pixel and the settings read back;
// `conic()` four pixels of a conic gradient; `ways(readFirst, hole)` draws
// a triangle Path2D and the context's own rectangle path (and a square with
// a hole by the even-odd rule) and answers five pixels.
const char* kHelpers = R"JS(
function probe() {
  var out = [];
  var cv = document.createElement('canvas'); cv.width = 100; cv.height = 100;
  var c = cv.getContext('2d');
  var p = new Path2D('M10 10 L90 10 L90 90 L10 90 Z M30 30 L70 30 L70 70 L30 70 Z');
  out.push(c.isPointInPath(p, 50, 50), c.isPointInPath(p, 50, 50, 'evenodd'), c.isPointInPath(p, 20, 20), c.isPointInPath(p, 5, 5));
  var q = new Path2D('M10 10 L90 10 L90 90 L10 90 Z M30 30 L30 70 L70 70 L70 30 Z');
  out.push(c.isPointInPath(q, 50, 50));
  var e = new Path2D('M10 10 L50 50 L20 x 30 L 90 90');
  out.push(c.isPointInStroke(e, 30, 30), c.isPointInStroke(e, 70, 70));
  c.lineWidth = 10;
  var s = new Path2D(); s.moveTo(10, 50); s.lineTo(90, 50);
  out.push(c.isPointInStroke(s, 50, 54), c.isPointInStroke(s, 50, 56), c.isPointInStroke(s, 7, 50));
  c.lineCap = 'square'; out.push(c.isPointInStroke(s, 7, 50));
  c.lineCap = 'butt';
  c.beginPath(); c.rect(0, 0, 10, 10);
  var r = new Path2D(); r.rect(40, 40, 20, 20);
  c.fillStyle = '#f00'; c.fill(r);
  out.push(c.isPointInPath(5, 5), c.isPointInPath(50, 50));
  var d = c.getImageData(50, 50, 1, 1).data; out.push(d[0], d[3]);
  var a = new Path2D('M 10 50 A 40 40 0 0 1 90 50 Z'); out.push(c.isPointInPath(a, 50, 20), c.isPointInPath(a, 50, 60));
  var m = new Path2D(); m.addPath(r, {a: 2, b: 0, c: 0, d: 2, e: 0, f: 0}); out.push(c.isPointInPath(m, 100, 100), c.isPointInPath(m, 50, 50));
  c.translate(20, 0); out.push(c.isPointInPath(r, 65, 50), c.isPointInPath(r, 45, 50)); c.setTransform(1, 0, 0, 1, 0, 0);
  var rr = new Path2D(); rr.roundRect(10, 10, 80, 80, 30); out.push(rr.constructor.name, c.isPointInPath(rr, 13, 13), c.isPointInPath(rr, 30, 30));
  try { rr.roundRect(0, 0, 1, 1, [1, 2, 3, 4, 5]); } catch (x) { out.push(x.name); }
  try { rr.arc(0, 0, -1, 0, 1); } catch (x) { out.push(x.name); }
  c.letterSpacing = '3px'; out.push(c.letterSpacing); c.letterSpacing = 'bad'; out.push(c.letterSpacing);
  c.wordSpacing = '1em'; out.push(c.wordSpacing); c.fontKerning = 'none'; out.push(c.fontKerning); c.fontStretch = 'bogus'; out.push(c.fontStretch);
  c.textRendering = 'optimizeSpeed'; out.push(c.textRendering);
  out.push(JSON.stringify(c.getContextAttributes()));
  c.reset(); out.push(c.letterSpacing, c.fillStyle);
  var n = new Path2D('M 10 10 L 20 20 L'); out.push(c.isPointInStroke(n, 15, 15));
  c.font = '20px sans-serif'; c.letterSpacing = '0px'; var w0 = c.measureText('abc').width; c.letterSpacing = '2px'; out.push(c.measureText('abc').width - w0);
  return out.join(',');
}
function conic() {
  var cv = document.createElement('canvas'); cv.width = 100; cv.height = 100;
  var c = cv.getContext('2d');
  var g = c.createConicGradient(0, 50, 50); g.addColorStop(0, '#f00'); g.addColorStop(1, '#00f');
  c.fillStyle = g; c.fillRect(0, 0, 100, 100);
  return [[90, 51], [50, 90], [10, 50], [50, 10]].map(function (pt) {
    return Array.prototype.join.call(c.getImageData(pt[0], pt[1], 1, 1).data, ','); }).join(';');
}
var wc;
function ways(readFirst, hole) {
  var cv = document.createElement('canvas'); cv.width = 100; cv.height = 100;
  var c = wc = cv.getContext('2d');
  c.fillStyle = '#fff'; c.fillRect(0, 0, 100, 100);
  if (readFirst) c.getImageData(0, 0, 1, 1);
  c.beginPath(); c.rect(0, 0, 10, 10);
  c.fillStyle = '#00f';
  c.fill(new Path2D('M0 0 L100 0 L0 100 Z'));
  c.fillStyle = '#f00';
  if (hole) c.fill(new Path2D('M60 60 L95 60 L95 95 L60 95 Z M70 70 L85 70 L85 85 L70 85 Z'), 'evenodd');
  c.fill();
  return 'drawn';
}
function read() {
  return [[20, 20], [80, 20], [62, 62], [77, 77], [5, 5]].map(function (p) {
    return Array.prototype.join.call(wc.getImageData(p[0], p[1], 1, 1).data, ','); }).join(';');
}
var ready = true;
)JS";

class Canvas2DPath2D : public canvas2dtest::ScriptCanvasPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptCanvasPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    }
};

} // namespace

// Chromium 120 answers the same script so (its CPU canvas).
TEST_F(Canvas2DPath2D, PathsSettingsAndPointTestsAnswerAsChromium) {
    EXPECT_EQ(
        evalInEngine("probe()"),
        "true,false,true,false,false,true,false,true,false,false,true,true,false,255,255,true,false,true,"
        "false,true,false,Path2D,false,true,RangeError,IndexSizeError,3px,3px,1em,none,normal,optimizeSpeed,"
        "{\"alpha\":true,\"colorSpace\":\"srgb\",\"colorType\":\"unorm8\",\"desynchronized\":false,"
        "\"toneMapping\":{\"mode\":\"standard\"},\"willReadFrequently\":false},0px,#000000,true,6")
        << scriptErrors();
    canvas2dtest::expectPixels({"a conic gradient from red to blue round the centre", "",
                                "254,0,2,255;191,0,63,255;128,0,127,255;63,0,191,255", 2},
                               evalInEngine("conic()"));
    EXPECT_EQ(scriptErrors(), "");
}

TEST_F(Canvas2DPath2D, PathsFillOnBothWaysAndKeepTheContextsPath) {
    using nimbo::GLVectorBackend;
    // Chromium's pixels: the triangle, the ground, the square, its hole and
    // the context's own rectangle filled after the paths.
    const char* want = "0,0,255,255;255,255,255,255;255,0,0,255;255,255,255,255;255,0,0,255";
    const char* noHole = "0,0,255,255;255,255,255,255;255,255,255,255;255,255,255,255;255,0,0,255";
    for (const bool cpuWay : {true, false}) {
        const std::string what = cpuWay ? "on the CPU" : "by GL";
        ASSERT_EQ(evalInEngine(cpuWay ? "ways(false, false)" : "ways(true, true)"), "drawn")
            << scriptErrors();
        const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
        const std::string got = evalInEngine("read()");
        EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, cpuWay ? 1u : 0u) << what;
        EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, cpuWay ? 0u : 1u) << what;
        canvas2dtest::expectPixels({what.c_str(), "", cpuWay ? noHole : want, 2}, got);
    }
    EXPECT_EQ(scriptErrors(), "");
}
