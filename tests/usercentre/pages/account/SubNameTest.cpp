/*
 * Tests the sub-account list page against a canned server: loading rows, expanding one, and adding
 * or renaming through an alert with one text field. open() waits only until the list has been
 * requested, so tests that need rows wait for them as well. A successful add or rename makes the
 * page load the list again; a changed list reply therefore has to be registered before the alert
 * is confirmed.
 */
#include "usercentre/pages/PagesTest.h"

#include "platform/foundation/Utf8.h"

#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/pages/account/DNSuSubNameVC.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;
using nlohmann::json;

namespace {

// One row as the server sends it. user is the key a rename sends back as xiaohao, and a last of
// "1" makes the row show its lastL label.
json sub(const std::string& nick, const std::string& user, const std::string& last = "0") {
    return {{"rolename", "剑客"}, {"zonename", "一区"}, {"rolelevel", "12"},
            {"lasttime", last},   {"nickname", nick},   {"username", user}};
}

class SubNames : public pagestest::PagesTest {
protected:
    std::shared_ptr<DNSuSubNameVC> page;
    int logouts = 0;

    void open(const json& list) {
        server->reply(DNApi::kMyXiaohao, {{"a", 1}, {"c", list}});
        page = std::make_shared<DNSuSubNameVC>();
        page->iconUrl = "not a url";
        page->logoutBlock = [this] { ++logouts; };
        ASSERT_TRUE(root->presentViewController(DNNavigationController::withRoot(page), false));
        ui->settle();
        waitRequestsTo(DNApi::kMyXiaohao, 1);
    }
    // Types a name into the open alert and confirms it.
    void confirmName(const std::string& name) {
        // An addSubName() or a row tap has to come first; without an open alert the ASSERT ends
        // this helper but not the test.
        auto* alert = ui->currentAlert();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_EQ(alert->textFields()[0]->placeholder(), "名称不能超过8个字符");
        // setText() puts in names of nine characters, which typing would cut at eight, so the
        // check behind the confirm action is reached.
        alert->textFields()[0]->setText(name);
        ASSERT_TRUE(ui->tapAlertAction("确认"));
        ui->advance(1);
    }
};

TEST_F(SubNames, ListsTheSubAccountsAndExpandsARowToItsRole) {
    // Three entries give two rows, because the plain string is no object and is dropped. The
    // second nickname is an emoji and 200 letters, and its row must still be built.
    open({sub("大号", "u1", "1"), sub("😀" + std::string(200, 'x'), "u2"), "not a row"});
    waitUntil([&] { return page->tableView->numberOfRows(0) == 2; });
    EXPECT_EQ(server->last(DNApi::kMyXiaohao).params,
              (json{{"username", "player1"}, {"gid", "88"}, {"cpsId", "77"}, {"appid", "1001"}}));
    EXPECT_EQ(ui->navigationTitles().back(), "小号管理");
    EXPECT_EQ(text(page->nameL), "player1");
    ASSERT_EQ(page->tableView->numberOfRows(0), 2);
    auto cell = std::dynamic_pointer_cast<DNSuSuNameCell>(page->tableView->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(text(cell->nameL), "大号");
    EXPECT_FALSE(cell->lastL->isHidden());
    EXPECT_TRUE(cell->titlesView->isHidden());
    EXPECT_EQ(page->tableView->rectForRow({0, 0}).size.height, 66);
    auto second = std::dynamic_pointer_cast<DNSuSuNameCell>(page->tableView->cellForRow({0, 1}));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->lastL->isHidden());

    ASSERT_TRUE(ui->tap(cell->btn.get()));
    ui->settle();
    // The opened row gains 30 points, from 66 to 96, for the role, level and server labels.
    EXPECT_EQ(page->tableView->rectForRow({0, 0}).size.height, 96);
    // The cell is fetched again because the one tapped need not be the object the table shows
    // after the change.
    cell = std::dynamic_pointer_cast<DNSuSuNameCell>(page->tableView->cellForRow({0, 0}));
    EXPECT_FALSE(cell->titlesView->isHidden());
    EXPECT_EQ(text(cell->roleL), "角色名：剑客");
    EXPECT_EQ(text(cell->levelL), "等级：12");
    EXPECT_EQ(text(cell->serverL), "区服：一区");
    EXPECT_TRUE(ui->findByText("区服：一区"));
    ASSERT_TRUE(ui->writePNG(window.get(), artefact("user-centre-sub-accounts.png")));

    page->doLogout();
    EXPECT_EQ(logouts, 1);
}

TEST_F(SubNames, AddingChecksTheNameLengthAndShowsTheServersRefusal) {
    open(json::array());
    EXPECT_EQ(page->tableView->numberOfRows(0), 0);
    EXPECT_TRUE(toasts().empty());

    page->addSubName();
    ASSERT_TRUE(ui->currentAlert());
    EXPECT_EQ(ui->currentAlert()->title(), "添加新小号");
    for (const std::string bad : {"", "九个字符的名字啊啊", "123456789"}) {
        SCOPED_TRACE(bad);
        page->addSubName();
        confirmName(bad);
        EXPECT_TRUE(hasToast("请输入有效字符"));
        clearToasts();
    }
    EXPECT_EQ(requestsTo(DNApi::kAddXiaohao), 0u);

    server->reply(DNApi::kAddXiaohao, {{"code", 0}, {"msg", "名称已存在"}});
    page->addSubName();
    // Eight characters is the longest name accepted; the loop above refused nine, whether Chinese
    // or digits.
    confirmName("八个字符的名字啊");
    // The server's msg is 名称已存在, and the toast shows it with 小号 in front.
    waitUntil([&] { return hasToast("小号名称已存在"); });
    EXPECT_EQ(server->last(DNApi::kAddXiaohao).params,
              (json{{"z", "player1"}, {"c", "88"}, {"e", "77"}, {"f", "1001"}, {"x", "八个字符的名字啊"}}));
    EXPECT_FALSE(ui->findByAccessibilityId("subname_hud"));

    server->reply(DNApi::kMyXiaohao, {{"a", 1}, {"c", {sub("新号", "u9")}}});
    server->reply(DNApi::kAddXiaohao, {{"code", 1}, {"msg", "ok"}});
    page->addSubName();
    confirmName("新号");
    waitRequestsTo(DNApi::kMyXiaohao, 2);
    waitUntil([&] { return page->tableView->numberOfRows(0) == 1; });
}

// The limit the placeholder states holds while typing: the ninth character
// and those after it do not go in, so what is sent is what the field shows.
TEST_F(SubNames, TheNameFieldsTakeNoMoreThanEightCharactersAsTheyAreTyped) {
    open(json::array({sub("甲", "u1")}));
    // The second opener taps row 0, so the row has to exist before the loop begins.
    waitUntil([&] { return page->dataSource.size() == 1; });
    server->reply(DNApi::kAddXiaohao, {{"code", 1}});
    server->reply(DNApi::kEditXiaohao, {{"a", 1}});
    const std::function<void()> openers[] = {[&] { page->addSubName(); },
                                             [&] {
                                                 page->tableView->tapRow({0, 0});
                                             }};
    for (const auto& openAlert : openers) {
        openAlert();
        ui->settle();
        auto* alert = ui->currentAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(ui->tap(alert->textFields().at(0).get()));
        // Key by key, as a keyboard types.
        for (char32_t c : std::u32string(U"十一个字的小号名称啊啊"))
            ASSERT_TRUE(ui->type(utf8::fromCodePoints(std::u32string(1, c))));
        // Eleven characters were typed; the last three, 称啊啊, did not go in.
        EXPECT_EQ(alert->textFields()[0]->text(), "十一个字的小号名");
        ASSERT_TRUE(ui->tapAlertAction("确认"));
        ui->advance(1);
        EXPECT_FALSE(hasToast("请输入有效字符"));
        clearToasts();
    }
    waitRequestsTo(DNApi::kEditXiaohao, 1);
    EXPECT_EQ(server->last(DNApi::kAddXiaohao).params.value("x", ""), "十一个字的小号名");
    EXPECT_EQ(server->last(DNApi::kEditXiaohao).params.value("nickname", ""), "十一个字的小号名");
}

TEST_F(SubNames, RenamingSendsTheSubAccountAndReloadsCollapsed) {
    open({sub("甲", "u1"), sub("乙", "u2")});
    waitUntil([&] { return page->dataSource.size() == 2; });
    // Without this the isShow check after the reload would pass on a row that was never expanded.
    page->dataSource[1]->isShow = true;
    page->tableView->reloadData();
    server->reply(DNApi::kMyXiaohao, {{"a", 1}, {"c", {sub("甲", "u1"), sub("丙", "u2")}}});
    server->reply(DNApi::kEditXiaohao, {{"a", 1}});
    // A tap on the row opens the rename alert; expanding belongs to the cell's own btn.
    page->tableView->tapRow({0, 1});
    ui->settle();
    ASSERT_TRUE(ui->currentAlert());
    EXPECT_EQ(ui->currentAlert()->title(), "修改小号昵称");
    confirmName("丙");
    waitRequestsTo(DNApi::kMyXiaohao, 2);
    // Unlike the list request, this one carries no cpsId.
    EXPECT_EQ(server->last(DNApi::kEditXiaohao).params, (json{{"username", "player1"},
                                                              {"gid", "88"},
                                                              {"appid", "1001"},
                                                              {"xiaohao", "u2"},
                                                              {"nickname", "丙"}}));
    // Both lists have two rows, so the count alone would be met before the new one arrives; the
    // nickname tells them apart.
    waitUntil([&] { return page->dataSource.size() == 2 && page->dataSource[1]->nickname == "丙"; });
    EXPECT_FALSE(page->dataSource[1]->isShow);

    // Refused and unreachable: the rows stay.
    server->reply(DNApi::kEditXiaohao, {{"a", 0}, {"b", "昵称不可用"}});
    // Called directly, the rename goes out without the alert, and the refusal text comes back as a
    // toast.
    page->doEditSubNameWithModel(*page->dataSource[0], "丁");
    waitUntil([&] { return hasToast("昵称不可用"); });
    server->reply(DNApi::kMyXiaohao, {{"a", 0}, {"b", "x"}});
    page->loadData();
    waitRequestsTo(DNApi::kMyXiaohao, 3);
    EXPECT_EQ(page->dataSource.size(), 2u);
    useUnreachableServer();
    page->loadData();
    waitUntil([&] { return hasToast("服务器错误"); });
    // Neither a refused nor a failed load empties dataSource, so the user keeps the last good
    // list.
    EXPECT_EQ(page->dataSource.size(), 2u);
}

} // namespace
