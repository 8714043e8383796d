#pragma once
// Typed replies of the requests in DNCentreAPI. Each request knows under
// which key its server puts the status and the message and where its payload
// lies; it reads them here, once, so a screen sees fields, never the short
// keys of the wire.
//
// Reading never throws and never trusts the reply's shape: a member that is
// missing reads as empty (or absent where the field is optional), a member of
// the wrong kind reads the same way and is named in `fault`, so a reply the
// server got wrong gives a clear account of what was wrong instead of a crash.
#include "usercentre/core/base/DNValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using DNString = std::optional<std::string>;

// What every reply carries.
struct DNReplyStatus {
    // No reply could be read (a scrambled body that did not decode).
    bool unreadable = false;
    // Whether the reply had a status at all; `code` reads 0 when not.
    bool hasCode = false;
    // The status as an integer (the text "1" equals the number 1).
    std::int64_t code = 0;
    // The message shown on a refusal; absent when the reply has none.
    DNString message;
    // The first thing wrong with the reply's shape, empty when nothing was.
    std::string fault;

    bool ok() const { return code == 1; }
    // A status other than success where one was sent: lists whose server
    // may send none read a reply without one as a page.
    bool refused() const { return hasCode && code != 1; }
};

// Reads one reply (or one row of it), noting the first wrongly shaped member.
class DNReplyReader {
public:
    // `what` names the part read in a fault ("reply", "row 3 of \"c\"").
    DNReplyReader(const nlohmann::json& dict, std::string what, std::string* fault);

    // The status under `codeKey` and the message under `messageKey`.
    void status(DNReplyStatus& into, const char* codeKey, const char* messageKey);
    // A text (numbers in decimal, booleans "1"/"0"); absent when missing or
    // not a single value.
    DNString text(const char* key);
    std::string textOr(const char* key) { return text(key).value_or(""); }
    std::int64_t integer(const char* key);
    int smallInt(const char* key);
    bool boolean(const char* key);
    // A member kept as the value it came as (an id sent back to the server
    // as it was given); null when missing.
    const nlohmann::json& raw(const char* key);
    // The member `key` as a dictionary to read further; a missing or
    // non-dictionary member reads as an empty one.
    DNReplyReader object(const char* key);
    // The dictionaries of the list `key` (of this dictionary, or with a
    // null key this list itself). Missing reads as an empty list; a member
    // that is not a list is noted, and elements that are not dictionaries
    // are noted and left out, or with `keepOthers` read as empty rows.
    template <typename Row, typename Read>
    std::vector<Row> rows(const char* key, Read read, bool keepOthers = false) {
        static const nlohmann::json empty = nlohmann::json::object();
        std::vector<Row> out;
        const nlohmann::json& list = key ? member(key) : dict_;
        if (!key)
            key = "";
        if (list.is_null())
            return out;
        if (!list.is_array()) {
            note(std::string("\"") + key + "\" is not a list");
            return out;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const bool isDict = list[i].is_object();
            if (!isDict) {
                note("row " + std::to_string(i) + " of \"" + key + "\" is not a dictionary");
                if (!keepOthers)
                    continue;
            }
            DNReplyReader row(isDict ? list[i] : empty, "row " + std::to_string(i) + " of \"" + key + "\"",
                              fault_);
            out.push_back(read(row));
        }
        return out;
    }
    // Whether the member `key` (with a null key, this value) is a list.
    bool isList(const char* key) { return (key ? member(key) : dict_).is_array(); }
    // The dictionary read, for the log.
    const nlohmann::json& dict() const { return dict_; }

private:
    const nlohmann::json& member(const char* key);
    const nlohmann::json& scalar(const char* key);
    void note(const std::string& what);

    const nlohmann::json& dict_;
    std::string what_;
    std::string* fault_;
};

// ---- start-up, login and sub-account chooser ----

// "Service/getkefu".
struct DNSdkInfoReply : DNReplyStatus {
    DNString updateUrl; // a pending update of the SDK
    // The information dictionary as sent, for those that hand it on whole.
    nlohmann::json data;
};

// "login/oneRegister".
struct DNProposedNameReply : DNReplyStatus {
    DNString name;
};

// One sub-account of the account.
struct DNSubAccount {
    nlohmann::json xiaohao_id; // as the server sent it: it goes back as it came
    std::string nickname, username, sign, login_time, lasttime;
};

// "loginxiao/xiaohao" and "loginxiao/addxiaohao": the account's sub-accounts.
struct DNSubAccountsReply : DNReplyStatus {
    std::string headimage;
    std::vector<DNSubAccount> accounts;
};

// ---- pay centre ----

struct DNPayWayRow {
    std::int64_t style = 0; // the pay way
    std::string name;
    // Whether the way takes part in the subsidy: read as a boolean by the
    // pay view, as the integer 1 by the subsidy switch.
    bool billion = false;
    std::int64_t billionCode = 0;
};

// "PayBillion/getPayWayios".
struct DNPayWaysReply : DNReplyStatus {
    bool waysIsList = false; // the ways came as a list at all
    std::vector<DNPayWayRow> ways;
    // Balances and discount factors; 0 when missing or not a number.
    double djq = 0, ttb = 0, starcoin = 0, discount = 0, billionDiscount = 0;
    bool billionOffered = false, billionTakesCoupons = false;
    // The reply in its readable log form.
    std::string description;
};

// "Pay/getUserSuccess".
struct DNWebPayResultReply : DNReplyStatus {
    // Only a status that is a number or a text reading as 1 confirms.
    bool confirmed = false;
};

// A voucher, its values as texts.
struct DNCouponRow {
    std::string gamename, cid, coupon_name, pay_money, coupon_money, av_time, av, gid;
};

// "payxiao/getcoupons".
struct DNPayCouponsReply : DNReplyStatus {
    std::vector<DNCouponRow> coupons;
};

// "Ttbpay/getTTB".
struct DNBalanceReply : DNReplyStatus {
    DNString balance;
};

// ---- my account ----

struct DNUserHome {
    std::string avatar, vippic, paypic, nicename, user_login, mobile;
    std::string money, djq, starcoin; // the three balances
    bool ismobile = false, id_card = false;
    std::int64_t weidu = 0; // unread messages
    std::string couponMoney, couponCount;
};

// "sdkhomexiao/index".
struct DNUserHomeReply : DNReplyStatus {
    DNUserHome home;
};

// "Sdkhome/myxiaohao": one sub-account with its role.
struct DNSubAccountRole {
    std::string rolename, zonename, rolelevel, lasttime, nickname;
    DNString username;
};

struct DNMySubAccountsReply : DNReplyStatus {
    std::vector<DNSubAccountRole> accounts;
};

// ---- welfare ----

// One row of the VIP table: level and the recharge it takes.
struct DNVipRow {
    std::string item1, item2;
};

// "Sdkdetail/fuli".
struct DNWelfareReply : DNReplyStatus {
    std::string fanli, box_content;
    std::vector<DNVipRow> vipList; // a row that is no dictionary reads empty
};

// A gift pack; `status` claimed.
struct DNGiftPack {
    nlohmann::json id; // as the server sent it: it goes back as it came
    std::string name, code, card_context, end_time, excerpt;
    bool status = false;
};

// "Sdkdetail1/card": a bare list of packs; anything else is a refusal.
struct DNGiftPacksReply : DNReplyStatus {
    bool isList = false;
    std::vector<DNGiftPack> packs;
};

// A voucher to claim.
struct DNClaimableCoupon {
    std::string gamename, time, coupon_money, pay_money, end_time;
    nlohmann::json cid, is_get; // as the server sent them
};

// "Sdkdetailxiao/couponlists".
struct DNClaimableCouponsReply : DNReplyStatus {
    std::vector<DNClaimableCoupon> coupons;
};

// A sub-account and whether it claimed a voucher.
struct DNClaimRecord {
    nlohmann::json id; // as the server sent it: it goes back as it came
    std::string nickname, status;
    bool operator==(const DNClaimRecord&) const = default;
};

// "Sdkdetailxiao/record" and "Sdkdetailxiao/allRecord".
struct DNClaimRecordReply : DNReplyStatus {
    std::vector<DNClaimRecord> records;
};

// ---- lists ----

// Where a list reply keeps its rows and counters.
enum class DNListLayout {
    // "lists", "now_page", "total_page" at the top; a status "a" only where sent.
    TopLevel,
    // Status "a"; "lists", "now_page", "total_page" in the dictionary "c".
    StatusInC,
    // Status "a"; the list itself in "c", the counters "nowpage" and "allnum".
    StatusListInC,
};

// One page of a list, without its rows.
struct DNListPage : DNReplyStatus {
    // The layout has a status that must be success (not only a status that,
    // where sent, must not be a refusal).
    bool statusRequired = false;
    int nowPage = 0, totalPage = 0;
};

template <typename Row> struct DNListReply : DNListPage { std::vector<Row> rows; };

// Reads a list reply of `layout`, each row with `readRow(DNReplyReader&)`;
// rows that are not dictionaries are left out, or with `keepOthers` read as
// empty rows.
template <typename Row, typename ReadRow>
void DNReadList(DNReplyReader& in, DNListLayout layout, DNListReply<Row>& out, ReadRow readRow,
                bool keepOthers = false) {
    in.status(out, "a", "b");
    out.statusRequired = layout != DNListLayout::TopLevel;
    if (layout == DNListLayout::StatusListInC) {
        out.rows = in.rows<Row>("c", readRow, keepOthers);
        out.nowPage = in.smallInt("nowpage");
        out.totalPage = in.smallInt("allnum");
        return;
    }
    DNReplyReader holder = layout == DNListLayout::StatusInC ? in.object("c") : in;
    out.rows = holder.rows<Row>("lists", readRow, keepOthers);
    out.nowPage = holder.smallInt("now_page");
    out.totalPage = holder.smallInt("total_page");
}

// A post of the game: an activity or an article.
struct DNPost {
    std::string post_title, post_date, pic1, openurl, flag, flag_color;
};

// A message of the message centre.
struct DNMessage {
    nlohmann::json msgId; // as the server sent it: it goes back as it came
    std::string status, title, content, addtime, url;
};

// A line of a bill.
struct DNBillLine {
    std::string time, remark, money;
};

// A game open for booking.
struct DNBooking {
    nlohmann::json gid;         // a number or a text, else null
    nlohmann::json downloadnum; // a number or a text, else null
    std::string pic1, welfare, booking, box_discount, gamesize, gamename;
    std::vector<std::string> fuli; // the benefits that are single values
};

// A server opening.
struct DNServerOpening {
    std::string servername, day, hour;
    bool status = false; // open already
};

// "Server/lists2": whether the page heads the list with its notice.
struct DNServerOpeningsReply : DNListReply<DNServerOpening> {
    bool autoHead = false;
};

// A comment or a reply.
struct DNComment {
    nlohmann::json Id; // as the server sent it: it goes back as it came
    std::string full_name, avatar, createtime, content, vippic, plpic;
    std::int64_t good = 0, isgood = 0, number_reply = 0;
    nlohmann::json level, goldcoin; // as sent: only a whole number counts
    // The pay badge: shown when the server sent one, with its picture.
    bool hasPaypic = false;
    std::string paypicURL;
};

// Rows read from one dictionary each, for those that hold a row by itself.
namespace DNCentreRows {
DNComment comment(const nlohmann::json& row);
DNBooking booking(const nlohmann::json& row);
} // namespace DNCentreRows
