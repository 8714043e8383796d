/*
 * Keeps the tree of views: geometry, repaint areas, layout, keyboard focus and the moving of views
 * between parents. A visible change is converted to root coordinates and merged into one dirty
 * rectangle on the root, which takeDirtyRect hands out and clears. Layout requests set a flag on
 * the view and post a single pass to the main run loop, which walks the trees of the application's
 * windows. Focus, the animation switch, the appearance counter and the scheduled flag are shared
 * by all views.
 */
#include "platform/uikit/UIView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {
// True from the first layout request until the posted pass starts; requests in between join that
// pass.
std::atomic<bool> gLayoutScheduled{false};
bool gAnimationsEnabled = true;
// Weak, so a focused view that is destroyed simply reads as no focus.
std::weak_ptr<UIView> gFirstResponder;
// Rises by one each time a view comes into sight; views store its value as their stamp.
std::uint64_t gAppearanceClock = 0;
} // namespace

UIView::UIView() = default;

UIView::UIView(const CGRect& frame) : frame_(frame), bounds_(0, 0, frame.size.width, frame.size.height) {}

// Subviews may be owned elsewhere too and outlive this view, so their link back must be cleared.
UIView::~UIView() {
    for (auto& child : subviews_)
        child->superview_ = nullptr;
}

// Only the size passes to the bounds. Their origin stays, which keeps a scrolled position through
// a change of frame.
void UIView::setFrame(const CGRect& frame) {
    if (frame == frame_)
        return;
    CGRect bounds = bounds_;
    bounds.size = frame.size;
    setGeometry(frame, bounds);
}

// The frame keeps its origin, so a new size grows from the top left corner and not from the
// centre: frame (10, 10, 50, 50) with bounds 80 by 80 becomes (10, 10, 80, 80).
void UIView::setBounds(const CGRect& bounds) {
    if (bounds == bounds_)
        return;
    CGRect frame = frame_;
    frame.size = bounds.size;
    setGeometry(frame, bounds);
}

// Frame and bounds share one size.
void UIView::setGeometry(const CGRect& frame, const CGRect& bounds) {
    // Compared before the frame is overwritten. A plain move repaints but needs no new layout.
    const bool resized = frame.size != frame_.size;
    // The old area must be repainted as well as the new one.
    if (superview())
        superview()->setNeedsDisplayInRect(drawnFrame());
    frame_ = frame;
    bounds_ = bounds;
    if (superview())
        superview()->setNeedsDisplayInRect(drawnFrame());
    else
        markRootDirty(CGRect());
    if (resized)
        setNeedsLayout();
}

// For a size of 40 by 20, centre (100, 100) gives the origin (80, 90).
void UIView::setCenter(CGPoint c) {
    setFrame(CGRect(c.x - frame_.size.width / 2, c.y - frame_.size.height / 2, frame_.size.width,
                    frame_.size.height));
}

void UIView::setHidden(bool hidden) {
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    setNeedsDisplay();
    // A hidden field cannot keep the keyboard.
    if (hidden)
        endEditing(true);
    else
        markAppeared();
}

void UIView::setAlpha(double a) {
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_)
        return;
    // Below this a view is drawn as gone (and touches pass it by).
    constexpr double kSeen = 0.01;
    // Must be tested before alpha_ changes. Going from 0 to 0.5 counts as appearing, from 0.5 to 1
    // does not.
    if (alpha_ < kSeen && a >= kSeen)
        markAppeared();
    alpha_ = a;
    setNeedsDisplay();
}

void UIView::markAppeared() {
    appearedAt_ = ++gAppearanceClock;
}

std::uint64_t UIView::appearanceClock() {
    return gAppearanceClock;
}

// A view also appears when any view above it does. With a clock read at 7, a superview shown next
// is stamped 8, and all views below it answer true.
bool UIView::appearedSince(std::uint64_t clock) const {
    for (const UIView* v = this; v; v = v->superview())
        if (v->appearedAt_ > clock)
            return true;
    return false;
}

void UIView::setBackgroundColor(const UIColor& c) {
    if (c == background_)
        return;
    background_ = c;
    setNeedsDisplay();
}

void UIView::setCornerRadius(double r) {
    cornerRadius_ = std::max(0.0, r);
    setNeedsDisplay();
}

void UIView::setBorder(double width, const UIColor& color) {
    borderWidth_ = std::max(0.0, width);
    borderColor_ = color;
    setNeedsDisplay();
}

void UIView::setBorderColor(const UIColor& color) {
    borderColor_ = color;
    setNeedsDisplay();
}

// The margin is the same on every side, so the larger offset is used for all. A radius of 8 with
// offset (0, 4) gives 12 + 4 = 16; an invisible shadow gives 0.
double UILayerShadow::reach() const {
    if (opacity <= 0 || color.alpha <= 0)
        return 0;
    // Three deviations hold all but a trace of a Gaussian.
    return 1.5 * std::max(0.0, radius) + std::max(std::abs(offset.width), std::abs(offset.height));
}

// The frame grown by the shadow, in the superview's coordinates. With a reach of 16, (100, 100,
// 50, 50) becomes (84, 84, 82, 82).
CGRect UIView::drawnFrame() const {
    const double r = shadow_.reach();
    return CGRect(frame_.minX() - r, frame_.minY() - r, frame_.width() + 2 * r, frame_.height() + 2 * r);
}

void UIView::setShadow(const UILayerShadow& shadow) {
    if (shadow == shadow_)
        return;
    // Both the old and the new shadow's area are repainted.
    setNeedsDisplay();
    shadow_ = shadow;
    setNeedsDisplay();
}

// Passing no corners switches the mask off.
void UIView::setCornerMask(double radius, unsigned corners, const CGRect& rect) {
    hasMask_ = corners != 0;
    maskCorners_ = corners & UIRectCornerAllCorners;
    maskRadius_ = std::max(0.0, radius);
    maskRect_ = rect;
    setNeedsDisplay();
}

void UIView::setClipsToBounds(bool on) {
    clipsToBounds_ = on;
    setNeedsDisplay();
}

void UIView::setContentMode(UIViewContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
}

void UIView::setOverlayHole(bool on) {
    overlayHole_ = on;
    setNeedsDisplay();
}

void UIView::drawRect(cairo_t*, const CGRect&) {}

// Works in the view's own coordinates, so it starts at the bounds' origin, which need not be zero.
void UIView::setNeedsDisplay() {
    const double r = shadow_.reach();
    setNeedsDisplayInRect(
        CGRect(bounds_.minX() - r, bounds_.minY() - r, bounds_.width() + 2 * r, bounds_.height() + 2 * r));
}

void UIView::setNeedsDisplayInRect(const CGRect& rect) {
    UIView* root = this;
    while (root->superview())
        root = root->superview();
    // A subview may draw outside its superview's bounds, so a rectangle is
    // widened by the border width only; content outside is clipped anyway
    // when the view clips.
    CGRect r = convertRectToView(rect, nullptr);
    // One point more on each side: (10, 10, 20, 20) becomes (9, 9, 22, 22). This also keeps an
    // empty rectangle from reaching markRootDirty as empty, where it would mean the whole tree.
    root->markRootDirty(CGRect(r.minX() - 1, r.minY() - 1, r.width() + 2, r.height() + 2));
}

// A set dirtyRoot_ with an empty dirty_ means that everything is to be repainted. That state
// absorbs later rectangles until takeDirtyRect clears it.
void UIView::markRootDirty(const CGRect& r) {
    ++displayGeneration_;
    if (r.isEmpty()) {
        // The whole tree.
        dirtyRoot_ = true;
        dirty_ = CGRect();
        return;
    }
    if (!dirtyRoot_) {
        dirtyRoot_ = true;
        dirty_ = r;
    } else if (!dirty_.isEmpty()) {
        dirty_ = rectUnion(dirty_, r);
    }
}

// Reading clears the state, so the caller has to repaint what it gets. An empty result means there
// is nothing to do.
CGRect UIView::takeDirtyRect() {
    if (!dirtyRoot_)
        return CGRect();
    CGRect r = dirty_.isEmpty() ? CGRect(0, 0, bounds_.width(), bounds_.height()) : dirty_;
    dirtyRoot_ = false;
    dirty_ = CGRect();
    return r;
}

CGSize UIView::sizeThatFits(CGSize) const {
    return frame_.size;
}

void UIView::sizeToFit() {
    // The huge size stands for no limit. With the sizeThatFits above, which returns the current
    // size, the frame does not change.
    CGSize s = sizeThatFits(CGSize{1e9, 1e9});
    setFrame(CGRect(frame_.origin.x, frame_.origin.y, s.width, s.height));
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer)
        return;
    // The old view must let go before attach below, since its removal sets the recogniser's view
    // to null.
    if (UIView* old = recognizer->view(); old && old != this)
        old->removeGestureRecognizer(recognizer.get());
    if (std::find(gestures_.begin(), gestures_.end(), recognizer) != gestures_.end())
        return;
    gestures_.push_back(recognizer);
    recognizer->attach(this);
}

void UIView::removeGestureRecognizer(UIGestureRecognizer* recognizer) {
    for (auto it = gestures_.begin(); it != gestures_.end(); ++it) {
        if (it->get() == recognizer) {
            // Detached before the erase, which may drop the last reference to the recogniser.
            recognizer->attach(nullptr);
            gestures_.erase(it);
            return;
        }
    }
}

bool UIView::becomeFirstResponder() {
    if (!canBecomeFirstResponder())
        return false;
    auto current = gFirstResponder.lock();
    if (current.get() == this)
        return true;
    // The focused view may refuse to give way; the focus then stays where it is and this call
    // fails.
    if (current && !current->resignFirstResponder())
        return false;
    gFirstResponder = weak_from_this();
    return true;
}

// Succeeds even when the view has no focus, and leaves another view's focus alone.
bool UIView::resignFirstResponder() {
    if (gFirstResponder.lock().get() == this)
        gFirstResponder.reset();
    return true;
}

bool UIView::isFirstResponder() const {
    return gFirstResponder.lock().get() == this;
}

UIView* UIView::firstResponder() {
    return gFirstResponder.lock().get();
}

// Covers the view itself and all below it. The argument is ignored, and the focused view's own
// answer is returned.
bool UIView::endEditing(bool) {
    auto current = gFirstResponder.lock();
    if (!current || !current->isDescendantOf(this))
        return false;
    return current->resignFirstResponder();
}

void UIView::setAnimationsEnabled(bool on) {
    gAnimationsEnabled = on;
}

bool UIView::areAnimationsEnabled() {
    return gAnimationsEnabled;
}

// The changes take effect at once, without steps in between; only the completion waits for the
// duration and delay.
void UIView::animate(double duration, double delay, const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    if (animations)
        animations();
    if (!completion)
        return;
    if (!gAnimationsEnabled) {
        // Posted rather than called, so the caller's code after animate runs before the completion
        // in this case too.
        RunLoop::main().post([completion] { completion(true); });
        return;
    }
    const double total = std::max(0.0, duration) + std::max(0.0, delay);
    // The half rounds to the nearest millisecond: 0.25 s with a delay of 0.1 s gives 350.
    RunLoop::main().postDelayed(Millis(static_cast<long long>(total * 1000 + 0.5)),
                                [completion] { completion(true); });
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    insertSubview(view, subviews_.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    // Inserting a view into itself or into one of its own descendants would make the tree a loop,
    // and the walks up to the root would not end.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    UIWindow* oldWindow = view->window();
    // A view brought to the front of its own superview was in sight already.
    const bool moved = view->superview() != this;
    // Keeps the view alive through the removal, even if the caller's reference is the very entry
    // that gets erased.
    std::shared_ptr<UIView> keep = view;
    view->removeFromSuperview();
    if (moved)
        keep->markAppeared();
    // Limited after the removal, because a view already in this list has shortened it: bringing
    // the first of three to the front asks for index 3 and gets 2.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = this;
    setNeedsDisplayInRect(keep->drawnFrame());
    keep->didMoveToSuperview();
    if (keep->window() != oldWindow)
        keep->notifyMovedToWindow();
    setNeedsLayout();
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent)
        return;
    // The parent stays alive through the removal when something owns it.
    std::shared_ptr<UIView> keepParent = parent->weak_from_this().lock();
    // The parent's list may hold the last reference, so this one keeps the view alive until the
    // method returns.
    std::shared_ptr<UIView> self = shared_from_this();
    // Read while the link to the parent still stands; afterwards the window could not be found.
    UIWindow* oldWindow = window();
    parent->setNeedsDisplayInRect(drawnFrame());
    // A field that leaves the tree stops being edited.
    if (auto fr = gFirstResponder.lock(); fr && fr->isDescendantOf(this))
        fr->resignFirstResponder();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    // Cut before the callbacks, so that they see the view already detached.
    superview_ = nullptr;
    didMoveToSuperview();
    if (oldWindow)
        notifyMovedToWindow();
    parent->setNeedsLayout();
}

bool UIView::isDescendantOf(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview())
        if (v == view)
            return true;
    return false;
}

// Asks the root for its answer. A root that uses this version returns null, so a tree without a
// window at its top has none.
UIWindow* UIView::window() const {
    const UIView* v = this;
    while (UIView* parent = v->superview())
        v = parent;
    return v == this ? nullptr : v->window();
}

void UIView::notifyMovedToWindow() {
    didMoveToWindow();
    // Copied, since a callback may add or remove subviews.
    auto children = subviews_;
    for (auto& child : children)
        child->notifyMovedToWindow();
}

// A view without insets of its own gets the part of the root's margins that it overlaps. With a
// root inset of 44 at the top, a view starting at 20 gets 24, and one starting at 44 or lower gets
// 0.
UIEdgeInsets UIView::safeAreaInsets() const {
    if (hasOwnInsets_ || !superview())
        return insets_;
    const UIView* root = this;
    while (root->superview())
        root = root->superview();
    const UIEdgeInsets in = root->insets_;
    const CGRect r = convertRectToView(bounds_, nullptr);
    const CGRect w = root->bounds_;
    // The inner maximum keeps the upper limit from falling below the lower one, which std::clamp
    // requires.
    auto clamp = [](double v, double limit) { return std::clamp(v, 0.0, std::max(0.0, limit)); };
    UIEdgeInsets out;
    out.top = clamp(w.minY() + in.top - r.minY(), r.height());
    out.left = clamp(w.minX() + in.left - r.minX(), r.width());
    out.bottom = clamp(r.maxY() - (w.maxY() - in.bottom), r.height());
    out.right = clamp(r.maxX() - (w.maxX() - in.right), r.width());
    return out;
}

void UIView::setSafeAreaInsets(const UIEdgeInsets& insets) {
    // The first call counts as a change even with equal values, as the view stops deriving its
    // insets from the root.
    const bool changed = !hasOwnInsets_ || insets != insets_;
    hasOwnInsets_ = true;
    insets_ = insets;
    if (!changed)
        return;
    // Every view of the subtree sees its share of the change.
    std::vector<std::shared_ptr<UIView>> stack{shared_from_this()};
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        v->safeAreaInsetsDidChange();
        // Pushed after the callback, so subviews it has just added are told as well.
        for (auto& c : v->subviews_)
            stack.push_back(c);
    }
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    if (!gLayoutScheduled.exchange(true))
        RunLoop::main().post([] { runPendingLayout(); });
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the layout, so a request made during layoutSubviews is not lost. Going
        // from parent to child lets a child resized here be laid out in the same walk.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto children = subviews_;
    for (auto& child : children)
        child->layoutIfNeeded();
}

void UIView::runPendingLayout() {
    // Cleared first, so a request made during the pass posts another. A view outside the windows'
    // trees keeps its flag until it is laid out later.
    gLayoutScheduled = false;
    for (auto& window : UIApplication::sharedApplication().windows())
        window->layoutIfNeeded();
}

// Gives the place in the root of the view's own point (0, 0). A child at (10, 20) in a view at (0,
// 100) scrolled by (0, 50) yields (10, 70). The root's own origins are left out.
CGPoint UIView::originInRoot() const {
    CGPoint p{0, 0};
    for (const UIView* v = this; v->superview(); v = v->superview()) {
        p.x += v->frame_.origin.x - v->bounds_.origin.x;
        p.y += v->frame_.origin.y - v->bounds_.origin.y;
    }
    return p;
}

// Only the position shifts, the size is kept. From a view at (10, 70) to one at (10, 50), the
// point (0, 0) becomes (0, 20). Both views should share a root, as the two offsets are measured
// from it.
CGRect UIView::convertRectToView(const CGRect& rect, const UIView* view) const {
    CGPoint from = originInRoot();
    CGPoint to = view ? view->originInRoot() : CGPoint{0, 0};
    return CGRect(rect.origin.x + from.x - to.x, rect.origin.y + from.y - to.y, rect.size.width,
                  rect.size.height);
}

// The same shift in the opposite direction; a null view again means root coordinates.
CGRect UIView::convertRectFromView(const CGRect& rect, const UIView* view) const {
    CGPoint from = view ? view->originInRoot() : CGPoint{0, 0};
    CGPoint to = originInRoot();
    return CGRect(rect.origin.x + from.x - to.x, rect.origin.y + from.y - to.y, rect.size.width,
                  rect.size.height);
}

} // namespace platform
