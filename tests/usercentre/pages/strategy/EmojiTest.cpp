#include "platform/foundation/Utf8.h"
#include "platform/uikit/UITextField.h"
#include "usercentre/pages/strategy/DNStickerDataManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using platform::utf16Length;

namespace {

// UTF-8 of a code point sequence.
std::string u8(const std::u32string& cps) {
    return platform::utf8::fromCodePoints(cps);
}

// emojiText() refuses broken UTF-8, which lets it serve as the validity check.
bool validUtf8(const std::string& s) {
    return DNEmojiText::emojiText(s).has_value();
}

} // namespace

TEST(EmojiList, ThirtySevenEscapedSmileysInTheKeyboardsOrder) {
    const auto& m = DNStickerDataManager::sharedInstance();
    EXPECT_EQ(&m, &DNStickerDataManager::sharedInstance());
    ASSERT_EQ(m.dataSource().size(), 37u);
    ASSERT_EQ(m.allEmojis().size(), 37u);
    // U+1F620 less 0x10000 is 0xF620; its upper ten bits give D83D and its lower ten DE20.
    EXPECT_EQ(m.dataSource().front(), "\\uD83D\\uDE20");
    EXPECT_EQ(m.dataSource().back(), "\\uD83D\\uDE09");
    EXPECT_EQ(m.allEmojis().front().image, u8({0x1F620}));
    EXPECT_EQ(m.allEmojis()[10].image, u8({0x1F60D}));
    EXPECT_EQ(m.allEmojis().back().image, u8({0x1F609}));
    std::set<std::string> seen;
    for (const auto& e : m.allEmojis()) {
        // Two escapes of six characters, with upper-case hex digits; the smileys lie above U+FFFF
        // and take two units.
        EXPECT_EQ(e.text.size(), 12u) << e.text;
        EXPECT_EQ(e.text.find_first_of("abcdef"), std::string::npos) << e.text;
        EXPECT_EQ(utf16Length(e.image), 2u) << e.text;
        EXPECT_EQ(DNEmojiText::emojiText(e.image), e.text);
        EXPECT_TRUE(seen.insert(e.image).second) << e.text;
    }
}

TEST(EmojiText, EscapesAreReadStrictlyAndBrokenOnesRefused) {
    // Reading accepts hex digits in either case. An escaped backslash yields one backslash, and
    // the u0041 behind it stays plain text. One bad escape refuses the whole input instead of
    // giving a part.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\\uD83D\\uDE20", u8({0x1F620})},
        {"\\ud83d\\ude20", u8({0x1F620})},
        {"a\\u0041\\u4E2D", "aA" + u8({0x4E2D})},
        {"\\\\u0041", "\\u0041"},
        {"", ""},
        {"\\uD83D", std::nullopt},         // a lone high surrogate
        {"\\uDE20", std::nullopt},         // a lone low surrogate
        {"\\uD83Dx\\uDE20", std::nullopt}, // a pair broken by a letter
        {"\\uD83D\\uD83D", std::nullopt},  // two highs
        {"\\uD83", std::nullopt},          // cut short
        {"\\uZZZZ", std::nullopt},         // no hex digits
        {"\\x41", std::nullopt},           // no such escape
        {"trailing\\", std::nullopt},
        {u8({0x4E2D}), std::nullopt}, // escaped text is ASCII only
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(DNEmojiText::emojiImage(in), want) << in;

    // The backslash in the middle must itself be escaped, or the way back would read it as the
    // start of an escape.
    const std::string mixed = "x" + u8({0x1F1E8, 0x1F1F3, 0x4E2D, '\\', 0x1F44D, 0x1F3FD});
    auto escaped = DNEmojiText::emojiText(mixed);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(DNEmojiText::emojiImage(*escaped), mixed);
    // In turn: a byte UTF-8 never uses, an overlong slash, a surrogate coded as three bytes and a
    // four-byte sequence cut short.
    for (const std::string bad : {std::string("\xFF"), std::string("\xC0\xAF"), std::string("\xED\xA0\xBD"),
                                  std::string("\xF0\x9F\x98")})
        EXPECT_FALSE(DNEmojiText::emojiText(bad)) << "invalid UTF-8 is refused";
}

TEST(EmojiText, DeleteTakesAWholeEmojiEndingAtTheCaretAndElseOneCharacter) {
    const std::string flag = u8({0x1F1E8, 0x1F1F3});
    const std::string toned = u8({0x1F44D, 0x1F3FD});
    const std::string tonedBmp = u8({0x270B, 0x1F3FB});
    const std::string sunVs = u8({0x2600, 0xFE0F});
    const std::string heartVs = u8({0x2764, 0xFE0F});
    const std::string listed = u8({0x1F620});
    const std::string family = u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    const std::string rare = u8({0x20000});
    struct Case {
        std::string before;
        std::size_t removed;
    };
    // Units add up per code point: the flag is 2 + 2, the family 2 + 1 + 2 + 1 + 2 = 8. Outside
    // emoji one code point goes, so "e" with a combining accent loses only the accent.
    const Case cases[] = {
        {flag, 4},   {toned, 4}, {tonedBmp, 3},     {sunVs, 2}, {heartVs, 2},           {listed, 2},
        {family, 8}, {"a", 1},   {u8({0x4E2D}), 1}, {rare, 2},  {"e" + u8({0x301}), 1},
    };
    for (const auto& c : cases) {
        // The x in front shows that the range does not reach past the character under test.
        const std::string text = "x" + c.before;
        const auto r = DNEmojiText::deleteRangeBefore(text, utf16Length(text));
        EXPECT_EQ(r.length, c.removed) << c.before;
        EXPECT_EQ(r.location + r.length, utf16Length(text)) << c.before;
    }
    EXPECT_EQ(DNEmojiText::deleteRangeBefore("abc", 0).length, 0u);
    EXPECT_EQ(DNEmojiText::deleteRangeBefore("", 3).length, 0u);
    // The caret in the middle of an emoji: the emoji before it goes whole, the
    // one after stays.
    const std::string two = listed + flag;
    auto r = DNEmojiText::deleteRangeBefore(two, 2);
    EXPECT_EQ(r.location, 0u);
    EXPECT_EQ(r.length, 2u);
    // Between the halves of a pair: both halves go, never one.
    r = DNEmojiText::deleteRangeBefore(listed, 1);
    EXPECT_EQ(r.location, 0u);
    EXPECT_EQ(r.length, 2u);
    // A caret past the end counts from the end.
    EXPECT_EQ(DNEmojiText::deleteRangeBefore(flag, 99).length, 4u);
}

TEST(EmojiText, DeletingOneByOneLeavesWholeCharactersEveryStep) {
    std::string text = "评论" + u8({0x1F1EF, 0x1F1F5, 0x1F44B, 0x1F3FF, 'a', 0x2764, 0xFE0F, 0x1F468, 0x200D,
                                    0x1F4BB, 0x1F620, 0x20000});
    std::vector<std::size_t> removed;
    while (!text.empty()) {
        const auto r = DNEmojiText::deleteRangeBefore(text, utf16Length(text));
        // An empty range would leave the text as it is and the loop would not end.
        ASSERT_GT(r.length, 0u);
        text = platform::replaceUtf16Range(text, {r.location, r.length}, "");
        ASSERT_TRUE(validUtf8(text));
        removed.push_back(r.length);
    }
    // From the end: U+20000 takes 2, the smiley 2, the joined emoji 5, the heart 2, the letter 1,
    // the toned hand 4, the flag 4 and the two Chinese characters 1 each.
    EXPECT_EQ(removed, (std::vector<std::size_t>{2, 2, 5, 2, 1, 4, 4, 1, 1}));
}
