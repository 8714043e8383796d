/*
 * Checks the byte and text converters against exact expected output: Base64, MD5, UTF-8 and
 * UTF-16, charset conversion, and the string and path helpers. The tests are independent of one
 * another, and many loop over a local table whose failure message names the row. Malformed, cut
 * and null input gets as much attention as good input, because the converters differ in whether
 * they skip, replace, drop or refuse it.
 */
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/MD5.h"
#include "engine/runtime/base/StringUtil.h"
#include "engine/runtime/base/Utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

using nimbo::Base64;
using nimbo::MD5;
using nimbo::StringUtil;
using nimbo::Utf8;

namespace {

// Makes a string of decoded bytes, so they compare with literals by length and content, NUL bytes
// included.
std::string bytesOf(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

TEST(Base64Test, EncodeKnownValues) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},       {"M", "TQ=="},   {"Ma", "TWE="},       {"Man", "TWFu"},       {"f", "Zg=="},
        {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.in, std::strlen(c.in)), c.out) << c.in;
        EXPECT_EQ(bytesOf(Base64::decode(c.out)), c.in) << c.out;
    }
    const uint8_t high[] = {0xFF, 0xFE, 0xFB};
    // The bits regroup into the six-bit values 63, 63, 59 and 59, which the standard alphabet
    // writes as "//77". Bytes above 0x7F must therefore be taken as unsigned.
    EXPECT_EQ(Base64::encode(high, 3), "//77");
}

// Characters outside the alphabet, '=' among them, are skipped, and the letters left are taken in
// fours. A last group of three letters gives two bytes, one of two gives one byte, and a single
// letter gives none. So "TQ==TQ==" is read as TQTQ, which is the bytes 4D 04 D0 and not "M" twice.
TEST(Base64Test, DecodeSkipsOutsideCharactersAndShortGroups) {
    const struct {
        // A std::string with its own length, since one input and one output hold or may hold bytes
        // that a C string would end at.
        std::string in;
        std::string out;
    } cases[] = {
        {"TW E=\n", "Ma"},
        {"TQ", "M"},
        {"T", ""},
        {"TQ==TQ==", std::string("\x4d\x04\xd0", 3)}, // four letters, one group
        {"=T=W=F=u=", "Man"},
        {"\r\nTW\tFu\r\n", "Man"},
        {"-_TWFu", "Man"}, // URL-safe characters are not in the alphabet
        {"", ""},
        {"====", ""},
        {"!!@@##", ""},
        {std::string("TW\0Fu", 5), "Man"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(Base64::decode(c.in)), c.out) << '"' << c.in << '"';
}

TEST(Base64Test, BufferSizesAreChecked) {
    char out[8];
    // The output needs room for a terminating NUL too: "Man" encodes to 4 characters, so 4 bytes
    // are refused and 5 are enough. The result counts the characters without the NUL.
    EXPECT_EQ(Base64::encodeTo("Man", 3, out, 4), -1);
    EXPECT_EQ(Base64::encodeTo("Man", 3, out, 5), 4);
    EXPECT_STREQ(out, "TWFu");
    EXPECT_EQ(Base64::encodeTo("M", 1, out, 4), -1);
    // The marker shows that empty input still writes the NUL when there is room for it.
    out[0] = 'x';
    EXPECT_EQ(Base64::encodeTo("", 0, out, 1), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(Base64::encodeTo("", 0, nullptr, 0), 0);

    uint8_t bytes[3];
    EXPECT_EQ(Base64::decodeTo("TWFu", 4, bytes, 2), -1);
    // Decoding adds no NUL, so three bytes fit a buffer of exactly three.
    EXPECT_EQ(Base64::decodeTo("TWFu", 4, bytes, 3), 3);
    EXPECT_EQ(Base64::decodeTo("TWE", 3, bytes, 2), 2);
    // Six letters decode to 3 + 1 = 4 bytes, one more than the buffer holds.
    EXPECT_EQ(Base64::decodeTo("TWFuTQ", 6, bytes, 3), -1);
}

TEST(Base64Test, RandomRoundTrips) {
    // The fixed seed gives the same data on each run, so a failing length can be reproduced.
    std::mt19937 rng(1234);
    for (size_t len = 0; len < 300; ++len) {
        std::string data(len, '\0');
        for (auto& c : data)
            c = static_cast<char>(rng());
        std::string enc = Base64::encode(data);
        // Padding rounds the size up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
        ASSERT_EQ(enc.size(), (len + 2) / 3 * 4);
        ASSERT_EQ(bytesOf(Base64::decode(enc)), data) << len;
    }
}

TEST(MD5Test, Rfc1321Vectors) {
    const struct {
        const char* in;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The lengths matter as well as the text. MD5 works on 64-byte blocks and appends at least 9
    // bytes of padding and length, so the 62-character message spills into a second block, and the
    // 80-character one has more than a full block of data.
    for (const auto& c : cases) {
        // 32 hex digits and the NUL.
        char hex[33];
        MD5::hex(hex, c.in, std::strlen(c.in));
        EXPECT_STREQ(hex, c.hex) << c.in;
        EXPECT_EQ(MD5::hex(std::string_view(c.in)), c.hex);
    }
    uint8_t d[16];
    MD5::digest(d, "abc", 3);
    // The raw digest keeps the order of the hex text: 90 is the first pair for "abc" and 72 the
    // last.
    EXPECT_EQ(d[0], 0x90);
    EXPECT_EQ(d[15], 0x72);
}

TEST(Utf8Test, DecodeEncodeAndLengths) {
    EXPECT_EQ(Utf8::decode("A"), 0x41u);
    EXPECT_EQ(Utf8::decode("\xC3\xA9"), 0xE9u);
    EXPECT_EQ(Utf8::decode("\xE4\xB8\xAD"), 0x4E2Du);
    EXPECT_EQ(Utf8::decode("\xF0\x9F\x98\x80"), 0x1F600u);
    // Stray bytes are no character: U+FFFD, not NUL or a control code.
    EXPECT_EQ(Utf8::decode("\x80"), 0xFFFDu);
    EXPECT_EQ(Utf8::decode("\xBF"), 0xFFFDu);
    EXPECT_EQ(Utf8::decode("\xFF"), 0xFFFDu);
    int used = 0;
    // The lead byte E4 gives 4 and the one continuation byte gives 0x38, so the partial value is 4
    // << 6 | 0x38 = 0x138. That is U+4E2D without its last six bits, and it is returned as it
    // stands, so callers must look at the used count to notice the cut.
    EXPECT_EQ(Utf8::decode("\xE4\xB8", nullptr, &used), 0x4E2Du >> 6);
    EXPECT_EQ(used, 2); // stopped early at the NUL
    const char cut[] = "\xF0\x9F";
    Utf8::decode(cut, cut + 1, &used);
    EXPECT_EQ(used, 1); // stopped at the end given

    // The rows sit at the edges of the encoded lengths: 0x7FF is the last two-byte value and 0x800
    // the first of three. The five- and six-byte forms lie past Unicode, but encode and decode
    // still handle them.
    const struct {
        uint32_t cp;
        int n;
        const char* bytes;
    } enc[] = {
        {0x41, 1, "A"},
        {0x7FF, 2, "\xDF\xBF"},
        {0x800, 3, "\xE0\xA0\x80"},
        {0x1F600, 4, "\xF0\x9F\x98\x80"},
        {0x200000, 5, "\xF8\x88\x80\x80\x80"},
        {0x4000000, 6, "\xFC\x84\x80\x80\x80\x80"},
    };
    for (const auto& e : enc) {
        char out[6];
        // A null output asks for the length alone, which lets a caller size its buffer first.
        EXPECT_EQ(Utf8::encode(e.cp, nullptr), e.n);
        ASSERT_EQ(Utf8::encode(e.cp, out), e.n);
        // encode's result is taken by its count, because out has no room for a NUL after six
        // bytes.
        EXPECT_EQ(std::string(out, size_t(e.n)), e.bytes) << std::hex << e.cp;
        EXPECT_EQ(Utf8::decode(e.bytes), e.cp);
    }

    // Counts code points and not bytes: 1 + 2 + 3 bytes make three characters.
    EXPECT_EQ(Utf8::length("a\xC3\xA9\xE4\xB8\xAD"), 3u);
    EXPECT_EQ(Utf8::length("a\xE4\xB8\xAD", 3), 1u); // last sequence does not fit
    // Unlike the case above, where the limit cuts the sequence and it is left out, a sequence cut
    // by the NUL still counts as one.
    EXPECT_EQ(Utf8::length("a\xE4\xB8"), 2u);        // NUL inside a sequence ends the text
    EXPECT_EQ(Utf8::length(nullptr), 0u);
}

TEST(Utf8Test, Utf16Conversions) {
    // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, make D83D, and its lower ten, 0x200,
    // make DE00.
    EXPECT_EQ(Utf8::toUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
    EXPECT_EQ(Utf8::toUtf16("a\xC3\xA9"), std::u16string(u"a\u00E9"));
    // Stray bytes become U+FFFD; encoded surrogates and code points past
    // U+10FFFF are dropped; a cut sequence ends the text.
    EXPECT_EQ(Utf8::toUtf16("a\x80"
                            "b"),
              std::u16string(u"a\uFFFDb"));
    EXPECT_EQ(Utf8::toUtf16("a\xED\xA0\x80"
                            "b"),
              std::u16string(u"ab"));
    EXPECT_EQ(Utf8::toUtf16("a\xF8\x88\x80\x80\x80"
                            "b"),
              std::u16string(u"ab"));
    EXPECT_EQ(Utf8::toUtf16("ab\xE4\xB8", 4), std::u16string(u"ab"));
    // The std::string overload goes by the string's size, so a NUL inside the text is converted
    // and does not end it.
    EXPECT_EQ(Utf8::toUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(Utf8::toUtf16(nullptr), std::u16string());

    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(StringUtil::fromUtf16(pair), "\xF0\x9F\x98\x80");
    // A high surrogate without its partner is dropped, and the unit after it is still converted.
    const char16_t lone[] = {0xD83D, 0x0041, 0};
    EXPECT_EQ(StringUtil::fromUtf16(lone), "A");
    // This array has no terminator, so its length must be passed.
    const char16_t trailing[] = {0x41, 0xD83D};
    EXPECT_EQ(StringUtil::fromUtf16(trailing, 2), "A");
    // A lone low surrogate, unlike a lone high one, is kept as a three-byte sequence.
    const char16_t lowAlone[] = {0xDE00, 0};
    EXPECT_EQ(StringUtil::fromUtf16(lowAlone), "\xED\xB8\x80");
    EXPECT_EQ(StringUtil::fromUtf16(nullptr), "");

    // Mixes characters of one to four bytes, so the round trip passes through each length and a
    // surrogate pair.
    std::string text = "h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80!";
    EXPECT_EQ(Utf8::fromUtf16(Utf8::toUtf16(text).c_str()), text);

    // The way back of a text whose lone surrogates were kept gives them back.
    EXPECT_EQ(Utf8::toUtf16KeepingSurrogates("a\xED\xA0\x80"
                                             "b\xED\xB8\x80\xF0\x9F\x98\x80"),
              std::u16string(u"a\xD800"
                             u"b\xDE00\xD83D\xDE00"));
}

TEST(StringUtilTest, ConvertToUtf8ByCharset) {
    size_t len = 0;
    // The C form returns a malloc block that the caller must free, and sets len to the size
    // without the NUL. Four Latin-1 bytes become five, as E9 takes two in UTF-8.
    char* out = StringUtil::convertToUtf8("caf\xE9", 4, &len, "ISO-8859-1");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    EXPECT_EQ(len, 5u);
    std::free(out);

    auto gbk = StringUtil::convertToUtf8(std::string_view("\xD6\xD0\xCE\xC4"), "GBK");
    ASSERT_TRUE(gbk);
    EXPECT_EQ(*gbk, "\xE4\xB8\xAD\xE6\x96\x87");
    auto sjis = StringUtil::convertToUtf8(std::string_view("\x82\xA0"), "Shift_JIS");
    ASSERT_TRUE(sjis);
    EXPECT_EQ(*sjis, "\xE3\x81\x82");
    auto utf8 = StringUtil::convertToUtf8(std::string_view("ok"), "utf-8");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, "ok");

    // The strict conversion gives no partial text: an unknown charset, a bad byte or a cut
    // sequence all yield an empty optional. The //IGNORE suffix, which iconv reads as leave to
    // skip bad input, does not loosen this.
    EXPECT_FALSE(StringUtil::convertToUtf8(std::string_view("x"), "no-such-charset"));
    EXPECT_FALSE(StringUtil::convertToUtf8(std::string_view("a\xFF"), "UTF-8"));
    EXPECT_FALSE(StringUtil::convertToUtf8(std::string_view("\xD6"), "GBK")); // cut sequence
    EXPECT_FALSE(StringUtil::convertToUtf8(std::string_view("a\xFF"), "UTF-8//IGNORE"));
    EXPECT_EQ(StringUtil::convertToUtf8(nullptr, 0, &len, "UTF-8"), nullptr);
    EXPECT_EQ(StringUtil::convertToUtf8("x", 1, &len, nullptr), nullptr);
    // The failed calls set len to 0, in place of the 5 left from the first conversion.
    EXPECT_EQ(len, 0u);
}

// Decoding as a browser does: each bad sequence becomes one U+FFFD and the
// text after it decodes in step.
TEST(StringUtilTest, DecodeReplacesOnlyTheBadSequences) {
    // bad is U+FFFD in UTF-8. In GBK the pair A1 FF is consumed whole, so CE C4 after it still
    // lines up. After the lead 81 the byte 7F is ASCII, so 81 alone is replaced and 7F is decoded
    // again as itself.
    const std::string bad = "\xEF\xBF\xBD", zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";
    const struct {
        const char* charset;
        std::string bytes, expected;
    } cases[] = {
        {"GBK", "\xD6\xD0\xCE\xC4", zhong + wen},
        {"GBK", "\xD6\xD0\xA1\xFF\xCE\xC4", zhong + bad + wen}, // a bad pair is one character
        {"GBK",
         "\xD6\xD0\x81\x7F"
         "a",
         zhong + bad +
             "\x7F"
             "a"}, // an ASCII trail stands for itself
        {"GBK", "\xFF\xD6\xD0", bad + zhong},
        {"GBK", "a\xD6", "a" + bad}, // cut at the end
        {"gb18030", "\xD6\xD0\xA1\xFF\xCE\xC4", zhong + bad + wen},
        {"UTF-8",
         "a\xFF"
         "b",
         "a" + bad + "b"},
        {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
    };
    for (const auto& c : cases) {
        auto got = StringUtil::decodeToUtf8(c.bytes, c.charset);
        ASSERT_TRUE(got) << c.charset;
        EXPECT_EQ(*got, c.expected) << c.charset << " " << c.bytes;
    }
    // Bad bytes are replaced, but a charset name that is not accepted still gives no result.
    EXPECT_FALSE(StringUtil::decodeToUtf8("x", "no-such-charset"));
    EXPECT_FALSE(StringUtil::decodeToUtf8("x", "UTF-8//IGNORE"));
}

// The limit counts UTF-16 units, and a cut that would split a visible character drops all of it.
// With a limit of 3, e and two marks after "a" would lose the second mark, so just "a" is left; e
// with one mark ends exactly at 3 and stays.
TEST(StringUtilTest, TruncateComposedKeepsSequencesWhole) {
    const struct {
        std::u16string text;
        size_t max;
        std::u16string out;
    } cases[] = {
        {u"hello", 5, u"hello"},
        {u"hello", 3, u"hel"},
        {u"hello", 0, u""},
        {u"ab\xD83D\xDE00", 3, u"ab"}, // inside a surrogate pair
        {u"ab\xD83D\xDE00"
         u"c",
         4, u"ab\xD83D\xDE00"},
        {u"ae\u0301\u0302x", 3, u"a"}, // e + two combining marks
        {u"ae\u0301x", 3, u"ae\u0301"},
        {u"a\u2764\uFE0F", 2, u"a"}, // variation selector
        // man + ZWJ + woman: cut anywhere inside keeps none of it
        {u"x\xD83D\xDC68\u200D\xD83D\xDC69", 4, u"x"},
        {u"x\xD83D\xDC68\u200D\xD83D\xDC69", 5, u"x"},
        {u"\u0301\u0301", 1, u""}, // marks with no base
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::truncateComposed(c.text, c.max), c.out) << c.max;
    // For UTF-8 input the limit is not in code points either: the emoji would be the third one and
    // would fit.
    EXPECT_EQ(StringUtil::truncateComposed(std::string("ab\xF0\x9F\x98\x80"), 3), "ab");
    EXPECT_EQ(StringUtil::truncateComposed(std::string("abc"), 5), "abc");
}

TEST(StringUtilTest, StringAndPathHelpers) {
    EXPECT_TRUE(StringUtil::startsWith("user://a", "user://"));
    EXPECT_FALSE(StringUtil::startsWith("use", "user"));
    EXPECT_TRUE(StringUtil::startsWith("x", ""));
    for (const char* yes : {"http://a", "https://a", "HTTPS://A", "HtTp://"})
        EXPECT_TRUE(StringUtil::isHttpUrl(yes)) << yes;
    // The scheme is matched without regard to case, but "://" must follow in full and nothing, not
    // even a space, may come before it.
    for (const char* no : {"ftp://a", "http:/a", "https:", "", "file:///x", " http://a"})
        EXPECT_FALSE(StringUtil::isHttpUrl(no)) << no;

    const char* p = "a/b.c/d";
    // The result points into the input. The dot belongs to a directory here, so it is the
    // terminator at offset 7, an empty string and not null.
    EXPECT_EQ(StringUtil::fileExtension(p), p + 7);
    EXPECT_STREQ(StringUtil::fileExtension("a/b.png"), ".png");
    EXPECT_STREQ(StringUtil::fileExtension("x.tar.gz"), ".gz");
    EXPECT_STREQ(StringUtil::fileExtension("noext"), "");
    // A path without a slash has an empty file name, not the whole text. directoryOf keeps the
    // final slash, so for "a/b/c.js" the two parts join to the original path.
    EXPECT_EQ(StringUtil::fileName("plain"), "");
    EXPECT_EQ(StringUtil::fileName("a/b/c.js"), "c.js");
    EXPECT_EQ(StringUtil::fileName("a/"), "");
    EXPECT_EQ(StringUtil::directoryOf("a/b/c.js"), "a/b/");
    EXPECT_EQ(StringUtil::directoryOf("c.js"), "");
}

TEST(StringUtilTest, JsonToStringIsCompact) {
    rapidjson::Document d;
    d.Parse(R"( { "functionName" : "a\"b", "value" : [1, 2.5, true, null, "\u4e2d"] } )");
    // Stops here on a parse error, since the document then has no value worth writing out.
    ASSERT_FALSE(d.HasParseError());
    EXPECT_EQ(StringUtil::jsonToString(d),
              "{\"functionName\":\"a\\\"b\",\"value\":[1,2.5,true,null,\"\xE4\xB8\xAD\"]}");
}

} // namespace
