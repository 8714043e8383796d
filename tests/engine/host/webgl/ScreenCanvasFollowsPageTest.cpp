// The canvas the screen shows follows the page: a page shows a 200 x 100
// canvas painted red, then, a few animation frames later, takes it out of
// the page in one of the ways pages do and paints a new 200 x 100 canvas every
// frame, green above and blue below. Chromium then shows the new canvas,
// placed by its own size and style; the engine's presented screen must too.
// The old canvas has no box any more, the new one has the screen canvas's,
// and a tap lands on it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "WebGLPageFixture.h"
#include "engine/graphics/ScreenMetrics.h"

namespace {

const char* kPage = R"JS(
function make() {
    var c = document.createElement('canvas');
    c.width = 200;
    c.height = 100;
    return c;
}
// The old canvas all red; the new one green above, blue below.
function paint(c, kind, red) {
    if (kind === '2d') {
        var x = c.getContext('2d');
        x.fillStyle = red ? '#ff0000' : '#00ff00';
        x.fillRect(0, 0, 200, 100);
        if (!red) {
            x.fillStyle = '#0000ff';
            x.fillRect(0, 50, 200, 50);
        }
    } else {
        var gl = c.getContext('webgl');
        gl.clearColor(red, 1 - red, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        if (!red) {
            gl.enable(gl.SCISSOR_TEST);
            gl.scissor(0, 0, 200, 50);
            gl.clearColor(0, 0, 1, 1);
            gl.clear(gl.COLOR_BUFFER_BIT);
            gl.disable(gl.SCISSOR_TEST);
        }
    }
}
function rect(c) {
    var b = c.getBoundingClientRect();
    return [b.x, b.y, b.width, b.height].join(',');
}
var box = document.getElementById('box');
var first = make(), second = null, frames = 0, clicks = 0;
FIRST_SETUP
paint(first, FIRST_KIND, 1);
// The old canvas is shown for a few frames first.
var before = 0;
requestAnimationFrame(function wait() {
    if (++before < 3) {
        requestAnimationFrame(wait);
        return;
    }
    SWAP
    second.addEventListener('click', function () { clicks++; });
    (function draw() {
        paint(second, SECOND_KIND, 0);
        frames++;
        requestAnimationFrame(draw);
    })();
});
)JS";

struct Swap {
    const char* name;
    const char* firstKind;
    const char* firstSetup; // puts the red canvas in the page
    const char* swap;       // takes it out and puts the green one in
    const char* secondKind;
    // Chromium 120's answers (500 x 300 window): the boxes of the old and the
    // new canvas after the swap, the style width the page wrote on the old
    // one (none where it wrote none: an unwritten side reads "0px" here,
    // where Chromium reads ""), and the scale its style shows the new one at
    // (0: the page holds no canvas, Chromium shows none).
    const char* firstBox;
    const char* secondBox;
    const char* firstStyleWidth;
    int scale;
};

const Swap kSwaps[] = {
    {"RemoveChild", "2d", "document.body.appendChild(first);",
     "document.body.removeChild(first); second = make(); document.body.appendChild(second);", "2d", "0,0,0,0",
     "0,0,200,100", nullptr, 1},
    {"Remove", "2d", "document.body.appendChild(first);",
     "first.remove(); second = make(); document.body.appendChild(second);", "2d", "0,0,0,0", "0,0,200,100",
     nullptr, 1},
    {"ReplaceChild", "2d", "document.body.appendChild(first);",
     "second = make(); document.body.replaceChild(second, first);", "2d", "0,0,0,0", "0,0,200,100", nullptr,
     1},
    {"AncestorRemoved", "2d", "box.appendChild(first);",
     "document.body.removeChild(box); second = make(); document.body.appendChild(second);", "2d", "0,0,0,0",
     "0,0,200,100", nullptr, 1},
    {"MovedOutOfThePage", "2d", "document.body.appendChild(first);",
     "document.createElement('div').appendChild(first); second = make(); document.body.appendChild(second);",
     "2d", "0,0,0,0", "0,0,200,100", nullptr, 1},
    {"AppendedBeforeRemoval", "2d", "document.body.appendChild(first);",
     "second = make(); document.body.appendChild(second); first.remove();", "2d", "0,0,0,0", "0,0,200,100",
     nullptr, 1},
    {"WebGLContextBeforeAppend", "2d", "document.body.appendChild(first);",
     "second = make(); second.getContext('webgl'); first.remove(); document.body.appendChild(second);",
     "webgl", "0,0,0,0", "0,0,200,100", nullptr, 1},
    {"WebGLAfterAppend", "2d", "document.body.appendChild(first);",
     "first.remove(); second = make(); document.body.appendChild(second);", "webgl", "0,0,0,0", "0,0,200,100",
     nullptr, 1},
    {"WebGLDrawnBeforeShown", "2d", "document.body.appendChild(first);",
     "second = make(); document.body.appendChild(second); paint(second, 'webgl', 0); first.remove();",
     "webgl", "0,0,0,0", "0,0,200,100", nullptr, 1},
    {"FromWebGL", "webgl", "document.body.appendChild(first);",
     "first.remove(); second = make(); document.body.appendChild(second);", "2d", "0,0,0,0", "0,0,200,100",
     nullptr, 1},
    {"SameWebGLCanvasBack", "webgl", "document.body.appendChild(first);",
     "first.remove(); document.body.appendChild(first); second = first;", "webgl", "0,0,200,100",
     "0,0,200,100", nullptr, 1},
    {"NoCanvasLeft", "2d", "document.body.appendChild(first);", "first.remove(); second = make();", "2d",
     "0,0,0,0", "0,0,0,0", nullptr, 0},
    {"OldStyleGoes", "2d",
     "first.style.width = '400px'; first.style.height = '200px'; document.body.appendChild(first);",
     "first.remove(); second = make(); document.body.appendChild(second);", "2d", "0,0,0,0", "0,0,200,100",
     "400px", 1},
    {"NewStyleTaken", "2d", "document.body.appendChild(first);",
     "first.remove(); second = make(); second.style.width = '400px'; second.style.height = '200px'; "
     "document.body.appendChild(second);",
     "2d", "0,0,0,0", "0,0,400,200", nullptr, 2},
};

void PrintTo(const Swap& swap, std::ostream* out) {
    *out << swap.name;
}

class ScreenCanvasFollowsPage : public webgltest::WebGLPage, public ::testing::WithParamInterface<Swap> {};

std::string fill(std::string text, const char* key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, std::string(key).size(), value);
    return text;
}

TEST_P(ScreenCanvasFollowsPage, TheNewCanvasIsShownAsInChromium) {
    const Swap& row = GetParam();
    std::string script = fill(kPage, "FIRST_SETUP", row.firstSetup);
    script = fill(script, "SWAP", row.swap);
    script = fill(script, "FIRST_KIND", std::string("'") + row.firstKind + "'");
    script = fill(script, "SECOND_KIND", std::string("'") + row.secondKind + "'");
    server.put("/page.js", script, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head></head><body style=\"margin:0\">"
                  "<div id=\"box\"></div><script src=\"page.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("frames >= 3")) << scriptErrors();
    EXPECT_EQ(evalScript("rect(first)"), row.firstBox);
    EXPECT_EQ(evalScript("rect(second)"), row.secondBox);
    if (row.firstStyleWidth)
        EXPECT_EQ(evalScript("first.style.width"), row.firstStyleWidth);

    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const std::string shot = std::string("/tmp/nimbo-screen-follows-") + row.name + ".png";
    if (savePng(p, shot))
        std::printf("the presented screen saved to %s\n", shot.c_str());
    const double ratio = nimbo::ScreenMetrics::getDevicePixelRatio();
    auto at = [&](int x, int y) { return p.at(static_cast<int>(x * ratio), static_cast<int>(y * ratio)); };
    // Chromium's picture: the new canvas, green above and blue below, at its
    // style's scale. Below it the engine shows its clear where Chromium
    // paints the page's white body: the engine draws no page background.
    const webgltest::Colour green{0, 255, 0}, blue{0, 0, 255}, none{0, 0, 0};
    const int s = row.scale;
    if (s == 0) {
        EXPECT_TRUE(near(at(100, 25), none, 2)) << "where the old canvas was";
        EXPECT_TRUE(near(at(100, 75), none, 2)) << "where the old canvas was";
        EXPECT_EQ(evalScript("nimbo_native.onTouch(4, [0], [10], [10]); clicks"), "0");
        EXPECT_EQ(scriptErrors(), "");
        return;
    }
    EXPECT_TRUE(near(at(100 * s, 25 * s), green, 2)) << "the canvas's upper half";
    EXPECT_TRUE(near(at(100 * s, 75 * s), blue, 2)) << "the canvas's lower half";
    EXPECT_TRUE(near(at(195 * s, 95 * s), blue, 2)) << "the canvas's bottom-right corner";
    EXPECT_TRUE(near(at(100 * s, 100 * s + 20), none, 2)) << "below the canvas";

    // A tap lands on the canvas shown (Chromium: elementFromPoint(10, 10) is
    // the new canvas).
    EXPECT_EQ(evalScript("nimbo_native.onTouch(4, [0], [10], [10]); clicks"), "1");
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Swaps, ScreenCanvasFollowsPage, ::testing::ValuesIn(kSwaps),
                         [](const ::testing::TestParamInfo<Swap>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// The screen canvas sits on a line beside a taller canvas; the page shrinks
// that one, so the next tick lays the page out with the screen canvas moved
// up. A script task between that tick and the next frame (a timer, a posted
// message) then clears the left half red through the scissor box and fills
// the right half blue through the viewport, both set before the move, and
// reads its pixels back: as in Chromium, they are where it drew them.
// (Drawn straight into the screen, as an unantialiased canvas shown at its
// own size is, its viewport and scissor have to follow the canvas there.)
const char* kMovedPage = R"JS(
var stage = document.getElementById('stage');
var gl = stage.getContext('webgl', {antialias: false});
var vs = gl.createShader(gl.VERTEX_SHADER);
gl.shaderSource(vs, 'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }');
gl.compileShader(vs);
var fs = gl.createShader(gl.FRAGMENT_SHADER);
gl.shaderSource(fs, 'precision mediump float; void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }');
gl.compileShader(fs);
var program = gl.createProgram();
gl.attachShader(program, vs);
gl.attachShader(program, fs);
gl.linkProgram(program);
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.viewport(16, 0, 16, 32);
gl.scissor(0, 0, 16, 32);
function drawAndRead() {
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    gl.clearColor(1, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.SCISSOR_TEST);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
    var px = new Uint8Array(4);
    var out = [];
    [[4, 16], [27, 16]].forEach(function (at) {
        gl.readPixels(at[0], at[1], 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
        out.push(Array.prototype.join.call(px, ','));
    });
    return out.join(' ') + ' err=' + gl.getError();
}
)JS";

class ScreenCanvasMoved : public webgltest::WebGLPage {};

TEST_F(ScreenCanvasMoved, DrawsAndReadsWhereTheCanvasIsNow) {
    server.put("/page.js", kMovedPage, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<!DOCTYPE html><html><head></head><body style=\"margin:0\">"
                                      "<canvas id=\"stage\" width=\"32\" height=\"32\"></canvas>"
                                      "<canvas id=\"beside\" width=\"8\" height=\"150\"></canvas>"
                                      "<script src=\"page.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof drawAndRead === 'function'")) << scriptErrors();
    for (int i = 0; i < 3; ++i)
        frame();
    const auto before = nimbo::ScreenMetrics::mapToPixels(0, 0, 32, 32);
    evalInEngine("document.getElementById('beside').height = 2; 0");
    frame();
    const auto after = nimbo::ScreenMetrics::mapToPixels(0, 0, 32, 32);
    // The case is one of a canvas that moved: the tick laid the page out anew.
    ASSERT_NE(before.y, after.y) << "the screen canvas did not move";
    // Red through the scissor box on the left, blue through the viewport on
    // the right; exact (cleared and flat-filled 8-bit colours).
    EXPECT_EQ(evalInEngine("drawAndRead()"), "255,0,0,255 0,0,255,255 err=0") << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
