/*
 * Covers a view while a request is out, counts an SMS-code button down, and builds the styled
 * fields, buttons and labels of the login panes. The cover keeps no record of its own: it is found
 * again by its identifier, so showing, hiding and asking all go through the same search. The
 * countdown lives in the button's timer and the seconds left, and holding a timer is what counting
 * means. The builders hand back views without a parent or a click handler; the caller adds both.
 */
#include "usercentre/core/login/DNLoginKit.h"

#include "platform/uikit/UIActivityIndicatorView.h"
#include "usercentre/core/ui/DNCategories.h"

#include <cstdio>

using namespace platform;

namespace {

// Looks at direct subviews only, so a HUD on a child or on the parent is not found. The pointer is
// borrowed from the subview list and is good only until the HUD is removed.
UIView* hudOf(const UIView* view) {
    if (!view)
        return nullptr;
    for (const auto& sub : view->subviews())
        if (sub->accessibilityIdentifier() == DNProgressHUD::kHUDId)
            return sub.get();
    return nullptr;
}

std::string secondsLeft(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "剩余%d秒", seconds);
    return text;
}

} // namespace

void DNProgressHUD::showHUDAddedTo(UIView* view) {
    // A second call while one is up does nothing, so calls are not counted: a single hide ends
    // them all.
    if (!view || hudOf(view))
        return;
    auto cover = std::make_shared<UIView>(view->bounds());
    cover->setAccessibilityIdentifier(kHUDId);
    cover->setBackgroundColor(UIColor::clear());
    auto box = std::make_shared<UIView>(CGRect(0, 0, 76, 76));
    // Centred by the size the view has now: on 300 by 312 the centre is (150, 156) and the box
    // starts at (112, 118).
    box->setCenter({view->bounds().size.width / 2, view->bounds().size.height / 2});
    box->setBackgroundColor(UIColor::white(0, 0.7));
    box->setCornerRadius(8);
    auto spinner = std::make_shared<UIActivityIndicatorView>(CGRect(18, 18, 40, 40));
    spinner->setColor(UIColor::whiteColor());
    spinner->startAnimating();
    box->addSubview(spinner);
    cover->addSubview(box);
    view->addSubview(cover);
}

void DNProgressHUD::hideHUDForView(UIView* view) {
    while (UIView* hud = hudOf(view)) {
        // The spinner sits two levels down, in the box inside the cover, and is stopped before the
        // cover goes.
        for (const auto& sub : hud->subviews())
            for (const auto& inner : sub->subviews())
                if (auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(inner))
                    spinner->stopAnimating();
        hud->removeFromSuperview();
    }
}

bool DNProgressHUD::isShownOn(const UIView* view) {
    return hudOf(view) != nullptr;
}

DNCountDownButton::DNCountDownButton(const CGRect& frame) : UIButton(frame) {
    setTitle(kInitialTitle);
    setTitleColor(DNLoginLook::accent());
    setTitleColor(UIColor::gray(), UIControlStateDisabled);
    setTitleFont(UIFont::systemFont(13));
    setBorder(1, DNLoginLook::accent());
    setCornerRadius(4);
}

DNCountDownButton::~DNCountDownButton() {
    // The callback would notice a released button only at its next tick; this ends the timer at
    // once.
    if (timer_)
        timer_->invalidate();
}

void DNCountDownButton::startCountDown(int seconds) {
    // A restart must end the old timer first, or both would lower left_ and the seconds would run
    // twice as fast.
    if (timer_)
        timer_->invalidate();
    left_ = seconds;
    setEnabled(false);
    setTitle(secondsLeft(left_), UIControlStateDisabled);
    // The timer keeps only a weak hold, so a released button stops it.
    std::weak_ptr<UIView> weak = weak_from_this();
    timer_ = NSTimer::scheduledTimer(1, true, [weak](NSTimer& timer) {
        auto self = std::static_pointer_cast<DNCountDownButton>(weak.lock());
        if (!self) {
            timer.invalidate();
            return;
        }
        // Started with 30, the title reads 30 at once and 29 after the first tick; the thirtieth
        // tick brings left_ to 0 and goes on to the ending below.
        if (--self->left_ > 0) {
            self->setTitle(secondsLeft(self->left_), UIControlStateDisabled);
            return;
        }
        timer.invalidate();
        // isCounting() reads timer_, so dropping it is what lets a new code be asked for.
        self->timer_.reset();
        self->setTitle("重新获取");
        // The disabled title is set too: DNPhoneLoginView::getCode disables the button while the
        // next request is out, and the last 剩余1秒 would show again.
        self->setTitle("重新获取", UIControlStateDisabled);
        self->setEnabled(true);
    });
}

void DNCountDownButton::resetToInitial() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    setTitle(kInitialTitle);
    setTitle(kInitialTitle, UIControlStateDisabled);
    setEnabled(true);
}

namespace DNLoginLook {

std::size_t length(const std::string& text) {
    return utf16Length(text);
}

UIColor accent() {
    return HexExtention::colorWithHexString("#4988FD");
}

std::shared_ptr<UITextField> field(const CGRect& frame, const std::string& placeholder,
                                   const std::string& id) {
    auto f = std::make_shared<UITextField>(frame);
    f->setPlaceholder(placeholder);
    f->setAccessibilityIdentifier(id);
    f->setFont(UIFont::systemFont(15));
    f->setBorderStyle(UITextBorderStyle::None);
    f->setBackgroundColor(HexExtention::colorWithHexString("#F4F5F7"));
    f->setCornerRadius(4);
    // Text starts a little in from the rounded edge.
    f->setLeftView(std::make_shared<UIView>(CGRect(0, 0, 10, frame.size.height)));
    return f;
}

std::shared_ptr<UIButton> mainButton(const CGRect& frame, const std::string& title, const std::string& id) {
    auto b = std::make_shared<UIButton>(frame);
    b->setTitle(title);
    b->setTitleColor(UIColor::whiteColor());
    b->setTitleFont(UIFont::boldSystemFont(16));
    // Fills as large as the button, so they are not smoothed when stretched.
    b->setBackgroundImage(UIImage::imageWithColor(accent(), frame.size), UIControlStateNormal);
    b->setBackgroundImage(UIImage::imageWithColor(HexExtention::colorWithHexString("#A9C4F7"), frame.size),
                          UIControlStateDisabled);
    b->setCornerRadius(5);
    // Without clipping, the square background image would cover the rounded corners.
    b->setClipsToBounds(true);
    b->setAccessibilityIdentifier(id);
    return b;
}

std::shared_ptr<UIButton> linkButton(const CGRect& frame, const std::string& title, const std::string& id) {
    auto b = std::make_shared<UIButton>(frame);
    b->setTitle(title);
    b->setTitleColor(accent());
    b->setTitleFont(UIFont::systemFont(12));
    b->setAccessibilityIdentifier(id);
    return b;
}

// The box does not flip itself: the pane's click handler changes the selected state, and title and
// colour follow from it.
std::shared_ptr<UIButton> tickBox(const CGRect& frame, const std::string& id) {
    auto b = std::make_shared<UIButton>(frame);
    b->setTitle("□ 我已阅读并同意");
    b->setTitle("☑ 我已阅读并同意", UIControlStateSelected);
    b->setTitleColor(UIColor::gray());
    b->setTitleColor(accent(), UIControlStateSelected);
    b->setTitleFont(UIFont::systemFont(12));
    b->setAccessibilityIdentifier(id);
    return b;
}

std::shared_ptr<UILabel> label(const CGRect& frame, const std::string& text, double size, bool bold) {
    auto l = std::make_shared<UILabel>(frame);
    l->setText(text);
    l->setFont(bold ? UIFont::boldSystemFont(size) : UIFont::systemFont(size));
    l->setTextColor(HexExtention::colorWithHexString("#333333"));
    return l;
}

} // namespace DNLoginLook
