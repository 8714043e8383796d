#include "usercentre/core/ui/DNBarsFillView.h"

#include "platform/uikit/UINavigationController.h"

#include <algorithm>

using namespace platform;

void DNBarsFillView::layoutSubviews() {
    auto c = content.lock();
    if (!c)
        return;
    const CGRect b = bounds();
    double top = 0, bottom = 0;
    if (page) {
        auto* nav = page->navigationController();
        if (nav && !nav->isNavigationBarHidden())
            top = nav->navigationBar().frame().maxY();
        if (auto* tabs = page->tabBarController(); tabs && !barHiddenFor(nav))
            bottom = tabs->tabBar().frame().height();
    }
    c->setFrame(CGRect(b.minX(), b.minY() + top, b.width(), std::max(0.0, b.height() - top - bottom)));
}

// The tab bar goes while a page pushed up to this one asks it to (the bar's
// own state may not have followed the push yet).
bool DNBarsFillView::barHiddenFor(const UINavigationController* nav) const {
    if (!nav)
        return false;
    const auto& stack = nav->viewControllers();
    for (std::size_t i = 1; i < stack.size(); ++i) {
        if (stack[i]->hidesBottomBarWhenPushed())
            return true;
        if (stack[i].get() == page)
            break;
    }
    return false;
}
