// The one UTF-8 codec: writing, the well-formed reading that the SDK, the
// text fields and storage rely on, and the loose reading of the engine.
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace utf8 = platform::utf8;

namespace {

std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// The well-formed reading of a text, one entry per sequence: "U+XXXX" for a
// character, "bad/N" for a malformed sequence of N bytes.
std::vector<std::string> readings(const std::string& text) {
    std::vector<std::string> out;
    char buf[32];
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Sequence s = utf8::next(text, i);
        if (s.valid)
            std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(s.codePoint));
        else
            std::snprintf(buf, sizeof buf, "bad/%zu", s.length);
        out.push_back(buf);
        i += s.length;
    }
    return out;
}

} // namespace

TEST(Utf8Codec, EncodesEveryLengthAndReadsItBack) {
    const struct {
        char32_t cp;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Past Unicode: the old long forms, which only the loose reading takes.
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<unsigned>(c.cp));
        char out[6];
        EXPECT_EQ(utf8::encode(c.cp, nullptr), static_cast<int>(c.bytes.size()));
        ASSERT_EQ(utf8::encode(c.cp, out), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(hex(std::string(out, c.bytes.size())), hex(c.bytes));
        std::string appended = "x";
        utf8::append(appended, c.cp);
        EXPECT_EQ(appended, "x" + c.bytes);

        int used = 0;
        EXPECT_EQ(utf8::decodeLoose(c.bytes.data(), c.bytes.data() + c.bytes.size(), &used), c.cp);
        EXPECT_EQ(used, static_cast<int>(c.bytes.size()));
        const utf8::Sequence s = utf8::next(c.bytes, 0);
        EXPECT_EQ(s.valid, c.cp <= 0x10FFFF);
        if (s.valid) {
            EXPECT_EQ(s.codePoint, c.cp);
            EXPECT_EQ(s.length, c.bytes.size());
        }
    }
    EXPECT_EQ(utf8::fromCodePoints(U"a\u00E9\u4E2D\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(Utf8Codec, WellFormedReadingStopsEachErrorAtItsLongestValidStart) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"ASCII and CJK", "a\xE4\xB8\xAD", {"U+0061", "U+4E2D"}},
        {"last scalar", "\xF4\x8F\xBF\xBF", {"U+10FFFF"}},
        {"last before surrogates", "\xED\x9F\xBF", {"U+D7FF"}},
        {"first three-byte", "\xE0\xA0\x80", {"U+0800"}},
        {"the replacement itself", "\xEF\xBF\xBD", {"U+FFFD"}},
        {"stray continuation",
         "a\x80"
         "b",
         {"U+0061", "bad/1", "U+0062"}},
        {"overlong slash", "\xC0\xAF", {"bad/1", "bad/1"}},
        {"overlong three bytes", "\xE0\x80\xAF", {"bad/1", "bad/1", "bad/1"}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {"bad/1", "bad/1", "bad/1", "bad/1"}},
        {"surrogate", "\xED\xA0\x80", {"bad/1", "bad/1", "bad/1"}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {"bad/1", "bad/1", "bad/1", "bad/1"}},
        {"five-byte form", "\xF8\x88\x80\x80\x80", {"bad/1", "bad/1", "bad/1", "bad/1", "bad/1"}},
        {"invalid byte", "\xFF", {"bad/1"}},
        {"cut short at the end", "\xE4\xB8", {"bad/2"}},
        {"cut short before ASCII", "\xE4\xB8z", {"bad/2", "U+007A"}},
        {"cut short before a lead", "\xF0\x9F\x98\xE4\xB8\xAD", {"bad/3", "U+4E2D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readings(c.text), c.expected);
        const bool wellFormed = std::none_of(c.expected.begin(), c.expected.end(),
                                             [](const std::string& r) { return r[0] == 'b'; });
        EXPECT_EQ(utf8::isValid(c.text), wellFormed);
        // Refused whole, never repaired.
        EXPECT_EQ(utf8::toCodePoints(c.text).has_value(), wellFormed);
        EXPECT_EQ(utf8::toUtf16(c.text).has_value(), wellFormed);
        // A text field counts each malformed sequence as one unit.
        std::size_t units = 0;
        for (const std::string& r : c.expected)
            units += r[0] == 'U' && std::stoul(r.substr(2), nullptr, 16) >= 0x10000 ? 2 : 1;
        EXPECT_EQ(utf8::utf16Length(c.text), units);
    }
    EXPECT_EQ(utf8::toCodePoints("a\xC3\xA9\xF0\x9F\x98\x80"), std::u32string(U"a\u00E9\U0001F600"));
    EXPECT_EQ(utf8::toUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\xD83D\xDE00"));
    EXPECT_EQ(utf8::toUtf16(""), std::u16string());
    EXPECT_EQ(utf8::utf16Length("\xF0\x9F\x98\x80"
                                "a"),
              3u);
}

TEST(Utf8Codec, LoneSurrogatesFromUtf16AreReplacedDroppedOrKeptAsAsked) {
    using LS = utf8::LoneSurrogate;
    const struct {
        const char* name;
        std::u16string units;
        std::string replaced; // LoneSurrogate::Replace
        std::string legacy;   // LoneSurrogate::DropHighKeepLow
        std::string kept;     // LoneSurrogate::Keep
    } cases[] = {
        {"NUL kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3),
         std::string("a\0b", 3)},
        {"pair joined", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"high at the end", u"a\xD83D", "a\xEF\xBF\xBD", "a", "a\xED\xA0\xBD"},
        {"high before a letter",
         u"\xD83D"
         "A",
         "\xEF\xBF\xBD"
         "A",
         "A",
         "\xED\xA0\xBD"
         "A"},
        {"low alone", u"\xDE00", "\xEF\xBF\xBD", "\xED\xB8\x80", "\xED\xB8\x80"},
        {"high, then a pair", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80",
         "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"pair reversed", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB8\x80",
         "\xED\xB8\x80\xED\xA0\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(utf8::fromUtf16(c.units)), hex(c.replaced));
        EXPECT_EQ(hex(utf8::fromUtf16(c.units, LS::DropHighKeepLow)), hex(c.legacy));
        EXPECT_EQ(hex(utf8::fromUtf16(c.units, LS::Keep)), hex(c.kept));
    }
}

// A browser's TextDecoder: one U+FFFD per malformed sequence, or nothing at
// all when fatal; streaming leaves a cut-short last sequence for later.
TEST(Utf8Codec, ReplacingReadingGivesOneReplacementPerMalformedSequence) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string text;     // not fatal, not streaming
        bool fatalRefuses;       // fatal: refused whole
        std::size_t pending;     // streaming: bytes left for the next piece
        std::u16string streamed; // streaming: the text so far
    } cases[] = {
        {"ASCII", "abc", u"abc", false, 0, u"abc"},
        {"every length", "\x41\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"A\u00E9\u20AC\xD83D\xDE00", false, 0,
         u"A\u00E9\u20AC\xD83D\xDE00"},
        {"bad continuation", "a\xC3(", u"a\xFFFD(", true, 0, u"a\xFFFD("},
        {"overlong, then its continuation", "\xE0\x80\x80", u"\xFFFD\xFFFD\xFFFD", true, 0,
         u"\xFFFD\xFFFD\xFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD", true, 0, u"\xFFFD\xFFFD\xFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD", true, 0,
         u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"cut short inside", "\xF0\x9F\x98x", u"\xFFFDx", true, 0, u"\xFFFDx"},
        {"cut short at the end", "x\xF0\x9F\x98", u"x\xFFFD", true, 3, u"x"},
        {"lead alone at the end", "x\xE2", u"x\xFFFD", true, 1, u"x"},
        {"stray byte at the end", "x\x80", u"x\xFFFD", true, 0, u"x\xFFFD"},
        {"bad second byte at the end", "x\xE0\x80", u"x\xFFFD\xFFFD", true, 0, u"x\xFFFD\xFFFD"},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), false, 0,
         std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::decodeToUtf16(c.bytes, false), c.text);
        EXPECT_EQ(utf8::decodeToUtf16(c.bytes, true).has_value(), !c.fatalRefuses);
        std::size_t pending = 99;
        EXPECT_EQ(utf8::decodeToUtf16(c.bytes, false, &pending), c.streamed);
        EXPECT_EQ(pending, c.pending);
    }
}

// TextEncoder's encodeInto: whole characters only, as many as fit.
TEST(Utf8Codec, EncodingIntoABufferStopsBeforeACharacterThatDoesNotFit) {
    const std::u16string text = u"a\u00E9\xD83D\xDE00\xD800x";
    const struct {
        std::size_t capacity, read;
        std::string written;
    } cases[] = {
        {0, 0, ""},
        {2, 1, "a"},
        {3, 2, "a\xC3\xA9"},
        {6, 2, "a\xC3\xA9"},
        {7, 4, "a\xC3\xA9\xF0\x9F\x98\x80"},
        {10, 5, "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {20, 6, "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::string out(c.capacity, '\0');
        const auto done = utf8::encodeInto(text, out.data(), out.size());
        EXPECT_EQ(done.read, c.read);
        EXPECT_EQ(hex(out.substr(0, done.written)), hex(c.written));
    }
}

TEST(Utf8Codec, LooseReadingTakesAnyBytes) {
    const struct {
        unsigned char lead;
        int length;
    } lengths[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
                   {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 1}, {0xFF, 1}};
    for (const auto& l : lengths) {
        EXPECT_EQ(utf8::looseSequenceLength(l.lead), l.length) << std::hex << int(l.lead);
        EXPECT_EQ(utf8::isLooseLead(l.lead), l.length > 1) << std::hex << int(l.lead);
    }

    const struct {
        const char* name;
        std::string bytes;
        long end; // -1: read up to NUL
        char32_t cp;
        int consumed;
    } cases[] = {
        {"overlong taken as it says", "\xC0\xAF", -1, 0x2F, 2},
        {"surrogate taken as it says", "\xED\xA0\x80", -1, 0xD800, 3},
        {"stray continuation", "\x80", -1, utf8::kReplacement, 1},
        {"0xFE", "\xFE", -1, utf8::kReplacement, 1},
        {"stopped at NUL", "\xE4\xB8", -1, 0x4E2D >> 6, 2},
        {"stopped at the end given", "\xF0\x9F", 1, 0, 1},
        {"nothing at the end", "a", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int used = -1;
        const char* end = c.end < 0 ? nullptr : c.bytes.c_str() + c.end;
        const char32_t cp = utf8::decodeLoose(c.bytes.c_str(), end, &used);
        EXPECT_EQ(cp, c.cp);
        EXPECT_EQ(used, c.consumed);
    }
    EXPECT_EQ(utf8::decodeLoose(nullptr), 0u);
}
