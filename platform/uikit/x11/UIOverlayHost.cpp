#include "platform/uikit/x11/UIOverlayHost.h"

#include "platform/foundation/FileUtil.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/x11/UIDesktopSettings.h"
#include "platform/uikit/x11/UIKeyResponder.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include <X11/keysym.h>
#include <cairo.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace platform {

namespace {

// The window a touch at `p` (screen points) goes to among `windows` (bottom
// first): the topmost one with a view that takes the point. With the view
// it reaches there in `hit`; null when no window takes the point.
UIWindow* touchedWindow(const std::vector<std::shared_ptr<UIWindow>>& windows, CGPoint p,
                        UIView** hit = nullptr) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const CGPoint origin = (*it)->frame().origin;
        if (UIView* v = hitTest(it->get(), CGPoint{p.x - origin.x, p.y - origin.y})) {
            if (hit)
                *hit = v;
            return it->get();
        }
    }
    return nullptr;
}

// What a touch at the centre of `r` (in `window`'s points) reaches: the
// window, with the view in `hit`.
UIWindow* touchedAtCentre(const std::vector<std::shared_ptr<UIWindow>>& windows, UIWindow* window,
                          const CGRect& r, UIView** hit) {
    const CGRect f = window->frame();
    return touchedWindow(
        windows, CGPoint{r.minX() + r.width() / 2 + f.minX(), r.minY() + r.height() / 2 + f.minY()}, hit);
}

// Whether a touch meant for `v` that reaches `hit` is the view's own.
bool isOwnTouch(const UIView* hit, const UIView* v) {
    return hit && (hit == v || hit->isDescendantOf(v) || v->isDescendantOf(hit));
}

// Whether a touch at the centre of the view's part `r` (in its window's
// points) reaches it, with every window above it in the way.
bool reachable(const std::vector<std::shared_ptr<UIWindow>>& windows, UIWindow* window, const UIView* v,
               const CGRect& r) {
    UIView* hit = nullptr;
    return touchedAtCentre(windows, window, r, &hit) == window && isOwnTouch(hit, v);
}

// Whether a touch at the view's centre reaches it.
bool reachable(const std::vector<std::shared_ptr<UIWindow>>& windows, UIView& v) {
    return v.window() && reachable(windows, v.window(), &v, v.convertRectToView(v.bounds(), nullptr));
}

// The application's shown windows, bottom first, stacked by level and
// within a level in the order they were first shown.
std::vector<std::shared_ptr<UIWindow>> shownWindows() {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& w : UIApplication::sharedApplication().windows())
        if (!w->isHidden())
            out.push_back(w);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

// The last control in drawing order (the topmost) under `v` that stands
// for `key` (takes Escape or Return), is enabled and that a touch would
// reach.
UIControl* keyControl(UIView* v, UIWindow* window, const std::vector<std::shared_ptr<UIWindow>>& windows,
                      bool (UIControl::*key)() const) {
    if (v->isHidden() || v->alpha() < 0.01)
        return nullptr;
    UIControl* found = nullptr;
    if (auto* c = dynamic_cast<UIControl*>(v);
        c && (c->*key)() && c->isEnabled() &&
        reachable(windows, window, c, c->convertRectToView(c->bounds(), nullptr)))
        found = c;
    for (auto& child : v->subviews())
        if (UIControl* c = keyControl(child.get(), window, windows, key))
            found = c;
    return found;
}

// Escape closes what is in front: it taps the back or close control of
// the topmost window that shows one a touch reaches. Return, while no
// field edits, taps the default button of what is in front the same way.
void pressKeyControl(bool (UIControl::*key)() const) {
    const auto windows = shownWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (UIControl* c = keyControl(it->get(), it->get(), windows, key)) {
            auto keep = c->shared_from_this();
            c->tap();
            return;
        }
}

// Tab with no field focused focuses the first field (Shift+Tab the last)
// of the topmost window that has one a touch reaches.
void focusFirstField(bool backwards) {
    const auto windows = shownWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        UIWindow* window = it->get();
        const auto inFront = [&](UITextInputView& field) { return reachable(windows, field); };
        if (UITextInputView::focusFirstField(*window, backwards, inFront))
            return;
    }
}

// The first key responder among the visible views under `v`.
std::shared_ptr<UIView> keyResponderIn(const std::shared_ptr<UIView>& v) {
    if (v->isHidden())
        return nullptr;
    if (dynamic_cast<UIKeyResponder*>(v.get()))
        return v;
    for (auto& child : v->subviews())
        if (auto found = keyResponderIn(child))
            return found;
    return nullptr;
}

// The view the keys that no field takes go to: the key responder of the
// topmost window, unless a field edits or a controller is presented over
// the window's own (an SDK window or page, an alert, in front of the game).
std::shared_ptr<UIView> keyTaker() {
    if (UIView::firstResponder())
        return nullptr;
    const auto windows = shownWindows();
    if (windows.empty())
        return nullptr;
    const auto& top = windows.back();
    if (auto root = top->rootViewController(); root && root->presentedViewController())
        return nullptr;
    return keyResponderIn(top);
}

// The view's ancestor that is a direct subview of its window: the root
// view of the window's own content or of a controller presented over it.
const UIView* contentRootOf(const UIView* v) {
    while (v->superview() && v->superview()->superview())
        v = v->superview();
    return v;
}

// Whether the view and every view it lies in are shown, in one of `windows`.
bool shownIn(const std::vector<std::shared_ptr<UIWindow>>& windows, const UIView& v) {
    for (const UIView* a = &v; a; a = a->superview())
        if (a->isHidden())
            return false;
    UIWindow* window = v.window();
    return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == window; });
}

// Whether a touch at the middle of `v` reaches, instead of it, a view in
// another window or presented over the content `v` is part of (an alert, a
// window over a pane); not when it reaches a view of its own content (a
// message shown on the pane).
bool coveredByAnother(const std::vector<std::shared_ptr<UIWindow>>& windows, const UIView& v) {
    UIWindow* window = v.window();
    UIView* hit = nullptr;
    UIWindow* touched = touchedAtCentre(windows, window, v.convertRectToView(v.bounds(), nullptr), &hit);
    if (!hit || isOwnTouch(hit, &v))
        return false;
    return touched != window || contentRootOf(hit) != contentRootOf(&v);
}

// The views that heard keys pressed, by key code: the release goes where
// the press went, whatever came in front meanwhile.
std::map<unsigned, std::weak_ptr<UIView>>& keysHeld() {
    static std::map<unsigned, std::weak_ptr<UIView>> held;
    return held;
}

} // namespace

UIOverlayHost::UIOverlayHost(EAGLLayer* layer, bool readInput) : UIOverlayHost(nullptr, layer, readInput) {}

UIOverlayHost::UIOverlayHost(std::shared_ptr<UIWindow> window, EAGLLayer* layer, bool readInput)
    : only_(std::move(window)), layer_(layer), readInput_(readInput) {
    if (layer_)
        layer_->setOverlaySource([this](EAGLOverlayImage& img) { return overlay(img); });
    pointer_.setKeyHandler([this](const X11KeyEvent& k) {
        // The keys given back since the last key (what was in front gone,
        // a form's answer come) take this one.
        followFocus();
        // Return in a field that submits its form ends the field's editing
        // (a phone's keyboard goes down); on a desktop the keys stay in the
        // field while the form is still there, whatever its answer.
        std::weak_ptr<UIView> returnedIn;
        if (!k.up && k.kind == X11KeyEvent::Return)
            if (auto* field = dynamic_cast<UITextInputView*>(UIView::firstResponder()))
                returnedIn = field->weak_from_this();
        deliverKey(k);
        noteFocus();
        if (auto field = returnedIn.lock(); field && !UIView::firstResponder())
            for (auto& r : focusReturns_)
                if (r.field.lock() == field)
                    r.submitted = true;
        ++keysHandedOn_;
    });
    pointer_.setFocusHandler(&UIWindowLifeCycle::keyboardFocusChanged);
}

UIOverlayHost::~UIOverlayHost() {
    if (layer_)
        layer_->setOverlaySource(nullptr);
    if (pointer_.isAttached())
        UITouchInput::shared().cancelAll(UITouchInput::now());
    pointer_.detach();
    if (surface_)
        cairo_surface_destroy(surface_);
}

CGRect UIOverlayHost::screenBounds() const {
    return only_ ? only_->bounds() : UIScreen::mainScreen().bounds();
}

double UIOverlayHost::pointsPerPixel() const {
    const int px = layer_ ? layer_->pixelWidth() : 0;
    const double w = screenBounds().width();
    return px > 0 && w > 0 ? w / px : 1.0;
}

std::vector<std::shared_ptr<UIWindow>> UIOverlayHost::stackedWindows() const {
    std::vector<std::shared_ptr<UIWindow>> out;
    if (only_) {
        if (!only_->isHidden())
            out.push_back(only_);
        return out;
    }
    return shownWindows();
}

namespace {

// The box of the pixels of `rgba` (premultiplied RGBA rows of `width`)
// inside `area` that are not wholly transparent; empty when none is.
UIPixelBox inkIn(const std::vector<std::uint8_t>& rgba, int width, const UIPixelBox& area) {
    UIPixelBox ink;
    for (int y = area.y0; y < area.y1; ++y) {
        const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        int first = area.x0;
        while (first < area.x1 && row[first * 4 + 3] == 0)
            ++first;
        if (first == area.x1)
            continue;
        // Only what lies right of the box so far can widen it.
        int last = area.x1 - 1;
        const int stop = ink.isEmpty() ? first : std::max(first, ink.x1 - 1);
        while (last > stop && row[last * 4 + 3] == 0)
            --last;
        ink = ink.united({first, y, last + 1, y + 1});
    }
    return ink;
}

} // namespace

bool UIOverlayHost::composite(double scale) {
    // A window nobody else holds any more is gone: its picture must not keep
    // it alive (and listed).
    for (auto it = drawn_.begin(); it != drawn_.end();)
        it = it->second.renderer->root().use_count() == 1 ? drawn_.erase(it) : std::next(it);
    const auto windows = stackedWindows();
    const CGRect screen = screenBounds();
    // Where a window's own picture lies on the screen's, in pixels.
    auto placed = [&](const UIWindow* win, const UIRenderer& r) {
        const CGRect f = win->frame();
        const int x = static_cast<int>(std::round((f.minX() - screen.minX()) * scale));
        const int y = static_cast<int>(std::round((f.minY() - screen.minY()) * scale));
        return UIPixelBox{x, y, x + r.pixelWidth(), y + r.pixelHeight()};
    };
    // What changed in the screen's pixels: each window's redrawn part.
    UIPixelBox damage;
    std::vector<std::pair<const UIWindow*, CGRect>> stacked;
    std::map<const UIWindow*, Drawn> kept;
    for (const auto& w : windows) {
        auto it = drawn_.find(w.get());
        Drawn d = it != drawn_.end() ? std::move(it->second) : Drawn{std::make_unique<UIRenderer>(w), 0};
        // Drawn at the drawable's resolution; nothing is redrawn when no view
        // of the window changed since the last present.
        d.renderer->render(scale);
        if (d.renderer->version() != d.version) {
            d.version = d.renderer->version();
            const UIPixelBox at = placed(w.get(), *d.renderer);
            damage = damage.united(d.renderer->lastDamage().offset(at.x0, at.y0));
        }
        stacked.emplace_back(w.get(), w->frame());
        kept.emplace(w.get(), std::move(d));
    }
    drawn_ = std::move(kept);
    // A window shown, hidden, moved or restacked changes the whole picture.
    bool whole = stacked != stacked_;
    stacked_ = std::move(stacked);

    const int w = std::clamp(static_cast<int>(std::ceil(screen.width() * scale)), 0, 16384);
    const int h = std::clamp(static_cast<int>(std::ceil(screen.height() * scale)), 0, 16384);
    if (w == 0 || h == 0)
        return false;
    if (!surface_ || w != width_ || h != height_) {
        if (surface_)
            cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        width_ = w;
        height_ = h;
        rgba_.assign(static_cast<std::size_t>(w) * h * 4, 0);
        ink_ = {};
        whole = true;
    }
    const UIPixelBox all{0, 0, w, h};
    damage = whole ? all : damage.intersected(all);
    if (damage.isEmpty()) {
        if (layoutOwed_ && inputReady()) {
            layoutOwed_ = false;
            writeLayout(windows);
        }
        return !windows.empty();
    }

    // Only the changed part is put together again, and the part of the
    // picture that holds anything is found again where it could have
    // changed: a window that changes costs its own pixels, not the screen's.
    cairo_t* cr = cairo_create(surface_);
    cairo_rectangle(cr, damage.x0, damage.y0, damage.x1 - damage.x0, damage.y1 - damage.y0);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const auto& win : windows) {
        const UIRenderer& r = *drawn_[win.get()].renderer;
        cairo_surface_t* s = r.surface();
        if (!s)
            continue;
        // A window's own picture is drawn from its origin; its frame places
        // it on the screen.
        const UIPixelBox at = placed(win.get(), r);
        if (at.intersected(damage).isEmpty())
            continue;
        cairo_set_source_surface(cr, s, at.x0, at.y0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    UIRenderer::copyToRGBA(surface_, rgba_, damage.x0, damage.y0, damage.x1, damage.y1);
    ink_ = inkIn(rgba_, w, ink_.united(damage));
    changedSince_ = version_;
    changedRows_ = {0, damage.y0, w, damage.y1};
    ++version_;
    if (!layoutFile_.empty()) {
        // What the layout lists can be touched: it is published once the
        // window's input is read (a click sent before would be lost).
        layoutOwed_ = !inputReady();
        if (!layoutOwed_)
            writeLayout(windows);
    }
    return !windows.empty();
}

bool UIOverlayHost::inputReady() const {
    return !readInput_ || !layer_ || layer_->x11Window() == 0 || pointer_.isAttached();
}

bool UIOverlayHost::overlay(EAGLOverlayImage& img) {
    const double scale = 1.0 / pointsPerPixel();
    if (!composite(scale) || rgba_.empty())
        return false;
    img.rgba = rgba_.data();
    img.width = width_;
    img.height = height_;
    img.version = version_;
    img.changedSince = changedSince_;
    img.changedTop = changedRows_.y0;
    img.changedBottom = changedRows_.y1;
    // Only where the windows show anything is there anything to blend: the
    // game's own window, clear over the game, costs no pass over the frame.
    img.boundsX = ink_.x0;
    img.boundsY = ink_.y0;
    img.boundsWidth = ink_.x1 - ink_.x0;
    img.boundsHeight = ink_.y1 - ink_.y0;
    return true;
}

namespace {

bool shown(const UIView* v) {
    return !v->isHidden() && v->alpha() >= 0.01;
}

void collectLayout(UIView* v, UIWindow* window, const std::vector<std::shared_ptr<UIWindow>>& windows,
                   nlohmann::json& out) {
    if (!shown(v))
        return;
    const std::string id = v->accessibilityIdentifier();
    // Cells report their texts through their subviews.
    std::string text = dynamic_cast<UITableViewCell*>(v) ? std::string() : v->displayedText();
    std::string placeholder;
    if (auto* field = dynamic_cast<UITextField*>(v)) {
        placeholder = field->placeholder();
        if (field->isSecureTextEntry())
            text = std::string(text.empty() ? 0 : 1, '*');
    }
    if (!text.empty() || !id.empty() || !placeholder.empty()) {
        // The part of the view inside its window and inside every ancestor
        // that clips (a scroll view's pages off its edge are not on screen):
        // what can be seen and touched.
        bool met = false;
        CGRect r =
            CGRect::intersection(v->convertRectToView(v->bounds(), nullptr),
                                 CGRect(0, 0, window->bounds().width(), window->bounds().height()), &met);
        for (UIView* a = v->superview(); met && a && a != window; a = a->superview())
            if (a->clipsToBounds())
                r = CGRect::intersection(r, a->convertRectToView(a->bounds(), nullptr), &met);
        if (!met || r.isEmpty()) {
            for (auto& child : v->subviews())
                collectLayout(child.get(), window, windows, out);
            return;
        }
        const CGRect f = window->frame();
        // Reachable as a touch goes: a window above that takes the point
        // (a closing one included) keeps the touch from it.
        nlohmann::json e = {{"x", r.minX() + f.minX()},
                            {"y", r.minY() + f.minY()},
                            {"w", r.width()},
                            {"h", r.height()},
                            {"reachable", reachable(windows, window, v, r)}};
        // How opaque the view shows (its window's and ancestors' alpha
        // with its own), when not wholly: a fading view lets what lies
        // under it show through.
        double opacity = window->alpha();
        for (const UIView* a = v; a && a != window; a = a->superview())
            opacity *= a->alpha();
        if (opacity < 1.0)
            e["alpha"] = opacity;
        if (!text.empty())
            e["text"] = text;
        if (!placeholder.empty())
            e["placeholder"] = placeholder;
        if (!id.empty())
            e["id"] = id;
        out.push_back(std::move(e));
    }
    for (auto& child : v->subviews())
        collectLayout(child.get(), window, windows, out);
}

} // namespace

void UIOverlayHost::writeLayout(const std::vector<std::shared_ptr<UIWindow>>& windows) const {
    nlohmann::json list = nlohmann::json::array();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        nlohmann::json views = nlohmann::json::array();
        collectLayout(it->get(), it->get(), windows, views);
        const CGRect f = (*it)->frame();
        list.push_back({{"level", (*it)->windowLevel()},
                        {"frame", {f.minX(), f.minY(), f.width(), f.height()}},
                        {"views", std::move(views)}});
    }
    const nlohmann::json doc = {{"version", version_}, {"windows", std::move(list)}};
    // Readers never see half a file, and a link planted beside it is never
    // written through.
    AtomicWrite how;
    how.durable = false;
    std::error_code ec;
    writeFileAtomically(layoutFile_, doc.dump() + "\n", ec, how);
}

void UIOverlayHost::pump() {
    if (!readInput_)
        return;
    const unsigned long xw = layer_ ? layer_->x11Window() : 0;
    if (xw && (!pointer_.isAttached() || pointer_.window() != xw))
        pointer_.attach(xw, [this](const X11PointerEvent& e) {
            onPointer(e);
            noteFocus();
            if (e.kind == X11PointerEvent::Down || e.kind == X11PointerEvent::Up)
                ++clicksHandedOn_;
        });
    pointer_.pump();
    followFocus();
}

void UIOverlayHost::noteFocus() {
    auto* field = dynamic_cast<UITextInputView*>(UIView::firstResponder());
    if (!field || (!focusReturns_.empty() && focusReturns_.back().field.lock().get() == field))
        return;
    std::erase_if(focusReturns_, [&](const FocusReturn& r) { return r.field.lock().get() == field; });
    focusReturns_.push_back({field->weak_from_this(), false});
}

void UIOverlayHost::followFocus() {
    noteFocus();
    if (focusReturns_.empty())
        return;
    const auto windows = stackedWindows();
    std::erase_if(focusReturns_, [&](const FocusReturn& r) {
        auto field = r.field.lock();
        return !field || !shownIn(windows, *field);
    });
    UIView* focused = UIView::firstResponder();
    for (auto& r : focusReturns_) {
        auto field = r.field.lock();
        if (field.get() != focused && coveredByAnother(windows, *field))
            r.covered = true;
    }
    if (focused || focusReturns_.empty())
        return;
    // What came in front of the field that had the keys last has gone, or
    // the form it submitted by Return is still there: they go back to it.
    // Under what is still in front they go nowhere.
    FocusReturn& last = focusReturns_.back();
    auto field = last.field.lock();
    if (!(last.covered || last.submitted) || !reachable(windows, *field))
        return;
    last.covered = last.submitted = false;
    field->becomeFirstResponder();
}

void UIOverlayHost::onPointer(const X11PointerEvent& e) {
    const double s = pointsPerPixel();
    const CGRect screen = screenBounds();
    // Window pixels are the layer's, unless the window was resized anyway:
    // then they are mapped through where the picture lies in it.
    double px = e.x, py = e.y;
    const bool inside = !layer_ || layer_->drawablePointFromWindow(e.x, e.y, px, py);
    const CGPoint p{px * s + screen.minX(), py * s + screen.minY()};
    const double now = UITouchInput::now();
    auto& input = UITouchInput::shared();
    auto local = [&](CGPoint origin) { return CGPoint{p.x - origin.x, p.y - origin.y}; };
    // A press or a wheel step beside the picture touches nothing.
    if (!inside && (e.kind == X11PointerEvent::Down || e.kind == X11PointerEvent::Scroll))
        return;
    switch (e.kind) {
    case X11PointerEvent::Scroll: {
        // The wheel scrolls what lies under the pointer in the topmost
        // window that has a view there.
        UIView* hit = nullptr;
        if (touchedWindow(stackedWindows(), p, &hit))
            UIScrollView::scrollByWheel(hit, CGPoint{static_cast<double>(e.dx), static_cast<double>(e.dy)});
        break;
    }
    case X11PointerEvent::Down: {
        // The topmost window with a view that takes the point gets the touch;
        // when none does, the bottom window (the game's) gets it.
        const auto windows = stackedWindows();
        if (windows.empty())
            return;
        UIView* hit = nullptr;
        UIWindow* target = touchedWindow(windows, p, &hit);
        if (!target) {
            target = windows.front().get();
            const CGPoint origin = target->frame().origin;
            hit = hitTest(target, local(origin));
        }
        if (swallowsPress(e, hit))
            return;
        // A click says where the player goes on: the keys no longer go back
        // to a field the player could have clicked. A click on what covers
        // one (an alert's button) keeps it.
        std::erase_if(focusReturns_, [&](const FocusReturn& r) {
            auto field = r.field.lock();
            return !field || reachable(windows, *field);
        });
        const CGPoint origin = target->frame().origin;
        pointerOrigins_[e.pointerId] = origin;
        input.pointerDown(e.pointerId, target, local(origin), now);
        break;
    }
    case X11PointerEvent::Move: {
        auto it = pointerOrigins_.find(e.pointerId);
        if (it != pointerOrigins_.end())
            input.pointerMoved(e.pointerId, local(it->second), now);
        break;
    }
    case X11PointerEvent::Up:
    case X11PointerEvent::Cancel: {
        auto it = pointerOrigins_.find(e.pointerId);
        if (it == pointerOrigins_.end())
            break;
        const CGPoint origin = it->second;
        pointerOrigins_.erase(it);
        if (e.kind == X11PointerEvent::Up)
            input.pointerUp(e.pointerId, local(origin), now);
        else
            input.pointerCancelled(e.pointerId, now);
        break;
    }
    }
}

bool UIOverlayHost::swallowsPress(const X11PointerEvent& e, const UIView* hit) {
    const UIDoubleClick click = desktopDoubleClick(pointer_.display());
    // Server times are 32-bit milliseconds that wrap.
    const bool second = lastPress_ && ((e.time - lastPress_->time) & 0xFFFFFFFFul) <= click.time &&
                        std::abs(e.x - lastPress_->x) <= click.distance &&
                        std::abs(e.y - lastPress_->y) <= click.distance;
    // A series of presses, each a double-click's second to the one before,
    // is one multi-click: it began at its first press.
    const std::uint64_t clock = second ? lastPress_->clock : UIView::appearanceClock();
    // The control the series' first press went to acts once for it: a
    // button that sends (a claim, a code, a login) sends once, however long
    // the answer to the first click takes and whatever the button looks
    // like by the second.
    const UIControl* control = nullptr;
    for (const UIView* v = hit; v && !control; v = v->superview())
        control = dynamic_cast<const UIControl*>(v);
    std::weak_ptr<const UIView> first = control ? control->weak_from_this() : std::weak_ptr<const UIView>();
    if (second)
        first = lastPress_->control;
    const bool again = second && control && first.lock().get() == control;
    lastPress_ = Press{e.time, e.x, e.y, clock, first};
    return second && hit && (again || hit->appearedSince(clock));
}

void UIOverlayHost::deliverKey(const X11KeyEvent& key) {
    auto& held = keysHeld();
    if (key.up) {
        auto it = held.find(key.keycode);
        if (it == held.end())
            return;
        auto view = it->second.lock();
        held.erase(it);
        if (auto* responder = dynamic_cast<UIKeyResponder*>(view.get()))
            responder->keyEvent(key);
        return;
    }
    if (auto view = keyTaker()) {
        held[key.keycode] = view;
        dynamic_cast<UIKeyResponder*>(view.get())->keyEvent(key);
        return;
    }
    switch (key.kind) {
    case X11KeyEvent::Text:
        UITextInputView::typeIntoFirstResponder(key.text);
        break;
    case X11KeyEvent::Return:
        if (UIView::firstResponder())
            UITextInputView::typeIntoFirstResponder("\n");
        else
            pressKeyControl(&UIControl::takesReturn);
        break;
    case X11KeyEvent::BackSpace:
        UITextInputView::deleteBackwardInFirstResponder();
        break;
    case X11KeyEvent::Other:
        // Editing keys of the focused field.
        switch (key.keysym) {
        case XK_Home:
        case XK_KP_Home:
            UITextInputView::editInFirstResponder(UITextEditKey::Home);
            break;
        case XK_End:
        case XK_KP_End:
            UITextInputView::editInFirstResponder(UITextEditKey::End);
            break;
        case XK_Left:
        case XK_KP_Left:
            UITextInputView::editInFirstResponder(UITextEditKey::Left);
            break;
        case XK_Right:
        case XK_KP_Right:
            UITextInputView::editInFirstResponder(UITextEditKey::Right);
            break;
        case XK_Delete:
        case XK_KP_Delete:
            UITextInputView::editInFirstResponder(UITextEditKey::DeleteForward);
            break;
        case XK_Escape:
            pressKeyControl(&UIControl::takesEscape);
            break;
        case XK_Tab:
        case XK_KP_Tab:
        case XK_ISO_Left_Tab:
            if (UIView::firstResponder())
                UITextInputView::focusNextField(key.shift || key.keysym == XK_ISO_Left_Tab);
            else
                focusFirstField(key.shift || key.keysym == XK_ISO_Left_Tab);
            break;
        case XK_a:
        case XK_A:
            if (key.control)
                UITextInputView::editInFirstResponder(UITextEditKey::SelectAll);
            break;
        case XK_c:
        case XK_C:
            if (key.control)
                UITextInputView::editInFirstResponder(UITextEditKey::Copy);
            break;
        case XK_x:
        case XK_X:
            if (key.control)
                UITextInputView::editInFirstResponder(UITextEditKey::Cut);
            break;
        case XK_v:
        case XK_V:
            if (key.control)
                UITextInputView::editInFirstResponder(UITextEditKey::Paste);
            break;
        default:
            break;
        }
        break;
    }
}

} // namespace platform
