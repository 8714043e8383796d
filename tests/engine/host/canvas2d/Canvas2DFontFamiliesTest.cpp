// The families a 2D context's font resolves to, as measureText tells them,
// beside headless Chromium's answers on Debian: CSS's generic families go
// where Chromium's own font settings send them (sans-serif to Arial, serif
// to Times New Roman, monospace to Monospace, cursive and fantasy, whose
// faces Debian lacks, to Times New Roman), which fontconfig maps to
// Liberation Sans and Serif and DejaVu Sans Mono; Helvetica, Times and
// Courier as Arial, Times New Roman and Courier New. Pages size and place
// their text by these numbers (Phaser makes its text canvas from them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// `metrics(font, text, baseline)` answers width, actualBoundingBox left,
// right, ascent, descent, fontBoundingBox ascent, descent, hangingBaseline
// and ideographicBaseline, joined by ','.
const char* kHelpers = R"JS(
var ctx = make();
function metrics(font, text, baseline) {
  ctx.font = font;
  ctx.textBaseline = baseline;
  var m = ctx.measureText(text);
  return [m.width, m.actualBoundingBoxLeft, m.actualBoundingBoxRight, m.actualBoundingBoxAscent,
          m.actualBoundingBoxDescent, m.fontBoundingBoxAscent, m.fontBoundingBoxDescent, m.hangingBaseline,
          m.ideographicBaseline].join(',');
}
var ready = true;
)JS";

class Canvas2DFontFamilies : public canvas2dtest::ScriptCanvasPage {};

struct MetricsCase {
    const char* font;
    const char* text;
    const char* baseline;
    std::vector<double> chromium;
};

std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> out;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ','))
        out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
}

} // namespace

// Chromium 156's answers (rounded to 1e-4): the font's ascent and descent
// in whole pixels, the hanging baseline at 80 % of that ascent.
TEST_F(Canvas2DFontFamilies, GenericFamiliesMeasureAsInChromium) {
    const MetricsCase cases[] = {
        {"24px sans-serif", "Phaser", "alphabetic", {76.043, -1, 76.0508, 17, 0, 22, 5, 17.6, -5}},
        {"24px sans-serif", "Hello, gy!", "alphabetic", {100.043, -1, 98.375, 17, 5, 22, 5, 17.6, -5}},
        {"bold 24px sans-serif", "Phaser", "alphabetic", {80.0508, -1, 79.7109, 18, 0, 22, 5, 17.6, -5}},
        {"10px sans-serif", "Hello, gy!", "alphabetic", {41.6846, 0, 40.9063, 8, 2, 9, 2, 7.2, -2}},
        {"37px serif", "Hello, gy!", "alphabetic", {150.0234, -1, 146.7021, 27, 8, 33, 8, 26.4, -8}},
        {"24px serif", "Phaser", "alphabetic", {63.9844, 0, 63.9922, 16, 0, 21, 5, 16.8, -5}},
        {"24px monospace", "Hello, gy!", "alphabetic", {144.4922, -1, 139.043, 19, 5, 22, 6, 17.6, -6}},
        {"bold 30px monospace", "Phaser", "alphabetic", {108.3691, -2, 107.3076, 23, 0, 28, 7, 22.4, -7}},
        {"16px cursive", "Hello, gy!", "alphabetic", {64.875, 0, 63.5469, 12, 4, 14, 3, 11.2, -3}},
        {"16px fantasy", "Phaser", "alphabetic", {42.6563, 0, 43.3281, 12, 0, 14, 3, 11.2, -3}},
        {"24px NoSuchFont, sans-serif",
         "Phaser",
         "alphabetic",
         {76.043, -1, 76.0508, 17, 0, 22, 5, 17.6, -5}},
        {"24px Helvetica", "Hello, gy!", "alphabetic", {100.043, -1, 98.375, 17, 5, 22, 5, 17.6, -5}},
        {"20px Times", "Phaser", "alphabetic", {53.3203, 0, 53.6602, 14, 0, 18, 4, 14.4, -4}},
        {"20px Courier", "Phaser", "alphabetic", {72.0117, -1, 71.0098, 15, 0, 17, 6, 13.6, -6}},
        {"24px sans-serif", "Phaser", "hanging", {76.043, -1, 76.0508, -0.6, 17.6, 4.4, 22.6, 0, -22.6}},
        {"37px serif", "Hello, gy!", "ideographic", {150.0234, -1, 146.7021, 35, 0, 41, 0, 34.4, 0}},
    };
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    for (const MetricsCase& c : cases) {
        const std::string got =
            evalInEngine(std::string("metrics('") + c.font + "', '" + c.text + "', '" + c.baseline + "')");
        const std::vector<double> numbers = numbersOf(got);
        bool same = numbers.size() == c.chromium.size();
        // HarfBuzz places glyphs in 1/1024 pixel here and in finer steps in
        // Chromium: long texts differ by a few thousandths.
        for (std::size_t i = 0; same && i < numbers.size(); i++)
            same = std::fabs(numbers[i] - c.chromium[i]) <= 0.01;
        std::ostringstream want;
        for (double v : c.chromium)
            want << v << ',';
        EXPECT_TRUE(same) << c.font << " \"" << c.text << "\" " << c.baseline << "\n  got  " << got
                          << "\n  want " << want.str();
    }
    // A context whose font was never set measures with its default, 10px
    // sans-serif, and so does one whose canvas was resized since.
    EXPECT_NEAR(std::atof(evalInEngine("make().measureText('Hello, gy!').width").c_str()), 41.6846, 0.01);
    EXPECT_NEAR(std::atof(evalInEngine("ctx.font = '30px serif'; ctx.canvas.width = 20;"
                                       " ctx.measureText('Hello, gy!').width")
                              .c_str()),
                41.6846, 0.01);
    EXPECT_EQ(scriptErrors(), "");
}
