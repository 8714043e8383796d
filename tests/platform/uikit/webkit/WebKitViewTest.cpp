// Web views shown by WebKit in an X11 run (a private Xvfb server): pages
// load with their headers, the delegate decides the page's own navigations,
// and the page's picture is drawn into the view; every load ends, shown or
// failed.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UIWebView.h"
#include "platform/uikit/webkit/UIWebKitEngine.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/Xvfb.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace platform;

namespace {

struct Recorder : UIWebViewDelegate {
    std::vector<std::string> log;
    bool shouldStartLoad(UIWebView&, const NSURLRequest& r, UIWebViewNavigationType) override {
        log.push_back("should " + r.url);
        return r.url.rfind("durnelpay:", 0) != 0;
    }
    void didFinishLoad(UIWebView& w) override { log.push_back("finish " + w.title()); }
    void didFailLoad(UIWebView&, const std::string&) override { log.push_back("fail"); }
};

// Taps until the delegate's log shows `entry`: the web process lays the
// page out at the view's size in a while of its own, and a tap before that
// lands beside the element.
bool tapUntilLogged(UIWebView& web, const Recorder* rec, const std::shared_ptr<UITouch>& touch,
                    const std::string& entry) {
    const auto logged = [&] { return std::find(rec->log.begin(), rec->log.end(), entry) != rec->log.end(); };
    const auto start = std::chrono::steady_clock::now();
    while (!logged() && !nimbotest::hangLimitPassed(start)) {
        web.touchesEnded({touch}, UIEvent{});
        RunLoop::main().runUntil(logged, Millis(500));
    }
    return logged();
}

struct Ends : UIWebViewDelegate {
    std::vector<std::string> log;
    void didFinishLoad(UIWebView& w) override { log.push_back("finish " + w.title()); }
    void didFailLoad(UIWebView&, const std::string& error) override { log.push_back("fail " + error); }
};

// A gate the test opens: requests held at it wait until then.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The processes this test started that WebKit runs pages in.
std::vector<pid_t> ownWebProcesses() {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && name.rfind("WebKitWebProces", 0) == 0 && state != "Z")
            out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

// WebKit as the application has it: on an X server (a private Xvfb), with
// the game's script context made before the first web view and living as
// long as the program, so that pages must load all the same. (The context
// is never released: the library's teardown of a context runs through the
// sanitized program's own shared_ptr code, which the undefined-behaviour
// checks take for a wrong type.) Skips the test without Xvfb.
void startWebKit(nimbotest::XvfbServer& server) {
    NIMBO_REQUIRE_TOOL(server.start("640x480x24"), "Xvfb");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(installWebKitEngine());
    static JSGlobalContextRef gameContext = JSGlobalContextCreate(nullptr);
    (void)gameContext;
}

// A loopback HTTP server on a thread of its own, its routes set before
// start().
struct PageServer {
    httplib::Server http;
    std::thread thread;
    std::string base;
    void start() {
        const int port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    ~PageServer() {
        http.stop();
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

TEST(UIWebKitEngine, LoadsPagesDecidesTheirNavigationsAndDrawsThem) {
    nimbotest::XvfbServer server;
    ASSERT_NO_FATAL_FAILURE(startWebKit(server));
    if (IsSkipped())
        return;

    PageServer pages;
    httplib::Server& http = pages.http;
    std::string token;
    http.Get("/red", [&](const httplib::Request& req, httplib::Response& res) {
        token = req.get_header_value("X-Token");
        res.set_content("<html><head><title>Red page</title></head>"
                        "<body style='margin:0;background:#ff0000'></body></html>",
                        "text/html");
    });
    http.Get("/link", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<title>Link</title><body style='margin:0'>"
            "<a href='durnelpay://tapped' style='display:block;width:100%;height:100px'>go</a></body>",
            "text/html");
    });
    http.Get("/form", [](const httplib::Request&, httplib::Response& res) {
        // The field tells of its focus, and of "ab" typed back after "abc",
        // by navigations the delegate refuses: the test knows when typing
        // has landed. (Navigations close together replace each other, so
        // it tells each thing once.)
        res.set_content(
            "<title>Form</title><body style='margin:0'><form action='durnelpay://submitted'>"
            "<input name='v' style='width:100%;height:100px'"
            " onfocus=\"location.href='durnelpay://focused'\""
            " oninput=\"if (this.value == 'abc') this.dataset.long = 1;"
            " else if (this.value == 'ab' && this.dataset.long) location.href='durnelpay://typed'\">"
            "</form></body>",
            "text/html");
    });
    http.Get("/jump", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>Jump</title><script>location.href='durnelpay://result?ok=1'</script>",
                        "text/html");
    });
    pages.start();
    const std::string base = pages.base;

    auto root = std::make_shared<UIView>(CGRect(0, 0, 200, 100));
    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 200, 100));
    root->addSubview(web);
    auto rec = std::make_shared<Recorder>();
    web->setDelegate(rec);
    UIRenderer renderer(root);
    renderer.render(1);

    NSURLRequest red(base + "/red");
    red.headers["X-Token"] = "abc";
    web->loadRequest(red);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec->log.size() >= 2; }, nimbotest::kHangLimit));
    EXPECT_EQ(rec->log[1], "finish Red page");
    EXPECT_EQ(token, "abc");
    EXPECT_EQ(web->statusCode(), 200);

    // The page's picture arrives shortly after the load.
    auto redPixels = [&] {
        renderer.render(1);
        int n = 0;
        for (int i = 0; i < 200 * 100; ++i) {
            const auto* p = &renderer.rgba()[static_cast<std::size_t>(i) * 4];
            n += p[0] > 240 && p[1] < 20 && p[2] < 20;
        }
        return n;
    };
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return redPixels() > 15000; }, nimbotest::kHangLimit));

    // A page that sends itself to a custom scheme asks the delegate, which
    // keeps it.
    web->loadRequest(NSURLRequest(base + "/jump"));
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            return std::find(rec->log.begin(), rec->log.end(), "should durnelpay://result?ok=1") !=
                   rec->log.end();
        },
        nimbotest::kHangLimit));
    EXPECT_TRUE(web->canGoBack());

    // A tap on the page's link is a navigation the delegate decides.
    web->loadRequest(NSURLRequest(base + "/link"));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return std::find(rec->log.begin(), rec->log.end(), "finish Link") != rec->log.end(); },
        nimbotest::kHangLimit));
    auto touch = std::make_shared<UITouch>(1, nullptr, CGPoint{50, 50}, 0.0);
    EXPECT_TRUE(tapUntilLogged(*web, rec.get(), touch, "should durnelpay://tapped"));

    // Typed text reaches the field the tap focused; Return submits its form.
    web->loadRequest(NSURLRequest(base + "/form"));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return std::find(rec->log.begin(), rec->log.end(), "finish Form") != rec->log.end(); },
        nimbotest::kHangLimit));
    EXPECT_TRUE(tapUntilLogged(*web, rec.get(), touch, "should durnelpay://focused"));
    EXPECT_TRUE(web->isFirstResponder());
    UITextInputView::typeIntoFirstResponder("ab");
    UITextInputView::typeIntoFirstResponder("c");
    UITextInputView::deleteBackwardInFirstResponder();
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            return std::find(rec->log.begin(), rec->log.end(), "should durnelpay://typed") != rec->log.end();
        },
        nimbotest::kHangLimit))
        << testing::PrintToString(rec->log);
    UITextInputView::typeIntoFirstResponder("\n");
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            return std::find(rec->log.begin(), rec->log.end(), "should durnelpay://submitted?v=ab") !=
                   rec->log.end();
        },
        nimbotest::kHangLimit));
}

// Every load ends, shown or failed, however its news come: a title the page
// gets only after its load is reported reaches the view, and a page whose
// web process ends under it fails at once (not at the request's deadline)
// and shows again when loaded anew.
TEST(WebKitLoadEnd, ALateTitleReachesTheViewAndAPageWhoseProcessEndsFailsAndLoadsAgain) {
    nimbotest::XvfbServer server;
    ASSERT_NO_FATAL_FAILURE(startWebKit(server));
    if (IsSkipped())
        return;

    Gate titleGate, pageGate;
    std::atomic<bool> heldAsked{false};
    PageServer pages;
    // The page asks for its title once loaded; the answer is held until the
    // test has seen the load reported, so the title surely comes after it.
    pages.http.Get("/late", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><script>addEventListener('load', () => fetch('/title')"
                        ".then(r => r.text()).then(t => { document.title = t; }))</script></body></html>",
                        "text/html");
    });
    pages.http.Get("/title", [&](const httplib::Request&, httplib::Response& res) {
        titleGate.wait();
        res.set_content("Late title", "text/plain");
    });
    // Held until the test lets it go: the load is in flight meanwhile.
    pages.http.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        heldAsked = true;
        pageGate.wait();
        res.set_content("<title>Held page</title><body>held</body>", "text/html");
    });
    pages.start();
    // Held answers go before the server stops, whatever the test came to.
    struct Open {
        Gate& a;
        Gate& b;
        ~Open() {
            a.release();
            b.release();
        }
    } open{titleGate, pageGate};
    auto logged = [](const Ends& e, const std::string& entry) {
        return std::find(e.log.begin(), e.log.end(), entry) != e.log.end();
    };

    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 200, 100));
    auto ends = std::make_shared<Ends>();
    web->setDelegate(ends);
    web->loadRequest(NSURLRequest(pages.base + "/late"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return logged(*ends, "finish "); }, nimbotest::kHangLimit))
        << testing::PrintToString(ends->log);
    titleGate.release();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return web->title() == "Late title"; }, nimbotest::kHangLimit))
        << "the title that came after the load";
    EXPECT_EQ(web->displayedText(), "Late title");

    // The page's process ends while its answer is held: the load fails with
    // that reason, long before the request's deadline would end it.
    auto held = std::make_shared<UIWebView>(CGRect(0, 0, 200, 100));
    auto heldEnds = std::make_shared<Ends>();
    held->setDelegate(heldEnds);
    NSURLRequest request(pages.base + "/held");
    request.timeoutSeconds = 3600;
    held->loadRequest(request);
    // Asked for by the page's process: it has started (one killed while
    // starting takes the program down with it).
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return heldAsked.load(); }, nimbotest::kHangLimit));
    const std::vector<pid_t> processes = ownWebProcesses();
    ASSERT_FALSE(processes.empty()) << "no web process of this test";
    for (pid_t pid : processes)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !heldEnds->log.empty(); }, nimbotest::kHangLimit));
    EXPECT_EQ(heldEnds->log.front(), "fail the page's web process ended");
    EXPECT_FALSE(held->isLoading());
    EXPECT_EQ(held->loadError(), "the page's web process ended");
    EXPECT_EQ(held->displayedText().rfind("页面加载失败：", 0), 0u) << held->displayedText();

    // Loaded again, the page shows in a new process.
    pageGate.release();
    held->reload();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return logged(*heldEnds, "finish Held page"); },
                                         nimbotest::kHangLimit))
        << testing::PrintToString(heldEnds->log);
    EXPECT_EQ(held->displayedText(), "Held page");
}
