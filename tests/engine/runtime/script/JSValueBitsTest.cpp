// Numbers and cells read from a value's bits agree with the script API, on
// values the API makes and on values the script's own code makes.
#include <cmath>

#include "ScriptTestSupport.h"
#include "engine/runtime/script/JSValueBits.h"

using namespace nimbo;
using namespace nimbotest;

namespace {

using JSValueBitsTest = ScriptTest;

TEST_F(JSValueBitsTest, ReadsAgreeWithTheScriptApi) {
    // On this platform the fast reads must be in use, or the bindings pay
    // the script lock per argument again.
    ASSERT_TRUE(JSValueBits::usable(ctx));
    const char* values[] = {
        "0",          "-0",        "1",           "-2147483648", "2147483647",
        "2147483648", "0.1 + 0.2", "1 / 3",       "-1e-320",     "1e308 * 10",
        "-Infinity",  "NaN",       "2 ** 53 + 2", "[1][0]",      "new Float32Array([2.5])[0]",
        "undefined",  "null",      "true",        "false",       "'text'",
        "Symbol()",   "({})",      "[]",          "10n",         "new Number(3)"};
    for (const char* source : values) {
        JSValueRef v = eval(source);
        ASSERT_NE(v, nullptr) << source;
        double bits = 0;
        const bool isNumber = JSValueBits::number(v, &bits);
        EXPECT_EQ(isNumber, JSValueGetType(ctx, v) == kJSTypeNumber) << source;
        if (isNumber) {
            const double api = JSValueToNumber(ctx, v, nullptr);
            EXPECT_TRUE((std::isnan(api) && std::isnan(bits)) ||
                        (api == bits && std::signbit(api) == std::signbit(bits)))
                << source << ": " << bits << " against " << api;
        }
        const JSType type = JSValueGetType(ctx, v);
        EXPECT_EQ(JSValueBits::isCell(v), type == kJSTypeObject || type == kJSTypeString ||
                                              type == kJSTypeSymbol || type == kJSTypeBigInt)
            << source;
    }
}

} // namespace
