// The WebGL 2 context on the real GL context underneath, where the
// conformance pages do not look: which shading language versions each
// version compiles, what WebGL 2 has in its core instead of extensions, and a
// GLSL ES 3.00 program drawing instances from a vertex array into two
// colour attachments.
#include <GLES3/gl3.h>
// After GL ES 3: WebGL 1's extension enums.
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>

#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"

namespace webgltest {
namespace {

// The fixture under the tests below: it trades the context its base made for a WebGL 2 one on the
// same screen, so a test can make a call through gl_ and then ask GL itself, by glGetIntegerv or
// glReadPixels, what came of it. The helpers bind what they make and leave it bound, so the order
// in which a test calls them is part of its set-up. Calls that only WebGL 2 has go through a cast
// of gl_, which holds as long as gl_ is not replaced.
class WebGL2Test : public WebGLApiTest {
protected:
    // The base goes first, since it makes the gl_ and screen_ used here. Tests that want a WebGL 1
    // context replace gl_ in the same two steps.
    void SetUp() override {
        WebGLApiTest::SetUp();
        // The WebGL 1 context lets the screen go first.
        gl_.reset();
        // Two resets, not one: in a single reset(new ...) the new context would be constructed
        // while the old one still existed and held the screen.
        gl_.reset(new WebGL2RenderingContext(nullptr, 7));
        // The tests mix calls on gl_ with raw GL calls, so both must reach one GL context. Were
        // this another context, the raw queries would answer for the wrong state, hence an ASSERT
        // and not an EXPECT.
        ASSERT_EQ(gl_->getGLContext(), screen_);
    }
    // Compiles the source as a shader of the given type and tells whether the context took it. It
    // is static and takes the context, so that one table of sources can be put to a WebGL 2
    // context and then to a WebGL 1 one. The shader is let go on return; the info log is not
    // looked at.
    static bool compiles(WebGLRenderingContext& gl, GLenum type, const std::string& source) {
        Owned<WebGLShader> s(gl.newShader(type));
        gl.shaderSource(s.get(), source);
        gl.compileShader(s.get());
        return gl.getShaderParameter(s.get(), GL_COMPILE_STATUS) == 1;
    }
    // A 1 x 1 RGBA texture attached to a framebuffer left bound, with the
    // viewport on it: where a probe draws for one pixel to read.
    struct Probe {
        // Held beside the framebuffer it is attached to, so both last as long as the Probe does.
        Owned<WebGLTexture> target;
        // Bound when probe() returns. Draws land in it until a test binds another framebuffer.
        Owned<WebGLFramebuffer> fbo;
    };
    // Makes the target and leaves it bound. The caller must keep the result in a named variable
    // even if it never reads it, as the tests do with `into`: a discarded Probe would drop its
    // texture and framebuffer before the first draw.
    Probe probe() {
        // Braces evaluate their entries from left to right, so the texture is made before the
        // framebuffer.
        Probe p{emptyTexture(1, 1), Owned<WebGLFramebuffer>(gl_->newFramebuffer())};
        gl_->bindFramebuffer(GL_FRAMEBUFFER, p.fbo.get());
        gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.target.get(), 0);
        // With a viewport of one pixel, a quad over the whole of clip space covers exactly the
        // pixel (0, 0) that the tests read.
        gl_->viewport(0, 0, 1, 1);
        return p;
    }
    // A program drawing what the 2D array of unit 0 samples to in the middle
    // of layer u_layer, level u_level.
    Owned<WebGLProgram> layerProgram() {
        // The sampler uniform is never set, so it keeps its initial 0, unit 0. The layer
        // coordinate is not normalized: 2.0 means layer 2. textureLod takes the level from u_level
        // instead of from derivatives, but a level above the base is reached only if the texture's
        // minifying filter uses mipmaps. sampler2DArray has no default precision in GLSL ES 3.00,
        // hence the precision statement.
        return program(
            "#version 300 es\nin vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
            "#version 300 es\nprecision mediump float; precision mediump sampler2DArray;\n"
            "uniform sampler2DArray u_layers; uniform float u_layer; uniform float u_level; out vec4 color;\n"
            "void main() { color = textureLod(u_layers, vec3(0.5, 0.5, u_layer), u_level); }");
    }
    // A program drawing what the 3D texture of unit 0 samples to in the
    // middle of the slice at depth u_z.
    Owned<WebGLProgram> volumeProgram() {
        // Unlike a layer, u_z is normalized: with nearest filtering slice floor(u_z * depth) is
        // read, so 0.75 in a volume of two slices gives 1.5 and thus slice 1. The coordinates are
        // the same for every fragment, so their derivatives are zero and the texture is magnified:
        // the base level is read, through the MAG filter.
        return program(
            "#version 300 es\nin vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
            "#version 300 es\nprecision mediump float; precision mediump sampler3D;\n"
            "uniform sampler3D u_volume; uniform float u_z; out vec4 color;\n"
            "void main() { color = texture(u_volume, vec3(0.5, 0.5, u_z)); }");
    }
};

// One table goes through both versions: first the WebGL 2 context of SetUp, then a WebGL 1 context
// that takes its place. A row says for each version whether the source must compile, so a
// directive accepted by the wrong version fails as surely as one refused by the right one.
TEST_F(WebGL2Test, EachVersionCompilesItsOwnShadingLanguages) {
    const struct {
        // Compiled as a vertex shader in both passes, and printed when an expectation fails. A
        // source without a #version directive is GLSL ES 1.00 in either version, which is why the
        // first row is true twice and the gl_VertexID row false twice.
        const char* source;
        // What each version must answer. The rows with true, true show that WebGL 2 still takes
        // the older language; no row is taken by WebGL 1 alone.
        bool webgl1, webgl2;
    } cases[] = {
        {"void main() { gl_Position = vec4(0.0); }", true, true},
        {"// a comment first\n#version 100\nvoid main() { gl_Position = vec4(0.0); }", true, true},
        {"#version 300 es\nvoid main() { gl_Position = vec4(0.0); }", false, true},
        {"#version 300 es\nin vec4 p; void main() { gl_Position = p; }", false, true},
        // GLSL ES 3.00's directive comes first, before any comment or line.
        {"/* the directive */ #version 300 es\nin vec4 p; void main() { gl_Position = p; }", false, false},
        {"\n#version 300 es\nin vec4 p; void main() { gl_Position = p; }", false, false},
        // The GL underneath takes these; WebGL takes neither.
        {"#version 310 es\nvoid main() { gl_Position = vec4(0.0); }", false, false},
        {"#version 320 es\nvoid main() { gl_Position = vec4(0.0); }", false, false},
        {"#version 300\nvoid main() { gl_Position = vec4(0.0); }", false, false},
        // GLSL ES 3.00 built-ins are not GLSL ES 1.00's.
        {"void main() { gl_Position = vec4(float(gl_VertexID)); }", false, false},
    };
    // Refers to the object gl_ owns, so it must not be used once gl_ is reset below.
    WebGL2RenderingContext& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    for (const auto& c : cases)
        EXPECT_EQ(compiles(gl2, GL_VERTEX_SHADER, c.source), c.webgl2) << c.source;
    // The WebGL 2 context has to be gone before its successor is made, as in SetUp. From here on
    // only *gl_ may be used, not gl2.
    gl_.reset();
    gl_.reset(new WebGLRenderingContext(nullptr, 7));
    for (const auto& c : cases)
        EXPECT_EQ(compiles(*gl_, GL_VERTEX_SHADER, c.source), c.webgl1) << c.source;
}

// Checks three sides of the core: the names that are extensions in WebGL 1 are neither listed nor
// given out, the limits and bindings they would bring answer without them, and the same queries
// are errors on a WebGL 1 context.
TEST_F(WebGL2Test, WhatWebGL1AddsByExtensionsIsTheCoreHere) {
    EXPECT_EQ(gl_->version(), 2);
    // rfind with position 0 can match only at the very start, so it gives 0 for a string with this
    // prefix and npos otherwise. What follows the bracket is left open, as it may differ with the
    // GL underneath.
    EXPECT_EQ(gl_->getParameter(GL_VERSION).text().rfind("WebGL 2.0 (", 0), 0u);
    EXPECT_EQ(gl_->getParameter(GL_SHADING_LANGUAGE_VERSION).text().rfind("WebGL GLSL ES 3.00 (", 0), 0u);
    // Taken once, before any getExtension call, and used for both lists of names below.
    const std::vector<std::string> offered = gl_->getSupportedExtensions();
    for (const char* core :
         {"ANGLE_instanced_arrays", "OES_vertex_array_object", "WEBGL_draw_buffers",
          "OES_standard_derivatives", "WEBGL_depth_texture", "EXT_frag_depth", "EXT_shader_texture_lod"}) {
        // The list and getExtension are checked apart: a name could be left out of the list and
        // still be given out on request.
        EXPECT_EQ(std::find(offered.begin(), offered.end(), core), offered.end()) << core;
        // A null result leaves no reference to drop, so the bare pointer is enough here; a
        // returned extension object would have to be released.
        EXPECT_EQ(gl_->getExtension(core), nullptr) << core;
    }
    for (const char* kept :
         {"WEBGL_lose_context", "WEBGL_debug_renderer_info", "EXT_texture_filter_anisotropic"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), kept), offered.end()) << kept;
    // Limits WebGL 1 does not name answer here, without an extension.
    EXPECT_GE(gl_->getParameter(GL_MAX_DRAW_BUFFERS).toNumber(), 4);
    // The bounds are the least values GL ES 3.0 allows an implementation, so they hold on any
    // conforming driver: 4 draw buffers, 256 texels along a side of a volume, and 2^24 - 1 =
    // 16777215 for an index.
    EXPECT_GE(gl_->getParameter(GL_MAX_3D_TEXTURE_SIZE).toNumber(), 256);
    EXPECT_GE(gl_->getParameter(GL_MAX_ELEMENT_INDEX).toNumber(), 16777215);
    // With no vertex array bound the answer is null, not the number 0 that GL would give for its
    // default one.
    EXPECT_TRUE(gl_->getParameter(GL_VERTEX_ARRAY_BINDING).isNull());
    // getError also clears what it reports, so this one covers the queries since the start of the
    // test and leaves a clean slate for the next.
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // A binding the context cannot make yet answers null, not GL's.
    EXPECT_TRUE(gl_->getParameter(GL_UNIFORM_BUFFER_BINDING).isNull());
    // A null by itself could also come from a refused enum. That no error is raised tells the two
    // apart.
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // The same names stay unknown to a WebGL 1 context.
    gl_.reset();
    // A new object under the same pointer: the errors checked below are this context's own.
    gl_.reset(new WebGLRenderingContext(nullptr, 7));
    // The value is ignored; it is the error of the query that counts. Each query is followed by
    // its own getError, because errors of the same kind would otherwise merge into one.
    gl_->getParameter(GL_MAX_3D_TEXTURE_SIZE);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    gl_->getParameter(GL_VERTEX_ARRAY_BINDING);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
}

// The draw takes its vertices from a vertex array object, places two instances by an attribute
// that advances once per instance, and writes two colour attachments at once. Reading the first
// attachment shows that both halves were covered, reading the second shows which instance covered
// which half.
TEST_F(WebGL2Test, InstancesFromAVertexArrayReachBothDrawBuffers) {
    Owned<WebGLTexture> t0 = emptyTexture(4, 4), t1 = emptyTexture(4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t0.get(), 0);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t1.get(), 0);
    // Checked before drawing, since an incomplete framebuffer would make the draw fail for a
    // reason that has nothing to do with instances.
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Entry i of the list takes the fragment output of location i. A new framebuffer object writes
    // attachment 0 alone, so without this call the shader's `second` would go nowhere and t1 would
    // stay as it was made.
    gl_->drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1});
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // Two instances, each the left or the right half; the second output
    // takes the instance's colour, the first a fixed one.
    Owned<WebGLProgram> p = program(
        "#version 300 es\nlayout(location = 0) in vec2 a_position; layout(location = 1) in vec2 a_uv;\n"
        "flat out int v_instance;\n"
        "void main() { v_instance = gl_InstanceID; gl_Position = vec4(a_position + a_uv, 0.0, 1.0); }",
        "#version 300 es\nprecision mediump float; flat in int v_instance;\n"
        "layout(location = 0) out vec4 first; layout(location = 1) out vec4 second;\n"
        "void main() { first = vec4(1.0, 0.0, 0.0, 1.0);\n"
        " second = v_instance == 0 ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0); }");
    // Both shader inputs have their locations fixed by layout qualifiers, 0 and 1, which the
    // attribute calls below use as plain numbers.
    gl_->useProgram(p.get());
    Owned<WebGLVertexArrayObject> vao(gl_->createVertexArray());
    // From here to the unbinding, the attribute calls are recorded in this vertex array and not in
    // the default one.
    gl_->bindVertexArray(vao.get());
    // A triangle strip over the left half of clip space: x from -1 to 0, y from -1 to 1.
    const float corners[] = {-1, -1, 0, -1, -1, 1, 0, 1};
    // One pair for each instance. Instance 0 adds (0, 0) and stays on the left; instance 1 adds
    // (1, 0), so the corner (-1, -1) becomes (0, -1) and the strip covers the right half.
    const float offsets[] = {0, 0, 1, 0};
    Owned<WebGLBuffer> cornerBuffer(gl_->newBuffer()), offsetBuffer(gl_->newBuffer());
    // vertexAttribPointer takes the buffer bound to ARRAY_BUFFER at the moment of the call, so
    // each buffer has to be bound before its own pointer is set. Binding the other one later does
    // not disturb the pointer already recorded.
    gl_->bindBuffer(GL_ARRAY_BUFFER, cornerBuffer.get());
    gl_->bufferData(GL_ARRAY_BUFFER, corners, sizeof corners, GL_STATIC_DRAW);
    gl_->enableVertexAttribArray(0);
    gl_->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    gl_->bindBuffer(GL_ARRAY_BUFFER, offsetBuffer.get());
    gl_->bufferData(GL_ARRAY_BUFFER, offsets, sizeof offsets, GL_STATIC_DRAW);
    gl_->enableVertexAttribArray(1);
    gl_->vertexAttribPointer(1, 2, GL_FLOAT, false, 0, 0);
    // Divisor 1 advances the attribute once per instance. With the default of 0 it would advance
    // with each vertex, and four vertices would want four pairs where the buffer holds two.
    gl_->vertexAttribDivisor(1, 1);
    // Unbound and bound again before the draw, so the draw depends on what the object recorded and
    // not on state that merely happened to be current.
    gl_->bindVertexArray(nullptr);

    gl_->viewport(0, 0, 4, 4);
    gl_->bindVertexArray(vao.get());
    EXPECT_EQ(gl_->getParameter(GL_VERTEX_ARRAY_BINDING).objectValue(), vao.get());
    // Four vertices for each of two instances; gl_InstanceID in the shader runs over 0 and 1.
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The first output is red for either instance, so opposite corners suffice to show that the
    // left and the right half were both drawn into attachment 0.
    EXPECT_EQ(pixel(0, 0), (Pixels{255, 0, 0, 255}));
    EXPECT_EQ(pixel(3, 3), (Pixels{255, 0, 0, 255}));
    // pixel() is used on colour attachment 0, so t1 is attached there in a framebuffer of its own
    // instead of changing the read buffer of the first.
    Owned<WebGLFramebuffer> reader(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, reader.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t1.get(), 0);
    // The target is 4 pixels wide, so x 0 and 1 belong to instance 0, green, and x 2 and 3 to
    // instance 1, blue.
    EXPECT_EQ(pixel(0, 2), (Pixels{0, 255, 0, 255}));
    EXPECT_EQ(pixel(3, 2), (Pixels{0, 0, 255, 255}));

    // Every attribute may advance per instance (WebGL 1's instancing wants
    // one per vertex).
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    // The vertex array is still bound, so this changes its attribute 0. Attribute 1 has divisor 1
    // already, which leaves no attribute that advances per vertex.
    gl_->vertexAttribDivisor(0, 1);
    // A strip of one vertex makes no triangle, so no pixel is checked: the point is that the draw
    // raises no error. Two instances read two entries of each buffer, which both buffers have.
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 1, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

// Range checks of getBufferSubData in elements of the view, then of copyBufferSubData in bytes.
// The source holds six 16-bit values, 12 bytes, which is the limit the cases work against.
TEST_F(WebGL2Test, BufferBytesReadBackAndCopiedWithinBothRanges) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const std::uint16_t values[] = {1, 2, 3, 4, 5, 6};
    Owned<WebGLBuffer> b(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, b.get());
    gl_->bufferData(GL_ARRAY_BUFFER, values, sizeof values, GL_STATIC_DRAW);
    // The source offset counts bytes, while dstOffset and length count elements of the view; a
    // length of 0 stands for the rest of the view from dstOffset. So {4, 1, 2} reads bytes 4 to 7,
    // the values 3 and 4, into elements 1 and 2 and gives {9, 3, 4, 9}.
    const struct {
        GLintptr srcByteOffset;
        // In the last row dstOffset 4 is the view's end and leaves nothing to fill, so the source
        // offset 12, the buffer's own end, is in range too. One element further, as with dstOffset
        // 5, is an error.
        std::uint64_t dstOffset, length;
        GLenum error;
        // The whole view after the call. In a refused case it is four nines: an error must not
        // leave a part of the bytes written.
        std::vector<std::uint16_t> after;
    } cases[] = {
        {0, 0, 0, GL_NO_ERROR, {1, 2, 3, 4}},       // the whole view
        {4, 1, 2, GL_NO_ERROR, {9, 3, 4, 9}},       // part of both
        {8, 0, 0, GL_INVALID_VALUE, {9, 9, 9, 9}},  // 8 bytes from 8 run past 12
        {0, 5, 0, GL_INVALID_VALUE, {9, 9, 9, 9}},  // past the view
        {0, 2, 3, GL_INVALID_VALUE, {9, 9, 9, 9}},  // the length runs past the view
        {-2, 0, 1, GL_INVALID_VALUE, {9, 9, 9, 9}}, // negative source offset
        {12, 4, 0, GL_NO_ERROR, {9, 9, 9, 9}},      // nothing, at both ends
    };
    for (const auto& c : cases) {
        // Made anew for each case and filled with 9, a value the buffer does not hold, so that
        // each element the call wrote stands out from those it left alone.
        std::vector<std::uint16_t> out(4, 9);
        // The view's size is given in bytes: 8 for four 16-bit elements.
        gl2.getBufferSubData(GL_ARRAY_BUFFER, c.srcByteOffset, WebGLArrayView(out.data(), 8, NV_UINT16),
                             c.dstOffset, c.length);
        EXPECT_EQ(gl_->getError(), c.error) << c.srcByteOffset << " " << c.dstOffset << " " << c.length;
        EXPECT_EQ(out, c.after) << c.srcByteOffset << " " << c.dstOffset << " " << c.length;
    }
    // Copies between two buffers, within both, never overlapping in one.
    Owned<WebGLBuffer> copy(gl_->newBuffer());
    gl_->bindBuffer(GL_COPY_WRITE_BUFFER, copy.get());
    // The number is a size: 8 bytes, which WebGL sets to zero. The first element of the result
    // below relies on that, since the copy does not reach it.
    gl_->bufferData(GL_COPY_WRITE_BUFFER, 8.0, GL_STATIC_COPY);
    // Six bytes from offset 6, the values 4, 5 and 6, go to offset 2, that is elements 1 to 3.
    // Both ranges end exactly at their buffers' ends, 12 and 8, which is allowed.
    gl2.copyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 6, 2, 6);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    std::vector<std::uint16_t> copied(4, 9);
    gl2.getBufferSubData(GL_COPY_WRITE_BUFFER, 0, WebGLArrayView(copied.data(), 8, NV_UINT16), 0, 0);
    EXPECT_EQ(copied, (std::vector<std::uint16_t>{0, 4, 5, 6}));
    // Bytes 8 to 13 are wanted of a source of 12. The destination range, 0 to 5, would fit.
    gl2.copyBufferSubData(GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, 8, 0, 6);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "past the source's end";
    // One buffer as source and destination: bytes 0 to 3 and 2 to 5 share two. Both ranges lie
    // inside the buffer, so the overlap is the only ground for the error.
    gl2.copyBufferSubData(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER, 0, 2, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "overlapping";
    // The ranges are not what fails here: a target without a buffer is an INVALID_OPERATION, where
    // a bad range is an INVALID_VALUE.
    gl2.copyBufferSubData(GL_ARRAY_BUFFER, GL_UNIFORM_BUFFER, 0, 0, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "nothing bound to UNIFORM_BUFFER";

    std::uint16_t one = 0;
    gl2.getBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, WebGLArrayView(&one, 2, NV_UINT16), 0, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "no index buffer";
    // The arguments are mode, start, end, count, type and offset, so start is 3 and end 2. No
    // index buffer is bound either, and still INVALID_VALUE must be the first error reported.
    gl2.drawRangeElements(GL_TRIANGLES, 3, 2, 3, GL_UNSIGNED_SHORT, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "end before start";
}

// The shader turns the uniforms into the four bytes of one pixel, so a value that lands in the
// wrong place, or an order of matrix elements that is mixed up, shows as a wrong colour.
TEST_F(WebGL2Test, UnsignedAndNonSquareMatrixUniformsReachTheShader) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLTexture> target = emptyTexture(1, 1);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
    // mat2x3 has two columns of three rows, so m[column][row] is value column * 3 + row of the
    // array when it is given by columns. The shader uses one element of each column.
    Owned<WebGLProgram> p = program(
        "#version 300 es\nin vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
        "#version 300 es\nprecision mediump float; uniform uvec2 u; uniform mat2x3 m; out vec4 color;\n"
        "void main() { color = vec4(float(u.x) / 255.0, float(u.y) / 255.0, m[1][2], m[0][1]); }");
    // Uniform setters work on the program in use, so this comes before them.
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 1, 1);
    // A uniform that the linker dropped as unused would give -1, and setting it would change
    // nothing without an error. Hence the two ASSERTs below; the shader uses both uniforms.
    const GLint u = gl_->getUniformLocationByName(p.get(), "u");
    const GLint m = gl_->getUniformLocationByName(p.get(), "m");
    ASSERT_GE(u, 0);
    ASSERT_GE(m, 0);
    // The shader divides by 255, so the numbers come back as the bytes 51 and 102.
    gl2.uniform2ui(u, 51, 102);
    // Column by column: m[1][2] is the sixth value, m[0][1] the second.
    const float columns[] = {0, 1, 0, 0, 0, 0.2f};
    // Index 5 holds 0.2, which is 51 of 255 and goes to blue; index 1 holds 1, which is 255 and
    // goes to alpha. The last argument is the count of floats, from which the number of matrices
    // follows.
    gl2.uniformMatrix2x3fv(m, false, columns, 6);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(0, 0), (Pixels{51, 102, 51, 255}));
    // Row by row (WebGL 2 takes transpose): m[0][1] is the third value.
    const float rows[] = {0, 0, 0.6f, 0, 0, 1};
    // Transposed, the array is three rows of two, so m[column][row] is value row * 2 + column:
    // m[1][2] is index 5, 1.0, or 255, and m[0][1] is index 2, 0.6, or 153. Read without the
    // transpose, index 1 would give an alpha of 0.
    gl2.uniformMatrix2x3fv(m, true, rows, 6);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(0, 0), (Pixels{51, 102, 255, 153}));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // A mat2x3 takes six floats and four are not a multiple of that, so the call is refused.
    gl2.uniformMatrix2x3fv(m, false, columns, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "not a whole matrix";
}

// The default framebuffer names its buffers COLOR, DEPTH and STENCIL, a framebuffer object names
// attachment points. Each set is an INVALID_ENUM in the other's place. No pixels are read:
// invalidated contents are undefined, so the errors are all there is to check.
TEST_F(WebGL2Test, InvalidationNamesOnlyAttachmentsTheFramebufferCanHave) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    const struct {
        // Whether the framebuffer object is bound for this case or the default framebuffer.
        bool object;
        GLenum target;
        // COLOR_ATTACHMENT0 + 31 is a proper attachment enum but lies past the number of
        // attachments the context has, so it gives INVALID_OPERATION and not INVALID_ENUM.
        std::vector<GLenum> attachments;
        GLenum error;
    } cases[] = {
        {false, GL_FRAMEBUFFER, {GL_COLOR, GL_DEPTH, GL_STENCIL}, GL_NO_ERROR},
        {false, GL_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0}, GL_INVALID_ENUM},
        {true, GL_DRAW_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT}, GL_NO_ERROR},
        {true, GL_READ_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0 + 31}, GL_INVALID_OPERATION},
        {true, GL_FRAMEBUFFER, {GL_COLOR}, GL_INVALID_ENUM},
        {true, GL_RENDERBUFFER, {GL_COLOR_ATTACHMENT0}, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        // GL_FRAMEBUFFER binds the draw and the read side together, so the cases that name
        // DRAW_FRAMEBUFFER or READ_FRAMEBUFFER reach the same object.
        gl_->bindFramebuffer(GL_FRAMEBUFFER, c.object ? fbo.get() : nullptr);
        gl2.invalidateFramebuffer(c.target, c.attachments);
        EXPECT_EQ(gl_->getError(), c.error) << c.object << " " << c.target << " " << c.attachments[0];
    }
    // The last case left the framebuffer object bound, for which this attachment is a valid name,
    // so the width of -1 is the only thing to refuse.
    gl2.invalidateSubFramebuffer(GL_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0}, 0, 0, -1, 1);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
}

// Walks through the checks of an upload: the triple of internal format, format and type, the kind
// of the array, the number of bytes, which formats take generated mipmaps, and then what immutable
// storage forbids.
TEST_F(WebGL2Test, UploadsTakeTheFormatsOfWebGL2sTables) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    // Each of the three arrays is 64 bytes, exactly a 2 x 2 image of the largest pixel in the
    // table, RGBA32UI with 16 bytes. None of the cases below can therefore fail for want of data.
    std::uint8_t bytes[64] = {};
    float floats[16] = {};
    std::uint32_t words[16] = {};
    // Views on the arrays above, not arrays of their own; the kind given with each is what the
    // type of the upload is checked against.
    const WebGLArrayView u8(bytes, sizeof bytes, NV_UINT8), f32(floats, sizeof floats, NV_FLOAT32),
        u32(words, sizeof words, NV_UINT32);
    // An enum that is unknown altogether is told apart by its place: INVALID_VALUE for an internal
    // format, INVALID_ENUM for a format or type. Enums that are known but do not go together are
    // INVALID_OPERATION.
    const struct {
        GLint internalFormat;
        GLenum format, type;
        // A pointer, so that cases can share the three views. They are declared before the table
        // and outlive it.
        const WebGLArrayView* view;
        GLenum error;
    } cases[] = {
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, &u8, GL_NO_ERROR},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &u8, GL_NO_ERROR},
        {GL_R8, GL_RED, GL_UNSIGNED_BYTE, &u8, GL_NO_ERROR},
        {GL_R32F, GL_RED, GL_FLOAT, &f32, GL_NO_ERROR},
        {GL_RGBA16F, GL_RGBA, GL_FLOAT, &f32, GL_NO_ERROR},
        {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, &u32, GL_NO_ERROR},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &u32, GL_NO_ERROR},
        {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, &u8, GL_NO_ERROR},
        {GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE, &u8, GL_INVALID_OPERATION}, // not the table's format
        {GL_R32F, GL_RED, GL_HALF_FLOAT, &u8, GL_INVALID_OPERATION},     // not the table's type
        {GL_R8, GL_RED, GL_UNSIGNED_BYTE, &f32, GL_INVALID_OPERATION},   // floats for bytes
        {0x1234, GL_RGBA, GL_UNSIGNED_BYTE, &u8, GL_INVALID_VALUE},
        {GL_RGBA8, 0x1234, GL_UNSIGNED_BYTE, &u8, GL_INVALID_ENUM},
        {GL_RGBA8, GL_RGBA, 0x1234, &u8, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        // Each accepted case defines level 0 of the same texture anew, possibly in another format,
        // which a texture without immutable storage allows.
        gl2.texImage2DView(GL_TEXTURE_2D, 0, c.internalFormat, 2, 2, 0, c.format, c.type, *c.view);
        EXPECT_EQ(gl_->getError(), c.error)
            << std::hex << c.internalFormat << " " << c.format << " " << c.type;
    }
    // Sizes that are not powers of two take mipmaps; the data must cover
    // every row.
    gl2.texImage2DView(GL_TEXTURE_2D, 1, GL_RGBA8, 3, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, u8);
    // 3 x 5 pixels of 4 bytes are 60 bytes, within the 64 there are. Rows of 12 bytes need no
    // padding at the default alignment of 4.
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA8, 5, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, u8);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "64 bytes for 100";
    // Integer and float formats take no generated mipmaps; 8-bit colour does.
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA32UI, 2, 2, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, u32);
    // The upload just before gave level 0 an integer format, and integers cannot be filtered into
    // a smaller level.
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, u8);
    // Level 0 is RGBA8 again, and 3 x 3 shows once more that the size need not be a power of two.
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // Immutable storage: levels beyond the size, unsized formats and any
    // later texImage are refused; texSubImage fills it.
    Owned<WebGLTexture> s(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, s.get());
    // A 4 x 4 image has three levels, of 4, 2 and 1 pixels, so a fourth is refused. The refusal
    // must leave the texture without storage, or the accepted call further down would fail.
    gl2.texStorage2D(GL_TEXTURE_2D, 4, GL_RGBA8, 4, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // GL_RGBA is a format without a size; storage has to be told the sized one.
    gl2.texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA, 4, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    gl2.texStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 4, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // Same size and format as level 0 already has, so the storage being immutable is the only
    // ground for the error.
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, u8);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    const std::uint8_t green[4] = {0, 255, 0, 255};
    // Level 2 is the last, a single pixel, and one pixel at (0, 0) fills it.
    gl2.texSubImage2DView(GL_TEXTURE_2D, 2, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(green, 4));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // Offset 1 plus width 1 is 2, past the level's single pixel.
    gl2.texSubImage2DView(GL_TEXTURE_2D, 2, 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(green, 4));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "level 2 is 1 x 1";
}

// Unpack settings, the pixel unpack buffer and the upload of layers and slices, judged by the
// pixels a shader reads from the textures. In the picture the pixels that must be skipped are all
// nines, so a wrong stride or skip shows at once. Along the way GL's own unpack state is queried,
// since the engine uploads through the same GL context.
TEST_F(WebGL2Test, VolumesAndLayersSampleThePixelsTheUnpackSettingsChoose) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    // A 2D array of three 1 x 1 layers from rows of a 3 x 3 picture: each
    // row is one image, its middle pixel the layer (skip 1 pixel, row length 3).
    const std::uint8_t picture[36] = {
        9, 9, 9, 9, 255, 0,   0,   255, 9, 9, 9, 9, //
        9, 9, 9, 9, 0,   255, 0,   255, 9, 9, 9, 9, //
        9, 9, 9, 9, 0,   0,   255, 255, 9, 9, 9, 9,
    };
    Owned<WebGLTexture> layers(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D_ARRAY, layers.get());
    EXPECT_EQ(gl_->getParameter(GL_TEXTURE_BINDING_2D_ARRAY).objectValue(), layers.get());
    gl2.texStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 1, 1, 3);
    // A row length of 3 pixels makes a stride of 12 bytes, and each image is one row high, so
    // image i starts at 12 * i. With one pixel skipped its pixel lies at 12 * i + 4: bytes 4, 16
    // and 28. The last ends at 32, which the 36 bytes cover.
    gl_->pixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    gl_->pixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    gl2.texSubImage3DView(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE,
                          WebGLArrayView(picture, sizeof picture));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The page still sees the setting it made, while the raw query below shows GL without it.
    EXPECT_EQ(gl_->getParameter(GL_UNPACK_ROW_LENGTH).toNumber(), 3);
    // The GL's own settings stay at their defaults for everybody else.
    GLint glRowLength = -1;
    // The variable starts at -1, so a query that wrote nothing could not pass for the default of
    // 0.
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &glRowLength);
    EXPECT_EQ(glRowLength, 0);
    // One byte short of the last image's last pixel.
    gl2.texSubImage3DView(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE,
                          WebGLArrayView(picture, 27));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // Both settings go back to 0 before the next call, because data too short for them would raise
    // the same INVALID_OPERATION that the immutable texture must raise.
    gl_->pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_->pixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl2.texImage3DView(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       WebGLArrayView(picture, 4));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "immutable";

    // The name is not used again, but it keeps the target texture and the framebuffer alive for
    // all the draws of this test.
    const Probe into = probe();
    Owned<WebGLProgram> p = layerProgram();
    gl_->useProgram(p.get());
    // Keeps the vertex buffer alive; the draws with the second program further down use the same
    // quad.
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    const GLint layer = gl_->getUniformLocationByName(p.get(), "u_layer");
    const Pixels expected[] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255)};
    // The layer coordinate takes whole numbers. Red, green and blue are the middle pixels of the
    // three rows, in order.
    for (int i = 0; i < 3; ++i) {
        gl_->uniform1f(layer, static_cast<float>(i));
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(pixel(0, 0), expected[i]) << "layer " << i;
    }

    // A 3D texture from a pixel unpack buffer, at an offset: its second
    // slice is the second pixel.
    Owned<WebGLBuffer> pixels(gl_->newBuffer());
    // A binding the context keeps for itself, as the raw query below finds nothing bound on GL.
    // The buffer holds the whole picture, 36 bytes.
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, pixels.get());
    gl_->bufferData(GL_PIXEL_UNPACK_BUFFER, picture, sizeof picture, GL_STATIC_DRAW);
    GLint glUnpackBuffer = -1;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &glUnpackBuffer);
    EXPECT_EQ(glUnpackBuffer, 0) << "bound on GL only while an upload reads it";
    Owned<WebGLTexture> volume(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_3D, volume.get());
    // Two slices of one pixel each from byte 16: the first slice is bytes 16 to 19, the green
    // pixel, the second bytes 20 to 23, the nines after it.
    gl2.texImage3DOffset(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 16);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // 32 + 8 bytes is 40, past the 36 of the buffer. This refusal and the next must leave the
    // volume as the call before made it, for the draw at the end samples it.
    gl2.texImage3DOffset(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 32);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "past the buffer's end";
    gl2.texImage3DView(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       WebGLArrayView(picture, 4));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "an array while a buffer is bound";
    // Unbound so that later uploads could come from memory again. The texture keeps its pixels:
    // they were copied when the upload was made.
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, nullptr);
    // A new texture's minifying filter wants mipmaps, and this volume has only level 0, so it
    // would be incomplete and sample black. The nearest filters also keep the two slices from
    // being blended.
    gl_->texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Owned<WebGLProgram> p3 = volumeProgram();
    gl_->useProgram(p3.get());
    // 0.75 * 2 slices is 1.5, the middle of slice 1.
    gl_->uniform1f(gl_->getUniformLocationByName(p3.get(), "u_z"), 0.75f);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(0, 0), rgba(9, 9, 9, 9)) << "the pixel after the offset's";
}

// Compressed uploads take their bytes from the pixel unpack buffer when
// given imageSize and an offset, checked against the buffer's size first,
// and refuse the other source for the binding there is.
TEST_F(WebGL2Test, CompressedUploadsReadThePixelUnpackBufferAtTheirOffset) {
    // Each source below is either a size with an offset, which means the unpack buffer, or a view,
    // which means memory. The test goes through every combination of source and binding for the 2D
    // call and then for the layered ones.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    using Source = WebGL2RenderingContext::CompressedSource;
    // Two 4 x 4 RGBA8 ETC2 blocks (alpha block, then colour block): all
    // zeros samples to dark and clear, the second to opaque yellow.
    const std::uint8_t blocks[32] = {0,    0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0,
                                     0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // The tests below compare with a tolerance of 2, because decoders may differ slightly in what
    // they make of the blocks; the two colours are far enough apart for that not to matter.
    const Pixels yellow = rgba(255, 255, 2, 255), clear = rgba(2, 2, 2, 0);
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Size and offset would be right for a 4 x 4 block image; it is only the buffer that is
    // wanting. The texture has no image after this.
    gl2.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, Source(16, 0));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "no pixel unpack buffer bound";

    Owned<WebGLBuffer> unpack(gl_->newBuffer());
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack.get());
    gl_->bufferData(GL_PIXEL_UNPACK_BUFFER, blocks, sizeof blocks, GL_STATIC_DRAW);
    // The buffer holds 32 bytes and a 4 x 4 image is one block of 16. Ranges past the end, 17 + 16
    // = 33 or 48 from 0, are INVALID_OPERATION; a negative number, or a size that is not the
    // level's, such as 15, is INVALID_VALUE.
    const struct {
        GLsizei imageSize;
        GLintptr offset;
        GLenum error;
    } refused[] = {
        {16, 17, GL_INVALID_OPERATION}, // past the buffer's end
        {48, 0, GL_INVALID_OPERATION},  {16, -1, GL_INVALID_VALUE},
        {-16, 0, GL_INVALID_VALUE},     {15, 0, GL_INVALID_VALUE}, // not the level's size
    };
    for (const auto& c : refused) {
        // All the refused calls name the same texture and level, which stays without an image
        // until the first accepted call below.
        gl2.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0,
                                 Source(c.imageSize, c.offset));
        EXPECT_EQ(gl_->getError(), c.error) << c.imageSize << " at " << c.offset;
    }
    // Only the first block, in memory. It is used again after the unpack buffer is unbound, where
    // the same kind of source is accepted.
    const WebGLArrayView memory(blocks, 16);
    gl2.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, Source(memory));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "an array while a buffer is bound";

    // Offset 16 is the second block, and 16 + 16 ends exactly at the buffer's end.
    gl2.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, Source(16, 16));
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    GLint glUnpackBuffer = -1;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &glUnpackBuffer);
    EXPECT_EQ(glUnpackBuffer, 0) << "bound on GL only while an upload reads it";
    EXPECT_TRUE(near(sampled(t.get()), yellow, 2)) << "the block at the offset";
    // The partial upload goes to whatever texture is bound on the target, so the right one is
    // named again after the sampling.
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    // A compressed image can be replaced only in whole blocks; here the single block is all of it,
    // so the colour must change from the second block's to the first's.
    gl2.compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, Source(16, 0));
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(near(sampled(t.get()), clear, 2)) << "the part replaced from offset 0";

    // The layered forms read the same way.
    Owned<WebGLExtensionObject> etc(gl_->getExtension("WEBGL_compressed_texture_etc"));
    ASSERT_NE(etc.get(), nullptr);
    Owned<WebGLTexture> layers(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D_ARRAY, layers.get());
    // Two layers of one block each take 32 bytes, all of the buffer.
    gl2.compressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 2, 0, Source(32, 0));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The numbers after the level are the offsets x, y and layer, then width, height and depth:
    // one block into layer 1. From 24 the 16 bytes would end at 40.
    gl2.compressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 1, GL_COMPRESSED_RGBA8_ETC2_EAC,
                                Source(16, 24));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "past the buffer's end";
    gl2.compressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 1, GL_COMPRESSED_RGBA8_ETC2_EAC,
                                Source(16, 0));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // With nothing bound the rule turns round: the view that was refused for the 2D image is now
    // the proper source.
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, nullptr);
    gl2.compressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 1, GL_COMPRESSED_RGBA8_ETC2_EAC,
                                Source(memory));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << "an array with no buffer bound";
    // ETC2's blocks are for 2D images and arrays: a volume takes none, as its storage takes none.
    Owned<WebGLTexture> volume(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_3D, volume.get());
    // One block of 16 bytes suits 4 x 4 x 1 and no unpack buffer is in the way, so what is refused
    // is the pairing of format and target.
    gl2.compressedTexImage3D(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 1, 0, Source(memory));
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
}

// Storage made without data reads as if zero blocks were uploaded, as WebGL
// has it: every level of an ASTC texture (and every layer of an array) as
// the decoder's error colour, where the GL alone left its decoded copy
// transparent black; other block formats as their zero blocks decode.
TEST_F(WebGL2Test, CompressedStorageReadsAsLevelsOfZeroBlocks) {
    // Three parts: the 2D formats level by level, an ASTC array level by level and layer by layer,
    // and BPTC in a volume. Extensions the GL lacks are passed over, so the later parts may end
    // the test early.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const Pixels magenta = rgba(255, 0, 255, 255), black = rgba(0, 0, 0, 255);
    // The colour in `zero` is what each pixel must read as when nothing was uploaded. The sizes
    // leave three levels in each case; 20 x 12 goes on as 10 x 6 and 5 x 3, none of which is a
    // whole number of 12 x 12 blocks in both directions.
    const struct {
        const char* extension;
        GLenum format;
        GLsizei width, height; // three levels
        Pixels zero;
    } cases[] = {
        {"WEBGL_compressed_texture_astc", 0x93D0, 16, 16, magenta}, // sRGB 4 x 4 blocks
        {"WEBGL_compressed_texture_astc", 0x93DD, 20, 12, magenta}, // sRGB 12 x 12, levels in part blocks
        {"WEBGL_compressed_texture_s3tc", 0x83F1, 16, 16, black},   // DXT1 RGBA: colour 0, opaque
        {"EXT_texture_compression_rgtc", 0x8DBB, 16, 8, black},
        {"EXT_texture_compression_bptc", 0x8E8C, 8, 8, rgba(0, 0, 0, 0)}, // mode 0's zero block
    };
    // Counts the formats really tested, so that a GL that offers none of them fails the test
    // instead of passing it with an empty loop.
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        // Asking for the extension is what enables its formats on this context; the object is held
        // for the length of the case.
        Owned<WebGLExtensionObject> extension(gl_->getExtension(c.extension));
        if (!extension)
            continue;
        ++checked;
        Owned<WebGLTexture> t(gl_->newTexture());
        gl_->bindTexture(GL_TEXTURE_2D, t.get());
        // Storage only, no upload follows: whatever is sampled below was put there by the context.
        gl2.texStorage2D(GL_TEXTURE_2D, 3, c.format, c.width, c.height);
        ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
        for (GLint level = 0; level < 3; ++level) {
            gl_->bindTexture(GL_TEXTURE_2D, t.get());
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            // The minifying filter takes no mipmaps, so the base level is the one level sampled.
            // Moving the base from 0 to 2 therefore reads each level in turn.
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
            EXPECT_EQ(sampled(t.get()), c.zero) << "level " << level;
        }
    }
    EXPECT_GE(checked, 1) << "the GL offers none of the formats";

    // The layers of an array, each level of them.
    Owned<WebGLExtensionObject> astc(gl_->getExtension("WEBGL_compressed_texture_astc"));
    // Without ASTC the rest is left out, the BPTC volume included.
    if (!astc)
        return;
    Owned<WebGLTexture> layers(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D_ARRAY, layers.get());
    // Two levels, 10 x 10 and 5 x 5, which are four blocks and one block for each of the three
    // layers.
    gl2.texStorage3D(GL_TEXTURE_2D_ARRAY, 2, 0x93D2, 10, 10, 3); // sRGB 5 x 5 blocks
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // Holds the target for the draws that follow, the volume's included.
    const Probe into = probe();
    Owned<WebGLProgram> p = layerProgram();
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    // Needed for u_level to have an effect: with a filter without mipmaps, textureLod would read
    // the base level whatever level it is given, and level 1 would go unchecked.
    gl_->texParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    for (int level = 0; level < 2; ++level)
        for (int layer = 0; layer < 3; ++layer) {
            // Both uniforms are set for each draw, so each of the six pairs of level and layer is
            // read by itself.
            gl_->uniform1f(gl_->getUniformLocationByName(p.get(), "u_layer"), static_cast<float>(layer));
            gl_->uniform1f(gl_->getUniformLocationByName(p.get(), "u_level"), static_cast<float>(level));
            gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
            EXPECT_EQ(pixel(0, 0), magenta) << "level " << level << ", layer " << layer;
        }

    // BPTC's blocks fill volumes slice by slice; RGTC's fill none.
    Owned<WebGLExtensionObject> bptc(gl_->getExtension("EXT_texture_compression_bptc"));
    Owned<WebGLExtensionObject> rgtc(gl_->getExtension("EXT_texture_compression_rgtc"));
    // Both are needed: one for the volume that is accepted, the other for the one refused at the
    // end.
    if (!bptc || !rgtc)
        return;
    Owned<WebGLTexture> volume(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_3D, volume.get());
    // Two levels, 8 x 8 x 4 and 4 x 4 x 2. A slice of level 0 is four blocks of 4 x 4, 64 bytes.
    gl2.texStorage3D(GL_TEXTURE_3D, 2, 0x8E8C, 8, 8, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << "the storage and its zero blocks";
    // Mode 6, opaque red with the p-bit set: the last slice's four blocks.
    std::uint8_t red[64];
    // The same block four times fills one slice of 8 x 8.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t block[16] = {0xC0, 0xFF, 0x1F, 0, 0, 0, 0xFE, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(red + 16 * i, block, sizeof block);
    }
    const WebGLArrayView redSlice(red, sizeof red);
    // Offset 3 in depth and a depth of 1: the last of the four slices alone. The other three must
    // keep their zero blocks, which the draw at the lower depth checks.
    gl2.compressedTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 3, 8, 8, 1, 0x8E8C,
                                WebGL2RenderingContext::CompressedSource(redSlice));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // No mipmaps for the minifying filter and nearest for both, so a draw reads one slice of level
    // 0 and never a blend of a red slice with an empty one.
    gl_->texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Owned<WebGLProgram> slices = volumeProgram();
    gl_->useProgram(slices.get());
    // With four slices, 0.875 * 4 is 3.5, the middle of the last slice, and 0.125 * 4 is 0.5, the
    // middle of the first.
    const struct {
        float z;
        Pixels colour;
    } depths[] = {{0.875f, rgba(255, 1, 1, 255)}, {0.125f, rgba(0, 0, 0, 0)}};
    for (const auto& at : depths) {
        gl_->uniform1f(gl_->getUniformLocationByName(slices.get(), "u_z"), at.z);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(pixel(0, 0), at.colour) << "at depth " << at.z;
    }
    Owned<WebGLTexture> refused(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_3D, refused.get());
    // A texture of its own, as the other already has immutable storage and would give the same
    // error for that.
    gl2.texStorage3D(GL_TEXTURE_3D, 1, 0x8DBB, 4, 4, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // Takes the probe's framebuffer off the binding before `into` lets go of it.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
}

// Follows one sampler through its life: made, given parameters, bound over a texture that is
// complete by itself, then deleted while still bound. The same texture is sampled at each stage,
// and only the sampler accounts for the change from red to black and back.
TEST_F(WebGL2Test, SamplersOverrideTheTexturesOwnSampling) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    // Level 0 only, the texture's own filter without mipmaps: complete.
    const std::uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       WebGLArrayView(red, 16));
    // A texture's default minifying filter wants mipmaps. Without this line the texture would be
    // black by itself and the sampler's effect could not be seen.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(sampled(t.get()), rgba(255, 0, 0, 255));

    Owned<WebGLSampler> s(gl2.createSampler());
    EXPECT_FALSE(gl2.isSampler(nullptr));
    EXPECT_TRUE(gl2.isSampler(s.get()));
    // Chosen to need what the texture lacks: it has level 0 of 2 x 2 but no level of 1 x 1.
    gl2.samplerParameteri(s.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    // LINEAR is a filter and no wrap mode, so it is refused. The minifying filter set just before
    // must be unaffected, as the query below confirms.
    gl2.samplerParameteri(s.get(), GL_TEXTURE_WRAP_S, GL_LINEAR);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    // 3.5 is exact in binary, so the value read back can be compared for equality.
    gl2.samplerParameterf(s.get(), GL_TEXTURE_MAX_LOD, 3.5f);
    EXPECT_EQ(gl2.getSamplerParameter(s.get(), GL_TEXTURE_MIN_FILTER).toNumber(), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(gl2.getSamplerParameter(s.get(), GL_TEXTURE_MAX_LOD).toNumber(), 3.5);
    // On unit 0 its filter asks for mipmaps the texture lacks: black.
    gl2.bindSampler(0, s.get());
    EXPECT_EQ(gl_->getParameter(GL_SAMPLER_BINDING).objectValue(), s.get());
    EXPECT_EQ(sampled(t.get()), rgba(0, 0, 0, 255));
    // A unit far beyond those there are. The sampler on unit 0 stays bound, as the deletion below
    // relies on.
    gl2.bindSampler(1u << 20, s.get());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
    // Deleting it unbinds it.
    gl2.deleteSampler(s.get());
    EXPECT_EQ(gl_->getParameter(GL_SAMPLER_BINDING).objectValue(), nullptr);
    EXPECT_FALSE(gl2.isSampler(s.get()));
    // With the unit free of a sampler the texture's own filter decides again, and it is complete.
    EXPECT_EQ(sampled(t.get()), rgba(255, 0, 0, 255));
    // A deleted sampler cannot be bound again; the binding on unit 0 stays empty.
    gl2.bindSampler(0, s.get());
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
}

// 32-bit float texels filtered linearly (by the texture's filters or by a
// sampler's, which override them) sample as opaque black until the page
// enables OES_texture_float_linear, though the driver filters them; a 2D
// array is judged like a 2D texture.
TEST_F(WebGL2Test, LinearlyFilteredFloat32TexturesSampleBlackUntilTheirExtension) {
    // The texture and the sampler take turns at having the linear filter, to show that the
    // sampler's decides where one is bound. At the end the extension is enabled and the same
    // textures, not uploaded again, show their colour.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const float texel[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    // The bytes of the texel: 0.5 * 255 is 127.5, taken as 128, and 0.25 * 255 is 63.75, taken as
    // 64.
    const Pixels colour = rgba(255, 128, 64, 255), black = rgba(0, 0, 0, 255);
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT,
                       WebGLArrayView(texel, 16, NV_FLOAT32));
    // The minifying filter is nearest now, which leaves the default magnifying filter as the only
    // linear one.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(near(sampled(t.get()), black, 0)) << "the default LINEAR magnification";
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Tolerance 1 for the colour: 0.5 and 0.25 round either way into bytes.
    EXPECT_TRUE(near(sampled(t.get()), colour, 1));

    Owned<WebGLSampler> s(gl2.createSampler());
    gl2.samplerParameteri(s.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The texture is nearest in both filters at this point, so black can come only from the
    // sampler.
    gl2.samplerParameteri(s.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl2.bindSampler(0, s.get());
    EXPECT_TRUE(near(sampled(t.get()), black, 0)) << "the sampler's LINEAR";
    gl2.samplerParameteri(s.get(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The other way round: the texture is linear and the sampler nearest, so the colour must show.
    // The texture keeps this filter, and the last check of the test depends on it.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    EXPECT_TRUE(near(sampled(t.get()), colour, 1)) << "the sampler's NEAREST over the texture's LINEAR";
    // The unit is freed, or the nearest sampler would also override the 2D array's filters below.
    gl2.bindSampler(0, nullptr);

    Owned<WebGLTexture> layers(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D_ARRAY, layers.get());
    gl2.texImage3DView(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA32F, 1, 1, 1, 0, GL_RGBA, GL_FLOAT,
                       WebGLArrayView(texel, 16, NV_FLOAT32));
    // LINEAR needs no mipmaps, so the single level makes a complete texture. What turns it black
    // is the filtering of 32-bit floats and nothing else.
    gl_->texParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    Owned<WebGLTexture> target = emptyTexture(1, 1);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
    Owned<WebGLProgram> p = program(
        "#version 300 es\nin vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
        "#version 300 es\nprecision mediump float; precision mediump sampler2DArray;\n"
        "uniform sampler2DArray u_layers; out vec4 color;\n"
        "void main() { color = texture(u_layers, vec3(0.5, 0.5, 0.0)); }");
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 1, 1);
    // Draws with the program, quad and framebuffer bound above and reads the pixel back, so it can
    // be called again after the extension is enabled without any set-up between.
    const auto drawLayers = [&] {
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return pixel(0, 0);
    };
    EXPECT_TRUE(near(drawLayers(), black, 0)) << "the 2D array";

    // Enabled, every one is filtered.
    Owned<WebGLExtensionObject> linear(gl_->getExtension("OES_texture_float_linear"));
    ASSERT_TRUE(linear);
    EXPECT_TRUE(near(drawLayers(), colour, 1)) << "the 2D array";
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    // The texture is still linear from the sampler checks, and no sampler is bound. With a single
    // texel, filtering gives the texel itself.
    EXPECT_TRUE(near(sampled(t.get()), colour, 1));
}

// Anisotropic filtering, once its extension is enabled, is a parameter of
// every texture target WebGL 2 has (the 3D and 2D array ones too: a page's
// shadow cascades or morph targets set it there) and of samplers; before,
// each name is unknown.
TEST_F(WebGL2Test, AnisotropyIsAParameterOfEveryTargetAndOfSamplersOnceEnabled) {
    // The loop goes from disabled to enabled, an order that cannot be turned round, as an
    // extension stays enabled on its context once it has been asked for.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const GLenum anisotropy = WebGLRenderingContext::kTextureMaxAnisotropy;
    const GLenum targets[] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY};
    // One sampler for both passes. Its parameter must be refused in the first and taken in the
    // second.
    Owned<WebGLSampler> s(gl2.createSampler());
    for (bool enabled : {false, true}) {
        if (enabled) {
            WebGLExtensionObject* e = gl_->getExtension("EXT_texture_filter_anisotropic");
            ASSERT_NE(e, nullptr);
            // The reference that getExtension returned is dropped at once. The extension remains
            // enabled all the same, as the rest of the pass shows.
            e->decRef();
        }
        // The error expected in this pass for setting and for asking alike: INVALID_ENUM while the
        // extension is off and no error once it is on.
        const GLenum refused = enabled ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM);
        for (GLenum target : targets) {
            // A new texture for each target, because the first binding fixes a texture's target
            // for good.
            Owned<WebGLTexture> t(gl_->newTexture());
            gl_->bindTexture(target, t.get());
            gl_->texParameterf(target, anisotropy, 4.5f);
            EXPECT_EQ(gl_->getError(), refused) << std::hex << target;
            // Kept apart from the expectation, so the error of the query can be checked before its
            // value.
            const WebGLValue set = gl_->getTexParameter(target, anisotropy);
            EXPECT_EQ(gl_->getError(), refused) << std::hex << target;
            // While disabled, null is the whole answer. The checks of values below would fail, so
            // the loop goes on to the next target.
            if (!enabled) {
                EXPECT_TRUE(set.isNull()) << std::hex << target;
                continue;
            }
            EXPECT_EQ(set.toNumber(), 4.5) << std::hex << target;
            // The parameter is a float, but the setter for integers has to reach it too.
            gl_->texParameteri(target, anisotropy, 2);
            EXPECT_EQ(gl_->getTexParameter(target, anisotropy).toNumber(), 2) << std::hex << target;
            // An anisotropy of less than 1 has no meaning and is refused by value, unlike an
            // unknown name.
            gl_->texParameterf(target, anisotropy, 0.5f);
            EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << std::hex << target;
            // With no texture on the target there is nothing to set: 4 is a proper value and the
            // target a proper name, so only the lack of a texture is left to refuse.
            gl_->bindTexture(target, nullptr);
            gl_->texParameterf(target, anisotropy, 4);
            EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << std::hex << target;
        }
        gl2.samplerParameterf(s.get(), anisotropy, 8);
        EXPECT_EQ(gl_->getError(), refused) << "samplerParameterf";
        const WebGLValue sampled = gl2.getSamplerParameter(s.get(), anisotropy);
        EXPECT_EQ(gl_->getError(), refused) << "getSamplerParameter";
        if (!enabled)
            continue;
        EXPECT_EQ(sampled.toNumber(), 8);
        gl2.samplerParameteri(s.get(), anisotropy, 3);
        EXPECT_EQ(gl2.getSamplerParameter(s.get(), anisotropy).toNumber(), 3);
        // A refused value must leave the one set before, here 3, as the query after it checks.
        gl2.samplerParameterf(s.get(), anisotropy, 0.5f);
        EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(gl2.getSamplerParameter(s.get(), anisotropy).toNumber(), 3);
    }
    // WebGL 1 has no volume targets to name.
    gl_.reset();
    gl_.reset(new WebGLRenderingContext(nullptr, 7));
    WebGLExtensionObject* e = gl_->getExtension("EXT_texture_filter_anisotropic");
    ASSERT_NE(e, nullptr);
    e->decRef();
    // The extension is enabled on this context, so the parameter is known. It is the target that
    // WebGL 1 does not have.
    gl_->texParameterf(GL_TEXTURE_3D, anisotropy, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
}

// The engine draws on the GL context the page's WebGL 2 context draws on
// (the drawing buffer, the page's layers, the display list's renderer):
// what the page leaves bound must not change the engine's picture, and the
// engine's drawing must leave the page's state as it was.
TEST_F(WebGL2Test, WhatThePageLeavesBoundStaysOutOfTheEnginesDrawing) {
    // The page and the engine take turns on one GL context. First the page leaves as much state as
    // it can, then the engine uploads and draws, then a second context is made current, and in the
    // end the page's state is compared both as the page sees it and as GL has it. A further round
    // does the same for the read framebuffer and the pack buffer.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    // The page: a mipmapped red texture and a sampler on unit 0 whose
    // filter needs mipmaps (a texture without them samples black through
    // it), rasterizer discard, unpack settings and an unpack buffer.
    std::uint8_t red[16];
    // Opaque red, four bytes to a pixel.
    for (int i = 0; i < 16; i += 4) {
        red[i] = 255;
        red[i + 1] = red[i + 2] = 0;
        red[i + 3] = 255;
    }
    Owned<WebGLTexture> pageTexture(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, pageTexture.get());
    // Two levels, 2 x 2 and 1 x 1, are the whole chain, so the page's texture is complete through
    // the sampler that needs mipmaps. The engine's texture, of one level, would not be.
    gl2.texStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 2, 2);
    gl2.texSubImage2DView(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(red, 16));
    gl_->generateMipmap(GL_TEXTURE_2D);
    Owned<WebGLSampler> sampler(gl2.createSampler());
    gl2.samplerParameteri(sampler.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    gl2.bindSampler(0, sampler.get());
    // If GL had these settings during the engine's upload, it would skip two rows of 7 pixels and
    // 3 pixels more before the first byte, and read outside the engine's 16 bytes.
    gl_->pixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    gl_->pixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
    gl_->pixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    Owned<WebGLBuffer> unpack(gl_->newBuffer());
    // Were this buffer bound on GL, the engine's pointer to memory would be taken for an offset
    // into the buffer.
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack.get());
    gl_->bufferData(GL_PIXEL_UNPACK_BUFFER, red, sizeof red, GL_STATIC_DRAW);
    // With this on, GL drops primitives before they are rasterized, so an engine draw that failed
    // to turn it off would leave no pixels.
    gl_->enable(GL_RASTERIZER_DISCARD);
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // The engine: a green picture uploaded from memory and shown through
    // the drawing buffer.
    GLuint engineTexture = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, engineTexture);
    const std::uint8_t green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    // A raw GL call, as the engine makes them, with none of the page's context in between. It
    // relies on GL having default unpack settings at this moment.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    screen_->setDrawingBufferTexture(engineTexture, true);
    screen_->presentDrawingBuffer();
    // Starts as zeros, so a read that wrote nothing cannot pass for green. Black would point to
    // the page's sampler still being on the unit, red to its texture.
    std::uint8_t shown[4] = {};
    glReadPixels(40, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
    EXPECT_EQ(Pixels(shown, shown + 4), rgba(0, 255, 0, 255)) << "the engine's picture as it uploaded it";

    // The display list's renderer (a WebGL 1 context on the same GL
    // context) sees none of it either.
    screen_->setOwner(nullptr);
    {
        // In a scope of its own, so that this context is gone before the page's state is looked at
        // again.
        Owned<WebGLRenderingContext> renderer(
            new WebGLRenderingContext(nullptr, WebGLRenderingContext::kRendererAttributes));
        ASSERT_EQ(renderer->getGLContext(), screen_);
        // Has to come before the raw queries: they answer for whichever context's state GL holds
        // at the time.
        renderer->makeCurrent();
        GLint bound = -1;
        glGetIntegerv(GL_SAMPLER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        EXPECT_FALSE(glIsEnabled(GL_RASTERIZER_DISCARD));
    }

    // The page's state is as it left it, and draws as before.
    EXPECT_TRUE(gl_->isEnabled(GL_RASTERIZER_DISCARD));
    // Asked twice on purpose: the page's context could remember the setting correctly while GL had
    // been left without it.
    EXPECT_TRUE(glIsEnabled(GL_RASTERIZER_DISCARD));
    GLint bound = -1;
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    // The GL name of the page's sampler, so it is really this one that is back on the unit.
    EXPECT_EQ(static_cast<GLuint>(bound), sampler->name());
    EXPECT_EQ(gl_->getParameter(GL_PIXEL_UNPACK_BUFFER_BINDING).objectValue(), unpack.get());
    EXPECT_EQ(gl_->getParameter(GL_UNPACK_SKIP_ROWS).toNumber(), 2);
    // The sampling on the next line draws, which it could not do with discard on.
    gl_->disable(GL_RASTERIZER_DISCARD);
    EXPECT_EQ(sampled(pageTexture.get()), rgba(255, 0, 0, 255)) << "mipmapped: complete through the sampler";
    // An upload from its buffer with its settings: row length 7 would need
    // far more than 16 bytes for the third row.
    Owned<WebGLTexture> fromBuffer(gl_->newTexture());
    // No pixels are given for it yet, and the refused upload below must not give it any.
    gl_->bindTexture(GL_TEXTURE_2D, fromBuffer.get());
    // For a single pixel the settings give a start of (2 * 7 + 3) * 4 = 68 bytes and an end of 72,
    // where the buffer holds 16.
    gl2.texImage2DOffset(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // With all three back at 0, the same call needs 4 bytes from offset 0 and is accepted.
    gl_->pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_->pixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl_->pixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl2.texImage2DOffset(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // A read framebuffer of its own and a pack buffer: the engine draws
    // into the screen and reads it into memory; the page reads its own.
    Owned<WebGLFramebuffer> reader(gl_->newFramebuffer());
    // Only the read side is bound, so the draw side stays with the screen. The engine, which uses
    // both, has to put them back separately.
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, reader.get());
    gl_->framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pageTexture.get(), 0);
    Owned<WebGLBuffer> pack(gl_->newBuffer());
    gl_->bindBuffer(GL_PIXEL_PACK_BUFFER, pack.get());
    // Room for a single RGBA pixel of bytes.
    gl_->bufferData(GL_PIXEL_PACK_BUFFER, 4.0, GL_STREAM_READ);
    screen_->presentDrawingBuffer();
    GLint readBound = -1, drawBound = -1;
    // Queried from GL directly after the engine's draw, with no call on the page's context
    // between, so it shows what the engine itself left.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBound);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBound);
    EXPECT_EQ(static_cast<GLuint>(readBound), reader->name());
    EXPECT_EQ(static_cast<GLuint>(drawBound), screen_->getDefaultFramebuffer());
    // The change goes through the cache, as does the way back below. A raw glBindFramebuffer would
    // leave the cache with a binding that GL no longer has, and a later bind could be skipped as
    // already done.
    GLStateCache::bindFramebuffer(GL_READ_FRAMEBUFFER, screen_->getDefaultFramebuffer());
    std::memset(shown, 0, sizeof shown);
    // Reads into memory although the page has a pack buffer bound, so that buffer must not be
    // bound on GL here, or the pointer would be an offset into it.
    glReadPixels(40, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
    GLStateCache::bindFramebuffer(GL_READ_FRAMEBUFFER, reader->name());
    EXPECT_EQ(Pixels(shown, shown + 4), rgba(0, 255, 0, 255)) << "the engine's picture on the screen";
    // No view and an offset of 0: the pixel goes into the pack buffer, and is fetched from there
    // on the next lines. It must be the page's red, not the green on the screen.
    EXPECT_TRUE(gl2.readPixels2(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0));
    std::uint8_t packed[4] = {};
    gl2.getBufferSubData(GL_PIXEL_PACK_BUFFER, 0, WebGLArrayView(packed, 4), 0, 0);
    EXPECT_EQ(Pixels(packed, packed + 4), rgba(255, 0, 0, 255)) << "the page's own read framebuffer";
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // The engine's texture was made through the cache and belongs to no page object, so the test
    // has to delete it itself.
    GLStateCache::deleteTexture(engineTexture);
}

TEST_F(WebGL2Test, BlitsResolveSamplesAndClearsFillOneBufferInItsKind) {
    // The first half goes from multisampled storage through a clear to a blit that resolves it.
    // The second half puts an integer texture in the same framebuffer, where the calls for
    // clearing and reading have to match the kind of the buffer.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const WebGLValue counts = gl2.getInternalformatParameter(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES);
    ASSERT_FALSE(counts.ints().empty()) << "the GL offers multisampled RGBA8";
    // GL ES lists the sample counts in descending order, so the first is the largest.
    const std::int32_t samples = counts.ints()[0];
    EXPECT_GT(samples, 1);
    // An empty list, not null, is the answer for a format that takes no multisampling.
    EXPECT_TRUE(gl2.getInternalformatParameter(GL_RENDERBUFFER, GL_RGBA32UI, GL_SAMPLES).ints().empty());

    // A multisampled colour buffer cleared blue, resolved into a texture.
    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    gl2.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, 4, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    gl2.renderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA32UI, 4, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "integers take no samples";
    // The storage is given once more after the refusal, so that what is attached below is certain
    // to be the multisampled RGBA8.
    gl2.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, 4, 4);
    Owned<WebGLFramebuffer> many(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, many.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb.get());
    const GLfloat blue[4] = {0, 0, 1, 1};
    // The 0 is the index of the draw buffer and the 4 the count of values in the array.
    gl2.clearBufferfv(GL_COLOR, 0, blue, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    Owned<WebGLTexture> resolved(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, resolved.get());
    gl2.texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    Owned<WebGLFramebuffer> one(gl_->newFramebuffer());
    // Binds the draw side alone. The multisampled framebuffer stays on the read side, which makes
    // it the source of the blit.
    gl_->bindFramebuffer(GL_DRAW_FRAMEBUFFER, one.get());
    gl_->framebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved.get(), 0);
    EXPECT_EQ(gl_->getParameter(GL_READ_FRAMEBUFFER_BINDING).objectValue(), many.get());
    // FRAMEBUFFER_BINDING stands for the draw side, so the two queries must name different
    // objects.
    EXPECT_EQ(gl_->getParameter(GL_FRAMEBUFFER_BINDING).objectValue(), one.get());
    // Resolving needs the same rectangle on both sides and the same format, which the RGBA8
    // storage of both gives. LINEAR is allowed as colour alone is copied.
    gl2.blitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // Depth can be copied only with NEAREST, so the filter is refused, whether or not there is any
    // depth to copy.
    gl2.blitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // The mask may hold only the bits for colour, depth and stencil, and 0x10 is none of them.
    gl2.blitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, 0x10, GL_NEAREST);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
    // Both sides go to the single-sampled framebuffer: samples cannot be read directly, only the
    // resolved texture can.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, one.get());
    EXPECT_EQ(pixel(3, 3), rgba(0, 0, 255, 255));

    // An unsigned integer colour buffer: cleared and read as unsigned
    // integers, never as floats or bytes.
    Owned<WebGLTexture> integers(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, integers.get());
    gl2.texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32UI, 2, 2);
    // Takes the place of the resolved texture in framebuffer `one`, which is still bound.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, integers.get(), 0);
    // The last value is above 2^31 - 1, so a path through signed integers that clamped it would
    // show.
    const GLuint values[4] = {1, 2, 3, 4000000000u};
    gl2.clearBufferuiv(GL_COLOR, 0, values, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // Floats for an integer buffer are refused and the buffer keeps its values, which the
    // read-back below compares.
    gl2.clearBufferfv(GL_COLOR, 0, blue, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    gl2.clearBufferuiv(GL_COLOR, 0, values, 3);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "four values for a colour";
    std::uint32_t read[4] = {};
    const WebGLArrayView readView(read, sizeof read, NV_UINT32);
    // Pixel (1, 1) is the far corner of the 2 x 2 texture, so the clear must have covered more
    // than the first pixel.
    EXPECT_TRUE(gl2.readPixels2(1, 1, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, &readView, 0));
    EXPECT_EQ(std::vector<std::uint32_t>(read, read + 4), std::vector<std::uint32_t>(values, values + 4));
    std::uint8_t bytes[4] = {};
    const WebGLArrayView byteView(bytes, 4);
    gl2.readPixels2(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &byteView, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(WebGL2Test, ReadBackTakesThePackSettingsAndBuffersAndLayersAttach) {
    // Covers the way of pixels out of a layer: attachment and clear through draw buffer 1, then
    // reading with pack settings into memory, then into a pack buffer at an offset.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    // Two layers of a 2D array, the second cleared green through its own
    // attachment and read from its colour point 1.
    Owned<WebGLTexture> layers(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D_ARRAY, layers.get());
    gl2.texStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 2, 2, 2);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    // The last two numbers are the level and the layer, so attachment 1 gets layer 1 and
    // attachment 0 gets layer 0. They are set in reverse, and the order has no effect.
    gl2.framebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, layers.get(), 0, 1);
    gl2.framebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, layers.get(), 0, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // A layer beyond what any array can have. Attachment 0 keeps layer 0 after the refusal.
    gl2.framebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, layers.get(), 0, 1 << 20);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
    // For a framebuffer object, entry i may be only NONE or attachment i itself, so attachment 1
    // has to stand in second place.
    gl_->drawBuffers({GL_NONE, GL_COLOR_ATTACHMENT1});
    const GLfloat green[4] = {0, 1, 0, 1};
    // Index 1 is the entry of the draw buffer list, which leads to attachment 1 and so to layer 1.
    // Layer 0 stays as it was made.
    gl2.clearBufferfv(GL_COLOR, 1, green, 4);
    gl2.readBuffer(GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(gl_->getParameter(GL_READ_BUFFER).toNumber(), GL_COLOR_ATTACHMENT1);
    // The read buffer stays at attachment 1 after this refusal, and the reads below depend on it
    // to find green.
    gl2.readBuffer(GL_BACK);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "a framebuffer object has no BACK";

    // Pack settings: row length 3, one pixel skipped; pixels outside the
    // framebuffer are left as they were.
    std::uint8_t out[24];
    // Filled with 7, which is in no pixel of the framebuffer, so bytes the read left alone can be
    // told from bytes it wrote.
    std::memset(out, 7, sizeof out);
    gl_->pixelStorei(GL_PACK_ROW_LENGTH, 3);
    gl_->pixelStorei(GL_PACK_SKIP_PIXELS, 1);
    const WebGLArrayView view(out, sizeof out);
    // Two columns from x 1 of a framebuffer 2 wide, so the second column is outside. Rows are 3 *
    // 4 = 12 bytes apart and start after one skipped pixel: row 0 writes bytes 4 to 7, row 1 bytes
    // 16 to 19. The last row would end at 24, the size of the array.
    EXPECT_TRUE(gl2.readPixels2(1, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, &view, 0));
    const std::uint8_t g[4] = {0, 255, 0, 255}, seven[4] = {7, 7, 7, 7};
    EXPECT_EQ(0, std::memcmp(out + 0, seven, 4)) << "skipped";
    EXPECT_EQ(0, std::memcmp(out + 4, g, 4));
    EXPECT_EQ(0, std::memcmp(out + 8, seven, 4)) << "x 2 is outside";
    EXPECT_EQ(0, std::memcmp(out + 16, g, 4)) << "the second row, 3 pixels on";
    // Back to the defaults, or the reads into the small pack buffer below would need room for the
    // skipped pixel as well.
    gl_->pixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl_->pixelStorei(GL_PACK_SKIP_PIXELS, 0);
    GLint glRowLength = -1;
    // As with uploads, the page's pack settings must not stay on GL, where the engine's own reads
    // would use them.
    glGetIntegerv(GL_PACK_ROW_LENGTH, &glRowLength);
    EXPECT_EQ(glRowLength, 0);

    // Into a pack buffer at an offset, read back from it.
    Owned<WebGLBuffer> pack(gl_->newBuffer());
    gl_->bindBuffer(GL_PIXEL_PACK_BUFFER, pack.get());
    gl_->bufferData(GL_PIXEL_PACK_BUFFER, 12.0, GL_STREAM_READ);
    // 8 + 4 is 12, the last place in the buffer where a pixel of four bytes fits.
    EXPECT_TRUE(gl2.readPixels2(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 8));
    gl2.readPixels2(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 12);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "past the buffer's end";
    gl2.readPixels2(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &view, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "a view while a pack buffer is bound";
    std::uint8_t back[4] = {};
    // Reads from offset 8, where the pixel was put. The two refused reads between must not have
    // touched it.
    gl2.getBufferSubData(GL_PIXEL_PACK_BUFFER, 8, WebGLArrayView(back, 4), 0, 0);
    EXPECT_EQ(0, std::memcmp(back, g, 4));
    GLint glPackBuffer = -1;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &glPackBuffer);
    EXPECT_EQ(glPackBuffer, 0) << "bound on GL only while a read-back writes it";
}

// A blit whose source runs past the read framebuffer writes only the
// pixels whose source is inside it, and a level given again without pixels
// reads as zeros (GL keeps the old texels of a level of the same size).
TEST_F(WebGL2Test, BlitsOutsideTheSourceLeaveTheirPixelsAndLevelsWithoutPixelsAreZero) {
    // The source is a plain grey and the target is cleared to zeros for each case, so a look at
    // one channel tells which pixels a blit wrote.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    // Every byte is 32, so nearest and linear filtering both give 32 wherever the source is
    // inside.
    std::vector<std::uint8_t> grey(8 * 8 * 4, 32);
    Owned<WebGLTexture> source(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, source.get());
    gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       WebGLArrayView(grey.data(), grey.size()));
    Owned<WebGLFramebuffer> from(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, from.get());
    gl_->framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source.get(), 0);
    Owned<WebGLTexture> target(gl_->newTexture());
    Owned<WebGLFramebuffer> to(gl_->newFramebuffer());
    const struct {
        // The source corners x0, y0, x1, y1, then the destination's. A destination given from high
        // to low turns the picture over.
        GLint rect[8];
        GLenum filter;
        // A pixel is written if its centre maps inside the 8 x 8 source. In the first case 6
        // source pixels go to 3, a scale of 2: pixel 1 has its centre at -2 + 0.5 * 2 = -1,
        // outside, and pixel 2 at 1, inside, so [2, 4) changes. In the third the scale is 0.75 and
        // reversed: pixel 6 maps to 4 - 4.5 * 0.75 = 0.625, pixel 7 to -0.125, hence [2, 7).
        int changed[2]; // [first, end) on both axes
    } cases[] = {
        {{-2, -2, 4, 4, 1, 1, 4, 4}, GL_NEAREST, {2, 4}},
        {{-2, -2, 4, 4, 2, 2, 10, 10}, GL_LINEAR, {5, 8}},  // a centre at -0.125 is outside
        {{-2, -2, 4, 4, 10, 10, 2, 2}, GL_NEAREST, {2, 7}}, // turned over
        {{0, 0, 6, 6, 4, 4, 10, 10}, GL_NEAREST, {4, 8}},
        {{8, 8, 12, 12, 0, 0, 4, 4}, GL_NEAREST, {0, 0}}, // wholly outside
    };
    for (const auto& c : cases) {
        gl_->bindTexture(GL_TEXTURE_2D, target.get());
        // An empty view: the level is given again at the same size without pixels. This is what
        // the second half of the test's name is about, for grey left from the case before would
        // show as an X outside the range wanted.
        gl2.texImage2DView(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView());
        gl_->bindFramebuffer(GL_DRAW_FRAMEBUFFER, to.get());
        gl_->framebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
        // Bound again in each round, since the reading at the end of the round before put the
        // target on the read side.
        gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, from.get());
        const GLint* r = c.rect;
        gl2.blitFramebuffer(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], GL_COLOR_BUFFER_BIT, c.filter);
        EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
        // The target has to be on the read side to be read; the blit needed the source there.
        gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, to.get());
        const Pixels px = read(0, 0, 8, 8);
        // The picture as text, one character for a pixel and a bar after each row, so that a
        // failure prints both pictures and the difference can be seen.
        std::string got, want;
        for (int y = 0; y < 8; ++y, got += '|', want += '|')
            for (int x = 0; x < 8; ++x) {
                // Judged by the red byte. A question mark is neither grey nor zero, as a blend of
                // the two at an edge would be, and matches nothing in the wanted text.
                got += px[(y * 8 + x) * 4] == 32 ? 'X' : px[(y * 8 + x) * 4] == 0 ? '.' : '?';
                // The ranges are the same on both axes, since each case uses equal numbers for x
                // and y. The last case has [0, 0), which is empty.
                const bool in =
                    x >= c.changed[0] && x < c.changed[1] && y >= c.changed[0] && y < c.changed[1];
                want += in ? 'X' : '.';
            }
        EXPECT_EQ(got, want) << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << " -> " << r[4] << ","
                             << r[5] << "," << r[6] << "," << r[7];
    }
    // Sides of 2^31 and more are refused before GL sees them.
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, from.get());
    // From -1 to 0x7fffffff is 2^31, one more than a signed 32-bit integer holds.
    gl2.blitFramebuffer(-1, -1, 0x7fffffff, 0x7fffffff, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
    // From -1 to 0x7ffffffe is 2^31 - 1, the largest side that still fits, and is accepted. It is
    // the destination this time, so both rectangles are covered between the two calls.
    gl2.blitFramebuffer(0, 0, 8, 8, -1, -1, 0x7ffffffe, 0x7ffffffe, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

// generateMipmap starts at TEXTURE_BASE_LEVEL and stops at TEXTURE_MAX_LEVEL;
// an immutable texture clamps both to the levels it has.
TEST_F(WebGL2Test, MipmapsAreMadeFromTheBaseLevelUpToTheMaxLevel) {
    // The first texture has only level 2, so whether generation works depends on where the base
    // is. The second has immutable storage, where the base is clamped.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    std::vector<std::uint8_t> red(4 * 4 * 4, 0);
    // Red and alpha are set, green and blue stay 0 from the constructor.
    for (std::size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    // The 2 is the level: a 4 x 4 image with levels 0 and 1 left undefined.
    gl2.texImage2DView(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       WebGLArrayView(red.data(), red.size()));
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "level 0, the base, is not defined";
    // Base and max are set together: level 2 of 4 x 4 is the source and level 3 of 2 x 2 the only
    // one to make. The chain would go on to 1 x 1, but the max level ends it, and a chain cut off
    // there still counts as complete.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3);
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // Levels 2 and 3 make the chain GL samples, from level 3 when minified.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    // Red can come only from a complete texture; a texture with a gap between base and max level
    // would sample as black.
    EXPECT_EQ(sampled(t.get()), rgba(255, 0, 0, 255));

    Owned<WebGLTexture> fixed(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, fixed.get());
    // Three levels, 0 to 2, are all that 4 x 4 can have.
    gl2.texStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 4, 4);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 7);
    // From level 2, the 1 x 1 one, nothing smaller is left to make, so the call has nothing to do
    // and raises no error.
    gl_->generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << "the base is taken as level 2, the last";
}

// A draw that samples a level of a texture it draws into is refused; in
// WebGL 2 only the levels the texture's base and max level and filter (or
// the unit's sampler) make sampled count, and depth images count too.
TEST_F(WebGL2Test, DrawsRefuseSamplingTheLevelsTheyDrawInto) {
    // Level 1 of the texture is attached and the whole texture is bound for sampling. Each case
    // moves the range of sampled levels on or off that level; only errors are checked, no pixels.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLTexture> t(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    // Immutable storage with levels 0 to 2, which is why a base of 9 below is taken as 2.
    gl2.texStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    // The 1 at the end is the level drawn into.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.get(), 1);
    Owned<WebGLProgram> p = colorProgram(true);
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    // A filter without mipmaps samples the base level alone; one with mipmaps samples from the
    // base up to the max level or the last level there is. The draw is refused when level 1 is
    // among these. So {1, 1000, LINEAR} is refused for its base, while {0, 0,
    // LINEAR_MIPMAP_LINEAR} ends at level 0 and is accepted.
    const struct {
        GLint base, max;
        GLenum minFilter;
        GLenum error;
    } cases[] = {
        {0, 1000, GL_NEAREST, GL_NO_ERROR},                         // level 0 alone is sampled
        {0, 1000, GL_NEAREST_MIPMAP_NEAREST, GL_INVALID_OPERATION}, // levels 0 to 2
        {2, 1000, GL_NEAREST_MIPMAP_NEAREST, GL_NO_ERROR},          // level 2 alone
        {1, 1000, GL_LINEAR, GL_INVALID_OPERATION},                 // level 1 alone
        {0, 0, GL_LINEAR_MIPMAP_LINEAR, GL_NO_ERROR},               // up to the max level, 0
        {9, 1000, GL_NEAREST, GL_NO_ERROR},                         // taken as 2, the last
    };
    for (const auto& c : cases) {
        // All three parameters are set in each case, so none is carried over from the case before.
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, c.base);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, c.max);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(c.minFilter));
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_EQ(gl_->getError(), c.error) << c.base << " " << c.max << " " << c.minFilter;
    }
    // The unit's sampler filters in place of the texture.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Owned<WebGLSampler> sampler(gl2.createSampler());
    gl2.samplerParameteri(sampler.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    gl2.bindSampler(0, sampler.get());
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION));
    // Unbound so that the checks of the depth texture depend on the texture's own filter.
    gl2.bindSampler(0, nullptr);

    // A depth texture sampled while it is the depth buffer drawn with.
    Owned<WebGLTexture> colour(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, colour.get());
    gl2.texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    // A new colour target takes the place of level 1 of `t`, so from here `t` is no longer drawn
    // into and can be sampled freely.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour.get(), 0);
    Owned<WebGLTexture> depth(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, depth.get());
    gl2.texStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT16, 4, 4);
    // Depth textures cannot be filtered linearly without a comparison, so both filters are made
    // nearest. The texture is then complete, and really would be sampled.
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth.get(), 0);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "whether the depth test is on or not";
    // Another texture on the unit while the depth texture stays attached: the same draw is
    // accepted, so it was the sampling and not the attachment that was refused.
    gl_->bindTexture(GL_TEXTURE_2D, t.get());
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGL2Test, FloatColourBuffersWaitForTheirExtension) {
    // The same formats are tried three times on one context: with no extension, with the
    // half-float one, and with the float one on top. The order matters, since enabling cannot be
    // undone.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const std::vector<std::string> offered = gl_->getSupportedExtensions();
    // An ASSERT, because the later parts enable two of these and would have nothing to work with.
    for (const char* name : {"EXT_color_buffer_float", "EXT_color_buffer_half_float", "EXT_float_blend"})
        ASSERT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;

    // Each format as a texture and as a renderbuffer, in a framebuffer of
    // its own; `half` marks those EXT_color_buffer_half_float makes
    // colour-renderable too.
    const struct {
        GLenum format;
        bool half;
    } cases[] = {{GL_R16F, true},   {GL_RG16F, true},    {GL_RGBA16F, true},        {GL_R32F, false},
                 {GL_RG32F, false}, {GL_RGBA32F, false}, {GL_R11F_G11F_B10F, false}};
    // What attach() makes for one format. The four belong together, and a caller keeps them by
    // keeping the Target; each round of a loop lets its own go.
    struct Target {
        Owned<WebGLTexture> texture;
        Owned<WebGLRenderbuffer> renderbuffer;
        Owned<WebGLFramebuffer> withTexture, withRenderbuffer;
    };
    // Makes a texture and a renderbuffer of the format, each attached to a framebuffer of its own,
    // and returns with the renderbuffer's framebuffer bound. It checks no error itself: the
    // getError after it is how the callers learn whether the renderbuffer's storage was taken.
    auto attach = [&](GLenum format) {
        Target t{Owned<WebGLTexture>(gl_->newTexture()), Owned<WebGLRenderbuffer>(gl_->newRenderbuffer()),
                 Owned<WebGLFramebuffer>(gl_->newFramebuffer()),
                 Owned<WebGLFramebuffer>(gl_->newFramebuffer())};
        gl_->bindTexture(GL_TEXTURE_2D, t.texture.get());
        // The texture's storage is accepted even without an extension. Such a format may be
        // sampled; it is only drawing into it that has to wait.
        gl2.texStorage2D(GL_TEXTURE_2D, 1, format, 2, 2);
        gl_->bindFramebuffer(GL_FRAMEBUFFER, t.withTexture.get());
        gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture.get(), 0);
        gl_->bindRenderbuffer(GL_RENDERBUFFER, t.renderbuffer.get());
        gl_->renderbufferStorage(GL_RENDERBUFFER, format, 2, 2);
        gl_->bindFramebuffer(GL_FRAMEBUFFER, t.withRenderbuffer.get());
        gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     t.renderbuffer.get());
        return t;
    };

    // Before any extension: the GL underneath renders into all of them, but
    // WebGL takes none.
    for (const auto& c : cases) {
        Target t = attach(c.format);
        EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM)) << std::hex << c.format << ": the renderbuffer";
        // attach() leaves the other framebuffer bound, so the one with the texture has to be named
        // before its status is asked.
        gl_->bindFramebuffer(GL_FRAMEBUFFER, t.withTexture.get());
        EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT))
            << std::hex << c.format;
        float out[4] = {};
        const WebGLArrayView view(out, sizeof out, NV_FLOAT32);
        // Reading from an incomplete framebuffer must give its own error, before format and type
        // come into it.
        gl2.readPixels2(0, 0, 1, 1, GL_RGBA, GL_FLOAT, &view, 0);
        EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << std::hex << c.format;
    }

    // The half-float extension: the 16-bit ones only, RGB16F never.
    Owned<WebGLExtensionObject> half(gl_->getExtension("EXT_color_buffer_half_float"));
    ASSERT_NE(half.get(), nullptr);
    // `half` gives the answer expected for each row: the three 16-bit formats are taken as
    // renderbuffers and as textures, while the others are refused just as before.
    for (const auto& c : cases) {
        Target t = attach(c.format);
        EXPECT_EQ(gl_->getError(), c.half ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM))
            << std::hex << c.format;
        gl_->bindFramebuffer(GL_FRAMEBUFFER, t.withTexture.get());
        EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER),
                  c.half ? GLenum(GL_FRAMEBUFFER_COMPLETE) : GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT))
            << std::hex << c.format;
    }
    // RGB16F is not in the table, as it is refused under every extension, also as a renderbuffer.
    Target rgb16 = attach(GL_RGB16F);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    gl_->bindFramebuffer(GL_FRAMEBUFFER, rgb16.withTexture.get());
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));

    // The float extension: all of them, cleared and read back as floats
    // beyond [0, 1] (exactly: each value fits the smallest of the formats).
    Owned<WebGLExtensionObject> floats(gl_->getExtension("EXT_color_buffer_float"));
    ASSERT_NE(floats.get(), nullptr);
    // Only the red value is compared, since it is the one channel every format in the table has.
    // 2.5 lies above 1, so a format that clamped to [0, 1] would be found out.
    const GLfloat value[4] = {2.5f, -4.0f, 0.5f, 8.0f};
    for (const auto& c : cases) {
        Target t = attach(c.format);
        EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << std::hex << c.format;
        // Both framebuffers get the same round of clear and read, so that a format is not accepted
        // in one form and useless in the other.
        for (WebGLFramebuffer* fb : {t.withTexture.get(), t.withRenderbuffer.get()}) {
            gl_->bindFramebuffer(GL_FRAMEBUFFER, fb);
            ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE))
                << std::hex << c.format;
            gl2.clearBufferfv(GL_COLOR, 0, value, 4);
            float out[4] = {};
            const WebGLArrayView view(out, sizeof out, NV_FLOAT32);
            // RGBA with FLOAT is taken for each of the formats, whatever channels and precision it
            // has. Pixel (1, 1) is the far corner of 2 x 2.
            EXPECT_TRUE(gl2.readPixels2(1, 1, 1, 1, GL_RGBA, GL_FLOAT, &view, 0));
            EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << std::hex << c.format;
            EXPECT_EQ(out[0], 2.5f) << std::hex << c.format;
            // The implementation's own pair is one WebGL 2 names and reads
            // with (GL ES 3's HALF_FLOAT, not WebGL 1's extension enum).
            const auto readType =
                static_cast<GLenum>(gl_->getParameter(GL_IMPLEMENTATION_COLOR_READ_TYPE).toNumber());
            // Depends on the framebuffer bound for reading, so the pair is asked anew in each
            // round.
            const auto readFormat =
                static_cast<GLenum>(gl_->getParameter(GL_IMPLEMENTATION_COLOR_READ_FORMAT).toNumber());
            EXPECT_NE(readType, GLenum(GL_HALF_FLOAT_OES)) << std::hex << c.format;
            // Sixteen bytes hold the largest pixel that can be wanted, four 32-bit floats.
            std::uint8_t any[16] = {};
            // The kind of the array has to go with the type of the read, or the read would be
            // refused. Half floats have no array of their own and are read into 16-bit integers,
            // and the packed 10F_11F_11F type into 32-bit ones.
            const WebGLArrayView anyView(any, sizeof any,
                                         readType == GL_FLOAT                          ? NV_FLOAT32
                                         : readType == GL_HALF_FLOAT                   ? NV_UINT16
                                         : readType == GL_UNSIGNED_INT_10F_11F_11F_REV ? NV_UINT32
                                                                                       : NV_UINT8);
            EXPECT_TRUE(gl2.readPixels2(0, 0, 1, 1, readFormat, readType, &anyView, 0))
                << std::hex << c.format << " " << readFormat << " " << readType;
            EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << std::hex << c.format;
        }
    }
}

// WebGL 2's DEPTH_STENCIL_ATTACHMENT is the depth and stencil points both,
// with the level the page gave; new renderbuffer storage (cleared through a
// framebuffer of the engine's) leaves the read framebuffer bound apart from
// the draw one where it was.
TEST_F(WebGL2Test, DepthStencilPointsTakeTheLevelGivenAndStorageKeepsTheReadFramebuffer) {
    // First a depth and stencil texture attached at level 1, looked at through all three
    // attachment names, then the read and draw framebuffers kept apart while a renderbuffer gets
    // its storage.
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLTexture> depthStencil(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, depthStencil.get());
    // Level 0 is 4 x 4 and level 1 is 2 x 2.
    gl2.texStorage2D(GL_TEXTURE_2D, 2, GL_DEPTH24_STENCIL8, 4, 4);
    Owned<WebGLRenderbuffer> colour(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, colour.get());
    // As large as level 1 and not level 0, so that the size fits the level that was asked for.
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 2, 2);
    Owned<WebGLFramebuffer> draw(gl_->newFramebuffer()), read(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, draw.get());
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour.get());
    // The one call fills both the depth and the stencil point with level 1 of the texture.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depthStencil.get(),
                              1);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE))
        << "level 1 is 2 x 2, as the colour buffer";
    // The combined name can be asked for only because both points hold the same object. Each name
    // must give the texture the page attached and the level it gave, not 0.
    for (GLenum point : {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT, GL_DEPTH_STENCIL_ATTACHMENT}) {
        EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, point,
                                                         GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)
                      .objectValue(),
                  depthStencil.get())
            << std::hex << point;
        EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_FRAMEBUFFER, point,
                                                         GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL)
                      .toNumber(),
                  1)
            << std::hex << point;
    }
    const GLfloat depth = 0.25f;
    // Depth and stencil are cleared in one call, the depth as a float and the stencil as an
    // integer, here 5.
    gl2.clearBufferfi(GL_DEPTH_STENCIL, 0, depth, 5);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // The read framebuffer apart from the draw one, then storage given.
    gl_->bindFramebuffer(GL_READ_FRAMEBUFFER, read.get());
    Owned<WebGLRenderbuffer> more(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, more.get());
    // The call under test: clearing the new storage needs a framebuffer to be bound for a moment,
    // and both bindings have to be put back after it.
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 2, 2);
    GLint glRead = -1, glDraw = -1;
    // Asked of GL itself, before any other call on the page's context could bind the framebuffers
    // afresh.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &glRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &glDraw);
    EXPECT_EQ(static_cast<GLuint>(glRead), read->name());
    EXPECT_EQ(static_cast<GLuint>(glDraw), draw->name());
    gl_->framebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, more.get());
    // Asked through the read target, so it must answer for `read` and its RGBA8 renderbuffer, 8
    // bits of red.
    EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                     GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE)
                  .toNumber(),
              8);
    // The same kind of question through the draw target must answer for `draw`, whose
    // DEPTH24_STENCIL8 texture has 8 bits of stencil. The two together show that the page's own
    // record of the bindings is still apart as well.
    EXPECT_EQ(gl_->getFramebufferAttachmentParameter(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                                     GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE)
                  .toNumber(),
              8);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace webgltest
