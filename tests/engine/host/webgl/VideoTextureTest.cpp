// A video element of the page's markup as a WebGL picture source: play()
// loads its <source>, settles once the picture is there, and texImage2D
// takes the frame showing then at the video's own size. The clip (304x176,
// green above red between black side bars) is the conformance suite's; the
// texture is read back through a framebuffer, its first row the picture's
// top one.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

class VideoTexture : public webgltest::WebGLPage {};

TEST_F(VideoTexture, UploadTakesTheFrameShowing) {
    const std::string clip = webgltest::readFile(NIMBO_NPOT_VIDEO);
    ASSERT_FALSE(clip.empty());
    server.put("/clip.mp4", clip, 200, "video/mp4");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><video id=\"v\" muted><source src=\"clip.mp4\" "
                                      "type=\"video/mp4\"></video></body></html>"));
    evalInEngine(R"JS(
window.answer = '';
var video = document.getElementById('v');
video.play().then(function () {
    var canvas = document.createElement('canvas');
    var gl = canvas.getContext('webgl');
    var texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, video);
    var error = gl.getError();
    var fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    var w = video.videoWidth, h = video.videoHeight;
    var first = new Uint8Array(4), last = new Uint8Array(4);
    gl.readPixels(w / 2, 4, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, first);
    gl.readPixels(w / 2, h - 5, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, last);
    window.answer = [w + 'x' + h, error, Array.prototype.join.call(first, ','),
                     Array.prototype.join.call(last, ',')].join(' ');
}, function (e) { window.answer = 'rejected ' + e; });
)JS");
    ASSERT_TRUE(runUntil("window.answer !== ''")) << scriptErrors();
    const std::string answer = evalInEngine("window.answer");
    int w = 0, h = 0, error = -1;
    int top[4] = {}, bottom[4] = {};
    ASSERT_EQ(std::sscanf(answer.c_str(), "%dx%d %d %d,%d,%d,%d %d,%d,%d,%d", &w, &h, &error, &top[0],
                          &top[1], &top[2], &top[3], &bottom[0], &bottom[1], &bottom[2], &bottom[3]),
              11)
        << answer;
    EXPECT_EQ(w, 304);
    EXPECT_EQ(h, 176);
    EXPECT_EQ(error, 0);
    // The clip is compressed: its colours within 8 of pure.
    const int green[4] = {0, 255, 0, 255}, red[4] = {255, 0, 0, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(top[c], green[c], 8) << answer;
        EXPECT_NEAR(bottom[c], red[c], 8) << answer;
    }
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
