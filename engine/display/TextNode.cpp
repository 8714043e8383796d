/*
 * Turns a text field's properties and styled runs into lines, then into positioned pieces, and
 * finally into a GL texture. Setters store raw 32-bit words in slots and mark the node; size
 * getters and placing run the layout lazily, so the text is wrapped once per change and not once
 * per query. Layout depends on the field width and fonts, placing adds height, scrolling and
 * alignment, and rasterising draws what placing left behind, so the order is layout, place,
 * rasterize. Field sizes of -1 mean that the content decides. Offsets into text are UTF-8 byte
 * offsets kept on character boundaries.
 */
#include "engine/display/TextNode.h"

#include <GLES2/gl2.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/display/DisplayList.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/OpenGLRenderer.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/text/TextRenderer.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

// A break may fall before whitespace, after it and at the edges of ASCII
// words (script regular expressions know no other word characters), but
// never right before closing punctuation. Matched on code points, so a
// break never splits a multi-byte character.
constexpr const char* kBreakPattern =
    R"re((?=(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_])|[\t\n\u000B\f\r \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF])(?![。，！、》…）)}”】.,!?\]:]))re";

// Compiled on the first call and kept for the life of the process. A failure is logged once and
// leaves null for good; breakPositions then reports only the two ends of a text. The object holds
// the text being searched, so one search must finish before another begins.
URegularExpression* breakRegex() {
    static URegularExpression* re = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::u16string pattern(512, u'\0');
        std::int32_t length = 0;
        // The source length of -1 means NUL-terminated. A pattern longer than the 512-unit buffer
        // sets an error status, so a truncated pattern is never compiled.
        u_strFromUTF8(reinterpret_cast<UChar*>(pattern.data()), static_cast<std::int32_t>(pattern.size()),
                      &length, kBreakPattern, -1, &status);
        URegularExpression* r = nullptr;
        if (U_SUCCESS(status))
            r = uregex_open(reinterpret_cast<const UChar*>(pattern.data()), length, 0, nullptr, &status);
        if (U_FAILURE(status)) {
            Logger::log(LOG_ERROR, "TextNode: word-wrap pattern failed: %s", u_errorName(status));
            return static_cast<URegularExpression*>(nullptr);
        }
        return r;
    }();
    return re;
}

// Valid UTF-8 of at most `limit` bytes: malformed sequences become U+FFFD,
// and a cut falls between characters.
std::string validUtf8(const char* p, std::size_t n, std::size_t limit, bool& repaired, bool& cut) {
    std::string out;
    out.reserve(std::min(n, limit));
    std::int32_t i = 0;
    const auto len = static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX));
    const auto* s = reinterpret_cast<const std::uint8_t*>(p);
    while (i < len) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the sequence even when it is malformed and then gives a negative c,
        // so the loop advances on broken input too.
        U8_NEXT(s, i, len, c);
        if (c < 0) {
            repaired = true;
            // The replacement takes three bytes, so repaired text can be longer than its source:
            // one stray byte grows to three. With 8 bytes written and a limit of 10 it no longer
            // fits, and the text ends there.
            if (out.size() + 3 > limit) {
                cut = true;
                break;
            }
            out += "\xEF\xBF\xBD";
            continue;
        }
        const auto bytes = static_cast<std::size_t>(i - start);
        if (out.size() + bytes > limit) {
            cut = true;
            break;
        }
        out.append(p + start, bytes);
    }
    return out;
}

CanvasRenderingContext2D* rendererTextContext() {
    // A missing renderer and a renderer of another kind both give null here, which sends the
    // callers to fallbackMeasurer.
    auto* r = dynamic_cast<OpenGLRenderer*>(Renderer::current());
    return r ? r->getTextContext() : nullptr;
}

// Measures with the text layer when no renderer (or no 2D context) is there
// to measure with, so that sizes asked before the first frame are real.
TextRenderer& fallbackMeasurer() {
    static TextRenderer measurer;
    return measurer;
}

bool finiteNonNegative(float v) {
    // Rejects NaN and infinity as well as negatives.
    return std::isfinite(v) && v >= 0;
}

std::size_t nextCodePoint(const std::string& s, std::size_t i) {
    // i must lie inside the string. The step covers at least one byte, which callers rely on to
    // make progress.
    auto k = static_cast<std::int32_t>(i);
    const auto len = static_cast<std::int32_t>(s.size());
    U8_FWD_1(reinterpret_cast<const std::uint8_t*>(s.data()), k, len);
    return static_cast<std::size_t>(k);
}

// The largest character boundary at or before i.
std::size_t boundaryBefore(const std::string& s, std::size_t i) {
    // Continuation bytes have the form 10xxxxxx. In "aé" (61 C3 A9) index 2 falls inside the
    // second character and moves back to 1; 0 and the end of the string are already boundaries.
    while (i > 0 && i < s.size() && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80)
        i--;
    return i;
}

} // namespace

// --- construction ------------------------------------------------------------------------------

TextNode::TextNode() : DisplayNode(KIND_TEXT) {
    // Defaults: size 30, both field dimensions fitted to the text. COLOR is stored already packed,
    // so the -1 written here is 0xFFFFFFFF, opaque white, whereas -1 passed to setProperty becomes
    // 0. BACKGROUND_COLOR is kept unpacked and goes through packColor when the background is
    // built.
    setSlotFloat(FONT_SIZE, 30);
    setSlotInt(COLOR, -1);
    setSlotFloat(FIELD_WIDTH, -1);
    setSlotFloat(FIELD_HEIGHT, -1);
    setSlotInt(BACKGROUND_COLOR, 0xFFFFFF);
    runs.emplace_back();
}

TextNode::~TextNode() {
    placed.clear();
    lines.clear();
    runs.clear();
    // The background is owned through a raw pointer and deleted here, while the texture is
    // reference counted and only this node's reference is given up.
    delete background;
    background = nullptr;
    releaseTexture();
}

float TextNode::slotFloat(int i) const {
    // Slots are untyped 32-bit words; the bits are copied, not converted, so a slot must be read
    // back with the type it was written as.
    float f;
    std::memcpy(&f, &slots[static_cast<std::size_t>(i)], sizeof f);
    return f;
}

void TextNode::setSlotFloat(int i, float v) {
    std::memcpy(&slots[static_cast<std::size_t>(i)], &v, sizeof v);
}

std::uint32_t TextNode::packColor(std::int32_t v) {
    // 0 stands for "no colour given" and makes the drawing code use the default format's colour.
    // It cannot clash with a real colour, because the other results have FF in the low byte: black
    // packs to 0x000000FF and 0x102030 to 0x102030FF.
    if (v == -1)
        return 0;
    const auto u = static_cast<std::uint32_t>(v);
    std::uint32_t word = (u << 8) | 0xFFu;
    // Bits above the 24 colour bits are lost in the shift, and the top byte is forced to FF
    // instead: 0x1000000 gives 0xFF0000FF.
    if (u > 0xFFFFFFu)
        word |= 0xFF000000u;
    return word;
}

std::string TextNode::fontPath(const std::string& name) {
    // Maps a registered custom font name to its path. Other names pass through unchanged, so an
    // already resolved path can be given again.
    const auto& fonts = DisplayList::customFonts();
    auto it = fonts.find(name);
    return it != fonts.end() ? it->second : name;
}

// --- properties --------------------------------------------------------------------------------

void TextNode::changed() {
    // dirtyState stays 1 until rasterize has completed, while LAYOUT_NEEDED is cleared by the next
    // layout, which a mere size query can trigger.
    dirtyState = 1;
    setSlotInt(LAYOUT_NEEDED, 1);
    setDirty(true);
}

std::string TextNode::readText(const std::int32_t* words, std::size_t count, std::size_t& used) const {
    const auto* bytes = reinterpret_cast<const char*>(words);
    const std::size_t available = count * 4;
    const void* nul = std::memchr(bytes, 0, available);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : available;
    // A string takes whole words including its NUL: "abc" fills one word, "abcd" needs two, and an
    // empty string still takes one. Without a NUL the division would count one word too many,
    // hence the cap at count.
    used = std::min(count, length / 4 + 1);
    if (!nul)
        Logger::log(LOG_WARNING, "TextNode %d: a text runs past its command; it is cut there", id);
    bool repaired = false, cut = false;
    std::string s = validUtf8(bytes, length, kMaxTextBytes, repaired, cut);
    if (repaired)
        Logger::log(LOG_WARNING, "TextNode %d: text is not UTF-8; broken bytes are shown as U+FFFD", id);
    if (cut)
        Logger::log(LOG_WARNING, "TextNode %d: text of %zu bytes cut to %zu", id, length, s.size());
    return s;
}

std::size_t TextNode::readRuns(const std::int32_t* words, std::size_t count) {
    // The command holds a run count, then for each run a flag, an optional format (seven words and
    // a font string) when the flag is 1, and the text. The result is the number of words read. At
    // least one run is left in the list, even when the input is empty or broken.
    runs.clear();
    if (count == 0) {
        runs.emplace_back();
        return 0;
    }
    // A count of zero or less skips the loop, giving one empty run and one word used.
    const std::int32_t n = words[0];
    std::size_t i = 1;
    std::size_t total = 0;
    for (std::int32_t r = 0; r < n; r++) {
        if (i >= count) {
            Logger::log(LOG_WARNING, "TextNode %d: run list ends after %d of %d runs", id, r, n);
            break;
        }
        TextRun run;
        const std::int32_t flag = words[i++];
        if (flag == 1) {
            if (i + 7 > count) {
                Logger::log(LOG_WARNING, "TextNode %d: run list ends inside a format", id);
                break;
            }
            TextFormat f;
            const std::int32_t* w = words + i;
            // A colour of -1 becomes 0 and is filled in when drawing, and a size of -1 is resolved
            // by layout. Stroke width, bold and italic take the node's values right here, so a
            // later change to those slots does not reach runs already read.
            f.color = packColor(w[0]);
            f.strokeColor = packColor(w[1]);
            std::memcpy(&f.size, &w[2], 4);
            std::memcpy(&f.strokeWidth, &w[3], 4);
            if (f.strokeWidth == -1)
                f.strokeWidth = slotFloat(STROKE_WIDTH);
            f.bold = w[4] == -1 ? slotInt(BOLD) : w[4];
            f.italic = w[5] == -1 ? slotInt(ITALIC) : w[5];
            f.underline = w[6];
            i += 7;
            std::size_t used = 0;
            f.font = i < count ? readText(words + i, count - i, used) : std::string();
            i += used;
            // An empty font name also takes the node's font as it is at this moment.
            if (f.font.empty())
                f.font = fontName;
            run.format = std::move(f);
        }
        if (i >= count) {
            Logger::log(LOG_WARNING, "TextNode %d: run list ends before a run's text", id);
            break;
        }
        std::size_t used = 0;
        run.text = readText(words + i, count - i, used);
        i += used;
        // kMaxTextBytes bounds all runs together, on top of the limit readText puts on each
        // string. The run that crosses it is shortened at a character boundary.
        if (total + run.text.size() > kMaxTextBytes) {
            Logger::log(LOG_WARNING, "TextNode %d: formatted text beyond %zu bytes is dropped", id,
                        kMaxTextBytes);
            run.text.resize(boundaryBefore(run.text, kMaxTextBytes - total));
        }
        total += run.text.size();
        runs.push_back(std::move(run));
        if (total >= kMaxTextBytes)
            break;
    }
    if (runs.empty())
        runs.emplace_back();
    return std::max<std::size_t>(i, 1);
}

std::size_t TextNode::setProperty(int index, const std::int32_t* words, std::size_t count) {
    // The result tells the caller how many words the value took. An unknown index counts as one
    // word and leaves the node untouched.
    if (index < 0 || index >= SLOT_COUNT)
        return 1;
    changed();
    if (count == 0 || !words)
        return 0;
    std::size_t used = 1;
    switch (index) {
    case COLOR:
    case STROKE_COLOR:
        slots[static_cast<std::size_t>(index)] = packColor(words[0]);
        break;
    case FONT_NAME: {
        std::string name = readText(words, count, used);
        const auto& fonts = DisplayList::customFonts();
        auto it = fonts.find(name);
        // The name is resolved when it is set, so a font registered under it later is found only
        // through the lookup in fontPath at measuring and drawing time.
        fontName = it != fonts.end() ? it->second : std::move(name);
        break;
    }
    case TEXT:
        text = readText(words, count, used);
        runs.clear();
        // Plain text becomes a single run without a format, so it follows the node's own
        // properties each time it is laid out.
        runs.push_back(TextRun{text, std::nullopt});
        break;
    case RUNS:
        used = readRuns(words, count);
        break;
    default:
        // The raw word is stored whether the property is an integer or a float; slotInt and
        // slotFloat interpret the same bits on reading.
        slots[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(words[0]);
        break;
    }
    // Every change asks for a layout, whatever it stored.
    setSlotInt(LAYOUT_NEEDED, 1);
    return used;
}

void TextNode::setEditing(bool on) {
    // While an input field is being edited, place() leaves out the text and builds only the
    // background, so switching either way has to redraw.
    editing = on;
    changed();
}

void TextNode::refresh() {
    changed();
    // Dropping the texture makes the next rasterize create a new one instead of writing into the
    // old.
    releaseTexture();
}

void TextNode::releaseTexture() {
    if (texture)
        texture->decRef();
    // Clearing the pointer lets this be called again, as the destructor may do after refresh,
    // without dropping a second reference.
    texture = nullptr;
}

// --- size ------------------------------------------------------------------------------------------

void TextNode::setWidth(float w) {
    width = w;
    setDirty(true);
    if (w != slotFloat(FIELD_WIDTH)) {
        setSlotFloat(FIELD_WIDTH, w);
        dirtyState = 1;
        // A new width re-wraps the text, not only re-places it.
        setSlotInt(LAYOUT_NEEDED, 1);
    }
}

void TextNode::setHeight(float h) {
    height = h;
    setDirty(true);
    // No layout is asked for: lines are broken by width alone, and the height only affects
    // scrolling, vertical alignment and which lines are shown, all of which place() works out.
    if (h != slotFloat(FIELD_HEIGHT)) {
        setSlotFloat(FIELD_HEIGHT, h);
        dirtyState = 1;
    }
}

float TextNode::getWidth() {
    // Only exactly -1 means automatic; other values are returned as they were set, without a
    // layout.
    const float w = slotFloat(FIELD_WIDTH);
    if (w != -1)
        return w;
    DisplayRect r;
    measureContent(r);
    return r.width;
}

float TextNode::getHeight() {
    const float h = slotFloat(FIELD_HEIGHT);
    if (h != -1)
        return h;
    DisplayRect r;
    measureContent(r);
    return r.height;
}

void TextNode::measureContent(DisplayRect& r) {
    // Must come first, because it refreshes the text size slots read below.
    layoutIfNeeded();
    const float w = slotFloat(FIELD_WIDTH), h = slotFloat(FIELD_HEIGHT);
    r.x = 0;
    r.y = 0;
    r.width = w == -1 ? slotFloat(TEXT_WIDTH) : w;
    r.height = h == -1 ? currentTextHeight() : h;
}

float TextNode::currentTextHeight() const {
    // A single-line input field reports its font size whatever it holds, so it keeps its height
    // when it is empty.
    if (slotInt(FIELD_TYPE) == 1 && slotInt(MULTILINE) == 0)
        return slotFloat(FONT_SIZE);
    const std::int32_t n = slotInt(LINE_COUNT);
    // Line spacing counts between lines only: a TEXT_HEIGHT of 90 over 3 lines with spacing 4
    // gives 98. The max keeps an empty text from subtracting a spacing.
    return slotFloat(TEXT_HEIGHT) + static_cast<float>(std::max(n - 1, 0)) * slotFloat(LINE_SPACING);
}

float TextNode::textWidth() {
    layoutIfNeeded();
    return slotFloat(TEXT_WIDTH);
}

float TextNode::textHeight() {
    layoutIfNeeded();
    return currentTextHeight();
}

// --- measuring ---------------------------------------------------------------------------------

float TextNode::measureText(const std::string& s, const std::string& font, bool bold, bool italic,
                            float size) {
    // Written as !(size > 0) so that NaN is caught too. Such text has no width, and cutText agrees
    // by letting all of it fit.
    if (s.empty() || !(size > 0) || !std::isfinite(size))
        return 0;
    if (CanvasRenderingContext2D* ctx = rendererTextContext()) {
        // The context keeps whatever font was used last, so the font is set again before each
        // measurement.
        ctx->setFontPath(fontPath(font));
        ctx->setFontInfo(size, bold, italic);
        return ctx->measureTextWidth(s);
    }
    TextRenderer& m = fallbackMeasurer();
    m.setFontPath(fontPath(font));
    return m.measureWidth(s, bold, italic, size);
}

int TextNode::cutText(const std::string& s, const std::string& font, bool bold, bool italic, float maxWidth,
                      float size) {
    // The result is a number of bytes from the start of s, not of characters.
    const int all = static_cast<int>(s.size());
    if (s.empty() || !(size > 0) || !std::isfinite(size))
        return all;
    // A negative or NaN width has room for nothing.
    if (!(maxWidth >= 0))
        return 0;
    int n;
    if (CanvasRenderingContext2D* ctx = rendererTextContext()) {
        ctx->setFontPath(fontPath(font));
        ctx->setFontInfo(size, bold, italic);
        n = ctx->cutTextWithWidth(s, maxWidth);
    } else {
        TextRenderer& m = fallbackMeasurer();
        m.setFontPath(fontPath(font));
        n = m.cutTextWithWidth(s, bold, italic, maxWidth, size);
    }
    // -1: everything fits.
    return n < 0 ? all : std::min(n, all);
}

std::vector<std::size_t> TextNode::breakPositions(const std::string& s) {
    // The offsets rise strictly from 0 to the size of s; an empty text gives just 0. "ab cd"
    // yields 0, 2, 3, 5. "ab, cd" yields 0, 3, 4, 6, since no break may come before the comma.
    std::vector<std::size_t> out{0};
    URegularExpression* re = breakRegex();
    const auto len = static_cast<std::int64_t>(s.size());
    if (re && len > 0) {
        UErrorCode status = U_ZERO_ERROR;
        UText* ut = utext_openUTF8(nullptr, s.data(), len, &status);
        uregex_setUText(re, ut, &status);
        std::int64_t from = 0;
        while (U_SUCCESS(status) && from < len) {
            if (!uregex_find64(re, from, &status) || U_FAILURE(status))
                break;
            const std::int64_t m = uregex_start64(re, 0, &status);
            // A match at the very end is left to the push after the search, which adds the size
            // once.
            if (U_FAILURE(status) || m >= len)
                break;
            if (m > static_cast<std::int64_t>(out.back()))
                out.push_back(static_cast<std::size_t>(m));
            // Native indices of a UTF-8 text are byte offsets; the next search
            // starts one character on.
            from = static_cast<std::int64_t>(nextCodePoint(s, static_cast<std::size_t>(m)));
        }
        // The shared expression still refers to the bytes of s, which may be gone by the next
        // call, so it is pointed at a static string before the UText closes. A fresh status is
        // needed because ICU calls do nothing when handed one that already failed.
        static const UChar empty[1] = {0};
        UErrorCode reset = U_ZERO_ERROR;
        uregex_setText(re, empty, 0, &reset);
        utext_close(ut);
    }
    if (out.back() < s.size())
        out.push_back(s.size());
    return out;
}

// --- layout ----------------------------------------------------------------------------------------

void TextNode::layoutIfNeeded() {
    if (slotInt(LAYOUT_NEEDED) != 0)
        layout();
}

float TextNode::fontSizeForRendering(float size) {
    // Only finite sizes are capped. The marker -1 passes through, as do NaN and infinity, for
    // which measureText returns 0.
    return std::isfinite(size) && size > kMaxFontSize ? kMaxFontSize : size;
}

void TextNode::layout() {
    // Cleared before the early return below, so a field of zero width counts as laid out, with no
    // lines and zero sizes.
    setSlotInt(LAYOUT_NEEDED, 0);
    lines.clear();
    placed.clear();
    underlines.clear();
    defaultFormat.color = slots[COLOR];
    defaultFormat.strokeColor = slots[STROKE_COLOR];
    defaultFormat.size = fontSizeForRendering(slotFloat(FONT_SIZE));
    defaultFormat.strokeWidth = slotFloat(STROKE_WIDTH);
    defaultFormat.bold = slotInt(BOLD);
    defaultFormat.italic = slotInt(ITALIC);
    if (!fontName.empty())
        defaultFormat.font = fontName;
    float measuredWidth = 0, measuredHeight = 0;
    setSlotFloat(TEXT_WIDTH, 0);
    setSlotFloat(TEXT_HEIGHT, 0);
    setSlotInt(LINE_COUNT, 0);
    const float fieldWidth = slotFloat(FIELD_WIDTH);
    if (fieldWidth == 0)
        return;
    // Any negative or non-numeric width means "fit the text".
    const bool limited = finiteNonNegative(fieldWidth);
    const float W = limited ? fieldWidth : -1;
    const bool wrap = slotInt(WORD_WRAP) > 0;

    // The number of lines that should exist by now. Closing a line only raises this; the next one
    // is created when more text arrives, so a line break at the end of the text opens no empty
    // line.
    std::size_t needed = 1;
    float x = 0;
    auto closeLine = [&] {
        // x is the width used so far on the open line. It is reset when a line is created and not
        // when one closes, so it also carries over from one run to the next on the same line.
        TextLine& l = lines.back();
        l.width = x;
        measuredWidth = std::max(measuredWidth, l.width);
        measuredHeight += l.height;
        needed++;
    };
    auto addPiece = [&](TextLine& line, std::string s, const TextFormat& f, float w) {
        // count is in bytes.
        line.count += static_cast<std::int32_t>(s.size());
        line.pieces.push_back(TextPiece{std::move(s), f, w});
        x += w;
    };

    for (const TextRun& run : runs) {
        // Runs do not start new lines: pieces of different formats sit side by side until a line
        // break or the field width ends the line.
        TextFormat f = run.format ? *run.format : defaultFormat;
        if (f.size == -1)
            f.size = defaultFormat.size;
        f.size = fontSizeForRendering(f.size);
        const bool bold = f.bold != 0, italic = f.italic != 0;
        const std::string& s = run.text;
        std::vector<std::size_t> breaks;
        std::size_t queue = 0;
        if (wrap)
            breaks = breakPositions(s);
        auto measure = [&](std::size_t from, std::size_t to) {
            return measureText(s.substr(from, to - from), f.font, bold, italic, f.size);
        };
        std::size_t pos = 0;
        while (pos < s.size()) {
            // Each pass handles the stretch up to the next line break, or as much of it as the
            // current line can take.
            std::size_t end = s.find_first_of("\r\n", pos);
            if (end == std::string::npos)
                end = s.size();
            if (lines.size() < needed) {
                lines.emplace_back();
                x = 0;
            }
            TextLine& line = lines.back();
            // The largest font size on a line sets its height.
            line.height = std::max(line.height, f.size);

            // Whether the piece fits; a long piece is measured in growing
            // windows, so a line costs what it shows rather than the whole
            // rest of the text.
            bool fits = true;
            float pieceWidth = 0;
            std::size_t searchEnd = end;
            if (!limited) {
                pieceWidth = measure(pos, end);
            } else {
                // If about 600 bytes of a 5000-byte paragraph fit, the 512-byte window passes and
                // the 1024-byte one overflows. searchEnd then stops there, and the rest is not
                // measured for this line.
                for (std::size_t window = 512;; window *= 2) {
                    const std::size_t probeEnd =
                        end - pos <= window ? end : std::max(boundaryBefore(s, pos + window), pos + 1);
                    const float w = measure(pos, probeEnd);
                    if (probeEnd == end) {
                        pieceWidth = w;
                        fits = x + w <= W;
                        break;
                    }
                    // The negated comparison treats a NaN width as not fitting, which ends the
                    // window loop.
                    if (!(x + w <= W)) {
                        fits = false;
                        searchEnd = probeEnd;
                        break;
                    }
                }
            }
            if (fits) {
                // An empty stretch between two line breaks also gets a piece, of width 0, so a
                // blank line exists and has the font's height.
                addPiece(line, s.substr(pos, end - pos), f, pieceWidth);
                pos = end;
                if (pos < s.size()) {
                    const char c = s[pos++];
                    // Two different break characters in a row, as in "\r\n", end one line; two
                    // equal ones, as in "\n\n", end two.
                    if (pos < s.size() && (s[pos] == '\r' || s[pos] == '\n') && s[pos] != c)
                        pos++;
                    closeLine();
                }
                continue;
            }

            const float room = W - x;
            std::size_t take = 0;
            bool broke = false;
            if (wrap) {
                // pos only grows within a run, so breaks already passed are skipped for good and
                // queue never has to go back.
                while (queue < breaks.size() && breaks[queue] <= pos)
                    queue++;
                // Candidates: positions inside the searched part of the piece.
                std::size_t hi = queue;
                while (hi < breaks.size() && breaks[hi] <= searchEnd)
                    hi++;
                std::size_t lo = queue, best = breaks.size();
                std::size_t a = lo, b = hi;
                // Binary search for the last break that still fits, relying on longer text being
                // wider. For "ab cd ef" the breaks are 0, 2, 3, 5, 6, 8. With room for five bytes
                // it tries 5 (fits), 8 and 6 (too wide) and takes "ab cd"; the next line then
                // starts with the space.
                while (a < b) {
                    const std::size_t mid = a + (b - a) / 2;
                    if (measure(pos, breaks[mid]) <= room) {
                        best = mid;
                        a = mid + 1;
                    } else {
                        b = mid;
                    }
                }
                if (best != breaks.size()) {
                    take = breaks[best] - pos;
                    queue = best + 1;
                    broke = true;
                }
            }
            if (!broke) {
                // Without wrapping, or when no break fits, the text is cut between characters,
                // even inside a word.
                const int n = cutText(s.substr(pos, searchEnd - pos), f.font, bold, italic, room, f.size);
                if (n >= 1) {
                    take = static_cast<std::size_t>(n);
                } else if (!line.pieces.empty() || x > 0) {
                    // Nothing fits beside what the line already holds. Taking 0 bytes closes this
                    // line and retries the piece on a new one, where at least one character is
                    // taken, so the loop cannot stall.
                    take = 0;
                } else {
                    // Not even one character fits the field: it is shown
                    // overflowing rather than dropped, so no text is lost.
                    Logger::log(LOG_WARNING, "%s measureText warning", "getLinesArr");
                    take = nextCodePoint(s, pos) - pos;
                }
            }
            if (take > 0)
                addPiece(line, s.substr(pos, take), f, measure(pos, pos + take));
            pos += take;
            closeLine();
        }
    }
    if (!lines.empty())
        closeLine();
    setSlotFloat(TEXT_WIDTH, measuredWidth);
    setSlotFloat(TEXT_HEIGHT, measuredHeight);
    setSlotInt(LINE_COUNT, static_cast<std::int32_t>(lines.size()));
}

// --- placing ---------------------------------------------------------------------------------------

void TextNode::place() {
    placed.clear();
    underlines.clear();
    const bool input = slotInt(FIELD_TYPE) == 1;
    const bool multiline = slotInt(MULTILINE) != 0;
    const float fieldWidth = slotFloat(FIELD_WIDTH);
    // An input field being edited shows no text from this node; only its fill and border are
    // rebuilt.
    if (input && editing) {
        buildBackground(getWidth(), getHeight());
        return;
    }
    if (fieldWidth == 0)
        return;
    layoutIfNeeded();
    const float A = fieldWidth == -1 ? slotFloat(TEXT_WIDTH) : fieldWidth;
    const float H = currentTextHeight();
    const float fieldHeight = slotFloat(FIELD_HEIGHT);
    const bool hasHeight = fieldHeight != -1;
    const auto lineCount = static_cast<std::int32_t>(lines.size());
    std::int32_t first = 0;
    if (hasHeight && lineCount > 0) {
        // SCROLL counts lines from 1 and is clamped to the existing ones, so 0 and 1 both mean the
        // first. It applies only if the text is taller than the field or the field is single-line.
        const std::int32_t s = std::clamp(slotInt(SCROLL) - 1, 0, lineCount - 1);
        if (H > fieldHeight || !multiline)
            first = s;
    }
    float y = 0;
    if (hasHeight && fieldHeight != H && !(H > fieldHeight)) {
        const std::int32_t v = slotInt(VERTICAL_ALIGN);
        // Only text shorter than the field is shifted: in a field 100 high, text 60 high starts at
        // 40 for align 1 (bottom), 20 for 2 (middle) and 0 otherwise.
        y = (fieldHeight - H) * (v == 1 ? 1.0f : v == 2 ? 0.5f : 0.0f);
    }
    const std::int32_t align = slotInt(ALIGN);
    // The share of the free width put to the left of a line: 1 aligns right, 2 centres, other
    // values align left. A single-line input whose text broke into several lines is kept at the
    // left.
    float hf = align == 1 ? 1.0f : align == 2 ? 0.5f : 0.0f;
    if (input && !multiline && lineCount >= 2)
        hf = 0;
    const float spacing = slotFloat(LINE_SPACING);
    for (std::int32_t i = first; i < lineCount; i++) {
        const TextLine& line = lines[static_cast<std::size_t>(i)];
        // y now marks the middle of the line, matching the middle baseline set in rasterize.
        y += line.height / 2;
        // The first visible line is always placed. Later ones stop once their middle lies below
        // the field, and a single-line input shows just one.
        if (i > first && ((input && !multiline) || (hasHeight && y > fieldHeight)))
            break;
        float px = std::round(hf * (A - line.width));
        for (const TextPiece& p : line.pieces) {
            const float size = p.format.size <= 0 ? slotFloat(FONT_SIZE) : p.format.size;
            placed.push_back(PlacedPiece{px, y + (line.height - size) / 2, p});
            if (p.format.underline == 1)
                underlines.push_back(
                    Underline{px, static_cast<float>(static_cast<std::int32_t>(y + line.height / 2)), p.width,
                              p.format.color ? p.format.color : defaultFormat.color});
            px += p.width;
        }
        y += line.height / 2 + spacing;
    }

    DisplayRect b;
    measureContent(b);
    float w = b.width, h = b.height;
    const float stroke = slotFloat(STROKE_WIDTH) > 0 ? slotFloat(STROKE_WIDTH) : 0;
    if (slotInt(BORDER) == 1) {
        w += 2;
        h += 2;
    }
    if (stroke > 0) {
        w += 4 * stroke;
        h += 4 * stroke;
    }
    // Leaves room for strokes and a margin around the content. For 100 by 30 with stroke 2 and no
    // border, w and h become 108 and 38, left and top are -6, right is 112 and bottom 42, which
    // makes a texture area of 118 by 48.
    textureLeft = textureTop = -(2 * stroke + 2);
    textureRight = std::ceil(w) + 4;
    textureBottom = std::ceil(h) + 4;
    // Has to follow the bounds above, since the background's box is built from them.
    buildBackground(getWidth(), getHeight());
}

void TextNode::buildBackground(float w, float h) {
    const bool fill = slotInt(BACKGROUND) == 1, border = slotInt(BORDER) == 1;
    if (underlines.empty() && !fill && !border) {
        // An existing background is emptied and kept for reuse; rasterize treats one without paths
        // as absent.
        if (background)
            background->clear();
        return;
    }
    if (!background) {
        background = new GraphicsNode();
        background->graphicsId = id;
    }
    background->clear();
    auto rectangle = [](GraphicsPath& p, float x0, float y0, float x1, float y1) {
        p.moveTo(x0, y0);
        p.lineTo(x1, y0);
        p.lineTo(x1, y1);
        p.lineTo(x0, y1);
        p.lineTo(x0, y0);
    };
    if (fill) {
        auto p = std::make_unique<GraphicsPath>(GraphicsPath::SOLID_FILL);
        rectangle(*p, 0, 0, w, h);
        p->color = packColor(slotInt(BACKGROUND_COLOR));
        background->paths.push_back(std::move(p));
    }
    if (border) {
        auto p = std::make_unique<GraphicsPath>(GraphicsPath::STROKE);
        // The far edges are drawn one unit in: at width 100 the right side runs along x = 99.
        rectangle(*p, 0, 0, w - 1, h - 1);
        p->thickness = 1;
        p->color = packColor(slotInt(BORDER_COLOR));
        background->paths.push_back(std::move(p));
    }
    GraphicsPath* current = nullptr;
    for (const Underline& u : underlines) {
        // Neighbouring underlines of one colour share a path, and a change of colour starts
        // another. The pointer stays valid while the vector grows, because the paths themselves
        // live on the heap.
        if (!current || current->color != u.color) {
            background->paths.push_back(std::make_unique<GraphicsPath>(GraphicsPath::STROKE));
            current = background->paths.back().get();
            current->thickness = 2;
            current->color = u.color;
        }
        current->moveTo(u.x, u.y);
        current->lineTo(u.x + u.width, u.y);
    }
    background->box =
        DisplayRect{textureLeft, textureTop, textureRight - textureLeft, textureBottom - textureTop};
}

// --- rasterising -----------------------------------------------------------------------------------

bool TextNode::rasterize(CanvasRenderingContext2D& ctx, WebGLRenderingContext& gl) {
    // Expects place() to have run, as the pieces, the background and the texture bounds all come
    // from it. The false returns leave dirtyState alone, so the node still counts as needing a
    // redraw.
    const bool hasBackground = background && !background->paths.empty();
    const float tw = textureRight - textureLeft, th = textureBottom - textureTop;
    if ((!hasBackground && placed.empty()) || !(tw > 0) || !(th > 0))
        return false;
    float sx = ScreenMetrics::getCanvasScaleX(), sy = ScreenMetrics::getCanvasScaleY();
    if (!(sx > 0))
        sx = 1;
    if (!(sy > 0))
        sy = 1;
    const float limit = gl.maxTextureSize() > 0 ? static_cast<float>(gl.maxTextureSize()) : 4096.0f;
    // A side too long for a GL texture gets a lower scale on that axis alone: 8192 units at scale
    // 1 with a limit of 4096 are drawn at 0.5. The texture still covers the same area, only with
    // less detail.
    if (tw * sx > limit)
        sx = limit / tw;
    if (th * sy > limit)
        sy = limit / th;
    const int cw = static_cast<int>(tw * sx), ch = static_cast<int>(th * sy);
    // The conversion to int rounds down, so a very small area can end up with no pixels.
    if (cw <= 0 || ch <= 0)
        return false;
    ctx.resize(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
    // Clearing is done in canvas pixels, so the scale left by an earlier drawing is removed first.
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, cw, ch);
    // Moves the top left corner of the bounds to pixel 0: with textureLeft -6 and sx 2 the offset
    // is 12, and x = -6 lands on 0.
    ctx.setTransform(sx, 0, 0, sy, -sx * textureLeft, -sy * textureTop);
    if (hasBackground)
        background->replay(ctx);
    ctx.setTextAlign("left");
    ctx.setLineMiddleBaseline();
    for (const PlacedPiece& p : placed) {
        const TextFormat& f = p.piece.format;
        ctx.setFontPath(fontPath(f.font));
        ctx.setFontInfo(f.size < 0 ? defaultFormat.size : f.size,
                        (f.bold < 0 ? defaultFormat.bold : f.bold) != 0,
                        (f.italic < 0 ? defaultFormat.italic : f.italic) != 0);
        // The stroke goes first so that the fill covers its inner half. A stroke is centred on the
        // outline, so twice the width leaves strokeWidth visible outside the glyph.
        if (f.strokeWidth > 0) {
            ctx.setStrokeStyle(f.strokeColor ? f.strokeColor : defaultFormat.strokeColor);
            ctx.setLineWidth(2 * f.strokeWidth);
            ctx.strokeText(p.piece.text, p.x, p.y);
        }
        ctx.setFillStyle(f.color ? f.color : defaultFormat.color);
        ctx.fillText(p.piece.text, p.x, p.y);
    }
    // Created once and then refilled by later calls. The filter and clamp settings matter because
    // GLES2 cannot sample a texture without mipmaps under the default minifying filter, nor one of
    // arbitrary size with repeat wrapping.
    if (!texture) {
        WebGLTexture* tex = gl.createTexture();
        if (!tex)
            return false;
        gl.bindTexture(GL_TEXTURE_2D, tex);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        texture = tex;
    }
    ctx.copyToTexture(texture->name(), GL_TEXTURE_2D, 0, GL_RGBA);
    gl.makeCurrent();
    ctx.setTransform(sx, 0, 0, sy, 0, 0);
    // Reached only after the copy, so a failure above never marks the node as up to date.
    dirtyState = 0;
    return true;
}

} // namespace nimbo
