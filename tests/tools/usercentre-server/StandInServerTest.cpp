// The stand-in user-centre server answered by the SDK's own requests and
// transports, so both sides of the wire format meet.
#include "tools/usercentre-server/standin/StandInServer.h"
#include "tools/usercentre-server/codec/WireCodec.h"
#include "tools/usercentre-server/standin/StandInCommon.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/uctest/StandInTest.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Fixture for the whole suite; the server handle, the login and payment helpers and the wait come
// from the base. Tests drive the server in three ways: through SDK calls, through standIn->answer
// with a path relative to the API base and a JSON parameter object, and through a raw HTTP client
// where status codes or malformed bodies matter. The tests count events from zero and coins from
// the canned 1000, so each one depends on a server that carries nothing over from another test.
class StandIn : public uctest::StandInTest {};

TEST_F(StandIn, LogsInTheCannedAccountsOnly) {
    auto ok = login("player01", "secret1");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.user, "player01");
    auto wrong = login("player01", "nope");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.message, "密码错误");
    auto unknown = login("nobody", "x");
    EXPECT_EQ(unknown.message, "用户不存在");
    // Three attempts leave one event: a refused login, whether for a wrong password or an unknown
    // name, is not recorded. The size is asserted because the next lines index the first entry.
    const auto events = standIn->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "login");
    EXPECT_EQ(events[0].detail["user"], "player01");
}

// Follows a proposed name from offer to use. The proposal reserves nothing, so the name is absent
// from the accounts until the SDK's own registration call creates it, and the login afterwards
// proves that the registration took effect.
TEST_F(StandIn, ProposedNamesAreFreeAndRegisteredAccountsCanLogIn) {
    const auto proposed = standIn->answer("login/oneRegister", nlohmann::json::object());
    ASSERT_EQ(proposed["z"], 1);
    const std::string name = proposed["b"];
    EXPECT_EQ(standIn->accounts().count(name), 0u);
    // Both callbacks set this flag, so the wait ends on a failed registration as well as a
    // successful one; the login below tells the two apart. The lambdas hold it by reference, so
    // the wait has to finish before the test returns.
    bool registered = false;
    DNLoginAPI::registerNewWithUsername(
        name, std::string("pw1234"), [&](const RegisterResult&) { registered = true; },
        [&](const DNString&) { registered = true; });
    waitFor([&] { return registered; });
    EXPECT_TRUE(login(name, "pw1234").ok);
    // The second registration of the same name is refused as taken. The "abc" line reuses a
    // password that was accepted above, which leaves the name as the reason for its refusal.
    EXPECT_EQ(standIn->answer("login/register", {{"z", name}, {"b", "pw1234"}})["d"], "账号已存在");
    EXPECT_EQ(standIn->answer("login/register", {{"z", "abc"}, {"b", "pw1234"}})["z"], 0);
}

// Walks a balance down to zero, then checks that the account's events, coin log and income log
// tell the same story. The starting balance is 1000: 600 is paid, 401 is refused against the 400
// left, and 400 is paid.
TEST_F(StandIn, PlatformCoinPaymentsSpendTheBalanceAndAreRecorded) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    ASSERT_TRUE(login("player02", "secret2").ok);
    // Listing the sub-accounts is what lets a login pay with them. It is done for both players up
    // front, so that the later refusal of player02 is about the balance and not about the session.
    standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
    standIn->answer("loginxiao/xiaohao", {{"z", "player02"}});
    // payCoins pays as whichever user and sub-user are set here, so switching the payer means
    // setting both.
    share().setUserName(std::string("player01"));
    share().setSubUserName(std::string("player01_1"));
    // The charge comes in platform coins, ten to the yuan.
    auto paid = payCoins("600");
    ASSERT_TRUE(paid.ok) << paid.message;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(paid.order.rfind("SO", 0), 0u);
    // 1000 coins were 100 yuan; 400 coins are left.
    EXPECT_EQ(payCoins("401").message, "余额不足");
    // Exactly the remaining balance may be spent. This also shows that the refused 401 took
    // nothing, since otherwise 400 would no longer be covered.
    EXPECT_TRUE(payCoins("400").ok);
    // The balance is zero by now, yet the answer is the format message and not the one for too few
    // coins, so the amount is checked before the balance. The last value is a well-formed number
    // but too large for 32 bits, and it is refused the same way.
    for (const char* bad : {"0", "-5", "1.5", "abc", "", "99999999999"})
        EXPECT_EQ(payCoins(bad).message, "金额格式异常") << bad;
    share().setUserName(std::string("player02"));
    share().setSubUserName(std::string("player02_1"));
    EXPECT_EQ(payCoins("1").message, "余额不足");

    std::vector<nlohmann::json> payments;
    // Refused attempts must leave no payment event, so only the 600 and the 400 may turn up here,
    // in the order they were made.
    for (const auto& e : standIn->events())
        if (e.kind == "payment")
            payments.push_back(e.detail);
    ASSERT_EQ(payments.size(), 2u);
    // 600 coins at ten to the yuan are 60 yuan, kept as text with two decimals, while the coin
    // amounts further down are compared as numbers.
    EXPECT_EQ(payments[0]["money"], "60.00");
    // The spending appears in the account's coin log, the grant in its income.
    auto spent = standIn->answer("Userexpand/payptblog", {{"username", "player01"}, {"pagecode", 1}});
    ASSERT_EQ(spent["c"]["lists"].size(), 2u);
    // Newest first.
    EXPECT_EQ(spent["c"]["lists"][0]["money"], 400);
    EXPECT_EQ(spent["c"]["lists"][1]["money"], 600);
    // The income log holds the one grant of 1000, which equals the two spendings together, 600 +
    // 400.
    auto income = standIn->answer("Userexpand/getptblog", {{"username", "player01"}, {"pagecode", 1}});
    ASSERT_EQ(income["c"]["lists"].size(), 1u);
    EXPECT_EQ(income["c"]["lists"][0]["money"], 1000);
    EXPECT_EQ(payments[0]["coins"], 600);
    EXPECT_EQ(payments[0]["attach"], "CH-1");
    // CH-3 and not CH-2, because the refused 401 was the second attempt and used up a number of
    // its own.
    EXPECT_EQ(payments[1]["attach"], "CH-3");
    EXPECT_EQ(payments[0]["roleId"], "role-1");
    // 1000 - 600 - 400 = 0, the balance right after the second payment.
    EXPECT_EQ(payments[1]["coinsLeft"], 0);
}

// Uses a raw client because the SDK would send only well-formed bodies to the right base path. Two
// kinds of refusal are told apart: HTTP errors for a bad body or a foreign base path, and a normal
// JSON envelope for an unknown request under the right base.
TEST_F(StandIn, AnswersOnlyItsBasePathAndRefusesBodiesOutsideTheWireFormat) {
    httplib::Client client("127.0.0.1", standIn->port());
    // The server's refusals are what is tested, not how fast a loaded
    // machine makes them.
    client.set_connection_timeout(uctest::kHangLimit);
    client.set_read_timeout(uctest::kHangLimit);
    client.set_write_timeout(uctest::kHangLimit);
    auto garbage = client.Post("/sdkapicoupon2/login/dologin", "not gzip", "text/plain");
    // The result is empty when no response arrived at all, so it must be checked before the status
    // is read through it.
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 400);
    // A small body that would inflate into a huge one.
    auto bomb = client.Post("/sdkapicoupon2/login/dologin", ucserver::gzipBytes(std::string(20u << 20, 'x')),
                            "text/plain");
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->status, 400);
    auto outside = client.Post("/other/login/dologin", "", "text/plain");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    // Anything it does not offer is refused in the envelope, not with an error page.
    EXPECT_EQ(standIn->answer("Nothing/here", nlohmann::json::object())["z"], 0);
}

// The pay request carries no session, token or sign (the README says so):
// the stand-in requires a live login of the paying account and a
// sub-account that login was given.
TEST_F(StandIn, PaymentsAndCommentsNeedTheSessionALoginGave) {
    // The cases run in order against one server and build on each other: what one case's step
    // changes is still in force for the next. Reordering them, or removing one, changes what the
    // later ones should expect.
    struct Case {
        const char* what;
        // Runs once, just before the case's payment. An empty step means the case relies on the
        // state left by the cases above it.
        std::function<void()> before;
        std::string payer, sub;
        std::string message; // "" when it pays
        // Whether the payer may post a comment. That needs a live login but no sub-account, so it
        // is true in rows where the payment is refused over the sub-account.
        bool comments;
    } cases[] = {
        {"no login at all", [] {}, "player01", "player01_1", "请先登录", false},
        {"after a login, before its sub-accounts were listed",
         [&] { ASSERT_TRUE(login("player01", "secret1").ok); }, "player01", "player01_1", "小号不属于该账号",
         true},
        {"a sub-account of the login",
         [&] {
             // The only difference from the case before: the same payer and sub-account go from
             // refused to paid once the list has been fetched.
             standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
         },
         "player01", "player01_1", "", true},
        {"no sub-account named", [] {}, "player01", "", "请先选择小号", true},
        {"another account's login", [] {}, "player02", "player02_1", "请先登录", false},
        {"a sub-account the login was not given", [] {}, "player01", "player02_1", "小号不属于该账号", true},
        {"after the logout",
         [&] {
             // The payer and sub-account that paid earlier are refused again, now for want of a
             // login, so the logout ends what the login had granted.
             standIn->answer("login/logout", {{"z", "player01"}});
         },
         "player01", "player01_1", "请先登录", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // The names are set directly, without a login through the SDK, so the client can claim to
        // be anyone and the decision is left to the server.
        share().setUserName(c.payer);
        // An empty sub becomes no value at all, so the SDK holds no sub-account, which is
        // different from holding an empty name.
        share().setSubUserName(c.sub.empty() ? std::nullopt : std::optional<std::string>(c.sub));
        const auto paid = payCoins("10");
        EXPECT_EQ(paid.ok, c.message.empty());
        // A paid case must also come back with an empty message, since the expected text doubles
        // as the success flag.
        EXPECT_EQ(paid.message, c.message);
        const auto comment =
            standIn->answer("Sdkcomments/commit", {{"username", c.payer}, {"content", "好玩"}});
        EXPECT_EQ(comment["a"], c.comments ? 1 : 0);
    }
    // Seven attempts of 10 coins were made and one was paid: 1000 - 10 = 990. A refusal that still
    // charged would show up here.
    EXPECT_EQ(standIn->accounts()["player01"].coins, 990);
}

// One game order is charged once: the same order sent again answers with
// the first result; another account cannot take the order over.
TEST_F(StandIn, AGameOrderIsChargedOnce) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    ASSERT_TRUE(login("player02", "secret2").ok);
    standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
    standIn->answer("loginxiao/xiaohao", {{"z", "player02"}});
    share().setUserName(std::string("player01"));
    share().setSubUserName(std::string("player01_1"));
    // The second argument fixes the game order number, so that the next call can repeat it
    // exactly.
    const auto first = payCoins("500", "GAME-ORDER-7");
    ASSERT_TRUE(first.ok) << first.message;
    const auto again = payCoins("500", "GAME-ORDER-7");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.order, first.order);
    // 1000 - 500 once; a second charge would have left 0.
    EXPECT_EQ(standIn->accounts()["player01"].coins, 500);
    share().setUserName(std::string("player02"));
    share().setSubUserName(std::string("player02_1"));
    // player02 is logged in, has its sub-account listed and has no coins, yet the answer names the
    // order number. The order is therefore checked before the balance.
    EXPECT_EQ(payCoins("1", "GAME-ORDER-7").message, "订单号已被使用");
    // A payment without a game order is refused.
    EXPECT_EQ(
        standIn->answer("TtbpayBillion/ttbnew", {{"f", "player01"}, {"tr", "player01_1"}, {"b", "10"}})["c"],
        "缺少游戏订单号");
    // Adds one for each payment event. The repeated order must answer with the earlier result
    // without recording a second payment.
    int payments = 0;
    for (const auto& e : standIn->events())
        payments += e.kind == "payment";
    EXPECT_EQ(payments, 1);
}

// The request log and the event log keep a bounded number of entries, and
// no password, SMS code, token or ID number in them.
TEST_F(StandIn, LogsAreBoundedAndHoldNoSecrets) {
    // More requests than the log keeps.
    httplib::Client client("127.0.0.1", standIn->port());
    client.set_connection_timeout(uctest::kHangLimit);
    client.set_read_timeout(uctest::kHangLimit);
    // Twenty requests more than the log holds, sent before the logins on purpose: the newest
    // entries are the ones kept, so the requests searched below are still in the log.
    for (std::size_t i = 0; i < ucserver::StandInServer::kLogSize + 20; ++i)
        ASSERT_TRUE(client.Post("/sdkapicoupon2/Server/lists2", "gid=88&pagecode=1",
                                "application/x-www-form-urlencoded"));
    // Then requests that carry secrets.
    ASSERT_TRUE(login("player01", "secret1").ok);
    // A refused password has to stay out of the log just as an accepted one does.
    EXPECT_FALSE(login("player01", "wrong-pass").ok);
    bool done = false;
    // Sends a name and an ID number through the SDK's real-name check. Either callback ends the
    // wait, because what counts is that the request was sent, not how it was answered.
    DNLoginAPI::postRealNameToServerWithRealName(
        std::string("张三"), std::string("110101199001011234"), [&](const rzResult&) { done = true; },
        [&](const DNString&) { done = true; });
    waitFor([&] { return done; });
    const auto log = standIn->requests();
    ASSERT_FALSE(log.empty());
    EXPECT_LE(log.size(), ucserver::StandInServer::kLogSize);
    EXPECT_LE(standIn->events().size(), ucserver::StandInServer::kLogSize);
    // Guard against an empty success: a log that had dropped these two requests would contain no
    // secrets either. Both must be seen for the search to mean something.
    bool sawLogin = false, sawCheck = false;
    for (const auto& [path, params] : log) {
        // The whole parameter object is searched as text, so a secret under an unexpected key is
        // found too. dump() leaves non-ASCII characters unescaped by default, which lets the
        // Chinese name match.
        const std::string text = params.dump();
        for (const char* secret : {"secret1", "wrong-pass", "110101199001011234", "张三"})
            EXPECT_EQ(text.find(secret), std::string::npos) << path << " keeps " << secret;
        if (path == "login/dologin") {
            sawLogin = true;
            EXPECT_EQ(params["z"], "player01") << "the account stays in the log";
        }
        sawCheck = sawCheck || path == "login/idcheck";
    }
    EXPECT_TRUE(sawLogin);
    EXPECT_TRUE(sawCheck);
    // Each successful login adds an event, so going five past the limit must leave the log exactly
    // full. The earlier check could only say that it was not over the limit.
    for (std::size_t i = 0; i < ucserver::StandInServer::kLogSize + 5; ++i)
        standIn->answer("login/dologin", {{"z", "player01"}, {"b", "secret1"}});
    EXPECT_EQ(standIn->events().size(), ucserver::StandInServer::kLogSize);
}

// Every path of the SDK's table gets an answer of its own, not the
// "not available here" refusal.
TEST_F(StandIn, AnswersEveryRequestTheSdkSends) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
    // Order matters slightly: the logout in the list ends the session, so requests after it may be
    // refused for lack of a login. That still counts as an answer of their own.
    const char* paths[] = {"Index/adddllog",
                           "login/oneRegister",
                           "Login/telregister",
                           "Login/auto_login",
                           "Sdkhome/forgetpassword",
                           "Sdkhome/yzm",
                           "login/dologin",
                           "login/register",
                           "login/idcheck",
                           "Sdkmsg/getmsg",
                           "User/setRole",
                           "loginxiao/xiaohao",
                           "Sdkhome/myxiaohao",
                           "loginxiao/addxiaohao",
                           "login/logout",
                           "login/setTime",
                           "sdkhomexiao/index",
                           "Mynews/news",
                           "Wxh5ptb/wxpay",
                           "Alipay/alipay",
                           "Sdkhome/editxiaohao",
                           "Sdkhome/bdtel",
                           "Sdkhome/jiebang",
                           "Userexpand/getptblog",
                           "Userexpand/payptblog",
                           "Sdkhome/getdjqlog",
                           "Sdkhome/paydjqlog",
                           "Sdkhome/getstarcoinlog",
                           "Sdkhome/paystarcoinlog",
                           "Sdkhome/bookinglist",
                           "Sdkhome/mybookinglist",
                           "Sdkdetailxiao/couponlists",
                           "Sdkhomexiao/mycoupon",
                           "Sdkdetailxiao/record",
                           "Sdkdetailxiao/allRecord",
                           "Sdkdetailxiao/getcoupon",
                           "Sdkdetailxiao/getcouponall",
                           "Sdkdetail/fuli",
                           "Sdkdetail/gameActivity",
                           "Sdkdetail1/card",
                           "Card1/receive",
                           "Server/lists2",
                           "Sdkdetail/gonglue",
                           "Sdkcomments/get",
                           "Sdkcomments/listscomments",
                           "Sdkcomments/commit",
                           "Sdkcomments/good",
                           "Mynews/listnews",
                           "payxiao/getcoupons",
                           "PayBillion/getPayWayios",
                           "Ttbpay/getDJQ",
                           "TtbpayBillion/djqpay",
                           "TtbpayBillion/starcoinpay",
                           "TtbpayBillion/ttbnew",
                           "Ttbpay/getTTB",
                           "Service/getkefu",
                           "pay/payRecords",
                           "H5pay/pay",
                           "Wxh5Billion/h5pay",
                           "Wxh5otherBillion/h5pay",
                           "AlipayappBillion/apppay",
                           "AlipayappotherBillion/apppay",
                           "Pay/getUserSuccess"};
    // The player's name is put under every key here, because different requests read the account
    // from different keys. It is nonsense for some of them, so many replies are refusals; the loop
    // only rules out the one that says the request is not offered.
    const nlohmann::json params = {{"username", "player01"}, {"z", "player01"},  {"f", "player01"},
                                   {"c", "player01"},        {"zz", "player01"}, {"b", "player01"},
                                   {"i", "player01"},        {"n", "player01"}};
    for (const char* path : paths) {
        const auto reply = standIn->answer(path, params);
        // The reply is searched as text because its shape, and the key that holds the message,
        // differ from path to path.
        EXPECT_EQ(reply.dump().find("本地用户中心不提供此功能"), std::string::npos) << path;
    }
    // Control for the loop above: an unknown path must produce this very wording. If the text were
    // changed on the server only, the loop would pass for nothing, and this line would fail.
    EXPECT_NE(standIn->answer("No/such", params).dump().find("本地用户中心不提供此功能"), std::string::npos);
}

// The canned data agrees with itself wherever two pages show the same
// thing, and stays so as the player claims, reads and pays.
TEST_F(StandIn, PagesAgreeOnBalancesVouchersAndMessages) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    const auto subs = standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
    ASSERT_GE(subs["data"].size(), 1u);
    // The list gives the id as a number, while the requests below send it as text.
    const std::string sub = std::to_string(subs["data"][0]["id"].get<long long>());
    const nlohmann::json me = {{"username", "player01"}, {"xiaohao_id", sub}, {"pagecode", 1}};
    // Asks the server again on every call, so it shows the state after the latest step; the info
    // object taken from it below is a snapshot and stays as it was.
    auto home = [&] { return standIn->answer("sdkhomexiao/index", me)["c"]; };
    auto usable = [&] {
        nlohmann::json q = me;
        q["status"] = "1";
        return standIn->answer("Sdkhomexiao/mycoupon", q)["lists"];
    };
    auto unreadRows = [&] {
        int n = 0;
        // The reply is kept in a named object because the loop refers into it; a temporary here
        // could be gone before the first row is read.
        const auto list = standIn->answer("Mynews/listnews", me);
        for (const auto& m : list["c"])
            n += m["status"] == "0";
        return n;
    };
    const auto ways = standIn->answer("PayBillion/getPayWayios", {{"zz", "player01"}});
    auto info = home()["uinfo"];
    EXPECT_EQ(info["user_login"], "player01");
    EXPECT_EQ(info["nicename"], "玩家一号");
    // The same balance is a number on the account page and text in the pay centre, hence the
    // conversion. The star-coin balance has the same type in both and is compared directly.
    EXPECT_EQ(std::to_string(info["money"].get<long long>()), ways["ttb"].get<std::string>());
    EXPECT_EQ(std::to_string(info["djq"].get<long long>()), ways["djq"].get<std::string>());
    EXPECT_EQ(info["starcoin"], ways["starcoin"]);
    // The voucher and star-coin balances are the sums of their income rows.
    long long djqIn = 0, xbIn = 0;
    const auto djqLog = standIn->answer("Sdkhome/getdjqlog", me);
    for (const auto& r : djqLog["c"]["lists"])
        djqIn += r["money"].get<long long>();
    const auto xbLog = standIn->answer("Sdkhome/getstarcoinlog", me);
    for (const auto& r : xbLog["c"]["lists"])
        xbIn += r["money"].get<long long>();
    // Income alone equals the balance only while nothing has been spent, so this has to come
    // before the star-coin payment at the end.
    EXPECT_EQ(djqIn, info["djq"].get<long long>());
    EXPECT_EQ(xbIn, info["starcoin"].get<long long>());
    EXPECT_EQ(info["weidu"], unreadRows());
    // The reading step below needs at least one unread message to work with.
    EXPECT_GT(info["weidu"].get<long long>(), 0);
    EXPECT_EQ(home()["coupon"]["count"], usable().size());

    // Reading a message lowers the unread count the account page shows.
    const auto firstUnread = [&] {
        const auto list = standIn->answer("Mynews/listnews", me);
        for (const auto& m : list["c"])
            if (m["status"] == "0")
                return m["id"].get<long long>();
        // Reached only if there is no unread message, which the check above rules out. It is
        // written as 0LL because both returns of the lambda must have the same type.
        return 0LL;
    }();
    const auto unread = info["weidu"].get<long long>();
    EXPECT_EQ(
        standIn->answer("Mynews/news", {{"username", "player01"}, {"id", std::to_string(firstUnread)}})["a"],
        1);
    EXPECT_EQ(home()["uinfo"]["weidu"], unread - 1);

    // A claimed voucher leaves the claim list's open rows and joins the
    // usable ones, the account page's count and the pay centre's list.
    const auto claimList = standIn->answer("Sdkdetailxiao/couponlists", me)["c"]["data"];
    // -1 means that no open voucher was found; the assertion after the loop stops the test before
    // that value could be sent as an id.
    long long openCid = -1;
    for (const auto& v : claimList)
        if (v["is_get"] == "0") {
            openCid = v["cid"];
            break;
        }
    ASSERT_GE(openCid, 0);
    const auto before = usable().size();
    EXPECT_EQ(standIn->answer(
                  "Sdkdetailxiao/getcoupon",
                  {{"username", "player01"}, {"xiaohao_id", sub}, {"cid", std::to_string(openCid)}})["b"],
              "领取成功");
    // The same claim a second time is refused. Together with the count below, which rises by one
    // and not two, this shows that a voucher can be claimed once.
    EXPECT_EQ(standIn->answer(
                  "Sdkdetailxiao/getcoupon",
                  {{"username", "player01"}, {"xiaohao_id", sub}, {"cid", std::to_string(openCid)}})["a"],
              0);
    EXPECT_EQ(usable().size(), before + 1);
    EXPECT_EQ(home()["coupon"]["count"], before + 1);
    const auto payCoupons = standIn->answer("payxiao/getcoupons",
                                            {{"z", "player01"}, {"xiaohao_id", sub}, {"mm", "1000"}})["data"];
    EXPECT_EQ(payCoupons.size(), before + 1);
    // Claiming the rest at once, then nothing is left to claim.
    EXPECT_EQ(
        standIn->answer("Sdkdetailxiao/getcouponall", {{"username", "player01"}, {"xiaohao_id", sub}})["a"],
        1);
    // The second sweep finds nothing, so the first one took every voucher that was still open.
    EXPECT_EQ(
        standIn->answer("Sdkdetailxiao/getcouponall", {{"username", "player01"}, {"xiaohao_id", sub}})["b"],
        "没有可领取的抵扣券");

    // A gift claimed comes back with its code.
    const auto gifts =
        standIn->answer("Sdkdetail1/card", {{"username", "player01"}, {"xiaohao_id", sub}, {"lx", 0}});
    // This reply is the bare list, without the envelope the other pages use, so it is indexed
    // directly.
    ASSERT_FALSE(gifts.empty());
    EXPECT_EQ(gifts[0]["status"], 0);
    EXPECT_EQ(
        standIn->answer("Card1/receive", {{"username", "player01"},
                                          {"xiaohao_id", sub},
                                          {"cardid", std::to_string(gifts[0]["id"].get<long long>())}})["a"],
        1);
    const auto after =
        standIn->answer("Sdkdetail1/card", {{"username", "player01"}, {"xiaohao_id", sub}, {"lx", 0}});
    // Looks at position 0 again, so it relies on a claimed gift keeping its place in the list.
    EXPECT_EQ(after[0]["status"], 1);
    EXPECT_FALSE(after[0]["code"].get<std::string>().empty());

    // A star-coin payment shows in the balance everywhere and in its bill.
    const auto subName = subs["data"][0]["username"].get<std::string>();
    EXPECT_EQ(standIn->answer(
                  "TtbpayBillion/starcoinpay",
                  {{"f", "player01"}, {"tr", subName}, {"b", "12"}, {"y", "GAME-9"}, {"k", "月卡"}})["z"],
              1);
    // xbIn is the income total from before the payment, so the balance must now be that total less
    // the 12 just spent.
    EXPECT_EQ(home()["uinfo"]["starcoin"], xbIn - 12);
    const auto spent = standIn->answer("Sdkhome/paystarcoinlog", me)["c"]["lists"];
    // Exactly one row: the bill had no spendings before this payment.
    ASSERT_EQ(spent.size(), 1u);
    EXPECT_EQ(spent[0]["money"], 12);
    EXPECT_EQ(spent[0]["remark"], "月卡");
}

// Takes the list before anything is posted as the baseline, then checks a new comment, a like and
// a reply against it.
TEST_F(StandIn, HotOrderShowsANewCommentFirstAndLikesCountOnce) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    auto list = [&](int px) {
        return standIn->answer("Sdkcomments/get",
                               {{"username", "player01"}, {"px", px}, {"pagecode", 1}})["c"]["lists"];
    };
    const auto hot = list(1);
    // With at least two older comments, standing first is a result of the ordering and not of a
    // nearly empty list.
    ASSERT_GE(hot.size(), 2u);
    EXPECT_EQ(
        standIn->answer("Sdkcomments/commit", {{"username", "player01"}, {"content", "新来的评论"}})["b"],
        "评论成功");
    // The new comment leads in both orders, even in the hot one, where older comments may already
    // have likes.
    for (int px : {0, 1}) {
        SCOPED_TRACE(px);
        const auto rows = list(px);
        ASSERT_EQ(rows.size(), hot.size() + 1);
        EXPECT_EQ(rows[0]["content"], "新来的评论");
    }
    // A like counts once per account and shows as liked.
    const auto id = std::to_string(hot[0]["id"].get<long long>());
    EXPECT_EQ(standIn->answer("Sdkcomments/good", {{"username", "player01"}, {"comments_id", id}})["a"], 1);
    EXPECT_EQ(standIn->answer("Sdkcomments/good", {{"username", "player01"}, {"comments_id", id}})["a"], 0);
    // Finds the comment by id, since the new comment has shifted every position since the baseline
    // was taken.
    for (const auto& row : list(0))
        if (std::to_string(row["id"].get<long long>()) == id) {
            // One above the baseline although the like was sent twice; the second was refused and
            // must not count.
            EXPECT_EQ(row["good"], hot[0]["good"].get<long long>() + 1);
            EXPECT_EQ(row["isgood"], 1);
        }
    // A reply goes to its comment's reply list.
    EXPECT_EQ(standIn->answer("Sdkcomments/commit",
                              {{"username", "player01"}, {"content", "回复一下"}, {"pid", id}})["a"],
              1);
    const auto replies = standIn->answer("Sdkcomments/listscomments", {{"comments_id", id}, {"pagecode", 1}});
    ASSERT_EQ(replies["a"], 1);
    // Replies run oldest first, the reverse of the comment list, so the new one is at the end.
    EXPECT_EQ(replies["c"]["lists"].back()["content"], "回复一下");
}

// The SDK's web pages are the stand-in's own: each answers with a page that
// has its title; a page it does not have says so in words.
TEST_F(StandIn, ServesTheSdksWebPages) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    // Has to match the salt used in the signature below, or the signed task page would answer 403.
    standIn->setTaskSignSalt("salt-of-test");
    httplib::Client client("127.0.0.1", standIn->port());
    client.set_connection_timeout(uctest::kHangLimit);
    client.set_read_timeout(uctest::kHangLimit);
    const std::string t = "1760000000";
    // The signature is the MD5 in hex of these three fields in exactly this order. The salt goes
    // in as appkey but is not part of the URL, and logintime must be the same value in both.
    const std::string sign = ucserver::detail::md5Hex("username=player01&appkey=salt-of-test&logintime=" + t);
    struct Case {
        std::string path;
        int status;
        const char* text;
    } cases[] = {
        {"/sdkapicoupon2/Agreement/xieyi", 200, "<title>用户协议</title>"},
        {"/sdkapicoupon2/User/yinsi", 200, "<title>隐私协议</title>"},
        {"/sdkapicoupon2/Agreement/Information2", 200, "<title>防沉迷系统详情</title>"},
        {"/sdkapicoupon2/Agreement/tx", 200, "<title>用户头衔等级说明</title>"},
        {"/sdkapicoupon2/Agreement/yz", 200, "<title>评论规则</title>"},
        {"/sdkapicoupon2/sdkservicesdk/sdk_kefu_index?username=player01&type=ios&cpsId=977&appid=1001", 200,
         "<title>客服中心</title>"},
        {"/sdkapicoupon2/Agreement/rw?username=player01&device=ios&imel=x&gameid=88&logintime=" + t +
             "&sign=" + sign,
         200, "每日登录"},
        {"/sdkapicoupon2/Agreement/rw?username=player01&device=ios&imel=x&gameid=88&logintime=" + t +
             "&sign=0123",
         403, "签名校验失败"},
        {"/sdkapicoupon2/Mynews/page?id=1", 200, "<title>欢迎来到Nimbo演示</title>"},
        {"/sdkapicoupon2/Sdkdetail/page?id=g1", 200, "新手入门"},
        {"/webchatbot/h5chat.html?sysNum=1&sourceId=1&lang=zh_CN", 200, "<title>智能客服</title>"},
        {"/darezud/welcome/box?ag=977", 200, "<title>游戏盒子</title>"},
        {"/sdkapicoupon2/Nothing/here", 404, "页面不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto reply = client.Get(c.path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_NE(reply->body.find(c.text), std::string::npos) << reply->body;
        // Checked for the error pages too: without a declared charset a browser may guess wrongly
        // and garble the Chinese text.
        EXPECT_NE(reply->get_header_value("Content-Type").find("charset=utf-8"), std::string::npos);
    }
    // A web payment is paid when its page has been opened; the poll then
    // confirms it for the account.
    standIn->answer("loginxiao/xiaohao", {{"z", "player01"}});
    const auto order = standIn->answer("Wxh5Billion/h5pay", {{"c", "player01"}, {"n", "GAME-W"}, {"b", "6"}});
    ASSERT_EQ(order["code"], 1);
    // The poll is negative before the page is opened, which ties the later success to the opening
    // itself.
    EXPECT_EQ(standIn->answer("Pay/getUserSuccess", {{"z", "player01"}})["z"], 0);
    const std::string url = order["data"];
    // The page address must begin with the API base, because the next line cuts off that many
    // characters and puts the path in its place for the local client.
    ASSERT_EQ(url.rfind(standIn->apiBase(), 0), 0u);
    auto page = client.Get("/sdkapicoupon2/" + url.substr(standIn->apiBase().size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(standIn->answer("Pay/getUserSuccess", {{"z", "player01"}})["z"], 1);
    // The same game order again gets the same page.
    EXPECT_EQ(standIn->answer("Wxh5Billion/h5pay", {{"c", "player01"}, {"n", "GAME-W"}, {"b", "6"}})["data"],
              url);
}

// Bodies an attacker can send: each is refused with a clear status and the
// server keeps answering a normal login afterwards.
TEST_F(StandIn, HostileBodiesAreRefusedAndTheServerKeepsAnswering) {
    // With the SDK's own keys the nested bodies are valid on the wire and get as far as the JSON
    // reader, so it is the nesting that is refused and not the encoding.
    const std::string keys = DNSettings::wireKeyList();
    // Builds the openings, a single 1 and the closings: nested(3, "[", "]") gives [[[1]]]. A
    // reader that recurses uses stack for each level, and running out of stack ends the process,
    // not just the one request.
    auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct Case {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"an array nested 100,000 deep", ucserver::encodeReplyText(nested(100000, "[", "]"), keys), 400},
        {"an object nested 100,000 deep", ucserver::encodeReplyText(nested(100000, "{\"a\":", "}"), keys),
         400},
        {"nesting at the limit is read", ucserver::encodeReplyText(nested(64, "[", "]"), keys), 200},
        {"not gzip", "not gzip", 400},
        {"a small body that inflates into a huge one", ucserver::gzipBytes(std::string(20u << 20, 'x')), 400},
    };
    httplib::Client client("127.0.0.1", standIn->port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = client.Post("/sdkapicoupon2/login/dologin", c.body, "text/plain");
        ASSERT_TRUE(reply);
        // A 200 for the 64-level body says only that it was read; an array is no login, and the
        // envelope is not examined here.
        EXPECT_EQ(reply->status, c.status);
        // Run after every case and not once at the end, so that the body which stopped the server
        // from answering is the one named in the trace.
        EXPECT_TRUE(login("player01", "secret1").ok);
    }
    // The plain text is 200,001 characters, 100,000 on each side of the 1, but such repetition
    // packs to under 64 KiB. A limit on the size received would therefore not be enough to stop
    // it.
    EXPECT_LT(cases[0].body.size(), 64u << 10) << "a small body on the wire";
}

// Connections that are opened and then say nothing are closed after a short
// time, so that a player's login still gets through.
TEST_F(StandIn, HeldConnectionsDoNotStarveALogin) {
    std::vector<int> held;
    // The sockets are non-blocking, so connect returns at once and all 300 attempts are under way
    // without waiting for the server to accept each one.
    for (int i = 0; i < 300; ++i) {
        // Opened all at once, as many clients would, and never written to.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(standIn->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // EINPROGRESS is the normal result of a non-blocking connect that has not finished yet;
        // any other error means that the connection was not even started.
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
        held.push_back(fd);
    }
    // Runs while all 300 descriptors are still open on this side. Closing them any earlier would
    // free the server's connections and leave nothing to test.
    const auto l = login("player01", "secret1");
    EXPECT_TRUE(l.ok) << l.message;
    for (int fd : held)
        close(fd);
}

} // namespace
