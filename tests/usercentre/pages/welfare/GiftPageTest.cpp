/*
 * Exercises the gift pack page: listing packs by type, claiming one, copying its code, and keeping
 * the shown packs when a reload fails. Tests script a reply, open the page or tap, wait for the
 * request or its visible result, and then check parameters, cells and table height. An accepted
 * claim makes the page load its list again, so the list reply for that second load has to be set
 * before the tap.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/uctest/ServerCodec.h"
#include "usercentre/pages/welfare/DNGiftVC.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

constexpr const char* kCards = "Sdkdetail1/card";
constexpr const char* kReceive = "Card1/receive";

// One pack as the server lists it. A code is included for claimed packs alone: pack(2, true)
// carries "GIFT-2", pack(1, false) has no code key.
json pack(int id, bool claimed) {
    json p = {{"id", id},
              {"name", "新手礼包" + std::to_string(id)},
              {"status", claimed},
              {"excerpt", "元宝x100，强化石x10"},
              {"end_time", "2027-01-31"},
              {"card_context", "元宝x100，强化石x10"}};
    if (claimed)
        p["code"] = "GIFT-" + std::to_string(id);
    return p;
}

class GiftPage : public uitest::ScreenTest {
protected:
    std::shared_ptr<DNGiftVC> gift;

    // The player and sub-account have to be set before open(), which sends the first list request.
    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        share().setXiaohao_id(json(512));
    }
    // Presents a fresh page and waits for its list request. When a test opens the page more than
    // once the count is already met, so tests also wait for dataSource to hold what they expect.
    void open() {
        gift = std::make_shared<DNGiftVC>();
        ASSERT_TRUE(root->presentViewController(gift, false));
        waitUntil([&] { return count(kCards) >= 1; });
        waitQuiet();
    }
    // Counts over the whole test; a check inside a loop needs a baseline taken beforehand.
    std::size_t count(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // Null if the row has no gift cell. The raw pointer does not keep the cell alive, so it is
    // fetched again after a reload.
    DNGiftCell* cellAt(int row) {
        return dynamic_cast<DNGiftCell*>(gift->tableView->cellForRow({0, row}).get());
    }
};

// Each row is 120 high, so three packs make 360 and an empty type makes 0.
TEST_F(GiftPage, PacksOfATypeFillATableAsHighAsItsRows) {
    replyJSON(kCards, json::array({pack(1, false), pack(2, true), pack(3, false)}));
    open();
    waitUntil([&] { return gift->dataSource.size() == 3; });
    const auto req = server->last(kCards);
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"appid", "1001"}, {"gid", "88"}, {"username", "player1"}, {"xiaohao_id", "512"}, {"lx", "0"}})
        EXPECT_EQ(req.params.value(k, ""), v) << k;
    EXPECT_DOUBLE_EQ(gift->tableViewH, 360);
    ui->settle();
    // From here on this local hides the fixture's open() for the rest of the test.
    auto* open = cellAt(0);
    auto* claimed = cellAt(1);
    ASSERT_TRUE(open && claimed);
    EXPECT_EQ(open->btn->currentTitle(), "领取");
    EXPECT_EQ(open->timeL->text(), "有效期至：2027-01-31");
    EXPECT_EQ(claimed->btn->currentTitle(), "复制");
    EXPECT_EQ(claimed->showL->text(), "礼包码：GIFT-2");
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-gifts.png")));

    // The chosen type sends nothing; another type asks for its packs.
    ASSERT_TRUE(ui->tap(gift->oneBtn.get()));
    // Gives an unwanted request time to arrive before the count is read.
    waitQuiet();
    EXPECT_EQ(count(kCards), 1u);
    replyJSON(kCards, json::array());
    ASSERT_TRUE(ui->tap(gift->typeButtons()[2].get()));
    waitUntil([&] { return gift->dataSource.empty(); });
    EXPECT_EQ(server->last(kCards).params.value("lx", ""), "2");
    EXPECT_DOUBLE_EQ(gift->tableViewH, 0);
    EXPECT_TRUE(gift->typeButtons()[2]->isSelected());
    EXPECT_FALSE(gift->oneBtn->isSelected());
}

// Follows a pack from claim to copied code.
TEST_F(GiftPage, AnAcceptedClaimReloadsAndTheCodeCanBeCopied) {
    replyJSON(kCards, json::array({pack(7, false)}));
    open();
    waitUntil([&] { return gift->dataSource.size() == 1; });
    server->reply(kReceive, {{"a", 1}, {"b", "领取成功"}});
    // Swapped in before the tap: the reload after the claim must find the pack marked as claimed
    // and carrying its code.
    replyJSON(kCards, json::array({pack(7, true)}));
    ui->settle();
    ASSERT_TRUE(ui->tap(cellAt(0)->btn.get()));
    waitUntil([&] { return ui->findByText("领取成功") != nullptr; });
    const auto claim = server->last(kReceive);
    EXPECT_EQ(claim.params.value("cardid", json()), json(7));
    EXPECT_EQ(claim.params.value("username", json()), json("player1"));
    EXPECT_EQ(claim.params.value("xiaohao_id", json()), json(512));
    // The count is tested first, so the pack is looked at only once the second list request has
    // gone out.
    waitUntil([&] { return count(kCards) == 2 && gift->dataSource.at(0).status; });
    ui->settle();
    auto* cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->btn->currentTitle(), "复制");
    ASSERT_TRUE(ui->tap(cell->btn.get()));
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "GIFT-7");
    // The toast comes with a short delay: absent right after the tap, present 0.15 seconds later
    // on the test's clock.
    EXPECT_FALSE(ui->findByText("复制成功"));
    ui->advance(0.15);
    EXPECT_TRUE(ui->findByText("复制成功"));
}

// Of these values -3 and "-1" would pass a plain non-zero test. The page has to compare with 1,
// show the message and neither reload nor change the button.
TEST_F(GiftPage, OnlyStatusOneIsAnAcceptedClaim) {
    for (json status : {json(0), json(-3), json("-1")}) {
        SCOPED_TRACE(status.dump());
        replyJSON(kCards, json::array({pack(9, false)}));
        open();
        waitUntil([&] { return gift->dataSource.size() == 1; });
        // List requests add up over the three rounds, so each round compares with its own starting
        // count.
        const std::size_t lists = count(kCards);
        server->reply(kReceive, {{"a", status}, {"b", "礼包已领完"}});
        ASSERT_TRUE(ui->tap(cellAt(0)->btn.get()));
        waitUntil([&] { return ui->findByText("礼包已领完") != nullptr; });
        waitQuiet();
        EXPECT_EQ(count(kCards), lists);
        EXPECT_EQ(cellAt(0)->btn->currentTitle(), "领取");
        gift->dismissViewController(false);
        ui->settle();
        ui->advance(3); // the toast fades
    }
}

// The reply is held so that both taps happen before the claim is answered.
TEST_F(GiftPage, ASecondTapWhileAClaimIsOnItsWaySendsNothing) {
    replyJSON(kCards, json::array({pack(4, false)}));
    open();
    waitUntil([&] { return gift->dataSource.size() == 1; });
    uctest::CannedReply slow;
    slow.body = uctest::encodeReply({{"a", 0}, {"b", "请稍后"}}, DNSettings::wireKeyList());
    slow.held = true;
    server->replyRaw(kReceive, slow);
    // Keeps a share in the button itself, since it is tapped again after the reply.
    auto btn = cellAt(0)->btn;
    ASSERT_TRUE(ui->tap(btn.get()));
    ASSERT_TRUE(ui->tap(btn.get()));
    // At least one, so that a surplus request shows up in the exact count below.
    waitUntil([&] { return count(kReceive) >= 1; });
    server->release();
    waitUntil([&] { return ui->findByText("请稍后") != nullptr; });
    EXPECT_EQ(count(kReceive), 1u);
    // Once answered, the pack can be claimed again.
    server->reply(kReceive, {{"a", 0}, {"b", "再试一次"}});
    ASSERT_TRUE(ui->tap(btn.get()));
    waitUntil([&] { return count(kReceive) == 2; });
}

// With a null sub-account both the list request and the claim must drop the key altogether rather
// than send it empty.
TEST_F(GiftPage, WithoutASubAccountTheKeyIsLeftOut) {
    share().setXiaohao_id(json());
    replyJSON(kCards, json::array({pack(5, false)}));
    open();
    waitUntil([&] { return gift->dataSource.size() == 1; });
    EXPECT_FALSE(server->last(kCards).params.contains("xiaohao_id"));
    server->reply(kReceive, {{"a", 0}, {"b", "请先选择小号"}});
    ASSERT_TRUE(ui->tap(cellAt(0)->btn.get()));
    waitUntil([&] { return ui->findByText("请先选择小号") != nullptr; });
    EXPECT_FALSE(server->last(kReceive).params.contains("xiaohao_id"));
}

// Both the rows and the table height have to survive a bad answer: two packs at 120 stay 240.
TEST_F(GiftPage, AListReplyThatIsNoListKeepsThePacksShown) {
    replyJSON(kCards, json::array({pack(1, false), pack(2, false)}));
    open();
    waitUntil([&] { return gift->dataSource.size() == 2; });
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* toast;
    };
    // A refusal object shows its own text from b. A bare number, though valid JSON with status
    // 200, ends in the same fixed message as a 502.
    const Case cases[] = {
        {"refusal object", R"({"a":0,"b":"礼包已下架"})", 200, "礼包已下架"},
        {"bare number", "42", 200, "服务器错误"},
        {"unreachable", "down", 502, "服务器错误"},
    };
    // Tapping the type already chosen sends nothing, so the taps alternate: 1, 2, 1.
    int tab = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uctest::CannedReply r;
        r.body = c.body;
        r.status = c.status;
        r.contentType = "application/json";
        server->replyRaw(kCards, r);
        ASSERT_TRUE(ui->tap(gift->typeButtons()[static_cast<std::size_t>(tab)].get()));
        tab = tab == 1 ? 2 : 1;
        waitUntil([&] { return ui->findByText(c.toast) != nullptr; });
        EXPECT_EQ(gift->dataSource.size(), 2u);
        EXPECT_DOUBLE_EQ(gift->tableViewH, 240);
        ui->advance(3); // the toast fades
    }
}

// 5000 rows of 120 make 600000 points of content, but the table's frame stops at 50 rows, 6000
// points, and scrolls inside that.
TEST_F(GiftPage, AHugeListScrollsInsideItsCard) {
    json many = json::array();
    for (int i = 0; i < 5000; ++i)
        many.push_back(pack(i, i % 2 == 1));
    replyJSON(kCards, many);
    open();
    waitUntil([&] { return gift->dataSource.size() == 5000; });
    ui->settle();
    EXPECT_DOUBLE_EQ(gift->tableViewH, 600000);
    EXPECT_DOUBLE_EQ(gift->tableView->frame().size.height, 50 * 120);
    EXPECT_TRUE(gift->tableView->isScrollEnabled());
    // 50 rows fill the frame, and one more can be in sight when the first is partly scrolled off.
    EXPECT_LE(gift->tableView->indexPathsForVisibleRows().size(), 51u);
    // Rows count from 0, so 4999 is the last; its cell is looked up after scrolling there.
    gift->tableView->scrollToRow({0, 4999});
    ui->settle();
    auto* last = cellAt(4999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->nameL->text(), "新手礼包4999");
}

} // namespace
