/*
 * Checks the strategy tab inside a tab bar as the player meets it: an article list and the
 * comments page side by side in a scroll view, with a strip of two buttons to move between them.
 * Each test sets the article answer, calls open() to build and present the whole tab bar, and then
 * reaches the two pages as children of the strategy page. The comments answer is set for all tests
 * beforehand, because that page asks for its data only when first shown. Some tests also compare
 * positions in the window or drawn pixels, so screen updates must have settled before they
 * measure.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIRenderer.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/pages/strategy/DNPingVC.h"
#include "usercentre/pages/strategy/DNSuStrategyVC.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;
using nlohmann::json;

namespace {

constexpr const char* kGonglue = "Sdkdetail/gonglue";
constexpr const char* kComments = "Sdkcomments/get";

// Meant for i from 1 to 9, since the day is written as a fixed zero and the number. The same
// number ends the link, which tells which article was opened.
json article(int i) {
    return {{"post_title", "新手攻略第" + std::to_string(i) + "期"},
            {"post_date", "2026-12-0" + std::to_string(i)},
            {"pic1", ""},
            {"openurl", "http://127.0.0.1:9/article/" + std::to_string(i)}};
}

// The list and page numbers stand at the top level with no status field, unlike the comments,
// which are wrapped in "c". Numbering starts at 1 for each page, so a second page repeats the
// titles of the first.
json articles(int n, int now = 1, int total = 1) {
    json list = json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(article(i));
    return {{"lists", list}, {"now_page", now}, {"total_page", total}};
}

class StrategyPage : public uitest::ScreenTest {
protected:
    std::shared_ptr<UITabBarController> tabs;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<DNSuStrategyVC> strategy;

    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        share().setChanelid(std::string("77"));
        // An empty but accepted page of comments, so that moving to the comments works in tests
        // that are not about them. A test that needs rows sets its own answer over this one.
        replyJSON(
            kComments,
            {{"a", 1}, {"b", "ok"}, {"c", {{"lists", json::array()}, {"now_page", 1}, {"total_page", 1}}}});
    }
    // Counts from the start of the test, so a value that stays the same across steps shows that
    // nothing was loaded again.
    std::size_t count(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // The article answer must be set before this call, as the list loads when the tab is
    // presented. Each call builds new controllers, so what an earlier call left on the screen has
    // to be closed first.
    void open() {
        strategy = std::make_shared<DNSuStrategyVC>();
        nav = std::make_shared<UINavigationController>();
        nav->setViewControllers({strategy}, false);
        nav->tabBarItem().title = "攻略";
        tabs = std::make_shared<UITabBarController>();
        std::vector<std::shared_ptr<UIViewController>> pages;
        for (const char* title : {"我的", "福利", "任务", "", "客服"}) {
            // The empty title marks the place of the strategy tab, whose real title was set on nav
            // above. It falls at index 3, the one selected below.
            if (!*title) {
                pages.push_back(nav);
                continue;
            }
            auto p = std::make_shared<UIViewController>();
            p->tabBarItem().title = title;
            pages.push_back(p);
        }
        tabs->setViewControllers(pages);
        tabs->setSelectedIndex(3);
        ASSERT_TRUE(root->presentViewController(tabs, false));
        ui->settle();
    }
    // Relies on the order of the children, articles first and comments second. The cast is not
    // checked at run time, so a change of that order has to be made in both accessors.
    DNStrategyVC& list() {
        return *std::static_pointer_cast<DNStrategyVC>(strategy->childViewControllers()[0]);
    }
    DNPingVC& comments() { return *std::static_pointer_cast<DNPingVC>(strategy->childViewControllers()[1]); }
    // The strip's buttons carry the tags 10 and 11, found by adding the index to 10. Gives null
    // when no view has the tag or the view is no button.
    UIButton* tab(int i) {
        for (const auto& v : strategy->topView()->subviews())
            if (v->tag() == 10 + i)
                return dynamic_cast<UIButton*>(v.get());
        return nullptr;
    }
};

TEST_F(StrategyPage, ArticlesLoadOnceAndOpenInTheWebPage) {
    replyJSON(kGonglue, articles(2));
    open();
    waitUntil([&] { return list().posts.size() == 2; });
    const auto req = server->last(kGonglue);
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"username", "player1"}, {"cpsId", "77"}, {"type", "ios"}, {"pagecode", "1"}})
        EXPECT_EQ(req.params.value(k, ""), v) << k;
    EXPECT_TRUE(list().showRefreshFooter());
    EXPECT_FALSE(list().showRefreshHeader());
    EXPECT_EQ(list().emptyView(), nullptr);
    EXPECT_NE(ui->findByText("发布时间：2026-12-01"), nullptr);
    EXPECT_NE(ui->findByText("新手攻略第2期"), nullptr);
    // The comments page is made only when first shown.
    EXPECT_FALSE(comments().isViewLoaded());
    // Had the comments page loaded early, the answer from SetUp() would have served it without any
    // visible trace, so the request count is checked.
    EXPECT_EQ(count(kComments), 0u);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-articles.png")));

    list().tableView()->tapRow({0, 0});
    ui->settle();
    auto web = std::dynamic_pointer_cast<DNSuWebVC>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->name, "");
    EXPECT_EQ(web->url, "http://127.0.0.1:9/article/1");
    EXPECT_TRUE(web->isShowSuperVc);
    // Opening an article does not load the list again.
    EXPECT_EQ(count(kGonglue), 1u);
}

TEST_F(StrategyPage, AnEmptyListShowsItsPictureAndARefusalIsNoPage) {
    replyJSON(kGonglue, articles(0));
    open();
    // The view is tested first, so the footer is looked at only once the page has been made. With
    // no rows coming, the footer is the sign that the reply was handled.
    waitUntil([&] { return list().isViewLoaded() && list().showRefreshFooter(); });
    ASSERT_NE(list().tempView()->superview(), nullptr);
    EXPECT_NEAR(list().tempView()->center().x, list().tableView()->center().x, 0.5);
    EXPECT_NEAR(list().tempView()->center().y, list().tableView()->center().y, 0.5);
    EXPECT_NE(ui->findByText(DNStrategyVC::kEmptyText), nullptr);

    // A later first page with rows takes the picture away.
    replyJSON(kGonglue, articles(1));
    list().tableViewDidTriggerHeaderRefresh();
    waitUntil([&] { return list().posts.size() == 1; });
    // The picture is taken out of the page but the object stays, so its missing parent is what
    // tells that it is gone.
    EXPECT_EQ(list().tempView()->superview(), nullptr);

    // A reply with a refusing status shows its message and is not read as
    // a page: the rows stay.
    replyJSON(kGonglue,
              {{"a", 0}, {"b", "游戏不存在"}, {"lists", json::array()}, {"now_page", 1}, {"total_page", 1}});
    list().tableViewDidTriggerHeaderRefresh();
    // The refusal also brings an empty list and page numbers. Read as a page, it would remove the
    // row and bring the picture back, which the next checks would catch.
    waitUntil([&] { return ui->findByText("游戏不存在") != nullptr; });
    EXPECT_EQ(list().posts.size(), 1u);
    EXPECT_EQ(list().tempView()->superview(), nullptr);
}

TEST_F(StrategyPage, AFailedNextPageOfArticlesIsAskedForAgain) {
    // Page 1 of 3, so there is a next page to ask for.
    replyJSON(kGonglue, articles(2, 1, 3));
    open();
    waitUntil([&] { return list().posts.size() == 2; });
    uctest::CannedReply broken;
    broken.status = 500;
    broken.body = "busy";
    server->replyRaw(kGonglue, broken);
    list().tableViewDidTriggerFooterRefresh();
    // The count alone is reached while the request is still open. The page number must be 1 as
    // well, so that the next pull asks for page 2 again and does not skip to 3.
    waitUntil([&] { return count(kGonglue) == 2 && list().page == 1; });
    EXPECT_EQ(list().posts.size(), 2u);

    replyJSON(kGonglue, articles(2, 2, 3));
    list().tableViewDidTriggerFooterRefresh();
    // Two rows kept from page 1 and two added from page 2.
    waitUntil([&] { return list().posts.size() == 4; });
    EXPECT_EQ(server->last(kGonglue).params.value("pagecode", ""), "2");
    EXPECT_EQ(list().page, 2);
}

TEST_F(StrategyPage, TheStripMovesBetweenArticlesAndComments) {
    replyJSON(kGonglue, articles(1));
    open();
    waitUntil([&] { return list().posts.size() == 1; });
    // Both buttons must exist before either is used, as tab() may give null.
    ASSERT_TRUE(tab(0) && tab(1));
    EXPECT_TRUE(tab(0)->isSelected());
    EXPECT_DOUBLE_EQ(strategy->topView()->frame().minY(), 85);
    EXPECT_DOUBLE_EQ(strategy->topView()->frame().width(), 240);
    // The selected button does nothing.
    ASSERT_TRUE(ui->tap(tab(0)));
    EXPECT_DOUBLE_EQ(strategy->scrollView()->contentOffset().x, 0);
    ASSERT_TRUE(ui->tap(tab(1)));
    waitUntil([&] { return count(kComments) == 1; });
    EXPECT_TRUE(tab(1)->isSelected());
    EXPECT_FALSE(tab(0)->isSelected());
    // The comments lie one page width to the right of the articles, so the offset equals the width
    // of the scroll view.
    EXPECT_DOUBLE_EQ(strategy->scrollView()->contentOffset().x, strategy->scrollView()->bounds().width());
    // Back and forth again: the comments page is not made anew.
    ASSERT_TRUE(ui->tap(tab(0)));
    ui->settle();
    ASSERT_TRUE(ui->tap(tab(1)));
    // The test is for requests that must not come, so it waits until all is quiet and not for a
    // count that already holds.
    waitQuiet();
    EXPECT_EQ(count(kComments), 1u);
    EXPECT_EQ(count(kGonglue), 1u);

    // A swipe that ends on the articles selects "攻略".
    auto scroll = strategy->scrollView();
    // Stands in for the swipe: the scroll view is put where the finger would leave it, then the
    // page is told that it has come to rest. The order matters, as the selected button has to
    // follow from the offset.
    scroll->setContentOffset({0, 0});
    strategy->scrollViewDidEndDecelerating(*scroll);
    EXPECT_TRUE(tab(0)->isSelected());
}

TEST_F(StrategyPage, BackClosesTheCentreAndShowsTheButtonUnlessSwitchedOff) {
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        // Set before the centre is opened, so the setting is in force when the back button is
        // tapped.
        share().setIsHideSuspend(hidden);
        // Removes a button left by the first round, which would otherwise be found in the second
        // and look like a failure.
        HVNHelperBtn::hide();
        replyJSON(kGonglue, articles(0));
        open();
        ASSERT_TRUE(ui->tap(strategy->backBtn().get()));
        ui->settle();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        auto* btn = ui->findByAccessibilityId(HVNHelperBtn::kButtonId);
        // A button that is missing and one that is there but not visible both count as not shown.
        // The null test comes first, so isVisible() gets a real button.
        EXPECT_EQ(btn != nullptr && ui->isVisible(btn), !hidden);
    }
}

TEST_F(StrategyPage, ACommentIsWrittenWithEmojiAndPostedInTheTab) {
    replyJSON(kGonglue, articles(1));
    open();
    ASSERT_TRUE(ui->tap(tab(1)));
    // The bar is used only after the comments have loaded, so a late reply cannot change the page
    // while text is being typed.
    waitUntil([&] { return count(kComments) == 1 && comments().showRefreshFooter(); });
    replyJSON("Sdkcomments/commit", {{"a", 1}, {"b", "评论成功"}});
    auto bar = comments().inputView();
    ASSERT_TRUE(ui->tap(bar->textView().get()));
    ui->type("期待新版本");
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    ASSERT_TRUE(ui->tap(bar->stickerKeyboard()->emojiButtons()[3].get()));
    // The bar sits right on the emoji keyboard.
    const CGRect barInWindow = bar->convertRectToView(bar->bounds(), nullptr);
    // Both frames are turned into window coordinates, because the bar and the keyboard lie in
    // different views and their own frames could not be compared.
    auto keyboard = bar->stickerKeyboard();
    EXPECT_NEAR(barInWindow.maxY(), keyboard->convertRectToView(keyboard->bounds(), nullptr).minY(), 0.5);
    ui->settle();
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-tab-comment-emoji.png")));
    // Sends with the key on the emoji keyboard and not with the bar's own button, so this path is
    // covered too.
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("dn_sticker_send")));
    waitUntil([&] { return ui->findByText("评论成功") != nullptr; });
    // The typed words come first and the tapped emoji follows as its four UTF-8 bytes: both ways
    // of entering text fill the same field.
    EXPECT_EQ(server->last("Sdkcomments/commit").params.value("content", ""), "期待新版本\xF0\x9F\x98\x9E");
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_EQ(ui->findByAccessibilityId("dn_sticker_keyboard"), nullptr);
}

// On the desktop the keyboard is the player's own and covers nothing: the
// comment field, focused, stays at the bottom of the comments and nothing
// blank comes up over them. Read from the drawn window: above the bar every
// pixel but a few (a caret's worth) is as it was.
TEST_F(StrategyPage, FocusingTheCommentFieldLeavesTheCommentsInSight) {
    // Eight rows give the list something that a blank area could cover. With the empty list from
    // SetUp() such an area might pass unseen.
    json rows = json::array();
    for (int i = 1; i <= 8; ++i)
        rows.push_back({{"id", i},
                        {"full_name", "玩家" + std::to_string(i)},
                        {"avatar", ""},
                        {"createtime", "12-01 10:00"},
                        {"content", "第" + std::to_string(i) + "条评论：打击感很好。"},
                        {"good", 3},
                        {"isgood", 0},
                        {"level", 0},
                        {"goldcoin", 0},
                        {"vippic", ""},
                        {"paypic", json::array()}});
    replyJSON(kComments,
              {{"a", 1}, {"b", "ok"}, {"c", {{"lists", rows}, {"now_page", 1}, {"total_page", 1}}}});
    replyJSON(kGonglue, articles(1));
    open();
    ASSERT_TRUE(ui->tap(tab(1)));
    waitUntil([&] { return comments().models.size() == 8; });
    // Lets movement end before the first picture, or its remains would count as changes caused by
    // the focus.
    ui->advance(1);
    auto bar = comments().inputView();
    const CGRect before = bar->convertRectToView(bar->bounds(), nullptr);
    // Drawn at scale 1, so a pixel is a point and the window's width can serve as the row length
    // in the index below.
    const auto picture = [&] {
        UIRenderer r(window);
        r.render(1);
        return r.rgba();
    };
    const auto idle = picture();
    ASSERT_TRUE(ui->tap(bar->textView().get()));
    ui->advance(1);
    ASSERT_TRUE(bar->isFirstResponder());
    const CGRect focused = bar->convertRectToView(bar->bounds(), nullptr);
    // The bar must not move at all. This also means that one upper edge serves for both pictures.
    EXPECT_EQ(focused, before);
    const auto editing = picture();
    // One index is used for both pictures, so they must be equally large.
    ASSERT_EQ(idle.size(), editing.size());
    const int w = static_cast<int>(window->bounds().width());
    int changed = 0, total = 0;
    // Stops at the top of the bar, as the field itself may change when it is focused.
    for (int y = 0; y < static_cast<int>(before.minY()); ++y)
        for (int x = 0; x < w; ++x, ++total) {
            // Four bytes to a pixel, row after row: at a width of 375 the pixel x = 10, y = 2
            // starts at (2 * 375 + 10) * 4 = 3040. The cast comes before the product, so it is
            // worked out in std::size_t.
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            // Compares three channels and leaves out alpha. A difference of up to 8 is taken as
            // noise, and the break counts a pixel once however many of its channels differ.
            for (int c = 0; c < 3; ++c)
                if (std::abs(idle[i + c] - editing[i + c]) > 8) {
                    ++changed;
                    break;
                }
        }
    // Fewer than one pixel in 200 may change: of 375 * 500 = 187,500 pixels, fewer than 937.
    EXPECT_LT(changed, total / 200) << changed << " of " << total << " pixels changed";
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-comment-focused.png")));
}

TEST_F(StrategyPage, UnderABottomSafeAreaTheStripAndPagesSitLower) {
    // Has to come before open(), so that the pages are laid out with these insets from the start.
    window->setSafeAreaInsets({44, 0, 34, 0});
    replyJSON(kGonglue, articles(1));
    open();
    const double h = strategy->view()->bounds().height();
    // 24 lower than the 85 expected when no inset is set.
    EXPECT_DOUBLE_EQ(strategy->topView()->frame().minY(), 109);
    EXPECT_DOUBLE_EQ(strategy->scrollView()->frame().minY(), 109 + 36 + 21);
    // The pages end above the tab bar: 49 for the bar itself and 34 for the bottom inset.
    EXPECT_DOUBLE_EQ(strategy->scrollView()->frame().maxY(), h - 83);
}

} // namespace
