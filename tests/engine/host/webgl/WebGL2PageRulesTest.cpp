// What a WebGL 2 page finds where the GL and browsers differ: global
// variables declared without a value start at zero in every shader (the GL
// leaves them undefined, and PlayCanvas adds its lights to such globals), and
// a multisampled image blits to the drawing buffer where its format is the
// one the drawing buffer shows: RGB8 without alpha, RGBA8 with it, at its
// own size. The expected answers are Chromium's for the same script.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

// Runs as the page's script and leaves one string per check in `results`. `drawn` covers the
// canvas with one oversized triangle over a blue clear, so a draw that does nothing reads back
// blue. `blitted` first clears the drawing buffer to opaque black, then `multisampled` fills its
// renderbuffer with orange and unbinds only the draw target, which leaves the new framebuffer as
// the blit's read source. A refused blit therefore still reads black. Each `getError` call also
// clears the flag, so one case's error does not reach the next.
const char* kPage = R"JS(
var results = {};
function context(alpha) {
    var c = document.createElement('canvas');
    c.width = c.height = 16;
    return c.getContext('webgl2', { antialias: false, alpha: alpha });
}
function compile(gl, type, source) {
    var s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
}
function drawn(gl, vertex, fragment) {
    var p = gl.createProgram();
    gl.attachShader(p, compile(gl, gl.VERTEX_SHADER, vertex));
    gl.attachShader(p, compile(gl, gl.FRAGMENT_SHADER, fragment));
    gl.bindAttribLocation(p, 0, 'p');
    gl.linkProgram(p);
    if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
    gl.useProgram(p);
    var b = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, b);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.clearColor(0, 0, 1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    var px = new Uint8Array(4);
    gl.readPixels(8, 8, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return Array.prototype.join.call(px) + ' ' + gl.getError();
}
var gl = context(false);
// Each kind of global, added to before it is set; the vertex shader's own
// global reaches the fragment shader through a varying.
results.es300 = drawn(gl,
    '#version 300 es\nin vec2 p; out float v; float lift; vec2 unused[3];\n' +
    'void main() { lift += 0.25; v = lift + unused[2].y; gl_Position = vec4(p, 0.0, 1.0); }',
    '#version 300 es\nprecision highp float; in float v; out vec4 o;\n' +
    'struct S { float a; vec2 b[2]; }; S s; vec3 c; float f[2]; mat2 m; int i; uint u; bool t; ivec2 iv;\n' +
    'void main() { c += vec3(0.5, 0.0, 0.0); s.b[1].y += 0.5; f[1] += 0.25; m[1][1] += 0.5; i += 1; u += 1u;\n' +
    '  iv += ivec2(1, 0); t = t || false;\n' +
    '  o = vec4(c.r + s.a + m[0][0], s.b[1].y + f[0] + float(iv.y), f[1] + v + (t ? 1.0 : 0.0),\n' +
    '           float(i + int(u)) / 4.0 + m[1][1]); }');
results.es100 = drawn(gl,
    'attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }',
    'precision mediump float; vec4 colour; float parts[3];\n' +
    'void main() { parts[2] += 1.0; colour.g += parts[2] + parts[0]; gl_FragColor = colour + vec4(0.0, 0.0, 0.0, 1.0); }');

function multisampled(gl, format) {
    var fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    var rb = gl.createRenderbuffer();
    gl.bindRenderbuffer(gl.RENDERBUFFER, rb);
    gl.renderbufferStorageMultisample(gl.RENDERBUFFER, 4, format, 16, 16);
    gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, rb);
    gl.clearColor(1, 0.5, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, null);
    return fb;
}
function blitted(gl, format, size) {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    var fb = multisampled(gl, format);
    gl.blitFramebuffer(0, 0, 16, 16, 0, 0, size, size, gl.COLOR_BUFFER_BIT, gl.NEAREST);
    var error = gl.getError();
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    var px = new Uint8Array(4);
    gl.readPixels(4, 4, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    gl.deleteFramebuffer(fb);
    return Array.prototype.join.call(px) + ' ' + error;
}
results.rgbToOpaque = blitted(gl, gl.RGB8, 16);
results.rgbaToOpaque = blitted(gl, gl.RGBA8, 16);
results.scaled = blitted(gl, gl.RGB8, 8);
var withAlpha = context(true);
results.rgbaToAlpha = blitted(withAlpha, withAlpha.RGBA8, 16);
results.rgbToAlpha = blitted(withAlpha, withAlpha.RGB8, 16);
var done = true;
)JS";

// Adds nothing to the fixture; it gives the test its suite name, and gtest builds a fresh object
// of it for each test.
class WebGL2PageRules : public webgltest::WebGLPage {};

} // namespace

TEST_F(WebGL2PageRules, GlobalsStartAtZeroAndMultisampledImagesBlitToTheDrawingBuffer) {
    // The script has to be on the server before the page starts, because the page's markup asks
    // for it while loading.
    server.put("/rules.js", kPage, 200, "application/javascript");
    // A fatal assertion inside a helper only leaves that helper, so the macro is needed to end
    // this test as well.
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><script src=\"rules.js\"></script></body></html>"));
    // `var done` is hoisted, so its type is 'undefined' until the script's last statement sets it.
    // A shader that fails to compile or link throws before that, the wait fails, and the script
    // errors printed here carry the info log.
    ASSERT_TRUE(runUntil("typeof done === 'boolean'")) << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
    // Each answer: the pixel read back, then getError after the draw or blit.
    struct Case {
        // Appended to "results." to form the expression evaluated, so it must match the property
        // name the script sets.
        const char* what;
        // For es300, red is 0.5 + 0 + 0, green 0.5 + 0 + 0 and blue 0.25 + 0.25 from the varying,
        // each stored as 128; alpha is (1 + 1) / 4 + 0.5 = 1. A global that started elsewhere
        // would shift its channel. 1282 is INVALID_OPERATION, paired with the black left by the
        // clear. The scaled case reads (4, 4), inside the 8 x 8 target, so a blit that went
        // through would show.
        const char* expected;
    } cases[] = {
        {"es300", "128,128,128,255 0"},     {"es100", "0,255,0,255 0"},   {"rgbToOpaque", "255,128,0,255 0"},
        {"rgbaToOpaque", "0,0,0,255 1282"}, {"scaled", "0,0,0,255 1282"}, {"rgbaToAlpha", "255,128,0,255 0"},
        {"rgbToAlpha", "0,0,0,255 1282"},
    };
    // The checks do not stop the loop, so one run reports every case that differs, by name.
    for (const Case& c : cases)
        EXPECT_EQ(evalInEngine(std::string("results.") + c.what), c.expected) << c.what;
}
