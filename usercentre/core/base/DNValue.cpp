/*
 * Reads loosely typed JSON values as text, integer or boolean, and prints them for the log. Each
 * reader tests the value's type before it takes the value out, because nlohmann::json throws when
 * asked for the wrong one. A lookup that finds nothing yields a null value, which the readers turn
 * into nullopt, 0 or false, so lookups and readings can be chained without checks in between.
 */
#include "usercentre/core/base/DNValue.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

// Returns a reference, either into `dict` or to a shared null, and copies nothing. The caller must
// keep `dict` alive and unchanged while using the result.
const nlohmann::json& DNMember(const nlohmann::json& dict, const std::string& key) {
    static const nlohmann::json absent;
    if (!dict.is_object())
        return absent;
    auto it = dict.find(key);
    return it == dict.end() ? absent : *it;
}

namespace {

std::string numberText(const nlohmann::json& value) {
    if (value.is_number_integer())
        return value.dump();
    const double d = value.get<double>();
    // A whole number that arrives as a float is printed without a fraction: 6.0 gives "6", where
    // dump() would give "6.0". Below 1e15 a double holds whole numbers exactly and the text fits
    // the buffer easily.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
        return buffer;
    }
    return value.dump();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::optional<std::string> DNText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return std::string(value.get<bool>() ? "1" : "0");
    if (value.is_number())
        return numberText(value);
    return std::nullopt;
}

std::int64_t DNIntValue(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Must come before the signed branch: is_number_integer() is true for unsigned values too, and
    // one above the signed maximum would not survive the conversion there.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return 0;
        // Converting a double outside the 64-bit range is undefined in C++. The bound lies a
        // little below 2^63 (about 9.223e18), so values from 9.2e18 up are already clamped.
        if (d >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (!value.is_string())
        return 0;
    const auto& text = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate as a negative number so the minimum fits.
    std::int64_t result = 0;
    const std::int64_t limit = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tests for overflow before multiplying. With -922337203685477580 collected so far, a
        // digit 8 still fits and gives exactly the minimum, while a 9 makes the bound
        // -922337203685477579 and the reading is clamped.
        if (result < (limit + digit) / 10) {
            return negative ? limit : std::numeric_limits<std::int64_t>::max();
        }
        result = result * 10 - digit;
    }
    if (negative)
        return result;
    // The minimum has no positive counterpart, so negating it would overflow; the positive reading
    // is clamped to the maximum instead. For "12ab" the loop stops at "a" with -12 and 12 is
    // returned.
    return result == limit ? std::numeric_limits<std::int64_t>::max() : -result;
}

bool DNBoolValue(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Skipping the zeros lets the first other character decide: "007" is true, "-0" runs out of
    // text and is false, and "0.5" is false because it stops at the point.
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

namespace {

void describe(const nlohmann::json& value, std::string& out) {
    if (value.is_object()) {
        out += "{\n";
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += '\t';
            out += it.key();
            out += " : ";
            describe(it.value(), out);
            out += ",\n";
        }
        out += '}';
    } else if (value.is_array()) {
        out += "[\n";
        for (const auto& element : value) {
            out += '\t';
            describe(element, out);
            out += ",\n";
        }
        out += ']';
    } else if (value.is_string()) {
        out += value.get_ref<const std::string&>();
    } else if (value.is_null()) {
        out += "<null>";
    } else {
        out += *DNText(value);
    }
}

} // namespace

std::string DNDescription(const nlohmann::json& value) {
    std::string out;
    describe(value, out);
    if (value.is_object() || value.is_array()) {
        // describe() puts a comma after each entry, so the last comma in the text follows the last
        // outer entry: {"a":1} comes out as "{", a tab with "a : 1", and "}" on three lines.
        // Nested containers keep their final comma, and an empty container has none to remove.
        auto comma = out.rfind(',');
        if (comma != std::string::npos)
            out.erase(comma, 1);
    }
    return out;
}
