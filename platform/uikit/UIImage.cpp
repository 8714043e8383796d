/*
 * Builds images from raw pixels, encoded bytes, files, bundle names or a plain colour, and draws
 * them with cairo. The loading paths narrow down to imageWithRGBA, which checks the size and
 * premultiplies the pixels into a cairo surface. Sizes and caps are in points, while the surface
 * is in pixels, so drawing divides or multiplies by the scale. The resizable variant shares its
 * source's surface and is drawn in nine pieces.
 */
#include "platform/uikit/UIImage.h"

#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIView.h"

#include <cairo.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace platform {

namespace {
// The cache holds weak references: a named image lives only as long as a caller keeps it, and is
// decoded again after that. An expired entry is overwritten by the next successful load.
std::map<std::string, std::weak_ptr<UIImage>>& namedCache() {
    static std::map<std::string, std::weak_ptr<UIImage>> cache;
    return cache;
}
} // namespace

UIImage::~UIImage() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

std::shared_ptr<UIImage> UIImage::imageWithRGBA(const std::uint8_t* rgba, int width, int height,
                                                double scale) {
    if (!rgba || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return nullptr;
    // Cairo returns a surface object even on failure, with the error in its status, so the status
    // is checked and the failed object is still destroyed.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    // Cairo may pad its rows, so the destination steps by stride while the source is packed at
    // width * 4 bytes.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * stride);
        const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const unsigned a = src[x * 4 + 3];
            // Cairo's ARGB32 wants colours already multiplied by alpha; adding 127 rounds to
            // nearest. A channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pm(src[x * 4]) << 16) | (pm(src[x * 4 + 1]) << 8) | pm(src[x * 4 + 2]);
        }
    }
    // Tells cairo that the pixels were changed behind its back; it pairs with the flush above.
    cairo_surface_mark_dirty(s);
    auto image = std::shared_ptr<UIImage>(new UIImage());
    image->surface_ = s;
    image->pixelWidth_ = width;
    image->pixelHeight_ = height;
    // size() divides by the scale, so zero or negative values become 1.
    image->scale_ = scale > 0 ? scale : 1;
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::uint8_t* data, std::size_t size, double scale) {
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    int w = 0, h = 0, comp = 0;
    // The header tells the size before any pixel is decoded, so a bomb is
    // refused without its memory.
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp))
        return nullptr;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension)
        return nullptr;
    // The last argument asks for four channels whatever the file holds, which is the layout
    // imageWithRGBA reads.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
    if (!pixels)
        return nullptr;
    auto image = imageWithRGBA(pixels, w, h, scale);
    stbi_image_free(pixels);
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::vector<std::uint8_t>& data, double scale) {
    return imageWithData(data.data(), data.size(), scale);
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::filesystem::path& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return imageWithData(data, scale);
}

// Tries file names in order until one both exists and decodes; a file that fails to decode doesn't
// stop the search. A name containing a dot is first tried as written, then like the others with
// suffix and type added.
std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    if (name.empty())
        return nullptr;
    auto& cache = namedCache();
    if (auto it = cache.find(name); it != cache.end())
        if (auto image = it->second.lock())
            return image;
    const auto& bundle = Bundle::main();
    struct Try {
        std::string name, type;
        double scale;
    };
    const bool hasExt = name.find('.') != std::string::npos;
    std::vector<Try> tries;
    if (hasExt)
        tries.push_back({name, "", 1});
    tries.push_back({name + "@2x", "png", 2});
    tries.push_back({name, "png", 1});
    tries.push_back({name + "@3x", "png", 3});
    tries.push_back({name, "jpg", 1});
    for (const auto& t : tries) {
        auto path = bundle.pathForResource(t.name, t.type);
        if (!path)
            continue;
        double scale = t.scale;
        if (hasExt && name.find("@2x.") != std::string::npos)
            scale = 2;
        if (hasExt && name.find("@3x.") != std::string::npos)
            scale = 3;
        if (auto image = imageWithContentsOfFile(*path, scale)) {
            cache[name] = image;
            return image;
        }
    }
    return nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithColor(const UIColor& color, CGSize size) {
    // Rounds up and keeps at least one pixel, as imageWithRGBA refuses empty sizes: 0.5 by 0
    // points becomes 1 by 1.
    const int w = std::max(1, static_cast<int>(std::ceil(size.width)));
    const int h = std::max(1, static_cast<int>(std::ceil(size.height)));
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    auto c = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c(color.red);
        px[i + 1] = c(color.green);
        px[i + 2] = c(color.blue);
        px[i + 3] = c(color.alpha);
    }
    return imageWithRGBA(px.data(), w, h);
}

void UIImage::clearNamedCache() {
    namedCache().clear();
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(const UIEdgeInsets& caps) const {
    std::shared_ptr<UIImage> image(new UIImage());
    // Both images use one surface; the extra reference lets each destructor release its own share,
    // in either order.
    image->surface_ = surface_ ? cairo_surface_reference(surface_) : nullptr;
    image->pixelWidth_ = pixelWidth_;
    image->pixelHeight_ = pixelHeight_;
    image->scale_ = scale_;
    image->resizable_ = true;
    const CGSize s = size();
    // Caps stay within the image.
    image->caps_.left = std::clamp(caps.left, 0.0, s.width);
    // The right cap only gets what the left one leaves: caps of 30 and 30 on an image 40 points
    // wide become 30 and 10. The source columns therefore never overlap.
    image->caps_.right = std::clamp(caps.right, 0.0, s.width - image->caps_.left);
    image->caps_.top = std::clamp(caps.top, 0.0, s.height);
    image->caps_.bottom = std::clamp(caps.bottom, 0.0, s.height - image->caps_.top);
    return image;
}

// Cuts the image into three columns and three rows at the caps and scales each piece into its own
// place. Corners keep their size, edges stretch along one axis and the centre along both.
void UIImage::drawStretched(cairo_t* cr, const CGRect& rect) const {
    const CGSize s = size();
    // Source and destination edges of the three columns and rows, in points.
    auto edges = [](double lead, double trail, double target) {
        const double fixed = lead + trail;
        // Caps that don't fit shrink by one factor: 10 and 10 into a target of 15 give 0.75, so
        // the edges are 0, 7.5, 7.5 and 15 and the middle has no width.
        const double shrink = fixed > target && fixed > 0 ? target / fixed : 1;
        return std::array<double, 4>{0, lead * shrink, target - trail * shrink, target};
    };
    const std::array<double, 4> sx{0, caps_.left, s.width - caps_.right, s.width};
    const std::array<double, 4> sy{0, caps_.top, s.height - caps_.bottom, s.height};
    const auto dx = edges(caps_.left, caps_.right, rect.width());
    const auto dy = edges(caps_.top, caps_.bottom, rect.height());
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const double srcW = sx[col + 1] - sx[col], srcH = sy[row + 1] - sy[row];
            const double dstW = dx[col + 1] - dx[col], dstH = dy[row + 1] - dy[row];
            // Zero caps or a squeezed middle leave empty pieces; skipping them also avoids
            // dividing by zero in the scale below.
            if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
                continue;
            // A piece of its own, so that smoothing never pulls in the
            // neighbouring piece's pixels.
            cairo_surface_t* piece = cairo_surface_create_for_rectangle(
                surface_, sx[col] * scale_, sy[row] * scale_, srcW * scale_, srcH * scale_);
            cairo_save(cr);
            cairo_rectangle(cr, rect.minX() + dx[col], rect.minY() + dy[row], dstW, dstH);
            cairo_clip(cr);
            cairo_translate(cr, rect.minX() + dx[col], rect.minY() + dy[row]);
            // One source unit is a pixel, so the piece's size in pixels is mapped onto its size in
            // points.
            cairo_scale(cr, dstW / (srcW * scale_), dstH / (srcH * scale_));
            cairo_set_source_surface(cr, piece, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(piece);
        }
}

void UIImage::draw(cairo_t* cr, const CGRect& rect, int contentMode) const {
    if (!surface_ || rect.width() <= 0 || rect.height() <= 0)
        return;
    // Caps only matter when filling; in the other modes a resizable image is drawn like a plain
    // one.
    if (resizable_ && static_cast<UIViewContentMode>(contentMode) == UIViewContentMode::ScaleToFill) {
        drawStretched(cr, rect);
        return;
    }
    const CGSize s = size();
    // Starts from independent factors, which is plain stretching and also what a mode not handled
    // below gets. For a 100 by 50 image in a 200 by 200 area they are 2 and 4: fit takes 2 and
    // draws 200 by 100, fill takes 4 and draws 400 by 200.
    double sx = rect.width() / s.width, sy = rect.height() / s.height;
    const auto mode = static_cast<UIViewContentMode>(contentMode);
    if (mode == UIViewContentMode::ScaleAspectFit)
        sx = sy = std::min(sx, sy);
    if (mode == UIViewContentMode::ScaleAspectFill)
        sx = sy = std::max(sx, sy);
    if (mode == UIViewContentMode::Center)
        sx = sy = 1;
    const double w = s.width * sx, h = s.height * sy;
    // Centres the result. The offset turns negative when the image is larger than the area: a
    // width of 400 in 200 starts 100 points to the left.
    const double x = rect.minX() + (rect.width() - w) / 2, y = rect.minY() + (rect.height() - h) / 2;
    cairo_save(cr);
    // The first clip cuts off what overflows the area. The second limits painting to the image
    // itself; without it the padded edge pixels would fill the bands that fitting leaves empty.
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, sx / scale_, sy / scale_);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Edge pixels continue to the image's own edge, so a stretched image
    // (a one-pixel colour above all) fills its area solidly instead of
    // fading out over the last source pixel.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace platform
