/*
 * Exercises the in-app web page against the loopback server: which addresses it loads or hands
 * outside, how back moves through page history and then out of the page, and how a failed load is
 * shown and retried. The fixture serves three small pages with different titles, and the tests
 * wait for a title to know which page has arrived. Most steps therefore run as load, wait for the
 * title, then check the navigation or the web view. The address rules are tested alone, without a
 * window or server.
 */
#include "ScreenTest.h"

#include "platform/uikit/UIApplication.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace platform;

namespace {

class WebPage : public uitest::ScreenTest {
protected:
    // The base set-up comes first because it provides the server used here. The list of opened
    // addresses belongs to the shared application object, so it is emptied before and after each
    // test to keep one test's links out of the next.
    void SetUp() override {
        uitest::ScreenTest::SetUp();
        UIApplication::sharedApplication().clearOpenedURLs();
        for (int i = 1; i <= 3; ++i) {
            uctest::CannedReply page;
            page.body = "<html><head><title>页面" + std::to_string(i) + "</title></head><body>" +
                        "<a href=\"durnel://rw\">任务</a></body></html>";
            page.contentType = "text/html";
            server->replyRaw("page" + std::to_string(i), page);
        }
    }
    void TearDown() override {
        UIApplication::sharedApplication().clearOpenedURLs();
        uitest::ScreenTest::TearDown();
    }
    // Has to give the same path as the replies registered in SetUp, so only 1 to 3 lead to a page.
    std::string url(int i) { return server->apiBase() + "page" + std::to_string(i); }
    // Sets the fields before the page is presented or pushed, so they are in place when its view
    // loads. Pass true for a page pushed above another and false for the root of a navigation.
    std::shared_ptr<DNSuWebVC> makePage(int i, bool pushed) {
        auto page = std::make_shared<DNSuWebVC>();
        page->name = "任务";
        page->url = url(i);
        page->isShowSuperVc = pushed;
        return page;
    }
    // The web view may not exist yet, hence the null check. A finished load alone is not enough,
    // as the previous page may still be the one shown; the title tells them apart.
    void waitTitle(DNSuWebVC& page, const std::string& title) {
        waitUntil([&] {
            return page.webView() && !page.webView()->isLoading() && page.webView()->title() == title;
        });
    }
};

TEST(WebPageRules, TaskLinkMatchesSchemeAndHostAndOnlyWebAndSdkSchemesLoad) {
    struct Case {
        const char* url;
        bool task, allowed;
    };
    const Case cases[] = {
        {"durnel://rw", true, true},          {"DURNEL://RW/list?id=3", true, true},
        {"durnel://rwx", false, true},        {"https://example.com/?next=durnel://rw", false, true},
        {"http://durnel://rw", false, true},  {"durnelalipayscheme88://safepay?x=1", false, true},
        {"file:///etc/passwd", false, false}, {"javascript:alert(1)", false, false},
        {"weixin://pay", false, false},       {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DNSuWebVC::isBoxTaskURL(c.url), c.task) << c.url;
        EXPECT_EQ(DNSuWebVC::isAllowedURL(c.url), c.allowed) << c.url;
    }
}

TEST_F(WebPage, BackWalksThePageHistoryBeforeLeavingThePage) {
    auto nav = DNNavigationController::withRoot(std::make_shared<DNBaseVC>());
    ASSERT_TRUE(root->presentViewController(nav, false));
    auto page = makePage(1, true);
    nav->pushViewController(page, false);
    ui->advance(1);
    waitTitle(*page, "页面1");
    // The bar shows the name given to the page, not the title of the loaded document.
    EXPECT_EQ(page->navigationItem().title(), "任务");
    // The web view fills what the navigation bar leaves of the page: the
    // page's top is not hidden under the bar.
    const CGRect b = page->view()->bounds(), web = page->webView()->frame();
    EXPECT_EQ(web.minY(), nav->navigationBar().frame().maxY());
    EXPECT_GT(web.minY(), 0);
    EXPECT_EQ(web.maxY(), b.maxY());
    EXPECT_EQ(web.width(), b.width());
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("web-page.png")));
    // Two links followed inside the page.
    page->webView()->loadRequest(NSURLRequest(url(2)));
    waitTitle(*page, "页面2");
    page->webView()->loadRequest(NSURLRequest(url(3)));
    waitTitle(*page, "页面3");
    // History is now 1, 2, 3. Two taps walk back to 2 and then 1 with the page still on the
    // navigation; only the third, with no history left, pops it.
    ASSERT_TRUE(ui->tap(page->backBtn().get()));
    waitTitle(*page, "页面2");
    ASSERT_TRUE(ui->tap(page->backBtn().get()));
    waitTitle(*page, "页面1");
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    ASSERT_TRUE(ui->tap(page->backBtn().get()));
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(WebPage, TaskLinkOpensTheBoxAppAddressAndTheTaskPageStays) {
    share().setIosWapBoxUrl(std::string("https://box.example/wap?ag=77"));
    auto nav = DNNavigationController::withRoot(makePage(1, false));
    ASSERT_TRUE(root->presentViewController(nav, false));
    auto page = std::static_pointer_cast<DNSuWebVC>(nav->viewControllers()[0]);
    waitTitle(*page, "页面1");
    // Neither load should replace the page. The task link opens the address configured above
    // instead of its own, and the file address opens nothing, so exactly one entry is expected.
    page->webView()->loadRequest(NSURLRequest("durnel://rw?task=7"));
    page->webView()->loadRequest(NSURLRequest("file:///etc/passwd"));
    settle();
    ui->settle();
    EXPECT_EQ(ui->openedURLs(), (std::vector<std::string>{"https://box.example/wap?ag=77"}));
    EXPECT_EQ(page->webView()->title(), "页面1");
    // The request and the history are checked as well as the title: a refused load must leave no
    // entry that back could return to.
    EXPECT_EQ(page->webView()->request().url, url(1));
    EXPECT_FALSE(page->webView()->canGoBack());
}

TEST_F(WebPage, RootPageBackClosesTheUserCentreAndBringsBackTheButtonUnlessSwitchedOff) {
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "shown");
        share().setIsHideSuspend(switchedOff);
        // The button is hidden beforehand, so if it is visible at the end, closing the page must
        // have brought it back.
        HVNHelperBtn::hide();
        auto nav = DNNavigationController::withRoot(makePage(1, false));
        ASSERT_TRUE(root->presentViewController(nav, false));
        auto page = std::static_pointer_cast<DNSuWebVC>(nav->viewControllers()[0]);
        waitTitle(*page, "页面1");
        page->goBack();
        ui->advance(1);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_EQ(HVNHelperBtn::shared()->isHidden(), switchedOff);
    }
}

TEST_F(WebPage, APageThatFailsToLoadShowsAToastAndItsErrorLoadsAgainOnRetryAndStaysUsable) {
    // A port taken but not listening refuses connections until it listens.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one; getsockname then reads it back for
    // the page's address.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto nav = DNNavigationController::withRoot(std::make_shared<DNBaseVC>());
    ASSERT_TRUE(root->presentViewController(nav, false));
    auto page = makePage(1, true);
    page->url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/gone";
    // Asks for the extra bar item, which is checked at the end: it must still be there after a
    // failure and a retry.
    page->isShowMore = true;
    nav->pushViewController(page, false);
    ui->advance(1);
    waitUntil([&] { return ui->findByText("加载失败") != nullptr; });
    EXPECT_NE(allLogs().find("加载失败"), std::string::npos);
    EXPECT_NE(allLogs().find("开始加载"), std::string::npos);
    // The page says why, and offers to load it again.
    EXPECT_EQ(page->webView()->displayedText().rfind("页面加载失败：", 0), 0u);
    ASSERT_FALSE(page->retryBtn()->isHidden());
    EXPECT_EQ(ui->findByAccessibilityId("dn_web_retry"), page->retryBtn().get());
    ui->advance(1);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("web-page-failed.png")));

    // Once the server is there, the retry shows the page.
    ASSERT_EQ(::listen(fd, 4), 0);
    // accept blocks, so it runs on its own thread while the main loop drives the page. Listening
    // has already begun, so a connection made before accept is reached waits in the queue. The
    // local name hides the fixture's server.
    std::thread server([fd] {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0)
            return;
        char request[4096];
        [[maybe_unused]] auto n = ::recv(client, request, sizeof request, 0);
        const std::string body = "<title>回来了</title>";
        // The length is counted in bytes, not characters: 7 and 8 for the tags and 9 for three
        // Chinese characters in UTF-8 make 24.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Connection: close\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        [[maybe_unused]] auto m = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
    });
    ASSERT_TRUE(ui->tap(page->retryBtn().get()));
    waitTitle(*page, "回来了");
    // The thread uses the listening socket, so it is joined before that socket is closed.
    server.join();
    ::close(fd);
    EXPECT_TRUE(page->retryBtn()->isHidden());
    // The reply has a title and no body text, and the title is what the view gives as its text;
    // the error message must be gone.
    EXPECT_EQ(page->webView()->displayedText(), "回来了");

    ASSERT_TRUE(page->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(ui->tap(page->backBtn().get()));
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

} // namespace
