// Tab and Shift+Tab between the fields of a window.
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

bool shown(const UIView* v) {
    return !v->isHidden() && v->alpha() >= 0.01;
}

// Whether the player could tap the field: part of it lies inside its window
// and inside every ancestor that clips (a paged strip's other panes do not),
// and nothing in front covers its centre (a form's cover hides the page
// beneath it).
bool reachable(UITextInputView& field, UIWindow& window) {
    bool met = false;
    CGRect r = CGRect::intersection(field.convertRectToView(field.bounds(), nullptr),
                                    CGRect(0, 0, window.bounds().width(), window.bounds().height()), &met);
    for (UIView* a = field.superview(); met && a && a != &window; a = a->superview())
        if (a->clipsToBounds())
            r = CGRect::intersection(r, a->convertRectToView(a->bounds(), nullptr), &met);
    if (!met || r.isEmpty())
        return false;
    UIView* hit = hitTest(&window, {r.minX() + r.width() / 2, r.minY() + r.height() / 2});
    return hit && (hit == &field || hit->isDescendantOf(&field) || field.isDescendantOf(hit));
}

// The window's fields in the order of its view tree, the focused one
// included whatever it looks like.
void collectFields(UIView* v, UIWindow& window, const UIView* focused, std::vector<UITextInputView*>& out) {
    if (!shown(v))
        return;
    if (auto* field = dynamic_cast<UITextInputView*>(v))
        if (field == focused || (field->canBecomeFirstResponder() && reachable(*field, window)))
            out.push_back(field);
    for (const auto& child : v->subviews())
        collectFields(child.get(), window, focused, out);
}

} // namespace

bool UITextInputView::focusNextField(bool backwards) {
    auto* focused = dynamic_cast<UITextInputView*>(UIView::firstResponder());
    UIWindow* window = focused ? focused->window() : nullptr;
    if (!window)
        return false;
    std::vector<UITextInputView*> fields;
    collectFields(window, *window, focused, fields);
    const auto at = std::find(fields.begin(), fields.end(), focused);
    if (at == fields.end() || fields.size() < 2)
        return false;
    const std::size_t n = fields.size();
    const std::size_t from = static_cast<std::size_t>(at - fields.begin());
    // Round the window; a field that refuses the focus is passed over.
    for (std::size_t step = 1; step < n; ++step) {
        const std::size_t i = backwards ? (from + n - step) % n : (from + step) % n;
        auto keep = fields[i]->shared_from_this();
        if (fields[i]->becomeFirstResponder())
            return true;
    }
    return false;
}

bool UITextInputView::focusFirstField(UIWindow& window, bool backwards,
                                      const std::function<bool(UITextInputView&)>& inFront) {
    std::vector<UITextInputView*> fields;
    collectFields(&window, window, nullptr, fields);
    if (backwards)
        std::reverse(fields.begin(), fields.end());
    for (auto* field : fields) {
        if (inFront && !inFront(*field))
            continue;
        auto keep = field->shared_from_this();
        if (field->becomeFirstResponder())
            return true;
    }
    return false;
}

} // namespace platform
