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
// `dashed()` draws dashed strokes (a line, one with an offset, round and
// square dots of no length, strokeRect, a circle, a scaled corner and a
// Path2D); `readDashed()` answers pixels on dashes and in gaps.
var dc;
function drawDashes(c) {
  c.fillStyle = '#fff'; c.fillRect(0, 0, 200, 200);
  c.strokeStyle = '#00f'; c.lineWidth = 4;
  c.setLineDash([10, 5]); c.beginPath(); c.moveTo(10, 10); c.lineTo(190, 10); c.stroke();
  c.lineDashOffset = 3; c.beginPath(); c.moveTo(10, 22); c.lineTo(190, 22); c.stroke();
  c.lineDashOffset = 0;
  c.lineCap = 'round'; c.setLineDash([0, 12]); c.beginPath(); c.moveTo(10, 36); c.lineTo(190, 36); c.stroke();
  c.lineCap = 'square'; c.beginPath(); c.moveTo(10, 52); c.lineTo(190, 52); c.stroke();
  c.lineCap = 'butt'; c.setLineDash([20, 8]); c.lineJoin = 'miter';
  c.strokeStyle = '#f00'; c.strokeRect(20, 70, 60, 50);
  c.setLineDash([30, 10]); c.strokeStyle = '#080';
  c.beginPath(); c.arc(140, 100, 30, 0, Math.PI * 2); c.stroke();
  c.save(); c.translate(10, 140); c.scale(2, 2); c.setLineDash([5, 3]); c.lineWidth = 2; c.strokeStyle = '#000';
  c.beginPath(); c.moveTo(0, 0); c.lineTo(40, 0); c.lineTo(40, 20); c.stroke(); c.restore();
  c.setLineDash([8, 4]); c.strokeStyle = '#f0f'; c.lineWidth = 3;
  c.stroke(new Path2D('M110 150 L190 150 L190 190'));
}
function dashed() {
  var cv = document.createElement('canvas'); cv.width = 200; cv.height = 200;
  dc = cv.getContext('2d'); drawDashes(dc);
  return 'drawn';
}
function readDashed() {
  return [[12,10],[22,10],[27,10],[12,22],[19,22],[24,22],[10,36],[16,36],[22,36],[8,36],[10,52],[16,52],[22,52],
    [12,53],[22,70],[44,70],[50,70],[20,80],[20,90],[20,100],[20,112],[80,118],[170,100],[140,130],[110,100],
    [140,70],[12,140],[18,140],[24,140],[90,144],[90,156],[112,150],[121,150],[190,170]].map(function (p) {
    return Array.prototype.join.call(dc.getImageData(p[0], p[1], 1, 1).data, ','); }).join(';');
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
// `clipped(kind)` clips a ring (a square with a square hole) by the rule
// the kind names, through the context's path or a Path2D, fills the canvas
// green (or with a pattern) inside it and a blue bar after the restore;
// `unclipped()` draws the next frame with nothing clipped.
var cc;
function clipped(kind) {
  var cv = document.createElement('canvas'); cv.width = 100; cv.height = 100;
  var c = cc = cv.getContext('2d');
  c.fillStyle = '#fff'; c.fillRect(0, 0, 100, 100);
  c.save();
  var ring = 'M10 10 L90 10 L90 90 L10 90 Z M30 30 L70 30 L70 70 L30 70 Z';
  if (kind === 'path') c.clip(new Path2D(ring), 'evenodd');
  else if (kind === 'pathNonzero') c.clip(new Path2D(ring));
  else { c.beginPath(); c.rect(10, 10, 80, 80); c.rect(30, 30, 40, 40); c.clip('evenodd'); }
  c.fillStyle = '#0f0'; c.fillRect(0, 0, 100, 100);
  c.restore();
  if (kind === 'pattern') {
    var tile = document.createElement('canvas'); tile.width = 4; tile.height = 4;
    var t = tile.getContext('2d'); t.fillStyle = '#f0f'; t.fillRect(0, 0, 4, 4);
    c.fillStyle = c.createPattern(tile, 'repeat');
    c.fill(new Path2D('M0 0 L8 0 L8 8 L0 8 Z M2 2 L6 2 L6 6 L2 6 Z'), 'evenodd');
  }
  c.fillStyle = '#00f'; c.fillRect(0, 95, 100, 5);
  return 'drawn';
}
function unclipped() {
  cc.fillStyle = '#fff'; cc.fillRect(0, 0, 100, 100);
  cc.fillStyle = '#f00'; cc.fillRect(0, 0, 100, 60);
  return 'drawn';
}
function readClipped() {
  return [[20, 20], [50, 50], [5, 5], [80, 50], [50, 97], [1, 1], [4, 4]].map(function (p) {
    return Array.prototype.join.call(cc.getImageData(p[0], p[1], 1, 1).data, ','); }).join(';');
}
// `conicWays(kind)` fills the canvas with an opaque conic gradient of four
// stops, fills an ellipse with another under a turned and scaled
// transform, or strokes a line with the first (one stop half transparent); `readConic()` answers eight pixels.
var cc2;
function conicWays(kind) {
  var cv = document.createElement('canvas'); cv.width = 64; cv.height = 64;
  var c = cc2 = cv.getContext('2d');
  var g = c.createConicGradient(Math.PI / 3, 24, 40);
  g.addColorStop(0, '#f00'); g.addColorStop(0.3, '#0f0'); g.addColorStop(0.6, kind === 'rect' ? '#00f' : 'rgba(0,0,255,0.5)');
  g.addColorStop(1, '#ff0');
  if (kind === 'rect') { c.fillStyle = g; c.fillRect(0, 0, 64, 64); }
  else if (kind === 'arc') {
    c.translate(32, 32); c.rotate(0.4); c.scale(1.5, 0.8);
    var h = c.createConicGradient(0, 0, 0); h.addColorStop(0, '#000'); h.addColorStop(0.5, '#fff'); h.addColorStop(1, '#000');
    c.fillStyle = h; c.beginPath(); c.arc(0, 0, 25, 0, 7); c.fill();
  } else { c.strokeStyle = g; c.lineWidth = 8; c.beginPath(); c.moveTo(4, 20); c.lineTo(60, 20); c.stroke(); }
  return 'drawn';
}
function readConic() {
  return [[5, 5], [40, 10], [10, 50], [50, 50], [9, 9], [32, 20], [56, 20], [12, 20]].map(function (p) {
    return Array.prototype.join.call(cc2.getImageData(p[0], p[1], 1, 1).data, ','); }).join(';');
}
// `shapeWay(kind, byPath)` fills the canvas white and then the outline the
// kind names red (or strokes it blue), through the context's own path or
// through a Path2D of the same outline; `readShape()` answers six pixels.
var sc;
function shapeWay(kind, byPath) {
  var cv = document.createElement('canvas'); cv.width = 100; cv.height = 100;
  var c = sc = cv.getContext('2d');
  c.fillStyle = '#fff'; c.fillRect(0, 0, 100, 100);
  c.fillStyle = '#f00'; c.strokeStyle = '#00f'; c.lineWidth = 4;
  var p = byPath ? new Path2D() : c;
  if (!byPath) c.beginPath();
  if (kind === 'rect') p.rect(20, 20, 50, 40);
  else if (kind === 'round') p.roundRect(20, 20, 50, 40, 8);
  else if (kind === 'circle') p.arc(50, 50, 30, 0, 2 * Math.PI);
  else if (kind === 'triangle') { p.moveTo(10, 10); p.lineTo(90, 20); p.lineTo(40, 90); p.closePath(); }
  else { p.rect(10, 10, 80, 80); p.rect(30, 30, 40, 40); }
  if (kind === 'stroke') { if (byPath) c.stroke(p); else c.stroke(); }
  else if (kind === 'ring') { if (byPath) c.fill(p, 'evenodd'); else c.fill('evenodd'); }
  else if (byPath) c.fill(p);
  else c.fill();
  return 'drawn';
}
function readShape() {
  return [[45, 45], [22, 22], [50, 50], [12, 12], [95, 95], [68, 58]].map(function (p) {
    return Array.prototype.join.call(sc.getImageData(p[0], p[1], 1, 1).data, ','); }).join(';');
}
// `keptClip(first)`: the first frame clips to a ring by the even-odd rule
// and fills it green; the next, with the clip still in force, fills the
// whole canvas red.
var kc;
function keptClip(first) {
  if (first) {
    var cv = document.createElement('canvas'); cv.width = 100; cv.height = 100;
    kc = cv.getContext('2d');
    kc.fillStyle = '#fff'; kc.fillRect(0, 0, 100, 100);
    kc.clip(new Path2D('M10 10 L90 10 L90 90 L10 90 Z M30 30 L70 30 L70 70 L30 70 Z'), 'evenodd');
    kc.fillStyle = '#0f0';
  } else {
    kc.fillStyle = '#f00';
  }
  kc.fillRect(0, 0, 100, 100);
  return 'drawn';
}
function readKept() {
  return [[20, 20], [50, 50], [5, 5]].map(function (p) {
    return Array.prototype.join.call(kc.getImageData(p[0], p[1], 1, 1).data, ','); }).join(';');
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

// A negative radius is refused with an IndexSizeError worded as Chromium
// 156 words it, by the context's arcs as by a path's; a call with a number
// that is not finite does nothing before its radius is looked at.
TEST_F(Canvas2DPath2D, NegativeRadiiAreRefusedAsChromiumRefusesThem) {
    const struct {
        const char* call;
        const char* thrown;
    } cases[] = {
        {"c.arc(0, 0, -1, 0, 0)", "IndexSizeError 1 Failed to execute 'arc' on 'CanvasRenderingContext2D': "
                                  "The radius provided (-1) is negative."},
        {"c.arcTo(0, 0, 0, 0, -1)",
         "IndexSizeError 1 Failed to execute 'arcTo' on 'CanvasRenderingContext2D': The radius provided (-1) "
         "is negative."},
        {"c.ellipse(0, 0, -1, 1, 0, 0, 1)",
         "IndexSizeError 1 Failed to execute 'ellipse' on 'CanvasRenderingContext2D': The major-axis radius "
         "provided (-1) is negative."},
        {"c.ellipse(0, 0, 1, -2, 0, 0, 1)",
         "IndexSizeError 1 Failed to execute 'ellipse' on 'CanvasRenderingContext2D': The minor-axis radius "
         "provided (-2) is negative."},
        {"p.arc(0, 0, -1, 0, 0)",
         "IndexSizeError 1 Failed to execute 'arc' on 'Path2D': The radius provided (-1) is negative."},
        {"p.arcTo(0, 0, 0, 0, -1.5)",
         "IndexSizeError 1 Failed to execute 'arcTo' on 'Path2D': The radius provided (-1.5) is negative."},
        {"p.ellipse(0, 0, -1, 1, 0, 0, 1)",
         "IndexSizeError 1 Failed to execute 'ellipse' on 'Path2D': The major-axis radius provided (-1) is "
         "negative."},
        {"p.ellipse(0, 0, 1, -2, 0, 0, 1)",
         "IndexSizeError 1 Failed to execute 'ellipse' on 'Path2D': The minor-axis radius provided (-2) is "
         "negative."},
        {"c.arc(0, 0, -0, 0, 0)", "none"},
        {"c.arc(0, 0, -Infinity, 0, 0)", "none"},
        {"c.arc(NaN, 0, -1, 0, 0)", "none"},
        {"c.arcTo(0, 0, 0, Infinity, -1)", "none"},
        {"c.ellipse(0, 0, -1, 1, NaN, 0, 1)", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            evalInEngine(std::string("var c = document.createElement('canvas').getContext('2d'), "
                                     "p = new Path2D(); try { ") +
                         c.call +
                         "; 'none' } catch (e) { [e instanceof DOMException ? e.name : 'not a DOMException',"
                         " e.code, e.message].join(' ') }"),
            c.thrown)
            << c.call;
    EXPECT_EQ(scriptErrors(), "");
}

// isPointInStroke follows the line dash and its offset along the path
// (round its corner too); a list with a negative or missing length is
// ignored, an odd one repeated, one of zeros is a solid line. Chromium
// 156's answers.
TEST_F(Canvas2DPath2D, PointsInADashedStrokeAnswerAsChromium) {
    EXPECT_EQ(evalInEngine(R"JS((function () {
        var c = document.createElement('canvas').getContext('2d'), out = [];
        c.lineWidth = 4; c.beginPath(); c.moveTo(0, 10); c.lineTo(100, 10); c.lineTo(100, 60);
        function t(dash, off, x, y) {
            c.setLineDash(dash); c.lineDashOffset = off; out.push(c.isPointInStroke(x, y));
        }
        t([10, 5], 0, 5, 10); t([10, 5], 0, 12, 10); t([10, 5], 0, 16, 10); t([10, 5], 3, 8.5, 10);
        t([10, 5], 3, 11.5, 10); t([10], 0, 15, 10); t([10], 0, 25, 10); t([0, 0], 0, 12, 10);
        t([10, 5], -4, 2, 10); t([10, 5], -4, 5, 10); t([30, 10], 0, 100, 15); t([30, 10], 0, 100, 25);
        t([10, -1], 0, 12, 10); t([10, NaN], 0, 12, 10);
        c.setLineDash([1, 2, 3]); out.push(c.getLineDash().join(' '));
        return out.join(',');
    })())JS"),
              "true,false,true,false,false,false,true,true,false,true,true,false,true,true,1 2 3 1 2 3")
        << scriptErrors();
    // Dashes of no length are dots under round and square caps, none under
    // butt ones; a rectangle goes round from its corner along its top, and
    // its last dash here ends in a gap before the corner.
    EXPECT_EQ(evalInEngine(R"JS((function () {
        var c = document.createElement('canvas').getContext('2d'), out = [];
        c.lineWidth = 4; c.beginPath(); c.moveTo(0, 10); c.lineTo(100, 10); c.lineTo(100, 60);
        c.setLineDash([0, 20]); c.lineCap = 'round';
        out.push(c.isPointInStroke(-1.5, 10), c.isPointInStroke(10, 10), c.isPointInStroke(20, 11.5));
        c.lineCap = 'square'; out.push(c.isPointInStroke(21.8, 11.8));
        c.lineCap = 'butt'; out.push(c.isPointInStroke(20, 10));
        c.beginPath(); c.rect(10, 10, 50, 50); c.setLineDash([20, 200]);
        out.push(c.isPointInStroke(20, 10), c.isPointInStroke(10, 20));
        c.beginPath(); c.rect(10, 10, 50, 50); c.setLineDash([20, 10]); c.lineDashOffset = 5;
        out.push(c.isPointInStroke(10, 13), c.isPointInStroke(13, 10));
        return out.join();
    })())JS"),
              "true,false,true,true,false,true,false,false,true")
        << scriptErrors();
}

// A stroke draws the line dash: the pattern in user space (scaled with
// the transform), from its offset, anew on each subpath, the caps on each
// dash, dots for dashes of no length under round and square caps, and a
// closed subpath's last dash running on into its first. The CPU way draws
// no stroke, so the frame is GL's. Chromium 156's pixels.
TEST_F(Canvas2DPath2D, StrokesDrawTheLineDashAsChromium) {
    using nimbo::GLVectorBackend;
    const std::string blue = "0,0,255,255;", white = "255,255,255,255;", red = "255,0,0,255;",
                      green = "0,136,0,255;", black = "0,0,0,255;", pink = "255,0,255,255;";
    const std::string want = blue + white + blue + blue + white + blue + blue + white + blue +
                             "42,42,255,255;" + blue + white + blue + white + red + white + red + red + red +
                             white + red + white + green + green + green + green + black + black + white +
                             black + black + pink + white + "255,0,255,255";
    ASSERT_EQ(evalInEngine("dashed()"), "drawn") << scriptErrors();
    const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
    const std::string got = evalInEngine("readDashed()");
    EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, 1u);
    EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, 0u);
    canvas2dtest::expectPixels({"dashes", "", want.c_str(), 40}, got);
    // The offset is a number; one that is not finite is ignored.
    EXPECT_EQ(evalInEngine("dc.lineDashOffset = '5'; var o = [typeof dc.lineDashOffset, dc.lineDashOffset];"
                           "dc.lineDashOffset = NaN; o.push(dc.lineDashOffset); dc.lineDashOffset = Infinity;"
                           "o.push(dc.lineDashOffset); o.join()"),
              "number,5,5,5");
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

// A clip by the even-odd rule leaves the ring's hole out; by the non-zero
// rule (the default) the hole stays in. A frame with a clip is drawn by GL,
// which alone clips (the CPU way takes no clipped frame); once the clip is
// restored away the next frame goes to the CPU with nothing clipped.
TEST_F(Canvas2DPath2D, EvenOddClipsLeaveTheHoleOut) {
    using nimbo::GLVectorBackend;
    // Chromium 156's pixels: the ring, the hole, outside the ring, the ring
    // again, the bar drawn after the restore, then the pattern's ring and
    // its hole (white where no pattern is drawn).
    const std::string ring = "0,255,0,255;255,255,255,255;255,255,255,255;0,255,0,255;0,0,255,255;";
    const std::string white = "255,255,255,255";
    const struct {
        const char* kind;
        std::string want;
    } cases[] = {
        {"ctx", ring + white + ";" + white},
        {"path", ring + white + ";" + white},
        {"pathNonzero",
         "0,255,0,255;0,255,0,255;255,255,255,255;0,255,0,255;0,0,255,255;" + white + ";" + white},
        {"pattern", ring + "255,0,255,255;" + white},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(evalInEngine(std::string("clipped('") + c.kind + "')"), "drawn") << scriptErrors();
        const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
        const std::string got = evalInEngine("readClipped()");
        EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, 1u) << c.kind;
        EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, 0u) << c.kind;
        canvas2dtest::expectPixels({c.kind, "", c.want.c_str(), 2}, got);
    }
    ASSERT_EQ(evalInEngine("unclipped()"), "drawn");
    const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
    const std::string got = evalInEngine("readClipped()");
    EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, 1u);
    EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, 0u);
    canvas2dtest::expectPixels({"the frame after the clip", "",
                                "255,0,0,255;255,0,0,255;255,0,0,255;255,0,0,255;255,255,255,255;255,0,0,255;"
                                "255,0,0,255",
                                2},
                               got);
    EXPECT_EQ(scriptErrors(), "");
}

// A conic gradient is a paint of the rasteriser, as the linear and radial
// ones: a whole-canvas rectangle of it goes to the CPU, an ellipse to GL
// with its edges smoothed as a plain colour's (the edge pixel (9, 9) half
// covered), and it strokes. Chromium 156's pixels.
TEST_F(Canvas2DPath2D, ConicGradientsPaintFillsAndStrokesOnBothWays) {
    using nimbo::GLVectorBackend;
    const struct {
        const char* kind;
        bool cpu;
        const char* want;
        int tolerance;
    } cases[] = {
        {"rect", true,
         "0,81,174,255;41,41,214,255;61,193,0,255;187,187,68,255;0,74,181,255;31,31,223,255;93,93,161,255;"
         "0,86,168,255",
         3},
        {"arc", false,
         "0,0,0,0;0,0,0,0;0,0,0,0;52,52,52,255;202,202,202,153;143,143,143,255;0,0,0,0;235,235,235,255", 40},
        {"stroke", false, "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0;30,30,225,143;93,93,160,175;0,85,169,171",
         3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(evalInEngine(std::string("conicWays('") + c.kind + "')"), "drawn") << scriptErrors();
        const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
        const std::string got = evalInEngine("readConic()");
        EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, c.cpu ? 1u : 0u) << c.kind;
        EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, c.cpu ? 0u : 1u) << c.kind;
        canvas2dtest::expectPixels({c.kind, "", c.want, c.tolerance}, got);
    }
    EXPECT_EQ(scriptErrors(), "");
}

// A Path2D takes the way the context's own path of the same outline takes,
// and draws the same pixels on it: convex fills go to the CPU, an even-odd
// ring and a stroke to GL (the CPU way draws neither). A clip, by either
// rule, leaves every frame it is in force for to GL, the first and the next
// alike, which clips it.
TEST_F(Canvas2DPath2D, PathsTakeTheWayOfTheContextsOwnAndClippedFramesGoToGL) {
    using nimbo::GLVectorBackend;
    const struct {
        const char* kind;
        bool cpu;
    } cases[] = {{"rect", true},     {"round", true}, {"circle", true},
                 {"triangle", true}, {"ring", false}, {"stroke", false}};
    for (const auto& c : cases) {
        std::string pixels[2];
        for (const bool byPath : {false, true}) {
            const std::string what =
                std::string(c.kind) + (byPath ? " by a Path2D" : " by the context's path");
            ASSERT_EQ(
                evalInEngine(std::string("shapeWay('") + c.kind + "', " + (byPath ? "true" : "false") + ")"),
                "drawn")
                << scriptErrors();
            const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
            pixels[byPath] = evalInEngine("readShape()");
            EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, c.cpu ? 1u : 0u) << what;
            EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, c.cpu ? 0u : 1u) << what;
        }
        EXPECT_EQ(pixels[1], pixels[0]) << c.kind;
    }
    // The ring, its hole and outside it: green in the first frame, red in
    // the next.
    const char* kept[] = {"0,255,0,255;255,255,255,255;255,255,255,255",
                          "255,0,0,255;255,255,255,255;255,255,255,255"};
    for (const bool first : {true, false}) {
        ASSERT_EQ(evalInEngine(first ? "keptClip(true)" : "keptClip(false)"), "drawn") << scriptErrors();
        const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
        EXPECT_EQ(evalInEngine("readKept()"), kept[first ? 0 : 1]) << (first ? "first" : "next");
        EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, 1u) << (first ? "first" : "next");
        EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, 0u) << (first ? "first" : "next");
    }
    EXPECT_EQ(scriptErrors(), "");
}
