/*
 * Converts text between UTF-8, UTF-16 and single code points. Bytes are written by encode(), apart
 * from the ASCII characters that fromUtf16 and encodeInto copy straight across. Strict reading
 * rests on next(), which judges one sequence and reports how far to advance: the whole-text
 * converters give up at the first bad one, while utf16Length and decodeToUtf16 can step over it by
 * that length. The loose reader shares only the lead-byte masks with the strict side. No state
 * survives a call, so whoever decodes a stream must carry the pending bytes over to the next
 * piece.
 */
#include "platform/foundation/Utf8.h"

namespace platform::utf8 {

namespace {

// Indexed by sequence length in bytes, so entry 0 is only filler. Each mask keeps the payload bits
// of a lead byte: for the three-byte lead 0xE2, 0x0F leaves 2.
constexpr unsigned char kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

bool isSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}
bool isHigh(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Hands every code point of a well-formed text to `emit`; false at the first
// malformed sequence.
template <typename Emit> bool decodeAll(std::string_view text, Emit&& emit) {
    // Advancing works because next() reports at least one byte. On failure `emit` has already
    // received the characters before the bad sequence, so callers must drop what they collected.
    for (std::size_t i = 0; i < text.size();) {
        const Sequence s = next(text, i);
        if (!s.valid)
            return false;
        emit(s.codePoint);
        i += s.length;
    }
    return true;
}

} // namespace

int encode(char32_t cp, char* out) {
    int n;
    unsigned char lead;
    if (cp < 0x80) {
        n = 1;
        lead = 0x00;
    } else if (cp < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (cp < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else if (cp < 0x200000) {
        n = 4;
        lead = 0xF0;
    } else if (cp < 0x4000000) {
        n = 5;
        lead = 0xF8;
    } else {
        n = 6;
        lead = 0xFC;
    }
    if (out) {
        // Filled from the last byte backwards, each taking the low 6 bits, so that what remains in
        // cp is the lead byte's share. U+20AC gives 0xAC, then 0x82, and leaves 2 for the lead
        // 0xE2.
        for (int i = n - 1; i > 0; --i) {
            out[i] = static_cast<char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        // In the six-byte form two bits of cp can remain after five shifts; the mask keeps one, so
        // bit 31 is dropped instead of spilling into the lead's marker bits.
        out[0] = static_cast<char>(lead | (n == 1 ? cp : (cp & kLeadMask[n])));
    }
    return n;
}

void append(std::string& out, char32_t cp) {
    char buf[6];
    out.append(buf, static_cast<std::size_t>(encode(cp, buf)));
}

std::string fromCodePoints(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints)
        append(out, cp);
    return out;
}

std::string fromUtf16(std::u16string_view units, LoneSurrogate lone) {
    std::string out;
    out.reserve(units.size());
    const std::size_t n = units.size();
    for (std::size_t k = 0; k < n; ++k) {
        char32_t cp = units[k];
        // Most texts are mostly ASCII (a record's clone, base64 of its
        // binary): those go straight across.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        if (isHigh(cp) && k + 1 < n && isLow(units[k + 1])) {
            // Ten bits come from each half: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of k then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
            ++k;
        } else if (isSurrogate(cp)) {
            // Keep matches neither test, nor does a low surrogate under DropHighKeepLow; both
            // reach append() unchanged and become three bytes.
            if (lone == LoneSurrogate::Replace)
                cp = kReplacement;
            else if (lone == LoneSurrogate::DropHighKeepLow && isHigh(cp))
                continue;
        }
        append(out, cp);
    }
    return out;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // For values up to U+10FFFF this leaves 20 bits, ten per half: U+1F600 becomes 0xF600,
        // split into 0x3D and 0x200. Larger values would not fit; the decoders below pass only
        // what next() accepted.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

Sequence next(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return {lead, 1, true};
    int extra;
    // The range the first continuation byte must fall in: narrower after the
    // leads whose full range would allow overlong forms, surrogates or values
    // past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads from 0xF5 on would exceed
    // U+10FFFF, so they join the stray continuation bytes in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    char32_t cp = lead & kLeadMask[extra + 1];
    std::size_t length = 1;
    for (int k = 0; k < extra; ++k, ++length) {
        if (pos + length >= text.size())
            return {kReplacement, length, false};
        const unsigned char b = byte(pos + length);
        // The refused byte is left out of the length so that it is read again as a possible start:
        // E2 82 41 fails with length 2, and 0x41 is then read as "A".
        if (b < low || b > high)
            return {kReplacement, length, false};
        cp = (cp << 6) | (b & 0x3F);
        // Only the first continuation byte has a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    return {cp, length, true};
}

bool isValid(std::string_view text) {
    return decodeAll(text, [](char32_t) {});
}

std::optional<std::u32string> toCodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    if (!decodeAll(text, [&](char32_t cp) { out.push_back(cp); }))
        return std::nullopt;
    return out;
}

std::optional<std::u16string> toUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes, the four-byte form
    // giving two.
    out.reserve(text.size());
    if (!decodeAll(text, [&](char32_t cp) { appendUtf16(out, cp); }))
        return std::nullopt;
    return out;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Sequence s = next(text, i);
        units += s.codePoint >= 0x10000 ? 2 : 1;
        i += s.length;
    }
    return units;
}

std::optional<std::u16string> decodeToUtf16(std::string_view text, bool fatal, std::size_t* pending) {
    std::u16string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    if (pending)
        *pending = 0;
    for (std::size_t i = 0; i < n;) {
        // Text out of wasm memory and files is mostly ASCII: straight across.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        const Sequence s = next(text, i);
        // A sequence that fails exactly at the end of the text, after a possible lead, is merely
        // cut short: a final E2 82 sets pending to 2, while a final 0x80 is an error at once. This
        // is tested before `fatal`, so an unfinished tail is not refused when `pending` is given.
        if (s.valid) {
            appendUtf16(out, s.codePoint);
        } else if (pending && i + s.length == n && lead >= 0xC2 && lead <= 0xF4) {
            *pending = s.length;
            break;
        } else if (fatal) {
            return std::nullopt;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
        }
        i += s.length;
    }
    return out;
}

EncodedInto encodeInto(std::u16string_view units, char* out, std::size_t capacity) {
    std::size_t read = 0, written = 0;
    const std::size_t n = units.size();
    while (read < n) {
        char32_t cp = units[read];
        std::size_t width = 1;
        if (cp < 0x80) {
            if (written == capacity)
                break;
            out[written++] = static_cast<char>(cp);
            ++read;
            continue;
        }
        if (isHigh(cp) && read + 1 < n && isLow(units[read + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[read + 1] - 0xDC00);
            width = 2;
        } else if (isSurrogate(cp)) {
            cp = kReplacement;
        }
        // Must agree with encode(), which knows no limit and would write past `capacity`. A pair
        // that does not fit stays wholly unread: "a" and U+1F600 into 4 bytes give read 1, written
        // 1.
        const std::size_t bytes = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (capacity - written < bytes)
            break;
        written += static_cast<std::size_t>(encode(cp, out + written));
        read += width;
    }
    return {read, written};
}

int looseSequenceLength(unsigned char lead) {
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    if (lead < 0xFE)
        return 6;
    return 1;
}

bool isLooseLead(unsigned char b) {
    return b >= 0xC0 && b <= 0xFD;
}

char32_t decodeLoose(const char* bytes, const char* end, int* consumed) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    if (!p || (e && p >= e)) {
        if (consumed)
            *consumed = 0;
        return 0;
    }
    const unsigned char lead = *p;
    if (!isLooseLead(lead)) {
        if (consumed)
            *consumed = 1;
        // A continuation byte or 0xFE/0xFF standing alone is no character;
        // clearing its top bit would turn it into a control code (0x80 -> NUL).
        return lead < 0x80 ? lead : kReplacement;
    }
    const int n = looseSequenceLength(lead);
    char32_t cp = lead & kLeadMask[n];
    int used = 1;
    for (; used < n; ++used) {
        const unsigned char* q = p + used;
        // `end` is tested before the byte is read. Without it only a NUL stops the loop, so the
        // text must then be NUL-terminated.
        if ((e && q >= e) || *q == 0)
            break;
        // The byte is not checked to be a continuation byte: C3 41 reads as U+00C1 and consumes
        // both.
        cp = (cp << 6) | (*q & 0x3F);
    }
    if (consumed)
        *consumed = used;
    return cp;
}

} // namespace platform::utf8
