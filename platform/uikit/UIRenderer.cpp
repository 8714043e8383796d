#include "platform/uikit/UIRenderer.h"

#include "platform/uikit/UIText.h"

#include <cairo.h>

#include <cmath>

namespace platform {

UIRenderer::UIRenderer(std::shared_ptr<UIView> root) : root_(std::move(root)) {}

UIRenderer::~UIRenderer() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

void UIRenderer::drawTree(cairo_t* cr, UIView* v) {
    if (v->isHidden() || v->alpha() < 0.01)
        return;
    const CGRect f = v->frame();
    const double w = f.width(), h = f.height();
    cairo_save(cr);
    cairo_translate(cr, f.minX(), f.minY());
    // Views outside the area being redrawn are skipped, with their subtrees
    // when nothing of those can reach into it.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const bool outside = x1 <= 0 || y1 <= 0 || x0 >= w || y0 >= h;
    if (outside && (v->clipsToBounds() || v->subviews().empty())) {
        cairo_restore(cr);
        return;
    }
    const bool group = v->alpha() < 1;
    if (group)
        cairo_push_group(cr);
    const CGRect local(0, 0, w, h);
    if (v->isOverlayHole()) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    const UIColor bg = v->backgroundColor();
    if (bg.alpha > 0 && w > 0 && h > 0) {
        setSourceColor(cr, bg);
        roundedRectPath(cr, local, v->cornerRadius());
        cairo_fill(cr);
    }
    // The view's clip covers its content and subviews, not its border.
    cairo_save(cr);
    if (v->clipsToBounds()) {
        roundedRectPath(cr, local, v->cornerRadius());
        cairo_clip(cr);
    }
    if (w > 0 && h > 0) {
        cairo_save(cr);
        v->drawRect(cr, local);
        cairo_restore(cr);
    }
    if (!v->subviews().empty()) {
        cairo_translate(cr, -v->bounds().origin.x, -v->bounds().origin.y);
        auto children = v->subviews();
        for (auto& child : children)
            drawTree(cr, child.get());
    }
    cairo_restore(cr);
    if (v->borderWidth() > 0) {
        const double bw = v->borderWidth();
        setSourceColor(cr, v->borderColor());
        cairo_set_line_width(cr, bw);
        roundedRectPath(cr, CGRect(bw / 2, bw / 2, w - bw, h - bw),
                        std::max(0.0, v->cornerRadius() - bw / 2));
        cairo_stroke(cr);
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, v->alpha());
    }
    cairo_restore(cr);
}

bool UIRenderer::render(double scale) {
    return renderPass(scale, true);
}

bool UIRenderer::renderPass(double scale, bool takeDamage) {
    if (!root_)
        return false;
    if (scale <= 0)
        scale = 1;
    root_->layoutIfNeeded();
    const CGRect b = root_->bounds();
    // Zero or negative sizes draw nothing; absurd ones are capped.
    const int w = std::clamp(static_cast<int>(std::ceil(b.width() * scale)), 0, 16384);
    const int h = std::clamp(static_cast<int>(std::ceil(b.height() * scale)), 0, 16384);
    bool full = false;
    if (w != width_ || h != height_ || scale != scale_ || (!surface_ && w > 0 && h > 0)) {
        if (surface_)
            cairo_surface_destroy(surface_);
        surface_ = nullptr;
        width_ = w;
        height_ = h;
        scale_ = scale;
        rgba_.assign(static_cast<std::size_t>(w) * h * 4, 0);
        if (w == 0 || h == 0) {
            if (takeDamage)
                root_->takeDirtyRect();
            ++version_;
            return true;
        }
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        full = true;
    }
    if (!surface_ || w == 0 || h == 0)
        return false;
    CGRect dirty = takeDamage ? root_->takeDirtyRect() : CGRect();
    if (full || !takeDamage)
        dirty = CGRect(0, 0, b.width(), b.height());
    if (dirty.isEmpty())
        return false;
    // Whole pixels of the marked area, within the image.
    int x0 = std::max(0, static_cast<int>(std::floor(dirty.minX() * scale)));
    int y0 = std::max(0, static_cast<int>(std::floor(dirty.minY() * scale)));
    int x1 = std::min(w, static_cast<int>(std::ceil(dirty.maxX() * scale)));
    int y1 = std::min(h, static_cast<int>(std::ceil(dirty.maxY() * scale)));
    if (x1 <= x0 || y1 <= y0)
        return false;
    if (x0 == 0 && y0 == 0 && x1 == w && y1 == h)
        ++fullRedraws_;

    cairo_t* cr = cairo_create(surface_);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    // The root is drawn at its own origin whatever its frame says.
    cairo_translate(cr, -root_->frame().minX(), -root_->frame().minY());
    drawTree(cr, root_.get());
    cairo_destroy(cr);
    cairo_surface_flush(surface_);

    copyToRGBA(surface_, rgba_, x0, y0, x1, y1);
    ++version_;
    return true;
}

void UIRenderer::copyToRGBA(cairo_surface_t* surface, std::vector<std::uint8_t>& rgba, int x0, int y0, int x1,
                            int y1) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface);
    for (int y = y0; y < y1; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        std::uint8_t* dst = &rgba[(static_cast<std::size_t>(y) * w) * 4];
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = src[x];
            dst[x * 4] = static_cast<std::uint8_t>(p >> 16);
            dst[x * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
            dst[x * 4 + 2] = static_cast<std::uint8_t>(p);
            dst[x * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
}

bool UIRenderer::writePNG(const std::filesystem::path& path, double scale) {
    // A full pass that leaves the tree's marks to the renderer presenting it.
    renderPass(scale, false);
    if (!surface_)
        return false;
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace platform
