// The WebGL extensions on the real GL context underneath: what is offered and
// answered, what stays refused until enabled, instanced draws and vertex
// arrays, and the engine's own draws kept apart from a page's vertex arrays.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"

namespace webgltest {
namespace {

// Enum values handed to the context the way a page would pass them. The refusal test uses each one
// twice, before and after its extension is enabled, so they are spelled out here as plain numbers.
constexpr GLenum kVertexArrayBinding = 0x85B5;
constexpr GLenum kDerivativeHint = 0x8B8B;
constexpr GLenum kUnmaskedRenderer = 0x9246;
constexpr GLenum kDivisor = 0x88FE;

// Helpers shared by the tests below. Many of those tests follow one order: make a call, expect an
// error from getError, enable the extension, then make the call again. Enabling cannot be undone
// through these helpers, so a refusal has to be checked before the first enable() of that
// extension. getError also has to be read after each expected failure, or the recorded error would
// be blamed on a later call.
class WebGLExtensionsTest : public WebGLApiTest {
protected:
    // Enables an extension; the object stays the context's.
    void enable(const char* name) {
        WebGLExtensionObject* e = gl_->getExtension(name);
        // A fatal assertion in a helper returns from the helper only. It keeps decRef() off a null
        // pointer, but the calling test carries on with the extension still disabled, and its
        // later checks then fail too.
        ASSERT_NE(e, nullptr) << name;
        // getExtension hands the caller a reference. It is given up at once because the tests need
        // only the side effect of enabling, not the object.
        e->decRef();
    }
    // Compiles the source in a throwaway shader and reports the compile status alone; Owned drops
    // the shader on return. The answer depends on which extensions are enabled at the moment of
    // the call, so the same source can fail first and pass later.
    bool compiles(GLenum type, const std::string& source) {
        Owned<WebGLShader> s(gl_->newShader(type));
        gl_->shaderSource(s.get(), source);
        gl_->compileShader(s.get());
        return gl_->getShaderParameter(s.get(), GL_COMPILE_STATUS) == 1;
    }
    // A program drawing red quads at a_position plus the per-instance a_offset (attribute 1).
    Owned<WebGLProgram> offsetProgram() {
        // The offset travels in a_uv, and the vertex shader simply adds it to the position. The
        // instanced test feeds location 0 with the shape and location 1 with the offsets, so both
        // attributes have to stay in use here.
        return program("attribute vec2 a_position; attribute vec2 a_uv;"
                       "void main() { gl_Position = vec4(a_position + a_uv, 0.0, 1.0); }",
                       "precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    }
};

// Works from the list the context reports. It first checks that the expected names are in it, then
// looks up each reported name in several spellings. The lookups enable every offered extension as
// they go, so no check for a refusal can be added after the loop.
TEST_F(WebGLExtensionsTest, EachOfferedExtensionAnswersOneObjectUnderItsName) {
    const std::vector<std::string> offered = gl_->getSupportedExtensions();
    // The GL context underneath (Mesa, OpenGL ES 3) carries these.
    for (const char* name : {"ANGLE_instanced_arrays",
                             "EXT_blend_minmax",
                             "EXT_frag_depth",
                             "EXT_texture_filter_anisotropic",
                             "OES_element_index_uint",
                             "OES_standard_derivatives",
                             "OES_texture_float",
                             "OES_texture_float_linear",
                             "OES_vertex_array_object",
                             "WEBGL_debug_renderer_info",
                             "OES_texture_half_float",
                             "OES_texture_half_float_linear",
                             "EXT_color_buffer_half_float",
                             "WEBGL_depth_texture",
                             "WEBGL_color_buffer_float",
                             "EXT_float_blend",
                             "OES_fbo_render_mipmap",
                             "EXT_sRGB",
                             "WEBGL_draw_buffers",
                             "EXT_shader_texture_lod"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()));
    for (const std::string& name : offered) {
        // The lookup has to ignore case: "EXT_sRGB" is asked for again as "ext_srgb" and must give
        // the same object. The cast to unsigned char in the lambda matters because tolower is
        // undefined for negative char values.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // Each lookup returns a reference of its own, even for an object already handed out, so
        // every result sits in its own Owned. Comparing the raw pointers then shows that there is
        // one object per extension.
        Owned<WebGLExtensionObject> first(gl_->getExtension(name));
        Owned<WebGLExtensionObject> again(gl_->getExtension(lower));
        ASSERT_NE(first, nullptr) << name;
        EXPECT_EQ(first.get(), again.get()) << name;
        // Vendor spellings such as "WEBKIT_EXT_sRGB" are aliases. They lead to the same object,
        // and the object still reports the plain name, as the name() check below shows.
        for (const char* prefix : {"MOZ_", "OP_", "WEBKIT_"}) {
            Owned<WebGLExtensionObject> prefixed(gl_->getExtension(prefix + name));
            EXPECT_EQ(first.get(), prefixed.get()) << prefix << name;
        }
        EXPECT_EQ(first->name(), name);
        EXPECT_TRUE(gl_->extensionEnabled(first->id()));
    }
    EXPECT_EQ(gl_->getExtension("WEBGL_no_such_thing"), nullptr);
}

// Runs each use twice, once before and once after enabling its extension. The program, quad and
// index buffer set up first are there for the drawElements case, which has to succeed completely
// the second time and so needs valid draw state.
TEST_F(WebGLExtensionsTest, AnExtensionsNamesAreRefusedUntilItIsEnabled) {
    Owned<WebGLProgram> p = colorProgram(false);
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    Owned<WebGLBuffer> indices(gl_->newBuffer());
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    // Four 32-bit indices, 16 bytes, which is exactly what the strip draw of 4 GL_UNSIGNED_INT
    // indices from offset 0 reads.
    const GLuint wide[] = {0, 1, 2, 3};
    gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, wide, sizeof wide, GL_STATIC_DRAW);
    // Drops any error left by the setup, so the first case reads only the error it causes itself.
    gl_->getError();

    // Pairs an extension with a call that needs it. The lambdas capture by reference and run only
    // inside this test, while the locals they use are still alive.
    struct Case {
        const char* extension;
        std::function<void()> use;
    };
    const Case cases[] = {
        {"OES_vertex_array_object", [&] { gl_->getParameter(kVertexArrayBinding); }},
        {"EXT_blend_minmax", [&] { gl_->blendEquation(GL_MAX); }},
        {"OES_standard_derivatives", [&] { gl_->hint(kDerivativeHint, GL_NICEST); }},
        {"WEBGL_debug_renderer_info", [&] { gl_->getParameter(kUnmaskedRenderer); }},
        {"OES_element_index_uint", [&] { gl_->drawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_INT, 0); }},
        {"ANGLE_instanced_arrays", [&] { gl_->getVertexAttrib(0, kDivisor); }},
        {"EXT_texture_filter_anisotropic",
         [&] {
             // The texture is made inside the call, so each of the two runs sets the parameter on
             // a new texture and the refused first run leaves nothing for the second to build on.
             Owned<WebGLTexture> t(gl_->newTexture());
             gl_->bindTexture(GL_TEXTURE_2D, t.get());
             gl_->texParameterf(GL_TEXTURE_2D, WebGLRenderingContext::kTextureMaxAnisotropy, 2);
         }},
    };
    for (const Case& c : cases) {
        c.use();
        // Reading the error also clears it, which the second check depends on: without this read,
        // the INVALID_ENUM of the refused call would still be pending after the extension is
        // enabled.
        EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM)) << c.extension << " before";
        enable(c.extension);
        c.use();
        EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << c.extension << " after";
    }
    // The refused hint changed nothing that matters here; the second, accepted call set GL_NICEST,
    // and reading it back shows that the value is kept and not merely let through.
    EXPECT_EQ(gl_->getParameter(kDerivativeHint).toNumber(), double(GL_NICEST));
    EXPECT_FALSE(gl_->getParameter(kUnmaskedRenderer).text().empty());
    EXPECT_EQ(pixel(20, 10), rgba(0, 0, 0, 0)) << "u_color was never set: the quad drew transparent black";
}

// Compiles the same sources before and after enabling, to show that the shader compiler sees an
// extension only once the page has asked for it, and that enabling one does not open another.
TEST_F(WebGLExtensionsTest, ShadersHaveOnlyTheExtensionsThePageEnabled) {
    // "enable" for an unknown extension is only a warning in GLSL, so while the extension is off
    // this source fails at the undeclared gl_FragDepthEXT, not at the directive.
    const std::string depth =
        "#extension GL_EXT_frag_depth : enable\n"
        "precision mediump float; void main() { gl_FragColor = vec4(1.0); gl_FragDepthEXT = 0.5; }";
    // Tests the preprocessor macro by itself: with GL_EXT_frag_depth undefined, the #error branch
    // is taken and the compile fails. No directive is involved.
    const std::string macro = "precision mediump float; void main() {\n#ifdef GL_EXT_frag_depth\n"
                              "gl_FragColor = vec4(1.0);\n#else\n#error no\n#endif\n}";
    // "require" makes the directive itself an error while the extension is unavailable, unlike
    // "enable" in the depth source above.
    const std::string derivatives = "#extension GL_OES_standard_derivatives : require\n"
                                    "precision mediump float; varying vec2 v; void main() { gl_FragColor = "
                                    "vec4(dFdx(v.x)); }";
    EXPECT_FALSE(compiles(GL_FRAGMENT_SHADER, depth));
    EXPECT_FALSE(compiles(GL_FRAGMENT_SHADER, macro));
    EXPECT_FALSE(compiles(GL_FRAGMENT_SHADER, derivatives));
    enable("EXT_frag_depth");
    EXPECT_TRUE(compiles(GL_FRAGMENT_SHADER, depth));
    EXPECT_TRUE(compiles(GL_FRAGMENT_SHADER, macro));
    // Checked between the two enables on purpose: EXT_frag_depth is on by now, yet the derivatives
    // stay refused until their own extension is enabled.
    EXPECT_FALSE(compiles(GL_FRAGMENT_SHADER, derivatives));
    enable("OES_standard_derivatives");
    EXPECT_TRUE(compiles(GL_FRAGMENT_SHADER, derivatives));
    // A directive after code is taken, as WebGL takes it; errors keep their line.
    EXPECT_TRUE(compiles(GL_FRAGMENT_SHADER,
                         "precision mediump float;\n"
                         "#extension GL_OES_standard_derivatives : enable\n"
                         "varying vec2 v; void main() { gl_FragColor = vec4(dFdx(v.x)); }"));
    Owned<WebGLShader> late(gl_->newShader(GL_FRAGMENT_SHADER));
    gl_->shaderSource(late.get(),
                      "precision mediump float;\n#extension GL_OES_standard_derivatives : enable\n\n"
                      "void main() { gl_FragColor = vec4(1.0) x }");
    gl_->compileShader(late.get());
    EXPECT_NE(gl_->getShaderInfoLog(late.get()).find("0:4:"), std::string::npos)
        << gl_->getShaderInfoLog(late.get());
    // GL extensions WebGL does not offer stay out of reach.
    EXPECT_FALSE(compiles(GL_FRAGMENT_SHADER,
                          "#extension GL_EXT_draw_buffers : require\n"
                          "precision mediump float; void main() { gl_FragData[1] = vec4(1.0); }"));
    // The shader turns a constant into a colour so that it can be read as a pixel: green when
    // gl_MaxDrawBuffers is 1, red for any other value.
    Owned<WebGLProgram> one =
        program("attribute vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, "
                "1.0); }",
                "precision mediump float; void main() { gl_FragColor = gl_MaxDrawBuffers == 1 ? "
                "vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }");
    gl_->useProgram(one.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 20, 10);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(5, 5), rgba(0, 255, 0, 255)) << "one draw buffer in WebGL 1";
    // What script reads back is what it gave.
    Owned<WebGLShader> s(gl_->newShader(GL_FRAGMENT_SHADER));
    // The extension's directive may need handling on its way to the GL compiler, but source()
    // still has to return the page's text character for character, also after a compile.
    gl_->shaderSource(s.get(), depth);
    gl_->compileShader(s.get());
    EXPECT_EQ(s->source(), depth);
}

// Follows the extension from refusal to use: attachment points, the drawBuffers rules, a draw with
// two outputs, a draw with too few, and finally the drawing buffer. The shader with two outputs
// can only be linked after enable(), since its directive says "require".
TEST_F(WebGLExtensionsTest, DrawBuffersSendEachOutputToItsAttachmentOnceEnabled) {
    constexpr GLenum kAttachment1 = 0x8CE1, kDrawBuffer0 = 0x8825, kMaxDrawBuffers = 0x8824;
    const std::string vs =
        "attribute vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }";
    const std::string twoOutputs =
        "#extension GL_EXT_draw_buffers : require\n"
        "precision mediump float; void main() {\n"
        "gl_FragData[0] = vec4(1.0, 0.0, 0.0, 1.0); gl_FragData[1] = vec4(0.0, 1.0, 0.0, 1.0); }";
    // t0 is to receive the first output and t1 the second. Both are 4 by 4, matching the viewport
    // set before the draw.
    Owned<WebGLTexture> t0 = emptyTexture(4, 4), t1 = emptyTexture(4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, kAttachment1, GL_TEXTURE_2D, t1.get(), 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM)) << "one colour point until enabled";
    gl_->getParameter(kMaxDrawBuffers);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    EXPECT_FALSE(compiles(GL_FRAGMENT_SHADER, twoOutputs));

    enable("WEBGL_draw_buffers");
    EXPECT_GE(gl_->getParameter(kMaxDrawBuffers).toNumber(), 4);
    // Without the directive, gl_FragData has one place, whatever the GL has.
    EXPECT_FALSE(
        compiles(GL_FRAGMENT_SHADER, "precision mediump float; void main() { gl_FragData[1] = vec4(1.0); }"));
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t0.get(), 0);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, kAttachment1, GL_TEXTURE_2D, t1.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // A framebuffer starts with only its first draw buffer active. Attaching an image to the
    // second point does not switch that buffer on; drawBuffers has to do it.
    EXPECT_EQ(gl_->getParameter(kDrawBuffer0 + 1).toNumber(), double(GL_NONE));
    // Both entries are attached points, only in swapped order: buffer 0 is given attachment 1, and
    // that alone makes the call fail.
    gl_->drawBuffers({kAttachment1, GL_COLOR_ATTACHMENT0});
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "buffer i takes attachment i only";
    // NONE is a valid entry at any position, so only the count of 17 can be at fault. The check
    // relies on the context's limit being below 17.
    gl_->drawBuffers(std::vector<GLenum>(17, GL_NONE));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
    gl_->drawBuffers({GL_COLOR_ATTACHMENT0, kAttachment1});
    EXPECT_EQ(gl_->getParameter(kDrawBuffer0 + 1).toNumber(), double(kAttachment1));

    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    Owned<WebGLProgram> two = program(vs, twoOutputs);
    gl_->useProgram(two.get());
    gl_->viewport(0, 0, 4, 4);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(1, 1), rgba(255, 0, 0, 255));
    // The second output, read through a framebuffer of its own.
    Owned<WebGLFramebuffer> reader(gl_->newFramebuffer());
    // Pixels are read from attachment 0, so t1 is attached there in a second framebuffer. Moving
    // it within fbo would disturb the attachments that the next checks still need.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, reader.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t1.get(), 0);
    EXPECT_EQ(pixel(1, 1), rgba(0, 255, 0, 255));

    // gl_FragColor without the directive is one output: an active second
    // buffer with an attachment refuses the draw, one set to NONE does not.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    Owned<WebGLProgram> one = colorProgram(false);
    gl_->useProgram(one.get());
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // A shorter list sets the buffers after it to NONE. The image at the second point stays
    // attached, but it no longer takes part in the draw, so the program with one output is
    // accepted.
    gl_->drawBuffers({GL_COLOR_ATTACHMENT0});
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // One image at two points.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, kAttachment1, GL_TEXTURE_2D, t0.get(), 0);
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_UNSUPPORTED));

    // The drawing buffer takes BACK or NONE; NONE leaves it as it was.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    // Draw buffers belong to the framebuffer they were set on: after all the changes to fbo, the
    // drawing buffer still reports BACK.
    EXPECT_EQ(gl_->getParameter(kDrawBuffer0).toNumber(), double(GL_BACK));
    gl_->drawBuffers({GL_COLOR_ATTACHMENT0});
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // Blue goes in while BACK is active, then yellow is cleared under NONE. Reading blue
    // afterwards proves that the second clear was dropped.
    gl_->clearColor(0, 0, 1, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->drawBuffers({GL_NONE});
    gl_->clearColor(1, 1, 0, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(1, 1), rgba(0, 0, 255, 255));
    // Switching the output off must not show through the colour mask: script still reads four
    // ones, because it never called colorMask.
    EXPECT_EQ(gl_->getParameter(GL_COLOR_WRITEMASK).bytes(), std::vector<std::uint8_t>(4, 1))
        << "the page's colour mask is its own";
    gl_->drawBuffers({GL_BACK});
    // The clear colour is still the yellow set under NONE, so the same clear now reaches the
    // buffer and the pixel turns yellow.
    gl_->clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(1, 1), rgba(255, 255, 0, 255));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

// Moves from a refused half float texture to one that is cleared, read as floats and as halves,
// and copied. It then switches the same framebuffer to a half float renderbuffer. The values lie
// outside 0 to 1 so that a byte buffer anywhere on the way would clamp them and fail the test.
TEST_F(WebGLExtensionsTest, HalfFloatColourBuffersDrawCopyAndReadBack) {
    constexpr GLenum kHalfFloat = 0x8D61, kComponentType = 0x8211, kRGBA16F = 0x881A;
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // An empty array view stands for no pixel data: the call only defines the level's size and
    // format. The same call is made again after enabling, so the extension is the only difference.
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, kHalfFloat, WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM)) << "refused until OES_texture_half_float is enabled";
    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    // This refusal leaves rb bound but without half float storage. It stays bound, which is why
    // the later renderbufferStorage call can simply repeat the request.
    gl_->renderbufferStorage(GL_RENDERBUFFER, kRGBA16F, 2, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));

    enable("OES_texture_half_float");
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, kHalfFloat, WebGLArrayView());
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // 1000 and -2 survive only in float storage; 0.5 is a value whose half float bits are easy to
    // check exactly.
    gl_->clearColor(1000, -2, 0.5f, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    // The read type is the extension's enum, not GL ES 3's HALF_FLOAT.
    EXPECT_EQ(gl_->getParameter(GL_IMPLEMENTATION_COLOR_READ_TYPE).toNumber(), kHalfFloat);
    float values[4] = {};
    ASSERT_TRUE(
        gl_->readPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, WebGLArrayView(values, sizeof values, NV_FLOAT32)));
    EXPECT_EQ(values[0], 1000);
    EXPECT_EQ(values[1], -2);
    // One RGBA pixel fills four of the eight entries. Entry 2 is blue: in 0x3800 the exponent bits
    // are 14, less the bias of 15 gives -1, and with a zero fraction the value is 2 to the power
    // -1, or 0.5.
    std::uint16_t halves[8] = {};
    ASSERT_TRUE(
        gl_->readPixels(0, 0, 1, 1, GL_RGBA, kHalfFloat, WebGLArrayView(halves, sizeof halves, NV_UINT16)));
    EXPECT_EQ(halves[2], 0x3800); // 0.5
    // GL ES 3 copies no float into a byte level: the copy keeps the values in
    // a level of half floats, as browsers do.
    Owned<WebGLTexture> copy(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, copy.get());
    // The source is still fbo with its half float texture; only the bound texture has changed.
    // GL_LUMINANCE names no type, so the type recorded for the new level is the thing to check.
    gl_->copyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 0, 0, 2, 2, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(copy->levelOf(GL_TEXTURE_2D, 0)->type, kHalfFloat);

    // Whether a colour is stored as floats is asked once the colour buffer extension is on.
    EXPECT_TRUE(gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kComponentType)
                    .isNull());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    enable("EXT_color_buffer_half_float");
    EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kComponentType)
                  .toNumber(),
              GL_FLOAT);
    // With the extension enabled, the format refused earlier gets its storage. The renderbuffer
    // then takes the texture's place at the same attachment point.
    gl_->renderbufferStorage(GL_RENDERBUFFER, kRGBA16F, 2, 2);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb.get());
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kComponentType)
                  .toNumber(),
              GL_FLOAT);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // An incomplete framebuffer has no read format.
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, nullptr);
    EXPECT_TRUE(gl_->getParameter(GL_IMPLEMENTATION_COLOR_READ_FORMAT).isNull());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// Clears a float texture, blends a draw over it and reads the exact sums back, then uploads a
// texel to show that the texture still works as an ordinary float texture. Only OES_texture_float
// is enabled by name.
TEST_F(WebGLExtensionsTest, FloatTexturesAreColourBuffersThatBlend) {
    // GL ES 3 renders into no unsized float texture: an RGBA one is made
    // RGBA32F underneath, so WEBGL_color_buffer_float's promise holds.
    enable("OES_texture_float");
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, WebGLArrayView());
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Blending into it is allowed where EXT_float_blend is offered, asked for or not.
    Owned<WebGLProgram> p = colorProgram(false);
    gl_->useProgram(p.get());
    // Red is 3 here and 2 in the clear colour below. With ONE, ONE blending the result is 3 + 2 =
    // 5, which only unclamped float storage can hold; a clamped buffer would stop at 1. Green is
    // 0.25 + 0 = 0.25.
    gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "u_color"), 3, 0.25f, 0, 1);
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 1, 1);
    gl_->clearColor(2, 0, 0, 0);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->enable(GL_BLEND);
    gl_->blendFunc(GL_ONE, GL_ONE);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    float v[4] = {};
    ASSERT_TRUE(gl_->readPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, WebGLArrayView(v, sizeof v, NV_FLOAT32)));
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 0.25f);
    gl_->disable(GL_BLEND);
    // Its texels still take RGBA floats.
    const float texel[4] = {0.5f, 1.5f, -1, 1};
    // The texture is still both bound and attached to the framebuffer, so the upload can be read
    // back directly. The new green of 1.5 replaces the blended 0.25.
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT,
                                WebGLArrayView(texel, sizeof texel, NV_FLOAT32));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(gl_->readPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, WebGLArrayView(v, sizeof v, NV_FLOAT32)));
    EXPECT_EQ(v[1], 1.5f);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// Builds a full chain of 4 by 4, 2 by 2 and 1 by 1, attaches level 1, clears it and compares it
// with level 0.
TEST_F(WebGLExtensionsTest, MipmapLevelsAreDrawnIntoWithFboRenderMipmap) {
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView());
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 1, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView());
    // Mesa draws into a level of a texture whose levels are all there.
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 2, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView());
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 1);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE))
        << "level 0 only until OES_fbo_render_mipmap is enabled";
    enable("OES_fbo_render_mipmap");
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 1);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl_->clearColor(0, 1, 0, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    // The level's own size bounds what is read; level 0 is untouched.
    Pixels green;
    // Four pixels of four bytes give the 16 bytes expected from reading the whole 2 by 2 level.
    for (int i = 0; i < 4; ++i)
        green.insert(green.end(), {0, 255, 0, 255});
    EXPECT_EQ(read(0, 0, 2, 2), green);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 0);
    // Level 0 was defined without data and reads as zeros. Any green here would mean that the
    // clear went to the wrong level.
    EXPECT_EQ(pixel(0, 0), rgba(0, 0, 0, 0));
    // The extension lifts the limit to level 0, not every limit: 31 lies far beyond any level a
    // texture can have and is still refused.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 31);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// Checks the refusals first, then the renderbuffer, then textures. One framebuffer stays bound
// throughout, and later checks reuse the attachment made by earlier ones, so the steps cannot be
// reordered freely.
TEST_F(WebGLExtensionsTest, SRGBTexturesAndRenderbuffersStoreSRGBOnceEXTsRGBIsEnabled) {
    constexpr GLenum kSRGB = 0x8C40, kSRGBAlpha = 0x8C42, kSRGB8Alpha8 = 0x8C43, kEncoding = 0x8210;
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kSRGBAlpha, 2, 2, 0, kSRGBAlpha, GL_UNSIGNED_BYTE,
                             WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    gl_->renderbufferStorage(GL_RENDERBUFFER, kSRGB8Alpha8, 2, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    // Ordinary storage is attached so that the encoding query has a real image to ask about. The
    // INVALID_ENUM that follows is then due to the query's name and not to an empty attachment
    // point.
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 2, 2);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb.get());
    EXPECT_TRUE(
        gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kEncoding).isNull());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));

    enable("EXT_sRGB");
    EXPECT_EQ(
        gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kEncoding).toNumber(),
        double(GL_LINEAR));
    // Drawn linear colour is stored encoded: 54 of 255 is sRGB's 127.
    gl_->renderbufferStorage(GL_RENDERBUFFER, kSRGB8Alpha8, 2, 2);
    EXPECT_EQ(
        gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kEncoding).toNumber(),
        double(kSRGB));
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // 54/255 is about 0.212 linear. The sRGB curve gives 1.055 * 0.212^(1/2.4) - 0.055, about
    // 0.498, and times 255 that is 127. The tolerance of 2 leaves room for rounding; unencoded
    // storage would read 54 and fail clearly.
    gl_->clearColor(54 / 255.f, 54 / 255.f, 54 / 255.f, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    const Pixels encoded = read(0, 0, 1, 1);
    ASSERT_EQ(encoded.size(), 4u);
    EXPECT_NEAR(encoded[0], 127, 2);

    // Textures: bytes of the extension's formats, SRGB8_ALPHA8 rendered into,
    // SRGB8 not, and no generated mipmaps.
    const std::uint8_t grey[16] = {127, 127, 127, 255, 127, 127, 127, 255,
                                   127, 127, 127, 255, 127, 127, 127, 255};
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kSRGBAlpha, 2, 2, 0, kSRGBAlpha, GL_UNSIGNED_BYTE,
                             WebGLArrayView(grey, sizeof grey));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The format is allowed but not with this packed type, so the error is INVALID_OPERATION. The
    // refused call must also leave the grey texels alone, since they are read back further down.
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kSRGBAlpha, 2, 2, 0, kSRGBAlpha, GL_UNSIGNED_SHORT_4_4_4_4,
                             WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // The sized name is valid for renderbuffers only. As a texture format it is an unknown enum,
    // hence INVALID_ENUM here and not INVALID_OPERATION.
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kSRGB8Alpha8, 2, 2, 0, kSRGB8Alpha8, GL_UNSIGNED_BYTE,
                             WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                WebGLArrayView(grey, 4));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "the level's own format only";
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, kSRGBAlpha, GL_UNSIGNED_BYTE,
                                WebGLArrayView(grey, 4));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 0);
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(
        gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kEncoding).toNumber(),
        double(kSRGB));
    EXPECT_EQ(read(0, 0, 1, 1), Pixels(grey, grey + 4)) << "the bytes given are read back as they are";
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // This redefines level 0 while it is attached. The upload is fine, but a format without alpha
    // cannot be rendered into, so the framebuffer that was complete a moment ago is no longer so.
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kSRGB, 2, 2, 0, kSRGB, GL_UNSIGNED_BYTE, WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// Goes through what a depth texture refuses, then clears depth into one and samples it, and
// finally tries it at the wrong attachment point before a combined depth and stencil texture takes
// that point.
TEST_F(WebGLExtensionsTest, DepthTexturesTakeDepthDrawnIntoThemAndNoPixels) {
    constexpr GLenum kDepthStencil = 0x84F9, kDepthStencilAttachment = 0x821A, kUnsignedInt248 = 0x84FA;
    Owned<WebGLTexture> depth(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, depth.get());
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 2, 2, 0, GL_DEPTH_COMPONENT,
                             GL_UNSIGNED_SHORT, WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM)) << "refused until WEBGL_depth_texture is enabled";
    enable("WEBGL_depth_texture");
    const std::uint16_t data[4] = {};
    // Calls that must each fail with INVALID_OPERATION even though the extension is on. Every
    // entry breaks one rule, and the text beside it names that rule in a failure message.
    const struct {
        std::function<void()> call;
        const char* what;
    } refused[] = {
        {[&] {
             gl_->texImage2DFromArray(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT, 1, 1, 0, GL_DEPTH_COMPONENT,
                                      GL_UNSIGNED_SHORT, WebGLArrayView());
         },
         "a level above 0"},
        {[&] {
             gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 1, 1, 0, GL_DEPTH_COMPONENT,
                                      GL_UNSIGNED_SHORT, WebGLArrayView(data, sizeof data, NV_UINT16));
         },
         "pixels"},
        {[&] {
             // GL_UNSIGNED_SHORT goes with GL_DEPTH_COMPONENT, as the accepted pairs in this test
             // show; the combined format needs kUnsignedInt248.
             gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kDepthStencil, 1, 1, 0, kDepthStencil,
                                      GL_UNSIGNED_SHORT, WebGLArrayView());
         },
         "a type of another depth format"},
        {[&] { gl_->copyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, 1, 1, 0); }, "a copy"},
    };
    for (const auto& r : refused) {
        r.call();
        EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << r.what;
    }
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 2, 2, 0, GL_DEPTH_COMPONENT,
                             GL_UNSIGNED_INT, WebGLArrayView());
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The view covers 8 bytes and one 32-bit texel needs 4, so there is enough data. The refusal
    // is about uploading into a depth texture at all, not about the size.
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                                WebGLArrayView(data, sizeof data, NV_UINT32));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));

    // Depth cleared into it is what a program samples (in red; green and blue
    // are the driver's, a grey here).
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_GE(gl_->getParameter(GL_DEPTH_BITS).toNumber(), 16);
    // Depth 0.6 sampled as a colour is 0.6 * 255 = 153. The tolerance of 1 allows for rounding.
    gl_->clearDepth(0.6f);
    gl_->clear(GL_DEPTH_BUFFER_BIT);
    const Pixels got = sampled(depth.get());
    EXPECT_NEAR(got[0], 153, 1);
    EXPECT_EQ(got[3], 255);
    // At the point of another depth format the framebuffer is incomplete.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    // The depth point is emptied first, so the only fault left is a texture without stencil at the
    // combined point.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, nullptr, 0);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, kDepthStencilAttachment, GL_TEXTURE_2D, depth.get(), 0);
    EXPECT_NE(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl_->clear(GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));

    Owned<WebGLTexture> both(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, both.get());
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, kDepthStencil, 2, 2, 0, kDepthStencil, kUnsignedInt248,
                             WebGLArrayView());
    // Attaching at the same point replaces the depth-only texture, which is enough to make the
    // framebuffer complete again.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, kDepthStencilAttachment, GL_TEXTURE_2D, both.get(), 0);
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_GE(gl_->getParameter(GL_STENCIL_BITS).toNumber(), 8);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

// Draws one shape twice from a second buffer that advances per instance, checks the covered
// columns and the gap between them, then breaks one rule at a time.
TEST_F(WebGLExtensionsTest, InstancedDrawsRepeatTheShapeForEachInstance) {
    enable("ANGLE_instanced_arrays");
    Owned<WebGLProgram> p = offsetProgram();
    gl_->useProgram(p.get());
    // A quad over the left quarter; instance 1 moves it one clip unit right.
    const float shape[] = {-1, -1, -0.5f, -1, -1, 1, -0.5f, 1};
    const float offsets[] = {0, 0, 1, 0};
    Owned<WebGLBuffer> a(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, a.get());
    gl_->bufferData(GL_ARRAY_BUFFER, shape, sizeof shape, GL_STATIC_DRAW);
    gl_->enableVertexAttribArray(0);
    gl_->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    Owned<WebGLBuffer> o(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, o.get());
    gl_->bufferData(GL_ARRAY_BUFFER, offsets, sizeof offsets, GL_STATIC_DRAW);
    gl_->enableVertexAttribArray(1);
    gl_->vertexAttribPointer(1, 2, GL_FLOAT, false, 0, 0);
    // Attribute 1 moves on once per instance. Without the divisor it would advance with every
    // vertex, and the buffer holds offsets for only two of the four vertices.
    gl_->vertexAttribDivisor(1, 1);
    // Half the canvas (the screen shows it at scale 2; reads are in drawable pixels).
    gl_->viewport(0, 0, 20, 10);
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The quads cover drawable x 0-9 and 20-29.
    EXPECT_EQ(pixel(4, 5), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(24, 5), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(14, 5), rgba(0, 0, 0, 0));
    EXPECT_EQ(gl_->getVertexAttrib(1, kDivisor).toNumber(), 1);

    // Every enabled attribute per instance: WebGL refuses the draw.
    gl_->vertexAttribDivisor(0, 1);
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // Attribute 0 goes back to per-vertex first, so the negative instance count is the only thing
    // wrong with the next draw.
    gl_->vertexAttribDivisor(0, 0);
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, -1);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
}

// Fills a vertex array, then looks at it from three sides: the page's default array, the engine's
// own draw and a second context sharing the GL context. At the end the page draws from it once
// more, so any state that leaked would show in the pixel or the error.
TEST_F(WebGLExtensionsTest, VertexArraysKeepTheirOwnBindingsAndStayOutOfTheEnginesDraws) {
    enable("OES_vertex_array_object");
    enable("ANGLE_instanced_arrays");
    Owned<WebGLProgram> p = colorProgram(false);
    gl_->useProgram(p.get());
    Owned<WebGLVertexArrayObject> vao(gl_->createVertexArray());
    ASSERT_NE(vao, nullptr);
    EXPECT_FALSE(gl_->isVertexArray(vao.get())) << "not a vertex array before it is bound";
    gl_->bindVertexArray(vao.get());
    EXPECT_TRUE(gl_->isVertexArray(vao.get()));
    // The buffers, attribute pointers and divisor are set while vao is bound, so they are recorded
    // there. Setting them before the bind would put them in the default array and break the checks
    // that find it empty.
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    Owned<WebGLBuffer> indices(gl_->newBuffer());
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    const std::uint16_t strip[] = {0, 1, 2, 3};
    gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, strip, sizeof strip, GL_STATIC_DRAW);
    // An odd value that no draw here uses: it serves as a marker to tell this array's attribute 1
    // from the default array's, which must still report 0.
    gl_->vertexAttribDivisor(1, 3);
    EXPECT_EQ(gl_->getParameter(kVertexArrayBinding).objectValue(), vao.get());

    // The default vertex array has none of it.
    gl_->bindVertexArray(nullptr);
    EXPECT_EQ(gl_->getParameter(GL_ELEMENT_ARRAY_BUFFER_BINDING).objectValue(), nullptr);
    EXPECT_FALSE(gl_->getVertexAttrib(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED).toBool());
    EXPECT_EQ(gl_->getVertexAttrib(1, kDivisor).toNumber(), 0);
    gl_->drawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "no index buffer in the default vertex array";

    gl_->bindVertexArray(vao.get());
    EXPECT_EQ(gl_->getParameter(GL_ELEMENT_ARRAY_BUFFER_BINDING).objectValue(), indices.get());
    EXPECT_EQ(gl_->getVertexAttrib(1, kDivisor).toNumber(), 3);
    // The marker has done its work. Attribute 1 becomes per-vertex again before the page draws
    // from this array below.
    gl_->vertexAttribDivisor(1, 0);

    // The engine's own draw (the drawing buffer's, through the one save and
    // restore) points attributes of its own: not into the page's vertex
    // array, and it draws without the page's divisors.
    {
        // Constructing Saved must put the default vertex array in place, which the raw GL query
        // confirms; restore() must bring the page's back. The query goes to GL directly because
        // gl_ reports what the page bound.
        GLStateCache::Saved saved;
        GLint bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        // These two calls change exactly what is checked after the restore. Written into the
        // page's array, they would make the size of attribute 0 read 4 instead of 2 and leave
        // attribute 1 disabled.
        GLStateCache::vertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
        GLStateCache::disableVertexAttribArray(1);
        saved.restore();
    }
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), vao->name());
    EXPECT_EQ(gl_->getVertexAttrib(0, GL_VERTEX_ATTRIB_ARRAY_SIZE).toNumber(), 2);
    EXPECT_TRUE(gl_->getVertexAttrib(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED).toBool());

    // A second WebGL context on the same GL context (the display list's
    // renderer) draws in the default vertex array; the page's comes back
    // with the page's next call.
    screen_->setOwner(nullptr);
    Owned<WebGLRenderingContext> renderer(
        new WebGLRenderingContext(nullptr, WebGLRenderingContext::kRendererAttributes));
    // Sharing the GL context is the point of this part: on a context of its own, the renderer
    // could not disturb the page's vertex array and the checks below would prove nothing.
    ASSERT_EQ(renderer->getGLContext(), screen_);
    EXPECT_EQ(renderer->getParameter(GL_ELEMENT_ARRAY_BUFFER_BINDING).objectValue(), nullptr);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // Attribute 0 is switched off in the renderer's default array. If that reached the page's
    // array, the quad below would lose its positions and the blue pixel would not appear.
    renderer->disableVertexAttribArray(0);
    gl_->viewport(0, 0, 40, 20);
    gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "u_color"), 0, 0, 1, 1);
    // The page makes no bindVertexArray call after the renderer's work. The draw succeeds only if
    // gl_ brings back vao with its index buffer and pointers by itself.
    gl_->drawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(20, 10), rgba(0, 0, 255, 255));

    // Deleting the bound vertex array binds the default one.
    gl_->deleteVertexArray(vao.get());
    EXPECT_EQ(gl_->getParameter(kVertexArrayBinding).objectValue(), nullptr);
    EXPECT_FALSE(gl_->isVertexArray(vao.get()));
    // The Owned pointer still holds the object, so it can be passed in after deletion. Binding it
    // has to fail instead of reviving the deleted array.
    gl_->bindVertexArray(vao.get());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
}

} // namespace
} // namespace webgltest
