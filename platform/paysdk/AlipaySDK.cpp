#include "platform/paysdk/AlipaySDK.h"
#include "platform/foundation/Hex.h"

#include "platform/foundation/RunLoop.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>

namespace platform {

namespace {

std::string percentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// nullopt for a broken escape.
std::optional<std::string> percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = platform::hexDigit(text[i + 1]), lo = platform::hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

AlipaySDK& AlipaySDK::defaultService() {
    static AlipaySDK service;
    return service;
}

void AlipaySDK::payOrder(const std::string& orderString, const std::string& fromScheme,
                         CompletionBlock callback) {
    bool wallet = false;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({orderString, fromScheme});
        wallet = walletInstalled_;
    }
    if (wallet || !callback)
        return;
    // Like the provider's SDK, the answer never comes inside the pay call.
    nlohmann::json result = {
        {"resultStatus", kNoWalletStatus}, {"memo", kNoWalletMemo}, {"result", orderString}};
    dispatchMainAsync([callback = std::move(callback), result = std::move(result)] { callback(result); });
}

void AlipaySDK::setWalletInstalled(bool installed) {
    std::lock_guard lock(mutex_);
    walletInstalled_ = installed;
}

bool AlipaySDK::walletInstalled() const {
    std::lock_guard lock(mutex_);
    return walletInstalled_;
}

bool AlipaySDK::processOrderWithPaymentResult(const std::string& url, CompletionBlock completion) {
    const auto sep = url.find("://");
    if (sep == std::string::npos)
        return false;
    const std::string rest = url.substr(sep + 3);
    const auto hostEnd = rest.find_first_of("/?#");
    if (rest.substr(0, hostEnd) != "safepay")
        return false;
    const auto q = rest.find('?');
    if (q == std::string::npos)
        return false;
    std::string query = rest.substr(q + 1);
    query = query.substr(0, query.find('#'));
    nlohmann::json result = nlohmann::json::object();
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            if (eq == std::string::npos)
                return false;
            const auto key = percentDecode(pair.substr(0, eq));
            const auto value = percentDecode(pair.substr(eq + 1));
            if (!key || !value)
                return false;
            if (*key == "resultStatus" || *key == "memo" || *key == "result")
                result[*key] = *value;
        }
        start = end + 1;
    }
    if (!result.contains("resultStatus"))
        return false;
    if (completion)
        completion(result);
    return true;
}

std::string AlipaySDK::makeResultURL(const std::string& scheme, const std::string& resultStatus,
                                     const std::optional<std::string>& memo, const std::string& orderString) {
    std::string url = scheme + "://safepay/?resultStatus=" + percentEncode(resultStatus);
    if (memo)
        url += "&memo=" + percentEncode(*memo);
    url += "&result=" + percentEncode(orderString);
    return url;
}

std::optional<std::string> AlipaySDK::resultURLForLastPayment(const std::string& resultStatus,
                                                              const std::optional<std::string>& memo) const {
    std::lock_guard lock(mutex_);
    if (calls_.empty())
        return std::nullopt;
    return makeResultURL(calls_.back().scheme, resultStatus, memo, calls_.back().orderString);
}

std::vector<AlipaySDK::PayCall> AlipaySDK::payCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void AlipaySDK::reset() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    walletInstalled_ = false;
}

} // namespace platform
