#include "platform/uikit/UIApplication.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

#include <gio/gio.h>

extern char** environ;

namespace platform {

namespace {

// The scheme of a URL in lower case ("" when it has none).
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : std::string();
}

bool isWebURL(const std::string& url) {
    const std::string s = schemeOf(url);
    if (s != "http" && s != "https")
        return false;
    // A host must follow.
    return url.compare(s.size(), 3, "://") == 0 && url.size() > s.size() + 3;
}

// Whether the desktop may be asked to open the address: it has a scheme
// that is neither a local file nor script or inline content, a web address
// names a host, and nothing in it could be read as a second argument.
bool outsideMayOpen(const std::string& url) {
    const std::string s = schemeOf(url);
    if (s.empty() || s == "file" || s == "javascript" || s == "data" || s == "vbscript")
        return false;
    if ((s == "http" || s == "https") && !isWebURL(url))
        return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// A desktop session is there to show what the handler opens.
bool onDesktop() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The desktop's default handler of the address's scheme (the user's choice
// in mimeapps.list, else a program that says it takes the scheme).
GAppInfo* desktopHandler(const std::string& url) {
    if (!onDesktop() || !outsideMayOpen(url))
        return nullptr;
    return g_app_info_get_default_for_uri_scheme(schemeOf(url).c_str());
}

// Starts xdg-open with the address as its one argument: no shell reads the
// address, and xdg-open hands it on as one argument too. It runs in a
// session of its own with plain signals, so the browser it starts does not
// end with the terminal or the keys that end the application, and reads
// and writes nothing of the application's (it lists on standard error every
// browser it tried). The child's id, or -1 with errno set.
pid_t startXdgOpen(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    std::string program = "xdg-open", address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return pid;
}

} // namespace

void UIApplication::registerURLScheme(const std::string& scheme,
                                      std::function<bool(const std::string&)> handler) {
    std::string s = scheme;
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s.empty() || s == "http" || s == "https" || s == "file")
        return;
    schemes_[s] = std::move(handler);
}

bool UIApplication::canOpenURL(const std::string& url) const {
    const std::string s = schemeOf(url);
    if (!s.empty() && schemes_.count(s) > 0)
        return true;
    GAppInfo* handler = desktopHandler(url);
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

bool UIApplication::openURL(const std::string& url, const std::function<void(bool)>& completion) {
    bool ok = false;
    if (auto it = schemes_.find(schemeOf(url)); it != schemes_.end() && it->second) {
        ok = it->second(url);
    } else if (GAppInfo* handler = desktopHandler(url)) {
        // The handler is started with the address as one argument (GIO
        // quotes it for the handler's command line): no shell reads it.
        GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
        GError* error = nullptr;
        ok = g_app_info_launch_uris(handler, &uris, nullptr, &error);
        if (!ok) {
            logFormat(LogLevel::Warning, "UIKit: %s could not open %s: %s", g_app_info_get_name(handler),
                      url.c_str(), error ? error->message : "unknown error");
            g_clear_error(&error);
        }
        g_object_unref(handler);
    } else if (onDesktop() && outsideMayOpen(url) && isWebURL(url)) {
        // GIO knows only browsers listed in the desktop database
        // (mimeinfo.cache) or chosen in mimeapps.list; xdg-open reads the
        // browsers' desktop files itself and tries the usual browsers.
        if (const pid_t pid = startXdgOpen(url); pid > 0) {
            logFormat(LogLevel::Debug, "UIKit: GIO knows no browser, xdg-open opens %s", url.c_str());
            const std::size_t serial = cleared_ + opened_.size();
            opened_.push_back({url, false, true});
            awaitXdgOpen(pid, serial, completion);
            return true;
        }
        logFormat(LogLevel::Warning, "UIKit: nothing on this desktop opens %s (xdg-open could not start: %s)",
                  url.c_str(), std::strerror(errno));
    } else {
        logFormat(LogLevel::Warning, "UIKit: nothing on this desktop opens %s",
                  schemeOf(url).empty() ? "a URL without a scheme" : url.c_str());
    }
    opened_.push_back({url, ok});
    if (completion)
        completion(ok);
    return ok;
}

void UIApplication::awaitXdgOpen(pid_t pid, std::size_t serial, const std::function<void(bool)>& completion) {
    // xdg-open ends once its handler has: at once when nothing takes the
    // address, possibly only when the browser it started closes. Its end is
    // awaited on a thread of its own, never on the main thread, and its
    // verdict comes back to the main loop.
    auto report = [this, serial, url = opened_[serial - cleared_].url, completion](bool ok) {
        if (serial >= cleared_ && serial - cleared_ < opened_.size()) {
            opened_[serial - cleared_].opened = ok;
            opened_[serial - cleared_].pending = false;
        }
        if (!ok)
            logFormat(LogLevel::Warning, "UIKit: nothing on this desktop opens %s (xdg-open found nothing)",
                      url.c_str());
        if (completion)
            completion(ok);
    };
    try {
        std::thread([pid, report]() mutable {
            int status = 0;
            pid_t ended;
            while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            // A child that another part of the process reaped gave no
            // verdict: not a failure to tell the player about.
            const bool ok = ended != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
            // Moved, so that what the completion holds is released on the
            // main thread, never on this one.
            RunLoop::main().post([report = std::move(report), ok] { report(ok); });
        }).detach();
    } catch (const std::system_error& e) {
        // No thread to wait with: xdg-open stays unreaped until the
        // application ends, and its verdict unknown.
        logFormat(LogLevel::Warning, "UIKit: xdg-open runs unwatched: %s", e.what());
        RunLoop::main().post([report] { report(true); });
    }
}

UIApplication& UIApplication::sharedApplication() {
    static auto* app = new UIApplication();
    return *app;
}

void UIApplication::step(UIApplicationState next) {
    const char* name = nullptr;
    if (state_ == UIApplicationState::Active && next == UIApplicationState::Inactive)
        name = kAppWillResignActive;
    else if (state_ == UIApplicationState::Inactive && next == UIApplicationState::Background)
        name = kAppDidEnterBackground;
    else if (state_ == UIApplicationState::Background && next == UIApplicationState::Inactive)
        name = kAppWillEnterForeground;
    else if (state_ == UIApplicationState::Inactive && next == UIApplicationState::Active)
        name = kAppDidBecomeActive;
    state_ = next;
    if (name)
        NotificationCenter::defaultCenter().post(name, this);
}

void UIApplication::setApplicationState(UIApplicationState state) {
    // Every change passes through the inactive state, one notification per step.
    while (state_ != state) {
        if (state_ == UIApplicationState::Inactive)
            step(state);
        else
            step(UIApplicationState::Inactive);
    }
}

void UIApplication::receiveMemoryWarning() {
    NotificationCenter::defaultCenter().post(kAppDidReceiveMemoryWarning, this);
}

void UIApplication::terminate() {
    NotificationCenter::defaultCenter().post(kAppWillTerminate, this);
}

void UIApplication::setStatusBarOrientation(int orientation) {
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    NotificationCenter::defaultCenter().post(kAppDidChangeStatusBarFrame, this);
}

void UIApplication::setScreenBounds(const CGRect& bounds) {
    auto& screen = UIScreen::mainScreen();
    const CGRect old = screen.bounds();
    if (bounds == old)
        return;
    screen.setBounds(bounds);
    for (const auto& window : windows())
        if (window->frame() == old)
            window->setFrame(bounds);
    NotificationCenter::defaultCenter().post(kAppDidChangeStatusBarFrame, this);
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() {
    std::vector<std::shared_ptr<UIWindow>> out;
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const std::weak_ptr<UIView>& w) {
                                      auto v = w.lock();
                                      if (!v)
                                          return true;
                                      out.push_back(std::static_pointer_cast<UIWindow>(v));
                                      return false;
                                  }),
                   windows_.end());
    return out;
}

UIWindow* UIApplication::keyWindow() {
    auto v = key_.lock();
    return v ? static_cast<UIWindow*>(v.get()) : nullptr;
}

void UIApplication::registerWindow(UIWindow* window) {
    if (!window)
        return;
    auto weak = window->weak_from_this();
    if (weak.expired())
        return; // only shared windows can be listed
    for (auto& w : windows_)
        if (w.lock().get() == window)
            return;
    windows_.push_back(weak);
}

void UIApplication::unregisterWindow(UIWindow* window) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const std::weak_ptr<UIView>& w) {
                                      auto v = w.lock();
                                      return !v || v.get() == window;
                                  }),
                   windows_.end());
    if (keyWindow() == window)
        key_.reset();
}

void UIApplication::setKeyWindow(UIWindow* window) {
    if (!window) {
        key_.reset();
        return;
    }
    key_ = window->weak_from_this();
}

} // namespace platform
