#pragma once
// The engine's root view: a container that holds the GL view and the views
// the host lays over it, and the script console view. Layout here is the
// plain one (container = own bounds); safe-area handling comes with the
// full view layer.
#include "engine/host/NimboEAGLView.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <vector>

namespace nimbo {

class NimboRTRootView : public platform::UIView {
public:
    NimboRTRootView();
    // Builds the container and the GL view (needs shared ownership).
    void init();
    void destroy();
    void layoutSubviews() override;

    std::shared_ptr<platform::UIView> containerView() const { return containerView_; }
    std::shared_ptr<NimboEAGLView> getGLView() const { return eglView_; }
    void setNotch(bool useNotch);
    bool useNotch() const { return useNotch_; }
    void runLayoutSubViews(bool force);
    void addChildView(const std::shared_ptr<platform::UIView>& view);
    void setFPSBoardEnable(bool enabled) { fpsBoardEnabled_ = enabled; }
    bool fpsBoardEnabled() const { return fpsBoardEnabled_; }
    void jsConsoleCreateButton(const std::shared_ptr<platform::UIView>& view);
    std::shared_ptr<platform::UIView> jsConsoleView() const { return jsConsoleView_; }
    void offsetForKeyBoard(float y, bool visible);

private:
    std::shared_ptr<platform::UIView> containerView_;
    std::shared_ptr<NimboEAGLView> eglView_;
    std::shared_ptr<platform::UIView> jsConsoleView_;
    platform::CGRect containerViewFrame_;
    std::vector<std::shared_ptr<platform::UIView>> views_;
    bool useNotch_ = false;
    bool fpsBoardEnabled_ = false;
};

} // namespace nimbo
