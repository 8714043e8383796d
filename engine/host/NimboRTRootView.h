#pragma once
// The engine's root view, which the host places in its view controller: it
// fills the screen and holds a container view placed in the safe area of the
// screen (or under the notch when the host asks for it), with the GL view
// inside and the host's child views laid over it; the script console view and
// its floating button sit on the root view. Main thread only.
#include "engine/host/NimboEAGLView.h"
#include "engine/host/views/ScreenAdapter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <vector>

namespace nimbo {

class NimboConsoleButton;

class NimboRTRootView : public platform::UIView {
public:
    // Frame = the main screen's bounds.
    NimboRTRootView();
    ~NimboRTRootView() override;
    // Builds the container and the GL view and starts observing orientation
    // changes (needs shared ownership, so it follows the constructor).
    void init();
    void destroy();
    void setFrame(const platform::CGRect& frame) override;
    void layoutSubviews() override;
    void safeAreaInsetsDidChange() override;
    void onOrientationChanged();

    std::shared_ptr<platform::UIView> containerView() const { return containerView_; }
    std::shared_ptr<NimboEAGLView> getGLView() const { return eglView_; }
    void setNotch(bool useNotch);
    bool useNotch() const { return useNotch_; }
    void runLayoutSubViews(bool force);
    void addChildView(const std::shared_ptr<platform::UIView>& view);
    const std::vector<std::shared_ptr<platform::UIView>>& childViews() const { return views_; }

    // The frame-rate board on the container view. The board registers its
    // creator (setFPSBoardCreator); without one only the flag is kept.
    void setFPSBoardEnable(bool enabled);
    bool fpsBoardEnabled() const { return fpsBoardEnabled_; }
    using FPSBoardCreator = std::function<void(bool enabled, platform::UIView* superview)>;
    static void setFPSBoardCreator(FPSBoardCreator creator);

    // Moves the container up while the keyboard's top (y, window points)
    // lies above it; a hidden keyboard restores the stored frame.
    void offsetForKeyBoard(float y, bool visible);

    // The on-screen script console: the view, hidden, over the whole root
    // view, with a floating button that shows and hides it (once).
    void jsConsoleCreateButton(const std::shared_ptr<platform::UIView>& view);
    void jsConsoleMoveButtonToCorner();
    // The button dragged by (dx, dy) points.
    void jsConsoleAction(double dx, double dy);
    void onJsConsoleButton();
    std::shared_ptr<platform::UIView> jsConsoleView() const { return jsConsoleView_; }
    std::shared_ptr<NimboConsoleButton> jsConsoleButton() const { return jsConsoleButton_; }

    platform::CGRect containerViewFrame() const { return containerViewFrame_; }
    bool isFullScreen() const { return fullScreen_; }
    bool layoutSubviewsCalled() const { return layoutSubviewsCalled_; }
    const ScreenAdapter& adapter() const { return adapter_; }

private:
    ScreenAdapter adapter_;
    std::shared_ptr<platform::UIView> containerView_;
    std::shared_ptr<NimboEAGLView> eglView_;
    std::shared_ptr<platform::UIView> jsConsoleView_;
    std::shared_ptr<NimboConsoleButton> jsConsoleButton_;
    platform::CGRect containerViewFrame_;
    std::vector<std::shared_ptr<platform::UIView>> views_;
    bool useNotch_ = false;
    bool layoutSubviewsCalled_ = false;
    bool frameChanged_ = true;
    bool fullScreen_ = true;
    bool fpsBoardEnabled_ = false;
    platform::NotificationCenter::ObserverId orientationObserver_ = 0;
};

} // namespace nimbo
