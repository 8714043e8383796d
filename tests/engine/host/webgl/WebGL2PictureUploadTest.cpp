// WebGL 2 uploads from a picture (here a 2D canvas of two known pixels) in
// the formats the engine's picture path does not decode to itself: floats,
// integers, packed types, a part of the picture picked by the unpack skips,
// and 3D textures; and from ImageBitmaps, whose own options rule how they go
// up. Each case reads the texture back through a framebuffer in the kind of
// values it holds.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

struct UploadCase {
    const char* name;
    const char* upload; // statements run with gl, tex (a new texture bound to TEXTURE_2D) and source
    const char* read;   // "float", "uint" or "byte": how texel 0 of level 0 (layer 0) is read
    const char* want;   // the texel read, as "r,g,b,a" (floats to two places)
};

// The canvas: left pixel (255, 0, 0, 255), right pixel (0, 102, 255, 255).
const UploadCase kCases[] = {
    {"FloatFromPicture", "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, gl.RGBA, gl.FLOAT, source);", "float",
     "1.00,0.00,0.00,1.00"},
    {"HalfFloatOfPartOfPicture",
     "gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 1);"
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, 1, 1, 0, gl.RGBA, gl.HALF_FLOAT, source);",
     "float", "0.00,0.40,1.00,1.00"},
    {"IntegerFromPicture",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8UI, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE, source);", "uint",
     "255,0,0,255"},
    {"PackedTenBitsFromPicture",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB10_A2, gl.RGBA, gl.UNSIGNED_INT_2_10_10_10_REV, source);", "byte",
     "255,0,0,255"},
    {"LayerOfArrayFromPicture",
     "tex = gl.createTexture();"
     "gl.bindTexture(gl.TEXTURE_2D_ARRAY, tex);"
     "gl.texImage3D(gl.TEXTURE_2D_ARRAY, 0, gl.RGBA8, 1, 1, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
     "gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 1);"
     "gl.texSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, source);",
     "byte", "0,102,255,255"},
};

// A script that runs `before` and `upload` with gl (the page's WebGL 2
// context) and tex (a new texture bound to TEXTURE_2D), then reads texel
// (x, y) of level 0 (layer 0) as `read` says: "upload error, read error,
// r,g,b,a" (floats to two places).
std::string uploadAndRead(const std::string& before, const std::string& upload, const std::string& read,
                          int x, int y) {
    return R"JS(
(function () {
    var gl = document.getElementById('stage').getContext('webgl2');
    if (!gl) return 'no webgl2';
    gl.getExtension('EXT_color_buffer_float');
    )JS" + before +
           R"JS(
    var tex = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, tex);
    )JS" + upload +
           R"JS(
    var uploadError = gl.getError();
    gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 0);
    var fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    if (gl.getParameter(gl.TEXTURE_BINDING_2D_ARRAY) === tex)
        gl.framebufferTextureLayer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, tex, 0, 0);
    else
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
    var read = ')JS" +
           read + "', texel = [" + std::to_string(x) + ", " + std::to_string(y) + R"JS(];
    var out = read === 'float' ? new Float32Array(4) : read === 'uint' ? new Uint32Array(4) : new Uint8Array(4);
    gl.readPixels(texel[0], texel[1], 1, 1, read === 'uint' ? gl.RGBA_INTEGER : gl.RGBA,
                  read === 'float' ? gl.FLOAT : read === 'uint' ? gl.UNSIGNED_INT : gl.UNSIGNED_BYTE, out);
    var values = Array.prototype.map.call(out, function (v) { return read === 'float' ? v.toFixed(2) : v; });
    return uploadError + ' ' + gl.getError() + ' ' + values.join(',');
})()
)JS";
}

const char* kStagePage = "<html><body><canvas id=\"stage\" width=\"8\" height=\"8\"></canvas></body></html>";

class WebGL2PictureUpload : public webgltest::WebGLPage, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(WebGL2PictureUpload, TexelHoldsThePicturesPixel) {
    const UploadCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPage(kStagePage));
    const char* canvas = R"JS(
    var source = document.createElement('canvas');
    source.width = 2; source.height = 1;
    var ctx = source.getContext('2d');
    ctx.fillStyle = 'rgb(255, 0, 0)'; ctx.fillRect(0, 0, 1, 1);
    ctx.fillStyle = 'rgb(0, 102, 255)'; ctx.fillRect(1, 0, 1, 1);
)JS";
    EXPECT_EQ(evalInEngine(uploadAndRead(canvas, c.upload, c.read, 0, 0)), std::string("0 0 ") + c.want)
        << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WebGL2PictureUpload, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

// Uploads from ImageBitmaps of an ImageData whose right column is
// transparent: (255, 0, 0, 255) (255, 0, 0, 0) over (0, 255, 0, 255)
// (0, 255, 0, 128). A bitmap made with premultiplyAlpha 'none' keeps the
// colour even where alpha is 0, also through a crop, flipY and a bitmap of
// it; the page's UNPACK_PREMULTIPLY_ALPHA_WEBGL and UNPACK_FLIP_Y_WEBGL
// (both set) do not apply to bitmaps: their own options do. Chromium reads
// the same texels. Bytes are to match exactly; floats to two places.
struct BitmapCase {
    const char* name;
    const char* upload; // as UploadCase's, with source one of the bitmaps below
    const char* read;
    int x, y; // the texel read
    const char* want;
};

const BitmapCase kBitmapCases[] = {
    {"UnpremultipliedKeepsColourAtAlphaZero",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmaps.none);", "byte", 1, 0,
     "255,0,0,0"},
    {"UnpremultipliedSubImage",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
     "gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmaps.none);",
     "byte", 1, 1, "0,255,0,128"},
    {"UnpremultipliedRedChannel",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8, gl.RED, gl.UNSIGNED_BYTE, bitmaps.none);", "byte", 1, 0,
     "255,0,0,255"},
    {"UnpremultipliedTurnedUpsideDown",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, gl.RGBA, gl.HALF_FLOAT, bitmaps.flipped);", "float", 1, 0,
     "0.00,1.00,0.00,0.50"},
    {"UnpremultipliedCrop",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, gl.RGBA, gl.FLOAT, bitmaps.cropped);", "float", 0, 0,
     "1.00,0.00,0.00,0.00"},
    {"UnpremultipliedBitmapOfBitmapInALayer",
     "tex = gl.createTexture();"
     "gl.bindTexture(gl.TEXTURE_2D_ARRAY, tex);"
     "gl.texImage3D(gl.TEXTURE_2D_ARRAY, 0, gl.RGBA8, 1, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
     "gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 1);"
     "gl.texSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, bitmaps.again);",
     "byte", 0, 0, "255,0,0,0"},
    {"PremultipliedLosesColourAtAlphaZero",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, gl.RGBA, gl.HALF_FLOAT, bitmaps.premultiplied);", "float",
     1, 0, "0.00,0.00,0.00,0.00"},
    {"PremultipliedHalfTransparent",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmaps.premultiplied);", "byte", 1,
     1, "0,128,0,128"},
    {"PremultipliedOfUnpremultipliedBitmap",
     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmaps.premultipliedAgain);",
     "byte", 1, 0, "0,0,0,0"},
};

class WebGL2BitmapUpload : public webgltest::WebGLPage, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(WebGL2BitmapUpload, TexelHoldsTheBitmapsPixel) {
    const BitmapCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPage(kStagePage));
    evalInEngine(R"JS(
var bitmaps;
(function () {
    var make = nimbo.createImageBitmap;
    var id = new ImageData(new Uint8ClampedArray([255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 128]), 2, 2);
    var none = { premultiplyAlpha: 'none' };
    Promise.all([make(id, none), make(id, { premultiplyAlpha: 'none', imageOrientation: 'flipY' }),
                 make(id, 1, 0, 1, 2, none), make(id, { premultiplyAlpha: 'premultiply' })]).then(function (b) {
        return Promise.all([make(b[0], none), make(b[0], { premultiplyAlpha: 'premultiply' })]).then(function (c) {
            bitmaps = { none: b[0], flipped: b[1], cropped: b[2], premultiplied: b[3], again: c[0],
                        premultipliedAgain: c[1] };
        });
    }, function (e) { bitmaps = String(e); });
})();
)JS");
    ASSERT_TRUE(runUntil("bitmaps !== undefined")) << scriptErrors();
    ASSERT_EQ(evalInEngine("typeof bitmaps"), "object") << evalInEngine("bitmaps");
    // The page's unpack settings ask for what bitmaps do not take, and are
    // as it left them after the upload.
    const char* flags = "gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);"
                        "gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);";
    EXPECT_EQ(evalInEngine(uploadAndRead(flags, c.upload, c.read, c.x, c.y)), std::string("0 0 ") + c.want)
        << scriptErrors();
    EXPECT_EQ(evalInEngine("var gl = document.getElementById('stage').getContext('webgl2');"
                           "[gl.getParameter(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL), "
                           "gl.getParameter(gl.UNPACK_FLIP_Y_WEBGL)].join()"),
              "true,true");
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Options, WebGL2BitmapUpload, ::testing::ValuesIn(kBitmapCases),
                         [](const ::testing::TestParamInfo<BitmapCase>& info) { return info.param.name; });

} // namespace
