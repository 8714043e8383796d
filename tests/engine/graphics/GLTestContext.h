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

inline bool isEnabled(GLenum cap) {
    return glIsEnabled(cap) == GL_TRUE;
}

// A linked program of the two shaders with `attribute0` bound at location 0,
// 0 on failure.
inline GLuint linkProgram(const char* vs, const char* fs, const char* attribute0) {
    auto compile = [](GLenum type, const char* src) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint v = compile(GL_VERTEX_SHADER, vs);
    GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glBindAttribLocation(p, 0, attribute0);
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

// A linked program of a trivial vertex and fragment shader, 0 on failure.
inline GLuint makeProgram(const char* extraAttribute = "a_extra") {
    std::string vs = std::string("attribute vec4 a_position; attribute vec4 ") + extraAttribute +
                     "; void main() { gl_Position = a_position + " + extraAttribute + " * 0.0; }";
    const char* fs = "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }";
    return linkProgram(vs.c_str(), fs, "a_position");
}

} // namespace gfxtest

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/RenderingContext.h"

namespace gfxtest {

// A rendering context that only owns a GL context's viewport and scissor.
class TestOwner : public nimbo::RenderingContext {
public:
    TestOwner() : RenderingContext(nullptr, KIND_2D) {}
    void resize(std::uint32_t, std::uint32_t) override {}
    std::string toDataURL(const nimbo::PictureFormat&) override { return {}; }
    void makeCurrent() override {}
    void copyToTexture(GLuint, GLenum, GLint, GLenum) override {}
    void copySubToTexture(GLuint, GLenum, GLint, GLint, GLint) override {}
    nimbo::WebGLTexture* getSnapshotTexture() override { return nullptr; }
};

// A canvas element as the page tree would give it.
class TestCanvas : public nimbo::ScriptObject, public nimbo::CanvasElement {
public:
    TestCanvas(std::uint32_t w, std::uint32_t h, bool screen) : width(w), height(h), screen(screen) {}
    nimbo::ScriptObject* canvasObject() override { return this; }
    bool isScreenCanvas() const override { return screen; }
    std::uint32_t canvasWidth() const override { return width; }
    std::uint32_t canvasHeight() const override { return height; }
    void clearRenderingContext(nimbo::RenderingContext* c) override {
        if (context == c)
            context = nullptr;
        ++cleared;
    }
    std::uint32_t width, height;
    bool screen;
    nimbo::RenderingContext* context = nullptr;
    int cleared = 0;
};

// Reads w x h RGBA pixels of the current framebuffer, rows top first.
inline std::vector<std::uint8_t> readTopDown(int x, int y, int w, int h) {
    std::vector<std::uint8_t> raw(static_cast<size_t>(w) * h * 4), out(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int r = 0; r < h; ++r)
        std::copy_n(&raw[static_cast<size_t>(h - 1 - r) * row], row, &out[static_cast<size_t>(r) * row]);
    return out;
}

} // namespace gfxtest
