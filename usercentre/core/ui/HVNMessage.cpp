#include "usercentre/core/ui/HVNMessage.h"

#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIText.h"
#include "usercentre/core/base/DNLogTag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using namespace platform;

namespace {

bool qualifies(UIWindow* w) {
    return w && w->bounds() == UIScreen::mainScreen().bounds() && !w->isHidden() && w->isOpaque();
}

// What a toast must leave uncovered: the controls of the view it is shown
// over (buttons, fields, switches) and the spinners with the box they sit in,
// in the view's coordinates. Hidden, transparent and already-shown toasts
// are passed over.
void collectObstacles(UIView* root, UIView* view, UIView* toast, std::vector<CGRect>& out) {
    for (const auto& sub : view->subviews()) {
        UIView* v = sub.get();
        if (v == toast || v->isHidden() || v->alpha() <= 0.01 ||
            v->accessibilityIdentifier() == HVNMessage::kToastId)
            continue;
        const CGRect r = v->convertRectToView(v->bounds(), root);
        if (dynamic_cast<UIControl*>(v)) {
            out.push_back(r);
            continue; // a control's parts are the control
        }
        if (dynamic_cast<UIActivityIndicatorView*>(v)) {
            // The dimmed box around a spinner reaches about half its size
            // beyond it.
            out.push_back(CGRect(r.origin.x - r.size.width / 2, r.origin.y - r.size.height / 2,
                                 r.size.width * 2, r.size.height * 2));
            continue;
        }
        collectObstacles(root, v, toast, out);
    }
}

double overlap(const CGRect& a, const CGRect& b) {
    bool met = false;
    const CGRect both = CGRect::intersection(a, b, &met);
    return met ? both.width() * both.height() : 0;
}

// The toast's y: its usual place (two thirds down the free space) when that
// covers no control; else the place nearest to it, just above or below a
// control, that covers none and stays within the view; else, when the view
// has no such room, the place that covers the least.
double clearPlace(UIView* view, UIView* toast, double x, double usualY, double width, double height) {
    std::vector<CGRect> obstacles;
    collectObstacles(view, view, toast, obstacles);
    auto covered = [&](double y) {
        double sum = 0;
        for (const auto& r : obstacles)
            sum += overlap(CGRect(x, y, width, height), r);
        return sum;
    };
    if (covered(usualY) == 0)
        return usualY;
    constexpr double kGap = 8;
    const double viewHeight = view->bounds().size.height;
    std::vector<double> candidates;
    for (const auto& r : obstacles) {
        candidates.push_back(r.origin.y + r.size.height + kGap);
        candidates.push_back(r.origin.y - kGap - height);
    }
    std::optional<double> best;
    for (double y : candidates)
        if (y >= kGap && y + height <= viewHeight - kGap && covered(y) == 0 &&
            (!best || std::abs(y - usualY) < std::abs(*best - usualY)))
            best = y;
    if (best)
        return *best;
    double leastY = usualY, least = covered(usualY);
    for (double y : candidates) {
        y = std::clamp(y, 0.0, std::max(0.0, viewHeight - height));
        if (const double c = covered(y); c < least) {
            least = c;
            leastY = y;
        }
    }
    return leastY;
}

// How long a toast stays whole before it fades: 0.3 s for a short message,
// longer for a long one so that it can be read to its end (about a tenth of
// a second per character beyond the first twenty), at most 8 s.
double readingSeconds(const std::string& text) {
    std::size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    const double extra = characters > 20 ? 0.1 * static_cast<double>(characters - 20) : 0.0;
    return std::min(0.3 + extra, 8.0);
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
    // Escape (or a click on it) puts it away before its time, as a desktop
    // player closes a notice; the keys stay where they are.
    auto box = std::make_shared<UIControl>();
    box->setTakesEscape(true);
    box->addTarget(UIControlEventTouchUpInside, [](UIControl& c) {
        auto keep = c.shared_from_this();
        c.removeFromSuperview();
    });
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
    const double x = (viewWidth - boxWidth) / 2;
    const double y =
        clearPlace(superView, box.get(), x, (viewHeight - boxHeight) * 2 / 3, boxWidth, boxHeight);
    box->setFrame(CGRect(x, y, boxWidth, boxHeight));
    // The view layer shows the end state of its animations at once, so the
    // fade is stepped here: after the time to read the text the alpha falls
    // to 0 over 2 s in twenty steps, then the box goes.
    std::weak_ptr<UIView> weak = box;
    dispatchMainAfter(Millis(static_cast<long long>(std::lround(readingSeconds(*message) * 1000))), [weak] {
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

void HVNMessage::refuseField(UIView* field, const std::string& message, UIView* superView) {
    showMessage(message, superView);
    if (field && field->window() && !field->isHidden())
        field->becomeFirstResponder();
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
