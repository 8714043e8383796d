// The requests whose replies the screens read themselves: each reaches its
// path through its transport with exactly the keys the screens always sent.
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/uctest/Fixture.h"

using nlohmann::json;

namespace {

class CentreRequestTest : public uctest::UserCentreTest {
protected:
    void SetUp() override {
        UserCentreTest::SetUp();
        share().setUserName(std::string("player"));
        share().setXiaohao_id(5);
    }
};

TEST_F(CentreRequestTest, EveryRequestSendsItsPathKeysAndTransport) {
    // The user, game, channel and app as most pages name them.
    const json account = {{"username", "player"}, {"gid", "88"}, {"cpsId", "77"}, {"appid", "1001"}};
    auto accountWith = [&](json extra) {
        json all = account;
        all.update(extra);
        return all;
    };
    const json chooser = {{"z", "player"}, {"c", "88"}, {"e", "77"}, {"f", "1001"}};
    auto chooserWith = [&](json extra) {
        json all = chooser;
        all.update(extra);
        return all;
    };
    struct Case {
        const char* name;
        const char* path;
        bool form;
        std::function<void()> send;
        json expected;
    };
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
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        waitRequests(++sent);
        const auto request = server->requests().back();
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.contentType.rfind("application/x-www-form-urlencoded", 0) == 0, c.form);
        EXPECT_TRUE(request.decoded);
        EXPECT_EQ(request.params, c.expected);
    }
}

TEST_F(CentreRequestTest, RepliesComeBackAsTheyCame) {
    // A scrambled reply that cannot be decoded arrives as null; no reply at
    // all runs the other block.
    server->replyRaw("Ttbpay/getTTB", {200, "oops", "text/html"});
    json got = "unset";
    DNCentreAPI::ptbBalance([&](const json& reply) { got = reply; }, nullptr);
    waitFor([&] { return got != "unset"; });
    EXPECT_TRUE(got.is_null());

    server->replyRaw("Sdkhomexiao/mycoupon",
                     {200, R"({"lists":[{"cid":1}],"now_page":1})", "application/json"});
    got = "unset";
    DNCentreAPI::myCoupons(
        "1", 1, [&](const json& reply) { got = reply; }, nullptr);
    waitFor([&] { return got != "unset"; });
    EXPECT_EQ(got, json::parse(R"({"lists":[{"cid":1}],"now_page":1})"));

    useUnreachableServer();
    bool noReply = false;
    DNCentreAPI::welfare([&](const json&) { ADD_FAILURE() << "a reply from nowhere"; },
                         [&] { noReply = true; });
    waitFor([&] { return noReply; });
}

} // namespace
