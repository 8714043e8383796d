#include "engine/graphics/raster/RectSpans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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
    void apply(std::uint32_t* first, std::uint32_t* last) const {
        if (skip)
            return;
        if (write) {
            std::fill(first, last, value);
            return;
        }
        for (std::uint32_t* q = first; q != last; ++q)
            *q = over(*q, value, keep);
    }
};

// The share of pixel p's width inside [lo, hi], from its centre's distances
// to the two edges (each counting at most half the pixel).
float cover(int p, float lo, float hi) {
    const float centre = static_cast<float>(p) + 0.5f;
    return std::clamp(std::min(centre - lo, 0.5f) + std::min(hi - centre, 0.5f), 0.0f, 1.0f);
}

// A pixel's four channels in the 16-bit lanes of one word, and back: two
// texels are then weighed in two multiplications, with no lane carrying
// into the next (255 x 256 fits).
[[gnu::always_inline]] inline std::uint64_t spread(std::uint32_t v) {
    std::uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}

[[gnu::always_inline]] inline std::uint32_t gather(std::uint64_t x) {
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return static_cast<std::uint32_t>(x | x >> 16);
}

// The second texel weighed by `w` 256ths, the first by the rest, rounded.
[[gnu::always_inline]] inline std::uint64_t lerp(std::uint64_t a, std::uint64_t b, std::uint32_t w) {
    return ((a * (256u - w) + b * w + 0x0080008000800080ull) >> 8) & 0x00FF00FF00FF00FFull;
}

// Every channel times `scale` 65536ths, rounded to nearest as the texel
// times the alpha is when a unorm8 target stores it.
std::uint32_t fade(std::uint32_t v, std::uint32_t scale) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((v >> shift & 0xFFu) * scale) >> 16) << shift;
    return out;
}

int firstPixel(float lo, int size) {
    return static_cast<int>(std::clamp<double>(std::floor(static_cast<double>(lo)), 0.0, size));
}

int endPixel(float hi, int size) {
    return static_cast<int>(std::clamp<double>(std::ceil(static_cast<double>(hi)), 0.0, size));
}

} // namespace

void RectSpans::taps(std::vector<Tap>& out, int from, int to, float p0, float p1, float c0, float c1,
                     int size, bool smooth) {
    out.resize(static_cast<std::size_t>(to - from));
    // The coordinate at each pixel's centre, interpolated between the
    // quad's sides as GL interpolates it.
    const float step = (c1 - c0) / (p1 - p0);
    for (int p = from; p < to; p++) {
        const float u = (c0 + (static_cast<float>(p) + 0.5f - p0) * step) * static_cast<float>(size);
        Tap& tap = out[static_cast<std::size_t>(p - from)];
        if (smooth) {
            // Texel centres sit at half texels; the weight in 256ths.
            const double fixed = std::floor((static_cast<double>(u) - 0.5) * 256.0 + 0.5);
            const double first = std::floor(fixed / 256.0);
            tap.weight = static_cast<int>(fixed - first * 256.0);
            tap.first = static_cast<int>(std::clamp(first, 0.0, static_cast<double>(size - 1)));
            tap.next = static_cast<int>(std::clamp(first + 1.0, 0.0, static_cast<double>(size - 1)));
        } else {
            tap.first = tap.next = static_cast<int>(
                std::clamp(std::floor(static_cast<double>(u)), 0.0, static_cast<double>(size - 1)));
            tap.weight = 0;
        }
        if (tap.first == tap.next)
            tap.weight = 0;
    }
}

void RectSpans::drawPicture(const std::uint32_t* pixels, int pw, int ph, const PictureQuad& q) {
    if (!pixels || pw <= 0 || ph <= 0 || w_ == 0 || !(q.alpha > 0.0f) || q.x0 == q.x1 || q.y0 == q.y1)
        return;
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
        return;
    taps(columns_, x0, x1, q.x0, q.x1, q.s0, q.s1, pw, q.smooth);
    taps(rows_, y0, y1, q.y0, q.y1, q.t0, q.t1, ph, q.smooth);
    const std::uint32_t scale =
        q.alpha >= 1.0f ? 65536u : static_cast<std::uint32_t>(static_cast<double>(q.alpha) * 65536.0 + 0.5);
    bool steps = true; // every column on a texel of its own, unweighted
    for (const Tap& c : columns_)
        steps = steps && c.weight == 0;
    const std::size_t n = columns_.size();
    const auto put = [scale](std::uint32_t& pixel, std::uint32_t v) {
        if (scale != 65536u)
            v = fade(v, scale);
        const std::uint32_t keep = 255u - (v >> 24);
        if (keep == 0)
            pixel = v;
        else if (v != 0)
            pixel = over(pixel, v, keep);
    };
    // Texel rows filtered across (as GL filters, across first), kept for
    // the next pixel row, which mostly reads one of the same two.
    for (auto& line : lines_) {
        line.row = -1;
        line.texels.resize(n);
    }
    const auto across = [&](int texelRow, int keep) -> const std::uint64_t* {
        for (const Line& line : lines_)
            if (line.row == texelRow)
                return line.texels.data();
        Line& line = lines_[lines_[0].row == keep ? 1 : 0];
        const std::uint32_t* texels =
            pixels + static_cast<std::size_t>(texelRow) * static_cast<std::size_t>(pw);
        for (std::size_t k = 0; k < n; k++) {
            const Tap& c = columns_[k];
            const std::uint64_t a = spread(texels[c.first]);
            line.texels[k] =
                c.weight ? lerp(a, spread(texels[c.next]), static_cast<std::uint32_t>(c.weight)) : a;
        }
        line.row = texelRow;
        return line.texels.data();
    };
    for (int y = y0; y < y1; y++) {
        const Tap& r = rows_[static_cast<std::size_t>(y - y0)];
        std::uint32_t* out = row(y) + x0;
        if (steps && r.weight == 0) {
            const std::uint32_t* texels =
                pixels + static_cast<std::size_t>(r.first) * static_cast<std::size_t>(pw);
            for (std::size_t k = 0; k < n; k++)
                put(out[k], texels[columns_[k].first]);
            continue;
        }
        const std::uint64_t* upper = across(r.first, r.next);
        if (r.weight == 0) {
            for (std::size_t k = 0; k < n; k++)
                put(out[k], gather(upper[k]));
            continue;
        }
        const std::uint64_t* lower = across(r.next, r.first);
        const auto w = static_cast<std::uint32_t>(r.weight);
        for (std::size_t k = 0; k < n; k++)
            put(out[k], gather(lerp(upper[k], lower[k], w)));
    }
}

bool RectSpans::reset(int w, int h, bool bottomUp) {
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
    // top row, the rows between and the bottom row.
    auto span = [&](int y, const Source& left, const Source& middle, const Source& right) {
        std::uint32_t* p = row(y);
        left.apply(p[x0]);
        if (x1 - x0 >= 2)
            right.apply(p[x1 - 1]);
        if (x1 - x0 >= 3)
            middle.apply(p + x0 + 1, p + x1 - 1);
    };
    auto edgeRow = [&](int y, float coverY) {
        span(y, Source(colour, coverLeft * coverY), Source(colour, coverY),
             Source(colour, coverRight * coverY));
    };
    edgeRow(y0, coverTop);
    if (y1 - y0 >= 2)
        edgeRow(y1 - 1, coverBottom);
    const Source left(colour, coverLeft), middle(colour, 1.0f), right(colour, coverRight);
    for (int y = y0 + 1; y < y1 - 1; y++)
        span(y, left, middle, right);
}

} // namespace nimbo
