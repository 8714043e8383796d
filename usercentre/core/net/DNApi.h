/*
 * Holds the request paths as compile-time text and declares the three functions that work out
 * addresses from the API base. The paths have no leading slash, so the base must bring the
 * separator itself. webPayReferer and boxWebBase keep just the scheme, host and written port of
 * the base and drop its own path. If the base cannot be parsed, the origin is empty and boxWebBase
 * returns its bare path.
 */
#pragma once
// Addresses and request paths of the user-centre server. A request's URL is
// the API base followed by its path, unchanged.
#include <string>

namespace DNApi {

// SDK version sent to the server.
inline constexpr const char* kSdkVersion = "4";
// The API base (a setting, see DNSettings::apiBase).
std::string apiBase();
// The publisher's box app and its rebate page.
inline constexpr const char* kBoxScheme = "zephBox://";
inline constexpr const char* kBoxFanli = "fanliURL";
// "Referer" of web-pay pages: the API base's origin, "scheme://host[:port]/".
std::string webPayReferer();
// The box web page on the user-centre server: the API base's origin followed
// by "darezud/welcome/box".
std::string boxWebBase();

// Written by subAccountLoginRecord when a sub-account is chosen in the chooser. The case of the
// first segment varies from path to path ("login/", "Login/") and is sent as it stands, so do not
// even it out.
inline constexpr const char* kAddLoginLog = "Index/adddllog";
// Asked by proposedName, which sends the app ID and gets a name back; it is not the address that
// takes a finished registration form.
inline constexpr const char* kOneRegister = "login/oneRegister";
inline constexpr const char* kTelRegister = "Login/telregister";
inline constexpr const char* kAutoLogin = "Login/auto_login";
inline constexpr const char* kForgetPassword = "Sdkhome/forgetpassword";
inline constexpr const char* kSmsCode = "Sdkhome/yzm";
inline constexpr const char* kDoLogin = "login/dologin";
inline constexpr const char* kRegister = "login/register";
inline constexpr const char* kIdCheck = "login/idcheck";
inline constexpr const char* kGetNotice = "Sdkmsg/getmsg";
inline constexpr const char* kSetRole = "User/setRole";
// The chooser's list. kMyXiaohao below answers in another layout, with role and zone columns, and
// has its own reader.
inline constexpr const char* kXiaohaoList = "loginxiao/xiaohao";
inline constexpr const char* kMyXiaohao = "Sdkhome/myxiaohao";
inline constexpr const char* kAddXiaohao = "loginxiao/addxiaohao";
inline constexpr const char* kLogout = "login/logout";
inline constexpr const char* kSetTime = "login/setTime";
inline constexpr const char* kUserHome = "sdkhomexiao/index";
inline constexpr const char* kReadNews = "Mynews/news";
inline constexpr const char* kBuyPtbWx = "Wxh5ptb/wxpay";
inline constexpr const char* kBuyPtbAlipay = "Alipay/alipay";
inline constexpr const char* kEditXiaohao = "Sdkhome/editxiaohao";
inline constexpr const char* kBindTel = "Sdkhome/bdtel";
inline constexpr const char* kUnbindTel = "Sdkhome/jiebang";
inline constexpr const char* kPtbGetLog = "Userexpand/getptblog";
inline constexpr const char* kPtbPayLog = "Userexpand/payptblog";
inline constexpr const char* kDjqGetLog = "Sdkhome/getdjqlog";
inline constexpr const char* kDjqPayLog = "Sdkhome/paydjqlog";
inline constexpr const char* kStarCoinGetLog = "Sdkhome/getstarcoinlog";
inline constexpr const char* kStarCoinPayLog = "Sdkhome/paystarcoinlog";
// bookings picks between this path and the next by its `mine` argument and reads both replies with
// the same row reader.
inline constexpr const char* kBookingList = "Sdkhome/bookinglist";
inline constexpr const char* kMyBookingList = "Sdkhome/mybookinglist";
inline constexpr const char* kCouponLists = "Sdkdetailxiao/couponlists";
inline constexpr const char* kMyCoupon = "Sdkhomexiao/mycoupon";
// The record of one coupon; couponClaimRecord switches to kCouponAllRecord when asked for all,
// with the same parameters.
inline constexpr const char* kCouponRecord = "Sdkdetailxiao/record";
inline constexpr const char* kCouponAllRecord = "Sdkdetailxiao/allRecord";
// claimCouponFor uses this path or kGetCouponAll, and adds the game ID for the latter.
inline constexpr const char* kGetCoupon = "Sdkdetailxiao/getcoupon";
inline constexpr const char* kGetCouponAll = "Sdkdetailxiao/getcouponall";
inline constexpr const char* kFuli = "Sdkdetail/fuli";
inline constexpr const char* kGameActivity = "Sdkdetail/gameActivity";
// Sent as a plain form, while kCardReceive, which claims a pack, goes through the scrambled
// request.
inline constexpr const char* kCard = "Sdkdetail1/card";
inline constexpr const char* kCardReceive = "Card1/receive";
inline constexpr const char* kServerLists = "Server/lists2";
inline constexpr const char* kGonglue = "Sdkdetail/gonglue";
inline constexpr const char* kCommentsGet = "Sdkcomments/get";
inline constexpr const char* kCommentsReplies = "Sdkcomments/listscomments";
inline constexpr const char* kCommentsCommit = "Sdkcomments/commit";
inline constexpr const char* kCommentsGood = "Sdkcomments/good";
inline constexpr const char* kNewsList = "Mynews/listnews";
inline constexpr const char* kPayCoupons = "payxiao/getcoupons";
inline constexpr const char* kPayWays = "PayBillion/getPayWayios";
inline constexpr const char* kGetDJQ = "Ttbpay/getDJQ";
inline constexpr const char* kDjqPay = "TtbpayBillion/djqpay";
inline constexpr const char* kStarCoinPay = "TtbpayBillion/starcoinpay";
inline constexpr const char* kPtbPay = "TtbpayBillion/ttbnew";
inline constexpr const char* kGetTTB = "Ttbpay/getTTB";
// Despite its name it serves sdkInfo, the start-up request that also brings the update address.
inline constexpr const char* kGetKefu = "Service/getkefu";
inline constexpr const char* kPayRecords = "pay/payRecords";
inline constexpr const char* kH5Pay = "H5pay/pay";
inline constexpr const char* kWxH5Pay = "Wxh5Billion/h5pay";
inline constexpr const char* kWxH5PayOther = "Wxh5otherBillion/h5pay";
inline constexpr const char* kAlipayAppPay = "AlipayappBillion/apppay";
inline constexpr const char* kAlipayAppPayOther = "AlipayappotherBillion/apppay";
// Polled for the outcome of a web payment by webPayResult.
inline constexpr const char* kGetUserSuccess = "Pay/getUserSuccess";
inline constexpr const char* kAgreement = "Agreement/xieyi";
inline constexpr const char* kPrivacy = "User/yinsi";

} // namespace DNApi
