// Outside JSON within bounds: nesting refused before parsing, logs cut.
#include <gtest/gtest.h>

#include "app/JsonGuard.h"

namespace {

// Wraps `inner` in `depth` arrays: nested(3) gives "[[[1]]]".
std::string nested(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonGuard, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        bool tooDeep;
    } cases[] = {
        {"flat object", R"({"basepackMin": 1, "basepackVer": 4})", true, false},
        {"at the limit", nested(jsonguard::kMaxDepth), true, false},
        {"one beyond", nested(jsonguard::kMaxDepth + 1), false, true},
        {"32,000 deep in 64 KB", R"({"basepackMin":1,"basepackVer":4,"x":)" + nested(32000) + "}", false,
         true},
        {"brackets inside strings count for nothing", R"({"a": ")" + std::string(5000, '[') + R"("})", true,
         false},
        {"escaped quote keeps the string open", R"({"a": "\"[[[[", "b": 1})", true, false},
        {"not JSON", "<html>", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected answer, so parse must set the flag in both
        // directions for the case to pass.
        bool tooDeep = !c.tooDeep;
        nlohmann::json value = jsonguard::parse(c.text, &tooDeep);
        // A discarded value alone doesn't tell why: "<html>" and the too deep texts both give one,
        // and the flag separates them.
        EXPECT_EQ(!value.is_discarded(), c.parses);
        EXPECT_EQ(tooDeep, c.tooDeep);
    }
}

TEST(JsonGuard, ExcerptCutsOnACharacterBoundary) {
    EXPECT_EQ(jsonguard::excerpt("short", 10), "short");
    // The literal is split because "c" and "d" are hex digits and would otherwise be read as part
    // of the \xAD escape.
    std::string text = "ab\xE4\xB8\xAD"
                       "cd"; // a three-byte character at 2..4
    // Four bytes would end inside the character at 2..4, so the cut moves back to 2. The suffix
    // gives the full length, 7 bytes.
    EXPECT_EQ(jsonguard::excerpt(text, 4), "ab... (7 bytes)");
    // Five bytes end exactly after the character, so it is kept whole.
    EXPECT_EQ(jsonguard::excerpt(text, 5), "ab\xE4\xB8\xAD... (7 bytes)");
    EXPECT_EQ(jsonguard::excerpt(std::string(100000, 'x')),
              std::string(jsonguard::kMaxLogged, 'x') + "... (100000 bytes)");
}

} // namespace
