// The desktop window as the phone's life cycle, in the real application:
// nimbo-app runs on a private Xvfb against the resource server and the
// stand-in user-centre server. A window manager's minimise sends the game to
// the background (no frames, no GL work) and its restore brings it back
// whole, with the login window taking clicks; a window made huge against its
// size hints shows the picture on the screen, stays light and closes; a
// registration picture that cannot be saved is said to the player with the
// account, and one that is saved names its whole path.
// Screenshots go to $NIMBO_LIFECYCLE_SHOTS when it is set.
#include "app/AppWindowSupport.h"
#include "support/Files.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "tools/usercentre-server/standin/StandInServer.h"
#include "usercentre/core/base/DNSettings.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using appwindowtest::Pixel;
using appwindowtest::Rect;
using appwindowtest::share;
using Clock = std::chrono::steady_clock;
// How long the process is watched in each state: what happens in it is
// counted, never how fast.
constexpr auto kWatch = std::chrono::seconds(3);

// How many times the process's threads whose name starts with `thread`
// were switched in (each wake-up, each time a busy one was put back): a
// thread that does no work has none.
long long switches(pid_t pid, const std::string& thread) {
    long long sum = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (nimbotest::fileText(task.path() / "comm").rfind(thread, 0) != 0)
            continue;
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                sum += std::atoll(line.c_str() + line.find(':') + 1);
    }
    return sum;
}

// A line of /proc/<pid>/status in kB (VmHWM: the peak resident size).
long statusKb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

class AppWindow : public ::testing::Test {
protected:
    nimbotest::XvfbServer xvfb;
    nimbotest::TempDir tmp;
    std::unique_ptr<ucserver::StandInServer> userCentre;
    appwindowtest::LoggedProgram resources, app, wm;
    Display* dpy = nullptr;
    Window window = 0;
    fs::path shots;
    int shotNumber = 0;
    // What nimbo-app runs with beside the display and its home, and the
    // command that runs it (it ends by running it in its own process).
    std::vector<std::string> appEnv, appWrapper;
    appwindowtest::UiLayout ui{tmp / "layout.json"};

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(xvfb.start("480x800x24"), "Xvfb");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
        const char* dir = std::getenv("NIMBO_LIFECYCLE_SHOTS");
        shots = dir && *dir ? fs::path(dir) : tmp / "shots";
        fs::create_directories(shots);
        userCentre = std::make_unique<ucserver::StandInServer>(DNSettings::defaultWireKeyList());
        ASSERT_TRUE(userCentre->start());
        server = appwindowtest::startResourceServer(resources, tmp.path(), shots / "resources.log");
        ASSERT_FALSE(server.empty());
    }

    void TearDown() override {
        app.stop();
        wm.stop();
        resources.stop();
        if (dpy)
            XCloseDisplay(dpy);
        if (HasFailure())
            std::fprintf(stderr, "---- nimbo-app's output ----\n%s\n", appLog().c_str());
    }

    void startWindowManager() {
        NIMBO_REQUIRE_TOOL(std::system("command -v openbox >/dev/null 2>&1") == 0, "openbox");
        ASSERT_TRUE(
            wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()}, shots / "wm.log"));
        ASSERT_TRUE(appwindowtest::waitWhileWorking(
            wm, nimbotest::LifeWatch(wm.pid(), shots / "wm.log"), "the window manager",
            [&] { return !cardinals(DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK").empty(); }));
    }

    void startApp() {
        std::vector<std::string> env{"DISPLAY=" + xvfb.display(), "NIMBO_HOME=" + (tmp / "home").string(),
                                     "LANG=C.UTF-8", "NIMBO_LOG_LEVEL=info",
                                     appwindowtest::kNoAccessibilityBus};
        env.insert(env.end(), appEnv.begin(), appEnv.end());
        std::vector<std::string> args = appWrapper;
        args.insert(args.end(), {NIMBO_APP, "--window", "--server", server, "--usercentre",
                                 userCentre->apiBase(), "--ui-layout", layoutFile().string()});
        ASSERT_TRUE(app.start(args, env, shots / "app.log"));
        ASSERT_TRUE(findWindow());
    }

    // nimbo-run on the same game, without the application shell.
    void startRun() {
        ASSERT_TRUE(app.start({NIMBO_RUN_PATH, server + "/qoprem1/ios/game/index.html", "--window",
                               "--sandbox", (tmp / "run").string()},
                              {"DISPLAY=" + xvfb.display(), "LANG=C.UTF-8", "NIMBO_LOG_LEVEL=info"},
                              shots / "app.log"));
        ASSERT_TRUE(findWindow());
    }

    std::string appLog() const { return nimbotest::fileText(shots / "app.log"); }
    fs::path layoutFile() const { return ui.file(); }

    // Until `done()`, for as long as the program (nimbo-app or nimbo-run)
    // is getting somewhere: its screen or its output changes (a loaded
    // machine slows it, which is no failure).
    bool waitFor(const std::string& what, const std::function<bool()>& done) {
        return appwindowtest::waitWhileWorking(app, appwindowtest::appLife(layoutFile(), shots / "app.log"),
                                               what, done);
    }

    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

    std::vector<unsigned long> cardinals(Window w, const char* name) {
        return nimbotest::windowCardinals(dpy, w, name);
    }

    // The application's top-level window: the one that names its process.
    bool findWindow() {
        return waitFor("the application's X window", [&] {
            Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
            unsigned n = 0;
            std::vector<Window> candidates;
            for (unsigned long w : cardinals(root, "_NET_CLIENT_LIST"))
                candidates.push_back(w);
            if (XQueryTree(dpy, root, &root, &parent, &children, &n))
                candidates.insert(candidates.end(), children, children + n);
            if (children)
                XFree(children);
            for (Window w : candidates) {
                const auto pid = cardinals(w, "_NET_WM_PID");
                XWindowAttributes a;
                if (!pid.empty() && static_cast<pid_t>(pid[0]) == app.pid() &&
                    XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) {
                    window = w;
                    return true;
                }
            }
            return false;
        });
    }

    // The window inside the top-level that shows the picture.
    Window pictureWindow() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &n) && n > 0)
            found = children[0];
        if (children)
            XFree(children);
        return found;
    }

    const json& layout() const { return ui.doc(); }
    std::optional<Rect> locate(const std::string& key) const { return ui.locate(key); }
    // The texts on screen that contain `part`.
    std::vector<std::string> textsWith(const std::string& part) const {
        std::vector<std::string> out;
        const json& doc = layout();
        if (doc.contains("windows"))
            for (const auto& w : doc["windows"])
                for (const auto& v : w["views"])
                    if (v.value("text", "").find(part) != std::string::npos)
                        out.push_back(v["text"]);
        return out;
    }

    std::optional<Rect> settled(const std::string& key, bool reachableOnly = true) {
        return ui.settled(key, std::bind_front(&AppWindow::waitFor, this), reachableOnly);
    }

    void clickAt(int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        ui.inputSent();
    }
    bool tap(const std::string& key) {
        auto r = settled(key);
        if (r)
            clickAt(r->cx(), r->cy());
        return r.has_value();
    }
    void type(const std::string& ascii) {
        for (char c : ascii) {
            const KeyCode code = XKeysymToKeycode(dpy, static_cast<KeySym>(c));
            XTestFakeKeyEvent(dpy, code, True, 0);
            XTestFakeKeyEvent(dpy, code, False, 0);
        }
        XSync(dpy, False);
        ui.inputSent();
    }

    // The window's pixels (its part on the screen), saved under `name`;
    // none while it is not shown.
    std::vector<Pixel> shot(const std::string& name, int& width, int& height) {
        std::vector<Pixel> px = grabPixels(width, height);
        if (!px.empty())
            save(name, px, width);
        return px;
    }
    std::vector<Pixel> grabPixels(int& width, int& height) {
        std::vector<Pixel> px;
        for (unsigned long p : nimbotest::windowPixels(dpy, window, width, height))
            px.push_back(
                {static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
        return px;
    }
    // The whole screen's pixels, rows of the screen's width.
    std::vector<Pixel> screenPixels() {
        const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
        std::vector<Pixel> px(static_cast<std::size_t>(w) * h);
        XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, w, h, AllPlanes, ZPixmap);
        for (int y = 0; image && y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                px[static_cast<std::size_t>(y) * w + x] = {static_cast<int>((p >> 16) & 0xFF),
                                                           static_cast<int>((p >> 8) & 0xFF),
                                                           static_cast<int>(p & 0xFF)};
            }
        if (image)
            XDestroyImage(image);
        return px;
    }
    void save(const std::string& name, const std::vector<Pixel>& px, int width) {
        char file[128];
        std::snprintf(file, sizeof file, "%02d-%s.png", ++shotNumber, name.c_str());
        appwindowtest::savePng(shots / file, px, width);
    }

    // The login panel is at rest and drawn: a strip of its white margin.
    bool loginPanelDrawn(const std::string& name) {
        auto panel = settled("dn_login_view");
        if (!panel)
            return false;
        const Rect margin{panel->x + 4, panel->y + panel->h / 2 - 20, 12, 40};
        return waitFor("the picture of " + name, [&] {
            int w = 0, h = 0;
            auto px = shot(name, w, h);
            return !px.empty() && share(px, w, margin, {255, 255, 255}) > 0.95;
        });
    }

    // What the process did over kWatch: the frames its picture's window
    // received (Damage reports) and the times the renderer's threads (the
    // software rasteriser's) were switched in, which they are for any GL
    // drawing.
    struct Work {
        int frames = 0;
        long long rendererSwitches = 0;
    };
    Work watch() {
        int damageEvent = 0, damageError = 0;
        EXPECT_TRUE(XDamageQueryExtension(dpy, &damageEvent, &damageError));
        const Damage damage = XDamageCreate(dpy, pictureWindow(), XDamageReportNonEmpty);
        XSync(dpy, False);
        const long long gl0 = switches(app.pid(), "llvmpipe");
        const auto start = Clock::now();
        Work work;
        while (Clock::now() - start < kWatch) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == damageEvent + XDamageNotify) {
                    ++work.frames;
                    // Re-armed: the next drawing reports again.
                    XDamageSubtract(dpy, damage, None, None);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        work.rendererSwitches = switches(app.pid(), "llvmpipe") - gl0;
        XDamageDestroy(dpy, damage);
        XSync(dpy, False);
        return work;
    }

    static std::string describe(const Work& w) {
        char text[160];
        std::snprintf(text, sizeof text, "%d frames, the renderer's threads switched in %lld times", w.frames,
                      w.rendererSwitches);
        return text;
    }

    // Minimised: at most the frame the game had sent before it went to the
    // background (the X server of a busy machine can take it after the
    // watch began), and at most that one frame's GL work: on a busy machine
    // the renderer's threads can finish it after the watch began although
    // its picture reached the server before. A game still drawing shows tens
    // of frames and their work.
    static void expectRest(const Work& shown, const Work& minimised) {
        EXPECT_LE(minimised.frames, 1);
        const long long oneFrame =
            shown.frames > 0 ? (shown.rendererSwitches + shown.frames - 1) / shown.frames : 0;
        EXPECT_LE(minimised.rendererSwitches, std::max(oneFrame, 1LL)) << "no GL work beyond one frame's";
    }

    // The WM_STATE the window manager gave the window (0 when none).
    unsigned long wmState() {
        const auto s = cardinals(window, "WM_STATE");
        return s.empty() ? 0 : s[0];
    }

    void sendToRoot(const char* type, long l0, long l1 = 0) {
        nimbotest::askWindowManager(dpy, window, type, l0, l1);
    }

    std::size_t countIn(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::string server;

    std::size_t eventCount(const std::string& kind) const {
        std::size_t n = 0;
        for (auto& e : userCentre->events())
            n += e.kind == kind;
        return n;
    }

    // The pictures folder the desktop names (user-dirs.dirs in the
    // configuration folder the application is given).
    void namePicturesFolder(const fs::path& folder) {
        nimbotest::putFile(tmp / "config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + folder.string() + "\"\n");
        appEnv.push_back("XDG_CONFIG_HOME=" + (tmp / "config").string());
    }

    // 一键注册 with the password given, then 保存 in the alert that asks
    // whether to keep a picture of the account. The account's name.
    std::string registerAndSave(const std::string& password) {
        if (!tap("一键注册") || !tap("请设置密码(不少于6位)"))
            return {};
        type(password);
        std::string name;
        waitFor("the new account's name", [&] {
            const json& doc = layout();
            if (doc.contains("windows"))
                for (const auto& w : doc["windows"])
                    for (const auto& v : w["views"])
                        if (v.value("id", "") == "dn_random_name")
                            name = v.value("text", "");
            return !name.empty();
        });
        if (!tap("dn_random_agree") || !tap("dn_random_register") || !tap("保存"))
            return {};
        return name;
    }
};

// Minimised by the window manager (ICCCM's iconic state, as a taskbar or
// xdotool windowminimize asks), the application goes to the background: no
// frame reaches the window and the renderer's threads do nothing. Restored,
// it is active again, the picture and the login window come back and a
// click reaches its control. The focus going elsewhere changes nothing.
TEST_F(AppWindow, AMinimisedGameRestsAndComesBackWhole) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(loginPanelDrawn("shown"));
    EXPECT_EQ(appLog().find("WARNING:work directory"), std::string::npos) << "said as information";
    EXPECT_NE(appLog().find("work directory"), std::string::npos);

    const Work shown = watch();
    std::printf("shown: %s\n", describe(shown).c_str());
    EXPECT_GT(shown.frames, 0) << "the game draws while shown";

    // The focus going to the root changes nothing.
    XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    sendToRoot("WM_CHANGE_STATE", IconicState);
    ASSERT_TRUE(waitFor("the window minimised", [&] { return wmState() == IconicState; }));
    ASSERT_TRUE(waitFor("the application in the background",
                        [&] { return appLog().find("enters the background") != std::string::npos; }));
    const Work minimised = watch();
    std::printf("minimised: %s\n", describe(minimised).c_str());
    expectRest(shown, minimised);
    EXPECT_EQ(countIn(appLog(), "enters the background"), 1u);

    // Back as a taskbar brings it: the manager activates it.
    sendToRoot("_NET_ACTIVE_WINDOW", 2, CurrentTime);
    ASSERT_TRUE(waitFor("the window shown again", [&] { return wmState() == NormalState; }));
    ASSERT_TRUE(waitFor("the application active again",
                        [&] { return appLog().find("becomes active") != std::string::npos; }));
    ASSERT_TRUE(loginPanelDrawn("restored"));
    const Work restored = watch();
    std::printf("restored: %s\n", describe(restored).c_str());
    EXPECT_GT(restored.frames, 0) << "the game draws again";

    // A click reaches its control: the account tab shows its pane.
    ASSERT_TRUE(tap("账号登录"));
    EXPECT_TRUE(settled("请输入账号"));
    EXPECT_EQ(countIn(appLog(), "becomes active"), 1u);
}

// nimbo-run's window follows the same life cycle: minimised, its game runs
// no frame and does no GL work; restored, it draws again.
TEST_F(AppWindow, NimboRunRestsWhileMinimisedToo) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    ASSERT_NO_FATAL_FAILURE(startRun());
    Work shown;
    ASSERT_TRUE(waitFor("the game drawing", [&] { return (shown = watch()).frames > 0; }));
    std::printf("nimbo-run shown: %s\n", describe(shown).c_str());
    sendToRoot("WM_CHANGE_STATE", IconicState);
    ASSERT_TRUE(waitFor("the application in the background",
                        [&] { return appLog().find("enters the background") != std::string::npos; }));
    const Work minimised = watch();
    std::printf("nimbo-run minimised: %s\n", describe(minimised).c_str());
    expectRest(shown, minimised);
    sendToRoot("_NET_ACTIVE_WINDOW", 2, CurrentTime);
    ASSERT_TRUE(waitFor("the application active again",
                        [&] { return appLog().find("becomes active") != std::string::npos; }));
    Work restored;
    ASSERT_TRUE(waitFor("the game drawing again", [&] { return (restored = watch()).frames > 0; }));
    std::printf("nimbo-run restored: %s\n", describe(restored).c_str());
}

// A window resized against its size hints (no window manager here to
// refuse) to 3000 x 3000 and 16000 x 16000 at the screen's top-left, far
// beyond the screen's bottom-right, and moved so that only its middle is on
// the screen: each time the picture is shown on the screen, in the part of
// the window there, between black bars, as large as the screen allows and
// no larger; the game keeps drawing, memory stays near its usual size, and
// the close request ends the program.
TEST_F(AppWindow, AHugeWindowStaysLightAndClosesAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(loginPanelDrawn("usual-size"));
    // The usual size's peak once the game has drawn a while: allocators
    // that keep what was freed for a while (the sanitizer's quarantine)
    // have then grown as they do at any size.
    Work usual;
    ASSERT_TRUE(waitFor("the game drawing", [&] { return (usual = watch()).frames > 0; }));
    const long usualPeak = statusKb(app.pid(), "VmHWM");
    std::printf("375x667: %s, peak %ld MB\n", describe(usual).c_str(), usualPeak / 1024);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)),
              screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    struct Place {
        int size, x, y;
    };
    for (const Place& place :
         {Place{3000, 0, 0}, Place{16000, 0, 0}, Place{16000, screenW / 2 - 8000, screenH / 2 - 8000}}) {
        const std::string name =
            std::to_string(place.size) + "-at-" + std::to_string(place.x) + "," + std::to_string(place.y);
        SCOPED_TRACE(name);
        XMoveResizeWindow(dpy, window, place.x, place.y, place.size, place.size);
        XSync(dpy, False);
        // As large as the screen takes with its shape kept: 450 x 800, in
        // the middle of the window's part on the screen.
        const int w = 450, h = 800;
        const int onScreenX = -place.x, onScreenY = -place.y;
        ASSERT_TRUE(waitFor("the picture's window on the screen", [&] {
            Window root = 0;
            int x = 0, y = 0;
            unsigned pw = 0, ph = 0, border = 0, depth = 0;
            return XGetGeometry(dpy, pictureWindow(), &root, &x, &y, &pw, &ph, &border, &depth) &&
                   x == onScreenX + (screenW - w) / 2 && y == onScreenY + (screenH - h) / 2 &&
                   static_cast<int>(pw) == w && static_cast<int>(ph) == h;
        }));
        // The screen shows the picture between black bars of 15 pixels.
        const Rect leftBar{0, 0, 14, 800}, rightBar{466, 0, 14, 800};
        std::vector<Pixel> px;
        ASSERT_TRUE(waitFor("the picture between bars", [&] {
            px = screenPixels();
            // The game's dark green ground beside the bars (1% of a bar may
            // differ: the filter's edge).
            const Rect ground{20, 300, 10, 40};
            return share(px, screenW, leftBar, {0, 0, 0}) > 0.99 &&
                   share(px, screenW, rightBar, {0, 0, 0}) > 0.99 &&
                   share(px, screenW, ground, {0, 0, 0}) < 0.5;
        }));
        save("screen-" + name, px, screenW);
        // The game goes on drawing into the enlarged picture.
        Work huge;
        ASSERT_TRUE(waitFor("the game drawing", [&] { return (huge = watch()).frames > 0; }));
        const long peak = statusKb(app.pid(), "VmHWM");
        std::printf("%s: %s, peak %ld MB\n", name.c_str(), describe(huge).c_str(), peak / 1024);
        EXPECT_LT(peak - usualPeak, 100 * 1024) << "memory stays near its usual size";
    }
    // The window manager's close request (the title bar's ×).
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = atom("WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
    const pid_t pid = app.pid();
    nimbotest::LifeWatch life = appwindowtest::appLife(layoutFile(), shots / "app.log");
    while (app.running() && life.goesOn())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(kill(pid, 0) == 0 && app.running())
        << "the program ends on the close request: " << life.why();
    EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0);
}

// A huge window moved by the window manager with the button held (Alt and
// a drag, as a player moves it): at each step of the move, once the manager
// has moved its frame, the picture lies on the screen, before the drop. The
// manager tells the window itself where it is only at the drop.
TEST_F(AppWindow, AHugeWindowDraggedKeepsItsPictureOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(loginPanelDrawn("usual-size"));
    // Another client lifts the window's size hints, and the manager then
    // lets it grow far beyond the screen.
    XSizeHints none{};
    XSetWMNormalHints(dpy, window, &none);
    XMoveResizeWindow(dpy, window, 0, 0, 3000, 3000);
    XSync(dpy, False);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)),
              screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    auto rootOf = [&](Window w, int& x, int& y) {
        Window child = 0;
        return XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    };
    // The picture's window lies wholly on the screen, as large as a
    // quarter of it at least (it fills the window's part on the screen).
    std::string where;
    auto onScreen = [&] {
        XWindowAttributes a;
        int x = 0, y = 0;
        const Window picture = pictureWindow();
        if (!picture || !XGetWindowAttributes(dpy, picture, &a) || !rootOf(picture, x, y))
            return false;
        where = std::to_string(a.width) + "x" + std::to_string(a.height) + " at " + std::to_string(x) + "," +
                std::to_string(y);
        return x >= 0 && y >= 0 && x + a.width <= screenW && y + a.height <= screenH &&
               a.width * a.height * 4 >= screenW * screenH;
    };
    ASSERT_TRUE(waitFor("the window made huge", [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy, window, &a) && a.width == 3000 && a.height == 3000;
    }));
    ASSERT_TRUE(waitFor("the huge window's picture on the screen", onScreen)) << where;

    // Alt and the button held over the window; the pointer moves in steps.
    const KeyCode alt = XKeysymToKeycode(dpy, XK_Alt_L);
    int px = screenW / 3, py = screenH / 3;
    XTestFakeMotionEvent(dpy, -1, px, py, 0);
    XTestFakeKeyEvent(dpy, alt, True, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XSync(dpy, False);
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        int wx0 = 0, wy0 = 0;
        ASSERT_TRUE(rootOf(window, wx0, wy0));
        px += 40;
        py += 30;
        XTestFakeMotionEvent(dpy, -1, px, py, 0);
        XSync(dpy, False);
        // The manager starts the move at a motion past its threshold and
        // moves the window at the motions after it, which it may read as
        // one: the hand goes on moving a pixel at a time until it has.
        ASSERT_TRUE(waitFor("the manager to move the window", [&] {
            int x = 0, y = 0;
            if (rootOf(window, x, y) && (x != wx0 || y != wy0))
                return true;
            XTestFakeMotionEvent(dpy, -1, ++px, py, 0);
            XSync(dpy, False);
            return false;
        }));
        EXPECT_TRUE(waitFor("the picture on the screen while the window moves", onScreen)) << where;
        // The screen as the player sees it then, for a person to look at.
        save("drag-step-" + std::to_string(step), screenPixels(), screenW);
    }
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XTestFakeKeyEvent(dpy, alt, False, 0);
    XSync(dpy, False);
    EXPECT_TRUE(waitFor("the picture on the screen after the drop", onScreen)) << where;
}

// 一键注册 → 保存 where the desktop's pictures folder is a link to a disk
// that is gone: the player is told so, and shown the account and password
// again, before the login goes on.
TEST_F(AppWindow, ARegistrationPictureThatCannotBeSavedIsSaidWithTheAccount) {
    const fs::path link = tmp / "Pictures";
    fs::create_directory_symlink(tmp / "unplugged-disk/Pictures", link);
    namePicturesFolder(link);
    ASSERT_NO_FATAL_FAILURE(startApp());
    const std::string name = registerAndSave("secret77");
    ASSERT_FALSE(name.empty());
    auto go = settled("已记下，继续登录");
    ASSERT_TRUE(go);
    const auto said = textsWith("账号和密码的截图没有存入相册");
    ASSERT_EQ(said.size(), 1u);
    // Why, in the SDK's language and with the folder's own name; the
    // system's words and the machine's paths go to the log.
    EXPECT_NE(said[0].find("相册文件夹“Pictures”不存在"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find(tmp.path().string()), std::string::npos) << said[0];
    EXPECT_NE(appLog().find(link.string() + " is a link to " + (tmp / "unplugged-disk/Pictures").string()),
              std::string::npos);
    EXPECT_NE(said[0].find("账号：" + name), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("密码：secret77"), std::string::npos) << said[0];
    EXPECT_EQ(textsWith("已截图").size(), 0u);
    int w = 0, h = 0;
    shot("failed-save", w, h);
    EXPECT_EQ(eventCount("login"), 0u) << "the login waits for the player";
    EXPECT_FALSE(fs::exists(tmp / "unplugged-disk"));

    clickAt(go->cx(), go->cy());
    ASSERT_TRUE(waitFor("the new account's login", [&] { return eventCount("login") == 1; }));
}

// The same where the pictures folder lies on a disk that is read-only, or
// full: a small file system of the application's own, mounted in a mount
// namespace of its own made before it starts (`prepare` readies the disk,
// "$0" its mount point). The player reads which, in the SDK's language.
class AppWindowOwnDisk : public AppWindow {
protected:
    void sayRefused(const std::string& prepare, const std::string& reason, const std::string& shotName) {
        if (std::system("/usr/bin/unshare --mount true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no mount namespace can be made here (it needs CAP_SYS_ADMIN)";
        const fs::path disk = tmp / "disk";
        fs::create_directories(disk);
        namePicturesFolder(disk / "Pictures");
        appWrapper = {"/usr/bin/unshare",
                      "--mount",
                      "--propagation",
                      "private",
                      "/bin/sh",
                      "-c",
                      "mount -t tmpfs -o size=64k nimbo-disk \"$0\" && mkdir \"$0/Pictures\" && " + prepare +
                          " && exec \"$@\"",
                      disk.string()};
        ASSERT_NO_FATAL_FAILURE(startApp());
        ASSERT_FALSE(registerAndSave("secret77").empty());
        auto go = settled("已记下，继续登录");
        ASSERT_TRUE(go);
        const auto said = textsWith("账号和密码的截图没有存入相册");
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("账号和密码的截图没有存入相册：" + reason + "。"), std::string::npos)
            << said[0];
        EXPECT_EQ(said[0].find(tmp.path().string()), std::string::npos) << said[0];
        int w = 0, h = 0;
        shot(shotName, w, h);
        EXPECT_EQ(eventCount("login"), 0u) << "the login waits for the player";
        clickAt(go->cx(), go->cy());
        ASSERT_TRUE(waitFor("the new account's login", [&] { return eventCount("login") == 1; }));
    }
};

TEST_F(AppWindowOwnDisk, ARegistrationPictureOnAReadOnlyDiskIsSaidSo) {
    sayRefused("mount -o remount,ro \"$0\"", "相册文件夹“Pictures”是只读的，无法写入", "read-only-save");
}

TEST_F(AppWindowOwnDisk, ARegistrationPictureOnAFullDiskIsSaidSo) {
    // The disk is filled to its last byte before the application starts.
    sayRefused("{ head -c 1048576 /dev/zero >\"$0/filler\" 2>/dev/null; true; }",
               "相册文件夹“Pictures”所在的磁盘已满", "full-disk-save");
}

// A saved picture's toast names the whole path, however long.
TEST_F(AppWindow, ASavedRegistrationPictureNamesItsWholePath) {
    // Five lines of toast, as a player's long desktop folder gives.
    const fs::path folder =
        tmp /
        "Pictures/Registrations/nimbo-app/accounts-made-by-one-tap-registration/kept-for-the-player/2026-12";
    namePicturesFolder(folder);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_FALSE(registerAndSave("secret77").empty());
    // Where the panel's controls lie, taken when the toast first shows: the
    // login's spinner, a second later, keeps touches from them, and on a
    // busy machine that second may be over before the toast is at rest.
    const char* const controls[] = {"dn_random_name",     "dn_random_password", "dn_random_agree",
                                    "dn_random_register", "dn_quick_login",     "一键注册",
                                    "账号登录",           "手机登录",           "显示",
                                    "dn_login_view"};
    std::map<std::string, Rect> placed;
    std::vector<std::string> toast;
    // Under its text only the box's black and the text's white and greys:
    // nothing of the game or the panel shows through (tolerance: 8 of 255
    // between the channels). The picture follows the layout by a frame or
    // more on a loaded machine, so pictures are taken until one shows the
    // toast whole, or until the layout read after one says the toast has
    // begun to fade (after its reading time): a fading toast lets what lies
    // under it show, and one still whole in the layout was whole in every
    // picture before (the layout is written before its picture is shown).
    std::vector<Pixel> px;
    int w = 0, h = 0;
    std::optional<Rect> pictured;
    auto seen = std::chrono::steady_clock::now();
    double alpha = 1;
    int coloured = -1;
    const auto toastIn = [&](const json& doc, double& opacity) -> std::optional<Rect> {
        if (doc.contains("windows"))
            for (const auto& win : doc["windows"])
                for (const auto& v : win["views"])
                    if (v.value("id", "") == "hvn_toast") {
                        opacity = v.value("alpha", 1.0);
                        return Rect{v["x"], v["y"], v["w"], v["h"]};
                    }
        opacity = 0;
        return std::nullopt;
    };
    const auto colouredIn = [&](const Rect& box) {
        int n = 0;
        const int x0 = static_cast<int>(box.x) + 6, x1 = static_cast<int>(box.x + box.w) - 6;
        for (int y = static_cast<int>(box.y) + 6; y < static_cast<int>(box.y + box.h) - 6; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel& p = px[static_cast<std::size_t>(y) * w + x];
                n += std::abs(p.r - p.g) > 8 || std::abs(p.g - p.b) > 8;
            }
        return n;
    };
    ASSERT_TRUE(waitFor("a picture of the whole toast", [&] {
        if ((toast = textsWith("注册成功，已截图")).empty())
            return false;
        for (const char* control : controls)
            if (auto r = ui.place(control))
                placed.emplace(control, *r);
        double before = 1;
        const auto at = toastIn(layout(), before);
        if (!at)
            return false;
        // At rest first, as the waits for a view take it.
        if (!pictured || !(*at == *pictured)) {
            seen = std::chrono::steady_clock::now();
            pictured = at;
        }
        if (std::chrono::steady_clock::now() - seen < appwindowtest::UiLayout::kRest && before == 1.0)
            return false;
        px = grabPixels(w, h);
        if (px.empty())
            return false;
        coloured = colouredIn(*pictured);
        const auto after = toastIn(layout(), alpha);
        return coloured == 0 || alpha < 1.0 || !(after && *after == *pictured);
    }));
    save("full-path-toast", px, w);
    EXPECT_EQ(coloured, 0) << "what lies under the toast shows through it"
                           << (alpha < 1.0 ? " (it faded before a picture showed it whole)" : "");
    ASSERT_EQ(toast.size(), 1u);
    std::error_code ec;
    std::vector<fs::path> saved;
    for (const auto& e : fs::directory_iterator(folder, ec))
        saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(toast[0], "注册成功，已截图，保存在 " + saved[0].string());
    EXPECT_GT(saved[0].string().size(), 140u);
    const Rect& box = *pictured;
    // It covers none of the panel's controls, nor where the login's spinner
    // comes a second later (the panel's middle).
    auto meets = [](const Rect& a, const Rect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    for (const char* control : controls) {
        ASSERT_TRUE(placed.count(control)) << control;
        if (std::string_view(control) != "dn_login_view")
            EXPECT_FALSE(meets(box, placed.at(control))) << "the toast covers " << control;
    }
    const Rect& panel = placed.at("dn_login_view");
    EXPECT_FALSE(meets(box, Rect{panel.x + panel.w / 2 - 40, panel.y + panel.h / 2 - 40, 80, 80}))
        << "the toast covers the spinner";
}

} // namespace
