#include "platform/uikit/UIApplicationMain.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationRequest.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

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

// Also heard by a script that is looping and never returns to this loop.
void onSignal(int) {
    requestTermination();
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
        // application is on screen; in the background (a minimised window)
        // less often, so the idle process hardly wakes.
        loop.runOnce(app.applicationState() == UIApplicationState::Background ? Millis(50) : Millis(4));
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
    s.sources.clear();
    UIApplicationSetDelegate(nullptr);
    s.running = false;
    return s.status;
}

} // namespace platform
