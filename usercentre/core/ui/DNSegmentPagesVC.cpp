/*
 * Keeps a strip of tab buttons and a paging scroll view in step. A tap selects the button and
 * scrolls to its page with animation; a swipe ends in scrollViewDidEndDecelerating, which selects
 * the matching button. Both ways pass through scrollViewDidEndScrollingAnimation, which loads and
 * places a child's view the first time its page comes to rest. The button tags tie the two sides
 * together: tag minus kFirstTag is the page index.
 */
#include "usercentre/core/ui/DNSegmentPagesVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/HVNHelperBtn.h"

#include <cmath>

using namespace platform;

namespace {

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

} // namespace

// Without a key window the answer is false, so layout done before there is one uses the sizes for
// screens without a bottom inset.
bool DNPage::hasBottomSafeArea() {
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    return key && key->safeAreaInsets().bottom > 0;
}

DNSegmentPagesVC::DNSegmentPagesVC(std::string title, std::vector<std::string> tabTitles, std::string name,
                                   double stripWidth)
    : title_(std::move(title)), tabTitles_(std::move(tabTitles)), name_(std::move(name)),
      stripWidth_(stripWidth) {}

void DNSegmentPagesVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    _initUI();
}

std::shared_ptr<UIButton> DNSegmentPagesVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 25, 25));
        backBtn_->setImage(DNColor::sdkImageNamed("DN_nav_back.png"));
        backBtn_->setAccessibilityIdentifier("DN_nav_back");
        backBtn_->setTakesEscape(true);
        backBtn_->addTarget(UIControlEventTouchUpInside,
                            guarded(this, [](DNSegmentPagesVC& s, UIControl&) { s.goBack(); }));
    }
    return backBtn_;
}

void DNSegmentPagesVC::_initUI() {
    setTitle(title_);
    navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(backBtn()));
    view()->setBackgroundColor(hex("#F9F9F9"));
    view()->addSubview(topView());
    // The children must be added before scrollView() is built, because building it puts the first
    // child's view on screen.
    addVcs();
    view()->addSubview(scrollView());
}

// Builds the strip once, centred in the view. A view 375 wide with no fixed strip width gets a
// strip of 311, and three tabs then take about 103.7 each.
std::shared_ptr<UIView> DNSegmentPagesVC::topView() {
    if (topView_)
        return topView_;
    const double vw = view()->bounds().width();
    const double y = DNPage::hasBottomSafeArea() ? 109 : 85;
    const double w = stripWidth_ > 0 ? stripWidth_ : vw - 64;
    topView_ = std::make_shared<UIView>(CGRect(0, y, w, 36));
    topView_->setCenter({vw / 2, topView_->center().y});
    topView_->setBackgroundColor(UIColor::whiteColor());
    topView_->setBorder(1, hex("6137E7"));
    topView_->setCornerRadius(18);
    topView_->setClipsToBounds(true);
    topView_->setAccessibilityIdentifier(name_ + "_tabs");
    const int count = static_cast<int>(tabTitles_.size());
    // The check avoids dividing by zero when there are no tabs.
    const double bw = count > 0 ? w / count : w;
    for (int i = 0; i < count; ++i) {
        auto b = std::make_shared<UIButton>(CGRect(bw * i, 0, bw, 36));
        b->setTag(kFirstTag + i);
        b->setTitle(tabTitles_[static_cast<std::size_t>(i)]);
        b->setTitleFont(UIFont::systemFont(14));
        b->setTitleColor(hex("#333333"));
        b->setTitleColor(UIColor::whiteColor(), UIControlStateSelected);
        b->setBackgroundImage(DNColor::imageWithColor(UIColor::whiteColor()));
        b->setBackgroundImage(DNColor::imageWithColor(hex("6137E7")), UIControlStateSelected);
        b->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSegmentPagesVC& s, UIControl& c) {
                         s.doBtnClick(static_cast<UIButton&>(c));
                     }));
        // The first button is selected directly. Going through doBtnClick would build the paging
        // area before addVcs has added any child.
        if (i == 0) {
            b->setSelected(true);
            nowBtn = b;
        }
        topView_->addSubview(b);
    }
    return topView_;
}

// The area runs from 21 points under the strip to the tab bar. In a view 667 high without a bottom
// inset the strip ends at 121, so the area starts at 142 and is 667 - 142 - 49 = 476 high; the
// clamp keeps it from going negative in a very small view.
std::shared_ptr<UIScrollView> DNSegmentPagesVC::scrollView() {
    if (scrollView_)
        return scrollView_;
    const CGRect b = view()->bounds();
    const double top = ViewExtension::bottom(*topView()) + 21;
    const double tabBar = DNPage::hasBottomSafeArea() ? 83 : 49;
    scrollView_ =
        std::make_shared<UIScrollView>(CGRect(0, top, b.width(), std::max(0.0, b.height() - top - tabBar)));
    scrollView_->setContentSize({static_cast<double>(tabTitles_.size()) * b.width(), 0});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBackgroundColor(UIColor::clear());
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setAccessibilityIdentifier(name_ + "_pages");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    scrollView_->didEndScrollingAnimation = guarded<DNSegmentPagesVC>(
        weak, [](DNSegmentPagesVC& self, UIScrollView& s) { self.scrollViewDidEndScrollingAnimation(s); });
    scrollView_->didEndDecelerating = guarded<DNSegmentPagesVC>(
        weak, [](DNSegmentPagesVC& self, UIScrollView& s) { self.scrollViewDidEndDecelerating(s); });
    // No scroll has ended yet, so the first page is loaded by hand.
    scrollViewDidEndScrollingAnimation(*scrollView_);
    return scrollView_;
}

void DNSegmentPagesVC::scrollViewDidEndScrollingAnimation(UIScrollView& scroll) {
    const double w = scroll.bounds().width();
    if (w <= 0)
        return;
    const double x = scroll.contentOffset().x;
    // Offset 750 at width 375 is page 2. The test below is written as a negation so that it
    // rejects NaN as well as negative values.
    const double index = std::floor(x / w);
    const auto& children = childViewControllers();
    if (!(index >= 0) || index >= static_cast<double>(children.size()))
        return;
    const auto& child = children[static_cast<std::size_t>(index)];
    // A loaded view counts as already placed, so each child is added here once. Code that touches
    // a child's view earlier would keep it from being added.
    if (child->isViewLoaded())
        return;
    auto v = child->view();
    v->setFrame(CGRect(x, 0, w, scroll.bounds().height()));
    scroll.addSubview(v);
}

void DNSegmentPagesVC::scrollViewDidEndDecelerating(UIScrollView& scroll) {
    scrollViewDidEndScrollingAnimation(scroll);
    const double w = scroll.bounds().width();
    if (w <= 0)
        return;
    // Page 2 looks for tag 12. If that button is already selected, doBtnClick returns at once.
    const int tag = static_cast<int>(std::floor(scroll.contentOffset().x / w)) + kFirstTag;
    for (const auto& sub : topView()->subviews())
        if (sub->tag() == tag)
            if (auto b = std::dynamic_pointer_cast<UIButton>(sub))
                doBtnClick(*b);
}

// Moves the selection, then scrolls; the child's view is loaded when the animation ends. nowBtn is
// weak because the strip owns the buttons.
void DNSegmentPagesVC::doBtnClick(UIButton& sender) {
    auto now = nowBtn.lock();
    if (now.get() == &sender)
        return;
    sender.setSelected(true);
    if (now)
        now->setSelected(false);
    nowBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    auto scroll = scrollView();
    scroll->setContentOffset(
        {scroll->bounds().width() * (sender.tag() - kFirstTag), scroll->contentOffset().y}, true);
}

// Dismisses the navigation controller when there is one, so the whole stack closes and not just
// this page. The completion block captures nothing, so it doesn't depend on this page still
// existing.
void DNSegmentPagesVC::goBack() {
    auto* nav = navigationController();
    UIViewController* from = nav ? static_cast<UIViewController*>(nav) : this;
    from->dismissViewController(true, [] {
        if (!ShareVale::sharedInstance().isHideSuspend())
            HVNHelperBtn::show();
    });
}
