#include "platform/uikit/UIPhotoAlbum.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIRenderer.h"

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

struct AlbumState {
    PHAuthorizationStatus status = PHAuthorizationStatus::Authorized;
    std::optional<std::filesystem::path> directory;
    std::vector<std::filesystem::path> saved;
    unsigned counter = 0;
};

AlbumState& album() {
    static AlbumState state;
    return state;
}

} // namespace

std::shared_ptr<UIImage> UIGraphicsImageOfViews(const std::vector<UIView*>& views, CGSize size,
                                                double scale) {
    if (scale <= 0)
        scale = 1;
    const int width = static_cast<int>(size.width * scale + 0.5);
    const int height = static_cast<int>(size.height * scale + 0.5);
    if (width <= 0 || height <= 0 || width > UIImage::kMaxDimension || height > UIImage::kMaxDimension)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    for (UIView* view : views)
        if (view)
            UIRenderer::drawTree(cr, view);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    // Opaque pixels: premultiplied and straight colours are the same.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = (row[x] >> 16) & 0xFF;
            out[1] = (row[x] >> 8) & 0xFF;
            out[2] = row[x] & 0xFF;
            out[3] = 0xFF;
        }
    }
    cairo_surface_destroy(surface);
    return UIImage::imageWithRGBA(rgba.data(), width, height, scale);
}

PHAuthorizationStatus UIPhotoAlbum::authorizationStatus() {
    return album().status;
}
void UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus status) {
    album().status = status;
}

std::filesystem::path UIPhotoAlbum::directory() {
    if (album().directory)
        return *album().directory;
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); pictures && *pictures)
        return pictures;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / "Pictures";
}

void UIPhotoAlbum::setDirectory(std::optional<std::filesystem::path> directory) {
    album().directory = std::move(directory);
}

std::vector<std::filesystem::path> UIPhotoAlbum::savedPictures() {
    return album().saved;
}

void UIPhotoAlbum::reset() {
    album() = AlbumState{};
}

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::optional<std::string>& error)> completion) {
    std::optional<std::string> error;
    if (!image || !image->surface()) {
        error = "no image";
    } else if (album().status != PHAuthorizationStatus::Authorized) {
        error = "access to the photo album was denied";
    } else {
        const auto dir = UIPhotoAlbum::directory();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const auto path =
            dir / ("IMG_" + std::to_string(stamp) + "_" + std::to_string(++album().counter) + ".png");
        if (cairo_surface_write_to_png(image->surface(), path.c_str()) == CAIRO_STATUS_SUCCESS)
            album().saved.push_back(path);
        else
            error = "the picture could not be written to " + dir.string();
    }
    if (completion)
        dispatchMainAsync([completion = std::move(completion), error] { completion(error); });
}

} // namespace platform
