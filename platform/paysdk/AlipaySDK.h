#pragma once
// Stand-in for the payment provider's closed SDK. On the phone the provider's
// SDK switches to the wallet app with a signed order string and comes back
// through the application's return scheme. A desktop has no wallet app, so
// by default every pay call ends at once: its callback answers, in a later
// turn of the main run loop, that the payment failed because no wallet app
// is installed (kNoWalletStatus). Whoever plays the wallet (a test, a tool)
// says so with setWalletInstalled(true); pay calls then only are recorded,
// and the return URL the wallet app would have opened is built here for
// that player to feed back to the application's open-URL entry.
//
// Return URL form: "<scheme>://safepay/?" followed by a form-encoded query
// with "resultStatus", optional "memo" and optional "result" (the signed
// order string the payment answered).
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AlipaySDK {
public:
    using CompletionBlock = std::function<void(const nlohmann::json& resultDic)>;

    struct PayCall {
        std::string orderString;
        std::string scheme;
    };

    // The result of a payment that could not start for want of a wallet app
    // ("4000": the payment failed), with its memo.
    static constexpr const char* kNoWalletStatus = "4000";
    static constexpr const char* kNoWalletMemo = "本机未安装支付宝，无法完成支付";

    static AlipaySDK& defaultService();

    // Starts an app payment. Without a wallet app the callback answers
    // {"resultStatus": kNoWalletStatus, "memo": kNoWalletMemo, "result": the
    // order string} in a later turn of the main run loop; with one the result
    // comes back through the return scheme only.
    void payOrder(const std::string& orderString, const std::string& fromScheme, CompletionBlock callback);

    // Whether a wallet app answers through the return scheme (false until
    // set, and after reset()).
    void setWalletInstalled(bool installed);
    bool walletInstalled() const;

    // Parses a return URL of host "safepay" into the result dictionary
    // {"resultStatus", "memo", "result"} and hands it to `completion`. A URL
    // of another host or without a query is not a payment result: the
    // completion does not run and false is returned.
    bool processOrderWithPaymentResult(const std::string& url, CompletionBlock completion);

    // What the wallet app would open after the last payment: the return URL
    // for the given status ("9000" paid, "6001" cancelled, others failed).
    // nullopt when no payment was started.
    std::optional<std::string> resultURLForLastPayment(const std::string& resultStatus,
                                                       const std::optional<std::string>& memo) const;
    static std::string makeResultURL(const std::string& scheme, const std::string& resultStatus,
                                     const std::optional<std::string>& memo, const std::string& orderString);

    // Stand-in controls.
    std::vector<PayCall> payCalls() const;
    void reset();

private:
    AlipaySDK() = default;
    mutable std::mutex mutex_;
    std::vector<PayCall> calls_;
    bool walletInstalled_ = false;
};

} // namespace platform
