// The view layer in a real X11 window on a private Xvfb server: the views
// are composited over the game's drawable, a click made through XTest
// presses a button, and keys typed through XTest reach the focused field.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/GameLayerScreen.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/x11/UIDesktopSettings.h"
#include "platform/uikit/x11/UIKeyResponder.h"
#include "platform/uikit/x11/UIOverlayHost.h"
#include "support/Files.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XTyping.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace platform;

namespace {

struct ReturnCounter : UITextFieldDelegate {
    int returns = 0;
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
};

bool pumpUntil(UIOverlayHost& host, const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!nimbotest::hangLimitPassed(start)) {
        host.pump();
        if (done())
            return true;
        usleep(5000);
    }
    return false;
}

// One X server and GL display for the whole program (the GL display is made
// once per process).
nimbotest::XvfbServer& xServer() {
    static nimbotest::XvfbServer server;
    static const bool started = [] {
        if (!server.start("320x240x24"))
            return false;
        setenv("DISPLAY", server.display().c_str(), 1);
        return GLDisplay::preferBackend(GLBackendKind::X11);
    }();
    (void)started;
    return server;
}

// Clicks and keys through XTest at points of the layer's X window.
class Clicker {
public:
    ~Clicker() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // After XTest was found on `display`: attaches the host and finds the
    // window on the screen.
    bool attach(UIOverlayHost& host, const EAGLLayer& layer) {
        host_ = &host;
        host.pump();
        if (!host.isAttached())
            return false;
        Window child = 0;
        XTranslateCoordinates(dpy, layer.x11Window(), DefaultRootWindow(dpy), 0, 0, &rx_, &ry_, &child);
        return true;
    }
    // Clicks meant apart are never one double-click: a click near the one
    // before (within the desktop's 5 pixels) sooner than the desktop's
    // double-click time (400 ms, with a margin) after it is held back by
    // the X server that long, as a player pauses between the clicks.
    // Returns once the window has handed the click on.
    void click(int x, int y) {
        using namespace std::chrono;
        const std::uint64_t before = host_->clicksHandedOn();
        // The server's time of the click before lies before the moment it
        // was handed on (a busy server may have made it late, so the time
        // it was sent says nothing).
        const long since = duration_cast<milliseconds>(steady_clock::now() - last_).count();
        const unsigned long hold = std::abs(x - lastX_) <= 8 && std::abs(y - lastY_) <= 8 && since < 600
                                       ? static_cast<unsigned long>(600 - since)
                                       : 0;
        lastX_ = x;
        lastY_ = y;
        XTestFakeMotionEvent(dpy, 0, rx_ + x, ry_ + y, 0);
        XTestFakeButtonEvent(dpy, 1, True, hold);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        waitFor("button events", &UIOverlayHost::clicksHandedOn, before + 2);
        last_ = steady_clock::now();
    }
    // A key pressed and let go, with `held` (a modifier) held down around
    // it; returns once the window has handed the key on (see keysHandedOn).
    void press(KeySym sym, KeySym held = NoSymbol) {
        const std::uint64_t before = host_->keysHandedOn();
        const KeyCode modifier = held == NoSymbol ? 0 : XKeysymToKeycode(dpy, held);
        const KeyCode key = XKeysymToKeycode(dpy, sym);
        if (modifier)
            XTestFakeKeyEvent(dpy, modifier, True, 0);
        XTestFakeKeyEvent(dpy, key, True, 0);
        XTestFakeKeyEvent(dpy, key, False, 0);
        if (modifier)
            XTestFakeKeyEvent(dpy, modifier, False, 0);
        XSync(dpy, False);
        waitForKeys(before + (modifier ? 4 : 2));
    }
    // Keys pressed and let go one after the other, all sent before the
    // window reads any; returns once it has handed them all on.
    void type(std::initializer_list<KeySym> syms) {
        const std::uint64_t before = host_->keysHandedOn();
        for (KeySym sym : syms) {
            const KeyCode code = XKeysymToKeycode(dpy, sym);
            XTestFakeKeyEvent(dpy, code, True, 0);
            XTestFakeKeyEvent(dpy, code, False, 0);
        }
        XSync(dpy, False);
        waitForKeys(before + 2 * syms.size());
    }
    // Pumps the host until it has handed on `count` key events in all. The
    // window reads its input on a thread of its own: a key or click sent is
    // still on its way when XSync returns, and a step that changes where it
    // goes (an alert shown, a field left) or reads what it did (the
    // clipboard) waits for it, or it lands in what came after it.
    void waitForKeys(std::uint64_t count) { waitFor("key events", &UIOverlayHost::keysHandedOn, count); }
    bool hasXTest() {
        int event = 0, error = 0, major = 0, minor = 0;
        return dpy && XTestQueryExtension(dpy, &event, &error, &major, &minor);
    }

    Display* dpy = nullptr;

private:
    void waitFor(const char* what, std::uint64_t (UIOverlayHost::*handedOn)() const, std::uint64_t count) {
        EXPECT_TRUE(pumpUntil(*host_, [&] { return (host_->*handedOn)() >= count; }))
            << "the window handed on " << (host_->*handedOn)() << " " << what << " of " << count;
    }

    UIOverlayHost* host_ = nullptr;
    int rx_ = 0, ry_ = 0;
    std::chrono::steady_clock::time_point last_{};
    int lastX_ = -100, lastY_ = -100;
};

// A game's view that hears the keys: each as "down a 97" (its key and the
// character code of its keypress) or "up a".
struct KeyView : UIView, UIKeyResponder {
    using UIView::UIView;
    void keyEvent(const X11KeyEvent& key) override {
        heard.push_back((key.up ? "up " : "down ") + key.web.key +
                        (key.up ? "" : " " + std::to_string(key.charCode)));
    }
    std::vector<std::string> heard;
};

} // namespace

TEST(UIOverlayHost, ViewsOverTheGameTakeClicksAndTypedKeysInTheXWindow) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto game = std::make_shared<UIView>(CGRect(0, 0, 160, 120));
    game->setOverlayHole(true);
    root->view()->addSubview(game);
    auto button = std::make_shared<UIButton>(CGRect(10, 10, 60, 30));
    button->setBackgroundColor(UIColor::rgb(1, 0, 0));
    button->setTitle("Tap");
    int taps = 0;
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { ++taps; });
    auto field = std::make_shared<UITextField>(CGRect(10, 60, 140, 30));
    field->setBackgroundColor(UIColor::whiteColor());
    auto delegate = std::make_shared<ReturnCounter>();
    field->setDelegate(delegate);
    game->addSubview(button);
    game->addSubview(field);
    UIView::runPendingLayout();

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    auto& layer = screen.layer;
    UIOverlayHost host(window, &layer);
    auto frame = [&] { screen.frame(); };
    frame();

    // The game shows where no view paints; the button is drawn over it.
    ASSERT_EQ(screen.shownWidth, 160);
    auto at = [&](int x, int y) { return screen.at(x, y); };
    EXPECT_EQ(at(150, 110)[2], 255);
    EXPECT_EQ(at(150, 110)[0], 0);
    EXPECT_EQ(at(12, 12)[0], 255);
    EXPECT_EQ(at(12, 12)[2], 0);
    EXPECT_EQ(at(140, 75)[1], 255); // the white field

    // Frames with no view change upload nothing new.
    const auto uploads = layer.overlayUploads();
    frame();
    frame();
    EXPECT_EQ(layer.overlayUploads(), uploads);

    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, layer));
    auto click = [&](int px, int py) { x.click(px, py); };
    click(40, 25);
    EXPECT_TRUE(pumpUntil(host, [&] { return taps == 1; }));

    click(80, 75);
    ASSERT_TRUE(pumpUntil(host, [&] { return field->isFirstResponder(); }));
    // Keys go to the window under the pointer (no window manager runs).
    x.type({XK_a, XK_b, XK_BackSpace, XK_c, XK_Return});
    EXPECT_TRUE(pumpUntil(host, [&] { return delegate->returns == 1; }));
    EXPECT_EQ(field->text(), "ac");

    // The typed text reaches the screen at the next present.
    frame();
    EXPECT_GT(layer.overlayUploads(), uploads);
}

// The application's windows on one screen: stacked by level (not by the
// order they were shown in), and a click goes to the topmost window with a
// view that takes it; a window that takes no touches lets it through.
TEST(UIOverlayHost, WindowsStackByLevelAndTheTopmostThatTakesAClickGetsIt) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));

    std::map<std::string, int> taps;
    auto button = [&](const std::string& name, const CGRect& frame, const UIColor& colour) {
        auto b = std::make_shared<UIButton>(frame);
        b->setBackgroundColor(colour);
        b->addTarget(UIControlEventTouchUpInside, [&taps, name](UIControl&) { ++taps[name]; });
        return b;
    };
    // Shown first, but an alert: above the game.
    auto alert = std::make_shared<UIWindow>(CGRect(80, 0, 80, 60));
    alert->setWindowLevel(UIWindowLevelAlert);
    alert->addSubview(button("alert", CGRect(10, 10, 60, 30), UIColor::rgb(0, 1, 0)));
    alert->setHidden(false);
    auto game = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    game->addSubview(button("game", CGRect(10, 10, 60, 30), UIColor::rgb(1, 0, 0)));
    game->addSubview(button("under", CGRect(10, 70, 60, 30), UIColor::rgb(1, 0, 0)));
    game->addSubview(button("covered", CGRect(90, 10, 60, 30), UIColor::rgb(1, 0, 0)));
    game->makeKeyAndVisible();
    // A dimming window that takes no touches, over the lower half.
    auto dim = std::make_shared<UIWindow>(CGRect(0, 60, 160, 60));
    dim->setWindowLevel(UIWindowLevelAlert);
    dim->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.5));
    dim->setUserInteractionEnabled(false);
    dim->setHidden(false);
    UIView::runPendingLayout();

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(&screen.layer);
    auto frame = [&] { screen.frame(); };
    auto at = [&](int x, int y) { return screen.at(x, y); };
    frame();
    // The alert's green button covers the game's red one; the dimming window
    // halves the red button below it (tolerance 2 levels for rounding).
    EXPECT_EQ(at(100, 20)[1], 255);
    EXPECT_EQ(at(100, 20)[0], 0);
    EXPECT_EQ(at(20, 20)[0], 255);
    EXPECT_NEAR(at(20, 80)[0], 128, 2);
    EXPECT_NEAR(at(150, 110)[2], 128, 2);

    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    auto click = [&](int px, int py) { x.click(px, py); };
    auto total = [&] {
        int n = 0;
        for (auto& [name, count] : taps)
            n += count;
        return n;
    };
    struct Case {
        const char* what;
        int x, y;
        const char* gets;
    } cases[] = {
        {"the alert's button, over the game's", 120, 25, "alert"},
        {"the game's button beside the alert", 40, 25, "game"},
        {"through the window that takes no touches", 40, 85, "under"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = taps[c.gets];
        click(c.x, c.y);
        EXPECT_TRUE(pumpUntil(host, [&] { return taps[c.gets] == before + 1; }));
    }
    EXPECT_EQ(total(), 3);
    EXPECT_EQ(taps["covered"], 0);
    // Without the alert, the game's button there takes the click.
    alert->setHidden(true);
    click(120, 25);
    EXPECT_TRUE(pumpUntil(host, [&] { return taps["covered"] == 1; }));
    frame();
    EXPECT_EQ(at(100, 20)[0], 255);
}

// Escape taps the close or back control in front: of the controls that take
// it, the topmost one a touch reaches (a window over the page takes it
// first; then a panel's close before its page's back). The published layout
// says a view under a window that takes touches is out of reach, and in
// reach once that window, still shown, takes none (a window fading out once
// its work is done).
TEST(UIOverlayHost, EscapeTapsTheCloseControlInFrontAndTheLayoutSaysWhatATouchReaches) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));

    std::vector<std::string> tapped;
    // A control that takes Escape, whose tap records it and does `then`.
    auto control = [&](UIView& parent, const std::string& name, const CGRect& frame,
                       std::function<void()> then) {
        auto b = std::make_shared<UIButton>(frame);
        b->setTitle(name);
        b->setTakesEscape(true);
        b->addTarget(UIControlEventTouchUpInside, [&tapped, name, then](UIControl&) {
            tapped.push_back(name);
            then();
        });
        parent.addSubview(b);
        return b;
    };
    auto game = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto page = std::make_shared<UIView>(CGRect(0, 0, 160, 120));
    page->setBackgroundColor(UIColor::whiteColor());
    game->addSubview(page);
    control(*page, "back", CGRect(5, 5, 40, 20), [&] { page->setHidden(true); });
    auto panel = std::make_shared<UIView>(CGRect(30, 40, 100, 60));
    panel->setBackgroundColor(UIColor::rgb(0, 0, 1));
    page->addSubview(panel);
    control(*panel, "close", CGRect(55, 5, 40, 20), [&] { panel->setHidden(true); });
    game->makeKeyAndVisible();
    // A clear window over all of it that takes touches until its control
    // is tapped, and stays shown.
    auto veil = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    veil->setWindowLevel(UIWindowLevelAlert);
    veil->setOpaque(false);
    veil->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.2));
    control(*veil, "dismiss", CGRect(110, 95, 45, 20), [&] {
        veil->setUserInteractionEnabled(false);
        veil->setBackgroundColor(UIColor::clear());
    });
    veil->setHidden(false);
    UIView::runPendingLayout();

    nimbotest::TempDir dir;
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(&screen.layer);
    host.setLayoutFile(dir / "layout.json");
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    // Whether the published layout says a touch reaches the view showing `text`.
    auto reachable = [&](const std::string& text) {
        screen.frame();
        const auto doc = nlohmann::json::parse(nimbotest::fileText(dir / "layout.json"), nullptr, false);
        for (const auto& w : doc.value("windows", nlohmann::json::array()))
            for (const auto& v : w["views"])
                if (v.value("text", "") == text)
                    return v.value("reachable", false);
        return false;
    };
    EXPECT_FALSE(reachable("close"));
    EXPECT_TRUE(reachable("dismiss"));

    // The keys go to the window under the pointer: there, on the page.
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(x.dpy, screen.layer.x11Window(), DefaultRootWindow(x.dpy), 80, 30, &rx, &ry,
                          &child);
    XTestFakeMotionEvent(x.dpy, 0, rx, ry, 0);
    const std::vector<std::string> order{"dismiss", "close", "back"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        x.press(XK_Escape);
        ASSERT_TRUE(pumpUntil(host, [&] { return tapped.size() == i + 1; }));
        EXPECT_EQ(tapped.back(), order[i]);
        if (i == 0) {
            EXPECT_TRUE(reachable("close")) << "the veil, still shown, takes no touches";
            EXPECT_FALSE(veil->isHidden());
        }
    }
    EXPECT_EQ(tapped, order);
}

// Tab moves the focus to the next field of the window that the player could
// tap, round the window, and Shift+Tab back: a hidden field, one a clipping
// view hides and one under a cover are passed over. Typing follows the focus.
TEST(UIOverlayHost, TabAndShiftTabMoveTheFocusBetweenTheFieldsOfTheWindow) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto field = [&](UIView& parent, const CGRect& frame) {
        auto f = std::make_shared<UITextField>(frame);
        f->setBackgroundColor(UIColor::whiteColor());
        parent.addSubview(f);
        return f;
    };
    auto first = field(*window, CGRect(10, 5, 140, 20));
    auto hidden = field(*window, CGRect(10, 30, 140, 20));
    hidden->setHidden(true);
    auto strip = std::make_shared<UIView>(CGRect(0, 30, 160, 20));
    strip->setClipsToBounds(true);
    window->addSubview(strip);
    auto clipped = field(*strip, CGRect(170, 0, 140, 20));
    auto covered = field(*window, CGRect(10, 55, 140, 20));
    auto cover = std::make_shared<UIView>(CGRect(0, 50, 160, 30));
    cover->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.2));
    window->addSubview(cover);
    auto last = field(*window, CGRect(10, 90, 140, 20));
    window->makeKeyAndVisible();
    UIView::runPendingLayout();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(window, &screen.layer);
    screen.frame();

    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    auto press = [&](KeySym sym, bool shift = false) { x.press(sym, shift ? XK_Shift_L : NoSymbol); };
    x.click(80, 15);
    ASSERT_TRUE(pumpUntil(host, [&] { return first->isFirstResponder(); }));
    press(XK_Tab);
    ASSERT_TRUE(pumpUntil(host, [&] { return last->isFirstResponder(); }));
    press(XK_a);
    ASSERT_TRUE(pumpUntil(host, [&] { return last->text() == "a"; }));
    press(XK_Tab);
    ASSERT_TRUE(pumpUntil(host, [&] { return first->isFirstResponder(); }));
    press(XK_Tab, true);
    ASSERT_TRUE(pumpUntil(host, [&] { return last->isFirstResponder(); }));
    press(XK_Tab, true);
    ASSERT_TRUE(pumpUntil(host, [&] { return first->isFirstResponder(); }));
    press(XK_b);
    ASSERT_TRUE(pumpUntil(host, [&] { return first->text() == "b"; }));
    for (const auto& passed : {hidden, clipped, covered})
        EXPECT_EQ(passed->text(), "");
    EXPECT_EQ(last->text(), "a");
}

// The focused field and the desktop's clipboard, with xclip as the other
// program and the keys pressed through XTest: Ctrl+V pastes xclip's copy (a
// line break as a blank in a one-line field), Ctrl+A then Ctrl+C copies the
// field's text for xclip and Ctrl+X cuts it; a password field copies nothing.
TEST(UIOverlayHost, CtrlVPastesAnotherProgramsCopyAndCtrlCAndCtrlXCopyTheField) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("xclip"), "xclip");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto field = std::make_shared<UITextField>(CGRect(10, 10, 140, 30));
    auto secret = std::make_shared<UITextField>(CGRect(10, 60, 140, 30));
    secret->setSecureTextEntry(true);
    window->addSubview(field);
    window->addSubview(secret);
    window->makeKeyAndVisible();
    UIView::runPendingLayout();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(window, &screen.layer);
    screen.frame();

    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    auto withControl = [&](KeySym sym) { x.press(sym, XK_Control_L); };
    // Pumps the window's events and the main loop (which answers xclip).
    auto pumpAll = [&](const std::function<bool()>& done) {
        return pumpUntil(host, [&] {
            RunLoop::main().runOnce();
            return done();
        });
    };

    const std::string copied = "\xE7\xA4\xBC\xE5\x8C\x85 GIFT-7\nnext";
    {
        nimbotest::XclipCopy other;
        ASSERT_TRUE(other.start(server.display(), copied));
        x.click(80, 25);
        ASSERT_TRUE(pumpAll([&] { return field->isFirstResponder(); }));
        withControl(XK_v);
        EXPECT_TRUE(pumpAll([&] { return field->text() == "\xE7\xA4\xBC\xE5\x8C\x85 GIFT-7 next"; }))
            << field->text();
    }

    withControl(XK_a);
    withControl(XK_c);
    // Ctrl+C leaves the field as it was; the Ctrl+X after it empties it.
    EXPECT_TRUE(pumpAll([&] { return field->isAllSelected(); }));
    EXPECT_EQ(nimbotest::xclipPaste(server.display()), "\xE7\xA4\xBC\xE5\x8C\x85 GIFT-7 next");
    EXPECT_EQ(field->text(), "\xE7\xA4\xBC\xE5\x8C\x85 GIFT-7 next");
    x.type({XK_a, XK_b});
    withControl(XK_a);
    withControl(XK_x);
    EXPECT_TRUE(pumpAll([&] { return field->text().empty(); })) << field->text();
    EXPECT_EQ(nimbotest::xclipPaste(server.display()), "ab");

    // A password is neither copied nor cut.
    auto press = [&](KeySym sym) { x.press(sym); };
    x.click(80, 75);
    ASSERT_TRUE(pumpAll([&] { return secret->isFirstResponder(); }));
    withControl(XK_v);
    press(XK_9);
    ASSERT_TRUE(pumpAll([&] { return secret->text() == "ab9"; })) << secret->text();
    withControl(XK_a);
    withControl(XK_c);
    withControl(XK_x);
    press(XK_End);
    press(XK_z);
    EXPECT_TRUE(pumpAll([&] { return !secret->text().empty() && secret->text().back() == 'z'; }));
    EXPECT_EQ(secret->text(), "ab9z");
    EXPECT_EQ(nimbotest::xclipPaste(server.display()), "ab");
}

// Keys no field takes go to the game's view, unless a window or a presented
// controller is in front of it (the SDK's login window, its pay centre, an
// alert); a key's release goes where its press went.
TEST(UIOverlayHost, KeysGoToTheGameViewWhileNoFieldEditsAndNothingIsInFrontOfIt) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto game = std::make_shared<KeyView>(CGRect(0, 0, 160, 120));
    game->setOverlayHole(true);
    root->view()->addSubview(game);
    auto field = std::make_shared<UITextField>(CGRect(10, 60, 140, 30));
    game->addSubview(field);
    auto front = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    UIView::runPendingLayout();

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(&screen.layer);
    screen.frame();
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    auto heardLast = [&](const std::string& what) {
        return pumpUntil(host, [&] { return !game->heard.empty() && game->heard.back() == what; });
    };
    // Keys go to the window under the pointer (no window manager runs).
    XTestFakeMotionEvent(x.dpy, 0, 0, 0, 0);

    x.press(XK_a, XK_Shift_L);
    ASSERT_TRUE(heardLast("up Shift"));
    EXPECT_EQ(game->heard, (std::vector<std::string>{"down Shift 0", "down A 65", "up A", "up Shift"}));

    // An editing field takes them.
    x.click(80, 75);
    ASSERT_TRUE(pumpUntil(host, [&] { return field->isFirstResponder(); }));
    x.press(XK_b);
    ASSERT_TRUE(pumpUntil(host, [&] { return field->text() == "b"; }));
    field->resignFirstResponder();

    // Something in front lets them go; once it is gone the game hears them
    // again. (Handed to the host directly from here on: what goes nowhere
    // leaves no sign to wait for in the X window.)
    game->heard.clear();
    auto deliver = [](unsigned keycode, const char* name, bool up) {
        X11KeyEvent key{X11KeyEvent::Other, {}, 0};
        key.keycode = keycode;
        key.up = up;
        key.web.key = name;
        UIOverlayHost::deliverKey(key);
    };
    auto type = [&](unsigned keycode, const char* name) {
        deliver(keycode, name, false);
        deliver(keycode, name, true);
    };
    front->setHidden(false);
    type(54, "c");
    front->setHidden(true);
    type(40, "d");
    auto shown = std::make_shared<UIViewController>();
    ASSERT_TRUE(root->presentViewController(shown, false));
    type(26, "e");
    root->dismissViewController(false);
    type(41, "f");
    // A key held down while a window comes in front is let go in the game.
    deliver(42, "g", false);
    front->setHidden(false);
    deliver(42, "g", true);
    front->setHidden(true);
    EXPECT_EQ(game->heard,
              (std::vector<std::string>{"down d 0", "up d", "down f 0", "up f", "down g 0", "up g"}));
}

namespace {

// An XSETTINGS list (least significant byte first) with the given integer
// settings, and a string and a colour setting around them as a desktop's
// list has.
std::vector<unsigned char> xsettingsList(const std::map<std::string, int>& integers) {
    std::vector<unsigned char> out;
    auto card = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto pad = [&] {
        while (out.size() % 4)
            out.push_back(0);
    };
    auto head = [&](int type, const std::string& name) {
        card(static_cast<std::uint32_t>(type), 1);
        card(0, 1);
        card(static_cast<std::uint32_t>(name.size()), 2);
        out.insert(out.end(), name.begin(), name.end());
        pad();
        card(7, 4);
    };
    card(0, 1); // LSBFirst
    card(0, 3);
    card(1, 4);
    card(static_cast<std::uint32_t>(integers.size() + 2), 4);
    head(1, "Net/ThemeName");
    card(7, 4);
    out.insert(out.end(), {'A', 'd', 'w', 'a', 'i', 't', 'a'});
    pad();
    for (const auto& [name, value] : integers) {
        head(0, name);
        card(static_cast<std::uint32_t>(value), 4);
    }
    head(2, "Gtk/Colour");
    card(0xFFFF, 2);
    card(0, 2);
    card(0, 2);
    card(0xFFFF, 2);
    return out;
}

// A desktop settings manager on the server while it lives.
class SettingsManager {
public:
    SettingsManager(Display* dpy, const std::map<std::string, int>& integers) : dpy_(dpy) {
        window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        const Atom settings = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
        const auto list = xsettingsList(integers);
        XChangeProperty(dpy, window_, settings, settings, 8, PropModeReplace, list.data(),
                        static_cast<int>(list.size()));
        XSetSelectionOwner(dpy, XInternAtom(dpy, "_XSETTINGS_S0", False), window_, CurrentTime);
        XSync(dpy, False);
    }
    ~SettingsManager() {
        XDestroyWindow(dpy_, window_);
        XSync(dpy_, False);
    }

private:
    Display* dpy_;
    Window window_ = 0;
};

} // namespace

// The desktop's double-click time and distance come from its settings
// manager, whichever byte order its list is in; without a manager, or from
// a list that is cut short, GTK's 400 ms and 5 pixels hold.
TEST(UIOverlayHost, DoubleClickTimeAndDistanceAreTheDesktopsSettings) {
    auto list = xsettingsList({{"Net/DoubleClickTime", 250}, {"Net/DoubleClickDistance", 3}});
    auto parsed = parseXSettingsIntegers(list.data(), list.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed,
              (std::map<std::string, int>{{"Net/DoubleClickDistance", 3}, {"Net/DoubleClickTime", 250}}));
    // The same list written most significant byte first.
    const std::vector<unsigned char> big = {1,   0,   0,   0,   0,   0,   0,   1,   0,   0,   0,
                                            1,   0,   0,   0,   19,  'N', 'e', 't', '/', 'D', 'o',
                                            'u', 'b', 'l', 'e', 'C', 'l', 'i', 'c', 'k', 'T', 'i',
                                            'm', 'e', 0,   0,   0,   0,   0,   0,   0,   1,   44};
    parsed = parseXSettingsIntegers(big.data(), big.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::map<std::string, int>{{"Net/DoubleClickTime", 300}}));
    EXPECT_FALSE(parseXSettingsIntegers(list.data(), list.size() - 3));
    EXPECT_FALSE(parseXSettingsIntegers(big.data(), 10));

    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    Display* dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    UIDoubleClick none = desktopDoubleClick(dpy);
    EXPECT_EQ(none.time, 400u);
    EXPECT_EQ(none.distance, 5);
    {
        SettingsManager manager(dpy, {{"Net/DoubleClickTime", 250}, {"Net/DoubleClickDistance", 3}});
        const UIDoubleClick set = desktopDoubleClick(dpy);
        EXPECT_EQ(set.time, 250u);
        EXPECT_EQ(set.distance, 3);
    }
    EXPECT_EQ(desktopDoubleClick(dpy).time, 400u);
    XCloseDisplay(dpy);
}

// The second press of a double-click never reaches what was not on the
// screen at its first press: a panel the first click opened under the
// pointer, a button the first click's work disabled and enabled again; nor
// the button its first press went to, which acts once for it. A
// press later than the desktop's double-click time, or farther than its
// distance, is a click of its own; the desktop's time is its settings
// manager's.
TEST(UIOverlayHost, TheSecondClickOfADoubleClickSkipsWhatTheFirstBroughtUp) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    window->setBackgroundColor(UIColor::whiteColor());
    std::vector<std::string> taps;
    auto button = [&](UIView& parent, const std::string& name, const CGRect& frame) {
        auto b = std::make_shared<UIButton>(frame);
        b->setTitle(name);
        b->addTarget(UIControlEventTouchUpInside, [&taps, name](UIControl&) { taps.push_back(name); });
        parent.addSubview(b);
        return b;
    };
    // "open" brings up a panel whose "inner" button lies where it was.
    auto open = button(*window, "open", CGRect(10, 10, 60, 30));
    auto panel = std::make_shared<UIView>(CGRect(0, 0, 80, 50));
    panel->setBackgroundColor(UIColor::rgb(0, 0, 1));
    button(*panel, "inner", CGRect(10, 10, 60, 30));
    open->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { window->addSubview(panel); });
    // "ask" is disabled while it asks, and here the answer comes at once.
    auto ask = button(*window, "ask", CGRect(90, 10, 60, 30));
    ask->addTarget(UIControlEventTouchUpInside, [](UIControl& b) {
        b.setEnabled(false);
        b.setEnabled(true);
    });
    // "again" stays as it is: it acts once for a double-click, as a button
    // that sends must however late its answer comes.
    button(*window, "again", CGRect(90, 70, 60, 30));
    window->makeKeyAndVisible();
    UIView::runPendingLayout();

    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(window, &screen.layer);
    screen.frame();
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(x.dpy, screen.layer.x11Window(), DefaultRootWindow(x.dpy), 0, 0, &rx, &ry, &child);
    // Two clicks, the second `gap` ms after the first (on the server's
    // clock) and `dx` pixels to the right.
    auto twice = [&](int px, int py, unsigned long gap, int dx) {
        XTestFakeMotionEvent(x.dpy, 0, rx + px, ry + py, 0);
        XTestFakeButtonEvent(x.dpy, 1, True, 0);
        XTestFakeButtonEvent(x.dpy, 1, False, 0);
        XTestFakeMotionEvent(x.dpy, 0, rx + px + dx, ry + py, gap);
        XTestFakeButtonEvent(x.dpy, 1, True, 0);
        XTestFakeButtonEvent(x.dpy, 1, False, 0);
        XSync(x.dpy, False);
    };
    // A click on a button at the bottom left, far from the others: once its
    // tap is seen every press before it has been read.
    auto marker = std::make_shared<UIButton>(CGRect(0, 100, 20, 20));
    marker->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { taps.push_back("marker"); });
    window->addSubview(marker);
    UIView::runPendingLayout();
    auto settle = [&] {
        x.click(10, 110);
        return pumpUntil(host, [&] { return !taps.empty() && taps.back() == "marker"; });
    };
    auto tapsBeforeMarker = [&] {
        std::vector<std::string> out(taps.begin(), taps.end() - 1);
        taps.clear();
        return out;
    };
    struct Row {
        const char* what;
        int x, y;
        unsigned long gap;
        int dx;
        int desktopTime; // 0: no settings manager
        std::vector<std::string> tapped;
    };
    const Row rows[] = {
        {"a panel the first click opened", 40, 25, 80, 0, 0, {"open"}},
        {"the panel's own double-click", 40, 25, 80, 0, 0, {"inner"}},
        {"a button enabled again", 120, 25, 80, 0, 0, {"ask"}},
        {"a button that stayed", 120, 85, 80, 0, 0, {"again"}},
        {"later than the desktop's 400 ms", 120, 25, 450, 0, 0, {"ask", "ask"}},
        {"farther than the desktop's 5 pixels", 120, 25, 80, 6, 0, {"ask", "ask"}},
        {"later than a desktop's 100 ms", 120, 25, 150, 0, 100, {"ask", "ask"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<SettingsManager> manager;
        if (row.desktopTime)
            manager.emplace(x.dpy, std::map<std::string, int>{{"Net/DoubleClickTime", row.desktopTime}});
        twice(row.x, row.y, row.gap, row.dx);
        ASSERT_TRUE(settle());
        EXPECT_EQ(tapsBeforeMarker(), row.tapped);
    }
}

// Alerts answer the desktop's keys: Escape with their cancel action, or with
// the one action that only closes them (a cancel styled as destructive);
// Return, with no field focused, with their one default action. An alert's
// first field takes the typing as soon as it is shown.
TEST(UIOverlayHost, AlertsAnswerEscapeAndReturnAndTheirFieldTakesTypingAtOnce) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 320, 240));

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 320, 240));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto field = std::make_shared<UITextField>(CGRect(10, 10, 140, 30));
    root->view()->addSubview(field);
    UIView::runPendingLayout();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(320, 240));
    UIOverlayHost host(&screen.layer);
    screen.frame();
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    auto pump = [&](const std::function<bool()>& done) {
        return pumpUntil(host, [&] {
            RunLoop::main().runOnce();
            return done();
        });
    };

    std::vector<std::string> ran;
    struct Row {
        const char* what;
        bool withField;
        UIAlertActionStyle cancelStyle;
        KeySym key;
        const char* typed;
        std::vector<std::string> ran;
    };
    const Row rows[] = {
        {"Escape, cancel styled destructive", true, UIAlertActionStyle::Destructive, XK_Escape, "", {}},
        {"Escape after typing", true, UIAlertActionStyle::Destructive, XK_Escape, "abc", {}},
        {"Return in the field at once", true, UIAlertActionStyle::Destructive, XK_Return, "", {"confirm "}},
        {"typing, then Return", true, UIAlertActionStyle::Destructive, XK_Return, "abc", {"confirm abc"}},
        {"Return with no field", false, UIAlertActionStyle::Cancel, XK_Return, "", {"confirm "}},
        {"Escape with no field", false, UIAlertActionStyle::Cancel, XK_Escape, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ran.clear();
        // A field of the page beneath is focused: the alert takes the keys.
        field->becomeFirstResponder();
        auto alert = UIAlertController::make("title", "");
        if (row.withField)
            alert->addTextField();
        std::weak_ptr<UIAlertController> weak = alert;
        alert->addAction(UIAlertAction::make("取消", row.cancelStyle));
        alert->addAction(
            UIAlertAction::make("确认", UIAlertActionStyle::Default, [&ran, weak](UIAlertAction&) {
                auto a = weak.lock();
                ran.push_back("confirm " + (a && !a->textFields().empty() ? a->textFields()[0]->text() : ""));
            }));
        ASSERT_TRUE(root->presentViewController(alert, false));
        if (row.withField) {
            EXPECT_TRUE(alert->textFields()[0]->isFirstResponder());
        }
        for (const char* c = row.typed; *c; ++c)
            x.press(static_cast<KeySym>(*c));
        if (*row.typed) {
            ASSERT_TRUE(pump([&] { return alert->textFields()[0]->text() == row.typed; }));
        }
        x.press(row.key);
        ASSERT_TRUE(pump([&] { return !root->presentedViewController() && ran == row.ran; }));
        EXPECT_EQ(field->text(), "");
    }
}

// Tab with no field focused focuses the first field a player could tap in
// the topmost window that has one, Shift+Tab its last; a field beneath that
// window is not taken.
TEST(UIOverlayHost, TabFromNoFieldFocusesTheFirstFieldOfWhatIsInFront) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));

    auto game = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto beneath = std::make_shared<UITextField>(CGRect(10, 5, 140, 20));
    game->addSubview(beneath);
    game->makeKeyAndVisible();
    auto front = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    front->setWindowLevel(UIWindowLevelAlert);
    front->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.2));
    auto hidden = std::make_shared<UITextField>(CGRect(10, 30, 140, 20));
    hidden->setHidden(true);
    auto first = std::make_shared<UITextField>(CGRect(10, 55, 140, 20));
    auto last = std::make_shared<UITextField>(CGRect(10, 80, 140, 20));
    for (const auto& f : {hidden, first, last})
        front->addSubview(f);
    front->setHidden(false);
    UIView::runPendingLayout();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(&screen.layer);
    screen.frame();
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));

    x.press(XK_Tab);
    ASSERT_TRUE(pumpUntil(host, [&] { return first->isFirstResponder(); }));
    x.press(XK_a);
    ASSERT_TRUE(pumpUntil(host, [&] { return first->text() == "a"; }));
    first->resignFirstResponder();
    x.press(XK_Tab, XK_Shift_L);
    ASSERT_TRUE(pumpUntil(host, [&] { return last->isFirstResponder(); }));
    EXPECT_EQ(beneath->text(), "");
    EXPECT_FALSE(hidden->isFirstResponder());
}

// Keys typed right after a click reach the field the click focused, in the
// X server's order, also when the click reaches the window after them (a
// window manager held it) and the keyboard's map changed just before (a
// character typed on a lent key): the digits never land in the field that
// had the focus before the click.
TEST(UIOverlayHost, KeysTypedRightAfterAClickGoToTheFieldItFocusedThoughTheClickCameLater) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 160, 120));

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    window->setBackgroundColor(UIColor::whiteColor());
    auto name = std::make_shared<UITextField>(CGRect(10, 10, 140, 30));
    auto id = std::make_shared<UITextField>(CGRect(10, 60, 140, 30));
    window->addSubview(name);
    window->addSubview(id);
    window->makeKeyAndVisible();
    UIView::runPendingLayout();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(160, 120));
    UIOverlayHost host(&screen.layer);
    screen.frame();
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    Display* dpy = x.dpy;
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(dpy, screen.layer.x11Window(), DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
    // The test hears the keys the window gets, to tell that they came
    // before the click.
    XSelectInput(dpy, screen.layer.x11Window(), KeyPressMask);

    for (const char* before : {"张三", "é", "abc"}) {
        SCOPED_TRACE(before);
        name->setText("");
        id->setText("");
        x.click(80, 25);
        ASSERT_TRUE(pumpUntil(host, [&] { return name->isFirstResponder(); }));
        const std::uint64_t keys = host.keysHandedOn();
        std::uint64_t typed = 0;
        if (std::string(before) == "abc") {
            for (const char* c = before; *c; ++c)
                x.press(static_cast<KeySym>(*c));
            ASSERT_TRUE(pumpUntil(host, [&] { return name->text() == before; }));
            typed = 3;
        } else {
            ASSERT_TRUE(nimbotest::typeOnLentKey(dpy, before, [&](const std::string& sofar) {
                // Each character's press and release (one lent key each).
                typed = 0;
                for (char c : sofar)
                    typed += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                return pumpUntil(
                    host, [&] { return name->text() == sofar && host.keysHandedOn() >= keys + 2 * typed; });
            }));
        }
        {
            nimbotest::HeldClick held(dpy);
            ASSERT_TRUE(held.holding());
            held.click(rx + 80, ry + 75);
            XEvent ev;
            while (XCheckTypedEvent(dpy, KeyPress, &ev)) {
            }
            const std::string digits = "123456789";
            for (char c : digits) {
                const KeyCode code = XKeysymToKeycode(dpy, static_cast<KeySym>(c));
                XTestFakeKeyEvent(dpy, code, True, 0);
                XTestFakeKeyEvent(dpy, code, False, 0);
            }
            XSync(dpy, False);
            // The window had all nine keys while the click was held.
            int keys = 0;
            while (XCheckTypedWindowEvent(dpy, screen.layer.x11Window(), KeyPress, &ev))
                ++keys;
            ASSERT_EQ(keys, 9);
            // The application reads them before the click comes.
            host.pump();
            held.letThrough();
        }
        ASSERT_TRUE(pumpUntil(host, [&] {
            return id->isFirstResponder() &&
                   name->text().size() + id->text().size() >= std::string(before).size() + 9;
        }));
        // The digits' releases too, before the next round empties the fields.
        x.waitForKeys(keys + 2 * (typed + 9));
        EXPECT_EQ(name->text(), before);
        EXPECT_EQ(id->text(), "123456789");
    }
}

// When an alert in front of a field closes, the keys go back to the field
// that had them, as a desktop dialog gives them back: whether the alert
// closes by Escape, by Return or by a click on its button, and whether the
// field still had the keys when the alert came or its form had ended its
// editing. Return, which ends the editing (a form submits by it), leaves
// the keys in the field as a desktop form does. Typing while the alert is
// shown goes nowhere, and after a click beside the field (the player's
// choice of where to go on) they are not given back.
TEST(UIOverlayHost, TheKeysGoBackToTheFieldThatHadThemWhenTheAlertInFrontCloses) {
    nimbotest::XvfbServer& server = xServer();
    NIMBO_REQUIRE_TOOL(!server.display().empty(), "Xvfb");
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
    UIScreen::mainScreen().setBounds(CGRect(0, 0, 320, 240));

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 320, 240));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setBackgroundColor(UIColor::whiteColor());
    auto field = std::make_shared<UITextField>(CGRect(10, 10, 140, 30));
    root->view()->addSubview(field);
    UIView::runPendingLayout();
    overlaytest::GameLayerScreen screen;
    ASSERT_TRUE(screen.start(320, 240));
    UIOverlayHost host(&screen.layer);
    screen.frame();
    Clicker x;
    x.dpy = XOpenDisplay(server.display().c_str());
    NIMBO_REQUIRE_TOOL(x.hasXTest(), "XTest");
    ASSERT_TRUE(x.attach(host, screen.layer));
    auto pump = [&](const std::function<bool()>& done) {
        return pumpUntil(host, [&] {
            RunLoop::main().runOnce();
            return done();
        });
    };
    // The alert's button titled `title`.
    std::function<UIButton*(UIView*, const std::string&)> button = [&](UIView* v, const std::string& title) {
        if (auto* b = dynamic_cast<UIButton*>(v); b && b->currentTitle() == title)
            return b;
        for (auto& child : v->subviews())
            if (UIButton* found = button(child.get(), title))
                return found;
        return static_cast<UIButton*>(nullptr);
    };

    enum class Close { Escape, Return, ClickCancel };
    // How the editing ended before the alert came: not, by Return, or by
    // its form (a button's tap ends it).
    enum class Ended { No, ByReturn, ByTheForm };
    struct Row {
        const char* what;
        Ended ended;
        bool alertField;  // the alert has a field of its own
        bool clickBeside; // a click beside the field before the alert
        Close close;
        const char* expected; // the field's text after "x", "k" under the alert, and "m"
    };
    const Row rows[] = {
        {"focused, Escape", Ended::No, false, false, Close::Escape, "xm"},
        {"focused, Return", Ended::No, false, false, Close::Return, "xm"},
        {"focused, its cancel clicked", Ended::No, false, false, Close::ClickCancel, "xm"},
        {"Return pressed in it, Escape", Ended::ByReturn, false, false, Close::Escape, "xm"},
        {"Return pressed in it, Return", Ended::ByReturn, false, false, Close::Return, "xm"},
        {"ended by the form, Escape", Ended::ByTheForm, false, false, Close::Escape, "xm"},
        {"ended by the form, Return", Ended::ByTheForm, false, false, Close::Return, "xm"},
        {"ended by the form, its cancel clicked", Ended::ByTheForm, false, false, Close::ClickCancel, "xm"},
        {"an alert with a field, Escape", Ended::No, true, false, Close::Escape, "xm"},
        {"ended by the form, then a click beside", Ended::ByTheForm, false, true, Close::Escape, "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        field->setText("");
        x.click(80, 25);
        ASSERT_TRUE(pump([&] { return field->isFirstResponder(); }));
        // Every key is handed on before the alert comes (press waits for
        // it): a Return still on its way would go to the alert instead.
        x.press(XK_x);
        if (row.ended == Ended::ByReturn)
            x.press(XK_Return);
        ASSERT_TRUE(pump([&] { return field->text() == "x"; }));
        if (row.ended == Ended::ByTheForm)
            field->resignFirstResponder();
        if (row.clickBeside)
            x.click(250, 200);
        ASSERT_TRUE(pump([&] {
            return field->text() == "x" && field->isFirstResponder() == (row.ended != Ended::ByTheForm);
        }));
        // The alert comes as a server's answer would: by itself.
        int confirmed = 0;
        auto alert = UIAlertController::make("title", "");
        if (row.alertField)
            alert->addTextField();
        alert->addAction(UIAlertAction::make("取消", UIAlertActionStyle::Cancel));
        alert->addAction(
            UIAlertAction::make("确认", UIAlertActionStyle::Default, [&](UIAlertAction&) { ++confirmed; }));
        ASSERT_TRUE(root->presentViewController(alert, false));
        screen.frame();
        x.press(XK_k);
        ASSERT_TRUE(pump([&] {
            return field->text() == "x" && !field->isFirstResponder() &&
                   (!row.alertField || alert->textFields()[0]->text() == "k");
        }));
        switch (row.close) {
        case Close::Escape:
            x.press(XK_Escape);
            break;
        case Close::Return:
            x.press(XK_Return);
            break;
        case Close::ClickCancel: {
            UIButton* cancel = button(alert->view().get(), "取消");
            ASSERT_NE(cancel, nullptr);
            const CGRect r = cancel->convertRectToView(cancel->bounds(), nullptr);
            x.click(static_cast<int>(r.minX() + r.width() / 2), static_cast<int>(r.minY() + r.height() / 2));
            break;
        }
        }
        const int confirms = row.close == Close::Return ? 1 : 0;
        ASSERT_TRUE(pump([&] { return !root->presentedViewController() && confirmed == confirms; }));
        x.press(XK_m);
        if (!row.clickBeside) {
            ASSERT_TRUE(pump([&] { return field->text() == row.expected; }));
        }
        // A click on the field takes the keys there in any case.
        x.click(80, 25);
        x.press(XK_z);
        ASSERT_TRUE(pump([&] { return field->text() == std::string(row.expected) + "z"; }))
            << field->text() << (field->isFirstResponder() ? " (focused)" : "");
        field->resignFirstResponder();
        host.pump();
    }
}
