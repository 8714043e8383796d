// Standard base64 with strict decoding, as the keychain and the SDK use it.
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace platform;

TEST(Base64, KnownVectorsBothWays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe\x80?", 5), "AP/+gD8="},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes) << text;
    }
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, DecodingIsStrict) {
    const char* const rejected[] = {
        "Zg",         // not a multiple of 4
        "Zg=",        // padding cut short
        "Zm\r\nZm9v", // line break
        "Zm9 ",       // blank
        "Zm9v-_==",   // URL-safe alphabet
        "Z===",       // padding too early in the group
        "Zg==Zg==",   // padding before the last group
        "Zm=v",       // data after padding
        "Zm9\x80",    // byte outside ASCII
    };
    for (const char* text : rejected)
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
    EXPECT_FALSE(base64Decode(std::string("Zm9\0", 4)).has_value()) << "NUL byte";
}
