// Drawing through the WebGL API on real GL: uniforms with the script's
// shifted locations, buffers, and a small scene on the screen (clear,
// scissor, a textured quad rendered into a framebuffer object and blended
// onto the screen) read back pixel by pixel.
#include <functional>

#include "WebGLTestFixture.h"
#include "engine/graphics/gl/GLStateCache.h"

using namespace nimbo;
using namespace webgltest;
using gfxtest::LogCapture;

namespace {

// Blending and sampling may round by one step either way.
constexpr int kTolerance = 2;

} // namespace

TEST_F(WebGLApiTest, UniformLocationsAreShiftedByOneForScript) {
    const std::string vs =
        "attribute vec2 a_position; attribute vec3 a_extra; uniform mat3 u_m[2]; varying vec4 v;"
        "void main() { v = vec4(u_m[0][0] + u_m[1][0] + a_extra, 1.0);"
        " gl_Position = vec4(a_position, 0.0, 1.0); }";
    const std::string fs =
        "precision mediump float; uniform vec4 u_color; uniform vec3 u_v[3]; varying vec4 v;"
        // The sums stay far below 1000, so only u_color shows; the compiler
        // cannot tell and keeps every uniform active.
        "void main() { float s = u_v[0].x + u_v[1].y + u_v[2].z + v.x;"
        " gl_FragColor = u_color + vec4(step(1000.0, s), 0.0, 0.0, 0.0); }";
    Owned<WebGLProgram> prog = program(vs, fs);
    gl_->useProgram(prog.get());

    // The script sees GL's location + 1; a missing name is null (0).
    const GLint color = gl_->getUniformLocation(prog.get(), "u_color");
    EXPECT_EQ(color, glGetUniformLocation(prog->name(), "u_color") + 1);
    EXPECT_GT(color, 0);
    EXPECT_EQ(gl_->getUniformLocation(prog.get(), "u_missing"), 0);
    EXPECT_EQ(gl_->getUniformLocationByName(prog.get(), "u_missing"), -1);
    EXPECT_EQ(gl_->getUniformLocation(nullptr, "u_color"), 0);

    Owned<WebGLBuffer> buffer = quad(-1, -1, 1, 1);
    gl_->disableVertexAttribArray(1);
    gl_->viewport(0, 0, 40, 20);
    gl_->uniform4f(WebGLRenderingContext::uniformLocationToGL(color), 0, 1, 0, 1);
    // A null location reaches GL as -1, which GL ignores.
    gl_->uniform4f(WebGLRenderingContext::uniformLocationToGL(0), 1, 0, 0, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(10, 10), rgba(0, 255, 0, 255));

    // Whole vectors and matrices only: a partial one is refused (INVALID_VALUE)
    // and nothing is set; short attribute arrays do nothing.
    const float seven[7] = {1, 2, 3, 4, 5, 6, 7};
    const GLint v = gl_->getUniformLocationByName(prog.get(), "u_v");
    gl_->uniform3fv(v, seven, 7);
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl_->uniform3fv(v, seven, 6);
    float got[3] = {-1, -1, -1};
    glGetUniformfv(prog->name(), glGetUniformLocation(prog->name(), "u_v[1]"), got);
    EXPECT_EQ(got[2], 6);
    glGetUniformfv(prog->name(), glGetUniformLocation(prog->name(), "u_v[2]"), got);
    EXPECT_EQ(got[0], 0);

    float seventeen[17];
    for (int i = 0; i < 17; ++i)
        seventeen[i] = static_cast<float>(i + 1);
    gl_->uniformMatrix3fv(gl_->getUniformLocationByName(prog.get(), "u_m"), false, seventeen, 17);
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl_->uniformMatrix3fv(gl_->getUniformLocationByName(prog.get(), "u_m"), false, seventeen, 9);
    float m[9] = {};
    glGetUniformfv(prog->name(), glGetUniformLocation(prog->name(), "u_m[0]"), m);
    EXPECT_EQ(m[8], 9);
    glGetUniformfv(prog->name(), glGetUniformLocation(prog->name(), "u_m[1]"), m);
    EXPECT_EQ(m[0], 0);

    const float two[2] = {5, 6};
    gl_->vertexAttrib3fv(1, two, 2);
    float attrib[4] = {};
    glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[0], 0);
    gl_->vertexAttrib3f(1, 5, 6, 7);
    glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[2], 7);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WebGLApiTest, ProgramAndShaderQueries) {
    Owned<WebGLProgram> prog = colorProgram(true);
    EXPECT_EQ(gl_->getAttribLocation(prog.get(), "a_uv"), 1);
    EXPECT_EQ(gl_->getAttribLocation(prog.get(), "nothing"), -1);
    EXPECT_EQ(gl_->getAttribLocation(nullptr, "a_uv"), -1);
    EXPECT_EQ(gl_->getProgramParameter(prog.get(), GL_ACTIVE_ATTRIBUTES), 2);
    EXPECT_EQ(gl_->getProgramParameter(nullptr, GL_LINK_STATUS), -1);
    const auto uniform = gl_->getActiveUniform(prog.get(), 0);
    ASSERT_TRUE(uniform.has_value());
    EXPECT_TRUE(uniform->name == "u_color" || uniform->name == "u_tex");
    EXPECT_FALSE(gl_->getActiveAttrib(prog.get(), 9).has_value());
    EXPECT_FALSE(gl_->getActiveAttrib(nullptr, 0).has_value());

    Owned<WebGLShader> broken(gl_->newShader(GL_FRAGMENT_SHADER));
    gl_->shaderSource(broken.get(), "void main() { nonsense; }");
    gl_->compileShader(broken.get());
    EXPECT_EQ(gl_->getShaderParameter(broken.get(), GL_COMPILE_STATUS), 0);
    EXPECT_FALSE(gl_->getShaderInfoLog(broken.get()).empty());
    EXPECT_EQ(gl_->getShaderInfoLog(nullptr), "");

    const WebGLShaderPrecisionFormat high = gl_->getShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT);
    EXPECT_GT(high.precision, 0);
    EXPECT_GT(high.rangeMax, 0);
}

TEST_F(WebGLApiTest, ParametersAndBufferQueries) {
    const std::string version = gl_->getParameter(GL_VERSION).text();
    EXPECT_EQ(version,
              "WebGL 1.0 (" + std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))) + ")");
    EXPECT_EQ(gl_->getParameter(GL_MAX_TEXTURE_SIZE).toNumber(), gl_->maxTextureSize());
    EXPECT_EQ(gl_->getParameter(GL_MAX_VIEWPORT_DIMS).ints().size(), 2u);
    // Before any viewport call a context without a canvas has the whole drawable.
    EXPECT_EQ(gl_->getParameter(GL_VIEWPORT).ints(), (std::vector<std::int32_t>{0, 0, kPixelW, kPixelH}));
    EXPECT_EQ(gl_->getParameter(GL_COLOR_WRITEMASK).bytes(), (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(gl_->getParameter(GL_DEPTH_TEST).kind(), WebGLValue::Kind::Bool);
    gl_->stencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    EXPECT_GT(gl_->getParameter(GL_STENCIL_VALUE_MASK).toNumber(), 0); // unsigned, never -1
    EXPECT_EQ(gl_->getParameter(GL_COMPRESSED_TEXTURE_FORMATS).kind(), WebGLValue::Kind::Uint32Array);
    // An unknown name answers null and leaves INVALID_ENUM for getError.
    while (gl_->getError() != GL_NO_ERROR) {
    }
    EXPECT_TRUE(gl_->getParameter(0x1234).isNull());
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // No answer (script's null) for names these queries do not know, and the refusal is reported.
    Owned<WebGLTexture> texture(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, texture.get());
    EXPECT_EQ(gl_->getTexParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_HINT).kind(), WebGLValue::Kind::Null);
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(gl_->getRenderbufferParameter(GL_RENDERBUFFER, GL_TEXTURE_MAG_FILTER), -1);
    EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(gl_->getContextAttributes(), 7);
    EXPECT_FALSE(gl_->isEnabled(GL_BLEND));
    gl_->enable(GL_BLEND);
    EXPECT_TRUE(gl_->isEnabled(GL_BLEND));

    Owned<WebGLBuffer> buffer(gl_->newBuffer());
    gl_->bindBuffer(GL_ARRAY_BUFFER, buffer.get());
    gl_->bufferData(GL_ARRAY_BUFFER, 16.9, GL_DYNAMIC_DRAW);
    EXPECT_EQ(gl_->getBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE), 16);
    EXPECT_EQ(gl_->getBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gl_->bufferSubData(GL_ARRAY_BUFFER, 8, bytes, 8);
    gl_->bufferData(GL_ARRAY_BUFFER, bytes, 8, GL_STATIC_DRAW);
    EXPECT_EQ(gl_->getBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE), 8);

    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 6, 5);
    EXPECT_EQ(gl_->getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH), 6);
    gl_->renderbufferStorage(GL_RENDERBUFFER, 0x84F9, 6, 5); // DEPTH_STENCIL
    // WebGL's name for the storage, whatever sized format GL keeps it in.
    EXPECT_EQ(gl_->getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT),
              screen_->hasPackedDepthStencil() ? 0x84F9 : GL_RGBA4);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WebGLApiTest, FramebufferAttachmentsNeedAFramebufferObject) {
    Owned<WebGLTexture> tex(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, tex.get());
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView());
    Owned<WebGLRenderbuffer> rb(gl_->newRenderbuffer());
    gl_->bindRenderbuffer(GL_RENDERBUFFER, rb.get());
    gl_->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 2, 2);

    // On the default framebuffer (the screen's) nothing is attached.
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex.get(), 0);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb.get());
    GLint attached = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &attached);
    EXPECT_EQ(attached, GL_RENDERBUFFER); // the screen's own colour buffer

    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex.get(), 0);
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb.get());
    EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), rb->name());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WebGLApiTest, SmallSceneReadsBackAsExpected) {
    // 1. Clear the screen blue; 2. a scissored clear paints the canvas's
    // bottom-left 10 x 10 units (20 x 20 pixels) red.
    gl_->viewport(0, 0, 40, 20);
    gl_->clearColor(0, 0, 1, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->enable(GL_SCISSOR_TEST);
    gl_->scissor(0, 0, 10, 10);
    gl_->clearColor(1, 0, 0, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->disable(GL_SCISSOR_TEST);

    // 3. A 2 x 2 texture of four colours, drawn into an 8 x 8 texture of a
    // framebuffer object.
    Owned<WebGLTexture> quadrants(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, quadrants.get());
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::uint8_t colours[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(colours, sizeof colours));

    Owned<WebGLTexture> target(gl_->newTexture());
    gl_->bindTexture(GL_TEXTURE_2D, target.get());
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView());
    Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
    gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
    gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
    ASSERT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gl_->viewport(0, 0, 8, 8);

    Owned<WebGLProgram> prog = colorProgram(true);
    gl_->useProgram(prog.get());
    gl_->uniform1i(WebGLRenderingContext::uniformLocationToGL(gl_->getUniformLocation(prog.get(), "u_tex")),
                   0);
    const GLint color =
        WebGLRenderingContext::uniformLocationToGL(gl_->getUniformLocation(prog.get(), "u_color"));
    gl_->uniform4f(color, 1, 1, 1, 1);
    Owned<WebGLBuffer> buffer = quad(-1, -1, 1, 1);
    gl_->activeTexture(GL_TEXTURE0);
    gl_->bindTexture(GL_TEXTURE_2D, quadrants.get());
    gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixel(1, 1), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(6, 1), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(1, 6), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixel(6, 6), rgba(255, 255, 255, 255));

    // 4. Back on the screen: the framebuffer's texture at half opacity over
    // the right half of the canvas (pixels 40..79), drawn with indices.
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    gl_->viewport(20, 0, 20, 20);
    gl_->enable(GL_BLEND);
    gl_->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_->bindTexture(GL_TEXTURE_2D, target.get());
    gl_->uniform4f(color, 1, 1, 1, 0.5f);
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Owned<WebGLBuffer> elements(gl_->newBuffer());
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements.get());
    gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, indices, sizeof indices, GL_STATIC_DRAW);
    screen_->setDrawn(false);
    gl_->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);
    EXPECT_TRUE(screen_->isDrawn());
    gl_->finish();

    // Blended alpha: 0.5 x 0.5 + 1 x 0.5, where the drawable keeps alpha.
    const int a = gfxtest::getInt(GL_ALPHA_BITS) > 0 ? 191 : 255;
    struct Probe {
        int x, y;
        Pixels expected;
    };
    const Probe probes[] = {
        {5, 5, rgba(255, 0, 0, 255)},     // scissored red
        {25, 5, rgba(0, 0, 255, 255)},    // just outside the scissor box
        {30, 30, rgba(0, 0, 255, 255)},   // untouched blue
        {50, 10, rgba(128, 0, 128, a)},   // red at half over blue
        {70, 10, rgba(0, 128, 128, a)},   // green at half over blue
        {50, 30, rgba(0, 0, 255, a)},     // blue over blue
        {70, 30, rgba(128, 128, 255, a)}, // white at half over blue
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const Pixels got = pixel(p.x, p.y);
        EXPECT_TRUE(near(got, p.expected, kTolerance))
            << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " " << int(got[3]);
    }
}

// Without a buffer GL would read vertices or indices from client memory at an
// address the script chose: such draws are refused before they reach GL.
TEST_F(WebGLApiTest, DrawsNeverReadClientMemory) {
    Owned<WebGLProgram> prog = colorProgram(false);
    gl_->useProgram(prog.get());
    gl_->viewport(0, 0, 40, 20);
    gl_->enableVertexAttribArray(0);
    gl_->bindBuffer(GL_ARRAY_BUFFER, nullptr);
    gl_->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0x1000);

    Owned<WebGLBuffer> vertices(gl_->newBuffer());
    Owned<WebGLBuffer> indices(gl_->newBuffer());
    const float triangle[6] = {-1, -1, 1, -1, -1, 1};
    const std::uint16_t order[3] = {0, 1, 2};
    using Step = std::function<void()>;
    struct Case {
        const char* name;
        Step setup;
        bool indexed;
        const char* refusal; // null: the draw happens
    };
    const Case cases[] = {
        {"attribute without buffer", [] {}, false, "an enabled vertex attribute has no buffer"},
        {"attribute in a buffer",
         [&] {
             gl_->bindBuffer(GL_ARRAY_BUFFER, vertices.get());
             gl_->bufferData(GL_ARRAY_BUFFER, triangle, sizeof triangle, GL_STATIC_DRAW);
             gl_->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
         },
         false, nullptr},
        {"indices without buffer", [] {}, true, "no ELEMENT_ARRAY_BUFFER is bound"},
        {"indices in a buffer",
         [&] {
             gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
             gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, order, sizeof order, GL_STATIC_DRAW);
         },
         true, nullptr},
        {"attribute whose buffer was deleted", [&] { gl_->deleteBuffer(vertices.get()); }, false,
         "an enabled vertex attribute has no buffer"},
        {"attribute disabled", [&] { gl_->disableVertexAttribArray(0); }, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        LogCapture log;
        const std::uint32_t before = GLStateCache::frameDrawCalls();
        if (c.indexed)
            gl_->drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0);
        else
            gl_->drawArrays(GL_TRIANGLES, 0, 3);
        if (c.refusal) {
            EXPECT_TRUE(log.contains(c.refusal));
            EXPECT_EQ(GLStateCache::frameDrawCalls(), before);
        } else {
            EXPECT_TRUE(log.lines().empty()) << log.lines().front();
            EXPECT_EQ(GLStateCache::frameDrawCalls(), before + 1);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// The screen canvas is drawn at twice its size: its snapshot (what a 2D canvas
// draws of it) is the whole picture brought back to the canvas size, not a
// canvas-sized corner of the drawable.
TEST_F(WebGLApiTest, SnapshotOfAScaledScreenCanvasHoldsTheWholePicture) {
    gl_->resize(40, 20);
    gl_->makeCurrent();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(kPixelW / 2, 0, kPixelW / 2, kPixelH); // the right half of the drawable in blue
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    WebGLTexture* snapshot = gl_->getSnapshotTexture();
    ASSERT_NE(snapshot, nullptr);
    GLuint fb = GLStateCache::genFramebuffer();
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, snapshot->name(), 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    auto at = [](int x, int y) {
        Pixels px(4, 0);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    EXPECT_EQ(at(5, 10), rgba(255, 0, 0, 255));
    EXPECT_EQ(at(35, 10), rgba(0, 0, 255, 255));
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl_->defaultFramebuffer());
    GLStateCache::deleteFramebuffer(fb);
    snapshot->decRef();
}
