// The SDK's text utilities.
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/net/DNSignedURL.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/uctest/Fixture.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>

using uctest::UserCentreTest;

// A point needs digits on both sides, so ".5" and "5." fail. Signs, commas and leading spaces are
// refused too, so the caller gets no trimming here.
TEST(URLEncode, MoneyAmounts) {
    // Money: digits with at most two decimal places.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"12.50", true}, {"0", true},   {"6", true},      {"0.5", true}, {"1.2.3", false}, {"", false},
        {"1,5", false},  {"-3", false}, {"1.234", false}, {".5", false}, {"5.", false},    {" 5", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(URLEncode::isNumber(text), expected) << text;
}

// A scheme starts with a letter and goes on with letters, digits, plus, minus or point; the
// underscore is refused.
TEST(URLEncode, URLsNeedAWellFormedScheme) {
    // Nothing has to follow "://", but a space after it is refused. '[' lies between 'Z' and 'a'
    // in ASCII, so a letter range written as A-z would wrongly let "[://x" through.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a://", true},       {"https://host/p?q=1", true}, {"web+pay.v2-x://x", true}, {"my_app://x", false},
        {"1http://x", false}, {"http:/x", false},           {"http:// x", false},       {"://x", false},
        {"[://x", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(URLEncode::isURL(text), expected) << text;
}

TEST(URLEncode, ValidationPatterns) {
    // Eleven-digit mobile numbers pass, and so do landline numbers whose area code starts with 0
    // and has three or four digits.
    for (const char* phone : {"13812345678", "15012345678", "18912345678", "01012345678", "075512345678"})
        EXPECT_TRUE(URLEncode::isTelephone(phone)) << phone;
    // One digit short, a wrong second digit, a wrong first digit, and no text.
    for (const char* phone : {"1381234567", "12012345678", "23812345678", ""})
        EXPECT_FALSE(URLEncode::isTelephone(phone)) << phone;

    // Case does not matter, a quoted local part may hold an @ of its own, and a bracketed IPv4
    // address may replace the domain.
    for (const char* mail : {"a@b.cn", "First.Last@Example.COM", "x+tag@sub.domain.org", "u@[192.168.0.1]",
                             "\"quoted@name\"@host.com"})
        EXPECT_TRUE(URLEncode::isEmail(mail)) << mail;
    // The bracketed address has its numbers checked, so 300 is out of range. Quoting does not make
    // a space acceptable.
    for (const char* mail :
         {"plain", "a@", "@b.cn", "a@b", "a@[300.1.1.1]", "a b@c.cn", "\"two words\"@c.cn"})
        EXPECT_FALSE(URLEncode::isEmail(mail)) << mail;

    // The result reads opposite to the name: true means the password mixes letters and digits and
    // is accepted. A caller that treats true as a refusal would turn good passwords away.
    EXPECT_TRUE(URLEncode::isWeakPswd("abc123"));
    EXPECT_FALSE(URLEncode::isWeakPswd("abcdef"));
    EXPECT_FALSE(URLEncode::isWeakPswd("123456"));
    // Twenty letters and one digit make 21 characters, which is too long although the mix is
    // right.
    EXPECT_FALSE(URLEncode::isWeakPswd(std::string(20, 'a') + "1"));
    EXPECT_TRUE(URLEncode::isWeakPswd("密码密码a1")) << "characters, not bytes, are counted";
}

TEST(URLEncode, TextHelpers) {
    EXPECT_EQ(URLEncode::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    const unsigned char bytes[] = {0x00, 0x0f, 0xab};
    EXPECT_EQ(URLEncode::stringFromBytes(bytes, 3), "000fab");
    // The Chinese character becomes two bytes, where UTF-8 would give three. A space becomes %20
    // and not a plus, and the tilde is escaped while minus, underscore and point stay.
    EXPECT_EQ(URLEncode::URLEncodedString("中 a-b_c.d/e~"), "%D6%D0%20a-b_c.d%2Fe%7E") << "GB 18030 bytes";
    // A lone 0xFF is not valid UTF-8, so there is no text to convert and no value comes back.
    EXPECT_FALSE(URLEncode::URLEncodedString("\xff"));
    EXPECT_TRUE(URLEncode::isEmptyOrWhitespace(std::nullopt));
    EXPECT_TRUE(URLEncode::isEmptyOrWhitespace(" \t\n"));
    EXPECT_FALSE(URLEncode::isEmptyOrWhitespace(" a "));
    // The newline is not trimmed by this one, and it shields the space in front of it, so both
    // stay at the end.
    EXPECT_EQ(URLEncode::trimmedWhitespaceString("\t a b \n"), "a b \n");
    EXPECT_EQ(URLEncode::trimmedWhitespaceAndNewlineString("\t a b \n"), "a b");
    // The signed text has a fixed order: user name, key, time. Moving the time from 100 to 101 is
    // enough to make the sign fail.
    const std::string sign = URLEncode::md5String("username=u&appkey=k&logintime=100");
    EXPECT_TRUE(DNSignedURL::isSignWithUserName(sign, "u", "k", "100"));
    EXPECT_FALSE(DNSignedURL::isSignWithUserName(sign, "u", "k", "101"));
}

TEST(URLEncode, OrderNumbersAndTimestamps) {
    // Part of the number is random, so one sample would prove little.
    for (int i = 0; i < 20; ++i) {
        const auto number = URLEncode::getOrderNumber();
        EXPECT_THAT(number, ::testing::MatchesRegex("[0-9]{14,17}"));
        // Thirteen digits come first and the random part starts at index 13. When it is a single
        // digit it may be 0, so only longer numbers are checked.
        if (number.size() > 14) {
            EXPECT_NE(number[13], '0') << "the random part has no leading zero";
        }
    }
    EXPECT_THAT(URLEncode::getNowTimeTimestamp(), ::testing::MatchesRegex("[0-9]{10}"));
}

TEST(URLEncode, MoneyArithmeticRoundsDownToCents) {
    struct Case {
        const char* a;
        const char* b;
        const char* way;
        std::optional<std::string> result;
    };
    // Rounding goes towards minus infinity: 9.99 * 0.5 = 4.995 gives 4.99, but -0.333 gives -0.34.
    // 6 * 0.85 must give 5.1; a binary product a little below it would be cut to 5.09. Trailing
    // zeros are dropped, and an unknown operator or a text that is no number gives no value.
    const std::vector<Case> cases = {
        {"100", "12.5", "-", "87.5"},    {"10.00", "10", "-", "0"},         {"1", "2.5", "-", "-1.5"},
        {"9.99", "0.5", "*", "4.99"},    {"3", "0.333", "*", "0.99"},       {"-1", "0.333", "*", "-0.34"},
        {"0.1", "0.2", "*", "0.02"},     {"6", "0.85", "*", "5.1"},         {"1", "1", "/", std::nullopt},
        {"abc", "1", "-", std::nullopt}, {"1.2.3", "1", "*", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncode::calculateMoney(c.a, c.b, c.way), c.result) << c.a << c.way << c.b;
}

TEST_F(UserCentreTest, DeviceUUIDIsKeptInTheKeychain) {
    const auto uuid = ShareVale::createUUID();
    EXPECT_THAT(uuid,
                ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    // The second call returns the stored id instead of making another.
    EXPECT_EQ(ShareVale::createUUID(), uuid);
    EXPECT_EQ(DNKeyChain::load("com.durnelsdk.app.game"), uuid);
    // The user defaults may be wiped; the keychain keeps the id.
    std::filesystem::remove_all(home / "Library" / "Preferences");
    restart();
    EXPECT_EQ(ShareVale::createUUID(), uuid);
    // An empty stored value counts as missing.
    DNKeyChain::save("com.durnelsdk.app.game", "");
    const auto fresh = ShareVale::createUUID();
    EXPECT_NE(fresh, uuid);
    EXPECT_EQ(fresh.size(), 36u);
}

TEST_F(UserCentreTest, ResourcePathsAndWebArguments) {
    // Without DEVED.bundle the plain name and the application's bundle are used. The calls after
    // the directory is created give new answers, so the lookup must not be kept from the first
    // call.
    EXPECT_EQ(URLEncode::getImagePath("icon"), "icon");
    EXPECT_EQ(URLEncode::getBundlePath(), bundle.path());
    std::filesystem::create_directories(bundle / "DEVED.bundle");
    EXPECT_EQ(URLEncode::getImagePath("icon"), "DEVED.bundle/icon");
    EXPECT_EQ(URLEncode::getBundlePath(), bundle / "DEVED.bundle");
    EXPECT_EQ(URLEncode::getSdkBundle().resourcePath(), bundle / "DEVED.bundle");

    share().setUserName(std::string("player"));
    share().setSid(std::string("sid-1"));
    DNSettings::setWebSignSalt("salt12345");
    const auto argument = DNSignedURL::getWebViewURLArgument();
    // The sign covers the user name, the salt and the time. The salt is signed as appkey but does
    // not itself appear in the address.
    EXPECT_THAT(
        argument,
        ::testing::MatchesRegex(
            "\\?gid=88&gameid=88&sid=sid-1&username=player&logintime=[0-9]+&sign=[0-9a-f]{32}&device=ios"));
    // The time comes from the clock, so it is read back from the text; 10 and 5 are the lengths of
    // "logintime=" and "sign=".
    const auto timeStart = argument.find("logintime=") + 10;
    const auto time = argument.substr(timeStart, argument.find('&', timeStart) - timeStart);
    const auto signStart = argument.find("sign=") + 5;
    EXPECT_EQ(argument.substr(signStart, 32),
              URLEncode::md5String("username=player&appkey=salt12345&logintime=" + time));
}
