/*
 * Draws two small status views with cairo. The indicator's run loop timer advances phase_ and asks
 * for a redraw, and the drawing derives each spoke's fade from that phase; a nonzero timer_ is
 * what counts as animating. The progress bar has no clock and redraws when its value or colours
 * change.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

#include "platform/uikit/UIText.h"

#include <cairo.h>

#include <cmath>

namespace platform {

UIActivityIndicatorView::UIActivityIndicatorView() : UIActivityIndicatorView(CGRect(0, 0, 20, 20)) {}

UIActivityIndicatorView::UIActivityIndicatorView(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    // Nothing turns yet and hidesWhenStopped_ starts true, so the view starts out hidden.
    UIView::setHidden(true);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    if (timer_)
        RunLoop::main().cancelTimer(timer_);
}

void UIActivityIndicatorView::startAnimating() {
    if (timer_)
        return;
    setHidden(false);
    // A weak reference keeps the run loop from holding the view alive, so its destructor can run
    // and cancel the timer.
    std::weak_ptr<UIView> weak = weak_from_this();
    // Twelve ticks of 83 ms make a turn in 996 ms, about a second.
    timer_ = RunLoop::main().addTimer(Millis(83), true, [weak] {
        auto self = std::static_pointer_cast<UIActivityIndicatorView>(weak.lock());
        if (!self)
            return;
        self->phase_ = (self->phase_ + 1) % 12;
        self->setNeedsDisplay();
    });
}

void UIActivityIndicatorView::stopAnimating() {
    if (!timer_)
        return;
    RunLoop::main().cancelTimer(timer_);
    timer_ = 0;
    if (hidesWhenStopped_)
        setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // While it animates, the new setting waits for stopAnimating().
    if (!timer_)
        setHidden(on);
}

void UIActivityIndicatorView::setColor(const UIColor& c) {
    color_ = c;
    setNeedsDisplay();
}

void UIActivityIndicatorView::drawRect(cairo_t* cr, const CGRect& rect) {
    const double r = std::min(rect.width(), rect.height()) / 2;
    const double cx = rect.width() / 2, cy = rect.height() / 2;
    cairo_set_line_width(cr, std::max(1.0, r / 5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees from the top; y grows downwards, so the spokes run clockwise.
        const double a = i * M_PI / 6 - M_PI / 2;
        // Ticks since this spoke was brightest; adding 12 avoids a negative remainder. At phase 2,
        // spoke 2 has age 0 and full alpha, spoke 1 has 12/13 of it and spoke 3, age 11, has 2/13.
        const int age = (phase_ - i + 12) % 12;
        setSourceColor(cr, color_.withAlpha(color_.alpha * (1.0 - age / 13.0)));
        cairo_move_to(cr, cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45);
        // The round cap adds half the line width, so from r = 5 up the tip ends exactly at r.
        cairo_line_to(cr, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9);
        cairo_stroke(cr);
    }
}

UIProgressView::UIProgressView() : UIProgressView(CGRect(0, 0, 100, 2)) {}

UIProgressView::UIProgressView(const CGRect& frame) : UIView(frame) {}

void UIProgressView::setProgress(double p, bool) {
    // Tested before the clamp, which would let a NaN through; infinity becomes 0 as well, not 1.
    if (!std::isfinite(p))
        p = 0;
    p = std::clamp(p, 0.0, 1.0);
    if (p == progress_)
        return;
    progress_ = p;
    setNeedsDisplay();
}

void UIProgressView::setProgressTintColor(const UIColor& c) {
    tint_ = c;
    setNeedsDisplay();
}

void UIProgressView::setTrackTintColor(const UIColor& c) {
    track_ = c;
    setNeedsDisplay();
}

void UIProgressView::drawRect(cairo_t* cr, const CGRect& rect) {
    setSourceColor(cr, track_);
    cairo_rectangle(cr, 0, 0, rect.width(), rect.height());
    cairo_fill(cr);
    setSourceColor(cr, tint_);
    // Painted over the full-width track: progress 0.25 of a 100-wide bar covers the left 25.
    cairo_rectangle(cr, 0, 0, rect.width() * progress_, rect.height());
    cairo_fill(cr);
}

} // namespace platform
