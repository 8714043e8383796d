// WebGL 2's program interface on the real GL context underneath, where the
// conformance pages do not look: a capture of integer attributes and a
// uniform block that runs while the engine draws its own picture on the same
// GL context, and the draw checks that keep short blocks and mismatched
// attribute kinds from the driver.
#include <GLES3/gl3.h>

#include <cstring>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"

namespace webgltest {
namespace {

class WebGL2ProgramTest : public WebGLApiTest {
protected:
    void SetUp() override {
        WebGLApiTest::SetUp();
        gl_.reset();
        gl_.reset(new WebGL2RenderingContext(nullptr, 7));
        ASSERT_EQ(gl_->getGLContext(), screen_);
    }
    WebGL2RenderingContext& gl2() { return static_cast<WebGL2RenderingContext&>(*gl_); }

    // v_out = a_position + the block's `add`, captured from points.
    Owned<WebGLProgram> captureProgram() {
        Owned<WebGLProgram> p =
            program("#version 300 es\nin ivec4 a_position; layout(std140) uniform Block { ivec4 add; };\n"
                    "flat out ivec4 v_out;\n"
                    "void main() { v_out = a_position + add; gl_Position = vec4(0.0, 0.0, 0.0, 1.0);"
                    " gl_PointSize = 1.0; }",
                    "#version 300 es\nprecision mediump float; flat in ivec4 v_out; out vec4 color;\n"
                    "void main() { color = vec4(v_out) / 255.0; }");
        gl2().transformFeedbackVaryings(p.get(), {"v_out"}, GL_INTERLEAVED_ATTRIBS);
        gl_->linkProgram(p.get());
        EXPECT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 1) << gl_->getProgramInfoLog(p.get());
        return p;
    }
    Owned<WebGLBuffer> buffer(GLenum target, const void* data, std::size_t bytes) {
        Owned<WebGLBuffer> b(gl_->newBuffer());
        gl_->bindBuffer(target, b.get());
        gl_->bufferData(target, data, bytes, GL_STATIC_DRAW);
        return b;
    }
};

TEST_F(WebGL2ProgramTest, CaptureOfIntegerAttributesAndABlockSurvivesTheEnginesDrawing) {
    // The engine's picture, its drawing buffer set up before the page's
    // context is made (as the product makes the screen's).
    GLuint engineTexture = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, engineTexture);
    const std::uint8_t green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    screen_->setDrawingBufferTexture(engineTexture, true);
    gl_.reset();
    gl_.reset(new WebGL2RenderingContext(nullptr, 7));
    // That set-up leaves its two attributes enabled on the GL context's
    // record, which a page's new context inherits (in the product it runs
    // at start, with no page yet).
    gl_->disableVertexAttribArray(1);
    Owned<WebGLProgram> p = captureProgram();
    gl_->useProgram(p.get());
    const GLint vertices[] = {1, 2, 3, 4, -5, 6, -7, 8, 2000000000, 0, 1, 2};
    Owned<WebGLBuffer> attribs = buffer(GL_ARRAY_BUFFER, vertices, sizeof vertices);
    gl2().vertexAttribIPointer(0, 4, GL_INT, 0, 0);
    gl_->enableVertexAttribArray(0);
    const GLint add[] = {100, 200, 300, 400};
    Owned<WebGLBuffer> block = buffer(GL_UNIFORM_BUFFER, add, sizeof add);
    gl2().bindBufferBase(GL_UNIFORM_BUFFER, 0, block.get());
    gl2().uniformBlockBinding(p.get(), gl2().getUniformBlockIndex(p.get(), "Block"), 0);
    Owned<WebGLBuffer> captured = buffer(GL_TRANSFORM_FEEDBACK_BUFFER, nullptr, 0);
    gl_->bufferData(GL_TRANSFORM_FEEDBACK_BUFFER, sizeof vertices, GL_STATIC_DRAW);
    Owned<WebGLTransformFeedback> feedback(gl2().createTransformFeedback());
    gl2().bindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback.get());
    gl2().bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, captured.get());
    gl_->enable(GL_RASTERIZER_DISCARD);
    gl2().beginTransformFeedback(GL_POINTS);
    gl_->drawArrays(GL_POINTS, 0, 1);
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));

    // The engine shows a picture of its own on the same GL context mid-capture:
    // none of its vertices is captured, and it draws though the page discards.
    screen_->presentDrawingBuffer();
    std::uint8_t shown[4] = {};
    glReadPixels(40, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
    EXPECT_EQ(Pixels(shown, shown + 4), rgba(0, 255, 0, 255));

    // The page's pointer is still integer and its capture still runs.
    EXPECT_TRUE(gl_->getVertexAttrib(0, GL_VERTEX_ATTRIB_ARRAY_INTEGER).toBool());
    EXPECT_TRUE(gl_->getParameter(GL_TRANSFORM_FEEDBACK_ACTIVE).toBool());
    gl_->drawArrays(GL_POINTS, 1, 2);
    gl2().endTransformFeedback();
    gl_->disable(GL_RASTERIZER_DISCARD);
    ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
    GLint out[12] = {};
    gl2().getBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, WebGLArrayView(out, sizeof out, NV_INT32), 0, 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], vertices[i] + add[i % 4]) << "component " << i;
    EXPECT_EQ(gl2().getIndexedParameter(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 0).objectValue(),
              captured.get());
    GLStateCache::deleteTexture(engineTexture);
}

TEST_F(WebGL2ProgramTest, DrawsRefuseShortBlocksAndAttributesOfAnotherKind) {
    Owned<WebGLProgram> p = captureProgram();
    gl_->useProgram(p.get());
    const GLint vertices[] = {1, 2, 3, 4};
    Owned<WebGLBuffer> attribs = buffer(GL_ARRAY_BUFFER, vertices, sizeof vertices);
    gl2().vertexAttribIPointer(0, 4, GL_INT, 0, 0);
    gl_->enableVertexAttribArray(0);
    const GLint add[] = {1, 2, 3, 4};
    Owned<WebGLBuffer> block = buffer(GL_UNIFORM_BUFFER, add, sizeof add);
    struct Case {
        const char* what;
        void (*set)(WebGL2RenderingContext&, WebGLBuffer*);
        GLenum wanted;
    };
    const Case cases[] = {
        {"a whole block",
         [](WebGL2RenderingContext& gl, WebGLBuffer* b) { gl.bindBufferBase(GL_UNIFORM_BUFFER, 0, b); },
         GL_NO_ERROR},
        {"no buffer at the block's binding",
         [](WebGL2RenderingContext& gl, WebGLBuffer*) { gl.bindBufferBase(GL_UNIFORM_BUFFER, 0, nullptr); },
         GL_INVALID_OPERATION},
        {"a range shorter than the block",
         [](WebGL2RenderingContext& gl, WebGLBuffer* b) {
             gl.bindBufferRange(GL_UNIFORM_BUFFER, 0, b, 0, 8);
         },
         GL_INVALID_OPERATION},
        {"floats for an integer attribute",
         [](WebGL2RenderingContext& gl, WebGLBuffer* b) {
             gl.bindBufferBase(GL_UNIFORM_BUFFER, 0, b);
             gl.vertexAttribPointer(0, 4, GL_FLOAT, false, 0, 0);
         },
         GL_INVALID_OPERATION},
        {"a current value of unsigned integers",
         [](WebGL2RenderingContext& gl, WebGLBuffer*) {
             gl.disableVertexAttribArray(0);
             gl.vertexAttribI4ui(0, 1, 2, 3, 4);
         },
         GL_INVALID_OPERATION},
        {"a current value of integers",
         [](WebGL2RenderingContext& gl, WebGLBuffer*) { gl.vertexAttribI4i(0, 1, 2, 3, 4); }, GL_NO_ERROR},
    };
    for (const Case& c : cases) {
        c.set(gl2(), block.get());
        ASSERT_EQ(gl_->getError(), GLenum(GL_NO_ERROR)) << c.what;
        gl_->drawArrays(GL_POINTS, 0, 1);
        EXPECT_EQ(gl_->getError(), c.wanted) << c.what;
    }
    gl2().bindBufferRange(GL_UNIFORM_BUFFER, 0, block.get(), 1, 8);
    EXPECT_EQ(gl_->getError(), GLenum(GL_INVALID_VALUE)) << "an offset off the alignment";
}

} // namespace
} // namespace webgltest
