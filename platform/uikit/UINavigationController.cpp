/*
 * Runs two containers that keep child controllers in a vector and show one child's view beneath a
 * bar. A push or pop changes the stack first and then calls show, which swaps the views, rebuilds
 * the bar from the new top's item and sends the appearance news in two halves, the second one
 * possibly later. The tab bar controller swaps pages in select and sends both halves within the
 * call. Both containers pass their own appearance on to the current child, and the callbacks they
 * give their bars hold them weakly.
 */
#include "platform/uikit/UINavigationController.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <cairo.h>

#include <algorithm>

namespace platform {

namespace {

// Height of the status area above the bars: the safe area's top, and at
// least the status bar's 20 points while it shows.
double topInset(const UIView& v) {
    // With the status bar showing, a safe area top of 0 gives 20 and one of 44 stays 44; with it
    // hidden, 0 stays 0.
    const double status = UIApplication::sharedApplication().isStatusBarHidden() ? 0 : 20;
    return std::max(v.safeAreaInsets().top, status);
}

// Lets a container run its own layout function whenever its root view is laid out, without a view
// subclass for each container.
class LayoutView : public UIView {
public:
    explicit LayoutView(std::function<void()> layout) : layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_)
            layout_();
    }

private:
    std::function<void()> layout_;
};

} // namespace

// ---- navigation bar ----

UINavigationBar::UINavigationBar() {
    // The bar's colour is painted in drawRect from barTint_, not taken from the view's background.
    setBackgroundColor(UIColor::clear());
    title_ = std::make_shared<UILabel>();
    title_->setFont(UIFont::boldSystemFont(17));
    title_->setTextAlignment(NSTextAlignment::Center);
    addSubview(title_);
}

void UINavigationBar::setBarTintColor(const UIColor& c) {
    barTint_ = c;
    setNeedsDisplay();
}

void UINavigationBar::setTintColor(const UIColor& c) {
    tint_ = c;
    if (backButton_)
        backButton_->setTitleColor(c);
}

void UINavigationBar::setTitleColor(const UIColor& c) {
    titleColor_ = c;
    title_->setTextColor(c);
}

void UINavigationBar::setShadowColor(const UIColor& c) {
    shadow_ = c;
    setNeedsDisplay();
}

// Turns a bar item into a view: its custom view as it stands, or a new button built from the
// item's present state. Later changes to the item show only when the bar is built again through
// showItem. A null item gives null, which showItem takes as an empty side.
std::shared_ptr<UIView> UINavigationBar::viewForItem(const std::shared_ptr<UIBarButtonItem>& item) {
    if (!item)
        return nullptr;
    if (item->customView())
        return item->customView();
    auto b = std::make_shared<UIButton>(UIButtonType::System);
    b->setTitleFont(UIFont::systemFont(17));
    if (item->image())
        b->setImage(item->image());
    if (!item->title().empty())
        b->setTitle(item->title());
    b->setTitleColor(item->tintColor ? *item->tintColor : tint_);
    b->setEnabled(item->isEnabled());
    // The button does not keep its item alive; a tap after the item has gone does nothing.
    std::weak_ptr<UIBarButtonItem> weakItem = item;
    b->addTarget(UIControlEventTouchUpInside, [weakItem](UIControl&) {
        if (auto i = weakItem.lock())
            i->trigger();
    });
    b->sizeToFit();
    CGRect f = b->frame();
    // Adds 8 points of room and keeps at least 44 to tap on: a fitted width of 30 becomes 44, one
    // of 50 becomes 58.
    b->setFrame(CGRect(0, 0, std::max(f.width() + 8, 44.0), kHeight));
    return b;
}

// Rebuilds the bar's contents from scratch for one item. It sets only sizes and leaves the
// positions to layoutSubviews, which it asks for at the end. With a null item the bar is left with
// an empty title and no side views.
void UINavigationBar::showItem(UINavigationItem* item, const std::string& backTitle,
                               std::function<void()> back) {
    // Title and custom views belong to their items and may have been moved under another parent
    // meanwhile, so only those still in this bar are taken out.
    for (auto* v : {&titleView_, &left_, &right_})
        if (*v && (*v)->superview() == this)
            (*v)->removeFromSuperview();
    titleView_ = left_ = right_ = nullptr;
    backButton_ = nullptr;
    title_->setText(item ? item->title() : "");
    if (!item)
        return;
    if (item->titleView()) {
        titleView_ = item->titleView();
        addSubview(titleView_);
    }
    title_->setHidden(titleView_ != nullptr);
    // An item's own left button takes the place of the back button, and hidesBackButton counts
    // only when there is none.
    if (item->leftBarButtonItem()) {
        left_ = viewForItem(item->leftBarButtonItem());
    } else if (!backTitle.empty() && !item->hidesBackButton()) {
        backButton_ = std::make_shared<UIButton>(UIButtonType::System);
        backButton_->setTitle("\xE2\x80\xB9 " + backTitle);
        backButton_->setTitleFont(UIFont::systemFont(17));
        backButton_->setTitleColor(tint_);
        backButton_->setAccessibilityIdentifier("navigation.back");
        backButton_->setTakesEscape(true);
        backButton_->addTarget(UIControlEventTouchUpInside, [back](UIControl&) {
            if (back)
                back();
        });
        backButton_->sizeToFit();
        // Capped so that a long title cannot crowd the bar: a fitted width of 80 becomes 88, one
        // of 130 becomes 120.
        backButton_->setFrame(CGRect(0, 0, std::min(backButton_->frame().width() + 8, 120.0), kHeight));
        left_ = backButton_;
    }
    if (left_)
        addSubview(left_);
    right_ = viewForItem(item->rightBarButtonItem());
    if (right_)
        addSubview(right_);
    setNeedsLayout();
    setNeedsDisplay();
}

void UINavigationBar::layoutSubviews() {
    const CGRect b = bounds();
    // The contents sit in the bottom 44 points, below the status area: in a bar 64 high they start
    // at 20.
    const double top = b.height() - kHeight;
    auto centreY = [&](const std::shared_ptr<UIView>& v) {
        return top + (kHeight - v->frame().height()) / 2;
    };
    // With no item on a side, that side still keeps a margin of 8.
    double leftEdge = 8, rightEdge = b.width() - 8;
    if (left_) {
        left_->setFrame(CGRect(8, centreY(left_), left_->frame().width(), left_->frame().height()));
        leftEdge = left_->frame().maxX();
    }
    if (right_) {
        right_->setFrame(CGRect(b.width() - 8 - right_->frame().width(), centreY(right_),
                                right_->frame().width(), right_->frame().height()));
        rightEdge = right_->frame().minX();
    }
    // The title is centred on the bar, narrowed to stay clear of the items.
    const double side = std::max(leftEdge, b.width() - rightEdge) + 4;
    // The wider side is reserved on both sides to keep the title centred. In a bar 320 wide with a
    // left item of 60 and no right one, the left edge is 68, the side 72 and the title's width
    // 176. Wide items can use up all the room, hence the floor of 0.
    const double width = std::max(0.0, b.width() - 2 * side);
    if (titleView_) {
        const CGRect f = titleView_->frame();
        titleView_->setFrame(CGRect((b.width() - f.width()) / 2, centreY(titleView_), f.width(), f.height()));
    }
    title_->setFrame(CGRect(side, top, width, kHeight));
}

void UINavigationBar::drawRect(cairo_t* cr, const CGRect& rect) {
    setSourceColor(cr, barTint_);
    cairo_rectangle(cr, 0, 0, rect.width(), rect.height());
    cairo_fill(cr);
    if (shadow_.alpha > 0) {
        setSourceColor(cr, shadow_);
        // The line lies inside the bar, on its last half point, so it adds nothing to the height.
        cairo_rectangle(cr, 0, rect.height() - 0.5, rect.width(), 0.5);
        cairo_fill(cr);
    }
}

// ---- navigation controller ----

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) {
    if (root) {
        addChildViewController(root);
        stack_.push_back(root);
    }
}

UINavigationController::~UINavigationController() {
    // Pages may outlive their navigation controller.
    for (auto& c : stack_)
        c->navigationItem().onChange = nullptr;
}

void UINavigationController::loadView() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto v = std::make_shared<LayoutView>([this] { layout(); });
    v->setFrame(UIScreen::mainScreen().bounds());
    setView(v);
    bar_ = std::make_shared<UINavigationBar>();
    // The bar goes in first; page views are then inserted at index 0, which keeps them beneath it.
    v->addSubview(bar_);
    if (auto top = topViewController()) {
        shown_ = top->view();
        v->insertSubview(shown_, 0);
    }
    // The constructor does not connect its root's item to the bar, so that happens here. Pages
    // pushed earlier are simply connected again.
    for (auto& c : stack_) {
        c->navigationItem().onChange = [this] { refreshBar(); };
    }
    refreshBar();
}

UINavigationBar& UINavigationController::navigationBar() {
    // Called for its side effect: bar_ exists only once loadView has run.
    view();
    return *bar_;
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (auto p = presentedViewController())
        return p;
    return top;
}

CGRect UINavigationController::contentFrame() {
    return view()->bounds();
}

// The page gets the whole bounds and runs on beneath the bar. The bar covers the status area plus
// its own 44 points, so an inset of 20 makes it 64 high.
void UINavigationController::layout() {
    auto v = viewIfLoaded();
    if (!v)
        return;
    const CGRect b = v->bounds();
    const double top = topInset(*v);
    bar_->setFrame(CGRect(0, 0, b.width(), top + UINavigationBar::kHeight));
    bar_->setHidden(barHidden_);
    if (shown_)
        shown_->setFrame(CGRect(0, 0, b.width(), b.height()));
}

// Gives the bar the top page's item and a back title taken from the page below. On the root the
// back title stays empty, which showItem takes as no back button.
void UINavigationController::refreshBar() {
    if (!bar_)
        return;
    auto top = topViewController();
    std::string back;
    if (stack_.size() > 1) {
        back = stack_[stack_.size() - 2]->navigationItem().title();
        // The limit is counted in bytes, so a title in a script that needs several bytes per
        // character reaches it with fewer than 24 characters.
        if (back.empty() || back.size() > 24)
            back = "Back";
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    bar_->showItem(top ? &top->navigationItem() : nullptr, back, [weak] {
        // A tap goes through the virtual pop, so a subclass that overrides popViewController sees
        // it too.
        if (auto me = std::dynamic_pointer_cast<UINavigationController>(weak.lock()))
            me->popViewController(true);
    });
}

// The pages of one push or pop, ended once: by the animation's completion,
// or earlier by the next transition or by the container's own appearance.
struct UINavigationController::Transition {
    // Held weakly, because the animation's completion keeps this object until it runs and should
    // not keep a popped page alive that long.
    std::weak_ptr<UIViewController> from, to;
    bool animated;
    bool ended = false;
    void end() {
        if (ended)
            return;
        // Set before the pages are told, so that a page which starts another transition from its
        // news cannot end this one a second time.
        ended = true;
        if (auto f = from.lock())
            f->endAppearance(false, animated);
        if (auto t = to.lock())
            t->endAppearance(true, animated);
    }
};

// A completion that came after its pages had begun the next transition
// would end that one in their place: a page that started appearing again
// was marked gone, and its next will-disappear was then never sent (the
// account page's bar stayed hidden over the page it pushed). So a
// transition still under way ends before another begins.
void UINavigationController::finishTransition() {
    // The move empties transition_ before any page is told, so a nested call from a page finds
    // nothing left to finish.
    if (auto t = std::move(transition_))
        t->end();
}

// Brings the view in line with a stack that has already been changed: `from` is the former top,
// and the new one is read from stack_. Callers must therefore note the old top first and change
// the stack before calling. Until the view is loaded nothing is done here, since loadView picks up
// the top page itself.
void UINavigationController::show(const std::shared_ptr<UIViewController>& from, bool animated) {
    auto to = topViewController();
    if (!isViewLoaded())
        return;
    // Pages hear about appearance only while the container itself is in a window and appeared or
    // appearing; otherwise its own viewWillAppear tells the top page later.
    const bool onScreen = view()->window() != nullptr && isAppearedOrAppearing();
    if (from == to)
        return;
    // Has to come before the begin calls below, or the late end of the former transition would
    // close the appearances begun here.
    finishTransition();
    if (onScreen) {
        if (from)
            from->beginAppearance(false, animated);
        if (to)
            to->beginAppearance(true, animated);
    }
    if (shown_)
        shown_->removeFromSuperview();
    shown_ = to ? to->view() : nullptr;
    if (shown_) {
        view()->insertSubview(shown_, 0);
        shown_->setFrame(view()->bounds());
        // Lays the page out now, so its subviews have their places before the did-appear news.
        shown_->layoutIfNeeded();
    }
    refreshBar();
    // The tab bar's visibility depends on the pages in this stack, so it is worked out again after
    // each change of page.
    if (auto* tab = tabBarController())
        tab->updateBarVisibility();
    if (!onScreen)
        return;
    auto t = std::make_shared<Transition>(Transition{from, to, animated});
    // Stored so that finishTransition can end it early; the completion holds its own reference,
    // and the ended flag makes whichever comes second do nothing.
    transition_ = t;
    // The animation block is empty because the views are already swapped; it only delays the
    // second half of the news, by 0.3 seconds when animated.
    UIView::animate(
        animated ? 0.3 : 0, [] {}, [t](bool) { t->end(); });
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller,
                                                bool animated) {
    // A controller can be on the stack only once; pushing null or one already there changes
    // nothing.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end())
        return;
    // Taken before the push, as show needs the page being covered.
    auto from = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    controller->navigationItem().onChange = [this] { refreshBar(); };
    show(from, animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
    if (stack_.size() < 2)
        return nullptr;
    // This reference keeps the page alive through show and hands it to the caller after the stack
    // has let go of it.
    auto from = stack_.back();
    stack_.pop_back();
    from->navigationItem().onChange = nullptr;
    from->removeFromParentViewController();
    show(from, animated);
    return from;
}

// Removes everything above the target in one transition from the old top. With A, B, C, D on the
// stack and B as target, it returns C, D in stack order and shows B; C gets no appearance news. An
// unknown target, or one already on top, returns an empty list and changes nothing.
std::vector<std::shared_ptr<UIViewController>>
UINavigationController::popToViewController(const UIViewController* target, bool animated) {
    std::vector<std::shared_ptr<UIViewController>> popped;
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == target; });
    if (it == stack_.end())
        return popped;
    auto from = topViewController();
    // Copied before the erase, which would otherwise drop the stack's references to these pages.
    popped.assign(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    for (auto& c : popped) {
        c->navigationItem().onChange = nullptr;
        c->removeFromParentViewController();
    }
    if (!popped.empty())
        show(from, animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>>
UINavigationController::popToRootViewController(bool animated) {
    if (stack_.empty())
        return {};
    return popToViewController(stack_.front().get(), animated);
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                bool animated) {
    // Noted before the stack is emptied, so that show can tell the old top it is going.
    auto from = topViewController();
    for (auto& c : stack_) {
        c->navigationItem().onChange = nullptr;
        c->removeFromParentViewController();
    }
    stack_.clear();
    for (auto& c : controllers) {
        // Nulls are skipped, and of a controller listed twice only the first place counts.
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end())
            continue;
        addChildViewController(c);
        stack_.push_back(c);
        c->navigationItem().onChange = [this] { refreshBar(); };
    }
    show(from, animated);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_)
        bar_->setHidden(hidden);
}

void UINavigationController::viewWillAppear(bool animated) {
    // Ends a push or pop still under way before the container's own appearance reaches the top
    // page, so the two sets of news do not mix.
    finishTransition();
    if (auto t = topViewController())
        t->beginAppearance(true, animated);
}
void UINavigationController::viewDidAppear(bool animated) {
    if (auto t = topViewController())
        t->endAppearance(true, animated);
}
void UINavigationController::viewWillDisappear(bool animated) {
    finishTransition();
    if (auto t = topViewController())
        t->beginAppearance(false, animated);
}
void UINavigationController::viewDidDisappear(bool animated) {
    if (auto t = topViewController())
        t->endAppearance(false, animated);
}

bool UINavigationController::shouldAutorotate() {
    auto t = topViewController();
    return t ? t->shouldAutorotate() : true;
}

// The page on top decides; an empty stack falls back to the base class's answer.
unsigned UINavigationController::supportedInterfaceOrientations() {
    auto t = topViewController();
    return t ? t->supportedInterfaceOrientations() : UIViewController::supportedInterfaceOrientations();
}

// ---- tab bar ----

UITabBar::UITabBar() {
    setBackgroundColor(UIColor::rgb(0.97, 0.97, 0.97));
}

void UITabBar::setTintColor(const UIColor& c) {
    tint_ = c;
}

void UITabBar::setUnselectedItemTintColor(const UIColor& c) {
    unselected_ = c;
}

// Replaces all buttons with new ones, so a change of selection or title means calling this again.
// The item pointers are read only during the call and must not be null; the buttons keep just
// their index and a copy of the callback.
void UITabBar::setItems(const std::vector<UITabBarItem*>& items, std::size_t selected,
                        std::function<void(std::size_t)> tapped) {
    for (auto& b : buttons_)
        b->removeFromSuperview();
    buttons_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto b = std::make_shared<UIButton>();
        b->setTitle(items[i]->title);
        b->setTitleFont(UIFont::systemFont(11));
        // A selected item without a selected image falls back to its ordinary one.
        const auto& img =
            i == selected && items[i]->selectedImage ? items[i]->selectedImage : items[i]->image;
        if (img)
            b->setImage(img);
        b->setTitleColor(i == selected ? tint_ : unselected_);
        b->setSelected(i == selected);
        b->addTarget(UIControlEventTouchUpInside, [tapped, i](UIControl&) {
            if (tapped)
                tapped(i);
        });
        addSubview(b);
        buttons_.push_back(b);
    }
    setNeedsLayout();
}

void UITabBar::layoutSubviews() {
    const CGRect b = bounds();
    if (buttons_.empty())
        return;
    // Equal shares: five buttons in 320 points are 64 wide, and the third starts at 128. The empty
    // case returned above, which avoids a division by zero.
    const double w = b.width() / static_cast<double>(buttons_.size());
    // The buttons keep to the top 49 points, so in a bar made 83 high by a bottom inset of 34 the
    // lowest 34 stay free.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame(CGRect(w * static_cast<double>(i), 0, w, std::min(b.height(), kHeight)));
}

void UITabBar::drawRect(cairo_t* cr, const CGRect& rect) {
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
    cairo_rectangle(cr, 0, 0, rect.width(), 0.5);
    cairo_fill(cr);
}

// ---- tab bar controller ----

void UITabBarController::loadView() {
    auto v = std::make_shared<LayoutView>([this] { layout(); });
    v->setFrame(UIScreen::mainScreen().bounds());
    setView(v);
    bar_ = std::make_shared<UITabBar>();
    v->addSubview(bar_);
    // Only the selected page's view is put in place; the others join when select switches to them.
    if (auto page = selectedViewController())
        v->insertSubview(page->view(), 0);
    refreshBar();
}

UITabBar& UITabBarController::tabBar() {
    view();
    return *bar_;
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
    // The range check also covers an empty list, where selected_ is 0 and there is no page.
    return selected_ < pages_.size() ? pages_[selected_] : nullptr;
}

void UITabBarController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
    auto old = selectedViewController();
    const bool onScreen = isViewLoaded() && view()->window() && isAppearedOrAppearing();
    for (auto& c : pages_) {
        // A page view that has since moved to another parent is left where it is.
        if (auto v = c->viewIfLoaded(); v && v->superview() == viewIfLoaded().get())
            v->removeFromSuperview();
        c->removeFromParentViewController();
    }
    pages_.clear();
    for (auto& c : controllers)
        if (c) {
            addChildViewController(c);
            pages_.push_back(c);
        }
    selected_ = 0;
    auto now = selectedViewController();
    if (onScreen && old && old != now) {
        old->beginAppearance(false, false);
        old->endAppearance(false, false);
    }
    if (isViewLoaded() && now) {
        view()->insertSubview(now->view(), 0);
        if (onScreen) {
            now->beginAppearance(true, false);
            now->endAppearance(true, false);
        }
    }
    refreshBar();
    if (isViewLoaded())
        view()->setNeedsLayout();
}

void UITabBarController::setSelectedIndex(std::size_t index) {
    select(index, false);
}

// Shared by taps and setSelectedIndex. Only a tap asks shouldSelectViewController and reports to
// didSelectViewController; a change made in code does neither.
void UITabBarController::select(std::size_t index, bool fromTap) {
    if (index >= pages_.size())
        return;
    auto to = pages_[index];
    if (fromTap && shouldSelectViewController && !shouldSelectViewController(*to))
        return;
    auto from = selectedViewController();
    if (from != to) {
        const bool onScreen = isViewLoaded() && view()->window() && isAppearedOrAppearing();
        // The order is fixed: will-disappear, will-appear, the swap of views, did-disappear,
        // did-appear. Both halves go out here, as a tab change has no animation to wait for.
        if (onScreen && from)
            from->beginAppearance(false, false);
        if (onScreen)
            to->beginAppearance(true, false);
        if (from)
            if (auto v = from->viewIfLoaded())
                v->removeFromSuperview();
        selected_ = index;
        if (isViewLoaded()) {
            view()->insertSubview(to->view(), 0);
            // Gives the new page its frame and settles the bar's visibility before the page hears
            // that it has appeared.
            layout();
        }
        if (onScreen && from)
            from->endAppearance(false, false);
        if (onScreen)
            to->endAppearance(true, false);
        refreshBar();
    }
    // Outside the comparison above, so tapping the tab already selected is reported as well.
    if (fromTap && didSelectViewController)
        didSelectViewController(*to);
}

void UITabBarController::refreshBar() {
    if (!bar_)
        return;
    // The items live in the page controllers, which pages_ keeps alive while setItems reads the
    // pointers.
    std::vector<UITabBarItem*> items;
    for (auto& c : pages_)
        items.push_back(&c->tabBarItem());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    bar_->setItems(items, selected_, [weak](std::size_t i) {
        if (auto me = std::dynamic_pointer_cast<UITabBarController>(weak.lock()))
            me->select(i, true);
    });
}

void UITabBarController::updateBarVisibility() {
    layout();
}

void UITabBarController::layout() {
    auto v = viewIfLoaded();
    if (!v || !bar_)
        return;
    const CGRect b = v->bounds();
    // With a bottom inset of 34 the bar is 83 high, and in a view 800 high it starts at 717.
    const double h = UITabBar::kHeight + v->safeAreaInsets().bottom;
    bar_->setFrame(CGRect(0, b.height() - h, b.width(), h));
    bool hide = false;
    auto page = selectedViewController();
    if (auto* nav = dynamic_cast<UINavigationController*>(page.get())) {
        const auto& stack = nav->viewControllers();
        // Starts at 1 because the root was not pushed, so its flag does not count. One flagged
        // page is enough: the bar stays hidden for pages pushed on top of it, until it is popped.
        for (std::size_t i = 1; i < stack.size(); ++i)
            hide = hide || stack[i]->hidesBottomBarWhenPushed();
    }
    bar_->setHidden(hide);
    if (page)
        if (auto pv = page->viewIfLoaded())
            pv->setFrame(b);
}

// This and the three methods below pass the container's appearance to the selected page only;
// pages behind other tabs hear nothing.
void UITabBarController::viewWillAppear(bool animated) {
    if (auto p = selectedViewController())
        p->beginAppearance(true, animated);
}
void UITabBarController::viewDidAppear(bool animated) {
    if (auto p = selectedViewController())
        p->endAppearance(true, animated);
}
void UITabBarController::viewWillDisappear(bool animated) {
    if (auto p = selectedViewController())
        p->beginAppearance(false, animated);
}
void UITabBarController::viewDidDisappear(bool animated) {
    if (auto p = selectedViewController())
        p->endAppearance(false, animated);
}

} // namespace platform
