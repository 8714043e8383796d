/*
 * Draws two progress indicators with cairo: a ring of pulsing dots with an optional caption, and a
 * thin bar for a loading web page. Timers advance a little state and ask for a redraw, and
 * drawRect only reads that state. Drawing timers hold their view weakly, but the caption timer
 * holds it strongly, so showWithTitle needs a matching dismiss. The bar is made by layerWithFrame,
 * then started by startLoad and ended by finishedLoad.
 */
#include "usercentre/core/ui/DNProgressViews.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIText.h"

#include <cairo.h>

#include <cmath>

using namespace platform;

DNProgressDP::DNProgressDP(const CGRect& frame) : UIView(frame) {
    setOpaque(false);
}

DNProgressDP::~DNProgressDP() {
    if (timer_)
        timer_->invalidate();
    if (pulse_)
        pulse_->invalidate();
}

void DNProgressDP::show() {
    // A second call while the dots pulse must not start a second timer. After dismiss ring_ is
    // false, so show() does nothing.
    if (pulse_ || !ring_)
        return;
    // The dots pulse one after another: each step is one dot's delay.
    std::weak_ptr<UIView> weak = weak_from_this();
    pulse_ = NSTimer::scheduledTimer(kPulse / kDots, true, [weak](NSTimer& t) {
        auto self = std::static_pointer_cast<DNProgressDP>(weak.lock());
        if (!self) {
            t.invalidate();
            return;
        }
        self->step_ = (self->step_ + 1) % kDots;
        self->setNeedsDisplay();
    });
    setNeedsDisplay();
}

void DNProgressDP::showWithTitle(const std::string& text) {
    title = text;
    show();
    auto caption = std::make_shared<UILabel>();
    caption->setTextColor(UIColor::gray());
    caption->setFont(UIFont::systemFont(15));
    caption->setText(title + "...");
    // Sized with all three dots, the longest text, so the shorter ones fit without resizing.
    caption->sizeToFit();
    auto f = caption->frame();
    // The caption sits 8 below the view's own bounds, so it would vanish if this view clipped its
    // subviews.
    f.origin.y = bounds().size.height + 8;
    caption->setFrame(f);
    caption->setCenter({bounds().size.width / 2, caption->center().y});
    caption->setTag(0);
    addSubview(caption);
    label = caption;
    if (timer_)
        timer_->invalidate();
    // The timer holds the view until dismiss, as the caption needs it.
    auto self = std::static_pointer_cast<DNProgressDP>(shared_from_this());
    timer_ = NSTimer::scheduledTimer(0.2, true, [self](NSTimer&) { self->changeLable(); });
}

void DNProgressDP::changeLable() {
    auto caption = label.lock();
    if (!caption)
        return;
    // The tag says which text the next tick sets. The first tick sets "..." again, so it stays for
    // 0.4 seconds at first; after that each text lasts 0.2.
    switch (caption->tag()) {
    case 0:
        caption->setText(title + "...");
        caption->setTag(1);
        break;
    case 1:
        caption->setText(title + "..");
        caption->setTag(2);
        break;
    case 2:
        caption->setText(title + ".");
        caption->setTag(0);
        break;
    default:
        break;
    }
}

void DNProgressDP::dismiss() {
    // The caption timer may hold the last reference to this view.
    auto keep = shared_from_this();
    if (pulse_)
        pulse_->invalidate();
    pulse_.reset();
    // With ring_ false and pulse_ gone, the redraw requested below paints no dots. The view itself
    // stays in its superview; only the caption is removed.
    ring_ = false;
    if (auto caption = label.lock())
        caption->removeFromSuperview();
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    setNeedsDisplay();
}

double DNProgressDP::dotScale(int index) const {
    if (!pulse_)
        return 0;
    // Each dot shrinks from full size to nothing over one pulse, the next
    // dot one step later.
    const int age = ((step_ - index) % kDots + kDots) % kDots;
    // The age is wrapped above because % keeps the sign in C++. If kDots were 8, step 1 and index
    // 3 would give -2, wrapped to 6, and a scale of 0.25.
    return 1.0 - static_cast<double>(age) / kDots;
}

void DNProgressDP::drawRect(cairo_t* cr, const CGRect& rect) {
    UIView::drawRect(cr, rect);
    if (!ring_ || !pulse_)
        return;
    const double cx = bounds().size.width / 2, cy = bounds().size.height / 2;
    // A full dot has radius 6.5, so 10 leaves 3.5 free at the top and bottom. Only the height
    // counts, so a view narrower than it is high can lose dots at the sides.
    const double radius = cy - 10;
    setSourceColor(cr, UIColor::gray());
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * M_PI * i / kDots;
        // Sine for x and minus cosine for y put dot 0 at the top and run clockwise, as y grows
        // downwards.
        const double x = cx + radius * std::sin(angle), y = cy - radius * std::cos(angle);
        const double r = 6.5 * dotScale(i);
        if (r <= 0)
            continue;
        // Without a new sub-path cairo would join each dot to the previous one with a line, and
        // the single fill at the end would include it.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    }
    cairo_fill(cr);
}

std::shared_ptr<DNWebProgressLayer> DNWebProgressLayer::layerWithFrame(const CGRect& frame) {
    auto layer = std::make_shared<DNWebProgressLayer>(frame);
    // Kept out of the constructor because weak_from_this is still empty there, and the timer would
    // find no view on its first tick.
    layer->initialize();
    return layer;
}

DNWebProgressLayer::DNWebProgressLayer(const CGRect& frame) : UIView(frame) {
    setOpaque(false);
}

DNWebProgressLayer::~DNWebProgressLayer() {
    closeTimer();
}

void DNWebProgressLayer::initialize() {
    strokeEnd_ = 0;
    plusWidth_ = 0.01;
    std::weak_ptr<UIView> weak = weak_from_this();
    timer_ = NSTimer::scheduledTimer(0.03, true, [weak](NSTimer& t) {
        auto self = std::static_pointer_cast<DNWebProgressLayer>(weak.lock());
        if (!self) {
            t.invalidate();
            return;
        }
        self->pathChanged();
    });
    // Created paused, so the bar stays at zero until startLoad.
    timer_->pause();
}

void DNWebProgressLayer::startLoad() {
    if (timer_ && timer_->isValid())
        timer_->resumeAfter(0.03);
}

void DNWebProgressLayer::pathChanged() {
    // The bar runs on time alone, not on real progress. Steps of 0.01 every 0.03 seconds reach 0.8
    // in about 2.4 seconds, then steps of 0.001 take about 5 more to 0.97, where it waits for
    // finishedLoad.
    if (strokeEnd_ >= 0.97) {
        if (timer_)
            timer_->pause();
        return;
    }
    strokeEnd_ += plusWidth_;
    if (strokeEnd_ > 0.8)
        plusWidth_ = 0.001;
    setNeedsDisplay();
}

void DNWebProgressLayer::finishedLoad() {
    // Stopped first so that no tick follows the jump to the full width. The timer is gone
    // afterwards, so startLoad has no effect and another load needs a new layer.
    closeTimer();
    strokeEnd_ = 1;
    setNeedsDisplay();
    std::weak_ptr<UIView> weak = weak_from_this();
    // The delay lets the full bar be seen before it goes. The locked reference keeps the view
    // alive while it leaves its superview.
    dispatchMainAfter(Millis(250), [weak] {
        if (auto self = weak.lock()) {
            self->setHidden(true);
            self->removeFromSuperview();
        }
    });
}

void DNWebProgressLayer::closeTimer() {
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

void DNWebProgressLayer::drawRect(cairo_t* cr, const CGRect& rect) {
    UIView::drawRect(cr, rect);
    if (strokeEnd_ <= 0)
        return;
    setSourceColor(cr, UIColor::rgb(1, 127.0 / 255, 0));
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 0, 2);
    cairo_line_to(cr, UIScreen::mainScreen().bounds().size.width * strokeEnd_, 2);
    cairo_stroke(cr);
}
