/*
 * Turns touches into gesture states and action calls. The tap and pan recognisers keep positions
 * in window coordinates and pass their steps to setState, which asks shouldBegin on the first one
 * and then runs the action. A finished or failed gesture stays so until reset, so reset must come
 * before the next touch sequence.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

#include <cmath>

namespace platform {

namespace {
constexpr double kSlop = 10;

double distance(CGPoint a, CGPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
} // namespace

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    if (!view)
        return location_;
    // The point travels as a rectangle of zero size, and only its origin is used.
    CGRect r = view->convertRectFromView(CGRect(location_.x, location_.y, 0, 0), nullptr);
    return r.origin;
}

// Only a gesture that had begun reports Cancelled to its action; an unrecognised one fails
// silently.
void UIGestureRecognizer::touchCancelled(const UITouch&) {
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Cancelled);
    else
        state_ = UIGestureRecognizerState::Failed;
}

void UIGestureRecognizer::reset() {
    state_ = UIGestureRecognizerState::Possible;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // A tap goes from Possible straight to Ended, so Ended counts as a beginning too; otherwise
    // shouldBegin would not be asked for taps.
    const bool beginning =
        state_ == UIGestureRecognizerState::Possible &&
        (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Ended);
    if (beginning && shouldBegin && !shouldBegin(*this)) {
        state_ = UIGestureRecognizerState::Failed;
        return;
    }
    // Set before the action runs, so the action reads the new state.
    state_ = state;
    if (action_ && (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Changed ||
                    state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled))
        action_(*this);
}

void UITapGestureRecognizer::touchBegan(const UITouch& touch) {
    start_ = touch.locationInView(nullptr);
    setLocation(start_);
}

void UITapGestureRecognizer::touchMoved(const UITouch& touch) {
    if (state() != UIGestureRecognizerState::Possible)
        return;
    // Failing here is final: moving back near the start doesn't revive the tap.
    if (distance(touch.locationInView(nullptr), start_) > kSlop)
        touchCancelled(touch);
}

void UITapGestureRecognizer::touchEnded(const UITouch& touch) {
    if (state() != UIGestureRecognizerState::Possible)
        return;
    const CGPoint p = touch.locationInView(nullptr);
    setLocation(p);
    // The limit is inclusive: an offset of (6, 8) is exactly 10 points and still a tap.
    if (distance(p, start_) > kSlop) {
        touchCancelled(touch);
        return;
    }
    setState(UIGestureRecognizerState::Ended);
}

void UIPanGestureRecognizer::touchBegan(const UITouch& touch) {
    start_ = current_ = base_ = touch.locationInView(nullptr);
    setLocation(start_);
}

void UIPanGestureRecognizer::touchMoved(const UITouch& touch) {
    current_ = touch.locationInView(nullptr);
    setLocation(current_);
    if (state() == UIGestureRecognizerState::Possible) {
        // base_ stays at the touch's start, so a pan from x 100 that begins at x 112 already
        // reports a translation of 12.
        if (distance(current_, start_) > kSlop)
            setState(UIGestureRecognizerState::Began);
    } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPanGestureRecognizer::touchEnded(const UITouch& touch) {
    current_ = touch.locationInView(nullptr);
    setLocation(current_);
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
    else
        touchCancelled(touch);
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView*) const {
    return {current_.x - base_.x, current_.y - base_.y};
}

} // namespace platform
