/*
 * Keeps one floating button over the game and ties the life of a login to it. Moves of the finger
 * pass through a small drag state machine; the touch-up then either docks the button at an edge
 * or, when no drag began, hides it and presents the user centre. A repeating timer sends reports,
 * and a reply to one ends in the notice that covers the game. A logout from the user centre and a
 * login lost on the server both finish in the same cleanup, which stops the timer, removes the
 * notice and forgets the login.
 */
#include "usercentre/core/ui/HVNHelperBtn.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <cmath>
#include <mutex>

using namespace platform;

namespace {

// Returned by reference so that shared() can fill the pointer and destroyShared() can empty it;
// both hold instanceMutex() while they do.
std::shared_ptr<HVNHelperBtn>& instance() {
    static std::shared_ptr<HVNHelperBtn> button;
    return button;
}

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

HVNHelperBtn::UserCentreFactory& centreFactory() {
    static HVNHelperBtn::UserCentreFactory factory;
    return factory;
}

} // namespace

// The cover has no control of its own: it stays until stopForLogout removes it. The box is a fixed
// 300 x 300 about the centre of the frame, and the title is sized first because its x depends on
// its width: a title 90 wide starts at (300 - 90) / 2 = 105.
DNGameOverView::DNGameOverView(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::black().withAlpha(0.2));
    setAccessibilityIdentifier(HVNHelperBtn::kCoverId);
    auto box = std::make_shared<UIView>(CGRect(0, 0, 300, 300));
    box->setCenter({frame.size.width / 2, frame.size.height / 2});
    box->setBackgroundColor(UIColor::whiteColor());
    box->setCornerRadius(8);
    box->setClipsToBounds(true);
    addSubview(box);
    auto title = std::make_shared<UILabel>();
    title->setText("防沉迷提示");
    title->setFont(UIFont::systemFont(18));
    title->setTextColor(UIColor::black());
    title->sizeToFit();
    auto f = title->frame();
    title->setFrame(CGRect((300 - f.size.width) / 2, 15, f.size.width, f.size.height));
    box->addSubview(title);
    auto message = std::make_shared<UILabel>(CGRect(25, 100, 250, 100));
    message->setNumberOfLines(0);
    message->setTextAlignment(NSTextAlignment::Center);
    message->setFont(UIFont::systemFont(16));
    message->setTextColor(UIColor::redColor());
    message->setText("根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。");
    box->addSubview(message);
}

void DNSuPlainCentreVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    const CGRect b = view()->bounds();
    // The buttons belong to this controller's view, so a strong reference in their actions would
    // keep the controller alive in a cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto back = std::make_shared<UIButton>(CGRect(15, 30, 30, 25));
    back->setImage(DNColor::sdkImageNamed("DN_nav_back.png"));
    back->setAccessibilityIdentifier("DN_nav_back");
    back->setTakesEscape(true);
    back->addTarget(UIControlEventTouchUpInside, [weak](UIControl&) {
        auto self = weak.lock();
        if (!self)
            return;
        // The tap that opened this screen hid the floating button, so it comes back once the
        // dismissal is done, unless the setting keeps it hidden.
        self->dismissViewController(true, [] {
            if (!ShareVale::sharedInstance().isHideSuspend())
                HVNHelperBtn::show();
        });
    });
    view()->addSubview(back);
    auto logout = std::make_shared<UIButton>(CGRect(b.size.width / 2 - 60, b.size.height / 2 - 22, 120, 44));
    logout->setTitle("注销");
    logout->setTitleColor(UIColor::whiteColor());
    logout->setBackgroundColor(HexExtention::colorWithHexString("#4988FD"));
    logout->setCornerRadius(5);
    logout->addTarget(UIControlEventTouchUpInside,
                      guarded<DNSuPlainCentreVC>(weak, [](DNSuPlainCentreVC& self, UIControl&) {
                          // Copied first, so the block can still run whatever the dismissal does
                          // to this controller. Unlike back, logging out does not show the
                          // floating button again.
                          auto block = self.logoutBlock;
                          self.dismissViewController(true);
                          if (block)
                              block();
                      }));
    view()->addSubview(logout);
}

// Construction and setup are two steps because setup needs shared_from_this, which does not work
// inside a constructor. Setup runs with the mutex held, and the mutex is not recursive, so nothing
// in setup may call shared(), show() or hide().
std::shared_ptr<HVNHelperBtn> HVNHelperBtn::shared() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& button = instance();
    if (!button) {
        button = std::make_shared<HVNHelperBtn>();
        button->setup();
    }
    return button;
}

void HVNHelperBtn::destroyShared() {
    std::shared_ptr<HVNHelperBtn> old;
    {
        // The lock covers only taking the pointer. The timer and the view are dealt with after it
        // is released, so code they reach may call shared() without deadlock.
        std::lock_guard<std::mutex> lock(instanceMutex());
        old = std::move(instance());
    }
    if (old) {
        old->cancelTimer();
        old->removeFromSuperview();
    }
}

void HVNHelperBtn::show() {
    shared()->setHidden(false);
}

// Goes through shared(), so hiding a button that does not exist yet makes one.
void HVNHelperBtn::hide() {
    shared()->setHidden(true);
}

HVNHelperBtn::HVNHelperBtn() : UIButton(UIButtonType::Custom) {}

void HVNHelperBtn::setup() {
    UIWindow* window = HVNWindowManager::topWindow();
    const CGRect area = window ? window->bounds() : UIScreen::mainScreen().bounds();
    keyWindowWidth_ = area.size.width;
    keyWindowHeight_ = area.size.height;
    // The centre lies on the right edge: in a window 400 wide the frame runs from 370 to 430 and
    // its right half is outside. The right image inset of 30 keeps the icon in the visible half.
    setFrame(CGRect(keyWindowWidth_ - 30, 30, 60, 90));
    setAlpha(0.5);
    setImage(DNColor::sdkImageNamed("dn_suIcon_right.png"));
    setContentMode(UIViewContentMode::ScaleAspectFit);
    setImageEdgeInsets({0, 0, 0, 30});
    setAccessibilityIdentifier(kButtonId);
    if (window)
        window->addSubview(shared_from_this());
    status_ = 0;
    addTarget(UIControlEventTouchUpInside,
              guarded(this, [](HVNHelperBtn& self, UIControl&) { self.endDo(); }));
    recordScreenStatus();
}

void HVNHelperBtn::setStatus(int status) {
    status_ = status;
    moveWhenTouchToChangesStatus();
}

// The flag is 1 when the area is taller than wide and 0 otherwise, a square included. It decides
// in startAnimation how the button rests at the left and top edges.
void HVNHelperBtn::recordScreenStatus() {
    screenFlag_ = keyWindowHeight_ > keyWindowWidth_ ? 1 : 0;
    moveWhenTouchToChangesStatus();
}

// Acts only in status 1, where the button stands free of the edges, and brings a centre lying on
// an edge 60 inwards: with a width of 400, x = 400 becomes 340. Exact comparison works for the
// edge positions startAnimation writes, as they are the same stored values. A docked button has
// status 0 and is left alone.
void HVNHelperBtn::moveWhenTouchToChangesStatus() {
    if (status_ != 1)
        return;
    CGPoint c = center();
    const double W = keyWindowWidth_, H = keyWindowHeight_;
    if (c.x == 0)
        c.x = 60;
    else if (c.x == W)
        c.x = W - 60;
    if (c.y == H)
        c.y = H - 60;
    else if (c.y == 0)
        c.y = 60;
    if (!(c == center()))
        starMoveToCenter(c);
}

void HVNHelperBtn::starMoveToCenter(CGPoint target) {
    const CGPoint from = center();
    const double distance = std::hypot(target.x - from.x, target.y - from.y);
    std::weak_ptr<UIView> weak = weak_from_this();
    // The speed is constant at 600 points a second, so a move of 180 across and 240 down, 300 in
    // all, takes half a second.
    UIView::animate(distance / 600, [weak, target] {
        if (auto self = weak.lock())
            self->setCenter(target);
    });
}

// touchCount_ holds the stage of the gesture: 0 before the first move, 1 while waiting for enough
// distance, 2 while dragging. The distance is taken from the button's centre, not from where the
// finger came down: with the centre at x = 400, a finger level with it at 380 is still a tap, and
// at 365 it starts a drag. endDo sets the stage back to 0.
void HVNHelperBtn::touchesMoved(const UITouchSet& touches, const UIEvent& event) {
    UIButton::touchesMoved(touches, event);
    if (touches.empty() || !superview())
        return;
    const auto& touch = touches.front();
    const CGPoint p = touch->locationInView(superview());
    if (touchCount_ == 0) {
        touchCount_ = 1;
        return;
    }
    if (touchCount_ == 1) {
        const CGPoint c = center();
        if (std::hypot(p.x - c.x, p.y - c.y) < 30)
            return;
        touchCount_ = 2;
    }
    if (touch->view() != this)
        return;
    // An alpha of exactly 0.5 marks the docked look. Moving to 0.51 lets the icon and insets be
    // swapped once per undocking instead of on every move.
    if (alpha() == 0.5) {
        setAlpha(0.51);
        setImage(DNColor::sdkImageNamed("dn_suIcon_center.png"));
        setImageEdgeInsets({});
    }
    isMoving_ = true;
    btnAnimations_ = 4;
    starMoveToCenter(p);
}

void HVNHelperBtn::endDo() {
    touchCount_ = 0;
    recordScreenStatus();
    // isMoving_ is set only once a drag has passed the distance test, so a slightly shaky tap
    // still opens the user centre.
    if (isMoving_) {
        isMoving_ = false;
        btnAnimations_ = checkingDirection();
        startAnimation(btnAnimations_);
    } else {
        doShowHelperVC();
    }
}

// Returns the edge to dock at: 0 left, 1 top, 2 right, 3 bottom, 4 none near. In a corner the
// nearer edge wins and a tie goes to the side. In a 400 x 800 area a centre at (370, 20) is 30
// from the right and 20 from the top, which gives 1; (350, 400) gives 2 and (200, 400) gives 4.
int HVNHelperBtn::checkingDirection() const {
    const double cx = center().x, cy = center().y;
    const double right = keyWindowWidth_ - cx, bottom = keyWindowHeight_ - cy;
    if (right <= 60) {
        if (bottom < right)
            return 3;
        if (cy < right)
            return 1;
        return 2;
    }
    if (cx <= 60) {
        if (cy < cx)
            return 1;
        if (cx > bottom)
            return 3;
        return 0;
    }
    if (bottom < 60)
        return 3;
    if (cy < 60)
        return 1;
    return 4;
}

void HVNHelperBtn::startAnimation(int direction) {
    if (direction == 4) {
        setStatus(1);
        return;
    }
    // Status 0 comes before the move, or a later setStatus or recordScreenStatus would pull the
    // button off the edge again. The branches that stop 60 short of an edge go back to status 1
    // after placing the centre.
    setStatus(0);
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animate(0.1, [weak, direction] {
        auto self = std::static_pointer_cast<HVNHelperBtn>(weak.lock());
        if (!self)
            return;
        CGPoint c = self->center();
        switch (direction) {
        case 0: {
            UIWindow* key = UIApplication::sharedApplication().keyWindow();
            if (key && key->safeAreaInsets().bottom > 0 && self->screenFlag_ == 0) {
                // Clear of the rounded corner and the home indicator.
                c.x = 60;
                self->setCenter(c);
                self->setStatus(1);
            } else {
                c.x = 0;
                self->setCenter(c);
                // Mirror of the right edge: the left inset moves the icon into the half that stays
                // on screen.
                self->setImageEdgeInsets({0, 30, 0, 0});
                self->setImage(DNColor::sdkImageNamed("dn_suIcon_left.png"));
                self->setAlpha(0.5);
            }
            break;
        }
        case 1:
            // In an upright area the button stops at y = 60 and counts as free; otherwise its
            // centre goes onto the top edge. Top and bottom keep the centre icon and its alpha, as
            // only the side edges have half icons.
            if (self->screenFlag_ == 1) {
                c.y = 60;
                self->setCenter(c);
                self->btnAnimations_ = 4;
                self->setStatus(1);
            } else {
                c.y = 0;
                self->setCenter(c);
            }
            break;
        case 2:
            c.x = self->keyWindowWidth_;
            self->setCenter(c);
            self->setAlpha(0.5);
            self->setImage(DNColor::sdkImageNamed("dn_suIcon_right.png"));
            self->setImageEdgeInsets({0, 0, 0, 30});
            break;
        case 3:
            c.y = self->keyWindowHeight_;
            self->setCenter(c);
            break;
        default:
            break;
        }
    });
}

void HVNHelperBtn::doShowHelperVC() {
    setHidden(true);
    // The user centre holds the logout block and may outlive the button, so the block refers to it
    // weakly and does nothing once it is gone.
    std::weak_ptr<UIView> weak = weak_from_this();
    auto logout = [weak] {
        auto self = std::static_pointer_cast<HVNHelperBtn>(weak.lock());
        if (!self)
            return;
        // The player logged out: the next login window waits for an
        // account instead of signing the same one in again. The logged-out
        // style alone stops the automatic login; the secrets go too (a
        // secret that cannot be removed is marked stale and never used).
        ShareVale::sharedInstance().setLoginStyle(2);
        ShareVale::sharedInstance().setPassWord(std::nullopt);
        ShareVale::sharedInstance().setLoginToken(std::nullopt);
        if (self->FailedBlock)
            self->FailedBlock(std::string("注销"), nlohmann::json("-9"));
        // Last, because it clears FailedBlock, which the lines above still need.
        self->stopForLogout();
    };
    std::shared_ptr<UIViewController> centre;
    if (centreFactory())
        centre = centreFactory()(logout);
    // Covers both no factory and a factory that returned nothing.
    if (!centre) {
        auto plain = std::make_shared<DNSuPlainCentreVC>();
        plain->logoutBlock = logout;
        centre = plain;
    }
    UIWindow* window = HVNWindowManager::topWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root || !root->presentViewController(centre, true)) {
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "no controller to present the user centre from");
        // Nothing was presented, so nothing would bring the button back later; it is shown again
        // here. centre_ is set only after a successful presentation.
        setHidden(false);
        return;
    }
    centre_ = centre;
}

void HVNHelperBtn::loginLost(const std::string& message, const std::string& code) {
    if (!hasLiveLogin())
        return;
    // stopForLogout clears the member, so a copy is kept for the call at the end. By then the old
    // login is fully gone, and a login the block starts is not wiped by this cleanup.
    auto failed = FailedBlock;
    // The user centre shows the lost login's pages: it goes, with whatever
    // it opened over itself.
    if (auto centre = centre_.lock()) {
        // Asked of the presenter, since a dismissal asked of the centre itself would close only
        // what it had opened over itself.
        if (auto* presenter = centre->presentingViewController())
            presenter->dismissViewController(false);
    }
    centre_.reset();
    hide();
    stopForLogout();
    HVNMessage::showMessage(message);
    failed(message, nlohmann::json(code));
}

void HVNHelperBtn::setUserCentreFactory(UserCentreFactory factory) {
    centreFactory() = std::move(factory);
}

void HVNHelperBtn::startTimer() {
    platform::log(kDNLogTag, platform::LogLevel::Info, "开启定时器");
    requestTimer();
}

void HVNHelperBtn::cancelTimer() {
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    // A reply carries the number its timer started with: after a cancel takes 5 to 6, a late reply
    // holding 5 is ignored.
    ++generation_;
}

void HVNHelperBtn::stopForLogout() {
    cancelTimer();
    if (auto cover = cover_.lock())
        cover->removeFromSuperview();
    cover_.reset();
    // This also turns hasLiveLogin() false, so a second loginLost for the same login does nothing.
    FailedBlock = nullptr;
    loginData.reset();
}

void HVNHelperBtn::requestTimer() {
    // A second login without a logout must not leave the first timer
    // reporting for ever.
    cancelTimer();
    // Read after cancelTimer, which raises the number; read before it, the replies to this timer
    // would all look stale.
    const unsigned generation = generation_;
    std::weak_ptr<UIView> weak = weak_from_this();
    // The tick at the start sends nothing: reports go out 120 s, 240 s, ...
    // after the login.
    timer_ = NSTimer::scheduledTimer(kReportInterval, true, [weak, generation](NSTimer&) {
        if (!weak.lock())
            return;
        // The reply's text is not looked at: the callback being run is itself the signal that time
        // is up. The button is looked up again there because it may have gone while the report was
        // out.
        DNLoginAPI::doUploadUserOlineTimeBlock([weak, generation](const DNString&) {
            auto self = std::static_pointer_cast<HVNHelperBtn>(weak.lock());
            if (self && self->generation_ == generation)
                self->timeIsUp();
        });
    });
}

// Stops the reports first, which also makes replies still under way stale. The window owns the
// notice and cover_ only observes it, so a notice still alive is not doubled.
void HVNHelperBtn::timeIsUp() {
    cancelTimer();
    if (cover_.lock())
        return;
    UIWindow* window = HVNWindowManager::topWindow();
    if (!window)
        return;
    auto cover = std::make_shared<DNGameOverView>(UIScreen::mainScreen().bounds());
    window->addSubview(cover);
    cover_ = cover;
}
