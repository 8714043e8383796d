// Garbage in, no crash out: random and hostile inputs for the parsers that
// take text from the network or from game scripts.
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/StringUtil.h"
#include "engine/runtime/base/Url.h"
#include "engine/runtime/base/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using nimbo::Base64;
using nimbo::Url;
using nimbo::Utf8;

namespace {

std::string randomText(std::mt19937& rng, size_t maxLen, bool urlish) {
    static const char kUrlChars[] = "abcXYZ019:/?#@.-+_%& \t\n[]~";
    std::string s(rng() % (maxLen + 1), '\0');
    for (auto& c : s)
        c = urlish && (rng() % 4) ? kUrlChars[rng() % (sizeof kUrlChars - 1)] : static_cast<char>(rng());
    return s;
}

void checkUrlInvariants(const Url& u, const std::string& in) {
    if (!u.isValid()) {
        EXPECT_EQ(u.toString(), "");
        return;
    }
    std::string text = u.toString();
    ASSERT_FALSE(text.empty()) << in;
    // The canonical text is a fixed point of parsing.
    Url again(text.c_str());
    ASSERT_TRUE(again.isValid()) << in;
    EXPECT_EQ(again.toString(), text) << in;
    for (const char* c = u.scheme(); *c; ++c)
        ASSERT_FALSE(*c >= 'A' && *c <= 'Z') << in;
    if (u.path()) {
        std::string p = std::string("/") + u.path() + "/";
        EXPECT_EQ(p.find("/../"), std::string::npos) << in;
        EXPECT_EQ(p.find("/./"), std::string::npos) << in;
    }
    (void)u.toCachePath();
}

TEST(RobustnessTest, UrlParserAndResolver) {
    const char* hostile[] = {
        "",
        ":",
        "::",
        "a:",
        "a://",
        "a:////",
        "a:?#",
        "a:#?",
        "http://@",
        "http://@@@/",
        "http://h/..",
        "http://h/../../..",
        "http://h/./././.",
        "http:\\\\h\\x",
        "http://h/%00",
        "http://[::1]:80/x",
        "javascript:alert(1)",
        "http://h/\xFF\xFE",
        "\x01\x02:x",
        "http://h/a?\xC0#\x80",
        "http://"
        "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh/x",
    };
    for (const char* in : hostile) {
        checkUrlInvariants(Url(in), in);
        for (const char* ref : {"", "#", "?", "/", "//", "..", "../..", "a:b", ":", "\xFF"})
            checkUrlInvariants(Url(in, ref), in);
    }

    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        std::string a = randomText(rng, 40, true);
        std::string b = randomText(rng, 40, true);
        checkUrlInvariants(Url(a.c_str()), a);
        checkUrlInvariants(Url(a.c_str(), b.c_str()), a + " | " + b);
        checkUrlInvariants(Url(("http://h/" + a).c_str(), b.c_str()), a + " | " + b);
    }
}

TEST(RobustnessTest, Base64DecoderAndUtf8) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string s = randomText(rng, 64, false);
        auto bytes = Base64::decode(s);
        // Never more than 3 bytes per 4 characters of the input.
        ASSERT_LE(bytes.size(), (s.size() + 3) / 4 * 3);
        // Decoding what we encode gives it back.
        ASSERT_EQ(Base64::decode(Base64::encode(bytes.data(), bytes.size())), bytes);
        // Tight buffers fail cleanly, never overflow.
        std::vector<uint8_t> small(bytes.size() / 2);
        long n = Base64::decodeTo(s.data(), s.size(), small.data(), small.size());
        ASSERT_TRUE(n == -1 || size_t(n) <= small.size());

        std::u16string units = Utf8::toUtf16(s.data(), long(s.size()));
        std::string back = Utf8::fromUtf16(units.data(), long(units.size()));
        // Whatever came in, what goes out is well-formed UTF-8 that converts
        // back to the same units.
        ASSERT_EQ(Utf8::toUtf16(back), units);
        ASSERT_LE(Utf8::length(s.data(), long(s.size())), s.size());
        (void)nimbo::StringUtil::truncateComposed(units, rng() % 70);
    }
}

} // namespace
