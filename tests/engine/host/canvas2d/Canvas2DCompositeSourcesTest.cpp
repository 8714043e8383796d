// Every composite operation with every kind of source, read back with
// getImageData: a plain colour, a picture (drawImage), a pattern of a picture
// filling a rectangle (several tiles) and a path, a pattern whose one tile
// lies outside the rectangle, and a linear gradient. The destination covers
// the canvas's left half, the source the middle half; the four probes are
// the destination alone, both, the source alone and neither. The pixels
// wanted are the canvas rules' compositing of the two colours (Porter-Duff on
// premultiplied colour, multiply and screen as blend modes), worked out here,
// compared premultiplied within a tolerance.
//
// Each case runs in two kinds of frame: one from a clear of the whole canvas,
// which the CPU draws when all of it is source-over and unclipped (on a fresh canvas,
// before either way has been timed, the CPU takes a frame of this much
// drawing), and one without the clear, which GL draws. A frame of any other
// operation goes to GL either way. Each case asserts the way its canvas's
// frame took by the process's counts of 2D frames around the read-back that
// ends it (a pattern's tiles put together under an operation that clears
// what its source leaves empty are a frame of another canvas, ended before).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// `tile` is an 8 x 8 picture of the source colour. `draw(op, source,
// fromClear)` draws a case on a fresh 40 x 20 canvas and keeps it in `c`;
// `probe()` reads its four pixels.
const char* kHelpers = R"JS(
var S = 'rgba(255, 255, 0, 0.75)', D = 'rgba(0, 0, 255, 0.5)';
var tile = new Image(), loaded = false, c = null;
tile.onload = function () { loaded = true; };
tile.src = 'tile.png';
function draw(op, source, fromClear) {
    var canvas = document.createElement('canvas');
    canvas.width = 40;
    canvas.height = 20;
    c = canvas.getContext('2d');
    if (fromClear) c.clearRect(0, 0, 40, 20);
    c.fillStyle = D;
    c.fillRect(0, 0, 20, 20);
    c.globalCompositeOperation = op;
    if (source === 'colour') {
        c.fillStyle = S;
        c.fillRect(10, 0, 20, 20);
    } else if (source === 'picture') {
        c.drawImage(tile, 10, 0, 20, 20);
    } else if (source === 'pattern') {
        c.fillStyle = c.createPattern(tile, 'repeat');
        c.fillRect(10, 0, 20, 20);
    } else if (source === 'pattern path') {
        c.fillStyle = c.createPattern(tile, 'repeat');
        c.beginPath();
        c.rect(10, 0, 20, 20);
        c.fill();
    } else if (source === 'pattern missing') {
        c.fillStyle = c.createPattern(tile, 'no-repeat');
        c.fillRect(10, 0, 20, 20);
    } else if (source === 'gradient') {
        var g = c.createLinearGradient(10, 0, 30, 0);
        g.addColorStop(0, S);
        g.addColorStop(1, S);
        c.fillStyle = g;
        c.fillRect(10, 0, 20, 20);
    }
    return 'drawn';
}
function probe() {
    return [5, 15, 25, 35].map(function (x) { return Array.prototype.join.call(c.getImageData(x, 10, 1, 1).data); }).join(';');
}
ready = true;
)JS";

struct Rgba {
    double r, g, b, a; // premultiplied, 0..1
};

const Rgba kSource = {0.75, 0.75, 0, 0.75};
const Rgba kDestination = {0, 0, 0.5, 0.5};

const char* const kOperations[] = {"source-over",
                                   "source-in",
                                   "source-out",
                                   "source-atop",
                                   "destination-over",
                                   "destination-in",
                                   "destination-out",
                                   "destination-atop",
                                   "lighter",
                                   "copy",
                                   "xor",
                                   "multiply",
                                   "screen"};

// The canvas rules' result of source s over destination d under `op`.
Rgba composite(const std::string& op, const Rgba& s, const Rgba& d) {
    const auto mix = [&](double fa, double fb) {
        return Rgba{s.r * fa + d.r * fb, s.g * fa + d.g * fb, s.b * fa + d.b * fb, s.a * fa + d.a * fb};
    };
    if (op == "source-over")
        return mix(1, 1 - s.a);
    if (op == "source-in")
        return mix(d.a, 0);
    if (op == "source-out")
        return mix(1 - d.a, 0);
    if (op == "source-atop")
        return mix(d.a, 1 - s.a);
    if (op == "destination-over")
        return mix(1 - d.a, 1);
    if (op == "destination-in")
        return mix(0, s.a);
    if (op == "destination-out")
        return mix(0, 1 - s.a);
    if (op == "destination-atop")
        return mix(1 - d.a, s.a);
    if (op == "lighter") {
        Rgba o = mix(1, 1);
        for (double* v : {&o.r, &o.g, &o.b, &o.a})
            *v = std::min(*v, 1.0);
        return o;
    }
    if (op == "copy")
        return s;
    if (op == "xor")
        return mix(1 - d.a, 1 - s.a);
    // The separable blend modes: the source-over of the two, with the
    // blended colour where both are.
    Rgba o = mix(1, 1 - s.a);
    const double* sc[3] = {&s.r, &s.g, &s.b};
    const double* dc[3] = {&d.r, &d.g, &d.b};
    double* oc[3] = {&o.r, &o.g, &o.b};
    for (int i = 0; i < 3; i++) {
        const double both =
            op == "multiply" ? *sc[i] * *dc[i] : *sc[i] * d.a + *dc[i] * s.a - *sc[i] * *dc[i];
        *oc[i] = *sc[i] * (1 - d.a) + *dc[i] * (1 - s.a) + both;
    }
    return o;
}

// The four probes' wanted pixels, premultiplied bytes.
std::vector<int> wanted(const std::string& op, bool sourceThere) {
    const Rgba none = {0, 0, 0, 0};
    const Rgba s = sourceThere ? kSource : none;
    std::vector<int> out;
    for (const Rgba& p : {composite(op, none, kDestination), composite(op, s, kDestination),
                          composite(op, s, none), composite(op, none, none)})
        for (double v : {p.r, p.g, p.b, p.a})
            out.push_back(static_cast<int>(std::lround(v * 255)));
    return out;
}

// getImageData's "r,g,b,a;..." premultiplied, so that the rounding of a
// faint pixel's colour does not count.
std::vector<int> premultiplied(const std::string& text) {
    std::vector<int> n = canvas2dtest::numbers(text);
    for (std::size_t i = 0; i + 3 < n.size(); i += 4)
        for (int k = 0; k < 3; k++)
            n[i + k] = static_cast<int>(std::lround(n[i + k] * n[i + 3] / 255.0));
    return n;
}

struct Source {
    const char* name;
    bool reachesProbes; // the source covers the middle half
    // Drawn through the path as a clip, which only GL draws.
    bool clipped;
};

const Source kSources[] = {{"colour", true, false},   {"picture", true, false},
                           {"pattern", true, false},  {"pattern path", true, true},
                           {"gradient", true, false}, {"pattern missing", false, false}};

class Canvas2DCompositeSources : public webgltest::WebGLPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebGLPage::SetUp());
        // The source colour, not premultiplied: (255, 255, 0) at 0.75.
        std::vector<std::uint8_t> px(8 * 8 * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            px[i] = px[i + 1] = 255;
            px[i + 2] = 0;
            px[i + 3] = 191;
        }
        const std::string path = ::testing::TempDir() + "composite_sources_tile.png";
        ASSERT_TRUE(
            nimbo::ImageCodec::writeImageFile(path.c_str(), px.data(), 8, 8, false, 8, 8, 4, 1.0f, false));
        server.put("/tile.png", webgltest::readFile(path), 200, "image/png");
        server.put("/helpers.js", kHelpers, 200, "application/javascript");
        // The tile's PNG with its pixel data overwritten: its header still
        // reads. And an SVG picture with no width.
        std::string broken = webgltest::readFile(path);
        const std::size_t data = broken.find("IDAT");
        ASSERT_NE(data, std::string::npos);
        for (std::size_t i = data + 4; i + 16 < broken.size(); i++)
            broken[i] = 'X';
        server.put("/broken.png", broken, 200, "image/png");
        server.put("/zero-width.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"100\"><rect fill=\"red\" "
                   "width=\"100\" height=\"100\"/></svg>",
                   200, "image/svg+xml");
        ASSERT_NO_FATAL_FAILURE(
            startPage("<html><body><canvas id=\"stage\" width=\"20\" height=\"20\"></canvas>"
                      "<img id=\"broken\" src=\"broken.png\"><img id=\"good\" src=\"tile.png\">"
                      "<svg><image xlink:href=\"zero-width.svg\" id=\"svg\"></image></svg>"
                      "<script src=\"helpers.js\"></script></body></html>"));
        ASSERT_TRUE(runUntil("typeof ready === 'boolean' && loaded")) << scriptErrors();
    }
};

} // namespace

TEST_F(Canvas2DCompositeSources, EveryOperationTakesEverySourceOnBothWays) {
    using nimbo::GLVectorBackend;
    constexpr int kTolerance = 3;
    for (const bool fromClear : {true, false}) {
        for (const char* op : kOperations) {
            for (const Source& source : kSources) {
                const std::string what = std::string(op) + " of a " + source.name +
                                         (fromClear ? ", from a clear" : ", over the canvas as it was");
                ASSERT_EQ(evalInEngine(std::string("draw('") + op + "', '" + source.name + "', " +
                                       (fromClear ? "true" : "false") + ")"),
                          "drawn")
                    << what << "\n"
                    << scriptErrors();
                const auto byGL = GLVectorBackend::framesDrawnByGL(),
                           onCpu = GLVectorBackend::framesDrawnOnCpu();
                const std::string got = evalInEngine("probe()");
                const bool cpu = GLVectorBackend::framesDrawnOnCpu() - onCpu == 1;
                const bool gl = GLVectorBackend::framesDrawnByGL() - byGL == 1;
                // The CPU draws a frame from a clear that is all source-over
                // and unclipped (a pattern that draws nothing under an
                // operation that keeps what it leaves empty adds nothing to
                // it).
                const std::string name = op;
                const bool clearing = name == "copy" || name == "source-in" || name == "source-out" ||
                                      name == "destination-in" || name == "destination-atop";
                if (fromClear && !source.clipped &&
                    (name == "source-over" || (!source.reachesProbes && !clearing)))
                    EXPECT_TRUE(cpu && !gl) << what << ": its frame was to be drawn on the CPU";
                else
                    EXPECT_TRUE(gl && !cpu) << what << ": its frame was to be drawn by GL";
                const std::vector<int> g = premultiplied(got), w = wanted(op, source.reachesProbes);
                bool same = g.size() == w.size();
                for (std::size_t i = 0; same && i < g.size(); i++)
                    same = std::abs(g[i] - w[i]) <= kTolerance;
                std::string want;
                for (std::size_t i = 0; i < w.size(); i++)
                    want += (i ? (i % 4 ? "," : ";") : "") + std::to_string(w[i]);
                std::string gotText;
                for (std::size_t i = 0; i < g.size(); i++)
                    gotText += (i ? (i % 4 ? "," : ";") : "") + std::to_string(g[i]);
                EXPECT_TRUE(same) << what << " (premultiplied, at x = 5, 15, 25, 35)\n  got  " << gotText
                                  << "\n  want " << want << " within " << kTolerance;
            }
        }
    }
    EXPECT_EQ(scriptErrors(), "");
}

// Beyond a gradient's ends its end colours, however close to the end the
// next stop lies; a radial gradient whose end circle lies inside its start
// circle paints the whole plane outside the start circle with its first
// colour (all of the canvas below; Chromium's pixels). In a frame from a
// fill of the whole canvas, which the CPU draws, and in one GL draws over the
// picture of an earlier frame.
TEST_F(Canvas2DCompositeSources, GradientsTakeTheirEndColoursBeyondTheirEnds) {
    using nimbo::GLVectorBackend;
    struct Case {
        const char* what;
        const char* gradient; // makes `g` on the context `c`
        const char* want;     // at (1, 1), (50, 25) and (98, 48)
    };
    const Case cases[] = {
        {"a radial gradient from a circle of 20 to one of 10 round a centre right of the canvas",
         "var g = c.createRadialGradient(200, 25, 20, 200, 25, 10); g.addColorStop(0, '#0f0');"
         "g.addColorStop(0.001, '#f00'); g.addColorStop(1, '#f00');",
         "0,255,0,255;0,255,0,255;0,255,0,255"},
        {"a linear gradient right of the canvas with its second stop a thousandth along",
         "var g = c.createLinearGradient(200, 0, 300, 0); g.addColorStop(0, '#0f0');"
         "g.addColorStop(0.001, '#f00'); g.addColorStop(1, '#f00');",
         "0,255,0,255;0,255,0,255;0,255,0,255"},
        {"a linear gradient left of the canvas with its last stop a thousandth from its end",
         "var g = c.createLinearGradient(-200, 0, -100, 0); g.addColorStop(0, '#f00');"
         "g.addColorStop(0.999, '#f00'); g.addColorStop(1, '#0f0');",
         "0,255,0,255;0,255,0,255;0,255,0,255"},
    };
    for (const bool cpuWay : {true, false}) {
        for (const Case& k : cases) {
            const std::string what = std::string(k.what) + (cpuWay ? ", on the CPU" : ", by GL");
            // By GL: the red ground is an earlier frame's, ended by a read,
            // and the gradient leaves the last row (an opaque one over all of
            // the canvas would be a ground the CPU paints).
            const std::string setup =
                std::string(
                    "var canvas = document.createElement('canvas'); canvas.width = 100; canvas.height = 50;"
                    "c = canvas.getContext('2d'); c.fillStyle = '#f00'; c.fillRect(0, 0, 100, 50);") +
                (cpuWay ? "" : "c.getImageData(0, 0, 1, 1);") + k.gradient +
                "c.fillStyle = g; c.fillRect(0, 0, 100, " + (cpuWay ? "50" : "49") + "); 'drawn'";
            ASSERT_EQ(evalInEngine(setup), "drawn") << what << "\n" << scriptErrors();
            const auto byGL = GLVectorBackend::framesDrawnByGL(), onCpu = GLVectorBackend::framesDrawnOnCpu();
            const std::string got =
                evalInEngine("[[1, 1], [50, 25], [98, 48]].map(function (p) {"
                             "return Array.prototype.join.call(c.getImageData(p[0], p[1], 1, "
                             "1).data); }).join(';')");
            EXPECT_EQ(GLVectorBackend::framesDrawnOnCpu() - onCpu, cpuWay ? 1u : 0u) << what;
            EXPECT_EQ(GLVectorBackend::framesDrawnByGL() - byGL, cpuWay ? 0u : 1u) << what;
            canvas2dtest::expectPixels({what.c_str(), "", k.want, 0}, got);
        }
    }
    EXPECT_EQ(scriptErrors(), "");
}

// createPattern of a picture that cannot be drawn gives null, as of one that
// failed to load: a markup <img> whose PNG's header reads but whose pixels do
// not decode, and an SVG <image> (the engine draws no SVG pictures) of a
// picture with no width or no height. A picture that decodes gives a pattern.
TEST_F(Canvas2DCompositeSources, PatternsOfPicturesThatCannotBeDrawnAreNull) {
    ASSERT_TRUE(
        runUntil("document.getElementById('broken').complete && document.getElementById('good').complete"))
        << scriptErrors();
    EXPECT_EQ(
        evalInEngine("var k = document.createElement('canvas').getContext('2d');"
                     "[k.createPattern(document.getElementById('broken'), 'repeat'),"
                     " k.createPattern(document.getElementById('svg'), 'repeat'),"
                     " k.createPattern(document.getElementById('good'), 'repeat') instanceof CanvasPattern]"
                     ".map(String).join(';')"),
        "null;null;true");
    EXPECT_EQ(scriptErrors(), "");
}
