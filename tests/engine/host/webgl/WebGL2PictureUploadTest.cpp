// WebGL 2 uploads from a picture (here a 2D canvas of two known pixels) in
// the formats the engine's picture path does not decode to itself: floats,
// integers, packed types, a part of the picture picked by the unpack skips,
// and 3D textures. Each case reads the texture back through a framebuffer in
// the kind of values it holds.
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

class WebGL2PictureUpload : public webgltest::WebGLPage, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(WebGL2PictureUpload, TexelHoldsThePicturesPixel) {
    const UploadCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"stage\" width=\"8\" height=\"8\"></canvas>"
                                      "</body></html>"));
    const std::string script = std::string(R"JS(
(function () {
    var source = document.createElement('canvas');
    source.width = 2; source.height = 1;
    var ctx = source.getContext('2d');
    ctx.fillStyle = 'rgb(255, 0, 0)'; ctx.fillRect(0, 0, 1, 1);
    ctx.fillStyle = 'rgb(0, 102, 255)'; ctx.fillRect(1, 0, 1, 1);
    var gl = document.getElementById('stage').getContext('webgl2');
    if (!gl) return 'no webgl2';
    gl.getExtension('EXT_color_buffer_float');
    var tex = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, tex);
    )JS") + c.upload + R"JS(
    var uploadError = gl.getError();
    gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 0);
    var fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    if (gl.getParameter(gl.TEXTURE_BINDING_2D_ARRAY) === tex)
        gl.framebufferTextureLayer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, tex, 0, 0);
    else
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
    var read = ')JS" + c.read + R"JS(';
    var out = read === 'float' ? new Float32Array(4) : read === 'uint' ? new Uint32Array(4) : new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, read === 'uint' ? gl.RGBA_INTEGER : gl.RGBA,
                  read === 'float' ? gl.FLOAT : read === 'uint' ? gl.UNSIGNED_INT : gl.UNSIGNED_BYTE, out);
    var values = Array.prototype.map.call(out, function (v) { return read === 'float' ? v.toFixed(2) : v; });
    return uploadError + ' ' + gl.getError() + ' ' + values.join(',');
})()
)JS";
    EXPECT_EQ(evalInEngine(script), std::string("0 0 ") + c.want) << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WebGL2PictureUpload, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

} // namespace
