/*
 * Converts text between UTF-8 and UTF-16 and counts sequences, leaving the byte-level rules to
 * platform::utf8. Both directions to UTF-16 meet in decodeUtf16, and differ only in whether
 * encoded surrogates survive. A negative length means NUL-terminated input throughout, and no
 * state is kept between calls.
 */
#include "engine/runtime/base/Utf8.h"

#include <algorithm>

#include "platform/foundation/Utf8.h"

namespace nimbo {

namespace utf8 = platform::utf8;

int Utf8::sequenceLength(unsigned char lead) {
    return utf8::looseSequenceLength(lead);
}

size_t Utf8::length(const char* bytes, long len) {
    if (!bytes)
        return 0;
    size_t count = 0;
    if (len < 0) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
        while (*p) {
            int n = sequenceLength(*p);
            ++count;
            // Step over the sequence but never past a NUL.
            ++p;
            for (int i = 1; i < n && *p; ++i)
                ++p;
        }
        return count;
    }
    size_t pos = 0;
    const size_t total = static_cast<size_t>(len);
    while (pos < total) {
        size_t n = static_cast<size_t>(sequenceLength(static_cast<unsigned char>(bytes[pos])));
        // Compared with the bytes left, so pos cannot run past total. For 'a', 0xE4 with len 2,
        // the lead wants 3 bytes but 1 remains, giving 1; the NUL-terminated branch counts the
        // same text as 2.
        if (n > total - pos)
            break;
        ++count;
        pos += n;
    }
    return count;
}

uint32_t Utf8::decode(const char* bytes, const char* end, int* consumed) {
    return utf8::decodeLoose(bytes, end, consumed);
}

int Utf8::encode(uint32_t cp, char* out) {
    return utf8::encode(cp, out);
}

std::string Utf8::fromUtf16(const char16_t* units, long count) {
    if (!units)
        return std::string();
    std::u16string_view view =
        count < 0 ? std::u16string_view(units) : std::u16string_view(units, static_cast<size_t>(count));
    return utf8::fromUtf16(view, utf8::LoneSurrogate::DropHighKeepLow);
}

std::u16string Utf8::toUtf16(const char* bytes, long len) {
    return decodeUtf16(bytes, len, false);
}

std::u16string Utf8::toUtf16KeepingSurrogates(const std::string& text) {
    return decodeUtf16(text.data(), static_cast<long>(text.size()), true);
}

std::u16string Utf8::decodeUtf16(const char* bytes, long len, bool keepSurrogates) {
    std::u16string out;
    if (!bytes)
        return out;
    const char* p = bytes;
    // A null end selects the NUL-terminated mode in the loops below and in decodeLoose. With a
    // real end, a NUL between sequences is copied like other ASCII.
    const char* end = len < 0 ? nullptr : bytes + len;
    // Scripts are mostly ASCII: each run of it is widened in one step (a
    // unit at a time, the built-in scripts alone cost a tenth of a start
    // in a sanitized build).
    if (end)
        out.reserve(static_cast<std::size_t>(len));
    while (end ? p < end : *p != 0) {
        const char* run = p;
        while ((end ? run < end : *run != 0) && static_cast<unsigned char>(*run) < 0x80)
            ++run;
        if (run != p) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(run - p));
            // Every byte here is below 0x80, so widening a signed char cannot yield a negative
            // value.
            std::copy(p, run, out.begin() + static_cast<std::ptrdiff_t>(at));
            p = run;
            continue;
        }
        const unsigned char lead = static_cast<unsigned char>(*p);
        if (!utf8::isLooseLead(lead)) {
            out.push_back(static_cast<char16_t>(lead < 0x80 ? lead : kReplacement));
            ++p;
            continue;
        }
        int consumed = 0;
        const uint32_t cp = utf8::decodeLoose(p, end, &consumed);
        if (consumed < sequenceLength(lead))
            break; // cut by NUL or by the end of the text
        // Advances before the filter below, so a dropped code point is still stepped over. ED A0
        // 80 decodes to 0xD800: toUtf16 skips all three bytes, toUtf16KeepingSurrogates appends
        // one unit.
        p += consumed;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF && !keepSurrogates))
            continue;
        utf8::appendUtf16(out, cp);
    }
    return out;
}

} // namespace nimbo
