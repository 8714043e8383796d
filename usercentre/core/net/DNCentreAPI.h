#pragma once
// The requests whose replies the screens read themselves: the sub-account
// chooser's, the pay centre's side requests, and those of the user centre's
// pages. Each fills its keys from its arguments and from ShareVale, sends
// them through its transport and hands back the reply as it came (null when
// a scrambled reply could not be decoded); `noReply` runs when none came
// back. Either block may be empty.
//
// List requests take the page wanted as `pagecode` (1 for the first).
#include "usercentre/core/net/DNRequest.h"

#include <nlohmann/json.hpp>

#include <string>

using DNReplyBlock = DNRequest::ReplyHandler;
using DNNoReplyBlock = DNRequest::NoReplyHandler;

class DNCentreAPI {
public:
    // ---- start-up, login and sub-account chooser ----

    // "Service/getkefu" (scrambled): the SDK information.
    static void sdkInfo(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "login/oneRegister" (scrambled): a proposed account name.
    static void proposedName(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkhome/forgetpassword" (scrambled).
    static void resetPassword(const std::string& phone, const std::string& code, const std::string& password,
                              DNReplyBlock reply, DNNoReplyBlock noReply);
    // "loginxiao/xiaohao" (scrambled): the account's sub-accounts.
    static void subAccounts(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "loginxiao/addxiaohao" (scrambled). The chooser also sends the system
    // ("t" "ios"), the sub-account page does not.
    static void addSubAccount(const std::string& name, bool withSystem, DNReplyBlock reply,
                              DNNoReplyBlock noReply);
    // "Index/adddllog" (form): the login record of the chosen sub-account.
    static void subAccountLoginRecord(const std::string& subAccount, DNReplyBlock reply,
                                      DNNoReplyBlock noReply);

    // ---- pay centre ----

    // "PayBillion/getPayWayios" (scrambled): pay ways, balances, discounts.
    static void payWays(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Pay/getUserSuccess" (scrambled) with {"z": user name} alone: whether
    // the account's web payment went through.
    static void webPayResult(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "payxiao/getcoupons" (scrambled): the vouchers usable for `money`.
    static void payCoupons(const std::string& money, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Ttbpay/getTTB" (scrambled): the platform-coin balance.
    static void ptbBalance(DNReplyBlock reply, DNNoReplyBlock noReply);

    // ---- my account ----

    // "sdkhomexiao/index" (scrambled).
    static void userHome(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkhome/bdtel" (scrambled).
    static void bindPhone(const std::string& number, const std::string& code, DNReplyBlock reply,
                          DNNoReplyBlock noReply);
    // "Sdkhome/jiebang" (scrambled).
    static void unbindPhone(const std::string& code, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkhome/myxiaohao" (scrambled).
    static void mySubAccounts(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkhome/editxiaohao" (scrambled).
    static void renameSubAccount(const DNString& subAccount, const std::string& nickname, DNReplyBlock reply,
                                 DNNoReplyBlock noReply);
    // "Mynews/listnews" (form).
    static void messages(int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Mynews/news" (form): a message was read.
    static void readMessage(const nlohmann::json& id, DNReplyBlock reply, DNNoReplyBlock noReply);
    // One of the bill paths (form); `screen` is the page's filter.
    static void bills(const std::string& path, int screen, int pagecode, DNReplyBlock reply,
                      DNNoReplyBlock noReply);
    // "Sdkhome/bookinglist" or, for `mine`, "Sdkhome/mybookinglist" (form).
    static void bookings(bool mine, int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply);

    // ---- welfare ----

    // "Sdkdetail/fuli" (form): rebate, welfare text and VIP levels.
    static void welfare(DNReplyBlock reply, DNNoReplyBlock noReply);
    // A list of the game's posts at `path` (form): activities, articles.
    static void gamePosts(const std::string& path, int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Server/lists2" (form).
    static void serverOpenings(int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkdetail1/card" (form): the packs of one kind ("lx").
    static void giftPacks(int kind, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Card1/receive" (scrambled).
    static void claimGiftPack(const nlohmann::json& cardId, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkdetailxiao/couponlists" (form): vouchers still to claim.
    static void claimableCoupons(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkhomexiao/mycoupon" (form): the player's vouchers in `status`.
    static void myCoupons(const std::string& status, int pagecode, DNReplyBlock reply,
                          DNNoReplyBlock noReply);
    // "Sdkdetailxiao/getcoupon" (scrambled), for the sub-account playing.
    static void claimCoupon(const std::string& cid, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkdetailxiao/getcouponall" (scrambled), for the sub-account playing.
    static void claimAllCoupons(DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkdetailxiao/record" or, for all vouchers (`cid` "0"),
    // "Sdkdetailxiao/allRecord" (form): which sub-accounts claimed.
    static void couponClaimRecord(const std::string& cid, bool forAll, DNReplyBlock reply,
                                  DNNoReplyBlock noReply);
    // "Sdkdetailxiao/getcoupon" or "Sdkdetailxiao/getcouponall" (scrambled)
    // for the sub-account `subAccountId`.
    static void claimCouponFor(const std::string& cid, bool forAll, const nlohmann::json& subAccountId,
                               DNReplyBlock reply, DNNoReplyBlock noReply);

    // ---- strategy ----

    // "Sdkcomments/get" (form); `order` is the sort ("px").
    static void comments(int order, int pagecode, DNReplyBlock reply, DNNoReplyBlock noReply);
    // "Sdkcomments/listscomments" (form): the replies to a comment.
    static void commentReplies(const nlohmann::json& commentId, int pagecode, DNReplyBlock reply,
                               DNNoReplyBlock noReply);
    // "Sdkcomments/commit" (form): a comment, or a reply to `pid`.
    static void postComment(const std::string& content, const nlohmann::json& pid, DNReplyBlock reply,
                            DNNoReplyBlock noReply);
    // "Sdkcomments/good" (form).
    static void likeComment(const nlohmann::json& commentId, DNReplyBlock reply, DNNoReplyBlock noReply);
};
