// A page that uses WebGL by hand: clear, scissor, textured quads from an
// image (with and without UNPACK_FLIP_Y_WEBGL) and from another canvas,
// blending, a framebuffer round trip and readPixels; the presented screen
// and the script's own read-backs are compared with the expected pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "WebGLPageFixture.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/base/Base64.h"

namespace {

// A 2 x 2 PNG: top row red, green; bottom row blue, white.
std::string quadrantPng() {
    const std::uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::size_t length = 0;
    std::uint8_t* png = nimbo::ImageCodec::encodePNG(false, px, 2, 2, &length);
    std::string url = png ? "data:image/png;base64," + nimbo::Base64::encode(png, length) : std::string();
    std::free(png);
    return url;
}

// Regions in GL canvas units (origin bottom-left) of a 160 x 120 canvas:
// background (0, 0, 64); scissored strip x 0..40 yellow with a quad
// x 5..35, y 80..110 textured from a canvas cleared to cyan; image quad
// x 50..90, y 10..50 and the same flipped at y 65..105; a half-transparent
// white quad blended at x 100..150, y 10..50; a framebuffer's texture (left
// half green, right half magenta) drawn at x 100..150, y 70..110.
const char* kPage = R"JS(
var W = 160, H = 120;
var canvas = document.getElementById('stage');
canvas.width = W;
canvas.height = H;
var gl = canvas.getContext('webgl');
function compile(type, source) {
    var s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
}
var prog = gl.createProgram();
gl.attachShader(prog, compile(gl.VERTEX_SHADER,
    'attribute vec2 a_pos; uniform vec4 u_rect; uniform vec2 u_size; varying vec2 v_uv;' +
    'void main() { v_uv = a_pos; gl_Position = vec4((u_rect.xy + a_pos * u_rect.zw) / u_size * 2.0 - 1.0, 0.0, 1.0); }'));
gl.attachShader(prog, compile(gl.FRAGMENT_SHADER,
    'precision mediump float; uniform vec4 u_color; uniform float u_useTex; uniform sampler2D u_tex;' +
    'varying vec2 v_uv; void main() { gl_FragColor = mix(u_color, texture2D(u_tex, v_uv), u_useTex); }'));
gl.linkProgram(prog);
if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog));
gl.useProgram(prog);
var where = {};
['u_rect', 'u_size', 'u_color', 'u_useTex', 'u_tex'].forEach(function (n) { where[n] = gl.getUniformLocation(prog, n); });
var quad = gl.createBuffer();
gl.bindBuffer(gl.ARRAY_BUFFER, quad);
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), gl.STATIC_DRAW);
var aPos = gl.getAttribLocation(prog, 'a_pos');
gl.enableVertexAttribArray(aPos);
gl.vertexAttribPointer(aPos, 2, gl.FLOAT, false, 0, 0);
gl.uniform1i(where.u_tex, 0);

function nearestTexture() {
    var t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return t;
}
function rect(x, y, w, h, colour, texture, sizeW, sizeH) {
    gl.uniform4f(where.u_rect, x, y, w, h);
    gl.uniform2f(where.u_size, sizeW || W, sizeH || H);
    gl.uniform4fv(where.u_color, colour || [0, 0, 0, 0]);
    gl.uniform1f(where.u_useTex, texture ? 1 : 0);
    // No texture for a plain colour: the framebuffer's own texture left bound
    // would make a feedback loop, which WebGL refuses to draw.
    gl.bindTexture(gl.TEXTURE_2D, texture || null);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
}

// Another canvas with a WebGL context of its own, cleared to cyan.
var side = document.createElement('canvas');
side.width = 4;
side.height = 4;
var sideGl = side.getContext('webgl');
sideGl.clearColor(0, 1, 1, 1);
sideGl.clear(sideGl.COLOR_BUFFER_BIT);

var target = nearestTexture();
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 8, 8, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
var fb = gl.createFramebuffer();
gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
var fbStatus = gl.checkFramebufferStatus(gl.FRAMEBUFFER);
gl.bindFramebuffer(gl.FRAMEBUFFER, null);

var image = new nimbo_native.Image();
var imageTex = null, flippedTex = null, canvasTex = null;
image.onload = function () {
    imageTex = nearestTexture();
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
    flippedTex = nearestTexture();
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    canvasTex = nearestTexture();
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, side);
};
image.onerror = function () { throw new Error('the image did not load'); };
image.loadByBase64(PNG_URL);

function readBack(x, y) {
    var px = new Uint8Array(4);
    gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return Array.prototype.join.call(px);
}
var frames = 0, fbRead = '', screenRead = '', errors = -1, readAt = [];
function draw() {
    requestAnimationFrame(draw);
    if (!canvasTex) return;
    // The framebuffer: magenta, its left half green.
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.viewport(0, 0, 8, 8);
    gl.clearColor(1, 0, 1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    rect(0, 0, 4, 8, [0, 1, 0, 1], null, 8, 8);
    fbRead = readBack(1, 1) + ' ' + readBack(6, 6);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);

    gl.viewport(0, 0, W, H);
    gl.clearColor(0, 0, 0.25, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(0, 0, 40, H);
    gl.clearColor(1, 1, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.SCISSOR_TEST);
    rect(5, 80, 30, 30, null, canvasTex);
    rect(50, 10, 40, 40, null, imageTex);
    rect(50, 65, 40, 40, null, flippedTex);
    gl.enable(gl.BLEND);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    rect(100, 10, 50, 40, [1, 1, 1, 0.5]);
    gl.disable(gl.BLEND);
    rect(100, 70, 50, 40, null, target);
    screenRead = readAt.map(function (p) { return readBack(p[0], p[1]); }).join(' ');
    errors = gl.getError();
    frames++;
}
requestAnimationFrame(draw);
)JS";

class RawWebGLPage : public webgltest::WebGLPage {};

} // namespace

TEST_F(RawWebGLPage, DrawsTheExpectedPixels) {
    const std::string png = quadrantPng();
    ASSERT_FALSE(png.empty());
    std::string page = kPage;
    page.replace(page.find("PNG_URL"), 7, "'" + png + "'");
    server.put("/raw.js", page, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body><canvas id=\"stage\"></canvas><script src=\"raw.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 2")) << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
    EXPECT_EQ(evalScript("fbStatus"), "36053");
    EXPECT_EQ(evalScript("errors"), "0");
    EXPECT_EQ(evalScript("fbRead"), "0,255,0,255 255,0,255,255") << "readPixels from the framebuffer";

    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const std::string file = "/tmp/nimbo-raw-webgl.png";
    ASSERT_TRUE(savePng(p, file));
    std::printf("raw WebGL frame saved to %s (%dx%d)\n", file.c_str(), p.width, p.height);

    // Points in GL canvas units (y up); exact colours except the blend, whose
    // 8-bit rounding may go either way (tolerance 1 there, 0 elsewhere).
    struct Probe {
        const char* what;
        double x, y;
        webgltest::Colour colour;
        int tolerance;
    };
    const Probe probes[] = {
        {"background", 45, 115, {0, 0, 64}, 0},
        {"scissored clear", 20, 60, {255, 255, 0}, 0},
        {"texture from a canvas", 20, 95, {0, 255, 255}, 0},
        // Without flipping, the image's first row lies at the bottom of the quad.
        {"image, bottom left", 60, 20, {255, 0, 0}, 0},
        {"image, bottom right", 80, 20, {0, 255, 0}, 0},
        {"image, top left", 60, 40, {0, 0, 255}, 0},
        {"image, top right", 80, 40, {255, 255, 255}, 0},
        {"flipped image, bottom left", 60, 75, {0, 0, 255}, 0},
        {"flipped image, top left", 60, 95, {255, 0, 0}, 0},
        {"half-transparent white over the background", 125, 30, {128, 128, 160}, 1},
        {"framebuffer texture, left", 110, 90, {0, 255, 0}, 0},
        {"framebuffer texture, right", 140, 90, {255, 0, 255}, 0},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(canvasPoint(p, 120, probe.x, 120 - probe.y), probe.colour, probe.tolerance))
            << probe.what;

    // The script reads the screen back while its frame is drawn, in canvas
    // pixels, wherever and however large the screen shows the canvas.
    const std::string points = "[20,60],[60,20],[140,90]";
    evalScript(("readAt = [" + points + "]; frames = 0").c_str());
    ASSERT_TRUE(runUntil("frames >= 1"));
    EXPECT_EQ(evalScript("screenRead"), "255,255,0,255 255,0,0,255 255,0,255,255");
}
