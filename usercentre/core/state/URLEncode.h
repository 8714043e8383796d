#pragma once
// The SDK's small text utilities. Operations that act on a text take it as
// their first argument.
#include "platform/foundation/Bundle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class URLEncode {
public:
    // Lower-case hexadecimal MD5 of the text's UTF-8 bytes.
    static std::string md5String(const std::string& text);
    // Bytes as lower-case hexadecimal, two digits each.
    static std::string stringFromBytes(const unsigned char* bytes, std::size_t length);
    // Percent-encoding of the text's GB 18030 bytes; only letters, digits and
    // "-._" stay as they are. nullopt when the text is not valid UTF-8.
    static std::optional<std::string> URLEncodedString(const std::string& text);
    // A query value of the user centre's web addresses: percent-encoded as
    // UTF-8, only the unreserved characters kept, so no value can add or
    // change a parameter.
    static std::string queryValue(const std::string& text);
    // Bytes percent-encoded in upper-case hexadecimal, except ASCII letters,
    // digits and the characters of `alsoKept`.
    static std::string percentEscaped(const std::string& bytes, std::string_view alsoKept);

    static bool isEmptyOrWhitespace(const std::optional<std::string>& text);
    // Without leading and trailing spaces and tabs.
    static std::string trimmedWhitespaceString(const std::string& text);
    // The same, also without line breaks.
    static std::string trimmedWhitespaceAndNewlineString(const std::string& text);

    static bool isTelephone(const std::string& text);
    static bool isEmail(const std::string& text);
    // 6 to 20 characters with at least one digit and one letter.
    static bool isWeakPswd(const std::string& text);
    // The resource name inside the SDK bundle "DEVED.bundle" when the main
    // bundle holds one, else the name unchanged.
    static std::string getImagePath(const std::string& name);
    // The SDK bundle's directory ("DEVED.bundle"), else the main bundle's.
    static std::filesystem::path getBundlePath();
    static platform::Bundle getSdkBundle();

    // Unix time in milliseconds followed by a number of 0..9999.
    static std::string getOrderNumber();
    // A money amount: digits with an optional fraction of one or two digits.
    static bool isNumber(const std::string& text);
    // Unix time in whole seconds.
    static std::string getNowTimeTimestamp();
    // A URL with a well-formed scheme followed by "://" and no blanks.
    static bool isURL(const std::string& text);

    // Decimal arithmetic on money texts with two fraction digits, rounding
    // down: way "-" gives money - money1, "*" the product. nullopt for
    // another way or a text that is not a decimal number.
    static std::optional<std::string> calculateMoney(const std::string& money, const std::string& money1,
                                                     const std::string& way);
};
