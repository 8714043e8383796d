// Account requests against the loopback server: what each sends, and how
// each reads the server's replies and failures.
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/uctest/Fixture.h"
#include "usercentre/core/uctest/Outcome.h"
#include "usercentre/core/uctest/ServerCodec.h"

using nlohmann::json;
using uctest::CannedReply;
using uctest::Outcome;
using uctest::OutcomePtr;

// Drives DNLoginAPI through real request and reply round trips and checks both the parameters that
// arrive and the state left in share(). A test usually primes a reply for a path, makes the call
// with an Outcome that its callbacks fill in, waits for a callback or a request count, and only
// then asserts. The stored user name, token and version feed later requests, and replies write
// some of them back, so steps within one test depend on their order. Tests that switch to the
// unreachable server do so after the steps that need replies.
class AccountRequestTest : public uctest::UserCentreTest {
protected:
    // The base set-up runs first and the account is written on top of it. The expected parameters
    // below repeat these values: "player" under "z", "n", "i" or "username", "12.4" under "h",
    // "sub-1" under "xh" and "tk-old" under "tk".
    void SetUp() override {
        UserCentreTest::SetUp();
        share().setUserName(std::string("player"));
        share().setSubUserName(std::string("sub-1"));
        share().setLoginToken(std::string("tk-old"));
        share().setVersion("12.4");
    }
};

// One row per request, compared as a whole object, so an extra key fails a row just as a missing
// one does.
TEST_F(AccountRequestTest, EveryRequestSendsItsPathAndKeys) {
    // The part shared by the four login and registration rows. The numbers are texts here, and
    // JSON equality tells "88" from 88.
    const json device = {{"c", "3"}, {"d", "88"}, {"e", uctest::kIdfa}, {"f", "77"}, {"x", "1001"}};
    // Works on a copy of device, so rows do not affect each other; update() adds the row's own
    // keys and would overwrite a key already there.
    auto with = [&](json extra) {
        json all = device;
        all.update(extra);
        return all;
    };
    // A row with form set expects a form content type and is answered in plain JSON; the default
    // is the "text/html" exchange that goes through server->reply.
    struct Case {
        const char* name;
        const char* path;
        std::function<void(OutcomePtr)> send;
        json expected;
        bool form = false;
    };
    // Key letters belong to the request, not to the value: "88" goes under "d" in a login, "g" in
    // the real-name check, "c" in the notice and "b" in the role report. Copying a key from a
    // neighbouring row is therefore likely to be wrong.
    const std::vector<Case> cases = {
        {"password login", "login/dologin",
         [](OutcomePtr o) {
             // The name passed in is what goes out as "z", not the stored "player". This request
             // carries no "h", while phone login and registration do.
             DNLoginAPI::LonginWithUsername(std::string("ann"), std::string("pw1"),
                                            uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
         },
         with({{"z", "ann"}, {"b", "pw1"}})},
        {"phone login", "Login/telregister",
         [](OutcomePtr o) {
             DNLoginAPI::doPhoneYzmLoginWithNumber(std::string("13800000000"), std::string("1234"),
                                                   uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
         },
         with({{"z", "13800000000"}, {"h", "12.4"}, {"i", "1234"}})},
        {"automatic login", "Login/auto_login",
         [](OutcomePtr o) {
             // Takes no name or password: "z" and "tk" come from the stored user name and token,
             // and "b" is still sent, as an empty text.
             DNLoginAPI::doNoPwdLoginWithSuccess(uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
         },
         with({{"z", "player"}, {"b", ""}, {"tk", "tk-old"}})},
        {"registration", "login/register",
         [](OutcomePtr o) {
             DNLoginAPI::registerNewWithUsername(std::string("new1"), std::string("pw2"),
                                                 uctest::succeeded<RegisterResult>(o), uctest::failed(o));
         },
         with({{"z", "new1"}, {"b", "pw2"}, {"h", "12.4"}})},
        {"SMS code for unbinding",
         "Sdkhome/yzm",
         [](OutcomePtr o) {
             // The empty number is sent as "sj" with an empty text. Only a value that is absent
             // altogether drops its key, as the next test shows.
             DNLoginAPI::getSdkCodeWithNumber(std::string(""), std::string("player"), std::string("7"),
                                              uctest::succeeded<DNBaseResponse>(o), uctest::failed(o));
         },
         {{"sj", ""}, {"username", "player"}, {"type", "7"}},
         true},
        {"real-name check",
         "login/idcheck",
         [](OutcomePtr o) {
             DNLoginAPI::postRealNameToServerWithRealName(std::string("张三"),
                                                          std::string("110101199003070000"),
                                                          uctest::succeeded<rzResult>(o), uctest::failed(o));
         },
         {{"id", "110101199003070000"}, {"r", "张三"}, {"i", "player"}, {"g", "88"}}},
        {"notice",
         "Sdkmsg/getmsg",
         [](OutcomePtr o) {
             DNLoginAPI::GetNoticeWithSuccess(uctest::succeeded<GetNotice>(o), uctest::failedCode(o));
         },
         {{"z", "player"}, {"b", "77"}, {"c", "88"}}},
        {"role report",
         "User/setRole",
         [](OutcomePtr o) {
             // The level is passed as the number 30 and must arrive as a number, because "30"
             // would not compare equal. The user, game, app and sub-account keys are added from
             // stored values, not from this dictionary.
             DNLoginAPI::SetRoleInfoWithInfoDic(
                 {{"roleId", "r9"},
                  {"roleName", "勇者"},
                  {"roleLevel", 30},
                  {"zoneId", "s1"},
                  {"zoneName", "一区"}},
                 [o] { ++o->calls; }, uctest::failed(o));
         },
         {{"z", "player"},
          {"b", "88"},
          {"c", "r9"},
          {"d", "勇者"},
          {"e", 30},
          {"f", "s1"},
          {"x", "一区"},
          {"i", "1001"},
          {"xh", "sub-1"}}},
        {"online time",
         "login/setTime",
         [](OutcomePtr o) { DNLoginAPI::doUploadUserOlineTimeBlock([o](const DNString&) { ++o->calls; }); },
         {{"n", "player"}, {"g", "88"}}},
        {"logout",
         "login/logout",
         [](OutcomePtr) { DNLoginAPI::LonginOutSendToService(); },
         {{"z", "player"},
          {"b", "3"},
          {"c", "88"},
          {"d", uctest::kIdfa},
          {"e", "77"},
          {"f", "1001"},
          {"h", "12.4"}}},
    };
    // A running total over the rows, since requests add up on one server: the first row waits for
    // 1, the tenth for 10. Waiting for requests also suits logout, which has no callback to wait
    // for.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply only has to exist; its zero under both "z" and "code" is never asserted on,
        // because this test looks at the request alone.
        if (c.form)
            server->replyRaw(c.path, {200, R"({"a":0})", "application/json"});
        else
            server->reply(c.path, {{"z", 0}, {"code", 0}});
        c.send(uctest::makeOutcome());
        waitRequests(++sent);
        // Looking up by path is enough because no two rows share one. The paths mix "login/" and
        // "Login/", and that spelling is part of what is checked.
        auto request = server->last(c.path);
        EXPECT_TRUE(request.decoded);
        EXPECT_EQ(request.params, c.expected);
        EXPECT_EQ(request.contentType, c.form ? "application/x-www-form-urlencoded" : "text/html");
    }
}

// Missing values must vanish from the request instead of going out as null or empty text.
TEST_F(AccountRequestTest, AbsentValuesLeaveTheirKeysOut) {
    // Without a stored name and token, "z" and "tk" have nothing to carry.
    share().setUserName(std::nullopt);
    share().setLoginToken(std::nullopt);
    // The restart makes the application start without its DN.plist, and "d", "f" and "x" disappear
    // from the automatic login with it.
    std::filesystem::remove(bundle / "DN.plist");
    restart();
    server->reply("Login/auto_login", {{"z", 0}});
    auto o = uctest::makeOutcome();
    DNLoginAPI::doNoPwdLoginWithSuccess(uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    waitCalls(o);
    // What remains is the constant empty "b" and the two device keys that depend neither on the
    // account nor on the plist.
    EXPECT_EQ(server->last("Login/auto_login").params, (json{{"b", ""}, {"c", "3"}, {"e", uctest::kIdfa}}));
}

// Runs password login through accepted, refused and malformed replies, checking what the callbacks
// receive and whether the stored box address changes.
TEST_F(AccountRequestTest, LoginRepliesAndTheStateTheyLeave) {
    // The box address is compared only for accepted rows, message and code only for refused ones;
    // the other fields of a row are placeholders.
    struct Case {
        const char* name;
        json reply;
        bool success;
        std::optional<std::string> message;
        json code;
        std::optional<std::string> boxUrl;
    };
    // Status 1 is accepted as a number or as text, and the other statuses tried are refused. The
    // code reaches the failure block with its JSON type kept, so -3 stays a number, "0" a text and
    // {"v":1} an object. The message is turned into text, so 404 arrives as "404". A reply that is
    // an array gives neither message nor code.
    const std::vector<Case> cases = {
        {"accepted",
         {{"z", 1}, {"b", "ann"}, {"url", "http://box/1"}},
         true,
         std::nullopt,
         nullptr,
         "http://box/1"},
        {"accepted as text", {{"z", "1"}, {"b", "ann"}}, true, std::nullopt, nullptr, std::nullopt},
        {"refused", {{"z", -3}, {"x", "密码错误"}}, false, "密码错误", -3, std::nullopt},
        {"refused, text status", {{"z", "0"}, {"x", "账号不存在"}}, false, "账号不存在", "0", std::nullopt},
        {"refused, message of another type", {{"z", 2}, {"x", 404}}, false, "404", 2, std::nullopt},
        {"no status", {{"x", "?"}}, false, "?", nullptr, std::nullopt},
        {"status of a wrong type",
         {{"z", {{"v", 1}}}, {"x", "bad"}},
         false,
         "bad",
         json{{"v", 1}},
         std::nullopt},
        {"array instead of object", json::array({1}), false, std::nullopt, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row so that its effect shows. An accepted reply without "url" must clear
        // the address, while a refusal must leave "before" in place.
        share().setIosWapBoxUrl(std::string("before"));
        server->reply("login/dologin", c.reply);
        auto o = uctest::makeOutcome();
        DNLoginAPI::LonginWithUsername(std::string("ann"), std::string("pw"),
                                       uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
        waitCalls(o);
        EXPECT_EQ(o->succeeded, c.success);
        if (c.success) {
            EXPECT_EQ(share().iosWapBoxUrl(), c.boxUrl);
        } else {
            EXPECT_EQ(o->message, c.message);
            EXPECT_EQ(o->code, c.code);
            EXPECT_EQ(share().iosWapBoxUrl(), "before");
        }
    }
    // None of these replies has a "tk". Phone login clears the stored token in that case, so an
    // unchanged "tk-old" after two accepted rows shows that password login leaves the token alone.
    EXPECT_EQ(share().loginToken(), "tk-old") << "a password login takes no token";
}

// Follows one token through three logins: the phone login stores it, the automatic login sends and
// replaces it, and a last phone login clears it.
TEST_F(AccountRequestTest, PhoneAndAutomaticLoginKeepTheToken) {
    server->reply("Login/telregister", {{"z", 1}, {"tk", "tk-new"}, {"url", "u1"}});
    auto o = uctest::makeOutcome();
    DNLoginAPI::doPhoneYzmLoginWithNumber(std::string("13800000000"), std::string("1"),
                                          uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    waitCalls(o);
    EXPECT_EQ(share().loginToken(), "tk-new");
    EXPECT_EQ(share().iosWapBoxUrl(), "u1");

    server->reply("Login/auto_login", {{"z", 1}, {"tk", "tk-auto"}});
    // A fresh outcome is needed for each login, because calls keep adding up and the earlier call
    // would already satisfy waitCalls.
    o = uctest::makeOutcome();
    DNLoginAPI::doNoPwdLoginWithSuccess(uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    waitCalls(o);
    // Proves that the automatic login sent the token stored by the phone login, before the next
    // line checks that its own reply replaced it.
    EXPECT_EQ(server->last("Login/auto_login").params["tk"], "tk-new");
    EXPECT_EQ(share().loginToken(), "tk-auto");

    // Accepted without "tk": the stored token is cleared.
    server->reply("Login/telregister", {{"z", 1}});
    o = uctest::makeOutcome();
    DNLoginAPI::doPhoneYzmLoginWithNumber(std::string("13800000000"), std::string("1"),
                                          uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    waitCalls(o);
    EXPECT_TRUE(o->succeeded);
    EXPECT_FALSE(share().loginToken());
    EXPECT_FALSE(share().iosWapBoxUrl());
    // Reading the token again after a restart shows that the clearing reached storage and not just
    // the running state.
    restart();
    EXPECT_FALSE(share().loginToken());
}

// Separates two kinds of failure: a reply that arrives but cannot be read gives no message and no
// code, whereas a failed exchange gives a fixed message and, where the block takes one, the code
// "501".
TEST_F(AccountRequestTest, BadRepliesAndUnreachableServerReachTheFailureBlock) {
    // The same key list the client decodes with, so the first two replies get past the outer
    // encoding or break inside it instead of being rejected as foreign text.
    const std::string keys = DNSettings::wireKeyList();
    // Each row spoils another stage: a well-encoded text that is not JSON, an encoded reply cut to
    // its first 15 characters, and a body that was never encoded.
    const std::vector<std::pair<const char*, CannedReply>> bad = {
        {"not JSON", {200, uctest::encodeReplyText("<html>", keys), "text/html"}},
        {"truncated gzip", {200, uctest::encodeReply({{"z", 1}}, keys).substr(0, 15), "text/html"}},
        {"plain error page", {200, "Internal error", "text/plain"}},
    };
    for (const auto& [name, canned] : bad) {
        SCOPED_TRACE(name);
        server->replyRaw("login/dologin", canned);
        auto o = uctest::makeOutcome();
        DNLoginAPI::LonginWithUsername(std::string("a"), std::string("b"), uctest::succeeded<LoginResult>(o),
                                       uctest::failedCode(o));
        waitCalls(o);
        EXPECT_FALSE(o->succeeded);
        EXPECT_FALSE(o->message) << "a reply that cannot be read has no message";
        // The code is JSON null, not 0 or an empty text, so callers can tell an unreadable reply
        // from a refusal with a status.
        EXPECT_TRUE(o->code.is_null());
    }

    // A 500 counts as no reply, whatever its body says.
    server->reply("login/dologin", {{"z", 1}}, 500);
    auto o = uctest::makeOutcome();
    DNLoginAPI::LonginWithUsername(std::string("a"), std::string("b"), uctest::succeeded<LoginResult>(o),
                                   uctest::failedCode(o));
    waitCalls(o);
    EXPECT_FALSE(o->succeeded);
    EXPECT_EQ(o->message, "服务器错误");
    // This is the client's own code, as text, and not the HTTP status 500; the unreachable server
    // below yields the same one.
    EXPECT_EQ(o->code, "501");

    // Every request after this point in the test goes unanswered, so cases that need a reply
    // belong above it.
    useUnreachableServer();
    // withCode marks the requests whose failure block also takes a code. The others report only a
    // message, so their code is not compared.
    struct Case {
        const char* name;
        std::function<void(OutcomePtr)> send;
        const char* message;
        bool withCode;
    };
    // Online time and logout have no row because their calls take no failure block.
    const std::vector<Case> cases = {
        {"password login",
         [](OutcomePtr o) {
             DNLoginAPI::LonginWithUsername(std::string("a"), std::string("b"),
                                            uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
         },
         "服务器错误", true},
        {"phone login",
         [](OutcomePtr o) {
             DNLoginAPI::doPhoneYzmLoginWithNumber(std::string("1"), std::string("2"),
                                                   uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
         },
         "服务器错误", true},
        {"automatic login",
         [](OutcomePtr o) {
             // Automatic login has its own text for a lost connection, unlike the other rows, so
             // the messages cannot be merged into one constant.
             DNLoginAPI::doNoPwdLoginWithSuccess(uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
         },
         "无法连接服务器", true},
        {"notice",
         [](OutcomePtr o) {
             DNLoginAPI::GetNoticeWithSuccess(uctest::succeeded<GetNotice>(o), uctest::failedCode(o));
         },
         "服务器错误", true},
        {"registration",
         [](OutcomePtr o) {
             DNLoginAPI::registerNewWithUsername(std::string("a"), std::string("b"),
                                                 uctest::succeeded<RegisterResult>(o), uctest::failed(o));
         },
         "服务器错误", false},
        {"SMS code",
         [](OutcomePtr o) {
             DNLoginAPI::getSdkCodeWithNumber(std::string("1"), std::string(""), std::string("8"),
                                              uctest::succeeded<DNBaseResponse>(o), uctest::failed(o));
         },
         "服务器错误", false},
        {"real name",
         [](OutcomePtr o) {
             DNLoginAPI::postRealNameToServerWithRealName(std::string("a"), std::string("b"),
                                                          uctest::succeeded<rzResult>(o), uctest::failed(o));
         },
         "服务器错误", false},
        {"role report",
         [](OutcomePtr o) {
             // An empty dictionary is accepted and the request still goes as far as the
             // connection. The success block counts a call but sets no message, so a false success
             // would fail the message check.
             DNLoginAPI::SetRoleInfoWithInfoDic(
                 json::object(), [o] { ++o->calls; }, uctest::failed(o));
         },
         "服务器错误", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = uctest::makeOutcome();
        c.send(outcome);
        waitCalls(outcome);
        // Exactly one callback may run per request; a failure reported twice would show as 2.
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_FALSE(outcome->succeeded);
        EXPECT_EQ(outcome->message, c.message);
        if (c.withCode) {
            EXPECT_EQ(outcome->code, "501");
        }
    }
}

// Each reply keeps its status and message under keys of its own, so every request is checked with
// a reply shaped for it.
TEST_F(AccountRequestTest, RegistrationSmsRealNameNoticeAndRoleReplies) {
    // Registration refused: the message is "d", not "x".
    server->reply("login/register", {{"z", 0}, {"d", "用户名已存在"}, {"x", "other"}});
    auto o = uctest::makeOutcome();
    DNLoginAPI::registerNewWithUsername(std::string("a"), std::string("b"),
                                        uctest::succeeded<RegisterResult>(o), uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "用户名已存在");

    // SMS code accepted: a fixed message whatever the server says.
    server->replyRaw("Sdkhome/yzm", {200, R"({"a":"1","b":"server text"})", "text/html"});
    o = uctest::makeOutcome();
    // The callback writes here by reference, so the wait for it has to finish before this variable
    // goes out of scope.
    DNString sentMessage;
    DNLoginAPI::getSdkCodeWithNumber(
        std::string("13800000000"), std::string(""), std::string("8"),
        [o, &sentMessage](const DNBaseResponse& response) {
            ++o->calls;
            sentMessage = DNText(response.mesage);
            EXPECT_TRUE(response.code.is_null());
        },
        uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(sentMessage, "验证码已发送");
    // Here the status is "a" and the message "b". A refusal passes the server's text on, unlike
    // the acceptance above, which replaced "server text" with a fixed one.
    server->replyRaw("Sdkhome/yzm", {200, R"({"a":0,"b":"手机号错误"})", "text/html"});
    o = uctest::makeOutcome();
    DNLoginAPI::getSdkCodeWithNumber(std::string("1"), std::string(""), std::string("8"),
                                     uctest::succeeded<DNBaseResponse>(o), uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "手机号错误");

    // Real name refused: message "b".
    server->reply("login/idcheck", {{"z", 0}, {"b", "身份证号错误"}});
    o = uctest::makeOutcome();
    DNLoginAPI::postRealNameToServerWithRealName(std::string("a"), std::string("b"),
                                                 uctest::succeeded<rzResult>(o), uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "身份证号错误");

    // Notice: any code but 1 fails with a fixed text and passes the code.
    server->reply("Sdkmsg/getmsg", {{"code", 5}, {"msg", "ignored"}});
    o = uctest::makeOutcome();
    DNLoginAPI::GetNoticeWithSuccess(uctest::succeeded<GetNotice>(o), uctest::failedCode(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "获取失败");
    // The code comes through as the number 5 even though the text "ignored" was dropped.
    EXPECT_EQ(o->code, 5);

    // Role report: success has no argument; refusal a fixed text.
    server->reply("User/setRole", {{"code", 1}});
    o = uctest::makeOutcome();
    // This success block has no parameter, so the test counts the call and sets the success flag
    // by hand.
    DNLoginAPI::SetRoleInfoWithInfoDic(
        {{"roleId", "1"}},
        [o] {
            ++o->calls;
            o->succeeded = true;
        },
        uctest::failed(o));
    waitCalls(o);
    EXPECT_TRUE(o->succeeded);
    server->reply("User/setRole", {{"code", 0}, {"msg", "x"}});
    o = uctest::makeOutcome();
    DNLoginAPI::SetRoleInfoWithInfoDic(
        {{"roleId", "1"}}, [o] { ++o->calls; }, uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "信息错误");
}

// The block means that playing time has run out, so ordinary statuses must not run it.
TEST_F(AccountRequestTest, OnlineTimeReportCallsTheBlockOnlyWhenTimeIsUp) {
    std::size_t sent = 0;
    // Covers 1, 0 and a text that is no number; none of them may count as time being up.
    for (json status : {json(1), json(0), json("x")}) {
        server->reply("login/setTime", {{"z", status}, {"b", "msg"}});
        auto o = uctest::makeOutcome();
        DNLoginAPI::doUploadUserOlineTimeBlock([o](const DNString&) { ++o->calls; });
        // No callback is expected, so there is only the request count to wait for.
        waitRequests(++sent);
        EXPECT_EQ(o->calls, 0) << status.dump();
    }
    server->reply("login/setTime", {{"z", -2}, {"b", "今日游戏时间已用完"}});
    auto o = uctest::makeOutcome();
    // With status -2 the block runs and receives the server's "b" text as its message.
    DNLoginAPI::doUploadUserOlineTimeBlock([o](const DNString& message) {
        ++o->calls;
        o->message = message;
    });
    waitCalls(o);
    EXPECT_EQ(o->message, "今日游戏时间已用完");
}

TEST_F(AccountRequestTest, LogoutForgetsSecretsAtOnceAndTheUserNameOnAnyReply) {
    // Password and session id are set here because the set-up provides only the token, and the
    // checks need all three to be present beforehand.
    share().setPassWord(std::string("pw"));
    share().setSid(std::string("sid"));
    server->reply("login/logout", {{"z", 0}, {"b", "failed"}});
    DNLoginAPI::LonginOutSendToService();
    // Checked without any wait: password, token and session id must be gone by the time the call
    // returns, whatever the server answers later.
    EXPECT_FALSE(share().passWord());
    EXPECT_FALSE(share().loginToken());
    EXPECT_FALSE(share().sid());
    // The name goes only once the reply is in, and it becomes an empty text rather than an absent
    // value. The refusal with "z" 0 does not prevent it.
    waitFor([&] { return share().userName() == std::string(); });

    // An undecodable reply clears it too; no reply leaves it.
    share().setUserName(std::string("player"));
    server->replyRaw("login/logout", {200, "garbage", "text/html"});
    DNLoginAPI::LonginOutSendToService();
    waitFor([&] { return share().userName() == std::string(); });

    share().setUserName(std::string("player"));
    useUnreachableServer();
    DNLoginAPI::LonginOutSendToService();
    // Nothing observable is supposed to happen, so the test lets pending work run out before
    // checking that the name is still there.
    settle();
    EXPECT_EQ(share().userName(), "player");
}

// Writes accounts, restarts, and reads both stores back, so the checks apply to saved data.
TEST_F(AccountRequestTest, SavedAccountsKeepNamesInDefaultsAndPasswordsInTheKeychain) {
    auto result = [](const char* name) {
        LoginResult r;
        r.userName = name;
        return r;
    };
    DNLoginAPI::userLoginInfoWriteToLocal(result("ann"), std::string("pa"));
    DNLoginAPI::userLoginInfoWriteToLocal(result("bob"), std::string("pb"));
    // Saving "ann" again replaces her entry and moves it to the end, so the list becomes bob, ann
    // with no duplicate. The second field of each entry stays empty, since the password goes
    // elsewhere.
    DNLoginAPI::userLoginInfoWriteToLocal(result("ann"), std::string("pa2"));
    restart();
    EXPECT_EQ(platform::UserDefaults::standard().object("DN_accounts"),
              json::parse(R"([["bob",""],["ann",""]])"));
    EXPECT_EQ(DNLoginAPI::savedPasswordForAccount("ann"), "pa2");
    EXPECT_EQ(DNLoginAPI::savedPasswordForAccount("bob"), "pb");
    // Saving without a password removes the one stored earlier, so "pb" is gone afterwards. An
    // unknown name gives the same empty result.
    DNLoginAPI::userLoginInfoWriteToLocal(result("bob"));
    EXPECT_FALSE(DNLoginAPI::savedPasswordForAccount("bob"));
    EXPECT_FALSE(DNLoginAPI::savedPasswordForAccount("nobody"));
}

// Plants a marker in the password, the stored token and a reply body, then searches the whole log
// for it after a refusal, a server error and a lost connection.
TEST_F(AccountRequestTest, PasswordsAndTokensNeverReachTheLog) {
    server->reply("login/dologin", {{"z", 0}, {"x", "refused"}});
    server->reply("Login/auto_login", {{"z", 1}, {"tk", "tk-NEVER-LOGGED"}}, 500);
    share().setLoginToken(std::string("tk-NEVER-LOGGED"));
    auto o = uctest::makeOutcome();
    DNLoginAPI::LonginWithUsername(std::string("ann"), std::string("pw-NEVER-LOGGED"),
                                   uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    DNLoginAPI::doNoPwdLoginWithSuccess(uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    // One outcome serves all three calls, so the waits name totals: 2 here and 3 after the last.
    // Reading the log before they finish would miss their lines.
    waitCalls(o, 2);
    useUnreachableServer();
    DNLoginAPI::LonginWithUsername(std::string("ann"), std::string("pw-NEVER-LOGGED"),
                                   uctest::succeeded<LoginResult>(o), uctest::failedCode(o));
    waitCalls(o, 3);
    const auto logs = allLogs();
    // Without this, an empty log would pass the search below and prove nothing.
    EXPECT_FALSE(logs.empty());
    EXPECT_EQ(logs.find("NEVER-LOGGED"), std::string::npos) << logs;
}
