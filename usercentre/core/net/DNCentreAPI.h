#pragma once
// The requests whose replies the screens read themselves: the sub-account
// chooser's, the pay centre's side requests, and those of the user centre's
// pages. Each fills its keys from its arguments and from ShareVale, sends
// them through its transport and hands back the reply read into its typed
// form (DNCentreReplies.h), status and message read under the keys that
// request's server uses; a scrambled reply that could not be decoded reads
// as a reply without status. `noReply` runs when none came back. Either
// block may be empty.
//
// List requests take the page wanted as `pagecode` (1 for the first).
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/net/DNRequest.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using DNReplyBlock = DNRequest::ReplyHandler;
template <typename Reply> using DNReplyOf = std::function<void(const Reply&)>;
using DNNoReplyBlock = DNRequest::NoReplyHandler;

class DNCentreAPI {
public:
    // ---- start-up, login and sub-account chooser ----

    // "Service/getkefu" (scrambled): the SDK information.
    static void sdkInfo(DNReplyOf<DNSdkInfoReply> reply, DNNoReplyBlock noReply);
    // "login/oneRegister" (scrambled): a proposed account name.
    static void proposedName(DNReplyOf<DNProposedNameReply> reply, DNNoReplyBlock noReply);
    // "Sdkhome/forgetpassword" (scrambled).
    static void resetPassword(const std::string& phone, const std::string& code, const std::string& password,
                              DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // "loginxiao/xiaohao" (scrambled): the account's sub-accounts.
    static void subAccounts(DNReplyOf<DNSubAccountsReply> reply, DNNoReplyBlock noReply);
    // "loginxiao/addxiaohao" (scrambled). The chooser also sends the system
    // ("t" "ios"), the sub-account page does not.
    static void addSubAccount(const std::string& name, bool withSystem, DNReplyOf<DNSubAccountsReply> reply,
                              DNNoReplyBlock noReply);
    // "Index/adddllog" (form): the login record of the chosen sub-account.
    static void subAccountLoginRecord(const std::string& subAccount, DNReplyOf<DNReplyStatus> reply,
                                      DNNoReplyBlock noReply);

    // ---- pay centre ----

    // "PayBillion/getPayWayios" (scrambled): pay ways, balances, discounts.
    static void payWays(DNReplyOf<DNPayWaysReply> reply, DNNoReplyBlock noReply);
    // "Pay/getUserSuccess" (scrambled) with {"z": user name} alone: whether
    // the account's web payment went through.
    static void webPayResult(DNReplyOf<DNWebPayResultReply> reply, DNNoReplyBlock noReply);
    // "payxiao/getcoupons" (scrambled): the vouchers usable for `money`.
    static void payCoupons(const std::string& money, DNReplyOf<DNPayCouponsReply> reply,
                           DNNoReplyBlock noReply);
    // "Ttbpay/getTTB" (scrambled): the platform-coin balance.
    static void ptbBalance(DNReplyOf<DNBalanceReply> reply, DNNoReplyBlock noReply);

    // ---- my account ----

    // "sdkhomexiao/index" (scrambled).
    static void userHome(DNReplyOf<DNUserHomeReply> reply, DNNoReplyBlock noReply);
    // "Sdkhome/bdtel" (scrambled).
    static void bindPhone(const std::string& number, const std::string& code, DNReplyOf<DNReplyStatus> reply,
                          DNNoReplyBlock noReply);
    // "Sdkhome/jiebang" (scrambled).
    static void unbindPhone(const std::string& code, DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // "Sdkhome/myxiaohao" (scrambled).
    static void mySubAccounts(DNReplyOf<DNMySubAccountsReply> reply, DNNoReplyBlock noReply);
    // "Sdkhome/editxiaohao" (scrambled).
    static void renameSubAccount(const DNString& subAccount, const std::string& nickname,
                                 DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // "Mynews/listnews" (form).
    static void messages(int pagecode, DNReplyOf<DNListReply<DNMessage>> reply, DNNoReplyBlock noReply);
    // "Mynews/news" (form): a message was read.
    static void readMessage(const nlohmann::json& id, DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // One of the bill paths (form); `screen` is the page's filter.
    static void bills(const std::string& path, int screen, int pagecode,
                      DNReplyOf<DNListReply<DNBillLine>> reply, DNNoReplyBlock noReply);
    // "Sdkhome/bookinglist" or, for `mine`, "Sdkhome/mybookinglist" (form).
    static void bookings(bool mine, int pagecode, DNReplyOf<DNListReply<DNBooking>> reply,
                         DNNoReplyBlock noReply);

    // ---- welfare ----

    // "Sdkdetail/fuli" (form): rebate, welfare text and VIP levels.
    static void welfare(DNReplyOf<DNWelfareReply> reply, DNNoReplyBlock noReply);
    // A list of the game's posts at `path` (form): activities, articles.
    static void gamePosts(const std::string& path, int pagecode, DNReplyOf<DNListReply<DNPost>> reply,
                          DNNoReplyBlock noReply);
    // "Server/lists2" (form).
    static void serverOpenings(int pagecode, DNReplyOf<DNServerOpeningsReply> reply, DNNoReplyBlock noReply);
    // "Sdkdetail1/card" (form): the packs of one kind ("lx").
    static void giftPacks(int kind, DNReplyOf<DNGiftPacksReply> reply, DNNoReplyBlock noReply);
    // "Card1/receive" (scrambled).
    static void claimGiftPack(const nlohmann::json& cardId, DNReplyOf<DNReplyStatus> reply,
                              DNNoReplyBlock noReply);
    // "Sdkdetailxiao/couponlists" (form): vouchers still to claim.
    static void claimableCoupons(DNReplyOf<DNClaimableCouponsReply> reply, DNNoReplyBlock noReply);
    // "Sdkhomexiao/mycoupon" (form): the player's vouchers in `status`.
    static void myCoupons(const std::string& status, int pagecode,
                          DNReplyOf<DNListReply<DNClaimableCoupon>> reply, DNNoReplyBlock noReply);
    // "Sdkdetailxiao/getcoupon" (scrambled), for the sub-account playing.
    static void claimCoupon(const std::string& cid, DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // "Sdkdetailxiao/getcouponall" (scrambled), for the sub-account playing.
    static void claimAllCoupons(DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // "Sdkdetailxiao/record" or, for all vouchers (`cid` "0"),
    // "Sdkdetailxiao/allRecord" (form): which sub-accounts claimed.
    static void couponClaimRecord(const std::string& cid, bool forAll, DNReplyOf<DNClaimRecordReply> reply,
                                  DNNoReplyBlock noReply);
    // "Sdkdetailxiao/getcoupon" or "Sdkdetailxiao/getcouponall" (scrambled)
    // for the sub-account `subAccountId`.
    static void claimCouponFor(const std::string& cid, bool forAll, const nlohmann::json& subAccountId,
                               DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);

    // ---- strategy ----

    // "Sdkcomments/get" (form); `order` is the sort ("px").
    static void comments(int order, int pagecode, DNReplyOf<DNListReply<DNComment>> reply,
                         DNNoReplyBlock noReply);
    // "Sdkcomments/listscomments" (form): the replies to a comment.
    static void commentReplies(const nlohmann::json& commentId, int pagecode,
                               DNReplyOf<DNListReply<DNComment>> reply, DNNoReplyBlock noReply);
    // "Sdkcomments/commit" (form): a comment, or a reply to `pid`.
    static void postComment(const std::string& content, const nlohmann::json& pid,
                            DNReplyOf<DNReplyStatus> reply, DNNoReplyBlock noReply);
    // "Sdkcomments/good" (form).
    static void likeComment(const nlohmann::json& commentId, DNReplyOf<DNReplyStatus> reply,
                            DNNoReplyBlock noReply);
};
