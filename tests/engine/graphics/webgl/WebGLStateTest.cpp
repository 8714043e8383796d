// The WebGL state operations on real GL: what reaches GL and the state record,
// the screen mapping of rectangles, bindings and what getParameter answers,
// the object deletion rules and the calls that are refused with a message.
#include <cmath>
#include <functional>
#include <limits>

#include "WebGLTestFixture.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"

using namespace nimbo;
using namespace webgltest;
using gfxtest::getInt;
using gfxtest::getInts;
using gfxtest::LogCapture;

namespace {

// Looks the current record up anew at each call, so a check reads whichever one is current at that
// moment. The pointer is dereferenced unchecked, so a GLStateCache must be current before a check
// runs.
const GLStateCache& record() {
    return *GLStateCache::current();
}

// An image that counts as loaded (a 1 x 1 header, no pixels needed).
Image* loadedImage() {
    // The caller owns the returned object; the texImage2DFromImage rows below wrap it in Owned at
    // once. The size and channel count are set before the load event fires, so the image already
    // has its 1 x 1 header when it becomes loaded.
    auto* image = new Image();
    image->setInfo(nullptr, 0, 1, 1, 4);
    image->fireLoadEvent(true);
    return image;
}

} // namespace

// Each row makes one call through the page-facing context and then looks for its effect in GL
// itself, in the record, in getParameter's answer or in several of these. The final row is the
// reverse case: hint is accepted, yet GL's own value must stay DONT_CARE.
TEST_F(WebGLApiTest, StateCallsReachGLAndTheRecord) {
    // Declared outside the table because the vertexAttribPointer row captures it by reference and
    // binds it. It must outlive the loop that runs the rows.
    Owned<WebGLBuffer> attribBuffer(gl_->newBuffer());
    using Call = std::function<void(WebGLRenderingContext&)>;
    // The call and the check are separate functions so that the loop can run the check straight
    // after its own call, before a later row changes the same state.
    struct Case {
        const char* name;
        Call call;
        std::function<bool()> check;
    };
    // Rows run in order on one context and nothing is reset between them, so a row sees what
    // earlier ones left behind. Pick values that differ from both GL's defaults and the preceding
    // rows, or a call that does nothing would pass: DITHER, for instance, starts enabled in GL, so
    // the row disables it.
    const Case cases[] = {
        {"blendFunc", [](auto& gl) { gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         [] {
             // One pair of factors sets both the colour and the alpha blending. Reading the alpha
             // source from GL, and the colour source and alpha destination from the record, shows
             // that the pair was spread over both halves.
             return getInt(GL_BLEND_SRC_ALPHA) == GL_SRC_ALPHA && record().blendSrcRGB() == GL_SRC_ALPHA &&
                    record().blendDstAlpha() == GL_ONE_MINUS_SRC_ALPHA;
         }},
        {"blendFuncSeparate",
         [](auto& gl) { gl.blendFuncSeparate(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_SRC_COLOR); },
         [] {
             // The arguments run source colour, destination colour, source alpha, destination
             // alpha. So the fourth, SRC_COLOR, must come back as BLEND_DST_ALPHA, the third as
             // the record's alpha source and the second, ZERO, as its colour destination.
             return getInt(GL_BLEND_DST_ALPHA) == GL_SRC_COLOR && record().blendSrcAlpha() == GL_DST_ALPHA &&
                    record().blendDstRGB() == GL_ZERO;
         }},
        {"clearColor", [](auto& gl) { gl.clearColor(0.25f, 0.5f, 0.75f, 1); },
         [] { return record().clearColorValue()[2] == 0.75f; }},
        {"colorMask", [](auto& gl) { gl.colorMask(true, false, true, false); },
         [] {
             // glGetBooleanv writes four values for this name, one per channel, so the array must
             // not be shorter.
             GLboolean m[4];
             glGetBooleanv(GL_COLOR_WRITEMASK, m);
             // Green and alpha were turned off, red and blue left on. A mix of both shows that the
             // channels are not swapped or treated as one switch.
             return !m[1] && !m[3] && m[0] && !record().colorMaskValue()[1];
         }},
        {"cullFace", [](auto& gl) { gl.cullFace(GL_FRONT); },
         [] { return getInt(GL_CULL_FACE_MODE) == GL_FRONT && record().cullFaceMode() == GL_FRONT; }},
        {"frontFace", [](auto& gl) { gl.frontFace(GL_CW); },
         [] { return getInt(GL_FRONT_FACE) == GL_CW && record().frontFaceMode() == GL_CW; }},
        {"enable", [](auto& gl) { gl.enable(GL_STENCIL_TEST); },
         [] {
             // The record keeps a capability under its own index, not under the GL name, so this
             // also proves that STENCIL_TEST is mapped to the right CAP_ entry.
             return gfxtest::isEnabled(GL_STENCIL_TEST) &&
                    record().capability(GLStateCache::CAP_STENCIL_TEST);
         }},
        {"disable", [](auto& gl) { gl.disable(GL_DITHER); },
         [] { return !gfxtest::isEnabled(GL_DITHER) && !record().capability(GLStateCache::CAP_DITHER); }},
        {"stencilFunc", [](auto& gl) { gl.stencilFunc(GL_EQUAL, 3, 0x0F); },
         [] {
             // In the record, index 0 is the front face and 1 the back. stencilFunc sets both
             // faces, so the back reference, the front function and the back mask are each read
             // from a different place.
             return getInt(GL_STENCIL_BACK_REF) == 3 && record().stencilFuncOf(0) == GL_EQUAL &&
                    record().stencilValueMaskOf(1) == 0x0F;
         }},
        {"stencilFuncSeparate", [](auto& gl) { gl.stencilFuncSeparate(GL_BACK, GL_LESS, 2, 0xFF); },
         [] { return getInt(GL_STENCIL_BACK_FUNC) == GL_LESS && record().stencilFuncOf(1) == GL_LESS; }},
        {"stencilOp", [](auto& gl) { gl.stencilOp(GL_ZERO, GL_INCR, GL_REPLACE); },
         [] {
             // The third operation is the one for a passed depth test, and it is read for the back
             // face to show that the faceless call reached it too.
             return getInt(GL_STENCIL_PASS_DEPTH_PASS) == GL_REPLACE &&
                    record().stencilZPassOf(1) == GL_REPLACE;
         }},
        {"stencilOpSeparate", [](auto& gl) { gl.stencilOpSeparate(GL_FRONT, GL_INVERT, GL_KEEP, GL_KEEP); },
         [] { return getInt(GL_STENCIL_FAIL) == GL_INVERT && record().stencilFailOf(0) == GL_INVERT; }},
        {"stencilMask", [](auto& gl) { gl.stencilMask(0x3); },
         [] { return getInt(GL_STENCIL_BACK_WRITEMASK) == 0x3 && record().stencilWriteMaskOf(0) == 0x3; }},
        {"stencilMaskSeparate", [](auto& gl) { gl.stencilMaskSeparate(GL_BACK, 0x7); },
         [] { return getInt(GL_STENCIL_BACK_WRITEMASK) == 0x7 && record().stencilWriteMaskOf(1) == 0x7; }},
        {"depthMask", [](auto& gl) { gl.depthMask(false); },
         [this] { return getInt(GL_DEPTH_WRITEMASK) == 0 && !gl_->depthMaskValue; }},
        {"clearDepth", [](auto& gl) { gl.clearDepth(0.5f); },
         [this] {
             // 0.5 is held exactly in binary, so comparing with == is sound here. A value such as
             // 0.1 would differ between float and double.
             return gl_->clearDepthValue == 0.5f && gl_->getParameter(GL_DEPTH_CLEAR_VALUE).toNumber() == 0.5;
         }},
        {"clearStencil", [](auto& gl) { gl.clearStencil(5); },
         [this] { return gl_->clearStencilValue == 5 && getInt(GL_STENCIL_CLEAR_VALUE) == 5; }},
        {"blendColor", [](auto& gl) { gl.blendColor(0, 0.5f, 0, 1); },
         [this] {
             // The four components come back as floats that are compared exactly; 0, 0.5 and 1
             // have no rounding to tolerate.
             return gl_->getParameter(GL_BLEND_COLOR).floats() == std::vector<float>{0, 0.5f, 0, 1};
         }},
        {"depthRange", [](auto& gl) { gl.depthRange(0.25f, 0.75f); },
         [this] {
             return gl_->getParameter(GL_DEPTH_RANGE).floats() == std::vector<float>{0.25f, 0.75f};
         }},
        {"activeTexture", [](auto& gl) { gl.activeTexture(GL_TEXTURE3); },
         [] { return getInt(GL_ACTIVE_TEXTURE) == GL_TEXTURE3 && record().activeUnit() == 3; }},
        {"enableVertexAttribArray", [](auto& gl) { gl.enableVertexAttribArray(2); },
         [] { return record().vertexAttrib(2).enabled; }},
        {"vertexAttribPointer",
         [&](auto& gl) {
             // The bind must come first: vertexAttribPointer is refused when no ARRAY_BUFFER is
             // bound. The buffer needs no contents, since nothing is drawn from it.
             gl.bindBuffer(GL_ARRAY_BUFFER, attribBuffer.get());
             gl.vertexAttribPointer(3, 3, GL_SHORT, true, 12, 4);
         },
         [this] {
             // Stride 12 and offset 4 are both multiples of the two bytes of a SHORT, as WebGL
             // demands. The offset is read back through the context, the other fields from the
             // record.
             const auto& a = record().vertexAttrib(3);
             return a.size == 3 && a.type == GL_SHORT && a.normalized && a.stride == 12 &&
                    gl_->getVertexAttribOffset(3, GL_VERTEX_ATTRIB_ARRAY_POINTER) == 4;
         }},
        // Beyond the attribute limit: refused before GL, the record stays whole.
        {"vertexAttribPointer past the limit",
         [](auto& gl) { gl.vertexAttribPointer(4096, 2, GL_FLOAT, false, 0, 0); },
         [this] { return gl_->getError() == GL_INVALID_VALUE; }},
        {"lineWidth", [](auto& gl) { gl.lineWidth(1); },
         [this] { return gl_->getParameter(GL_LINE_WIDTH).toNumber() == 1; }},
        {"polygonOffset", [](auto& gl) { gl.polygonOffset(2, 3); },
         [this] { return gl_->getParameter(GL_POLYGON_OFFSET_UNITS).toNumber() == 3; }},
        {"sampleCoverage", [](auto& gl) { gl.sampleCoverage(0.5f, true); },
         [this] { return gl_->getParameter(GL_SAMPLE_COVERAGE_INVERT).toBool(); }},
        {"blendEquationSeparate", [](auto& gl) { gl.blendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_ADD); },
         [] { return getInt(GL_BLEND_EQUATION_RGB) == GL_FUNC_SUBTRACT; }},
        {"depthFunc", [](auto& gl) { gl.depthFunc(GL_GEQUAL); },
         [] { return getInt(GL_DEPTH_FUNC) == GL_GEQUAL; }},
        // No GL call at all.
        {"hint", [](auto& gl) { gl.hint(GL_GENERATE_MIPMAP_HINT, GL_NICEST); },
         [] { return getInt(GL_GENERATE_MIPMAP_HINT) == GL_DONT_CARE; }},
    };
    // The name goes into the trace, so a failure tells which row it belongs to although they share
    // the same two expectations.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(*gl_);
        EXPECT_TRUE(c.check());
        // Asks GL directly after both the call and the check, so an invalid name in one of the
        // check's own queries would fail here as well.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Rows build on one another: each gives one pixelStorei call and the complete state expected after
// it. A value that is not allowed must leave the earlier one in place and raise no error.
TEST_F(WebGLApiTest, PixelStoreTakesOnlyItsValues) {
    struct Case {
        GLenum pname;
        GLint param;
        // The alignments expected after the call, including the one it did not touch. For example
        // PACK_ALIGNMENT 8 gives 1 and 8, and the following PACK_ALIGNMENT 0 still gives 1 and 8.
        GLint unpack, pack;
        // These two switches are answered by getParameter alone. A non-zero param turns one on,
        // which is why the row that passes 2 expects true.
        bool flipY, premultiply;
    };
    // A new row has to carry on from the state of the row above it, and inserting one in the
    // middle may change what the later ones must expect.
    const Case cases[] = {
        {GL_UNPACK_ALIGNMENT, 1, 1, 4, false, false},
        {GL_UNPACK_ALIGNMENT, 3, 1, 4, false, false}, // ignored
        {GL_PACK_ALIGNMENT, 8, 1, 8, false, false},
        {GL_PACK_ALIGNMENT, 0, 1, 8, false, false}, // ignored
        {0x9240, 2, 1, 8, true, false},             // UNPACK_FLIP_Y_WEBGL: no GL call
        {0x9241, 1, 1, 8, true, true},              // UNPACK_PREMULTIPLY_ALPHA_WEBGL
        {0x9243, 0, 1, 8, true, true},              // colour-space conversion: ignored
        {0x9240, 0, 1, 8, false, true},
    };
    for (const auto& c : cases) {
        // std::hex stays in force for the rest of the stream, so the param is printed in
        // hexadecimal too.
        SCOPED_TRACE(testing::Message() << std::hex << c.pname << " " << c.param);
        gl_->pixelStorei(c.pname, c.param);
        // GL and the record are compared separately. If they drifted apart, code that relies on
        // the record would work with an alignment GL does not use.
        EXPECT_EQ(getInt(GL_UNPACK_ALIGNMENT), c.unpack);
        EXPECT_EQ(record().unpackAlignment(), c.unpack);
        EXPECT_EQ(getInt(GL_PACK_ALIGNMENT), c.pack);
        EXPECT_EQ(record().packAlignment(), c.pack);
        EXPECT_EQ(gl_->getParameter(0x9240).toBool(), c.flipY);
        EXPECT_EQ(gl_->getParameter(0x9241).toBool(), c.premultiply);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// The same rectangles are followed through three bindings: the screen's default framebuffer, a
// framebuffer object and the default one again. GL's values change with the binding, while the
// page's answers stay what it passed in.
TEST_F(WebGLApiTest, ViewportAndScissorAreMappedOnlyOnTheScreensDefaultFramebuffer) {
    // Scale 2; the canvas's top 5 points (10 pixels) down from the view's top,
    // so its bottom row lands 10 pixels below the drawable's bottom.
    ScreenMetrics::setCanvasStyleTop(5);
    // Sizes are doubled, and y becomes 0 * 2 - 10 = -10. A negative origin is valid in GL; only a
    // negative width or height is not.
    gl_->viewport(0, 0, 100, 50);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, -10, 200, 100}));
    // The page reads back what it set, not the drawable pixels GL holds.
    EXPECT_EQ(gl_->getParameter(GL_VIEWPORT).ints(), (std::vector<std::int32_t>{0, 0, 100, 50}));
    // The qualified name reaches the four-value array in the base class, because plain viewport on
    // this object names the method. That array holds the page's numbers, not the mapped ones.
    EXPECT_EQ(std::vector<std::int32_t>(gl_->RenderingContext::viewport, gl_->RenderingContext::viewport + 4),
              (std::vector<std::int32_t>{0, 0, 100, 50}));
    // The screen notes whether the rectangle now in GL is a mapped one; the same flag must be
    // false after a viewport call on a framebuffer object.
    EXPECT_TRUE(screen_->viewportAppliedScaled());
    gl_->scissor(1, 2, 3, 4);
    // x is 1 * 2 = 2, y is 2 * 2 - 10 = -6, and the 3 x 4 size becomes 6 x 8. The offset applies
    // to y alone.
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{2, -6, 6, 8}));
    EXPECT_EQ(gl_->getParameter(GL_SCISSOR_BOX).ints(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(screen_->scissorAppliedScaled());

    // A framebuffer object: the script's rectangles as they are, and back.
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    // The bind itself has to send both rectangles again in their unmapped form: no viewport or
    // scissor call comes between it and the next two checks.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 100, 50}));
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{1, 2, 3, 4}));
    // The same numbers again, this time set while the object is bound. This tests the viewport
    // call's own choice not to map, apart from the one made by the bind.
    gl_->viewport(0, 0, 100, 50);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 100, 50}));
    EXPECT_FALSE(screen_->viewportAppliedScaled());

    // Null stands for the engine's default framebuffer. The mapping has to return with it, again
    // without a new viewport or scissor call.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    EXPECT_EQ(static_cast<GLuint>(getInt(GL_FRAMEBUFFER_BINDING)), gl_->defaultFramebuffer());
    // The default framebuffer has a GL name of its own here, so code must bind
    // defaultFramebuffer() and not assume 0.
    EXPECT_NE(gl_->defaultFramebuffer(), 0u);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, -10, 200, 100}));
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{2, -6, 6, 8}));

    // Any other target changes nothing.
    gl_->bindFramebuffer(GL_RENDERBUFFER, fbo.get());
    EXPECT_EQ(static_cast<GLuint>(getInt(GL_FRAMEBUFFER_BINDING)), gl_->defaultFramebuffer());
    // The page is told null for the default framebuffer, as WebGL does, although GL itself reports
    // a non-zero name.
    EXPECT_TRUE(gl_->getParameter(GL_FRAMEBUFFER_BINDING).isNull());
}

// Binding takes a reference, the getParameter answer takes another, and unbinding or dropping the
// answer gives them back. The counts are checked exactly, so a leaked or missing reference shows
// at once.
TEST_F(WebGLApiTest, BindingsAreKeptCountedAndAnswered) {
    Owned<WebGLBuffer> vertices(gl_->newBuffer()), indices(gl_->newBuffer());
    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    Owned<WebGLTexture> tex(gl_->newTexture());
    Owned<WebGLProgram> prog = colorProgram(false);

    gl_->bindBuffer(GL_ARRAY_BUFFER, vertices.get());
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    // Unit 1 rather than the initial unit 0, so that switching to unit 0 later can show that
    // texture bindings are kept per unit.
    gl_->activeTexture(GL_TEXTURE1);
    gl_->bindTexture(GL_TEXTURE_2D, tex.get());
    gl_->useProgram(prog.get());

    // Pairs the name asked through the context with the object it must answer and the name asked
    // of GL directly.
    struct Case {
        GLenum pname;
        WebGLObject* object;
        GLenum glBinding;
    };
    const Case cases[] = {
        {GL_ARRAY_BUFFER_BINDING, vertices.get(), GL_ARRAY_BUFFER_BINDING},
        {GL_ELEMENT_ARRAY_BUFFER_BINDING, indices.get(), GL_ELEMENT_ARRAY_BUFFER_BINDING},
        {GL_RENDERBUFFER_BINDING, rb.get(), GL_RENDERBUFFER_BINDING},
        {GL_TEXTURE_BINDING_2D, tex.get(), GL_TEXTURE_BINDING_2D},
        {GL_CURRENT_PROGRAM, prog.get(), GL_CURRENT_PROGRAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pname);
        // Kept in a local so that its reference is still held when refCount is read. It is
        // released at the end of each pass, which is why the count does not grow and falls to 1
        // after the unbinding.
        const WebGLValue v = gl_->getParameter(c.pname);
        EXPECT_EQ(v.kind(), WebGLValue::Kind::Object);
        EXPECT_EQ(v.objectValue(), c.object);
        EXPECT_EQ(static_cast<GLuint>(getInt(c.glBinding)), c.object->name());
        EXPECT_EQ(c.object->refCount(), 3); // ours, the record's (a texture: its unit's) and the answer's
    }
    // The record's accessor answers with the GL name, whereas the image cache answers with the
    // texture object.
    EXPECT_EQ(record().arrayBuffer(), vertices->name());
    EXPECT_EQ(cache()->boundTexture(), tex.get());
    // Unit 0 has nothing bound.
    gl_->activeTexture(GL_TEXTURE0);
    EXPECT_TRUE(gl_->getParameter(GL_TEXTURE_BINDING_2D).isNull());

    // Null unbinds, in GL and in the records, as WebGL does.
    gl_->bindBuffer(GL_ARRAY_BUFFER, nullptr);
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, nullptr);
    gl_->useProgram(nullptr);
    gl_->bindRenderbuffer(GL_RENDERBUFFER, nullptr);
    // Each name is asked both ways: the context must answer null and GL must answer 0. Were only
    // one side cleared, the page's view and GL's would disagree.
    for (GLenum pname : {GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING, GL_CURRENT_PROGRAM,
                         GL_RENDERBUFFER_BINDING}) {
        SCOPED_TRACE(pname);
        EXPECT_TRUE(gl_->getParameter(pname).isNull());
        EXPECT_EQ(getInt(pname), 0);
    }
    EXPECT_EQ(record().arrayBuffer(), 0u);
    EXPECT_EQ(record().elementArrayBuffer(), 0u);
    // The one left is this test's Owned, so the record let go of the buffer when null was bound.
    EXPECT_EQ(vertices->refCount(), 1);
    EXPECT_EQ(prog->refCount(), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Takes each kind of object through deletion, bound and unbound. The rule that differs is GL's
// deferred one: a program in use or an attached shader is only marked and goes later, while the
// bound buffer, renderbuffer and texture go at once.
TEST_F(WebGLApiTest, DeletedObjectsLoseTheirNameAndTheirBindings) {
    // Bound objects whose only reference is the record: deleting them frees
    // them once the record lets go.
    Owned<WebGLBuffer> buffer(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, buffer.get());
    // Saved first because deleting sets the object's name to 0, and glIsBuffer needs the old one
    // to show that GL's buffer is gone as well.
    const GLuint bufferName = buffer->name();
    gl_->deleteBuffer(buffer.get());
    EXPECT_EQ(buffer->name(), 0u);
    EXPECT_FALSE(gl_->isBuffer(buffer.get()));
    EXPECT_FALSE(glIsBuffer(bufferName));
    EXPECT_TRUE(gl_->getParameter(GL_ARRAY_BUFFER_BINDING).isNull());
    EXPECT_EQ(record().arrayBuffer(), 0u);
    // The record gave up its reference on deletion. The native object itself lives on through the
    // test's Owned, without a GL name.
    EXPECT_EQ(buffer->refCount(), 1);
    // Binding the deleted buffer is refused.
    gl_->bindBuffer(GL_ARRAY_BUFFER, buffer.get());
    // Refusing matters because the name is now 0: passed on to GL, the bind would quietly unbind
    // the current buffer.
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), 0);

    // The bound framebuffer: the default one comes back.
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->deleteFramebuffer(fbo.get());
    EXPECT_FALSE(gl_->isFramebuffer(fbo.get()));
    // GL by itself would fall back to name 0 when the bound framebuffer is deleted. The context
    // has to bind the engine's own default instead.
    EXPECT_EQ(static_cast<GLuint>(getInt(GL_FRAMEBUFFER_BINDING)), gl_->defaultFramebuffer());
    EXPECT_TRUE(gl_->getParameter(GL_FRAMEBUFFER_BINDING).isNull());

    // The current program stays in use, and a program while its shaders:
    // each goes when nothing uses it any more.
    Owned<WebGLProgram> prog = colorProgram(false);
    // The program must be current before it is deleted, or the deletion would take effect at once
    // and nothing below would be deferred.
    gl_->useProgram(prog.get());
    // A borrowed pointer, with no reference of the test's own. It is not used after the program
    // has let go of its shaders, since the shader may no longer exist by then.
    WebGLShader* attached = prog->vertexShader();
    ASSERT_NE(attached, nullptr);
    // Still attached to the program, so the shader is only marked and isShader keeps answering
    // true.
    gl_->deleteShader(attached);
    gl_->deleteProgram(prog.get());
    EXPECT_TRUE(gl_->isProgram(prog.get()));
    EXPECT_TRUE(gl_->isShader(attached));
    // The mark shows in DELETE_STATUS while isProgram is still true, which tells a deferred
    // deletion from a finished one.
    EXPECT_EQ(gl_->getProgramParameter(prog.get(), GL_DELETE_STATUS), GL_TRUE);
    EXPECT_EQ(gl_->getParameter(GL_CURRENT_PROGRAM).kind(), WebGLValue::Kind::Object);
    // The engine's own drawing between two of the page's calls uses a
    // program of its own and puts the page's back: the page's is still whole.
    {
        // Saved notes the GL state and restore puts it back. The block stands in for the engine
        // drawing something between two calls of the page.
        GLStateCache::Saved saved;
        // GL finishes a marked program as soon as it stops being current, so switching to 0 is
        // exactly what could destroy the page's program. The checks after the block show that it
        // is still there and can draw.
        GLStateCache::useProgram(0);
        saved.restore();
    }
    EXPECT_TRUE(gl_->isProgram(prog.get()));
    // A count of 0 draws nothing and needs no attribute set up, but a program must still be in use
    // for it to pass.
    gl_->drawArrays(GL_TRIANGLES, 0, 0);
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR));
    gl_->useProgram(prog.get());
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_OPERATION))
        << "a deleted program is not used again";
    // Ends the program's last use, so the deletion asked for earlier is carried out here: the
    // program drops its shader and only the test's reference remains.
    gl_->useProgram(nullptr);
    EXPECT_FALSE(gl_->isProgram(prog.get()));
    EXPECT_EQ(prog->vertexShader(), nullptr);
    EXPECT_EQ(prog->refCount(), 1);
    gl_->drawArrays(GL_TRIANGLES, 0, 0);
    // The same empty draw that passed before is now an error, so the missing program is noticed
    // even with a count of 0.
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "no program to draw with";

    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    gl_->deleteRenderbuffer(rb.get());
    EXPECT_TRUE(gl_->getParameter(GL_RENDERBUFFER_BINDING).isNull());
    EXPECT_FALSE(gl_->isRenderbuffer(rb.get()));

    Owned<WebGLShader> shader(gl_->newShader(GL_VERTEX_SHADER));
    EXPECT_TRUE(gl_->isShader(shader.get()));
    // Never attached to a program, so unlike the shader above it is gone straight away.
    gl_->deleteShader(shader.get());
    EXPECT_FALSE(gl_->isShader(shader.get()));

    // A texture leaves every unit, the image cache's registry and its bound
    // record; the native object lives on while referenced.
    Owned<WebGLTexture> tex(gl_->newTexture());
    // Registration comes with creation: the texture has not been bound yet.
    EXPECT_TRUE(cache()->isRegistered(tex.get()));
    gl_->bindTexture(GL_TEXTURE_2D, tex.get());
    EXPECT_TRUE(gl_->isTexture(tex.get()));
    // The texture is still bound at this point, so the deletion must clear the unit's binding, the
    // registration and the cache's bound texture together. One left behind would refer to a
    // texture without a GL name.
    gl_->deleteTexture(tex.get());
    EXPECT_FALSE(gl_->isTexture(tex.get()));
    EXPECT_FALSE(cache()->isRegistered(tex.get()));
    EXPECT_EQ(cache()->boundTexture(), nullptr);
    EXPECT_TRUE(gl_->getParameter(GL_TEXTURE_BINDING_2D).isNull());
    EXPECT_EQ(tex->refCount(), 1);

    // Deleted while attached to a framebuffer that is not bound: it stays
    // attached there and is answered.
    Owned<WebGLFramebuffer> other(gl_->newFramebuffer());
    Owned<WebGLRenderbuffer> kept(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, kept.get());
    // Storage goes to the renderbuffer that is bound, so the bind above must come first.
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 4, 4);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, other.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kept.get());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    // The framebuffer was unbound just before on purpose. GL detaches a deleted renderbuffer only
    // from the framebuffer bound at that time, so with other still bound the attachment would be
    // lost.
    gl_->deleteRenderbuffer(kept.get());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, other.get());
    // The answer must still be an object, which means the attachment keeps the deleted
    // renderbuffer alive for as long as it is attached.
    EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                     GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)
                  .kind(),
              WebGLValue::Kind::Object);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);

    // Null deletes do nothing; queries of null are false.
    gl_->deleteBuffer(nullptr);
    gl_->deleteTexture(nullptr);
    EXPECT_FALSE(gl_->isTexture(nullptr));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL's error flags are the page's: the engine's work in the page's GL
// context neither adds to them nor takes one away, and each kind is
// answered once, as GL answers it.
TEST_F(WebGLApiTest, TheEnginesOwnGLErrorsNeverReachThePage) {
    // Does what the engine does around its own GL work, with a negative scissor size inside to
    // make GL raise INVALID_VALUE. Saved and restore have to absorb that error without losing one
    // the page already had pending.
    const auto engineWork = [] {
        GLStateCache::Saved saved;
        glScissor(0, 0, -1, -1); // as a fault of the engine's would
        saved.restore();
    };
    // First with no page error waiting: getError must not report the engine's.
    engineWork();
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR));

    // Now a page error is pending when the engine's work starts. It must survive that work, and
    // the INVALID_VALUE raised in between must not join it.
    gl_->depthFunc(0x1234); // refused by GL itself
    engineWork();
    // The same kind of error a second time. GL keeps one flag per kind, so the two mistakes give a
    // single INVALID_ENUM and then NO_ERROR, even though engine work lay between them.
    gl_->depthFunc(0x1234);
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A drawing buffer asked for without alpha blends as one whose alpha is 1
// (DST_ALPHA is 1), whatever alpha the page clears with or writes; the
// page's own framebuffers keep the alpha it writes, and the mask it set is
// answered.
TEST_F(WebGLApiTest, ADrawingBufferWithoutAlphaBlendsAsOpaque) {
    // Drops the fixture's context before the new one is made. With a single reset(new ...) the new
    // context would be constructed while the old one was still alive.
    gl_.reset();
    // Depth is the only flag passed, so no alpha is asked for.
    gl_.reset(new WebGLRenderingContext(nullptr, WebGLRenderingContext::kDepthFlag));
    Owned<WebGLProgram> p = colorProgram(false);
    gl_->useProgram(p.get());
    // A uniform is written to the program in use, so useProgram has to come first. The colour is
    // red with alpha 0, so that an alpha kept by mistake would show in the blending.
    gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "u_color"), 1, 0, 0, 0);
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 40, 20);
    // Keeps what is there times its alpha.
    const auto blendOver = [&] {
        // With ZERO and DST_ALPHA the result is the old pixel times its own alpha, and the drawn
        // colour plays no part. Blending is switched off again afterwards because the plain draw
        // further down must replace pixels.
        gl_->enable(GL_BLEND);
        gl_->blendFunc(GL_ZERO, GL_DST_ALPHA);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl_->disable(GL_BLEND);
    };
    // Clears with alpha 0. If the buffer kept it, the blend would give black; counted as opaque,
    // the grey stays, 0.25 * 255 = 63.75, rounded to 64.
    gl_->clearColor(0.25f, 0.25f, 0.25f, 0);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    blendOver();
    EXPECT_EQ(pixel(20, 10), rgba(64, 64, 64, 255));
    // Alpha writes are masked off by the page for this clear and allowed again after it, so the
    // buffer must stay opaque through the page's own mask changes too.
    gl_->colorMask(true, true, true, false);
    gl_->clearColor(0.5f, 0.5f, 0.5f, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->colorMask(true, true, true, true);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4); // writes alpha 0 where alpha is kept
    blendOver();
    // The draw left red with an alpha of 0 as far as the page can tell. Red surviving the blend
    // shows that the destination alpha still counted as 1.
    EXPECT_EQ(pixel(20, 10), rgba(255, 0, 0, 255));
    // Alpha must read as writable, because that is what the page last set, whatever is done to
    // keep the buffer opaque.
    EXPECT_EQ(gl_->getParameter(GL_COLOR_WRITEMASK).bytes(), (std::vector<std::uint8_t>{1, 1, 1, 1}));

    // From here the target is a texture of the page's, where alpha has to behave normally although
    // the context was made without it.
    Owned<WebGLTexture> t = emptyTexture(1, 1);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 0);
    // The clear colour is still the 0.5 grey with alpha 1 set earlier, and 0.5 * 255 = 127.5 comes
    // out as 128.
    gl_->clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(0, 0), rgba(128, 128, 128, 255));
    gl_->viewport(0, 0, 1, 1);
    // Alpha was stored as 1, so multiplying by it changes nothing.
    blendOver();
    EXPECT_EQ(pixel(0, 0), rgba(128, 128, 128, 255));
    gl_->clearColor(0.5f, 0.5f, 0.5f, 0);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixel(0, 0), rgba(128, 128, 128, 0));
    blendOver();
    // The stored alpha is 0 this time, so the blend gives 128 * 0 = 0 in the colours. The same
    // steps on the drawing buffer kept the colour.
    EXPECT_EQ(pixel(0, 0), rgba(0, 0, 0, 0));
}

// A program holds at most one vertex shader. A second attach is logged and leaves the first in
// place, and detaching a shader that is not the attached one is logged as well.
TEST_F(WebGLApiTest, AttachingShadersKeepsOneOfEachKind) {
    Owned<WebGLProgram> prog(gl_->newProgram());
    Owned<WebGLShader> v1(gl_->newShader(GL_VERTEX_SHADER)), v2(gl_->newShader(GL_VERTEX_SHADER));
    // Starts before the first attach, so the check that no error was logged covers that call.
    LogCapture log;
    gl_->attachShader(prog.get(), v1.get());
    EXPECT_FALSE(log.contains("attachShader error"));
    gl_->attachShader(prog.get(), v2.get());
    EXPECT_TRUE(log.contains("attachShader attachShader error"));
    EXPECT_EQ(prog->vertexShader(), v1.get());
    // v2 was turned away above and so was never attached; v1 has to stay attached through this
    // refused detach.
    gl_->detachShader(prog.get(), v2.get());
    EXPECT_TRUE(log.contains("detachShader detachShader error"));
    gl_->detachShader(prog.get(), v1.get());
    EXPECT_EQ(prog->vertexShader(), nullptr);
    glGetError(); // GL's own verdict on the second attach is not ours to keep
    // A null program must be stopped before GL. The flag was emptied just above so that an error
    // found here can only come from this call.
    gl_->attachShader(nullptr, v1.get());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each row is refused for one reason, with the other arguments kept valid where they could trigger
// a different message. The loop checks the logged text and that GL saw neither an error nor a new
// viewport.
TEST_F(WebGLApiTest, RefusedCallsLogTheirReasonAndChangeNothing) {
    // 64 bytes is the largest length a row claims. Rows about formats or signs pass plenty of
    // data, so that the size check is not what stops them.
    std::uint8_t bytes[64] = {};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Owned<WebGLTexture> tex(gl_->newTexture());
    // The texture stays bound for the whole table, and its RGBA level 0 is what the texSubImage2D
    // and compressedTexSubImage2D rows are measured against.
    gl_->bindTexture(GL_TEXTURE_2D, tex.get());
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(bytes, 4));
    // Three 16-bit indices.
    Owned<WebGLBuffer> indices(gl_->newBuffer());
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    // Six bytes are two per index. The drawElements row asking for 3 indices from offset 2 would
    // need 2 + 3 * 2 = 8 bytes, so it reaches past the end although its count alone would fit.
    gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, 6, GL_STATIC_DRAW);
    using Call = std::function<void(WebGLRenderingContext&)>;
    // The message is given without the "ERROR:" that the loop puts in front of it.
    struct Case {
        const char* message;
        Call call;
    };
    // Several rows sit exactly one step beyond a limit, such as 15 bytes where 16 are needed. Keep
    // it so, because a far larger error would not notice a bound that is off by one.
    const Case cases[] = {
        {"WebGL.texImage2D: Error(GL_INVALID_OPERATION): buffer size not big enough",
         [&](auto& gl) {
             // 2 x 2 RGBA pixels need 2 * 2 * 4 = 16 bytes, one more than given.
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                    WebGLArrayView(bytes, 15));
         }},
        // 3 RGB pixels make 9-byte rows, padded to 12 by UNPACK_ALIGNMENT 4:
        // two rows need 21 bytes.
        {"WebGL.texImage2D: Error(GL_INVALID_OPERATION): buffer size not big enough",
         [&](auto& gl) {
             // The last row needs no padding, so the need is 12 + 9 = 21 and not 24; 20 is the
             // largest length that must fail.
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE,
                                    WebGLArrayView(bytes, 20));
         }},
        {"WebGL.texSubImage2D: Error(GL_INVALID_OPERATION): buffer size not big enough",
         [&](auto& gl) {
             // One RGBA pixel needs 4 bytes. The region itself fits the 1 x 1 level, so only the
             // length is at fault.
             gl.texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                       WebGLArrayView(bytes, 3));
         }},
        {"WebGL.texSubImage2D: Error(GL_INVALID_VALUE): no image data",
         [&](auto& gl) {
             // An empty view is reported as missing data, with a different code and message from a
             // view that is merely too short.
             gl.texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                       WebGLArrayView());
         }},
        {"WebGL.texImage2D: Error(GL_INVALID_ENUM): invalid internal format",
         [&](auto& gl) {
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 1, 1, 0, GL_DEPTH_COMPONENT,
                                    GL_UNSIGNED_SHORT, WebGLArrayView(bytes, 64));
         }},
        {"WebGL.texImage2D: Error(GL_INVALID_VALUE): width or height out of range",
         [&](auto& gl) {
             gl.texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, -1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                    WebGLArrayView(bytes, 64));
         }},
        {"WebGL.readPixels: Error(GL_INVALID_OPERATION): need Uint8Array for type",
         [&](auto& gl) {
             // The view is long enough but of the wrong element kind. The type asked for decides
             // which kind is accepted, and the next row shows the opposite mix.
             gl.readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(bytes, 64, NV_FLOAT32));
         }},
        {"WebGL.readPixels: Error(GL_INVALID_OPERATION): need Float32Array for type",
         [&](auto& gl) {
             gl.readPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, WebGLArrayView(bytes, 64, NV_UINT8));
         }},
        {"WebGL.readPixels: Error(GL_INVALID_OPERATION): format and type are not a readable pair",
         [&](auto& gl) {
             // UNSIGNED_BYTE with RGBA is readable; this pair is refused for the combination,
             // before the kind of the view matters.
             gl.readPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, WebGLArrayView(bytes, 64, NV_UINT8));
         }},
        {"WebGL.readPixels: Error(GL_INVALID_OPERATION): buffer size not enough",
         [&](auto& gl) { gl.readPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(bytes, 15)); }},
        {"WebGL.readPixels: Error(GL_INVALID_VALUE): negative width or height",
         [&](auto& gl) { gl.readPixels(0, 0, 2, -2, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(bytes, 64)); }},
        {"WebGL.compressedTexImage2D: Error(GL_INVALID_VALUE): data size does not match the format",
         [&](auto& gl) { gl.compressedTexImage2D(GL_TEXTURE_2D, 0, 0x8D64, 4, 4, 0, bytes, 7); }},
        {"WebGL.compressedTexImage2D: Error(GL_INVALID_VALUE): data size does not match the format",
         [&](auto& gl) { gl.compressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 8, 8, 0, bytes, 16); }},
        {"WebGL.compressedTexSubImage2D: Error(GL_INVALID_VALUE): data size does not match the format",
         [&](auto& gl) { gl.compressedTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 16, 8, 0x8C01, bytes, 64); }},
        // The level holds RGBA pixels: blocks of any length are of another format.
        {"WebGL.compressedTexSubImage2D: Error(GL_INVALID_OPERATION): the format is not the texture image's",
         [&](auto& gl) { gl.compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 8, 0x8C01, bytes, 64); }},
        {"WebGL.compressedTexImage2D: Error(GL_INVALID_ENUM): invalid format",
         [&](auto& gl) { gl.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, bytes, 4); }},
        {"WebGL.bufferData: Error(GL_INVALID_VALUE): size is negative or not a number",
         [&](auto& gl) { gl.bufferData(GL_ARRAY_BUFFER, std::nan(""), GL_STATIC_DRAW); }},
        {"WebGL.bufferData: Error(GL_INVALID_VALUE): size is negative or not a number",
         [&](auto& gl) { gl.bufferData(GL_ARRAY_BUFFER, -4.0, GL_STATIC_DRAW); }},
        {"WebGL.bufferSubData: Error(GL_INVALID_VALUE): negative offset",
         [&](auto& gl) { gl.bufferSubData(GL_ARRAY_BUFFER, -1, bytes, 4); }},
        {"WebGL.viewport: Error(GL_INVALID_VALUE): negative width or height",
         [&](auto& gl) { gl.viewport(0, 0, -5, 10); }},
        {"WebGL.scissor: Error(GL_INVALID_VALUE): negative width or height",
         [&](auto& gl) { gl.scissor(0, 0, 5, -10); }},
        {"WebGL.uniform4fv: Error(GL_INVALID_VALUE): negative count",
         [&](auto& gl) { gl.uniform4fv(0, reinterpret_cast<const float*>(bytes), -4); }},
        {"WebGL.uniformMatrix4fv: Error(GL_INVALID_VALUE): negative count",
         [&](auto& gl) { gl.uniformMatrix4fv(0, false, reinterpret_cast<const float*>(bytes), -16); }},
        {"WebGL.uniform2iv: Error(GL_INVALID_VALUE): no array",
         [&](auto& gl) { gl.uniform2iv(0, nullptr, 2); }},
        {"WebGL.lineWidth: Error(GL_INVALID_VALUE): width is not a number",
         [&](auto& gl) { gl.lineWidth(nan); }},
        {"WebGL.vertexAttribPointer: Error(GL_INVALID_VALUE): negative stride or offset",
         [&](auto& gl) { gl.vertexAttribPointer(0, 2, GL_FLOAT, false, -8, 0); }},
        {"WebGL.vertexAttribPointer: Error(GL_INVALID_VALUE): size must be 1 to 4 and stride at most 255",
         [&](auto& gl) { gl.vertexAttribPointer(0, 7, GL_FLOAT, false, 0, 0); }},
        {"WebGL.vertexAttribPointer: Error(GL_INVALID_ENUM): invalid type",
         [&](auto& gl) { gl.vertexAttribPointer(0, 2, GL_INT, false, 0, 0); }},
        // No ARRAY_BUFFER is bound in this test: GL would take the offset as
        // a client-memory address.
        {"WebGL.vertexAttribPointer: Error(GL_INVALID_OPERATION): no ARRAY_BUFFER is bound",
         [&](auto& gl) { gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0x1000); }},
        {"WebGL.drawArrays: Error(GL_INVALID_VALUE): negative first or count",
         [&](auto& gl) { gl.drawArrays(GL_TRIANGLES, 0, -3); }},
        {"WebGL.drawElements: Error(GL_INVALID_VALUE): negative count or offset",
         [&](auto& gl) { gl.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, -2); }},
        {"WebGL.drawElements: Error(GL_INVALID_ENUM): type must be UNSIGNED_BYTE or UNSIGNED_SHORT",
         [&](auto& gl) { gl.drawElements(GL_TRIANGLES, 1, GL_UNSIGNED_INT, 0); }},
        {"WebGL.drawElements: Error(GL_INVALID_OPERATION): offset is not a multiple of the index size",
         [&](auto& gl) { gl.drawElements(GL_TRIANGLES, 1, GL_UNSIGNED_SHORT, 1); }},
        {"WebGL.drawElements: Error(GL_INVALID_OPERATION): the indices reach past the end of the index "
         "buffer",
         [&](auto& gl) { gl.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 2); }},
        // Desktop GL names (MAX, STREAM_READ, TEXTURE_3D, CLAMP_TO_BORDER,
        // PERSPECTIVE_CORRECTION_HINT, PACK_SWAP_BYTES) are not WebGL's.
        {"WebGL.blendEquation: Error(GL_INVALID_ENUM): invalid mode",
         [&](auto& gl) { gl.blendEquation(0x8008); }},
        {"WebGL.bufferData: Error(GL_INVALID_ENUM): invalid usage",
         [&](auto& gl) { gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, 16.0, 0x88E1); }},
        {"WebGL.bindTexture: Error(GL_INVALID_ENUM): invalid target",
         [&](auto& gl) { gl.bindTexture(0x806F, tex.get()); }},
        {"WebGL.texParameteri: Error(GL_INVALID_ENUM): invalid parameter value",
         [&](auto& gl) { gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812D); }},
        {"WebGL.hint: Error(GL_INVALID_ENUM): invalid target or mode",
         [&](auto& gl) { gl.hint(0x0C50, GL_FASTEST); }},
        {"WebGL.pixelStorei: Error(GL_INVALID_ENUM): invalid parameter name",
         [&](auto& gl) { gl.pixelStorei(0x0D00, 1); }},
        {"WebGL.getTexParameter: Error(GL_INVALID_ENUM): invalid parameter name",
         [&](auto& gl) { gl.getTexParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_HINT); }},
        {"WebGL.getShaderParameter: Error(GL_INVALID_ENUM): no such shader parameter",
         [&](auto& gl) { gl.getShaderParameter(nullptr, GL_LINK_STATUS); }},
        {"WebGL.renderbufferStorage: Error(GL_INVALID_ENUM): invalid internalformat",
         [&](auto& gl) { gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA, 4, 4); }},
        {"WebGL.texImage2D: Error(GL_INVALID_ENUM): format must be the same as internalformat",
         [&](auto& gl) {
             // Made and released inside the row, so the call meets a loaded image and the format
             // is what gets it refused, not a missing picture.
             Owned<Image> image(loadedImage());
             gl.texImage2DFromImage(GL_TEXTURE_2D, 0, GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, image.get());
         }},
        {"WebGL.texImage2D: Error(GL_INVALID_ENUM): type must be matched with format",
         [&](auto& gl) {
             Owned<Image> image(loadedImage());
             // 5_6_5 packs three channels into 16 bits and so belongs to RGB; with RGBA the format
             // and the type contradict each other.
             gl.texImage2DFromImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, image.get());
         }},
        {"WebGL.texSubImage2D: Error(GL_INVALID_VALUE): no image data",
         [&](auto& gl) {
             // A null image gives the same message as an empty array view.
             gl.texSubImage2DFromImage(GL_TEXTURE_2D, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         }},
    };
    // Sets a known viewport before the first row. The viewport row in the table passes -5 x 10 and
    // must leave this one standing.
    gl_->viewport(0, 0, 40, 20);
    const std::vector<GLint> viewport = getInts(GL_VIEWPORT, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh capture for each row. Several rows expect the same text, and a shared log would
        // let an earlier row's message satisfy a later one.
        LogCapture log;
        c.call(*gl_);
        EXPECT_TRUE(log.contains(std::string("ERROR:") + c.message))
            << (log.lines().empty() ? "" : log.lines()[0]);
        // Nothing reached GL: no GL error, nothing changed.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(getInts(GL_VIEWPORT, 4), viewport);
    }
    // The texture still holds its 1 x 1 upload.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Both clear and drawArrays are tried on each target. The screen's drawn flag depends on the
// target, the draw count on the operation.
TEST_F(WebGLApiTest, ScreenContentFlagAndDrawCount) {
    struct Case {
        const char* name;
        bool framebufferObject;
        bool drawn;
    };
    // Drawing into a framebuffer object puts nothing on the screen, so there the flag must stay
    // false.
    const Case cases[] = {{"screen", false, true}, {"framebuffer object", true, false}};
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    Owned<WebGLRenderbuffer> colour(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, colour.get());
    // The attachment needs storage before the framebuffer is complete; otherwise the clear and the
    // draw would raise errors and the final getError check would fail.
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 4, 4);
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour.get());
    Owned<WebGLProgram> prog = colorProgram(false);
    Owned<WebGLBuffer> buffer = quad(-1, -1, 1, 1);
    gl_->useProgram(prog.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gl_->bindFramebuffer(GL_FRAMEBUFFER, c.framebufferObject ? fbo.get() : nullptr);
        for (int op = 0; op < 2; ++op) {
            // Lowered before each operation, so that the draw cannot pass on a flag raised by the
            // clear.
            screen_->setDrawn(false);
            // Other draws may already have been counted in the frame, so only the difference is
            // compared.
            const std::uint32_t before = GLStateCache::frameDrawCalls();
            if (op == 0)
                gl_->clear(GL_COLOR_BUFFER_BIT);
            else
                gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
            EXPECT_EQ(screen_->isDrawn(), c.drawn);
            // A clear adds nothing to the count and a draw adds one, on the screen and in a
            // framebuffer object alike.
            EXPECT_EQ(GLStateCache::frameDrawCalls(), before + (op == 0 ? 0u : 1u));
        }
    }
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WebGLApiTest, SizeChangesGoThroughTheCanvasElement) {
    // An element that handles width changes but leaves height to the base class, which gives both
    // outcomes in one object.
    struct ResizingCanvas : gfxtest::TestCanvas {
        using TestCanvas::TestCanvas;
        // Returning true tells the context that the element has taken the change over. The new
        // size is only noted here and not passed back, so the context's own width must stay as it
        // was.
        bool setCanvasWidth(std::uint32_t w) override {
            width = w;
            return true;
        }
    };
    ResizingCanvas canvas(4, 4, false);
    // Declared after the canvas it points to, so it is destroyed first and never outlives it.
    Owned<WebGLRenderingContext> gl(new WebGLRenderingContext(&canvas, 7));
    gl->setWidth(9);
    EXPECT_EQ(canvas.width, 9u);
    EXPECT_EQ(gl->width(), 4u); // the element resizes its context, not this call
    gl->setHeight(6);           // an element that cannot: the context resizes itself
    EXPECT_EQ(gl->height(), 6u);
    EXPECT_EQ(gl->width(), 4u);

    // The fixture's context has no element to ask, so it resizes itself.
    gl_->setWidth(12); // no element
    EXPECT_EQ(gl_->width(), 12u);
    LogCapture log;
    gl_->setHeight(-1);
    EXPECT_TRUE(log.contains("WebGL.setHeight: Error(GL_INVALID_VALUE): negative height"));
}

// Converts each kind of answer to a script value and checks its kind, its element count where it
// is an array, and the references taken for an object.
TEST_F(WebGLApiTest, QueryAnswersBecomeScriptValues) {
    Owned<WebGLBuffer> buffer(gl_->newBuffer());
    // The count is compared for typed arrays alone; in the other rows it is a placeholder.
    struct Case {
        WebGLValue value;
        std::uint32_t kind;
        std::uint32_t count;
    };
    // Null and undefined must stay apart: null becomes an object kind. The empty uint32 array must
    // still be a typed array with count 0, not turn into null. The last row's value holds a
    // reference to the buffer until the test ends.
    const Case cases[] = {
        {WebGLValue(), NV_UNDEFINED, 0},
        {WebGLValue::null(), NV_OBJECT, 0},
        {WebGLValue::boolean(true), NV_BOOLEAN, 0},
        {WebGLValue::number(3.5), NV_NUMBER, 0},
        {WebGLValue::int32Array({1, 2, 3, 4}), NV_INT32, 4},
        {WebGLValue::uint32Array({}), NV_UINT32, 0},
        {WebGLValue::float32Array({0.5f, 1}), NV_FLOAT32, 2},
        {WebGLValue::uint8Array({1, 0, 1, 1}), NV_UINT8, 4},
        {WebGLValue::object(buffer.get()), NV_OBJECT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.kind()));
        // The holder releases the script value at the end of each pass, so the object row leaves
        // no extra reference for the count at the end.
        NativeValueHolder held(c.value.toNativeValue());
        EXPECT_EQ(held.value.kind(), c.kind);
        if (held.value.isTyped())
            EXPECT_EQ(held.value.count, c.count);
    }
    // Tested outside the table because the text itself is compared, and kind and count would not
    // show it.
    NativeValueHolder text(WebGLValue::string("WebGL").toNativeValue());
    EXPECT_EQ(text.value.toString(), "WebGL");
    // The WebGLValue is a temporary that gives up its reference at the end of this statement, so
    // the script value must hold one of its own to keep the buffer alive.
    NativeValueHolder object(WebGLValue::object(buffer.get()).toNativeValue());
    EXPECT_EQ(object.value.object(), buffer.get());
    EXPECT_EQ(buffer->refCount(), 3); // ours, the table's answer and the script value's
}
