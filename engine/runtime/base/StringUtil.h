#pragma once
// Text helpers shared by the engine: UTF-16 and charset conversions, cutting
// text at composed-character boundaries, JSON text of rapidjson values, and a
// few string and path tests.
#include <rapidjson/document.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbo {

class StringUtil {
public:
    // UTF-16 -> UTF-8 (Utf8::fromUtf16); null gives the empty text.
    static std::string fromUtf16(const char16_t* units, long count = -1);
    static std::string fromUtf16(const std::u16string& text) {
        return fromUtf16(text.data(), static_cast<long>(text.size()));
    }

    // Bytes in the IANA charset `charset` -> a malloc'ed NUL-terminated UTF-8
    // copy (free() it), or null when an argument is missing, the charset is
    // unknown or the bytes do not decode. `outLength` gets the UTF-8 size.
    static char* convertToUtf8(const void* bytes, size_t length, size_t* outLength, const char* charset);
    static std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& charset);
    // The same as a browser decodes a document: each malformed or cut
    // sequence becomes U+FFFD and the text around it decodes as usual (in a
    // double-byte charset a bad pair is one sequence). None only when the
    // charset is unknown.
    static std::optional<std::string> decodeToUtf8(std::string_view bytes, const std::string& charset);

    // Unchanged when at most `maxLength` UTF-16 units long; otherwise cut
    // before the composed sequence (surrogate pair, combining marks, variation
    // selectors, zero-width-joiner chains) holding the unit at `maxLength`.
    static std::u16string truncateComposed(const std::u16string& text, size_t maxLength);
    // The same on UTF-8 text, `maxLength` still counted in UTF-16 units.
    static std::string truncateComposed(const std::string& utf8, size_t maxLength);

    // Compact JSON text of the value.
    static std::string jsonToString(const rapidjson::Value& value);

    static bool startsWith(std::string_view text, std::string_view prefix) {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    }
    // "http://" or "https://" in any case.
    static bool isHttpUrl(std::string_view text);
    // Pointer to the last "." after the last "/" (the extension with its dot),
    // else to the end of the text.
    static const char* fileExtension(const char* text);
    // After the last "/"; empty when there is none.
    static std::string fileName(std::string_view text);
    // Up to and including the last "/"; empty when there is none.
    static std::string directoryOf(std::string_view text);
};

} // namespace nimbo
