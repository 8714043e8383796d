/*
 * Loads a controller's view on demand, keeps the parent and child links, and runs modal
 * presentation with its appearance news. Strong references run downwards (children_, presented_)
 * and weak ones back up (parent_, presenting_), so the links form no ownership cycle. Presenting
 * and dismissing both begin the appearance change, alter the window's views, and end the change
 * from the completion given to UIView::animate. appearanceState_ ties the two halves together, so
 * a transition overtaken by another does not deliver stale news.
 */
#include "platform/uikit/UIViewController.h"

#include "platform/foundation/Log.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <cstdio>

namespace platform {

// The setters of the item store the new value before calling changed(), so whatever that call
// reaches reads the new state.
void UINavigationItem::setTitle(const std::string& t) {
    title_ = t;
    changed();
}

void UINavigationItem::setTitleView(std::shared_ptr<UIView> v) {
    titleView_ = std::move(v);
    changed();
}

void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    left_ = std::move(item);
    changed();
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    right_ = std::move(item);
    changed();
}

void UINavigationItem::setHidesBackButton(bool on) {
    hidesBack_ = on;
    changed();
}

std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        adoptChildren();
        loadView();
        // An override of loadView may leave view_ unset; the fallback makes sure viewDidLoad
        // starts with a view. Since view_ is already set by then, calling view() from viewDidLoad
        // returns it instead of loading again.
        if (!view_)
            view_ = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
        viewDidLoad();
    }
    return view_;
}

void UIViewController::loadView() {
    view_ = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
}

void UIViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_.setTitle(title);
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this)
        return;
    // Leaving the old parent first keeps the child out of two lists at once; adding it again to
    // the same parent moves it to the end.
    child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = weak_from_this();
    adoptChildren();
}

void UIViewController::adoptChildren() {
    // Children added while this controller was being constructed (a
    // navigation controller made with its root page) got no back link then:
    // no owner held it yet. They get it on first use.
    std::weak_ptr<UIViewController> self = weak_from_this();
    // Still inside construction, or not held by a shared_ptr: there is nothing to link to yet, and
    // a later call tries again.
    if (self.expired())
        return;
    for (auto& c : children_)
        if (!c->parent_.lock())
            c->parent_ = self;
}

void UIViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent)
        return;
    // Holds a reference across the erase, since the parent's list may own the last one and parent_
    // is still touched afterwards.
    auto self = shared_from_this();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    parent_.reset();
}

UINavigationController* UIViewController::navigationController() const {
    // The test is on the parent, not on c itself, so a navigation controller asked for its own
    // gets an enclosing one or null.
    for (const UIViewController* c = this; c; c = c->parentViewController()) {
        auto* nav = dynamic_cast<UINavigationController*>(c->parentViewController());
        if (nav)
            return nav;
    }
    return nullptr;
}

UITabBarController* UIViewController::tabBarController() const {
    for (const UIViewController* c = this; c; c = c->parentViewController()) {
        auto* tab = dynamic_cast<UITabBarController*>(c->parentViewController());
        if (tab)
            return tab;
    }
    return nullptr;
}

void UIViewController::beginAppearance(bool appearing, bool animated) {
    // Already appearing or shown, so viewWillAppear is not repeated. From 3 (disappearing) the
    // call goes through, which lets a transition turn back midway.
    if (appearing && (appearanceState_ == 1 || appearanceState_ == 2))
        return;
    if (!appearing && (appearanceState_ == 0 || appearanceState_ == 3))
        return;
    appearanceState_ = appearing ? 1 : 3;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
}

void UIViewController::endAppearance(bool appearing, bool animated) {
    if (appearing && appearanceState_ == 2)
        return;
    if (!appearing && appearanceState_ == 0)
        return;
    appearanceState_ = appearing ? 2 : 0;
    appeared_ = appearing;
    if (appearing)
        viewDidAppear(animated);
    else
        viewDidDisappear(animated);
}

void UIViewController::endAppearanceIfBegun(bool appearing, bool animated) {
    // If a page is dismissed while being presented, its state goes 1 to 3; the presentation's
    // completion then finds 3 instead of 1 and does nothing, and the dismissal's takes it to 0.
    if (appearanceState_ == (appearing ? 1 : 3))
        endAppearance(appearing, animated);
}

bool UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller,
                                             bool animated, std::function<void()> completion) {
    if (!controller || controller.get() == this)
        return false;
    if (presented_) {
        log(LogLevel::Warning, "UIKit: a controller that is already presenting cannot present another");
        return false;
    }
    if (controller->presentingViewController() || controller->parentViewController()) {
        log(LogLevel::Warning, "UIKit: the controller to present is already shown elsewhere");
        return false;
    }
    // The last check before anything changes: a refused call leaves both controllers as they were
    // and does not run the completion.
    UIWindow* window = isViewLoaded() ? view_->window() : nullptr;
    if (!window) {
        log(LogLevel::Warning, "UIKit: presenting from a controller whose view is in no window");
        return false;
    }
    auto self = shared_from_this();
    presented_ = controller;
    controller->presenting_ = self;
    // Loading happens after the links are set, so viewDidLoad can already see its presenter, and
    // before viewWillAppear.
    auto v = controller->view();
    v->setFrame(window->bounds());
    const bool covers = controller->modalStyle_ == UIModalPresentationStyle::FullScreen;
    controller->beginAppearance(true, animated);
    // Only a FullScreen page makes the presenter disappear; under the other styles it stays in the
    // shown state.
    if (covers)
        beginAppearance(false, animated);
    window->addSubview(v);
    v->layoutIfNeeded();
    // Weak references, so a pending completion does not keep either controller alive.
    std::weak_ptr<UIViewController> weakSelf = self;
    std::weak_ptr<UIViewController> weakShown = controller;
    UIView::animate(
        animated ? 0.3 : 0, [] {},
        [weakSelf, weakShown, covers, animated, completion](bool) {
            if (auto shown = weakShown.lock())
                shown->endAppearanceIfBegun(true, animated);
            if (auto me = weakSelf.lock(); me && covers)
                me->endAppearanceIfBegun(false, animated);
            if (completion)
                completion();
        });
    return true;
}

void UIViewController::dismissViewController(bool animated, std::function<void()> completion) {
    auto self = shared_from_this();
    if (!presented_) {
        auto presenter = presenting_.lock();
        // The nearest ancestor with a live presenter decides. When none is found there is nothing
        // to dismiss, and the completion runs at once.
        for (auto up = parent_.lock(); !presenter && up; up = up->parent_.lock())
            presenter = up->presenting_.lock();
        if (presenter)
            presenter->dismissViewController(animated, std::move(completion));
        else if (completion)
            completion();
        return;
    }
    // Everything above goes too, top first.
    std::vector<std::shared_ptr<UIViewController>> chain;
    // Collected before the links are cut below; the vector then keeps the controllers alive until
    // their viewDidDisappear has run.
    for (auto c = presented_; c; c = c->presented_)
        chain.push_back(c);
    // Only the first presented page's style matters here, as it alone decided whether this
    // controller disappeared. If A presents B and B presents C, both FullScreen, B is already at 0
    // and gets no news, C goes 2 to 3, and A goes 0 to 1.
    const bool covers = presented_->modalStyle_ == UIModalPresentationStyle::FullScreen;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beginAppearance(false, animated);
        if (auto v = (*it)->viewIfLoaded())
            v->removeFromSuperview();
    }
    if (covers)
        beginAppearance(true, animated);
    for (auto& c : chain) {
        c->presented_.reset();
        c->presenting_.reset();
    }
    // Cleared before the animation ends, so a new page can be presented while the dismissal is
    // still finishing.
    presented_.reset();
    UIView::animate(
        animated ? 0.3 : 0, [] {},
        [chain, self, covers, animated, completion](bool) {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                (*it)->endAppearanceIfBegun(false, animated);
            if (covers)
                self->endAppearanceIfBegun(true, animated);
            if (completion)
                completion();
        });
}

} // namespace platform
