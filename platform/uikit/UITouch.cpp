/*
 * Turns raw pointer events into touches and routes them to views and gesture recognisers. A
 * pointer going down makes a touch, hit-tests the view tree for its view and fixes the recognisers
 * that will follow it; later events look the touch up by pointer id. Each delivery feeds the
 * recognisers first, then the nearest responder above the touch's view, unless a recogniser has
 * taken the touch. The maps of active touches, recogniser lists and taken touches must stay in
 * step, so an ending touch leaves all three.
 */
#include "platform/uikit/UITouch.h"

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"

#include <chrono>

namespace platform {

UITouch::UITouch(std::uint64_t pointerId, UIWindow* window, CGPoint location, double timestamp)
    : pointerId_(pointerId), window_(window), location_(location), previous_(location),
      timestamp_(timestamp) {}

// A rectangle of no size carries the point through the view's conversion. For a view whose origin
// lies at (10, 20) in the window, (15, 25) becomes (5, 5).
static CGPoint convertFromWindow(CGPoint p, const UIView* view) {
    if (!view)
        return p;
    return view->convertRectFromView(CGRect(p.x, p.y, 0, 0), nullptr).origin;
}

CGPoint UITouch::locationInView(const UIView* view) const {
    return convertFromWindow(location_, view);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    return convertFromWindow(previous_, view);
}

// The old location has to be saved before it is overwritten. Only one step is kept, so a second
// update drops the position before last.
void UITouch::update(UITouchPhase phase, CGPoint location, double timestamp) {
    previous_ = location_;
    location_ = location;
    phase_ = phase;
    timestamp_ = timestamp;
}

void UITouch::setView(UIView* view) {
    view_ = view ? view->weak_from_this() : std::weak_ptr<UIView>();
}

// The far edges are excluded: bounds from 0 to 100 hold 0 but not 100, so two views side by side
// never both claim their shared edge. Empty bounds hold no point.
bool pointInside(const UIView* view, CGPoint p) {
    if (!view)
        return false;
    CGRect b = view->bounds();
    return p.x >= b.minX() && p.x < b.maxX() && p.y >= b.minY() && p.y < b.maxY();
}

// A point outside a view's bounds ends the search there, so a subview drawn beyond its superview
// cannot be hit in the part that sticks out.
UIView* hitTest(UIView* root, CGPoint p) {
    if (!root || root->isHidden() || root->alpha() < 0.01 || !root->isUserInteractionEnabled())
        return nullptr;
    if (!pointInside(root, p))
        return nullptr;
    const auto& children = root->subviews();
    // Later subviews lie in front, hence the reverse walk. For a child with frame origin (0, 50)
    // and bounds origin (0, 200), the point (10, 60) becomes (10, 210) in the child.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        UIView* child = it->get();
        // The child's own coordinates: its frame places its bounds' origin.
        CGPoint q{p.x - child->frame().origin.x + child->bounds().origin.x,
                  p.y - child->frame().origin.y + child->bounds().origin.y};
        if (UIView* hit = hitTest(child, q))
            return hit;
    }
    return root;
}

UITouchInput& UITouchInput::shared() {
    static UITouchInput input;
    return input;
}

// The steady clock does not jump when the system time is set, so differences between stamps stay
// meaningful; the values are not times of day.
double UITouchInput::now() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

static UITouchResponder* responderFor(UIView* view) {
    for (UIView* v = view; v; v = v->superview())
        if (auto* r = dynamic_cast<UITouchResponder*>(v))
            return r;
    return nullptr;
}

// Recognisers are gathered once, at Began, and followed until the touch ends. One added to a view
// in between does not see this touch.
bool UITouchInput::feedRecognizers(const std::shared_ptr<UITouch>& touch, UITouchPhase phase) {
    const UITouch* key = touch.get();
    if (phase == UITouchPhase::Began) {
        std::vector<std::shared_ptr<UIGestureRecognizer>> list;
        // A control keeps its touches from the recognisers around it, except
        // from the drags of the scroll views it lies in that have something
        // to scroll: a touch that begins on a button and moves on scrolls
        // (and the button gets a cancel), as on a touch screen.
        const bool control = dynamic_cast<UIControl*>(touch->view()) != nullptr;
        auto scrollsControls = [](UIView* v, UIGestureRecognizer* g) {
            auto* sv = dynamic_cast<UIScrollView*>(v);
            if (!sv || !dynamic_cast<UIPanGestureRecognizer*>(g))
                return false;
            // The comparison is strict: content 300 wide in bounds 300 wide has nothing to scroll.
            // Overflow in one direction is enough.
            const CGRect b = sv->bounds();
            return sv->contentSize().width > b.width() || sv->contentSize().height > b.height();
        };
        // The walk goes from the touched view outwards, so the recognisers of inner views are fed
        // before those of outer ones.
        for (UIView* v = touch->view(); v; v = v->superview())
            for (auto& g : v->gestureRecognizers())
                if (g->isEnabled() && (!control || scrollsControls(v, g.get())))
                    list.push_back(g);
        recognizers_[key] = std::move(list);
    }
    auto it = recognizers_.find(key);
    if (it == recognizers_.end())
        return taken_.count(key) > 0;
    bool took = false;
    // A copy, so that a recogniser's handler which ends or cancels touches can change the map
    // without disturbing this loop.
    auto list = it->second;
    for (auto& g : list) {
        const auto before = g->state();
        switch (phase) {
        case UITouchPhase::Began:
            g->reset();
            g->touchBegan(*touch);
            break;
        case UITouchPhase::Moved:
        case UITouchPhase::Stationary:
            g->touchMoved(*touch);
            break;
        case UITouchPhase::Ended:
            g->touchEnded(*touch);
            break;
        case UITouchPhase::Cancelled:
            g->touchCancelled(*touch);
            break;
        }
        // Only the step out of Possible counts as taking the touch; a drag already under way does
        // not report it again. The loop still runs on, so the other recognisers see the event too.
        const auto after = g->state();
        const bool recognised =
            before == UIGestureRecognizerState::Possible &&
            (after == UIGestureRecognizerState::Began || after == UIGestureRecognizerState::Ended);
        if (recognised && g->cancelsTouchesInView())
            took = true;
    }
    if (phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled)
        recognizers_.erase(key);
    return took;
}

void UITouchInput::deliver(const std::shared_ptr<UITouch>& touch, UITouchPhase phase, double timestamp) {
    const UITouch* key = touch.get();
    const bool over = phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled;
    // The view has already had its cancel for a taken touch, so from here on only the recognisers
    // hear of it.
    if (taken_.count(key)) {
        feedRecognizers(touch, phase);
        if (over)
            taken_.erase(key);
        return;
    }
    // If a drag is recognised on the third move, the view gets a cancel in place of that move and
    // nothing afterwards. A touch recognised as it ends is not stored, since no later event would
    // remove its key.
    if (feedRecognizers(touch, phase)) {
        if (!over)
            taken_.insert(key);
        // The view learns that the touch is no longer its own.
        phase = UITouchPhase::Cancelled;
    }
    // Looked up after the recognisers ran, because their handlers may have destroyed the view; it
    // is then null and nothing is delivered.
    UIView* view = touch->view();
    UITouchResponder* responder = responderFor(view);
    if (!responder)
        return;
    // Keep the responder's view alive through its own handler.
    std::shared_ptr<UIView> keep = view->shared_from_this();
    UIEvent event;
    event.timestamp = timestamp;
    for (auto& entry : active_)
        event.allTouches.push_back(entry.second);
    if (phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled)
        event.allTouches.push_back(touch);
    UITouchSet set{touch};
    switch (phase) {
    case UITouchPhase::Began:
        responder->touchesBegan(set, event);
        break;
    case UITouchPhase::Moved:
    case UITouchPhase::Stationary:
        responder->touchesMoved(set, event);
        break;
    case UITouchPhase::Ended:
        responder->touchesEnded(set, event);
        break;
    case UITouchPhase::Cancelled:
        responder->touchesCancelled(set, event);
        break;
    }
}

void UITouchInput::pointerDown(std::uint64_t pointerId, UIWindow* window, CGPoint location,
                               double timestamp) {
    if (active_.count(pointerId))
        pointerUp(pointerId, location, timestamp);
    auto touch = std::make_shared<UITouch>(pointerId, window, location, timestamp);
    // With no view under the pointer the touch is still tracked until it goes up, but it has
    // neither recognisers nor a responder.
    touch->setView(hitTest(window, location));
    // Entered before delivery, so the event's list of touches includes the new one.
    active_[pointerId] = touch;
    deliver(touch, UITouchPhase::Began, timestamp);
}

void UITouchInput::pointerMoved(std::uint64_t pointerId, CGPoint location, double timestamp) {
    auto it = active_.find(pointerId);
    if (it == active_.end())
        return;
    // This reference keeps the touch alive if a handler cancels it and so erases its entry.
    auto touch = it->second;
    touch->update(UITouchPhase::Moved, location, timestamp);
    deliver(touch, UITouchPhase::Moved, timestamp);
}

void UITouchInput::pointerUp(std::uint64_t pointerId, CGPoint location, double timestamp) {
    auto it = active_.find(pointerId);
    if (it == active_.end())
        return;
    auto touch = it->second;
    // Erased before delivery, so a handler that calls cancelAll cannot finish this touch a second
    // time.
    active_.erase(it);
    touch->update(UITouchPhase::Ended, location, timestamp);
    deliver(touch, UITouchPhase::Ended, timestamp);
}

void UITouchInput::pointerCancelled(std::uint64_t pointerId, double timestamp) {
    auto it = active_.find(pointerId);
    if (it == active_.end())
        return;
    auto touch = it->second;
    active_.erase(it);
    // A cancel brings no position, so the last one is used again; previous and current location
    // are then equal.
    touch->update(UITouchPhase::Cancelled, touch->locationInView(nullptr), timestamp);
    deliver(touch, UITouchPhase::Cancelled, timestamp);
}

void UITouchInput::cancelAll(double timestamp) {
    // Ids are copied first because each cancel erases from the map. An id that a handler has
    // already removed is ignored.
    std::vector<std::uint64_t> ids;
    for (auto& entry : active_)
        ids.push_back(entry.first);
    for (auto id : ids)
        pointerCancelled(id, timestamp);
}

} // namespace platform
