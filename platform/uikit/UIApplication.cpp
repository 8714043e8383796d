#include "platform/uikit/UIApplication.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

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
    // A host must follow, and nothing that a program could read as options
    // or a second argument.
    if (url.compare(s.size(), 3, "://") != 0 || url.size() <= s.size() + 3)
        return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

} // namespace

UIPasteboard& UIPasteboard::generalPasteboard() {
    static UIPasteboard board;
    return board;
}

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
    if (isWebURL(url))
        return externalAllowed_;
    const std::string s = schemeOf(url);
    return !s.empty() && schemes_.count(s) > 0;
}

bool UIApplication::openURL(const std::string& url, const std::function<void(bool)>& completion) {
    bool ok = false;
    if (isWebURL(url)) {
        if (externalAllowed_) {
            // The opener is started with an argument vector: no shell reads
            // the address.
            std::vector<char*> argv{opener_.data(), const_cast<char*>(url.c_str()), nullptr};
            pid_t pid = 0;
            ok = posix_spawnp(&pid, opener_.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
            if (ok) {
                // Reaped off the main thread so no zombie is left behind.
                std::thread([pid] {
                    int status = 0;
                    waitpid(pid, &status, 0);
                }).detach();
            }
        }
    } else if (auto it = schemes_.find(schemeOf(url)); it != schemes_.end() && it->second) {
        ok = it->second(url);
    } else {
        logFormat(LogLevel::Warning, "UIKit: refusing to open %s",
                  schemeOf(url).empty() ? "a URL without a scheme" : url.c_str());
    }
    opened_.push_back({url, ok});
    if (completion)
        completion(ok);
    return ok;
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
