#pragma once
// Touches of the view layer: one UITouch per finger (or pressed mouse
// button) for as long as it is down, with its phase, its time stamp and its
// position; the hit test that finds the view a new touch belongs to; and the
// input queue through which a window back-end feeds pointer events in.
//
// A touch stays with the view it began in until it ends, whatever view it
// moves over. Views that want touches also derive from UITouchResponder;
// a touch is delivered to the nearest responder at or above its view.
// Main thread only.
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace platform {

class UIWindow;
class UIGestureRecognizer;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class UITouch {
public:
    UITouch(std::uint64_t pointerId, UIWindow* window, CGPoint location, double timestamp);

    // The source's identifier of the finger or button (not the touch key:
    // the touch's identity is the object itself).
    std::uint64_t pointerId() const { return pointerId_; }
    UITouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    UIWindow* window() const { return window_; }
    // The view the touch began in (null when it began outside every view
    // that takes touches, or when that view is gone).
    UIView* view() const { return view_.lock().get(); }
    // Position in the coordinates of `view` (the window's when null).
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;

    // Updates by the input queue.
    void update(UITouchPhase phase, CGPoint location, double timestamp);
    void setView(UIView* view);

private:
    std::uint64_t pointerId_;
    UITouchPhase phase_ = UITouchPhase::Began;
    UIWindow* window_;
    std::weak_ptr<UIView> view_;
    CGPoint location_;
    CGPoint previous_;
    double timestamp_;
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// The event that carries the touches of one delivery.
struct UIEvent {
    double timestamp = 0;
    // Every touch that is down at the time of the event.
    UITouchSet allTouches;
};

// Implemented by views that handle touches. The set holds the touches of
// this delivery that belong to the view.
class UITouchResponder {
public:
    virtual ~UITouchResponder() = default;
    virtual void touchesBegan(const UITouchSet& touches, const UIEvent& event) = 0;
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent& event) = 0;
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent& event) = 0;
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent& event) = 0;
};

// True when the point (in the view's own coordinates) lies in its bounds.
bool pointInside(const UIView* view, CGPoint point);
// The deepest visible, touch-taking view containing the point (given in the
// coordinates of `root`), searching later subviews first; null when none.
// Views that are hidden, nearly transparent (alpha < 0.01) or do not take
// user interaction are skipped with their subtrees.
UIView* hitTest(UIView* root, CGPoint point);

// Pointer events in, touch deliveries out. Window back-ends (the X11 window,
// tests, tools) report positions in window points.
class UITouchInput {
public:
    static UITouchInput& shared();

    // A pointer went down: a new touch, hit-tested in the window. A pointer id
    // that is already down is ended first (its up event was lost).
    void pointerDown(std::uint64_t pointerId, UIWindow* window, CGPoint location, double timestamp);
    // Moves of pointers that are not down are ignored.
    void pointerMoved(std::uint64_t pointerId, CGPoint location, double timestamp);
    void pointerUp(std::uint64_t pointerId, CGPoint location, double timestamp);
    void pointerCancelled(std::uint64_t pointerId, double timestamp);
    // Cancels every touch that is down (a window closed, focus lost).
    void cancelAll(double timestamp);

    std::size_t activeCount() const { return active_.size(); }
    // Seconds on the steady clock, the time base of touch time stamps.
    static double now();

private:
    void deliver(const std::shared_ptr<UITouch>& touch, UITouchPhase phase, double timestamp);
    // Feeds the touch's recognisers; true when one of them took the touch.
    bool feedRecognizers(const std::shared_ptr<UITouch>& touch, UITouchPhase phase);

    std::map<std::uint64_t, std::shared_ptr<UITouch>> active_;
    std::map<const UITouch*, std::vector<std::shared_ptr<UIGestureRecognizer>>> recognizers_;
    std::set<const UITouch*> taken_;
};

} // namespace platform
