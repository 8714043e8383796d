// Reading reply values, the log form of dictionaries, and parameter filling.
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNParams.h"
#include "usercentre/core/net/HVNSdpNetTool.h"

#include <gtest/gtest.h>

#include <limits>

using nlohmann::json;

TEST(ReplyValues, IntegerReadingOfStatuses) {
    // Text is read like a C number: leading spaces and a sign are taken, reading stops at the
    // first other character, and no digits give 0. Fractions are cut towards zero, so -2.5 gives
    // -2. Numbers too large for 64 bits stop at the limits instead of wrapping.
    const std::vector<std::pair<json, std::int64_t>> cases = {
        {1, 1},
        {"1", 1},
        {" 1", 1},
        {"-2", -2},
        {"+11", 11},
        {"11abc", 11},
        {"abc", 0},
        {"", 0},
        {1.9, 1},
        {-2.5, -2},
        {true, 1},
        {false, 0},
        {nullptr, 0},
        {json::object(), 0},
        {json::array({1}), 0},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DNIntValue(value), expected) << value.dump();
}

TEST(ReplyValues, BooleanReadingOfFlags) {
    // Leading spaces and zeros are skipped before text is judged, so " 007" is true by its 7,
    // while "-0" has no other digit and is false.
    const std::vector<std::pair<json, bool>> cases = {
        {1, true},      {"1", true},   {true, true},  {"true", true}, {"YES", true},
        {" 007", true}, {0, false},    {"0", false},  {false, false}, {nullptr, false},
        {"", false},    {"no", false}, {"-0", false}, {0.0, false},   {json::array(), false},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DNBoolValue(value), expected) << value.dump();
}

TEST(ReplyValues, TextFormAndMembersOfAnything) {
    EXPECT_EQ(DNText("a"), "a");
    EXPECT_EQ(DNText(12), "12");
    // A whole number held as a double loses its fraction, so 2.0 and 2 send the same text.
    EXPECT_EQ(DNText(2.0), "2");
    EXPECT_EQ(DNText(2.5), "2.5");
    EXPECT_EQ(DNText(true), "1");
    EXPECT_FALSE(DNText(nullptr));
    EXPECT_FALSE(DNText(json::object()));
    // Asking an array or a text for a member gives null and does not throw, so a reply of the
    // wrong shape can be read without checking its type first.
    EXPECT_TRUE(DNMember(json::array({1}), "z").is_null());
    EXPECT_TRUE(DNMember("text", "z").is_null());
    EXPECT_EQ(DNMember({{"z", 3}}, "z"), 3);
}

TEST(ReplyValues, ReadableLogForm) {
    EXPECT_EQ(DNDescription(json::object()), "{\n}");
    EXPECT_EQ(DNDescription({{"k", "v"}}), "{\n\tk : v\n}");
    EXPECT_EQ(DNDescription({{"a", "中文"}, {"b", 2}}), "{\n\ta : 中文,\n\tb : 2\n}");
    EXPECT_EQ(DNDescription(json::array({"x", 1})), "[\n\tx,\n\t1\n]");
}

TEST(Parameters, FieldHelpersAndKeyedAssignment) {
    DNParams params = DNParams::object();
    // An absent value leaves the key out. The field helpers differ: one writes an empty text, one
    // null, one 0, and the last leaves the key out as DNSet does.
    DNSet(params, "absent", std::optional<std::string>());
    DNSet(params, "present", std::optional<std::string>("v"));
    DNParamFields::setObjectForField(params, std::nullopt, "f");
    DNParamFields::setObjectForFKField(params, std::nullopt, "fk");
    DNParamFields::setObjectForTMField(params, std::nullopt, "tm");
    DNParamFields::setObjectForOPField(params, std::nullopt, "op");
    DNParamFields::setObjectForOPField(params, std::string("x"), "op2");
    EXPECT_EQ(params, (json{{"present", "v"}, {"f", ""}, {"fk", nullptr}, {"tm", 0}, {"op2", "x"}}));
}

TEST(Parameters, FormEncoding) {
    // Keys come out sorted whatever order they were given in, and text is escaped as UTF-8 bytes.
    EXPECT_EQ(DNQueryString({{"b", "2"}, {"a", "x y&z=中"}, {"n", 5}}), "a=x%20y%26z%3D%E4%B8%AD&b=2&n=5");
    // List items repeat the key with [], a nested key goes inside the brackets, and null leaves
    // the bare key without an equals sign.
    EXPECT_EQ(DNQueryString({{"list", json::array({"1", "2"})}, {"d", {{"k", "v"}}}, {"nil", nullptr}}),
              "d%5Bk%5D=v&list%5B%5D=1&list%5B%5D=2&nil");
    EXPECT_EQ(DNQueryString(json::object()), "");
}
