#include "usercentre/core/net/DNCentreAPI.h"

#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/state/ShareVale.h"

#include <utility>

using nlohmann::json;

namespace {

ShareVale& share() {
    return ShareVale::sharedInstance();
}

// The user, game, channel and app keys most pages send, by their long names.
DNParams accountKeys() {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "appid", share().appID());
    return p;
}

// The sub-account now playing: as the login kept it, a number or a text.
void setSubAccountId(DNParams& p) {
    const json& id = share().xiaohao_id();
    if (id.is_string() || id.is_number())
        p["xiaohao_id"] = id;
}

// The chooser's keys: user, game, channel, app, by short letters.
DNParams chooserKeys() {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().userName());
    DNSet(p, "c", share().gameID());
    DNSet(p, "e", share().chanelid());
    DNSet(p, "f", share().appID());
    return p;
}

void scrambled(const char* path, const DNParams& p, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNRequest::scrambled(path, p, std::move(reply), std::move(noReply));
}

void form(const std::string& path, const DNParams& p, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNRequest::form(path, p, std::move(reply), std::move(noReply));
}

} // namespace

// ---- start-up, login and sub-account chooser ----

void DNCentreAPI::sdkInfo(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().appID());
    DNSet(p, "x", "ios");
    DNSet(p, "v", DNApi::kSdkVersion);
    DNSet(p, "g", share().gameID());
    DNSet(p, "f", share().chanelid());
    scrambled(DNApi::kGetKefu, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::proposedName(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().appID());
    scrambled(DNApi::kOneRegister, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::resetPassword(const std::string& phone, const std::string& code,
                                const std::string& password, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "phone", phone);
    DNSet(p, "yzm", code);
    DNSet(p, "password", password);
    scrambled(DNApi::kForgetPassword, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::subAccounts(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = chooserKeys();
    DNSet(p, "t", "ios");
    scrambled(DNApi::kXiaohaoList, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::addSubAccount(const std::string& name, bool withSystem, DNReplyBlock reply,
                                DNNoReplyBlock noReply) {
    DNParams p = chooserKeys();
    if (withSystem)
        DNSet(p, "t", "ios");
    DNSet(p, "x", name);
    scrambled(DNApi::kAddXiaohao, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::subAccountLoginRecord(const std::string& subAccount, DNReplyBlock reply,
                                        DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "xh", subAccount);
    DNSet(p, "login_device", share().phoneType());
    DNSet(p, "version", DNApi::kSdkVersion);
    DNSet(p, "imeil", DNRequest::advertisingIdentifier());
    form(DNApi::kAddLoginLog, p, std::move(reply), std::move(noReply));
}

// ---- pay centre ----

void DNCentreAPI::payWays(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "zz", share().userName());
    DNSet(p, "z", share().appID());
    DNSet(p, "b", share().gameID());
    DNSet(p, "bb", share().chanelid());
    scrambled(DNApi::kPayWays, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::webPayResult(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().userName());
    scrambled(DNApi::kGetUserSuccess, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::payCoupons(const std::string& money, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().userName());
    DNSet(p, "b", share().appID());
    DNSet(p, "e", share().gameID());
    DNSet(p, "f", share().chanelid());
    DNSet(p, "mm", money);
    DNSet(p, "xiaohao_id", DNText(share().xiaohao_id()).value_or(""));
    scrambled(DNApi::kPayCoupons, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::ptbBalance(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "z", share().appID());
    DNSet(p, "b", share().userName());
    scrambled(DNApi::kGetTTB, p, std::move(reply), std::move(noReply));
}

// ---- my account ----

void DNCentreAPI::userHome(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "appid", share().appID());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "xiaohao_id", share().xiaohao_id());
    DNSet(p, "cpsId", share().chanelid());
    scrambled(DNApi::kUserHome, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::bindPhone(const std::string& number, const std::string& code, DNReplyBlock reply,
                            DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "tel", number);
    DNSet(p, "newcode", code);
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "appid", share().appID());
    scrambled(DNApi::kBindTel, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::unbindPhone(const std::string& code, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "code", code);
    DNSet(p, "username", share().userName());
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "appid", share().appID());
    scrambled(DNApi::kUnbindTel, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::mySubAccounts(DNReplyBlock reply, DNNoReplyBlock noReply) {
    scrambled(DNApi::kMyXiaohao, accountKeys(), std::move(reply), std::move(noReply));
}

void DNCentreAPI::renameSubAccount(const DNString& subAccount, const std::string& nickname,
                                   DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "appid", share().appID());
    DNSet(p, "xiaohao", subAccount);
    DNSet(p, "nickname", nickname);
    scrambled(DNApi::kEditXiaohao, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::messages(int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "channel", share().chanelid());
    p["pagecode"] = pagecode;
    form(DNApi::kNewsList, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::readMessage(const json& id, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "id", id);
    DNSet(p, "username", share().userName());
    form(DNApi::kReadNews, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::bills(const std::string& path, int screen, int pagecode, DNReplyBlock reply,
                        DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "appid", share().appID());
    DNSet(p, "type", "ios");
    p["screen"] = screen;
    p["pagecode"] = pagecode;
    form(path, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::bookings(bool mine, int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "type", "ios");
    DNSet(p, "cpsId", share().chanelid());
    p["pagecode"] = pagecode;
    form(mine ? DNApi::kMyBookingList : DNApi::kBookingList, p, std::move(reply), std::move(noReply));
}

// ---- welfare ----

void DNCentreAPI::welfare(DNReplyBlock reply, DNNoReplyBlock noReply) {
    form(DNApi::kFuli, accountKeys(), std::move(reply), std::move(noReply));
}

void DNCentreAPI::gamePosts(const std::string& path, int pagecode, DNReplyBlock reply,
                            DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "type", "ios");
    p["pagecode"] = pagecode;
    form(path, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::serverOpenings(int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "gid", share().gameID());
    p["pagecode"] = pagecode;
    form(DNApi::kServerLists, p, std::move(reply), std::move(noReply));
}

namespace {

// The gift packs send the sub-account as any value it was kept as, a value
// other than a number or a text in its text form.
void setGiftSubAccountId(DNParams& p) {
    const json& id = share().xiaohao_id();
    if (auto text = DNText(id))
        p["xiaohao_id"] = id.is_string() || id.is_number() ? id : json(*text);
}

} // namespace

void DNCentreAPI::giftPacks(int kind, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "appid", share().appID());
    DNSet(p, "gid", share().gameID());
    DNSet(p, "username", share().userName());
    setGiftSubAccountId(p);
    p["lx"] = kind;
    form(DNApi::kCard, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::claimGiftPack(const json& cardId, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    if (cardId.is_string() || cardId.is_number())
        p["cardid"] = cardId;
    DNSet(p, "username", share().userName());
    setGiftSubAccountId(p);
    scrambled(DNApi::kCardReceive, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::claimableCoupons(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "type", "ios");
    DNSet(p, "cpsId", share().chanelid());
    DNSet(p, "gid", share().gameID());
    setSubAccountId(p);
    form(DNApi::kCouponLists, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::myCoupons(const std::string& status, int pagecode, DNReplyBlock reply,
                            DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "status", status);
    setSubAccountId(p);
    p["pagecode"] = pagecode;
    form(DNApi::kMyCoupon, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::claimCoupon(const std::string& cid, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "cid", cid);
    DNSet(p, "username", share().userName());
    setSubAccountId(p);
    scrambled(DNApi::kGetCoupon, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::claimAllCoupons(DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "gid", share().gameID());
    DNSet(p, "username", share().userName());
    setSubAccountId(p);
    scrambled(DNApi::kGetCouponAll, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::couponClaimRecord(const std::string& cid, bool forAll, DNReplyBlock reply,
                                    DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "cid", cid);
    DNSet(p, "gid", share().gameID());
    form(forAll ? DNApi::kCouponAllRecord : DNApi::kCouponRecord, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::claimCouponFor(const std::string& cid, bool forAll, const json& subAccountId,
                                 DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "cid", cid);
    DNSet(p, "username", share().userName());
    if (subAccountId.is_string() || subAccountId.is_number())
        p["xiaohao_id"] = subAccountId;
    if (forAll)
        DNSet(p, "gid", share().gameID());
    scrambled(forAll ? DNApi::kGetCouponAll : DNApi::kGetCoupon, p, std::move(reply), std::move(noReply));
}

// ---- strategy ----

void DNCentreAPI::comments(int order, int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    p["px"] = order;
    p["pagecode"] = pagecode;
    form(DNApi::kCommentsGet, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::commentReplies(const json& commentId, int pagecode, DNReplyBlock reply,
                                 DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "comments_id", commentId);
    p["pagecode"] = pagecode;
    form(DNApi::kCommentsReplies, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::postComment(const std::string& content, const json& pid, DNReplyBlock reply,
                              DNNoReplyBlock noReply) {
    DNParams p = accountKeys();
    DNSet(p, "content", content);
    DNSet(p, "pid", pid);
    form(DNApi::kCommentsCommit, p, std::move(reply), std::move(noReply));
}

void DNCentreAPI::likeComment(const json& commentId, DNReplyBlock reply, DNNoReplyBlock noReply) {
    DNParams p = DNParams::object();
    DNSet(p, "username", share().userName());
    DNSet(p, "appid", share().appID());
    DNSet(p, "comments_id", commentId);
    form(DNApi::kCommentsGood, p, std::move(reply), std::move(noReply));
}
