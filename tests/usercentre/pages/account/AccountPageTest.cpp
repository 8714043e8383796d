/*
 * Tests the account page alone, as the root of a navigation controller with no tab bar round it.
 * open() sets the server's reply, presents the page and waits until it is filled; the tests then
 * call the page's methods or tap its views and look at labels, stored settings, toasts, the
 * pasteboard, opened addresses and the navigation stack. The page loads each time it appears, so a
 * new reply has to be set before the step that brings it back. The stored settings and the
 * floating button are shared state that several steps here change on purpose.
 */
#include "usercentre/pages/PagesTest.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"
#include "usercentre/core/login/DNLoginPanes.h"
#include "usercentre/core/login/DNRealNameForms.h"
#include "usercentre/core/login/DNSuForgetView.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/pages/account/DNSuBangView.h"
#include "usercentre/pages/account/DNSuBillVC.h"
#include "usercentre/pages/account/DNSuOrderVC.h"
#include "usercentre/pages/account/DNSuSubNameVC.h"
#include "usercentre/pages/account/DNSuUserVC.h"
#include "usercentre/pages/account/DNUserMsgVC.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

// Holds the page and its navigation controller as shared pointers, so both can still be inspected
// after the page is closed. A second open() replaces them with new ones.
class AccountPage : public pagestest::PagesTest {
protected:
    std::shared_ptr<DNSuUserVC> page;
    std::shared_ptr<DNNavigationController> nav;
    // Counts calls of the page's logoutBlock, the only effect of a logout that this fixture
    // records.
    int logouts = 0;

    // The request count runs over the whole test, so at a second opening it is already met; the
    // wait for the new page's empty name label is what then holds until its reply is shown. A
    // failed assertion in here leaves only this method, not the calling test.
    void open(const json& reply = accountReply()) {
        server->reply(DNApi::kUserHome, reply);
        page = std::make_shared<DNSuUserVC>();
        page->logoutBlock = [this] { ++logouts; };
        nav = DNNavigationController::withRoot(page);
        ASSERT_TRUE(root->presentViewController(nav, false));
        ui->settle();
        waitRequestsTo(DNApi::kUserHome, 1);
        waitUntil([&] { return !page->nameL->text().empty(); });
    }
    // Pushes the sub-account page and comes back.
    void pushAndPop() {
        page->goToSubNameVC();
        ui->advance(1);
        // Uncovering the account page makes it appear again, and that starts its reload.
        nav->popViewController(false);
        ui->advance(1);
    }
    // Sends the touch event straight to the button without a hit test, so the button need not be
    // scrolled into view.
    void tapControl(const std::shared_ptr<UIButton>& b) {
        b->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ui->settle();
    }
};

TEST_F(AccountPage, ShowsTheAccountSendsItsKeysAndReloadsOnEveryAppear) {
    open(accountReply({{"weidu", "3"}}));
    const auto request = server->last(DNApi::kUserHome);
    EXPECT_EQ(request.params["username"], "player1");
    EXPECT_EQ(request.params["appid"], "1001");
    EXPECT_EQ(request.params["gid"], "88");
    // Compared with a number: the sub-account id was stored as JSON 42 and must not turn into text
    // on the way.
    EXPECT_EQ(request.params["xiaohao_id"], 42);
    EXPECT_EQ(request.params["cpsId"], "77");

    EXPECT_EQ(text(page->nickL), "阿星");
    EXPECT_EQ(text(page->nameL), "账号：player1");
    EXPECT_EQ(text(page->xiaohao_nickL), "小号名：小号一");
    EXPECT_EQ(text(page->ptbL), "12");
    EXPECT_EQ(text(page->djqL), "30.5");
    EXPECT_EQ(text(page->xinL), "7");
    // Money and count arrive as the bare strings "5" and "3"; the currency sign and the words
    // round the count are added by the page.
    EXPECT_EQ(text(page->couponMoneyL), "￥5");
    EXPECT_EQ(text(page->couponNumL), "共3张");
    EXPECT_EQ(text(page->versionL), "4");
    EXPECT_FALSE(page->msgNumL->isHidden());
    EXPECT_EQ(text(page->msgNumL), "3");
    EXPECT_EQ(text(page->mobileTitleL), "手机绑定");
    EXPECT_EQ(text(page->mobileL), "去绑定");
    EXPECT_EQ(text(page->rzL), "未认证");
    // With no vippic the badge is hidden and payPicLeft is 5. Once the second reply names a
    // picture, the badge shows and the value becomes 60, making room for it.
    EXPECT_TRUE(page->vipPic->isHidden());
    EXPECT_EQ(page->payPicLeft, 5);
    EXPECT_TRUE(ui->navigationTitles().size() == 1);
    EXPECT_TRUE(nav->isNavigationBarHidden());

    // Back from a pushed page, the balances come again from the server.
    server->reply(DNApi::kUserHome,
                  accountReply({{"money", "99"}, {"vippic", "http://127.0.0.1:1/vip.png"}}));
    pushAndPop();
    // Two in total: one from open() and one from the page coming back.
    waitRequestsTo(DNApi::kUserHome, 2);
    waitUntil([&] { return text(page->ptbL) == "99"; });
    EXPECT_FALSE(page->vipPic->isHidden());
    EXPECT_EQ(page->payPicLeft, 60);
}

TEST_F(AccountPage, OddRepliesAreShownSafelyAndRefusalsKeepWhatWasShown) {
    open();
    // One reply and what the page must show for it. msgCount is compared only when the badge is
    // visible.
    struct Case {
        const char* name;
        json reply;
        std::string nick, ptb, msgCount, toast;
        bool msgHidden;
    };
    const std::string longName(300, 'n');
    const std::vector<Case> cases = {
        {"empty nickname", accountReply({{"nicename", ""}, {"weidu", 0}}), "昵称", "12", "", "", true},
        {"numbers for texts", accountReply({{"nicename", 5}, {"money", 12.5}, {"weidu", 2}}), "5", "12.5",
         "2", "", false},
        {"mistyped members",
         accountReply({{"nicename", json::array()}, {"money", json::object()}, {"weidu", "abc"}}), "昵称", "",
         "", "", true},
        {"long name and emoji", accountReply({{"nicename", longName + "😀"}}), longName + "😀", "12", "", "",
         true},
        {"no uinfo", json{{"a", 1}, {"c", json::object()}}, "昵称", "", "", "", true},
        {"c not an object", json{{"a", "1"}, {"c", "x"}}, "昵称", "", "", "", true},
    };
    // The cases run on one page without clearing it, so each must also wipe what the case before
    // left. After the balance "12.5", for example, the mistyped reply has to turn it into empty
    // text, not leave the old number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(DNApi::kUserHome, c.reply);
        // Taken anew for each case, so the wait is for this load and not for an earlier one.
        const auto before = requestsTo(DNApi::kUserHome);
        page->loadData();
        waitRequestsTo(DNApi::kUserHome, before + 1);
        EXPECT_EQ(text(page->nickL), c.nick);
        EXPECT_EQ(text(page->ptbL), c.ptb);
        EXPECT_EQ(page->msgNumL->isHidden(), c.msgHidden);
        if (!c.msgHidden)
            EXPECT_EQ(text(page->msgNumL), c.msgCount);
    }

    // A refusal and a lost server show a toast and leave the page as it was.
    server->reply(DNApi::kUserHome, accountReply({{"money", "12"}}));
    // The last cases left the balance empty, so a good reply puts "12" back first; without it, an
    // unchanged page could not be told from a cleared one.
    const auto before = requestsTo(DNApi::kUserHome);
    page->loadData();
    waitRequestsTo(DNApi::kUserHome, before + 1);
    server->reply(DNApi::kUserHome, json{{"a", 0}, {"b", "账号异常"}});
    page->loadData();
    // A refusal changes no label, so the toast is the sign that the reply has been handled.
    waitUntil([&] { return hasToast("账号异常"); });
    EXPECT_EQ(text(page->ptbL), "12");
    useUnreachableServer();
    page->loadData();
    // Its text differs from the refusal's, so the earlier toast cannot satisfy this wait even if
    // it is still on screen.
    waitUntil([&] { return hasToast("服务器错误"); });
    EXPECT_EQ(text(page->ptbL), "12");
}

TEST_F(AccountPage, SwitchesFollowTheStoredSettingsAndTheFloatingButtonSwitchShowsItsRealState) {
    open();
    // The switch is the reverse of the stored flag: selected means isNotAutoLogin() is false. Two
    // taps bring both back to where they began.
    EXPECT_TRUE(page->autoLoginBtn->isSelected());
    tapControl(page->autoLoginBtn);
    EXPECT_FALSE(page->autoLoginBtn->isSelected());
    EXPECT_TRUE(share().isNotAutoLogin());
    tapControl(page->autoLoginBtn);
    EXPECT_FALSE(share().isNotAutoLogin());

    // Cancelling keeps the button.
    EXPECT_TRUE(page->suspendStatusBtn->isSelected());
    // Switching off only asks at first; the setting changes on confirmation, not on the tap.
    tapControl(page->suspendStatusBtn);
    ASSERT_TRUE(ui->currentAlert());
    EXPECT_EQ(ui->currentAlert()->title(), "温馨提示");
    EXPECT_EQ(ui->currentAlert()->message(), "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗");
    // Shown side by side, the cancel action on the left.
    EXPECT_EQ(ui->alertActionTitles(), (std::vector<std::string>{"取消", "确定"}));
    // Checks the style as well as the order, since the titles alone would not show which action is
    // the cancelling one.
    EXPECT_EQ(ui->currentAlert()->actions()[0]->style(), UIAlertActionStyle::Cancel);
    ASSERT_TRUE(ui->tapAlertAction("取消"));
    ui->advance(1);
    EXPECT_TRUE(page->suspendStatusBtn->isSelected());
    EXPECT_FALSE(share().isHideSuspend());

    // Confirming hides it, and the switch says so.
    tapControl(page->suspendStatusBtn);
    // The same question as before, this time confirmed, so the stored flag and the switch must
    // change together.
    ASSERT_TRUE(ui->tapAlertAction("确定"));
    ui->advance(1);
    EXPECT_TRUE(share().isHideSuspend());
    EXPECT_FALSE(page->suspendStatusBtn->isSelected());
    // Switching it on again brings the button back; the switch never shows
    // "on" over a hidden button.
    tapControl(page->suspendStatusBtn);
    // Switching on takes effect at once, with no question; the last check makes sure no alert is
    // left.
    EXPECT_FALSE(share().isHideSuspend());
    EXPECT_TRUE(page->suspendStatusBtn->isSelected());
    EXPECT_FALSE(ui->currentAlert());
}

TEST_F(AccountPage, LeavingWithTheButtonSwitchedOffKeepsTheFloatingButtonHidden) {
    auto button = HVNHelperBtn::shared();
    // No tab bar opens the page here, so the button is hidden by hand. Without this the test could
    // not tell whether leaving the page kept it hidden or brought it back.
    button->setHidden(true);
    open();
    tapControl(page->suspendStatusBtn);
    ASSERT_TRUE(ui->tapAlertAction("确定"));
    ui->advance(1);
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_TRUE(button->isHidden());

    // Second half: the same way out with the setting allowing the button, which must now come
    // back.
    share().setIsHideSuspend(false);
    open();
    page->goBack();
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_FALSE(button->isHidden());
}

TEST_F(AccountPage, CopiesTheAccountAndLogsOut) {
    open();
    page->doCopy();
    // Two lines: the account as its label shows it, with the prefix, then the bare sub-account
    // name.
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "账号：player1\n小号一");
    // The toast is not there at once but follows within a tenth of a second.
    EXPECT_FALSE(hasToast("账号复制成功"));
    ui->advance(0.1);
    EXPECT_TRUE(hasToast("账号复制成功"));
    // Scrolls far enough down for the logout button to be hit, since this test taps by position.
    // The offset is 861 less the visible height, so a view 600 high would scroll to 261.
    page->scrollView->setContentOffset({0, 812 - page->scrollView->bounds().size.height + 49});
    ui->settle();
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("user_logout")));
    EXPECT_EQ(logouts, 1);
}

TEST_F(AccountPage, BottomButtonsOpenTheBoxTheChatAndTheBookings) {
    open();
    // With no box address stored the tap does nothing, and the same tap works once the address is
    // set.
    page->goToOtherVC(DNSuUserVC::kBoxTag);
    EXPECT_TRUE(ui->openedURLs().empty());
    share().setIosWapBoxUrl(std::string("https://box.example/wap"));
    page->goToOtherVC(DNSuUserVC::kBoxTag);
    ASSERT_EQ(ui->openedURLs().size(), 1u);
    EXPECT_EQ(ui->openedURLs()[0], "https://box.example/wap");
    // The box opens outside the app, so no page is pushed.
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    page->goToOtherVC(DNSuUserVC::kServiceTag);
    ui->advance(1);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* chat = dynamic_cast<DNSuWebVC*>(nav->topViewController().get());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->name, "智能客服");
    EXPECT_TRUE(chat->isShowSuperVc);
    // Only the fixed parts of the address are checked.
    EXPECT_NE(chat->url.find("webchatbot/h5chat.html?sysNum="), std::string::npos);
    EXPECT_NE(chat->url.find("&lang=zh_CN"), std::string::npos);
    // Each page is popped before the next is opened, so the stack count of 2 means the same every
    // time.
    nav->popViewController(false);
    ui->advance(1);

    page->goToOtherVC(DNSuUserVC::kOrderTag);
    ui->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(dynamic_cast<DNSuOrderVC*>(nav->topViewController().get()));
    // The bookings page needs the navigation bar that the account page hides, so the bar has to
    // appear on the way in and go again on the way back.
    EXPECT_FALSE(nav->isNavigationBarHidden());
    nav->popViewController(false);
    ui->advance(1);
    EXPECT_TRUE(nav->isNavigationBarHidden());

    // The title badge explains the titles; each balance opens its bills.
    ASSERT_TRUE(ui->tap(page->payPic.get()));
    ui->advance(1);
    auto* titles = dynamic_cast<DNSuWebVC*>(nav->topViewController().get());
    ASSERT_TRUE(titles);
    EXPECT_EQ(titles->name, "用户头衔等级说明");
    EXPECT_EQ(titles->url, DNApi::apiBase() + "Agreement/tx");
    nav->popViewController(false);
    ui->advance(1);
    // The two flags tell three kinds of bill apart: one cell sets isPtb, another isStars, and the
    // user_djq_cell leaves both false.
    struct Bill {
        const char* cell;
        bool ptb, stars;
    };
    for (const Bill b : {Bill{"user_ptb_cell", true, false}, Bill{"user_djq_cell", false, false},
                         Bill{"user_xb_cell", false, true}}) {
        SCOPED_TRACE(b.cell);
        ASSERT_TRUE(ui->tap(ui->findByAccessibilityId(b.cell)));
        ui->advance(1);
        auto* bill = dynamic_cast<DNSuBillVC*>(nav->topViewController().get());
        ASSERT_TRUE(bill);
        EXPECT_EQ(bill->isPtb, b.ptb);
        EXPECT_EQ(bill->isStars, b.stars);
        nav->popViewController(false);
        ui->advance(1);
    }
}

// The messages opened and left at once, the bookings opened while the way
// back is still under way, with the messages' opening ending between the
// two, as a slow machine orders them: the bookings still come with their
// bar and its "我的预约" button, and the account page hides it again.
TEST_F(AccountPage, TheBookingsKeepTheirBarWhenOpenedWhileTheWayBackIsUnderWay) {
    open();
    // The test needs transitions that take time; without animation the first opening would be over
    // before the way back begins.
    UIView::setAnimationsEnabled(true);
    page->goToOtherVC(DNSuUserVC::kMsgTag);
    ui->advance(0.1);
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
    // Now 0.35 seconds after the messages were opened. The check below makes sure the account page
    // is already on top when the bookings are pushed.
    ui->advance(0.25);
    ASSERT_EQ(nav->topViewController(), page);
    page->goToOtherVC(DNSuUserVC::kOrderTag);
    ui->advance(1);
    ASSERT_TRUE(dynamic_cast<DNSuOrderVC*>(nav->topViewController().get()));
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // A bar that is not hidden could still be empty or covered, so its button and title are
    // checked as well.
    EXPECT_TRUE(ui->isVisible(ui->findByText("我的预约")));
    EXPECT_TRUE(ui->isVisible(ui->findByText("游戏预约")));
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
    ui->advance(1);
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

TEST_F(AccountPage, ResetNeedsABoundPhoneAndRealNameOpensOnlyWhenUnverified) {
    open();
    page->showForgetView();
    EXPECT_TRUE(hasToast("请先绑定手机号"));
    // A refused reset must not even create the form.
    EXPECT_FALSE(page->forgetView);
    // Whatever the phone row shows, the bound state decides.
    page->mobileL->setText("13800000000");
    // The label now reads like a bound number, yet the reset is still refused, because the text is
    // not consulted.
    page->showForgetView();
    EXPECT_FALSE(page->forgetView);
    // Sets the bound state directly, without going through the binding form.
    page->setIsBang(true);
    page->showForgetView();
    ASSERT_TRUE(page->forgetView);
    EXPECT_TRUE(page->forgetView->isShowCover);
    EXPECT_TRUE(ui->isVisible(page->forgetView.get()));
    // The form lies inside the cover, so closing it must take the cover off the screen too, as the
    // check after doClose() confirms.
    EXPECT_EQ(page->forgetView->superview(), page->coverView.get());
    page->forgetView->doClose();
    ui->settle();
    EXPECT_FALSE(page->coverView->superview());

    // The real-name pane: verified on the server's word, then never again.
    server->reply("login/idcheck", {{"z", 1}, {"b", "ok"}});
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("user_rz_row")));
    ASSERT_TRUE(page->rzView);
    EXPECT_TRUE(ui->isVisible(page->rzView.get()));
    page->goToDetailWebVc();
    ASSERT_TRUE(page->webView);
    EXPECT_EQ(page->webView->name(), "防沉迷系统详情");
    EXPECT_EQ(page->webView->url(), DNApi::apiBase() + "Agreement/Information2");
    // The details lie on top of the real-name pane and are not pushed as a page, so the pane stays
    // in place beneath them.
    EXPECT_EQ(page->webView->superview(), page->rzView.get());
    page->webView->removeFromSuperview();
    // The callback is run by hand, in place of filling in the form, and is checked first because
    // calling an empty function would throw.
    ASSERT_TRUE(page->rzView->rzBlock);
    page->rzView->rzBlock();
    EXPECT_TRUE(hasToast("认证成功"));
    EXPECT_EQ(text(page->rzL), "已认证");
    // Closed first, so that a cover seen after goToRz() could only come from a pane opened again.
    page->rzView->doClose();
    ui->settle();
    page->goToRz();
    EXPECT_FALSE(page->coverView->superview());
}

} // namespace
