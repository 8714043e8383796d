/*
 * Turns emoji between UTF-8 characters and ASCII text of backslash-u escapes, and works out what
 * one press of the delete key removes. The DNEmojiText functions keep no state and can be called
 * in any order; they either give a complete result or nothing. The shared manager builds its two
 * lists once, in its constructor: the code points of kEmoji become escaped texts, and emojiImage
 * turns those back into the characters that are shown. Positions in the deletion code count UTF-16
 * units, while the strings passed in are UTF-8.
 */
#include "usercentre/pages/strategy/DNStickerDataManager.h"
#include "platform/foundation/Hex.h"

#include "platform/foundation/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <memory>

namespace {

bool isBaseEmoji(UChar32 c) {
    return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F300 && c <= 0x1F77F) || (c >= 0x1F900 && c <= 0x1F9FF);
}

bool isRegionalIndicator(UChar32 c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether a character cluster is an emoji the keyboard deletes whole.
bool isEmojiCluster(const icu::UnicodeString& s, int32_t start, int32_t end) {
    // Steps by whole code points, since a surrogate pair takes two units. One matching code point
    // is enough: a digit followed by U+FE0F counts as an emoji although the digit alone does not.
    for (int32_t i = start; i < end;) {
        const UChar32 c = s.char32At(i);
        if (isBaseEmoji(c) || isRegionalIndicator(c) || c == 0xFE0F || c == 0x200D ||
            (c >= 0x1F3FB && c <= 0x1F3FF) || u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC))
            return true;
        i += U16_LENGTH(c);
    }
    return false;
}

// The keyboard's list, in order.
constexpr char32_t kEmoji[] = {0x1F620, 0x1F629, 0x1F632, 0x1F61E, 0x1F635, 0x1F630, 0x1F60B, 0x1F61D,
                               0x1F61C, 0x1F624, 0x1F60D, 0x1F612, 0x1F618, 0x1F61A, 0x1F637, 0x1F633,
                               0x1F603, 0x1F605, 0x1F622, 0x1F604, 0x1F60A, 0x1F601, 0x1F606, 0x1F62D,
                               0x1F628, 0x1F623, 0x1F621, 0x1F60C, 0x1F616, 0x1F625, 0x1F613, 0x1F60F,
                               0x1F62A, 0x1F631, 0x1F614, 0x1F62B, 0x1F609};

// Writes one code point as one or two four-digit escapes. The longest result is 12 characters plus
// the terminator, which fits in buf.
std::string escapedUnits(char32_t cp) {
    char buf[16];
    if (cp < 0x10000) {
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
        return buf;
    }
    // Splits the 20 bits left after the subtraction into two halves of 10. For 0x1F620, v is
    // 0xF620; its upper bits 0x3D give D83D and its lower bits 0x220 give DE20.
    const char32_t v = cp - 0x10000;
    std::snprintf(buf, sizeof buf, "\\u%04X\\u%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                  static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    return buf;
}

} // namespace

std::optional<std::string> DNEmojiText::emojiImage(const std::string& escaped) {
    std::string out;
    out.reserve(escaped.size());
    // A high surrogate waits here until the very next escape supplies its low half. Anything else
    // arriving in between, or the end of the text, makes the whole conversion fail.
    char16_t pendingHigh = 0;
    for (std::size_t i = 0; i < escaped.size();) {
        const unsigned char c = static_cast<unsigned char>(escaped[i]);
        if (c >= 0x80)
            return std::nullopt;
        if (c != '\\') {
            if (pendingHigh)
                return std::nullopt;
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (i + 1 < escaped.size() && escaped[i + 1] == '\\') {
            if (pendingHigh)
                return std::nullopt;
            out += '\\';
            i += 2;
            continue;
        }
        // The length test must come first: it keeps the read of the next character and the
        // four-digit loop inside the string.
        if (i + 6 > escaped.size() || escaped[i + 1] != 'u')
            return std::nullopt;
        unsigned unit = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const int d = platform::hexDigit(escaped[k]);
            if (d < 0)
                return std::nullopt;
            unit = unit * 16 + static_cast<unsigned>(d);
        }
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (pendingHigh)
                return std::nullopt;
            pendingHigh = static_cast<char16_t>(unit);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (!pendingHigh)
                return std::nullopt;
            // Joins the halves: D83D and DE20 give 0x10000 + (0x3D << 10) + 0x220 = 0x1F620,
            // appended as UTF-8.
            platform::utf8::append(out, 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) +
                                            (unit - 0xDC00));
            pendingHigh = 0;
        } else {
            if (pendingHigh)
                return std::nullopt;
            platform::utf8::append(out, unit);
        }
    }
    if (pendingHigh)
        return std::nullopt;
    return out;
}

// The inverse of emojiImage: a backslash is doubled so that it cannot be read back as the start of
// an escape, other ASCII is copied, and the rest goes through escapedUnits.
std::optional<std::string> DNEmojiText::emojiText(const std::string& characters) {
    const auto points = platform::utf8::toCodePoints(characters);
    if (!points)
        return std::nullopt;
    std::string out;
    for (char32_t cp : *points) {
        if (cp == '\\')
            out += "\\\\";
        else if (cp < 0x80)
            out += static_cast<char>(cp);
        else
            out += escapedUnits(cp);
    }
    return out;
}

DNEmojiText::DeleteRange DNEmojiText::deleteRangeBefore(const std::string& text, std::size_t caret) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    const int32_t len = s.length();
    if (caret == 0 || len == 0)
        return {};
    // The caret is compared as size_t before it is narrowed, so a huge value ends at the text's
    // length instead of wrapping.
    int32_t end = caret > static_cast<std::size_t>(len) ? len : static_cast<int32_t>(caret);
    // A caret between the halves of a pair stands behind the whole character.
    if (end < len && U16_IS_TRAIL(s.charAt(end)) && U16_IS_LEAD(s.charAt(end - 1)))
        ++end;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && it) {
        it->setText(s);
        // Finds the last cluster boundary before the caret. A flag made of two regional indicators
        // is one cluster of four units, so with the caret at 4 the range is start 0, length 4.
        const int32_t start = it->preceding(end);
        if (start != icu::BreakIterator::DONE && start < end && isEmojiCluster(s, start, end))
            return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    }
    // Reached for clusters without an emoji, or when no iterator could be made. Only the last code
    // point goes: for "e" with a combining accent that is the accent, length 1. Here end is at
    // least 1, so the subtraction below cannot wrap.
    const std::size_t n =
        (end >= 2 && U16_IS_TRAIL(s.charAt(end - 1)) && U16_IS_LEAD(s.charAt(end - 2))) ? 2 : 1;
    return {static_cast<std::size_t>(end) - n, n};
}

DNStickerDataManager& DNStickerDataManager::sharedInstance() {
    // Made once, whichever thread asks first.
    static DNStickerDataManager instance;
    return instance;
}

// dataSource_ must be filled before initEmojis runs, because that method only reads it.
DNStickerDataManager::DNStickerDataManager() {
    for (char32_t cp : kEmoji)
        dataSource_.push_back(escapedUnits(cp));
    initEmojis();
}

void DNStickerDataManager::initEmojis() {
    allEmojis_.clear();
    // An entry that does not convert is left out, so indexes in allEmojis_ match those in
    // dataSource_ only while every entry converts.
    for (const auto& t : dataSource_)
        if (auto image = DNEmojiText::emojiImage(t))
            allEmojis_.push_back({*image, t});
}
