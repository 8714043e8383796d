// Web views shown by WebKit in an X11 run (a private Xvfb server): pages
// load with their headers, the delegate decides the page's own navigations,
// and the page's picture is drawn into the view.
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

} // namespace

TEST(UIWebKitEngine, LoadsPagesDecidesTheirNavigationsAndDrawsThem) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start("640x480x24"), "Xvfb");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(installWebKitEngine());
    // As in the application, the game's script context exists before the
    // first web view and lives as long as the program: pages must load all
    // the same. (It is never released: the library's teardown of a context
    // runs through the sanitized program's own shared_ptr code, which the
    // undefined-behaviour checks take for a wrong type.)
    static JSGlobalContextRef gameContext = JSGlobalContextCreate(nullptr);
    (void)gameContext;

    httplib::Server http;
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
    const int port = http.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { http.listen_after_bind(); });
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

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

    http.stop();
    thread.join();
}
