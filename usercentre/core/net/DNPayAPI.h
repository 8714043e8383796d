#pragma once
// The pay requests: orders of the pay centre (platform coins, vouchers, star
// coins, Alipay app payment, WeChat web payment), platform-coin purchase, the
// SDK information read at start-up, and the balance, record and pay-way
// requests. Amounts are decimal texts in yuan.
//
// "11" from an order request means nothing is left to pay.
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNResponses.h"

// One order of the pay centre as the order requests send it. Amounts are
// decimal texts; an absent value leaves its key out.
struct DNPayOrder {
    DNString money;       // the price ("p")
    DNString realMoney;   // what is paid after the discount and voucher ("b")
    DNString cid;         // the chosen voucher
    DNString sb;          // "1" with the billion discount, else "0"
    DNString orderNumber; // the SDK's order number; the balance orders do not send it
    DNString discount;    // the discount factor ("xx")
    DNString roleId, serverId, productName, productDesc, cpExtend;
};

class DNPayAPI {
public:
    // "TtbpayBillion/ttbnew"; the order number is not sent.
    static void doPtbPayWithMoney(const DNPayOrder& order, std::function<void(const PtbPay&)> success,
                                  DNFailedCodeBlock failed);
    // "TtbpayBillion/djqpay"; the order number is not sent.
    static void doDjqPayWithMoney(const DNPayOrder& order, std::function<void(const DiscountPayWay&)> success,
                                  DNFailedCodeBlock failed);
    // "TtbpayBillion/starcoinpay"; the order number is not sent.
    static void doStarsPayWithMoney(const DNPayOrder& order,
                                    std::function<void(const DiscountPayWay&)> success,
                                    DNFailedCodeBlock failed);
    // `url`: the path, "AlipayappBillion/apppay" or "AlipayappotherBillion/apppay".
    static void doAlipayAppPayWithMoney(const DNPayOrder& order, const std::string& url,
                                        std::function<void(const AlipayInfo&)> success, DNFailedBlock failed);
    // `url`: the path, "Wxh5Billion/h5pay" or "Wxh5otherBillion/h5pay". The
    // success's `url` is the web-pay address.
    static void doWxPayWithMoney(const DNPayOrder& order, const std::string& url,
                                 std::function<void(const NotifyServer&)> success, DNFailedBlock failed);
    // "Alipay/alipay"
    static void doBuyPtbByAlipayWithMoney(const DNString& money,
                                          std::function<void(const AlipayInfo&)> success,
                                          DNFailedBlock failed);
    // "Wxh5ptb/wxpay"
    static void doBuyPtbByWxWithMoney(const DNString& money, std::function<void(const NotifyServer&)> success,
                                      DNFailedBlock failed);
    // "Service/getkefu": the reply's "data"; neither block on a refused reply.
    static void doGetSdkInfo(std::function<void(const nlohmann::json& data)> success, DNFailedBlock failed);
    // "H5pay/pay"; `sb` is not sent.
    static void doH5PayWithMoney(const DNPayOrder& order, const DNString& payType,
                                 std::function<void(const NotifyServer&)> success, DNFailedBlock failed);
    // "Ttbpay/getTTB"
    static void GetMyPtbMoneyWithsuccess(std::function<void(const GetMyPtbResult&)> success,
                                         DNFailedBlock failed);
    // "Ttbpay/getDJQ"
    static void GetMyDiscountMoneyWithsuccess(std::function<void(const GetMyDiscountResult&)> success,
                                              DNFailedBlock failed);
    // "pay/payRecords"
    static void payRecordsWithStatus(const DNString& status, const DNString& page,
                                     std::function<void(const OrderRecords&)> success, DNFailedBlock failed);
    // "PayBillion/getPayWayios": the "d" of the first pay way whose "z" is 2;
    // neither block when there is none.
    static void GetPayWayssuccess(std::function<void(const nlohmann::json& d)> success, DNFailedBlock failed);
};
