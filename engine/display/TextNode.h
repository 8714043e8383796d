#pragma once
// The text-field node: plain or formatted text laid out into lines (line
// breaks, word wrap, alignment, scrolling), with stroke, underlines, a
// background and a border. The script sets its properties by index; the
// layout measures with the renderer's 2D text context (or, before there is
// one, with the engine's text layer directly), and the traversal rasterises
// the placed text into one texture drawn as a single quad.
//
// Texts are kept as valid UTF-8 (broken sequences become U+FFFD) and are
// bounded by kMaxTextBytes, so a runaway script cannot make the layout or
// the texture unbounded. Main thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/DisplayNode.h"

namespace nimbo {

class CanvasRenderingContext2D;
class GraphicsNode;
class WebGLRenderingContext;
class WebGLTexture;

struct TextFormat {
    std::uint32_t color = 0xFFFFFFFF; // 0xRRGGBBAA; 0 in a run = the default colour
    std::uint32_t strokeColor = 0;
    float size = 30;
    float strokeWidth = 0;
    std::int32_t bold = 0;
    std::int32_t italic = 0;
    std::int32_t underline = 0;
    std::string font = "Arial";
};

struct TextRun {
    std::string text;
    std::optional<TextFormat> format; // none = the default format
};

struct TextPiece {
    std::string text;
    TextFormat format; // resolved
    float width = 0;
};

struct TextLine {
    float width = 0;
    float height = 0;       // the largest font size on the line
    std::int32_t count = 0; // bytes
    std::vector<TextPiece> pieces;
};

struct PlacedPiece {
    float x = 0, y = 0;
    TextPiece piece;
};

struct Underline {
    float x = 0, y = 0, width = 0;
    std::uint32_t color = 0;
};

class TextNode : public DisplayNode {
public:
    enum Slot : int {
        FONT_SIZE = 0,
        LINE_SPACING = 1,
        COLOR = 2,
        FIELD_WIDTH = 3,
        FIELD_HEIGHT = 4,
        TEXT_WIDTH = 5,
        TEXT_HEIGHT = 6,
        FONT_NAME = 7,
        ALIGN = 8,
        VERTICAL_ALIGN = 9,
        TEXT = 10,
        BOLD = 11,
        ITALIC = 12,
        WORD_WRAP = 13,
        FIELD_TYPE = 16,
        STROKE_COLOR = 17,
        STROKE_WIDTH = 18,
        SCROLL = 19,
        LINE_COUNT = 20,
        MULTILINE = 21,
        BORDER = 22,
        BORDER_COLOR = 23,
        BACKGROUND = 24,
        BACKGROUND_COLOR = 25,
        RUNS = 27,
        LAYOUT_NEEDED = 28,
        SLOT_COUNT = 29,
    };
    // Longest text kept (bytes, all runs together); longer texts are cut at
    // a character boundary and the cut is logged.
    static constexpr std::size_t kMaxTextBytes = 64 * 1024;
    // Largest font size laid out and rasterised. Glyphs are rendered at the
    // asked size before the canvas scales them, so a size of millions would
    // take the main thread for minutes; no screen shows a glyph this large.
    static constexpr float kMaxFontSize = 1024;
    static float fontSizeForRendering(float size);

    TextNode();
    ~TextNode() override;

    void setWidth(float w) override;
    void setHeight(float h) override;
    float getWidth() override;
    float getHeight() override;
    void measureContent(DisplayRect& r) override;

    // Stores property `index` from the raw operand words (texts are
    // NUL-terminated and padded to whole words; a text that runs past
    // `count` is cut there). Returns the words the property took. Indices
    // outside 0..28 are ignored and take one word.
    std::size_t setProperty(int index, const std::int32_t* words, std::size_t count);
    // The input box is shown over the field while editing: only the
    // background and border are drawn then.
    void setEditing(bool on);
    // Layout and texture are redone at the next draw; the texture is released.
    void refresh();
    // Widest line and text height, laid out first when needed.
    float textWidth();
    float textHeight();

    // --- used by the renderer -----------------------------------------------------------------
    // Lays out (when a property asked for it) and places the text.
    void layoutIfNeeded();
    void place();
    // Draws the placed text into `ctx` and copies it into the node's
    // texture; false when there is nothing to draw.
    bool rasterize(CanvasRenderingContext2D& ctx, WebGLRenderingContext& gl);
    void releaseTexture();

    // --- slots -------------------------------------------------------------------------------------
    float slotFloat(int i) const;
    std::int32_t slotInt(int i) const {
        return static_cast<std::int32_t>(slots[static_cast<std::size_t>(i)]);
    }
    void setSlotFloat(int i, float v);
    void setSlotInt(int i, std::int32_t v) {
        slots[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v);
    }

    // 0xRRGGBB (or -1) to 0xRRGGBBAA as the 2D context takes colours.
    static std::uint32_t packColor(std::int32_t v);
    // Break offsets (bytes) of a text for word wrap, ascending, starting at 0
    // and ending at the text length.
    static std::vector<std::size_t> breakPositions(const std::string& text);
    // Width of `text` and the bytes of its longest prefix that fit in
    // `maxWidth` (the whole length when all fits), measured with the
    // renderer's text context, or with the text layer when there is none.
    static float measureText(const std::string& text, const std::string& font, bool bold, bool italic,
                             float size);
    static int cutText(const std::string& text, const std::string& font, bool bold, bool italic,
                       float maxWidth, float size);
    // The custom font file registered under `name`, else `name`.
    static std::string fontPath(const std::string& name);

    // --- fields ------------------------------------------------------------------------------------
    float textureLeft = 0, textureTop = 0, textureRight = 0, textureBottom = 0;
    bool editing = false;
    bool textureValid = true;
    WebGLTexture* texture = nullptr;
    // -1 at creation, 1 after a change (new layout), 0 once rasterised; any
    // non-zero value asks for a new texture.
    std::int32_t dirtyState = -1;
    std::array<std::uint32_t, SLOT_COUNT> slots{};
    std::string fontName = "Arial";
    std::string text;
    TextFormat defaultFormat;
    GraphicsNode* background = nullptr;
    std::vector<TextLine> lines;
    std::vector<TextRun> runs;
    std::vector<PlacedPiece> placed;
    std::vector<Underline> underlines;

private:
    void layout();
    void changed();
    void buildBackground(float width, float height);
    std::string readText(const std::int32_t* words, std::size_t count, std::size_t& used) const;
    std::size_t readRuns(const std::int32_t* words, std::size_t count);
    float currentTextHeight() const;
};

} // namespace nimbo
