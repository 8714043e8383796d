// The text-field node: property words as the command buffer sends them,
// layout (line breaks, word wrap on code points, Chinese text, alignment,
// scrolling), measures with and without a renderer, bad input, and a field
// with background, border, underline and text drawn on a real GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "RendererFixture.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeHandle.h"
#include "engine/display/TextNode.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/runtime/base/Logger.h"

using namespace nimbo;

namespace {

using Words = std::vector<std::int32_t>;

// A NUL-terminated text padded to whole words.
Words textWords(const std::string& s) {
    Words w(s.size() / 4 + 1, 0);
    std::memcpy(w.data(), s.data(), s.size());
    return w;
}

std::int32_t floatWord(float f) {
    std::int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

void setInt(TextNode& n, int index, std::int32_t v) {
    n.setProperty(index, &v, 1);
}
void setFloat(TextNode& n, int index, float v) {
    const std::int32_t w = floatWord(v);
    n.setProperty(index, &w, 1);
}
void setText(TextNode& n, const std::string& s) {
    const Words w = textWords(s);
    n.setProperty(TextNode::TEXT, w.data(), w.size());
}

struct RunSpec {
    std::string text;
    bool formatted = false;
    std::int32_t color = 0, stroke = 0;
    float size = -1, strokeWidth = -1;
    std::int32_t bold = -1, italic = -1, underline = 0;
    std::string font;
};

Words runWords(const std::vector<RunSpec>& runs) {
    Words w{static_cast<std::int32_t>(runs.size())};
    for (const RunSpec& r : runs) {
        w.push_back(r.formatted ? 1 : 0);
        if (r.formatted) {
            w.insert(w.end(), {r.color, r.stroke, floatWord(r.size), floatWord(r.strokeWidth), r.bold,
                               r.italic, r.underline});
            const Words f = textWords(r.font);
            w.insert(w.end(), f.begin(), f.end());
        }
        const Words t = textWords(r.text);
        w.insert(w.end(), t.begin(), t.end());
    }
    return w;
}

std::vector<std::string> lineTexts(TextNode& n) {
    n.layoutIfNeeded();
    std::vector<std::string> out;
    for (const TextLine& l : n.lines) {
        std::string s;
        for (const TextPiece& p : l.pieces)
            s += p.text;
        out.push_back(s);
    }
    return out;
}

bool validUtf8(const std::string& s) {
    std::int32_t i = 0;
    const auto len = static_cast<std::int32_t>(s.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, len, c);
        if (c < 0)
            return false;
    }
    return true;
}

class LogLines {
public:
    LogLines() {
        Logger::setConsoleHook([this](const char* level, const char* text) {
            lines.push_back(std::string(level) + ":" + text);
        });
    }
    ~LogLines() { Logger::setConsoleHook({}); }
    bool has(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    std::vector<std::string> lines;
};

float widthOf(const std::string& s, float size = 30) {
    return TextNode::measureText(s, "Arial", false, false, size);
}

// --- properties ----------------------------------------------------------------------------------

TEST(TextNodeProperties, WordsAreDecodedAndCounted) {
    TextNode n;
    EXPECT_EQ(n.kind, DisplayNode::KIND_TEXT);
    EXPECT_FLOAT_EQ(n.slotFloat(TextNode::FONT_SIZE), 30);
    EXPECT_EQ(n.slots[TextNode::COLOR], 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(n.getWidth(), 0); // empty text, fit to it
    EXPECT_EQ(n.slotInt(TextNode::BACKGROUND_COLOR), 0xFFFFFF);

    struct {
        std::int32_t in;
        std::uint32_t stored;
    } colours[] = {{0x112233, 0x112233FFu}, {-1, 0}, {0, 0xFFu}, {0x7F112233, 0xFF2233FFu}};
    for (auto c : colours) {
        setInt(n, TextNode::COLOR, c.in);
        EXPECT_EQ(n.slots[TextNode::COLOR], c.stored) << std::hex << c.in;
        setInt(n, TextNode::STROKE_COLOR, c.in);
        EXPECT_EQ(n.slots[TextNode::STROKE_COLOR], c.stored);
    }

    // Words taken: one for a number, length / 4 + 1 for a text.
    struct {
        std::string text;
        std::size_t words;
    } texts[] = {{"", 1}, {"abc", 1}, {"abcd", 2}, {"你好", 2}, {"hello world", 3}};
    for (const auto& t : texts) {
        const Words w = textWords(t.text);
        EXPECT_EQ(n.setProperty(TextNode::TEXT, w.data(), w.size()), t.words) << t.text;
        EXPECT_EQ(n.text, t.text);
        ASSERT_EQ(n.runs.size(), 1u);
        EXPECT_EQ(n.runs[0].text, t.text);
        EXPECT_FALSE(n.runs[0].format);
    }
    const std::int32_t one = 5;
    EXPECT_EQ(n.setProperty(TextNode::ALIGN, &one, 1), 1u);
    EXPECT_EQ(n.slotInt(TextNode::ALIGN), 5);
    EXPECT_EQ(n.setProperty(29, &one, 1), 1u);
    EXPECT_EQ(n.setProperty(-1, &one, 1), 1u);

    // Every change asks for a layout and a texture.
    n.dirtyState = 0;
    n.setSlotInt(TextNode::LAYOUT_NEEDED, 0);
    setFloat(n, TextNode::LINE_SPACING, 4);
    EXPECT_EQ(n.dirtyState, 1);
    EXPECT_EQ(n.slotInt(TextNode::LAYOUT_NEEDED), 1);
    EXPECT_FLOAT_EQ(n.slotFloat(TextNode::LINE_SPACING), 4);
}

TEST(TextNodeProperties, FontNamesFollowTheCustomFontMap) {
    DisplayList::customFonts()["Game"] = "/fonts/game.ttf";
    TextNode n;
    const Words game = textWords("Game"), plain = textWords("Serif");
    EXPECT_EQ(n.setProperty(TextNode::FONT_NAME, game.data(), game.size()), 2u);
    EXPECT_EQ(n.fontName, "/fonts/game.ttf");
    n.setProperty(TextNode::FONT_NAME, plain.data(), plain.size());
    EXPECT_EQ(n.fontName, "Serif");
    EXPECT_EQ(TextNode::fontPath("Game"), "/fonts/game.ttf");
    EXPECT_EQ(TextNode::fontPath("Other"), "Other");
    DisplayList::customFonts().clear();
}

TEST(TextNodeProperties, RunListWithFormats) {
    TextNode n;
    setInt(n, TextNode::BOLD, 1);
    setFloat(n, TextNode::STROKE_WIDTH, 3);
    const Words w = runWords({{"plain"},
                              {"red", true, 0xFF0000, -1, 20, -1, -1, 1, 1, ""},
                              {"big", true, 0, 0x00FF00, 40, 2, 0, 0, 0, "Serif"}});
    EXPECT_EQ(n.setProperty(TextNode::RUNS, w.data(), w.size()), w.size());
    ASSERT_EQ(n.runs.size(), 3u);
    EXPECT_EQ(n.runs[0].text, "plain");
    EXPECT_FALSE(n.runs[0].format);
    const TextFormat& red = *n.runs[1].format;
    EXPECT_EQ(red.color, 0xFF0000FFu);
    EXPECT_EQ(red.strokeColor, 0u);
    EXPECT_FLOAT_EQ(red.size, 20);
    EXPECT_FLOAT_EQ(red.strokeWidth, 3); // -1: the field's stroke width
    EXPECT_EQ(red.bold, 1);              // -1: the field's bold
    EXPECT_EQ(red.italic, 1);
    EXPECT_EQ(red.underline, 1);
    EXPECT_EQ(red.font, "Arial"); // empty: the field's font
    const TextFormat& big = *n.runs[2].format;
    EXPECT_EQ(big.color, 0xFFu);
    EXPECT_EQ(big.strokeColor, 0x00FF00FFu);
    EXPECT_EQ(big.bold, 0);
    EXPECT_EQ(big.font, "Serif");

    // An empty list leaves one empty run.
    const std::int32_t none = 0;
    EXPECT_EQ(n.setProperty(TextNode::RUNS, &none, 1), 1u);
    ASSERT_EQ(n.runs.size(), 1u);
    EXPECT_EQ(n.runs[0].text, "");

    // A list that claims more than it holds keeps what is there.
    Words cut = runWords({{"one"}, {"two"}});
    cut[0] = 1000;
    n.setProperty(TextNode::RUNS, cut.data(), cut.size());
    ASSERT_EQ(n.runs.size(), 2u);
    EXPECT_EQ(n.runs[1].text, "two");
}

TEST(TextNodeProperties, BrokenAndOversizedTextIsBounded) {
    LogLines log;
    TextNode n;
    setText(n, std::string("ab\xFF\xFE"
                           "cd\xE4\xB8",
                           8));
    EXPECT_TRUE(validUtf8(n.text));
    EXPECT_EQ(n.text.substr(0, 2), "ab");
    EXPECT_NE(n.text.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_TRUE(log.has("not UTF-8"));

    // No NUL inside the words: the text ends with them.
    const Words unterminated{0x64636261, 0x68676665};
    EXPECT_EQ(n.setProperty(TextNode::TEXT, unterminated.data(), unterminated.size()), 2u);
    EXPECT_EQ(n.text, "abcdefgh");

    // A megabyte of text (Chinese, so the cut must fall between characters)
    // is kept to the cap and still lays out and wraps.
    std::string big;
    while (big.size() < (1u << 20))
        big += "汉字 text ";
    setText(n, big);
    EXPECT_LE(n.text.size(), TextNode::kMaxTextBytes);
    EXPECT_GT(n.text.size(), TextNode::kMaxTextBytes - 8);
    EXPECT_TRUE(validUtf8(n.text));
    EXPECT_TRUE(log.has("cut to"));
    setFloat(n, TextNode::FIELD_WIDTH, 300);
    setInt(n, TextNode::WORD_WRAP, 1);
    EXPECT_GT(n.textHeight(), 30 * 100);
    std::string joined;
    for (const std::string& l : lineTexts(n))
        joined += l;
    EXPECT_EQ(joined, n.text);
}

// --- measures ------------------------------------------------------------------------------------

TEST(TextNodeMeasure, WithoutARendererTheTextLayerMeasures) {
    ASSERT_EQ(Renderer::current(), nullptr);
    LogLines log;
    const float narrow = widthOf("iiii"), wide = widthOf("WWWW");
    EXPECT_GT(narrow, 1);
    EXPECT_GT(wide, narrow * 1.5f);
    EXPECT_NEAR(widthOf("WWWW", 60), 2 * wide, 2);
    // Chinese characters are about one em wide.
    EXPECT_NEAR(widthOf("你好"), 60, 6);
    EXPECT_EQ(TextNode::cutText("WWWW", "Arial", false, false, wide / 2 + 1, 30), 2);
    EXPECT_EQ(TextNode::cutText("WWWW", "Arial", false, false, wide + 1, 30), 4);
    EXPECT_EQ(TextNode::cutText("你好世界", "Arial", false, false, 65, 30), 6);
    EXPECT_FALSE(log.has("renderer is null"));

    TextNode n;
    setText(n, "WWWW");
    EXPECT_FLOAT_EQ(n.textWidth(), wide);
    EXPECT_FLOAT_EQ(n.textHeight(), 30);
    EXPECT_FLOAT_EQ(n.getWidth(), wide);
    EXPECT_FLOAT_EQ(n.getHeight(), 30);
    setFloat(n, TextNode::FIELD_WIDTH, 200);
    setFloat(n, TextNode::FIELD_HEIGHT, 50);
    EXPECT_FLOAT_EQ(n.getWidth(), 200);
    EXPECT_FLOAT_EQ(n.getHeight(), 50);
    EXPECT_FLOAT_EQ(n.textWidth(), wide);
    DisplayRect r;
    n.measureContent(r);
    EXPECT_FLOAT_EQ(r.width, 200);
    EXPECT_FLOAT_EQ(r.height, 50);

    // Line spacing between lines; an input field that is not multiline is
    // as high as its font.
    setText(n, "a\nb\nc");
    setFloat(n, TextNode::LINE_SPACING, 5);
    EXPECT_FLOAT_EQ(n.textHeight(), 3 * 30 + 2 * 5);
    setInt(n, TextNode::FIELD_TYPE, 1);
    EXPECT_FLOAT_EQ(n.textHeight(), 30);
    setInt(n, TextNode::MULTILINE, 1);
    EXPECT_FLOAT_EQ(n.textHeight(), 100);
}

// --- layout --------------------------------------------------------------------------------------

TEST(TextNodeLayout, LineBreaks) {
    struct {
        const char* text;
        std::vector<std::string> lines;
        float height;
    } cases[] = {
        {"a\r\nb", {"a", "b"}, 60},
        {"a\n\rb", {"a", "b"}, 60},
        {"a\n\nb", {"a", "", "b"}, 90},
        {"a\r\rb", {"a", "", "b"}, 90},
        {"a\rb", {"a", "b"}, 60},
        // A final line break adds the last line's height once more.
        {"ab\n", {"ab"}, 60},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        TextNode n;
        setText(n, c.text);
        EXPECT_FLOAT_EQ(n.textHeight(), c.height) << c.text;
        EXPECT_EQ(lineTexts(n), c.lines) << c.text;
        EXPECT_EQ(n.slotInt(TextNode::LINE_COUNT), static_cast<std::int32_t>(c.lines.size()));
    }

    // Width -1: a long line stays one line; width 0: nothing is laid out.
    TextNode n;
    const std::string longText(300, 'x');
    setText(n, longText + " " + longText);
    EXPECT_EQ(lineTexts(n).size(), 1u);
    EXPECT_FLOAT_EQ(n.lines[0].width, n.textWidth());
    EXPECT_EQ(n.lines[0].count, 601);
    setFloat(n, TextNode::FIELD_WIDTH, 0);
    EXPECT_FLOAT_EQ(n.textWidth(), 0);
    EXPECT_TRUE(n.lines.empty());
    EXPECT_FLOAT_EQ(n.textHeight(), 0);

    // Runs continue the line; their sizes make the line height.
    const Words w = runWords({{"ab"}, {"CD\nef", true, 0xFF0000, 0, 50, 0, 0, 0, 0, ""}, {"gh"}});
    n.setProperty(TextNode::RUNS, w.data(), w.size());
    setFloat(n, TextNode::FIELD_WIDTH, -1);
    EXPECT_EQ(lineTexts(n), (std::vector<std::string>{"abCD", "efgh"}));
    EXPECT_FLOAT_EQ(n.lines[0].height, 50);
    EXPECT_FLOAT_EQ(n.lines[1].height, 50);
    EXPECT_EQ(n.lines[0].pieces.size(), 2u);
    EXPECT_EQ(n.lines[0].pieces[1].format.color, 0xFF0000FFu);
}

TEST(TextNodeLayout, BreakPositionsOnCodePoints) {
    struct {
        std::string text;
        std::vector<std::size_t> breaks;
    } cases[] = {
        {"", {0}},
        {"ab cd", {0, 2, 3, 5}},
        {"hello world", {0, 5, 6, 11}},
        // Never right before closing punctuation.
        {"ab, cd.", {0, 3, 4, 7}},
        {"ab. cd", {0, 3, 4, 6}},
        // Chinese characters are no word characters: breaks only at spaces
        // and word edges, never before a full-width comma or full stop.
        {"你好，世界。", {0, 18}},
        {"你好 ab", {0, 6, 7, 9}},
        {"ab，cd", {0, 5, 7}},
        {"x\xE3\x80\x80y", {0, 1, 4, 5}}, // ideographic space
    };
    for (const auto& c : cases) {
        const auto got = TextNode::breakPositions(c.text);
        EXPECT_EQ(got, c.breaks) << c.text;
        for (std::size_t p : got)
            EXPECT_TRUE(p == c.text.size() || (static_cast<std::uint8_t>(c.text[p]) & 0xC0) != 0x80)
                << c.text;
    }
}

TEST(TextNodeLayout, WordWrap) {
    TextNode n;
    setInt(n, TextNode::WORD_WRAP, 1);
    // Room for "hello w" but not the whole text: the break after the space.
    setFloat(n, TextNode::FIELD_WIDTH, widthOf("hello w") + 1);
    setText(n, "hello world");
    EXPECT_EQ(lineTexts(n), (std::vector<std::string>{"hello ", "world"}));

    // No break right before a full-width comma that follows a word.
    setFloat(n, TextNode::FIELD_WIDTH, widthOf("ab cd") + 1);
    setText(n, "ab cd，ef");
    const auto lines = lineTexts(n);
    ASSERT_GE(lines.size(), 2u);
    for (const std::string& l : lines)
        EXPECT_NE(l.rfind("，", 0), 0u) << l;

    // Chinese without spaces wraps by characters.
    setFloat(n, TextNode::FIELD_WIDTH, widthOf("你好世") + 1);
    setText(n, "你好世界你好世界");
    EXPECT_EQ(lineTexts(n), (std::vector<std::string>{"你好世", "界你好", "世界"}));
    for (const TextLine& l : n.lines)
        EXPECT_LE(l.width, n.slotFloat(TextNode::FIELD_WIDTH));

    // Without word wrap a word is cut where the width ends.
    setInt(n, TextNode::WORD_WRAP, 0);
    setFloat(n, TextNode::FIELD_WIDTH, widthOf("hello w") + 1);
    setText(n, "hello world");
    EXPECT_EQ(lineTexts(n), (std::vector<std::string>{"hello w", "orld"}));

    // A narrower width re-wraps the text that was laid out already.
    setInt(n, TextNode::WORD_WRAP, 1);
    setFloat(n, TextNode::FIELD_WIDTH, 1000);
    setText(n, "one two three");
    EXPECT_EQ(lineTexts(n).size(), 1u);
    n.setWidth(widthOf("one two ") + 1);
    EXPECT_EQ(lineTexts(n), (std::vector<std::string>{"one two ", "three"}));
}

TEST(TextNodeLayout, TooNarrowFieldShowsEveryCharacter) {
    LogLines log;
    TextNode n;
    setFloat(n, TextNode::FIELD_WIDTH, 5);
    setText(n, "W你");
    EXPECT_EQ(lineTexts(n), (std::vector<std::string>{"W", "你"}));
    EXPECT_TRUE(log.has("getLinesArr measureText warning"));
}

// --- placing ---------------------------------------------------------------------------------------

TEST(TextNodePlace, AlignmentScrollingAndUnderlines) {
    TextNode n;
    setText(n, "ab");
    setFloat(n, TextNode::FIELD_WIDTH, 200);
    setFloat(n, TextNode::FIELD_HEIGHT, 100);
    const float w = widthOf("ab");
    struct {
        std::int32_t align, valign;
        float x, y;
    } cases[] = {{0, 0, 0, 15},
                 {1, 0, std::round(200 - w), 15},
                 {2, 0, std::round((200 - w) / 2), 15},
                 {0, 1, 0, 85},
                 {0, 2, 0, 50}};
    for (auto c : cases) {
        setInt(n, TextNode::ALIGN, c.align);
        setInt(n, TextNode::VERTICAL_ALIGN, c.valign);
        n.layoutIfNeeded();
        n.place();
        ASSERT_EQ(n.placed.size(), 1u);
        EXPECT_FLOAT_EQ(n.placed[0].x, c.x) << c.align;
        EXPECT_FLOAT_EQ(n.placed[0].y, c.y) << c.valign;
    }
    EXPECT_FLOAT_EQ(n.textureLeft, -2);
    EXPECT_FLOAT_EQ(n.textureRight, 204);
    EXPECT_FLOAT_EQ(n.textureBottom, 104);

    // Four lines of 30 in a field of 20 show one line: the scrolled one.
    setText(n, "one\ntwo\nthree\nfour");
    setFloat(n, TextNode::FIELD_HEIGHT, 20);
    setInt(n, TextNode::VERTICAL_ALIGN, 0);
    n.place();
    ASSERT_EQ(n.placed.size(), 1u);
    EXPECT_EQ(n.placed[0].piece.text, "one");
    setInt(n, TextNode::SCROLL, 3);
    n.place();
    ASSERT_EQ(n.placed.size(), 1u);
    EXPECT_EQ(n.placed[0].piece.text, "three");
    setInt(n, TextNode::SCROLL, 99);
    n.place();
    EXPECT_EQ(n.placed[0].piece.text, "four");
    // With room for every line, all are shown from the first.
    setFloat(n, TextNode::FIELD_HEIGHT, -1);
    n.place();
    ASSERT_EQ(n.placed.size(), 4u);
    EXPECT_FLOAT_EQ(n.placed[3].y, 105);

    // Underlined pieces add a segment at the bottom of their line, in
    // their colour or the default one; a border grows the texture.
    const Words runs = runWords(
        {{"ab"}, {"cd", true, 0x00FF00, 0, -1, 0, 0, 0, 1, ""}, {"ef", true, -1, 0, -1, 0, 0, 0, 1, ""}});
    n.setProperty(TextNode::RUNS, runs.data(), runs.size());
    setInt(n, TextNode::BORDER, 1);
    n.place();
    ASSERT_EQ(n.underlines.size(), 2u);
    EXPECT_FLOAT_EQ(n.underlines[0].x, widthOf("ab"));
    EXPECT_FLOAT_EQ(n.underlines[0].y, 30);
    EXPECT_EQ(n.underlines[0].color, 0x00FF00FFu);
    EXPECT_EQ(n.underlines[1].color, 0xFFFFFFFFu);
    ASSERT_NE(n.background, nullptr);
    // Border, then one stroke per underline colour.
    ASSERT_EQ(n.background->paths.size(), 3u);
    EXPECT_EQ(n.background->paths[0]->kind, GraphicsPath::STROKE);
    EXPECT_EQ(n.background->paths[1]->thickness, 2);
    EXPECT_FLOAT_EQ(n.textureRight, std::ceil(200 + 2.0f) + 4);

    // An input field being edited places nothing.
    setInt(n, TextNode::FIELD_TYPE, 1);
    n.setEditing(true);
    n.place();
    EXPECT_TRUE(n.placed.empty());
}

TEST(TextNodeFactory, TypeSevenMakesATextField) {
    DisplayNode* node = NodeFactory::createNode(7);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, DisplayNode::KIND_TEXT);
    EXPECT_EQ(DisplayList::node(node->id), node);
    delete node;
}

// --- drawing ---------------------------------------------------------------------------------------

using rendertest::Pixels;

class TextNodeDrawTest : public rendertest::RendererGLTest {
protected:
    // Text caches go with their GL contexts, as at a runtime stop.
    void TearDown() override {
        RendererGLTest::TearDown();
        FontCache::clear();
    }
    static const std::uint8_t* at(const Pixels& p, int x, int y) {
        return &p[(static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4];
    }
};

TEST_F(TextNodeDrawTest, FieldWithBackgroundBorderUnderlineAndText) {
    auto* field = new TextNode();
    setFloat(*field, TextNode::FIELD_WIDTH, 112);
    setFloat(*field, TextNode::FIELD_HEIGHT, 64);
    setInt(*field, TextNode::BACKGROUND, 1);
    setInt(*field, TextNode::BACKGROUND_COLOR, 0x0000FF);
    setInt(*field, TextNode::BORDER, 1);
    setInt(*field, TextNode::BORDER_COLOR, 0xFF0000);
    setFloat(*field, TextNode::FONT_SIZE, 24);
    const Words runs = runWords({{"Hi\n"}, {"你好", true, 0x00FF00, 0, -1, 0, 0, 0, 1, ""}});
    field->setProperty(TextNode::RUNS, runs.data(), runs.size());
    field->setX(8);
    field->setY(8);
    add(stage(), field);

    render();
    ASSERT_TRUE(renderer_->lastExecutionOk());
    ASSERT_TRUE(field->texture);
    EXPECT_TRUE(field->textureValid);
    EXPECT_EQ(field->dirtyState, 0);
    const Pixels picture = screenPixels();
    writePicture(picture, "text_node.png");

    // Tolerance: 24 per channel for flat areas; strokes and glyphs are
    // antialiased, so they are judged by their dominant channel.
    auto nearRgba = [&](int x, int y, int r, int g, int b, int a) {
        const std::uint8_t* p = at(picture, x, y);
        return std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24 &&
               std::abs(p[3] - a) <= 24;
    };
    // Background inside the field, away from the text; nothing outside.
    EXPECT_TRUE(nearRgba(8 + 100, 8 + 10, 0, 0, 255, 255))
        << rendertest::str(Pixels(at(picture, 108, 18), at(picture, 108, 18) + 4));
    EXPECT_TRUE(nearRgba(4, 4, 0, 0, 0, 0));
    EXPECT_TRUE(nearRgba(124, 100, 0, 0, 0, 0));
    // Border: the field's left column and bottom row are red.
    for (auto [x, y] : {std::pair{8, 40}, std::pair{60, 8 + 63}, std::pair{8 + 111, 40}, std::pair{60, 8}}) {
        const std::uint8_t* p = at(picture, x, y);
        EXPECT_GT(p[0], 100) << x << "," << y;
        EXPECT_LT(p[1], 40) << x << "," << y;
    }
    // Underline under the second line's green text (line 2 ends at y 48).
    const float underlineWidth = TextNode::measureText("你好", "Arial", false, false, 24);
    int green = 0;
    for (int x = 8; x < 8 + static_cast<int>(underlineWidth); x++) {
        const std::uint8_t* p = at(picture, x, 8 + 48);
        green += p[1] > 180 && p[0] < 60;
    }
    EXPECT_GT(green, static_cast<int>(underlineWidth) - 4);
    // White glyphs of "Hi" on the first line, green glyphs on the second.
    int white = 0, glyphGreen = 0;
    for (int y = 8; y < 8 + 24; y++)
        for (int x = 8; x < 8 + 40; x++) {
            const std::uint8_t* p = at(picture, x, y);
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    for (int y = 8 + 26; y < 8 + 46; y++)
        for (int x = 8; x < 8 + static_cast<int>(underlineWidth); x++) {
            const std::uint8_t* p = at(picture, x, y);
            glyphGreen += p[1] > 180 && p[0] < 60 && p[2] < 100;
        }
    EXPECT_GT(white, 30);
    EXPECT_GT(glyphGreen, 30);

    // A new colour is drawn at the next frame; a refresh makes a new texture.
    setInt(*field, TextNode::COLOR, 0xFFFF00);
    render();
    int yellow = 0;
    const Pixels after = screenPixels();
    for (int y = 8; y < 8 + 24; y++)
        for (int x = 8; x < 8 + 40; x++) {
            const std::uint8_t* p = at(after, x, y);
            yellow += p[0] > 200 && p[1] > 200 && p[2] < 60;
        }
    EXPECT_GT(yellow, 30);
    field->refresh();
    EXPECT_FALSE(field->texture);
    render();
    EXPECT_TRUE(field->texture);
    EXPECT_EQ(screenPixels(), after);
}

TEST_F(TextNodeDrawTest, StrokedTextCentredInItsField) {
    auto* field = new TextNode();
    setFloat(*field, TextNode::FIELD_WIDTH, 120);
    setFloat(*field, TextNode::FIELD_HEIGHT, 40);
    setInt(*field, TextNode::ALIGN, 2);
    setInt(*field, TextNode::VERTICAL_ALIGN, 2);
    setFloat(*field, TextNode::FONT_SIZE, 24);
    setInt(*field, TextNode::STROKE_COLOR, 0xFF0000);
    setFloat(*field, TextNode::STROKE_WIDTH, 2);
    setText(*field, "Ab");
    field->setX(4);
    field->setY(40);
    add(stage(), field);
    render();
    ASSERT_TRUE(renderer_->lastExecutionOk());
    const Pixels picture = screenPixels();
    writePicture(picture, "text_node_stroke.png");

    // The stroke widens the texture on every side.
    EXPECT_FLOAT_EQ(field->textureLeft, -6);
    EXPECT_FLOAT_EQ(field->textureRight, 120 + 8 + 4);
    int left = kSize, right = -1, top = kSize, bottom = -1, red = 0, white = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const std::uint8_t* p = at(picture, x, y);
            if (p[3] < 60)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
            red += p[0] > 180 && p[1] < 60 && p[2] < 60;
            white += p[0] > 220 && p[1] > 220 && p[2] > 220;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 10);
    // Centred in x 4..124 and y 40..80, within a few pixels of rounding and
    // glyph side bearings (and of the vertical hinting that puts a glyph's
    // cap line on a whole pixel, as browsers draw text).
    EXPECT_NEAR((left + right) / 2.0, 64, 4) << left << ".." << right;
    EXPECT_NEAR((top + bottom) / 2.0, 60, 5) << top << ".." << bottom;
}

TEST_F(TextNodeDrawTest, MeasuresGoThroughTheRenderersTextContext) {
    ASSERT_EQ(Renderer::current(), renderer_.get());
    CanvasRenderingContext2D* ctx = renderer_->getTextContext();
    ASSERT_TRUE(ctx);
    ctx->setFontPath("Arial");
    ctx->setFontInfo(30, false, false);
    const float direct = ctx->measureTextWidth("Text 文字");
    EXPECT_FLOAT_EQ(TextNode::measureText("Text 文字", "Arial", false, false, 30), direct);

    // An empty field, or one without text, draws nothing.
    auto* empty = new TextNode();
    add(stage(), empty);
    render();
    EXPECT_FALSE(empty->texture);
    EXPECT_EQ(rendertest::str(pixel(10, 10)), rendertest::str(rendertest::rgba(0, 0, 0, 0)));
}

} // namespace
