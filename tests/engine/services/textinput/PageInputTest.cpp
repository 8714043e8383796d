// A web game's page: focusing an input element opens the engine's text
// field, a person types into it, and the page hears "input" events with the
// element's value, cut to its maxlength; Return ends editing with "blur".
#include "platform/uikit/UITestDriver.h"

#include "engine/host/webservices/WebPageFixture.h"

#include <gtest/gtest.h>

namespace {

class PageInput : public nimbotest::WebPage {};

TEST_F(PageInput, TypingIntoAFocusedInputReachesThePage) {
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><input id=\"name\" maxlength=\"4\"></body></html>"));
    eval(R"(var got = [];
        var el = document.getElementById('name');
        el.addEventListener('input', function () { got.push(el.value); });
        el.addEventListener('blur', function () { got.push('blur'); });
        el.focus();)");
    frames(1);
    platform::UITestDriver driver;
    for (const char* key : {"a", "b", "c", "d", "e", "\n"})
        ASSERT_TRUE(driver.type(key)) << key;
    frames(1);
    EXPECT_EQ(eval("got.join()"), "a,ab,abc,abcd,abcd,blur");
    EXPECT_EQ(eval("el.value"), "abcd");
}

} // namespace
