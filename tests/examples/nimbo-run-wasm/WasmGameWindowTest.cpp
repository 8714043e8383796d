// A C game built with Emscripten, as a player meets it: Emscripten's own page
// (unchanged), its loader, module and preloaded data served from 127.0.0.1 to
// the real nimbo-run in an X window of a private Xvfb server. The game starts,
// runs its loop on animation frames, draws its first frames through WebGL
// (and, built again, through a 2D canvas), takes a click and a key sent
// through XTest, saves through IDBFS, and after a restart on the same sandbox lists and
// reads its files byte for byte. The pixels are read back from the window.
// The fixtures and the script that built them are in game/.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};

// What the game draws (game/src/game.c), as Chromium shows it on its canvas
// of Emscripten's page (headless Chromium, both builds, every probe exact).
// The engine shows the game's canvas, not the page around it (Emscripten's
// logo, buttons and text area), so only the canvas's pixels are compared.
constexpr Rgb kSky{40, 80, 200}, kBlock{230, 30, 30}, kClickMark{20, 220, 60}, kKeyBar{250, 250, 40};
constexpr int kTolerance = 2; // per channel

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class WasmGameWindow : public ::testing::TestWithParam<const char*> {
protected:
    nimbotest::XvfbServer xvfb;
    nimbotest::TempDir tmp;
    nimbotest::HttpServer site;
    Display* dpy = nullptr;
    fs::path shots;

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(xvfb.start("480x800x24"), "Xvfb");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
        const char* dir = std::getenv("NIMBO_WASM_SHOTS");
        shots = dir && *dir ? fs::path(dir) : tmp / "shots";
        fs::create_directories(shots);
        const fs::path build = fs::path(NIMBO_WASM_FIXTURES) / GetParam();
        for (const char* name : {"game.html", "game.js", "game.wasm", "game.data"}) {
            const std::string file = name;
            const std::string type = file.ends_with(".html")   ? "text/html"
                                     : file.ends_with(".js")   ? "application/javascript"
                                     : file.ends_with(".wasm") ? "application/wasm"
                                                               : "application/octet-stream";
            site.put("/" + file, nimbotest::fileText(build / name), 200, type);
        }
    }
    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }

    // The game's own lines ("game: ..."), as its printf reaches the console.
    static std::vector<std::string> gameLines(const nimbotest::ChildProcess& run) {
        std::vector<std::string> out;
        const std::string& text = run.out();
        for (std::size_t at = text.find("\"game: "); at != std::string::npos;
             at = text.find("\"game: ", at + 1))
            out.push_back(text.substr(at + 1, text.find('"', at + 1) - at - 1));
        return out;
    }
    static bool saw(const nimbotest::ChildProcess& run, const std::string& line) {
        const auto lines = gameLines(run);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool waitForLine(nimbotest::ChildProcess& run, const std::string& line) {
        return run.waitUntil([&] { return saw(run, line) || !run.running(); }) && saw(run, line);
    }

    bool start(nimbotest::ChildProcess& run) {
        return run.start({NIMBO_RUN_PATH, site.url("/game.html"), "--window", "--console", "--quiet",
                          "--sandbox", (tmp / "sandbox").string()},
                         {"DISPLAY=" + xvfb.display()}, {"NIMBO_HOME"});
    }

    Window findWindow(const nimbotest::ChildProcess& run) {
        Window found = 0;
        for (int i = 0; i < 2000 && !found; ++i) {
            Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
            unsigned n = 0;
            if (XQueryTree(dpy, root, &root, &parent, &children, &n)) {
                for (unsigned k = 0; k < n && !found; ++k) {
                    const auto pid = nimbotest::windowCardinals(dpy, children[k], "_NET_WM_PID");
                    XWindowAttributes a;
                    if (!pid.empty() && static_cast<pid_t>(pid[0]) == run.pid() &&
                        XGetWindowAttributes(dpy, children[k], &a) && a.map_state == IsViewable)
                        found = children[k];
                }
            }
            if (children)
                XFree(children);
            if (!found)
                XSync(dpy, False);
        }
        return found;
    }

    struct Shot {
        int width = 0, height = 0;
        std::vector<Rgb> px;
        Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    };
    Shot grab(Window window, const std::string& name) {
        Shot shot;
        XWindowAttributes a;
        XGetWindowAttributes(dpy, window, &a);
        XImage* image = XGetImage(dpy, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            return shot;
        shot.width = a.width;
        shot.height = a.height;
        std::vector<unsigned char> rgb;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const Rgb c{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                            static_cast<int>(p & 255)};
                shot.px.push_back(c);
                rgb.insert(rgb.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                       static_cast<unsigned char>(c.b)});
            }
        XDestroyImage(image);
        stbi_write_png((shots / (std::string(GetParam()) + "-" + name + ".png")).c_str(), shot.width,
                       shot.height, 3, rgb.data(), shot.width * 3);
        return shot;
    }
    // Frames keep coming: waits until the window shows `expected` at (x, y).
    Shot grabShowing(Window window, const std::string& name, int x, int y, Rgb expected,
                     nimbotest::ChildProcess& run) {
        Shot shot;
        run.waitUntil([&] {
            shot = grab(window, name);
            return !run.running() || (shot.width > x && shot.height > y && near(shot.at(x, y), expected));
        });
        return shot;
    }
    static bool near(Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
               std::abs(a.b - b.b) <= kTolerance;
    }
    static std::string text(Rgb c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
    void expectPixels(const Shot& shot, const std::vector<std::pair<std::pair<int, int>, Rgb>>& probes) {
        ASSERT_GT(shot.width, 0);
        for (const auto& [at, expected] : probes)
            EXPECT_TRUE(near(shot.at(at.first, at.second), expected))
                << "(" << at.first << "," << at.second << ") is " << text(shot.at(at.first, at.second))
                << ", Chromium " << text(expected);
    }

    void typeKey(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
        XSync(dpy, False);
    }
    void clickAt(Window window, int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    }
};

TEST_P(WasmGameWindow, StartsDrawsTakesAClickAndAKeyAndKeepsItsSaveAcrossARestart) {
    // The first run: the page loads the module by fetch and the level by
    // XMLHttpRequest, finds no save yet, and draws on animation frames.
    {
        nimbotest::ChildProcess run;
        ASSERT_TRUE(start(run));
        ASSERT_TRUE(waitForLine(run, "game: frame 30")) << run.out() << run.err();
        EXPECT_TRUE(saw(run, "game: level 40 80 200"));
        ASSERT_TRUE(waitForLine(run, "game: listed")) << run.out();
        const Window window = findWindow(run);
        ASSERT_NE(window, 0u);
        const Shot first = grabShowing(window, "first", 120, 80, kBlock, run);
        expectPixels(first, {{{5, 5}, kSky},
                             {{99, 59}, kSky},
                             {{100, 60}, kBlock},
                             {{139, 99}, kBlock},
                             {{140, 100}, kSky},
                             {{319, 239}, kSky}});

        clickAt(window, 200, 150);
        ASSERT_TRUE(waitForLine(run, "game: click 200 150")) << run.out();
        ASSERT_TRUE(waitForLine(run, "game: saved")) << run.out();
        const Shot clicked = grabShowing(window, "clicked", 200, 150, kClickMark, run);
        expectPixels(clicked, {{{190, 140}, kClickMark},
                               {{209, 159}, kClickMark},
                               {{189, 150}, kSky},
                               {{210, 150}, kSky},
                               {{120, 80}, kBlock}});

        // A key typed in the window reaches the game's keydown handler on
        // the window, with Chromium's key and keyCode.
        typeKey(XK_a);
        ASSERT_TRUE(waitForLine(run, "game: key a 65")) << run.out();
        const Shot typed = grabShowing(window, "typed", 300, 5, kKeyBar, run);
        expectPixels(typed,
                     {{{0, 0}, kKeyBar}, {{319, 9}, kKeyBar}, {{5, 10}, kSky}, {{200, 150}, kClickMark}});
        EXPECT_TRUE(run.terminate());
    }
    // The second run on the same sandbox finds the save IDBFS kept in the
    // page's IndexedDB, and reads every file back.
    nimbotest::ChildProcess again;
    ASSERT_TRUE(start(again));
    ASSERT_TRUE(waitForLine(again, "game: listed")) << again.out() << again.err();
    std::set<std::string> files;
    for (const std::string& line : gameLines(again))
        if (line.rfind("game: file ", 0) == 0)
            files.insert(line);
    std::string state;
    for (int i = 0; i < 256; ++i)
        state += static_cast<char>(i);
    state += static_cast<char>(200);
    state += static_cast<char>(150);
    const std::set<std::string> expected = {"game: file /save/notes/hello.txt " +
                                                hexOf("clicked at 200,150\n"),
                                            "game: file /save/state.bin " + hexOf(state)};
    EXPECT_EQ(files, expected);
    again.terminate();
}

INSTANTIATE_TEST_SUITE_P(Builds, WasmGameWindow, ::testing::Values("gl", "canvas"));

} // namespace
