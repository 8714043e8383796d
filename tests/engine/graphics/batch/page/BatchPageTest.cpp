// Served pages drawing raw WebGL, and 2D with a WebGL canvas drawn into it,
// through the engine host, once with the command batch on and once with it
// off: the web-game shim's batch writer must give the very frame the direct
// calls give.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/webgl/WebGLPageFixture.h"
#include "engine/runtime/base/RuntimeOptions.h"

namespace {

// Objects made before and after the pool refills (60 textures), shaders and
// a program with a bound attribute location, uniforms of every kind the
// writer has (one vector, a uniform array that goes directly, matrices), a
// buffer filled, drawn, then updated, a texture from bytes, blending, a
// scissored clear, and a framebuffer round trip.
const char* kScene = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 64;
canvas.height = 64;
var gl = canvas.getContext('webgl');
function shader(type, src) {
    var s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
}
var vs = shader(gl.VERTEX_SHADER,
    'attribute vec2 a_pos; uniform mat4 u_m; varying vec2 v_uv;' +
    'void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = u_m * vec4(a_pos, 0.0, 1.0); }');
var fs = shader(gl.FRAGMENT_SHADER,
    'precision mediump float; uniform vec4 u_color; uniform vec3 u_tint[2]; uniform sampler2D u_tex; varying vec2 v_uv;' +
    'void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_color * vec4(u_tint[0] + u_tint[1], 1.0); }');
var program = gl.createProgram();
gl.attachShader(program, vs);
gl.attachShader(program, fs);
gl.bindAttribLocation(program, 1, 'a_pos');
gl.linkProgram(program);
if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
var uM = gl.getUniformLocation(program, 'u_m');
var uColor = gl.getUniformLocation(program, 'u_color');
var uTint = gl.getUniformLocation(program, 'u_tint');
var uTex = gl.getUniformLocation(program, 'u_tex');
var spare = [];
for (var i = 0; i < 60; i++) spare.push(gl.createTexture());
var quad = new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]);
var buffer = gl.createBuffer();
gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
gl.bufferData(gl.ARRAY_BUFFER, quad, gl.DYNAMIC_DRAW);
var texels = new Uint8Array(4 * 4 * 4);
for (var t = 0; t < texels.length; t++) texels[t] = (t * 37 + 11) & 255;
var texture = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, texture);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, texels);
var target = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, target);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 16, 16, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
var fbo = gl.createFramebuffer();
gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
var complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
// Attaching null detaches, batched as directly.
var spare = gl.createFramebuffer();
gl.bindFramebuffer(gl.FRAMEBUFFER, spare);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, null, 0);
var detached = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
gl.bindFramebuffer(gl.FRAMEBUFFER, null);
var identity = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
// A picture from the server: uploaded by image (whole and part) once loaded.
var picture = new Image();
var pictureLoaded = false, pictureTexture = null;
picture.onload = function () { pictureLoaded = true; };
picture.src = 'pic.png';
function matrix(s, x, y) { return new Float32Array([s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, x, y, 0, 1]); }

var frames = 0;
function draw() {
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, quad);
    gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 0, 0);
    gl.enableVertexAttribArray(1);
    gl.activeTexture(gl.TEXTURE0);
    gl.uniform1i(uTex, 0);
    gl.uniform3fv(uTint, [0.5, 0.5, 0.5, 0.5, 0.5, 0.5]);

    // Into the framebuffer: the texture over a green clear.
    gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
    gl.viewport(0, 0, 16, 16);
    gl.clearColor(0, 1, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.uniformMatrix4fv(uM, false, matrix(0.5, 0, 0));
    gl.uniform4f(uColor, 1, 1, 1, 1);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);

    // The screen: a clear, blended quads, the framebuffer's picture, an
    // updated buffer and a scissored clear.
    gl.viewport(0, 0, 64, 64);
    gl.clearColor(0.1, 0.2, 0.3, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    for (var k = 0; k < 4; k++) {
        gl.uniformMatrix4fv(uM, false, matrix(0.3, -0.6 + 0.4 * k, 0.5 - 0.3 * k));
        gl.uniform4fv(uColor, [1 - 0.2 * k, 0.3 + 0.1 * k, 0.6, 0.7]);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    gl.disable(gl.BLEND);
    if (pictureLoaded && !pictureTexture) {
        pictureTexture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, pictureTexture);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, picture);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, picture);
    }
    if (pictureTexture) {
        gl.bindTexture(gl.TEXTURE_2D, pictureTexture);
        gl.uniformMatrix4fv(uM, false, matrix(0.25, 0, -0.6));
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    gl.bindTexture(gl.TEXTURE_2D, target);
    gl.uniformMatrix4fv(uM, false, matrix(0.25, 0.6, -0.6));
    gl.uniform4f(uColor, 1, 1, 1, 1);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, new Float32Array([-0.2, -0.2, 0.2, -0.2, -0.2, 0.2, 0.2, 0.2]));
    gl.uniformMatrix4fv(uM, false, identity);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(2, 2, 6, 6);
    gl.clearColor(1, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.SCISSOR_TEST);

    var px = new Uint8Array(64 * 64 * 4);
    gl.readPixels(0, 0, 64, 64, gl.RGBA, gl.UNSIGNED_BYTE, px);
    var sum = 0;
    for (var p = 0; p < px.length; p++) sum = (sum * 31 + px[p]) >>> 0;
    var at = function (x, y) { var i = (y * 64 + x) * 4; return px[i] + ',' + px[i + 1] + ',' + px[i + 2]; };
    window.digest = sum + ' ' + at(0, 0) + ' ' + at(4, 4) + ' ' + at(45, 6) + ' ' + complete + ' ' + detached + ' ' + gl.getError();
    frames++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

// A 2D scene of every kind of call the batch carries (transforms, paths,
// arcs, styles, text with its settings, images in three forms, clips, clears)
// with calls that go directly in between (a gradient, a composite mode, an
// even-odd fill, text squeezed to a width, which measures first), and a WebGL
// canvas drawn into it: cleared blue before the drawImage and red after it,
// so the 2D picture shows blue only when the WebGL words waiting in the batch
// ran first; and a side canvas drawn, resized and drawn again before it is
// drawn in. The frame ends in a read-back.
const char* kScene2D = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 96;
canvas.height = 96;
var ctx = canvas.getContext('2d');
var glCanvas = document.createElement('canvas');
glCanvas.width = 16;
glCanvas.height = 16;
var gl = glCanvas.getContext('webgl');
var picture = new Image();
var pictureLoaded = false;
picture.onload = function () { pictureLoaded = true; };
picture.src = 'pic.png';
var side = document.createElement('canvas');
side.width = 10;
side.height = 10;
var sideCtx = side.getContext('2d');
var batchedTranslate = String(ctx.translate).indexOf('[native code]') < 0;
var frames = 0;
function draw() {
    ctx.fillStyle = '#203040';
    ctx.fillRect(0, 0, 96, 96);
    gl.clearColor(0, 0, 1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    ctx.drawImage(glCanvas, 4, 4, 24, 24);
    gl.clearColor(1, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);

    ctx.save();
    ctx.translate(60, 20);
    ctx.rotate(0.4);
    ctx.scale(1.5, 1);
    ctx.fillStyle = 'rgba(255, 128, 0, 0.8)';
    ctx.fillRect(-10, -6, 20, 12);
    ctx.restore();
    ctx.beginPath();
    ctx.moveTo(4, 92);
    ctx.lineTo(20, 60);
    ctx.quadraticCurveTo(30, 90, 44, 80);
    ctx.bezierCurveTo(50, 60, 60, 95, 70, 70);
    ctx.closePath();
    ctx.strokeStyle = '#00ff00';
    ctx.lineWidth = 2.5;
    ctx.lineCap = 'round';
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(84, 50, 9, 0, Math.PI * 1.5, false);
    ctx.fillStyle = '#ff00ff';
    ctx.fill();
    ctx.beginPath();
    ctx.rect(34, 34, 20, 20);
    ctx.rect(38, 38, 12, 12);
    ctx.fillStyle = '#80ff80';
    ctx.fill('evenodd');
    var g = ctx.createLinearGradient(0, 0, 96, 0);
    g.addColorStop(0, 'red');
    g.addColorStop(1, 'blue');
    ctx.fillStyle = g;
    ctx.fillRect(0, 56, 96, 5);
    ctx.globalCompositeOperation = 'lighter';
    ctx.fillStyle = '#303030';
    ctx.fillRect(30, 4, 20, 20);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 0.6;
    ctx.font = 'bold 13px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#ffffff';
    ctx.fillText('Hi 你好', 48, 70);
    ctx.globalAlpha = 1;
    ctx.font = 'italic 11px sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.strokeStyle = '#ffff00';
    ctx.lineWidth = 1;
    ctx.strokeText('ok', 70, 92);
    ctx.fillText('squeezed text', 2, 40, 28);
    if (pictureLoaded) {
        ctx.drawImage(picture, 56, 62);
        ctx.drawImage(picture, 76, 62, 16, 12);
        ctx.drawImage(picture, 2, 2, 4, 4, 40, 84, 10, 10);
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 28, 14, 14);
    ctx.clip();
    ctx.fillStyle = 'yellow';
    ctx.fillRect(0, 24, 30, 30);
    ctx.restore();
    ctx.setTransform(1, 0.2, 0, 1, 0, 0);
    ctx.transform(1, 0, 0, 1, 2, 0);
    ctx.fillStyle = '#00ffff';
    ctx.fillRect(86, 4, 6, 6);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(90, 88, 4, 4);
    sideCtx.fillStyle = '#ff0000';
    sideCtx.fillRect(0, 0, 10, 10);
    side.width = frames % 2 ? 10 : 11;
    sideCtx.fillStyle = '#00ff00';
    sideCtx.fillRect(0, 0, 4, 10);
    ctx.drawImage(side, 80, 30);

    window.textWidth = ctx.measureText('measure').width;
    var px = ctx.getImageData(0, 0, 96, 96).data;
    var sum = 0;
    for (var p = 0; p < px.length; p++) sum = (sum * 31 + px[p]) >>> 0;
    var at = function (x, y) { var i = (y * 96 + x) * 4; return px[i] + ',' + px[i + 1] + ',' + px[i + 2]; };
    window.digest = sum + ' ' + at(16, 16) + ' ' + at(92, 90) + ' ' + at(5, 30) + ' ' + at(81, 35) + ' ' +
        at(87, 35);
    frames++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

class BatchPage : public webgltest::WebGLPage {
protected:
    // An 8 x 8 PNG of a colour pattern.
    static std::string pictureFile() {
        const auto px = gfxtest::pattern(8, 8, 4);
        const std::string path = ::testing::TempDir() + "glbatch_pic.png";
        if (!nimbo::ImageCodec::writeImageFile(path.c_str(), px.data(), 8, 8, false, 8, 8, 4, 1.0f, false))
            return {};
        return webgltest::readFile(path);
    }
    int frames() { return std::atoi(evalScript("frames").c_str()); }
    // Runs the scene for a few frames; its read-back digest and the
    // presented picture.
    void runScene(bool batched, std::string& digest, webgltest::Picture& picture, const char* scene = kScene,
                  const char* ready = "pictureTexture !== null") {
        host->config().enableGLBatch = batched;
        server.put("/scene.js", scene, 200, "application/javascript");
        server.put("/pic.png", pictureFile(), 200, "image/png");
        ASSERT_NO_FATAL_FAILURE(startPage(
            "<html><body><canvas id=\"stage\"></canvas><script src=\"scene.js\"></script></body></html>"));
        ASSERT_EQ(evalScript("nimbo_native.nativeGLBatch ? 'on' : 'off'"), batched ? "on" : "off");
        ASSERT_TRUE(runUntil(std::string("typeof frames === 'number' && frames >= 3 && ") + ready))
            << scriptErrors();
        const int drawn = frames();
        ASSERT_TRUE(runUntil("frames >= " + std::to_string(drawn + 2))) << "two frames with the picture";
        EXPECT_EQ(scriptErrors(), "");
        digest = evalScript("window.digest");
        std::printf("%s digest %s\n", batched ? "batched" : "direct", digest.c_str());
        picture = presented();
    }
    // A second host for the direct run.
    void restartHost() {
        destroyHost();
        nimbo::RuntimeOptions::clear();
        states.clear();
        events.clear();
        host = std::make_unique<nimbo::NimboNativeIOS>();
        host->setExternalInterface("@onState", [this](const std::string& v) { states += v; });
        recordEvents({"@onJSError"});
    }
};

} // namespace

TEST_F(BatchPage, BatchedAndDirectCallsDrawTheSameFrame) {
    std::string batchedDigest, directDigest;
    webgltest::Picture batched, direct;
    ASSERT_NO_FATAL_FAILURE(runScene(true, batchedDigest, batched));
    EXPECT_EQ(evalScript("new nimbo_native.GLBatch() instanceof nimbo_native.GLBatch"), "true");
    // With the batch on, the page's objects are batch objects.
    EXPECT_EQ(evalScript("buffer instanceof nimbo_native.BatchObject"), "true");

    restartHost();
    ASSERT_NO_FATAL_FAILURE(runScene(false, directDigest, direct));
    EXPECT_EQ(evalScript("buffer instanceof nimbo_native.BatchObject"), "false");

    EXPECT_EQ(batchedDigest, directDigest) << "read-back inside the frame";
    ASSERT_GT(direct.width, 0);
    ASSERT_EQ(direct.width, batched.width);
    ASSERT_EQ(direct.height, batched.height);
    EXPECT_TRUE(direct.rgba == batched.rgba) << "presented pictures differ";
    // The scene is there. The canvas is shown where the screen metrics place
    // it (its own size from the view's top-left); points in canvas units, y up.
    auto at = [&](int x, int y) { return canvasPoint(direct, 64, x + 0.5, 64 - y - 0.5); };
    EXPECT_NE(directDigest.find(" 26,51,76 255,0,0 "), std::string::npos) << "clear colour and scissored red";
    EXPECT_NE(directDigest.find(" true true 0"), std::string::npos)
        << "framebuffer complete, null detaches, no GL error";
    EXPECT_TRUE(near(at(4, 4), {255, 0, 0}, 0)) << "scissored clear";
    EXPECT_TRUE(near(at(30, 60), {26, 51, 76}, 1)) << "clear colour";
    EXPECT_TRUE(near(at(45, 6), {0, 255, 0}, 1)) << "the framebuffer's green border";
    EXPECT_FALSE(near(at(10, 50), {26, 51, 76}, 8)) << "a blended quad";
    EXPECT_FALSE(near(at(32, 12), {26, 51, 76}, 8)) << "the picture";
    const std::string path = ::testing::TempDir() + "glbatch_page.png";
    if (savePng(direct, path))
        std::printf("picture: %s\n", path.c_str());
}

TEST_F(BatchPage, Batched2DCallsDrawTheSameFrameAsDirectOnes) {
    std::string batchedDigest, directDigest;
    webgltest::Picture batched, direct;
    ASSERT_NO_FATAL_FAILURE(runScene(true, batchedDigest, batched, kScene2D, "pictureLoaded"));
    EXPECT_EQ(evalScript("batchedTranslate"), "true") << "2D calls go through the batch";
    const std::string batchedWidth = evalScript("textWidth");

    restartHost();
    ASSERT_NO_FATAL_FAILURE(runScene(false, directDigest, direct, kScene2D, "pictureLoaded"));
    EXPECT_EQ(evalScript("batchedTranslate"), "false");

    EXPECT_EQ(batchedDigest, directDigest) << "read-back inside the frame";
    EXPECT_EQ(batchedWidth, evalScript("textWidth"));
    ASSERT_GT(direct.width, 0);
    ASSERT_EQ(direct.width, batched.width);
    ASSERT_EQ(direct.height, batched.height);
    EXPECT_TRUE(direct.rgba == batched.rgba) << "presented pictures differ";
    // The WebGL canvas was blue when it was drawn (its red clear came after),
    // the corner was cleared, the clip held the yellow square; the side
    // canvas lost what was drawn before its size was set, as in browsers:
    // the background shows beside what was drawn after.
    EXPECT_NE(directDigest.find(" 0,0,255 0,0,0 255,255,0 0,255,0 32,48,64"), std::string::npos)
        << directDigest;
    auto at = [&](int x, int y) { return canvasPoint(batched, 96, x + 0.5, y + 0.5); };
    EXPECT_TRUE(near(at(16, 16), {0, 0, 255}, 0)) << "the WebGL canvas, cleared blue before the drawImage";
    EXPECT_TRUE(near(at(5, 30), {255, 255, 0}, 0)) << "clipped yellow";
    EXPECT_TRUE(near(at(60, 90), {32, 48, 64}, 0)) << "background";
    const std::string path = ::testing::TempDir() + "glbatch_page_2d.png";
    if (savePng(batched, path))
        std::printf("picture: %s\n", path.c_str());
}

// What a timer draws is sent before the next frame is shown: a timer fires
// after a tick's own flush or between ticks, so the batch flushes after each
// timer callback.
TEST_F(BatchPage, ATimersDrawingShowsInTheNextFrame) {
    host->config().enableGLBatch = true;
    server.put("/scene.js", R"JS(
var canvas = document.getElementById('stage');
canvas.width = 32;
canvas.height = 32;
var ctx = canvas.getContext('2d');
ctx.fillStyle = '#000080';
ctx.fillRect(0, 0, 32, 32);
var timerRan = false;
setTimeout(function () {
    ctx.fillStyle = '#00ff00';
    ctx.fillRect(0, 0, 32, 32);
    timerRan = true;
}, 30);
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body><canvas id=\"stage\"></canvas><script src=\"scene.js\"></script></body></html>"));
    ASSERT_EQ(evalScript("nimbo_native.nativeGLBatch ? 'on' : 'off'"), "on");
    ASSERT_TRUE(runUntil("timerRan")) << scriptErrors();
    frame();
    const webgltest::Picture shown = presented();
    ASSERT_GT(shown.width, 0);
    EXPECT_TRUE(near(canvasPoint(shown, 32, 16.5, 16.5), {0, 255, 0}, 0)) << "the frame after the timer";
}
