/*
 * Lays out, measures and draws attributed text with Pango on cairo, and adds cairo helpers for
 * colours and rounded rectangles. Measuring and drawing both build their layouts through
 * makeLayout(), so they share fonts, run attributes and the text limit. Measuring uses a small
 * context of its own, drawing the caller's. Pango counts in units of 1/PANGO_SCALE pixel, hence
 * the conversions throughout.
 */
#include "platform/uikit/UIText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {

constexpr const char* kSystemFamilies = "DejaVu Sans, Noto Sans CJK SC";

// The caller frees the result. The size is absolute, not in points, and is kept between 1 and 512,
// so a font of size 0 is still laid out at 1.
PangoFontDescription* describe(const UIFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family.empty() ? kSystemFamilies : font.family.c_str());
    pango_font_description_set_absolute_size(d, std::clamp(font.size, 1.0, 512.0) * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return d;
}

// Valid UTF-8 only, and no more than the layout limit (cut at a character
// boundary).
std::string sanitize(const std::string& s) {
    std::string text = s.size() > kMaxLaidOutTextBytes ? s.substr(0, kMaxLaidOutTextBytes) : s;
    const char* end = nullptr;
    // On failure `end` points at the first bad byte, and everything from there on is dropped. This
    // also tidies the cut above: if it splits a two-byte character, the lone first byte is invalid
    // and goes.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
        text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

guint16 channel(double v) {
    // 0.5 becomes 32768. Clamping first keeps a value such as 1.2 at 65535, where the 16-bit
    // result would otherwise wrap round.
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// A layout of the text with the style's font and per-run attributes.
PangoLayout* makeLayout(cairo_t* cr, const NSAttributedString& text, const UITextStyle& style, double width,
                        double height) {
    // The caller owns the layout and releases it with g_object_unref(). A width of zero or less
    // means no wrapping; the height matters only when truncating without a line count.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = describe(style.font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);

    std::string all;
    PangoAttrList* attrs = pango_attr_list_new();
    for (const auto& run : text.runs) {
        std::string piece = sanitize(run.text);
        // The limit holds for all runs together. A run that would pass it is left out whole, and
        // so are the runs after it.
        if (all.size() + piece.size() > kMaxLaidOutTextBytes)
            break;
        // Attributes cover byte offsets in `all`, end not included: "ab" followed by a two-byte
        // character gives 0 to 2 and 2 to 4. Offsets are taken after sanitize(), which may have
        // shortened the piece.
        const guint start = static_cast<guint>(all.size());
        all += piece;
        const guint end = static_cast<guint>(all.size());
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        };
        if (run.color)
            add(pango_attr_foreground_new(channel(run.color->red), channel(run.color->green),
                                          channel(run.color->blue)));
        if (run.font) {
            PangoFontDescription* rd = describe(*run.font);
            add(pango_attr_font_desc_new(rd));
            pango_font_description_free(rd);
        }
        if (run.underline)
            add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (run.strikethrough)
            add(pango_attr_strikethrough_new(TRUE));
    }
    pango_layout_set_text(layout, all.c_str(), static_cast<int>(all.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    if (width > 0)
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    switch (style.alignment) {
    case NSTextAlignment::Left:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    case NSTextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
    case NSTextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
    }
    const bool truncating = style.lineBreak == NSLineBreakMode::TruncateTail ||
                            style.lineBreak == NSLineBreakMode::TruncateHead ||
                            style.lineBreak == NSLineBreakMode::TruncateMiddle;
    // WORD_CHAR breaks between words but splits a word that is longer than the line.
    pango_layout_set_wrap(layout, style.lineBreak == NSLineBreakMode::CharWrap ? PANGO_WRAP_CHAR
                                                                               : PANGO_WRAP_WORD_CHAR);
    if (width > 0 && truncating) {
        PangoEllipsizeMode mode = style.lineBreak == NSLineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                                  : style.lineBreak == NSLineBreakMode::TruncateMiddle
                                      ? PANGO_ELLIPSIZE_MIDDLE
                                      : PANGO_ELLIPSIZE_END;
        // A limit of three lines becomes a height of -3. With neither a line count nor a height,
        // Pango's default of -1 stands: one line per paragraph.
        pango_layout_set_ellipsize(layout, mode);
        // A negative height is a line count; a positive one a height limit.
        if (style.numberOfLines > 0)
            pango_layout_set_height(layout, -style.numberOfLines);
        else if (height > 0)
            pango_layout_set_height(layout, static_cast<int>(height * PANGO_SCALE));
    } else if (width <= 0 && style.numberOfLines == 1) {
        pango_layout_set_width(layout, -1);
    }
    return layout;
}

// A context for measuring outside drawing.
cairo_t* measuringContext() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

// Height of the first `lines` lines of a layout.
double heightOfLines(PangoLayout* layout, int lines) {
    const int count = pango_layout_get_line_count(layout);
    if (lines <= 0 || lines >= count) {
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        return h;
    }
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    double bottom = 0;
    for (int i = 0; i < lines; ++i) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // Extents are measured from the top of the layout, so the bottom of the last wanted line
        // is the height: with lines of 20 pixels, two lines give 20 + 20 = 40.
        bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
        if (!pango_layout_iter_next_line(it))
            break;
    }
    pango_layout_iter_free(it);
    return bottom;
}

} // namespace

std::string NSAttributedString::string() const {
    std::string s;
    for (const auto& r : runs)
        s += r.text;
    return s;
}

double UIFont::lineHeight() const {
    PangoLayout* layout = pango_cairo_create_layout(measuringContext());
    PangoFontDescription* d = describe(*this);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, "Ag", -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return h;
}

CGSize measureText(const NSAttributedString& text, const UITextStyle& style, double width) {
    UITextStyle s = style;
    // Measuring never truncates: the caller wants the wrapped size.
    if (s.lineBreak != NSLineBreakMode::Clip)
        s.lineBreak = NSLineBreakMode::WordWrap;
    // One-line text is laid out without a width so that it does not wrap, and is capped
    // afterwards: a line of 250 pixels in a width of 200 reports 200.
    PangoLayout* layout = makeLayout(measuringContext(), text, s, s.numberOfLines == 1 ? 0 : width, 0);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    const double height = heightOfLines(layout, s.numberOfLines);
    g_object_unref(layout);
    double outW = w;
    if (width > 0)
        outW = std::min(outW, width);
    return {outW, height};
}

int countTextLines(const NSAttributedString& text, const UITextStyle& style, double width) {
    UITextStyle s = style;
    // Truncation and the line limit are switched off, so the count is what the text needs, not
    // what the style would show.
    s.lineBreak = NSLineBreakMode::WordWrap;
    s.numberOfLines = 0;
    PangoLayout* layout = makeLayout(measuringContext(), text, s, width, 0);
    int n = pango_layout_get_line_count(layout);
    g_object_unref(layout);
    // Pango reports one line for an empty layout, hence the special case. measureText() has none,
    // so empty text measures one line high there.
    return text.empty() ? 0 : n;
}

void drawText(cairo_t* cr, const NSAttributedString& text, const UITextStyle& style, const CGRect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0 || text.empty())
        return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    UITextStyle s = style;
    // Single lines are never wrapped; they truncate or clip.
    if (s.numberOfLines == 1 && s.lineBreak == NSLineBreakMode::WordWrap)
        s.lineBreak = NSLineBreakMode::Clip;
    PangoLayout* layout = nullptr;
    const bool truncating = s.lineBreak == NSLineBreakMode::TruncateTail ||
                            s.lineBreak == NSLineBreakMode::TruncateHead ||
                            s.lineBreak == NSLineBreakMode::TruncateMiddle;
    if (truncating && s.numberOfLines != 1) {
        // Wrapped text that fits its label whole is drawn whole, as it was
        // measured: Pango's own height limit judges the lines by the fonts'
        // metrics and gave up a last line that fits (a toast's path ended in
        // an ellipsis in a label sized to show it).
        UITextStyle whole = s;
        whole.lineBreak = NSLineBreakMode::WordWrap;
        layout = makeLayout(cr, text, whole, rect.width(), 0);
        int lw = 0, lh = 0;
        pango_layout_get_pixel_size(layout, &lw, &lh);
        const int lines = pango_layout_get_line_count(layout);
        // Half a pixel of slack absorbs rounding: a layout of 40 fits in 39.6 but not in 39.4. One
        // that does not fit is released and set to null, so that the truncating layout is built
        // next.
        if (lh > rect.height() + 0.5 || (s.numberOfLines > 0 && lines > s.numberOfLines)) {
            g_object_unref(layout);
            layout = nullptr;
        }
    }
    if (!layout)
        layout = makeLayout(cr, text, s, rect.width(), rect.height());
    if (s.numberOfLines == 1) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // Without a width the line runs on at full length and the clip set above cuts it off.
        if (s.lineBreak == NSLineBreakMode::Clip)
            pango_layout_set_width(layout, -1);
        pango_layout_set_height(layout, -1);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double shown = s.numberOfLines > 1 ? heightOfLines(layout, s.numberOfLines) : h;
    shown = std::min(shown, rect.height());
    double x = rect.minX();
    // Pango aligns within the layout's width, and here it has none. In a rectangle 100 wide, text
    // of 60 moves right by 20 when centred and by 40 when right-aligned.
    if (pango_layout_get_width(layout) < 0) {
        // Unwrapped: place by alignment ourselves.
        if (s.alignment == NSTextAlignment::Center)
            x += (rect.width() - w) / 2;
        if (s.alignment == NSTextAlignment::Right)
            x += rect.width() - w;
    }
    // One line taller than its label is centred on it all the same, as a
    // phone's label does: the glyphs, in the middle of the line, stay whole
    // and only the line's empty top and bottom are clipped.
    const double y = pango_layout_get_line_count(layout) == 1
                         ? rect.minY() + (rect.height() - h) / 2
                         : rect.minY() + std::max(0.0, (rect.height() - shown) / 2);
    setSourceColor(cr, s.color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

void setSourceColor(cairo_t* cr, const UIColor& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void roundedRectPath(cairo_t* cr, const CGRect& r, double radius, unsigned corners) {
    // A radius over half the shorter side would make the arcs overlap: 30 in a 100 by 20 rectangle
    // becomes 10. The function adds to the path and leaves filling or stroking to the caller.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0 || (corners & 15) == 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Bits: 1 top left, 2 top right, 4 bottom left, 8 bottom right.
    auto corner = [&](unsigned bit, double cx, double cy, double px, double py, double from) {
        // `from` is the angle where the arc begins; with y pointing down, angles grow clockwise.
        // cairo_arc() first draws a line from the current point to the arc's start, which makes
        // the straight sides.
        if (corners & bit)
            cairo_arc(cr, cx, cy, radius, from, from + M_PI / 2);
        else
            cairo_line_to(cr, px, py);
    };
    // Drops the current point, so no line comes in from an earlier path; if the first corner is
    // square, its cairo_line_to() acts as a move. Corners go clockwise from the top right, and
    // closing adds the top side.
    cairo_new_sub_path(cr);
    corner(2, x1 - radius, y0 + radius, x1, y0, -M_PI / 2);
    corner(8, x1 - radius, y1 - radius, x1, y1, 0);
    corner(4, x0 + radius, y1 - radius, x0, y1, M_PI / 2);
    corner(1, x0 + radius, y0 + radius, x0, y0, M_PI);
    cairo_close_path(cr);
}

} // namespace platform
