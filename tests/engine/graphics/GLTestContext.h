#pragma once
// A real headless GL ES context (Mesa llvmpipe through EGL) made current for a
// test, and small GL helpers.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gl/EAGL.h"
#include "platform/gl/GLDisplay.h"

namespace gfxtest {

inline std::shared_ptr<platform::EAGLContext> makeHeadlessContext() {
    platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
    return platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2);
}

class RawGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = makeHeadlessContext();
        ASSERT_TRUE(context_) << "no EGL/GLES2 context";
        ASSERT_TRUE(platform::EAGLContext::setCurrentContext(context_));
    }
    void TearDown() override { platform::EAGLContext::setCurrentContext(nullptr); }

    std::shared_ptr<platform::EAGLContext> context_;
};

inline GLint getInt(GLenum pname) {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(pname, v);
    return v[0];
}

inline std::vector<GLint> getInts(GLenum pname, int n) {
    std::vector<GLint> v(static_cast<size_t>(n) > 4 ? static_cast<size_t>(n) : 4, 0);
    glGetIntegerv(pname, v.data());
    v.resize(static_cast<size_t>(n));
    return v;
}

inline bool isEnabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

// A linked program of a trivial vertex and fragment shader, 0 on failure.
inline GLuint makeProgram(const char* extraAttribute = "a_extra") {
    std::string vs = std::string("attribute vec4 a_position; attribute vec4 ") + extraAttribute +
                     "; void main() { gl_Position = a_position + " + extraAttribute + " * 0.0; }";
    const char* fs = "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }";
    auto compile = [](GLenum type, const char* src) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint v = compile(GL_VERTEX_SHADER, vs.c_str());
    GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glBindAttribLocation(p, 0, "a_position");
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace gfxtest
