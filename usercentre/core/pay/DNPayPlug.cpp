#include "usercentre/core/pay/DNPayPlug.h"

#include "platform/paysdk/AlipaySDK.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/state/ShareVale.h"

#include <cctype>

namespace {

// "1234" -> 1234; texts that are not all digits (after an optional sign) -> 0.
long statusCode(const std::string& text) {
    std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() > 10)
        return 0;
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j])))
            return 0;
    return std::stol(text);
}

} // namespace

DNPayPlug& DNPayPlug::sharedInstance() {
    static DNPayPlug plug;
    return plug;
}

std::string DNPayPlug::returnScheme() {
    return "DurnelAliPayScheme" + ShareVale::sharedInstance().gameID().value_or("");
}

void DNPayPlug::doPay(Completion completion) {
    block_ = std::move(completion);
    pending_ = ++nextPayment_;
    if (payWay == 0)
        Alipay();
}

void DNPayPlug::Alipay() {
    const std::string order = alipayInfo ? DNText(alipayInfo->signStr).value_or("") : "";
    // The provider answers here when it cannot hand the payment to its
    // wallet app (none installed): that is this payment's result, or the
    // payment would wait for a return that never comes.
    const unsigned long payment = pending_;
    platform::AlipaySDK::defaultService().payOrder(
        order, returnScheme(), [payment](const nlohmann::json& result) {
            platform::log(kDNLogTag, platform::LogLevel::Debug, "回调 = " + DNDescription(result));
            auto& plug = DNPayPlug::sharedInstance();
            if (plug.pending_ == payment)
                plug.setAlipayResultDic(result);
        });
}

void DNPayPlug::setAlipayResultDic(const nlohmann::json& dic) {
    if (!dic.is_object()) {
        platform::log(kDNLogTag, platform::LogLevel::Warning, "payment result that is no dictionary ignored");
        return;
    }
    alipayResultDic = dic;
    if (pending_ == 0 || !block_) {
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "payment result without a payment under way ignored");
        return;
    }
    // A result that names an order answers that order only.
    const auto answered = DNText(DNMember(dic, "result"));
    const auto ours = alipayInfo ? DNText(alipayInfo->signStr) : std::nullopt;
    if (answered && !answered->empty() && answered != ours) {
        platform::log(kDNLogTag, platform::LogLevel::Warning, "payment result for another order ignored");
        return;
    }
    const std::string status = DNText(DNMember(dic, "resultStatus")).value_or("");
    // One result per payment: the completion is dropped before it runs, so
    // a second return URL, or one arriving from inside the completion, finds
    // nothing to call.
    Completion completion = std::move(block_);
    block_ = nullptr;
    pending_ = 0;
    if (status == "9000") {
        completion(payWay, "充值成功", std::nullopt);
        return;
    }
    const bool cancelled = status == "6001";
    DNPayError error;
    error.domain = cancelled ? "支付失败,用户取消支付" : "支付失败";
    error.code = statusCode(status);
    if (const auto memo = DNText(DNMember(dic, "memo")))
        error.userInfo = {{"ErrorInfo", *memo}};
    completion(payWay, cancelled ? "取消充值" : "充值失败", error);
}

bool DNPayPlug::handleOpenURL(const std::string& url) {
    const std::string scheme = returnScheme();
    if (url.compare(0, scheme.size() + 3, scheme + "://") != 0)
        return false;
    const std::string rest = url.substr(scheme.size() + 3);
    if (rest.substr(0, rest.find_first_of("/?#")) != "safepay")
        return false;
    const bool parsed = platform::AlipaySDK::defaultService().processOrderWithPaymentResult(
        url, [](const nlohmann::json& result) { DNPayPlug::sharedInstance().setAlipayResultDic(result); });
    if (!parsed)
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "payment return URL that carries no result ignored");
    return parsed;
}

void DNPayPlug::reset() {
    block_ = nullptr;
    pending_ = 0;
    payWay = 0;
    alipayInfo.reset();
    alipayResultDic = nullptr;
}
