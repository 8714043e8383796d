// The SDK's links (盒子, 预约, 盒子App快捷登录, 领取返利) on a desktop whose
// browser GIO cannot see: the browser's desktop file says it takes http and
// https, as a package installs it, but the desktop database (mimeinfo.cache)
// was never built, so GIO knows no handler while xdg-mime, which reads the
// desktop files itself, names it. On a private Xvfb session; the browser and
// the fallback BROWSER are scripts that write what they were started with
// into a pipe that the test reads.
//
// GIO reads its XDG folders once per process, so every case here shares one
// desktop, set up before the first use of GIO in this program.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gio/gio.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoBrowser = "无法打开链接，请安装浏览器后再试";

// Lines that the programs a test starts write into a named pipe, read as
// they come. The test keeps a writing end open itself, so the pipe never
// reports a hang-up between two writers.
class LinePipe {
public:
    explicit LinePipe(fs::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            return;
        read_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        keep_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~LinePipe() {
        if (read_ >= 0)
            ::close(read_);
        if (keep_ >= 0)
            ::close(keep_);
    }
    LinePipe(const LinePipe&) = delete;
    LinePipe& operator=(const LinePipe&) = delete;

    bool ok() const { return read_ >= 0 && keep_ >= 0; }
    const fs::path& path() const { return path_; }

    // The next whole line, waiting for it; nullopt when only a hang could
    // take this long.
    std::optional<std::string> next() {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (auto line = take())
                return line;
            const auto left = nimbotest::kHangLimit - (std::chrono::steady_clock::now() - start);
            if (left <= std::chrono::steady_clock::duration::zero())
                return std::nullopt;
            pollfd p{read_, POLLIN, 0};
            const int ms =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
            if (::poll(&p, 1, ms) < 0 && errno != EINTR)
                return std::nullopt;
            drain();
        }
    }
    // Takes what has arrived so far.
    std::string rest() {
        drain();
        return std::exchange(buffer_, std::string());
    }

private:
    void drain() {
        char chunk[512];
        for (ssize_t n; (n = ::read(read_, chunk, sizeof chunk)) > 0;)
            buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::optional<std::string> take() {
        const auto nl = buffer_.find('\n');
        if (nl == std::string::npos)
            return std::nullopt;
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
    }

    fs::path path_;
    int read_ = -1, keep_ = -1;
    std::string buffer_;
};

// A script that writes `tag`, a blank and its first argument into the pipe
// and ends with `status`.
void putRecorder(const fs::path& script, const fs::path& pipe, const std::string& tag, int status) {
    nimbotest::putFile(script, "#!/bin/sh\nprintf '" + tag + " %s\\n' \"$1\" >> '" + pipe.string() +
                                   "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(script, fs::perms::owner_all);
}

class DesktopLinks : public ::testing::Test {
protected:
    struct Desktop {
        nimbotest::XvfbServer server;
        nimbotest::TempDir dir;
        std::unique_ptr<LinePipe> pipe;
        bool ready = false;
    };
    static inline Desktop* desktop = nullptr;

    static void SetUpTestSuite() {
        desktop = new Desktop;
        if (!desktop->server.start() || !nimbotest::haveCommand("xdg-open") ||
            !nimbotest::haveCommand("xdg-mime"))
            return;
        RunLoop::main().bindToCurrentThread();
        const auto& dir = desktop->dir.path();
        desktop->pipe = std::make_unique<LinePipe>(dir / "started");
        putRecorder(dir / "browser.sh", desktop->pipe->path(), "browser", 0);
        // Whatever a machine has on its PATH (x-www-browser, firefox) is
        // never started: the fallback is this, and it fails.
        putRecorder(dir / "fallback.sh", desktop->pipe->path(), "fallback", 1);
        // The browser as its package installs it: a desktop file that says
        // which schemes it takes, no desktop database, no default chosen.
        nimbotest::putFile(
            dir / "data/applications/nimbo-fake-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + (dir / "browser.sh").string() +
                " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "system");
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // Nothing the machine installed answers here.
        ::setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir / "system").c_str(), 1);
        ::setenv("BROWSER", (dir / "fallback.sh").c_str(), 1);
        // A desktop without a desktop environment of its own: xdg-open goes
        // the freedesktop way itself rather than handing over to one.
        ::setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
        ::setenv("DISPLAY", desktop->server.display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        desktop->ready = desktop->pipe->ok();
    }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
        ::unsetenv("DISPLAY");
    }

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(desktop->ready, "Xvfb, xdg-open or xdg-mime");
        UIApplication::sharedApplication().clearOpenedURLs();
        view = std::make_shared<UIView>(CGRect(0, 0, 375, 667));
    }

    LinePipe& pipe() { return *desktop->pipe; }

    // The texts of the toasts over the view.
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (const auto& box : view->subviews())
            if (box->accessibilityIdentifier() == HVNMessage::kToastId)
                for (const auto& sub : box->subviews())
                    if (auto* label = dynamic_cast<UILabel*>(sub.get()))
                        out.push_back(label->text());
        return out;
    }

    // Runs the main loop until the last address's outcome is known.
    UIApplication::OpenedURL outcome() {
        auto& app = UIApplication::sharedApplication();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !app.openedURLs().back().pending; },
                                             nimbotest::kHangLimit));
        return app.openedURLs().back();
    }

    std::shared_ptr<UIView> view;
};

TEST_F(DesktopLinks, HaveABrowserThatXdgMimeNamesAndGIODoesNotSee) {
    // The case the fallback is for: were GIO to see this browser, the other
    // cases here would prove nothing.
    for (const char* scheme : {"http", "https"}) {
        GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
        EXPECT_EQ(handler, nullptr) << scheme << ": " << (handler ? g_app_info_get_id(handler) : "");
        if (handler)
            g_object_unref(handler);
        nimbotest::ChildProcess query;
        ASSERT_TRUE(query.start(
            {"/usr/bin/xdg-mime", "query", "default", std::string("x-scheme-handler/") + scheme}));
        ASSERT_TRUE(query.waitForExit());
        EXPECT_EQ(query.out(), "nimbo-fake-browser.desktop\n") << scheme;
    }
}

TEST_F(DesktopLinks, OpenInTheBrowserXdgOpenFindsWithoutAToast) {
    const std::string box = "http://127.0.0.1:8080/darezud/welcome/box?ag=77";
    // Characters a shell would act on reach the browser as they are.
    const std::string odd = "https://box.example/a'b;touch${IFS}x$(id)&c=\"d\"*";
    for (const auto& url : {box, odd}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(HVNOpenOutside(url, view.get()));
        EXPECT_EQ(pipe().next(), "browser " + url);
        const auto result = outcome();
        EXPECT_EQ(result.url, url);
        EXPECT_TRUE(result.opened);
        EXPECT_TRUE(toasts().empty());
    }
    EXPECT_EQ(pipe().rest(), "") << "the fallback browser was not needed";
}

TEST_F(DesktopLinks, TellThePlayerOnlyOnceXdgOpenHasFoundNothing) {
    // The browser uninstalled (xdg-open reads the folders at each start).
    nimbotest::ScopedEnv env;
    env.set("XDG_DATA_HOME", (desktop->dir / "empty").string());
    const std::string url = "https://127.0.0.1:8443/Agreement/rw?sign=1";
    HVNOpenOutside(url, view.get());
    EXPECT_TRUE(toasts().empty()) << "not before xdg-open has answered";
    // xdg-open tried its fallback (which fails here) before giving up.
    EXPECT_EQ(pipe().next(), "fallback " + url);
    const auto result = outcome();
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(toasts(), std::vector<std::string>{kNoBrowser});
    // (xdg-open tries $BROWSER twice.)
    for (auto more = pipe().rest(); !more.empty(); more.erase(0, more.find('\n') + 1))
        EXPECT_EQ(more.substr(0, more.find('\n')), "fallback " + url);

    // The answer may come once the page that asked has gone: the toast
    // then goes over the top window, never over the released view.
    auto gone = std::make_shared<UIView>(CGRect(0, 0, 375, 667));
    HVNOpenOutside(url, gone.get());
    gone.reset();
    EXPECT_EQ(pipe().next(), "fallback " + url);
    EXPECT_FALSE(outcome().opened);
    pipe().rest();
}

TEST_F(DesktopLinks, RefuseLocalFilesScriptInlineContentAndMalformedAddressesAtOnce) {
    struct Case {
        std::string url, toast;
    } cases[] = {
        {"file:///etc/passwd", kNoBrowser},
        {"FILE:///etc/passwd", kNoBrowser},
        {"javascript:alert(1)", kNoBrowser},
        {"data:text/html,<script>alert(1)</script>", kNoBrowser},
        {"https://", kNoBrowser},
        {"http:-oops", kNoBrowser},
        {"https://box.example/a b", kNoBrowser},
        {"https://box.example/\ttab", kNoBrowser},
        {"https://box.example/\x7f", kNoBrowser},
        {"--help", kNoBrowser},
        {"", "暂无可打开的页面"},
    };
    auto& app = UIApplication::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        view = std::make_shared<UIView>(CGRect(0, 0, 375, 667));
        EXPECT_FALSE(HVNOpenOutside(c.url, view.get()));
        // Told at once: nothing was started that could still answer.
        EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
        if (!c.url.empty()) {
            ASSERT_FALSE(app.openedURLs().empty());
            EXPECT_FALSE(app.openedURLs().back().pending);
            EXPECT_FALSE(app.openedURLs().back().opened);
        }
    }
    // The next thing anything started wrote is the next good address.
    const std::string good = "https://127.0.0.1/after";
    EXPECT_TRUE(HVNOpenOutside(good, view.get()));
    EXPECT_EQ(pipe().next(), "browser " + good);
    EXPECT_TRUE(outcome().opened);
}

} // namespace
