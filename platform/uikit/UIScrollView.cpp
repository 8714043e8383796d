/*
 * Turns pan gestures and wheel steps into changes of the bounds' origin, which serves as the
 * content offset. Both paths limit their target with clamp and then go through setContentOffset,
 * which moves the bounds, asks for redraw and layout and reports the scroll. A direct call of
 * setContentOffset skips the limit.
 */
#include "platform/uikit/UIScrollView.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace platform {

UIScrollView::UIScrollView() : UIScrollView(CGRect()) {}

UIScrollView::UIScrollView(const CGRect& frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<UIPanGestureRecognizer>(
        [this](UIGestureRecognizer& g) { onPan(static_cast<UIPanGestureRecognizer&>(g)); });
    addGestureRecognizer(pan_);
}

void UIScrollView::setContentSize(CGSize size) {
    contentSize_ = {std::max(0.0, size.width), std::max(0.0, size.height)};
    setNeedsLayout();
}

void UIScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    pan_->setEnabled(on);
}

void UIScrollView::setContentInset(const UIEdgeInsets& in) {
    inset_ = in;
    setNeedsLayout();
}

CGPoint UIScrollView::maximumContentOffset() const {
    const CGRect b = bounds();
    // With content shorter than the view the largest offset falls back to the smallest, so clamp
    // gets a valid range: 200 points of content in 375, without insets, gives max(0, -175) = 0.
    return {std::max(-inset_.left, contentSize_.width + inset_.right - b.width()),
            std::max(-inset_.top, contentSize_.height + inset_.bottom - b.height())};
}

CGPoint UIScrollView::clamp(CGPoint p) const {
    const CGPoint max = maximumContentOffset();
    return {std::clamp(p.x, -inset_.left, max.x), std::clamp(p.y, -inset_.top, max.y)};
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y))
        return;
    CGRect b = bounds();
    if (b.origin == offset)
        return;
    // The offset jumps at once either way; animated just adds a later callback. The weak reference
    // lets the view go away before then, and the handler is tested again because it may have been
    // cleared meanwhile.
    if (animated && didEndScrollingAnimation) {
        std::weak_ptr<UIView> weak = weak_from_this();
        dispatchMainAsync([weak] {
            auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
            if (self && self->didEndScrollingAnimation)
                self->didEndScrollingAnimation(*self);
        });
    }
    b.origin = offset;
    setBounds(b);
    setNeedsDisplay();
    setNeedsLayout();
    contentOffsetDidChange();
    if (didScroll)
        didScroll(*this);
}

void UIScrollView::onPan(UIPanGestureRecognizer& pan) {
    if (!scrollEnabled_)
        return;
    const CGPoint t = pan.translationInView(this);
    switch (pan.state()) {
    case UIGestureRecognizerState::Began:
        dragging_ = true;
        dragStart_ = contentOffset();
        if (willBeginDragging)
            willBeginDragging(*this);
        [[fallthrough]];
    case UIGestureRecognizerState::Changed: {
        // The translation counts from the start of the drag, so it is taken from the offset stored
        // then: dragging 30 points up from 100 gives 100 - (-30) = 130.
        CGPoint p{dragStart_.x - t.x, dragStart_.y - t.y};
        // Only the axes with room to scroll move.
        const CGRect b = bounds();
        if (contentSize_.width <= b.width())
            p.x = contentOffset().x;
        if (contentSize_.height <= b.height())
            p.y = contentOffset().y;
        setContentOffset(clamp(p));
        break;
    }
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled: {
        dragging_ = false;
        if (paging_) {
            const CGRect b = bounds();
            CGPoint p = contentOffset();
            // Rounds to the nearest page: with 375-point pages an offset of 600 is page 1.6 and
            // goes to 750. The test avoids dividing by a zero width.
            if (b.width() > 0)
                p.x = std::round(p.x / b.width()) * b.width();
            if (b.height() > 0)
                p.y = std::round(p.y / b.height()) * b.height();
            setContentOffset(clamp(p));
        }
        if (didEndDragging)
            didEndDragging(*this, false);
        if (paging_ && didEndDecelerating)
            didEndDecelerating(*this);
        break;
    }
    default:
        break;
    }
}

bool UIScrollView::scrollByWheel(UIView* view, CGPoint steps) {
    for (UIView* v = view; v; v = v->superview()) {
        auto* sv = dynamic_cast<UIScrollView*>(v);
        if (!sv || !sv->scrollEnabled_ || sv->isHidden())
            continue;
        const CGRect b = sv->bounds();
        const CGPoint step{sv->paging_ ? b.width() : kWheelStep, sv->paging_ ? b.height() : kWheelStep};
        CGPoint p = sv->contentOffset();
        // Only the axes with room to scroll move, as with a drag.
        if (sv->contentSize_.width > b.width())
            p.x += steps.x * step.x;
        if (sv->contentSize_.height > b.height())
            p.y += steps.y * step.y;
        p = sv->clamp(p);
        // Already at its limit this way, so the step passes to the next scroll view outside it.
        if (p == sv->contentOffset())
            continue;
        // didScroll may drop the last outside reference, and sv is still used afterwards.
        auto keep = sv->shared_from_this();
        // No drag took place: the delegate hears of the scroll only (and of
        // the page it came to rest on).
        sv->setContentOffset(p);
        if (sv->paging_ && sv->didEndDecelerating)
            sv->didEndDecelerating(*sv);
        return true;
    }
    return false;
}

} // namespace platform
