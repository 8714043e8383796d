// The 2D context's text settings beyond the font, in the engine's page
// beside headless Chromium's answers on the same script: letterSpacing and
// wordSpacing (in pixels and in ems, negative too), fontKerning and
// textRendering, drawn and measured alike; spaced text placed by textAlign
// and squeezed by a maximum width; a composed character spaced once;
// fontVariantCaps made by the engine for a face without such capitals. The
// font is Debian's DejaVu Sans loaded as a web font, so that both programs
// draw the same face.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// `widths()` answers each case's measureText width in tenths of a pixel;
// `inks()` the first and last columns the same text drew ink in.
const char* kHelpers = R"JS(
function ink(c) {
  var d = c.getImageData(0, 0, 400, 40).data, l = 400, r = -1;
  for (var y = 0; y < 40; y++) for (var x = 0; x < 400; x++)
    if (d[(y * 400 + x) * 4 + 3] > 64) { if (x < l) l = x; if (x > r) r = x; }
  return l + ',' + r;
}
var settings = [
  {}, { fontKerning: 'none' }, { fontKerning: 'normal' }, { textRendering: 'optimizeLegibility' },
  { letterSpacing: '3px' }, { wordSpacing: '10px' }, { letterSpacing: '0.25em' },
  { letterSpacing: '-1px', wordSpacing: '-2px' }
];
var widthsOut = [], inksOut = [];
function textCases() {
  var cv = document.createElement('canvas'); cv.width = 400; cv.height = 40;
  var c = cv.getContext('2d');
  ['AVAVA To, WAVE', 'office fifty'].forEach(function (text) {
    settings.forEach(function (s) {
      c.reset(); c.font = '20px TS';
      for (var k in s) c[k] = s[k];
      widthsOut.push(Math.round(c.measureText(text).width * 10));
      c.fillText(text, 10, 30);
      inksOut.push(ink(c));
    });
  });
  function spaced(align, x, max) {
    c.reset(); c.font = '20px TS'; c.letterSpacing = '4px'; c.textAlign = align;
    c.fillText('Hello', x, 30, max);
    inksOut.push(ink(c));
  }
  spaced('right', 390); spaced('center', 200); spaced('left', 10, 50);
  c.reset(); c.font = '20px TS'; c.letterSpacing = '2px';
  widthsOut.push(Math.round(c.measureText('e\u0301e\u0301').width * 10), Math.round(c.measureText('\u00e9\u00e9').width * 10));
}
fetch('DejaVuSans.ttf').then(function (r) { return r.arrayBuffer(); }).then(function (b) {
  var f = new FontFace('TS', b); document.fonts.add(f); return f.loaded;
}).then(function () { textCases(); capsCases(); measured = true; });
// fontVariantCaps with a face that has no small capitals of its own
// (DejaVu Sans): widths in tenths of a pixel and the ink's box.
function capsInk(c) {
  var d = c.getImageData(0, 0, 400, 40).data, l = 400, r = -1, t = 40, b = -1;
  for (var y = 0; y < 40; y++) for (var x = 0; x < 400; x++)
    if (d[(y * 400 + x) * 4 + 3] > 64) { if (x < l) l = x; if (x > r) r = x; if (y < t) t = y; if (y > b) b = y; }
  return l + ',' + r + ',' + t + ',' + b;
}
var capsWidths = [], capsInks = [];
function capsCases() {
  var cv = document.createElement('canvas'); cv.width = 400; cv.height = 40;
  var c = cv.getContext('2d');
  ['Hello World 42', 'xyz', 'ABC'].forEach(function (text) {
    ['normal', 'small-caps', 'all-small-caps', 'petite-caps', 'all-petite-caps', 'unicase', 'titling-caps'].forEach(function (v) {
      c.reset(); c.font = '20px TS'; c.fontVariantCaps = v;
      capsWidths.push(Math.round(c.measureText(text).width * 10));
      c.fillText(text, 10, 30);
      capsInks.push(capsInk(c));
    });
  });
  c.reset(); c.font = 'small-caps 20px TS';
  capsWidths.push(c.fontVariantCaps, Math.round(c.measureText('Hello World 42').width * 10));
  c.fontVariantCaps = 'all-small-caps'; c.font = '20px TS';
  capsWidths.push(c.fontVariantCaps);
  c.font = 'italic small-caps bold 20px TS'; c.fontVariantCaps = 'unicase'; capsWidths.push(c.font);
  c.fontVariantCaps = 'small-caps'; capsWidths.push(c.font);
}
var measured = false;
function widths() { return widthsOut.join(','); }
function inks() { return inksOut.join(';'); }
var ready = true;
)JS";

class Canvas2DTextSettings : public canvas2dtest::ScriptCanvasPage {};

} // namespace

// Chromium 156's answers: the shaped advances with the spacing after every
// character (the trailing one too) and every space.
TEST_F(Canvas2DTextSettings, SpacingAndKerningDrawAndMeasureAsInChromium) {
    const std::string font = webgltest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(font.empty()) << "no DejaVuSans.ttf (Debian's fonts-dejavu-core)";
    server.put("/DejaVuSans.ttf", font, 200, "font/ttf");
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    ASSERT_TRUE(runUntil("measured")) << scriptErrors();
    canvas2dtest::expectPixels({"widths in tenths of a pixel, within one pixel", "",
                                "1608,1717,1608,1608,2028,1808,2308,1428,"
                                "1002,1005,1002,1002,1365,1102,1605,865,"
                                "286,286",
                                10},
                               evalInEngine("widths()"));
    canvas2dtest::expectPixels({"ink columns", "",
                                "10,169;10,180;10,169;10,169;10,208;10,189;10,234;10,152;"
                                "11,109;11,109;11,109;11,109;11,142;11,119;11,164;11,96;"
                                "321,384;166,229;11,56",
                                2},
                               evalInEngine("inks()"));
    EXPECT_EQ(scriptErrors(), "");
}

// fontVariantCaps with a face that has no small, petite or unicase capitals
// of its own: made as Chromium makes them, the letters that change when
// uppercased uppercased at 0.7 of the size (small and petite), every
// character at 0.7 ("all"), the others at 0.7 (unicase); titling capitals
// are not made. Widths within a pixel and ink boxes (left, right, top,
// bottom) within 2 px of Chromium 156's, for "Hello World 42", "xyz" and
// "ABC", and the small-caps of the font shorthand, which sets the setting.
TEST_F(Canvas2DTextSettings, CapitalsAFaceLacksAreMadeAsInChromium) {
    const std::string font = webgltest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(font.empty()) << "no DejaVuSans.ttf (Debian's fonts-dejavu-core)";
    server.put("/DejaVuSans.ttf", font, 200, "font/ttf");
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    ASSERT_TRUE(runUntil("measured")) << scriptErrors();
    // The shorthand sets the caps, normal where it names none; the font
    // names small-caps while the caps are those.
    EXPECT_EQ(evalInEngine("capsWidths.filter(function (w) { return typeof w !== 'number'; }).join()"),
              "small-caps,normal,italic bold 20px TS,italic bold small-caps 20px TS");
    canvas2dtest::expectPixels(
        {"widths in tenths of a pixel, within one pixel", "",
         "1462,1473,1254,1473,1254,1255,1462,342,277,277,277,277,342,342,"
         "410,410,287,410,287,287,410,1473",
         10},
        evalInEngine("capsWidths.filter(function (w) { return typeof w === 'number'; }).join(',')"));
    canvas2dtest::expectPixels(
        {"ink boxes", "",
         "12,153,15,29;12,154,16,29;11,133,20,29;12,154,16,29;11,133,20,29;11,133,15,29;"
         "12,153,15,29;11,43,19,33;11,36,20,29;11,36,20,29;11,36,20,29;11,36,20,29;"
         "11,43,19,33;11,43,19,33;10,49,16,29;10,49,16,29;10,37,20,29;10,49,16,29;"
         "10,37,20,29;10,37,20,29;10,49,16,29",
         2},
        evalInEngine("capsInks.join(';')"));
    EXPECT_EQ(scriptErrors(), "");
}
