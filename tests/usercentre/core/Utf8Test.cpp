// Strict UTF-8 decoding shared by the wire codec and the text utilities.
#include "usercentre/core/base/DNUtf8.h"

#include <gtest/gtest.h>

TEST(Utf8, WellFormedTextDecodesToCodePointsAndUnits) {
    const std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"; // a é 中 😀
    EXPECT_EQ(DNUtf32FromUtf8(text), std::u32string(U"a\u00e9\u4e2d\U0001F600"));
    // U+1F600 needs two units: less 0x10000 it is 0xF600, whose high ten bits 0x3D and low ten
    // bits 0x200 give D83D and DE00.
    EXPECT_EQ(DNUtf16FromUtf8(text), std::u16string(u"a\u00e9\u4e2d\xd83d\xde00"));
    EXPECT_TRUE(DNIsUtf8(text));
    EXPECT_EQ(DNUtf16FromUtf8(""), std::u16string());
    EXPECT_EQ(DNUtf32FromUtf8("\xf4\x8f\xbf\xbf"), std::u32string(U"\U0010FFFF"));
}

TEST(Utf8, MalformedTextIsRefusedWhole) {
    // C0 AF would decode to 0x2F, a slash spelt in two bytes instead of one. ED A0 80 would give
    // U+D800, and F4 90 80 80 U+110000, one past the last code point.
    const std::pair<const char*, std::string> cases[] = {
        {"stray continuation", "a\x80"},
        {"cut short", "\xe4\xb8"},
        {"cut short before ASCII", "\xe4\xb8z"},
        {"overlong slash", "\xc0\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"five-byte lead", "\xf8\x88\x80\x80\x80"},
        {"invalid byte", "\xff"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(DNIsUtf8(text)) << name;
        // No well-formed beginning is handed back, not even the "a" before a stray byte.
        EXPECT_FALSE(DNUtf32FromUtf8(text).has_value()) << name;
        EXPECT_FALSE(DNUtf16FromUtf8(text).has_value()) << name;
    }
}
