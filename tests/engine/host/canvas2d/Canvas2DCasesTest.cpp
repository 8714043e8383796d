// Small cases of the 2D canvas, one table per area, each read back with
// getImageData on a fresh offscreen canvas and compared with the pixels the
// HTML canvas rules give (worked out by hand, noted with each case): drawing
// images, text placement and measuring, colours and gradients, compositing,
// line styles; and hostile calls that must end quickly with a clear refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/image/ColourKeyedPng.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/canvas2d/QuadrantPicture.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// `make(w, h)` gives a fresh context; `px(ctx, x, y)` the pixel as "r,g,b,a";
// `tried(f)` what f answers as text, or the name and message it threw;
// `ink(ctx, w, h)` the box [left, top, right, bottom) of pixels with alpha
// above half. `pic` is a 4 x 4 picture of
// 2 x 2 quadrants: red, green / blue, white. `keyed.rgb8`, `.rgb16`,
// `.grey8` and `.grey16` are 2 x 1 PNGs whose first pixel is their colour
// key (blue and white second). `halves` is a 10 x 10 canvas, blue left half,
// yellow right half.
const char* kHelpers = R"JS(
function make(w, h) {
    var c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c.getContext('2d');
}
function px(ctx, x, y) { return Array.prototype.join.call(ctx.getImageData(x, y, 1, 1).data); }
function tried(f) { try { return String(f()); } catch (e) { return e.name + ': ' + e.message; } }
function ink(ctx, w, h) {
    var d = ctx.getImageData(0, 0, w, h).data, box = [w, h, 0, 0];
    for (var y = 0; y < h; y++)
        for (var x = 0; x < w; x++)
            if (d[(y * w + x) * 4 + 3] > 127) {
                box[0] = Math.min(box[0], x); box[1] = Math.min(box[1], y);
                box[2] = Math.max(box[2], x + 1); box[3] = Math.max(box[3], y + 1);
            }
    return box;
}
var pic = new Image(), loaded = false, keyed = {}, toLoad = 1;
pic.onload = function () { loaded = --toLoad === 0; };
pic.src = 'pic.png';
['rgb8', 'rgb16', 'grey8', 'grey16'].forEach(function (name) {
    var image = new Image();
    toLoad++;
    image.onload = pic.onload;
    image.src = 'key-' + name + '.png';
    keyed[name] = image;
});
var halves = make(10, 10);
halves.fillStyle = '#00f';
halves.fillRect(0, 0, 5, 10);
halves.fillStyle = '#ff0';
halves.fillRect(5, 0, 5, 10);
halves = halves.canvas;
)JS";

using canvas2dtest::numbers;
using canvas2dtest::PixelCase;

// Fixture for all the tests here: a live page whose script helpers build canvases and read pixels
// back as text. The scripts of one test run in the same page, so a `var` or function set by one
// evalInEngine call can be used by later ones; several tests rely on this. Cases stay apart
// because each makes its own canvas with `make` and redeclares its variables.
class Canvas2DCases : public webgltest::WebGLPage {
protected:
    // The order matters. The base set-up comes first, then everything the page will ask for is put
    // on the server, and only then does the page start. Its script requests the pictures as soon
    // as it runs, so a picture put there later could be asked for before it exists.
    void SetUp() override {
        // A fatal assertion inside a called function leaves only that function. The macro passes
        // the stop on, so that set-up does not go on with a base that failed.
        ASSERT_NO_FATAL_FAILURE(WebGLPage::SetUp());
        const std::string pic = canvas2dtest::quadrantPng(4, "canvas2d_cases_pic");
        // Without this check an empty picture would show up only later, as a page that never
        // reports its pictures loaded.
        ASSERT_FALSE(pic.empty());
        server.put("/pic.png", pic, 200, "image/png");
        // Builds the names the helper script asks for: colour type RGB gives "rgb", any other type
        // "grey", followed by the bit depth, as in "rgb16". The script's list of four names and
        // this table must change together. A listed name with no file here would keep `loaded`
        // false, and every test would fail in set-up.
        for (const auto& kind : imagetest::kColourKeyedPngs) {
            const std::string name = std::string(kind.colourType == PNG_COLOR_TYPE_RGB ? "rgb" : "grey") +
                                     std::to_string(kind.depth);
            server.put("/key-" + name + ".png", imagetest::colourKeyedPng(kind), 200, "image/png");
        }
        // Served as a file of its own, at the path the page's script element names, so it runs as
        // an ordinary page script and its functions and variables become globals that the case
        // scripts can reach.
        server.put("/helpers.js", kHelpers, 200, "application/javascript");
        ASSERT_NO_FATAL_FAILURE(
            startPage("<html><body><canvas id=\"stage\" width=\"20\" height=\"20\"></canvas>"
                      "<script src=\"helpers.js\"></script></body></html>"));
        // The helper script counts pictures down from five, one for `pic` and one for each of the
        // four keyed ones, and sets `loaded` when the count reaches 0. Only load events count, so
        // a picture that fails leaves it false and the wait ends in this assertion. The typeof
        // test covers the time before the script has run, when the name does not exist yet.
        ASSERT_TRUE(runUntil("typeof loaded === 'boolean' && loaded")) << scriptErrors();
    }

    // The value of the script's last expression is the answer. That is why each case ends in a
    // `px(...)` call or a joined list of them, with the wanted pixels written in the same
    // "r,g,b,a;r,g,b,a" form. The number that closes a case is its tolerance.
    void check(const PixelCase& c) { canvas2dtest::expectPixels(c, evalInEngine(c.script)); }
    // Takes the count separately because an array passed as a pointer loses its length; callers
    // get it from the array itself. Script errors are asked for once, after the whole table, so an
    // error reported there does not say which case raised it.
    void checkAll(const PixelCase* cases, std::size_t n) {
        for (std::size_t i = 0; i < n; i++)
            check(cases[i]);
        EXPECT_EQ(scriptErrors(), "");
    }
};

} // namespace

// Source rectangles are cut to the picture, the destination in the same
// proportion; negative sizes are normalised (never mirrored); smoothing off
// takes the nearest pixel. A 4 x 4 picture drawn at 20 x 20 maps 5 canvas
// pixels to one picture pixel.
TEST_F(Canvas2DCases, DrawingImages) {
    // px reads at pixel centres. Pixel 9 has its centre at 9.5, and 9.5 / 5 is picture x 1.9. That
    // lies 0.4 of the way from the centre of red pixel 1 (1.5) to that of green pixel 2 (2.5), so
    // smoothing gives 0.6 * 255 = 153 red and 102 green. A source of 4 x 4 from (2, 2) overlaps
    // the picture in 2 x 2, half each way, so the destination shrinks from 20 to 10. At 1.5x,
    // centre 3.5 maps to (3.5 - 0.5) / 1.5 = 2 exactly, the boundary case, and 4.5 maps to 2.67,
    // inside white.
    const PixelCase cases[] = {
        {"source rectangle: the green quadrant filling the canvas",
         "var c = make(20, 20); c.drawImage(pic, 2, 0, 2, 2, 0, 0, 20, 20); px(c, 10, 10)", "0,255,0,255", 2},
        {"source beyond the picture: cut to the white quadrant, drawn over (0,0)-(10,10) only",
         "var c = make(20, 20); c.drawImage(pic, 2, 2, 4, 4, 0, 0, 20, 20);"
         "[px(c, 5, 5), px(c, 15, 15), px(c, 15, 5), px(c, 5, 15)].join(';')",
         "255,255,255,255;0,0,0,0;0,0,0,0;0,0,0,0", 2},
        {"source starting left of the picture: the destination starts further right",
         "var c = make(20, 20); c.drawImage(pic, -2, 0, 4, 4, 0, 0, 20, 20);"
         "[px(c, 4, 5), px(c, 15, 5)].join(';')",
         "0,0,0,0;255,0,0,255", 2},
        {"negative source size is the same rectangle, not a mirror",
         "var c = make(20, 20); c.drawImage(pic, 2, 2, -2, -2, 0, 0, 20, 20); px(c, 10, 10)", "255,0,0,255",
         2},
        {"negative destination size is the same rectangle, not a mirror",
         "var c = make(20, 20); c.drawImage(pic, 0, 0, 4, 4, 20, 20, -20, -20); [px(c, 2, 2), px(c, 17, "
         "2)].join(';')",
         "255,0,0,255;0,255,0,255", 2},
        {"smoothing off: pixel 9 samples picture x 1.9, the red pixel; pixel 10 the green one",
         "var c = make(20, 20); c.imageSmoothingEnabled = false; c.drawImage(pic, 0, 0, 20, 20);"
         "[px(c, 9, 2), px(c, 10, 2), String(c.imageSmoothingEnabled)].join(';')",
         "255,0,0,255;0,255,0,255;0", 0},
        {"smoothing on: picture x 1.9 is 0.6 red and 0.4 green",
         "var c = make(20, 20); c.drawImage(pic, 0, 0, 20, 20); px(c, 9, 2)", "153,102,0,255", 8},
        // A frame from a clear of the canvas that draws only pictures is
        // drawn on the CPU: the same pixels.
        {"from a clear, smoothing on: picture x 1.9 is 0.6 red and 0.4 green",
         "var c = make(20, 20); c.clearRect(0, 0, 20, 20); c.drawImage(pic, 0, 0, 20, 20); px(c, 9, 2)",
         "153,102,0,255", 8},
        {"from a clear, smoothing off: pixels 9 and 10 are red and green",
         "var c = make(20, 20); c.clearRect(0, 0, 20, 20); c.imageSmoothingEnabled = false;"
         "c.drawImage(pic, 0, 0, 20, 20); [px(c, 9, 2), px(c, 10, 2)].join(';')",
         "255,0,0,255;0,255,0,255", 0},
        {"from a clear, half global alpha over black, off the pixel grid: the white quadrant at half",
         "var c = make(20, 20); c.clearRect(0, 0, 20, 20); c.fillRect(0, 0, 20, 20); c.globalAlpha = 0.5;"
         "c.drawImage(pic, 2, 2, 2, 2, 4.5, 4.5, 10, 10); [px(c, 9, 9), px(c, 3, 3)].join(';')",
         "128,128,128,255;0,0,0,255", 2},
        // Chromium's pixels: at 1.5x from (0.5, 0.5), pixel centre 3.5 falls
        // on the line between picture pixels 1 and 2, and the one before it
        // is taken, by GL as by a frame drawn on the CPU (from a clear).
        {"smoothing off at 1.5x: a pixel centre between two picture pixels takes the one before",
         "var c = make(20, 20); c.imageSmoothingEnabled = false; c.drawImage(pic, 0.5, 0.5, 6, 6);"
         "[px(c, 3, 1), px(c, 1, 3), px(c, 3, 3), px(c, 4, 4)].join(';')",
         "255,0,0,255;255,0,0,255;255,0,0,255;255,255,255,255", 0},
        // Enough drawn after the clear for the CPU however many threads GL has.
        {"from a clear, smoothing off at 1.5x: the same picture pixels",
         "var c = make(20, 20); c.clearRect(0, 0, 20, 20); c.imageSmoothingEnabled = false;"
         "c.drawImage(pic, 0, 0, 20, 20); c.drawImage(pic, 0.5, 0.5, 6, 6);"
         "[px(c, 3, 1), px(c, 1, 3), px(c, 3, 3), px(c, 4, 4)].join(';')",
         "255,0,0,255;255,0,0,255;255,0,0,255;255,255,255,255", 0},
        {"smoothing is part of the saved state",
         "var c = make(20, 20); c.save(); c.imageSmoothingEnabled = false; c.restore();"
         "c.drawImage(pic, 0, 0, 20, 20); px(c, 9, 2)",
         "153,102,0,255", 8},
        {"a canvas source with a source rectangle: its yellow half",
         "var c = make(20, 20); c.drawImage(halves, 5, 0, 5, 10, 0, 0, 20, 20); px(c, 10, 10)",
         "255,255,0,255", 2},
        {"a canvas source rectangle beyond its edge is cut",
         "var c = make(20, 20); c.drawImage(halves, 5, 0, 10, 10, 0, 0, 20, 20); [px(c, 5, 10), px(c, 15, "
         "10)].join(';')",
         "255,255,0,255;0,0,0,0", 2},
        // Chromium's pixels: a grey or RGB PNG's colour key is transparent.
        {"RGB colour key over red",
         "var c = make(20, 20); c.fillStyle = '#f00'; c.fillRect(0, 0, 20, 20); c.drawImage(keyed.rgb8, 0, "
         "0);"
         "[px(c, 0, 0), px(c, 1, 0)].join(';')",
         "255,0,0,255;0,0,255,255", 0},
        {"16-bit RGB colour key over red",
         "var c = make(20, 20); c.fillStyle = '#f00'; c.fillRect(0, 0, 20, 20); c.drawImage(keyed.rgb16, 0, "
         "0);"
         "[px(c, 0, 0), px(c, 1, 0)].join(';')",
         "255,0,0,255;0,0,255,255", 0},
        {"grey colour key over red",
         "var c = make(20, 20); c.fillStyle = '#f00'; c.fillRect(0, 0, 20, 20); c.drawImage(keyed.grey8, 0, "
         "0);"
         "[px(c, 0, 0), px(c, 1, 0)].join(';')",
         "255,0,0,255;255,255,255,255", 0},
        {"16-bit grey colour key over red, from a clear",
         "var c = make(20, 20); c.clearRect(0, 0, 20, 20); c.fillStyle = '#f00'; c.fillRect(0, 0, 20, 20);"
         "c.drawImage(keyed.grey16, 0, 0); [px(c, 0, 0), px(c, 1, 0)].join(';')",
         "255,0,0,255;255,255,255,255", 0},
        {"a canvas source at half global alpha over black: blue 127.5",
         "var c = make(20, 20); c.fillRect(0, 0, 20, 20); c.globalAlpha = 0.5; c.drawImage(halves, 0, 0);"
         "px(c, 2, 2)",
         "0,0,128,255", 2},
    };
    checkAll(cases, std::size(cases));
}

// Faults against the HTML canvas rules: an image takes the global alpha but
// not the fill style's; a draw outside the canvas under an operation that
// clears what the source does not cover still clears the whole canvas; a
// call with an infinite or NaN coordinate does nothing (rather than drawing
// at 0); a canvas without a context is transparent and draws nothing.
TEST_F(Canvas2DCases, DrawsAsTheCanvasRulesSay) {
    // 'source-over' closes the list as the control: it is the one operator here that must leave
    // the canvas alone when the source covers nothing. The other five multiply the destination by
    // 0 or by the source's alpha, which is 0 outside the shape.
    const char* clearing =
        "['copy', 'source-in', 'source-out', 'destination-in', 'destination-atop', 'source-over']";
    // Script text that defines `outside(draw)`. For each operator it paints a new canvas red, sets
    // the operator, lets `draw` act and reads the centre pixel, giving six pixels in the order of
    // the list. The cases append a call to it, which makes that call the script's last expression
    // and so its answer.
    const std::string outside =
        std::string("function outside(draw) { return ") + clearing +
        ".map(function (op) { var c = make(20, 20); c.fillStyle = '#f00'; c.fillRect(0, 0, 20, 20);"
        " c.globalCompositeOperation = op; draw(c); return px(c, 10, 10); }).join(';'); }";
    // One pixel per operator, in the list's order: five cleared, then red kept under source-over.
    // Reordering or extending the operator list means changing this string as well.
    const std::string clearedFive = "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0;255,0,0,255";
    // This and the next two scripts are named strings because the table takes their c_str(), and
    // those pointers are good only while the strings live. The rectangle starts at (30, 30),
    // wholly off a 20 x 20 canvas.
    const std::string rectOutside = outside + "outside(function (c) { c.fillRect(30, 30, 5, 5); })";
    // `halves` is 10 pixels tall, so at y 40 it lies completely below the canvas.
    const std::string imageOutside = outside + "outside(function (c) { c.drawImage(halves, 0, 40); })";
    // A new canvas element is 300 x 150 by default, so drawn at (0, 0) it does cover the pixel
    // that is read. What clears that pixel is the source being transparent, not its being out of
    // reach as in the two scripts above.
    const std::string blankCanvas =
        outside + "outside(function (c) { var b = document.createElement('canvas'); c.drawImage(b, 0, 0); })";
    // Traces for the less plain cases. Leaving out the NaN segment gives the triangle (0,0),
    // (20,20), (20,0), which holds (15, 2) but not (2, 15); a line to (0, 20) instead would cover
    // (2, 15). Of the transforms only translate(10, 0) counts, so the rectangle covers x 10 to 15
    // and y 0 to 5. The ellipse of radii 20 and 10, turned a quarter, ends close to (50, 70).
    // arcTo then draws a line to its tangent point (80, 70), and with width 4 that line covers y
    // 68 to 72.
    const PixelCase cases[] = {
        {"an image under a half-transparent fill style is drawn opaque",
         "var c = make(20, 20); c.fillStyle = 'rgba(0,0,0,0.5)'; c.drawImage(halves, 0, 0); px(c, 2, 2)",
         "0,0,255,255", 0},
        {"an image takes the global alpha alone",
         "var c = make(20, 20); c.fillStyle = 'rgba(0,0,0,0.5)'; c.globalAlpha = 0.5; c.drawImage(halves, 0, "
         "0);"
         "px(c, 2, 2)",
         "0,0,255,128", 2},
        {"a rectangle outside the canvas clears it under the clearing operations", rectOutside.c_str(),
         clearedFive.c_str(), 0},
        {"an image outside the canvas too", imageOutside.c_str(), clearedFive.c_str(), 0},
        {"a canvas without a context draws nothing, and clears under the clearing operations",
         blankCanvas.c_str(), clearedFive.c_str(), 0},
        {"non-finite rectangles draw and clear nothing",
         "var c = make(20, 20); c.fillRect(NaN, 0, 20, 20); c.fillRect(0, 0, 20, Infinity);"
         "c.rect(0, 0, -Infinity, 20); c.fill(); var a = px(c, 10, 10);"
         "c.fillRect(0, 0, 20, 20); c.clearRect(0, NaN, 20, 20); [a, px(c, 10, 10)].join(';')",
         "0,0,0,0;0,0,0,255", 0},
        {"a path segment to NaN is left out, not drawn to 0",
         "var c = make(20, 20); c.moveTo(0, 0); c.lineTo(NaN, 20); c.lineTo(20, 20); c.lineTo(20, 0);"
         "c.arc(10, 10, Infinity, 0, 7); c.quadraticCurveTo(0, NaN, 0, 20); c.fill(); [px(c, 2, 15), px(c, "
         "15, 2)].join(';')",
         "0,0,0,0;0,0,0,255", 0},
        {"non-finite transforms keep the transform",
         "var c = make(20, 20); c.translate(10, 0); c.translate(NaN, 5); c.scale(Infinity, 1); c.rotate(NaN);"
         "c.transform(1, 0, 0, 1, 0, Infinity); c.setTransform(1, 0, 0, 1, NaN, 0); c.fillRect(0, 0, 5, 5);"
         "[px(c, 12, 2), px(c, 2, 2), px(c, 12, 7)].join(';')",
         "0,0,0,255;0,0,0,0;0,0,0,0", 0},
        {"arcTo after a turned ellipse starts from the ellipse's end, turned with it: the line to the "
         "tangent point runs along y 70",
         "var c = make(100, 100); c.lineWidth = 4; c.beginPath();"
         "c.ellipse(50, 50, 20, 10, Math.PI / 2, 0, 0.01); c.arcTo(90, 70, 90, 20, 10); c.stroke();"
         "px(c, 65, 70)",
         "0,0,0,255", 0},
        {"non-finite image places draw nothing",
         "var c = make(20, 20); c.drawImage(halves, NaN, 0); c.drawImage(halves, 0, 0, Infinity, 10);"
         "c.drawImage(pic, 0, 0, 4, 4, 0, 0, 20, NaN); px(c, 2, 2)",
         "0,0,0,0", 0},
    };
    checkAll(cases, std::size(cases));
    // Image data takes [EnforceRange] long: non-finite numbers throw; the
    // point-in-path questions answer false for a point that is not finite.
    EXPECT_EQ(
        evalInEngine(
            "var c = make(4, 4), d = c.createImageData(1, 1), out = [];"
            "[function () { c.getImageData(NaN, 0, 1, 1); }, function () { c.putImageData(d, 0, Infinity); },"
            " function () { c.putImageData(d, 0, 0, 0, 0, NaN, 1); }].forEach(function (f) {"
            "  try { f(); out.push('drawn'); } catch (e) { out.push(e.name); } });"
            "c.rect(0, 0, 4, 4);"
            "out.concat([c.isPointInPath(NaN, 1), c.isPointInStroke(0, Infinity), c.isPointInPath(1, "
            "1)]).join()"),
        "TypeError,TypeError,TypeError,false,false,true");
}

// Every CSS colour form, read back and as the style attribute answers it;
// text that names no colour leaves the style as it was.
TEST_F(Canvas2DCases, ColoursOfEveryForm) {
    // One row is a colour text, the pixel it paints and the text the style gives back. The two
    // answers can differ in precision, since the pixel holds alpha in steps of 1/255 and the text
    // holds a short decimal.
    struct Case {
        const char* text;
        const char* pixel;    // over transparent
        const char* answered; // fillStyle afterwards
    };
    // The channel numbers round: 10.5, 20.4 and 30.6 become 11, 20 and 31, which is #0b141f, and
    // values outside 0 to 255 are clamped. The answered alpha takes two decimals if they lead back
    // to the same byte, otherwise three. 0x80 is 128, and 0.5 * 255 rounds to 128, so it answers
    // 0.5. 0x88 is 136, but 0.53 * 255 rounds to 135, so it answers 0.533. The last three rows
    // name no colour: an unknown word, commas mixed with spaces, and five hex digits.
    const Case cases[] = {
        {"red", "255,0,0,255", "#ff0000"},
        {"RGBA(255,0,0,0.5)", "255,0,0,128", "rgba(255, 0, 0, 0.5)"},
        {"rgb(100% 0% 0% / 50%)", "255,0,0,128", "rgba(255, 0, 0, 0.5)"},
        {"rgb(255 0 0 / 0.25)", "255,0,0,64", "rgba(255, 0, 0, 0.25)"},
        {"rgb(10.5, 20.4, 30.6)", "11,20,31,255", "#0b141f"},
        {"rgb(300,-5,0)", "255,0,0,255", "#ff0000"},
        {"rgb(50%, 25%, 0%)", "128,64,0,255", "#804000"},
        {"hsl(120deg 100% 25%)", "0,128,0,255", "#008000"},
        {"hsla(240, 100%, 50%, 0.3)", "0,0,255,77", "rgba(0, 0, 255, 0.3)"},
        {"hsl(0.5turn 100% 50%)", "0,255,255,255", "#00ffff"},
        {"hwb(0 0% 0%)", "255,0,0,255", "#ff0000"},
        {"#f008", "255,0,0,136", "rgba(255, 0, 0, 0.533)"},
        {"#0000FF80", "0,0,255,128", "rgba(0, 0, 255, 0.5)"},
        {"#abc", "170,187,204,255", "#aabbcc"},
        {"rebeccapurple", "102,51,153,255", "#663399"},
        {"  LightGoldenRodYellow ", "250,250,210,255", "#fafad2"},
        {"transparent", "0,0,0,0", "rgba(0, 0, 0, 0)"},
        {"currentcolor", "0,0,0,255", "#000000"},
        {"bogus", "18,52,86,255", "#123456"},
        {"rgb(255, 0 0)", "18,52,86,255", "#123456"},
        {"#12345", "18,52,86,255", "#123456"},
    };
    for (const Case& c : cases) {
        // Sets #123456 first, so a refused text shows as that colour (18, 52, 86) and not as the
        // default black, which could be mistaken for a parsed colour. The text goes between single
        // quotes in the script, so a row may not contain one. The '|' separates the pixel from the
        // style's answer.
        const std::string script =
            std::string("var c = make(4, 4); c.fillStyle = '#123456'; c.fillStyle = '") + c.text +
            "'; c.fillRect(0, 0, 4, 4); px(c, 1, 1) + '|' + c.fillStyle";
        const std::string want = std::string(c.pixel) + "|" + c.answered;
        const std::string got = evalInEngine(script);
        // Alpha steps of browsers round; allow one step either way.
        const auto bar = got.find('|');
        // Only the part before the bar is read as numbers, because only the pixel has a tolerance.
        // The style's answer after the bar must match to the letter.
        const std::vector<int> g = numbers(got.substr(0, bar)), w = numbers(c.pixel);
        // The lengths are compared first, so that the loop below can index both lists by the same
        // i. A script that threw gives some other text and fails here, not in the loop.
        bool same = g.size() == w.size() && got.substr(bar) == want.substr(want.find('|'));
        // Stops at the first channel that is off by more than one. Such steps arise with alpha:
        // 0.5 * 255 is 127.5, which can come out as 127 or 128.
        for (std::size_t i = 0; same && i < g.size(); i++)
            same = std::abs(g[i] - w[i]) <= 1;
        EXPECT_TRUE(same) << c.text << ": got " << got << ", want " << want;
    }
    EXPECT_EQ(scriptErrors(), "");
}

// A 20-pixel gradient along x on a 20 x 1 canvas: pixel i is sampled at
// t = (i + 0.5) / 20.
TEST_F(Canvas2DCases, Gradients) {
    // Pixels 9 and 10 have t 0.475 and 0.525, one on each side of a stop at 0.5. With stops at
    // 0.25 and 0.75, given in reverse order, pixel 9 is (0.475 - 0.25) / 0.5 = 0.45 of the way to
    // blue: 140 red, 115 blue. In the ring from radius 5 to 10, the centre of pixel (17, 10) is
    // 7.52 from the middle, so t is 0.50. For the circles apart, the centre is 5 + 7t and the
    // radius 8 - 5t. Pixel (5, 10) meets the circle of t 0.71, giving 0.29 * 255 = 75 red.
    const PixelCase cases[] = {
        {"a repeated stop is a hard edge: red up to t 0.5, blue after",
         "var c = make(20, 1), g = c.createLinearGradient(0, 0, 20, 0);"
         "g.addColorStop(0, 'red'); g.addColorStop(0.5, 'red'); g.addColorStop(0.5, 'blue'); "
         "g.addColorStop(1, 'blue');"
         "c.fillStyle = g; c.fillRect(0, 0, 20, 1); [px(c, 9, 0), px(c, 10, 0)].join(';')",
         "255,0,0,255;0,0,255,255", 2},
        {"three stops at one offset: the first before it, the last after, the middle never",
         "var c = make(20, 1), g = c.createLinearGradient(0, 0, 20, 0);"
         "g.addColorStop(0.5, 'red'); g.addColorStop(0.5, 'lime'); g.addColorStop(0.5, 'blue');"
         "c.fillStyle = g; c.fillRect(0, 0, 20, 1); [px(c, 5, 0), px(c, 15, 0)].join(';')",
         "255,0,0,255;0,0,255,255", 2},
        {"before the first stop its colour, after the last one its colour, between a mix",
         "var c = make(20, 1), g = c.createLinearGradient(0, 0, 20, 0);"
         "g.addColorStop(0.75, 'blue'); g.addColorStop(0.25, 'red');"
         "c.fillStyle = g; c.fillRect(0, 0, 20, 1); [px(c, 2, 0), px(c, 17, 0), px(c, 9, 0)].join(';')",
         "255,0,0,255;0,0,255,255;140,0,115,255", 6},
        {"a gradient without stops paints transparent black",
         "var c = make(20, 1); c.fillStyle = 'lime'; c.fillRect(0, 0, 20, 1);"
         "c.fillStyle = c.createLinearGradient(0, 0, 20, 0); c.fillRect(0, 0, 20, 1); px(c, 10, 0)",
         "0,255,0,255", 1},
        {"a linear gradient whose points coincide paints nothing",
         "var c = make(20, 1), g = c.createLinearGradient(5, 0, 5, 0); g.addColorStop(0, 'red');"
         "g.addColorStop(1, 'blue'); c.fillStyle = g; c.fillRect(0, 0, 20, 1); px(c, 10, 0)",
         "0,0,0,0", 1},
        {"circles round one centre: inside r0 the first colour, halfway out a mix, outside r1 the last",
         "var c = make(20, 20), g = c.createRadialGradient(10, 10, 5, 10, 10, 10);"
         "g.addColorStop(0, 'red'); g.addColorStop(1, 'blue'); c.fillStyle = g; c.fillRect(0, 0, 20, 20);"
         "[px(c, 10, 10), px(c, 17, 10), px(c, 0, 0)].join(';')",
         "255,0,0,255;128,0,128,255;0,0,255,255", 8},
        {"two circles: from a point at (5, 10) out to the circle of radius 10 round (10, 10);"
         " pixel centres at t 0.055, 0.968 and 0.704 (the focal point lies left), beyond: the last colour",
         "var c = make(20, 20), g = c.createRadialGradient(5, 10, 0, 10, 10, 10);"
         "g.addColorStop(0, 'red'); g.addColorStop(1, 'blue'); c.fillStyle = g; c.fillRect(0, 0, 20, 20);"
         "[px(c, 5, 10), px(c, 19, 10), px(c, 1, 10), px(c, 0, 0)].join(';')",
         "241,0,14,255;8,0,247,255;76,0,179,255;0,0,255,255", 6},
        {"two circles apart: t -0.35 and 1.28 take the end colours, t 0.71 a mix, and a point no circle"
         " passes through stays transparent",
         "var c = make(20, 20), g = c.createRadialGradient(5, 10, 8, 12, 10, 3);"
         "g.addColorStop(0, 'red'); g.addColorStop(1, 'blue'); c.fillStyle = g; c.fillRect(0, 0, 20, 20);"
         "[px(c, 0, 0), px(c, 12, 10), px(c, 5, 10), px(c, 19, 10)].join(';')",
         "255,0,0,255;0,0,255,255;75,0,180,255;0,0,0,0", 6},
        {"a gradient is live: a stop added after it became the fill style paints",
         "var c = make(20, 1), g = c.createLinearGradient(0, 0, 20, 0); g.addColorStop(0, 'red');"
         "c.fillStyle = g; g.addColorStop(0.5, 'blue'); g.addColorStop(1, 'blue'); c.fillRect(0, 0, 20, 1);"
         "px(c, 15, 0)",
         "0,0,255,255", 2},
        {"a gradient as stroke style",
         "var c = make(20, 4), g = c.createLinearGradient(0, 0, 20, 0); g.addColorStop(0, 'red');"
         "g.addColorStop(1, 'red'); c.strokeStyle = g; c.lineWidth = 2; c.beginPath(); c.moveTo(0, 2);"
         "c.lineTo(20, 2); c.stroke(); px(c, 10, 1)",
         "255,0,0,255", 2},
    };
    checkAll(cases, std::size(cases));
    // A call and the name of the exception it must raise, or "none" when it has to succeed.
    struct Thrown {
        const char* script;
        const char* name;
    };
    // Three kinds of refusal are kept apart. A finite number outside its range (an offset beyond 0
    // to 1, a negative radius) is an IndexSizeError; a number that is not finite is a TypeError,
    // raised as the argument is converted; a text that is no colour is a SyntaxError. The 'none'
    // row shows that the same gradient takes a valid stop, so the refusals come from the
    // arguments.
    const Thrown thrown[] = {
        {"g.addColorStop(1.5, 'red')", "IndexSizeError"},
        {"g.addColorStop(-0.1, 'red')", "IndexSizeError"},
        {"g.addColorStop(NaN, 'red')", "TypeError"},
        {"g.addColorStop(0.5, 'no colour')", "SyntaxError"},
        {"g.addColorStop(0.5, 'red')", "none"},
        {"make(2, 2).createRadialGradient(0, 0, -1, 0, 0, 5)", "IndexSizeError"},
        {"make(2, 2).createLinearGradient(0, 0, Infinity, 0)", "TypeError"},
    };
    // Each row gets a new gradient `g`, so a stop that was accepted cannot affect the next row.
    // The value of the try statement is the script's answer: 'none' if the call returns, the
    // exception's name if it throws.
    for (const Thrown& t : thrown)
        EXPECT_EQ(evalInEngine(std::string("var g = make(2, 2).createLinearGradient(0, 0, 1, 0); try { ") +
                               t.script + "; 'none' } catch (e) { e.name }"),
                  t.name)
            << t.script;
}

// The unit square's quadrants: the destination is opaque blue on the left
// half; the source (red at global alpha 0.5, so premultiplied (0.5, 0, 0,
// 0.5)) covers the top half. Per operator with Fa, Fb the Porter-Duff
// factors: top left has source over blue, top right source over nothing,
// bottom left blue with no source (operators whose Fb is 0 or alpha-of-
// source clear it: the whole canvas is composited, not only the shape).
TEST_F(Canvas2DCases, CompositingEveryOperatorWithGlobalAlpha) {
    // Three quadrants are listed. The fourth, bottom right, has neither source nor destination and
    // is empty under every operator, so the loop adds it itself.
    struct Case {
        const char* op;
        const char* topLeft;
        const char* topRight;
        const char* bottomLeft;
    };
    // The wanted values are as getImageData gives them, with the alpha divided out again.
    // Premultiplied (0.5, 0, 0, 0.5) therefore reads 255,0,0,128, not 128,0,0,128.
    const char* none = "0,0,0,0";
    const char* blue = "0,0,255,255";
    const char* halfRed = "255,0,0,128";
    const char* halfBlue = "0,0,255,128";
    // Result = Fa * source + Fb * destination, on premultiplied colours. Top left under
    // source-over: (0.5, 0, 0, 0.5) + 0.5 * (0, 0, 1, 1) = (0.5, 0, 0.5, 1), read as
    // 128,0,128,255. Under lighter the sum is (0.5, 0, 1, 1.5) with alpha held at 1, so blue stays
    // 255. Under xor Fa is 1 - 1 = 0 and Fb is 1 - 0.5, which leaves half-transparent blue. In the
    // trailing notes, as and ad are the source's and the destination's alpha.
    const Case cases[] = {
        {"source-over", "128,0,128,255", halfRed, blue}, // 1, 1-as
        {"source-in", halfRed, none, none},              // ad, 0
        {"source-out", none, halfRed, none},             // 1-ad, 0
        {"source-atop", "128,0,128,255", none, blue},    // ad, 1-as
        {"destination-over", blue, halfRed, blue},       // 1-ad, 1
        {"destination-in", halfBlue, none, none},        // 0, as
        {"destination-out", halfBlue, none, blue},       // 0, 1-as
        {"destination-atop", halfBlue, halfRed, none},   // 1-ad, as
        {"lighter", "128,0,255,255", halfRed, blue},     // 1, 1
        {"copy", halfRed, halfRed, none},                // 1, 0
        {"xor", halfBlue, halfRed, blue},                // 1-ad, 1-as
    };
    // The source once as a filled rectangle, once as a canvas.
    const char* sources[] = {"c.fillStyle = 'red'; c.fillRect(0, 0, 20, 10);",
                             "c.drawImage(redCanvas, 0, 0);"};
    // `redCanvas` is a global for the scripts in the loop below. It is opaque and has the size of
    // the filled rectangle, so the global alpha of 0.5 set at drawing time makes it the same
    // source as the fill. The closing 0 gives the script a plain number as its answer.
    evalInEngine(
        "var redCanvas = make(20, 10); redCanvas.fillStyle = 'red'; redCanvas.fillRect(0, 0, 20, 10);"
        "redCanvas = redCanvas.canvas; 0");
    // Both sources are held to the same table, since an image draw and a rectangle fill must
    // composite alike. The case name holds the operator alone and does not tell which of the two
    // sources was drawn.
    for (const char* source : sources)
        for (const Case& k : cases) {
            // The order inside the script matters: the blue half is painted before the alpha and
            // the operator are set, so it is opaque and lands on an empty canvas. The four reads
            // are the middles of the quadrants, well away from the edges at 10.
            const std::string script =
                std::string("var c = make(20, 20); c.fillStyle = 'blue'; c.fillRect(0, 0, 10, 20);"
                            "c.globalAlpha = 0.5; c.globalCompositeOperation = '") +
                k.op + "';" + source + "[px(c, 5, 5), px(c, 15, 5), px(c, 5, 15), px(c, 15, 15)].join(';')";
            // The joined string is a temporary, and its c_str() lives until the end of the full
            // expression, which is the whole check call. Moved into a table like the others, it
            // would need a named string.
            check({k.op, script.c_str(),
                   (std::string(k.topLeft) + ";" + k.topRight + ";" + k.bottomLeft + ";" + none).c_str(), 3});
        }
    // What stands beside the shape tells the operators apart. The stroke of width 4 on y 10 covers
    // rows 8 to 11, so row 3 has no source and source-in empties it. In the text case `ink` can
    // find the glyph only because copy has cleared the blue around it; the pixel read is at the
    // left stem of the H, a little above its foot. The triangle holds the points with x + y below
    // 20, so (3, 3) stays and (17, 17) goes.
    const PixelCase more[] = {
        {"copy clears only inside the clip: red source, cleared clip, blue outside the clip",
         "var c = make(20, 20); c.fillStyle = 'blue'; c.fillRect(0, 0, 20, 20); c.beginPath(); c.rect(0, 0, "
         "10, 20);"
         "c.clip(); c.globalCompositeOperation = 'copy'; c.fillStyle = 'red'; c.fillRect(0, 0, 5, 5);"
         "[px(c, 2, 2), px(c, 7, 7), px(c, 15, 15)].join(';')",
         "255,0,0,255;0,0,0,0;0,0,255,255", 2},
        {"a stroke under source-in keeps only its own pixels",
         "var c = make(20, 20); c.fillStyle = 'blue'; c.fillRect(0, 0, 20, 20); c.globalCompositeOperation = "
         "'source-in';"
         "c.strokeStyle = 'red'; c.lineWidth = 4; c.beginPath(); c.moveTo(0, 10); c.lineTo(20, 10); "
         "c.stroke();"
         "[px(c, 10, 10), px(c, 10, 3)].join(';')",
         "255,0,0,255;0,0,0,0", 2},
        {"text under copy clears the canvas around it",
         "var c = make(60, 30); c.fillStyle = 'blue'; c.fillRect(0, 0, 60, 30); c.globalCompositeOperation = "
         "'copy';"
         "c.fillStyle = 'red'; c.font = '20px sans-serif'; c.fillText('H', 5, 25); var b = ink(c, 60, 30);"
         "[px(c, 55, 5), px(c, b[0], b[3] - 2)].join(';')",
         "0,0,0,0;255,0,0,255", 16},
        {"a path fill under destination-in keeps the destination inside it only",
         "var c = make(20, 20); c.fillStyle = 'blue'; c.fillRect(0, 0, 20, 20); c.globalCompositeOperation = "
         "'destination-in';"
         "c.beginPath(); c.moveTo(0, 0); c.lineTo(20, 0); c.lineTo(0, 20); c.closePath(); c.fill();"
         "[px(c, 3, 3), px(c, 17, 17)].join(';')",
         "0,0,255,255;0,0,0,0", 2},
    };
    checkAll(more, std::size(more));
    EXPECT_EQ(scriptErrors(), "");
}

// The blend modes multiply and screen, with Chromium's pixels: over an
// opaque, a half transparent and an empty destination, with a half
// transparent source and global alpha, for rectangles, paths, gradients,
// strokes, text and pictures; the test by which Phaser and PixiJS decide that the canvas
// multiplies (magenta, then yellow over it, make red). A mode the engine
// does not blend is refused and the last one kept.
TEST_F(Canvas2DCases, BlendModes) {
    // Multiply per channel is a * b / 255: 192 * 128 / 255 = 96. Where an alpha is a half, the
    // product counts only where both overlap. A half source gives the mean of product 96 and
    // destination 192, which is 144. An opaque source over a half destination gives the mean of
    // source 255 and product 128, about 191. Screen is a + b - a * b / 255: 192 + 128 - 96 = 224.
    // Both half transparent leave alpha 0.5 + 0.5 * 0.5 = 0.75, read as 191 or 192. Gradient pixel
    // 2 has t 2.5 / 40 = 0.0625: red 239, halved by the grey to 120.
    const PixelCase cases[] = {
        {"multiply over opaque: the product; beside the source the destination stays",
         "var c = make(20, 20); c.fillStyle = '#80c0ff'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'multiply'; c.fillStyle = '#ff8040'; c.fillRect(0, 0, 10, 20);"
         "[px(c, 5, 5), px(c, 15, 5)].join(';')",
         "128,96,64,255;128,192,255,255", 2},
        {"multiply over nothing: the source",
         "var c = make(20, 20); c.globalCompositeOperation = 'multiply'; c.fillStyle = '#ff8040';"
         "c.fillRect(0, 0, 10, 20); [px(c, 5, 5), px(c, 15, 5)].join(';')",
         "255,128,64,255;0,0,0,0", 2},
        {"multiply of a half transparent source",
         "var c = make(20, 20); c.fillStyle = '#80c0ff'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'multiply'; c.fillStyle = 'rgba(255, 128, 64, 0.5)';"
         "c.fillRect(0, 0, 10, 20); px(c, 5, 5)",
         "128,144,159,255", 2},
        {"multiply with global alpha",
         "var c = make(20, 20); c.fillStyle = '#80c0ff'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'multiply'; c.globalAlpha = 0.5; c.fillStyle = '#ff8040';"
         "c.fillRect(0, 0, 10, 20); px(c, 5, 5)",
         "128,144,159,255", 2},
        {"multiply over a half transparent destination",
         "var c = make(20, 20); c.fillStyle = 'rgba(128, 192, 255, 0.5)'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'multiply'; c.fillStyle = '#ff8040'; c.fillRect(0, 0, 10, 20); px(c, "
         "5, 5)",
         "191,112,64,255", 2},
        {"multiply of a picture",
         "var c = make(20, 20); c.fillStyle = '#808080'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'multiply'; c.drawImage(halves, 0, 0);"
         "[px(c, 2, 2), px(c, 7, 2), px(c, 15, 15)].join(';')",
         "0,0,128,255;128,128,0,255;128,128,128,255", 2},
        {"multiply of a path and a stroke",
         "var c = make(40, 40); c.fillStyle = '#808080'; c.fillRect(0, 0, 40, 40);"
         "c.globalCompositeOperation = 'multiply'; c.fillStyle = '#ff0000'; c.beginPath();"
         "c.arc(20, 20, 12, 0, Math.PI * 2); c.fill(); c.lineWidth = 4; c.strokeStyle = '#00ff00';"
         "c.strokeRect(4, 4, 32, 32); [px(c, 20, 20), px(c, 4, 20), px(c, 20, 4), px(c, 1, 1)].join(';')",
         "128,0,0,255;0,128,0,255;0,128,0,255;128,128,128,255", 2},
        {"the frameworks' test for multiply",
         "var m = make(6, 1); m.fillStyle = '#ff00ff'; m.fillRect(0, 0, 6, 1); var y = make(6, 1);"
         "y.fillStyle = '#ffff00'; y.fillRect(0, 0, 6, 1); var c = make(6, 1);"
         "c.globalCompositeOperation = 'multiply'; c.drawImage(m.canvas, 0, 0); c.drawImage(y.canvas, 2, 0);"
         "px(c, 2, 0)",
         "255,0,0,255", 2},
        {"multiply of text, twice in one frame: green over grey in the stems, grey beside",
         "var c = make(60, 30); c.fillStyle = '#808080'; c.fillRect(0, 0, 60, 30);"
         "c.globalCompositeOperation = 'multiply'; c.fillStyle = '#00ff00'; c.font = '20px sans-serif';"
         "c.fillText('H', 5, 25); c.fillText('H', 30, 25); [px(c, 55, 5), px(c, 7, 20), px(c, 32, "
         "20)].join(';')",
         "128,128,128,255;0,128,0,255;0,128,0,255", 16},
        {"multiply of text over nothing: the text itself",
         "var c = make(60, 30); c.globalCompositeOperation = 'multiply'; c.fillStyle = '#00ff00';"
         "c.font = '20px sans-serif'; c.fillText('H', 5, 25); c.fillText('H', 30, 25);"
         "[px(c, 55, 5), px(c, 7, 20), px(c, 32, 20)].join(';')",
         "0,0,0,0;0,255,0,255;0,255,0,255", 16},
        {"multiply of a gradient: over grey on the left, over nothing on the right",
         "var c = make(40, 20); c.fillStyle = '#808080'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'multiply'; var g = c.createLinearGradient(0, 0, 40, 0);"
         "g.addColorStop(0, '#ff0000'); g.addColorStop(1, '#0000ff'); c.fillStyle = g; c.beginPath();"
         "c.rect(0, 0, 40, 20); c.fill(); [px(c, 2, 10), px(c, 10, 10), px(c, 30, 10), px(c, 38, "
         "10)].join(';')",
         "120,0,8,255;94,0,33,255;60,0,194,255;9,0,245,255", 4},
        {"screen over opaque",
         "var c = make(20, 20); c.fillStyle = '#80c0ff'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'screen'; c.fillStyle = '#ff8040'; c.fillRect(0, 0, 10, 20);"
         "px(c, 5, 5)",
         "255,224,255,255", 2},
        {"screen, both half transparent",
         "var c = make(20, 20); c.fillStyle = 'rgba(128, 192, 255, 0.5)'; c.fillRect(0, 0, 20, 20);"
         "c.globalCompositeOperation = 'screen'; c.fillStyle = 'rgba(255, 128, 64, 0.5)';"
         "c.fillRect(0, 0, 10, 20); px(c, 5, 5)",
         "212,181,191,192", 2},
    };
    checkAll(cases, std::size(cases));
    // The refusal is silent: assigning the unsupported mode throws nothing, and the getter goes on
    // answering the last accepted one. Page code finds out what is supported by reading the
    // property back, so this answer has to be truthful.
    EXPECT_EQ(evalInEngine("var c = make(20, 20); c.globalCompositeOperation = 'multiply';"
                           "var a = c.globalCompositeOperation; c.globalCompositeOperation = 'hue';"
                           "a + ' ' + c.globalCompositeOperation"),
              "multiply multiply");
}

// setTransform with one matrix (a DOMMatrix2DInit: a..f or m11..m42, any
// object with them, as Phaser's canvas renderer passes its own matrices),
// getTransform's DOMMatrix and the geometry classes, with the values and
// messages Chromium gives. Chromium keeps the transform's numbers in single
// precision, as the engine does.
TEST_F(Canvas2DCases, TransformMatrices) {
    // Defines a class whose instances have no a..f of their own, only getters on the prototype.
    // Code that copied just an object's own properties would see an empty matrix and take the
    // identity. The getters answer scale 2 and a move by (30, 10). `M` stays in the page for the
    // case that uses it.
    evalInEngine(
        "function M() {} ['a', 'b', 'c', 'd', 'e', 'f'].forEach(function (k, i) {"
        " Object.defineProperty(M.prototype, k, { get: function () { return [2, 0, 0, 2, 30, 10][i]; } });"
        "}); 0");
    // The page of the issue: fill blue, move by (100, 50), a red square.
    check({"a matrix object places the drawing: red at (110, 60), blue at (5, 5)",
           "var c = make(200, 100); c.fillStyle = '#00f'; c.fillRect(0, 0, 200, 100);"
           "c.setTransform({a: 1, b: 0, c: 0, d: 1, e: 100, f: 50}); c.fillStyle = '#f00';"
           "c.fillRect(0, 0, 20, 20); [px(c, 110, 60), px(c, 5, 5), px(c, 121, 71)].join(';')",
           "255,0,0,255;0,0,255,255;0,0,255,255", 2});
    // The 10 x 10 square doubles to 20 x 20 and starts at (30, 10), so it covers x 30 to 50 and y
    // 10 to 30. The four reads lie one pixel or less to each side of its left, top, right and
    // bottom edges.
    check({"an object whose a..f are getters of its prototype (Phaser's matrices) scales and moves",
           "var c = make(100, 60); c.setTransform(new M()); c.fillStyle = '#0f0'; c.fillRect(0, 0, 10, 10);"
           "[px(c, 31, 11), px(c, 49, 29), px(c, 51, 31), px(c, 29, 11)].join(';')",
           "0,255,0,255;0,255,0,255;0,0,0,0;0,0,0,0", 2});
    // Unlike the pixel cases, these compare plain text with no tolerance, so they cover numbers as
    // JavaScript prints them and whole error messages.
    struct Value {
        const char* what;
        const char* script;
        const char* want;
    };
    // Single precision belongs to the context alone: 0.1 stored there reads back as
    // 0.10000000149011612, while 0.5 is exact. DOMMatrix itself calculates in doubles, as
    // 0.3333333333333333 in the inverse shows. That inverse of scale (2, 3) with move (10, 20) has
    // the moves -10 / 2 = -5 and -20 / 3. Scaling by (2, 3) about (5, 5) under a doubling matrix
    // moves by 2 * (5 - 2 * 5) = -10 and 2 * (5 - 3 * 5) = -20. transformPoint takes (1, 1) to 2 +
    // 10 = 12 and 3 + 20 = 23.
    const Value values[] = {
        {"getTransform after six numbers, in single precision",
         "var x = make(20, 20); x.setTransform(0.1, 0.2, 0.3, 0.4, 0.5, 0.6); var m = x.getTransform();"
         "[m.a, m.b, m.e, m.is2D, m.isIdentity].join()",
         "0.10000000149011612,0.20000000298023224,0.5,true,false"},
        {"a and m11 that differ are a TypeError",
         "tried(function () { make(20, 20).setTransform({a: 1, m11: 2}); })",
         "TypeError: Failed to execute 'setTransform' on 'CanvasRenderingContext2D': Property mismatch on "
         "matrix initialization."},
        {"two to five arguments are the one-argument form: a number is no matrix",
         "tried(function () { make(20, 20).setTransform(1, 2); })",
         "TypeError: Failed to execute 'setTransform' on 'CanvasRenderingContext2D': The provided value is "
         "not "
         "of type 'DOMMatrixInit'."},
        {"a matrix with an infinite member is ignored",
         "var x = make(20, 20); x.translate(3, 4); x.setTransform({a: 2, e: Infinity}); "
         "String(x.getTransform())",
         "matrix(1, 0, 0, 1, 3, 4)"},
        {"NaN in both a and m11 agrees, and is ignored",
         "var x = make(20, 20); x.scale(2, 2); x.setTransform({a: NaN, m11: NaN, e: 5}); "
         "String(x.getTransform())",
         "matrix(2, 0, 0, 2, 0, 0)"},
        {"missing members take the identity's values",
         "var x = make(20, 20); x.setTransform({m11: 3, f: 7}); String(x.getTransform())",
         "matrix(3, 0, 0, 1, 0, 7)"},
        {"no argument and null are the identity",
         "var x = make(20, 20); x.scale(2, 2); x.setTransform(); var a = String(x.getTransform());"
         "x.scale(2, 2); x.setTransform(null); a + ' ' + x.getTransform()",
         "matrix(1, 0, 0, 1, 0, 0) matrix(1, 0, 0, 1, 0, 0)"},
        {"members are turned into numbers",
         "var x = make(20, 20); x.setTransform({a: '2', b: {valueOf: function () { return 3; }}});"
         "String(x.getTransform())",
         "matrix(2, 3, 0, 1, 0, 0)"},
        {"getTransform's DOMMatrix, its JSON and its inverse",
         "var x = make(20, 20); x.translate(10, 20); x.scale(2, 3); var m = x.getTransform();"
         "[m instanceof DOMMatrix, m, JSON.stringify(m), m.inverse()].join(' ')",
         "true matrix(2, 0, 0, 3, 10, 20) "
         "{\"a\":2,\"b\":0,\"c\":0,\"d\":3,\"e\":10,\"f\":20,\"m11\":2,\"m12\":0,\"m13\":0,\"m14\":0,\"m21\":"
         "0,"
         "\"m22\":3,\"m23\":0,\"m24\":0,\"m31\":0,\"m32\":0,\"m33\":1,\"m34\":0,\"m41\":10,\"m42\":20,"
         "\"m43\":0,"
         "\"m44\":1,\"is2D\":true,\"isIdentity\":false} "
         "matrix(0.5, 0, 0, 0.3333333333333333, -5, -6.666666666666666)"},
        {"transformPoint and multiply; the answer is a copy the context does not see",
         "var x = make(20, 20); x.translate(10, 20); x.scale(2, 3); var m = x.getTransform();"
         "var out = [JSON.stringify(m.transformPoint({x: 1, y: 1})), m.multiply({a: 2})]; m.a = 5;"
         "out.concat(x.getTransform().a).join(' ')",
         "{\"x\":12,\"y\":23,\"z\":0,\"w\":1} matrix(4, 0, 0, 3, 10, 20) 2"},
        {"the classes are there",
         "[typeof DOMMatrix, typeof DOMMatrixReadOnly, typeof DOMPoint, typeof DOMPointReadOnly].join()",
         "function,function,function,function"},
        {"rotate in degrees, after the matrix", "String(new DOMMatrix([1, 2, 3, 4, 5, 6]).rotate(30))",
         "matrix(2.3660254037844384, 3.732050807568877, 2.098076211353316, 2.464101615137755, 5, 6)"},
        {"rotate about three axes",
         "Array.from(new DOMMatrix().rotate(10, 20, 30).toFloat64Array()).map(function (v) { return "
         "v.toFixed(12); }).join()",
         "0.813797681349,0.469846310393,-0.342020143326,0.000000000000,-0.440969610530,0.882564119259,"
         "0.163175911167,0.000000000000,0.378522306370,0.018028311236,0.925416578398,0.000000000000,"
         "0.000000000000,0.000000000000,0.000000000000,1.000000000000"},
        {"skewX, scale about an origin, flipX, rotateFromVector",
         "var v = new DOMMatrix().rotateFromVector(1, 1);"
         "[new DOMMatrix().skewX(10), new DOMMatrix([2, 0, 0, 2, 0, 0]).scale(2, 3, 1, 5, 5),"
         " new DOMMatrix().flipX(), [v.a, v.b, v.c, v.d].map(function (n) { return n.toFixed(12); })].join(' "
         "')",
         "matrix(1, 0, 0.17632698070846498, 1, 0, 0) matrix(4, 0, 0, 6, -10, -20) matrix(-1, 0, 0, 1, 0, 0) "
         "0.707106781187,0.707106781187,-0.707106781187,0.707106781187"},
        {"rotateAxisAngle",
         "Array.from(new DOMMatrix().rotateAxisAngle(1, 1, 0, 45).toFloat64Array()).map(function (v) {"
         " return v.toFixed(12); }).join()",
         "0.853553390593,0.146446609407,-0.500000000000,0.000000000000,0.146446609407,0.853553390593,"
         "0.500000000000,0.000000000000,0.500000000000,-0.500000000000,0.707106781187,0.000000000000,"
         "0.000000000000,0.000000000000,0.000000000000,1.000000000000"},
        {"a matrix without an inverse answers NaN, which cannot be written",
         "tried(function () { return new DOMMatrix([0, 0, 0, 0, 0, 0]).inverse(); })",
         "InvalidStateError: Failed to execute 'toString' on 'DOMMatrixReadOnly': DOMMatrix cannot be "
         "serialized with NaN or Infinity values."},
        {"transform lists",
         "[new DOMMatrix('matrix(1,2,3,4,5,6)'), new DOMMatrix('translate(10px, 5px) rotate(90deg)')].join(' "
         "')",
         "matrix(1, 2, 3, 4, 5, 6) matrix(0, 1, -1, 0, 10, 5)"},
        {"a list of three numbers", "tried(function () { new DOMMatrix([1, 2, 3]); })",
         "TypeError: Failed to construct 'DOMMatrix': The sequence must contain 6 elements for a 2D matrix "
         "or "
         "16 elements for a 3D matrix."},
        {"is2D true with a 3D member", "tried(function () { DOMMatrix.fromMatrix({is2D: true, m33: 2}); })",
         "TypeError: Failed to execute 'fromMatrix' on 'DOMMatrix': The is2D member is set to true but the "
         "input matrix is a 3d matrix."},
        {"a DOMPoint through a matrix",
         "JSON.stringify(new DOMPoint(1, 2).matrixTransform(new DOMMatrix([1, 0, 0, 1, 5, 5])))",
         "{\"x\":6,\"y\":7,\"z\":0,\"w\":1}"},
    };
    // The comparison is exact to the last digit. The cases that chain several sines and cosines
    // therefore cut their numbers to 12 decimals in the script, which keeps a difference in the
    // last bits from counting. Each script declares its `x` and `m` afresh, so the shared page
    // does not carry a matrix over.
    for (const Value& v : values)
        EXPECT_EQ(evalInEngine(v.script), v.want) << v.what;
    EXPECT_EQ(scriptErrors(), "");
}

// Patterns fill paths and rectangles with their picture repeated from the
// origin of pattern space (user space, through the pattern's own matrix),
// as Chromium's pixels show; `halves` is blue on its left half, yellow on
// its right.
TEST_F(Canvas2DCases, Patterns) {
    // A tile is 10 wide, and a pixel is blue when its centre, taken into pattern space, has x mod
    // 10 below 5. Pixel 12 gives 2.5, blue; 17 gives 7.5, yellow. After translate(5, 0) pixel 12
    // is at 7.5, so yellow. With the pattern scaled by 2, pixel 8 is at 8.5 / 2 = 4.25 and still
    // blue, pixel 12 at 6.25 is yellow. Turned by 90 degrees the tile's x runs down the canvas, so
    // the colour changes with y. Only the fill area limits the tiles, never their own start. Null
    // and '' are accepted as repetitions.
    const PixelCase cases[] = {
        {"repeat: tiles side by side from the origin, nothing past the rectangle",
         "var c = make(40, 20); c.fillStyle = c.createPattern(halves, 'repeat'); c.fillRect(0, 0, 30, 10);"
         "[px(c, 2, 2), px(c, 7, 2), px(c, 12, 2), px(c, 17, 2), px(c, 32, 2)].join(';')",
         "0,0,255,255;255,255,0,255;0,0,255,255;255,255,0,255;0,0,0,0", 2},
        {"a rectangle off the origin shows the tiles where they lie",
         "var c = make(40, 20); c.fillStyle = c.createPattern(halves, 'repeat'); c.fillRect(3, 0, 10, 10);"
         "[px(c, 2, 2), px(c, 3, 2), px(c, 6, 2), px(c, 12, 2), px(c, 13, 2)].join(';')",
         "0,0,0,0;0,0,255,255;255,255,0,255;0,0,255,255;0,0,0,0", 2},
        {"the tiles move with the transform",
         "var c = make(40, 20); c.fillStyle = c.createPattern(halves, 'repeat'); c.translate(5, 0);"
         "c.fillRect(0, 0, 20, 10); [px(c, 4, 2), px(c, 7, 2), px(c, 12, 2)].join(';')",
         "0,0,0,0;0,0,255,255;255,255,0,255", 2},
        {"no-repeat: one tile",
         "var c = make(40, 20); c.fillStyle = c.createPattern(halves, 'no-repeat'); c.fillRect(0, 0, 40, 20);"
         "[px(c, 2, 2), px(c, 7, 7), px(c, 12, 2), px(c, 2, 12)].join(';')",
         "0,0,255,255;255,255,0,255;0,0,0,0;0,0,0,0", 2},
        {"repeat-x: one row",
         "var c = make(40, 20); c.fillStyle = c.createPattern(halves, 'repeat-x'); c.fillRect(0, 0, 40, 20);"
         "[px(c, 12, 2), px(c, 17, 7), px(c, 2, 12)].join(';')",
         "0,0,255,255;255,255,0,255;0,0,0,0", 2},
        {"a path filled with a pattern",
         "var c = make(40, 40); c.fillStyle = c.createPattern(halves, 'repeat'); c.beginPath();"
         "c.arc(20, 20, 12, 0, Math.PI * 2); c.fill(); [px(c, 17, 20), px(c, 22, 20), px(c, 2, 2), px(c, 20, "
         "36)].join(';')",
         "255,255,0,255;0,0,255,255;0,0,0,0;0,0,0,0", 2},
        {"the pattern's matrix scales its tiles",
         "var c = make(40, 20); var p = c.createPattern(halves, 'repeat'); p.setTransform({a: 2, d: 2});"
         "c.fillStyle = p; c.fillRect(0, 0, 40, 20); [px(c, 8, 2), px(c, 12, 2), px(c, 22, 15)].join(';')",
         "0,0,255,255;255,255,0,255;0,0,255,255", 2},
        {"and turns them",
         "var c = make(40, 20); var p = c.createPattern(halves, 'repeat'); p.setTransform(new "
         "DOMMatrix().rotate(90));"
         "c.fillStyle = p; c.fillRect(0, 0, 40, 20); [px(c, 2, 2), px(c, 2, 7), px(c, 2, 12)].join(';')",
         "0,0,255,255;255,255,0,255;0,0,255,255", 2},
        {"fillRect with a pattern leaves the path for the next fill",
         "var c = make(40, 20); c.fillStyle = c.createPattern(halves, 'repeat'); c.beginPath(); c.rect(20, "
         "0, 10, 10);"
         "c.fillRect(0, 0, 10, 10); c.fillStyle = '#f00'; c.fill(); [px(c, 2, 2), px(c, 22, 2)].join(';')",
         "0,0,255,255;255,0,0,255", 2},
        {"a canvas's pattern keeps the picture it had when made",
         "var s = make(10, 10); s.fillStyle = '#0f0'; s.fillRect(0, 0, 10, 10); var c = make(20, 20);"
         "var p = c.createPattern(s.canvas, 'repeat'); s.fillStyle = '#f00'; s.fillRect(0, 0, 10, 10);"
         "c.fillStyle = p; c.fillRect(0, 0, 20, 20); px(c, 15, 15)",
         "0,255,0,255", 2},
        {"global alpha applies",
         "var c = make(20, 20); c.fillStyle = c.createPattern(halves, null); c.globalAlpha = 0.5;"
         "c.fillRect(0, 0, 20, 20); px(c, 2, 2)",
         "0,0,255,128", 2},
        {"restore gives the colour back",
         "var c = make(20, 20); c.save(); c.fillStyle = c.createPattern(halves, ''); c.restore();"
         "c.fillRect(0, 0, 20, 20); px(c, 7, 2)",
         "0,0,0,255", 2},
    };
    checkAll(cases, sizeof cases / sizeof cases[0]);
    // The getter must hand back the very object that was assigned: `===` would fail for an equal
    // copy or for a text form of the pattern.
    EXPECT_EQ(evalInEngine("var c = make(20, 20); var p = c.createPattern(halves, 'repeat'); c.fillStyle = p;"
                           "[c.fillStyle === p, p instanceof CanvasPattern].join()"),
              "true,true");
    // The call throws and makes no pattern, and the message quotes the refused word. `tried` turns
    // the exception into "name: message", so both parts are compared.
    EXPECT_EQ(
        evalInEngine("tried(function () { return make(20, 20).createPattern(halves, 'bogus'); })"),
        "SyntaxError: Failed to execute 'createPattern' on 'CanvasRenderingContext2D': The provided type "
        "('bogus') is not one of 'repeat', 'no-repeat', 'repeat-x', or 'repeat-y'.");
}

// Fill rules. Caps end a line of width 6 from x 5 to 15 on y 10: butt at 5, square 3
// further (x 2), round in a half circle of radius 3. Widths are lengths in
// user space: under scale(4, 1) a vertical line of width 1 is 4 pixels wide
// and a horizontal one 1 pixel tall.
TEST_F(Canvas2DCases, FillRulesLineCapsAndWidthsUnderTransforms) {
    // Script text shared by the three caps. It sets no lineCap, so the cap has to be set in front
    // of it; stroke() takes the state as it is at the call. Width 6 round y 10 covers y 7 to 13.
    const char* line = "c.lineWidth = 6; c.beginPath(); c.moveTo(5, 10); c.lineTo(15, 10); c.stroke();";
    // Sets no cap and so also checks that butt is the default. The explicit std::string at the
    // start is needed because two string literals or char pointers cannot be joined with +.
    const std::string butt = std::string("var c = make(20, 20);") + line;
    const std::string square = std::string("var c = make(20, 20); c.lineCap = 'square';") + line;
    const std::string round = std::string("var c = make(20, 20); c.lineCap = 'round';") + line;
    // The middle read shows that the line is there at all; the outer two lie between a butt end
    // and where a longer cap would reach, so either would turn black if a cap were added.
    const std::string b1 = butt + "[px(c, 3, 10), px(c, 6, 10), px(c, 16, 10)].join(';')";
    // The square caps stretch the line to x 2 to 18. Pixels (2, 10) and (2, 7) are its first
    // column, the second one in the corner; (1, 10) is just outside, and (17, 12) is in the far
    // corner.
    const std::string s1 = square + "[px(c, 2, 10), px(c, 2, 7), px(c, 1, 10), px(c, 17, 12)].join(';')";
    // The centre of pixel (2, 7) is (2.5, 7.5), which is 2.5 away from the line's end (5, 10) in
    // both directions. That makes 3.54, more than the radius 3, so it stays empty although a
    // square cap covers it. Pixel (16, 10) is 1.6 from the other end and is covered.
    const std::string r1 = round + "[px(c, 3, 10), px(c, 2, 7), px(c, 16, 10)].join(';')";
    // Under scale(4, 1) x 5 becomes 20 and width 1 becomes 4, so columns 18 to 21 are covered;
    // under scale(2, 2) y 5 with width 3 covers rows 7 to 12. The inner square is wound twice in
    // one direction: even for 'evenodd', so empty, but not zero for 'nonzero'. The rounded
    // rectangle's last arc ends at (70, 40), and its closing line runs back to (40, 40) over the
    // first one, so the reads at x 50 to 60 lie along a doubled line. The turned case reads the
    // same stretch: u from -90 to -80, between the corner at -100 and the arc's end at -70.
    const PixelCase cases[] = {
        {"butt: nothing before x 5 or after x 15", b1.c_str(), "0,0,0,0;0,0,0,255;0,0,0,0", 2},
        {"square: covered from x 2, corners included", s1.c_str(), "0,0,0,255;0,0,0,255;0,0,0,0;0,0,0,255",
         2},
        {"round: the cap's middle covered, its corner (3.5 from the end) not", r1.c_str(),
         "0,0,0,255;0,0,0,0;0,0,0,255", 2},
        {"scale(4, 1): a vertical line of width 1 at x 5 covers device x 18 to 22",
         "var c = make(40, 20); c.scale(4, 1); c.beginPath(); c.moveTo(5, 0); c.lineTo(5, 20); c.stroke();"
         "[px(c, 18, 10), px(c, 21, 10), px(c, 17, 10), px(c, 22, 10)].join(';')",
         "0,0,0,255;0,0,0,255;0,0,0,0;0,0,0,0", 2},
        {"scale(4, 1): a horizontal line of width 1 at y 10.5 covers row 10 only",
         "var c = make(40, 20); c.scale(4, 1); c.beginPath(); c.moveTo(0, 10.5); c.lineTo(10, 10.5); "
         "c.stroke();"
         "[px(c, 20, 10), px(c, 20, 9), px(c, 20, 11)].join(';')",
         "0,0,0,255;0,0,0,0;0,0,0,0", 2},
        {"the even-odd rule leaves the inner square empty, nonzero fills it",
         "var c = make(20, 20); c.beginPath(); c.rect(0, 0, 20, 20); c.rect(5, 5, 10, 10); c.fill('evenodd');"
         "var d = make(20, 20); d.beginPath(); d.rect(0, 0, 20, 20); d.rect(5, 5, 10, 10); d.fill('nonzero');"
         "[px(c, 2, 2), px(c, 10, 10), px(d, 10, 10)].join(';')",
         "0,0,0,255;0,0,0,0;0,0,0,255", 2},
        // Chromium's pixels: a path that goes out and straight back encloses
        // nothing along the way and is not filled there (the square with a
        // spike; a rounded rectangle of arcTo begun at its sharp corner, whose
        // closing line runs back over its start), upright or turned.
        {"a square with a spike: nothing along the spike",
         "var c = make(160, 280); c.beginPath(); c.moveTo(60, 200); c.lineTo(20, 160); c.lineTo(60, 200);"
         "c.lineTo(140, 200); c.lineTo(140, 260); c.lineTo(60, 260); c.closePath(); c.fill();"
         "[px(c, 40, 180), px(c, 30, 170), px(c, 50, 190), px(c, 100, 230)].join(';')",
         "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,255", 2},
        {"a rounded rectangle of arcTo begun at its corner: nothing at the corner",
         "var c = make(280, 200); var x = 40, y = 40, w = 200, h = 120, r = 30; c.beginPath(); c.moveTo(x, "
         "y);"
         "c.arcTo(x + w, y, x + w, y + h, r); c.arcTo(x + w, y + h, x, y + h, r); c.arcTo(x, y + h, x, y, r);"
         "c.arcTo(x, y, x + w, y, r); c.closePath(); c.fill();"
         "[px(c, 50, 40), px(c, 50, 39), px(c, 55, 40), px(c, 60, 39), px(c, 140, 100)].join(';')",
         "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,255", 2},
        // Chromium leaves up to 12 of alpha along the turned one.
        {"the rounded rectangle turned: nothing along the line back to the corner",
         "var c = make(300, 220); c.translate(150, 110); c.rotate(0.3); var x = -100, y = -60, w = 200,"
         "h = 120, r = 30; c.beginPath(); c.moveTo(x, y); c.arcTo(x + w, y, x + w, y + h, r);"
         "c.arcTo(x + w, y + h, x, y + h, r); c.arcTo(x, y + h, x, y, r); c.arcTo(x, y, x + w, y, r);"
         "c.closePath(); c.fill(); var k = Math.cos(0.3), s = Math.sin(0.3);"
         "[-90, -85, -80].map(function (u) { return px(c, Math.floor(k * u + s * 60 + 150),"
         "Math.floor(s * u - k * 60 + 110)); }).concat([px(c, 150, 110)]).join(';')",
         "0,0,0,1;0,0,0,9;0,0,0,12;0,0,0,255", 12},
        {"scale(2): width 3 is 6 pixels",
         "var c = make(40, 20); c.scale(2, 2); c.lineWidth = 3; c.beginPath(); c.moveTo(0, 5); c.lineTo(20, "
         "5);"
         "c.stroke(); [px(c, 10, 7), px(c, 10, 12), px(c, 10, 6), px(c, 10, 13)].join(';')",
         "0,0,0,255;0,0,0,255;0,0,0,0;0,0,0,0", 2},
    };
    checkAll(cases, std::size(cases));
}

// Text at 20px sans-serif. The em square is 20 pixels around the baseline;
// 'H' sits on the baseline, so its ink's bottom edge shows where each
// textBaseline put the alphabetic baseline relative to y: top is the em
// square's top, bottom its bottom, middle halfway, hanging 80 % of the
// ascent, ideographic the descent line.
TEST_F(Canvas2DCases, TextPlacementAndMeasuring) {
    // `t`, `m` and `em` stay in the page for the rest of this test. `m` is measured under the
    // default alignment and baseline, and the last check compares with it after `t` has been
    // changed, so it must not be measured again in between.
    evalInEngine("var t = make(100, 60); t.font = '20px sans-serif'; var m = t.measureText('H');"
                 "var em = [m.emHeightAscent, m.emHeightDescent, m.fontBoundingBoxAscent, "
                 "m.fontBoundingBoxDescent]; 0");
    // The font's own numbers are read from the engine because they depend on the installed face;
    // the expectations below are built on them. atof gives 0 for text that is not a number, so a
    // script that failed shows up in the checks that follow.
    const double emAscent = std::atof(evalInEngine("em[0]").c_str());
    const double emDescent = std::atof(evalInEngine("em[1]").c_str());
    const double fontAscent = std::atof(evalInEngine("em[2]").c_str());
    const double fontDescent = std::atof(evalInEngine("em[3]").c_str());
    EXPECT_NEAR(emAscent + emDescent, 20.0, 0.01) << "the em square is the font size";
    // Keeps a zero or implausibly small ascent from passing: the sum above would also hold if
    // ascent and descent were swapped.
    EXPECT_GT(emAscent, 12.0);
    // The em square's top may not lie above the font's bounding box; the 0.01 allows for rounding
    // in the printed numbers.
    EXPECT_LT(emAscent, fontAscent + 0.01);
    // The distance in pixels from the y given to fillText to the alphabetic baseline. It is
    // positive downwards, as canvas y grows.
    struct Baseline {
        const char* name;
        double shift; // where the alphabetic baseline lies below y
    };
    // For 'top', y marks the em square's top, so the letters sit emAscent lower; for 'bottom' y
    // marks its lower edge, so they sit emDescent higher, hence the minus. 'middle' is the mean of
    // those two shifts.
    const Baseline baselines[] = {
        {"alphabetic", 0},
        {"top", emAscent},
        {"bottom", -emDescent},
        {"middle", (emAscent - emDescent) / 2},
        {"hanging", fontAscent * 0.8},
        {"ideographic", -fontDescent},
    };
    for (const Baseline& b : baselines) {
        // Element 3 of the ink box is the bottom edge, one past the last inked row. As an 'H' has
        // nothing below the baseline, that edge is where the baseline fell. `ink` looks at alpha
        // alone, so the white fill makes no difference.
        const std::string script =
            std::string("var c = make(100, 60); c.font = '20px sans-serif'; c.fillStyle = '#fff';"
                        "c.textBaseline = '") +
            b.name + "'; c.fillText('H', 10, 30); ink(c, 100, 60)[3]";
        const double bottom = std::atof(evalInEngine(script).c_str());
        // With a shift of 16, for example, the bottom edge would have to be at 46. One pixel of
        // slack is needed because the ink box knows whole rows only, while the font's measures are
        // fractions.
        EXPECT_NEAR(bottom, 30 + b.shift, 1.0) << b.name;
    }
    // For a person to look at: each baseline against a guide at y 30.
    const std::string pixels = evalInEngine(
        "var v = make(360, 60); v.fillStyle = '#fff'; v.fillRect(0, 0, 360, 60); v.fillStyle = '#f00';"
        "v.fillRect(0, 30, 360, 1); v.fillStyle = '#000'; v.font = '20px sans-serif';"
        "['alphabetic', 'top', 'bottom', 'middle', 'hanging', 'ideographic'].forEach(function (b, i) {"
        " v.textBaseline = b; v.fillText('Hg', 4 + i * 60, 30); });"
        "Array.prototype.join.call(v.getImageData(0, 0, 360, 60).data)");
    const std::vector<int> values = numbers(pixels);
    // The picture is written only if all 86400 values (360 * 60 * 4) came back, since the writer
    // is told 360 x 60 and would otherwise read past the end of the buffer. It is an aid for
    // viewing and not part of the verdict: neither a short read nor a failed write fails the test.
    if (values.size() == 360u * 60u * 4u) {
        // Narrows the numbers to bytes; channel values lie between 0 and 255, so nothing is cut
        // off.
        std::vector<std::uint8_t> rgba(values.begin(), values.end());
        const std::string png = "/tmp/nimbo-canvas2d-baselines.png";
        if (nimbo::ImageCodec::writeImageFile(png.c_str(), rgba.data(), 360, 60, false, 720, 120, 4, 1.0f,
                                              false))
            std::printf("baselines saved to %s\n", png.c_str());
    }
    // Alignment moves the pen's start by the advance (or half of it), also
    // for stroked text, whose outline is centred on the glyphs.
    const double width = std::atof(evalInEngine("t.measureText('H').width").c_str());
    // The left ink edge under the default alignment is the reference for the table below. It
    // already contains the gap between the pen and the letter's stem, so the wanted values hold
    // for whichever face is installed, which x 50 itself would not.
    const double left = std::atof(evalInEngine("var c = make(100, 60); c.font = '20px sans-serif';"
                                               "c.fillText('H', 50, 30); ink(c, 100, 60)[0]")
                                      .c_str());
    struct Align {
        const char* script;
        double want;
    };
    // 'start' and 'end' follow the direction: in rtl text 'start' is the right side and 'end' the
    // left, so the fifth row lands on the reference. That row also sets the direction after the
    // alignment, so the keyword must be resolved when the text is drawn. A stroke of width 6 lies
    // half outside the outline and moves the ink edge 3 further left; right alignment then takes
    // off the full advance as well.
    const Align aligns[] = {
        {"c.textAlign = 'center'; c.fillText('H', 50, 30)", left - width / 2},
        {"c.textAlign = 'right'; c.fillText('H', 50, 30)", left - width},
        {"c.textAlign = 'end'; c.fillText('H', 50, 30)", left - width},
        {"c.direction = 'rtl'; c.textAlign = 'start'; c.fillText('H', 50, 30)", left - width},
        {"c.textAlign = 'end'; c.direction = 'rtl'; c.fillText('H', 50, 30)", left},
        {"c.lineWidth = 6; c.strokeText('H', 50, 30)", left - 3},
        {"c.lineWidth = 6; c.textAlign = 'right'; c.strokeText('H', 50, 30)", left - 3 - width},
    };
    for (const Align& a : aligns) {
        // Each row gets a new canvas, so no alignment, direction or line width carries over.
        // Element 0 of the ink box is the left edge.
        const std::string script = std::string("var c = make(100, 60); c.font = '20px sans-serif';") +
                                   a.script + "; ink(c, 100, 60)[0]";
        EXPECT_NEAR(std::atof(evalInEngine(script).c_str()), a.want, 1.0) << a.script;
    }
    // measureText agrees with the drawn ink and answers from the drawing
    // point as textAlign and textBaseline place the text.
    const std::string measured =
        evalInEngine("var c = make(100, 60); c.font = '20px sans-serif'; c.fillText('Hg', 10, 30); var box = "
                     "ink(c, 100, 60);"
                     "var k = c.measureText('Hg');"
                     "[Math.round(10 - k.actualBoundingBoxLeft - box[0]), Math.round(10 + "
                     "k.actualBoundingBoxRight - box[2]),"
                     " Math.round(30 - k.actualBoundingBoxAscent - box[1]), Math.round(30 + "
                     "k.actualBoundingBoxDescent - box[3]),"
                     " Math.round(k.width - 2 * c.measureText('H').width + c.measureText('H').width - "
                     "c.measureText('g').width),"
                     " c.measureText('Hg') instanceof TextMetrics, k.alphabeticBaseline].join()");
    // Seven items: the differences at the left, right, top and bottom ink edges, the advance of
    // 'Hg' less those of 'H' and 'g', the answer about the class, and the alphabetic baseline. The
    // box values count outwards from the drawing point (10, 30), which is why left and ascent are
    // subtracted and right and descent added.
    const std::vector<int> d = numbers(measured);
    // Must stop the test, because the lines below index into the list.
    ASSERT_EQ(d.size(), 7u) << measured;
    // One pixel of difference is allowed, because the drawn box counts only pixels with more than
    // half alpha and so can miss a faint edge that the measured outline includes.
    for (int i = 0; i < 4; i++)
        EXPECT_LE(std::abs(d[i]), 1) << "ink edge " << i << ": " << measured;
    // The advance of the two letters together equals the sum of their single advances, to the
    // nearest pixel.
    EXPECT_EQ(d[4], 0) << measured;
    // The sixth item is a word, so the end of the answer is compared as text. The baseline is 0
    // because the text was measured with the alphabetic baseline, from which it is counted.
    EXPECT_EQ(measured.substr(measured.find("true")), "true,0") << measured;
    // With 'top' the drawing point is on the em square's upper edge, so nothing of the em lies
    // above it and the ascent is 0. With 'center' the point lies half an advance further into the
    // text, so the box reaches that much further left than in `m`. Comparing hundredths avoids
    // failing on the last digits.
    EXPECT_EQ(evalInEngine("t.textBaseline = 'top'; t.textAlign = 'center'; var n = t.measureText('H');"
                           "[Math.round(n.emHeightAscent * 100), Math.round(n.actualBoundingBoxLeft * 100)"
                           " === Math.round((m.actualBoundingBoxLeft + m.width / 2) * 100)].join()"),
              "0,true");
    EXPECT_EQ(scriptErrors(), "");
}

// Chromium's pixels and values for text drawn from faces other than the
// font's own: a colour emoji (Noto Color Emoji, a picture font) is drawn in
// its own colours scaled to the font size, in frames drawn by GL and on the
// CPU (from a clear with enough to draw), with the global alpha, and
// measured as drawn; bold CJK from a face without a bold design is
// emboldened (its ink, the sum of alpha / 255, grows by two fifths) and keeps
// its advance.
TEST_F(Canvas2DCases, TextFromFallbackFacesAsChromiumDrawsIt) {
    // Defines the two script helpers for the table. `emoji` answers the ink box, a pixel of the
    // face and a pixel of an eye, separated by semicolons. `inkSum` adds up all alpha and divides
    // by 255, giving the ink as a number of fully covered pixels. The emoji is written with a
    // doubled backslash, so the script engine reads the escape; the CJK characters are escapes of
    // C++ and reach the script as the characters themselves.
    evalInEngine(
        "function emoji(c) { c.font = '32px sans-serif'; c.fillText('\\u{1F642}', 20, 50);"
        " return [ink(c, 80, 80).join(), px(c, 40, 26), px(c, 35, 35)].join(';'); }"
        "function inkSum(font) { var c = make(80, 80); c.font = font; c.fillText('\u4e2d\u6587', 4, 50);"
        " var d = c.getImageData(0, 0, 80, 80).data, n = 0;"
        " for (var i = 3; i < d.length; i += 4) n += d[i]; return Math.round(n / 255); } 0");
    // The fill style is blue in two of the emoji cases, and the yellow read back shows that it is
    // not used. The CPU case leaves out the ink box: its white background is opaque, so every
    // pixel would count as ink. At global alpha 0.5 the highest alpha is 0.5 * 255, rounded to
    // 128. Bold ink grows from 482 to 677, a factor of 1.40, while the two characters keep one em
    // each: 2 * 32 = 64.
    const PixelCase cases[] = {
        {"measureText of an emoji: width (tenths), ink left, right, ascent, descent",
         "var c = make(80, 80); c.font = '32px sans-serif'; var m = c.measureText('\\u{1F642}');"
         "[Math.round(m.width * 10), Math.round(m.actualBoundingBoxLeft), "
         "Math.round(m.actualBoundingBoxRight),"
         " Math.round(m.actualBoundingBoxAscent), Math.round(m.actualBoundingBoxDescent)].join()",
         "399,0,40,30,8", 1},
        {"an emoji drawn by GL: its ink box, the yellow of its face, the brown of an eye",
         "emoji(make(80, 80))", "23,22,57,55;249,205,45,255;66,43,13,255", 6},
        {"an emoji drawn on the CPU",
         "var c = make(80, 80); c.clearRect(0, 0, 80, 80); c.fillStyle = '#fff'; c.fillRect(0, 0, 80, 80);"
         "c.fillStyle = '#00f'; c.font = '32px sans-serif'; c.fillText('\\u{1F642}', 20, 50);"
         "[px(c, 40, 26), px(c, 35, 35)].join(';')",
         "249,205,45,255;66,43,13,255", 6},
        {"an emoji at global alpha 0.5: the highest alpha",
         "var c = make(80, 80); c.font = '32px sans-serif'; c.fillStyle = '#00f'; c.globalAlpha = 0.5;"
         "c.fillText('\\u{1F642}', 20, 50); var d = c.getImageData(0, 0, 80, 80).data, most = 0;"
         "for (var i = 3; i < d.length; i += 4) most = Math.max(most, d[i]); most",
         "128", 1},
        {"CJK ink, regular then bold", "[inkSum('32px sans-serif'), inkSum('bold 32px sans-serif')].join()",
         "482,677", 15},
        {"CJK advance, regular then bold",
         "var c = make(80, 80); c.font = '32px sans-serif'; var w = c.measureText('\u4e2d\u6587').width;"
         "c.font = 'bold 32px sans-serif'; [Math.round(w), "
         "Math.round(c.measureText('\u4e2d\u6587').width)].join()",
         "64,64", 0},
    };
    checkAll(cases, std::size(cases));
}

// The font shorthand as CSS reads it, answered back in the browsers' form;
// sizes reach the drawing (measured against the same family at 10px).
TEST_F(Canvas2DCases, FontShorthand) {
    // A font text, what the font property answers after it was assigned, and the size in pixels
    // that drawing and measuring must then use.
    struct Case {
        const char* text;
        const char* answered;
        double size;
    };
    // Sizes end up in pixels: 12pt is 12 * 96 / 72 = 16, 1in is 96, and 2em and 150% are taken
    // from the default font of 10px. The answer has a fixed order of style, weight, small-caps,
    // size and family, whatever the order given. It leaves out normal values and the line height,
    // and writes 700 as bold while 600 stays a number. The refused rows answer 10px sans-serif
    // because each starts from a new context, whose font that is.
    const Case cases[] = {
        {"bold 16px sans-serif", "bold 16px sans-serif", 16},
        {"12pt sans-serif", "16px sans-serif", 16},
        {"italic small-caps bold 12px/30px sans-serif", "italic bold small-caps 12px sans-serif", 12},
        {"700 10px sans-serif", "bold 10px sans-serif", 10},
        {"600 10px sans-serif", "600 10px sans-serif", 10},
        {"oblique 10px sans-serif", "italic 10px sans-serif", 10},
        {"normal normal 400 12px sans-serif", "12px sans-serif", 12},
        {"condensed 12px sans-serif", "12px sans-serif", 12},
        {"12px / normal sans-serif", "12px sans-serif", 12},
        {"1.5e1px sans-serif", "15px sans-serif", 15},
        {"2em sans-serif", "20px sans-serif", 20},
        {"150% sans-serif", "15px sans-serif", 15},
        {"x-large sans-serif", "24px sans-serif", 24},
        {"1in sans-serif", "96px sans-serif", 96},
        {"16PX 'Liberation Sans', monospace", "16px \"Liberation Sans\", monospace", 16},
        // Refused: the previous font stays.
        {"bold", "10px sans-serif", 10},
        {"10px", "10px sans-serif", 10},
        {"-5px sans-serif", "10px sans-serif", 10},
        {"10px sans-serif,", "10px sans-serif", 10},
        {"inherit", "10px sans-serif", 10},
    };
    // Bold (600 and above) measures with the bold face (an A is wider in
    // Liberation Sans Bold, an H is not); capitals, unlike an r, are the same
    // letters in small-caps.
    const double base = std::atof(evalInEngine("var f = make(4, 4); f.measureText('AAAA').width").c_str());
    // Uses the context `f` left in the page by the line above. Bold needs a reference of its own,
    // as its letters have other widths than the regular ones.
    const double boldBase =
        std::atof(evalInEngine("f.font = 'bold 10px sans-serif'; f.measureText('AAAA').width").c_str());
    // Both references are divisors further down, so a width of 0 or a failed script has to stop
    // the test here.
    ASSERT_GT(base, 10.0);
    // If bold measured the same as regular, a font that ignored its weight would go unnoticed in
    // the loop.
    ASSERT_GT(boldBase, base);
    for (const Case& c : cases) {
        const std::string got =
            evalInEngine(std::string("var f = make(4, 4); f.font = \"") + c.text + "\"; f.font");
        EXPECT_EQ(got, c.answered) << c.text;
        // Measures with the `f` the script just above created, so the two calls must stay together
        // and in this order.
        const double width = std::atof(evalInEngine("f.measureText('AAAA').width").c_str());
        // The choice of reference goes by the answered text, in which 700 has already become
        // "bold"; of the numeric weights only 600 is left to look for.
        const bool bold = got.find("bold") != std::string::npos || got.find("600") != std::string::npos;
        // Advances grow in proportion to the size, so the ratio to the 10px reference is size /
        // 10. For 16px that is 1.6, give or take 5 per cent, 0.08, which leaves room for rounding
        // of glyph widths at small sizes.
        EXPECT_NEAR(width / (bold ? boldBase : base), c.size / 10.0, 0.05 * c.size / 10.0) << c.text;
    }
    // A family list falls to the next family when the first is missing.
    EXPECT_EQ(
        evalInEngine(
            "function w(font) { var c = make(4, 4); c.font = font; return c.measureText('iiii').width; }"
            "[w('20px NoSuchFamily, monospace') === w('20px monospace'),"
            " w('20px monospace') > w('20px sans-serif') * 1.5].join()"),
        "true,true");
    // Bold draws heavier than the regular face.
    EXPECT_EQ(evalInEngine(
                  "function inkCount(font) { var c = make(60, 30); c.font = font; c.fillText('HHH', 2, 22);"
                  "var d = c.getImageData(0, 0, 60, 30).data, n = 0; for (var i = 3; i < d.length; i += 4) n "
                  "+= d[i];"
                  "return n; } inkCount('bold 20px sans-serif') > inkCount('20px sans-serif') * 1.15"),
              "true");
    EXPECT_EQ(scriptErrors(), "");
}

// Calls a hostile page makes to tie up the main thread or memory: each ends
// at once with a clear refusal, and the canvas keeps working.
TEST_F(Canvas2DCases, HostileCallsAreRefusedQuickly) {
    // Has to exist before the scripts run, so that it sees the messages they cause.
    gfxtest::LogCapture log;
    // A refusal shows in one of two ways: as an exception the script reports in `want`, or as a
    // log message with the drawing simply left out. `logged` is null where the exception is all
    // there is to check.
    struct Case {
        const char* what;
        const char* script;
        const char* want;
        const char* logged;
    };
    // The first case reads 64 x 64 from a canvas that kept its 20 x 20: (0, 0) is red, while (30,
    // 30), at byte (30 * 64 + 30) * 4 + 3 for its alpha, is empty because it lies outside. A read
    // of 1e9 x 1 would need 4e9 bytes, so it must be turned down before anything is allocated. The
    // last case draws a small square after the refused path, which shows that the context still
    // works and that beginPath has dropped the oversized path.
    const Case cases[] = {
        {"a canvas beyond the GL texture limit keeps its size",
         "var c = make(20, 20); c.canvas.width = 100000; c.canvas.height = 100000; c.fillStyle = 'red';"
         "c.fillRect(0, 0, 100000, 100000); var d = c.getImageData(0, 0, 64, 64).data;"
         "[d[0], d[3], d[(30 * 64 + 30) * 4 + 3]].join()",
         "255,255,0", "CanvasResize(100000, 100000) exceeds the limitted size("},
        {"an image data read of 1e9 x 1",
         "try { make(20, 20).getImageData(0, 0, 1e9, 1); 'read' } catch (e) { e.name + ': ' + "
         "/exceeds/.test(e.message) }",
         "RangeError: true", nullptr},
        {"an image data of 1e9 x 1",
         "try { make(2, 2).createImageData(1e9, 1); 'made' } catch (e) { e.name }", "RangeError", nullptr},
        {"a path of 120000 segments (the limit is about 87000)",
         "var c = make(20, 20); c.beginPath(); c.moveTo(0, 0);"
         "for (var i = 0; i < 120000; i++) c.lineTo(i % 2 ? 20 : 0, (i % 40) / 2); c.fill(); c.stroke();"
         "c.beginPath(); c.fillStyle = 'lime'; c.rect(0, 0, 5, 5); c.fill(); px(c, 2, 2)",
         "0,255,0,255", "path beyond the size limit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evalInEngine(c.script), c.want) << c.what;
        // The captured log covers the whole test and is not emptied between cases. The expected
        // texts must therefore differ from one another, or an earlier case's message could satisfy
        // a later one.
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
    }
    EXPECT_EQ(scriptErrors(), "");
}
