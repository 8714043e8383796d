#pragma once
// A WebGL context drawing straight onto a real screen GL context (Mesa
// llvmpipe through headless EGL) of 80 x 40 drawable pixels, showing a
// 40 x 20 canvas at scale 2, with the runtime's image cache; and small helpers
// to build programs and read pixels through the context itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/core/NativeContext.h"

namespace webgltest {

using namespace nimbo;

// Holds the one reference a maker hands out.
template <class T> struct Unref {
    void operator()(T* p) const {
        if (p)
            p->decRef();
    }
};
template <class T> using Owned = std::unique_ptr<T, Unref<T>>;

using Pixels = std::vector<std::uint8_t>;

class WebGLApiTest : public ::testing::Test {
protected:
    static constexpr int kPixelW = 80, kPixelH = 40;

    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(40, 20, 2);
        ScreenMetrics::setCanvasWidth(40);
        ScreenMetrics::setCanvasHeight(20); // scale 2, offset 0
        runtime_ = std::make_unique<NativeContext>();
        auto screen = GLContextIOS::create();
        ASSERT_TRUE(screen) << "no EGL/GLES2 context";
        screen_ = screen.get();
        runtime_->glContext = std::move(screen);
        runtime_->imageCache = std::make_unique<ImageCache>(runtime_.get());
        layer_.setBounds(40, 20);
        layer_.setContentsScale(2);
        ASSERT_TRUE(screen_->attachDrawable(&layer_));
        gl_.reset(new WebGLRenderingContext(nullptr, 7));
        ASSERT_EQ(gl_->getGLContext(), screen_);
    }
    void TearDown() override {
        gl_.reset();
        runtime_.reset();
        ScreenMetrics::reset(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }

    ImageCache* cache() const { return ImageCache::of(runtime_.get()); }

    // A linked program of the two sources, with a_position at 0 and a_uv at 1
    // (or the attributes bound at the locations given).
    Owned<WebGLProgram> program(const std::string& vs, const std::string& fs,
                                const std::vector<std::pair<GLuint, std::string>>& attributes = {
                                    {0, "a_position"}, {1, "a_uv"}}) {
        Owned<WebGLShader> v(gl_->newShader(GL_VERTEX_SHADER));
        Owned<WebGLShader> f(gl_->newShader(GL_FRAGMENT_SHADER));
        gl_->shaderSource(v.get(), vs);
        gl_->shaderSource(f.get(), fs);
        gl_->compileShader(v.get());
        gl_->compileShader(f.get());
        EXPECT_EQ(gl_->getShaderParameter(v.get(), GL_COMPILE_STATUS), 1) << gl_->getShaderInfoLog(v.get());
        EXPECT_EQ(gl_->getShaderParameter(f.get(), GL_COMPILE_STATUS), 1) << gl_->getShaderInfoLog(f.get());
        Owned<WebGLProgram> p(gl_->newProgram());
        gl_->attachShader(p.get(), v.get());
        gl_->attachShader(p.get(), f.get());
        for (const auto& [location, name] : attributes)
            gl_->bindAttribLocation(p.get(), location, name);
        gl_->linkProgram(p.get());
        EXPECT_EQ(gl_->getProgramParameter(p.get(), GL_LINK_STATUS), 1) << gl_->getProgramInfoLog(p.get());
        return p;
    }

    // A program that draws u_color times the unit-0 texture (or u_color alone).
    Owned<WebGLProgram> colorProgram(bool textured) {
        const std::string vs = "attribute vec2 a_position; attribute vec2 a_uv; varying vec2 v_uv;"
                               "void main() { v_uv = a_uv; gl_Position = vec4(a_position, 0.0, 1.0); }";
        const std::string fs =
            std::string("precision mediump float; varying vec2 v_uv; uniform vec4 u_color;") +
            (textured ? "uniform sampler2D u_tex; void main() { gl_FragColor = "
                        "texture2D(u_tex, v_uv) * u_color; }"
                      : "void main() { gl_FragColor = u_color; }");
        return program(vs, fs);
    }

    // A buffer of x, y, u, v per vertex for a quad from (x0, y0) to (x1, y1) in
    // clip space, drawn as a triangle strip; attributes 0 and 1 point into it.
    Owned<WebGLBuffer> quad(float x0, float y0, float x1, float y1) {
        const float v[] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
        Owned<WebGLBuffer> b(gl_->newBuffer());
        gl_->bindBuffer(GL_ARRAY_BUFFER, b.get());
        gl_->bufferData(GL_ARRAY_BUFFER, v, sizeof v, GL_STATIC_DRAW);
        gl_->enableVertexAttribArray(0);
        gl_->enableVertexAttribArray(1);
        gl_->vertexAttribPointer(0, 2, GL_FLOAT, false, 16, 0);
        gl_->vertexAttribPointer(1, 2, GL_FLOAT, false, 16, 8);
        return b;
    }

    // RGBA bytes of a rectangle of the bound framebuffer, rows bottom-up.
    Pixels read(int x, int y, int w, int h) {
        Pixels px(static_cast<std::size_t>(w) * h * 4, 0);
        EXPECT_TRUE(
            gl_->readPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(px.data(), px.size())));
        return px;
    }
    Pixels pixel(int x, int y) { return read(x, y, 1, 1); }

    // An RGBA byte texture of that size without data, left bound to TEXTURE_2D.
    Owned<WebGLTexture> emptyTexture(int w, int h) {
        Owned<WebGLTexture> t(gl_->newTexture());
        gl_->bindTexture(GL_TEXTURE_2D, t.get());
        gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 WebGLArrayView());
        return t;
    }

    // The colour the texture (bound to unit 0 here) samples to at its
    // middle, drawn into a 1 x 1 RGBA texture and read back. The bindings
    // used are left changed.
    Pixels sampled(WebGLTexture* t) {
        Owned<WebGLTexture> target = emptyTexture(1, 1);
        Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
        gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
        gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
        gl_->bindTexture(GL_TEXTURE_2D, t);
        Owned<WebGLProgram> p = colorProgram(true);
        gl_->useProgram(p.get());
        gl_->uniform4f(gl_->getUniformLocationByName(p.get(), "u_color"), 1, 1, 1, 1);
        Owned<WebGLBuffer> b = quad(-1, -1, 1, 1);
        gl_->viewport(0, 0, 1, 1);
        gl_->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        Pixels px = pixel(0, 0);
        gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
        return px;
    }

    std::unique_ptr<NativeContext> runtime_;
    GLContextIOS* screen_ = nullptr;
    platform::EAGLLayer layer_;
    Owned<WebGLRenderingContext> gl_;
};

inline Pixels rgba(int r, int g, int b, int a) {
    return Pixels{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                  static_cast<std::uint8_t>(a)};
}

// Per-channel closeness, for pixels that went through blending or filtering.
inline bool near(const Pixels& a, const Pixels& b, int tolerance) {
    return a.size() == b.size() && gfxtest::maxDiff(a.data(), b.data(), a.size()) <= tolerance;
}

} // namespace webgltest
