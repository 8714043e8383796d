// The WebGL 2 context on the real GL context underneath, where the
// conformance pages do not look: which shading language versions each
// version compiles, what WebGL 2 has in its core instead of extensions, and a
// GLSL ES 3.00 program drawing instances from a vertex array into two
// colour attachments.
#include <GLES3/gl3.h>

#include <algorithm>

#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"

namespace webgltest {
namespace {

class WebGL2Test : public WebGLApiTest {
protected:
    void SetUp() override {
        WebGLApiTest::SetUp();
        // The WebGL 1 context lets the screen go first.
        gl_.reset();
        gl_.reset(new WebGL2RenderingContext(nullptr, 7));
        ASSERT_EQ(gl_->getGLContext(), screen_);
    }
    static bool compiles(WebGLRenderingContext& gl, GLenum type, const std::string& source) {
        Owned<WebGLShader> s(gl.newShader(type));
        gl.shaderSource(s.get(), source);
        gl.compileShader(s.get());
        return gl.getShaderParameter(s.get(), GL_COMPILE_STATUS) == 1;
    }
};

TEST_F(WebGL2Test, EachVersionCompilesItsOwnShadingLanguages) {
    const struct {
        const char* source;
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
    WebGL2RenderingContext& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    for (const auto& c : cases)
        EXPECT_EQ(compiles(gl2, GL_VERTEX_SHADER, c.source), c.webgl2) << c.source;
    gl_.reset();
    gl_.reset(new WebGLRenderingContext(nullptr, 7));
    for (const auto& c : cases)
        EXPECT_EQ(compiles(*gl_, GL_VERTEX_SHADER, c.source), c.webgl1) << c.source;
}

TEST_F(WebGL2Test, WhatWebGL1AddsByExtensionsIsTheCoreHere) {
    EXPECT_EQ(gl_->version(), 2);
    EXPECT_EQ(gl_->getParameter(GL_VERSION).text().rfind("WebGL 2.0 (", 0), 0u);
    EXPECT_EQ(gl_->getParameter(GL_SHADING_LANGUAGE_VERSION).text().rfind("WebGL GLSL ES 3.00 (", 0), 0u);
    const std::vector<std::string> offered = gl_->getSupportedExtensions();
    for (const char* core : {"ANGLE_instanced_arrays", "OES_vertex_array_object", "WEBGL_draw_buffers",
                             "OES_standard_derivatives", "WEBGL_depth_texture", "EXT_frag_depth"}) {
        EXPECT_EQ(std::find(offered.begin(), offered.end(), core), offered.end()) << core;
        EXPECT_EQ(gl_->getExtension(core), nullptr) << core;
    }
    for (const char* kept :
         {"WEBGL_lose_context", "WEBGL_debug_renderer_info", "EXT_texture_filter_anisotropic"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), kept), offered.end()) << kept;
    // Limits WebGL 1 does not name answer here, without an extension.
    EXPECT_GE(gl_->getParameter(GL_MAX_DRAW_BUFFERS).toNumber(), 4);
    EXPECT_GE(gl_->getParameter(GL_MAX_3D_TEXTURE_SIZE).toNumber(), 256);
    EXPECT_GE(gl_->getParameter(GL_MAX_ELEMENT_INDEX).toNumber(), 16777215);
    EXPECT_TRUE(gl_->getParameter(GL_VERTEX_ARRAY_BINDING).isNull());
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    // A binding the context cannot make yet answers null, not GL's.
    EXPECT_TRUE(gl_->getParameter(GL_UNIFORM_BUFFER_BINDING).isNull());
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // The same names stay unknown to a WebGL 1 context.
    gl_.reset();
    gl_.reset(new WebGLRenderingContext(nullptr, 7));
    gl_->getParameter(GL_MAX_3D_TEXTURE_SIZE);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
    gl_->getParameter(GL_VERTEX_ARRAY_BINDING);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(WebGL2Test, InstancesFromAVertexArrayReachBothDrawBuffers) {
    Owned<WebGLTexture> t0 = emptyTexture(4, 4), t1 = emptyTexture(4, 4);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t0.get(), 0);
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t1.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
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
    gl_->useProgram(p.get());
    Owned<WebGLVertexArrayObject> vao(gl_->createVertexArray());
    gl_->bindVertexArray(vao.get());
    const float corners[] = {-1, -1, 0, -1, -1, 1, 0, 1};
    const float offsets[] = {0, 0, 1, 0};
    Owned<WebGLBuffer> cornerBuffer(gl_->newBuffer()), offsetBuffer(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, cornerBuffer.get());
    gl_->bufferData(GL_ARRAY_BUFFER, corners, sizeof corners, GL_STATIC_DRAW);
    gl_->enableVertexAttribArray(0);
    gl_->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    gl_->bindBuffer(GL_ARRAY_BUFFER, offsetBuffer.get());
    gl_->bufferData(GL_ARRAY_BUFFER, offsets, sizeof offsets, GL_STATIC_DRAW);
    gl_->enableVertexAttribArray(1);
    gl_->vertexAttribPointer(1, 2, GL_FLOAT, false, 0, 0);
    gl_->vertexAttribDivisor(1, 1);
    gl_->bindVertexArray(nullptr);

    gl_->viewport(0, 0, 4, 4);
    gl_->bindVertexArray(vao.get());
    EXPECT_EQ(gl_->getParameter(GL_VERTEX_ARRAY_BINDING).objectValue(), vao.get());
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(0, 0), (Pixels{255, 0, 0, 255}));
    EXPECT_EQ(pixel(3, 3), (Pixels{255, 0, 0, 255}));
    Owned<WebGLFramebuffer> reader(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, reader.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t1.get(), 0);
    EXPECT_EQ(pixel(0, 2), (Pixels{0, 255, 0, 255}));
    EXPECT_EQ(pixel(3, 2), (Pixels{0, 0, 255, 255}));

    // Every attribute may advance per instance (WebGL 1's instancing wants
    // one per vertex).
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->vertexAttribDivisor(0, 1);
    gl_->drawArraysInstanced(GL_TRIANGLE_STRIP, 0, 1, 2);
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGL2Test, BufferBytesReadBackWithinBothRanges) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    const std::uint16_t values[] = {1, 2, 3, 4, 5, 6};
    Owned<WebGLBuffer> b(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, b.get());
    gl_->bufferData(GL_ARRAY_BUFFER, values, sizeof values, GL_STATIC_DRAW);
    const struct {
        GLintptr srcByteOffset;
        std::uint64_t dstOffset, length;
        GLenum error;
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
        std::vector<std::uint16_t> out(4, 9);
        gl2.getBufferSubData(GL_ARRAY_BUFFER, c.srcByteOffset, WebGLArrayView(out.data(), 8, NV_UINT16),
                             c.dstOffset, c.length);
        EXPECT_EQ(gl_->getError(), c.error) << c.srcByteOffset << " " << c.dstOffset << " " << c.length;
        EXPECT_EQ(out, c.after) << c.srcByteOffset << " " << c.dstOffset << " " << c.length;
    }
    std::uint16_t one = 0;
    gl2.getBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, WebGLArrayView(&one, 2, NV_UINT16), 0, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_OPERATION)) << "no index buffer";
    gl2.drawRangeElements(GL_TRIANGLES, 3, 2, 3, GL_UNSIGNED_SHORT, 0);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "end before start";
}

TEST_F(WebGL2Test, UnsignedAndNonSquareMatrixUniformsReachTheShader) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLTexture> target = emptyTexture(1, 1);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
    Owned<WebGLProgram> p = program(
        "#version 300 es\nin vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
        "#version 300 es\nprecision mediump float; uniform uvec2 u; uniform mat2x3 m; out vec4 color;\n"
        "void main() { color = vec4(float(u.x) / 255.0, float(u.y) / 255.0, m[1][2], m[0][1]); }");
    gl_->useProgram(p.get());
    Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
    gl_->viewport(0, 0, 1, 1);
    const GLint u = gl_->getUniformLocationByName(p.get(), "u");
    const GLint m = gl_->getUniformLocationByName(p.get(), "m");
    ASSERT_GE(u, 0);
    ASSERT_GE(m, 0);
    gl2.uniform2ui(u, 51, 102);
    // Column by column: m[1][2] is the sixth value, m[0][1] the second.
    const float columns[] = {0, 1, 0, 0, 0, 0.2f};
    gl2.uniformMatrix2x3fv(m, false, columns, 6);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(0, 0), (Pixels{51, 102, 51, 255}));
    // Row by row (WebGL 2 takes transpose): m[0][1] is the third value.
    const float rows[] = {0, 0, 0.6f, 0, 0, 1};
    gl2.uniformMatrix2x3fv(m, true, rows, 6);
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(0, 0), (Pixels{51, 102, 255, 153}));
    EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    gl2.uniformMatrix2x3fv(m, false, columns, 4);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "not a whole matrix";
}

TEST_F(WebGL2Test, InvalidationNamesOnlyAttachmentsTheFramebufferCanHave) {
    auto& gl2 = static_cast<WebGL2RenderingContext&>(*gl_);
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    const struct {
        bool object;
        GLenum target;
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
        gl_->bindFramebuffer(GL_FRAMEBUFFER, c.object ? fbo.get() : nullptr);
        gl2.invalidateFramebuffer(c.target, c.attachments);
        EXPECT_EQ(gl_->getError(), c.error) << c.object << " " << c.target << " " << c.attachments[0];
    }
    gl2.invalidateSubFramebuffer(GL_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0}, 0, 0, -1, 1);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE));
}

} // namespace
} // namespace webgltest
