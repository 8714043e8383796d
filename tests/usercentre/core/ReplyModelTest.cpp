// Reply models read from reply samples.
#include "usercentre/core/net/DNResponses.h"

#include <gtest/gtest.h>

using nlohmann::json;

// The sample carries each value in a form of its own, some as numbers and some as text, so the
// checks cover both the mapping from the short wire keys and the JSON type that each member keeps.
TEST(ReplyModels, LoginResultFromAFullReply) {
    const auto reply =
        json::parse(R"({"z":1,"b":"ann","c":"server-sent-password","d":"sign1","e":"1700000000",
        "x":"登录成功","sid":"s-9","rz":"1","ic":0,"isck":"2","frz":"1","nrz":"0","lmit":"90","url":"http://box"})");
    // Comparison is strict about type: z arrives as the number 1 and must equal 1, while rz
    // arrives as "1" and must stay text. A model that turned numbers into text would fail on code
    // and isCancel.
    const auto r = LoginResult::responseWithDic(reply);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.userName, "ann");
    EXPECT_EQ(r.sign, "sign1");
    EXPECT_EQ(r.sinceTime, "1700000000");
    EXPECT_EQ(r.mesage, "登录成功");
    EXPECT_EQ(r.sid, "s-9");
    EXPECT_EQ(r.rz, "1");
    EXPECT_EQ(r.isCancel, 0) << "a number stays a number";
    EXPECT_EQ(r.isck, "2");
    // frz is the one key here that becomes a real bool; nrz, which also holds a digit in quotes,
    // is passed on as the text "0".
    EXPECT_TRUE(r.isMustRZ);
    EXPECT_EQ(r.rzStatus, "0");
    EXPECT_EQ(r.lmitTime, "90");
    // The password the server sends back is not kept anywhere in the model.
    EXPECT_EQ(json({r.code, r.userName, r.sign, r.sinceTime, r.mesage, r.sid, r.rz, r.isCancel, r.isck,
                    r.rzStatus, r.lmitTime})
                  .dump()
                  .find("server-sent-password"),
              std::string::npos);
}

TEST(ReplyModels, BooleanRealNameFlag) {
    const std::vector<std::pair<json, bool>> cases = {{1, true},  {"1", true},  {true, true},
                                                      {0, false}, {"0", false}, {nullptr, false}};
    for (const auto& [frz, expected] : cases) {
        json reply = {{"z", 1}};
        // The nullptr row stands for a reply without the key, not for a JSON null under it, so
        // that row checks the default of false.
        if (!frz.is_null())
            reply["frz"] = frz;
        // Both models read the flag from the same key and must agree on numbers, text and booleans
        // alike.
        EXPECT_EQ(LoginResult::responseWithDic(reply).isMustRZ, expected) << frz.dump();
        EXPECT_EQ(rzResult::responseWithDic(reply).isMustRZ, expected) << frz.dump();
    }
}

TEST(ReplyModels, MissingKeysLeaveAbsentProperties) {
    const auto r = LoginResult::responseWithDic({{"z", 1}, {"b", "ann"}});
    EXPECT_TRUE(r.sid.is_null());
    EXPECT_EQ(r.userName, "ann");
    // The base model by itself maps neither z nor x: both are in this reply and yet code and
    // mesage stay null. Which key feeds them is the choice of each concrete model.
    const auto base = DNBaseResponse::responseWithDic({{"z", 1}, {"x", "m"}});
    EXPECT_TRUE(base.code.is_null());
    EXPECT_TRUE(base.mesage.is_null());
    // Not even a dictionary.
    const auto odd = LoginResult::responseWithDic(json::array({1, 2}));
    // An array in place of an object gives a model with null members and a false flag instead of
    // an exception, so callers can test the members without a try block.
    EXPECT_TRUE(odd.code.is_null());
    EXPECT_FALSE(odd.isMustRZ);
}

// Nearly every value is its own key in capitals, so a model that reads the wrong key shows the
// wrong letter. The two status keys differ in type instead: z is the number 1 and code is the text
// "1".
TEST(ReplyModels, StatusAndMessageKeysPerModel) {
    const json reply = {{"z", 1},   {"b", "B"},    {"c", "C"},  {"d", "D"},
                        {"x", "X"}, {"code", "1"}, {"msg", "M"}};
    // The model is held by value as the base type, so only the base part remains. That is enough
    // for code and mesage; members of the concrete types are checked on fresh models after the
    // loop.
    struct Case {
        const char* name;
        DNBaseResponse model;
        json code;
        json message;
    };
    // An expected nullptr compares as JSON null, meaning that the model leaves that member unset
    // even though the reply has all the usual keys.
    const std::vector<Case> cases = {
        {"RegisterResult", RegisterResult::responseWithDic(reply), 1, "D"},
        {"rzResult", rzResult::responseWithDic(reply), 1, "B"},
        {"GetNotice", GetNotice::responseWithDic(reply), "1", "M"},
        {"LoginOut", LoginOut::responseWithDic(reply), 1, "B"},
        {"PtbPay", PtbPay::responseWithDic(reply), 1, "C"},
        {"DiscountPayWay", DiscountPayWay::responseWithDic(reply), 1, "C"},
        {"GetMyPtbResult", GetMyPtbResult::responseWithDic(reply), 1, "C"},
        {"GetMyDiscountResult", GetMyDiscountResult::responseWithDic(reply), 1, "C"},
        {"PayWay", PayWay::responseWithDic(reply), "1", "M"},
        {"QuickPay", QuickPay::responseWithDic(reply), 1, "C"},
        {"NotifyServer", NotifyServer::responseWithDic(reply), 1, nullptr},
        {"AlipayInfo", AlipayInfo::responseWithDic(reply), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.model.code, c.code) << c.name;
        EXPECT_EQ(c.model.mesage, c.message) << c.name;
    }
    // One letter means different things in different models: c is the message for PtbPay, signStr
    // for AlipayInfo and url for NotifyServer. A mapping therefore can't be moved from one model
    // to another.
    EXPECT_EQ(PtbPay::responseWithDic(reply).orderID, "B");
    EXPECT_EQ(GetMyPtbResult::responseWithDic(reply).ptb, "B");
    EXPECT_EQ(GetMyDiscountResult::responseWithDic(reply).discountNum, "B");
    EXPECT_EQ(AlipayInfo::responseWithDic(reply).signStr, "C");
    EXPECT_EQ(NotifyServer::responseWithDic(reply).url, "C");
    // messge and mesage are two separate members of this model: b lands in messge, while mesage is
    // null in the table above.
    EXPECT_EQ(NotifyServer::responseWithDic(reply).messge, "B");
    EXPECT_EQ(QuickPay::responseWithDic(reply).url, "B");
    EXPECT_EQ(QuickPay::responseWithDic(reply).orderID, "D");
    // LoginResult takes sign from d, but RegisterResult uses d as its message, so sign is left
    // null here.
    EXPECT_TRUE(RegisterResult::responseWithDic(reply).sign.is_null());
}

TEST(ReplyModels, NoticeStatusText) {
    const auto shown = GetNotice::responseWithDic(
        json::parse(R"({"code":1,"msg":"ok","data":{"content":"维护公告","id":12,"status":1}})"));
    EXPECT_EQ(shown.content, "维护公告");
    EXPECT_EQ(shown.noticeId, 12);
    // status is turned into text, the number 1 becoming "1", while noticeId beside it stays the
    // number 12.
    EXPECT_EQ(shown.status, "1");
    const auto empty = GetNotice::responseWithDic({{"code", 1}});
    EXPECT_TRUE(empty.content.is_null());
    EXPECT_TRUE(empty.noticeId.is_null());
    // Without a data object status falls back to the text "0", not to null as content and noticeId
    // do.
    EXPECT_EQ(empty.status, "0");
    const auto odd = GetNotice::responseWithDic({{"code", 1}, {"data", "not a dictionary"}});
    EXPECT_TRUE(odd.content.is_null());
}

TEST(ReplyModels, Lists) {
    const auto records = OrderRecords::responseWithDic(json::parse(
        R"({"code":"1","data":[{"z":"O1","b":"6.00","paytype":"zfb","create_time":"1700000000","d":"2023-11-14"},{"z":"O2"}]})"));
    // dataArray is optional, so a reply without a usable list can be told from one with an empty
    // list.
    ASSERT_TRUE(records.dataArray.has_value());
    ASSERT_EQ(records.dataArray->size(), 2u);
    const auto& first = records.dataArray->at(0);
    EXPECT_EQ(first.orderID, "O1");
    EXPECT_EQ(first.amount, "6.00");
    EXPECT_EQ(first.Paytype, "zfb");
    EXPECT_EQ(first.creatSinceTime, "1700000000");
    EXPECT_EQ(first.creatTime, "2023-11-14");
    // This model doesn't pass on the status: the reply has code "1" and the member is still null.
    EXPECT_TRUE(records.code.is_null());
    // A record with missing keys is kept with null members, so positions in the list match the
    // reply.
    EXPECT_TRUE(records.dataArray->at(1).amount.is_null());
    // Here data is an object, not an array, which counts as no list at all.
    EXPECT_FALSE(OrderRecords::responseWithDic({{"data", {{"z", "O1"}}}}).dataArray.has_value());

    const auto ways = PayWay::responseWithDic(
        json::parse(R"({"code":1,"msg":"ok","data":[{"z":1,"b":"平台币"},{"z":"5","b":"支付宝"}]})"));
    ASSERT_EQ(ways.data.size(), 2u);
    // The entries are read by other keys than the reply around them: z and b inside the list, code
    // and msg at the top.
    EXPECT_EQ(ways.data[1].code, "5");
    EXPECT_EQ(ways.data[1].mesage, "支付宝");
    EXPECT_TRUE(ways.data[0].data.empty());
    // Unlike dataArray above, this list is a plain container, so a missing list and an empty one
    // look the same.
    EXPECT_TRUE(PayWay::responseWithDic({{"code", 1}}).data.empty());
}

TEST(ReplyModels, DataMembers) {
    // These models read their members from inside data, again with letters that each model assigns
    // for itself: z is TEL here and iconURL in GameDetail.
    const auto help = HelpQQAndTel::responseWithDic(
        json::parse(R"({"data":{"b":"10001","z":"400-800","d":"客服","c":"10","e":"1"}})"));
    EXPECT_EQ(help.QQ, "10001");
    EXPECT_EQ(help.TEL, "400-800");
    EXPECT_EQ(help.mesage, "客服");
    EXPECT_EQ(help.ttbRate, "10");
    EXPECT_EQ(help.libaoShow, "1");
    const auto game =
        GameDetail::responseWithDic(json::parse(R"({"data":{"z":"i.png","b":"d","e":"dl","f":"名"}})"));
    EXPECT_EQ(game.iconURL, "i.png");
    EXPECT_EQ(game.desc, "d");
    EXPECT_EQ(game.downLoadURL, "dl");
    EXPECT_EQ(game.gameName, "名");
    const auto wx = WeiXinInfo::responseWithDic(json::parse(
        R"({"data":{"appid":"a","noncestr":"n","package":"p","partnerid":"pa","prepayid":"pr","sign":"s","timestamp":1700000000}})"));
    EXPECT_EQ(wx.appid, "a");
    EXPECT_EQ(wx.prepayid, "pr");
    // The number 1700000000 in the reply must come out as text.
    EXPECT_EQ(wx.timestamp, "1700000000");
    EXPECT_TRUE(GameDetail::responseWithDic(json::object()).iconURL.is_null());
}
