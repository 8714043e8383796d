/*
 * Converts text between encodings and cuts or tests strings, holding no state between calls. Both
 * byte conversions run through iconvToUtf8(): decodeToUtf8() asks it to replace bad input,
 * convertToUtf8() to fail on it, and the malloc form wraps the latter for callers using raw
 * pointers. Truncation works on UTF-16 units, so the UTF-8 form converts there and back when it
 * has to cut. The path helpers look only at the text and do not touch the file system.
 */
#include "engine/runtime/base/StringUtil.h"

#include "engine/runtime/base/Utf8.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace nimbo {

std::string StringUtil::fromUtf16(const char16_t* units, long count) {
    return Utf8::fromUtf16(units, count);
}

namespace {

// Charsets whose characters above ASCII take a lead byte and a trail byte
// (or, for GB18030, two such pairs): a malformed pair is dropped whole, so
// the text after it stays in step.
bool isDoubleByteCharset(const std::string& charset) {
    // Lower-cased first, so "GBK" and "gbk" both match the prefix "gb", as do "GB2312" and
    // "GB18030".
    std::string name;
    for (char c : charset)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* prefix :
         {"gb", "x-gbk", "cp936", "windows-936", "big5", "cp950", "windows-950", "euc-", "shift_jis",
          "shift-jis", "sjis", "windows-31j", "cp932", "cp949", "windows-949", "ks_c_5601", "uhc"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Converts with iconv; `replace` turns each bad sequence into U+FFFD instead
// of failing the whole text.
std::optional<std::string> iconvToUtf8(std::string_view bytes, const std::string& charset, bool replace) {
    // IANA names carry no "/": refuse iconv's "//IGNORE"-style suffixes,
    // which would silently change what counts as undecodable.
    if (charset.empty() || charset.find('/') != std::string::npos)
        return std::nullopt;
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const bool pairs = replace && isDoubleByteCharset(charset);
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // A first guess only: 100 input bytes start with 166 bytes of room, and E2BIG below doubles
    // it.
    out.resize(bytes.size() + bytes.size() / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t done = 0;
    bool ok = true;
    bool flushing = false;
    for (;;) {
        // Taken anew each round, since a resize may move the buffer; in and inLeft keep the
        // position iconv reached.
        char* dst = out.data() + done;
        size_t outLeft = out.size() - done;
        size_t r =
            flushing ? iconv(cd, nullptr, nullptr, &dst, &outLeft) : iconv(cd, &in, &inLeft, &dst, &outLeft);
        // Saved before the calls below can change errno.
        const int err = errno;
        done = out.size() - outLeft;
        if (r != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            flushing = true; // emit any shift state of stateful charsets
            continue;
        }
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ, or EINVAL (a sequence cut at the end).
        if (!replace) {
            ok = false;
            break;
        }
        if (out.size() - done < kReplacement.size())
            out.resize(out.size() * 2);
        out.replace(done, kReplacement.size(), kReplacement);
        done += kReplacement.size();
        // Nothing usable follows a sequence cut at the end, so the rest is dropped and the next
        // round goes on to flushing.
        if (err == EINVAL) {
            inLeft = 0;
            continue;
        }
        // After EILSEQ iconv leaves in at the start of the bad sequence. In GBK, 0x81 0xFF is
        // skipped as two bytes, while of 0x81 0x20 only the first goes and the space survives.
        const auto* b = reinterpret_cast<const unsigned char*>(in);
        size_t skip = 1;
        // A lead byte with a trail byte above ASCII is one bad character; an
        // ASCII byte after a lead stands for itself.
        if (pairs && inLeft >= 2 && b[0] >= 0x81 && b[0] <= 0xFE && b[1] >= 0x80)
            skip = 2;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(done);
    return out;
}

} // namespace

std::optional<std::string> StringUtil::decodeToUtf8(std::string_view bytes, const std::string& charset) {
    return iconvToUtf8(bytes, charset, true);
}

std::optional<std::string> StringUtil::convertToUtf8(std::string_view bytes, const std::string& charset) {
    return iconvToUtf8(bytes, charset, false);
}

char* StringUtil::convertToUtf8(const void* bytes, size_t length, size_t* outLength, const char* charset) {
    // Zeroed up front so that a failed call also leaves a defined length.
    if (outLength)
        *outLength = 0;
    if (!bytes || !charset)
        return nullptr;
    auto text =
        convertToUtf8(std::string_view(static_cast<const char*>(bytes), length), std::string(charset));
    if (!text)
        return nullptr;
    char* copy = static_cast<char*>(std::malloc(text->size() + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text->data(), text->size());
    // The NUL is not counted in outLength, which alone gives the true size when the text holds
    // NULs itself.
    copy[text->size()] = '\0';
    if (outLength)
        *outLength = text->size();
    return copy;
}

namespace {

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Marks that attach to the character before them.
bool extendsPrevious(uint32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x200D;
}

} // namespace

std::u16string StringUtil::truncateComposed(const std::u16string& text, size_t maxLength) {
    if (text.size() <= maxLength)
        return text;
    // Steps back from the low half of a surrogate pair to its high half; k must lie inside text,
    // as the size check above ensures.
    auto startOf = [&](size_t k) { return (k > 0 && isLow(text[k]) && isHigh(text[k - 1])) ? k - 1 : k; };
    auto codePointAt = [&](size_t k) -> uint32_t {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; an unpaired surrogate comes back as
        // its own value.
        if (isHigh(text[k]) && k + 1 < text.size() && isLow(text[k + 1]))
            return 0x10000 + ((uint32_t(text[k]) - 0xD800) << 10) + (uint32_t(text[k + 1]) - 0xDC00);
        return text[k];
    };
    size_t s = startOf(maxLength);
    // Moves the cut back while the character at s attaches to the one before it or follows a
    // joiner. For a, e, U+0301, b with maxLength 2, s goes from 2 to 1 and only "a" remains; a
    // chain reaching the start leaves the empty text.
    while (s > 0) {
        size_t prev = startOf(s - 1);
        if (extendsPrevious(codePointAt(s)) || codePointAt(prev) == 0x200D)
            s = prev;
        else
            break;
    }
    return text.substr(0, s);
}

std::string StringUtil::truncateComposed(const std::string& utf8, size_t maxLength) {
    std::u16string units = Utf8::toUtf16(utf8);
    // Text that fits returns its own bytes, without the round trip through UTF-16.
    if (units.size() <= maxLength)
        return utf8;
    return fromUtf16(truncateComposed(units, maxLength));
}

std::string StringUtil::jsonToString(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool StringUtil::isHttpUrl(std::string_view text) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (text.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

const char* StringUtil::fileExtension(const char* text) {
    if (!text)
        return nullptr;
    const char* dot = std::strrchr(text, '.');
    const char* slash = std::strrchr(text, '/');
    // A dot in a directory name does not count: "a.b/c" gives the end of the text, while
    // "a/x.tar.gz" gives ".gz".
    if (dot && (!slash || dot > slash))
        return dot;
    return text + std::strlen(text);
}

std::string StringUtil::fileName(std::string_view text) {
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    return std::string(text.substr(slash + 1));
}

std::string StringUtil::directoryOf(std::string_view text) {
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    // Keeping the "/" here makes directoryOf() + fileName() equal the text whenever it holds one.
    return std::string(text.substr(0, slash + 1));
}

} // namespace nimbo
