/*
 * Checks MD5 digests against known answers, and DES encryption and decryption against a published
 * vector and against each other. Round trips with altered keys show how a key is fitted to eight
 * bytes, and malformed ciphertext has to give an empty result.
 */
#include "usercentre/core/base/DNCrypto.h"
#include "usercentre/core/base/DNSettings.h"

#include <gtest/gtest.h>

namespace {
// Turns two digits at a time into one byte; an odd last digit is dropped.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}
} // namespace

TEST(Crypto, MD5KnownAnswers) {
    EXPECT_EQ(DNMD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(DNMD5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Crypto, DESDecryptsTheClassicVectorWithPadding) {
    // FIPS example: key 133457799BBCDFF1, block 0123456789ABCDEF -> 85E813540F0AB405;
    // the second block is the encrypted PKCS#7 padding.
    const std::string key = unhex("133457799BBCDFF1");
    const std::string plain = unhex("0123456789ABCDEF");
    auto cipher = DNDES128EncryptData(plain, key);
    ASSERT_TRUE(cipher.has_value());
    ASSERT_EQ(cipher->size(), 16u);
    EXPECT_EQ(cipher->substr(0, 8), unhex("85E813540F0AB405"));
    EXPECT_EQ(DNDES128DecryptData(*cipher, key), plain);
}

TEST(Crypto, DESUsesTheFirstEightKeyBytesAndFailsCleanly) {
    const std::string key = DNSettings::kDefaultDesKey; // "plomarith": 9 characters, 8 used
    auto cipher = DNDES128EncryptData("channel config", key);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(DNDES128DecryptData(*cipher, "plomarit"), "channel config");
    // A wrong key may fail the padding check or yield garbage, so either outcome passes.
    EXPECT_FALSE(DNDES128DecryptData(*cipher, "otherkey").value_or("") == "channel config");
    EXPECT_FALSE(DNDES128DecryptData("", key));
    // Seven bytes are not a whole 8-byte block.
    EXPECT_FALSE(DNDES128DecryptData("1234567", key));
    // Short keys are zero-filled.
    auto shortKey = DNDES128EncryptData("x", "ab");
    // The explicit length keeps the zero bytes, which a plain C string would cut off.
    EXPECT_EQ(DNDES128DecryptData(*shortKey, std::string("ab\0\0\0\0\0\0", 8)), "x");
}
