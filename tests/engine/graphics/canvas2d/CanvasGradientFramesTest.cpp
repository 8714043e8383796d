// Gradient fills of rectangles and paths, in frames drawn on the CPU and in
// frames drawn by GL: linear, round and two-circle gradients, stops at the
// ends and inside the line, transparent and translucent stops, transformed
// gradients and global alpha. A frame of gradient rectangles on whole pixels
// and outlines of plain colour after a clear is drawn on the CPU; one with a
// path of a gradient by GL, over its gradient ground painted on the CPU when
// that covers a quarter of the canvas or more; the same frame under a clip
// of the whole canvas by GL alone. Either way the
// probed pixels are headless Chromium's (its CPU canvas, on the same calls)
// within the tolerance, and the two pictures are the same within one step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SharedCanvasFixture.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/VectorContext.h"

using namespace nimbo;
using canvas2dtest::kSize;

namespace {

enum Way {
    CPU_FRAME,        // all of it on the CPU
    GL_ON_CPU_GROUND, // by GL over its gradient ground painted on the CPU
    GL_ALONE,
};

struct GradientCase {
    const char* what;
    // Calls after the clear, separated by ';':
    //   fill RRGGBBAA                        a plain fill style
    //   linear x0 y0 x1 y1 OFF:RRGGBBAA...   createLinearGradient and its stops
    //   radial x0 y0 r0 x1 y1 r1 OFF:RRGGBBAA...
    //   rect x y w h                         fillRect
    //   arc x y r                            a circle filled as a path
    //   tri x0 y0 x1 y1 x2 y2                a triangle filled as a path
    //   transform a b c d e f                setTransform
    //   alpha a                              globalAlpha
    const char* calls;
    const char* probes;   // "x,y x,y ..."
    const char* chromium; // Chromium's pixels there, "r,g,b,a;..."
    // How the frame is drawn.
    Way way;
};

// Chromium 120's pixels, read with getImageData from a 64 x 64 canvas made
// with willReadFrequently (its CPU rasteriser).
const GradientCase kCases[] = {
    {"linear along x, red to blue, over the whole canvas",
     "linear 0 0 64 0 0:ff0000ff 1:0000ffff; rect 0 0 64 64", "0,10 16,10 31,10 47,40 63,63",
     "253,0,2,255;189,0,65,255;130,0,126,255;66,0,190,255;2,0,253,255", CPU_FRAME},
    {"a sky of three stops from top to bottom, the ends at the canvas's edges",
     "linear 0 0 0 64 0:1a3a6aff 0.6:6ab0e0ff 1:e8d8a0ff; rect 0 0 64 64", "5,0 5,20 5,38 5,50 5,63",
     "27,60,108,255;69,121,169,255;107,177,224,255;166,195,194,255;229,215,161,255", CPU_FRAME},
    {"diagonal, the stops inside the line: beyond them the end colours",
     "fill 808080ff; rect 0 0 64 64; linear 16 16 48 48 0.25:ff0000ff 0.75:00ff00ff; rect 0 0 64 64",
     "2,2 20,20 32,32 44,44 60,60 60,2",
     "255,0,0,255;255,0,0,255;119,135,0,255;0,255,0,255;0,255,0,255;135,119,0,255", CPU_FRAME},
    {"a transparent stop between opaque ones, over a grey ground",
     "fill 808080ff; rect 0 0 64 64; linear 0 0 64 0 0:ff0000ff 0.5:0000ff00 1:00ff00ff; rect 0 8 64 48",
     "8,20 24,20 32,20 40,20 56,20 32,4",
     "171,34,83,255;112,98,143,255;126,126,129,255;94,112,143,255;30,179,75,255;128,128,128,255", CPU_FRAME},
    {"all stops translucent, on part of the canvas",
     "fill 204060ff; rect 0 0 64 64; linear 0 0 0 64 0:ffff0080 1:ff00ff20; rect 8 8 40 40",
     "20,10 20,30 20,47 4,4", "130,129,72,255;104,86,104,255;82,65,117,255;32,64,96,255", CPU_FRAME},
    {"a gradient under a scale and a translation",
     "transform 2 0 0 1 8 4; linear 0 0 20 0 0:ff0000ff 1:0000ffff; rect 0 0 24 40",
     "9,10 20,10 36,10 47,43 55,20 4,4",
     "246,0,10,255;175,0,79,255;73,0,181,255;3,0,252,255;0,0,255,255;0,0,0,0", CPU_FRAME},
    {"a gradient under a quarter turn",
     "transform 0 1 -1 0 64 0; linear 0 0 64 0 0:ff0000ff 1:00ff00ff; rect 0 0 64 64",
     "10,2 10,30 10,61 50,30", "245,10,0,255;133,121,0,255;10,245,0,255;133,121,0,255", CPU_FRAME},
    {"global alpha one half",
     "fill 000000ff; rect 0 0 64 64; alpha 0.5; linear 0 0 64 0 0:ffffffff 1:ff0000ff; rect 0 0 64 64",
     "2,2 32,32 62,62", "127,122,122,255;127,62,62,255;127,3,3,255", CPU_FRAME},
    {"circles round one centre with a transparent middle stop",
     "fill 808080ff; rect 0 0 64 64; radial 32 32 0 32 32 30 0:ffff00ff 0.5:00800080 1:0000ffff; rect 0 0 64 "
     "64",
     "32,32 40,32 47,32 32,55 0,0 63,63",
     "240,246,3,255;115,167,36,255;62,126,67,255;28,71,141,255;0,0,255,255;0,0,255,255", CPU_FRAME},
    {"circles round one centre from an inner radius",
     "radial 32 32 10 32 32 28 0:ff0000ff 1:0000ffff; rect 0 0 64 64", "32,32 40,32 50,32 5,5",
     "255,0,0,255;255,0,0,255;134,0,120,255;0,0,255,255", CPU_FRAME},
    {"two circles apart: outside the cone the ground stays",
     "fill 808080ff; rect 0 0 64 64; radial 16 32 4 44 32 16 0:ff0000ff 1:0000ffff; rect 0 0 64 64",
     "16,32 30,32 44,32 60,32 4,4 16,10",
     "183,0,71,255;0,0,255,255;0,0,255,255;0,0,255,255;128,128,128,255;128,128,128,255", CPU_FRAME},
    {"two circles, a focal point inside the larger one",
     "radial 24 28 0 32 32 30 0:ffffffff 0.4:ff8000ff 1:400000ff; rect 0 0 64 64",
     "24,28 32,32 50,32 10,50 0,0", "255,249,243,255;255,176,97,255;159,64,0,255;83,13,0,255;64,0,0,255",
     CPU_FRAME},
    {"a radial gradient under a scale",
     "transform 2 0 0 1 0 0; radial 16 32 0 16 32 16 0:00ff00ff 1:0000ffff; rect 0 0 32 64",
     "32,32 40,32 46,32 20,32 32,20 2,2",
     "0,246,8,255;0,186,68,255;0,139,116,255;0,163,92,255;0,71,183,255;0,0,255,255", CPU_FRAME},
    {"a rectangle off the pixel grid",
     "fill 000000ff; rect 0 0 64 64; linear 0 0 64 0 0:ff0000ff 1:0000ffff; rect 10.5 10.5 40 40",
     "30,30 10,30 50,30 30,10 5,5", "133,0,121,255;107,0,21,255;27,0,101,255;67,0,61,255;0,0,0,255",
     GL_ALONE},
    {"a circle filled with circles round its centre",
     "radial 32 32 0 32 32 24 0:ffffffff 1:0000ffff; arc 32 32 24", "32,32 44,32 32,50 5,5",
     "247,247,255,255;122,122,255,255;58,58,255,255;0,0,0,0", GL_ALONE},
    {"a triangle filled with a linear gradient over a ground",
     "fill 808080ff; rect 0 0 64 64; linear 0 0 64 0 0:ff0000ff 1:0000ffff; tri 4 60 32 4 60 60",
     "32,40 16,55 48,55 4,4", "125,0,129,255;189,0,66,255;62,0,193,255;128,128,128,255", GL_ALONE},
    {"a sky under a circle and a triangle (a display list's frame): all on the CPU",
     "linear 0 0 0 64 0:1a3a6aff 0.6:6ab0e0ff 1:e8d8a0ff; rect 0 0 64 64; fill ff0000ff; arc 20 20 10; fill "
     "00ff0080; tri 30 60 50 30 60 60",
     "20,20 14,20 5,5 5,60 50,50 60,5",
     "255,0,0,255;255,0,0,255;37,75,123,255;215,211,169,255;82,225,96,255;37,75,123,255", CPU_FRAME},
    {"a sky under a circle of a gradient: GL over the CPU's sky",
     "linear 0 0 0 64 0:1a3a6aff 0.6:6ab0e0ff 1:e8d8a0ff; rect 0 0 64 64; radial 20 20 0 20 20 10 0:ffffffff "
     "1:ff0000ff; arc 20 20 10; fill 00ff0080; tri 30 60 50 30 60 60",
     "20,20 24,20 5,5 5,60 50,50 60,5",
     "255,236,236,255;255,139,139,255;37,75,123,255;215,211,169,255;82,225,96,255;37,75,123,255",
     GL_ON_CPU_GROUND},
    {"circles round one centre over the canvas under a circle",
     "radial 32 32 0 32 32 40 0:ffffffff 0.5:ff8000ff 1:0000ffff; rect 0 0 64 64; fill 00000080; arc 40 40 "
     "12",
     "40,40 32,32 5,5 60,10", "127,89,50,255;127,125,122,255;32,16,223,255;55,27,200,255", CPU_FRAME},
    {"a circle, then a translucent gradient box over part of it: the frame ends in the gradient",
     "fill 808080ff; rect 0 0 64 64; fill ff0000ff; arc 20 20 12; linear 0 0 0 64 0:00ff0080 1:0000ff80; "
     "rect 16 16 32 32",
     "12,12 20,20 40,40 60,60 30,20",
     "255,0,0,255;127,87,41,255;64,110,144,255;128,128,128,255;127,87,41,255", CPU_FRAME},
    {"a gradient band on less than a quarter of the canvas under a circle: all on the CPU",
     "fill 808080ff; rect 0 0 64 64; linear 0 0 64 0 0:ff0000ff 1:0000ffff; rect 0 0 64 12; fill ffffffff; "
     "arc 32 40 10",
     "5,5 60,5 32,40 5,40", "233,0,22,255;14,0,241,255;255,255,255,255;128,128,128,255", CPU_FRAME},
    {"a gradient band on less than a quarter of the canvas under a circle of a gradient",
     "fill 808080ff; rect 0 0 64 64; linear 0 0 64 0 0:ff0000ff 1:0000ffff; rect 0 0 64 12; radial 32 40 0 "
     "32 40 10 0:ffffffff 1:00ff00ff; arc 32 40 10",
     "5,5 60,5 32,40 36,40 5,40", "233,0,22,255;14,0,241,255;236,255,236,255;139,255,139,255;128,128,128,255",
     GL_ALONE},
};

// Ramp texels (1024 across the gradient's line, the nearest taken) against
// Skia's exact positions: a step either way, and one more for the blend.
constexpr int kTolerance = 2;

std::uint32_t hexColour(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

void gradient(CanvasRenderingContext2D* c, int kind, std::istringstream& in) {
    const int header = kind == 0 ? 4 : 6;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(header) * 4);
    for (int i = 0; i < header; i++) {
        float v = 0;
        in >> v;
        std::memcpy(&bytes[static_cast<std::size_t>(i) * 4], &v, 4);
    }
    std::string stop;
    while (in >> stop) {
        const auto colon = stop.find(':');
        const float offset = std::stof(stop.substr(0, colon));
        const std::uint32_t colour = hexColour(stop.substr(colon + 1));
        const std::size_t at = bytes.size();
        bytes.resize(at + 8);
        std::memcpy(&bytes[at], &offset, 4);
        std::memcpy(&bytes[at + 4], &colour, 4);
    }
    c->setFillGradient(kind, bytes.data(), bytes.size());
}

void draw(CanvasRenderingContext2D* c, const std::string& calls) {
    std::istringstream all(calls);
    std::string call;
    while (std::getline(all, call, ';')) {
        std::istringstream in(call);
        std::string name;
        in >> name;
        float v[6] = {};
        if (name == "fill") {
            std::string colour;
            in >> colour;
            c->setFillStyle(hexColour(colour));
        } else if (name == "linear" || name == "radial") {
            gradient(c, name == "linear" ? 0 : 1, in);
        } else if (name == "rect") {
            in >> v[0] >> v[1] >> v[2] >> v[3];
            c->fillRect(v[0], v[1], v[2], v[3]);
        } else if (name == "arc") {
            in >> v[0] >> v[1] >> v[2];
            c->beginPath();
            c->arc(v[0], v[1], v[2], 0, 2 * static_cast<float>(M_PI), false);
            c->fill();
        } else if (name == "tri") {
            for (float& f : v)
                in >> f;
            c->beginPath();
            c->moveTo(v[0], v[1]);
            c->lineTo(v[2], v[3]);
            c->lineTo(v[4], v[5]);
            c->closePath();
            c->fill();
        } else if (name == "transform") {
            for (float& f : v)
                in >> f;
            c->setTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (name == "alpha") {
            in >> v[0];
            c->setGlobalAlpha(v[0]);
        } else {
            ADD_FAILURE() << "unknown call " << name;
        }
    }
}

// The probed pixels of a picture as "r,g,b,a;...".
std::string probed(const std::vector<std::uint8_t>& px, const char* probes) {
    std::istringstream in(probes);
    std::string point, out;
    while (in >> point) {
        const int x = std::stoi(point), y = std::stoi(point.substr(point.find(',') + 1));
        const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kSize + x) * 4];
        out += (out.empty() ? "" : ";") + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
               std::to_string(p[2]) + "," + std::to_string(p[3]);
    }
    return out;
}

std::vector<int> numbers(std::string text) {
    for (char& ch : text)
        if (ch == ';')
            ch = ',';
    std::vector<int> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stoi(item));
    return out;
}

bool within(const std::string& got, const std::string& want, int tolerance) {
    const std::vector<int> g = numbers(got), w = numbers(want);
    if (g.size() != w.size())
        return false;
    for (std::size_t i = 0; i < g.size(); i++)
        if (std::abs(g[i] - w[i]) > tolerance)
            return false;
    return true;
}

class GradientFramesTest : public canvas2dtest::SharedCanvasTest {
protected:
    // The case's frame after a clear of the canvas, on a fresh context, and
    // how it was drawn; `glAlone`: under a clip of the whole canvas, which
    // only GL draws, ground and all.
    std::vector<std::uint8_t> frame(const GradientCase& k, bool glAlone, Way& way) {
        CanvasRenderingContext2D* c = make();
        const auto& backend = *GLVectorBackend::fromTable(c->rasteriser().context()->backend());
        const int cpuBefore = backend.cpuFlushes(), groundsBefore = backend.cpuGrounds();
        c->clearRect(0, 0, kSize, kSize);
        if (glAlone) {
            c->save();
            c->beginPath();
            c->rect(0, 0, kSize, kSize);
            c->clip();
        }
        draw(c, k.calls);
        if (glAlone)
            c->restore();
        c->flush();
        way = backend.cpuFlushes() > cpuBefore       ? CPU_FRAME
              : backend.cpuGrounds() > groundsBefore ? GL_ON_CPU_GROUND
                                                     : GL_ALONE;
        std::vector<std::uint8_t> px = pixels(c);
        c->decRef();
        return px;
    }
};

const char* wayName(Way way) {
    return way == CPU_FRAME ? "CPU" : way == GL_ON_CPU_GROUND ? "GL on the CPU's ground" : "GL";
}

} // namespace

TEST_F(GradientFramesTest, GradientFillsDrawAsInChromiumOnTheCpuAndByGl) {
    for (const GradientCase& k : kCases) {
        SCOPED_TRACE(k.what);
        Way drawnWay = GL_ALONE, glWay = CPU_FRAME;
        const std::vector<std::uint8_t> drawn = frame(k, false, drawnWay);
        const std::vector<std::uint8_t> gl = frame(k, true, glWay);
        EXPECT_EQ(drawnWay, k.way) << "drawn by " << wayName(drawnWay) << ", not " << wayName(k.way);
        EXPECT_EQ(glWay, GL_ALONE) << "under a clip, drawn by " << wayName(glWay);
        const std::string gotDrawn = probed(drawn, k.probes), gotGl = probed(gl, k.probes);
        EXPECT_TRUE(within(gotDrawn, k.chromium, kTolerance))
            << wayName(drawnWay) << " got " << gotDrawn << "\n want " << k.chromium;
        EXPECT_TRUE(within(gotGl, k.chromium, kTolerance)) << "GL got " << gotGl << "\n want " << k.chromium;
        // The same picture either way.
        int off = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < drawn.size(); i++)
            if (std::abs(drawn[i] - gl[i]) > 1 && off++ == 0)
                first = i;
        EXPECT_EQ(off, 0) << "first at (" << first / 4 % kSize << ", " << first / 4 / kSize << ") channel "
                          << first % 4 << ": " << int(drawn[first]) << " against GL's " << int(gl[first]);
    }
}
