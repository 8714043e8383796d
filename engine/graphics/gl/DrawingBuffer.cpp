#include "engine/graphics/gl/DrawingBuffer.h"

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

const char* kVertex =
    "attribute vec2 aPos;\n"
    "uniform float uFlip;\n"
    "varying vec2 vUV;\n"
    "void main() {\n"
    "  vUV = aPos * 0.5 + 0.5;\n"
    "  if (uFlip > 0.5) vUV.y = 1.0 - vUV.y;\n"
    "  gl_Position = vec4(aPos, 0.0, 1.0);\n"
    "}\n";
const char* kFragment =
    "precision mediump float;\n"
    "varying vec2 vUV;\n"
    "uniform sampler2D uTex;\n"
    "void main() { gl_FragColor = texture2D(uTex, vUV); }\n";

GLuint compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

DrawingBuffer::~DrawingBuffer() {
    if (program_) glDeleteProgram(program_);
}

bool DrawingBuffer::prepare() {
    if (program_) return true;
    if (failed_) return false;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
    if (vs && fs) {
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program_);
            program_ = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!program_) {
        failed_ = true;
        Logger::log(LOG_ERROR, "DrawingBuffer: program failed");
        return false;
    }
    aPos_ = glGetAttribLocation(program_, "aPos");
    uTex_ = glGetUniformLocation(program_, "uTex");
    uFlip_ = glGetUniformLocation(program_, "uFlip");
    return true;
}

bool DrawingBuffer::draw(GLuint framebuffer, int width, int height) {
    if (!texture_ || !prepare()) return false;
    // Everything below goes through the current record, and exactly what it
    // touched is put back afterwards.
    GLStateCache::Saved saved;
    static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLStateCache::viewport(0, 0, width, height);
    GLStateCache::disable(GL_BLEND);
    GLStateCache::disable(GL_DEPTH_TEST);
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::disable(GL_STENCIL_TEST);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::useProgram(program_);
    glUniform1i(uTex_, 0);
    glUniform1f(uFlip_, flip_ ? 1.0f : 0.0f);
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture_);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
    GLStateCache::vertexAttribPointer(static_cast<GLuint>(aPos_), 2, GL_FLOAT, GL_FALSE, 0, quad);
    GLStateCache::enableVertexAttribArray(static_cast<GLuint>(aPos_));
    GLStateCache::drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    saved.restore();
    return true;
}

} // namespace nimbo
