// nimbo-app: the application. It runs the application main with AppDelegate
// against the resource server (--server or $NIMBO_SERVER_URL): in an X11
// window when a display is present, else headless, stopping after a number
// of frames and optionally saving the last one. Usage: --help.
#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "engine/host/NimboEAGLView.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/base/Logger.h"
#include "platform/avfoundation/SoundLibraries.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/GLDisplay.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationMain.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/webkit/UIWebKitEngine.h"
#include "platform/uikit/x11/UIOverlayHost.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"
#include "usercentre/core/adapter/ChannelBridge.h"
#include "usercentre/core/adapter/LoginDisablePrompt.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/pages/DNSuTabBarVC.h"

#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    long frames = -1;
    std::string screenshot;
    bool headless = false;
    bool window = false;
    double width = 375, height = 667, scale = 1;
    std::string userCentre;
    std::string userCentreChat;
    std::string uiLayout;
};

void usage() {
    std::puts(
        "usage: nimbo-app [options]\n"
        "  --server URL         the resource server (default $NIMBO_SERVER_URL, else http://127.0.0.1:8640)\n"
        "  --frames N           stop after N frames (headless default: 300)\n"
        "  --screenshot FILE    save the last presented frame as PNG when stopping\n"
        "  --headless           no window even when a display is present\n"
        "  --window             an X11 window (needs DISPLAY)\n"
        "  --size WxH           screen size in points (default 375x667)\n"
        "  --scale S            pixels per point (default 1)\n"
        "  --usercentre URL     the user-centre server's API base (default $NIMBO_USERCENTRE_URL); with it "
        "the\n"
        "                       publisher's channel (login window, pay centre) runs instead of the test "
        "channel\n"
        "  --usercentre-chat URL  the customer-service chat page the user centre opens (default\n"
        "                       $NIMBO_USERCENTRE_CHAT_URL, else DN.plist's DURNEL_SERVICE_CHAT, else the "
        "publisher's)\n"
        "  --debug-updater      the base-package updater's directory listings and end of run in the output\n"
        "  --ui-layout FILE     keep FILE up to date with the texts, ids, frames (in points) and opacity of "
        "the views "
        "on\n"
        "                       screen, topmost window first, for tools that drive the application");
}

bool parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "nimbo-app: %s needs a value\n", what);
                return nullptr;
            }
            return args[++i].c_str();
        };
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else if (a == "--frames") {
            const char* v = value("--frames");
            char* end = nullptr;
            if (!v || (o.frames = std::strtol(v, &end, 10), *end) || o.frames < 0) {
                std::fprintf(stderr, "nimbo-app: bad frame count\n");
                return false;
            }
        } else if (a == "--screenshot") {
            const char* v = value("--screenshot");
            if (!v)
                return false;
            o.screenshot = v;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--size") {
            const char* v = value("--size");
            if (!v || std::sscanf(v, "%lfx%lf", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1 ||
                o.width > 8192 || o.height > 8192) {
                std::fprintf(stderr, "nimbo-app: bad size\n");
                return false;
            }
        } else if (a == "--scale") {
            const char* v = value("--scale");
            if (!v || (o.scale = std::atof(v)) <= 0 || o.scale > 4) {
                std::fprintf(stderr, "nimbo-app: bad scale\n");
                return false;
            }
        } else if (a == "--debug-updater") {
            AppConfig::setUpdaterDebug(true);
        } else if (a == "--ui-layout") {
            const char* v = value("--ui-layout");
            if (!v)
                return false;
            o.uiLayout = v;
        } else if (a == "--usercentre") {
            const char* v = value("--usercentre");
            if (!v)
                return false;
            o.userCentre = v;
        } else if (a == "--usercentre-chat") {
            const char* v = value("--usercentre-chat");
            if (!v)
                return false;
            o.userCentreChat = v;
        } else {
            std::fprintf(stderr, "nimbo-app: unknown argument %s\n", a.c_str());
            usage();
            return false;
        }
    }
    return true;
}

std::shared_ptr<nimbo::NimboEAGLView> engineView() {
    if (!nimbo::NimboNativePlayer_ios::hasInstance())
        return nullptr;
    auto player = nimbo::NimboNativePlayer_ios::getInstance();
    return player ? player->eaglView() : nullptr;
}

bool saveScreenshot(const std::string& file) {
    auto view = engineView();
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (!view || !view->layer()->readPresentedPixels(rgba, w, h) || w <= 0 || h <= 0) {
        platform::log(kAppLogTag, platform::LogLevel::Error, "no presented frame to save");
        return false;
    }
    if (!stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Error, "cannot write %s", file.c_str());
        return false;
    }
    std::printf("nimbo-app: screenshot %s (%dx%d)\n", file.c_str(), w, h);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::quietSoundLibraries();
    // The engine's own minimum follows a lower level asked for the terminal.
    if (platform::logThreshold() < platform::LogLevel::Warning)
        nimbo::Logger::setMinLevel(static_cast<int>(platform::logThreshold()));
    std::vector<std::string> args(argv + 1, argv + argc), rest;
    if (!AppConfig::loadRunTimeSettings(args, &rest))
        return 2;
    Options o;
    if (!parse(rest, o))
        return 2;

    const char* display = std::getenv("DISPLAY");
    const bool hasDisplay = display && *display;
    if (o.window && !hasDisplay) {
        std::fprintf(stderr, "nimbo-app: --window needs DISPLAY\n");
        return 2;
    }
    const bool windowed = o.window || (hasDisplay && !o.headless);
    platform::GLDisplay::preferBackend(windowed ? platform::GLBackendKind::X11
                                                : platform::GLBackendKind::Headless);
    const long frames = o.frames >= 0 ? o.frames : (windowed ? -1 : 300);

    auto& screen = platform::UIScreen::mainScreen();
    screen.setBounds(platform::CGRect(0, 0, o.width, o.height));
    screen.setScale(o.scale);
    platform::UIApplication::sharedApplication().becomeActive();
    std::printf("nimbo-app: resource server %s, %s\n", AppConfig::serverBaseUrl().c_str(),
                windowed ? "window" : "headless");

    // Every window of the application (the game's, the login window, alerts)
    // is drawn over the game, in the X window and in the headless picture
    // alike; in the X window the pointer and keys reach the topmost window
    // that takes them, and what none takes falls through to the game's view.
    std::shared_ptr<platform::UIOverlayHost> overlay;
    // The SDK's web pages are shown by WebKit where GTK can start.
    if (windowed && !platform::installWebKitEngine())
        platform::log(kAppLogTag, platform::LogLevel::Warning,
                      "GTK could not start; web pages show only their title and address");
    // Minimising the window sends the application to the background, as
    // leaving a phone's game does: no frames, the engine paused.
    auto lifeCycle = std::make_shared<platform::UIWindowLifeCycle>();
    platform::UIApplicationAddEventSource([&overlay, windowed, lifeCycle, layout = o.uiLayout] {
        if (!overlay) {
            auto view = engineView();
            if (!view || !view->window())
                return;
            // The views behind the game (the window's and root's
            // backgrounds) must not cover its picture.
            view->setOverlayHole(true);
            overlay = std::make_shared<platform::UIOverlayHost>(view->layer(), windowed);
            if (!layout.empty())
                overlay->setLayoutFile(layout);
        }
        overlay->pump();
        // The window manager's close request is heard while the game
        // presents nothing, too.
        if (auto view = engineView()) {
            view->layer()->pumpWindowEvents();
            lifeCycle->follow(*view->layer());
            // Minimised, the application sleeps until the window's
            // connection brings something (its restore, its close).
            platform::UIApplicationWatchConnection(view->layer()->windowEventsConnection());
        }
    });

    // A run with a frame count ends by itself (with a time limit, in case the
    // game stops presenting).
    if (frames >= 0) {
        auto started = std::chrono::steady_clock::now();
        auto limit = std::chrono::seconds(15 + frames / 20);
        auto first = std::make_shared<std::int64_t>(-1);
        auto firstTick = std::make_shared<std::int64_t>(0);
        std::string screenshot = o.screenshot;
        platform::RunLoop::main().addTimer(platform::Millis(20), true, [=] {
            static bool done = false;
            if (done)
                return;
            auto view = engineView();
            long presented = 0, ticked = 0;
            if (view) {
                // Frames are the game's ticks: one that changed nothing is
                // not presented.
                auto count = static_cast<std::int64_t>(view->layer()->presentCount());
                auto ticks =
                    static_cast<std::int64_t>(nimbo::NimboNativePlayer_ios::getInstance()->tickedFrames());
                if (*first < 0) {
                    *first = count;
                    *firstTick = ticks;
                }
                presented = static_cast<long>(count - *first);
                ticked = static_cast<long>(ticks - *firstTick);
            }
            bool timeUp = std::chrono::steady_clock::now() - started > limit;
            if (ticked < frames && !timeUp)
                return;
            done = true;
            if (timeUp)
                platform::logFormat(kAppLogTag, platform::LogLevel::Warning,
                                    "stopped after %ld of %ld frames (time limit)", ticked, frames);
            std::printf("nimbo-app: frames presented: %ld of %ld\n", presented, ticked);
            int status = 0;
            if (!screenshot.empty() && !saveScreenshot(screenshot))
                status = 1;
            platform::UIApplicationTerminate(status);
        });
    }

    // The channel SDK's plug-in of the bundle's plug-in list: whatever the
    // channel, a player its server refuses sees why before the game ends.
    LoginDisablePrompt::registerClass();
    // The publisher's channel runs when a user-centre server is named;
    // without one the channel SDK keeps to its built-in test channel.
    if (o.userCentre.empty()) {
        const char* env = std::getenv("NIMBO_USERCENTRE_URL");
        if (env && *env)
            o.userCentre = env;
    }
    if (!o.userCentre.empty()) {
        if (!DNSettings::setApiBase(o.userCentre)) {
            std::fprintf(stderr, "nimbo-app: bad user-centre URL %s (http or https)\n", o.userCentre.c_str());
            return 2;
        }
        if (o.userCentreChat.empty()) {
            const char* chat = std::getenv("NIMBO_USERCENTRE_CHAT_URL");
            if (chat && *chat)
                o.userCentreChat = chat;
        }
        if (!o.userCentreChat.empty() && !DNSettings::setServiceChatPage(o.userCentreChat)) {
            std::fprintf(stderr, "nimbo-app: bad customer-service chat URL %s (http or https)\n",
                         o.userCentreChat.c_str());
            return 2;
        }
        ChannelBridge::registerClasses();
        // The floating button opens the five-tab user centre.
        DNSuTabBarVC::install();
        std::printf("nimbo-app: user centre %s\n", DNSettings::apiBase().c_str());
    }

    AppDelegate::registerClass();
    int status = platform::UIApplicationMain(argc, argv, nullptr, "AppDelegate");
    overlay.reset();
    // The window or the display went away under the application: it ended
    // by its own road, but not as asked.
    if (platform::GLDisplay::windowLost())
        status = 1;
    return status;
}
