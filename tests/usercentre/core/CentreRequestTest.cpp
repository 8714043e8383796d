// The requests whose replies the screens read themselves: each reaches its
// path through its transport with exactly the keys the screens always sent.
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/uctest/Fixture.h"

#include <set>

using nlohmann::json;

namespace {

// Exercises DNCentreAPI from both ends. One table sends each request with null callbacks and
// compares path, transport and parameters; the other tests feed replies in and look at the typed
// results the callbacks get. Every call takes a reply block and a no-reply block, and an
// unreadable reply still goes to the first of these. The stored user name and sub-account id set
// before each test appear in many of the expected parameters.
class CentreRequestTest : public uctest::UserCentreTest {
protected:
    // The sub-account id is stored as the number 5. Whether it goes out as 5 or "5" depends on the
    // request, and the expected values below keep that difference.
    void SetUp() override {
        UserCentreTest::SetUp();
        share().setUserName(std::string("player"));
        share().setXiaohao_id(5);
    }
};

TEST_F(CentreRequestTest, EveryRequestSendsItsPathKeysAndTransport) {
    // The user, game, channel and app as most pages name them.
    const json account = {{"username", "player"}, {"gid", "88"}, {"cpsId", "77"}, {"appid", "1001"}};
    // Returns a copy of the common keys plus the row's own, leaving account unchanged for the rows
    // that expect it bare.
    auto accountWith = [&](json extra) {
        json all = account;
        all.update(extra);
        return all;
    };
    // The same four values as account under the letters the sub-account chooser uses: player in
    // "z", game in "c", channel in "e", app in "f".
    const json chooser = {{"z", "player"}, {"c", "88"}, {"e", "77"}, {"f", "1001"}};
    auto chooserWith = [&](json extra) {
        json all = chooser;
        all.update(extra);
        return all;
    };
    // The rows have no outcome and prepare no reply, because null blocks are allowed and only the
    // request is of interest.
    struct Case {
        const char* name;
        const char* path;
        // Tells which of two transports the request must use: true for a url-encoded form, false
        // for the other.
        bool form;
        std::function<void()> send;
        json expected;
    };
    // In form rows every value is text, so page 2 becomes "2" and message 42 becomes "42". The
    // other rows keep the type they were given: claimGiftPack(7) sends 7 and the stored
    // sub-account goes as 5, except in the pay coupons. Flags can change more than one value: the
    // all flag of claimCouponFor moves to another path and adds "gid", while "cid" is still sent
    // as "0".
    const std::vector<Case> cases = {
        {"SDK information",
         "Service/getkefu",
         false,
         [] { DNCentreAPI::sdkInfo(nullptr, nullptr); },
         {{"z", "1001"}, {"x", "ios"}, {"v", "4"}, {"g", "88"}, {"f", "77"}}},
        {"proposed name",
         "login/oneRegister",
         false,
         [] { DNCentreAPI::proposedName(nullptr, nullptr); },
         {{"z", "1001"}}},
        {"password reset",
         "Sdkhome/forgetpassword",
         false,
         [] { DNCentreAPI::resetPassword("13800000000", "1234", "secret9", nullptr, nullptr); },
         {{"phone", "13800000000"}, {"yzm", "1234"}, {"password", "secret9"}}},
        {"chooser's sub-accounts", "loginxiao/xiaohao", false,
         [] { DNCentreAPI::subAccounts(nullptr, nullptr); }, chooserWith({{"t", "ios"}})},
        // The chooser names the system, the sub-account page does not.
        {"chooser adds", "loginxiao/addxiaohao", false,
         [] { DNCentreAPI::addSubAccount("小号2", true, nullptr, nullptr); },
         chooserWith({{"t", "ios"}, {"x", "小号2"}})},
        {"page adds", "loginxiao/addxiaohao", false,
         [] { DNCentreAPI::addSubAccount("小号3", false, nullptr, nullptr); }, chooserWith({{"x", "小号3"}})},
        {"login record",
         "Index/adddllog",
         true,
         [] { DNCentreAPI::subAccountLoginRecord("xh-1", nullptr, nullptr); },
         {{"username", "player"},
          {"cpsId", "77"},
          {"gid", "88"},
          {"xh", "xh-1"},
          {"login_device", "3"},
          {"version", "4"},
          {"imeil", uctest::kIdfa}}},
        {"pay ways",
         "PayBillion/getPayWayios",
         false,
         [] { DNCentreAPI::payWays(nullptr, nullptr); },
         {{"zz", "player"}, {"z", "1001"}, {"b", "88"}, {"bb", "77"}}},
        {"web-pay result",
         "Pay/getUserSuccess",
         false,
         [] { DNCentreAPI::webPayResult(nullptr, nullptr); },
         {{"z", "player"}}},
        // The sub-account goes as text here.
        {"pay coupons",
         "payxiao/getcoupons",
         false,
         [] { DNCentreAPI::payCoupons("60", nullptr, nullptr); },
         {{"z", "player"}, {"b", "1001"}, {"e", "88"}, {"f", "77"}, {"mm", "60"}, {"xiaohao_id", "5"}}},
        {"coin balance",
         "Ttbpay/getTTB",
         false,
         [] { DNCentreAPI::ptbBalance(nullptr, nullptr); },
         {{"z", "1001"}, {"b", "player"}}},
        {"my account", "sdkhomexiao/index", false, [] { DNCentreAPI::userHome(nullptr, nullptr); },
         accountWith({{"xiaohao_id", 5}})},
        {"bind phone",
         "Sdkhome/bdtel",
         false,
         [] { DNCentreAPI::bindPhone("13800000000", "4321", nullptr, nullptr); },
         {{"username", "player"},
          {"tel", "13800000000"},
          {"newcode", "4321"},
          {"cpsId", "77"},
          {"appid", "1001"}}},
        {"unbind phone",
         "Sdkhome/jiebang",
         false,
         [] { DNCentreAPI::unbindPhone("4321", nullptr, nullptr); },
         {{"code", "4321"}, {"username", "player"}, {"cpsId", "77"}, {"appid", "1001"}}},
        {"my sub-accounts", "Sdkhome/myxiaohao", false, [] { DNCentreAPI::mySubAccounts(nullptr, nullptr); },
         account},
        {"rename",
         "Sdkhome/editxiaohao",
         false,
         [] { DNCentreAPI::renameSubAccount(std::string("xh-1"), "新名", nullptr, nullptr); },
         {{"username", "player"},
          {"gid", "88"},
          {"appid", "1001"},
          {"xiaohao", "xh-1"},
          {"nickname", "新名"}}},
        {"messages",
         "Mynews/listnews",
         true,
         [] { DNCentreAPI::messages(2, nullptr, nullptr); },
         {{"username", "player"}, {"channel", "77"}, {"pagecode", "2"}}},
        {"message read",
         "Mynews/news",
         true,
         [] { DNCentreAPI::readMessage(42, nullptr, nullptr); },
         {{"id", "42"}, {"username", "player"}}},
        {"bills",
         "Userexpand/getptblog",
         true,
         [] { DNCentreAPI::bills("Userexpand/getptblog", 1, 3, nullptr, nullptr); },
         {{"username", "player"}, {"appid", "1001"}, {"type", "ios"}, {"screen", "1"}, {"pagecode", "3"}}},
        {"bookings",
         "Sdkhome/bookinglist",
         true,
         [] { DNCentreAPI::bookings(false, 1, nullptr, nullptr); },
         {{"username", "player"}, {"type", "ios"}, {"cpsId", "77"}, {"pagecode", "1"}}},
        {"my bookings",
         "Sdkhome/mybookinglist",
         true,
         [] { DNCentreAPI::bookings(true, 2, nullptr, nullptr); },
         {{"username", "player"}, {"type", "ios"}, {"cpsId", "77"}, {"pagecode", "2"}}},
        {"welfare", "Sdkdetail/fuli", true, [] { DNCentreAPI::welfare(nullptr, nullptr); }, account},
        {"activities", "Sdkdetail/gameActivity", true,
         [] { DNCentreAPI::gamePosts("Sdkdetail/gameActivity", 1, nullptr, nullptr); },
         accountWith({{"type", "ios"}, {"pagecode", "1"}})},
        {"server openings",
         "Server/lists2",
         true,
         [] { DNCentreAPI::serverOpenings(2, nullptr, nullptr); },
         {{"gid", "88"}, {"pagecode", "2"}}},
        {"gift packs",
         "Sdkdetail1/card",
         true,
         [] { DNCentreAPI::giftPacks(2, nullptr, nullptr); },
         {{"appid", "1001"}, {"gid", "88"}, {"username", "player"}, {"xiaohao_id", "5"}, {"lx", "2"}}},
        {"gift claim",
         "Card1/receive",
         false,
         [] { DNCentreAPI::claimGiftPack(7, nullptr, nullptr); },
         {{"cardid", 7}, {"username", "player"}, {"xiaohao_id", 5}}},
        {"vouchers to claim",
         "Sdkdetailxiao/couponlists",
         true,
         [] { DNCentreAPI::claimableCoupons(nullptr, nullptr); },
         {{"username", "player"}, {"type", "ios"}, {"cpsId", "77"}, {"gid", "88"}, {"xiaohao_id", "5"}}},
        {"my vouchers", "Sdkhomexiao/mycoupon", true,
         [] { DNCentreAPI::myCoupons("0", 1, nullptr, nullptr); },
         accountWith({{"status", "0"}, {"xiaohao_id", "5"}, {"pagecode", "1"}})},
        {"voucher claim",
         "Sdkdetailxiao/getcoupon",
         false,
         [] { DNCentreAPI::claimCoupon("c9", nullptr, nullptr); },
         {{"cid", "c9"}, {"username", "player"}, {"xiaohao_id", 5}}},
        {"all vouchers claim",
         "Sdkdetailxiao/getcouponall",
         false,
         [] { DNCentreAPI::claimAllCoupons(nullptr, nullptr); },
         {{"gid", "88"}, {"username", "player"}, {"xiaohao_id", 5}}},
        {"claim record",
         "Sdkdetailxiao/record",
         true,
         [] { DNCentreAPI::couponClaimRecord("c9", false, nullptr, nullptr); },
         {{"username", "player"}, {"cid", "c9"}, {"gid", "88"}}},
        {"all claim record",
         "Sdkdetailxiao/allRecord",
         true,
         [] { DNCentreAPI::couponClaimRecord("0", true, nullptr, nullptr); },
         {{"username", "player"}, {"cid", "0"}, {"gid", "88"}}},
        {"claim for a sub-account",
         "Sdkdetailxiao/getcoupon",
         false,
         [] { DNCentreAPI::claimCouponFor("c9", false, "x-2", nullptr, nullptr); },
         {{"cid", "c9"}, {"username", "player"}, {"xiaohao_id", "x-2"}}},
        {"claim all for a sub-account",
         "Sdkdetailxiao/getcouponall",
         false,
         [] { DNCentreAPI::claimCouponFor("0", true, 3, nullptr, nullptr); },
         {{"cid", "0"}, {"username", "player"}, {"xiaohao_id", 3}, {"gid", "88"}}},
        {"comments", "Sdkcomments/get", true, [] { DNCentreAPI::comments(2, 1, nullptr, nullptr); },
         accountWith({{"px", "2"}, {"pagecode", "1"}})},
        {"replies", "Sdkcomments/listscomments", true,
         [] { DNCentreAPI::commentReplies(11, 2, nullptr, nullptr); },
         accountWith({{"comments_id", "11"}, {"pagecode", "2"}})},
        // A comment has no "pid"; a reply names it.
        {"comment", "Sdkcomments/commit", true,
         [] { DNCentreAPI::postComment("好玩", json(), nullptr, nullptr); },
         accountWith({{"content", "好玩"}})},
        {"reply", "Sdkcomments/commit", true, [] { DNCentreAPI::postComment("同意", 11, nullptr, nullptr); },
         accountWith({{"content", "同意"}, {"pid", "11"}})},
        {"like",
         "Sdkcomments/good",
         true,
         [] { DNCentreAPI::likeComment(11, nullptr, nullptr); },
         {{"username", "player"}, {"appid", "1001"}, {"comments_id", "11"}}},
    };
    // Counts requests over the whole table, so each row waits until its own has arrived before
    // anything is read.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        waitRequests(++sent);
        // Takes the newest request instead of looking it up by path, so that a wrong path fails
        // the next check. Several rows share a path, such as the two that add a sub-account, and
        // the newest is the right one because rows run one at a time.
        const auto request = server->requests().back();
        EXPECT_EQ(request.path, c.path);
        // rfind from position 0 tests for a prefix, so a suffix such as a charset is accepted.
        // Comparing the result with form also fails a non-form row that was sent as a form.
        EXPECT_EQ(request.contentType.rfind("application/x-www-form-urlencoded", 0) == 0, c.form);
        EXPECT_TRUE(request.decoded);
        // JSON equality covers key names, values and types, so 5 in place of "5" or an additional
        // key is a failure.
        EXPECT_EQ(request.params, c.expected);
    }
}

// Shows which of the two blocks runs: the first for anything the server answered, even garbage,
// and the second only when no answer came.
TEST_F(CentreRequestTest, RepliesComeBackReadOrNotAtAll) {
    // A scrambled reply that cannot be decoded arrives as a reply without
    // status that says so; no reply at all runs the other block.
    server->replyRaw("Ttbpay/getTTB", {200, "oops", "text/html"});
    // Empty until the block has run, so it serves as both result and signal. The block refers to
    // it directly, and the wait below keeps it in scope until then.
    std::optional<DNBalanceReply> balance;
    DNCentreAPI::ptbBalance([&](const DNBalanceReply& reply) { balance = reply; }, nullptr);
    waitFor([&] { return balance.has_value(); });
    EXPECT_FALSE(balance->ok());
    // hasCode separates a reply without any status from one whose status is 0, which ok() alone
    // cannot do.
    EXPECT_FALSE(balance->hasCode);
    EXPECT_FALSE(balance->balance);
    EXPECT_EQ(balance->fault, "reply: none could be read");

    // The server is gone from here on, so the unreadable reply had to be tested first.
    useUnreachableServer();
    bool noReply = false;
    // A reply block that runs here is itself the failure, and the flag set by the other block is
    // what ends the wait.
    DNCentreAPI::welfare([&](const DNWelfareReply&) { ADD_FAILURE() << "a reply from nowhere"; },
                         [&] { noReply = true; });
    waitFor([&] { return noReply; });
}

// Each request reads the status and message under its own server's keys, so
// a screen never has to know them; a reply of the wrong shape reads as empty
// fields, never throws, and says what was wrong.
TEST_F(CentreRequestTest, RepliesAreReadUnderTheirOwnKeysAndShapeFaultsAreNamed) {
    // What a case reports: the status as read and its payload in words.
    struct Read {
        // Holds only the status part that all the reply types share, which lets one loop check
        // every request.
        DNReplyStatus status;
        std::string payload;
    };
    using Done = std::function<void(Read)>;
    // ok, code, message and fault are compared separately because they are independent: a reply
    // can be accepted and still carry a fault, or have a readable message beside an unreadable
    // status.
    struct Case {
        const char* name;
        const char* path;
        json reply;
        std::function<void(Done)> send;
        bool ok;
        std::int64_t code;
        DNString message;
        std::string fault;
        std::string payload;
    };
    // Takes any of the reply types as a DNReplyStatus and returns just that part as a copy,
    // dropping the payload, which each row describes in its own words.
    auto status = [](const DNReplyStatus& r) { return r; };
    // Parsing from text keeps the exact JSON kinds under test, such as 1, "1" and 1.0, and leaves
    // no doubt whether braces mean a list or a dictionary.
    auto J = [](const char* text) { return json::parse(text); };
    // Builds the no-reply block for a row. It reports the payload "no reply", so a lost reply
    // shows up as a plain mismatch and the wait still ends.
    auto noReply = [](Done done) { return [done] { done({DNReplyStatus{}, "no reply"}); }; };
    // The inner blocks copy done because they run after send has returned. Codes default to 0, so
    // 0 with an empty message can mean that no status was found.
    const std::vector<Case> cases = {
        {"status under \"code\", message under \"msg\"", "Service/getkefu",
         J(R"({"code":1,"msg":"好","z":0,"data":{"url":"http://127.0.0.1/u"}})"),
         [&](Done done) {
             // The status comes from "code" although the reply also has a "z" of 0; reading the
             // wrong key would turn this row into a refusal. The address is taken from inside
             // "data".
             DNCentreAPI::sdkInfo(
                 [=](const DNSdkInfoReply& r) {
                     done({status(r), r.updateUrl.value_or("-")});
                 },
                 noReply(done));
         },
         true, 1, "好", "", "http://127.0.0.1/u"},
        {"a \"z\" is not the status of a \"code\" reply", "Service/getkefu", J(R"({"z":1})"),
         [&](Done done) {
             // With "z" alone there is no status for this request: ok() is false, the code stays 0
             // and no fault is named. The "-" stands for an absent address.
             DNCentreAPI::sdkInfo(
                 [=](const DNSdkInfoReply& r) {
                     done({status(r), r.updateUrl.value_or("-")});
                 },
                 noReply(done));
         },
         false, 0, std::nullopt, "", "-"},
        {"status \"z\" as a text, message \"c\"", "Ttbpay/getTTB", J(R"({"z":"1","b":350,"c":"余额"})"),
         [&](Done done) {
             // Status "1" counts as 1, and the number 350 becomes the text "350". The message is
             // under "c" here, because "b" holds the balance.
             DNCentreAPI::ptbBalance(
                 [=](const DNBalanceReply& r) {
                     done({status(r), r.balance.value_or("-")});
                 },
                 noReply(done));
         },
         true, 1, "余额", "", "350"},
        {"status \"a\", a refusal keeps its code", "Sdkhome/forgetpassword",
         J(R"({"a":"2","b":"验证码错误"})"),
         [&](Done done) {
             // The block receives a plain DNReplyStatus, so the payload is left empty. The text
             // "2" is read as the code 2, which is kept although ok() is false.
             DNCentreAPI::resetPassword(
                 "13800000000", "1", "pw",
                 [=](const DNReplyStatus& r) {
                     done({r, ""});
                 },
                 noReply(done));
         },
         false, 2, "验证码错误", "", ""},
        {"a status that is a list", "Sdkhome/forgetpassword", J(R"({"a":[1],"b":"x"})"),
         [&](Done done) {
             // A status that cannot be read gives code 0 and names its key in the fault, but the
             // message beside it is still read.
             DNCentreAPI::resetPassword(
                 "13800000000", "1", "pw",
                 [=](const DNReplyStatus& r) {
                     done({r, ""});
                 },
                 noReply(done));
         },
         false, 0, "x", "reply: \"a\" is not a single value", ""},
        {"a payload that is no dictionary", "sdkhomexiao/index", J(R"({"a":1,"c":"oops"})"),
         [&](Done done) {
             // The status is still accepted while the payload falls back to its defaults: an empty
             // name and a count of 0, printed as "|0". Only the fault tells this apart from an
             // account that really is empty.
             DNCentreAPI::userHome(
                 [=](const DNUserHomeReply& r) {
                     done({status(r), r.home.nicename + "|" + std::to_string(r.home.weidu)});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "reply: \"c\" is not a dictionary", "|0"},
        {"nested fields of the wrong kind", "sdkhomexiao/index",
         J(R"({"a":1,"c":{"uinfo":{"nicename":{"x":1},"weidu":"3","ismobile":"1"}}})"),
         [&](Done done) {
             // One bad field does not spoil its neighbours. The name given as a dictionary reads
             // as empty, while the texts "3" and "1" still become a count of 3 and a bound phone.
             // The fault lists the keys leading down to the bad field.
             DNCentreAPI::userHome(
                 [=](const DNUserHomeReply& r) {
                     done({status(r), r.home.nicename + "|" + std::to_string(r.home.weidu) + "|" +
                                          (r.home.ismobile ? "bound" : "free")});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "reply \"c\" \"uinfo\": \"nicename\" is not a single value", "|3|bound"},
        {"a row that is no dictionary still takes its place where rows are counted", "Sdkdetail/fuli",
         J(R"({"a":1,"c":{"fanli":5,"vipList":[{"item1":"V1","item2":"10"},7]}})"),
         [&](Done done) {
             // The second entry, 7, becomes a row with empty fields, so the result is
             // "5[V1,10][,]" and later rows would keep their positions. Row numbers in faults
             // start at 0, which makes it row 1.
             DNCentreAPI::welfare(
                 [=](const DNWelfareReply& r) {
                     std::string rows;
                     for (const auto& v : r.vipList)
                         rows += "[" + v.item1 + "," + v.item2 + "]";
                     done({status(r), r.fanli + rows});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "reply \"c\": row 1 of \"vipList\" is not a dictionary", "5[V1,10][,]"},
        {"a list page without a status is a page", "Sdkhomexiao/mycoupon",
         J(R"({"lists":[{"cid":1},"junk"],"now_page":1,"total_page":"3"})"),
         [&](Done done) {
             // No status is present, so ok() is false and the code is 0, yet refused() is false
             // too. A caller that tested ok() would throw away a good page. The "junk" entry is
             // dropped here, unlike in the welfare list.
             DNCentreAPI::myCoupons(
                 "1", 1,
                 [=](const DNListReply<DNClaimableCoupon>& r) {
                     // Prints row count, first id, page and total, so "1 1 1/3" means one row with
                     // id 1 on page 1 of 3. The total came as the text "3".
                     done({status(r), std::to_string(r.rows.size()) + " " + r.rows.at(0).cid.dump() + " " +
                                          std::to_string(r.nowPage) + "/" + std::to_string(r.totalPage) +
                                          (r.refused() ? " refused" : "")});
                 },
                 noReply(done));
         },
         false, 0, std::nullopt, "reply: row 1 of \"lists\" is not a dictionary", "1 1 1/3"},
        {"a list in \"c\" that is no list", "Sdkcomments/get",
         J(R"({"a":1,"c":{"lists":"none","now_page":"2"}})"),
         [&](Done done) {
             // A text where the list should be gives no rows and a fault, but the page number
             // beside it is still read from "2".
             DNCentreAPI::comments(
                 1, 1,
                 [=](const DNListReply<DNComment>& r) {
                     done({status(r), std::to_string(r.rows.size()) + " " + std::to_string(r.nowPage)});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "reply \"c\": \"lists\" is not a list", "0 2"},
        {"the list itself in \"c\", counters beside it", "Mynews/listnews",
         J(R"({"a":1,"c":[{"id":3,"title":{"x":1},"url":"u"}],"nowpage":1,"allnum":4})"),
         [&](Done done) {
             // Here "c" is itself the list and the counters stand next to it under other names,
             // with "allnum" read as the total of 4. The unusable title reads as empty, which
             // leaves the gap in "3||u|4".
             DNCentreAPI::messages(
                 1,
                 [=](const DNListReply<DNMessage>& r) {
                     done({status(r), r.rows.at(0).msgId.dump() + "|" + r.rows.at(0).title + "|" +
                                          r.rows.at(0).url + "|" + std::to_string(r.totalPage)});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "row 0 of \"c\": \"title\" is not a single value", "3||u|4"},
        {"gift packs come as a bare list", "Sdkdetail1/card", J(R"([{"id":7,"status":"1","code":"C-7"}])"),
         [&](Done done) {
             // A successful answer is an array with no room for a status, so ok() is false even on
             // success, and isList is what tells success from refusal.
             DNCentreAPI::giftPacks(
                 0,
                 [=](const DNGiftPacksReply& r) {
                     // The plus sign shows that the pack's status "1" was read as true.
                     done({status(r),
                           std::string(r.isList ? "list " : "refusal ") +
                               (r.packs.empty() ? "" : r.packs[0].code + (r.packs[0].status ? "+" : "-"))});
                 },
                 noReply(done));
         },
         false, 0, std::nullopt, "", "list C-7+"},
        {"gift packs refused", "Sdkdetail1/card", J(R"({"a":0,"b":"不可领"})"),
         [&](Done done) {
             // The refusal is a dictionary with a status and message of its own, so isList is
             // false and the message is available.
             DNCentreAPI::giftPacks(
                 0,
                 [=](const DNGiftPacksReply& r) {
                     done({status(r), r.isList ? "list" : "refusal"});
                 },
                 noReply(done));
         },
         false, 0, "不可领", "", "refusal"},
        {"pay ways that are no list", "PayBillion/getPayWayios",
         J(R"({"code":1,"data":{"z":1},"ttb":"9.5"})"),
         [&](Done done) {
             // The balance text "9.5" is read as a number, and std::to_string prints it with six
             // decimals. It is read even though "data" is not a list, and waysIsList records that
             // fact for the caller.
             DNCentreAPI::payWays(
                 [=](const DNPayWaysReply& r) {
                     done({status(r), std::string(r.waysIsList ? "list " : "none ") + std::to_string(r.ttb)});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "reply: \"data\" is not a list", "none 9.500000"},
        {"a web payment is confirmed only by an integer or text 1", "Pay/getUserSuccess", J(R"({"z":1.0})"),
         [&](Done done) {
             // The value 1.0 reads as code 1 and passes ok(), but confirmed stays false. A caller
             // deciding whether a payment went through has to look at confirmed.
             DNCentreAPI::webPayResult(
                 [=](const DNWebPayResultReply& r) {
                     done({status(r), r.confirmed ? "yes" : "no"});
                 },
                 noReply(done));
         },
         true, 1, std::nullopt, "", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Form requests get plain JSON back, the others a scrambled body.
        const std::set<std::string> form = {"Sdkdetail/fuli", "Sdkhomexiao/mycoupon", "Sdkcomments/get",
                                            "Mynews/listnews", "Sdkdetail1/card"};
        // The reply has to be encoded the way the request's transport expects. A new form row
        // therefore needs its path in the set above, or it would be answered with a scrambled
        // body.
        if (form.count(c.path))
            server->replyRaw(c.path, {200, c.reply.dump(), "application/json"});
        else
            server->reply(c.path, c.reply);
        // Starts empty for each row, so the wait cannot be satisfied by the previous row's result.
        std::optional<Read> read;
        // The reply arrives later and is written through a reference to read, so the wait has to
        // stay within the same pass of the loop.
        c.send([&](Read r) { read = std::move(r); });
        waitFor([&] { return read.has_value(); });
        EXPECT_EQ(read->status.ok(), c.ok);
        EXPECT_EQ(read->status.code, c.code);
        EXPECT_EQ(read->status.message, c.message);
        // An empty fault is checked as strictly as a filled one: rows with sound replies must not
        // report any.
        EXPECT_EQ(read->status.fault, c.fault);
        EXPECT_EQ(read->payload, c.payload);
    }
}

} // namespace
