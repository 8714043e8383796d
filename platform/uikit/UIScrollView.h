#pragma once
// A scroll view: its bounds' origin is the content offset. Dragging (a pan
// that starts anywhere in it, on its controls too: once the touch has moved
// a little, the pan takes it from the control) moves the content within
// the content size; with paging on, a drag ends on the nearest page. A
// mouse wheel scrolls it in steps.
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>

namespace platform {

class UIScrollView : public UIView {
public:
    UIScrollView();
    explicit UIScrollView(const CGRect& frame);

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    // As the platform does, a set offset is not limited to the content.
    void setContentOffset(CGPoint offset, bool animated = false);
    UIEdgeInsets contentInset() const { return inset_; }
    void setContentInset(const UIEdgeInsets& in);
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on);
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool isDragging() const { return dragging_; }
    // The largest offset a drag reaches.
    CGPoint maximumContentOffset() const;
    UIPanGestureRecognizer& panGestureRecognizer() { return *pan_; }

    // Points one wheel step moves the content.
    static constexpr double kWheelStep = 48;
    // Wheel steps (-1 or 1 per axis; positive towards the content's end)
    // over `view`: the nearest enclosing scroll view that can still move
    // that way scrolls (a paging one by a page). False when none could.
    static bool scrollByWheel(UIView* view, CGPoint steps);

    // The delegate's news.
    std::function<void(UIScrollView&)> didScroll;
    std::function<void(UIScrollView&)> willBeginDragging;
    std::function<void(UIScrollView&, bool decelerate)> didEndDragging;
    // An animated setContentOffset has come to rest (on a later turn of the
    // main loop, as after the animation).
    std::function<void(UIScrollView&)> didEndScrollingAnimation;
    // A paging drag has settled on its page.
    std::function<void(UIScrollView&)> didEndDecelerating;
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }

protected:
    virtual void contentOffsetDidChange() {}

private:
    void onPan(UIPanGestureRecognizer& pan);
    CGPoint clamp(CGPoint p) const;

    CGSize contentSize_;
    UIEdgeInsets inset_;
    bool paging_ = false, scrollEnabled_ = true, bounces_ = true, dragging_ = false, showsHorizontal_ = true;
    CGPoint dragStart_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
};

} // namespace platform
