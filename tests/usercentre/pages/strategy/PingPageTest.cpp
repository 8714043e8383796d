/*
 * Drives the game comments page and its replies page on a drawn screen, against a server whose
 * answers are set in advance, and checks what the player sees as well as what is sent. A test sets
 * the answer for a path first, opens the page through open(), then taps, types or asks for a
 * refresh, and waits until the models or the request log show the outcome. Both pages work on the
 * same comment objects, so a like made on one must show on the other. The request log grows over a
 * whole test, so expected counts include the earlier steps.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UINavigationController.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/uctest/ServerCodec.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/pages/strategy/DNPingVC.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform;
using nlohmann::json;

namespace {

constexpr const char* kComments = "Sdkcomments/get";
constexpr const char* kReplies = "Sdkcomments/listscomments";
constexpr const char* kCommit = "Sdkcomments/commit";
constexpr const char* kGood = "Sdkcomments/good";

// Fields given in extra replace or add to a plain row, so a test names only what it is about.
// Without extra the row has 3 likes, is not yet liked by the player and carries neither ribbon nor
// badge.
json comment(int id, const json& extra = json::object()) {
    // The day is kept to one digit behind the fixed zero: id 22 gives 22 % 9 + 1 = 5, so "12-05",
    // and id 9 gives "12-01".
    json c = {{"id", id},
              {"full_name", "玩家" + std::to_string(id)},
              {"avatar", ""},
              {"createtime", "12-0" + std::to_string(id % 9 + 1) + " 10:00"},
              {"content", "第" + std::to_string(id) + "条评论：打击感很好，剧情也不错。"},
              {"good", 3},
              {"isgood", 0},
              {"level", 0},
              {"goldcoin", 0},
              {"vippic", ""},
              {"paypic", json::array()},
              {"number_reply", 0},
              {"plpic", ""}};
    // Runs after the defaults are in place, so extra wins. A nested value such as paypic is
    // replaced whole, not merged.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        c[it.key()] = it.value();
    return c;
}

// The rows and page numbers sit under "c", beside the status "a", where 1 means accepted. With the
// defaults the page is also the last one.
json page(const json& rows, int now = 1, int total = 1) {
    return {{"a", 1}, {"b", "ok"}, {"c", {{"lists", rows}, {"now_page", now}, {"total_page", total}}}};
}

class PingPage : public uitest::ScreenTest {
protected:
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<DNPingVC> ping;

    // The name and channel must be set before a page is opened, as its requests carry them: the
    // tests look for them as username and cpsId.
    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        share().setChanelid(std::string("77"));
    }
    // Each comparison adds 0 or 1. The count covers the test from its start, so a later step
    // expects the sum or compares with a count taken before.
    std::size_t count(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // The answer goes in before the page is presented, since presenting it is what makes it ask
    // for comments. The method has to return void because ASSERT_TRUE leaves it with a plain
    // return.
    void open(const json& first) {
        replyJSON(kComments, first);
        ping = std::make_shared<DNPingVC>();
        nav = std::make_shared<UINavigationController>();
        nav->setViewControllers({ping}, false);
        ASSERT_TRUE(root->presentViewController(nav, false));
        ui->settle();
        // A recorded request does not mean that its reply has been handled, so the footer is
        // waited for too. It also works for an empty list, where no row count would tell.
        waitUntil([&] { return count(kComments) >= 1 && ping->showRefreshFooter(); });
    }
    // Gives null when there is no cell or it is of another class. The pointer owns nothing and is
    // good only while the table keeps the cell, so fetch it again after scrolling or reloading.
    DNPingCell* cellAt(int row) {
        return dynamic_cast<DNPingCell*>(ping->tableView()->cellForRow({0, row}).get());
    }
    // The tap on the text field comes first to give it the focus, without which the typed text
    // would have nowhere to go.
    void typeAndSend(const std::string& text) {
        auto bar = ping->inputView();
        ASSERT_TRUE(ui->tap(bar->textView().get()));
        ui->type(text);
        ASSERT_TRUE(ui->tap(bar->sendBtn().get()));
    }
};

TEST_F(PingPage, CommentsLoadByHeatAndTheMenuSortsByTime) {
    open(page(json::array({comment(1), comment(2)})));
    // Copied, so the checks below stay on the first request whatever is sent later.
    const auto first = server->last(kComments);
    // A parameter that was not sent reads as "" and fails against its expected value, with its key
    // in the message. Here px is "1" for the order by heat; the order by time sends "0".
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"username", "player1"}, {"cpsId", "77"}, {"px", "1"}, {"pagecode", "1"}})
        EXPECT_EQ(first.params.value(k, ""), v) << k;
    EXPECT_EQ(ping->models.size(), 2u);
    EXPECT_EQ(ping->menu()->title(), "按热度");
    EXPECT_TRUE(ping->showRefreshHeader());

    // One row against the two shown: a size of 1 can only come from replacing the list, as
    // appending would give 3.
    replyJSON(kComments, page(json::array({comment(3)})));
    ping->menu()->showDropDown();
    ui->settle();
    ASSERT_TRUE(ui->tapText("按时间"));
    waitUntil([&] { return ping->models.size() == 1; });
    EXPECT_EQ(ping->flag, 0);
    EXPECT_EQ(server->last(kComments).params.value("px", ""), "0");
    EXPECT_EQ(server->last(kComments).params.value("pagecode", ""), "1");

    // A refused first page keeps the rows.
    replyJSON(kComments, {{"a", 0}, {"b", "评论已关闭"}});
    ping->tableViewDidTriggerHeaderRefresh();
    // The row count is the same before and after a refusal, so the message on screen is the sign
    // that the reply has been handled.
    waitUntil([&] { return ui->findByText("评论已关闭") != nullptr; });
    EXPECT_EQ(ping->models.size(), 1u);
}

TEST_F(PingPage, RowsShowLikesRibbonsAndBadges) {
    // The levels come in several forms: the numbers 1 and 3 and the double 2.0 give a ribbon,
    // while the texts "2.5" and "../../x" give none. The gold may be a number or a text, and row
    // 6, which names none, shows the default 0.
    open(page(json::array({
        comment(1, {{"isgood", 1}, {"good", 9}}),
        comment(2, {{"level", 1},
                    {"goldcoin", 50},
                    {"vippic", "http://127.0.0.1:9/vip.png"},
                    {"paypic", {{"pic", "http://127.0.0.1:9/pay.png"}}}}),
        comment(3, {{"level", 3}, {"goldcoin", "200"}, {"paypic", {{"pic", "http://127.0.0.1:9/pay.png"}}}}),
        comment(4, {{"level", "2.5"}}),
        comment(5, {{"level", "../../x"}}),
        comment(6, {{"level", 2.0}}),
    })));
    ui->settle();
    struct Row {
        bool liked;
        std::string count;
        bool ribbon;
        std::string ribbonText, colour, image;
        bool vip, pay;
        // Read only where pay is true. The pay badge stands at 60 when the vip badge is shown
        // before it and at 5 when it has the place to itself.
        double payLeft;
    };
    // Paired by index with the comments passed to open(), so the two lists must keep the same
    // order. The empty texts of rows without a ribbon are not compared.
    const Row rows[] = {
        {true, "9", false, "", "", "", false, false, 5},
        {false, "3", true, "奖励50金币", "#6137E7", "dn_tab_ping_gold1.png", true, true, 60},
        {false, "3", true, "奖励200金币", "#e6a04d", "dn_tab_ping_gold3.png", false, true, 5},
        {false, "3", false, "", "", "", false, false, 5},
        {false, "3", false, "", "", "", false, false, 5},
        {false, "3", true, "奖励0金币", "#e6a04d", "dn_tab_ping_gold2.png", false, false, 5},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The row is brought into sight before its cell is asked for, as six rows need not all fit
        // on the screen.
        ping->tableView()->scrollToRow({0, i});
        ui->settle();
        auto* cell = cellAt(i);
        ASSERT_NE(cell, nullptr);
        const Row& r = rows[i];
        EXPECT_EQ(cell->numberL->text(), r.count);
        EXPECT_EQ(cell->goodBtn->isEnabled(), !r.liked);
        EXPECT_EQ(cell->goodIcon->image(),
                  DNColor::sdkImageNamed(r.liked ? "dn_tab_ping_good1.png" : "dn_tab_ping_good0.png"));
        EXPECT_EQ(!cell->goldView->isHidden(), r.ribbon);
        if (r.ribbon) {
            EXPECT_EQ(cell->goldL->text(), r.ribbonText);
            EXPECT_EQ(cell->goldL->textColor(), HexExtention::colorWithHexString(r.colour));
            EXPECT_EQ(cell->goldPicView->image(), DNColor::sdkImageNamed(r.image));
        }
        EXPECT_EQ(!cell->vipPic->isHidden(), r.vip);
        EXPECT_EQ(!cell->payPic->isHidden(), r.pay);
        if (r.pay)
            EXPECT_DOUBLE_EQ(cell->payPicLeft, r.payLeft);
    }

    // The pay badge explains the titles; the picture on top, the rules.
    ping->tableView()->scrollToRow({0, 1});
    ui->settle();
    ASSERT_TRUE(ui->tap(cellAt(1)->payBtn.get()));
    ui->settle();
    auto web = std::dynamic_pointer_cast<DNSuWebVC>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->name, "用户头衔等级说明");
    EXPECT_EQ(web->url, DNApi::apiBase() + "Agreement/tx");
    EXPECT_TRUE(web->isShowSuperVc);
    // The first web page is taken off so that the one found next can only be the page goToRoleVC()
    // opened.
    nav->popViewController(false);
    ui->settle();
    ping->goToRoleVC();
    ui->settle();
    web = std::dynamic_pointer_cast<DNSuWebVC>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->name, "评论规则");
    EXPECT_EQ(web->url, DNApi::apiBase() + "Agreement/yz");
}

TEST_F(PingPage, ALikeAddsOneOnceEvenWhenTappedTwice) {
    open(page(json::array({comment(7), comment(8)})));
    ui->settle();
    // The reply is held back until release(), so the second tap surely falls while the first like
    // is still on its way. An answer arriving between the taps would disable the button and the
    // case would go untested.
    uctest::CannedReply slow;
    slow.body = json({{"a", 1}, {"b", "点赞成功"}}).dump();
    slow.contentType = "application/json";
    slow.held = true;
    server->replyRaw(kGood, slow);
    auto* cell = cellAt(0);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(ui->tap(cell->goodBtn.get()));
    ASSERT_TRUE(ui->tap(cell->goodBtn.get()));
    waitUntil([&] { return count(kGood) >= 1; });
    server->release();
    // Waits for the model, not for the request, because the number and the button change only once
    // the like is accepted.
    waitUntil([&] { return ping->models[0]->isgood == 1; });
    EXPECT_EQ(count(kGood), 1u);
    EXPECT_EQ(server->last(kGood).params.value("comments_id", ""), "7");
    // The default 3 plus one like. Two counted taps would give 5.
    EXPECT_EQ(ping->models[0]->good, 4);
    EXPECT_EQ(cell->numberL->text(), "4");
    EXPECT_FALSE(cell->goodBtn->isEnabled());

    // A refused like changes nothing and says nothing.
    replyJSON(kGood, {{"a", 0}, {"b", "已点赞"}});
    ASSERT_TRUE(ui->tap(cellAt(1)->goodBtn.get()));
    // The first row's like is in the log already, so this one makes 2.
    waitUntil([&] { return count(kGood) == 2; });
    // Nothing on the screen tells that the refusal was handled, so the test waits for things to go
    // quiet before it checks that nothing changed.
    waitQuiet();
    EXPECT_EQ(ping->models[1]->good, 3);
    EXPECT_TRUE(cellAt(1)->goodBtn->isEnabled());
    EXPECT_EQ(ui->findByText("已点赞"), nullptr);
}

TEST_F(PingPage, APersonWritesAndPostsACommentButNotAnEmptyOne) {
    open(page(json::array({comment(1), comment(2), comment(3, {{"level", 1}, {"goldcoin", 20}})})));
    replyJSON(kCommit, {{"a", 1}, {"b", "评论成功，审核后显示"}});
    ui->settle();
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-comments.png")));

    // The thumb and its skin tone are two code points shown as one sign, and both must reach the
    // server.
    typeAndSend("画面很精致👍🏽");
    waitUntil([&] { return ui->findByText("评论成功，审核后显示") != nullptr; });
    const auto post = server->last(kCommit);
    EXPECT_EQ(post.params.value("content", ""), "画面很精致👍🏽");
    EXPECT_EQ(post.params.value("username", ""), "player1");
    EXPECT_EQ(post.params.value("cpsId", ""), "77");
    // A comment on the game has no pid; a reply is told apart by carrying the id of the comment it
    // answers.
    EXPECT_FALSE(post.params.contains("pid"));
    EXPECT_EQ(ping->inputView()->plainText(), "");
    EXPECT_FALSE(ping->inputView()->isFirstResponder());
    // The list is not reloaded by a post.
    EXPECT_EQ(count(kComments), 1u);
    ui->advance(3);

    // Empty and blank texts are refused where they are typed.
    for (const std::string text : {std::string(), std::string("  \t ")}) {
        // The length, 0 or 4, names the round, since the texts themselves would be blank in a
        // failure message.
        SCOPED_TRACE(text.size());
        typeAndSend(text);
        waitUntil([&] { return ui->findByText(DNPing::kEmptyComment) != nullptr; });
        // Still the one accepted post from above: a refused text makes no request.
        EXPECT_EQ(count(kCommit), 1u);
        // The next round waits for the same message, so this one gets time to go. Otherwise the
        // wait could end on the old one.
        ui->advance(3);
    }
    // A server out of reach.
    server->replyRaw(kCommit, {500, "down", "text/plain"});
    typeAndSend("再来一条");
    waitUntil([&] { return ui->findByText("服务器错误") != nullptr; });
}

TEST_F(PingPage, ATapOpensTheRepliesWhereALikeAndAReplyReachTheComment) {
    open(page(json::array({comment(11, {{"content", "这游戏值得一玩吗？"}})})));
    replyJSON(kReplies, page(json::array({comment(21, {{"content", "值得，剧情不错"}}), comment(22)})));
    ui->settle();
    ping->tableView()->tapRow({0, 0});
    waitUntil([&] { return count(kReplies) == 1; });
    // Taken from the end of the stack, where the tap pushed it. The cast gives null if another
    // kind of page was opened.
    auto two = std::dynamic_pointer_cast<DNPingTwoVC>(nav->viewControllers().back());
    ASSERT_NE(two, nullptr);
    // The request is in the log before its rows are in the models, hence a second wait.
    waitUntil([&] { return two->models.size() == 2; });
    // Compares pointers: the replies page holds the very object of the list, not a copy. The like
    // checks below depend on this.
    EXPECT_EQ(two->headModel, ping->models[0]);
    EXPECT_EQ(server->last(kReplies).params.value("comments_id", ""), "11");
    EXPECT_EQ(server->last(kReplies).params.value("pagecode", ""), "1");
    EXPECT_TRUE(two->showRefreshFooter());
    ui->settle();
    auto head = two->headView();
    EXPECT_DOUBLE_EQ(head->frame().height(), ping->models[0]->headH());
    EXPECT_EQ(head->showL->text(), "这游戏值得一玩吗？");
    EXPECT_TRUE(ui->isVisible(head->showL.get()));
    EXPECT_NE(ui->findByText("值得，剧情不错"), nullptr);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-replies.png")));

    replyJSON(kGood, {{"a", 1}, {"b", "ok"}});
    ASSERT_TRUE(ui->tap(head->goodBtn.get()));
    // The tap was on the replies page, yet the comments page's model is watched, which works
    // because both share it.
    waitUntil([&] { return ping->models[0]->isgood == 1; });
    EXPECT_EQ(head->numberL->text(), "4");
    EXPECT_FALSE(head->goodBtn->isEnabled());

    replyJSON(kCommit, {{"a", 1}, {"b", "回复成功"}});
    auto bar = two->inputView();
    // An empty reply is refused on the page, as an empty comment is.
    ASSERT_TRUE(ui->tap(bar->sendBtn().get()));
    EXPECT_NE(ui->findByText(DNPing::kEmptyComment), nullptr);
    // With nothing posted so far the count is 0, so the refusal took place before any request.
    EXPECT_EQ(count(kCommit), 0u);
    ui->advance(3);
    ASSERT_TRUE(ui->tap(bar->textView().get()));
    ui->type("同意");
    // A line break typed in the field sends the reply, as the send button would, and is not part
    // of the posted content.
    ui->type("\n");
    waitUntil([&] { return ui->findByText("回复成功") != nullptr; });
    EXPECT_EQ(server->last(kCommit).params.value("pid", ""), "11");
    EXPECT_EQ(server->last(kCommit).params.value("content", ""), "同意");

    // Back on the comments, the row shows the like made on the replies page.
    nav->popViewController(false);
    // The like was made on another page, so the row is filled again from its model before it is
    // read.
    ping->tableView()->reloadData();
    ui->settle();
    EXPECT_EQ(cellAt(0)->numberL->text(), "4");
    EXPECT_FALSE(cellAt(0)->goodBtn->isEnabled());
}

TEST_F(PingPage, TheHeadHeightIsMeasuredOnce) {
    auto m = std::make_shared<DNPingModel>(DNCentreRows::comment(comment(1, {{"content", ""}})));
    const double h = m->headH();
    EXPECT_GE(h, 147.5);
    // A text this long would need far more room than the empty one, so an equal height shows that
    // the first result is kept.
    m->content = std::string(5000, 'x');
    EXPECT_DOUBLE_EQ(m->headH(), h);
    // Odd rows map without throwing.
    for (const json& row :
         {json::object(), json({{"id", "x"}, {"good", "many"}, {"paypic", "none"}, {"level", nullptr}})}) {
        // An empty object and one with fields of the wrong type must both give a model without a
        // reward level or pay picture.
        auto odd = std::make_shared<DNPingModel>(DNCentreRows::comment(row));
        EXPECT_FALSE(odd->rewardLevel().has_value());
        EXPECT_FALSE(odd->hasPaypic);
    }
}

TEST_F(PingPage, HugeAndBrokenRepliesAreShownOrRefusedWithoutHarm) {
    // 2 << 20 is 2,097,152 bytes, far beyond what a row can show.
    const std::string huge(2 << 20, 'y');
    open(page(json::array({comment(1, {{"content", huge}}), comment(2)})));
    ASSERT_EQ(ping->models.size(), 2u);
    // The model keeps the full text; it is cut only for the label.
    EXPECT_EQ(ping->models[0]->content.size(), huge.size());
    ui->settle();
    const double h = ping->tableView()->rectForRow({0, 0}).height();
    EXPECT_GT(h, 0);
    EXPECT_TRUE(std::isfinite(h));
    // The row shows the head of such a text, marked as cut.
    auto* cell = cellAt(0);
    ASSERT_NE(cell, nullptr);
    const std::string shown = cell->showL->text();
    EXPECT_LT(shown.size(), 8192u);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared.
    EXPECT_EQ(shown.substr(shown.size() - 3), "…");
    EXPECT_EQ(shown.substr(0, 100), huge.substr(0, 100));
    // Replies whose text escapes are broken (a lone surrogate, a cut escape)
    // are no JSON: the list shown stays as it was.
    for (const std::string body :
         {std::string(R"({"a":1,"c":{"lists":[{"id":3,"content":"\ud83d"}],"now_page":1,"total_page":1}})"),
          std::string(R"({"a":1,"c":{"lists":[{"id":4,"content":"\u12"}],"now_page":1,"total_page":1}})")}) {
        SCOPED_TRACE(body);
        uctest::CannedReply r;
        r.body = body;
        r.contentType = "application/json";
        server->replyRaw(kComments, r);
        // Taken anew in each round, as the log still holds the first load and the round before.
        const std::size_t before = count(kComments);
        ping->tableViewDidTriggerHeaderRefresh();
        waitUntil([&] { return count(kComments) == before + 1 && !ping->isHeaderRefreshing(); });
        waitQuiet();
        // Each broken body lists one row, so a size of 1 would mean that it had been read as a
        // page.
        EXPECT_EQ(ping->models.size(), 2u);
    }
}

TEST_F(PingPage, RepliesSitBelowTheTallerBarsUnderABottomSafeArea) {
    // Set before the pages are opened, so their first layout already has the insets: 44 at the top
    // and 34 at the bottom.
    window->setSafeAreaInsets({44, 0, 34, 0});
    open(page(json::array({comment(5)})));
    replyJSON(kReplies, page(json::array()));
    ping->tableView()->tapRow({0, 0});
    waitUntil([&] { return count(kReplies) == 1; });
    auto two = std::dynamic_pointer_cast<DNPingTwoVC>(nav->viewControllers().back());
    ASSERT_NE(two, nullptr);
    // The reply has no rows, so the footer has to serve as the sign that it was handled.
    waitUntil([&] { return two->showRefreshFooter(); });
    const double h = two->view()->bounds().height();
    // The top inset of 44 and a navigation bar 44 high.
    EXPECT_DOUBLE_EQ(two->tableView()->frame().minY(), 88);
    EXPECT_DOUBLE_EQ(two->inputView()->frame().maxY(), h - 34);
    // The list ends where the input bar begins, so no reply is hidden behind the bar.
    EXPECT_DOUBLE_EQ(two->tableView()->frame().maxY(), two->inputView()->frame().minY());
    // A comment without replies shows its head alone.
    EXPECT_TRUE(two->models.empty());
    EXPECT_TRUE(ui->isVisible(two->headView()->showL.get()));
}

} // namespace
