#pragma once
// The view tree: frames in the superview's points, bounds in the view's own,
// subviews drawn in order (last on top), and a layout pass that runs
// layoutSubviews() on views marked with setNeedsLayout(). Views are shared
// objects: a superview owns its subviews, a subview knows its superview
// weakly. Main thread only.
#include "platform/uikit/UIGeometry.h"

#include <memory>
#include <vector>

namespace platform {

class UIWindow;

class UIView : public std::enable_shared_from_this<UIView> {
public:
    UIView();
    explicit UIView(const CGRect& frame);
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    CGRect frame() const { return frame_; }
    // A change of size marks the view for layout.
    virtual void setFrame(const CGRect& frame);
    CGRect bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds);

    UIView* superview() const { return superview_.lock().get(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // Moves the view from any earlier superview; it is placed on top.
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void removeFromSuperview();
    bool isDescendantOf(const UIView* view) const;
    // The window at the root of this view's tree, if any.
    virtual UIWindow* window() const;

    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    UIColor backgroundColor() const { return background_; }
    void setBackgroundColor(const UIColor& c) { background_ = c; }
    double contentScaleFactor() const { return contentScale_; }
    virtual void setContentScaleFactor(double s) { contentScale_ = s > 0 ? s : 1.0; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool on) { multipleTouch_ = on; }
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool on) { userInteraction_ = on; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // Insets of the area not covered by screen furniture. A window's insets
    // are set by the platform (setSafeAreaInsets); a subview's are the part
    // of its window's insets that it overlaps.
    UIEdgeInsets safeAreaInsets() const;
    void setSafeAreaInsets(const UIEdgeInsets& insets);
    virtual void safeAreaInsetsDidChange() {}

    // Layout: setNeedsLayout marks the view and schedules a pass on the main
    // run loop; layoutIfNeeded runs the pass for this view's subtree now.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    // Rectangle conversion between this view and another of the same tree;
    // a null view means the window (or the root of the tree).
    CGRect convertRectToView(const CGRect& rect, const UIView* view) const;
    CGRect convertRectFromView(const CGRect& rect, const UIView* view) const;

    // Runs every pending layout pass of every tree (what the run loop does
    // after each turn); tests and the host call it to settle layout at once.
    static void runPendingLayout();

protected:
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

private:
    CGPoint originInRoot() const;
    void notifyMovedToWindow();

    CGRect frame_;
    CGRect bounds_;
    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    bool opaque_ = true;
    UIColor background_ = UIColor::clear();
    double contentScale_ = 1.0;
    bool multipleTouch_ = false;
    bool userInteraction_ = true;
    int tag_ = 0;
    bool needsLayout_ = true;
    bool hasOwnInsets_ = false;
    UIEdgeInsets insets_;
};

} // namespace platform
