/*
 * Turns decoded replies into typed models by copying members out under the server's short keys.
 * The same letter means different things in different replies, so each model has its own mapping,
 * and withStatus takes the keys of the code and message as arguments. Members are read either from
 * the top level or from the nested "data". No model judges the status; a refused reply is mapped
 * like a successful one, so the caller has to look at the code first.
 */
#include "usercentre/core/net/DNResponses.h"

#include "usercentre/core/base/DNValue.h"

namespace {

// Returns a reference, valid only as long as `dic`; the models assign it to their own json fields,
// which copies the value and lets them outlive the reply.
const nlohmann::json& at(const nlohmann::json& dic, const char* key) {
    return DNMember(dic, key);
}
const nlohmann::json& dataOf(const nlohmann::json& dic) {
    return DNMember(dic, "data");
}

// Model needs the `code` and `mesage` fields, which the models here inherit from DNBaseResponse.
template <typename Model>
Model withStatus(const nlohmann::json& dic, const char* codeKey, const char* messageKey) {
    Model model;
    model.code = at(dic, codeKey);
    model.mesage = at(dic, messageKey);
    return model;
}

} // namespace

// Static, so there is no dispatch: the models hide this with their own version, and a call through
// the base type name yields an empty response.
DNBaseResponse DNBaseResponse::responseWithDic(const nlohmann::json&) {
    return {};
}

// Here "d" is the sign and the message comes from "x", while a registration reply carries its
// message in "d".
LoginResult LoginResult::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<LoginResult>(dic, "z", "x");
    r.userName = at(dic, "b");
    r.urserPwd = at(dic, "c");
    r.sign = at(dic, "d");
    r.sinceTime = at(dic, "e");
    r.sid = at(dic, "sid");
    r.rz = at(dic, "rz");
    r.isCancel = at(dic, "ic");
    r.isck = at(dic, "isck");
    // A plain bool cannot record that "frz" was absent, unlike the json fields around it.
    r.isMustRZ = DNBoolValue(at(dic, "frz"));
    r.rzStatus = at(dic, "nrz");
    r.lmitTime = at(dic, "lmit");
    return r;
}

RegisterResult RegisterResult::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<RegisterResult>(dic, "z", "d");
    r.userName = at(dic, "b");
    return r;
}

rzResult rzResult::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<rzResult>(dic, "z", "b");
    r.isMustRZ = DNBoolValue(at(dic, "frz"));
    r.rzStatus = at(dic, "nrz");
    r.lmitTime = at(dic, "lmit");
    return r;
}

GetNotice GetNotice::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<GetNotice>(dic, "code", "msg");
    r.content = at(dataOf(dic), "content");
    r.noticeId = at(dataOf(dic), "id");
    // Kept as text so that a number 1 and a text "1" compare alike.
    r.status = DNText(at(dataOf(dic), "status")).value_or("0");
    return r;
}

LoginOut LoginOut::responseWithDic(const nlohmann::json& dic) {
    return withStatus<LoginOut>(dic, "z", "b");
}

// Only the sign string is read; code and mesage stay null, so success has to be judged on the
// reply itself.
AlipayInfo AlipayInfo::responseWithDic(const nlohmann::json& dic) {
    AlipayInfo r;
    r.signStr = at(dic, "c");
    return r;
}

PtbPay PtbPay::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<PtbPay>(dic, "z", "c");
    r.orderID = at(dic, "b");
    return r;
}

DiscountPayWay DiscountPayWay::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<DiscountPayWay>(dic, "z", "c");
    r.orderID = at(dic, "b");
    return r;
}

GetMyPtbResult GetMyPtbResult::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<GetMyPtbResult>(dic, "z", "c");
    r.ptb = at(dic, "b");
    return r;
}

GetMyDiscountResult GetMyDiscountResult::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<GetMyDiscountResult>(dic, "z", "c");
    r.discountNum = at(dic, "b");
    return r;
}

// The text goes to this model's own `messge`, and the inherited `mesage` stays null. "c" is an
// address here, where the order replies use it for the message.
NotifyServer NotifyServer::responseWithDic(const nlohmann::json& dic) {
    NotifyServer r;
    r.messge = at(dic, "b");
    r.code = at(dic, "z");
    r.url = at(dic, "c");
    return r;
}

// One type serves as both list and row: the outer object fills only dataArray, a row only the
// record fields. Code and mesage stay null in both.
OrderRecords OrderRecords::responseWithDic(const nlohmann::json& dic) {
    OrderRecords r;
    const auto& rows = dataOf(dic);
    if (!rows.is_array())
        return r;
    // Created before the loop so that an empty list differs from a missing one: "data":[] gives an
    // engaged vector of size 0, "data":null leaves dataArray without a value.
    r.dataArray.emplace();
    for (const auto& row : rows) {
        OrderRecords record;
        record.orderID = at(row, "z");
        record.amount = at(row, "b");
        record.Paytype = at(row, "paytype");
        record.creatSinceTime = at(row, "create_time");
        record.creatTime = at(row, "d");
        r.dataArray->push_back(std::move(record));
    }
    return r;
}

// The outer object and its rows use the same two fields with different keys:
// {"code":1,"data":[{"z":2,"b":"w"}]} gives code 1 outside and code 2, mesage "w" in data[0]. A
// missing list and an empty one look the same here.
PayWay PayWay::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<PayWay>(dic, "code", "msg");
    const auto& rows = dataOf(dic);
    if (!rows.is_array())
        return r;
    for (const auto& row : rows) {
        PayWay way;
        way.code = at(row, "z");
        way.mesage = at(row, "b");
        r.data.push_back(std::move(way));
    }
    return r;
}

// The address is in "b" and the order in "d"; the other order replies put the order in "b".
QuickPay QuickPay::responseWithDic(const nlohmann::json& dic) {
    auto r = withStatus<QuickPay>(dic, "z", "c");
    r.url = at(dic, "b");
    r.orderID = at(dic, "d");
    return r;
}

// Everything, the message included, comes from "data"; the code is never filled.
HelpQQAndTel HelpQQAndTel::responseWithDic(const nlohmann::json& dic) {
    HelpQQAndTel r;
    const auto& d = dataOf(dic);
    r.QQ = at(d, "b");
    r.TEL = at(d, "z");
    r.mesage = at(d, "d");
    r.ttbRate = at(d, "c");
    r.libaoShow = at(d, "e");
    return r;
}

GameDetail GameDetail::responseWithDic(const nlohmann::json& dic) {
    GameDetail r;
    const auto& d = dataOf(dic);
    r.iconURL = at(d, "z");
    r.desc = at(d, "b");
    r.downLoadURL = at(d, "e");
    r.gameName = at(d, "f");
    return r;
}

WeiXinInfo WeiXinInfo::responseWithDic(const nlohmann::json& dic) {
    WeiXinInfo r;
    const auto& d = dataOf(dic);
    r.appid = at(d, "appid");
    r.noncestr = at(d, "noncestr");
    r.package = at(d, "package");
    r.partnerid = at(d, "partnerid");
    r.prepayid = at(d, "prepayid");
    r.sign = at(d, "sign");
    // A number becomes its digits as text, so 1700000000 is stored as "1700000000" and readers
    // meet one type.
    r.timestamp = DNJsonText(DNText(at(d, "timestamp")));
    return r;
}
