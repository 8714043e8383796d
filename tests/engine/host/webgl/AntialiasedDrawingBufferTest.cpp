// The drawing buffer antialiased as browsers give it by default (and aliased
// when the page says antialias: false): a triangle's slanted edge has pixels
// between its colour and the ground wherever the picture is taken from
// (readPixels, a 2D canvas drawing the WebGL canvas, the screen), and the
// engine's resolving of it leaves the framebuffer the page keeps bound alone.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

// A red triangle over black, its long edge from the canvas's top-left to its
// bottom-right corner, drawn once into a preserved drawing buffer; then the
// page binds a framebuffer of its own and leaves it bound across frames.
const char* kTriangle = R"JS(
var canvas = document.getElementById('stage');
var gl = canvas.getContext('webgl', { antialias: ANTIALIAS, preserveDrawingBuffer: true });
function shader(type, source) {
    var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s;
}
var program = gl.createProgram();
gl.attachShader(program, shader(gl.VERTEX_SHADER,
    'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }'));
gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
    'precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }'));
gl.bindAttribLocation(program, 0, 'p');
gl.linkProgram(program);
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
var texture = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, texture);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 8, 8, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
var fb = gl.createFramebuffer();
gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
var drawn = false;
requestAnimationFrame(function () {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    drawn = true;
});
// Red values strictly between none and full in a row of RGBA bytes.
function partial(bytes) {
    var n = 0;
    for (var i = 0; i < bytes.length; i += 4) if (bytes[i] > 0 && bytes[i] < 255) ++n;
    return n;
}
function readRow(y) {
    var out = new Uint8Array(160 * 4);
    gl.readPixels(0, y, 160, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
    return out;
}
)JS";

class AntialiasedDrawingBuffer : public webgltest::WebGLPage, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(AntialiasedDrawingBuffer, EdgesAreSmoothWhereverThePictureIsTakenFrom) {
    const bool antialias = GetParam();
    std::string script = kTriangle;
    script.replace(script.find("ANTIALIAS"), 9, antialias ? "true" : "false");
    server.put("/triangle.js", script, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id=\"stage\" width=\"160\" height=\"120\"></canvas>"
                  "<script src=\"triangle.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn")) << scriptErrors();
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(evalInEngine("gl.getContextAttributes().antialias"), antialias ? "true" : "false");

    // The page's framebuffer stayed bound through the frames the engine
    // showed and draws as it should.
    EXPECT_EQ(evalInEngine("gl.getParameter(gl.FRAMEBUFFER_BINDING) === fb"), "true");
    EXPECT_EQ(
        evalInEngine("gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                     "var p = new Uint8Array(4); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, p);"
                     "p.join()"),
        "0,255,0,255");

    // Read back, and drawn by a 2D canvas: the same picture, with a partly
    // covered pixel on the edge only when antialiased, as in Chromium.
    EXPECT_EQ(evalInEngine("gl.bindFramebuffer(gl.FRAMEBUFFER, null); var row = readRow(60);"
                           "[row[40], row[41], row[42], row[600], row[601]].join()"),
              "255,0,0,0,0");
    const std::string readBack = evalInEngine("partial(readRow(60))");
    const std::string drawnBy2d =
        evalInEngine("var c2 = document.createElement('canvas'); c2.width = 160; c2.height = 120;"
                     "var x2 = c2.getContext('2d'); x2.drawImage(canvas, 0, 0);"
                     "partial(x2.getImageData(0, 59, 160, 1).data)");
    EXPECT_EQ(readBack, antialias ? "1" : "0");
    EXPECT_EQ(drawnBy2d, readBack);

    // The screen shows it.
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    EXPECT_TRUE(near(canvasPoint(p, 120, 10, 110), {255, 0, 0}, 2)) << "inside";
    EXPECT_TRUE(near(canvasPoint(p, 120, 150, 10), {0, 0, 0}, 2)) << "outside";
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Antialias, AntialiasedDrawingBuffer, ::testing::Bool());
