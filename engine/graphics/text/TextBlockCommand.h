#pragma once
// One fillText / strokeText call, queued through the rasteriser and drawn
// at its flush: the text is rasterised with FreeType into the process's one
// text bitmap, uploaded into the one shared text texture and drawn as one
// textured quad placed by align and baseline. Main thread only.
#include <cstdint>
#include <string>

#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/text/TextLayout.h"

namespace nimbo {

struct FontEntry;

enum TextAlign : std::int32_t { TEXT_ALIGN_LEFT = 0, TEXT_ALIGN_CENTER = 1, TEXT_ALIGN_RIGHT = 2 };
enum TextBaseline : std::int32_t {
    TEXT_BASELINE_ALPHABETIC = 0,
    TEXT_BASELINE_TOP = 1,
    TEXT_BASELINE_HANGING = 2,
    TEXT_BASELINE_MIDDLE = 3,
    TEXT_BASELINE_IDEOGRAPHIC = 4,
    TEXT_BASELINE_BOTTOM = 5,
    TEXT_BASELINE_LINE_MIDDLE = 6,
};

// The shared text bitmap as the last draw left it: premultiplied RGBA, rows
// top first; `baseline` in pixels from the top row.
struct TextBitmap {
    const std::uint8_t* pixels = nullptr;
    std::size_t capacity = 0;
    int width = 0;
    int height = 0;
    float baseline = 0;
    // The pen's advance over the text, in bitmap pixels; the pen starts
    // `origin` pixels from the left edge.
    float advance = 0;
    float origin = 0;
};

// What measureText answers, in pixels at the measured size: the advance,
// the ink box around the pen's start on the alphabetic baseline (left and
// ascent positive leftwards and upwards), the font's ascent and descent and
// its em square.
struct TextMeasure {
    float width = 0;
    float inkLeft = 0, inkRight = 0, inkAscent = 0, inkDescent = 0;
    float fontAscent = 0, fontDescent = 0;
    float emAscent = 0, emDescent = 0;
};

class TextBlockCommand : public TextDrawCommand {
public:
    // Largest side of a text bitmap; longer text draws nothing.
    static constexpr int kMaxBitmapSide = 8192;

    // `shaping`'s spacing is in the entry's pixels (already scaled).
    TextBlockCommand(const FontEntry* font, std::uint32_t rgb, float x, float y, std::string text,
                     bool stroke, const float transform[6], int align, int baseline, float scale,
                     const TextShaping& shaping = {});

    void draw() override;
    // The stroke paint, not the fill paint, carries the alpha of stroked text.
    bool stroked() const override { return stroke_ != 0; }
    Picture picture(PictureData& out) override;

    // Rasterises into the shared bitmap only (no GL); false when nothing is
    // to be drawn (empty text, no glyphs, a bitmap too large, or the fonts
    // were cleared since the command was made).
    bool rasterise();
    // The quad's four corners (x, y) in target space as draw() would place
    // them for the current bitmap, in the order of the vertex list.
    void placeQuad(float out[8]) const;

    const FontEntry* font() const { return font_; }
    std::uint32_t color() const { return color_; }
    float x() const { return x_; }
    float y() const { return y_; }
    const std::string& text() const { return text_; }
    const float* transform() const { return transform_; }
    int align() const { return align_; }
    int baseline() const { return baseline_; }
    float scale() const { return scale_; }

    static TextBitmap bitmap();
    // Measures `text` as a command with this entry would draw it.
    static TextMeasure measure(const FontEntry& font, const std::string& text,
                               const TextShaping& shaping = {});
    // The shared texture's GL name; 0 before the first draw.
    static unsigned textTexture();
    // Frees the bitmap and deletes the texture (runtime stop); needs the GL
    // context the texture was made in, when there is one.
    static void releaseShared();

private:
    // placeQuad for a bitmap of these measures.
    void placeQuad(int width, int height, float baseline, float advance, float origin, float out[8]) const;
    // What names the picture's pixels: font entry, colour, stroke, shaping,
    // text.
    std::string pictureKey() const;

    const FontEntry* font_;
    std::uint32_t fontGeneration_;
    std::uint32_t color_; // 0x00RRGGBB
    float x_, y_;
    std::string text_;
    std::uint8_t stroke_;
    float transform_[6];
    std::int32_t align_;
    std::int32_t baseline_;
    float scale_;
    TextShaping shaping_;
};

} // namespace nimbo
