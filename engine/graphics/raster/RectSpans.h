#pragma once
// Axis-aligned rectangles of plain colour, and pictures on axis-aligned
// quads, drawn on the CPU into premultiplied RGBA8 pixels as the GL
// back-end's rectangle and image programs would draw them. A rectangle
// covers each pixel by the part of its square inside it (the product of the
// parts of its width and height), its colour scaled by that and blended
// source-over (or written in place of what was there); only its first and
// last column and row can be partly covered, so the rest is written a span
// at a time. A picture is composited by pixman, sampled as GL samples a
// texture. Either costs a fraction of what a software GL rasteriser spends
// setting up and shading the same pixels.
#include <cstdint>
#include <vector>

// pixman's image (its header is left to the source that draws with it).
union pixman_image;

namespace nimbo {

class RectSpans {
public:
    RectSpans() = default;
    ~RectSpans();
    RectSpans(const RectSpans&) = delete;
    RectSpans& operator=(const RectSpans&) = delete;

    // Pictures larger than this many pixels are left to GL: the copy would
    // double the memory of a large canvas.
    static constexpr std::int64_t kMaxPixels = 4096 * 4096;

    // Makes the picture w x h (its previous pixels undefined). With
    // bottomUp, canvas row 0 is the last row of the picture. False when
    // the size is refused or the memory cannot be had.
    bool reset(int w, int h, bool bottomUp);
    // Every pixel set to the premultiplied colour (components 0..1).
    void clear(const float rgba[4]);
    // The rectangle from (l, t) to (r, b) in canvas pixels, premultiplied
    // colour, blended source-over.
    void fillBox(float l, float t, float r, float b, const float rgba[4]);

    // A paint that takes each pixel's colour from a table by where the
    // pixel's centre lies in the paint's space (a gradient and its ramp),
    // as GL's fill program samples the ramp texture: the same arithmetic in
    // single precision and the nearest entry, the edge entries beyond the
    // ends.
    struct RampPaint {
        enum Kind { LINEAR, ROUND, TWO_CIRCLES, CONIC };
        Kind kind = LINEAR;
        // Canvas to paint space: x' = m[0] x + m[2] y + m[4], y' = m[1] x + m[3] y + m[5].
        float m[6] = {1, 0, 0, 1, 0, 0};
        // LINEAR: the ramp position is x' / extent[0]. ROUND: the distance
        // from a rounded box of half-size extent and corner radius, plus half
        // the feather, over the feather. TWO_CIRCLES: the largest t whose
        // circle (centre t extent, radius radius + t feather) passes
        // through the point; none leaves the pixel as it was. CONIC: the
        // turn from the x' axis round the origin, in [0, 1).
        float extent[2] = {1, 1};
        float radius = 0, feather = 1;
        // Premultiplied packed colours (RGBA bytes), `size` of them.
        const std::uint32_t* table = nullptr;
        int size = 0;
        // Every entry opaque: written in place of the pixels.
        bool opaque = false;
    };
    // The whole pixels from (x0, y0) to (x1, y1) (canvas pixels, cut to the
    // picture) painted by `paint`, blended source-over.
    void fillRamp(int x0, int y0, int x1, int y1, const RampPaint& paint);

    // A triangle with a premultiplied colour at each corner (x, y in canvas
    // pixels; r, g, b, a), blended source-over, as GL draws one: the pixels
    // whose centres it holds, the corners' colours mixed by where the centre
    // lies, corners on GL's grid of 256ths of a pixel. A centre on a side is
    // taken by one of the two triangles that share it, never both; `facing`
    // (1 or -1) is the sign of the area of a triangle drawn, the others are
    // culled.
    void fillTriangle(const float xy[6], const float rgba[12], int facing);

    // A picture drawn on an axis-aligned quad: its sides in canvas pixels
    // (x0 may be right of x1, y0 below y1) and the picture's coordinates
    // there (0 to 1 across its width and down its height).
    struct PictureQuad {
        float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        float s0 = 0, s1 = 0, t0 = 0, t1 = 0;
        float alpha = 1;
        bool smooth = true;
    };
    // The picture (premultiplied RGBA rows, top first, pw x ph) on `quad`:
    // each pixel whose centre the quad holds takes the picture at the
    // centre's place in it (smooth: the four nearest texels weighted, in
    // 128ths where GL weighs in 256ths, the picture's edge repeated beyond
    // it; else the texel there), times alpha, blended source-over. False,
    // with nothing drawn, for a mapping beyond the compositor's fixed-point
    // range (a picture shrunk to a sliver of a pixel) or when it has no
    // memory.
    bool drawPicture(const std::uint32_t* pixels, int pw, int ph, const PictureQuad& quad);

    // RGBA bytes, rows first to last (see reset for their order).
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(px_.data()); }
    int width() const { return w_; }
    int height() const { return h_; }
    bool bottomUp() const { return bottomUp_; }

private:
    // pixman's view of the pixels, made when first needed after a reset.
    ::pixman_image* view();
    // The row of memory that holds the picture's row y.
    int memoryRow(int y) const { return bottomUp_ ? h_ - 1 - y : y; }
    std::uint32_t* row(int y) {
        return px_.data() + static_cast<std::size_t>(memoryRow(y)) * static_cast<std::size_t>(w_);
    }

    std::vector<std::uint32_t> px_;
    // pixman's view of px_ (see view).
    ::pixman_image* target_ = nullptr;
    int w_ = 0, h_ = 0;
    bool bottomUp_ = false;
};

} // namespace nimbo
