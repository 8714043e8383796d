/*
 * Opens the user centre from the floating button and checks what follows: five tabs, page
 * addresses, requests to the loopback server, ways of closing, and drawn pixels. Control runs from
 * the button through the presented tab bar controller to each tab's navigation controller and its
 * root page, and openCentre() and rootOf() follow that path. Server replies must be set before the
 * centre opens, because the account page loads at once. The floating button, the task salt and the
 * user centre factory are shared between tests, so the fixture sets them up and puts settings
 * back.
 */
#include "usercentre/pages/PagesTest.h"

#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNSignedURL.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/pages/DNSuTabBarVC.h"
#include "usercentre/pages/account/DNSuUserVC.h"

#include "usercentre/pages/welfare/DNSuCouponVC.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>

using namespace platform;
using nlohmann::json;

namespace {

// Adds the installed tab bar and a record of the button's failure callbacks to the logged-in
// player of the base fixture. Tests that need another account reply replace the one from SetUp()
// before calling openCentre().
class UserCentre : public pagestest::PagesTest {
protected:
    std::shared_ptr<HVNHelperBtn> button;
    // Message and code of each FailedBlock call, in order. Logout is expected to add one pair, and
    // a plain close none.
    std::vector<std::pair<std::string, std::string>> failures;

    void SetUp() override {
        pagestest::PagesTest::SetUp();
        DNSuTabBarVC::install();
        // Three unread messages, which the first test looks for on the account page's badge.
        server->reply(DNApi::kUserHome, accountReply({{"weidu", "3"}, {"vippic", ""}}));
        button = HVNHelperBtn::shared();
        button->FailedBlock = [this](const DNString& message, const json& code) {
            // A missing message is stored as empty text. A string code is taken as it is, since
            // dump() would put quotes round it; a number -9 and a string "-9" both end up as -9.
            failures.emplace_back(message.value_or(""),
                                  code.is_string() ? code.get<std::string>() : code.dump());
        };
        ui->settle();
    }
    // The factory and the salt are static settings, so a value left here would carry over into the
    // next test. They are reset before the base fixture goes down.
    void TearDown() override {
        HVNHelperBtn::setUserCentreFactory(nullptr);
        DNSettings::setTaskSignSalt("");
        pagestest::PagesTest::TearDown();
    }

    // A tap on the floating button.
    DNSuTabBarVC* openCentre() {
        // Counted before the tap, so that the wait below is for this opening's own request and is
        // not met by an earlier one.
        const auto loads = requestsTo(DNApi::kUserHome);
        button->doShowHelperVC();
        ui->settle();
        waitRequestsTo(DNApi::kUserHome, loads + 1);
        ui->advance(1);
        auto* bar =
            ui->presentedStack().empty() ? nullptr : dynamic_cast<DNSuTabBarVC*>(ui->presentedStack()[0]);
        // A handled request does not yet prove a filled page, so this waits for the name label
        // too. If nothing, or something other than the tab bar, was presented, the result is null,
        // and callers assert on it first. The pointer owns nothing and should not be used once the
        // centre has closed.
        if (bar)
            waitUntil([&] { return !rootOf<DNSuUserVC>(bar, 0)->nameL->text().empty(); });
        return bar;
    }
    // The root stays at index 0 however many pages are pushed above it. The result is null when
    // the tab holds no navigation controller or its root is not a T; a tab number out of range
    // throws from at().
    template <typename T> static T* rootOf(DNSuTabBarVC* bar, std::size_t tab) {
        auto* nav = dynamic_cast<UINavigationController*>(bar->viewControllers().at(tab).get());
        return nav ? dynamic_cast<T*>(nav->viewControllers().at(0).get()) : nullptr;
    }
    // Returns the value still percent-encoded, so tests can check the encoding itself. Looking for
    // the key with its leading ? or & keeps it from matching the tail of a longer name. In
    // "u?a=1&b=2" the key b is found at 5, its value starts at 8 and the result is "2". For the
    // last parameter find() gives npos, and substr() stops at the end of the text.
    static std::string query(const std::string& url, const std::string& key) {
        for (const char* lead : {"?", "&"}) {
            const std::string needle = lead + key + "=";
            if (const auto at = url.find(needle); at != std::string::npos) {
                const auto start = at + needle.size();
                return url.substr(start, url.find('&', start) - start);
            }
        }
        // Tells an absent parameter from one that is present but empty.
        return "<none>";
    }
};

TEST_F(UserCentre, TheFloatingButtonOpensFiveTabsWithTheAccountFirst) {
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(button->isHidden());
    std::vector<std::string> titles;
    for (const auto& page : bar->viewControllers()) {
        titles.push_back(page->tabBarItem().title);
        EXPECT_TRUE(dynamic_cast<DNNavigationController*>(page.get()));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"我的", "福利", "任务", "攻略", "客服"}));
    EXPECT_EQ(bar->selectedIndex(), 0u);
    for (const auto& page : bar->viewControllers()) {
        EXPECT_TRUE(page->tabBarItem().image);
        EXPECT_TRUE(page->tabBarItem().selectedImage);
    }
    // Only the selected tab carries the blue title: the first button has it and the second must
    // differ.
    const auto& buttons = bar->tabBar().buttons();
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0]->titleColorForState(UIControlStateNormal),
              HexExtention::colorWithHexString("#4988FD"));
    EXPECT_NE(buttons[1]->titleColorForState(UIControlStateNormal),
              HexExtention::colorWithHexString("#4988FD"));
    auto* account = rootOf<DNSuUserVC>(bar, 0);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->msgNumL->text(), "3");
    auto* tasks = rootOf<DNSuWebVC>(bar, 2);
    auto* service = rootOf<DNSuWebVC>(bar, 4);
    ASSERT_TRUE(tasks && service);
    EXPECT_EQ(tasks->name, "任务");
    EXPECT_EQ(tasks->url, bar->tasksURL);
    EXPECT_EQ(service->name, "客服");
    // The user name and the 77 come from the stored player set up in the base fixture, so this
    // also checks that the address is built from the current account.
    EXPECT_EQ(service->url, DNApi::apiBase() +
                                "sdkservicesdk/sdk_kefu_index?username=player1&type=ios&cpsId=77&appid=1001");
    EXPECT_FALSE(bar->shouldAutorotate());

    // Selecting a tab shows it; the account reloads when its tab comes back.
    const auto loads = requestsTo(DNApi::kUserHome);
    // Moves away first, because the reload being tested comes from the account tab appearing
    // again.
    bar->setSelectedIndex(4);
    ui->advance(1);
    bar->setSelectedIndex(0);
    ui->advance(1);
    waitRequestsTo(DNApi::kUserHome, loads + 1);

    // Back on the account page closes the centre and brings the button back.
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_FALSE(button->isHidden());
}

TEST_F(UserCentre, BackOnAWebTabClosesTheCentre) {
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    bar->setSelectedIndex(4);
    ui->advance(1);
    auto* service = rootOf<DNSuWebVC>(bar, 4);
    ASSERT_TRUE(service);
    EXPECT_TRUE(ui->isVisible(service->webView()));
    // A tab's page lies between the navigation bar and the tab bar.
    const CGRect web = service->webView()->frame(), page = service->view()->bounds();
    // Compares edges instead of fixed sizes: the web view starts where the navigation bar ends and
    // stops one tab bar height above the page's bottom.
    EXPECT_EQ(web.minY(), service->navigationController()->navigationBar().frame().maxY());
    EXPECT_EQ(web.maxY(), page.maxY() - bar->tabBar().frame().height());
    // On a tab's root page there is nothing to pop, so going back has to close the whole centre.
    service->goBack();
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_FALSE(button->isHidden());
    // Closing is not a logout, so the failure callback must stay silent.
    EXPECT_TRUE(failures.empty());
}

// An activity and an article open in the user centre's own web page, taken
// from its storyboard as every other opener takes it.
TEST_F(UserCentre, ActivitiesAndArticlesOpenTheWebPageFromTheStoryboard) {
    // One list row whose openurl points at the loopback server, so the page it opens is reached
    // locally.
    const auto row = [&](const std::string& title, const std::string& path) {
        return json{{"flag", "热门"},      {"flag_color", "#6137E7"},
                    {"post_title", title}, {"post_date", "2026-12-01"},
                    {"pic1", ""},          {"openurl", server->apiBase() + path}};
    };
    // Wraps the row as page 1 of 1, which leaves no further page to ask for.
    const auto page = [](const json& r) { return json{{"lists", {r}}, {"now_page", 1}, {"total_page", 1}}; };
    replyJSON("Sdkdetail/gameActivity", page(row("双十二狂欢", "act")));
    replyJSON("Sdkdetail/gonglue", page(row("新手攻略", "art")));
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    struct Case {
        std::size_t tab;
        const char *strip, *title, *path;
    };
    // The activity sits behind a strip entry on tab 1 that has to be tapped first; the article
    // list on tab 3 shows directly, hence the null strip.
    for (const Case c : {Case{1, "活动", "双十二狂欢", "act"}, Case{3, nullptr, "新手攻略", "art"}}) {
        SCOPED_TRACE(c.title);
        bar->setSelectedIndex(c.tab);
        ui->advance(1);
        if (c.strip)
            ASSERT_TRUE(ui->tapText(c.strip));
        // The row exists only after the list reply has been handled, so tapping earlier would miss
        // it.
        waitUntil([&] { return ui->findByText(c.title) != nullptr; });
        ui->advance(1);
        ASSERT_TRUE(ui->tapText(c.title));
        ui->advance(1);
        auto* nav = dynamic_cast<UINavigationController*>(bar->viewControllers().at(c.tab).get());
        auto* web = dynamic_cast<DNSuWebVC*>(nav->topViewController().get());
        ASSERT_TRUE(web);
        EXPECT_EQ(web->url, server->apiBase() + c.path);
        EXPECT_EQ(web->name, "");
        EXPECT_TRUE(ui->isVisible(web->webView()));
        // Here the web page was pushed above the list, so going back must leave the centre open:
        // the next case goes on using the same bar.
        web->goBack();
        ui->advance(1);
    }
    // Covers both openings at once; the whole log is printed if the message turns up.
    EXPECT_EQ(allLogs().find("has no scene"), std::string::npos) << allLogs();
}

TEST_F(UserCentre, TheVoucherPanelOpensTheVouchersToClaim) {
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    auto* account = rootOf<DNSuUserVC>(bar, 0);
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("user_coupon")));
    ui->advance(1);
    auto* nav = account->navigationController();
    ASSERT_TRUE(nav);
    // The voucher page is pushed above the account page, which makes two controllers in the same
    // tab.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(dynamic_cast<DNSuCouponVC*>(nav->topViewController().get()));
}

TEST_F(UserCentre, TheTasksPageIsSignedWithTheSaltSettingAndEncodesItsValues) {
    // A name with a separator, an equals sign, a space and multi-byte characters, each of which
    // would break the query if it went in unencoded.
    share().setUserName(std::string("a&b=c 玩家"));
    const std::string url = DNSignedURL::tasksPage("1700000000");
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind(DNApi::apiBase() + "Agreement/rw?username=", 0), 0u) << url;
    // & becomes %26, = becomes %3D, the space %20 rather than +, and each Chinese character its
    // three UTF-8 bytes.
    EXPECT_EQ(query(url, "username"), "a%26b%3Dc%20%E7%8E%A9%E5%AE%B6");
    EXPECT_EQ(query(url, "device"), "ios");
    EXPECT_EQ(query(url, "imel"), uctest::kIdfa);
    EXPECT_EQ(query(url, "gameid"), "88");
    EXPECT_EQ(query(url, "logintime"), "1700000000");
    // The digest is taken over the raw user name, not the encoded one sent in the address.
    // Encoding before signing would give another sign.
    EXPECT_EQ(query(url, "sign"),
              URLEncode::md5String(std::string("username=a&b=c 玩家&appkey=") +
                                   DNSettings::kDefaultTaskSignSalt + "&logintime=1700000000"));
    EXPECT_EQ(std::string(DNSettings::kDefaultTaskSignSalt).size(), 12u);

    // The salt is read on each call, so a changed setting shows in the next address.
    DNSettings::setTaskSignSalt("another-salt");
    EXPECT_EQ(query(DNSignedURL::tasksPage("1700000000"), "sign"),
              URLEncode::md5String("username=a&b=c 玩家&appkey=another-salt&logintime=1700000000"));
    DNSettings::setTaskSignSalt("");
    EXPECT_EQ(DNSettings::taskSignSalt(), DNSettings::kDefaultTaskSignSalt);

    // A later opening carries a later time and another sign.
    EXPECT_NE(query(DNSignedURL::tasksPage("1700000001"), "sign"), query(url, "sign"));
}

TEST_F(UserCentre, OnlyLogoutOrWhatItPresentsCanCloseTheCentre) {
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    bool completed = false;
    // A dismissal asked for from outside is ignored: the completion does not run and the centre
    // stays on the stack.
    bar->dismissViewController(false, [&] { completed = true; });
    ui->advance(1);
    EXPECT_FALSE(completed);
    ASSERT_EQ(ui->presentedStack().size(), 1u);

    // An alert over the centre goes away alone.
    auto* account = rootOf<DNSuUserVC>(bar, 0);
    account->doShowAlterWarnUser();
    ui->settle();
    ASSERT_TRUE(ui->currentAlert());
    ASSERT_TRUE(ui->tapAlertAction("取消"));
    ui->advance(1);
    EXPECT_FALSE(ui->currentAlert());
    ASSERT_EQ(ui->presentedStack().size(), 1u);

    // Logout runs the button's logout and closes the centre, button hidden.
    account->doLogout();
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    // Exactly one pair: the callback runs once, with the logout message and its code.
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
    // Unlike closing with the back button, logout leaves the floating button hidden.
    EXPECT_TRUE(button->isHidden());
}

// Presents the bar directly with no logout block, so closing cannot depend on that callback being
// set. The shared pointer keeps the bar alive after it is dismissed, which lets the last line read
// its flag.
TEST_F(UserCentre, LogoutFromTheSubAccountPageAndWithoutABlockStillCloses) {
    auto bar = DNSuTabBarVC::create(nullptr);
    ASSERT_TRUE(root->presentViewController(bar, false));
    ui->settle();
    waitRequestsTo(DNApi::kUserHome, 1);
    auto* account = rootOf<DNSuUserVC>(bar.get(), 0);
    account->goToSubNameVC();
    ui->advance(1);
    ASSERT_EQ(ui->navigationTitles().back(), "小号管理");
    // Either way of putting the tab bar out of sight is accepted.
    EXPECT_TRUE(bar->tabBar().isHidden() || !ui->isVisible(&bar->tabBar()));
    ASSERT_TRUE(ui->tapText("退出登录"));
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_TRUE(bar->isShouldDismiss);
}

TEST_F(UserCentre, AccountPageScreenshot) {
    // Replaces the reply from SetUp() before the page first loads. Here ismobile and the coupon
    // count are numbers, where the default reply has strings.
    server->reply(
        DNApi::kUserHome,
        accountReply({{"weidu", "12"}, {"ismobile", 1}, {"mobile", "138****8000"}, {"id_card", "1"}},
                     {{"money", "25.5"}, {"count", 4}}));
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    auto* account = rootOf<DNSuUserVC>(bar, 0);
    EXPECT_EQ(account->rzL->text(), "已认证");
    const auto png = artefact("user-centre-account.png");
    ASSERT_TRUE(ui->writePNG(window.get(), png));
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    // cairo hands back a surface in an error state instead of null, so the status has to be
    // checked before its data is read.
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    // Finds a pixel by whole rows of stride bytes, which may be wider than the picture, then four
    // bytes per pixel, and turns the stored blue, green, red into red, green, blue.
    auto pixel = [&](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(shot);
        const auto* p = data + y * cairo_image_surface_get_stride(shot) + x * 4; // BGRA
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    // The purple header above the white account panel, the tab bar at the
    // bottom in white. Tolerance: 12 of 255 per channel.
    const auto header = pixel(5, 20), panel = pixel(187, 240), tabs = pixel(5, 667 - 5);
    EXPECT_NEAR(header[0], 0x60, 12);
    EXPECT_NEAR(header[1], 0x36, 12);
    EXPECT_NEAR(header[2], 0xE7, 12);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(panel[c], 255, 12);
        EXPECT_NEAR(tabs[c], 255, 12);
    }
    cairo_surface_destroy(shot);
}

} // namespace

TEST_F(UserCentre, AFormsDimmingCoversTheTabBarToo) {
    auto* bar = openCentre();
    ASSERT_TRUE(bar);
    auto* account = rootOf<DNSuUserVC>(bar, 0);
    account->showBangView();
    ui->settle();
    ASSERT_TRUE(account->coverView);
    // The cover hangs on the tab bar controller's view, not on the account page's own, which is
    // what lets it reach over the tabs.
    EXPECT_EQ(account->coverView->superview(), bar->view().get());
    EXPECT_EQ(account->coverView->frame(), bar->view()->bounds());
    // The tab bar cannot be tapped past the form.
    EXPECT_EQ(hitTest(window.get(), {5, 667 - 5}), account->coverView.get());
    const auto png = artefact("user-centre-form-cover.png");
    ASSERT_TRUE(ui->writePNG(window.get(), png));
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(shot);
    // The same spot as the hit test above, five across and at row 662, so touch and drawing are
    // checked at one point.
    const auto* p = data + (667 - 5) * cairo_image_surface_get_stride(shot) + 5 * 4; // BGRA
    // The white tab bar under black at 0.2: 204 of 255. Tolerance: 12.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], 204, 12);
    cairo_surface_destroy(shot);
}
