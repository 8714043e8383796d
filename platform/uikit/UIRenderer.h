#pragma once
// Draws a view tree (a window) with Cairo into an image of its own. Only the
// area the tree marked since the last pass is redrawn; a pass with nothing
// marked costs a check and draws nothing. The image is what the X11 window
// and the headless drawable show over the game: premultiplied RGBA, top row
// first, transparent wherever no view paints.
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// A rectangle of whole pixels, [x0, x1) x [y0, y1).
struct UIPixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    // The smallest box holding both; an empty box adds nothing.
    UIPixelBox united(const UIPixelBox& o) const {
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    UIPixelBox intersected(const UIPixelBox& o) const {
        const UIPixelBox r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.isEmpty() ? UIPixelBox{} : r;
    }
    UIPixelBox offset(int dx, int dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
    bool operator==(const UIPixelBox&) const = default;
};

class UIRenderer {
public:
    explicit UIRenderer(std::shared_ptr<UIView> root);
    ~UIRenderer();
    UIRenderer(const UIRenderer&) = delete;
    UIRenderer& operator=(const UIRenderer&) = delete;

    // Lays the tree out and redraws what changed at `scale` pixels per point.
    // True when pixels changed.
    bool render(double scale);
    // Pixels of the last pass.
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // Changes with every pass that changed pixels.
    std::uint64_t version() const { return version_; }
    std::uint64_t fullRedraws() const { return fullRedraws_; }
    // The pixels the last pass that changed pixels drew anew (all of the
    // image when it was made again).
    const UIPixelBox& lastDamage() const { return damage_; }
    const std::shared_ptr<UIView>& root() const { return root_; }
    cairo_surface_t* surface() const { return surface_; }
    // Redraws everything (leaving the tree's marks alone) and writes the
    // image as PNG. False when it cannot be written.
    bool writePNG(const std::filesystem::path& path, double scale = 1);

    // The rectangle [x0, x1) x [y0, y1) of an ARGB32 image surface into
    // `rgba` (premultiplied RGBA, rows of the surface's width).
    static void copyToRGBA(cairo_surface_t* surface, std::vector<std::uint8_t>& rgba, int x0, int y0, int x1,
                           int y1);

    // Draws `view` and its subtree into `cr`, whose origin is the view's
    // superview's bounds origin.
    static void drawTree(cairo_t* cr, UIView* view);

private:
    bool renderPass(double scale, bool takeDamage);

    std::shared_ptr<UIView> root_;
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0, height_ = 0;
    double scale_ = 0;
    std::vector<std::uint8_t> rgba_;
    std::uint64_t version_ = 0;
    std::uint64_t fullRedraws_ = 0;
    UIPixelBox damage_;
};

} // namespace platform
