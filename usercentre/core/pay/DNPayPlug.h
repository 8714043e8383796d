#pragma once
// The app-payment bridge: hands the signed order string of an app payment to
// the payment provider's SDK with the application's return scheme, and turns
// the provider's result into a status text and an error for whoever started
// the payment (the pay centre or the platform-coin recharge).
//
// A result ends the payment under way: the completion runs at most once per
// doPay, and a second result for the same payment is ignored.
#include "usercentre/core/net/DNResponses.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The error of a failed or cancelled payment: domain "支付失败,用户取消支付"
// (cancelled) or "支付失败"; code the provider's status read as an integer
// (0 when it is no integer); userInfo {"ErrorInfo": memo}, or {} without memo.
struct DNPayError {
    std::string domain;
    long code = 0;
    nlohmann::json userInfo = nlohmann::json::object();
};

class DNPayPlug {
public:
    // (pay way, status text, error: none when paid)
    using Completion = std::function<void(unsigned payWay, const std::string& status,
                                          const std::optional<DNPayError>& error)>;

    static DNPayPlug& sharedInstance();

    // 0 = app payment through the payment provider's SDK, the only way in use.
    unsigned payWay = 0;
    std::optional<AlipayInfo> alipayInfo;
    nlohmann::json alipayResultDic;

    // Keeps the completion and, for way 0, starts the payment. Replaces the
    // completion of an earlier payment that never returned.
    void doPay(Completion completion);
    // Hands the order to the provider's SDK. Its result comes through the
    // return URL, or through the pay call's callback when the provider could
    // not reach a wallet app; either ends this payment.
    void Alipay();

    // The result dictionary parsed from the provider's return URL: "9000"
    // paid ("充值成功"), "6001" cancelled ("取消充值"), anything else failed
    // ("充值失败"). Not a dictionary, or no payment waiting: nothing is called.
    void setAlipayResultDic(const nlohmann::json& dic);

    // The return scheme: "DurnelAliPayScheme" + the game id.
    static std::string returnScheme();

    // Open-URL entry for the SDK's public open-URL methods: a URL whose scheme
    // is exactly the return scheme and whose host is "safepay" is parsed by the
    // provider's SDK and its result passed to setAlipayResultDic. Returns
    // whether the URL was a payment result; anything else is left alone.
    static bool handleOpenURL(const std::string& url);

    // Drops the payment under way (a new run of the SDK, or a test).
    void reset();

private:
    Completion block_;
    // The doPay whose completion may still run; 0 once it has run.
    unsigned long pending_ = 0;
    unsigned long nextPayment_ = 0;
};
