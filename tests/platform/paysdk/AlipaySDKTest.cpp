/*
 * Exercises the two ways a payment is answered. With no wallet installed, the callback given to
 * payOrder receives a failure result once the main run loop turns; with one installed, the answer
 * comes back as a URL that processOrderWithPaymentResult parses and hands to its own callback.
 * resultURLForLastPayment plays the wallet's part, building that URL from the recorded payment, so
 * it needs an earlier payOrder. The tests share one process-wide service.
 */
#include "platform/paysdk/AlipaySDK.h"

#include "platform/foundation/RunLoop.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using platform::AlipaySDK;

namespace {

// The reset before a test gives it a service with no wallet and no recorded payments, which the
// payCalls counts of 1 rely on; the reset after it keeps the installed flag from reaching tests
// elsewhere in the binary.
class AlipayStandIn : public ::testing::Test {
protected:
    void SetUp() override { AlipaySDK::defaultService().reset(); }
    void TearDown() override { AlipaySDK::defaultService().reset(); }
};

// A desktop has no wallet app: the pay call itself answers, in a later turn,
// that the payment failed and why; with a wallet the answer is its return URL.
TEST_F(AlipayStandIn, WithoutAWalletAppThePayCallAnswersItFailedInALaterTurn) {
    auto& sdk = AlipaySDK::defaultService();
    EXPECT_FALSE(sdk.walletInstalled());
    std::vector<nlohmann::json> answers;
    sdk.payOrder("a=1&sign=s", "DurnelAliPayScheme88",
                 [&](const nlohmann::json& r) { answers.push_back(r); });
    EXPECT_TRUE(answers.empty()) << "not inside the pay call";
    // The result of the wait is not looked at: if it times out, answers stays empty and the size
    // assertion below ends the test before answers[0] is read.
    platform::RunLoop::main().runUntil([&] { return !answers.empty(); }, nimbotest::kHangLimit);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (nlohmann::json{{"resultStatus", AlipaySDK::kNoWalletStatus},
                                          {"memo", AlipaySDK::kNoWalletMemo},
                                          {"result", "a=1&sign=s"}}));
    EXPECT_EQ(sdk.payCalls().size(), 1u);

    sdk.setWalletInstalled(true);
    sdk.payOrder("b=2&sign=t", "DurnelAliPayScheme88",
                 [&](const nlohmann::json& r) { answers.push_back(r); });
    // Turning the loop until it has nothing left gives a wrongly queued failure answer the chance
    // to arrive; otherwise the count of 1, left from the first payment, would prove nothing.
    while (platform::RunLoop::main().runOnce()) {
    }
    EXPECT_EQ(answers.size(), 1u) << "the wallet answers through the return URL only";
    sdk.reset();
    EXPECT_FALSE(sdk.walletInstalled());
}

TEST_F(AlipayStandIn, RecordsPaymentsAndItsReturnURLParsesBackToTheResult) {
    auto& sdk = AlipaySDK::defaultService();
    sdk.setWalletInstalled(true);
    // Before the first payment there is no order or scheme to build a URL from, so the result is
    // empty.
    EXPECT_FALSE(sdk.resultURLForLastPayment("9000", std::nullopt));
    int callbacks = 0;
    // The characters &, =, + and / have meanings of their own in URLs, so this order string comes
    // back whole only if it is escaped on the way out and unescaped on the way in.
    sdk.payOrder("a=1&sign=x+y/z==", "DurnelAliPayScheme88", [&](const nlohmann::json&) { ++callbacks; });
    ASSERT_EQ(sdk.payCalls().size(), 1u);
    EXPECT_EQ(sdk.payCalls()[0].orderString, "a=1&sign=x+y/z==");
    EXPECT_EQ(sdk.payCalls()[0].scheme, "DurnelAliPayScheme88");
    EXPECT_EQ(callbacks, 0);

    const auto url = sdk.resultURLForLastPayment("6001", std::string("用户中途取消 & 退出"));
    ASSERT_TRUE(url);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(url->rfind("DurnelAliPayScheme88://safepay/?", 0), 0u) << *url;
    nlohmann::json got;
    ASSERT_TRUE(sdk.processOrderWithPaymentResult(*url, [&](const nlohmann::json& r) { got = r; }));
    EXPECT_EQ(got, (nlohmann::json{{"resultStatus", "6001"},
                                   {"memo", "用户中途取消 & 退出"},
                                   {"result", "a=1&sign=x+y/z=="}}));

    // Without memo the result has none.
    ASSERT_TRUE(sdk.processOrderWithPaymentResult(*sdk.resultURLForLastPayment("9000", std::nullopt),
                                                  [&](const nlohmann::json& r) { got = r; }));
    // The variable still held the earlier result with its memo, so this also shows that the
    // callback delivered a new one.
    EXPECT_FALSE(got.contains("memo"));
    EXPECT_EQ(got["resultStatus"], "9000");
}

TEST_F(AlipayStandIn, URLsThatCarryNoResultAreRefusedWithoutCallingBack) {
    const char* bad[] = {
        "DurnelAliPayScheme88://safepay/",                    // no query
        "DurnelAliPayScheme88://other/?resultStatus=9000",    // another host
        "DurnelAliPayScheme88://safepay/?memo=x",             // no status
        "DurnelAliPayScheme88://safepay/?resultStatus=90%G0", // broken escape
        "DurnelAliPayScheme88://safepay/?resultStatus=9000%", // cut escape
        "DurnelAliPayScheme88://safepay/?resultStatus",       // no value
        "safepay?resultStatus=9000",                          // no scheme
        "",
    };
    for (const char* url : bad) {
        int calls = 0;
        EXPECT_FALSE(AlipaySDK::defaultService().processOrderWithPaymentResult(
            url, [&](const nlohmann::json&) { ++calls; }))
            << url;
        EXPECT_EQ(calls, 0) << url;
    }
}

} // namespace
