/*
 * Operates the user interface for a test without real time. The main run loop reads the driver's
 * clock, which stands still until advance() moves it. Lookups walk the shown windows from the
 * front and return raw pointers into the live view tree, so do not keep one across input that may
 * rebuild the screen. Input goes in as pointer events or typed text and is followed by settle(),
 * so queued tasks and layout are done before the test looks again.
 */
#include "platform/uikit/UITestDriver.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>

namespace platform {

// The time source captures `this`, so the driver must stay in place until its destructor clears
// the source. The animation switch is read before it is turned off, so that it can be restored.
UITestDriver::UITestDriver() : now_(SteadyClock::now()) {
    RunLoop::main().setTimeSource([this] { return now_; });
    animationsWere_ = UIView::areAnimationsEnabled();
    UIView::setAnimationsEnabled(false);
}

UITestDriver::~UITestDriver() {
    RunLoop::main().setTimeSource(nullptr);
    UIView::setAnimationsEnabled(animationsWere_);
}

void UITestDriver::settle() {
    // Runs until a round returns false, without waiting for work. The cap of 100 rounds ends the
    // loop even when a task keeps queuing itself again. Layout comes last because the tasks may
    // have changed views.
    for (int i = 0; i < 100 && RunLoop::main().runOnce(Millis(0)); ++i) {
    }
    UIView::runPendingLayout();
}

void UITestDriver::advance(double seconds) {
    settle();
    const auto end =
        now_ + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    // Millisecond steps: every timer fires at its own time, in order.
    while (now_ < end) {
        // The last step is cut to land on the end: 0.0025 s takes steps of 1, 1 and 0.5 ms. Zero
        // or negative seconds leave the clock where it is.
        now_ = std::min(end, now_ + Millis(1));
        settle();
    }
}

std::vector<UIWindow*> UITestDriver::windows() const {
    std::vector<UIWindow*> out;
    for (auto& w : UIApplication::sharedApplication().windows())
        if (!w->isHidden())
            out.push_back(w.get());
    return out;
}

bool UITestDriver::isVisible(const UIView* view) const {
    if (!view || !view->window())
        return false;
    // Alphas are tested one by one, not multiplied: 0.05 inside 0.05 still passes. Position is not
    // looked at, so a view scrolled out of sight can count as visible here; tap() relies on
    // hit-testing for that.
    for (const UIView* v = view; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01)
            return false;
    return true;
}

namespace {
// Goes depth first, later subviews before earlier ones and children before their parent, so the
// deepest match in front wins. A hidden view cuts off its whole subtree.
UIView* search(UIView* v, const std::function<bool(UIView&)>& match) {
    if (v->isHidden() || v->alpha() < 0.01)
        return nullptr;
    const auto& children = v->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (UIView* hit = search(it->get(), match))
            return hit;
    return match(*v) ? v : nullptr;
}

void collect(UIView* v, std::vector<std::string>& out) {
    if (v->isHidden() || v->alpha() < 0.01)
        return;
    // Cells report their labels through their subviews.
    if (!dynamic_cast<UITableViewCell*>(v)) {
        const std::string t = v->displayedText();
        if (!t.empty())
            out.push_back(t);
    }
    for (auto& c : v->subviews())
        collect(c.get(), out);
}
} // namespace

UIView* UITestDriver::find(const std::function<bool(UIView&)>& match) const {
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it)
        if (UIView* v = search(*it, match))
            return v;
    return nullptr;
}

UIView* UITestDriver::findByText(const std::string& text) const {
    return find([&](UIView& v) { return !dynamic_cast<UITableViewCell*>(&v) && v.displayedText() == text; });
}

UIView* UITestDriver::findByAccessibilityId(const std::string& id) const {
    return find([&](UIView& v) { return v.accessibilityIdentifier() == id; });
}

std::vector<std::string> UITestDriver::visibleTexts() const {
    std::vector<std::string> out;
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it)
        collect(*it, out);
    return out;
}

void UITestDriver::tapAt(UIWindow* window, CGPoint p) {
    auto& input = UITouchInput::shared();
    const std::uint64_t id = nextPointer_++;
    input.pointerDown(id, window, p, UITouchInput::now());
    input.pointerUp(id, p, UITouchInput::now());
    settle();
}

void UITestDriver::drag(UIWindow* window, CGPoint from, CGPoint to, int steps) {
    auto& input = UITouchInput::shared();
    const std::uint64_t id = nextPointer_++;
    input.pointerDown(id, window, from, UITouchInput::now());
    // At least one move is sent before the finger lifts. From x 0 to 100 in 5 steps the moves land
    // on 20, 40, 60, 80 and 100, so the release happens where the last move ended.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        input.pointerMoved(id, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t},
                           UITouchInput::now());
    }
    input.pointerUp(id, to, UITouchInput::now());
    settle();
}

bool UITestDriver::tap(UIView* view) {
    settle();
    if (!isVisible(view))
        return false;
    UIWindow* w = view->window();
    const CGRect r = view->convertRectToView(view->bounds(), nullptr);
    const CGPoint c{r.minX() + r.width() / 2, r.minY() + r.height() / 2};
    UIView* hit = hitTest(w, c);
    // A hit on an ancestor counts too: a label that takes no touches leaves the hit to the button
    // around it. A sibling lying on top is refused. True means the touch was sent, not that
    // anything reacted.
    if (!hit || !(hit == view || hit->isDescendantOf(view) || view->isDescendantOf(hit)))
        return false;
    tapAt(w, c);
    return true;
}

bool UITestDriver::tapText(const std::string& text) {
    return tap(findByText(text));
}

bool UITestDriver::type(const std::string& text) {
    if (!dynamic_cast<UIKeyInput*>(UIView::firstResponder()))
        return false;
    // Line breaks are return keys; the rest arrives as typed text.
    std::size_t start = 0;
    // "a\nb" types "a", the return key, then "b". After a closing line break `start` equals the
    // size, the part is empty and the loop ends. Empty text types nothing and still returns true.
    while (start <= text.size()) {
        const auto nl = text.find('\n', start);
        const std::string part = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!part.empty())
            UITextInputView::typeIntoFirstResponder(part);
        if (nl == std::string::npos)
            break;
        UITextInputView::typeIntoFirstResponder("\n");
        start = nl + 1;
    }
    settle();
    return true;
}

bool UITestDriver::backspace() {
    const bool ok = UITextInputView::deleteBackwardInFirstResponder();
    settle();
    return ok;
}

std::string UITestDriver::labelText(const std::string& id) const {
    UIView* v = findByAccessibilityId(id);
    // An empty answer means either that no visible view has the id or that the view shows no text.
    return v ? v->displayedText() : std::string();
}

std::vector<UIViewController*> UITestDriver::presentedStack() const {
    std::vector<UIViewController*> out;
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    if (!key || !key->rootViewController())
        return out;
    // The root itself is left out; the last entry is the top-most controller, which
    // topViewController() relies on.
    for (auto c = key->rootViewController()->presentedViewController(); c; c = c->presentedViewController())
        out.push_back(c.get());
    return out;
}

UIViewController* UITestDriver::topViewController() const {
    auto stack = presentedStack();
    if (!stack.empty())
        return stack.back();
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    return key && key->rootViewController() ? key->rootViewController().get() : nullptr;
}

UINavigationController* UITestDriver::topNavigationController() const {
    UIViewController* top = topViewController();
    // Down through containers: the selected tab, then a navigation controller.
    while (top) {
        if (auto* nav = dynamic_cast<UINavigationController*>(top))
            return nav;
        if (auto* tab = dynamic_cast<UITabBarController*>(top)) {
            // A tab controller without a selected controller gives null, which ends the loop.
            top = tab->selectedViewController().get();
            continue;
        }
        return top->navigationController();
    }
    return nullptr;
}

std::vector<std::string> UITestDriver::navigationTitles() const {
    std::vector<std::string> out;
    if (auto* nav = topNavigationController())
        for (auto& c : nav->viewControllers())
            out.push_back(c->navigationItem().title());
    return out;
}

UIAlertController* UITestDriver::currentAlert() const {
    // Alerts of every window count, front-most first.
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        auto root = (*it)->rootViewController();
        // Later alerts in the chain replace earlier ones, so the deepest alert wins, even if
        // another kind of controller is presented over it.
        UIAlertController* found = nullptr;
        for (auto c = root ? root->presentedViewController() : nullptr; c; c = c->presentedViewController())
            if (auto* a = dynamic_cast<UIAlertController*>(c.get()))
                found = a;
        if (found)
            return found;
    }
    return nullptr;
}

std::vector<std::string> UITestDriver::alertActionTitles() const {
    std::vector<std::string> out;
    if (auto* a = currentAlert())
        for (auto& act : a->actions())
            out.push_back(act->title());
    return out;
}

bool UITestDriver::tapAlertAction(const std::string& title) {
    auto* alert = currentAlert();
    if (!alert)
        return false;
    UIView* button = nullptr;
    if (alert->contentView())
        button = search(alert->contentView(),
                        [&](UIView& v) { return dynamic_cast<UIButton*>(&v) && v.displayedText() == title; });
    // Without a matching button this is tap(nullptr), which returns false. Going through tap()
    // also refuses a covered button.
    const bool ok = tap(button);
    settle();
    return ok;
}

std::vector<std::string> UITestDriver::openedURLs() const {
    std::vector<std::string> out;
    for (auto& u : UIApplication::sharedApplication().openedURLs())
        out.push_back(u.url);
    return out;
}

bool UITestDriver::writePNG(UIWindow* window, const std::filesystem::path& path, double scale) const {
    if (!window)
        return false;
    UIRenderer renderer(window->shared_from_this());
    return renderer.writePNG(path, scale);
}

} // namespace platform
