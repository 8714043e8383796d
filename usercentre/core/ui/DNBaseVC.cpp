/*
 * Builds the SDK's pages and the two navigation controllers that carry them. A DNBaseVC makes its
 * own view and back item, and its back button ends in popAction, which picks between popping and
 * dismissing. DNNavigationController prepares each page above the root before handing it to the
 * base push, while DNBaseNav leaves pushes alone and adds a swipe on request. Handlers that need a
 * navigation controller hold it weakly, because the controller itself owns the views and
 * recognizers they hang on.
 */
#include "usercentre/core/ui/DNBaseVC.h"

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/ui/DNCategories.h"

using namespace platform;

namespace {

// A touch that reaches this view ends editing in whatever field below it has the focus; the later
// touch phases do nothing.
class DNBaseView : public UIView, public UITouchResponder {
public:
    using UIView::UIView;
    void touchesBegan(const UITouchSet&, const UIEvent&) override { endEditing(true); }
    void touchesMoved(const UITouchSet&, const UIEvent&) override {}
    void touchesEnded(const UITouchSet&, const UIEvent&) override {}
    void touchesCancelled(const UITouchSet&, const UIEvent&) override {}
};

} // namespace

void DNBaseVC::loadView() {
    auto view = std::make_shared<DNBaseView>(UIScreen::mainScreen().bounds());
    view->setBackgroundColor(UIColor::whiteColor());
    setView(view);
}

void DNBaseVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    createLeftItem();
}

void DNBaseVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // A fresh label each time; it becomes the title view at the next setTitle.
    titlelable = std::make_shared<UILabel>(CGRect(0, 0, 95, 30));
    titlelable->setTextAlignment(NSTextAlignment::Center);
    titlelable->setFont(UIFont::boldSystemFont(20));
    titlelable->setTextColor(UIColor::black());
}

void DNBaseVC::setTitle(const std::string& title) {
    UIViewController::setTitle(title);
    // Covers a title set before the first viewWillAppear, when no label has been made yet.
    if (!titlelable) {
        titlelable = std::make_shared<UILabel>(CGRect(0, 0, 95, 30));
        titlelable->setTextAlignment(NSTextAlignment::Center);
        titlelable->setFont(UIFont::boldSystemFont(20));
    }
    titlelable->setText(title);
    navigationItem().setTitleView(titlelable);
}

void DNBaseVC::SetBarTitleViewWithTitle(const std::string& title, std::shared_ptr<UIImage> image) {
    // The screen's width and the standard bar height stand in when the page is not in a navigation
    // controller yet.
    double barWidth = UIScreen::mainScreen().bounds().size.width, barHeight = UINavigationBar::kHeight;
    if (auto* nav = navigationController()) {
        barWidth = nav->navigationBar().bounds().size.width;
        barHeight = nav->navigationBar().bounds().size.height;
    }
    auto container = std::make_shared<UIView>(CGRect(0, 0, 120, 30));
    container->setBackgroundColor(UIColor::clear());
    // popAction removes a title view only if it carries this tag, so a plain titlelable stays in
    // place.
    container->setTag(kTitleViewTag);
    container->setCenter({barWidth / 2, barHeight / 2});
    auto label = std::make_shared<UILabel>(CGRect(25, 0, 95, 30));
    label->setText(title);
    label->setFont(UIFont::boldSystemFont(20));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setTextColor(UIColor::black());
    auto icon = std::make_shared<UIImageView>(CGRect(0, 0, 20, 20));
    icon->setImage(std::move(image));
    // The label is 30 high, so its centre lies at 15, and the smaller icon is lined up with that.
    ViewExtension::setCenterY(*icon, label->center().y);
    container->addSubview(label);
    container->addSubview(icon);
    navigationItem().setTitleView(container);
}

void DNBaseVC::hiddenNavBar(bool hidden) {
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(hidden, false);
}

void DNBaseVC::createLeftItem() {
    auto container = std::make_shared<UIView>(CGRect(15, 0, 70, 30));
    auto button = std::make_shared<UIButton>(CGRect(0, 2, 30, 25));
    button->setImage(DNColor::sdkImageNamed("DN_nav_back"));
    button->setAccessibilityIdentifier("DN_nav_back");
    button->setTakesEscape(true);
    // popAction is virtual, so a subclass that overrides it also changes what this button does.
    button->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNBaseVC& self, UIControl&) { self.popAction(); }));
    container->addSubview(button);
    navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(container));
}

// Puts an item around an empty view in the slot instead of clearing it. popAction uses this too.
void DNBaseVC::hiddenLeftBtn() {
    navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(std::make_shared<UIView>()));
}

// Takes off the back item and the tagged title view first, then leaves in one of three ways:
// without a navigation controller the page dismisses itself, as the only page it dismisses the
// whole controller, and otherwise it is popped.
void DNBaseVC::popAction() {
    hiddenLeftBtn();
    if (auto tv = navigationItem().titleView(); tv && tv->tag() == kTitleViewTag)
        navigationItem().setTitleView(nullptr);
    auto* nav = navigationController();
    if (!nav) {
        dismissViewController(true);
        return;
    }
    if (nav->viewControllers().size() == 1)
        nav->dismissViewController(true);
    else
        nav->popViewController(true);
}

bool DNBaseVC::textFieldShouldChangeCharacters(UITextField& field, NSRange, const std::string& replacement) {
    // Only a replacement that is exactly one line break counts as the return key; a longer text
    // containing one is let through.
    if (replacement == "\n") {
        field.resignFirstResponder();
        return false;
    }
    return true;
}

std::shared_ptr<DNNavigationController>
DNNavigationController::withRoot(std::shared_ptr<UIViewController> root) {
    auto nav = std::make_shared<DNNavigationController>();
    // Goes through the override below while the stack is still empty, so the root gets no back
    // button and keeps the tab bar.
    nav->pushViewController(root, false);
    return nav;
}

void DNNavigationController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    navigationBar().setTitleColor(UIColor::black());
    navigationBar().setShadowColor(HexExtention::colorWithHexString("#f0f0f0"));
    navigationBar().setBarTintColor(UIColor::whiteColor());
}

void DNNavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool) {
    if (!controller)
        return;
    // Must be tested before the base push, since afterwards the stack is never empty and the root
    // would be treated like a pushed page. The flag set here is also what DNBarsFillView reads to
    // decide whether the tab bar takes up room.
    if (!viewControllers().empty()) {
        addbackBtn(*controller);
        controller->setHidesBottomBarWhenPushed(true);
    }
    UINavigationController::pushViewController(controller, true);
}

// If the page is a DNBaseVC whose view loads after this, its createLeftItem replaces this button,
// and going back then runs popAction instead of backBtnClick.
void DNNavigationController::addbackBtn(UIViewController& controller) {
    auto button = std::make_shared<UIButton>(CGRect(0, 0, 25, 25));
    button->setImage(DNColor::sdkImageNamed("DN_nav_back.png"));
    button->setAccessibilityIdentifier("DN_nav_back");
    button->setTakesEscape(true);
    // weak_from_this works only when a shared_ptr owns the controller, as withRoot arranges. A
    // strong pointer would form a cycle through page, item, button and handler.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(UIControlEventTouchUpInside,
                      guarded<DNNavigationController>(
                          weak, [](DNNavigationController& self, UIControl&) { self.backBtnClick(); }));
    controller.navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(button));
}

void DNNavigationController::backBtnClick() {
    popViewController(true);
}

std::shared_ptr<DNBaseNav> DNBaseNav::withRoot(std::shared_ptr<UIViewController> root) {
    auto nav = std::make_shared<DNBaseNav>();
    // This class does not override the push, so neither a back button nor the tab bar flag is
    // added here.
    nav->pushViewController(root, false);
    return nav;
}

void DNBaseNav::viewDidLoad() {
    UINavigationController::viewDidLoad();
    navigationBar().setTintColor(UIColor::black());
    navigationBar().setBarTintColor(UIColor::whiteColor());
}

void DNBaseNav::overrideGesture() {
    // A second call returns here, so one swipe cannot be handled by two recognizers.
    if (swipe_)
        return;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    swipe_ = std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& g) {
        auto self = std::dynamic_pointer_cast<DNBaseNav>(weak.lock());
        // Acts only when the finger lifts, so the distance tested is that of the finished swipe.
        // On a page 390 wide it must exceed 130; a swipe to the left is negative and never passes.
        if (!self || g.state() != UIGestureRecognizerState::Ended)
            return;
        auto& pan = static_cast<UIPanGestureRecognizer&>(g);
        // A swipe of a third of the page to the right goes back.
        if (pan.translationInView(self->view().get()).x > self->view()->bounds().size.width / 3) {
            // Raised just for the duration of the pop call; gestureRecognizerShouldBegin refuses a
            // new swipe while it is set.
            self->transitioning_ = true;
            self->popViewController(true);
            self->transitioning_ = false;
        }
    });
    // Touches still reach the page's own controls while the pan is being followed.
    swipe_->setCancelsTouchesInView(false);
    swipe_->shouldBegin = [weak](UIGestureRecognizer&) {
        auto self = std::dynamic_pointer_cast<DNBaseNav>(weak.lock());
        // Once the controller is gone the answer is false, and no swipe begins.
        return self && self->gestureRecognizerShouldBegin();
    };
    view()->addGestureRecognizer(swipe_);
}

bool DNBaseNav::gestureRecognizerShouldBegin() const {
    if (viewControllers().size() == 1)
        return false;
    return !transitioning_;
}

// With an empty stack there is no top page, and the base class answers instead.
// supportedInterfaceOrientations follows the same rule, so both answers come from the same page.
bool DNBaseNav::shouldAutorotate() {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : UINavigationController::shouldAutorotate();
}

unsigned DNBaseNav::supportedInterfaceOrientations() {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations()
               : UINavigationController::supportedInterfaceOrientations();
}
