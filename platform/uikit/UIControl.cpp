/*
 * Follows one touch from begin to end and turns it into control events. touchesBegan sets
 * tracking_, without which the later touch methods do nothing; the end of the touch becomes a tap,
 * an outside release or a cancel. Changes to the enabled, selected and highlighted flags go
 * through stateDidChange, and state() packs the flags into one mask.
 */
#include "platform/uikit/UIControl.h"

namespace platform {

namespace {
// Added on each side: a control 100 wide counts x from -20 up to, but not including, 120 as
// inside.
constexpr double kTouchMargin = 20;
}

UIControl::TargetId UIControl::addTarget(unsigned events, Action action) {
    const TargetId id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

void UIControl::removeTarget(TargetId id) {
    for (auto it = targets_.begin(); it != targets_.end(); ++it)
        if (it->id == id) {
            targets_.erase(it);
            return;
        }
}

void UIControl::sendActionsForControlEvents(unsigned events) {
    // An action may remove targets or the control itself.
    auto keep = shared_from_this();
    // Works on a copy: a target removed by an earlier action still runs this time, and one added
    // meanwhile waits for the next event.
    auto targets = targets_;
    for (auto& t : targets)
        if ((t.events & events) && t.action)
            t.action(*this);
}

void UIControl::setEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    // Usable again: for a click's input as good as newly shown.
    if (on)
        markAppeared();
    stateDidChange();
}

void UIControl::setSelected(bool on) {
    if (on == selected_)
        return;
    selected_ = on;
    stateDidChange();
}

void UIControl::setHighlighted(bool on) {
    if (on == highlighted_)
        return;
    highlighted_ = on;
    stateDidChange();
}

unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_)
        s |= UIControlStateHighlighted;
    if (!enabled_)
        s |= UIControlStateDisabled;
    if (selected_)
        s |= UIControlStateSelected;
    return s;
}

bool UIControl::inside(const UITouch& touch) const {
    const CGPoint p = touch.locationInView(this);
    const CGRect b = bounds();
    return p.x >= b.minX() - kTouchMargin && p.x < b.maxX() + kTouchMargin &&
           p.y >= b.minY() - kTouchMargin && p.y < b.maxY() + kTouchMargin;
}

void UIControl::touchesBegan(const UITouchSet&, const UIEvent&) {
    if (!enabled_)
        return;
    tracking_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    if (!tracking_ || touches.empty())
        return;
    // Leaving the area only drops the highlight; tracking goes on, so sliding back in highlights
    // the control again.
    setHighlighted(inside(*touches.front()));
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (!tracking_)
        return;
    tracking_ = false;
    setHighlighted(false);
    // A control disabled during the touch loses its highlight but sends no event.
    if (!enabled_ || touches.empty())
        return;
    if (inside(*touches.front()))
        tap();
    else
        sendActionsForControlEvents(UIControlEventTouchUpOutside);
}

void UIControl::tap() {
    if (!enabled_)
        return;
    // didTap may release the control before its actions are sent.
    auto keep = shared_from_this();
    didTap();
    sendActionsForControlEvents(UIControlEventTouchUpInside);
}

void UIControl::touchesCancelled(const UITouchSet&, const UIEvent&) {
    if (!tracking_)
        return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel);
}

} // namespace platform
