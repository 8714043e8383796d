#pragma once
// Controls: views that turn touches into events (touch-up-inside, value
// changed, editing) and call the targets registered for them. A touch that
// begins in a control stays with it; it counts as inside while within the
// control's bounds grown by a margin, as fingers are imprecise.
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchUpOutside = 1u << 7,
    UIControlEventTouchCancel = 1u << 8,
    UIControlEventValueChanged = 1u << 12,
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
    UIControlEventEditingDidEndOnExit = 1u << 19,
};

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};

class UIControl : public UIView, public UITouchResponder {
public:
    using Action = std::function<void(UIControl&)>;
    using TargetId = std::uint64_t;

    using UIView::UIView;

    TargetId addTarget(unsigned events, Action action);
    void removeTarget(TargetId id);
    // Calls the actions registered for any of `events`, in order of adding.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isSelected() const { return selected_; }
    void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    unsigned state() const;
    bool isTracking() const { return tracking_; }

    // A page's back arrow or a panel's close button: the desktop's Escape
    // taps the topmost such control that a touch would reach.
    bool takesEscape() const { return takesEscape_; }
    void setTakesEscape(bool on) { takesEscape_ = on; }
    // A dialog's default button (its confirm, a notice's close): the
    // desktop's Return taps the topmost such control that a touch would
    // reach while no field edits.
    bool takesReturn() const { return takesReturn_; }
    void setTakesReturn(bool on) { takesReturn_ = on; }
    // What a completed tap does (nothing while disabled), for a key that
    // stands for the control.
    void tap();

    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;

protected:
    // A completed tap on the control (touch-up-inside is sent after it).
    virtual void didTap() {}
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    bool inside(const UITouch& touch) const;

    struct Target {
        TargetId id;
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    TargetId nextId_ = 1;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, takesEscape_ = false,
         takesReturn_ = false;
};

} // namespace platform
