#pragma once
// Reply models: small objects read from a successful reply's dictionary.
// Every property holds the reply member unchanged (a text, or a number when
// the server sends one); null means the reply lacked it. A member "x of
// data" is absent when "data" is missing or not a dictionary.
//
// No model keeps an account password the server sends back.
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

using DNValueRef = nlohmann::json;

struct DNBaseResponse {
    DNValueRef code;
    DNValueRef mesage;
    // Ignores the dictionary: both properties absent.
    static DNBaseResponse responseWithDic(const nlohmann::json& dic);
};

struct LoginResult : DNBaseResponse {
    DNValueRef userName;   // "b"
    DNValueRef urserPwd;   // "c", the account's password: for the secret store only
    DNValueRef sign;       // "d"
    DNValueRef sinceTime;  // "e"
    DNValueRef sid;        // "sid"
    DNValueRef rz;         // "rz"
    DNValueRef isCancel;   // "ic"
    DNValueRef isck;       // "isck"
    bool isMustRZ = false; // "frz" as a boolean
    DNValueRef rzStatus;   // "nrz"
    DNValueRef lmitTime;   // "lmit"
    // code "z", mesage "x"
    static LoginResult responseWithDic(const nlohmann::json& dic);
};

struct RegisterResult : DNBaseResponse {
    DNValueRef userName;  // "b"
    DNValueRef sign;      // never filled
    DNValueRef sinceTime; // never filled
    // code "z", mesage "d"
    static RegisterResult responseWithDic(const nlohmann::json& dic);
};

struct rzResult : DNBaseResponse {
    bool isMustRZ = false; // "frz"
    DNValueRef rzStatus;   // "nrz"
    DNValueRef lmitTime;   // "lmit"
    // code "z", mesage "b"
    static rzResult responseWithDic(const nlohmann::json& dic);
};

struct GetNotice : DNBaseResponse {
    DNValueRef content;  // "content" of "data"
    DNValueRef noticeId; // "id" of "data"
    std::string status;  // text form of "status" of "data"; "0" when absent
    // code "code", mesage "msg"
    static GetNotice responseWithDic(const nlohmann::json& dic);
};

struct LoginOut : DNBaseResponse {
    // code "z", mesage "b"
    static LoginOut responseWithDic(const nlohmann::json& dic);
};

struct AlipayInfo : DNBaseResponse {
    DNValueRef signStr; // "c"
    static AlipayInfo responseWithDic(const nlohmann::json& dic);
};

struct PtbPay : DNBaseResponse {
    DNValueRef orderID; // "b"; code "z", mesage "c"
    static PtbPay responseWithDic(const nlohmann::json& dic);
};

struct DiscountPayWay : DNBaseResponse {
    DNValueRef orderID; // "b"; code "z", mesage "c"
    static DiscountPayWay responseWithDic(const nlohmann::json& dic);
};

struct GetMyPtbResult : DNBaseResponse {
    DNValueRef ptb; // "b"; code "z", mesage "c"
    static GetMyPtbResult responseWithDic(const nlohmann::json& dic);
};

struct GetMyDiscountResult : DNBaseResponse {
    DNValueRef discountNum; // "b"; code "z", mesage "c"
    static GetMyDiscountResult responseWithDic(const nlohmann::json& dic);
};

struct NotifyServer : DNBaseResponse {
    DNValueRef messge; // "b"
    DNValueRef url;    // "c"; code "z"
    static NotifyServer responseWithDic(const nlohmann::json& dic);
};

struct OrderRecords : DNBaseResponse {
    // One record per element of an array "data"; absent when "data" is not an array.
    std::optional<std::vector<OrderRecords>> dataArray;
    DNValueRef orderID;        // "z" of an element
    DNValueRef amount;         // "b"
    DNValueRef Paytype;        // "paytype"
    DNValueRef creatTime;      // "d"
    DNValueRef creatSinceTime; // "create_time"
    static OrderRecords responseWithDic(const nlohmann::json& dic);
};

struct PayWay : DNBaseResponse {
    // One pay way per element of "data" (code "z", mesage "b"); empty when absent.
    std::vector<PayWay> data;
    // code "code", mesage "msg"
    static PayWay responseWithDic(const nlohmann::json& dic);
};

struct QuickPay : DNBaseResponse {
    DNValueRef url;     // "b"
    DNValueRef orderID; // "d"; code "z", mesage "c"
    static QuickPay responseWithDic(const nlohmann::json& dic);
};

struct HelpQQAndTel : DNBaseResponse {
    DNValueRef QQ;        // "b" of "data"
    DNValueRef TEL;       // "z" of "data"
    DNValueRef ttbRate;   // "c" of "data"
    DNValueRef libaoShow; // "e" of "data"; mesage "d" of "data"
    static HelpQQAndTel responseWithDic(const nlohmann::json& dic);
};

struct GameDetail : DNBaseResponse {
    DNValueRef iconURL;     // "z" of "data"
    DNValueRef desc;        // "b" of "data"
    DNValueRef downLoadURL; // "e" of "data"
    DNValueRef gameName;    // "f" of "data"
    static GameDetail responseWithDic(const nlohmann::json& dic);
};

struct WeiXinInfo : DNBaseResponse {
    DNValueRef appid, noncestr, package, partnerid, prepayid, sign; // same names in "data"
    DNValueRef timestamp;                                           // text form of "timestamp" of "data"
    static WeiXinInfo responseWithDic(const nlohmann::json& dic);
};
