#pragma once
// Measures and draws text for one 2D canvas context (and for single
// measurements the engine object asks for). It holds the current font: a
// font file on disk or a family name, chosen through setFontPath; the fonts
// themselves come from the process-wide FontCache. Text arrives as UTF-8;
// bytes that are not UTF-8 (lone surrogates included) count as U+FFFD.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics/text/TextBlockCommand.h"
#include "engine/graphics/text/TextLayout.h"

namespace nimbo {

class TextRenderer {
public:
    TextRenderer() = default;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // A path or URL of a font file, or a family name. A path is looked up
    // through the current game's download cache; when a file exists where
    // it leads, that file becomes the font, otherwise the text as given is
    // taken as a family name. Giving the same text again changes nothing.
    void setFontPath(const std::string& path);
    // The spacing, kerning and caps every later measure and
    // command shapes with (spacing in pixels at the font size).
    void setShaping(const TextShaping& shaping) { shaping_ = shaping; }
    const TextShaping& shaping() const { return shaping_; }

    // Advance width of the text at `size` pixels; measuring rasterises nothing.
    float measureWidth(const std::string& text, bool bold, bool italic, float size) const;
    // Advance, ink box and font metrics of the text at `size` pixels.
    TextMeasure measure(const std::string& text, bool bold, bool italic, float size) const;
    // Ascent + descent of the current font at `size` pixels.
    float getLineHeight(bool bold, bool italic, float size) const;
    // -1 when the text fits in `width` or is empty; else the UTF-8 byte
    // length of the longest prefix that fits, never splitting a composed
    // character (base with marks, emoji sequences).
    int cutTextWithWidth(const std::string& text, bool bold, bool italic, float width, float size) const;

    // Commands for fillText / strokeText. `rgba` is 0xRRGGBBAA; `baseline`
    // and `align` are the TextBaseline / TextAlign numbers; `transform` is
    // the current (a, b, c, d, e, f). The text is rasterised at the font
    // size times the transform's scale, so scaled text stays sharp.
    std::unique_ptr<TextBlockCommand> makeFillTextCommand(const std::string& text, std::uint32_t rgba,
                                                          bool bold, bool italic, int baseline, int align,
                                                          const float transform[6], float x, float y,
                                                          float fontSize, float lineWidth) const;
    std::unique_ptr<TextBlockCommand> makeStrokeTextCommand(const std::string& text, std::uint32_t rgba,
                                                            bool bold, bool italic, int baseline, int align,
                                                            const float transform[6], float x, float y,
                                                            float fontSize, float lineWidth) const;

    const std::string& font() const { return font_; }
    const std::string& requestedPath() const { return requestedPath_; }

private:
    std::unique_ptr<TextBlockCommand> makeCommand(const std::string& text, std::uint32_t rgba, bool stroke,
                                                  bool bold, bool italic, int baseline, int align,
                                                  const float transform[6], float x, float y, float fontSize,
                                                  float lineWidth) const;

    std::string font_;          // local font file path or family name
    std::string requestedPath_; // the last text given to setFontPath
    TextShaping shaping_;
};

} // namespace nimbo
