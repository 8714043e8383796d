/*
 * Turns each server call into a parameter object, a path and a handler that reads the JSON reply
 * into a typed struct. A call takes the account values from ShareVale as it is made, adds its own
 * arguments and goes out through scrambled or form. On the way back typed builds the reply struct,
 * lets the call's reader fill it through DNReplyReader and passes it to the caller's block;
 * statusOnly and list are shorthands for the two common shapes. Success is not judged here:
 * callers look at the status, the unreadable flag and the fields. The row readers are shared
 * between calls whose rows look alike.
 */
#include "usercentre/core/net/DNCentreAPI.h"

#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/state/ShareVale.h"

#include <string>
#include <utility>

using nlohmann::json;

namespace {

// Read while a request is being built, so a later change of user or sub-account shows in the next
// request and not in parameters already made.
ShareVale& share() {
    return ShareVale::sharedInstance();
}

// The user, game, channel and app keys most pages send, by their long names.
DNParams accountKeys() {
    // Callers add their own keys to the returned object, which is a fresh one on each call.
    // Endpoints that use other key names or fewer keys build theirs by hand.
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "appid", share().appID());
    return p;
}

// The sub-account now playing: as the login kept it, a number or a text.
void setSubAccountId(DNParams& p) {
    // Null or another JSON type leaves the key out altogether. payCoupons differs: it sends the
    // key as text in any case.
    const json& id = share().xiaohao_id();
    if (id.is_string() || id.is_number())
        p["xiaohao_id"] = id;
}

// The chooser's keys: user, game, channel, app, by short letters.
DNParams chooserKeys() {
    // These letters hold for the chooser's two endpoints only. Elsewhere the same letter means
    // something else: "z" is the user here and in payCoupons, but the app ID in sdkInfo, payWays
    // and ptbBalance. Check the endpoint before copying a key.
    DNParams p = DNParams::object();
    DNSet(p, "z", share().userName());
    DNSet(p, "c", share().gameID());
    DNSet(p, "e", share().chanelid());
    DNSet(p, "f", share().appID());
    return p;
}

// The reply handler that reads a reply into `Reply` with `read` and hands it on.
template <typename Reply, typename Read> DNReplyBlock typed(DNReplyOf<Reply> reply, Read read) {
    // A caller that passed no block gets an empty handler, so the lambda below never has to call
    // through an empty one.
    if (!reply)
        return nullptr;
    // The block and the reader are stored inside the handler, since the reply arrives after the
    // call that made the request has returned.
    return [reply = std::move(reply), read](const json& dict) {
        Reply r;
        // A null dict stands for a reply that could not be read. The reader still runs and the
        // block is still called, so the caller hears of it through `unreadable` and not through
        // silence.
        if (dict.is_null()) {
            r.unreadable = true;
            r.fault = "reply: none could be read";
        }
        // The reader is given the address of r.fault, so r has to be declared before it and
        // outlive it.
        DNReplyReader top(dict, "reply", &r.fault);
        read(top, r);
        reply(r);
    };
}

// A reply of only a status and a message.
DNReplyBlock statusOnly(DNReplyOf<DNReplyStatus> reply, const char* codeKey, const char* messageKey) {
    // The lambda keeps the two key pointers, not copies of the text, so they must stay valid until
    // the reply comes. The calls below pass string literals, which do.
    return typed<DNReplyStatus>(std::move(reply),
                                [codeKey, messageKey](DNReplyReader& in, DNReplyStatus& out) {
                                    in.status(out, codeKey, messageKey);
                                });
}

// Serves both subAccounts and addSubAccount, so an add is answered with a full list in the same
// layout and the chooser can treat the two alike.
void readSubAccounts(DNReplyReader& in, DNSubAccountsReply& out) {
    in.status(out, "code", "msg");
    out.headimage = in.textOr("headimage");
    out.accounts = in.rows<DNSubAccount>("data", [](DNReplyReader& row) {
        DNSubAccount a;
        // The id keeps the JSON type the server gave it, while the other columns are turned into
        // text.
        a.xiaohao_id = row.raw("id");
        a.nickname = row.textOr("nickname");
        a.username = row.textOr("username");
        a.sign = row.textOr("sign");
        a.login_time = row.textOr("login_time");
        a.lasttime = row.textOr("lasttime");
        return a;
    });
}

// A number of the pay-way reply: numbers as they are, texts read as a
// decimal number, anything else 0.
double decimal(const json& v) {
    // The JSON number 12.5 and the text "12.5" both give 12.5. std::stod stops at the first
    // character that does not fit, so "3abc" gives 3.
    if (v.is_number())
        return v.get<double>();
    // std::stod throws on text with no leading number, such as "abc", and on a value out of range.
    // Catching it here makes that one amount 0 and lets the rest of the reply be read.
    try {
        return v.is_string() ? std::stod(v.get<std::string>()) : 0.0;
    } catch (...) {
        return 0.0;
    }
}

// A list reply of `layout` whose rows `readRow` reads.
template <typename Row, typename ReadRow>
DNReplyBlock list(DNReplyOf<DNListReply<Row>> reply, DNListLayout layout, ReadRow readRow) {
    // The layout says where in the reply the status and the rows are; it belongs to the endpoint,
    // so a call moved to another path may need another one. readRow sees one row at a time.
    return typed<DNListReply<Row>>(std::move(reply),
                                   [layout, readRow](DNReplyReader& in, DNListReply<Row>& out) {
                                       DNReadList(in, layout, out, readRow);
                                   });
}

// Used for the coupons on offer and for the player's own, whose rows share these columns. cid and
// is_get stay raw JSON, so code that reads them has to allow for a number as well as a text.
DNClaimableCoupon readClaimableCoupon(DNReplyReader& row) {
    DNClaimableCoupon coupon;
    coupon.gamename = row.textOr("gamename");
    coupon.time = row.textOr("time");
    coupon.coupon_money = row.textOr("coupon_money");
    coupon.pay_money = row.textOr("pay_money");
    coupon.end_time = row.textOr("end_time");
    coupon.cid = row.raw("cid");
    coupon.is_get = row.raw("is_get");
    return coupon;
}

DNMessage readMessageRow(DNReplyReader& row) {
    DNMessage m;
    // Kept as raw JSON because readMessage takes the id as JSON and sends it back.
    m.msgId = row.raw("id");
    m.status = row.textOr("status");
    m.title = row.textOr("title");
    m.content = row.textOr("content");
    m.addtime = row.textOr("addtime");
    m.url = row.textOr("url");
    return m;
}

DNBillLine readBillLine(DNReplyReader& row) {
    // The values go in by position, so their order has to match the members of DNBillLine; two
    // swapped texts would still compile.
    return DNBillLine{row.textOr("time"), row.textOr("remark"), row.textOr("money")};
}

// A value that is a number or a text, else null.
json numberOrText(const json& v) {
    // 42 stays a number and "42" stays a text; true, an array or an object becomes null, so a user
    // of the result has just three kinds to handle.
    return v.is_number() || v.is_string() ? v : json();
}

DNBooking readBooking(DNReplyReader& row) {
    DNBooking b;
    // The game's id arrives under "id" in these rows, although the field is called gid.
    b.gid = numberOrText(row.raw("id"));
    b.pic1 = row.textOr("pic1");
    b.welfare = row.textOr("welfare");
    b.booking = row.textOr("booking");
    b.box_discount = row.textOr("box_discount");
    b.gamesize = row.textOr("gamesize");
    b.gamename = row.textOr("gamename");
    b.downloadnum = numberOrText(row.raw("downloadnum"));
    const json& fuli = row.raw("fuli");
    // Anything but an array leaves the list empty. Entries for which DNText finds no text are
    // skipped, so an index in b.fuli need not match the one in the reply.
    if (fuli.is_array())
        for (const auto& f : fuli)
            if (auto t = DNText(f))
                b.fuli.push_back(*t);
    return b;
}

// One reader for whichever post list gamePosts was asked for, so a column added here applies to
// all paths passed to it.
DNPost readPost(DNReplyReader& row) {
    DNPost p;
    p.post_title = row.textOr("post_title");
    p.post_date = row.textOr("post_date");
    p.pic1 = row.textOr("pic1");
    p.openurl = row.textOr("openurl");
    p.flag = row.textOr("flag");
    p.flag_color = row.textOr("flag_color");
    return p;
}

DNServerOpening readServerOpening(DNReplyReader& row) {
    DNServerOpening s;
    s.servername = row.textOr("servername");
    s.day = row.textOr("day");
    s.hour = row.textOr("hour");
    // Read as a yes or no, unlike the status of a message or a claim record, which is kept as
    // text.
    s.status = row.boolean("status");
    return s;
}

DNComment readComment(DNReplyReader& row) {
    DNComment m;
    m.Id = row.raw("id");
    m.full_name = row.textOr("full_name");
    m.avatar = row.textOr("avatar");
    m.createtime = row.textOr("createtime");
    m.content = row.textOr("content");
    m.vippic = row.textOr("vippic");
    m.plpic = row.textOr("plpic");
    // The two counts and isgood are read as integers so they can be compared and changed as
    // numbers; level and goldcoin stay in the form the server sent.
    m.good = row.integer("good");
    m.isgood = row.integer("isgood");
    m.number_reply = row.integer("number_reply");
    m.level = row.raw("level");
    m.goldcoin = row.raw("goldcoin");
    const json& pay = row.raw("paypic");
    // True for an object with at least one key, whatever the key is: {"pic": "x"} counts, while
    // {}, null and a text do not. It does not promise that paypicURL below holds something.
    m.hasPaypic = pay.is_object() && !pay.empty();
    m.paypicURL = row.object("paypic").textOr("pic");
    return m;
}

// Which of the two senders an endpoint takes is part of its contract with the server, just like
// its path and keys, so do not swap them.
void scrambled(const char* path, const DNParams& p, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNRequest::scrambled(path, p, std::move(reply), std::move(noReply));
}

// Takes the path as a std::string because bills and gamePosts get theirs from the caller.
void form(const std::string& path, const DNParams& p, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNRequest::form(path, p, std::move(reply), std::move(noReply));
}

} // namespace

// ---- start-up, login and sub-account chooser ----

void DNCentreAPI::sdkInfo(DNReplyOf<DNSdkInfoReply> reply, DNNoReplyBlock noReply) {
    // The start-up request. It names the app, game, channel and SDK version but no user, so it
    // does not depend on a login.
    DNParams p = DNParams::object();
    DNSet(p, "z", share().appID());
    DNSet(p, "x", "ios");
    DNSet(p, "v", DNApi::kSdkVersion);
    DNSet(p, "g", share().gameID());
    DNSet(p, "f", share().chanelid());
    scrambled(DNApi::kGetKefu, p,
              typed<DNSdkInfoReply>(std::move(reply),
                                    [](DNReplyReader& in, DNSdkInfoReply& out) {
                                        in.status(out, "code", "msg");
                                        // The update address is lifted out of "data", and the
                                        // whole of "data" is kept beside it as JSON for values
                                        // that have no field of their own.
                                        out.updateUrl = in.object("data").text("url");
                                        out.data = in.raw("data");
                                    }),
              std::move(noReply));
}

// The reply uses "b" for two things: it is read once as the message and once as the name. Which of
// them it holds depends on the status, so check that before using the name.
void DNCentreAPI::proposedName(DNReplyOf<DNProposedNameReply> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().appID());
    scrambled(DNApi::kOneRegister, p,
              typed<DNProposedNameReply>(std::move(reply),
                                         [](DNReplyReader& in, DNProposedNameReply& out) {
                                             in.status(out, "z", "b");
                                             out.name = in.text("b");
                                         }),
              std::move(noReply));
}

// Takes nothing from the shared state: the phone number alone says whose password it is, so the
// call works with nobody signed in.
void DNCentreAPI::resetPassword(const std::string& phone, const std::string& code,
                                const std::string& password, DNReplyOf<DNReplyStatus> reply,
                                DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "phone", phone);
    DNSet(p, "yzm", code);
    DNSet(p, "password", password);
    scrambled(DNApi::kForgetPassword, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// Same reader as addSubAccount, with the fixed system key "t" added to the chooser's keys.
void DNCentreAPI::subAccounts(DNReplyOf<DNSubAccountsReply> reply, DNNoReplyBlock noReply) {
    DNParams p = chooserKeys();
    DNSet(p, "t", "ios");
    scrambled(DNApi::kXiaohaoList, p, typed<DNSubAccountsReply>(std::move(reply), readSubAccounts),
              std::move(noReply));
}

// withSystem decides only whether "t" goes along; the chooser passes true. The name is sent as
// given, so its length must be checked before the call, as DNSubView::addSub does.
void DNCentreAPI::addSubAccount(const std::string& name, bool withSystem, DNReplyOf<DNSubAccountsReply> reply,
                                DNNoReplyBlock noReply) {
    DNParams p = chooserKeys();
    if (withSystem)
        DNSet(p, "t", "ios");
    DNSet(p, "x", name);
    scrambled(DNApi::kAddXiaohao, p, typed<DNSubAccountsReply>(std::move(reply), readSubAccounts),
              std::move(noReply));
}

// Registers the entry of a sub-account. "username" is the main account and "xh" the sub-account's
// own user name, not its nickname or id. The chooser lets the player in when the returned code is
// above 0.
void DNCentreAPI::subAccountLoginRecord(const std::string& subAccount, DNReplyOf<DNReplyStatus> reply,
                                        DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "xh", subAccount);
    DNSet(p, "login_device", share().phoneType());
    DNSet(p, "version", DNApi::kSdkVersion);
    DNSet(p, "imeil", DNRequest::advertisingIdentifier());
    form(DNApi::kAddLoginLog, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// ---- pay centre ----

void DNCentreAPI::payWays(DNReplyOf<DNPayWaysReply> reply, DNNoReplyBlock noReply) {
    // Asks for the ways to pay together with the balances and discounts, so the pay page can be
    // filled from one reply. Here "zz" is the user and "z" the app ID.
    DNParams p = DNParams::object();
    DNSet(p, "zz", share().userName());
    DNSet(p, "z", share().appID());
    DNSet(p, "b", share().gameID());
    DNSet(p, "bb", share().chanelid());
    scrambled(DNApi::kPayWays, p,
              typed<DNPayWaysReply>(std::move(reply),
                                    [](DNReplyReader& in, DNPayWaysReply& out) {
                                        in.status(out, "code", "msg");
                                        // Noted separately because an empty `ways` alone would not
                                        // tell an empty list from a "data" that is no list at all.
                                        out.waysIsList = in.isList("data");
                                        out.ways = in.rows<DNPayWayRow>("data", [](DNReplyReader& row) {
                                            DNPayWayRow way;
                                            way.style = row.integer("z");
                                            way.name = row.textOr("b");
                                            // "c" is read twice, as a flag and as a number, so
                                            // that code needing the exact value is not left with a
                                            // yes or no.
                                            way.billion = row.boolean("c");
                                            way.billionCode = row.integer("c");
                                            return way;
                                        });
                                        // The amounts go through decimal, so a missing or
                                        // malformed one reads as 0 and cannot be told from a real
                                        // 0 afterwards.
                                        out.djq = decimal(in.raw("djq"));
                                        out.ttb = decimal(in.raw("ttb"));
                                        out.starcoin = decimal(in.raw("starcoin"));
                                        out.discount = decimal(in.raw("discount"));
                                        out.billionDiscount = decimal(in.raw("b_discount"));
                                        out.billionOffered = in.boolean("billion");
                                        out.billionTakesCoupons = in.boolean("coupon");
                                        // Made from the whole reply, not from one key.
                                        out.description = DNDescription(in.dict());
                                    }),
              std::move(noReply));
}

// Asks whether the user's web payment went through. Only the user is sent, no order number, so the
// answer is about the user and not about a particular order.
void DNCentreAPI::webPayResult(DNReplyOf<DNWebPayResultReply> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().userName());
    scrambled(DNApi::kGetUserSuccess, p,
              typed<DNWebPayResultReply>(std::move(reply),
                                         [](DNReplyReader& in, DNWebPayResultReply& out) {
                                             in.status(out, "z", "b");
                                             const json& z = in.raw("z");
                                             // Stricter than DNIntValue alone: "z" must be an
                                             // integer or a text before its value is compared. 1
                                             // can confirm a payment, while true, 1.0 or a missing
                                             // "z" cannot, whatever DNIntValue would make of them.
                                             out.confirmed = (z.is_number_integer() || z.is_string()) &&
                                                             DNIntValue(z) == 1;
                                         }),
              std::move(noReply));
}

// Lists the coupons usable for an amount, which is passed as text and sent unchanged under "mm".
void DNCentreAPI::payCoupons(const std::string& money, DNReplyOf<DNPayCouponsReply> reply,
                             DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().userName());
    DNSet(p, "b", share().appID());
    DNSet(p, "e", share().gameID());
    DNSet(p, "f", share().chanelid());
    DNSet(p, "mm", money);
    // Sent as text even if the id was kept as a number, and as an empty text when there is none,
    // so the key is present either way.
    DNSet(p, "xiaohao_id", DNText(share().xiaohao_id()).value_or(""));
    scrambled(DNApi::kPayCoupons, p,
              typed<DNPayCouponsReply>(std::move(reply),
                                       [](DNReplyReader& in, DNPayCouponsReply& out) {
                                           in.status(out, "code", "msg");
                                           out.coupons = in.rows<DNCouponRow>("data", [](DNReplyReader& row) {
                                               DNCouponRow c;
                                               c.gamename = row.textOr("gamename");
                                               c.cid = row.textOr("cid");
                                               c.coupon_name = row.textOr("coupon_name");
                                               c.pay_money = row.textOr("pay_money");
                                               c.coupon_money = row.textOr("coupon_money");
                                               c.av_time = row.textOr("av_time");
                                               c.av = row.textOr("av");
                                               c.gid = row.textOr("gid");
                                               return c;
                                           });
                                       }),
              std::move(noReply));
}

// The balance takes "b" in this reply, so the message comes under "c" and not under "b" as in
// webPayResult. The balance stays text; nothing is computed from it here.
void DNCentreAPI::ptbBalance(DNReplyOf<DNBalanceReply> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().appID());
    DNSet(p, "b", share().userName());
    scrambled(DNApi::kGetTTB, p,
              typed<DNBalanceReply>(std::move(reply),
                                    [](DNReplyReader& in, DNBalanceReply& out) {
                                        in.status(out, "z", "c");
                                        out.balance = in.text("b");
                                    }),
              std::move(noReply));
}

// ---- my account ----

void DNCentreAPI::userHome(DNReplyOf<DNUserHomeReply> reply, DNNoReplyBlock noReply) {
    // Fills the account page from two objects nested in "c": the user's data in "uinfo" and the
    // coupon totals in "coupon". The sub-account id goes to DNSet as it was kept, without the type
    // test of setSubAccountId.
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "appid", share().appID());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "xiaohao_id", share().xiaohao_id());
    DNSet(p, "cpsId", share().chanelid());
    scrambled(DNApi::kUserHome, p,
              typed<DNUserHomeReply>(std::move(reply),
                                     [](DNReplyReader& in, DNUserHomeReply& out) {
                                         in.status(out, "a", "b");
                                         auto c = in.object("c");
                                         auto user = c.object("uinfo");
                                         DNUserHome& home = out.home;
                                         home.avatar = user.textOr("avatar");
                                         home.vippic = user.textOr("vippic");
                                         home.paypic = user.textOr("paypic");
                                         home.nicename = user.textOr("nicename");
                                         home.user_login = user.textOr("user_login");
                                         home.mobile = user.textOr("mobile");
                                         // The balances and coupon totals are kept as text for
                                         // display; code that wants to calculate with them has to
                                         // convert them first.
                                         home.money = user.textOr("money");
                                         home.djq = user.textOr("djq");
                                         home.starcoin = user.textOr("starcoin");
                                         home.ismobile = user.boolean("ismobile");
                                         home.id_card = user.boolean("id_card");
                                         home.weidu = user.integer("weidu");
                                         auto coupon = c.object("coupon");
                                         home.couponMoney = coupon.textOr("money");
                                         home.couponCount = coupon.textOr("count");
                                     }),
              std::move(noReply));
}

// The SMS code goes under "newcode" here and under "code" in unbindPhone; the two endpoints do not
// share the key.
void DNCentreAPI::bindPhone(const std::string& number, const std::string& code,
                            DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "tel", number);
    DNSet(p, "newcode", code);
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "appid", share().appID());
    scrambled(DNApi::kBindTel, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// Sends no phone number, just the code and the account, so the server has to know the bound number
// itself.
void DNCentreAPI::unbindPhone(const std::string& code, DNReplyOf<DNReplyStatus> reply,
                              DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "code", code);
    DNSet(p, "username", share().userName());
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "appid", share().appID());
    scrambled(DNApi::kUnbindTel, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// The account page's list, with the role played by each sub-account. It is a separate endpoint
// from the chooser's, with the rows under "c" instead of "data".
void DNCentreAPI::mySubAccounts(DNReplyOf<DNMySubAccountsReply> reply, DNNoReplyBlock noReply) {
    scrambled(DNApi::kMyXiaohao, accountKeys(),
              typed<DNMySubAccountsReply>(std::move(reply),
                                          [](DNReplyReader& in, DNMySubAccountsReply& out) {
                                              in.status(out, "a", "b");
                                              out.accounts =
                                                  in.rows<DNSubAccountRole>("c", [](DNReplyReader& row) {
                                                      DNSubAccountRole a;
                                                      a.rolename = row.textOr("rolename");
                                                      a.zonename = row.textOr("zonename");
                                                      a.rolelevel = row.textOr("rolelevel");
                                                      a.lasttime = row.textOr("lasttime");
                                                      a.nickname = row.textOr("nickname");
                                                      // Read with text and not textOr, unlike the columns
                                                      // above: this value identifies the sub-account, and
                                                      // renameSubAccount takes it as a DNString, which may
                                                      // be absent.
                                                      a.username = row.text("username");
                                                      return a;
                                                  });
                                          }),
              std::move(noReply));
}

// "username" is the main account and "xiaohao" the sub-account to rename. The shared state is not
// touched, so a caller showing the old nickname has to refresh it.
void DNCentreAPI::renameSubAccount(const DNString& subAccount, const std::string& nickname,
                                   DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "appid", share().appID());
    DNSet(p, "xiaohao", subAccount);
    DNSet(p, "nickname", nickname);
    scrambled(DNApi::kEditXiaohao, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// The channel goes under "channel" here, not "cpsId" as in most other requests. The page number is
// set directly and so is sent as a JSON number.
void DNCentreAPI::messages(int pagecode, DNReplyOf<DNListReply<DNMessage>> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "channel", share().chanelid());
    p["pagecode"] = pagecode;
    form(DNApi::kNewsList, p, list<DNMessage>(std::move(reply), DNListLayout::StatusListInC, readMessageRow),
         std::move(noReply));
}

// Marks one message for the current user; the id is the msgId of a row from messages, passed on as
// JSON.
void DNCentreAPI::readMessage(const json& id, DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "id", id);
    DNSet(p, "username", share().userName());
    form(DNApi::kReadNews, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// One request for several kinds of bill: the caller's path picks the kind, and `screen` and the
// page narrow it. Every path passed here must answer with time, remark and money rows in the
// StatusInC layout.
void DNCentreAPI::bills(const std::string& path, int screen, int pagecode,
                        DNReplyOf<DNListReply<DNBillLine>> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "appid", share().appID());
    DNSet(p, "type", "ios");
    p["screen"] = screen;
    p["pagecode"] = pagecode;
    form(path, p, list<DNBillLine>(std::move(reply), DNListLayout::StatusInC, readBillLine),
         std::move(noReply));
}

// `mine` changes only the address. Parameters, layout and row reader are the same, so both
// endpoints have to keep the same reply shape.
void DNCentreAPI::bookings(bool mine, int pagecode, DNReplyOf<DNListReply<DNBooking>> reply,
                           DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "type", "ios");
    DNSet(p, "cpsId", share().chanelid());
    p["pagecode"] = pagecode;
    form(mine ? DNApi::kMyBookingList : DNApi::kBookingList, p,
         list<DNBooking>(std::move(reply), DNListLayout::TopLevel, readBooking), std::move(noReply));
}

// ---- welfare ----

void DNCentreAPI::welfare(DNReplyOf<DNWelfareReply> reply, DNNoReplyBlock noReply) {
    // Everything shown comes from "c": two texts and the VIP table.
    form(DNApi::kFuli, accountKeys(),
         typed<DNWelfareReply>(std::move(reply),
                               [](DNReplyReader& in, DNWelfareReply& out) {
                                   in.status(out, "a", "b");
                                   auto c = in.object("c");
                                   out.fanli = c.textOr("fanli");
                                   out.box_content = c.textOr("box_content");
                                   out.vipList = c.rows<DNVipRow>(
                                       "vipList",
                                       [](DNReplyReader& row) {
                                           // Filled by position: item1 is the first column of the
                                           // table and item2 the second, in the order of
                                           // DNVipRow's members.
                                           return DNVipRow{row.textOr("item1"), row.textOr("item2")};
                                       },
                                       true);
                               }),
         std::move(noReply));
}

// As with bills, the path selects the list and the rest is fixed, so a path passed here must page
// by "pagecode" and return its rows at the top level.
void DNCentreAPI::gamePosts(const std::string& path, int pagecode, DNReplyOf<DNListReply<DNPost>> reply,
                            DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "type", "ios");
    p["pagecode"] = pagecode;
    form(path, p, list<DNPost>(std::move(reply), DNListLayout::TopLevel, readPost), std::move(noReply));
}

// Depends on the game alone; no user is sent.
void DNCentreAPI::serverOpenings(int pagecode, DNReplyOf<DNServerOpeningsReply> reply,
                                 DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "gid", share().gameID());
    p["pagecode"] = pagecode;
    form(DNApi::kServerLists, p,
         typed<DNServerOpeningsReply>(std::move(reply),
                                      [](DNReplyReader& in, DNServerOpeningsReply& out) {
                                          DNReadList(in, DNListLayout::TopLevel, out, readServerOpening);
                                          // The flag stands beside the rows at the top level,
                                          // which the list reader does not cover, so it is read
                                          // separately into the same reply.
                                          out.autoHead = in.boolean("auto");
                                      }),
         std::move(noReply));
}

namespace {

// The gift packs send the sub-account as any value it was kept as, a value
// other than a number or a text in its text form.
void setGiftSubAccountId(DNParams& p) {
    // Unlike setSubAccountId, a value of another type is not dropped: a number or a text goes out
    // unchanged, and anything else as the text DNText makes of it. The key is left out only when
    // DNText gives none.
    const json& id = share().xiaohao_id();
    if (auto text = DNText(id))
        p["xiaohao_id"] = id.is_string() || id.is_number() ? id : json(*text);
}

} // namespace

// The reply has two shapes: a bare array of packs, or an object with a status and a message.
// Callers should look at isList first, since the status is read in the second case only.
void DNCentreAPI::giftPacks(int kind, DNReplyOf<DNGiftPacksReply> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "appid", share().appID());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "username", share().userName());
    setGiftSubAccountId(p);
    p["lx"] = kind;
    form(DNApi::kCard, p,
         typed<DNGiftPacksReply>(std::move(reply),
                                 [](DNReplyReader& in, DNGiftPacksReply& out) {
                                     // A null key asks about the reply itself, not about a member
                                     // of it. The rows below are read with the same null key.
                                     out.isList = in.isList(nullptr);
                                     if (!out.isList) {
                                         in.status(out, "a", "b");
                                         return;
                                     }
                                     out.packs = in.rows<DNGiftPack>(nullptr, [](DNReplyReader& row) {
                                         DNGiftPack pack;
                                         pack.id = row.raw("id");
                                         pack.name = row.textOr("name");
                                         pack.code = row.textOr("code");
                                         pack.card_context = row.textOr("card_context");
                                         pack.end_time = row.textOr("end_time");
                                         pack.excerpt = row.textOr("excerpt");
                                         pack.status = row.boolean("status");
                                         return pack;
                                     });
                                 }),
         std::move(noReply));
}

// The card id is sent in the type it came in. With any other type the request still goes out,
// without "cardid", and the server's status is the answer.
void DNCentreAPI::claimGiftPack(const json& cardId, DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    if (cardId.is_string() || cardId.is_number())
        p["cardid"] = cardId;
    DNSet(p, "username", share().userName());
    setGiftSubAccountId(p);
    scrambled(DNApi::kCardReceive, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// Not paged: one reply brings all rows, two levels down under "c" and then "data".
void DNCentreAPI::claimableCoupons(DNReplyOf<DNClaimableCouponsReply> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "type", "ios");
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "gid", share().gameID());
    setSubAccountId(p);
    form(DNApi::kCouponLists, p,
         typed<DNClaimableCouponsReply>(std::move(reply),
                                        [](DNReplyReader& in, DNClaimableCouponsReply& out) {
                                            in.status(out, "a", "b");
                                            out.coupons = in.object("c").rows<DNClaimableCoupon>(
                                                "data", readClaimableCoupon);
                                        }),
         std::move(noReply));
}

// The status filter is passed through as text. The rows have the columns of claimableCoupons, but
// here they are paged and at the top level.
void DNCentreAPI::myCoupons(const std::string& status, int pagecode,
                            DNReplyOf<DNListReply<DNClaimableCoupon>> reply, DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "status", status);
    setSubAccountId(p);
    p["pagecode"] = pagecode;
    form(DNApi::kMyCoupon, p,
         list<DNClaimableCoupon>(std::move(reply), DNListLayout::TopLevel, readClaimableCoupon),
         std::move(noReply));
}

// Claims for the sub-account now playing. To claim for another one use claimCouponFor, which takes
// the id as an argument.
void DNCentreAPI::claimCoupon(const std::string& cid, DNReplyOf<DNReplyStatus> reply,
                              DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "cid", cid);
    DNSet(p, "username", share().userName());
    setSubAccountId(p);
    scrambled(DNApi::kGetCoupon, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// Names the game instead of a coupon, and again claims for the sub-account now playing.
void DNCentreAPI::claimAllCoupons(DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "gid", share().gameID());
    DNSet(p, "username", share().userName());
    setSubAccountId(p);
    scrambled(DNApi::kGetCouponAll, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// forAll selects the address; the coupon id and the game are sent in both cases. Each record pairs
// a sub-account with its claim status, which is what a player needs to choose one for
// claimCouponFor.
void DNCentreAPI::couponClaimRecord(const std::string& cid, bool forAll, DNReplyOf<DNClaimRecordReply> reply,
                                    DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "cid", cid);
    DNSet(p, "gid", share().gameID());
    form(forAll ? DNApi::kCouponAllRecord : DNApi::kCouponRecord, p,
         typed<DNClaimRecordReply>(
             std::move(reply),
             [](DNReplyReader& in, DNClaimRecordReply& out) {
                 in.status(out, "a", "b");
                 out.records = in.rows<DNClaimRecord>("c", [](DNReplyReader& row) {
                     // The id stays raw so that it can be handed to claimCouponFor, which accepts
                     // a number or a text. The order follows DNClaimRecord's members.
                     return DNClaimRecord{row.raw("id"), row.textOr("nickname"), row.textOr("status")};
                 });
             }),
         std::move(noReply));
}

// The sub-account comes from the argument, not from the shared state. With forAll false, cid,
// username and xiaohao_id go to kGetCoupon; with true, gid is added and the request goes to
// kGetCouponAll. An id that is neither number nor text is left out.
void DNCentreAPI::claimCouponFor(const std::string& cid, bool forAll, const json& subAccountId,
                                 DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "cid", cid);
    DNSet(p, "username", share().userName());
    if (subAccountId.is_string() || subAccountId.is_number())
        p["xiaohao_id"] = subAccountId;
    if (forAll)
        DNSet(p, "gid", share().gameID());
    scrambled(forAll ? DNApi::kGetCouponAll : DNApi::kGetCoupon, p, statusOnly(std::move(reply), "a", "b"),
              std::move(noReply));
}

// ---- strategy ----

void DNCentreAPI::comments(int order, int pagecode, DNReplyOf<DNListReply<DNComment>> reply,
                           DNNoReplyBlock noReply) {
    // The sort order is sent as the number given, under "px"; its meaning is up to the server and
    // the caller.
    DNParams p = accountKeys();
    p["px"] = order;
    p["pagecode"] = pagecode;
    form(DNApi::kCommentsGet, p, list<DNComment>(std::move(reply), DNListLayout::StatusInC, readComment),
         std::move(noReply));
}

// Replies have the same columns as comments, so they share the reader and the DNComment type; the
// id of the parent comment picks the thread.
void DNCentreAPI::commentReplies(const json& commentId, int pagecode, DNReplyOf<DNListReply<DNComment>> reply,
                                 DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "comments_id", commentId);
    p["pagecode"] = pagecode;
    form(DNApi::kCommentsReplies, p, list<DNComment>(std::move(reply), DNListLayout::StatusInC, readComment),
         std::move(noReply));
}

// The text is sent as given, with no length or blank check, so the caller has to make those. pid
// is passed on as JSON, like the comment ids.
void DNCentreAPI::postComment(const std::string& content, const json& pid, DNReplyOf<DNReplyStatus> reply,
                              DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "content", content);
    DNSet(p, "pid", pid);
    form(DNApi::kCommentsCommit, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// Returns just a status: the new count is not in the reply, so the caller has to update good and
// isgood itself or load the list again.
void DNCentreAPI::likeComment(const json& commentId, DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "appid", share().appID());
    DNSet(p, "comments_id", commentId);
    form(DNApi::kCommentsGood, p, statusOnly(std::move(reply), "a", "b"), std::move(noReply));
}

// Reads a single row outside a request, with the reader the comment lists use, so both give the
// same fields. Faults go to a local text that is dropped, so the caller is not told of a malformed
// row.
DNComment DNCentreRows::comment(const json& row) {
    std::string fault;
    DNReplyReader in(row, "comment", &fault);
    return readComment(in);
}

// The same for a booking row: it goes through readBooking, including its number-or-text rule for
// the id and the download count, and its faults are dropped too.
DNBooking DNCentreRows::booking(const json& row) {
    std::string fault;
    DNReplyReader in(row, "booking", &fault);
    return readBooking(in);
}
