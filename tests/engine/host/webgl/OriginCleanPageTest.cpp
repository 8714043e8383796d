// Pictures of another origin: the page comes from one loopback server and
// the pictures from another (another port, so another origin). A picture
// loaded without the other origin's consent draws, but neither it nor a 2D
// canvas it was drawn into can be read (getImageData, toDataURL, an upload
// to WebGL throw SecurityError); one asked for with crossOrigin loads only
// when the answer's Access-Control-Allow-Origin allows the page, and is
// then read like the page's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "WebGLPageFixture.h"
#include "engine/graphics/image/ImageCodec.h"

namespace {

// A 2x2 opaque red PNG.
std::string redPng() {
    std::vector<std::uint8_t> rgba(2 * 2 * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 3] = 255;
    }
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> png(
        nimbo::ImageCodec::encodePNG(false, rgba.data(), 2, 2, &length, 4), std::free);
    return png ? std::string(reinterpret_cast<const char*>(png.get()), length) : std::string();
}

// Loads `url` into an image (crossOrigin set when `cors` is not null) and
// answers, once it settled: "error" when it did not load, else what each
// read gave ("ok" or the name of what it threw), in the order
//   2D getImageData, 2D toDataURL, texImage2D(image), texImage2D(2D canvas),
//   texSubImage2D(image), WebGL readPixels, WebGL toDataURL,
// then the red of the 2D canvas's pixel where it could be read.
const char* const kProbe = R"JS(
window.probe = function (url, cors) {
    window.answer = '';
    var img = new Image();
    if (cors !== null) img.crossOrigin = cors;
    function attempt(f) {
        try { f(); return 'ok'; } catch (e) { return e && e.name ? e.name : String(e); }
    }
    img.onerror = function () { window.answer = 'error'; };
    img.onload = function () {
        var canvas = document.createElement('canvas');
        canvas.width = 2; canvas.height = 2;
        var ctx = canvas.getContext('2d');
        ctx.drawImage(img, 0, 0);
        var red = -1;
        var glCanvas = document.createElement('canvas');
        glCanvas.width = 2; glCanvas.height = 2;
        var gl = glCanvas.getContext('webgl');
        gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
        var reads = [
            attempt(function () { red = ctx.getImageData(0, 0, 1, 1).data[0]; }),
            attempt(function () { canvas.toDataURL(); }),
            attempt(function () { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img); }),
            attempt(function () { gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, canvas); }),
            attempt(function () { gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, img); }),
            attempt(function () { gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)); }),
            attempt(function () { glCanvas.toDataURL(); })
        ];
        window.answer = reads.join(' ') + ' ' + red;
    };
    img.src = url;
};
)JS";

const char* const kClean = "ok ok ok ok ok ok ok 255";
const char* const kTainted = "SecurityError SecurityError SecurityError SecurityError SecurityError ok ok -1";

struct OriginCase {
    const char* name;
    bool sameOrigin;   // the picture from the page's own server
    const char* cors;  // the crossOrigin the page sets, or null
    const char* allow; // the picture's Access-Control-Allow-Origin ("page": the page's origin), or null
    const char* answer;
};

const OriginCase kCases[] = {
    {"SameOrigin", true, nullptr, nullptr, kClean},
    {"OtherOriginWithoutCors", false, nullptr, nullptr, kTainted},
    // The consent is not looked at when the page did not ask for it.
    {"OtherOriginWithoutCorsAllowedAnyway", false, nullptr, "*", kTainted},
    {"CorsAllowedToAll", false, "anonymous", "*", kClean},
    {"CorsAllowedToThePage", false, "", "page", kClean},
    {"CorsAllowedToAnotherOrigin", false, "anonymous", "http://example.com", "error"},
    {"CorsWithoutConsent", false, "anonymous", nullptr, "error"},
};

class OriginClean : public webgltest::WebGLPage, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginClean, ReadsOfAPictureFollowItsOrigin) {
    const OriginCase& c = GetParam();
    nimbotest::HttpServer pictures;
    nimbotest::HttpServer::File png;
    png.body = redPng();
    ASSERT_FALSE(png.body.empty());
    png.type = "image/png";
    if (c.allow)
        png.headers.emplace_back("Access-Control-Allow-Origin",
                                 std::string(c.allow) == "page" ? server.base() : std::string(c.allow));
    (c.sameOrigin ? server : pictures).put("/red.png", png);
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body></body></html>"));
    evalInEngine(kProbe);
    const std::string url = (c.sameOrigin ? server : pictures).url("/red.png");
    evalInEngine("probe('" + url + "', " + (c.cors ? "'" + std::string(c.cors) + "'" : "null") + ")");
    ASSERT_TRUE(runUntil("window.answer !== ''")) << scriptErrors();
    EXPECT_EQ(evalInEngine("window.answer"), c.answer);
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, OriginClean, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

class OriginTaint : public webgltest::WebGLPage {};

// The mark passes on: to a canvas a tainted canvas is drawn into and to one
// filled with a pattern of the picture; clearing the canvas keeps it.
TEST_F(OriginTaint, PassesToWhatThePictureIsDrawnInto) {
    nimbotest::HttpServer pictures;
    pictures.put("/red.png", redPng(), 200, "image/png");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body></body></html>"));
    evalInEngine(R"JS(
window.answer = '';
var img = new Image();
img.onload = function () {
    function tainted(canvas) {
        try { canvas.getContext('2d').getImageData(0, 0, 1, 1); return 'clean'; } catch (e) { return e.name; }
    }
    function canvas() { var c = document.createElement('canvas'); c.width = 2; c.height = 2; return c; }
    var first = canvas();
    first.getContext('2d').drawImage(img, 0, 0);
    first.getContext('2d').clearRect(0, 0, 2, 2);
    var second = canvas();
    second.getContext('2d').drawImage(first, 0, 0);
    var patterned = canvas();
    var pctx = patterned.getContext('2d');
    pctx.fillStyle = pctx.createPattern(img, 'repeat');
    pctx.fillRect(0, 0, 2, 2);
    var untouched = canvas();
    untouched.getContext('2d').fillRect(0, 0, 2, 2);
    window.answer = [tainted(first), tainted(second), tainted(patterned), tainted(untouched)].join(' ');
};
img.src = ')JS" + pictures.url("/red.png") +
                 R"JS(';
)JS");
    ASSERT_TRUE(runUntil("window.answer !== ''")) << scriptErrors();
    EXPECT_EQ(evalInEngine("window.answer"), "SecurityError SecurityError SecurityError clean");
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
