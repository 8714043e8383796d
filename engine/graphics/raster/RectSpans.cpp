#include "engine/graphics/raster/RectSpans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include <pixman.h>

namespace nimbo {

namespace {

std::uint8_t toByte(float v) {
    // As a unorm8 target stores a component: clamped, rounded to nearest.
    v = std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

std::uint32_t pack(const float rgba[4], float cover) {
    const std::uint8_t bytes[4] = {toByte(rgba[0] * cover), toByte(rgba[1] * cover), toByte(rgba[2] * cover),
                                   toByte(rgba[3] * cover)};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// Source-over of a premultiplied source on a pixel, both packed: each
// channel of the pixel times (255 - source alpha) / 255, rounded to nearest
// as a unorm8 blender does, plus the source's. Two channels at a time in
// 16-bit lanes, which cannot carry into each other; nor can the sum pass 255
// while the source's channels do not pass its alpha.
std::uint32_t over(std::uint32_t dst, std::uint32_t src, std::uint32_t keep) {
    auto scale = [keep](std::uint32_t lanes) {
        std::uint32_t t = lanes * keep + 0x00800080u;
        return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    return (scale(dst & 0x00FF00FFu) | scale((dst >> 8) & 0x00FF00FFu) << 8) + src;
}

// What a share of a pixel's square does to it: nothing, the packed colour
// written in place (where it is opaque), or the packed colour blended over.
struct Source {
    std::uint32_t value = 0, keep = 0;
    bool skip = true, write = false;

    Source(const float rgba[4], float share) {
        if (share <= 0.0f)
            return;
        skip = false;
        value = pack(rgba, std::min(share, 1.0f));
        keep = 255u - (value >> 24);
        write = keep == 0;
    }
    void apply(std::uint32_t& pixel) const {
        if (!skip)
            pixel = write ? value : over(pixel, value, keep);
    }
};

// Blends `s` (writes it, where opaque) over `rows` rows of pixels [x, x + w)
// from the picture's row `first` in memory, by pixman's vector code: its
// blend rounds as `over` does, so the picture is the one a pixel at a time
// would give.
bool fillRows(pixman_image_t* target, const Source& s, int x, int first, int w, int rows) {
    if (s.skip || w <= 0 || rows <= 0)
        return true;
    if (!target)
        return false;
    std::uint8_t b[4];
    std::memcpy(b, &s.value, 4);
    // pixman's ARGB word over RGBA bytes: its red is the picture's blue.
    const pixman_color_t colour = {
        static_cast<std::uint16_t>(b[2] * 257), static_cast<std::uint16_t>(b[1] * 257),
        static_cast<std::uint16_t>(b[0] * 257), static_cast<std::uint16_t>(b[3] * 257)};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    if (!solid)
        return false;
    pixman_image_composite32(s.write ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, solid, nullptr, target, 0, 0, 0, 0, x,
                             first, w, rows);
    pixman_image_unref(solid);
    return true;
}

// The share of pixel p's width inside [lo, hi], from its centre's distances
// to the two edges (each counting at most half the pixel).
float cover(int p, float lo, float hi) {
    const float centre = static_cast<float>(p) + 0.5f;
    return std::clamp(std::min(centre - lo, 0.5f) + std::min(hi - centre, 0.5f), 0.0f, 1.0f);
}

int firstPixel(float lo, int size) {
    return static_cast<int>(std::clamp<double>(std::floor(static_cast<double>(lo)), 0.0, size));
}

int endPixel(float hi, int size) {
    return static_cast<int>(std::clamp<double>(std::ceil(static_cast<double>(hi)), 0.0, size));
}

} // namespace

bool RectSpans::drawPicture(const std::uint32_t* pixels, int pw, int ph, const PictureQuad& q) {
    if (!pixels || pw <= 0 || ph <= 0 || w_ == 0 || !(q.alpha > 0.0f) || q.x0 == q.x1 || q.y0 == q.y1)
        return true;
    // The pixels whose centres the quad holds. A centre on a side is taken
    // by the side GL's rasteriser gives it to: the left one across, and
    // down the one that is its top in the target's rows.
    const double left = std::min(q.x0, q.x1), right = std::max(q.x0, q.x1);
    const double top = std::min(q.y0, q.y1), bottom = std::max(q.y0, q.y1);
    const auto clampTo = [](double v, int size) {
        return static_cast<int>(std::clamp(v, 0.0, double(size)));
    };
    const int x0 = clampTo(std::ceil(left - 0.5), w_), x1 = clampTo(std::ceil(right - 0.5), w_);
    int y0, y1;
    if (!bottomUp_) {
        y0 = clampTo(std::ceil(top - 0.5), h_);
        y1 = clampTo(std::ceil(bottom - 0.5), h_);
    } else {
        y0 = clampTo(std::floor(top - 0.5) + 1, h_);
        y1 = clampTo(std::floor(bottom - 0.5) + 1, h_);
    }
    if (x0 >= x1 || y0 >= y1)
        return true;
    // Texel coordinates of a point of the target: u = a x + b across, v =
    // c y + d down (canvas rows; the stored rows may run the other way).
    const double a = (static_cast<double>(q.s1) - q.s0) * pw / (static_cast<double>(q.x1) - q.x0);
    const double b = static_cast<double>(q.s0) * pw - a * q.x0;
    double c = (static_cast<double>(q.t1) - q.t0) * ph / (static_cast<double>(q.y1) - q.y0);
    double d = static_cast<double>(q.t0) * ph - c * q.y0;
    int rowFirst = y0;
    if (bottomUp_) {
        // Stored row r holds canvas row h - 1 - r: a point at stored height
        // y is at canvas height h - y.
        d += c * h_;
        c = -c;
        rowFirst = h_ - y1;
    }
    // pixman samples the point (i + 0.5, j + 0.5) of the drawn rectangle's
    // pixel (i, j) through the mapping: taken from there, in its 16.16
    // fixed point, whose range a picture shrunk to a sliver of a pixel, or
    // a mapping from far off, would pass. GL draws those.
    const double u0 = a * x0 + b, v0 = c * rowFirst + d;
    constexpr double kMost = 30000.0;
    if (!(std::fabs(a) <= 1024.0 && std::fabs(c) <= 1024.0 && std::fabs(u0) <= kMost &&
          std::fabs(v0) <= kMost))
        return false;
    // The pictures' channels are in RGBA byte order; compositing treats red
    // and blue alike, so pixman's ARGB word (alpha on top either way) serves.
    pixman_image_t* source =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, pw, ph, const_cast<std::uint32_t*>(pixels), pw * 4);
    view();
    pixman_image_t* mask = nullptr;
    if (q.alpha < 1.0f) {
        const pixman_color_t alpha = {0, 0, 0, static_cast<std::uint16_t>(std::lround(q.alpha * 65535.0f))};
        mask = pixman_image_create_solid_fill(&alpha);
    }
    bool drawn = source && target_ && (q.alpha >= 1.0f || mask);
    if (drawn) {
        // Unscaled on whole texels: a copy. Otherwise the target's pixel
        // centres go through the mapping, sampled as GL samples (texel
        // centres at halves, the picture's edge repeated beyond it).
        const double ua = std::nearbyint(u0), va = std::nearbyint(v0);
        const bool copy = a == 1.0 && c == 1.0 && ua == u0 && va == v0;
        if (!copy) {
            pixman_transform_t t;
            pixman_transform_init_identity(&t);
            t.matrix[0][0] = pixman_double_to_fixed(a);
            t.matrix[0][2] = pixman_double_to_fixed(u0);
            t.matrix[1][1] = pixman_double_to_fixed(c);
            t.matrix[1][2] = pixman_double_to_fixed(v0);
            pixman_image_set_transform(source, &t);
            pixman_image_set_filter(source, q.smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                                    nullptr, 0);
            pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
        }
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target_, copy ? static_cast<int>(ua) : 0,
                                 copy ? static_cast<int>(va) : 0, 0, 0, x0, rowFirst, x1 - x0, y1 - y0);
    }
    if (mask)
        pixman_image_unref(mask);
    if (source)
        pixman_image_unref(source);
    return drawn;
}

RectSpans::~RectSpans() {
    if (target_)
        pixman_image_unref(target_);
}

bool RectSpans::reset(int w, int h, bool bottomUp) {
    // The picture's pixels may move: pixman's view of them is made again.
    if (target_) {
        pixman_image_unref(target_);
        target_ = nullptr;
    }
    if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > kMaxPixels)
        return false;
    try {
        px_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
        px_.clear();
        px_.shrink_to_fit();
        w_ = h_ = 0;
        return false;
    }
    w_ = w;
    h_ = h;
    bottomUp_ = bottomUp;
    return true;
}

void RectSpans::clear(const float rgba[4]) {
    const std::uint32_t colour = pack(rgba, 1.0f);
    // The usual clear, to transparent, writes without reading the old
    // pixels first, which takes half the time of a fill of a picture this
    // size.
    if (colour == 0)
        std::memset(px_.data(), 0, px_.size() * sizeof(std::uint32_t));
    else
        std::fill(px_.begin(), px_.end(), colour);
}

void RectSpans::fillBox(float l, float t, float r, float b, const float rgba[4]) {
    if (!(l < r && t < b) || w_ == 0)
        return;
    const int x0 = firstPixel(l, w_), x1 = endPixel(r, w_);
    const int y0 = firstPixel(t, h_), y1 = endPixel(b, h_);
    if (x0 >= x1 || y0 >= y1)
        return;
    // No channel above the alpha, which the blend's bound needs.
    const float colour[4] = {std::min(rgba[0], rgba[3]), std::min(rgba[1], rgba[3]),
                             std::min(rgba[2], rgba[3]), rgba[3]};
    const float coverLeft = cover(x0, l, r), coverRight = cover(x1 - 1, l, r);
    const float coverTop = cover(y0, t, b), coverBottom = cover(y1 - 1, t, b);
    // Only the first and last column and row can be partly covered: one
    // source each for the left pixel, the middle and the right pixel of the
    // top row, the rows between and the bottom row. The middles go to
    // pixman a block at a time; the pixels at the sides one by one.
    pixman_image_t* target = view();
    // Pixel by pixel where pixman could not take them (out of memory).
    const auto block = [&](const Source& s, int y, int rows) {
        if (fillRows(target, s, x0 + 1, std::min(memoryRow(y), memoryRow(y + rows - 1)), x1 - x0 - 2, rows))
            return;
        for (int at = y; at < y + rows; at++)
            for (int x = x0 + 1; x < x1 - 1; x++)
                s.apply(row(at)[x]);
    };
    const auto sides = [&](int y, const Source& left, const Source& right) {
        std::uint32_t* p = row(y);
        left.apply(p[x0]);
        if (x1 - x0 >= 2)
            right.apply(p[x1 - 1]);
    };
    const auto edgeRow = [&](int y, float coverY) {
        sides(y, Source(colour, coverLeft * coverY), Source(colour, coverRight * coverY));
        block(Source(colour, coverY), y, 1);
    };
    edgeRow(y0, coverTop);
    if (y1 - y0 >= 2)
        edgeRow(y1 - 1, coverBottom);
    const Source left(colour, coverLeft), right(colour, coverRight);
    for (int y = y0 + 1; y < y1 - 1; y++)
        sides(y, left, right);
    block(Source(colour, 1.0f), y0 + 1, y1 - y0 - 2);
}

namespace {

// The ramp position of the point (px, py) of the canvas, as the fill
// program works it out; false where the paint leaves the point alone.
bool rampPosition(const RectSpans::RampPaint& p, float px, float py, float& t) {
    const float x = p.m[0] * px + p.m[2] * py + p.m[4];
    const float y = p.m[1] * px + p.m[3] * py + p.m[5];
    switch (p.kind) {
    case RectSpans::RampPaint::LINEAR:
        t = x / p.extent[0];
        return true;
    case RectSpans::RampPaint::ROUND: {
        const float dx = std::fabs(x) - (p.extent[0] - p.radius),
                    dy = std::fabs(y) - (p.extent[1] - p.radius);
        const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
        const float d = std::min(std::max(dx, dy), 0.0f) + std::sqrt(ox * ox + oy * oy) - p.radius;
        t = std::clamp((d + p.feather * 0.5f) / p.feather, 0.0f, 1.0f);
        return true;
    }
    case RectSpans::RampPaint::TWO_CIRCLES: {
        const float r0 = p.radius, dr = p.feather, ex = p.extent[0], ey = p.extent[1];
        const float a = ex * ex + ey * ey - dr * dr;
        const float b = x * ex + y * ey + r0 * dr;
        const float c = x * x + y * y - r0 * r0;
        bool found = false;
        t = 0;
        if (std::fabs(a) < 1e-6f) {
            if (std::fabs(b) > 1e-6f) {
                t = c / (2.0f * b);
                found = r0 + t * dr >= 0.0f;
            }
        } else {
            const float disc = b * b - a * c;
            if (disc >= 0.0f) {
                const float s = std::sqrt(disc);
                const float hi = std::max((b + s) / a, (b - s) / a), lo = std::min((b + s) / a, (b - s) / a);
                if (r0 + hi * dr >= 0.0f) {
                    t = hi;
                    found = true;
                } else if (r0 + lo * dr >= 0.0f) {
                    t = lo;
                    found = true;
                }
            }
        }
        t = std::clamp(t, 0.0f, 1.0f);
        return found;
    }
    case RectSpans::RampPaint::CONIC:
        t = std::atan2(y, x) * 0.15915494309189535f;
        if (t < 0.0f)
            t += 1.0f;
        return true;
    }
    return false;
}

// The nearest of `size` entries at position t, the ends beyond them (a
// texture clamped to its edge, sampled at its nearest texel).
int rampEntry(float t, int size) {
    const float at = std::floor(t * static_cast<float>(size));
    if (!(at >= 0.0f))
        return 0;
    return at >= static_cast<float>(size - 1) ? size - 1 : static_cast<int>(at);
}

} // namespace

void RectSpans::fillRamp(int x0, int y0, int x1, int y1, const RampPaint& paint) {
    x0 = std::clamp(x0, 0, w_);
    x1 = std::clamp(x1, 0, w_);
    y0 = std::clamp(y0, 0, h_);
    y1 = std::clamp(y1, 0, h_);
    if (x0 >= x1 || y0 >= y1 || !paint.table || paint.size <= 0)
        return;
    const auto put = [&paint](std::uint32_t& pixel, std::uint32_t v) {
        pixel = paint.opaque ? v : over(pixel, v, 255u - (v >> 24));
    };
    for (int y = y0; y < y1; y++) {
        std::uint32_t* p = row(y);
        const float py = static_cast<float>(y) + 0.5f;
        // Across a row of a linear paint that does not change along x (a
        // sky from top to bottom) one entry serves the whole row.
        if (paint.kind == RampPaint::LINEAR && paint.m[0] == 0.0f) {
            float t = 0;
            rampPosition(paint, static_cast<float>(x0) + 0.5f, py, t);
            const std::uint32_t v = paint.table[rampEntry(t, paint.size)];
            if (paint.opaque)
                std::fill(p + x0, p + x1, v);
            else
                for (int x = x0; x < x1; x++)
                    put(p[x], v);
            continue;
        }
        for (int x = x0; x < x1; x++) {
            float t = 0;
            if (rampPosition(paint, static_cast<float>(x) + 0.5f, py, t))
                put(p[x], paint.table[rampEntry(t, paint.size)]);
        }
    }
}

void RectSpans::fillTriangle(const float xy[6], const float rgba[12], int facing) {
    if (w_ == 0)
        return;
    std::int64_t x[3], y[3];
    for (int i = 0; i < 3; i++) {
        if (!(std::fabs(xy[2 * i]) < 1e6f && std::fabs(xy[2 * i + 1]) < 1e6f))
            return;
        x[i] = std::llround(static_cast<double>(xy[2 * i]) * 256.0);
        y[i] = std::llround(static_cast<double>(xy[2 * i + 1]) * 256.0);
    }
    const std::int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0 || (area > 0) != (facing > 0))
        return;
    // Corners in the order that makes the area positive.
    int order[3] = {0, 1, 2};
    if (area < 0)
        std::swap(order[1], order[2]);
    const std::int64_t ax = x[order[0]], ay = y[order[0]], bx = x[order[1]], by = y[order[1]];
    const std::int64_t cx = x[order[2]], cy = y[order[2]];
    const std::int64_t twice = area < 0 ? -area : area;
    const auto pixelsFrom = [](std::int64_t lo, int size) {
        return static_cast<int>(std::clamp<std::int64_t>((lo - 128 + 255) >> 8, 0, size));
    };
    const int x0 = pixelsFrom(std::min({ax, bx, cx}), w_), x1 = pixelsFrom(std::max({ax, bx, cx}) + 1, w_);
    const int y0 = pixelsFrom(std::min({ay, by, cy}), h_), y1 = pixelsFrom(std::max({ay, by, cy}) + 1, h_);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Edge p -> q: positive inside. A centre on it counts for the edge
    // running down, or along to the left; the neighbour runs it the other
    // way. Along a row the edge's value falls by 256 dy a pixel, so the
    // pixels inside all three edges are one run, found exactly.
    struct Edge {
        std::int64_t dx, dy, qx, qy, bias;
    };
    const auto edge = [](std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
        Edge e{qx - px, qy - py, px, py, 0};
        e.bias = (e.dy > 0 || (e.dy == 0 && e.dx < 0)) ? 0 : -1;
        return e;
    };
    // Weight of corner a is the edge b -> c, of b the edge c -> a, of c a -> b.
    const Edge edges[3] = {edge(bx, by, cx, cy), edge(cx, cy, ax, ay), edge(ax, ay, bx, by)};
    const float* ca = rgba + 4 * order[0];
    const float* cb = rgba + 4 * order[1];
    const float* cc = rgba + 4 * order[2];
    const auto floorDiv = [](std::int64_t n, std::int64_t d) { // d > 0
        return n >= 0 ? n / d : -((-n + d - 1) / d);
    };
    // One colour at every corner (the inside of a shape): one packed value.
    const bool plain = std::equal(ca, ca + 4, cb) && std::equal(ca, ca + 4, cc);
    const std::uint32_t plainValue = plain ? pack(ca, 1.0f) : 0;
    const double inv = 1.0 / static_cast<double>(twice);
    const auto put = [](std::uint32_t& pixel, std::uint32_t v) {
        const std::uint32_t alpha = v >> 24;
        if (alpha == 255)
            pixel = v;
        else if (v != 0)
            pixel = over(pixel, v, 255u - alpha);
    };
    for (int py = y0; py < y1; py++) {
        const std::int64_t sy = static_cast<std::int64_t>(py) * 256 + 128;
        std::int64_t lo = x0, hi = x1 - 1;
        std::int64_t value[3];
        for (int k = 0; k < 3 && lo <= hi; k++) {
            const Edge& e = edges[k];
            // The edge's value at pixel px: c - 256 dy px.
            const std::int64_t c = e.dx * (sy - e.qy) - e.dy * (128 - e.qx) + e.bias;
            value[k] = c;
            if (e.dy == 0) {
                if (c < 0)
                    lo = hi + 1;
            } else if (e.dy > 0) {
                hi = std::min(hi, floorDiv(c, 256 * e.dy));
            } else {
                // ceil(-c / (256 |dy|)) for px >= it
                const std::int64_t d = -256 * e.dy;
                const std::int64_t need = -c; // 256|dy| px >= -c
                lo = std::max(lo, need >= 0 ? (need + d - 1) / d : -((-need) / d));
            }
        }
        if (lo > hi)
            continue;
        std::uint32_t* p = row(py);
        if (plain) {
            for (std::int64_t px = lo; px <= hi; px++)
                put(p[px], plainValue);
            continue;
        }
        for (std::int64_t px = lo; px <= hi; px++) {
            // Unbiased weights at the pixel's centre.
            const double wa = static_cast<double>(value[0] - edges[0].bias - 256 * edges[0].dy * px) * inv;
            const double wb = static_cast<double>(value[1] - edges[1].bias - 256 * edges[1].dy * px) * inv;
            const double wc = static_cast<double>(value[2] - edges[2].bias - 256 * edges[2].dy * px) * inv;
            float c[4];
            for (int k = 0; k < 4; k++)
                c[k] = ca[k] * static_cast<float>(wa) + cb[k] * static_cast<float>(wb) +
                       cc[k] * static_cast<float>(wc);
            const std::uint8_t alpha = toByte(c[3]);
            const std::uint8_t bytes[4] = {std::min(toByte(c[0]), alpha), std::min(toByte(c[1]), alpha),
                                           std::min(toByte(c[2]), alpha), alpha};
            std::uint32_t v;
            std::memcpy(&v, bytes, 4);
            put(p[px], v);
        }
    }
}

pixman_image_t* RectSpans::view() {
    if (!target_ && w_ > 0)
        target_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, w_, h_, px_.data(), w_ * 4);
    return target_;
}

} // namespace nimbo
