#include "platform/uikit/UIApplicationMain.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationRequest.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex registryMutex;
std::map<std::string, UIApplicationDelegateRegistry::Factory>& factories() {
    static auto* map = new std::map<std::string, UIApplicationDelegateRegistry::Factory>();
    return *map;
}

struct MainState {
    std::shared_ptr<UIApplicationDelegate> delegate;
    std::vector<NotificationCenter::ObserverId> observers;
    std::vector<std::function<void()>> sources;
    bool running = false;
    bool terminating = false;
    int status = 0;
};

MainState& state() {
    static auto* s = new MainState();
    return *s;
}

// What a signal handler writes to, to wake the watch.
std::atomic<int> signalWake{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// Waits, on a thread of its own, for the watched connections to have
// something to read while the main thread sleeps, and wakes its loop by
// posting to it. Armed by the main thread before each sleep; it then
// waits for the next arming, so unread data does not make it spin.
class ConnectionWatch {
public:
    ~ConnectionWatch() { stop(); }

    void add(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd >= 0 && std::find(fds_.begin(), fds_.end(), fd) == fds_.end())
            fds_.push_back(fd);
    }
    bool watching() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !fds_.empty();
    }
    void arm() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable()) {
                wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                if (wake_ < 0)
                    return;
                signalWake = wake_;
                stopping_ = false;
                thread_ = std::thread([this] { run(); });
            }
            armed_ = true;
        }
        changed_.notify_all();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                return;
            stopping_ = true;
        }
        changed_.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
        thread_.join();
        signalWake = -1;
        close(wake_);
        wake_ = -1;
        fds_.clear();
    }

private:
    void run() {
        for (;;) {
            std::vector<pollfd> set;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return armed_ || stopping_; });
                if (stopping_)
                    return;
                for (int fd : fds_)
                    set.push_back({fd, POLLIN, 0});
                set.push_back({wake_, POLLIN, 0});
            }
            if (poll(set.data(), set.size(), -1) < 0)
                continue;
            if (set.back().revents) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto read = ::read(wake_, &count, sizeof count);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                armed_ = false;
                // A connection closed since is watched no more.
                for (const pollfd& p : set)
                    if (p.revents & POLLNVAL)
                        fds_.erase(std::remove(fds_.begin(), fds_.end(), p.fd), fds_.end());
            }
            RunLoop::main().post([] {});
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> fds_;
    std::thread thread_;
    int wake_ = -1;
    bool armed_ = false, stopping_ = false;
};

ConnectionWatch& watch() {
    static auto* w = new ConnectionWatch();
    return *w;
}

// Also heard by a script that is looping and never returns to this loop,
// and by a main loop asleep in the background.
void onSignal(int) {
    requestTermination();
    const int fd = signalWake.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(fd, &one, sizeof one);
    }
}

void relay(const char* name, void (UIApplicationDelegate::*call)(UIApplication*)) {
    auto& s = state();
    s.observers.push_back(NotificationCenter::defaultCenter().addObserver(
        name, &UIApplication::sharedApplication(), [call](const Notification&) {
            if (auto d = state().delegate)
                ((*d).*call)(&UIApplication::sharedApplication());
        }));
}

} // namespace

void UIApplicationDelegateRegistry::registerClass(const std::string& className, Factory factory) {
    std::lock_guard<std::mutex> lock(registryMutex);
    factories()[className] = std::move(factory);
}

std::shared_ptr<UIApplicationDelegate> UIApplicationDelegateRegistry::create(const std::string& className) {
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = factories().find(className);
        if (it == factories().end())
            return nullptr;
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

std::shared_ptr<UIApplicationDelegate> UIApplicationCurrentDelegate() {
    return state().delegate;
}

void UIApplicationSetDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
    auto& s = state();
    for (auto id : s.observers)
        NotificationCenter::defaultCenter().removeObserver(id);
    s.observers.clear();
    s.delegate = std::move(delegate);
    if (!s.delegate)
        return;
    relay(kAppWillResignActive, &UIApplicationDelegate::applicationWillResignActive);
    relay(kAppDidEnterBackground, &UIApplicationDelegate::applicationDidEnterBackground);
    relay(kAppWillEnterForeground, &UIApplicationDelegate::applicationWillEnterForeground);
    relay(kAppDidBecomeActive, &UIApplicationDelegate::applicationDidBecomeActive);
    relay(kAppWillTerminate, &UIApplicationDelegate::applicationWillTerminate);
    relay(kAppDidReceiveMemoryWarning, &UIApplicationDelegate::applicationDidReceiveMemoryWarning);
}

void UIApplicationAddEventSource(std::function<void()> pump) {
    if (pump)
        state().sources.push_back(std::move(pump));
}

void UIApplicationWatchConnection(int fd) {
    watch().add(fd);
}

void UIApplicationTerminate(int status) {
    auto& s = state();
    if (s.terminating)
        return;
    s.terminating = true;
    s.status = status;
    UIApplication::sharedApplication().terminate();
}

int UIApplicationMain(int, char**, const char* principalClassName, const char* delegateClassName,
                      const nlohmann::json& launchOptions) {
    if (principalClassName && std::string(principalClassName) != "UIApplication") {
        logFormat(LogLevel::Error, "UIApplicationMain: unknown principal class %s", principalClassName);
        return 1;
    }
    auto delegate = UIApplicationDelegateRegistry::create(delegateClassName ? delegateClassName : "");
    if (!delegate) {
        logFormat(LogLevel::Error, "UIApplicationMain: no delegate class %s",
                  delegateClassName ? delegateClassName : "");
        return 1;
    }
    auto& s = state();
    s.running = true;
    s.terminating = false;
    s.status = 0;
    clearTerminationRequest();
    RunLoop& loop = RunLoop::main();
    loop.bindToCurrentThread();
    UIApplicationSetDelegate(delegate);
    auto& app = UIApplication::sharedApplication();
    auto oldInt = std::signal(SIGINT, onSignal);
    auto oldTerm = std::signal(SIGTERM, onSignal);

    loop.post([delegate, &app, launchOptions] {
        bool launched = delegate->didFinishLaunchingWithOptions(
            &app, launchOptions.is_object() ? launchOptions : nlohmann::json::object());
        if (!launched) {
            // A desktop process has nothing to show without its launch.
            log(LogLevel::Error, "UIApplicationMain: the launch failed; ending the application");
            UIApplicationTerminate(1);
        }
    });
    while (!s.terminating) {
        // The window's events are read every few milliseconds while the
        // application is on screen. In the background (a minimised window)
        // the loop sleeps until a watched connection has something to read
        // or work comes, so the idle process does not wake by itself; with
        // no connection to watch it asks now and then.
        if (app.applicationState() != UIApplicationState::Background) {
            loop.runOnce(Millis(4));
        } else if (watch().watching()) {
            watch().arm();
            loop.runOnce(std::chrono::duration_cast<Millis>(std::chrono::hours(1)));
        } else {
            loop.runOnce(Millis(50));
        }
        for (const auto& pump : s.sources)
            pump();
        // A signal, or the window's close button.
        if (terminationRequested())
            UIApplicationTerminate(0);
    }
    // Let the work posted by the termination run, and the work that posts
    // in turn. A repeating timer whose work outlasts its period (a frame on
    // a loaded machine, the web engine's pump) is due at every turn, so the
    // turns end once no task waits, and after a bounded number in any case.
    for (int turn = 0; turn < 100 && loop.runOnce(Millis(0)) && loop.pendingTasks() > 0; ++turn) {
    }
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    watch().stop();
    s.sources.clear();
    UIApplicationSetDelegate(nullptr);
    s.running = false;
    return s.status;
}

} // namespace platform
