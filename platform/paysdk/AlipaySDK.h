#pragma once
// Stand-in for the payment provider's closed SDK. On the phone the provider's
// SDK switches to the wallet app with a signed order string and comes back
// through the application's return scheme; here there is no wallet app, so
// the stand-in records each pay call and builds the return URL that the
// wallet app would have opened. Whoever plays the wallet (a test, a tool)
// feeds that URL back to the application's open-URL entry.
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

    static AlipaySDK& defaultService();

    // Starts an app payment. The callback runs only when the wallet cannot be
    // reached (never, in the stand-in); the result comes back through the
    // return scheme.
    void payOrder(const std::string& orderString, const std::string& fromScheme, CompletionBlock callback);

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
};

} // namespace platform
