/*
 * Draws a view tree with cairo into an image that is kept between passes, and copies the redrawn
 * pixels to an RGBA byte buffer. A pass lays out the tree, rebuilds the image if its size or scale
 * changed, clips to the area marked dirty, draws the views recursively from back to front and then
 * records the damage and a new version. Writing a PNG uses the same image but redraws all of it
 * and leaves the dirty marks in place. Blurred shadow masks sit in one static cache without a
 * lock, shared by all renderers, so drawing belongs on one thread.
 */
#include "platform/uikit/UIRenderer.h"

#include "platform/uikit/UIText.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// One pass of a separable Gaussian over an A8 image, along rows (dx = 1) or
// columns; what lies outside the image counts as transparent.
void blurPass(unsigned char* data, int w, int h, int stride, const std::vector<float>& kernel, bool rows) {
    // The kernel has 2k + 1 weights with the middle one at index k.
    const int k = static_cast<int>(kernel.size() / 2);
    const int lines = rows ? h : w, len = rows ? w : h;
    std::vector<float> in(static_cast<std::size_t>(len));
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> unsigned char& {
            return rows ? data[static_cast<std::size_t>(line) * stride + i]
                        : data[static_cast<std::size_t>(i) * stride + line];
        };
        // The line is copied first because the results overwrite the pixels that later sums still
        // need.
        for (int i = 0; i < len; ++i)
            in[i] = at(i);
        for (int i = 0; i < len; ++i) {
            float sum = 0;
            // Cuts the window at the ends of the line: with len 10, k 3 and i 1, j runs from -1 to
            // 3. The weights are not rescaled, so the shape fades towards the edge.
            const int from = std::max(-k, -i), to = std::min(k, len - 1 - i);
            for (int j = from; j <= to; ++j)
                sum += in[i + j] * kernel[j + k];
            at(i) = static_cast<unsigned char>(std::clamp(sum + 0.5f, 0.0f, 255.0f));
        }
    }
}

// The blurred shape of a w x h point rectangle rounded at `radius`, at a
// device scale, with `pad` device pixels around it. Rows of cards share one
// size, so the few last masks are kept and a redraw does not blur again.
cairo_surface_t* shadowMask(double width, double height, double radius, double scale, double sigma, int pad) {
    // The key leaves out `pad` because drawShadow derives it from sigma; a caller that chose it
    // freely could get a mask with another margin.
    struct Entry {
        double width, height, radius, scale, sigma;
        cairo_surface_t* mask;
    };
    static std::vector<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->width == width && it->height == height && it->radius == radius && it->scale == scale &&
            it->sigma == sigma) {
            // Most recently used last.
            std::rotate(it, it + 1, cache.end());
            // The cache keeps ownership: callers must not destroy the mask, and a later call may
            // evict it.
            return cache.back().mask;
        }
    // A 100 point width at scale 2 with pad 13 gives 200 + 26 = 226 pixels.
    const int w = static_cast<int>(std::ceil(width * scale)) + 2 * pad;
    const int h = static_cast<int>(std::ceil(height * scale)) + 2 * pad;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return nullptr;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return nullptr;
    }
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, pad, pad);
    cairo_scale(mc, scale, scale);
    roundedRectPath(mc, CGRect(0, 0, width, height), radius);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    // A blur this small would hardly change a pixel, so the sharp shape is used as it is.
    if (sigma > 0.05) {
        // Beyond three sigma a Gaussian is almost zero. Sigma 4 gives k 12 and 25 weights, which
        // fits inside the pad of 13.
        const int k = static_cast<int>(std::ceil(3 * sigma));
        std::vector<float> kernel(static_cast<std::size_t>(2 * k + 1));
        float total = 0;
        for (int i = -k; i <= k; ++i)
            total += kernel[i + k] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        // The weights must add up to 1, or the inside of the shape would change its strength.
        for (float& v : kernel)
            v /= total;
        unsigned char* data = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        blurPass(data, w, h, stride, kernel, true);
        blurPass(data, w, h, stride, kernel, false);
        // Cairo has to be told that the pixels were changed behind its back, just as the flush
        // above was needed before touching them.
        cairo_surface_mark_dirty(mask);
    }
    // Lets cairo treat the mask as measured in points, so drawShadow can place it in user space
    // without scaling it again.
    cairo_surface_set_device_scale(mask, scale, scale);
    constexpr std::size_t kKept = 16;
    if (cache.size() == kKept) {
        // The front entry is the least recently used, since hits are moved to the back and new
        // masks are added there.
        cairo_surface_destroy(cache.front().mask);
        cache.erase(cache.begin());
    }
    cache.push_back({width, height, radius, scale, sigma, mask});
    return mask;
}

// The shadow of the shape `shape` (rounded at `radius`) in the current user
// space, blurred at the device's resolution.
void drawShadow(cairo_t* cr, const CGRect& shape, double radius, const UILayerShadow& shadow) {
    double sx = 1, sy = 0;
    // The length of a transformed unit vector gives the pixels per point even when the context is
    // rotated.
    cairo_user_to_device_distance(cr, &sx, &sy);
    // The lower bound keeps the divisions by scale below finite.
    const double scale = std::max(1e-3, std::hypot(sx, sy));
    // Sigma is half the shadow radius, in device pixels: radius 4 at scale 2 gives sigma 4, and so
    // a pad of 13.
    const double sigma = std::max(0.0, shadow.radius) / 2 * scale;
    const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    cairo_surface_t* mask = shadowMask(shape.width(), shape.height(), radius, scale, sigma, pad);
    if (!mask)
        return;
    const UIColor c = shadow.color;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::clamp(shadow.opacity, 0.0, 1.0));
    // The margin is taken back in points, so the shape inside the mask lands on `shape` plus the
    // offset: pad 13 at scale 2 moves the mask 6.5 points left and up.
    cairo_mask_surface(cr, mask, shape.minX() + shadow.offset.width - pad / scale,
                       shape.minY() + shadow.offset.height - pad / scale);
}

} // namespace

UIRenderer::UIRenderer(std::shared_ptr<UIView> root) : root_(std::move(root)) {}

UIRenderer::~UIRenderer() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

void UIRenderer::drawTree(cairo_t* cr, UIView* v) {
    // The whole subtree goes with the view, whatever the alpha of its subviews.
    if (v->isHidden() || v->alpha() < 0.01)
        return;
    const CGRect f = v->frame();
    const double w = f.width(), h = f.height();
    cairo_save(cr);
    cairo_translate(cr, f.minX(), f.minY());
    // Views outside the area being redrawn are skipped, with their subtrees
    // when nothing of those can reach into it.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Asked for after the translation, so the extents are in the view's own coordinates, with its
    // top left corner at 0, 0.
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double reach = v->shadow().reach();
    // The shadow widens the view on each side: with width 100 and reach 10, a clip starting at x
    // 105 still needs the view, one starting at 110 does not.
    const bool outside = x1 <= -reach || y1 <= -reach || x0 >= w + reach || y0 >= h + reach;
    // An outside view that does not clip is still walked, because its subviews may stick out into
    // the area.
    if (outside && (v->clipsToBounds() || v->subviews().empty())) {
        cairo_restore(cr);
        return;
    }
    // A translucent view is drawn as one picture and faded once at the end; fading each part
    // separately would let the background show through the subviews.
    const bool group = v->alpha() < 1;
    if (group)
        cairo_push_group(cr);
    const CGRect local(0, 0, w, h);
    // A corner mask cuts everything the view draws, its shadow included, as
    // one picture so that the shadow does not show through the cut edges.
    if (v->hasCornerMask())
        cairo_push_group(cr);
    // Erases what was drawn beneath the view to transparent. Inside a group, its own or an
    // ancestor's, this reaches only that group's pixels.
    if (v->isOverlayHole()) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    const UIColor bg = v->backgroundColor();
    // Drawn before the view's clip is set, which would otherwise cut the shadow off at the bounds.
    // A view without a background gets none.
    if (reach > 0 && bg.alpha > 0 && w > 0 && h > 0)
        drawShadow(cr, local, v->cornerRadius(), v->shadow());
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
        // Saved and restored around the call so that state set by drawRect does not leak into the
        // subviews.
        v->drawRect(cr, local);
        cairo_restore(cr);
    }
    if (!v->subviews().empty()) {
        // The bounds origin acts as a scroll offset: with origin y 40, a subview at y 50 appears
        // at 10. What drawRect drew stays put.
        cairo_translate(cr, -v->bounds().origin.x, -v->bounds().origin.y);
        auto children = v->subviews();
        for (auto& child : children)
            drawTree(cr, child.get());
    }
    // Drops the clip and the scroll offset, so the border is drawn whole and in place over the
    // subviews.
    cairo_restore(cr);
    if (v->borderWidth() > 0) {
        const double bw = v->borderWidth();
        setSourceColor(cr, v->borderColor());
        cairo_set_line_width(cr, bw);
        // A stroke is centred on its path, so the path is inset by half the width to keep the
        // border within the bounds: width 2 and corner radius 8 give an inset of 1 and a radius of
        // 7.
        roundedRectPath(cr, CGRect(bw / 2, bw / 2, w - bw, h - bw),
                        std::max(0.0, v->cornerRadius() - bw / 2));
        cairo_stroke(cr);
    }
    // Groups end in the reverse order of their start, so the corner mask is applied before the
    // alpha. The mask rectangle is in bounds coordinates, hence the subtraction of the bounds
    // origin.
    if (v->hasCornerMask()) {
        cairo_pop_group_to_source(cr);
        const CGRect m = v->maskRect();
        roundedRectPath(
            cr, CGRect(m.minX() - v->bounds().minX(), m.minY() - v->bounds().minY(), m.width(), m.height()),
            v->maskRadius(), v->maskCorners());
        cairo_fill(cr);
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

// Returns true when the image changed. With takeDamage false the pass redraws everything and does
// not take the tree's dirty marks.
bool UIRenderer::renderPass(double scale, bool takeDamage) {
    if (!root_)
        return false;
    if (scale <= 0)
        scale = 1;
    // Comes before the bounds and the dirty area are read, so changes made by the layout count in
    // this pass.
    root_->layoutIfNeeded();
    const CGRect b = root_->bounds();
    // Zero or negative sizes draw nothing; absurd ones are capped.
    const int w = std::clamp(static_cast<int>(std::ceil(b.width() * scale)), 0, 16384);
    const int h = std::clamp(static_cast<int>(std::ceil(b.height() * scale)), 0, 16384);
    bool full = false;
    // A new size or scale makes every old pixel useless, so image and buffer start afresh and the
    // whole tree is drawn.
    if (w != width_ || h != height_ || scale != scale_ || (!surface_ && w > 0 && h > 0)) {
        if (surface_)
            cairo_surface_destroy(surface_);
        surface_ = nullptr;
        width_ = w;
        height_ = h;
        scale_ = scale;
        rgba_.assign(static_cast<std::size_t>(w) * h * 4, 0);
        if (w == 0 || h == 0) {
            // Nothing can be drawn, but the marks are still taken and the version raised, so that
            // the change to an empty image is reported once; the next pass returns false.
            if (takeDamage)
                root_->takeDirtyRect();
            damage_ = {};
            ++version_;
            return true;
        }
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        full = true;
    }
    if (!surface_ || w == 0 || h == 0)
        return false;
    // Taken even when everything is redrawn, or the next pass would draw the same marks again.
    CGRect dirty = takeDamage ? root_->takeDirtyRect() : CGRect();
    if (full || !takeDamage)
        dirty = CGRect(0, 0, b.width(), b.height());
    // Damage and version keep the values of the last pass that drew.
    if (dirty.isEmpty())
        return false;
    // Whole pixels of the marked area, within the image.
    int x0 = std::max(0, static_cast<int>(std::floor(dirty.minX() * scale)));
    // Rounded outwards so that partly touched pixels are redrawn whole: y from 10.3 to 20.2 at
    // scale 2 becomes rows 20 up to, but not including, 41.
    int y0 = std::max(0, static_cast<int>(std::floor(dirty.minY() * scale)));
    int x1 = std::min(w, static_cast<int>(std::ceil(dirty.maxX() * scale)));
    int y1 = std::min(h, static_cast<int>(std::ceil(dirty.maxY() * scale)));
    // The marked area may lie wholly outside the image.
    if (x1 <= x0 || y1 <= y0)
        return false;
    if (x0 == 0 && y0 == 0 && x1 == w && y1 == h)
        ++fullRedraws_;

    cairo_t* cr = cairo_create(surface_);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    // The old pixels are cleared first, as translucent views would otherwise blend with the
    // previous pass.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    // The root is drawn at its own origin whatever its frame says.
    cairo_translate(cr, -root_->frame().minX(), -root_->frame().minY());
    drawTree(cr, root_.get());
    cairo_destroy(cr);
    // Pending drawing must reach the memory before copyToRGBA reads it directly.
    cairo_surface_flush(surface_);

    copyToRGBA(surface_, rgba_, x0, y0, x1, y1);
    // In pixels; the right and bottom edges are exclusive.
    damage_ = {x0, y0, x1, y1};
    ++version_;
    return true;
}

void UIRenderer::copyToRGBA(cairo_surface_t* surface, std::vector<std::uint8_t>& rgba, int x0, int y0, int x1,
                            int y1) {
    // An ARGB32 pixel is a 32-bit word in the machine's byte order, so shifts find the channels on
    // any machine: 0x80402010 becomes the bytes 40 20 10 80. The colours stay premultiplied by
    // alpha.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface);
    for (int y = y0; y < y1; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        // Rows in the buffer are packed at w * 4 bytes, while those of the surface are `stride`
        // apart.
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
    // No image exists without a root or when the tree has no size.
    if (!surface_)
        return false;
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace platform
