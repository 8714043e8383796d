// The web-game shim's input, text-area and anchor elements and its glue to
// the native display list, on a running web game.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// Runs scripts inside a started web page and compares the text they return, first for focus, blur
// and values on an input and a text area, then for the display list's constants, command buffer
// and an anchor. SetUp starts the page before each test, so both begin with the same two fields
// and add their own script variables.
class PageElements : public WebPage {
protected:
    void SetUp() override {
        // A fatal failure only leaves the function it occurs in, so this wrapper is what stops
        // startPage from running after a failed base SetUp.
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startPage("<html><body><input id='name' value='first' maxlength='8'>"
                                          "<textarea id='notes'></textarea></body></html>"));
    }
};

TEST_F(PageElements, FocusMovesBetweenFieldsWithTheirEvents) {
    eval("var order = []; var input = document.getElementById('name'), area = "
         "document.getElementById('notes');"
         "[input, area].forEach(function (el) { ['focus', 'blur'].forEach(function (t) {"
         " el.addEventListener(t, function () { order.push(el.getAttribute('id') + ' ' + t); }); }); })");
    EXPECT_EQ(eval("[input.value, input.maxLength, area.maxLength, input.type, area.value === ''].join()"),
              "first,8,-1,text,true");
    // Three calls give three events: moving from notes to name adds a blur and a focus, while
    // focusing name again adds nothing.
    eval("area.focus(); input.focus(); input.focus()");
    EXPECT_EQ(eval("order.join('|')"), "notes focus|notes blur|name focus")
        << "the text area loses the focus first";
    eval("input.value = 'changed'; input.blur(); input.blur()");
    EXPECT_EQ(eval("order.join('|') + ' ' + input.value"),
              "notes focus|notes blur|name focus|name blur changed");
    // Text from the engine's input box reaches the focused field.
    if (eval("typeof nimbo_native.textInput") == "object") {
        eval("input.focus(); nimbo_native.textInput.notify(1, 'typed')");
        EXPECT_EQ(eval("input.value"), "typed");
    }
}

TEST_F(PageElements, AnchorsAndTheDisplayListGlue) {
    EXPECT_EQ(
        eval("typeof nativeRender === 'undefined' || !nativeRender ? 'off' : "
             "[nimbo_native.nrABIVersion, nimbo_native.nrMinNimboVersion, nimbo_native.nrParticleABIVersion,"
             " nimbo_native.forHitTest, nimbo_native.nrCommandBuffer.length, "
             "nimbo_native.nrCommandBuffer[1]].join()"),
        "5,5.2.14,1,false,800000,2");
    // The buffer goes out only with commands in it, and starts over after.
    eval("var sent = []; var realUpdate = nimbo_native.nrUpdate;"
         "nimbo_native.nrUpdate = function (b) { sent.push(b[0] + ':' + b[1]); };"
         "nimbo_native.updateNativeRender();"
         "var b = nimbo_native.nrCommandBuffer; b[0] = 1; b[1] = 4; b[2] = 7; b[3] = 9;"
         "nimbo_native.updateNativeRender(); nimbo_native.nrUpdate = realUpdate");
    // The stub builds its text during the call, because slots 0 and 1 read 0 and 2 again
    // afterwards. The single entry 1:4 also shows that the first, empty update sent nothing.
    EXPECT_EQ(
        eval("sent.join() + ' ' + nimbo_native.nrCommandBuffer[0] + ',' + nimbo_native.nrCommandBuffer[1]"),
        "1:4 0,2");
    EXPECT_EQ(eval("var a = document.createElement('a'); a.pathname"), "");
}

} // namespace
} // namespace nimbotest
