#include "platform/uikit/UIView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {
std::atomic<bool> gLayoutScheduled{false};
}

UIView::UIView() = default;

UIView::UIView(const CGRect& frame) : frame_(frame), bounds_(0, 0, frame.size.width, frame.size.height) {}

UIView::~UIView() {
    for (auto& child : subviews_) child->superview_.reset();
}

void UIView::setFrame(const CGRect& frame) {
    const bool resized = frame.size != frame_.size;
    frame_ = frame;
    bounds_.size = frame.size;
    if (resized) setNeedsLayout();
}

void UIView::setBounds(const CGRect& bounds) {
    const bool resized = bounds.size != bounds_.size;
    bounds_ = bounds;
    frame_.size = bounds.size;
    if (resized) setNeedsLayout();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    insertSubview(view, subviews_.size());
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    UIWindow* oldWindow = view->window();
    std::shared_ptr<UIView> keep = view;
    view->removeFromSuperview();
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = weak_from_this();
    keep->didMoveToSuperview();
    if (keep->window() != oldWindow) keep->notifyMovedToWindow();
    setNeedsLayout();
}

void UIView::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    std::shared_ptr<UIView> self = shared_from_this();
    UIWindow* oldWindow = window();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    superview_.reset();
    didMoveToSuperview();
    if (oldWindow) notifyMovedToWindow();
    parent->setNeedsLayout();
}

bool UIView::isDescendantOf(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview())
        if (v == view) return true;
    return false;
}

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (UIView* parent = v->superview()) v = parent;
    return v == this ? nullptr : v->window();
}

void UIView::notifyMovedToWindow() {
    didMoveToWindow();
    auto children = subviews_;
    for (auto& child : children) child->notifyMovedToWindow();
}

UIEdgeInsets UIView::safeAreaInsets() const {
    if (hasOwnInsets_ || !superview()) return insets_;
    const UIView* root = this;
    while (root->superview()) root = root->superview();
    const UIEdgeInsets in = root->insets_;
    const CGRect r = convertRectToView(bounds_, nullptr);
    const CGRect w = root->bounds_;
    auto clamp = [](double v, double limit) { return std::clamp(v, 0.0, std::max(0.0, limit)); };
    UIEdgeInsets out;
    out.top = clamp(w.minY() + in.top - r.minY(), r.height());
    out.left = clamp(w.minX() + in.left - r.minX(), r.width());
    out.bottom = clamp(r.maxY() - (w.maxY() - in.bottom), r.height());
    out.right = clamp(r.maxX() - (w.maxX() - in.right), r.width());
    return out;
}

void UIView::setSafeAreaInsets(const UIEdgeInsets& insets) {
    const bool changed = !hasOwnInsets_ || insets != insets_;
    hasOwnInsets_ = true;
    insets_ = insets;
    if (!changed) return;
    // Every view of the subtree sees its share of the change.
    std::vector<std::shared_ptr<UIView>> stack{shared_from_this()};
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        v->safeAreaInsetsDidChange();
        for (auto& c : v->subviews_) stack.push_back(c);
    }
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    if (!gLayoutScheduled.exchange(true)) RunLoop::main().post([] { runPendingLayout(); });
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    auto children = subviews_;
    for (auto& child : children) child->layoutIfNeeded();
}

void UIView::runPendingLayout() {
    gLayoutScheduled = false;
    for (auto& window : UIApplication::sharedApplication().windows()) window->layoutIfNeeded();
}

CGPoint UIView::originInRoot() const {
    CGPoint p{0, 0};
    for (const UIView* v = this; v->superview(); v = v->superview()) {
        p.x += v->frame_.origin.x - v->bounds_.origin.x;
        p.y += v->frame_.origin.y - v->bounds_.origin.y;
    }
    return p;
}

CGRect UIView::convertRectToView(const CGRect& rect, const UIView* view) const {
    CGPoint from = originInRoot();
    CGPoint to = view ? view->originInRoot() : CGPoint{0, 0};
    return CGRect(rect.origin.x + from.x - to.x, rect.origin.y + from.y - to.y, rect.size.width,
                  rect.size.height);
}

CGRect UIView::convertRectFromView(const CGRect& rect, const UIView* view) const {
    CGPoint from = view ? view->originInRoot() : CGPoint{0, 0};
    CGPoint to = originInRoot();
    return CGRect(rect.origin.x + from.x - to.x, rect.origin.y + from.y - to.y, rect.size.width,
                  rect.size.height);
}

} // namespace platform
