// A 2D canvas as a WebGL texture source on one page: the upload holds the
// canvas picture top row first, as an image upload does, with what was drawn
// on the 2D canvas up to the call.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// `pic` is an 8 x 8 2D canvas: top half red, bottom half blue, then a green
// pixel drawn at (0, 0) in the same frame as the upload. The WebGL canvas is
// the page's; the uploaded texture is read back through a framebuffer.
const char* kScene = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 16;
canvas.height = 16;
var gl = canvas.getContext('webgl');
var pic = document.createElement('canvas');
pic.width = 8;
pic.height = 8;
var p2d = pic.getContext('2d');
p2d.fillStyle = 'red';
p2d.fillRect(0, 0, 8, 4);
p2d.fillStyle = 'blue';
p2d.fillRect(0, 4, 8, 4);
var frames = 0, result = '';
function name(px) { return px[1] > 128 ? 'G' : (px[0] > 128 ? 'R' : (px[2] > 128 ? 'B' : '-')); }
function draw() {
    p2d.fillStyle = 'lime';
    p2d.fillRect(0, 0, 1, 1);
    var t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, pic);
    var f = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, f);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);
    var px = new Uint8Array(8 * 8 * 4);
    gl.readPixels(0, 0, 8, 8, gl.RGBA, gl.UNSIGNED_BYTE, px);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.deleteFramebuffer(f);
    gl.deleteTexture(t);
    // Texture rows in memory order: row 0 first.
    result = [name(px.subarray(0, 4)), name(px.subarray(4 * 4, 4 * 4 + 4)), name(px.subarray(7 * 32 + 8, 7 * 32 + 12)),
              gl.getError()].join(' ');
    frames++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

class Canvas2DWebGLPage : public webgltest::WebGLPage {};

} // namespace

TEST_F(Canvas2DWebGLPage, A2DCanvasIsAWebGLTextureSourceTopRowFirst) {
    server.put("/scene.js", kScene, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body><canvas id=\"stage\"></canvas><script src=\"scene.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 2")) << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
    // Row 0: the green pixel drawn just before the upload, then red; the
    // last row blue; no GL error.
    EXPECT_EQ(evalScript("result"), "G R B 0");
}
