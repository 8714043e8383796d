// nimbo-app's X11 window on a private Xvfb of 1280 x 1024 (no window
// manager, so the window takes any size), against the resource server:
//   * BM_Picture/375x667, the baseline of the run: the window at the
//     picture's own size;
//   * BM_Picture/1270x990 and BM_Picture/1280x1024: the window enlarged,
//     the picture scaled to it (the second the whole screen);
//   * BM_PictureBesideAJob/...: the same with another job (two busy
//     threads) on the two cores the application and the X server are kept
//     to;
//   * BM_Minimised: the window taken off the screen (the application in the
//     background).
// Figures: "app_cpu" and "x_cpu" (per cent of one core), "cpu" (both),
// "fps" (frames the picture's window received), "cpu_ms_per_frame" (both,
// milliseconds of processor time a frame), and "cpu_ratio" and
// "cpu_per_frame_ratio", those against the baseline's of the same run (and
// of the same load); for the minimised application "wakeups_per_s" (all
// its threads) and "app_cpu".
#include "support/LifeWatch.h"
#include "support/LoggedProgram.h"
#include "support/Xvfb.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would break the benchmark library's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kWatch = std::chrono::seconds(3);

using Program = nimbotest::LoggedProgram;

// Processor ticks of a process (all its threads), and the times its
// threads were switched in.
long long ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long long sum = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15)
            sum += std::stoll(f);
    return sum;
}

// The times each thread of a process was switched in, by thread.
std::map<std::string, long long> switches(pid_t pid) {
    std::map<std::string, long long> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        long long sum = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                sum += std::atoll(line.c_str() + line.find(':') + 1);
        out[task.path().filename()] = sum;
    }
    return out;
}

// Wake-ups between two counts, of the threads in both.
long long wakeups(const std::map<std::string, long long>& before,
                  const std::map<std::string, long long>& after) {
    long long sum = 0;
    for (const auto& [tid, n] : after)
        if (auto it = before.find(tid); it != before.end())
            sum += n - it->second;
    return sum;
}

// Xvfb, the resource server and nimbo-app, started once for the run.
struct Stage {
    fs::path dir = fs::temp_directory_path() / ("nimbo-window-bench-" + std::to_string(getpid()));
    nimbotest::XvfbServer xvfb;
    pid_t xvfbPid = -1;
    Program resources, app;
    Display* dpy = nullptr;
    Window window = 0, picture = 0;
    std::string error;

    Stage() {
        // The application and the X server on two cores, where the job
        // beside them is put too.
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        sched_setaffinity(0, sizeof two, &two);
        fs::create_directories(dir);
        if (!xvfb.start("1280x1024x24")) {
            error = "Xvfb does not start";
            return;
        }
        dpy = XOpenDisplay(xvfb.display().c_str());
        if (!dpy) {
            error = "no display";
            return;
        }
        xvfbPid = findXvfb();
        if (xvfbPid <= 0) {
            error = "the X server's process is not found";
            return;
        }
        const fs::path portFile = dir / "port";
        resources.start({NIMBO_RESOURCE_SERVER, "--root", NIMBO_WEBGAME_SITE, "--port", "0", "--port-file",
                         portFile.string(), "--quiet"},
                        {}, dir / "resources.log");
        std::string port;
        waitFor(nimbotest::LifeWatch(resources.pid(), dir / "resources.log"), [&] {
            std::ifstream in(portFile);
            return static_cast<bool>(std::getline(in, port)) && !port.empty();
        });
        app.start({NIMBO_APP, "--window", "--server", "http://127.0.0.1:" + port},
                  {"DISPLAY=" + xvfb.display(), "NIMBO_HOME=" + (dir / "home").string(), "LANG=C.UTF-8"},
                  dir / "app.log");
        if (!waitFor(nimbotest::LifeWatch(app.pid(), dir / "app.log"), [&] { return findWindow(); }))
            error = "no window of nimbo-app";
        else
            settle();
    }
    ~Stage() {
        app.stop();
        resources.stop();
        if (dpy)
            XCloseDisplay(dpy);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Until `done()`, for as long as the program `life` watches is getting
    // somewhere: a loaded machine makes the wait longer, never a failure.
    static bool waitFor(nimbotest::LifeWatch life, const std::function<bool()>& done) {
        while (!done()) {
            if (!life.goesOn())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The server is this process's child of that name.
    static pid_t findXvfb() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(e.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (text.substr(open + 1, close - open - 1) == "Xvfb" && parent == getpid())
                return std::stoi(name);
        }
        return -1;
    }

    bool findWindow() {
        Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, root, &root, &parent, &children, &n))
            return false;
        for (unsigned i = 0; i < n && !window; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(dpy, children[i], &name) && name && std::string(name) == "Nimbo" &&
                XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                window = children[i];
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
        if (!window)
            return false;
        Window* kids = nullptr;
        if (XQueryTree(dpy, window, &root, &parent, &kids, &n) && n > 0)
            picture = kids[0];
        if (kids)
            XFree(kids);
        return picture != 0;
    }

    // Until the game draws: its first frames cost its start.
    void settle() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

    // The picture's size once the window has the given one.
    std::string resize(int w, int h) {
        XMoveResizeWindow(dpy, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Window root = 0;
        int x = 0, y = 0;
        unsigned pw = 0, ph = 0, border = 0, depth = 0;
        XGetGeometry(dpy, picture, &root, &x, &y, &pw, &ph, &border, &depth);
        return "picture " + std::to_string(pw) + "x" + std::to_string(ph);
    }

    struct Figures {
        double appCpu = 0, xCpu = 0, fps = 0, wakeups = 0;
    };
    Figures watch() {
        int damageEvent = 0, damageError = 0;
        XDamageQueryExtension(dpy, &damageEvent, &damageError);
        const Damage damage = XDamageCreate(dpy, picture, XDamageReportNonEmpty);
        XSync(dpy, False);
        const long long app0 = ticks(app.pid()), x0 = ticks(xvfbPid);
        const auto w0 = switches(app.pid());
        const auto start = Clock::now();
        int frames = 0;
        while (Clock::now() - start < kWatch) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == damageEvent + XDamageNotify) {
                    ++frames;
                    XDamageSubtract(dpy, damage, None, None);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        XDamageDestroy(dpy, damage);
        XSync(dpy, False);
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        Figures f;
        f.appCpu = 100.0 * static_cast<double>(ticks(app.pid()) - app0) / tick / seconds;
        f.xCpu = 100.0 * static_cast<double>(ticks(xvfbPid) - x0) / tick / seconds;
        f.fps = frames / seconds;
        f.wakeups = static_cast<double>(wakeups(w0, switches(app.pid()))) / seconds;
        return f;
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

// Another job on the application's two cores.
class Job {
public:
    Job() {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_)
                    n = n + 1;
            });
    }
    ~Job() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The unscaled figures of each load (the share, and the milliseconds a
// frame), taken by the baseline.
std::map<bool, std::pair<double, double>> baseline;

void picture(benchmark::State& state, bool besideAJob) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    state.SetLabel(s.resize(w, h));
    std::unique_ptr<Job> job;
    if (besideAJob)
        job = std::make_unique<Job>();
    Stage::Figures sum;
    for (auto _ : state) {
        const auto f = s.watch();
        sum.appCpu += f.appCpu;
        sum.xCpu += f.xCpu;
        sum.fps += f.fps;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["app_cpu"] = sum.appCpu / n;
    state.counters["x_cpu"] = sum.xCpu / n;
    state.counters["cpu"] = (sum.appCpu + sum.xCpu) / n;
    state.counters["fps"] = sum.fps / n;
    // A busy machine may take frames away: per frame the figure holds.
    const double perFrame = sum.fps > 0 ? 10.0 * (sum.appCpu + sum.xCpu) / sum.fps : 0;
    state.counters["cpu_ms_per_frame"] = perFrame;
    if (w == 375 && h == 667)
        baseline[besideAJob] = {(sum.appCpu + sum.xCpu) / n, perFrame};
    if (baseline.count(besideAJob) && baseline[besideAJob].first > 0 && baseline[besideAJob].second > 0) {
        state.counters["cpu_ratio"] = (sum.appCpu + sum.xCpu) / n / baseline[besideAJob].first;
        state.counters["cpu_per_frame_ratio"] = perFrame / baseline[besideAJob].second;
    }
}

void BM_Picture(benchmark::State& state) {
    picture(state, false);
}
void BM_PictureBesideAJob(benchmark::State& state) {
    picture(state, true);
}

void BM_Minimised(benchmark::State& state) {
    Stage& s = stage();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    s.resize(375, 667);
    // Taken off the screen, as a window manager's minimise does.
    XUnmapWindow(s.dpy, s.window);
    XSync(s.dpy, False);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Stage::Figures sum;
    for (auto _ : state) {
        const auto f = s.watch();
        sum.appCpu += f.appCpu;
        sum.wakeups += f.wakeups;
    }
    XMapWindow(s.dpy, s.window);
    XSync(s.dpy, False);
    const double n = static_cast<double>(state.iterations());
    state.counters["app_cpu"] = sum.appCpu / n;
    state.counters["wakeups_per_s"] = sum.wakeups / n;
}

} // namespace

BENCHMARK(BM_Picture)
    ->Args({375, 667})
    ->Args({1270, 990})
    ->Args({1280, 1024})
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PictureBesideAJob)
    ->Args({375, 667})
    ->Args({1270, 990})
    ->Args({1280, 1024})
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Minimised)->Iterations(2)->Unit(benchmark::kSecond);
