// The publisher's road as a person walks it in the application's window: the
// real nimbo-app runs on a private Xvfb server against the resource server
// and the stand-in user-centre server; the test moves the pointer and types
// only through XTest, at positions taken from the layout the application
// publishes (--ui-layout), and reads the window's pixels back after each step.
// Screenshots go to $NIMBO_ROAD_SHOTS when it is set.
#include "app/AppWindowSupport.h"
#include "platform/foundation/Utf8.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/TestBrowser.h"
#include "support/XProperties.h"
#include "support/XTyping.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"
#include "tools/usercentre-server/standin/StandInServer.h"
#include "usercentre/core/base/DNSettings.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using appwindowtest::Pixel;
using appwindowtest::Rect;

class RoadInWindow : public ::testing::Test {
protected:
    nimbotest::XvfbServer xvfb;
    nimbotest::TempDir tmp;
    std::unique_ptr<ucserver::StandInServer> userCentre;
    appwindowtest::LoggedProgram resources, app;
    Display* dpy = nullptr;
    Window window = 0;
    fs::path shots;
    int shotNumber = 0;
    std::map<KeySym, KeyCode> lent;
    appwindowtest::UiLayout ui{tmp / "layout.json"};

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(xvfb.start("480x800x24"), "Xvfb");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
        const char* dir = std::getenv("NIMBO_ROAD_SHOTS");
        shots = dir && *dir ? fs::path(dir) : tmp / "shots";
        fs::create_directories(shots);

        userCentre = std::make_unique<ucserver::StandInServer>(DNSettings::defaultWireKeyList());
        ASSERT_TRUE(userCentre->start());

        const std::string server =
            appwindowtest::startResourceServer(resources, tmp.path(), shots / "resources.log", site);
        ASSERT_FALSE(server.empty());
        ASSERT_TRUE(app.start({NIMBO_APP, "--window", "--server", server, "--usercentre",
                               userCentre->apiBase(), "--ui-layout", layoutFile().string()},
                              appEnvironment(), shots / "app.log"));
    }

    // What nimbo-app runs with, and the site it is served; a fixture may
    // change them before SetUp.
    std::vector<std::string> appEnv;
    fs::path site = NIMBO_WEBGAME_SITE;
    std::vector<std::string> appEnvironment() const {
        // No audio device: the road plays no sound, and under load the JACK
        // client library that OpenAL probes at the start can crash the
        // engine's programs (SIGSEGV in libjack's thread): an application
        // ended there, before its window came.
        std::vector<std::string> env{"DISPLAY=" + xvfb.display(), "NIMBO_HOME=" + (tmp / "home").string(),
                                     "LANG=C.UTF-8", "ALSOFT_DRIVERS=none",
                                     appwindowtest::kNoAccessibilityBus};
        env.insert(env.end(), appEnv.begin(), appEnv.end());
        return env;
    }

    void TearDown() override {
        app.stop();
        resources.stop();
        if (dpy)
            XCloseDisplay(dpy);
        if (HasFailure())
            std::fprintf(stderr, "---- nimbo-app's output ----\n%s\n",
                         nimbotest::fileText(shots / "app.log").c_str());
    }

    fs::path layoutFile() const { return ui.file(); }

    // Until `done()`, for as long as nimbo-app is getting somewhere: its
    // screen or its output changes (a loaded machine slows it, which is no
    // failure).
    bool waitFor(const std::string& what, const std::function<bool()>& done) {
        return appwindowtest::waitWhileWorking(app, appwindowtest::appLife(layoutFile(), shots / "app.log"),
                                               what, done, [&] { return "on screen: " + layout().dump(); });
    }

    const json& layout() const { return ui.doc(); }
    std::optional<Rect> locate(const std::string& key) const { return ui.locate(key); }
    bool shows(const std::string& text) const {
        const json& doc = layout();
        if (!doc.contains("windows"))
            return false;
        for (const auto& w : doc["windows"])
            for (const auto& v : w["views"])
                if (v.value("text", "").find(text) != std::string::npos)
                    return true;
        return false;
    }

    // Waits until the view is reachable and at rest (animations over).
    std::optional<Rect> settled(const std::string& key) {
        return ui.settled(key, std::bind_front(&RoadInWindow::waitFor, this));
    }

    bool findWindow() {
        return waitFor("the application's X window", [&] {
            Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
                return false;
            for (unsigned i = 0; i < n && !window; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
                    a.width == 375 && a.height == 667)
                    window = children[i];
            }
            if (children)
                XFree(children);
            return window != 0;
        });
    }

    // Until a window manager has taken the window: in its frame, listed
    // among the windows it manages (its clicks grabbed for focus), and shown
    // again. A click sent sooner went to a window being framed.
    bool managed() {
        return waitFor("the window in the window manager's frame, managed and shown", [&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, window, &root, &parent, &children, &n))
                return false;
            if (children)
                XFree(children);
            const auto list = nimbotest::windowCardinals(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST");
            XWindowAttributes a;
            return parent != root && std::find(list.begin(), list.end(), window) != list.end() &&
                   XGetWindowAttributes(dpy, window, &a) && a.map_state == IsViewable;
        });
    }

    void rootPosition(int x, int y, int& rx, int& ry) {
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    }

    void click(const Rect& r) { clickAt(r.cx(), r.cy()); }
    // Two clicks meant apart are never one double-click: a click near the
    // one before (within the desktop's 5 pixels, with a margin) sooner than
    // the desktop's double-click time (400 ms, with a margin) after it is
    // held back by the X server that long, as a player pauses between the
    // clicks. Input timing: nothing waits for the application.
    void clickAt(int x, int y) {
        const unsigned long hold = apartFromTheLastClick(x, y);
        int rx = 0, ry = 0;
        rootPosition(x, y, rx, ry);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, hold);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        clickTaken();
    }
    // How long a click at (x, y) is held back to be apart from the one
    // before; notes it as the last.
    unsigned long apartFromTheLastClick(int x, int y) {
        using namespace std::chrono;
        const long since = duration_cast<milliseconds>(steady_clock::now() - lastClick_).count();
        const unsigned long hold =
            std::abs(x - lastClickX_) <= 8 && std::abs(y - lastClickY_) <= 8 && since >= 0 && since < 600
                ? static_cast<unsigned long>(600 - since)
                : 0;
        lastClickX_ = x;
        lastClickY_ = y;
        return hold;
    }
    // Once the server has taken the click just sent: its time on the
    // server's clock lies before now. (A busy server may take a click well
    // after it was sent, so the time it was sent says nothing.)
    void clickTaken() {
        lastClick_ = std::chrono::steady_clock::now();
        ui.inputSent(lastClick_);
    }
    // A click at (x, y) held as a window manager holds it, apart from the
    // one before.
    void heldClickAt(nimbotest::HeldClick& held, int x, int y) {
        const unsigned long hold = apartFromTheLastClick(x, y);
        int rx = 0, ry = 0;
        rootPosition(x, y, rx, ry);
        held.click(rx, ry, hold);
        clickTaken();
    }
    std::chrono::steady_clock::time_point lastClick_{};
    int lastClickX_ = -100, lastClickY_ = -100;
    void drag(int x0, int y0, int x1, int y1) {
        int rx = 0, ry = 0;
        rootPosition(x0, y0, rx, ry);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        for (int i = 1; i <= 10; ++i) {
            rootPosition(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, rx, ry);
            XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
            XSync(dpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        ui.inputSent();
        // Until the scrolling has come to rest.
        std::string before;
        waitFor("the page at rest", [&] {
            const std::string now = nimbotest::fileText(layoutFile());
            const bool still = now == before;
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return still;
        });
    }
    bool tap(const std::string& key) {
        auto r = settled(key);
        if (r)
            click(*r);
        return r.has_value();
    }

    // A key for a character no key carries: a key with nothing on it, lent
    // for good (the application reads a changed map only when it next looks
    // a key up, so a key is never lent twice).
    KeyCode lentKey(KeySym sym) {
        if (auto it = lent.find(sym); it != lent.end())
            return it->second;
        const KeyCode free = nimbotest::spareKey(dpy);
        if (!free)
            return 0;
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(dpy, free, 2, both, 1);
        XSync(dpy, False);
        lent[sym] = free;
        return free;
    }
    void pressKeysym(KeySym sym) {
        KeyCode code = XKeysymToKeycode(dpy, sym);
        // Shifted symbols and characters no key carries get a key of their own.
        if (!code || XkbKeycodeToKeysym(dpy, code, 0, 0) != sym)
            code = lentKey(sym);
        ASSERT_NE(code, 0) << "no key for keysym " << sym;
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
        XSync(dpy, False);
        ui.inputSent();
    }
    void pressWithControl(KeySym sym) {
        const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
        XTestFakeKeyEvent(dpy, control, True, 0);
        pressKeysym(sym);
        XTestFakeKeyEvent(dpy, control, False, 0);
        XSync(dpy, False);
        ui.inputSent();
    }
    void type(const std::string& text) {
        for (char32_t cp : platform::utf8::toCodePoints(text).value_or(U"?"))
            pressKeysym(cp < 0x100 ? cp : 0x1000000 | cp);
    }
    // Clicks a field and replaces its text.
    bool fill(const std::string& key, const std::string& text, int erase = 0) {
        if (!tap(key))
            return false;
        for (int i = 0; i < erase; ++i)
            pressKeysym(XK_BackSpace);
        type(text);
        // A password field shows dots: only a plain field's text is checked.
        return waitFor("\"" + text + "\" typed", [&] { return shows(text) || shows("*"); });
    }

    // The window's pixels once a frame has caught up with the layout: two
    // grabs alike, or, with the game moving under a window that lets it
    // show, two new frames since the first grab (the later composed after
    // the layout last read); saved under the step's name.
    std::vector<Pixel> shot(const std::string& name) {
        std::vector<Pixel> last = grab(), now;
        for (int frames = 0; frames < 2; ++frames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = grab();
            if (alike(now, last))
                break;
            last = now;
        }
        save(name, now);
        return now;
    }
    // The window's pixels once they show what `ok` looks for (the picture
    // follows the layout by a frame or more on a loaded machine), saved under
    // the step's name whether or not they came to show it.
    std::vector<Pixel> shotWhen(const std::string& name,
                                const std::function<bool(const std::vector<Pixel>&)>& ok) {
        std::vector<Pixel> px;
        waitFor("the picture of " + name, [&] {
            px = grab();
            return ok(px);
        });
        save(name, px);
        return px;
    }
    // The per-pixel loops below walk raw pointers: this file is built
    // unoptimised under the sanitizers, where an iterator or push_back per
    // pixel made grabbing and saving the pictures a large share of the
    // test's time.
    static bool alike(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
        if (a.size() != b.size())
            return false;
        const Pixel* p = a.data();
        const Pixel* q = b.data();
        for (std::size_t i = 0, n = a.size(); i < n; ++i)
            if (p[i].r != q[i].r || p[i].g != q[i].g || p[i].b != q[i].b)
                return false;
        return true;
    }
    void save(const std::string& name, const std::vector<Pixel>& px) {
        char file[128];
        std::snprintf(file, sizeof file, "%02d-%s.png", ++shotNumber, name.c_str());
        appwindowtest::savePng(shots / file, px, width_);
    }
    std::vector<Pixel> grab() {
        XWindowAttributes a;
        XGetWindowAttributes(dpy, window, &a);
        XImage* image = XGetImage(dpy, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        std::vector<Pixel> px;
        if (!image)
            return px;
        px.resize(static_cast<std::size_t>(a.width) * a.height);
        Pixel* out = px.data();
        // Xvfb's 24-bit TrueColor image is 32-bit little-endian words,
        // read as they lie; any other layout goes through Xlib.
        const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                           image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                           image->blue_mask == 0xFF;
        for (int y = 0; y < a.height; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                              static_cast<std::size_t>(y) * image->bytes_per_line;
            for (int x = 0; x < a.width; ++x, ++out) {
                if (words) {
                    out->r = row[4 * x + 2];
                    out->g = row[4 * x + 1];
                    out->b = row[4 * x];
                } else {
                    const unsigned long p = XGetPixel(image, x, y);
                    out->r = static_cast<int>((p >> 16) & 0xFF);
                    out->g = static_cast<int>((p >> 8) & 0xFF);
                    out->b = static_cast<int>(p & 0xFF);
                }
            }
        }
        XDestroyImage(image);
        width_ = a.width;
        return px;
    }
    Pixel at(const std::vector<Pixel>& px, int x, int y) const {
        return px[static_cast<std::size_t>(y) * width_ + x];
    }
    // The share of pixels in the rectangle close (within `tolerance` per
    // channel) to `colour`.
    double share(const std::vector<Pixel>& px, const Rect& r, Pixel colour, int tolerance = 8) const {
        return appwindowtest::share(px, width_, r, colour, tolerance);
    }

    // The login window is at rest on screen and its white panel is drawn (a
    // strip inside its left margin, clear of the fields); the picture is
    // saved under `name`.
    bool loginPanelDrawn(const std::string& name) {
        auto panel = settled("dn_login_view");
        if (!panel)
            return false;
        const Rect margin{panel->x + 4, panel->y + panel->h / 2 - 20, 12, 40};
        auto white = [&](const std::vector<Pixel>& p) { return share(p, margin, {255, 255, 255}, 4) > 0.95; };
        return white(shotWhen(name, white));
    }

    // A view that shows `text` wherever it is listed, whether or not a touch
    // reaches it: where a tap sent at once lands is for the tap to find out.
    std::optional<Rect> listed(const std::string& text) const {
        const json& doc = layout();
        for (const auto& w : doc.value("windows", json::array()))
            for (const auto& v : w["views"])
                if (v.value("text", "") == text)
                    return Rect{v["x"], v["y"], v["w"], v["h"]};
        return std::nullopt;
    }
    // The text of the view with the accessibility id ("" when none shows).
    std::string textOf(const std::string& id) const {
        const json& doc = layout();
        for (const auto& w : doc.value("windows", json::array()))
            for (const auto& v : w["views"])
                if (v.value("id", "") == id)
                    return v.value("text", "");
        return {};
    }
    // How many requests for `path` the stand-in server answered.
    std::size_t requestsFor(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : userCentre->requests())
            n += r.first == path;
        return n;
    }
    void logInWithPassword(const std::string& user, const std::string& password) {
        ASSERT_TRUE(tap("账号登录"));
        ASSERT_TRUE(fill("请输入账号", user));
        ASSERT_TRUE(fill("请输入密码", password));
        ASSERT_TRUE(tap("dn_pwd_agree"));
        ASSERT_TRUE(tap("dn_pwd_login"));
    }

    // From the pay centre of the game's purchase: left unpaid by Escape, and
    // the user centre opened on its account page.
    void leavePayCentreForUserCentre() {
        pressKeysym(XK_Escape);
        ASSERT_TRUE(waitFor("the pay centre gone",
                            [&] { return !ui.place("dn_pay_btn") && !ui.place("dn_pay_notice"); }));
        ASSERT_TRUE(tap("hvn_helper_btn"));
        ASSERT_TRUE(settled("我的"));
    }

    std::vector<ucserver::StandInServer::Event> eventsOf(const std::string& kind) const {
        std::vector<ucserver::StandInServer::Event> out;
        for (auto& e : userCentre->events())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }

    int width_ = 0;
};

TEST_F(RoadInWindow, LoginPayUserCentreCommentAndLogoutByMouseAndKeyboard) {
    ASSERT_TRUE(findWindow());

    // The login window opens by itself, on the phone pane, over the game.
    EXPECT_TRUE(loginPanelDrawn("login-window"));

    // The account pane is one tap away; a wrong password shows the server's word.
    ASSERT_TRUE(tap("账号登录"));
    ASSERT_TRUE(fill("请输入账号", "player01"));
    ASSERT_TRUE(fill("请输入密码", "wrong1"));
    ASSERT_TRUE(tap("dn_pwd_agree"));
    ASSERT_TRUE(tap("dn_pwd_login"));
    ASSERT_TRUE(waitFor("the server's refusal", [&] { return shows("密码错误"); }));
    shot("wrong-password");
    ASSERT_TRUE(fill("dn_pwd_password", "secret1", 6));
    ASSERT_TRUE(tap("dn_pwd_login"));
    ASSERT_TRUE(waitFor("the login at the server", [&] { return !eventsOf("login").empty(); }));
    EXPECT_EQ(eventsOf("login")[0].detail["user"], "player01");

    // The notice, then the sub-account chooser.
    ASSERT_TRUE(tap("我知道了"));
    ASSERT_TRUE(settled("dn_sub_table"));
    shot("sub-accounts");
    ASSERT_TRUE(tap("小号1"));

    // The game's pay request opens the pay centre; platform coins pay, and
    // the pay centre closes at once.
    ASSERT_TRUE(settled("dn_pay_btn"));
    auto title = locate("充值中心");
    ASSERT_TRUE(title);
    // Its title bar: white, with the dark title text in it.
    auto titleBar = [&](const std::vector<Pixel>& p) {
        return share(p, {0, 0, 375, 6}, {255, 255, 255}, 6) > 0.9 && share(p, *title, {0, 0, 0}, 90) > 0.03;
    };
    auto px = shotWhen("pay-centre", titleBar);
    EXPECT_TRUE(titleBar(px));
    ASSERT_TRUE(tap("平台币"));
    ASSERT_TRUE(tap("dn_pay_btn"));
    ASSERT_TRUE(waitFor("the payment at the server", [&] { return !eventsOf("payment").empty(); }));
    EXPECT_EQ(eventsOf("payment")[0].detail["coins"], 60);
    ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));

    // The floating button opens the five-tab user centre.
    ASSERT_TRUE(tap("hvn_helper_btn"));
    auto mine = settled("我的");
    ASSERT_TRUE(mine);
    // The selected tab's title in the tab bar's blue.
    auto tabBar = [&](const std::vector<Pixel>& p) { return share(p, *mine, {0x49, 0x88, 0xFD}, 40) > 0.03; };
    px = shotWhen("user-centre", tabBar);
    EXPECT_TRUE(tabBar(px));
    // Each tab in turn: its title turns blue when it is the one shown.
    for (const char* tab : {"福利", "任务", "攻略", "客服", "我的"}) {
        SCOPED_TRACE(tab);
        auto item = settled(tab);
        ASSERT_TRUE(item);
        click(*item);
        auto chosen = [&](const std::vector<Pixel>& p) {
            return share(p, *item, {0x49, 0x88, 0xFD}, 40) > 0.03;
        };
        EXPECT_TRUE(chosen(shotWhen(std::string("tab-") + tab, chosen)));
    }

    // The platform-coin bill list.
    ASSERT_TRUE(tap("user_ptb_cell"));
    ASSERT_TRUE(settled("平台币明细"));
    ASSERT_TRUE(tap("bill_spending"));
    ASSERT_TRUE(waitFor("the spending row", [&] { return shows("-60"); }));
    shot("bills");
    ASSERT_TRUE(tap("DN_nav_back"));

    // A comment with Chinese text, posted and shown in the list.
    ASSERT_TRUE(tap("攻略"));
    ASSERT_TRUE(tap("评论"));
    ASSERT_TRUE(tap("dn_input_text"));
    const std::string comment = "这个游戏很好玩";
    type(comment);
    ASSERT_TRUE(waitFor("the typed comment in its field", [&] { return shows(comment); }));
    ASSERT_TRUE(tap("dn_input_send"));
    ASSERT_TRUE(waitFor("the comment at the server", [&] { return !eventsOf("comment").empty(); }));
    EXPECT_EQ(eventsOf("comment")[0].detail["content"], comment);
    ASSERT_TRUE(waitFor("the server's answer", [&] { return shows("评论成功"); }));
    // The list shows it after a reload: the sort menu's other order.
    ASSERT_TRUE(tap("ping_sort"));
    ASSERT_TRUE(tap("按时间"));
    auto posted = settled(comment);
    ASSERT_TRUE(posted);
    auto drawn = [&](const std::vector<Pixel>& p) { return share(p, *posted, {0, 0, 0}, 110) > 0.03; };
    px = shotWhen("comment", drawn);
    EXPECT_TRUE(drawn(px)) << "the comment's text is drawn";

    // Log out from the account page; the game asks for a login again.
    ASSERT_TRUE(tap("我的"));
    const auto logout = [&] {
        // Dragged up (by the margin, clear of the rows) until the logout
        // button is on screen.
        for (int i = 0; i < 4 && !locate("user_logout"); ++i)
            drag(8, 560, 8, 160);
        return tap("user_logout");
    };
    ASSERT_TRUE(logout());
    // The login window opens again and waits for an account.
    ASSERT_TRUE(settled("dn_login_view"));
    shot("login-again");

    // player02 has no platform coins: the server refuses and says why.
    ASSERT_TRUE(tap("账号登录"));
    ASSERT_TRUE(fill("dn_pwd_name", "player02", 8));
    ASSERT_TRUE(fill("dn_pwd_password", "secret2"));
    if (!locate("dn_pwd_agree") || !shows("☑ 我已阅读并同意"))
        ASSERT_TRUE(tap("dn_pwd_agree"));
    ASSERT_TRUE(tap("dn_pwd_login"));
    ASSERT_TRUE(waitFor("player02's login", [&] { return eventsOf("login").size() == 2; }));
    ASSERT_TRUE(tap("小号1"));
    ASSERT_TRUE(tap("平台币"));
    ASSERT_TRUE(tap("dn_pay_btn"));
    ASSERT_TRUE(waitFor("the refusal", [&] { return shows("余额不足"); }));
    shot("refused");
    EXPECT_EQ(eventsOf("payment").size(), 1u);
}

// The pay centre the game opens as the login window closes (after the
// sub-account is chosen) takes the player's first tap: 支付宝 tapped the
// moment the layout lists it, while the login window still fades out over
// the game, is the way chosen, and the one the order goes to.
TEST_F(RoadInWindow, AWayTappedAsThePayCentreOpensAfterTheChooserIsTheWayPaid) {
    ASSERT_TRUE(findWindow());
    ASSERT_NO_FATAL_FAILURE(logInWithPassword("player01", "secret1"));
    ASSERT_TRUE(tap("我知道了"));
    ASSERT_TRUE(tap("小号1"));
    std::optional<Rect> way;
    ASSERT_TRUE(waitFor("支付宝 in the pay centre", [&] { return (way = listed("支付宝")).has_value(); }));
    const auto listedAt = fs::last_write_time(layoutFile());
    const std::size_t windowsThen = layout().value("windows", json::array()).size();
    click(*way);
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(fs::file_time_type::clock::now() - listedAt)
            .count();
    std::printf("支付宝 tapped %lld ms after the layout listed it, with %zu windows shown\n",
                static_cast<long long>(after), windowsThen);
    // Chosen: the price is in yuan, not in platform coins (the first way's,
    // which the list chooses for a player who has not), and on the picture
    // the row's round mark is filled with the pay centre's violet (#6137E7,
    // 40 a channel) where the platform coins' is not. The mark lies 30
    // points in from the row's right end (the list is 10 points in from
    // the window's sides).
    auto coins = listed("平台币");
    ASSERT_TRUE(coins);
    auto mark = [](const Rect& row) { return Rect{375 - 10 - 30 - 4, row.cy() - 4.0, 8, 8}; };
    auto violet = [&](const std::vector<Pixel>& p, const Rect& row) {
        return share(p, mark(row), {0x61, 0x37, 0xE7}, 40) > 0.5;
    };
    auto chosen = [&](const std::vector<Pixel>& p) { return violet(p, *way) && !violet(p, *coins); };
    const auto px = shotWhen("alipay-chosen-at-once", chosen);
    EXPECT_TRUE(chosen(px));
    const std::string price = textOf("dn_pay_real_money");
    EXPECT_TRUE(price.size() > 3 && price.compare(price.size() - 3, 3, "元") == 0) << price;
    ASSERT_TRUE(tap("dn_pay_btn"));
    // No wallet app on this desktop: the order is placed for 支付宝 at the
    // server, and the overlay says it cannot be paid here.
    ASSERT_TRUE(waitFor("the 支付宝 order at the server", [&] {
        return requestsFor("AlipayappBillion/apppay") + requestsFor("AlipayappotherBillion/apppay") > 0;
    }));
    ASSERT_TRUE(waitFor("the overlay", [&] { return shows("充值失败"); }));
    EXPECT_EQ(requestsFor("TtbpayBillion/ttbnew"), 0u) << "charged in platform coins";
    EXPECT_TRUE(eventsOf("payment").empty());
    shot("alipay-ordered");
}

// The keys a desktop player uses on the SDK's forms and pages: Escape closes
// the panel or page in front through its close or back control; Return in
// the last field does the form's action (here the login, and the name of a
// new sub-account).
TEST_F(RoadInWindow, EscapeClosesWhatIsInFrontAndReturnDoesTheFormsAction) {
    ASSERT_TRUE(findWindow());
    ASSERT_TRUE(tap("账号登录"));
    // The password-reset panel over the login pane.
    ASSERT_TRUE(tap("dn_pwd_forget"));
    ASSERT_TRUE(settled("dn_forget_close"));
    pressKeysym(XK_Escape);
    ASSERT_TRUE(waitFor("the reset panel closed", [&] { return !locate("dn_forget_close"); }));
    ASSERT_TRUE(settled("dn_pwd_login"));

    // Return in the password field logs in.
    ASSERT_TRUE(tap("dn_pwd_agree"));
    ASSERT_TRUE(fill("请输入账号", "player01"));
    ASSERT_TRUE(fill("请输入密码", "secret1"));
    pressKeysym(XK_Return);
    ASSERT_TRUE(waitFor("the login at the server", [&] { return !eventsOf("login").empty(); }));
    EXPECT_EQ(eventsOf("login")[0].detail["user"], "player01");

    // Return in the new sub-account's name confirms it.
    ASSERT_TRUE(tap("我知道了"));
    ASSERT_TRUE(tap("dn_sub_add"));
    ASSERT_TRUE(tap("dn_sub_new_name"));
    type("keyboard");
    ASSERT_TRUE(waitFor("the name typed", [&] { return shows("keyboard"); }));
    pressKeysym(XK_Return);
    ASSERT_TRUE(waitFor("the new sub-account listed",
                        [&] { return !locate("dn_sub_new_name") && locate("keyboard").has_value(); }));
    EXPECT_EQ(requestsFor("loginxiao/addxiaohao"), 1u);

    // The pay centre: Escape is its back arrow, and the order ends unpaid.
    ASSERT_TRUE(tap("小号1"));
    ASSERT_TRUE(settled("dn_pay_btn"));
    pressKeysym(XK_Escape);
    ASSERT_TRUE(waitFor("the pay centre closed", [&] { return !locate("dn_pay_btn"); }));
    EXPECT_TRUE(eventsOf("payment").empty());

    // The user centre, and a page over it: Escape goes back a page at a
    // time, then closes the user centre.
    ASSERT_TRUE(waitFor("the pay centre's word gone", [&] { return !locate("dn_pay_notice"); }));
    ASSERT_TRUE(tap("hvn_helper_btn"));
    ASSERT_TRUE(tap("user_ptb_cell"));
    ASSERT_TRUE(settled("平台币明细"));
    pressKeysym(XK_Escape);
    ASSERT_TRUE(waitFor("back on the account page",
                        [&] { return !locate("平台币明细") && locate("user_ptb_cell"); }));
    shot("escape-back");
    ASSERT_TRUE(settled("user_ptb_cell"));
    pressKeysym(XK_Escape);
    ASSERT_TRUE(waitFor("the user centre closed",
                        [&] { return !locate("user_ptb_cell") && locate("hvn_helper_btn"); }));
    shot("escape-closed");
}

// The window keeps its phone shape: with no window manager another client
// can still resize it, and then the picture is scaled into it with black
// bars and clicks are mapped through it; under a window manager the size
// hints hold the window at its size.
TEST_F(RoadInWindow, ResizedWindowMapsClicksAndAWindowManagerKeepsItsSize) {
    ASSERT_TRUE(findWindow());
    ASSERT_TRUE(settled("dn_login_view"));
    auto tab = settled("账号登录");
    ASSERT_TRUE(tab);
    XSelectInput(dpy, window, StructureNotifyMask);
    // Waits for the window's next ConfigureNotify (a real or a window
    // manager's synthetic one) and answers its size.
    auto configured = [&](int& w, int& h) {
        return waitFor("the window's configure notice", [&] {
            XEvent ev;
            while (XCheckTypedWindowEvent(dpy, window, ConfigureNotify, &ev)) {
                w = ev.xconfigure.width;
                h = ev.xconfigure.height;
                return true;
            }
            return false;
        });
    };
    // Title text in the login tabs' accent colour (blue over white).
    auto blue = [&](const std::vector<Pixel>& px, const Rect& r) {
        int hits = 0, all = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x, ++all) {
                const Pixel p = at(px, x, y);
                hits += p.b > 180 && p.b - p.r > 80;
            }
        return all ? static_cast<double>(hits) / all : 0;
    };

    // No window manager: another client's resize goes through.
    XResizeWindow(dpy, window, 480, 800);
    XSync(dpy, False);
    int w = 0, h = 0;
    ASSERT_TRUE(configured(w, h));
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 800);
    // The picture fills the height with its shape kept: 450 x 800, centred,
    // black bars of 15 pixels left and right (nothing stale).
    const double scale = std::min(480.0 / 375, 800.0 / 667);
    const double left = (480 - std::lround(375 * scale)) / 2;
    const Rect bar{0, 0, 12, 800}, rightBar{468, 0, 12, 800};
    const Rect scaledTab{left + tab->x * scale, tab->y * scale, tab->w * scale, tab->h * scale};
    auto letterboxed = [&](const std::vector<Pixel>& px) {
        return px.size() == 480u * 800u && share(px, bar, {0, 0, 0}, 4) > 0.99 &&
               share(px, rightBar, {0, 0, 0}, 4) > 0.99 && blue(px, scaledTab) < 0.01;
    };
    auto px = shotWhen("resized-480x800", letterboxed);
    ASSERT_TRUE(letterboxed(px));
    // A click where the picture shows the account tab lands on it: the
    // tab's title turns blue (a share of its pixels; its text covers some).
    clickAt(static_cast<int>(scaledTab.x + scaledTab.w / 2), static_cast<int>(scaledTab.y + scaledTab.h / 2));
    auto chosen = [&](const std::vector<Pixel>& p) {
        return p.size() == 480u * 800u && blue(p, scaledTab) > 0.03;
    };
    px = shotWhen("resized-click", chosen);
    EXPECT_TRUE(chosen(px)) << "the click at the scaled place reached the tab";
    // A click on a bar touches nothing.
    clickAt(5, 400);

    // A window manager takes the window and holds it to its size hints.
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("openbox"), "openbox");
    appwindowtest::LoggedProgram wm;
    ASSERT_TRUE(
        wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()}, shots / "wm.log"));
    ASSERT_TRUE(waitFor("the window manager's frame and the window back at its size", [&] {
        XEvent ev;
        while (XCheckTypedWindowEvent(dpy, window, ConfigureNotify, &ev)) {
            w = ev.xconfigure.width;
            h = ev.xconfigure.height;
        }
        return w == 375 && h == 667;
    }));
    ASSERT_TRUE(managed());
    // A resize asked now is refused: the manager answers with the size kept.
    XResizeWindow(dpy, window, 480, 800);
    XSync(dpy, False);
    ASSERT_TRUE(configured(w, h));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &a));
    EXPECT_EQ(a.width, 375);
    EXPECT_EQ(a.height, 667);
    // And a click lands where the layout says: back to the phone tab.
    auto phoneTab = settled("手机登录");
    ASSERT_TRUE(phoneTab);
    click(*phoneTab);
    auto phoneChosen = [&](const std::vector<Pixel>& p) {
        return p.size() == 375u * 667u && blue(p, *phoneTab) > 0.03 && blue(p, *tab) < 0.01;
    };
    px = shotWhen("managed-click", phoneChosen);
    EXPECT_TRUE(phoneChosen(px));
}

// Scrolling the user centre as a desktop player does: the wheel, and a drag
// that starts on a row (a button) without setting the row off; the title
// bar with the back arrow stays in place; 退出登录 at the end works.
TEST_F(RoadInWindow, UserCentreScrollsByWheelAndByDragFromARowToLogout) {
    ASSERT_TRUE(findWindow());
    ASSERT_TRUE(tap("账号登录"));
    ASSERT_TRUE(fill("请输入账号", "player01"));
    ASSERT_TRUE(fill("请输入密码", "secret1"));
    ASSERT_TRUE(tap("dn_pwd_agree"));
    ASSERT_TRUE(tap("dn_pwd_login"));
    ASSERT_TRUE(tap("我知道了"));
    ASSERT_TRUE(tap("小号1"));
    // The game's purchase opens the pay centre; it is paid and closes.
    ASSERT_TRUE(tap("平台币"));
    ASSERT_TRUE(tap("dn_pay_btn"));
    ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
    // The payment's toast lies in a window of its own over the game: gone
    // before the page is measured, whose marks are read from the first window.
    ASSERT_TRUE(waitFor("the payment's toast to go", [&] { return !shows("支付成功"); }));
    ASSERT_TRUE(tap("hvn_helper_btn"));
    ASSERT_TRUE(settled("我的"));
    auto back = settled("DN_nav_back");
    ASSERT_TRUE(back);
    ASSERT_TRUE(settled("user_nick"));
    EXPECT_FALSE(locate("user_logout")) << "退出登录 starts below the fold";
    // Where the page's content lies: the heights of its views (those under
    // the title bar included), which every scroll changes. The messages'
    // count is left out: its badge shows once the messages have loaded,
    // which on a busy machine comes after the top was read.
    auto pageMark = [&] {
        double sum = 0;
        const json& doc = layout();
        if (doc.contains("windows") && !doc["windows"].empty())
            for (const auto& v : doc["windows"][0]["views"]) {
                const std::string id = v.value("id", "");
                if (id.rfind("user_", 0) == 0 && id != "user_header" && id != "user_msg_count")
                    sum += v["y"].get<double>();
            }
        return sum;
    };
    const double top = pageMark();

    // One wheel step at a time over a row, until 退出登录 is on screen.
    auto row = settled("user_ptb_cell");
    ASSERT_TRUE(row);
    auto wheel = [&](unsigned button) {
        int rx = 0, ry = 0;
        rootPosition(row->cx(), row->cy(), rx, ry);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, button, True, 0);
        XTestFakeButtonEvent(dpy, button, False, 0);
        XSync(dpy, False);
        ui.inputSent();
    };
    for (int i = 0; i < 12 && !locate("user_logout"); ++i) {
        const double before = pageMark();
        wheel(5);
        ASSERT_TRUE(waitFor("the page to move by a wheel step", [&] { return pageMark() != before; }));
    }
    ASSERT_TRUE(locate("user_logout")) << "the wheel scrolled to the end";
    EXPECT_FALSE(shows("平台币明细")) << "the wheel did not press the row";
    // The title bar and its back arrow stayed where they were.
    EXPECT_EQ(locate("DN_nav_back"), back);
    // On the picture: the bar's purple across the top, over the scrolled
    // page (tolerance 12 per channel).
    auto header = [&](const std::vector<Pixel>& p) {
        return share(p, {60, 2, 250, 20}, {0x60, 0x36, 0xE7}, 12) > 0.9;
    };
    auto px = shotWhen("user-centre-wheel", header);
    EXPECT_TRUE(header(px));

    // Back up by the wheel to the top.
    for (int i = 0; i < 24 && pageMark() != top; ++i) {
        const double before = pageMark();
        wheel(4);
        ASSERT_TRUE(waitFor("the page to move back by a wheel step", [&] { return pageMark() != before; }));
    }
    ASSERT_EQ(pageMark(), top);

    // A drag that starts on the row scrolls the page and does not open it.
    row = settled("user_ptb_cell");
    ASSERT_TRUE(row);
    drag(row->cx(), row->cy(), row->cx(), row->cy() - 350);
    EXPECT_NE(pageMark(), top) << "the drag from the row scrolled";
    EXPECT_FALSE(shows("平台币明细")) << "the drag did not open the row";
    EXPECT_EQ(locate("DN_nav_back"), back);
    shot("user-centre-drag");
    ASSERT_TRUE(settled("user_logout"));
    ASSERT_TRUE(tap("user_logout"));
    ASSERT_TRUE(settled("dn_login_view"));
    shot("logged-out");
}

// The user centre's pages with the stand-in's canned content, each checked
// on the picture read back from the window: the text of the page's rows is
// drawn, and the SDK's web pages are the stand-in's own (their violet
// heading drawn by the web engine).
class CannedPages : public RoadInWindow {
protected:
    // The share of pixels in the rectangle that differ from its commonest
    // colour: ink on the view's ground.
    double inked(const std::vector<Pixel>& px, const Rect& r) const {
        std::map<int, int> counts;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
                const Pixel p = at(px, x, y);
                ++counts[(p.r << 16) | (p.g << 8) | p.b];
            }
        if (counts.empty())
            return 0;
        const int ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
        const Pixel g{(ground >> 16) & 0xFF, (ground >> 8) & 0xFF, ground & 0xFF};
        int far = 0, all = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
                const Pixel p = at(px, x, y);
                ++all;
                far += std::abs(p.r - g.r) + std::abs(p.g - g.g) + std::abs(p.b - g.b) > 90;
            }
        return static_cast<double>(far) / all;
    }
    // The view showing `text` is on screen at rest, and its text is drawn
    // (at least 2 % of its rectangle is ink).
    void expectDrawn(const std::string& name, const std::string& text) {
        SCOPED_TRACE(text);
        auto r = settled(text);
        ASSERT_TRUE(r) << text << " is not on screen";
        auto ok = [&](const std::vector<Pixel>& p) { return inked(p, *r) > 0.02; };
        EXPECT_TRUE(ok(shotWhen(name, ok))) << text << " is not drawn";
    }
    // The in-SDK web page shows the stand-in's page: its heading's violet
    // (#6137E7) is drawn inside the web view.
    void expectStandInPage(const std::string& name, const std::string& title) {
        ASSERT_TRUE(waitFor("the page " + title, [&] {
            const json& doc = layout();
            for (const auto& w : doc.value("windows", json::array()))
                for (const auto& v : w["views"])
                    if (v.value("id", "") == "dn_web_view" && v.value("text", "") == title)
                        return true;
            return false;
        }));
        auto web = settled("dn_web_view");
        ASSERT_TRUE(web);
        // The heading's rule and text: a few hundred pixels of it.
        auto violet = [&](const std::vector<Pixel>& p) {
            return share(p, *web, {0x61, 0x37, 0xE7}, 40) * web->w * web->h > 300;
        };
        EXPECT_TRUE(violet(shotWhen(name, violet))) << "the page " << title << " is drawn";
    }

    // From the login window to the game with player01: the pay centre that
    // the game opens at once is paid with platform coins.
    void loginAndPay() {
        ASSERT_TRUE(findWindow());
        ASSERT_TRUE(settled("dn_login_view"));
        ASSERT_TRUE(tap("账号登录"));
        // The password reset form opens from the account pane, and closes.
        ASSERT_TRUE(tap("dn_pwd_forget"));
        ASSERT_TRUE(settled("dn_forget_phone"));
        ASSERT_TRUE(tap("dn_forget_close"));
        ASSERT_TRUE(waitFor("the reset form to close", [&] { return !locate("dn_forget_phone"); }));
        ASSERT_TRUE(fill("请输入账号", "player01"));
        ASSERT_TRUE(fill("请输入密码", "secret1"));
        ASSERT_TRUE(tap("dn_pwd_agree"));
        ASSERT_TRUE(tap("dn_pwd_login"));
        ASSERT_TRUE(tap("我知道了"));
        ASSERT_TRUE(tap("小号1"));
        ASSERT_TRUE(settled("dn_pay_btn"));
        // The pay centre's ways with the account's three balances.
        expectDrawn("pay-ways", "（余额:1000平台币）");
        EXPECT_TRUE(shows("（余额:50元）"));
        EXPECT_TRUE(shows("（余额:30元）"));
        ASSERT_TRUE(tap("平台币"));
        ASSERT_TRUE(tap("dn_pay_btn"));
        ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
        ASSERT_TRUE(tap("hvn_helper_btn"));
        ASSERT_TRUE(settled("我的"));
    }
};

TEST_F(CannedPages, AccountPageAndThePagesItOpens) {
    ASSERT_NO_FATAL_FAILURE(loginAndPay());
    // The account's names and balances, the same as the pay centre's less
    // the 60 coins just paid; its one usable voucher; two unread messages.
    expectDrawn("account-name", "账号：player01");
    expectDrawn("account-nick", "玩家一号");
    expectDrawn("account-coins", "940");
    EXPECT_TRUE(shows("50"));
    EXPECT_TRUE(shows("30"));
    EXPECT_TRUE(shows("共1张"));
    EXPECT_TRUE(shows("小号名：小号1"));

    // Messages: the canned ones; one opens its page.
    ASSERT_TRUE(tap("user_door_消息"));
    expectDrawn("messages", "欢迎来到Nimbo演示");
    EXPECT_TRUE(shows("账号安全提醒"));
    ASSERT_TRUE(tap("DN_nav_back"));

    // Bookings: the games open for booking, and my booking.
    ASSERT_TRUE(tap("user_door_预约"));
    expectDrawn("bookings", "云海仙途");
    EXPECT_TRUE(shows("星河战纪"));
    ASSERT_TRUE(tap("我的预约"));
    ASSERT_TRUE(waitFor("my booking", [&] { return locate("云海仙途") && !locate("星河战纪"); }));
    shot("my-bookings");
    ASSERT_TRUE(tap("DN_nav_back"));
    ASSERT_TRUE(settled("星河战纪"));
    ASSERT_TRUE(tap("DN_nav_back"));

    // Vouchers to claim: the open ones, then all claimed at one tap.
    ASSERT_TRUE(tap("user_coupon"));
    expectDrawn("vouchers", "满50元可用");
    EXPECT_TRUE(shows("满100元可用"));
    ASSERT_TRUE(tap("一键领取"));
    ASSERT_TRUE(waitFor("the claim's toast", [&] { return shows("领取成功"); }));
    shot("vouchers-claimed");
    ASSERT_TRUE(tap("coupon_mine"));
    expectDrawn("my-vouchers", "满50可用");
    ASSERT_TRUE(tap("DN_nav_back"));
    ASSERT_TRUE(tap("DN_nav_back"));
    // Back on the account page, reloaded: the three claimed join the one it had.
    ASSERT_TRUE(waitFor("the new voucher count", [&] { return shows("共4张"); }));

    // Star coins: the income of the menu's first source.
    ASSERT_TRUE(tap("user_xb_cell"));
    expectDrawn("star-coins", "+20");
    ASSERT_TRUE(tap("DN_nav_back"));

    // The account's sub-accounts.
    ASSERT_TRUE(tap("小号管理"));
    expectDrawn("sub-accounts", "小号2");
    ASSERT_TRUE(tap("DN_nav_back"));

    // Binding a phone: the form opens, and the stand-in's code binds it.
    ASSERT_TRUE(tap("手机绑定"));
    ASSERT_TRUE(fill("phone_form_number", "13800138000"));
    ASSERT_TRUE(tap("phone_form_send"));
    ASSERT_TRUE(waitFor("the code sent", [&] { return shows("验证码已发送"); }));
    ASSERT_TRUE(fill("phone_form_code", "123456"));
    shot("bind-form");
    ASSERT_TRUE(tap("phone_form_commit"));
    ASSERT_TRUE(waitFor("the bound phone", [&] { return shows("绑定成功") && shows("138****8000"); }));
    expectDrawn("phone-bound", "138****8000");
}

// The SDK's web pages are the stand-in's own, drawn by the web engine inside
// the application (whose game made its script context before any page).
TEST_F(CannedPages, TasksServiceAndMessagePagesShowTheStandInsPages) {
    ASSERT_NO_FATAL_FAILURE(loginAndPay());
    ASSERT_TRUE(tap("任务"));
    expectStandInPage("tasks", "任务");
    ASSERT_TRUE(tap("客服"));
    expectStandInPage("service", "客服中心");
    ASSERT_TRUE(tap("我的"));
    ASSERT_TRUE(tap("user_door_消息"));
    ASSERT_TRUE(tap("欢迎来到Nimbo演示"));
    expectStandInPage("message-page", "欢迎来到Nimbo演示");
}

TEST_F(CannedPages, WelfareStrategyAndThePostedComment) {
    ASSERT_NO_FATAL_FAILURE(loginAndPay());

    ASSERT_TRUE(tap("福利"));
    expectDrawn("welfare", "单日充值满100元返利10%，满500元返利15%，联系客服申请");
    EXPECT_TRUE(shows("VIP1"));
    ASSERT_TRUE(tap("活动"));
    expectDrawn("activities", "冬日充值返利活动");
    ASSERT_TRUE(tap("礼包"));
    expectDrawn("gifts", "新手礼包");
    ASSERT_TRUE(tap("gift_btn"));
    ASSERT_TRUE(waitFor("the gift's code", [&] { return shows("复制"); }));
    shot("gift-claimed");
    ASSERT_TRUE(tap("开服"));
    expectDrawn("servers", "双线3服");
    EXPECT_TRUE(shows("未开服"));

    // Strategy articles, then the comments.
    ASSERT_TRUE(tap("攻略"));
    expectDrawn("articles", "新手入门：前七天成长路线");
    ASSERT_TRUE(tap("评论"));
    expectDrawn("comments", "画面很精致，新手引导也清楚，推荐！");
    ASSERT_TRUE(tap("dn_input_text"));
    const std::string comment = "新来的玩家报到";
    type(comment);
    ASSERT_TRUE(waitFor("the typed comment", [&] { return shows(comment); }));
    ASSERT_TRUE(tap("dn_input_send"));
    ASSERT_TRUE(waitFor("the server's answer", [&] { return shows("评论成功"); }));
    // The list is loaded again in the order it shows (by heat): the new
    // comment is in it, above the older ones.
    ASSERT_TRUE(tap("ping_sort"));
    ASSERT_TRUE(tap("按热度"));
    expectDrawn("comment-posted", comment);
    auto mine = locate(comment), older = locate("画面很精致，新手引导也清楚，推荐！");
    ASSERT_TRUE(mine);
    if (older) {
        EXPECT_LT(mine->y, older->y);
    }
}

// What a page of the SDK ends in, as several copies of the application at
// once on a busy machine see it: shown, or its error with the button that
// loads it again. Run by WebPagesOfSeveralAppsAtOnce below (alone it is the
// road above with less to check).
class WebPageEnds : public CannedPages {
protected:
    void SetUp() override {
        if (!std::getenv("NIMBO_ROAD_COPY"))
            GTEST_SKIP() << "run as one of several copies by WebPagesOfSeveralAppsAtOnce";
        CannedPages::SetUp();
    }
    std::string webViewText() const {
        for (const auto& w : layout().value("windows", json::array()))
            for (const auto& v : w["views"])
                if (v.value("id", "") == "dn_web_view")
                    return v.value("text", "");
        return {};
    }
    // Until the page `title` is shown or its error is, with the way to try
    // again: "shown" or "failed" ("" when neither came).
    std::string endOf(const std::string& title) {
        std::string end;
        waitFor("the page " + title + " or its error", [&] {
            const std::string text = webViewText();
            if (text == title)
                end = "shown";
            else if (text.rfind("页面加载失败：", 0) == 0 && locate("dn_web_retry"))
                end = "failed";
            return !end.empty();
        });
        return end;
    }
    // What the page came to, on a line of its own for the test that ran this
    // copy; a failed one is loaded again by its button, once.
    void expectShownOrFailed(const std::string& title) {
        std::string end = endOf(title);
        ASSERT_FALSE(end.empty());
        std::printf("web page %s: %s\n", title.c_str(), end.c_str());
        std::fflush(stdout);
        if (end == "failed") {
            ASSERT_TRUE(tap("dn_web_retry"));
            end = endOf(title);
            ASSERT_FALSE(end.empty());
            std::printf("web page %s again: %s\n", title.c_str(), end.c_str());
            std::fflush(stdout);
        }
    }
};

TEST_F(WebPageEnds, TasksServiceAndMessagePagesEndShownOrWithTheirError) {
    ASSERT_NO_FATAL_FAILURE(loginAndPay());
    ASSERT_TRUE(tap("任务"));
    expectShownOrFailed("任务");
    ASSERT_TRUE(tap("客服"));
    expectShownOrFailed("客服中心");
    ASSERT_TRUE(tap("我的"));
    ASSERT_TRUE(tap("user_door_消息"));
    ASSERT_TRUE(tap("欢迎来到Nimbo演示"));
    expectShownOrFailed("欢迎来到Nimbo演示");
}

// Several copies of the application at once (each its own X server, servers
// and road, as this program run again) share the machine: each page every
// copy opens ends shown or with its error, never in a view left waiting.
TEST(WebPagesOfSeveralAppsAtOnce, EachPageEndsShownOrWithItsError) {
    constexpr int kCopies = 3;
    const char* shotsDir = std::getenv("NIMBO_ROAD_SHOTS");
    std::vector<std::unique_ptr<nimbotest::ChildProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        std::vector<std::string> env{"NIMBO_ROAD_COPY=1"};
        std::vector<std::string> unset{"NIMBO_ROAD_SHOTS"};
        // Each copy its own folder of pictures and logs.
        if (shotsDir && *shotsDir) {
            env.push_back("NIMBO_ROAD_SHOTS=" +
                          (fs::path(shotsDir) / ("copy-" + std::to_string(i))).string());
            unset.clear();
        }
        copies.push_back(std::make_unique<nimbotest::ChildProcess>());
        ASSERT_TRUE(copies.back()->start(
            {"/proc/self/exe",
             "--gtest_filter=WebPageEnds.TasksServiceAndMessagePagesEndShownOrWithTheirError"},
            env, unset));
    }
    int shown = 0, failed = 0;
    for (int i = 0; i < kCopies; ++i) {
        SCOPED_TRACE("copy " + std::to_string(i));
        auto& copy = *copies[static_cast<std::size_t>(i)];
        ASSERT_TRUE(copy.waitForExit()) << "the copy stalled\n" << copy.out();
        EXPECT_TRUE(WIFEXITED(copy.status()) && WEXITSTATUS(copy.status()) == 0) << copy.out() << copy.err();
        EXPECT_NE(copy.out().find("[  PASSED  ] 1 test."), std::string::npos) << copy.out();
        for (const std::string title : {"任务", "客服中心", "欢迎来到Nimbo演示"}) {
            const bool pageShown = copy.out().find("web page " + title + ": shown") != std::string::npos;
            const bool pageFailed = copy.out().find("web page " + title + ": failed") != std::string::npos;
            EXPECT_TRUE(pageShown != pageFailed) << title << " ended once, shown or failed\n" << copy.out();
            shown += pageShown;
            failed += pageFailed;
        }
    }
    std::printf("pages shown %d, failed with their error %d\n", shown, failed);
}

// Every pay request of the game ends in exactly one step line on the
// application's standard output: "paid", or "not paid" with a readable
// reason. The game's purchase button opens the pay centre again for each
// case; the cases walk each pay way and each way of ending unpaid.
class PayOutcomes : public RoadInWindow {
protected:
    // The application's output (standard output and error, one file).
    std::vector<std::string> outputLines() {
        std::vector<std::string> lines;
        std::string text = nimbotest::fileText(shots / "app.log"), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // The game's order ids, in the order the shell took them.
    std::vector<std::string> payRequests() {
        std::vector<std::string> orders;
        for (const auto& l : outputLines()) {
            const auto at = l.find("nimbo-app: pay request for ");
            const auto order = l.find(", order ");
            if (at == 0 && order != std::string::npos)
                orders.push_back(l.substr(order + 8, l.find(')', order) - order - 8));
        }
        return orders;
    }
    // The lines that end `order`: "paid (order X)" or "not paid (order X): why".
    std::vector<std::string> endsOf(const std::string& order) {
        std::vector<std::string> out;
        for (const auto& l : outputLines())
            if (l == "nimbo-app: paid (order " + order + ")" ||
                l.rfind("nimbo-app: not paid (order " + order + "): ", 0) == 0)
                out.push_back(l);
        return out;
    }
    int countLines(const std::string& prefix) {
        int n = 0;
        for (const auto& l : outputLines())
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool logIn(const std::string& user, const std::string& password, int erase = 0) {
        if (!settled("dn_login_view") || !tap("账号登录") || !fill("dn_pwd_name", user, erase) ||
            !fill("dn_pwd_password", password))
            return false;
        if (!shows("☑ 我已阅读并同意") && !tap("dn_pwd_agree"))
            return false;
        return tap("dn_pwd_login") && chooseSubAccount();
    }
    // After a login (the player's, or the window's automatic one with the
    // stored account): through the notice to the first sub-account.
    bool chooseSubAccount() {
        if (!waitFor("the notice or the sub-accounts", [&] { return locate("我知道了") || locate("小号1"); }))
            return false;
        if (locate("我知道了") && !tap("我知道了"))
            return false;
        return tap("小号1");
    }
    // The pay centre the game's purchase opened, for the next order.
    std::optional<std::string> payCentreFor(std::size_t requestsBefore) {
        if (!waitFor("the game's pay request", [&] { return payRequests().size() > requestsBefore; }) ||
            !settled("dn_pay_btn"))
            return std::nullopt;
        return payRequests().back();
    }
    // The game's purchase button (its place in the demo game's layout).
    void buyAgain() { clickAt(273, 580); }
};

TEST_F(PayOutcomes, EachPayWayAndEachUnpaidEndGiveOneStepLine) {
    ASSERT_TRUE(findWindow());
    ASSERT_TRUE(logIn("player01", "secret1"));
    struct Case {
        const char* name;
        // What the player does in the open pay centre.
        std::function<bool()> act;
        // The end line's text after "(order X)".
        const char* end;
    };
    auto payWith = [&](const char* way) { return tap(way) && tap("dn_pay_btn"); };
    // Paid with a balance: the pay centre closes at once and the server's
    // word stays over the game.
    auto paidWith = [&](const char* way) {
        return [&, way] {
            return payWith(way) && waitFor("the server's word", [&] { return shows("支付成功"); }) &&
                   !shot(std::string("paid-") + way).empty();
        };
    };
    const Case cases[] = {
        {"platform coins", paidWith("平台币"), ""},
        {"vouchers", paidWith("代金券"), ""},
        {"star coins", paidWith("星币"), ""},
        // No wallet app on this desktop: the overlay says so; back to the game.
        {"alipay",
         [&] {
             if (!payWith("支付宝") || !waitFor("the overlay", [&] { return shows("充值失败"); }))
                 return false;
             EXPECT_TRUE(shows("本机未安装支付宝，无法完成支付"));
             shot("alipay-no-wallet");
             return tap("返回游戏");
         },
         ": 充值失败"},
        {"closed untried", [&] { return tap("DN_nav_back"); }, ": 取消支付"},
    };
    std::vector<std::string> orders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = payRequests().size();
        if (!orders.empty()) {
            ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
            ASSERT_TRUE(waitFor("the game's button free", [&] { return !locate("dn_pay_notice"); }));
            buyAgain();
        }
        auto order = payCentreFor(orders.empty() ? 0 : before);
        ASSERT_TRUE(order);
        orders.push_back(*order);
        ASSERT_TRUE(c.act());
        ASSERT_TRUE(waitFor("the order's end", [&] { return !endsOf(*order).empty(); }));
    }
    // player02 has no coins: refused, then the pay centre closed.
    ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
    ASSERT_TRUE(tap("hvn_helper_btn"));
    ASSERT_TRUE(settled("我的"));
    for (int i = 0; i < 4 && !locate("user_logout"); ++i)
        drag(8, 560, 8, 160);
    ASSERT_TRUE(tap("user_logout"));
    const std::size_t before = payRequests().size();
    ASSERT_TRUE(logIn("player02", "secret2", 8));
    auto refused = payCentreFor(before);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(payWith("平台币"));
    ASSERT_TRUE(waitFor("the refusal", [&] { return shows("余额不足"); }));
    EXPECT_TRUE(endsOf(*refused).empty()) << "the player may still pay another way";
    ASSERT_TRUE(tap("DN_nav_back"));
    ASSERT_TRUE(waitFor("the order's end", [&] { return !endsOf(*refused).empty(); }));

    // Exactly one end each, and the one expected.
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.end);
    expected.push_back(": 余额不足");
    orders.push_back(*refused);
    ASSERT_EQ(orders.size(), expected.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(orders[i]);
        const auto ends = endsOf(orders[i]);
        ASSERT_EQ(ends.size(), 1u);
        const std::string want = expected[i].empty()
                                     ? "nimbo-app: paid (order " + orders[i] + ")"
                                     : "nimbo-app: not paid (order " + orders[i] + ")" + expected[i];
        EXPECT_EQ(ends[0], want);
    }
    EXPECT_EQ(eventsOf("payment").size(), 3u);
    // No pay request went without its end.
    EXPECT_EQ(countLines("nimbo-app: pay request for "),
              countLines("nimbo-app: paid (order ") + countLines("nimbo-app: not paid (order "));

    // A pay request still open when the application ends ends with it.
    ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
    ASSERT_TRUE(waitFor("the game's button free", [&] { return !locate("dn_pay_notice"); }));
    const std::size_t beforeLast = payRequests().size();
    buyAgain();
    auto open = payCentreFor(beforeLast);
    ASSERT_TRUE(open);
    app.stop();
    const auto ends = endsOf(*open);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0],
              "nimbo-app: not paid (order " + *open + "): the application ended before the payment finished");
}

// The stand-in server restarts while the player is logged in: the pay
// request it refuses ends unpaid with its word, the game hears a logout, the
// login window is back, and signing in again reaches the game, which buys
// again.
TEST_F(PayOutcomes, ALoginTheRestartedServerForgotBringsTheLoginWindowBack) {
    ASSERT_TRUE(findWindow());
    ASSERT_TRUE(logIn("player01", "secret1"));
    auto order = payCentreFor(0);
    ASSERT_TRUE(order);
    // The pay centre asks the old server for its pay ways as it opens: the
    // restart waits for the list (its ways on screen), or the request dies
    // with the server and there is no way to pay at all.
    ASSERT_TRUE(settled("平台币"));
    const int port = userCentre->port();
    userCentre.reset();
    userCentre = std::make_unique<ucserver::StandInServer>(DNSettings::defaultWireKeyList());
    ASSERT_TRUE(userCentre->start(port));

    ASSERT_TRUE(tap("平台币"));
    ASSERT_TRUE(tap("dn_pay_btn"));
    ASSERT_TRUE(
        waitFor("the login window back", [&] { return locate("dn_login_view") && !locate("dn_pay_btn"); }));
    EXPECT_TRUE(loginPanelDrawn("login-lost"));
    ASSERT_TRUE(waitFor("the unpaid order's end", [&] { return !endsOf(*order).empty(); }));
    EXPECT_EQ(endsOf(*order),
              std::vector<std::string>{"nimbo-app: not paid (order " + *order + "): 请先登录"});
    ASSERT_TRUE(
        waitFor("the game told of the logout", [&] { return countLines("nimbo-app: logged out") == 1; }));

    // The player did not log out: the window signs the stored account in
    // again; the player picks the sub-account, and the game hears the login
    // and buys again.
    const std::size_t before = payRequests().size();
    ASSERT_TRUE(chooseSubAccount());
    ASSERT_TRUE(waitFor("the second login", [&] { return countLines("nimbo-app: logged in as ") == 2; }));
    auto again = payCentreFor(before);
    ASSERT_TRUE(again);
    ASSERT_TRUE(tap("平台币"));
    ASSERT_TRUE(tap("dn_pay_btn"));
    ASSERT_TRUE(waitFor("the order's end", [&] { return !endsOf(*again).empty(); }));
    EXPECT_EQ(endsOf(*again), std::vector<std::string>{"nimbo-app: paid (order " + *again + ")"});
    EXPECT_EQ(eventsOf("payment").size(), 1u);

    // Restarted once more: the user centre of the forgotten login closes
    // instead of showing empty pages, and the login window is back.
    ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
    userCentre.reset();
    userCentre = std::make_unique<ucserver::StandInServer>(DNSettings::defaultWireKeyList());
    ASSERT_TRUE(userCentre->start(port));
    ASSERT_TRUE(tap("hvn_helper_btn"));
    ASSERT_TRUE(waitFor("the login window back", [&] { return locate("dn_login_view") && !locate("我的"); }));
    ASSERT_TRUE(
        waitFor("the game told of the logout", [&] { return countLines("nimbo-app: logged out") == 2; }));
    shot("login-lost-user-centre");
    ASSERT_TRUE(chooseSubAccount());
    ASSERT_TRUE(waitFor("the third login", [&] { return countLines("nimbo-app: logged in as ") == 3; }));
}

// The desktop around the application: its copies reach the clipboard other
// programs read (xclip), another program's copy is pasted into a field with
// Ctrl+V, and a link the SDK cannot show inside opens in the desktop's
// default browser, here a handler installed for the run that writes down
// each address it is given.
class DesktopRoad : public CannedPages {
protected:
    std::unique_ptr<nimbotest::TestBrowser> browser;

    void SetUp() override {
        browser = std::make_unique<nimbotest::TestBrowser>(tmp.path());
        appEnv = browser->environment();
        CannedPages::SetUp();
    }

    // The text of a view on screen that begins with `prefix`.
    std::string textStartingWith(const std::string& prefix) const {
        const json& doc = layout();
        for (const auto& w : doc.value("windows", json::array()))
            for (const auto& v : w["views"]) {
                const std::string text = v.value("text", "");
                if (text.rfind(prefix, 0) == 0)
                    return text;
            }
        return {};
    }
};

TEST_F(DesktopRoad, CopiesReachTheDesktopPastesComeFromItAndLinksOpenInTheBrowser) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("xclip"), "xclip");
    ASSERT_NO_FATAL_FAILURE(loginAndPay());

    // The account page's 复制: the account and sub-account, for other programs.
    ASSERT_TRUE(tap("复制"));
    ASSERT_TRUE(waitFor("the copy's toast", [&] { return shows("账号复制成功"); }));
    EXPECT_EQ(nimbotest::xclipPaste(xvfb.display()), "账号：player01\n小号1");

    // A booking row: the box's web page opens in the browser, and no toast.
    ASSERT_TRUE(tap("user_door_预约"));
    ASSERT_TRUE(tap("云海仙途"));
    ASSERT_TRUE(waitFor("the browser",
                        [&] { return browser->opened().find("/darezud/welcome/box") != std::string::npos; }));
    EXPECT_FALSE(shows("无法打开"));
    shot("booking-opened");
    ASSERT_TRUE(tap("DN_nav_back"));

    // A claimed gift pack's code, copied for the game.
    ASSERT_TRUE(tap("福利"));
    ASSERT_TRUE(tap("礼包"));
    ASSERT_TRUE(tap("gift_btn"));
    ASSERT_TRUE(waitFor("the gift's code", [&] { return !textStartingWith("礼包码：").empty(); }));
    const std::string code = textStartingWith("礼包码：").substr(std::string("礼包码：").size());
    ASSERT_TRUE(tap("复制"));
    ASSERT_TRUE(waitFor("the copy's toast", [&] { return shows("复制成功"); }));
    shot("gift-copied");
    EXPECT_EQ(nimbotest::xclipPaste(xvfb.display()), code);

    // Another program's copy, pasted into the comment field with Ctrl+V.
    const std::string elsewhere = "从别处复制的评论";
    nimbotest::XclipCopy other;
    ASSERT_TRUE(other.start(xvfb.display(), elsewhere));
    ASSERT_TRUE(tap("攻略"));
    ASSERT_TRUE(tap("评论"));
    ASSERT_TRUE(tap("dn_input_text"));
    pressWithControl(XK_v);
    ASSERT_TRUE(waitFor("the pasted comment", [&] { return shows(elsewhere); }));
    shot("comment-pasted");
}

} // namespace

// The game's site with a page that logs the keys it hears ("PAGEKEY
// keydown a"), in the base package the game restarts on and on the server.
class KeysInTheRoad : public RoadInWindow {
protected:
    void SetUp() override {
        NIMBO_REQUIRE_TOOL(std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0,
                           "zip");
        site = tmp / "site";
        fs::copy(NIMBO_WEBGAME_SITE, site, fs::copy_options::recursive);
        const fs::path game = site / "qoprem1/ios", package = tmp / "package";
        fs::create_directories(package);
        ASSERT_EQ(std::system(
                      ("unzip -q " + (game / "update/v2.zip").string() + " -d " + package.string()).c_str()),
                  0);
        for (const fs::path& page : {game / "game/index.html", package / "index.html"}) {
            std::string html = nimbotest::fileText(page);
            const auto end = html.rfind("</body>");
            ASSERT_NE(end, std::string::npos);
            html.insert(end, "<script>['keydown', 'keypress', 'keyup'].forEach(function (type) {"
                             " window.addEventListener(type, function (e) {"
                             " console.log('PAGEKEY ' + e.type + ' ' + e.key); }); });</script>\n");
            std::ofstream(page, std::ios::trunc) << html;
        }
        fs::remove(game / "update/v2.zip");
        ASSERT_EQ(
            std::system(("cd " + package.string() + " && zip -qr " + (game / "update/v2.zip").string() + " .")
                            .c_str()),
            0);
        // The version file names the package's new digest.
        const fs::path digest = tmp / "digest";
        ASSERT_EQ(
            std::system(("sha256sum " + (game / "update/v2.zip").string() + " > " + digest.string()).c_str()),
            0);
        const fs::path version = game / "version/vantrel_hotfix_demo.json";
        json v = json::parse(nimbotest::fileText(version));
        v["basepackSha256"] = nimbotest::fileText(digest).substr(0, 64);
        std::ofstream(version, std::ios::trunc) << v.dump();
        appEnv.push_back("NIMBO_LOG_LEVEL=info");
        RoadInWindow::SetUp();
    }
    // The keys the page heard, in order.
    std::vector<std::string> pageKeys() const {
        std::vector<std::string> out;
        std::istringstream log(nimbotest::fileText(shots / "app.log"));
        for (std::string line; std::getline(log, line);)
            if (auto at = line.find("PAGEKEY "); at != std::string::npos)
                out.push_back(line.substr(at + 8));
        return out;
    }
};

// Keys typed while the login window or the pay centre is in front go there
// and never to the game; once they are gone, the game's page hears them.
TEST_F(KeysInTheRoad, TheGameHearsKeysOnlyWhileNothingIsInFrontOfIt) {
    ASSERT_TRUE(findWindow());
    ASSERT_TRUE(loginPanelDrawn("login-window"));
    ASSERT_TRUE(tap("账号登录"));
    pressKeysym(XK_q);
    ASSERT_TRUE(fill("请输入账号", "player01"));
    ASSERT_TRUE(fill("请输入密码", "secret1"));
    ASSERT_TRUE(tap("dn_pwd_agree"));
    ASSERT_TRUE(tap("dn_pwd_login"));
    ASSERT_TRUE(tap("我知道了"));
    ASSERT_TRUE(tap("小号1"));
    ASSERT_TRUE(settled("dn_pay_btn"));
    // The pay centre is presented over the game.
    pressKeysym(XK_w);
    ASSERT_TRUE(tap("平台币"));
    ASSERT_TRUE(tap("dn_pay_btn"));
    ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !locate("dn_pay_btn"); }));
    pressKeysym(XK_e);
    ASSERT_TRUE(waitFor("the page hearing e", [&] { return pageKeys().size() >= 3; }));
    EXPECT_EQ(pageKeys(), (std::vector<std::string>{"keydown e", "keypress e", "keyup e"}));
}

namespace {

// The SDK's dialogs as a desktop player uses them, one row a case in its own
// application: where the road stops, what the player does there, and what
// must follow. The keys: Escape leaves a dialog as its cancel would, Return
// does its default, Tab from no field focuses the first one, and a dialog
// with one field takes typing at once. The mouse: the second click of a
// double-click never acts on what its first click brought up, and a button
// whose tap asks the server asks once.
// The X server's times of the button presses it makes while this lives,
// as a client recording the devices' events (the record extension) is told
// them: what the server made of clicks sent with a delay, which a busy
// server stamps later than asked.
class ServerPresses {
public:
    explicit ServerPresses(const std::string& display)
        : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str())) {
        int major = 0, minor = 0;
        if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor))
            return;
        XRecordRange* range = XRecordAllocRange();
        if (!range)
            return;
        range->device_events.first = ButtonPress;
        range->device_events.last = ButtonPress;
        XRecordClientSpec all = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &all, 1, &range, 1);
        XFree(range);
        XSync(control_, False);
        if (context_ && XRecordEnableContextAsync(data_, context_, &ServerPresses::take,
                                                  reinterpret_cast<XPointer>(this)))
            // Until the server says it records.
            while (!started_ && read()) {
            }
    }
    ~ServerPresses() {
        if (context_) {
            XRecordDisableContext(control_, context_);
            XRecordFreeContext(control_, context_);
            XSync(control_, False);
        }
        if (data_)
            XCloseDisplay(data_);
        if (control_)
            XCloseDisplay(control_);
    }
    ServerPresses(const ServerPresses&) = delete;
    ServerPresses& operator=(const ServerPresses&) = delete;

    bool recording() const { return started_; }
    // The times of the first `n` presses, once the server has made them.
    std::vector<unsigned long> first(std::size_t n) {
        while (times_.size() < n && read()) {
        }
        return times_;
    }

private:
    bool read() {
        const auto start = std::chrono::steady_clock::now();
        pollfd fd{ConnectionNumber(data_), POLLIN, 0};
        while (poll(&fd, 1, 100) <= 0)
            if (nimbotest::hangLimitPassed(start))
                return false;
        XRecordProcessReplies(data_);
        return true;
    }
    static void take(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<ServerPresses*>(closure);
        if (data->category == XRecordStartOfData)
            self->started_ = true;
        else if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent) &&
                 (data->data[0] & 0x7f) == ButtonPress)
            self->times_.push_back(reinterpret_cast<const xEvent*>(data->data)->u.keyButtonPointer.time);
        XRecordFreeData(data);
    }

    Display* control_;
    Display* data_;
    XRecordContext context_ = 0;
    bool started_ = false;
    std::vector<unsigned long> times_;
};

class DialogsInTheRoad : public RoadInWindow {
public:
    enum class Place {
        ChooserAddAlert,
        ChooserAddAlertNamed,
        ManagedAddAlert,
        ManagedAddAlertNamed,
        Notice,
        PayFailed,
        HideButtonAlert,
        AccountPane,
        AccountPaneTappedBeside,
        PhonePane,
        Vouchers,
        // Buttons that send, ready to be pressed.
        LoginButton,
        PayButton,
        GiftButton,
        SendCodeButton,
        RealNameSubmit,
        BindSubmit,
        ResetConfirm,
    };
    enum class Act { Escape, Return, Type, TabThenType, DoubleClick80, DoubleClick150 };
    struct Row {
        const char* name;
        Place place;
        Act act;
        void (DialogsInTheRoad::*expect)();
    };

    static constexpr const char* kNewName = "名称不能超过8个字符";

    void walkTo(Place place) {
        ASSERT_TRUE(findWindow());
        ASSERT_TRUE(settled("dn_login_view"));
        switch (place) {
        case Place::PhonePane:
            ASSERT_TRUE(settled("dn_phone_number"));
            target_ = "dn_phone_number";
            return;
        case Place::AccountPane:
        case Place::AccountPaneTappedBeside:
            ASSERT_TRUE(tap("账号登录"));
            if (place == Place::AccountPaneTappedBeside) {
                // Into the field, then onto the pane between the two fields.
                ASSERT_TRUE(tap("dn_pwd_name"));
                auto name = settled("dn_pwd_name");
                ASSERT_TRUE(name);
                clickAt(name->cx(), static_cast<int>(name->y + name->h + 6));
            }
            ASSERT_TRUE(settled("dn_pwd_name"));
            target_ = "dn_pwd_name";
            return;
        case Place::ResetConfirm:
            ASSERT_TRUE(tap("账号登录"));
            ASSERT_TRUE(tap("dn_pwd_forget"));
            ASSERT_TRUE(fill("dn_forget_phone", "13800138000"));
            ASSERT_TRUE(fill("dn_forget_pwd", "secret9"));
            ASSERT_TRUE(fill("dn_forget_code", "000000"));
            target_ = "dn_forget_commit";
            return;
        case Place::LoginButton:
            ASSERT_TRUE(tap("账号登录"));
            ASSERT_TRUE(fill("请输入账号", "player01"));
            ASSERT_TRUE(fill("请输入密码", "secret1"));
            ASSERT_TRUE(tap("dn_pwd_agree"));
            target_ = "dn_pwd_login";
            return;
        default:
            break;
        }
        ASSERT_NO_FATAL_FAILURE(logInWithPassword("player01", "secret1"));
        ASSERT_TRUE(settled("我知道了"));
        target_ = "我知道了";
        if (place == Place::Notice)
            return;
        ASSERT_TRUE(tap("我知道了"));
        ASSERT_TRUE(settled("小号1"));
        if (place == Place::ChooserAddAlert || place == Place::ChooserAddAlertNamed) {
            ASSERT_TRUE(tap("dn_sub_add"));
            return openedNameAlert(place == Place::ChooserAddAlertNamed);
        }
        ASSERT_TRUE(tap("小号1"));
        ASSERT_TRUE(settled("dn_pay_btn"));
        if (place == Place::PayButton) {
            ASSERT_TRUE(tap("平台币"));
            target_ = "dn_pay_btn";
            return;
        }
        if (place == Place::PayFailed) {
            // No wallet app on this desktop: the app payment fails.
            ASSERT_TRUE(tap("支付宝"));
            ASSERT_TRUE(tap("dn_pay_btn"));
            ASSERT_TRUE(waitFor("the pay result", [&] { return shows("充值失败"); }));
            ASSERT_TRUE(settled("返回游戏"));
            return;
        }
        ASSERT_NO_FATAL_FAILURE(leavePayCentreForUserCentre());
        switch (place) {
        case Place::ManagedAddAlert:
        case Place::ManagedAddAlertNamed:
            ASSERT_TRUE(tap("小号管理"));
            ASSERT_TRUE(settled("小号2"));
            ASSERT_TRUE(tap("添加小号"));
            return openedNameAlert(place == Place::ManagedAddAlertNamed);
        case Place::HideButtonAlert:
            // Dragged up (by the margin, clear of the rows) to the switch.
            for (int i = 0; i < 4 && !locate("user_suspend"); ++i)
                drag(8, 560, 8, 160);
            ASSERT_EQ(textOf("user_suspend"), "已开启");
            ASSERT_TRUE(tap("user_suspend"));
            ASSERT_TRUE(settled("确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗"));
            return;
        case Place::Vouchers:
            ASSERT_TRUE(tap("user_coupon"));
            ASSERT_TRUE(settled("满50元可用"));
            ASSERT_TRUE(settled("一键领取"));
            target_ = "一键领取";
            return;
        case Place::GiftButton:
            ASSERT_TRUE(tap("福利"));
            ASSERT_TRUE(tap("礼包"));
            ASSERT_TRUE(settled("新手礼包"));
            ASSERT_TRUE(settled("gift_btn"));
            target_ = "gift_btn";
            return;
        case Place::SendCodeButton:
            ASSERT_TRUE(tap("手机绑定"));
            ASSERT_TRUE(fill("phone_form_number", "13800138000"));
            target_ = "phone_form_send";
            return;
        case Place::BindSubmit:
            ASSERT_TRUE(tap("手机绑定"));
            ASSERT_TRUE(fill("phone_form_number", "13900139000"));
            ASSERT_TRUE(fill("phone_form_code", "000000"));
            target_ = "phone_form_commit";
            return;
        case Place::RealNameSubmit:
            ASSERT_TRUE(tap("user_rz_row"));
            ASSERT_TRUE(fill("dn_rz_name", "abc"));
            ASSERT_TRUE(fill("dn_rz_code", "123"));
            target_ = "提交";
            return;
        default:
            FAIL() << "no road to this place";
        }
    }

    void act(Act what) {
        switch (what) {
        case Act::Escape:
            return pressKeysym(XK_Escape);
        case Act::Return:
            return pressKeysym(XK_Return);
        case Act::Type:
            return type("abc");
        case Act::TabThenType:
            // Digits: the phone field takes nothing else.
            pressKeysym(XK_Tab);
            return type("138");
        case Act::DoubleClick80:
        case Act::DoubleClick150: {
            auto r = settled(target_);
            ASSERT_TRUE(r);
            shot("before-double-click");
            return doubleClick(*r, what == Act::DoubleClick80 ? 80 : 150);
        }
        }
    }

    // Two clicks at one place `gap` ms apart on the X server's clock (the
    // server holds the second press back), as a player's double-click,
    // apart from the click before. A server too busy to make the second
    // press within the desktop's double-click time of the first (400 ms, no
    // settings manager here) made two clicks of them, which the row does not
    // ask about: it is skipped, saying so.
    void doubleClick(const Rect& r, unsigned long gap) {
        const unsigned long hold = apartFromTheLastClick(r.cx(), r.cy());
        int rx = 0, ry = 0;
        rootPosition(r.cx(), r.cy(), rx, ry);
        ServerPresses presses(xvfb.display());
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, hold);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XTestFakeButtonEvent(dpy, 1, True, gap);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        clickTaken();
        if (!presses.recording())
            return;
        const auto times = presses.first(2);
        ASSERT_EQ(times.size(), 2u) << "the server made no two presses";
        const unsigned long apart = (times[1] - times[0]) & 0xFFFFFFFFul;
        std::printf("the server made the presses %lu ms apart\n", apart);
        if (apart > 400)
            GTEST_SKIP() << "the server made the presses " << apart
                         << " ms apart: two clicks, no double-click";
    }

    // ---- what must follow ----

    void alertLeftAsByItsCancel() {
        ASSERT_TRUE(waitFor("the alert closed", [&] { return !place_(kNewName); }));
        shot("alert-closed");
        EXPECT_EQ(requestsFor("loginxiao/addxiaohao"), 0u);
        EXPECT_FALSE(shows("请输入有效字符"));
    }
    void emptyNameRefusedAsByItsConfirm() {
        ASSERT_TRUE(waitFor("the refusal", [&] { return shows("请输入有效字符") && !place_(kNewName); }));
        shot("empty-name-refused");
        EXPECT_EQ(requestsFor("loginxiao/addxiaohao"), 0u);
    }
    void nameTypedIntoTheAlertsField() {
        ASSERT_TRUE(waitFor("abc in the alert's field", [&] { return textOf("dn_sub_new_name") == "abc"; }));
        shot("name-typed");
        // And Return confirms it.
        pressKeysym(XK_Return);
        ASSERT_TRUE(
            waitFor("the new sub-account listed", [&] { return !place_(kNewName) && locate("abc"); }));
        EXPECT_EQ(requestsFor("loginxiao/addxiaohao"), 1u);
    }
    void noticeClosedAndTheChooserFollows() {
        ASSERT_TRUE(waitFor("the chooser", [&] { return !place_("我知道了") && locate("dn_sub_add"); }));
        ASSERT_TRUE(settled("小号1"));
        shot("notice-closed");
    }
    void backToTheGame() {
        ASSERT_TRUE(waitFor("the pay result and the pay centre gone",
                            [&] { return !place_("dn_pay_notice") && !place_("dn_pay_btn"); }));
        shot("back-to-the-game");
    }
    void floatingButtonSwitchedOff() {
        ASSERT_TRUE(waitFor("the switch off", [&] {
            return !place_("确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗") &&
                   textOf("user_suspend") == "已关闭";
        }));
        shot("button-switched-off");
    }
    void firstFieldTookTheTyping() {
        ASSERT_TRUE(waitFor("138 in " + target_, [&] { return textOf(target_) == "138"; }));
        shot("tab-typed");
    }
    // The chooser's 添加小号 lay under 我知道了: the second click must not
    // open its alert. A click on the chooser's first row after the double
    // click reaches it (no alert in front) and the road goes on.
    void noAlertFromTheSecondClick() {
        ASSERT_TRUE(waitFor("the chooser's rows", [&] { return place_("小号1").has_value(); }));
        shot("after-double-click");
        auto row = place_("小号1");
        ASSERT_TRUE(row);
        click(*row);
        ASSERT_TRUE(waitFor("the pay centre", [&] { return place_("dn_pay_btn").has_value(); }));
        EXPECT_FALSE(place_(kNewName));
        EXPECT_EQ(requestsFor("loginxiao/addxiaohao"), 0u);
    }
    // Claimed once: after the double click, 我的抵扣券 opens and lists the
    // claimed vouchers, and the server was asked once.
    void claimedWithOneRequest() {
        ASSERT_TRUE(waitFor("the claim's toast", [&] { return shows("领取成功"); }));
        shot("claimed");
        auto mine = place_("coupon_mine");
        ASSERT_TRUE(mine);
        click(*mine);
        ASSERT_TRUE(waitFor("my vouchers", [&] { return shows("满50可用"); }));
        EXPECT_EQ(requestsFor("Sdkdetailxiao/getcouponall"), 1u);
        EXPECT_FALSE(shows("没有可领取的抵扣券"));
    }

    // A button that sends, double-clicked: one request, and what its answer
    // brings (never a refusal of a second request: claimed already, a
    // code asked for again).
    void loggedInWithOneRequest() {
        ASSERT_TRUE(waitFor("the notice after the login", [&] { return shows("我知道了"); }));
        shot("logged-in");
        EXPECT_EQ(requestsFor("login/dologin"), 1u);
        EXPECT_EQ(eventsOf("login").size(), 1u);
    }
    void paidWithOneRequest() {
        ASSERT_TRUE(waitFor("the pay centre to close", [&] { return !place_("dn_pay_btn"); }));
        shot("paid");
        EXPECT_EQ(requestsFor("TtbpayBillion/ttbnew"), 1u);
        EXPECT_EQ(eventsOf("payment").size(), 1u);
    }
    void giftClaimedWithOneRequest() {
        ASSERT_TRUE(waitFor("the gift's code", [&] { return shows("礼包码："); }));
        shot("gift-claimed");
        EXPECT_EQ(requestsFor("Card1/receive"), 1u);
        EXPECT_FALSE(shows("您已领取过该礼包"));
        EXPECT_FALSE(shows("复制成功"));
    }
    void codeSentWithOneRequest() {
        ASSERT_TRUE(waitFor("the code sent", [&] { return shows("验证码已发送"); }));
        shot("code-sent");
        EXPECT_EQ(requestsFor("Sdkhome/yzm"), 1u);
    }
    // A form sent once and refused once (the refusal's toast, then the
    // form still there).
    void refusedWithOneRequest(const std::string& path, const std::string& said) {
        ASSERT_TRUE(waitFor("the refusal " + said, [&] { return shows(said); }));
        shot("refused-once");
        EXPECT_EQ(requestsFor(path), 1u);
        EXPECT_TRUE(locate(target_));
    }
    void realNameSentWithOneRequest() { refusedWithOneRequest("login/idcheck", "姓名或身份证号格式不正确"); }
    void bindingSentWithOneRequest() { refusedWithOneRequest("Sdkhome/bdtel", "验证码错误"); }
    void resetSentWithOneRequest() { refusedWithOneRequest("Sdkhome/forgetpassword", "验证码错误"); }

private:
    void openedNameAlert(bool named) {
        ASSERT_TRUE(settled(kNewName));
        if (!named)
            return;
        // Typed into the field the player clicked.
        ASSERT_TRUE(tap(kNewName));
        type("abc");
        ASSERT_TRUE(waitFor("the name typed", [&] { return shows("abc"); }));
    }
    std::optional<Rect> place_(const std::string& key) const { return ui.place(key); }

    std::string target_;
};

// A row is named by its name in a test's report, and its case by it too.
struct RowName {
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

void PrintTo(const DialogsInTheRoad::Row& row, std::ostream* out) {
    *out << row.name;
}

using Dialogs = DialogsInTheRoad;
const Dialogs::Row kDialogRows[] = {
    {"ChooserAddAlertEscape", Dialogs::Place::ChooserAddAlert, Dialogs::Act::Escape,
     &Dialogs::alertLeftAsByItsCancel},
    {"ChooserAddAlertWithANameEscape", Dialogs::Place::ChooserAddAlertNamed, Dialogs::Act::Escape,
     &Dialogs::alertLeftAsByItsCancel},
    {"ManagedAddAlertEscape", Dialogs::Place::ManagedAddAlert, Dialogs::Act::Escape,
     &Dialogs::alertLeftAsByItsCancel},
    {"ManagedAddAlertWithANameEscape", Dialogs::Place::ManagedAddAlertNamed, Dialogs::Act::Escape,
     &Dialogs::alertLeftAsByItsCancel},
    {"NoticeEscape", Dialogs::Place::Notice, Dialogs::Act::Escape,
     &Dialogs::noticeClosedAndTheChooserFollows},
    {"NoticeReturn", Dialogs::Place::Notice, Dialogs::Act::Return,
     &Dialogs::noticeClosedAndTheChooserFollows},
    {"PayFailedReturn", Dialogs::Place::PayFailed, Dialogs::Act::Return, &Dialogs::backToTheGame},
    {"HideButtonAlertReturn", Dialogs::Place::HideButtonAlert, Dialogs::Act::Return,
     &Dialogs::floatingButtonSwitchedOff},
    {"ChooserAddAlertReturn", Dialogs::Place::ChooserAddAlert, Dialogs::Act::Return,
     &Dialogs::emptyNameRefusedAsByItsConfirm},
    {"ChooserAddAlertTyping", Dialogs::Place::ChooserAddAlert, Dialogs::Act::Type,
     &Dialogs::nameTypedIntoTheAlertsField},
    {"AccountPaneTab", Dialogs::Place::AccountPane, Dialogs::Act::TabThenType,
     &Dialogs::firstFieldTookTheTyping},
    {"AccountPaneTappedBesideTab", Dialogs::Place::AccountPaneTappedBeside, Dialogs::Act::TabThenType,
     &Dialogs::firstFieldTookTheTyping},
    {"PhonePaneTab", Dialogs::Place::PhonePane, Dialogs::Act::TabThenType, &Dialogs::firstFieldTookTheTyping},
    {"NoticeDoubleClick80ms", Dialogs::Place::Notice, Dialogs::Act::DoubleClick80,
     &Dialogs::noAlertFromTheSecondClick},
    {"NoticeDoubleClick150ms", Dialogs::Place::Notice, Dialogs::Act::DoubleClick150,
     &Dialogs::noAlertFromTheSecondClick},
    {"ClaimAllDoubleClick", Dialogs::Place::Vouchers, Dialogs::Act::DoubleClick80,
     &Dialogs::claimedWithOneRequest},
    {"LoginDoubleClick", Dialogs::Place::LoginButton, Dialogs::Act::DoubleClick80,
     &Dialogs::loggedInWithOneRequest},
    {"PayDoubleClick", Dialogs::Place::PayButton, Dialogs::Act::DoubleClick80, &Dialogs::paidWithOneRequest},
    {"GiftDoubleClick", Dialogs::Place::GiftButton, Dialogs::Act::DoubleClick80,
     &Dialogs::giftClaimedWithOneRequest},
    {"SendCodeDoubleClick", Dialogs::Place::SendCodeButton, Dialogs::Act::DoubleClick80,
     &Dialogs::codeSentWithOneRequest},
    {"RealNameSubmitDoubleClick", Dialogs::Place::RealNameSubmit, Dialogs::Act::DoubleClick80,
     &Dialogs::realNameSentWithOneRequest},
    {"BindSubmitDoubleClick", Dialogs::Place::BindSubmit, Dialogs::Act::DoubleClick80,
     &Dialogs::bindingSentWithOneRequest},
    {"ResetConfirmDoubleClick", Dialogs::Place::ResetConfirm, Dialogs::Act::DoubleClick80,
     &Dialogs::resetSentWithOneRequest},
};

class DialogRows : public DialogsInTheRoad, public ::testing::WithParamInterface<DialogsInTheRoad::Row> {};

TEST_P(DialogRows, KeysAndClicksDoWhatTheDesktopPlayerMeans) {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(walkTo(row.place));
    ASSERT_NO_FATAL_FAILURE(act(row.act));
    if (IsSkipped())
        return;
    (this->*row.expect)();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogRows, ::testing::ValuesIn(kDialogRows), RowName());

} // namespace

namespace {

// Typing as a desktop player types, under a window manager (openbox), whose
// click-to-focus holds each click on the window until it has done its part
// while the keys typed meanwhile go on to the window: the keys typed right
// after a click go into the field clicked, and the keys come back to the
// field that had them when an alert in front of it closes.
class TypingUnderAWindowManager : public RoadInWindow {
public:
    enum class Place { RealName, LoginPane, BindForm };
    enum class Close { Escape, ClickCancel, Return };

protected:
    void SetUp() override {
        NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("openbox"), "openbox");
        // The registration's picture (its alert's 保存) goes to the test's
        // own album, not the desktop user's.
        appEnv.push_back("XDG_CONFIG_HOME=" + (tmp / "config").string());
        appEnv.push_back("XDG_PICTURES_DIR=" + (tmp / "pictures").string());
        RoadInWindow::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(findWindow());
        ASSERT_TRUE(
            wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()}, shots / "wm.log"));
        ASSERT_TRUE(managed());
    }
    void TearDown() override {
        RoadInWindow::TearDown();
        wm.stop();
    }

    // Where the two fields of `place` are: their accessibility ids, and
    // whether the first takes any text (a number field refuses the rest).
    struct Form {
        std::string first, second;
        bool firstTakesText = true, secondSecure = false;
    };
    Form walkTo(Place place) {
        EXPECT_TRUE(settled("dn_login_view"));
        if (place == Place::LoginPane) {
            EXPECT_TRUE(tap("账号登录"));
            return {"dn_pwd_name", "dn_pwd_password", true, true};
        }
        logInWithPassword("player01", "secret1");
        EXPECT_TRUE(tap("我知道了"));
        EXPECT_TRUE(tap("小号1"));
        EXPECT_TRUE(settled("dn_pay_btn"));
        leavePayCentreForUserCentre();
        if (place == Place::RealName) {
            EXPECT_TRUE(tap("user_rz_row"));
            return {"dn_rz_name", "dn_rz_code"};
        }
        EXPECT_TRUE(tap("手机绑定"));
        return {"phone_form_number", "phone_form_code", false};
    }

    // Empties the field: a click into it, Ctrl+A and Backspace.
    void empty(const std::string& id) {
        ASSERT_TRUE(tap(id));
        pressWithControl(XK_a);
        pressKeysym(XK_BackSpace);
        ASSERT_TRUE(waitFor(id + " emptied", [&] { return textOf(id).empty(); }));
    }

    // Whether the picture shows the caret in `r`: a bar of the tint's blue
    // (0, 122, 255), blended with the field's light grey at its edges, where
    // the field's text is black and its placeholder grey.
    bool caretIn(const std::vector<Pixel>& px, const Rect& r) const {
        int blue = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
                const Pixel p = at(px, x, y);
                blue += p.b >= 200 && p.b - p.r >= 100;
            }
        return blue >= 15;
    }

    appwindowtest::LoggedProgram wm;
};

// A row: the form typed into.
struct TypingRow {
    const char* name;
    TypingUnderAWindowManager::Place place;
};

class TypingRows : public TypingUnderAWindowManager, public ::testing::WithParamInterface<TypingRow> {};

// Typed into the first field before the click: characters no key
// carries, typed on a lent key as xdotool types them (the keyboard's map
// changes just before the click), and ones the keyboard has. The click is
// held as openbox holds it when busy, by a grab that comes before openbox's
// own, until the digits are typed: they always reach the window first.
TEST_P(TypingRows, DigitsTypedAtOnceAfterAClickGoIntoTheFieldClicked) {
    const Form form = walkTo(GetParam().place);
    ASSERT_FALSE(HasFailure());
    const std::string digits = "123456789";
    struct Before {
        std::string text, shot;
        bool lent;
    };
    for (const Before& before :
         {Before{"张三", "cjk", true}, Before{"é", "latin", true}, Before{"abc", "plain", false}}) {
        SCOPED_TRACE(before.text);
        ASSERT_NO_FATAL_FAILURE(empty(form.second));
        ASSERT_NO_FATAL_FAILURE(empty(form.first));
        const std::string kept = form.firstTakesText ? before.text : "";
        const auto read = [&](const std::string& sofar) {
            return !form.firstTakesText ||
                   waitFor("\"" + sofar + "\" typed", [&] { return textOf(form.first) == sofar; });
        };
        if (before.lent) {
            ASSERT_TRUE(nimbotest::typeOnLentKey(dpy, before.text, read));
        } else {
            type(before.text);
            ASSERT_TRUE(read(before.text));
        }
        auto second = settled(form.second);
        ASSERT_TRUE(second);
        {
            nimbotest::HeldClick held(dpy);
            ASSERT_TRUE(held.holding());
            heldClickAt(held, second->cx(), second->cy());
            for (char d : digits)
                pressKeysym(static_cast<KeySym>(d));
            held.letThrough();
        }
        const std::string wanted = form.secondSecure ? "*" : digits;
        ASSERT_TRUE(waitFor("the digits typed",
                            [&] { return textOf(form.first) != kept || textOf(form.second) == wanted; }));
        EXPECT_EQ(textOf(form.first), kept);
        EXPECT_EQ(textOf(form.second), wanted);
        // On the screen: the caret in the field clicked, not in the first.
        auto first = ui.place(form.first);
        ASSERT_TRUE(first);
        const Rect secondRect = *second;
        auto px = shotWhen(std::string(GetParam().name) + "-after-" + before.shot,
                           [&](const std::vector<Pixel>& p) { return caretIn(p, secondRect); });
        EXPECT_TRUE(caretIn(px, secondRect));
        EXPECT_FALSE(caretIn(px, *first));
    }
}

void PrintTo(const TypingRow& row, std::ostream* out) {
    *out << row.name;
}

const TypingRow kTypingRows[] = {
    {"RealName", TypingUnderAWindowManager::Place::RealName},
    {"LoginPane", TypingUnderAWindowManager::Place::LoginPane},
    {"BindForm", TypingUnderAWindowManager::Place::BindForm},
};

INSTANTIATE_TEST_SUITE_P(Typing, TypingRows, ::testing::ValuesIn(kTypingRows), RowName());

// Characters no key carries typed on a lent key (the keyboard's map changed
// before each and back after it, as xdotool types them) right after a click
// into the form's first field, which the window manager holds while the
// keys reach the window: they read back whole in that field, over and over
// in one run, with nothing after them, or Tab or a held click into the
// second field and digits typed at once, which go there.
class LentKeyRows : public TypingUnderAWindowManager, public ::testing::WithParamInterface<TypingRow> {};

TEST_P(LentKeyRows, CharactersTypedOnALentKeyAfterAClickReadBackWhole) {
    const Form form = walkTo(GetParam().place);
    ASSERT_FALSE(HasFailure());
    enum class After { Nothing, Tab, Click };
    const std::string digits = "2468";
    const std::string wanted = form.secondSecure ? "*" : digits;
    for (int round = 0; round < 2; ++round)
        for (const std::string text : {"张三", "玩家"})
            for (After after : {After::Nothing, After::Tab, After::Click}) {
                SCOPED_TRACE(text + (after == After::Nothing ? ""
                                     : after == After::Tab   ? " then Tab"
                                                             : " then a click"));
                ASSERT_NO_FATAL_FAILURE(empty(form.first));
                ASSERT_NO_FATAL_FAILURE(empty(form.second));
                auto first = settled(form.first);
                auto second = settled(form.second);
                ASSERT_TRUE(first && second);
                {
                    nimbotest::HeldClick held(dpy);
                    ASSERT_TRUE(held.holding());
                    heldClickAt(held, first->cx(), first->cy());
                    // The keys wait in the window for the click; each
                    // character's key is given back once it shows.
                    bool through = false;
                    ASSERT_TRUE(nimbotest::typeOnLentKey(dpy, text, [&](const std::string& sofar) {
                        if (!through)
                            held.letThrough();
                        through = true;
                        return waitFor("\"" + sofar + "\" typed",
                                       [&] { return textOf(form.first) == sofar; });
                    }));
                }
                if (after == After::Tab) {
                    pressKeysym(XK_Tab);
                    type(digits);
                } else if (after == After::Click) {
                    nimbotest::HeldClick held(dpy);
                    ASSERT_TRUE(held.holding());
                    heldClickAt(held, second->cx(), second->cy());
                    type(digits);
                    held.letThrough();
                }
                if (after != After::Nothing) {
                    ASSERT_TRUE(waitFor("the digits typed", [&] {
                        return textOf(form.first) != text || textOf(form.second) == wanted;
                    }));
                }
                EXPECT_EQ(textOf(form.first), text);
                EXPECT_EQ(textOf(form.second), after == After::Nothing ? "" : wanted);
            }
    shot(std::string(GetParam().name) + "-lent-keys");
}

const TypingRow kLentKeyRows[] = {
    {"RealName", TypingUnderAWindowManager::Place::RealName},
    {"LoginPane", TypingUnderAWindowManager::Place::LoginPane},
};

INSTANTIATE_TEST_SUITE_P(LentKeys, LentKeyRows, ::testing::ValuesIn(kLentKeyRows), RowName());

// Characters no key carries typed by xdotool itself, which lends a spare
// key for each (changes the map, presses, releases, changes it back) and
// waits for the application in no way: the window reads each key while it
// is still lent, however late the application's main thread is. A click
// into the second field held by the window manager and digits typed at
// once may follow, which go there. xdotool's delay between keys (the key
// is lent for about that long) is 40 ms here, leaving the reading thread
// room on a busy CI machine; NIMBO_LENT_KEY_DELAY sets it (xdotool's own
// default is 12) and NIMBO_LENT_KEY_ROUNDS repeats the typings (one round
// by default), to measure on a loaded machine.
TEST_F(TypingUnderAWindowManager, CharactersXdotoolTypesOnALentKeyReadBackWhole) {
    NIMBO_REQUIRE_TOOL(fs::exists("/usr/bin/xdotool"), "xdotool");
    const Form form = walkTo(Place::LoginPane);
    ASSERT_FALSE(HasFailure());
    const char* roundsSet = std::getenv("NIMBO_LENT_KEY_ROUNDS");
    const int rounds = roundsSet && std::atoi(roundsSet) > 0 ? std::atoi(roundsSet) : 1;
    const char* delaySet = std::getenv("NIMBO_LENT_KEY_DELAY");
    const std::string delay =
        delaySet && std::atoi(delaySet) >= 0 ? std::to_string(std::atoi(delaySet)) : "40";
    const std::string digits = "2468";
    const std::string wanted = form.secondSecure ? "*" : digits;
    int whole = 0, typings = 0;
    for (int round = 0; round < rounds; ++round)
        for (const std::string text : {"张三", "玩家"})
            for (bool clickAfter : {false, true}) {
                SCOPED_TRACE(text + (clickAfter ? " then a click" : ""));
                ASSERT_NO_FATAL_FAILURE(empty(form.second));
                ASSERT_NO_FATAL_FAILURE(empty(form.first));
                auto second = settled(form.second);
                ASSERT_TRUE(second);
                appwindowtest::LoggedProgram xdotool;
                ASSERT_TRUE(xdotool.start({"/usr/bin/xdotool", "type", "--delay", delay, text},
                                          {"DISPLAY=" + xvfb.display()}, shots / "xdotool.log"));
                ASSERT_TRUE(waitFor("xdotool's typing", [&] { return !xdotool.running(); }));
                ASSERT_TRUE(WIFEXITED(xdotool.status()) && WEXITSTATUS(xdotool.status()) == 0);
                if (clickAfter) {
                    nimbotest::HeldClick held(dpy);
                    ASSERT_TRUE(held.holding());
                    heldClickAt(held, second->cx(), second->cy());
                    type(digits);
                    held.letThrough();
                    ASSERT_TRUE(waitFor("the digits typed", [&] { return textOf(form.second) == wanted; }));
                }
                // What the window read of the lent keys shows once the keys
                // typed after them have: the digits, or else a plain key
                // typed into the same field and taken back.
                if (!clickAfter) {
                    type("x");
                    ASSERT_TRUE(waitFor("the x after \"" + text + "\"", [&] {
                        const std::string now = textOf(form.first);
                        return !now.empty() && now.back() == 'x';
                    }));
                    pressKeysym(XK_BackSpace);
                    ASSERT_TRUE(waitFor("the x taken back", [&] {
                        const std::string now = textOf(form.first);
                        return now.empty() || now.back() != 'x';
                    }));
                }
                ++typings;
                whole += textOf(form.first) == text;
                EXPECT_EQ(textOf(form.first), text);
                EXPECT_EQ(textOf(form.second), clickAfter ? wanted : "");
            }
    std::printf("lent-key typings read back whole: %d of %d\n", whole, typings);
    shot("xdotool-lent-keys");
}

// The one-tap registration's alert over its pane, closed one way a row
// while the server is away: the login fails, the pane stays, and the keys
// are back in the password field that had them (its caret shows), while
// what was typed with the alert in front went nowhere.
struct AlertRow {
    const char* name;
    TypingUnderAWindowManager::Close close;
};

class AlertRows : public TypingUnderAWindowManager, public ::testing::WithParamInterface<AlertRow> {};

TEST_P(AlertRows, TheKeysComeBackToThePasswordWhenTheRegistrationsAlertCloses) {
    ASSERT_TRUE(settled("dn_login_view"));
    ASSERT_TRUE(tap("一键注册"));
    ASSERT_TRUE(waitFor("the proposed account", [&] { return !textOf("dn_random_name").empty(); }));
    ASSERT_TRUE(tap("dn_random_agree"));
    auto password = settled("dn_random_password");
    ASSERT_TRUE(password);
    ASSERT_TRUE(fill("dn_random_password", "secret1"));
    pressKeysym(XK_Return);
    ASSERT_TRUE(settled("注册成功"));
    userCentre->stop();
    // Under the alert the keys go nowhere.
    pressKeysym(XK_q);
    shot("registered-alert");
    switch (GetParam().close) {
    case Close::Escape:
        pressKeysym(XK_Escape);
        break;
    case Close::ClickCancel:
        ASSERT_TRUE(tap("取消"));
        break;
    case Close::Return:
        pressKeysym(XK_Return);
        break;
    }
    ASSERT_TRUE(waitFor("the login failed and the pane shown", [&] {
        return shows("服务器错误") && !ui.place("注册成功") && locate("dn_random_password");
    }));
    auto px = shotWhen("password-focused-again",
                       [&](const std::vector<Pixel>& p) { return caretIn(p, *password); });
    ASSERT_TRUE(caretIn(px, *password));
    pressKeysym(XK_k);
    // The password shown as it is: what was typed, the k after the alert.
    ASSERT_TRUE(tap("dn_random_eye"));
    ASSERT_TRUE(waitFor("the password shown", [&] { return textOf("dn_random_password") != "*"; }));
    EXPECT_EQ(textOf("dn_random_password"), "secret1k");
    shot("password-shown");
}

void PrintTo(const AlertRow& row, std::ostream* out) {
    *out << row.name;
}

const AlertRow kAlertRows[] = {
    {"Escape", TypingUnderAWindowManager::Close::Escape},
    {"ClickOnItsCancel", TypingUnderAWindowManager::Close::ClickCancel},
    {"ReturnOnItsSave", TypingUnderAWindowManager::Close::Return},
};

INSTANTIATE_TEST_SUITE_P(Alert, AlertRows, ::testing::ValuesIn(kAlertRows), RowName());

// A form submitted by Return in its last field and refused, one way a row:
// the caret stays in that field, or goes to the field the refusal names,
// and what is typed during the refusal's toast and after it goes there,
// whether the toast fades by itself or Escape puts it away (the form stays).
enum class Refusal {
    WrongPassword,
    ServerStopped,
    BadId,
    BadBindCode,
    BadResetCode,
    ShortAccount,
    NoName,
    ShortNumber,
    ShortNewPassword
};
struct RefusalRow {
    const char* name;
    Refusal refusal;
    // Escape puts the toast away; else it fades by itself.
    bool escape;
};

class RefusalRows : public TypingUnderAWindowManager, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusalRows, TheCaretStaysInTheFieldReturnWasPressedInOrGoesToTheOneNamed) {
    ASSERT_TRUE(settled("dn_login_view"));
    const Refusal refusal = GetParam().refusal;
    // The field Return is pressed in and what it holds, the field the keys
    // are in after the refusal and what it holds then, the refusal's word,
    // and the characters typed after it: during the toast, and after it.
    std::string field, typed, said, keys, held;
    std::string during = "4", after = "5";
    // The form's other fields, filled before.
    std::vector<std::pair<std::string, std::string>> before;
    switch (refusal) {
    case Refusal::WrongPassword:
    case Refusal::ServerStopped:
    case Refusal::ShortAccount:
        ASSERT_TRUE(tap("账号登录"));
        ASSERT_TRUE(tap("dn_pwd_agree"));
        field = "dn_pwd_password";
        if (refusal == Refusal::ShortAccount) {
            // The account comes whole after the refusal.
            before = {{"dn_pwd_name", "play"}};
            typed = "secret1";
            keys = "dn_pwd_name";
            held = "play";
            during = "er";
            after = "01";
            said = "用户名不少于6位";
            break;
        }
        before = {{"dn_pwd_name", "player01"}};
        // secret1 is the password: its last two characters come after the
        // refusal, and the login with them shows that they went there.
        typed = "secre";
        during = "t";
        after = "1";
        said = refusal == Refusal::WrongPassword ? "密码错误" : "服务器错误";
        break;
    case Refusal::BadId:
    case Refusal::NoName:
        ASSERT_NO_FATAL_FAILURE(walkTo(Place::RealName));
        field = "dn_rz_code";
        typed = "123";
        if (refusal == Refusal::NoName) {
            keys = "dn_rz_name";
            during = "ab";
            after = "c";
            said = "请输入姓名";
            break;
        }
        before = {{"dn_rz_name", "abc"}};
        said = "姓名或身份证号格式不正确";
        break;
    case Refusal::BadBindCode:
    case Refusal::ShortNumber:
        ASSERT_NO_FATAL_FAILURE(walkTo(Place::BindForm));
        field = "phone_form_code";
        typed = "000000";
        if (refusal == Refusal::ShortNumber) {
            before = {{"phone_form_number", "1390013"}};
            keys = "phone_form_number";
            held = "1390013";
            during = "900";
            after = "0";
            said = "请输入正确的手机号";
            break;
        }
        before = {{"phone_form_number", "13900139000"}};
        said = "验证码错误";
        break;
    case Refusal::BadResetCode:
    case Refusal::ShortNewPassword:
        ASSERT_TRUE(tap("账号登录"));
        ASSERT_TRUE(tap("dn_pwd_forget"));
        // The new password shows as typed.
        ASSERT_TRUE(tap("dn_forget_eye"));
        field = "dn_forget_code";
        typed = "000000";
        if (refusal == Refusal::ShortNewPassword) {
            before = {{"dn_forget_phone", "13800138000"}, {"dn_forget_pwd", "sec"}};
            keys = "dn_forget_pwd";
            held = "sec";
            during = "re";
            after = "t9";
            said = "密码不少于6位";
            break;
        }
        before = {{"dn_forget_phone", "13800138000"}, {"dn_forget_pwd", "secret9"}};
        said = "验证码错误";
        break;
    }
    ASSERT_FALSE(HasFailure());
    for (const auto& [id, text] : before)
        ASSERT_TRUE(fill(id, text));
    ASSERT_TRUE(fill(field, typed));
    if (keys.empty()) {
        keys = field;
        held = typed;
    }
    const int port = userCentre->port();
    if (refusal == Refusal::ServerStopped)
        userCentre->stop();
    auto box = settled(keys);
    ASSERT_TRUE(box);
    pressKeysym(XK_Return);
    ASSERT_TRUE(waitFor("the refusal " + said, [&] { return shows(said); }));
    type(during);
    auto px = shotWhen(std::string(GetParam().name) + "-refused",
                       [&](const std::vector<Pixel>& p) { return caretIn(p, *box); });
    EXPECT_TRUE(caretIn(px, *box));
    if (GetParam().escape) {
        pressKeysym(XK_Escape);
        ASSERT_TRUE(waitFor("the toast put away", [&] { return !shows(said); }));
        // Only the toast: the form is still there.
        EXPECT_TRUE(locate(field));
    } else {
        ASSERT_TRUE(waitFor("the toast gone", [&] { return !shows(said); }));
    }
    type(after);
    const std::string whole = held + during + after;
    if (keys != "dn_pwd_password") {
        ASSERT_TRUE(waitFor("\"" + whole + "\" in " + keys, [&] { return textOf(keys) == whole; }));
        px = shotWhen(std::string(GetParam().name) + "-typed-after",
                      [&](const std::vector<Pixel>& p) { return caretIn(p, *box); });
        EXPECT_TRUE(caretIn(px, *box));
        return;
    }
    // The password field shows dots: the login with what it holds now
    // passes (the server back first where it was stopped).
    if (refusal == Refusal::ServerStopped) {
        ASSERT_TRUE(userCentre->start(port));
    }
    ASSERT_TRUE(settled(field));
    pressKeysym(XK_Return);
    ASSERT_TRUE(waitFor("the login with " + whole, [&] { return !eventsOf("login").empty(); }));
    EXPECT_EQ(eventsOf("login")[0].detail["user"], "player01");
}

void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

// Every form once with Escape, once refused by the server and once naming
// another of its fields.
const RefusalRow kRefusalRows[] = {
    {"WrongPassword", Refusal::WrongPassword, false},
    {"ServerStoppedEscape", Refusal::ServerStopped, true},
    {"ShortAccount", Refusal::ShortAccount, false},
    {"BadIdEscape", Refusal::BadId, true},
    {"NoName", Refusal::NoName, false},
    {"BadBindCodeEscape", Refusal::BadBindCode, true},
    {"ShortNumber", Refusal::ShortNumber, false},
    {"BadResetCode", Refusal::BadResetCode, false},
    {"ShortNewPasswordEscape", Refusal::ShortNewPassword, true},
};

INSTANTIATE_TEST_SUITE_P(Refusal, RefusalRows, ::testing::ValuesIn(kRefusalRows), RowName());

} // namespace
