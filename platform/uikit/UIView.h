#pragma once
// The view tree: frames in the superview's points, bounds in the view's own,
// subviews drawn in order (last on top), and a layout pass that runs
// layoutSubviews() on views marked with setNeedsLayout(). Views are shared
// objects: a superview owns its subviews, a subview knows its superview
// weakly. Main thread only.
//
// Every change that alters what a view shows marks the part of its tree's
// root that it covers as needing display; the window's renderer redraws only
// the marked area, and nothing when nothing is marked.
#include "platform/uikit/UIGeometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform {

class UIWindow;
class UIGestureRecognizer;

enum class UIViewContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

// Corners of a rectangle, combined as bits.
enum UIRectCorner : unsigned {
    UIRectCornerTopLeft = 1,
    UIRectCornerTopRight = 2,
    UIRectCornerBottomLeft = 4,
    UIRectCornerBottomRight = 8,
    UIRectCornerAllCorners = 15,
};

// A layer's shadow: the view's shape (its background's rounded rectangle)
// blurred by `radius` (a Gaussian whose deviation is half the radius), moved
// by `offset`, in the colour at `opacity`, drawn beneath the view. An
// opacity of 0, the default, draws none.
struct UILayerShadow {
    UIColor color = UIColor::black();
    double opacity = 0;
    CGSize offset{0, -3};
    double radius = 3;
    // How far the shadow may reach beyond the shape, in points.
    double reach() const;
    bool operator==(const UILayerShadow&) const = default;
};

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
    CGPoint center() const {
        return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2};
    }
    void setCenter(CGPoint c);

    UIView* superview() const { return superview_; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // Moves the view from any earlier superview; it is placed on top.
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void removeFromSuperview();
    bool isDescendantOf(const UIView* view) const;
    // The window at the root of this view's tree, if any.
    virtual UIWindow* window() const;

    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    UIColor backgroundColor() const { return background_; }
    void setBackgroundColor(const UIColor& c);
    // Layer looks: rounded corners, a border, and clipping of the subviews.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    UIColor borderColor() const { return borderColor_; }
    void setBorder(double width, const UIColor& color);
    void setBorderColor(const UIColor& color);
    const UILayerShadow& shadow() const { return shadow_; }
    void setShadow(const UILayerShadow& shadow);
    // A mask of the rectangle `rect` (bounds coordinates) with the chosen
    // corners rounded at `radius`; everything the view draws, its shadow
    // and subviews included, is cut to it. A zero `corners` removes it.
    void setCornerMask(double radius, unsigned corners, const CGRect& rect);
    unsigned maskCorners() const { return maskCorners_; }
    double maskRadius() const { return maskRadius_; }
    CGRect maskRect() const { return maskRect_; }
    bool hasCornerMask() const { return hasMask_; }
    // The frame widened by what the shadow draws outside it.
    CGRect drawnFrame() const;
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool on);
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode m);
    const std::string& accessibilityIdentifier() const { return accessibilityId_; }
    void setAccessibilityIdentifier(const std::string& id) { accessibilityId_ = id; }

    // Drawing. drawRect draws the view's own content over its background, in
    // its own coordinates (0, 0 at the frame's top-left); subviews follow.
    virtual void drawRect(cairo_t* cr, const CGRect& rect);
    void setNeedsDisplay();
    // `rect` in the view's bounds coordinates.
    void setNeedsDisplayInRect(const CGRect& rect);
    // A view whose content is shown by other means (the game's GL view): the
    // drawn layer is left transparent over it so what lies beneath shows.
    bool isOverlayHole() const { return overlayHole_; }
    void setOverlayHole(bool on);
    // The root's marked area in root coordinates and how often it was
    // marked; the renderer takes it (and clears it) when it draws.
    CGRect takeDirtyRect();
    bool hasDirtyRect() const { return dirtyRoot_; }
    std::uint64_t displayGeneration() const { return displayGeneration_; }

    // What the view shows as text (a label's text, a button's title, a
    // field's text), for tests and accessibility; empty for plain views.
    virtual std::string displayedText() const { return {}; }

    // Called on each view of a nib once the nib's views are all built.
    virtual void awakeFromNib() {}

    // Size that fits the content within `size`; plain views keep their size.
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();

    // Gesture recognisers see the touches of this view and its subviews.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // The first responder: the one view that receives typed text (a field
    // being edited). Becoming it resigns the previous one first.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static UIView* firstResponder();
    // Ends editing of the first responder inside this view's subtree.
    bool endEditing(bool force);

    // Animation: the changes made by `animations` take effect at once (the
    // drawn layer shows the end state); `completion` runs on the main run
    // loop once the delay and duration have passed on its clock, or on the
    // next turn while animations are disabled (tests).
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr);
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr) {
        animate(duration, 0, animations, std::move(completion));
    }
    static void setAnimationsEnabled(bool on);
    static bool areAnimationsEnabled();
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

    // When the view last came into sight, on a clock that only moves
    // forward: each time it is added to a superview, unhidden, made visible
    // from transparent, or (a control) enabled again. A click's input can
    // then tell what was not there to be seen when an earlier click was
    // made (the second click of a double-click meant for what has gone).
    std::uint64_t appearedAt() const { return appearedAt_; }
    // The clock now: later appearances are stamped after it.
    static std::uint64_t appearanceClock();
    // Whether the view or one of its ancestors appeared after `clock`.
    bool appearedSince(std::uint64_t clock) const;

protected:
    // Stamps the view as having just come into sight.
    void markAppeared();
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

private:
    CGPoint originInRoot() const;
    void notifyMovedToWindow();
    void markRootDirty(const CGRect& rootRect);
    void setGeometry(const CGRect& frame, const CGRect& bounds);

    CGRect frame_;
    CGRect bounds_;
    // Cleared by the superview when it goes, so it never dangles; a plain
    // pointer lets views build their subviews in their constructors.
    UIView* superview_ = nullptr;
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
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    UIColor borderColor_ = UIColor::black();
    UILayerShadow shadow_;
    bool hasMask_ = false;
    unsigned maskCorners_ = 0;
    double maskRadius_ = 0;
    CGRect maskRect_;
    bool clipsToBounds_ = false;
    bool overlayHole_ = false;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    std::string accessibilityId_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestures_;
    // Kept by the root of a tree only.
    bool dirtyRoot_ = true;
    CGRect dirty_;
    std::uint64_t displayGeneration_ = 0;
    std::uint64_t appearedAt_ = 0;
};

} // namespace platform
