/*
 * Wraps a view in a new shared controller.
 */
#include "app/ViewController.h"

std::shared_ptr<ViewController> ViewController::initWithEAGLView(std::shared_ptr<platform::UIView> view) {
    auto controller = std::make_shared<ViewController>();
    // Colour before the move below empties the pointer; a null view still yields a controller.
    if (view)
        view->setBackgroundColor(platform::UIColor::black());
    controller->setView(std::move(view));
    return controller;
}
