#pragma once
// A headless GL ES context with an offscreen RGBA + stencil target for the
// rasteriser tests, a rasteriser on it, and Cairo pictures to compare with.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/VectorContext.h"

namespace rastertest {

// An RGBA texture with a stencil buffer on a framebuffer of its own.
struct OffscreenTarget {
    GLuint fbo = 0, tex = 0, stencil = 0;
    int w = 0, h = 0;

    void make(int width, int height) {
        w = width;
        h = height;
        glGenFramebuffers(1, &fbo);
        glGenTextures(1, &tex);
        glGenRenderbuffers(1, &stencil);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, stencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
        nimbo::GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
        nimbo::GLStateCache::viewport(0, 0, w, h);
        clear();
    }
    void clear() {
        nimbo::GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo);
        nimbo::GLStateCache::clearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    void release() {
        if (fbo)
            glDeleteFramebuffers(1, &fbo);
        if (tex)
            glDeleteTextures(1, &tex);
        if (stencil)
            glDeleteRenderbuffers(1, &stencil);
        fbo = tex = stencil = 0;
    }
    // Premultiplied RGBA, rows in canvas order (y down): the rasteriser
    // draws canvas row 0 into the framebuffer's first row.
    std::vector<std::uint8_t> read() const {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        nimbo::GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

class RasterTest : public gfxtest::RawGLTest {
protected:
    void SetUp() override {
        RawGLTest::SetUp();
        state_ = std::make_unique<nimbo::GLStateCache>();
        nimbo::GLStateCache::makeCurrent(state_.get(), false);
        target_.make(96, 96);
    }
    void TearDown() override {
        vg_.reset();
        target_.release();
        nimbo::GLStateCache::makeCurrent(nullptr, false);
        state_.reset();
        RawGLTest::TearDown();
    }
    // A rasteriser with anti-aliasing, stencil strokes and error checks on
    // the offscreen target.
    nimbo::VectorContext& makeContext(int flags = 7) {
        vg_ = nimbo::VectorContext::create(
            nimbo::GLVectorBackend::makeTable(flags, 0, target_.fbo, target_.stencil));
        EXPECT_TRUE(vg_);
        return *vg_;
    }
    nimbo::GLVectorBackend& backend() { return *nimbo::GLVectorBackend::fromTable(vg_->backend()); }
    void resizeTarget(int w, int h) {
        target_.release();
        target_.make(w, h);
    }
    void begin() { vg_->beginFrame(static_cast<float>(target_.w), static_cast<float>(target_.h), 1.0f); }
    void end() {
        nimbo::GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
        nimbo::GLStateCache::viewport(0, 0, target_.w, target_.h);
        vg_->endFrame(0);
    }

    std::unique_ptr<nimbo::GLStateCache> state_;
    OffscreenTarget target_;
    std::unique_ptr<nimbo::VectorContext> vg_;
};

// A Cairo image surface as the reference picture.
class CairoPicture {
public:
    CairoPicture(int w, int h) : w_(w), h_(h) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr_ = cairo_create(surface_);
    }
    ~CairoPicture() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    CairoPicture(const CairoPicture&) = delete;
    CairoPicture& operator=(const CairoPicture&) = delete;
    cairo_t* cr() const { return cr_; }
    // Premultiplied RGBA bytes, rows top first.
    std::vector<std::uint8_t> rgba() const {
        cairo_surface_flush(surface_);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w_) * h_ * 4);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                std::uint32_t argb;
                std::copy_n(data + y * stride + x * 4, 4, reinterpret_cast<unsigned char*>(&argb));
                std::uint8_t* o = &out[(static_cast<std::size_t>(y) * w_ + x) * 4];
                o[0] = static_cast<std::uint8_t>(argb >> 16);
                o[1] = static_cast<std::uint8_t>(argb >> 8);
                o[2] = static_cast<std::uint8_t>(argb);
                o[3] = static_cast<std::uint8_t>(argb >> 24);
            }
        return out;
    }

private:
    int w_, h_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Writes premultiplied RGBA as a PNG, each pixel `scale` x `scale` (for
// looking at a scene).
inline void writePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int w, int h,
                     int scale = 1) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h * scale; y++)
        for (int x = 0; x < w * scale; x++) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y / scale) * w + x / scale) * 4];
            std::uint32_t argb =
                std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            std::copy_n(reinterpret_cast<unsigned char*>(&argb), 4, data + y * stride + x * 4);
        }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

struct Comparison {
    int compared = 0;  // pixels away from edges
    int worst = 0;     // largest channel difference there
    int edgeWorst = 0; // largest channel difference on edges
    int worstX = -1, worstY = -1;
};

// Compares two premultiplied RGBA pictures. Pixels whose 3 x 3 neighbourhood
// in the reference holds a jump above 24 in some channel are edge pixels:
// anti-aliasing differs there by design, so they only get a loose check.
inline Comparison compare(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, int w,
                          int h) {
    Comparison c;
    auto at = [&](const std::vector<std::uint8_t>& v, int x, int y, int k) {
        return int(v[(static_cast<std::size_t>(y) * w + x) * 4 + k]);
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; dy++)
                for (int dx = -1; dx <= 1 && !edge; dx++) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    for (int k = 0; k < 4; k++)
                        if (std::abs(at(want, nx, ny, k) - at(want, x, y, k)) > 24)
                            edge = true;
                }
            int d = 0;
            for (int k = 0; k < 4; k++)
                d = std::max(d, std::abs(at(got, x, y, k) - at(want, x, y, k)));
            if (edge) {
                c.edgeWorst = std::max(c.edgeWorst, d);
            } else {
                c.compared++;
                if (d > c.worst) {
                    c.worst = d;
                    c.worstX = x;
                    c.worstY = y;
                }
            }
        }
    return c;
}

// The per-channel tolerance away from edges, and the loose one on edges
// (a missing fringe or a shape off by a pixel still fails it).
constexpr int kTolerance = 4;
constexpr int kEdgeTolerance = 112;

inline void expectMatches(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, int w,
                          int h, const std::string& what, int tolerance = kTolerance,
                          int edgeTolerance = kEdgeTolerance) {
    const Comparison c = compare(got, want, w, h);
    EXPECT_GT(c.compared, w * h / 2) << what << ": too few pixels away from edges";
    EXPECT_LE(c.worst, tolerance) << what << ": worst at (" << c.worstX << ", " << c.worstY << ")";
    EXPECT_LE(c.edgeWorst, edgeTolerance) << what << ": on an edge";
    if (testing::Test::HasFailure()) {
        writePng("/tmp/raster-" + what + "-got.png", got, w, h, 4);
        writePng("/tmp/raster-" + what + "-want.png", want, w, h, 4);
    }
}

} // namespace rastertest
