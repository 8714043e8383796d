// nimbo-run: a small host application for the engine. It creates the engine
// the way an application does (configuration, engine view in a view
// controller, a logging callback for every host event), starts a game and
// runs its frames: headless by default, in an X11 window when a display is
// present. Usage: nimbo-run --help.
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/views/NimboConsoleView.h"
#include "engine/host/views/WindowTouchInput.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/avfoundation/SoundLibraries.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/TerminationRequest.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// script-entry.sections, joined and compiled in by the build.
extern const char kScriptEntryRuntime[];

namespace {

struct Args {
    std::string entry;
    long frames = -1; // -1: headless 120, windowed until closed
    std::string screenshot;
    bool forceHeadless = false;
    bool forceWindow = false;
    double width = 375, height = 667, scale = 1;
    bool console = false;
    bool quiet = false;
    std::string sandbox;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> listen;
    std::vector<std::string> quitOn;
};

void usage() {
    std::puts("usage: nimbo-run <entry.js | page URL> [options]\n"
              "  --frames N           run N frames (ticks; one that changed nothing is not\n"
              "                       presented), then stop (headless default: 120)\n"
              "  --screenshot FILE    write the last presented frame as PNG\n"
              "  --headless           no window even when a display is present\n"
              "  --window             an X11 window (needs DISPLAY)\n"
              "  --size WxH           screen size in points (default 375x667)\n"
              "  --scale S            pixels per point (default 1)\n"
              "  --option KEY=VALUE   a runtime option (repeatable)\n"
              "  --listen NAME        also log host function NAME (repeatable)\n"
              "  --quit-on NAME       log host function NAME and end the run when it is called\n"
              "  --console            show script console records\n"
              "  --quiet              no host-event lines\n"
              "  --sandbox DIR        keep the game's files (storage, caches, saves) in DIR and keep them\n"
              "                       after the run (default $NIMBO_HOME; without either, every run gets a\n"
              "                       fresh sandbox of its own that is removed when it ends)\n"
              "A .js entry is run as the game script itself; other entries go to the\n"
              "engine's launch by runtime mode. The host function \"echo\" answers\n"
              "every call with callExternalInterface(\"echo\", value).");
}

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nimbo-run: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        if (s == "--help" || s == "-h") {
            usage();
            std::exit(0);
        } else if (s == "--frames") {
            const char* v = next("--frames");
            if (!v)
                return false;
            char* end = nullptr;
            a.frames = std::strtol(v, &end, 10);
            if (*end || a.frames < 0) {
                std::fprintf(stderr, "nimbo-run: bad frame count %s\n", v);
                return false;
            }
        } else if (s == "--screenshot") {
            const char* v = next("--screenshot");
            if (!v)
                return false;
            a.screenshot = v;
        } else if (s == "--headless") {
            a.forceHeadless = true;
        } else if (s == "--window") {
            a.forceWindow = true;
        } else if (s == "--size") {
            const char* v = next("--size");
            if (!v || std::sscanf(v, "%lfx%lf", &a.width, &a.height) != 2 || a.width < 1 || a.height < 1 ||
                a.width > 8192 || a.height > 8192) {
                std::fprintf(stderr, "nimbo-run: bad size\n");
                return false;
            }
        } else if (s == "--scale") {
            const char* v = next("--scale");
            if (!v || (a.scale = std::atof(v)) <= 0 || a.scale > 4) {
                std::fprintf(stderr, "nimbo-run: bad scale\n");
                return false;
            }
        } else if (s == "--option") {
            const char* v = next("--option");
            if (!v)
                return false;
            std::string kv = v;
            auto eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "nimbo-run: --option wants KEY=VALUE\n");
                return false;
            }
            a.options.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (s == "--listen") {
            const char* v = next("--listen");
            if (!v)
                return false;
            a.listen.push_back(v);
        } else if (s == "--quit-on") {
            const char* v = next("--quit-on");
            if (!v)
                return false;
            a.quitOn.push_back(v);
        } else if (s == "--console") {
            a.console = true;
        } else if (s == "--quiet") {
            a.quiet = true;
        } else if (s == "--sandbox") {
            const char* v = next("--sandbox");
            if (!v || !*v)
                return false;
            a.sandbox = v;
        } else if (!s.empty() && s[0] == '-') {
            std::fprintf(stderr, "nimbo-run: unknown option %s\n", s.c_str());
            return false;
        } else if (a.entry.empty()) {
            a.entry = s;
        } else {
            std::fprintf(stderr, "nimbo-run: more than one entry\n");
            return false;
        }
    }
    if (a.entry.empty()) {
        usage();
        return false;
    }
    return true;
}

bool isScriptEntry(const std::string& entry) {
    return entry.size() > 3 && entry.compare(entry.size() - 3, 3, ".js") == 0 &&
           entry.find("://") == std::string::npos;
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return text.str();
}

// The launch of a script entry: the file named by the option "Entry" is run
// as the game script (again after every reload), after the part of the
// script runtime that the engine's console needs to record arguments.
void launchScriptEntry(nimbo::NativeContext& context) {
    std::string path = nimbo::RuntimeOptions::get("Entry", "");
    bool ok = false;
    std::string source = readFile(path, ok);
    if (!ok || source.empty()) {
        nimbo::Logger::log(nimbo::LOG_ERROR, "nimbo-run: cannot read %s", path.c_str());
        nimbo::ExternalInterface::reportLoadError(
            ("{\"url\":\"" + path + "\",\"path\":\"\",\"code\":404}").c_str());
        return;
    }
    if (!context.scriptEngine)
        return;
    context.scriptEngine->runScript(kScriptEntryRuntime, "nimbo://native/ScriptEntry.js", 0);
    context.scriptEngine->runScript(source.c_str(), path.c_str(), 0);
}

bool writeScreenshot(nimbo::NimboNativeIOS& host, const std::string& file) {
    auto player = nimbo::NimboNativePlayer_ios::getInstance();
    auto view = player ? player->eaglView() : nullptr;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (!view || !view->layer()->readPresentedPixels(rgba, w, h) || w <= 0 || h <= 0) {
        std::fprintf(stderr, "nimbo-run: no presented frame to save\n");
        return false;
    }
    (void)host;
    if (!stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) {
        std::fprintf(stderr, "nimbo-run: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("screenshot %s (%dx%d)\n", file.c_str(), w, h);
    return true;
}

// Where the game keeps its files. A sandbox named by --sandbox or
// $NIMBO_HOME is kept from run to run; without one, each run starts from a
// fresh sandbox of its own (so no run sees another's storage or saves),
// removed when the run ends.
class RunSandbox {
public:
    RunSandbox() = default;
    RunSandbox(const RunSandbox&) = delete;
    RunSandbox& operator=(const RunSandbox&) = delete;
    ~RunSandbox() {
        if (fresh_.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(fresh_, ec);
    }

    bool choose(const std::string& named) {
        std::error_code ec;
        if (!named.empty()) {
            platform::Sandbox::setHome(std::filesystem::absolute(named, ec));
            return true;
        }
        if (const char* env = std::getenv("NIMBO_HOME"); env && *env)
            return true;
        std::string dir = (std::filesystem::temp_directory_path(ec) / "nimbo-run-XXXXXX").string();
        if (!::mkdtemp(dir.data())) {
            std::fprintf(stderr, "nimbo-run: cannot make a sandbox in %s: %s\n",
                         std::filesystem::path(dir).parent_path().c_str(), std::strerror(errno));
            return false;
        }
        fresh_ = dir;
        platform::Sandbox::setHome(fresh_);
        platform::logFormat(platform::LogLevel::Debug,
                            "nimbo-run: sandbox %s (removed at the end of the run)", fresh_.c_str());
        return true;
    }

private:
    std::filesystem::path fresh_;
};

} // namespace

int main(int argc, char** argv) {
    Args args;
    if (!parse(argc, argv, args))
        return 2;
    // Declared first, so it goes last: after the engine has let go of its files.
    RunSandbox sandbox;
    if (!sandbox.choose(args.sandbox))
        return 1;
    // A signal also ends a script that loops without end (the engine's
    // watchdog reads the same request).
    platform::installTerminationHandlers();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::quietSoundLibraries();
    // The engine's own minimum follows a lower level asked for the terminal.
    if (platform::logThreshold() < platform::LogLevel::Warning)
        nimbo::Logger::setMinLevel(static_cast<int>(platform::logThreshold()));

    const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (args.forceWindow && !display) {
        std::fprintf(stderr, "nimbo-run: --window needs DISPLAY\n");
        return 2;
    }
    const bool windowed = args.forceWindow || (display && !args.forceHeadless);
    platform::GLDisplay::preferBackend(windowed ? platform::GLBackendKind::X11
                                                : platform::GLBackendKind::Headless);
    long frames = args.frames >= 0 ? args.frames : (windowed ? -1 : 120);

    platform::RunLoop& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();
    auto& screen = platform::UIScreen::mainScreen();
    screen.setBounds(platform::CGRect(0, 0, args.width, args.height));
    screen.setScale(args.scale);
    platform::UIApplication::sharedApplication().becomeActive();

    std::string entry = args.entry;
    if (isScriptEntry(entry)) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(entry, ec);
        if (!std::filesystem::is_regular_file(absolute, ec)) {
            std::fprintf(stderr, "nimbo-run: %s is not a file\n", entry.c_str());
            return 2;
        }
        entry = absolute.string();
    }

    auto host = std::make_unique<nimbo::NimboNativeIOS>();
    // A logging callback for every host event, and an echo channel.
    std::vector<std::string> names = {"@onState",          "@onError",       "@onJSError",
                                      "@nimboGameStarted", "@enableConsole", "@nimboCustomGameStarted"};
    names.insert(names.end(), args.listen.begin(), args.listen.end());
    for (const auto& name : names) {
        host->setExternalInterface(name, [name, quiet = args.quiet](const std::string& value) {
            if (!quiet)
                std::printf("host <- %s(%s)\n", name.c_str(), value.c_str());
        });
    }
    // A page that reports its own end (a test page, say) ends the run: the
    // line is printed even with --quiet, it is what the caller waits for.
    for (const auto& name : args.quitOn) {
        host->setExternalInterface(name, [name](const std::string& value) {
            std::printf("host <- %s(%s)\n", name.c_str(), value.c_str());
            platform::requestTermination();
        });
    }
    nimbo::NimboNativeIOS* hostPtr = host.get();
    host->setExternalInterface("echo", [hostPtr, quiet = args.quiet](const std::string& value) {
        if (!quiet)
            std::printf("host <- echo(%s)\n", value.c_str());
        hostPtr->callExternalInterface("echo", value);
    });

    host->config().showFPS = false;
    auto view = host->createEAGLView();
    auto controller = std::make_shared<platform::UIViewController>();
    controller->setView(view);
    if (!host->initWithViewController(controller)) {
        std::fprintf(stderr, "nimbo-run: the engine has no OpenGL ES (see the log)\n");
        return 1;
    }
    for (const auto& [key, value] : args.options) {
        host->setOption(value, key);
        // The start merges the configuration's own options over the host's;
        // these are the configuration's, so they go there.
        if (key == "nativeGLBatch")
            host->config().enableGLBatch = value == "YES" || value == "true" || value == "1";
    }
    std::shared_ptr<nimbo::NimboConsoleView> console;
    if (args.console) {
        console = std::make_shared<nimbo::NimboConsoleView>();
        console->onRecord = [](const std::string& record) { std::printf("console %s\n", record.c_str()); };
        host->setOption("true", "jsConsole");
        host->setOption(std::static_pointer_cast<platform::UIView>(console), "jsConsole.view");
    }
    if (isScriptEntry(args.entry)) {
        nimbo::ContextFactory::instance().launch = launchScriptEntry;
    } else if (!nimbo::ContextFactory::instance().launch) {
        std::fprintf(stderr, "nimbo-run: this build cannot load pages yet; give a .js entry\n");
        return 2;
    }

    host->startGame(entry);
    if (!host->gameStarted()) {
        std::fprintf(stderr, "nimbo-run: the game did not start (see the log)\n");
        return 1;
    }
    platform::UIView::runPendingLayout();

    auto player = nimbo::NimboNativePlayer_ios::getInstance();
    auto glView = player->eaglView();
    // A person can play in the window: mouse input becomes touches.
    std::unique_ptr<nimbo::WindowTouchInput> touches;
    if (windowed)
        touches = std::make_unique<nimbo::WindowTouchInput>(glView);

    // The display link ticks at its own rate on the main run loop; the run
    // ends after the asked number of frames (ticks of the game: a frame that
    // changed nothing is not presented), with a time limit in case the game
    // stops, or when interrupted. Headless, the loop sleeps until its next
    // task or timer (every tick is one): its bound only lets a signal that
    // another thread took be seen, and an idle page no longer wakes the
    // program hundreds of times a second. A window's events are read every
    // few milliseconds.
    const std::uint64_t startPresents = glView->layer()->presentCount();
    const std::uint64_t startTicks = player->tickedFrames();
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(frames < 0 ? 0 : 10 + frames / 20);
    long ticked = 0;
    while (!platform::terminationRequested() && (frames < 0 || ticked < frames)) {
        loop.runOnce(platform::Millis(windowed ? 4 : 100));
        ticked = static_cast<long>(player->tickedFrames() - startTicks);
        if (frames >= 0 && std::chrono::steady_clock::now() - started > limit) {
            std::fprintf(stderr, "nimbo-run: stopped after %ld of %ld frames (time limit)\n", ticked, frames);
            break;
        }
    }
    const long presented = static_cast<long>(glView->layer()->presentCount() - startPresents);
    std::printf("frames presented: %ld of %ld\n", presented, ticked);
    // Which way the 2D canvases' frames took: a run that checks one way's
    // pictures can tell that they took it.
    std::printf("2D frames drawn: %llu by GL, %llu on the CPU\n",
                static_cast<unsigned long long>(nimbo::GLVectorBackend::framesDrawnByGL()),
                static_cast<unsigned long long>(nimbo::GLVectorBackend::framesDrawnOnCpu()));

    int status = 0;
    if (!args.screenshot.empty() && !writeScreenshot(*host, args.screenshot))
        status = 1;
    // The window or the display went away under the run: it ended by its
    // own road, but not as asked.
    if (platform::GLDisplay::windowLost())
        status = 1;
    touches.reset();
    host->destroy();
    host.reset();
    while (loop.runOnce(platform::Millis(0))) {
    }
    return status;
}
