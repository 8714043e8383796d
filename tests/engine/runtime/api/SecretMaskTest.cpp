/*
 * Runs SecretMask::mask on whole payloads and compares the full output string, so a case shows
 * both what becomes *** and what must stay byte for byte. One parameterised test walks a table of
 * JSON, form, query and plain inputs. Separate tests then cover extreme nesting depth and a form
 * body held in a JSON string.
 */
#include "engine/runtime/api/SecretMask.h"

#include <gtest/gtest.h>

using nimbo::SecretMask;

namespace {

struct MaskCase {
    // Becomes part of the test's name through the lambda below, so it must be unique in the table
    // and use letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* input;
    const char* expected;
};

class SecretMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecretMaskTable, MasksSecretValuesOnly) {
    EXPECT_EQ(SecretMask::mask(GetParam().input), GetParam().expected);
}

// A secret's value turns into the string "***" whatever its type: the number in "SIGN":5 and the
// object in "sign":{"a":1} both do. Keys match without regard to case but as whole words, so
// signature and mytoken keep their values.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SecretMaskTable,
    ::testing::Values(
        MaskCase{"login_reply", R"({"status":0,"uid":"42","token":"abc","time":1,"error":""})",
                 R"({"status":0,"uid":"42","token":"***","time":1,"error":""})"},
        MaskCase{
            "every_key", R"({"token":"a","user_token":"b","password":"c","pwd":"d","sign":"e","name":"f"})",
            R"({"token":"***","user_token":"***","password":"***","pwd":"***","sign":"***","name":"f"})"},
        MaskCase{"key_case", R"({"Token":"a","SIGN":5})", R"({"Token":"***","SIGN":"***"})"},
        MaskCase{"nested_object", R"({"order":{"sign":"x","list":[{"pwd":"y"}]}})",
                 R"({"order":{"sign":"***","list":[{"pwd":"***"}]}})"},
        MaskCase{"json_in_string",
                 R"({"functionName":"N2J_LOGIN","value":"{\"token\":\"abc\",\"uid\":\"1\"}"})",
                 R"({"functionName":"N2J_LOGIN","value":"{\"token\":\"***\",\"uid\":\"1\"}"})"},
        MaskCase{"object_value_of_secret", R"({"sign":{"a":1}})", R"({"sign":"***"})"},
        MaskCase{"nothing_secret_unchanged", R"({ "a" : 1 })", R"({ "a" : 1 })"},
        MaskCase{"form_body", "user=bob&password=hunter2&x=1", "user=bob&password=***&x=1"},
        MaskCase{"query", "https://h/p?sign=ABC&t=1", "https://h/p?sign=***&t=1"},
        MaskCase{"longer_key_is_not_secret", "signature=1&mytoken=2", "signature=1&mytoken=2"},
        MaskCase{"truncated_json", R"({"uid":"1","token":"abc)", R"({"uid":"1","token":"***)"},
        MaskCase{"plain_text", "hello world", "hello world"}, MaskCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

TEST(SecretMask, DeepNestingDoesNotExhaustTheStack) {
    // A hostile payload 100,000 levels deep: the first 65 levels are walked,
    // whatever lies below them is masked whole, secret or not.
    const size_t levels = 100000;
    const std::string deep = std::string(levels, '[') + R"({"token":"abc","n":1})" + std::string(levels, ']');
    EXPECT_EQ(SecretMask::mask(deep), std::string(65, '[') + "\"***\"" + std::string(65, ']'));

    // The same depth, cut short, is no JSON: read as loose text, with the
    // secret's value masked and everything else kept.
    const std::string cut = std::string(levels, '[') + R"({"token":"abc","n":1})";
    // All 100,000 brackets come back here, against 65 in the well-formed case above.
    EXPECT_EQ(SecretMask::mask(cut), std::string(levels, '[') + R"({"token":"***","n":1})");
}

} // namespace

TEST(SecretMask, FormBodyInsideAJsonString) {
    // The key body is harmless, yet its text is searched: pwd loses its value and a keeps its own.
    EXPECT_EQ(SecretMask::mask(R"({"body":"a=1&pwd=xyz"})"), R"({"body":"a=1&pwd=***"})");
}
