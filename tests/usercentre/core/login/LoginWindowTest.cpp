/*
 * Runs the login window from opening to closing: sign-in by password, token and box app,
 * registration with its picture, the real-name step, the notice and the sub-account chooser. Tests
 * on the fixture arrange server replies and stored state through share(), act by taps and typing,
 * wait for a condition, then check the request sent, the screen and what was stored. Stored state
 * has to be set before open(), since an automatic login starts on opening, and timed steps pass
 * only when the test clock is advanced. Tests that open several windows close one before opening
 * the next, and a plain TEST checks the picture-failure wording without a window.
 */
#include "LoginTest.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITouch.h"
#include "usercentre/core/ui/HVNHelperBtn.h"

#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"

#include <cairo.h>
#include <sys/stat.h>

using namespace platform;

namespace {

// The base set-up has no reply for login/register, so a test must give one before it calls
// registerUntilThePictureIsAskedFor.
class LoginWindow : public logintest::LoginTest {
protected:
    // 一键注册 of the account the server names (dn12345678) with the
    // password "pass123", until the window asks whether to keep a picture
    // of the account.
    void registerUntilThePictureIsAskedFor() {
        tab("一键注册");
        // The proposed name arrives in the reply to login/oneRegister, so the form is not ready to
        // send until the field shows it.
        waitUntil([&] { return field("dn_random_name")->text() == "dn12345678"; });
        fill("dn_random_password", "pass123");
        // Ticks the box without looking at its state, so this helper is meant for a freshly opened
        // window.
        tapId("dn_random_agree");
        tapId("dn_random_register");
        waitUntil([&] { return ui->currentAlert() != nullptr; });
    }
};

TEST_F(LoginWindow, PasswordLoginGoesThroughNoticeAndChooserAndReportsTheSubAccount) {
    // Differs from the "n1" in the canned notice, which therefore counts as new; the test later
    // finds "n1" stored in its place.
    share().setNoticeId(std::string("n0"));
    open();
    ASSERT_NE(DNLoginVC::current(), nullptr);
    EXPECT_FALSE(ui->isVisible(byId(HVNHelperBtn::kButtonId)));
    EXPECT_TRUE(ui->writePNG(vc->keyWindow.get(), artefact("login-window.png")));
    // The login window's container lies in the middle of a dimmed game.
    const auto png = artefact("login-window-over-game.png");
    ASSERT_TRUE(ui->writePNG(window.get(), png));

    passwordLogin("player01", "secret1");
    waitUntil([&] { return vc->loginData != nullptr; });
    const auto sent = server->last("login/dologin").params;
    EXPECT_EQ(sent["z"], "player01");
    EXPECT_EQ(sent["b"], "secret1");
    // The notice is asked for a second after the answer.
    EXPECT_EQ(requestsTo("Sdkmsg/getmsg"), 0u);
    throughNoticeToChooser();
    EXPECT_EQ(share().noticeId(), "n1");
    EXPECT_TRUE(shows("player01"));
    EXPECT_TRUE(shows("上次登录")) << "the sub-account used last is marked";
    ASSERT_TRUE(ui->writePNG(vc->keyWindow.get(), artefact("sub-account-chooser.png")));

    chooseFirstSubAccount();
    // Time, name and sign come from the chosen sub-account's row, not from the account's own login
    // reply, which holds "1700000000", "player01" and "acct-sign".
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].loginTime, "1700000123");
    EXPECT_EQ(successes[0].userName, "sub_7");
    EXPECT_EQ(successes[0].sign, "sign-7");
    // The login reply's nrz value, unchanged because no real-name step ran.
    EXPECT_EQ(successes[0].rzStatus, "2");
    EXPECT_TRUE(failures.empty());
    const auto entry = server->last("Index/adddllog").params;
    // The log entry names both: the account under username and the chosen sub-account under xh.
    EXPECT_EQ(entry["username"], "player01");
    EXPECT_EQ(entry["xh"], "sub_7");
    EXPECT_EQ(entry["gid"], "88");
    EXPECT_EQ(entry["cpsId"], "77");
    EXPECT_EQ(entry["version"], "4");
    EXPECT_EQ(entry["imeil"], uctest::kIdfa);

    // The window is gone, the floating button is up, the state is the login's.
    EXPECT_EQ(DNLoginVC::current(), nullptr);
    EXPECT_TRUE(ui->isVisible(byId(HVNHelperBtn::kButtonId)));
    EXPECT_TRUE(HVNHelperBtn::shared()->isTimerRunning());
    // A logout from the user centre reaches the login's failure block.
    ASSERT_TRUE(HVNHelperBtn::shared()->FailedBlock);
    // The code goes in as a JSON string and must come out as plain -9, without the quotes a JSON
    // dump would add.
    HVNHelperBtn::shared()->FailedBlock(std::string("注销"), nlohmann::json("-9"));
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"注销", "-9"}}));
    EXPECT_EQ(share().userName(), "player01");
    EXPECT_EQ(share().sid(), "sid-1");
    EXPECT_EQ(share().subUserName(), "sub_7");
    EXPECT_EQ(share().xiaohao_id(), 7);
    EXPECT_EQ(share().xiaohao_nickName(), "小号一");
    EXPECT_EQ(share().isRz(), "2");
    // Style 1 is the value under which the next opening may sign in by itself; with 2 it does not.
    EXPECT_EQ(share().loginStyle(), 1u);
    // The account's password from the reply is kept for the next automatic
    // login, in the secret store only; a password login gives no token.
    EXPECT_EQ(share().passWord(), "pw-from-server");
    EXPECT_EQ(DNKeyChain::load(DNKeys::kPassWord), "pw-from-server");
    EXPECT_FALSE(UserDefaults::standard().contains("DN_pwd"));
    EXPECT_FALSE(share().loginToken());
    // The closed window releases its controller and panes.
    std::weak_ptr<DNLoginVC> released = vc;
    // Both weak pointers are taken while vc still holds the controller. Once vc lets go, expired()
    // proves that no block, timer or view keeps the controller or the chooser alive.
    std::weak_ptr<DNSubView> chooser = vc->subNameView();
    vc.reset();
    ui->settle();
    EXPECT_TRUE(released.expired());
    EXPECT_TRUE(chooser.expired());
}

// After the sub-account the login window fades out for 0.3 s over the game
// and the page the game opens then (its pay centre): while it still shows,
// nothing in it takes a touch, so the player's first tap on that page
// reaches it instead of the window going away.
TEST_F(LoginWindow, TheWindowFadingOutAfterTheLoginTakesNoTouch) {
    share().setNoticeId(std::string("n0"));
    open();
    passwordLogin("player01", "secret1");
    waitUntil([&] { return vc->loginData != nullptr; });
    throughNoticeToChooser();
    // Switched on only now, so that the closing takes time and can be looked at halfway.
    platform::UIView::setAnimationsEnabled(true);
    ASSERT_TRUE(ui->tapText("小号一"));
    waitUntil([&] { return requestsTo("Index/adddllog") == 1; });
    waitQuiet();
    // The container slides away (0.3 s), then the login is reported and
    // the window fades (0.3 s more).
    ui->advance(0.35);
    // At 0.35 s the 0.3 s slide is over and the fade is 0.05 s in, so the login is already
    // reported while the window still shows. The later 0.5 s brings the clock to 0.85 s, past the
    // fade's end at 0.6 s.
    ASSERT_EQ(successes.size(), 1u);
    // A reference of the test's own, so the window can still be asked whether it is hidden after
    // the controller has let go of it.
    auto fading = vc->keyWindow;
    ASSERT_TRUE(fading);
    EXPECT_FALSE(fading->isHidden());
    // The middle stands for the container's place, the two points near opposite corners for the
    // dimmed area around it.
    const platform::CGRect b = fading->bounds();
    for (const platform::CGPoint p :
         {platform::CGPoint{b.width() / 2, b.height() / 2}, platform::CGPoint{20, 40},
          platform::CGPoint{b.width() - 20, b.height() - 20}})
        EXPECT_EQ(platform::hitTest(fading.get(), p), nullptr) << p.x << "," << p.y;
    ui->advance(0.5);
    EXPECT_TRUE(fading->isHidden());
    EXPECT_EQ(DNLoginVC::current(), nullptr);
}

TEST_F(LoginWindow, ScreenshotShowsTheContainerCentredOverTheDimmedGame) {
    open();
    const auto png = artefact("login-window-composite.png");
    // Both windows drawn as the screen shows them.
    auto picture = UIGraphicsImageOfViews({window.get(), vc->keyWindow.get()}, window->bounds().size, 1);
    // Drawn at scale 1, so a view coordinate can be used directly as a pixel position below.
    ASSERT_TRUE(picture);
    ASSERT_EQ(cairo_surface_write_to_png(picture->surface(), png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    // Cairo keeps a pixel as a 32-bit word, which lies in memory as blue, green, red, alpha on a
    // little-endian machine; the reversed indexes give red, green, blue. The stride is asked for
    // because a row may be padded.
    auto pixel = [&](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(shot);
        const auto* p = data + y * cairo_image_surface_get_stride(shot) + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    // Converted to window coordinates, in which the picture was drawn.
    const CGRect box = vc->loginView.lock()->convertRectToView(vc->loginView.lock()->bounds(), nullptr);
    // Game sky at half strength outside the box (tolerance 30 of 255), white
    // inside it, away from the fields.
    const auto outside = pixel(5, 5);
    // The gradient starts at #87CEEB. Red 0x87 is 135, half of it 67, so 37 to 97 passes; blue
    // 0xEB is 235, half of it 117, so 87 to 147 passes. An undimmed sky would fail both.
    EXPECT_NEAR(outside[0], 0x87 / 2, 30);
    EXPECT_NEAR(outside[2], 0xEB / 2, 30);
    const auto inside = pixel(static_cast<int>(box.minX()) + 4, static_cast<int>(box.minY()) + 60);
    EXPECT_GT(inside[0], 240);
    EXPECT_GT(inside[1], 240);
    EXPECT_GT(inside[2], 240);
    // The pixel lambda reads from this surface, so it must not be called after this.
    cairo_surface_destroy(shot);
}

TEST_F(LoginWindow, AutomaticLoginUsesTheStoredPasswordElseThePhoneLoginsToken) {
    // The path is the request expected for the stored credentials. With both stored the password
    // wins, as the second row shows; the token is used only when there is no password.
    struct Case {
        const char* name;
        std::optional<std::string> password, token;
        const char* path;
    } cases[] = {
        {"after a password login", "pw-old", std::nullopt, "login/dologin"},
        {"password and token: the password", "pw-old", "tk-old", "login/dologin"},
        {"after a phone login", std::nullopt, "tk-old", "Login/auto_login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        successes.clear();
        // All of this must be in place before open(), which starts the automatic login. It is set
        // again for each case because the login before it has overwritten it.
        share().setUserName(std::string("player01"));
        share().setPassWord(c.password);
        share().setLoginToken(c.token);
        share().setLoginStyle(1);
        const auto before = server->count();
        open();
        waitUntil([&] { return vc->loginData != nullptr; });
        const auto sent = server->last(c.path).params;
        EXPECT_EQ(sent["z"], "player01");
        if (c.password) {
            EXPECT_EQ(sent["b"], *c.password);
        } else {
            // A token login sends an empty password, and the token in the answer replaces the
            // stored one: "tk-old" goes out, "tk-new" is kept.
            EXPECT_EQ(sent["tk"], *c.token);
            EXPECT_EQ(sent["b"], "");
            EXPECT_EQ(share().loginToken(), "tk-new");
        }
        EXPECT_GT(server->count(), before);
        throughNoticeToChooser();
        chooseFirstSubAccount();
        EXPECT_EQ(successes.size(), 1u);
        vc.reset();
        // Lets the closing of this window finish before the next case opens its own.
        ui->advance(1);
    }
}

TEST_F(LoginWindow, NoAutomaticLoginWhenSwitchedOffLoggedOutOrNothingStored) {
    // Each row has a single obstacle. "Logged out" has credentials stored and the switch left on,
    // so only style 2 holds the login back; the last row has style 1 and the switch on, so only
    // the missing credentials do.
    struct Case {
        const char* name;
        unsigned style;
        bool notAuto;
        bool stored;
    } cases[] = {{"switched off", 1, true, true},
                 {"logged out", 2, false, true},
                 {"neither password nor token stored", 1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        share().setUserName(std::string("player01"));
        share().setLoginToken(c.stored ? std::optional<std::string>("tk-old") : std::nullopt);
        share().setPassWord(c.stored ? std::optional<std::string>("pw-old") : std::nullopt);
        share().setLoginStyle(c.style);
        share().setIsNotAutoLogin(c.notAuto);
        open();
        // A login would have been sent on opening, beside the proposal.
        waitUntil([&] { return server->count() >= 1; });
        waitQuiet();
        // The total over all paths is compared, so a login by password or by token would show up
        // here.
        EXPECT_EQ(server->count(), 1u) << "only the random account pane's name proposal";
        EXPECT_EQ(field("dn_pwd_name")->text(), "player01") << "the account pane offers the stored name";
        EXPECT_FALSE(vc->isRequestPending());
        vc->keyWindow->setHidden(true);
        vc->keyWindow.reset();
        vc.reset();
        ui->settle();
        // A new server starts its count at zero, which the next case's exact count needs. The API
        // base must be set again to reach it, and it knows only the replies given here, so the
        // name proposal is registered anew.
        server = std::make_unique<uctest::LoopbackServer>(DNSettings::wireKeyList());
        ASSERT_TRUE(DNSettings::setApiBase(server->apiBase()));
        server->reply("login/oneRegister", {{"z", 1}, {"b", "dn12345678"}});
    }
}

TEST_F(LoginWindow, RefusedOrFailedLoginsReportAndChangeNothing) {
    // Rows differ in where the failure arises. A refusal reports the server's z as the code, with
    // its x as the message or 登录失败 when there is none; an unreadable body leaves the code empty; a
    // failed transfer or HTTP status gives 501.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message, code;
    } cases[] = {
        {"refused with message",
         [&] {
             server->reply("login/dologin", {{"z", 0}, {"x", "密码错误"}});
         },
         "密码错误", "0"},
        {"refused without message",
         [&] {
             server->reply("login/dologin", {{"z", -3}});
         },
         "登录失败", "-3"},
        {"malformed reply",
         [&] {
             uctest::CannedReply r;
             r.body = "<html>not a reply</html>";
             server->replyRaw("login/dologin", r);
         },
         "登录失败", ""},
        {"server error",
         [&] {
             // The body alone would read as a success (z is 1), so this row shows that the HTTP
             // status decides first.
             server->reply("login/dologin", {{"z", 1}}, 500);
         },
         "服务器错误", "501"},
        {"time-out",
         [&] {
             // The short limit stays in force for the rest of the test, so this row belongs last.
             // The held reply is not released, which leaves the time-out as the only way for the
             // request to end.
             NetWorkManager::sharedInstance().setTimeoutInterval(std::chrono::milliseconds(300));
             uctest::CannedReply r;
             r.held = true;
             server->replyRaw("login/dologin", r);
         },
         "服务器错误", "501"},
    };
    // Marker values: a failed attempt that stored anything would overwrite them.
    share().setUserName(std::string("before"));
    share().setLoginToken(std::string("tk-before"));
    open();
    // All rows run in the same window, so each one also shows that the window took another attempt
    // after the failure before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the attempt, since the wait below ends as soon as the vector holds
        // anything.
        failures.clear();
        c.arrange();
        // Chinese, an emoji and ASCII in one name, to see that typing and sending keep them all
        // intact.
        passwordLogin("玩家😀abc", "secret1");
        waitUntil([&] { return !failures.empty(); });
        EXPECT_EQ(failures[0], std::make_pair(c.message, c.code));
        EXPECT_TRUE(shows(c.message));
        EXPECT_EQ(server->last("login/dologin").params["z"], "玩家😀abc");
        // Nothing stored changed; the window waits for another attempt.
        EXPECT_EQ(share().userName(), "before");
        EXPECT_EQ(share().loginToken(), "tk-before");
        EXPECT_EQ(share().loginStyle(), 0u);
        EXPECT_EQ(vc->loginData, nullptr);
        EXPECT_NE(DNLoginVC::current(), nullptr);
        EXPECT_FALSE(vc->isRequestPending());
        EXPECT_TRUE(button("dn_pwd_login")->isEnabled());
        EXPECT_TRUE(successes.empty());
        // Two rows in succession expect the same text, 登录失败, so a toast still standing would
        // satisfy the second one's check by itself.
        ui->advance(3); // the toast fades
    }
}

TEST_F(LoginWindow, UnreachableServerReports501) {
    open();
    // Done after opening, so that the login is the request that meets the dead address.
    useUnreachableServer();
    passwordLogin();
    waitUntil([&] { return !failures.empty(); });
    EXPECT_EQ(failures[0], std::make_pair(std::string("服务器错误"), std::string("501")));
}

TEST_F(LoginWindow, RepeatedTapsWhileARequestIsOutSendOnce) {
    // The reply is kept back until release(), which holds the request open while more taps arrive.
    // Its body is not a valid answer, so the attempt then fails and the window stays for the next
    // pane.
    uctest::CannedReply slow;
    slow.body = "x";
    slow.held = true;
    server->replyRaw("login/dologin", slow);
    server->replyRaw("login/register", slow);
    replyJSON("Sdkhome/yzm", {{"a", 1}});
    open();

    passwordLogin();
    // Action events sent straight to the button while the tap's request is still held; together
    // with that tap they make three attempts.
    button("dn_pwd_login")->sendActionsForControlEvents(UIControlEventTouchUpInside);
    button("dn_pwd_login")->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(button("dn_pwd_login")->isEnabled());
    waitUntil([&] { return requestsTo("login/dologin") >= 1; });
    server->release();
    waitUntil([&] { return !failures.empty(); });
    // Gives a second request time to reach the server before the count is taken.
    waitQuiet();
    EXPECT_EQ(requestsTo("login/dologin"), 1u);
    ui->advance(3); // the toast fades

    tab("一键注册");
    waitUntil([&] { return field("dn_random_name")->text() == "dn12345678"; });
    fill("dn_random_password", "secret1");
    tapId("dn_random_agree");
    tapId("dn_random_register");
    button("dn_random_register")->sendActionsForControlEvents(UIControlEventTouchUpInside);
    waitUntil([&] { return requestsTo("login/register") >= 1; });
    server->release();
    waitUntil([&] { return failures.size() >= 2; });
    waitQuiet();
    EXPECT_EQ(requestsTo("login/register"), 1u);
    // Index 1, because the failed login above left the first entry. An unreadable registration
    // answer is reported with its own text and code.
    EXPECT_EQ(failures[1], std::make_pair(std::string("注册失败"), std::string("-8")));
    ui->advance(3);

    tab("手机登录");
    fill("dn_phone_number", "13800138000");
    auto* send = button("dn_phone_send");
    // Two sends before any answer and a third during the countdown: the first pair checks the
    // pending request, the last one the 30-second wait.
    send->sendActionsForControlEvents(UIControlEventTouchUpInside);
    send->sendActionsForControlEvents(UIControlEventTouchUpInside);
    waitUntil([&] { return send->currentTitle() == "剩余30秒"; });
    send->sendActionsForControlEvents(UIControlEventTouchUpInside);
    waitQuiet();
    EXPECT_EQ(requestsTo("Sdkhome/yzm"), 1u);
}

TEST_F(LoginWindow, RegistrationAsksBeforeSavingThePictureAndLogsInTheNewAccount) {
    server->reply("login/register", {{"z", 1}, {"b", "dn12345678"}});
    open();
    registerUntilThePictureIsAskedFor();
    const auto reg = server->last("login/register").params;
    EXPECT_EQ(reg["z"], "dn12345678");
    EXPECT_EQ(reg["b"], "pass123");
    EXPECT_EQ(ui->alertActionTitles(), (std::vector<std::string>{"取消", "保存"}));
    EXPECT_EQ(requestsTo("login/dologin"), 0u) << "nothing happens before the player answers";
    EXPECT_TRUE(UIPhotoAlbum::savedPictures().empty());

    // The picture goes to the pictures folder the desktop names; it shows
    // the password, so the file is the player's only, and so is the folder
    // the album has to make for it.
    nimbotest::ScopedEnv env;
    // The pictures folder is looked up in user-dirs.dirs under this directory. Clearing the
    // album's directory below removes the one SetUp had set, which would otherwise be used; both
    // must happen before the player taps 保存.
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    const auto album = home / "相册/注册";
    nimbotest::putFile(home / "config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + album.string() + "\"\n");
    UIPhotoAlbum::setDirectory(std::nullopt);

    ASSERT_TRUE(ui->tapAlertAction("保存"));
    ui->advance(0.4);
    waitUntil([&] { return !UIPhotoAlbum::savedPictures().empty(); });
    const auto picture = UIPhotoAlbum::savedPictures()[0];
    ASSERT_TRUE(std::filesystem::exists(picture));
    EXPECT_EQ(picture.parent_path(), album);
    // Keeps the twelve permission bits. When stat fails it returns 0xFFFF, which is larger than
    // 07777 (0xFFF) and so cannot equal an expected mode.
    const auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    };
    EXPECT_EQ(modeOf(picture), 0600u);
    EXPECT_EQ(modeOf(album), 0700u);
    // Neither level of 相册/注册 existed before, so both were made by the album and both must be
    // private.
    EXPECT_EQ(modeOf(album.parent_path()), 0700u);
    // The toast says where the picture went.
    EXPECT_TRUE(shows("注册成功，已截图，保存在 " + picture.string()));
    std::filesystem::copy_file(picture, artefact("registration-picture.png"),
                               std::filesystem::copy_options::overwrite_existing);
    // The picture shows the new account's password in clear, for the player.
    EXPECT_TRUE(field("dn_random_password")->isSecureTextEntry());
    // The login waits about a second after the picture is saved, so that the toast can be read;
    // only the advance below lets it go out.
    EXPECT_EQ(requestsTo("login/dologin"), 0u);
    ui->advance(1.0);
    waitUntil([&] { return vc->loginData != nullptr; });
    const auto login = server->last("login/dologin").params;
    EXPECT_EQ(login["z"], "dn12345678");
    EXPECT_EQ(login["b"], "pass123");
    // The password in the login's reply is what gets stored, not the "pass123" that was typed and
    // sent.
    EXPECT_EQ(share().passWord(), "pw-from-server");
}

// A pictures folder that cannot be written (the desktop names a link to a
// disk that is gone; no room is left for the file): the player reads why,
// in Chinese and with the folder's own name, not the machine's path or the
// system's English, with the account and password, and the login waits for
// the player's answer. The system's words go to the log.
TEST_F(LoginWindow, APictureThatCannotBeSavedIsSaidWithTheAccountBeforeTheLogin) {
    server->reply("login/register", {{"z", 1}, {"b", "dn12345678"}});
    // The first case leaves an account stored; without this, the second opening would sign in by
    // itself instead of offering registration.
    share().setIsNotAutoLogin(true);
    const auto link = home / "Pictures";
    // The link's target is not created, so the link dangles. The check on home / "gone" below
    // makes sure the album did not build the missing disk's folders itself.
    std::filesystem::create_directory_symlink(home / "gone/Pictures", link);
    struct Case {
        const char* what;
        std::filesystem::path folder;
        bool noRoom; // the file size limit stands for a full disk
        std::string reason;
    } cases[] = {
        {"a link to a disk that is gone", link, false, "相册文件夹“Pictures”不存在"},
        {"no room left", home / "相册", true, "相册文件夹“相册”所在的磁盘已满"},
    };
    int shot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UIPhotoAlbum::setDirectory(c.folder);
        // The server keeps its requests across cases, so later checks compare with this count and
        // not with zero.
        const auto logins = requestsTo("login/dologin");
        open();
        registerUntilThePictureIsAskedFor();
        ASSERT_TRUE(ui->tapAlertAction("保存"));
        {
            // Past 1 kB the system refuses the write; the picture is written
            // while the clock moves on.
            std::optional<nimbotest::FileSizeLimit> limit;
            // The inner block ends the limit's life before the window's own PNG is written below,
            // which the same limit would cut short.
            if (c.noRoom)
                ASSERT_TRUE(limit.emplace(1024).ok());
            ui->advance(0.4);
        }
        waitUntil([&] { return ui->currentAlert() && ui->currentAlert()->title() == "截图未保存"; });
        const std::string message = ui->currentAlert()->message();
        EXPECT_EQ(message, "账号和密码的截图没有存入相册：" + c.reason +
                               "。\n\n请记下您的账号和密码：\n账号：dn12345678\n密码：pass123");
        EXPECT_EQ(ui->alertActionTitles(), (std::vector<std::string>{"已记下，继续登录"}));
        EXPECT_TRUE(ui->writePNG(vc->keyWindow.get(),
                                 artefact("picture-not-saved-" + std::to_string(++shot) + ".png")));
        // Longer than the second after which a login follows a saved picture, so a login that did
        // not wait for the answer would have gone out by now.
        ui->advance(3);
        EXPECT_EQ(requestsTo("login/dologin"), logins) << "the login waits for the player";
        EXPECT_TRUE(UIPhotoAlbum::savedPictures().empty());
        EXPECT_FALSE(std::filesystem::exists(home / "gone"));
        ASSERT_TRUE(ui->tapAlertAction("已记下，继续登录"));
        waitUntil([&] { return vc->loginData != nullptr; });
        EXPECT_EQ(server->last("login/dologin").params["z"], "dn12345678");
        // No sub-account is chosen here, so the window does not close by itself and has to be
        // taken down before the next case opens one.
        vc->keyWindow->setHidden(true);
        vc->keyWindow.reset();
        vc.reset();
        ui->advance(2);
    }
}

// Every kind of failure is said in the SDK's language and names the folder
// as the player knows it, never the machine's path or the system's words.
TEST(PictureNotSaved, EachKindOfFailureIsSaidInChineseWithTheFoldersName) {
    // An error holds the kind, the folder and the system's words. Only the folder's last part is
    // named, also with a slash at the end: "/media/disk/图片/" gives 图片. An empty folder drops the
    // quoted name altogether.
    const std::pair<UIPhotoAlbumError, std::string> cases[] = {
        {{UIPhotoAlbumFailure::FolderMissing, "/home/p/Pictures", "/home/p/Pictures is a link to /mnt/x"},
         "相册文件夹“Pictures”不存在"},
        {{UIPhotoAlbumFailure::ReadOnly, "/media/disk/图片/", "Read-only file system"},
         "相册文件夹“图片”是只读的，无法写入"},
        {{UIPhotoAlbumFailure::DiskFull, "/home/p/图片/注册", "No space left on device"},
         "相册文件夹“注册”所在的磁盘已满"},
        {{UIPhotoAlbumFailure::NoPermission, "/srv/pics", "Permission denied"},
         "没有写入相册文件夹“pics”的权限"},
        {{UIPhotoAlbumFailure::Other, "/srv/pics", "Input/output error"}, "写入相册文件夹“pics”时出错"},
        {{UIPhotoAlbumFailure::FolderMissing, "", "this account has no home folder"}, "相册文件夹不存在"},
    };
    for (const auto& [error, text] : cases) {
        // The system's words serve as the trace here; the exact comparison below shows that none
        // of them slip into the player's text.
        SCOPED_TRACE(error.detail);
        EXPECT_EQ(DNPictureNotSavedReason(error), text);
    }
}

TEST_F(LoginWindow, DecliningThePictureOrADeniedAlbumStillLogsInAtOnce) {
    server->reply("login/register", {{"z", 1}, {"b", "dn12345678"}});
    share().setIsNotAutoLogin(true);
    for (const bool denied : {false, true}) {
        SCOPED_TRACE(denied ? "album denied" : "declined");
        // Set in both rounds, since the status belongs to the album and not to the window. In the
        // denied round the player does tap 保存, and the missing permission must not hold up the
        // login.
        UIPhotoAlbum::setAuthorizationStatus(denied ? PHAuthorizationStatus::Denied
                                                    : PHAuthorizationStatus::Authorized);
        open();
        registerUntilThePictureIsAskedFor();
        const auto before = requestsTo("login/dologin");
        ASSERT_TRUE(ui->tapAlertAction(denied ? "保存" : "取消"));
        // Shorter than the second that follows a saved picture: with no toast to read, the login
        // goes out without that wait.
        ui->advance(0.4);
        waitUntil([&] { return requestsTo("login/dologin") > before; });
        EXPECT_TRUE(UIPhotoAlbum::savedPictures().empty());
        // Looks for the beginning of the toast only, because the full text ends with a path.
        for (const auto& text : ui->visibleTexts()) {
            EXPECT_EQ(text.find("注册成功，已截图"), std::string::npos);
        }
        waitUntil([&] { return vc->loginData != nullptr; });
        vc->keyWindow->setHidden(true);
        vc->keyWindow.reset();
        vc.reset();
        ui->advance(2);
    }
}

TEST_F(LoginWindow, BoxAppQuickLoginOpensTheBoxAndLogsInWithTheAccountItGave) {
    open();
    UIApplication::sharedApplication().clearOpenedURLs();
    tapId("dn_quick_login");
    // No box app here: its web page, with the channel id.
    ASSERT_FALSE(ui->openedURLs().empty());
    EXPECT_EQ(ui->openedURLs().back(),
              "http://127.0.0.1:" + std::to_string(server->port()) + "/darezud/welcome/box?ag=77");
    // Nothing here opens it: the player is told so in words, not by the
    // address.
    EXPECT_TRUE(shows("无法打开链接，请安装浏览器后再试"));
    // With the box app installed, the box app itself.
    std::vector<std::string> boxCalls;
    UIApplication::sharedApplication().registerURLScheme("zephbox", [&](const std::string& url) {
        boxCalls.push_back(url);
        return true;
    });
    tapId("dn_quick_login");
    EXPECT_EQ(boxCalls, std::vector<std::string>{"zephBox://quickLogin&88"});
    // The first handler refers to the local boxCalls, and the application object outlives this
    // test, so it is replaced before that vector goes away.
    UIApplication::sharedApplication().registerURLScheme("zephbox", [](const std::string&) { return false; });
    // The box app's answer was stored as the account; the window signs in
    // with it by password.
    share().setUserName(std::string("player01"));
    share().setPassWord(std::string("pw-from-box"));
    // Reports whether a window was there to sign in: true here, false at the end once the window
    // has closed.
    EXPECT_TRUE(DNLoginVC::quickLoginIfOpen());
    waitUntil([&] { return vc->loginData != nullptr; });
    const auto sent = server->last("login/dologin").params;
    EXPECT_EQ(sent["z"], "player01");
    EXPECT_EQ(sent["b"], "pw-from-box");
    EXPECT_EQ(share().passWord(), "pw-from-server");
    throughNoticeToChooser();
    chooseFirstSubAccount();
    EXPECT_EQ(successes.size(), 1u);
    EXPECT_FALSE(DNLoginVC::quickLoginIfOpen()) << "no window open";
}

TEST_F(LoginWindow, RealNameStepComesFirstAndItsVerdictReachesTheSuccessBlock) {
    // rz asks for the step and frz makes it compulsory. Here rz is text and in the next test a
    // number, so both forms have to be understood. The changed reply must be registered again to
    // take effect.
    loginReply["rz"] = "1";
    loginReply["frz"] = 1;
    server->reply("login/dologin", loginReply);
    server->reply("login/idcheck", {{"z", 1}, {"nrz", "1"}, {"frz", 0}, {"lmit", "0"}});
    open();
    passwordLogin();
    waitUntil([&] { return vc->loginData != nullptr; });
    ui->advance(1.0);
    ASSERT_TRUE(shows("实名认证"));
    EXPECT_FALSE(ui->isVisible(byId("dn_rz_close"))) << "a required check cannot be closed";
    // With no close button the commit button starts at the left margin; when the step is optional
    // it starts at 157.5 instead, leaving room beside it.
    EXPECT_EQ(vc->rzView()->rzBtnLeft(), 15);
    waitQuiet();
    EXPECT_EQ(requestsTo("Sdkmsg/getmsg"), 0u);

    tapId("dn_rz_commit");
    EXPECT_TRUE(shows("请输入姓名"));
    fill("dn_rz_name", "张三");
    tapId("dn_rz_commit");
    EXPECT_TRUE(shows("请输入身份证号"));
    // Both empty-field messages came from the window itself, without asking the server.
    EXPECT_EQ(requestsTo("login/idcheck"), 0u);
    fill("dn_rz_code", "11010119900307123X");
    // An identity-card number has 18 characters: a 19th is not taken.
    ASSERT_TRUE(ui->type("9"));
    EXPECT_EQ(field("dn_rz_code")->text(), "11010119900307123X");
    // Otherwise the toasts would lie over the pane in the picture.
    ui->advance(3); // the toasts fade
    ASSERT_TRUE(ui->writePNG(vc->keyWindow.get(), artefact("real-name-pane.png")));
    tapId("dn_rz_commit");
    // The notice request goes out only after the check is accepted, so its arrival shows that the
    // real-name step is done.
    waitUntil([&] { return requestsTo("Sdkmsg/getmsg") == 1; });
    const auto sent = server->last("login/idcheck").params;
    EXPECT_EQ(sent["r"], "张三");
    EXPECT_EQ(sent["id"], "11010119900307123X");
    EXPECT_FALSE(ui->isVisible(byId("dn_rz_commit")));
    throughNoticeToChooser();
    chooseFirstSubAccount();
    ASSERT_EQ(successes.size(), 1u);
    // The login reply said "2"; the check's nrz of "1" has replaced it, both here and in the
    // stored state.
    EXPECT_EQ(successes[0].rzStatus, "1");
    EXPECT_EQ(share().isRz(), "1");
}

TEST_F(LoginWindow, OptionalRealNameStepCanBeClosedAndARefusedCheckStays) {
    // frz keeps its 0 from the fixture's reply, which makes the step optional.
    loginReply["rz"] = 1;
    server->reply("login/dologin", loginReply);
    server->reply("login/idcheck", {{"z", 0}, {"b", "身份证号不正确"}});
    open();
    passwordLogin();
    waitUntil([&] { return vc->loginData != nullptr; });
    ui->advance(1.0);
    EXPECT_EQ(vc->rzView()->rzBtnLeft(), 157.5);
    fill("dn_rz_name", "张三");
    // A short number is still sent: the refusal that the test waits for is the server's text, not
    // the window's.
    fill("dn_rz_code", "123");
    tapId("dn_rz_commit");
    waitUntil([&] { return shows("身份证号不正确"); });
    EXPECT_EQ(field("dn_rz_code")->text(), "123");
    EXPECT_EQ(vc->loginData->rzStatus, "2") << "a refused check changes nothing";
    // The anti-addiction details lie over the pane until closed.
    tapId("dn_rz_detail");
    EXPECT_TRUE(shows("防沉迷系统详情"));
    EXPECT_EQ(vc->webView()->url(), server->apiBase() + "Agreement/Information2");
    EXPECT_FALSE(ui->isVisible(byId("dn_web_more")));
    tapId("dn_web_back");
    // Going back takes the web view out of the window, which leaves the real-name pane reachable
    // again for the tap on its close button.
    EXPECT_EQ(vc->webView()->superview(), nullptr);
    tapId("dn_rz_close");
    throughNoticeToChooser();
    chooseFirstSubAccount();
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].rzStatus, "2");
}

TEST_F(LoginWindow, NoticeRules) {
    // A notice shows when its id differs from the stored one, or when its status is 1 even if the
    // id was seen. Null content suppresses it in spite of both, as the last row has a new id and
    // status 1. Status comes as text in some rows and as a number in others.
    struct Case {
        const char* name;
        nlohmann::json data;
        std::optional<std::string> storedId;
        bool shown;
    } cases[] = {
        {"new id", {{"id", "n2"}, {"status", "0"}, {"content", "公告"}}, "n1", true},
        {"seen id", {{"id", "n1"}, {"status", "0"}, {"content", "公告"}}, "n1", false},
        {"seen id, status 1", {{"id", "n1"}, {"status", 1}, {"content", "公告"}}, "n1", true},
        {"null content", {{"id", "n3"}, {"status", 1}, {"content", nullptr}}, "n1", false},
    };
    // The first case leaves a stored account, and the later openings must still wait for
    // passwordLogin.
    share().setIsNotAutoLogin(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, because showing a notice stores its id and would change what the next
        // row counts as seen.
        share().setNoticeId(c.storedId);
        server->reply("Sdkmsg/getmsg", {{"code", 1}, {"data", c.data}});
        open();
        passwordLogin();
        waitUntil([&] { return vc->loginData != nullptr; });
        ui->advance(1.0);
        // Waits for whichever screen comes, so a wrong choice fails the comparison below instead
        // of running into a time-out.
        waitUntil([&] { return shows("我知道了") || shows("小号一"); });
        EXPECT_EQ(shows("我知道了"), c.shown);
        if (c.shown)
            EXPECT_EQ(ui->labelText("dn_notice_text"), "公告");
        vc->keyWindow->setHidden(true);
        vc->keyWindow.reset();
        vc.reset();
        // Lets what the closed window still had scheduled run out before the next one opens.
        ui->advance(3);
    }
    // A failed notice request leads straight to the chooser.
    server->reply("Sdkmsg/getmsg", {{"code", 0}});
    open();
    passwordLogin();
    waitUntil([&] { return vc->loginData != nullptr; });
    ui->advance(1.0);
    waitUntil([&] { return shows("小号一"); });
}

TEST_F(LoginWindow, TabsAndSwipesSelectThePane) {
    open();
    auto strip = vc->scrollView.lock();
    ASSERT_TRUE(strip);
    tab("一键注册");
    // Panes are 300 wide, so the third one rests at 2 × 300 = 600; the phone pane is the first, at
    // 0.
    EXPECT_EQ(strip->contentOffset().x, 600);
    EXPECT_EQ(vc->nowBtn.lock()->tag(), 12);
    // Tapping the tab that is already chosen must leave the strip where it is.
    tab("一键注册");
    EXPECT_EQ(strip->contentOffset().x, 600);
    tab("手机登录");
    EXPECT_EQ(strip->contentOffset().x, 0);
    // A swipe two pages to the left rests on the third pane.
    const CGRect r = strip->convertRectToView(strip->bounds(), nullptr);
    const double y = r.minY() + 250;
    // Each drag covers 190 points, more than half of a 300-point page, so each moves the strip one
    // page on: 0, 300, 600.
    ui->drag(vc->keyWindow.get(), {r.maxX() - 10, y}, {r.maxX() - 200, y});
    ui->drag(vc->keyWindow.get(), {r.maxX() - 10, y}, {r.maxX() - 200, y});
    EXPECT_EQ(strip->contentOffset().x, 600);
    // A swipe must also move the tab selection, not just the strip: 12 is the tag seen above after
    // tapping 一键注册.
    EXPECT_EQ(vc->nowBtn.lock()->tag(), 12);
    EXPECT_TRUE(vc->nowBtn.lock()->isSelected());
}

} // namespace
