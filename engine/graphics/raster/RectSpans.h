#pragma once
// Axis-aligned rectangles of plain colour filled on the CPU into premultiplied
// RGBA8 pixels, as the GL back-end's rectangle program would draw them: each
// pixel covered by the part of its square inside the rectangle (the product
// of the parts of its width and height), the colour scaled by that and
// blended source-over (or written in place of what was there). Inside a
// rectangle only the first and last column and row can be partly covered,
// so the rest is written a span at a time, which costs a fraction of what a
// software GL rasteriser spends setting up and shading the same pixels.
#include <cstdint>
#include <vector>

namespace nimbo {

class RectSpans {
public:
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

    // RGBA bytes, rows first to last (see reset for their order).
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(px_.data()); }

private:
    std::uint32_t* row(int y) {
        return px_.data() +
               static_cast<std::size_t>(bottomUp_ ? h_ - 1 - y : y) * static_cast<std::size_t>(w_);
    }

    std::vector<std::uint32_t> px_;
    int w_ = 0, h_ = 0;
    bool bottomUp_ = false;
};

} // namespace nimbo
