// What the GL driver underneath (Mesa llvmpipe through EGL, GLES 2) does with
// GLSL ES 1.00 shaders that WebGL pages give, with no engine code between:
// the facts the shader front end's rewriting is built on.
#include <GLES2/gl2.h>

#include <array>
#include <string>

#include "GLTestContext.h"

namespace gfxtest {
namespace {

class GLDriverShaderTest : public RawGLTest {
protected:
    // The info log, empty when the shader compiled.
    static std::string compile(GLenum type, const std::string& source) {
        const GLuint s = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        std::string log;
        if (!ok) {
            GLint length = 0;
            glGetShaderiv(s, GL_INFO_LOG_LENGTH, &length);
            log.assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
            glGetShaderInfoLog(s, length, nullptr, log.data());
            if (log.empty() || log[0] == '\0')
                log = "(no log)";
        }
        glDeleteShader(s);
        return log;
    }
};

// Words GLSL ES 1.00 leaves free that the driver keeps as words of its own
// desktop language in a GLSL ES 1.00 shader, which is why the engine
// renames them in the text the driver gets.
TEST_F(GLDriverShaderTest, KeepsDesktopDoubleMatrixWordsInGLSLES100) {
    for (const char* word : {"dmat2", "dmat3", "dmat4", "dmat2x2", "dmat3x4", "dmat4x4"}) {
        const std::string vs = std::string("attribute vec4 p;\nvoid main() { vec4 ") + word +
                               " = p; gl_Position = " + word + "; }";
        EXPECT_NE(compile(GL_VERTEX_SHADER, vs), "") << word << " compiled as a local's name";
    }
    EXPECT_EQ(
        compile(GL_VERTEX_SHADER, "attribute vec4 p;\nvoid main() { vec4 dmat5 = p; gl_Position = dmat5; }"),
        "");
}

// An array of structures whose first member is an int or a bool, one
// element written, drawn 50% green: the driver draws it so.
TEST_F(GLDriverShaderTest, DrawsAnArrayOfStructuresWithAnIntOrBoolFirst) {
    const char* vs = "attribute vec4 pos;\nvoid main() { gl_Position = pos; }";
    const std::string body = "const int numLights = 1;\nvoid main() {\n  Light lights[numLights];\n"
                             "  lights[0].color = vec3(0.0, 0.5, 0.0);\n"
                             "  vec3 result = vec3(0.0, 0.0, 0.0);\n";
    const struct {
        const char* what;
        std::string fs;
    } cases[] = {
        {"an unused int first", "precision mediump float;\nstruct Light { int unused; vec3 color; };\n" +
                                    body +
                                    "  for (int i=0; i<numLights; i++) result += lights[i].color;\n"
                                    "  gl_FragColor = vec4(result.rgb, 1.0);\n}\n"},
        {"an unused bool first", "precision mediump float;\nstruct Light { bool unused; vec3 color; };\n" +
                                     body +
                                     "  for (int i=0; i<numLights; i++) result += lights[i].color;\n"
                                     "  gl_FragColor = vec4(result.rgb, 1.0);\n}\n"},
        {"a bool first that is read",
         "precision mediump float;\nstruct Light { bool useLight; vec3 color; };\n" + body +
             "  lights[0].useLight = true;\n"
             "  for (int i=0; i<numLights; i++) { Light light = lights[i];\n"
             "    if (light.useLight) result += light.color; }\n"
             "  gl_FragColor = vec4(result.rgb, 1.0);\n}\n"},
    };
    GLuint texture = 0, framebuffer = 0, buffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glViewport(0, 0, 16, 16);
    for (const auto& c : cases) {
        ASSERT_EQ(compile(GL_FRAGMENT_SHADER, c.fs), "") << c.what;
        const GLuint p = linkProgram(vs, c.fs.c_str(), "pos");
        ASSERT_NE(p, 0u) << c.what;
        glUseProgram(p);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        std::array<unsigned char, 4> pixel{};
        glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        // 0.5 of 255 rounds to 127 or 128; the page allows 1 either way.
        EXPECT_EQ(pixel[0], 0) << c.what;
        EXPECT_NEAR(pixel[1], 127, 1) << c.what;
        EXPECT_EQ(pixel[2], 0) << c.what;
        EXPECT_EQ(pixel[3], 255) << c.what;
        glUseProgram(0);
        glDeleteProgram(p);
    }
    glDeleteBuffers(1, &buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace gfxtest
