// The 2D context's text settings beyond the font, in the engine's page
// beside headless Chromium's answers on the same script: letterSpacing and
// wordSpacing (in pixels and in ems, negative too), fontKerning and
// textRendering, drawn and measured alike; spaced text placed by textAlign
// and squeezed by a maximum width; a composed character spaced once. The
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
}).then(function () { textCases(); measured = true; });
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
