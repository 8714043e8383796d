#pragma once
// Gesture recognisers: a recogniser attached to a view sees the touches that
// begin in that view or its subviews (before the view itself does) and calls
// its action when it recognises its gesture. A recogniser that recognises
// with cancelsTouchesInView takes the touch away from the view (the view
// gets touchesCancelled). Controls keep their own touches: recognisers of
// their ancestors do not see touches that begin in a control, except the
// drag of a scroll view around it.
#include "platform/uikit/UIGeometry.h"

#include <functional>
#include <memory>

namespace platform {

class UIView;
class UITouch;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class UIGestureRecognizer {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    explicit UIGestureRecognizer(Action action = nullptr) : action_(std::move(action)) {}
    virtual ~UIGestureRecognizer() = default;

    void setAction(Action action) { action_ = std::move(action); }
    UIView* view() const { return view_; }
    UIGestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    // Asked before the gesture begins (the delegate's question); no answer
    // means yes.
    std::function<bool(UIGestureRecognizer&)> shouldBegin;

    // Position of the (last) touch in the coordinates of `view`.
    CGPoint locationInView(const UIView* view) const;

    // Called by the touch input for the touches the recogniser sees.
    virtual void touchBegan(const UITouch& touch) = 0;
    virtual void touchMoved(const UITouch& touch) = 0;
    virtual void touchEnded(const UITouch& touch) = 0;
    virtual void touchCancelled(const UITouch& touch);
    // Back to Possible once a gesture is over.
    void reset();

    // Used by UIView when the recogniser is added or removed.
    void attach(UIView* view) { view_ = view; }

protected:
    // Moves to `state`, calling the action for Began, Changed and Ended.
    // Begin is refused (state Failed) when shouldBegin says no.
    void setState(UIGestureRecognizerState state);
    void setLocation(CGPoint windowPoint) { location_ = windowPoint; }

private:
    Action action_;
    UIView* view_ = nullptr;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    CGPoint location_;
};

// A tap: the touch ends within 10 points of where it began.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    void touchBegan(const UITouch& touch) override;
    void touchMoved(const UITouch& touch) override;
    void touchEnded(const UITouch& touch) override;

private:
    CGPoint start_;
};

// A pan: begins once the touch has moved 10 points, changes with every move,
// ends with the touch.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    void touchBegan(const UITouch& touch) override;
    void touchMoved(const UITouch& touch) override;
    void touchEnded(const UITouch& touch) override;
    // Movement since the gesture began (or since the last setTranslation),
    // in the coordinates of `view` (the same in every view: no transforms).
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint t) { base_ = {current_.x - t.x, current_.y - t.y}; }

private:
    CGPoint start_, base_, current_;
};

} // namespace platform
