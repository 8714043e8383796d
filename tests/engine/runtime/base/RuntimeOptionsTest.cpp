/*
 * Fixes what the string-keyed option table of RuntimeOptions answers: an absent key gives the
 * caller's default, while a present one is read as text, as a boolean or as an integer without
 * falling back to it. The table is static, so what one test stores would still be there for the
 * next; the fixture therefore empties it before and after each test.
 */
#include "engine/runtime/base/RuntimeOptions.h"

#include <gtest/gtest.h>

using nimbo::RuntimeOptions;

namespace {

class RuntimeOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { RuntimeOptions::clear(); }
    void TearDown() override { RuntimeOptions::clear(); }
};

TEST_F(RuntimeOptionsTest, AbsentKeysGiveTheDefault) {
    EXPECT_FALSE(RuntimeOptions::get("Entry").has_value());
    EXPECT_EQ(RuntimeOptions::get("assetsRoot", std::string("game/")), "game/");
    EXPECT_EQ(RuntimeOptions::get("assetsRoot", "game/"), "game/");
    EXPECT_TRUE(RuntimeOptions::getBool("jsConsole", true));
    EXPECT_FALSE(RuntimeOptions::getBool("jsConsole", false));
    EXPECT_EQ(RuntimeOptions::getInt("runtime.mode", 7), 7);
    EXPECT_FALSE(RuntimeOptions::has("Entry"));
}

// Letter case does not matter, but the whole text has to match: "1 " and "yes!" are false, and so
// is "2", although it is a nonzero number.
TEST_F(RuntimeOptionsTest, BooleanValues) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {
        {"YES", true},  {"yes", true}, {"Yes", true}, {"TRUE", true},  {"True", true},
        {"true", true}, {"1", true},   {"0", false},  {"no", false},   {"2", false},
        {"", false},    {" 1", false}, {"1 ", false}, {"yes!", false}, {"01", false},
    };
    for (const auto& c : cases) {
        RuntimeOptions::set("nativeRender", c.value);
        // The default must not leak into a present value.
        EXPECT_EQ(RuntimeOptions::getBool("nativeRender", !c.expected), c.expected) << '"' << c.value << '"';
    }
}

// Leading blanks and a sign are accepted and reading stops at the first character that is not a
// digit, so "30000ms" gives 30000 and "1.9" gives 1. Text without a leading number gives 0, not
// the default 123, and numbers out of range are clamped to the limits of int.
TEST_F(RuntimeOptionsTest, IntegerValuesFollowAtoi) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-3", -3},
        {"+5", 5},
        {"  12", 12},
        {"30000ms", 30000},
        {"abc", 0},
        {"", 0},
        {"x12", 0},
        {"1.9", 1},
        {"-", 0},
        {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        RuntimeOptions::set("loadingTimeout", c.value);
        EXPECT_EQ(RuntimeOptions::getInt("loadingTimeout", 123), c.expected) << '"' << c.value << '"';
    }
}

// Asking for the reference is enough to make the key present, so a later get() returns the empty
// text and no longer the default.
TEST_F(RuntimeOptionsTest, EntryCreatesAnEmptyValueAndWritesThrough) {
    EXPECT_FALSE(RuntimeOptions::has("wx.packHost"));
    std::string& v = RuntimeOptions::entry("wx.packHost");
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(RuntimeOptions::has("wx.packHost"));
    EXPECT_EQ(RuntimeOptions::get("wx.packHost", std::string("default")), "");
    v = "https://cdn/{gameId}";
    EXPECT_EQ(*RuntimeOptions::get("wx.packHost"), "https://cdn/{gameId}");
}

TEST_F(RuntimeOptionsTest, KeysAreCaseSensitiveAndSetReplaces) {
    RuntimeOptions::set("Entry", "http://a/");
    RuntimeOptions::set("Entry", "http://b/");
    EXPECT_EQ(*RuntimeOptions::get("Entry"), "http://b/");
    EXPECT_FALSE(RuntimeOptions::has("entry"));
    RuntimeOptions::clear();
    EXPECT_FALSE(RuntimeOptions::has("Entry"));
}

} // namespace
