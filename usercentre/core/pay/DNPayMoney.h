#pragma once
// Money of the pay road in whole cents (fen), so that what is shown to the
// player and what is sent to the server come from the same exact number.
// Amounts travel as decimal texts in yuan; one yuan is ten platform coins.
#include <cstdint>
#include <optional>
#include <string>

namespace DNPayMoney {

// The largest order amount accepted: 1,000,000 yuan.
inline constexpr std::int64_t kMaxCents = 100000000;

// A yuan amount: digits with an optional fraction of one or two digits, not
// above kMaxCents. Zero passes here; callers that need a price above 0 check.
std::optional<std::int64_t> parseCents(const std::string& text);
// A coupon value or threshold as the server sent it (text or number): the
// same rule, numbers read through their decimal text.
std::optional<std::int64_t> parseCentsLoose(const std::string& text);

// "12", "12.5", "11.87", "0".
std::string format(std::int64_t cents);

// A discount factor as its "%f" text: millionths, e.g. 0.95 -> 950000. A
// factor that is not a number, below 0 or above 1 counts as 1 (no discount).
std::int64_t factorMicros(double factor);
// cents x factor, rounded down to a cent.
std::int64_t applyFactor(std::int64_t cents, std::int64_t micros);

// Rounded up to whole platform coins (0.1 yuan) and whole yuan.
std::int64_t ceilCoins(std::int64_t cents);
std::int64_t ceilYuan(std::int64_t cents);

} // namespace DNPayMoney
