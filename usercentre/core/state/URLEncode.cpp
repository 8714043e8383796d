/*
 * Hashes, escapes, trims and checks texts, finds the SDK's resources, and makes time strings and
 * exact decimal money sums. The pattern checks go through matchesWhole, which decodes UTF-8 first,
 * while isNumber and isURL scan bytes by hand. Amounts pass from parseDecimal through scaled
 * 128-bit integers to formatMoney, so no floating point touches them. Malformed text comes back as
 * false or nullopt. The only state kept between calls is the random generator in getOrderNumber.
 */
#include "usercentre/core/state/URLEncode.h"

#include "platform/foundation/Utf8.h"
#include "usercentre/core/base/DNCrypto.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
// GCC 12 reports a false "maybe uninitialized" inside <regex> when built
// with the sanitizers; the patterns below are whole-text ECMAScript matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

namespace {

// Whole-text match, counting characters rather than bytes as the patterns mean.
bool matchesWhole(const wchar_t* pattern, const std::string& text) {
    // Text that is not valid UTF-8 counts as no match.
    auto decoded = platform::utf8::toCodePoints(text);
    if (!decoded)
        return false;
    std::wstring wide(decoded->begin(), decoded->end());
    try {
        // Compiling the pattern and matching it can both throw regex_error, hence one try around
        // the two. regex_match accepts only a match of the entire text, so the e-mail pattern
        // needs no ^ and $.
        return std::regex_match(wide, std::wregex(pattern, std::regex::ECMAScript));
    } catch (const std::regex_error& error) {
        platform::log(kDNLogTag, platform::LogLevel::Error, std::string("pattern error: ") + error.what());
        return false;
    }
}

#pragma GCC diagnostic pop

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}
bool isSpaceTabOrNewline(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Moves both ends inward while `blank` holds. On an all-blank text the first loop brings begin up
// to end, the second does not run, and the result is empty.
std::string trim(const std::string& text, bool (*blank)(char)) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

long long unixMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A decimal number as mantissa * 10^-scale.
struct Decimal {
    __int128 mantissa = 0;
    int scale = 0;
};

// Reads an optional sign, digits and at most one dot: "-12.50" becomes mantissa -1250 with scale
// 2. Both "5." and ".5" are accepted, but a text without a digit is not.
std::optional<Decimal> parseDecimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    Decimal d;
    int digits = 0;
    bool dot = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // A second dot fails this test, falls through to the digit check and is rejected there.
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // Eighteen digits, leading zeros included, keep each mantissa below 10^18. A product then
        // stays below 10^36, and even scaled by 100 in calculateMoney it is below 10^38, which
        // fits in __int128.
        if (++digits > 18)
            return std::nullopt;
        d.mantissa = d.mantissa * 10 + (c - '0');
        if (dot)
            ++d.scale;
    }
    if (digits == 0)
        return std::nullopt;
    if (negative)
        d.mantissa = -d.mantissa;
    return d;
}

// Gives 1 for n = 0, so an operand that already has the common scale is left unchanged.
__int128 pow10(int n) {
    __int128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Drops trailing zeros of the fraction: 1200 gives "12", 1250 gives "12.5", 1205 gives "12.05" and
// -5 gives "-0.05".
std::string formatMoney(__int128 cents) {
    const bool negative = cents < 0;
    __int128 magnitude = negative ? -cents : cents;
    auto whole = magnitude / 100;
    int fraction = static_cast<int>(magnitude % 100);
    std::string digits;
    // The body runs at least once, so amounts below one still get their leading "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole > 0);
    std::string out = (negative && magnitude != 0 ? "-" : "") + digits;
    if (fraction != 0) {
        out += '.';
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10)
            out += static_cast<char>('0' + fraction % 10);
    }
    return out;
}

} // namespace

std::string URLEncode::md5String(const std::string& text) {
    return DNMD5Hex(text);
}

std::string URLEncode::stringFromBytes(const unsigned char* bytes, std::size_t length) {
    return DNHexString(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

std::optional<std::string> URLEncode::URLEncodedString(const std::string& text) {
    if (!platform::utf8::isValid(text))
        return std::nullopt;
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "GB18030 conversion is not available");
        return std::nullopt;
    }
    // A GB 18030 character takes at most four bytes and comes from at least one UTF-8 byte, so
    // four output bytes per input byte are enough for a single iconv call.
    std::string encoded(text.size() * 4 + 4, '\0');
    // iconv asks for a non-const pointer but only reads the input.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = encoded.data();
    std::size_t outLeft = encoded.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    // Closed before the result is looked at, so the descriptor is released on failure too.
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1))
        return std::nullopt;
    // outLeft counts the unused bytes. For "中" the buffer has 16 bytes and 14 stay unused, so D6
    // D0 remain and the final text is "%D6%D0".
    encoded.resize(encoded.size() - outLeft);

    return percentEscaped(encoded, "-._");
}

std::string URLEncode::percentEscaped(const std::string& bytes, std::string_view alsoKept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, a byte from 0x80 up would be negative and c
    // >> 4 would index before kHex.
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c < 0x80 && alsoKept.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Escapes the UTF-8 bytes directly, without the GB 18030 step of URLEncodedString: "a&b" becomes
// "a%26b" and "中" becomes "%E4%B8%AD".
std::string URLEncode::queryValue(const std::string& text) {
    return percentEscaped(text, "-_.~");
}

bool URLEncode::isEmptyOrWhitespace(const std::optional<std::string>& text) {
    return !text || text->empty() || trim(*text, isSpaceTabOrNewline).empty();
}

std::string URLEncode::trimmedWhitespaceString(const std::string& text) {
    return trim(text, isSpaceOrTab);
}

std::string URLEncode::trimmedWhitespaceAndNewlineString(const std::string& text) {
    return trim(text, isSpaceTabOrNewline);
}

// One matching pattern is enough. The second takes landlines with their area code, such as 0, then
// 10, then seven or eight digits; the others take eleven-digit mobile numbers starting with 1.
// Spaces, dashes or a "+" prefix make every pattern fail.
bool URLEncode::isTelephone(const std::string& text) {
    static const wchar_t* const kPatterns[] = {
        LR"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)",
        LR"(^0(10|2[0-5789]|\d{3})\d{7,8}$)",
        LR"(^1((33|53|8[09])[0-9]|349)\d{7}$)",
        LR"(^1(3[0-2]|5[256]|8[56])\d{8}$)",
        LR"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)",
    };
    return std::any_of(std::begin(kPatterns), std::end(kPatterns),
                       [&](const wchar_t* pattern) { return matchesWhole(pattern, text); });
}

bool URLEncode::isEmail(const std::string& text) {
    // The general RFC 5322 address form: dot-atoms or a quoted local part;
    // a dotted domain or a bracketed IPv4 or tagged literal.
    static const wchar_t* const kPattern =
        LR"((?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))";
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return matchesWhole(kPattern, lower);
}

// The two lookaheads ask for a digit and an ASCII letter anywhere, then .{6,20} checks the length
// in characters. True means the text meets the rule: "abc123" gives true, "abcdef" and "ab12" give
// false.
bool URLEncode::isWeakPswd(const std::string& text) {
    return matchesWhole(LR"(^(?=.*\d.*)(?=.*[a-zA-Z].*).{6,20}$)", text);
}

std::string URLEncode::getImagePath(const std::string& name) {
    std::error_code ec;
    // The error_code overload does not throw on a file system error; it returns false, and the
    // plain name is used.
    if (std::filesystem::is_directory(platform::Bundle::main().resourcePath() / "DEVED.bundle", ec))
        return "DEVED.bundle/" + name;
    return name;
}

// Makes the same directory test as getImagePath, so the two must keep agreeing on the bundle's
// name. getSdkBundle opens whatever directory is returned here.
std::filesystem::path URLEncode::getBundlePath() {
    const auto main = platform::Bundle::main().resourcePath();
    std::error_code ec;
    if (std::filesystem::is_directory(main / "DEVED.bundle", ec))
        return main / "DEVED.bundle";
    return main;
}

platform::Bundle URLEncode::getSdkBundle() {
    return platform::Bundle(getBundlePath());
}

std::string URLEncode::getOrderNumber() {
    // Seeded once, at the first call, and then advanced by each later call.
    static std::mt19937 generator{std::random_device{}()};
    const std::uint32_t random = static_cast<std::uint32_t>(generator());
    // A random value of 9500 gives 10500 % 10000 = 500. The number is appended without zero
    // padding, so the length of the order number varies.
    const std::uint32_t number = (random + 1000u) % 10000u; // wraps at 2^32 like the unsigned sum
    return std::to_string(unixMillis()) + std::to_string(number);
}

bool URLEncode::isNumber(const std::string& text) {
    // Digits, then optionally "." and one or two digits.
    std::size_t i = 0;
    // At least one digit must come before the dot, so ".5" and signed numbers are refused.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == 0)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.')
        return false;
    // Counts what follows the dot: "12.50" has 5 - 2 - 1 = 2 characters there, while "12." has
    // none and is refused.
    const std::size_t fraction = text.size() - i - 1;
    if (fraction < 1 || fraction > 2)
        return false;
    for (++i; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

std::string URLEncode::getNowTimeTimestamp() {
    char buffer[32];
    // "%.0f" rounds to the nearest second instead of cutting off: 1600 ms gives "2".
    std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(unixMillis()) / 1000.0);
    return buffer;
}

bool URLEncode::isURL(const std::string& text) {
    // A scheme as URLs define it (a letter, then letters, digits, "+", "-"
    // or "."), "://", and no blanks anywhere.
    const auto separator = text.find("://");
    // A separator at 0 means an empty scheme. Past this check text[0] exists and belongs to the
    // scheme.
    if (separator == std::string::npos || separator == 0)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < separator; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (unsigned char c : text)
        if (std::isspace(c))
            return false;
    return true;
}

std::optional<std::string> URLEncode::calculateMoney(const std::string& money, const std::string& money1,
                                                     const std::string& way) {
    if (way != "-" && way != "*")
        return std::nullopt;
    auto a = parseDecimal(money);
    auto b = parseDecimal(money1);
    if (!a || !b) {
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "money arithmetic on a text that is not a decimal number");
        return std::nullopt;
    }
    Decimal result;
    if (way == "-") {
        // Both mantissas are brought to the larger scale before subtracting: "5" - "1.25" becomes
        // 500 - 125 = 375 with scale 2, so "3.75".
        const int scale = std::max(a->scale, b->scale);
        result.mantissa = a->mantissa * pow10(scale - a->scale) - b->mantissa * pow10(scale - b->scale);
        result.scale = scale;
    } else {
        // Scales add up in a product: "19.99" * "0.95" is 1999 * 95 = 189905 with scale 4, which
        // is cut to 1899 cents, "18.99".
        result.mantissa = a->mantissa * b->mantissa;
        result.scale = a->scale + b->scale;
    }
    __int128 cents;
    if (result.scale <= 2) {
        cents = result.mantissa * pow10(2 - result.scale);
    } else {
        const __int128 divisor = pow10(result.scale - 2);
        cents = result.mantissa / divisor;
        // Integer division cuts toward zero, so a negative result with a remainder needs one cent
        // less: "1" - "1.005" is -5 with scale 3, the quotient is 0, and the answer becomes
        // "-0.01".
        if (result.mantissa % divisor != 0 && result.mantissa < 0)
            --cents; // toward negative infinity
    }
    return formatMoney(cents);
}
