/*
 * Recognises SVG data by its root element, works out the size a browser would give the picture,
 * and draws it with librsvg through cairo into straight-alpha RGBA. Each call parses the document
 * afresh and keeps nothing between calls, so asking for the size and then loading parses twice.
 * Loading goes from parsing to the natural size to drawing, while rendering at a given size skips
 * the middle step. The returned pixels are a malloc'ed block that the caller owns.
 */
#include "engine/graphics/image/SvgImageDecoder.h"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace nimbo::svgimage {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Skips past `end` from `at`; false when the text ends first.
bool skipPast(std::string_view text, std::size_t& at, std::string_view end) {
    // When `end` is not found, `at` keeps its old value.
    const std::size_t found = text.find(end, at);
    if (found == std::string_view::npos)
        return false;
    at = found + end.size();
    return true;
}

// Skips a <!DOCTYPE ...> from its "<!": quoted strings and the internal
// subset in brackets may hold '>'.
bool skipDoctype(std::string_view text, std::size_t& at) {
    char quote = 0;
    int brackets = 0;
    // In <!DOCTYPE svg [<!ENTITY a "x>y">]> the first '>' is inside quotes and the second inside
    // brackets, so only the last one ends the declaration.
    for (std::size_t i = at + 2; i < text.size(); i++) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            brackets++;
        } else if (c == ']') {
            brackets--;
        } else if (c == '>' && brackets <= 0) {
            at = i + 1;
            return true;
        }
    }
    return false;
}

// Lets a unique_ptr give up the handle's GObject reference on each return path.
struct HandleDeleter {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

// The parsed document; null, with the reason, when librsvg refuses it.
// Neither a base file nor the unlimited flag: references outside the
// document stay unloaded and the XML parser keeps its limits.
RsvgHandle* parse(const std::uint8_t* bytes, std::size_t length, std::string& reason) {
    if (!bytes || length == 0) {
        reason = "no data";
        return nullptr;
    }
    // The stream reads the caller's bytes in place: the handle has read them
    // all before this returns.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), nullptr);
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (!handle) {
        // The message is copied into `reason` before the error that owns it is freed.
        reason = std::string("bad SVG: ") + (error && error->message ? error->message : "does not parse");
        if (error)
            g_error_free(error);
        return nullptr;
    }
    // CSS pixels: 96 to the inch, as in browsers.
    rsvg_handle_set_dpi(handle, 96.0);
    return handle;
}

// An absolute length in CSS pixels; false for a percentage. The font
// lengths take the browsers' default font size (16 pixels, x-height half
// of it).
bool toPixels(const RsvgLength& length, double& out) {
    // Pixels per unit, at 96 pixels to the inch: 2.54 cm, 25.4 mm, 72 pt and 6 pc each come to 96
    // pixels.
    double perUnit = 1;
    switch (length.unit) {
    case RSVG_UNIT_PX:
        break;
    case RSVG_UNIT_EM:
        perUnit = 16;
        break;
    case RSVG_UNIT_EX:
        perUnit = 8;
        break;
    case RSVG_UNIT_IN:
        perUnit = 96;
        break;
    case RSVG_UNIT_CM:
        perUnit = 96 / 2.54;
        break;
    case RSVG_UNIT_MM:
        perUnit = 96 / 25.4;
        break;
    case RSVG_UNIT_PT:
        perUnit = 96.0 / 72;
        break;
    case RSVG_UNIT_PC:
        perUnit = 16;
        break;
    // A percentage depends on a container that is not known here, so the caller treats that side
    // as missing.
    default:
        return false;
    }
    out = length.length * perUnit;
    return true;
}

// Cairo's largest image side.
constexpr double kMaxSide = 32767;

// Fills in missing sides from the viewBox ratio or the 300 x 150 default, then rounds and checks
// the result. `width` and `height` are written only on success; otherwise `reason` says why.
bool naturalSize(RsvgHandle* handle, int* width, int* height, std::string& reason) {
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    double pw = 0, ph = 0;
    const bool knowsWidth = hasWidth && toPixels(w, pw);
    const bool knowsHeight = hasHeight && toPixels(h, ph);
    // Both absolute and neither of a font's size: librsvg's own conversion
    // (its font lengths take a smaller default font than browsers do).
    const auto fontLength = [](const RsvgLength& l) {
        return l.unit == RSVG_UNIT_EM || l.unit == RSVG_UNIT_EX;
    };
    if (knowsWidth && knowsHeight && !fontLength(w) && !fontLength(h))
        rsvg_handle_get_intrinsic_size_in_pixels(handle, &pw, &ph);
    // Zero stands for no usable ratio; testing both viewBox sides also keeps the division valid.
    const double ratio =
        hasViewBox && viewBox.width > 0 && viewBox.height > 0 ? viewBox.width / viewBox.height : 0;
    constexpr double kDefaultWidth = 300, kDefaultHeight = 150;
    // A width of 200 with a viewBox of 100 x 50 has ratio 2 and gets height 100; without a viewBox
    // the height is 150.
    if (knowsWidth && !knowsHeight) {
        ph = ratio > 0 ? pw / ratio : kDefaultHeight;
    } else if (knowsHeight && !knowsWidth) {
        pw = ratio > 0 ? ph * ratio : kDefaultWidth;
    } else if (!knowsWidth && !knowsHeight) {
        pw = kDefaultWidth;
        ph = kDefaultHeight;
        // The largest box of that ratio inside 300 x 150: a viewBox of 400 x 100 gives 300 x 75,
        // and one of 100 x 100 gives 150 x 150.
        if (ratio > kDefaultWidth / kDefaultHeight)
            ph = pw / ratio;
        else if (ratio > 0)
            pw = ph * ratio;
    }
    // Rounded as browsers round a natural size (10.5 -> 11, 112.5 -> 113).
    const double rw = std::floor(pw + 0.5), rh = std::floor(ph + 0.5);
    // Written as a negation so that a NaN fails too. A side of 0.4 rounds to 0 and is refused.
    if (!(rw >= 1 && rh >= 1)) {
        reason = "bad image size";
        return false;
    }
    // Checked before the casts below, since converting a double beyond int's range is undefined.
    if (rw > kMaxSide || rh > kMaxSide) {
        reason = "SVG picture too large";
        return false;
    }
    *width = static_cast<int>(rw);
    *height = static_cast<int>(rh);
    return true;
}

} // namespace

// Steps over whatever may precede the root element, then looks at the root's name alone. No XML
// parser runs, so a true result does not promise that the document parses.
bool isSvg(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    // A UTF-8 byte order mark may stand before the first markup.
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (at < text.size() && isSpace(text[at]))
            at++;
        // Binary formats such as PNG and JPEG leave here at their first byte, which is not '<'.
        if (at >= text.size() || text[at] != '<')
            return false;
        const std::string_view rest = text.substr(at);
        // The order matters: a comment also begins with "<!", so it has to be tested before the
        // DOCTYPE case.
        if (rest.substr(0, 2) == "<?") {
            if (!skipPast(text, at, "?>"))
                return false;
        } else if (rest.substr(0, 4) == "<!--") {
            if (!skipPast(text, at, "-->"))
                return false;
        } else if (rest.substr(0, 2) == "<!") {
            if (!skipDoctype(text, at))
                return false;
        } else {
            break;
        }
    }
    // The root's name, its prefix (if any) set apart.
    std::size_t end = at + 1;
    // The name runs to a space, '>' or '/', so "<svg>", "<svg/>" and "<svg width=" all give "svg",
    // and "<svg:svg " does once its prefix is cut.
    while (end < text.size() && !isSpace(text[end]) && text[end] != '>' && text[end] != '/')
        end++;
    std::string_view name = text.substr(at + 1, end - at - 1);
    const std::size_t colon = name.rfind(':');
    if (colon != std::string_view::npos)
        name = name.substr(colon + 1);
    // The name must be followed by a delimiter: data that stops right after "<svg" is not
    // accepted. The comparison is case-sensitive, as XML names are.
    return name == "svg" && end < text.size();
}

bool info(const std::uint8_t* bytes, std::size_t length, int* width, int* height, std::string& reason) {
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(parse(bytes, length, reason));
    return handle && naturalSize(handle.get(), width, height, reason);
}

namespace {

// Renders the document into a w x h viewport and returns a new RGBA block, or null when the
// surface, the rendering or the allocation fails. Both sides must already lie within 1 to
// kMaxSide.
std::uint8_t* draw(RsvgHandle* handle, int w, int h) {
    // A new image surface starts fully transparent, so areas that the document leaves unpainted
    // come out with alpha 0.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) &&
                       cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    std::uint8_t* rgba = nullptr;
    if (drawn)
        rgba = static_cast<std::uint8_t*>(
            std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4));
    if (rgba) {
        // Cairo's pixels are premultiplied native-endian ARGB words.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows are stepped by cairo's own stride, while the output is packed at w x 4 bytes.
        const int stride = cairo_image_surface_get_stride(surface);
        std::uint8_t* out = rgba;
        for (int y = 0; y < h; y++) {
            const unsigned char* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
            for (int x = 0; x < w; x++, out += 4) {
                std::uint32_t argb;
                // Reading the whole word in native order lets the shifts below pick the right
                // channels on either byte order.
                std::memcpy(&argb, row + static_cast<std::size_t>(x) * 4, 4);
                const std::uint32_t a = argb >> 24;
                const std::uint32_t channels[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
                // Undoes the premultiplication with rounding: channel 64 at alpha 128 gives (64 x
                // 255 + 64) / 128 = 128. Alpha 0 would divide by zero and has no colour to
                // recover, and the cap at 255 covers a channel larger than its alpha.
                for (int c = 0; c < 3; c++)
                    out[c] = a == 0 ? 0
                                    : static_cast<std::uint8_t>(
                                          std::min<std::uint32_t>(255, (channels[c] * 255 + a / 2) / a));
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    // The surface owns `data`, so it may go only after the copy.
    cairo_surface_destroy(surface);
    return rgba;
}

} // namespace

std::uint8_t* load(const std::uint8_t* bytes, std::size_t length, int* width, int* height) {
    // Needed by the helpers, but not passed on: the caller sees only null, while info() reports
    // the reason for the same bytes.
    std::string reason;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(parse(bytes, length, reason));
    int w = 0, h = 0;
    if (!handle || !naturalSize(handle.get(), &w, &h, reason))
        return nullptr;
    std::uint8_t* rgba = draw(handle.get(), w, h);
    if (rgba) {
        *width = w;
        *height = h;
    }
    return rgba;
}

std::uint8_t* render(const std::uint8_t* bytes, std::size_t length, int width, int height) {
    // Refuses sizes that cairo cannot hold before any parsing is done.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    std::string reason;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(parse(bytes, length, reason));
    // The natural size is not consulted, so a document whose own size info() refuses can still be
    // drawn at the size asked for.
    return handle ? draw(handle.get(), width, height) : nullptr;
}

} // namespace nimbo::svgimage
