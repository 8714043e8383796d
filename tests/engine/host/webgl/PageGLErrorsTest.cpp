// What a page's getError answers across the frames the engine shows: the
// engine's own drawing in the page's GL context (showing the canvas,
// resolving its antialiased picture) leaves no error of its own there and
// takes none of the page's away, and a program the page deleted while in
// use draws on until the page lets it go, while the collector finalises the
// page's dropped objects between draws. The page has a background, so the
// engine composes the screen from the canvas and the background each frame.
// Chromium's answers are written in.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

// A green program, deleted at once while in use, draws a full quad in four
// frames; each frame first makes and drops a program, a buffer and a texture
// and asks for a collection. Then two refused calls of one kind, and after
// two more frames getError answers that kind once.
const char* kPage = R"JS(
var canvas = document.getElementById('stage');
var gl = canvas.getContext('webgl', { antialias: ANTIALIAS });
function shader(type, source) {
    var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s); return s;
}
function makeProgram(colour) {
    var p = gl.createProgram();
    gl.attachShader(p, shader(gl.VERTEX_SHADER,
        'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }'));
    gl.attachShader(p, shader(gl.FRAGMENT_SHADER,
        'precision mediump float; void main() { gl_FragColor = vec4(' + colour + '); }'));
    gl.bindAttribLocation(p, 0, 'p');
    gl.linkProgram(p);
    return p;
}
var program = makeProgram('0.0, 1.0, 0.0, 1.0');
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.deleteProgram(program);
var results = ['status ' + gl.getProgramParameter(program, gl.DELETE_STATUS) + ' ' + gl.isProgram(program) +
               ' ' + (gl.getParameter(gl.CURRENT_PROGRAM) === program)];
var done = false;
function step(n) {
    makeProgram('1.0, 0.0, 0.0, 1.0');
    gl.createBuffer();
    gl.createTexture();
    nimbo_native.gc();
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    var px = new Uint8Array(4);
    gl.readPixels(8, 8, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    results.push(px.join() + ' ' + gl.getError());
    if (n < 3) {
        requestAnimationFrame(function () { step(n + 1); });
        return;
    }
    gl.depthFunc(0x1234);
    gl.stencilOp(0x1234, gl.KEEP, gl.KEEP);
    requestAnimationFrame(function () { requestAnimationFrame(function () {
        results.push('errors ' + gl.getError() + ' ' + gl.getError() + ' ' + gl.getError());
        done = true;
    }); });
}
requestAnimationFrame(function () { step(0); });
)JS";

class PageGLErrors : public webgltest::WebGLPage, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(PageGLErrors, OnlyThePagesOwnCallsReachGetError) {
    std::string script = kPage;
    script.replace(script.find("ANTIALIAS"), 9, GetParam() ? "true" : "false");
    server.put("/errors.js", script, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body style=\"background: white\"><canvas id=\"stage\" width=\"16\" height=\"16\"></canvas>"
        "<script src=\"errors.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("done")) << scriptErrors();
    // Chromium 156 (SwiftShader) answers exactly this.
    EXPECT_EQ(evalScript("results.join(' / ')"), "status true true true / 0,255,0,255 0 / 0,255,0,255 0 / "
                                                 "0,255,0,255 0 / 0,255,0,255 0 / errors 1280 0 0");
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Antialias, PageGLErrors, ::testing::Bool());
