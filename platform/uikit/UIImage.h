#pragma once
// Images of the view layer: decoded PNG or JPEG (any format the bundled
// decoder reads), held as premultiplied pixels ready for drawing. An image
// that fails to decode, or is larger than the limit, gives no image.
#include "platform/uikit/UIGeometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class UIImage {
public:
    // Pixel width or height beyond which an image is refused.
    static constexpr int kMaxDimension = 8192;

    ~UIImage();
    UIImage(const UIImage&) = delete;
    UIImage& operator=(const UIImage&) = delete;

    // A resource of the main bundle by name ("a", "a.png", "a@2x.png" are
    // tried); decoded images are kept for later calls.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path,
                                                            double scale = 1);
    static std::shared_ptr<UIImage> imageWithData(const std::vector<std::uint8_t>& data, double scale = 1);
    static std::shared_ptr<UIImage> imageWithData(const std::uint8_t* data, std::size_t size,
                                                  double scale = 1);
    // A plain image of one colour.
    static std::shared_ptr<UIImage> imageWithColor(const UIColor& color, CGSize size);
    // Straight RGBA8, top row first.
    static std::shared_ptr<UIImage> imageWithRGBA(const std::uint8_t* rgba, int width, int height,
                                                  double scale = 1);
    static void clearNamedCache();

    // Size in points (pixels / scale).
    CGSize size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

    // The same pixels, stretched by their middle: drawn to fill an area,
    // the caps (points from each edge) keep their size and only the part
    // between them stretches. Caps wider than the area shrink in proportion.
    std::shared_ptr<UIImage> resizableImageWithCapInsets(const UIEdgeInsets& caps) const;
    bool isResizable() const { return resizable_; }
    UIEdgeInsets capInsets() const { return caps_; }

    // Draws the image into `rect` laid out by the content mode.
    void draw(cairo_t* cr, const CGRect& rect, int contentMode) const;
    cairo_surface_t* surface() const { return surface_; }

private:
    UIImage() = default;
    cairo_surface_t* surface_ = nullptr;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    double scale_ = 1;
    bool resizable_ = false;
    UIEdgeInsets caps_;

    void drawStretched(cairo_t* cr, const CGRect& rect) const;
};

} // namespace platform
