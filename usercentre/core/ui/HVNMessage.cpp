#include "usercentre/core/ui/HVNMessage.h"

#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIText.h"
#include "usercentre/core/base/DNLogTag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

using namespace platform;

namespace {

bool qualifies(UIWindow* w) {
    return w && w->bounds() == UIScreen::mainScreen().bounds() && !w->isHidden() && w->isOpaque();
}

} // namespace

UIWindow* HVNWindowManager::topWindow() {
    auto& app = UIApplication::sharedApplication();
    UIWindow* key = app.keyWindow();
    if (qualifies(key)) {
        platform::log(kDNLogTag, platform::LogLevel::Info,
                      "keyWindow = " + std::to_string(reinterpret_cast<std::uintptr_t>(key)));
        return key;
    }
    auto windows = app.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (qualifies(it->get()))
            return it->get();
    return key;
}

void HVNMessage::showMessage(const std::optional<std::string>& message) {
    showMessage(message, HVNWindowManager::topWindow());
}

void HVNMessage::showMessage(const std::optional<std::string>& message, UIView* superView) {
    if (!message || !superView)
        return;
    auto box = std::make_shared<UIView>();
    box->setBackgroundColor(UIColor::black());
    box->setAlpha(1);
    box->setCornerRadius(5);
    box->setClipsToBounds(true);
    box->setAccessibilityIdentifier(kToastId);
    superView->addSubview(box);

    const UIFont font = UIFont::boldSystemFont(16);
    const double viewWidth = superView->bounds().size.width, viewHeight = superView->bounds().size.height;
    auto label = std::make_shared<UILabel>();
    label->setText(*message);
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFont(font);
    // The text is measured in the font it is shown in (bold): measured in
    // the regular face it came out narrower than drawn, and a one-line
    // toast lost its end to an ellipsis. One line while it fits within the
    // view less 40, else wrapped at that width.
    const double measured = std::max(getWidthWithText(message, font.lineHeight(), 16),
                                     std::ceil(label->sizeThatFits(CGSize{0, 0}).width) + 1);
    double labelWidth = measured;
    if (measured > viewWidth - 40) {
        labelWidth = viewWidth - 40;
        label->setNumberOfLines(0);
    }
    label->setFrame(CGRect(10, 10, labelWidth, 0));
    // Sized to fit within its width, as wrapped text grows downwards only.
    CGSize fit = label->sizeThatFits(CGSize{labelWidth, 0});
    fit.width = labelWidth;
    label->setFrame(CGRect(10, 10, fit.width, fit.height));
    box->addSubview(label);

    const double boxWidth = fit.width + 20, boxHeight = fit.height + 20;
    box->setFrame(CGRect((viewWidth - boxWidth) / 2, (viewHeight - boxHeight) * 2 / 3, boxWidth, boxHeight));
    // The view layer shows the end state of its animations at once, so the
    // fade is stepped here: after 0.3 s the alpha falls to 0 over 2 s in
    // twenty steps, then the box goes.
    std::weak_ptr<UIView> weak = box;
    dispatchMainAfter(Millis(300), [weak] {
        if (!weak.lock())
            return;
        auto step = std::make_shared<int>(0);
        NSTimer::scheduledTimer(0.1, true, [weak, step](NSTimer& timer) {
            auto b = weak.lock();
            if (!b) {
                timer.invalidate();
                return;
            }
            ++*step;
            b->setAlpha(1.0 - *step / 20.0);
            if (*step >= 20) {
                timer.invalidate();
                b->removeFromSuperview();
            }
        });
    });
}

double HVNMessage::getWidthWithText(const std::optional<std::string>& text, double height, double fontSize) {
    const std::string shown = text && !text->empty() ? *text : std::string("无");
    UITextStyle style;
    style.font = UIFont::systemFont(fontSize > 0 ? fontSize : 13);
    style.numberOfLines = height > 0 ? 1 : 0;
    return measureText(NSAttributedString(shown), style, 0).width;
}

bool HVNOpenOutside(const std::string& url, platform::UIView* over) {
    // Worded for the player: the address itself tells them nothing.
    auto tell = [](const std::string& text, platform::UIView* view) {
        if (view)
            HVNMessage::showMessage(text, view);
        else
            HVNMessage::showMessage(text);
    };
    if (url.empty()) {
        tell("暂无可打开的页面", over);
        return false;
    }
    // The answer may come after this call (the desktop's opener is waited
    // for in the background), when the page that asked may have gone: the
    // toast then goes over the page if it is still there, else over the top
    // window.
    auto inCall = std::make_shared<bool>(true);
    std::weak_ptr<platform::UIView> page = over ? over->weak_from_this() : std::weak_ptr<platform::UIView>();
    const bool handed =
        platform::UIApplication::sharedApplication().openURL(url, [tell, inCall, over, page](bool opened) {
            if (opened)
                return;
            const auto alive = page.lock();
            tell("无法打开链接，请安装浏览器后再试", *inCall ? over : alive.get());
        });
    *inCall = false;
    return handed;
}
