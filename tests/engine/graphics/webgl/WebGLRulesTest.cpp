// What WebGL 1 refuses or does differently from the GL ES driver underneath
// (llvmpipe answers as GL ES 3 and would take most of these): texture level
// rules, textures that sample as black, framebuffer completeness with
// WebGL's depth and stencil attachments, and feedback loops.
#include <functional>

#include "WebGLTestFixture.h"

using namespace nimbo;
using namespace webgltest;

namespace {

using Call = std::function<void(WebGLRenderingContext&)>;

} // namespace

// Each test puts a call that WebGL 1 refuses or treats in its own way to the context, then checks
// the context's error, and in some tests the pixels or GL's own state. The helpers leave what they
// create bound, so the calls that follow act on the object made last and the order of helper calls
// matters. Tables of cases run top to bottom in one context. Cases that share a texture rely on a
// refused call leaving it as it was.
class WebGLRulesTest : public WebGLApiTest {
protected:
    // The new texture stays bound to target on whichever unit is active, so a caller that wants it
    // on another unit has to call activeTexture first. It has no levels until something is
    // uploaded.
    Owned<WebGLTexture> boundTexture(GLenum target = GL_TEXTURE_2D) {
        Owned<WebGLTexture> t(gl_->newTexture());
        gl_->bindTexture(target, t.get());
        return t;
    }
    // The empty view means no pixel data: the level gets its size, format and type only. One
    // format serves as both internal format and format, because WebGL 1 requires the two to be
    // equal.
    void upload(GLenum target, GLint level, GLenum format, GLenum type, int w, int h) {
        gl_->texImage2DFromArray(target, level, static_cast<GLint>(format), w, h, 0, format, type,
                                 WebGLArrayView());
    }
    // Binding comes before the storage call because renderbufferStorage works on the bound
    // renderbuffer, and a name becomes a GL object only once bound. The renderbuffer is still
    // bound on return.
    Owned<WebGLRenderbuffer> renderbuffer(GLenum format, int w, int h) {
        Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
        gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
        gl_->renderbufferStorage(GL_RENDERBUFFER, format, w, h);
        return rb;
    }
    // Reading the error also clears it, so a check does not see what an earlier, already checked
    // call left behind.
    GLenum error() { return gl_->getError(); }
};

TEST_F(WebGLRulesTest, TextureCallsAnswerWebGLsErrors) {
    // The cube map and the 2D texture sit on separate binding points of the same unit, so both
    // stay bound for the table. The cube face case needs this one.
    Owned<WebGLTexture> cube = boundTexture(GL_TEXTURE_CUBE_MAP);
    Owned<WebGLTexture> tex = boundTexture();
    // 6 is not a power of two, which the mipmap case depends on, and the 6 x 4 size sets the
    // bounds for the sub-image cases.
    upload(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 6, 4);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // More than any sub-image here needs (2 x 2 RGBA takes 16 bytes), so a refusal cannot come
    // from too little data.
    std::uint8_t bytes[256] = {};
    struct Case {
        const char* what;
        GLenum expected;
        Call call;
    } cases[] = {
        {"level above 0 of a size that is not a power of two", GL_INVALID_VALUE,
         [](auto& gl) {
             // Levels above 0 are open only to power-of-two sizes in WebGL 1, and a width of 3
             // breaks that whatever level 0 holds.
             gl.texImage2DFromArray(GL_TEXTURE_2D, 1, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, {});
         }},
        {"format other than the internal format", GL_INVALID_OPERATION,
         [](auto& gl) {
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, {});
         }},
        {"type that does not suit the format", GL_INVALID_OPERATION,
         [](auto& gl) {
             // 5_6_5 packs three components and so pairs with RGB only. Both enums are known to
             // WebGL, hence INVALID_OPERATION and not INVALID_ENUM.
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, {});
         }},
        {"a type WebGL does not know", GL_INVALID_ENUM,
         [](auto& gl) { gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_BYTE, {}); }},
        {"a sized internal format", GL_INVALID_ENUM,
         [](auto& gl) {
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, 0x8058, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, {});
         }},
        {"a cube face that is not square", GL_INVALID_VALUE,
         [](auto& gl) {
             gl.texImage2DFromArray(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, 2, 1, 0, GL_RGBA,
                                    GL_UNSIGNED_BYTE, {});
         }},
        {"sub-image beyond the level", GL_INVALID_VALUE,
         [&](auto& gl) {
             // x 5 plus width 2 ends at 7, past the level's width of 6, while the row itself lies
             // inside.
             gl.texSubImage2DFromArray(GL_TEXTURE_2D, 0, 5, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                       WebGLArrayView(bytes, sizeof bytes));
         }},
        {"sub-image of a level never given", GL_INVALID_OPERATION,
         [&](auto& gl) {
             // Only level 0 was uploaded, so level 1 has no storage to write into.
             gl.texSubImage2DFromArray(GL_TEXTURE_2D, 1, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                       WebGLArrayView(bytes, sizeof bytes));
         }},
        {"sub-image of another type", GL_INVALID_OPERATION,
         [&](auto& gl) {
             // 4_4_4_4 does go with RGBA, so the pair is valid in itself. What is refused is the
             // mismatch with level 0, which was given as UNSIGNED_BYTE.
             gl.texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
                                       WebGLArrayView(bytes, sizeof bytes));
         }},
        {"mipmaps of a level 0 that is not a power of two", GL_INVALID_OPERATION,
         [](auto& gl) { gl.generateMipmap(GL_TEXTURE_2D); }},
        {"a parameter WebGL 1 does not have", GL_INVALID_ENUM,
         [](auto& gl) { gl.texParameteri(GL_TEXTURE_2D, 0x813A, 0); }}, // TEXTURE_MIN_LOD
        {"a wrap mode that is no wrap mode", GL_INVALID_ENUM,
         [](auto& gl) { gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_NEAREST); }},
        {"a 2D texture bound as a cube map", GL_INVALID_OPERATION,
         [&](auto& gl) { gl.bindTexture(GL_TEXTURE_CUBE_MAP, tex.get()); }},
    };
    // All cases work on the same bound textures. An upload that was wrongly accepted would replace
    // the 6 x 4 level and upset the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(*gl_);
        EXPECT_EQ(error(), c.expected);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "nothing reached GL";
    }
    // The texture is still the 6 x 4 RGBA one: a sub-image inside it is taken.
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 4, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE,
                                WebGLArrayView(bytes, sizeof bytes));
    // The rectangle from (4, 2) ends exactly at (6, 4), the far corner of the level. Had one of
    // the refused 2 x 2 uploads replaced it, this call would fail.
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// GL ES 3 samples a texture whose size is not a power of two with repeat or
// mipmaps, and a mipmapped one with a missing level as black only sometimes;
// WebGL 1 samples each as opaque black.
TEST_F(WebGLRulesTest, TexturesWebGLCannotSampleDrawAsOpaqueBlack) {
    Owned<WebGLProgram> prog = colorProgram(true);
    gl_->useProgram(prog.get());
    gl_->uniform4f(gl_->getUniformLocationByName(prog.get(), "u_color"), 1, 1, 1, 1);
    Owned<WebGLBuffer> buffer = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 40, 20);
    Owned<WebGLTexture> tex = boundTexture();
    // The 3 x 2 level takes the first 24 bytes, six red texels. Whichever texel is sampled is red,
    // so black can only come from the sampling rule.
    const std::uint8_t red[3 * 4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                         255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(red, sizeof red));
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The last case is the control: the same texture with parameters WebGL 1 accepts must show
    // red. Coming after the two black ones, it also shows that black is decided per draw and does
    // not stick to the texture.
    struct Case {
        const char* what;
        GLenum minFilter, wrap;
        Pixels expected;
    } cases[] = {
        {"3 x 2 with repeat", GL_NEAREST, GL_REPEAT, rgba(0, 0, 0, 255)},
        {"3 x 2 with mipmaps", GL_NEAREST_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, rgba(0, 0, 0, 255)},
        {"3 x 2 clamped, no mipmaps", GL_NEAREST, GL_CLAMP_TO_EDGE, rgba(255, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case sets the filter and both wrap modes, so nothing carries over from the case
        // before.
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(c.minFilter));
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(c.wrap));
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(c.wrap));
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(pixel(10, 10), c.expected);
        // The page's binding is back after the draw.
        EXPECT_EQ(gfxtest::getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(tex->name()));
    }
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGLRulesTest, FramebufferCompletenessFollowsWebGLsAttachmentRules) {
    if (!screen_->hasPackedDepthStencil())
        GTEST_SKIP() << "no DEPTH_STENCIL renderbuffers here";
    Owned<WebGLRenderbuffer> colour = renderbuffer(GL_RGBA4, 8, 8);
    Owned<WebGLRenderbuffer> depth = renderbuffer(GL_DEPTH_COMPONENT16, 8, 8);
    Owned<WebGLRenderbuffer> depthStencil = renderbuffer(0x84F9, 8, 8); // DEPTH_STENCIL
    // Same format as depth, so in the case of differing sizes only the 4 x 4 against 8 x 8 can be
    // the cause.
    Owned<WebGLRenderbuffer> small = renderbuffer(GL_DEPTH_COMPONENT16, 4, 4);
    // The helper left the renderbuffer made last bound, so this asks about small.
    EXPECT_EQ(gl_->getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT),
              GL_DEPTH_COMPONENT16);
    const GLenum kDepthStencil = WebGLRenderingContext::kDepthStencilAttachment;
    struct Case {
        const char* what;
        std::vector<std::pair<GLenum, WebGLRenderbuffer*>> attachments;
        GLenum status;
    } cases[] = {
        {"colour and depth",
         {{GL_COLOR_ATTACHMENT0, colour.get()}, {GL_DEPTH_ATTACHMENT, depth.get()}},
         GL_FRAMEBUFFER_COMPLETE},
        {"colour and depth-stencil",
         {{GL_COLOR_ATTACHMENT0, colour.get()}, {kDepthStencil, depthStencil.get()}},
         GL_FRAMEBUFFER_COMPLETE},
        {"depth-stencil storage at the depth point",
         {{GL_COLOR_ATTACHMENT0, colour.get()}, {GL_DEPTH_ATTACHMENT, depthStencil.get()}},
         GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"depth at the colour point",
         {{GL_COLOR_ATTACHMENT0, depth.get()}},
         GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"depth and depth-stencil both",
         {{GL_COLOR_ATTACHMENT0, colour.get()},
          {GL_DEPTH_ATTACHMENT, depth.get()},
          {kDepthStencil, depthStencil.get()}},
         GL_FRAMEBUFFER_UNSUPPORTED},
        {"sizes that differ",
         {{GL_COLOR_ATTACHMENT0, colour.get()}, {GL_DEPTH_ATTACHMENT, small.get()}},
         GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS},
        {"nothing attached", {}, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new framebuffer for each case, so no attachment from an earlier one remains.
        Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
        gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
        // DEPTH and DEPTH_STENCIL are separate points in WebGL: attaching the second does not
        // replace the first. With both held the framebuffer is UNSUPPORTED, even though each would
        // do alone.
        for (const auto& [point, rb] : c.attachments)
            gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, rb);
        EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), c.status);
        // A clear needs a complete framebuffer just as a draw does, so the status must also show
        // up as an error here, or as none when complete.
        gl_->clear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(error(), c.status == GL_FRAMEBUFFER_COMPLETE ? GLenum(GL_NO_ERROR)
                                                               : GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
        gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    }
    // A renderbuffer deleted while its framebuffer is not bound stays attached
    // there, with its storage.
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour.get());
    // The unbinding has to come before the delete: GL detaches a deleted renderbuffer from the
    // framebuffer that is bound at that moment, which would leave this one with nothing attached.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    gl_->deleteRenderbuffer(colour.get());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A copy or a draw that would read the very texture it writes is refused;
// the same texture merely left bound on a unit the program does not sample
// is not a loop.
TEST_F(WebGLRulesTest, FeedbackLoopsAreRefused) {
    Owned<WebGLTexture> target = boundTexture();
    upload(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4);
    // The default minification filter needs mipmaps, and this texture has level 0 only.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // The target is still bound on unit 0 and is also the colour attachment, so both copies would
    // read and write its level 0.
    gl_->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    gl_->copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

    Owned<WebGLProgram> textured = colorProgram(true);
    Owned<WebGLBuffer> buffer = quad(-1, -1, 1, 1);
    gl_->useProgram(textured.get());
    // u_tex has not been set, and a sampler uniform starts at 0 after linking, so the draw would
    // sample unit 0 while writing to the texture bound there.
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << "the sampler reads unit 0, the attachment";

    // The unit is switched before the new texture is bound, so it lands on unit 1 and the
    // attachment stays on unit 0.
    gl_->activeTexture(GL_TEXTURE1);
    Owned<WebGLTexture> other = boundTexture();
    upload(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4);
    // From here the program samples unit 1. The texture there lacks the mipmaps its default filter
    // asks for, but only the error is checked, not the pixels.
    gl_->uniform1i(gl_->getUniformLocationByName(textured.get(), "u_tex"), 1);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR)) << "unit 0 still holds the attachment, but nothing samples it";
    gl_->activeTexture(GL_TEXTURE0);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// Pixels a copy would take from outside the framebuffer are not read: the
// copied level holds zeros there, a copied sub-rectangle keeps what it had.
TEST_F(WebGLRulesTest, CopiesReadNothingOutsideTheFramebuffer) {
    // Full white is exact even with four bits a channel (15 of 15 reads back as 255), so the
    // comparisons below need no tolerance.
    Owned<WebGLRenderbuffer> colour = renderbuffer(GL_RGBA4, 4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour.get());
    gl_->clearColor(1, 1, 1, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    Owned<WebGLTexture> tex = boundTexture();
    // Reads level 0 of tex through a framebuffer of its own, then binds fbo again, because the
    // copies that follow take their pixels from the bound framebuffer.
    const auto levelPixels = [&](int w, int h) {
        Owned<WebGLFramebuffer> reader(gl_->newFramebuffer());
        gl_->bindFramebuffer(GL_FRAMEBUFFER, reader.get());
        gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex.get(), 0);
        Pixels px = read(0, 0, w, h);
        gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
        return px;
    };
    const Pixels white = rgba(255, 255, 255, 255), zero = rgba(0, 0, 0, 0), grey = rgba(9, 9, 9, 9);
    // Pixel i takes bytes 4i to 4i + 3. In a 2 x 2 result, index 1 is (1, 0), index 2 is (0, 1)
    // and index 3 is (1, 1).
    const auto at = [](const Pixels& px, int i) {
        return Pixels(px.begin() + i * 4, px.begin() + i * 4 + 4);
    };

    gl_->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 2, 2, 0); // only (3, 3) lies on the framebuffer
    Pixels px = levelPixels(2, 2);
    // Level pixel (0, 0) comes from (3, 3), the last pixel of the 4 x 4 framebuffer. The other
    // three would come from (4, 3), (3, 4) and (4, 4), all outside, and so hold zeros.
    EXPECT_EQ(at(px, 0), white);
    EXPECT_EQ(at(px, 1), zero);
    EXPECT_EQ(at(px, 2), zero);
    EXPECT_EQ(at(px, 3), zero);

    // Nines differ from both white and zero, so a pixel left alone can be told from one that was
    // copied or cleared. The 16 bytes fill 2 x 2 RGBA exactly.
    std::vector<std::uint8_t> fill(16, 9);
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(fill.data(), fill.size()));
    gl_->copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -1, -1, 2, 2); // only (0, 0) lies on it
    px = levelPixels(2, 2);
    // The source starts at (-1, -1), so level pixel (x, y) takes (x - 1, y - 1). Only (1, 1),
    // index 3, reaches a framebuffer pixel, and the others keep their nines.
    EXPECT_EQ(at(px, 0), grey);
    EXPECT_EQ(at(px, 1), grey);
    EXPECT_EQ(at(px, 2), grey);
    EXPECT_EQ(at(px, 3), white);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// New renderbuffer storage starts cleared (depth 1, so a first depth-tested
// draw passes), and taking a depth-stencil renderbuffer off again gives the
// depth point back its own renderbuffer in GL.
TEST_F(WebGLRulesTest, RenderbuffersStartClearedAndDepthAttachmentsComeBack) {
    if (!screen_->hasPackedDepthStencil())
        GTEST_SKIP() << "no DEPTH_STENCIL renderbuffers here";
    // Made without the helper, which would bind it.
    Owned<WebGLRenderbuffer> never(gl_->newRenderbuffer());
    Owned<WebGLRenderbuffer> colour = renderbuffer(GL_RGBA4, 4, 4);
    Owned<WebGLRenderbuffer> depth = renderbuffer(GL_DEPTH_COMPONENT16, 4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, never.get());
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << "a renderbuffer never bound is no GL object yet";
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.get());
    Owned<WebGLProgram> prog = colorProgram(false);
    Owned<WebGLBuffer> buffer = quad(-1, -1, 1, 1);
    gl_->useProgram(prog.get());
    gl_->uniform4f(gl_->getUniformLocationByName(prog.get(), "u_color"), 0, 1, 0, 1);
    gl_->viewport(0, 0, 4, 4);
    // The default LESS test puts z 0 at window depth 0.5: it passes against storage cleared to 1
    // and would fail against zeros.
    gl_->enable(GL_DEPTH_TEST);
    for (const char* step : {"fresh storage", "after a depth-stencil renderbuffer came and went"}) {
        SCOPED_TRACE(step);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4); // z 0 passes LESS against 1 only
        EXPECT_EQ(pixel(1, 1), rgba(0, 255, 0, 255));
        Owned<WebGLRenderbuffer> both = renderbuffer(0x84F9, 4, 4);
        gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, WebGLRenderingContext::kDepthStencilAttachment,
                                     GL_RENDERBUFFER, both.get());
        gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, WebGLRenderingContext::kDepthStencilAttachment,
                                     GL_RENDERBUFFER, nullptr);
        // 0 is no renderbuffer's name, so a query that wrote nothing could not match. GL itself is
        // asked, since its own depth attachment is what has to come back.
        GLint depthName = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthName);
        EXPECT_EQ(static_cast<GLuint>(depthName), depth->name());
        // The draw left 0.5 in the depth buffer, and a second quad at the same depth would fail
        // LESS. Clearing brings it back to 1 for the next pass.
        gl_->clear(GL_DEPTH_BUFFER_BIT);
        gl_->uniform4f(gl_->getUniformLocationByName(prog.get(), "u_color"), 0, 1, 0, 1);
    }
    gl_->disable(GL_DEPTH_TEST);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}
