// The web-pay page pushed as the pay centre pushes it: its pay page lies
// below the navigation bar, where the player sees it whole.
#include "usercentre/core/ui/ScreenTest.h"

#include "usercentre/core/pay/DNWebPayVC.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class WebPayPage : public uitest::ScreenTest {};

TEST_F(WebPayPage, ThePayPageStartsBelowTheNavigationBarAndFillsTheRest) {
    uctest::CannedReply page;
    page.body = "<html><head><title>微信收银台</title></head><body><h1>微信支付</h1></body></html>";
    page.contentType = "text/html";
    // Sent as it stands; reply() would encode the body, and a web view needs plain HTML.
    server->replyRaw("paypage", page);
    auto nav = DNBaseNav::withRoot(std::make_shared<DNBaseVC>());
    ASSERT_TRUE(root->presentViewController(nav, false));
    auto web = std::make_shared<DNWebPayVC>();
    web->url = server->apiBase() + "paypage";
    web->isGFWXH5 = true;
    web->navigationItem().setTitle("微信支付");
    nav->pushViewController(web, false);
    ui->advance(1);
    waitUntil([&] { return !web->webView()->isLoading(); });
    // With the bar hidden, the comparison with its lower edge would say nothing about the layout.
    ASSERT_FALSE(nav->isNavigationBarHidden());
    const auto& bar = nav->navigationBar();
    // Each view's bounds are in its own coordinates, so both are converted to the window's, which
    // a null target stands for. If the bar ends at 64, the page has to start at 64 and reach down
    // to the window's full height.
    const CGRect barInWindow = bar.convertRectToView(bar.bounds(), nullptr);
    const CGRect pageInWindow = web->webView()->convertRectToView(web->webView()->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(pageInWindow.minY(), barInWindow.maxY());
    EXPECT_DOUBLE_EQ(pageInWindow.maxY(), window->bounds().height());
    EXPECT_DOUBLE_EQ(pageInWindow.width(), window->bounds().width());
    EXPECT_TRUE(ui->isVisible(web->webView().get()));
}

} // namespace
