/*
 * Drives the floating helper button on a test screen: where it rests and snaps, which touches open
 * the user centre, and how its timer reports online time and reacts to the answers. The fixture
 * sets a player name, puts a game picture on the root view and collects what FailedBlock receives.
 * The report tests set the answer for login/setTime, start the timer and move the clock past 120
 * s. They then wait for the request to be recorded, because the clock is the test's own but the
 * server works on a separate thread.
 */
#include "ScreenTest.h"

#include "platform/uikit/UIImageView.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/uctest/ServerCodec.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNHelperBtn.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr const char* kSetTime = "login/setTime";

class HelperButton : public uitest::ScreenTest {
protected:
    std::shared_ptr<HVNHelperBtn> button;
    // Message and code of each FailedBlock call, in order. A code that is not a string is kept as
    // its JSON text, so -9 reads the same whether it came as a number or a text.
    std::vector<std::pair<std::string, std::string>> failures;

    void SetUp() override {
        uitest::ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        // A stand-in game frame: sky over ground, drawn edge to edge.
        auto game = std::make_shared<UIImageView>(root->view()->bounds());
        game->setImage(DNColor::gradientColorImageFromColors(
            {HexExtention::colorWithHexString("#87CEEB"), HexExtention::colorWithHexString("#2E8B57")}, 0,
            root->view()->bounds().size));
        root->view()->addSubview(game);
        button = HVNHelperBtn::shared();
        button->FailedBlock = [this](const DNString& message, const nlohmann::json& code) {
            failures.emplace_back(message.value_or(""),
                                  code.is_string() ? code.get<std::string>() : code.dump());
        };
        ui->settle();
    }

    // Counts what the server recorded, so a report counts once it has really arrived.
    std::size_t reports() {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == kSetTime;
        return n;
    }
    // Moves the clock and lets any report reach the server and its reply land.
    void play(double seconds, std::size_t expectedReports) {
        // expectedReports is the total since the test began, not the number due in this step. The
        // wait ends at that total or above, so a surplus report does not fail here; the test has
        // to compare reports() itself.
        ui->advance(seconds);
        waitUntil([&] { return reports() >= expectedReports; });
        settle();
        ui->settle();
    }
};

TEST_F(HelperButton, RestsHalfHiddenAtTheRightEdgeOverTheGame) {
    // At 60 wide and starting at W - 30, the button has its centre on the right edge and half of
    // its width off the screen.
    const double W = window->bounds().size.width;
    EXPECT_EQ(button->frame(), CGRect(W - 30, 30, 60, 90));
    EXPECT_EQ(button->alpha(), 0.5);
    EXPECT_EQ(button->superview(), window.get());
    EXPECT_EQ(button->status(), 0);
    const auto png = artefact("helper-button-over-game.png");
    ASSERT_TRUE(ui->writePNG(window.get(), png));
    // The visible half shows the blue face blended at half strength over the
    // game; the game shows everywhere else. Tolerance: 40 of 255 per channel.
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    // Cairo returns a surface in an error state rather than null for a missing or broken file, so
    // the status is what tells.
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    // Rows lie stride bytes apart, which can be more than four times the width. The result is
    // reordered to red, green, blue.
    auto pixel = [&](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(shot);
        const int stride = cairo_image_surface_get_stride(shot);
        const auto* p = data + y * stride + x * 4; // BGRA
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    // This point is level with the button's centre but far to its left, so it gives the bare game
    // colour at the same height.
    const auto game = pixel(100, 75);
    // The square image keeps its shape in the 30 x 90 half (aspect fit): a
    // disc 30 across around (W - 15, 75), not an oval 60 tall.
    const auto face = pixel(static_cast<int>(W) - 15, 75 + 6);
    // The disc's radius is 15, so 13 below its centre is still inside and 18 is outside, though
    // within the button's frame. An image stretched to an oval 60 tall would cover both points.
    const auto rim = pixel(static_cast<int>(W) - 15, 75 + 13);
    const auto below = pixel(static_cast<int>(W) - 15, 75 + 18);
    EXPECT_NEAR(game[0], 0x87, 40);
    EXPECT_NEAR(game[2], 0xEB, 40);
    for (const auto& blue : {face, rim}) {
        // Half game and half button: red is (135 + 45.9) / 2, about 90, and blue (235 + 242.25) /
        // 2, about 239. Blue hardly differs from the sky's 235, so the third check looks for the
        // change in red and green.
        EXPECT_NEAR(blue[0], (0x87 + 0.18 * 255) / 2, 40);
        EXPECT_NEAR(blue[2], (0xEB + 0.95 * 255) / 2, 40);
        EXPECT_GT(std::abs(blue[0] - game[0]) + std::abs(blue[1] - game[1]), 40);
    }
    EXPECT_LT(std::abs(below[0] - game[0]) + std::abs(below[1] - game[1]) + std::abs(below[2] - game[2]), 24)
        << "the game shows just below the disc";
    cairo_surface_destroy(shot);
}

TEST_F(HelperButton, ATapOpensTheUserCentreAndADragNeverDoes) {
    const double W = window->bounds().size.width;
    // A finger that wanders 5 points each way still counts as a tap. The long drag at the end
    // opens nothing and leaves the button free, with status 1.
    ui->drag(window.get(), {W - 15, 75}, {W - 20, 80}, 3);
    ASSERT_EQ(ui->presentedStack().size(), 1u);
    EXPECT_TRUE(dynamic_cast<DNSuPlainCentreVC*>(ui->presentedStack()[0]));
    EXPECT_TRUE(button->isHidden());
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
    ui->advance(1);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_FALSE(button->isHidden());

    ui->drag(window.get(), {W - 15, 75}, {187, 300}, 8);
    EXPECT_TRUE(ui->presentedStack().empty());
    EXPECT_EQ(button->status(), 1);
}

TEST_F(HelperButton, ReleasedNearAnEdgeItSnapsThereElseItStaysFullyVisible) {
    const double W = window->bounds().size.width, H = window->bounds().size.height;
    struct Case {
        const char* name;
        CGPoint release;
        CGPoint centre;
        int status;
    };
    // Snapping changes just the coordinate across the edge: (W - 50, 300) goes to (W, 300) and
    // (200, H - 40) to (200, H). Status 0 means resting on an edge, 1 lying free.
    const Case cases[] = {
        {"50 from the right, upper half", {W - 50, 300}, {W, 300}, 0},
        {"middle", {187, 333}, {187, 333}, 1},
        {"near the left", {30, 300}, {0, 300}, 0},
        {"near the bottom", {200, H - 40}, {200, H}, 0},
    };
    // The cases depend on their order: each drag starts where the last one left the button, the
    // first at (W, 75).
    CGPoint at = button->center();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Grab the part of the button that is on screen.
        CGPoint grab = at;
        // A centre on the edge is at the window's border, so the touch starts 10 points further
        // in, which is still on the button.
        if (grab.x >= W)
            grab.x = W - 10;
        if (grab.x <= 0)
            grab.x = 10;
        if (grab.y >= H)
            grab.y = H - 10;
        ui->drag(window.get(), grab, c.release, 10);
        EXPECT_EQ(button->center(), c.centre);
        EXPECT_EQ(button->status(), c.status);
        EXPECT_TRUE(ui->presentedStack().empty());
        at = button->center();
    }
}

TEST_F(HelperButton, ReportsOnlineTimeEvery120sFromTheLoginOn) {
    server->reply(kSetTime, {{"z", 1}});
    button->startTimer();
    // The first report comes a full interval after the start, not with it: none at 119 s, one at
    // 120.5 s.
    play(119, 0);
    EXPECT_EQ(reports(), 0u);
    play(1.5, 1);
    EXPECT_EQ(reports(), 1u);
    EXPECT_EQ(server->last(kSetTime).params.value("n", ""), "player1");
    EXPECT_EQ(server->last(kSetTime).params.value("g", ""), "88");
    // A second login without a logout replaces the timer rather than adding one.
    button->startTimer();
    // The restart at 120.5 s makes the next reports due at 240.5 and 360.5, and the clock goes to
    // 241 and 361. A leftover first timer would add reports at 240 and 360, making 5 instead of 3.
    play(120.5, 2);
    play(120, 3);
    EXPECT_EQ(reports(), 3u);
}

TEST_F(HelperButton, TimeUpCoversTheGameOnceAndLogoutLiftsTheCover) {
    // An answer with z -2 ends the day's play. The cover's texts checked below are the button's
    // own, not the message in b.
    server->reply(kSetTime, {{"z", -2}, {"b", "今日时长已用完"}});
    button->startTimer();
    play(120.5, 1);
    waitUntil([&] { return button->gameOverView() != nullptr; });
    EXPECT_TRUE(ui->findByText("防沉迷提示"));
    EXPECT_TRUE(ui->findByText("根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。"));
    EXPECT_FALSE(button->isTimerRunning());
    // Five more intervals pass without a report, since the cover stopped the timer. FailedBlock
    // stays silent too until the logout below.
    play(600, 1);
    EXPECT_EQ(reports(), 1u);
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(ui->writePNG(window.get(), artefact("anti-addiction-cover.png")));

    // The cover lies over the button too: the user centre is reached as the
    // player would after a logout elsewhere; here its logout is run directly.
    button->doShowHelperVC();
    ui->settle();
    ASSERT_TRUE(ui->tapText("注销"));
    ui->advance(1);
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
    EXPECT_FALSE(button->gameOverView());
    EXPECT_FALSE(ui->findByText("防沉迷提示"));
}

TEST_F(HelperButton, LogoutFromTheUserCentreStopsTheReports) {
    server->reply(kSetTime, {{"z", 1}});
    // These are filled in so that the checks after the logout prove it cleared them.
    ShareVale::sharedInstance().setPassWord(std::string("pw-1"));
    ShareVale::sharedInstance().setLoginToken(std::string("tk-1"));
    ShareVale::sharedInstance().setLoginStyle(1);
    button->startTimer();
    play(120.5, 1);
    ui->tapAt(window.get(), {window->bounds().size.width - 10, 75});
    ASSERT_TRUE(ui->tapText("注销"));
    ui->advance(1);
    EXPECT_EQ(failures.size(), 1u);
    // Nothing is left for an automatic login of the same account, and the
    // logged-out style alone would stop one.
    EXPECT_EQ(ShareVale::sharedInstance().loginStyle(), 2u);
    EXPECT_FALSE(ShareVale::sharedInstance().passWord());
    EXPECT_FALSE(ShareVale::sharedInstance().loginToken());
    EXPECT_FALSE(button->isTimerRunning());
    // Four intervals long, so a timer that was still running would show up in the count.
    play(480, 1);
    EXPECT_EQ(reports(), 1u);
}

TEST_F(HelperButton, ATimeUpAnswerArrivingAfterTheLogoutDoesNotStopPlay) {
    uctest::CannedReply late;
    // reply() cannot hold an answer back, so the scrambled body is built here with the same key
    // list the SDK uses.
    late.body = uctest::encodeReply({{"z", -2}, {"b", "今日时长已用完"}}, DNSettings::wireKeyList());
    late.contentType = "application/json";
    late.held = true;
    server->replyRaw(kSetTime, late);
    button->startTimer();
    ui->advance(120.5);
    // The request must be recorded before release() is called, or its reply would stay held and
    // the test would prove nothing.
    waitUntil([&] { return reports() >= 1; });
    // The player logs out while the report is on its way.
    button->stopForLogout();
    server->release();
    // Gives the freed reply time to come in; checking at once could pass before it had arrived.
    waitQuiet();
    EXPECT_FALSE(button->gameOverView());
    EXPECT_FALSE(ui->findByText("防沉迷提示"));
}

// A landscape screen with a bottom safe area, set before the button exists.
class LandscapeHelperButton : public uitest::ScreenTest {
protected:
    CGRect savedScreen;
    // The new bounds have to be in place before the base set-up builds the window from the screen.
    void SetUp() override {
        savedScreen = UIScreen::mainScreen().bounds();
        UIScreen::mainScreen().setBounds(CGRect(0, 0, 812, 375));
        uitest::ScreenTest::SetUp();
        window->setSafeAreaInsets({0, 44, 21, 44});
    }
    void TearDown() override {
        uitest::ScreenTest::TearDown();
        // The main screen is shared by the whole process, so later tests need the old bounds back.
        UIScreen::mainScreen().setBounds(savedScreen);
    }
};

TEST_F(LandscapeHelperButton, RestsSixtyPointsFromTheLeftEdgeInsteadOfOnIt) {
    auto button = HVNHelperBtn::shared();
    ui->settle();
    // In the portrait test a release near the left edge ends at x 0 with status 0. Here the button
    // stops at 60 and counts as lying free.
    ui->drag(window.get(), {802, 75}, {40, 200}, 10);
    EXPECT_EQ(button->center(), (CGPoint{60, 200}));
    EXPECT_EQ(button->status(), 1);
}

} // namespace
