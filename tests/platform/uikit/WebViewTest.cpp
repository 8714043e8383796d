#include "UIKitTestSupport.h"

#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWebView.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

using namespace platform;
using namespace uikittest;

namespace {

struct Recorder : UIWebViewDelegate {
    std::vector<std::string> log;
    std::vector<std::string> refuse; // URL prefixes the delegate turns down
    bool shouldStartLoad(UIWebView&, const NSURLRequest& r, UIWebViewNavigationType type) override {
        log.push_back("should " + r.url +
                      (type == UIWebViewNavigationType::BackForward ? " (back/forward)" : ""));
        for (auto& p : refuse)
            if (r.url.rfind(p, 0) == 0)
                return false;
        return true;
    }
    void didStartLoad(UIWebView&) override { log.push_back("start"); }
    void didFinishLoad(UIWebView& w) override { log.push_back("finish " + w.title()); }
    void didFailLoad(UIWebView&, const std::string&) override { log.push_back("fail"); }
};

class Server {
public:
    httplib::Server http;
    std::atomic<bool> release{false};
    std::string seenHeader;
    int port = 0;
    std::thread thread;

    Server() {
        http.Get("/a", [this](const httplib::Request& req, httplib::Response& res) {
            seenHeader = req.get_header_value("X-Token");
            res.set_content("<html><head><title> Page &amp; A </title></head></html>", "text/html");
        });
        http.Get("/b", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>页面 B</title>", "text/html; charset=utf-8");
        });
        http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        // A page that never finishes until the test lets it go.
        http.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            const auto start = std::chrono::steady_clock::now();
            while (!release && !nimbotest::hangLimitPassed(start))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Server() {
        release = true;
        http.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

// Runs the main loop until the log has `n` entries (the loads finish on
// other threads).
bool waitFor(const Recorder& r, std::size_t n) {
    return RunLoop::main().runUntil([&] { return r.log.size() >= n; }, nimbotest::kHangLimit);
}

} // namespace

TEST(UIWebView, LoadsWithHeadersKeepsHistoryAndAsksBeforeEveryNavigation) {
    Server server;
    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 320, 200));
    auto rec = std::make_shared<Recorder>();
    web->setDelegate(rec);
    NSURLRequest a(server.url("/a"));
    a.headers["X-Token"] = "t1";
    a.headers["X-Bad"] = "x\r\nInjected: 1";
    web->loadRequest(a);
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(waitFor(*rec, 3));
    EXPECT_EQ(server.seenHeader, "t1");
    EXPECT_EQ(web->title(), "Page & A");
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.title"), "Page & A");

    web->loadRequest(NSURLRequest(server.url("/b")));
    ASSERT_TRUE(waitFor(*rec, 6));
    EXPECT_EQ(web->title(), "页面 B");
    EXPECT_TRUE(web->canGoBack());
    web->goBack();
    ASSERT_TRUE(waitFor(*rec, 9));
    EXPECT_EQ(web->title(), "Page & A");
    EXPECT_TRUE(web->canGoForward());

    // A refused navigation changes nothing.
    rec->refuse = {server.url("/b")};
    web->goForward();
    EXPECT_EQ(web->request().url, server.url("/a"));
    EXPECT_TRUE(web->canGoForward());
    EXPECT_EQ(rec->log, (std::vector<std::string>{"should " + server.url("/a"), "start", "finish Page & A",
                                                  "should " + server.url("/b"), "start", "finish 页面 B",
                                                  "should " + server.url("/a") + " (back/forward)", "start",
                                                  "finish Page & A",
                                                  "should " + server.url("/b") + " (back/forward)"}));
}

TEST(UIWebView, RefusesFilesCustomSchemesAndRedirectsOffTheWebAndTimesOut) {
    Server server;
    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 320, 200));
    auto rec = std::make_shared<Recorder>();
    web->setDelegate(rec);
    // The delegate sees custom schemes (a pay return address) and may take them.
    rec->refuse = {"durnelpay:"};
    web->loadRequest(NSURLRequest("durnelpay://result?ok=1"));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"should durnelpay://result?ok=1"}));
    rec->log.clear();
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/x"}) {
        web->loadRequest(NSURLRequest(url));
        EXPECT_EQ(rec->log.back(), "fail") << url;
    }
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(web->canGoBack());

    rec->log.clear();
    web->loadRequest(NSURLRequest(server.url("/to-file")));
    ASSERT_TRUE(waitFor(*rec, 3));
    EXPECT_EQ(rec->log.back(), "fail");

    // A page that never finishes fails at the request's timeout.
    rec->log.clear();
    NSURLRequest hang(server.url("/hang"));
    hang.timeoutSeconds = 0.3;
    web->loadRequest(hang);
    ASSERT_TRUE(waitFor(*rec, 3));
    EXPECT_EQ(rec->log.back(), "fail");

    // Stopping abandons a load without news; a view gone mid-load is no fault.
    rec->log.clear();
    web->loadRequest(NSURLRequest(server.url("/hang")));
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    web->loadRequest(NSURLRequest(server.url("/hang")));
    web.reset();
    server.release = true;
    // The abandoned loads end on threads of their own and nothing tells when;
    // a moment lets such an end arrive, and none may be reported.
    RunLoop::main().runFor(Millis(100));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"should " + server.url("/hang"), "start",
                                                  "should " + server.url("/hang"), "start"}));
}

TEST(UIWebView, ShowsThePageTitle) {
    EXPECT_EQ(UIWebView::titleOf("<TITLE>\n  a\t b </TITLE>"), "a b");
    EXPECT_EQ(UIWebView::titleOf("<title>unterminated"), "");
    EXPECT_EQ(UIWebView::titleOf(""), "");
    UITestDriver driver;
    ShownWindow w;
    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 320, 200));
    w.view().addSubview(web);
    web->loadHTMLString("<title>充值结果</title>", "https://pay.example/");
    EXPECT_NE(driver.findByText("充值结果"), nullptr);
    UIRenderer r(w.window);
    r.render(1);
    EXPECT_GT(inkIn(r, 0, 40, 320, 100), 100);
}

namespace {

// An engine whose pages never answer (as a browser engine waiting on an
// address nothing serves).
struct SilentEngine : UIWebViewEngine {
    bool start(const NSURLRequest&, Events) override { return true; }
    void startHTML(const std::string&, const std::string&, Events) override {}
    void stop() override {}
    void resize(int, int) override {}
    bool draw(cairo_t*, const CGRect&) override { return false; }
};

} // namespace

// A page that cannot be had is shown as an error in words, in place of a
// page or an endless wait, with or without an engine.
TEST(UIWebView, AFailedLoadShowsWhyItFailed) {
    // The network library's and the web engine's reasons, in the player's words.
    const std::pair<const char*, const char*> reasons[] = {
        {"Timeout was reached", "页面响应超时，请稍后再试"},
        {"Couldn't resolve host name", "无法连接到服务器，请检查网络后再试"},
        {"Couldn't connect to server", "无法连接到服务器，请检查网络后再试"},
        {"Error resolving \"webchat.example\": Name or service not known",
         "无法连接到服务器，请检查网络后再试"},
        {"the page is too large", "页面过大，无法显示"},
        {"unsupported URL: ftp://x", "不支持打开这个地址"},
        {"Load request cancelled", "页面加载失败，请稍后再试"},
    };
    for (const auto& [reason, words] : reasons)
        EXPECT_EQ(UIWebView::describeError(reason), words) << reason;

    Server server;
    UITestDriver driver;
    ShownWindow w;
    auto web = std::make_shared<UIWebView>(CGRect(0, 0, 320, 200));
    w.view().addSubview(web);
    auto rec = std::make_shared<Recorder>();
    web->setDelegate(rec);
    NSURLRequest hang(server.url("/hang"));
    hang.timeoutSeconds = 0.3;
    web->loadRequest(hang);
    ASSERT_TRUE(waitFor(*rec, 3));
    EXPECT_EQ(rec->log.back(), "fail");
    EXPECT_FALSE(web->loadError().empty());
    EXPECT_NE(driver.findByText("页面加载失败：页面响应超时，请稍后再试"), nullptr)
        << web->displayedText() << " for " << web->loadError();
    UIRenderer r(w.window);
    r.render(1);
    EXPECT_GT(inkIn(r, 0, 40, 320, 100), 100) << "the error is drawn";
    // A page that then loads shows itself, not the old error.
    web->loadHTMLString("<title>好了</title>", "https://pay.example/");
    EXPECT_TRUE(web->loadError().empty());
    EXPECT_NE(driver.findByText("好了"), nullptr);
    server.release = true;

    // An engine that never answers: the request's timeout ends the load.
    UIWebView::setEngineFactory([] { return std::make_unique<SilentEngine>(); });
    auto silent = std::make_shared<UIWebView>(CGRect(0, 0, 320, 200));
    w.view().addSubview(silent);
    auto rec2 = std::make_shared<Recorder>();
    silent->setDelegate(rec2);
    NSURLRequest request(server.url("/never"));
    request.timeoutSeconds = 0.2;
    silent->loadRequest(request);
    EXPECT_TRUE(silent->isLoading());
    // The test driver runs the main loop's clock: past the timeout.
    driver.advance(0.3);
    ASSERT_TRUE(waitFor(*rec2, 3));
    UIWebView::setEngineFactory(nullptr);
    EXPECT_EQ(rec2->log.back(), "fail");
    EXPECT_FALSE(silent->isLoading());
    EXPECT_EQ(silent->displayedText(), "页面加载失败：页面响应超时，请稍后再试");
}
