/*
 * Turns yuan texts and discount factors into whole numbers and back, so that the sums are done
 * without floating point. parseCents bounds an amount, applyFactor takes a discount off it, and
 * format, ceilCoins or ceilYuan then gives it the unit it is shown or sent in. The functions share
 * no state, and text that is no amount comes back as nullopt.
 */
#include "usercentre/core/pay/DNPayMoney.h"

#include "usercentre/core/state/URLEncode.h"

#include <cmath>
#include <cstdio>

namespace DNPayMoney {

std::optional<std::int64_t> parseCents(const std::string& text) {
    // isNumber takes digits with at most one point and two decimals.
    if (!URLEncode::isNumber(text))
        return std::nullopt;
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Leading zeros would let a long text pass the length check below.
    std::size_t first = whole.find_first_not_of('0');
    const std::string digits = first == std::string::npos ? "0" : whole.substr(first);
    // 1000000 has seven digits; 9999999 passes here and is stopped by kMaxCents.
    if (digits.size() > 7)
        return std::nullopt;
    // Padding on the right makes "12.5" 1200 + 50 = 1250 cents.
    fraction.resize(2, '0');
    const std::int64_t cents = std::stoll(digits) * 100 + std::stoll(fraction);
    if (cents > kMaxCents)
        return std::nullopt;
    return cents;
}

std::optional<std::int64_t> parseCentsLoose(const std::string& text) {
    if (auto exact = parseCents(text))
        return exact;
    // A number the server sent as a float, e.g. 10.0 or 5.50 written as 5.5.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        return parseCents(text.substr(0, text.size() - 2));
    return std::nullopt;
}

std::string format(std::int64_t cents) {
    const bool negative = cents < 0;
    // The sign goes first, since % of a negative is negative; 5 gives "0.05".
    const std::int64_t magnitude = negative ? -cents : cents;
    std::string out = (negative ? "-" : "") + std::to_string(magnitude / 100);
    const int fraction = static_cast<int>(magnitude % 100);
    if (fraction != 0) {
        out += '.';
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10)
            out += static_cast<char>('0' + fraction % 10);
    }
    return out;
}

std::int64_t factorMicros(double factor) {
    if (!std::isfinite(factor) || factor < 0 || factor > 1)
        return 1000000;
    // "%f" rounds to six decimals; the arithmetic uses that text's value.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%f", factor);
    const std::string text(buf);
    const auto dot = text.find('.');
    std::string fraction = text.substr(dot + 1);
    fraction.resize(6, '0');
    // 0.9999999 prints as "1.000000" and counts as 1000000.
    return std::stoll(text.substr(0, dot)) * 1000000 + std::stoll(fraction);
}

std::int64_t applyFactor(std::int64_t cents, std::int64_t micros) {
    if (cents <= 0)
        return 0;
    // 1187 at 950000 is 1127.65, cut to 1127; 128 bits hold the product.
    return static_cast<std::int64_t>((static_cast<__int128>(cents) * micros) / 1000000);
}

std::int64_t ceilCoins(std::int64_t cents) {
    // 1187 cents are 118.7 coins, so 119.
    return cents <= 0 ? 0 : (cents + 9) / 10;
}

std::int64_t ceilYuan(std::int64_t cents) {
    return cents <= 0 ? 0 : (cents + 99) / 100;
}

} // namespace DNPayMoney
