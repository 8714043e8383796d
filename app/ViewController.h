#pragma once
// The root view controller around the engine's GL view, and the launch
// screen's controller: portrait only, status bar hidden, every screen edge
// deferring system gestures.
#include "platform/uikit/UIViewController.h"

#include <memory>

class ViewController : public platform::UIViewController {
public:
    // initWithEAGLView: the view becomes the controller's view, on black.
    static std::shared_ptr<ViewController> initWithEAGLView(std::shared_ptr<platform::UIView> view);

    unsigned preferredScreenEdgesDeferringSystemGestures() const { return 15; }
    bool prefersStatusBarHidden() const { return true; }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return 2; } // portrait
};

class SplashViewController : public platform::UIViewController {
public:
    unsigned preferredScreenEdgesDeferringSystemGestures() const { return 15; }
    bool prefersStatusBarHidden() const { return true; }
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return 2; }
};
