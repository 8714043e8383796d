// A game script opens the engine's text fields and the keyboard bar through
// nimbo_native.textInput; a person types through the view layer's keyboard
// path; the script hears every change, the confirm and the end of editing.
#include "engine/services/textinput/TextInput.h"
#include "engine/runtime/device/SystemStrings.h"
#include "engine/services/textinput/InputBoxViews.h"
#include "platform/foundation/Notification.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITestDriver.h"

#include "engine/services/textinput/GameScriptFixture.h"

#include <gtest/gtest.h>

using namespace nimbo;

namespace {

// Both callbacks append to one list, so the order between them is kept. "n1:h" is a field's text
// change and "n2:3" the end of editing of field 3; for the bar, w1 carries the keyboard position,
// w2 a change, w3 the confirm and w4 the completion.
const char* kRecorder = R"(
    var ev = [];
    var ti = nimbo_native.textInput;
    ti.notify = function (t, v) { ev.push('n' + t + ':' + v); };
    ti.wxnotify = function (k, v) { ev.push('w' + k + ':' + v); };
)";

class TextInputGame : public nimbotest::GameScriptFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GameScriptFixture::SetUp());
        // Fixed before the game starts, since a test below compares a localized button title.
        SystemStrings::setPreferredLanguage("en-US");
        ASSERT_NO_FATAL_FAILURE(start(kRecorder));
        ASSERT_EQ(evalScript("typeof ti.show"), "function");
    }
    void TearDown() override {
        SystemStrings::setPreferredLanguage("");
        GameScriptFixture::TearDown();
    }
    // Null when there is no context, or when its text input is not an InputBoxImp.
    InputBoxImp* input() {
        return context() ? dynamic_cast<InputBoxImp*>(context()->textInput.get()) : nullptr;
    }
    // A phone's docked keyboard comes up; its top.
    double postPhoneKeyboard() {
        const platform::CGRect screen = platform::UIScreen::mainScreen().bounds();
        const double top = screen.height() - 216;
        platform::Notification n;
        n.name = platform::kKeyboardWillChangeFrame;
        n.userInfo[platform::kKeyboardFrameEndKey] = {0, top, screen.width(), 216};
        platform::NotificationCenter::defaultCenter().post(n);
        return top;
    }
    // The events since the last call, comma separated.
    std::string events() {
        // Values are joined unescaped, so a typed comma would look like a separator between two
        // events.
        std::string e = evalScript("ev.join(',')");
        evalScript("ev.length = 0");
        return e;
    }
    void run(const std::string& source) {
        evalScript(source.c_str());
        // One frame lets layout and queued work finish before the caller checks anything.
        frames(1);
    }
    // One key at a time, as a person types (a UTF-8 sequence is one key).
    bool typeKeys(const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 1;
            // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so F0 9F 98 80 is taken as one
            // key of four bytes.
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
                ++n;
            if (!driver.type(text.substr(i, n)))
                return false;
            i += n;
        }
        return true;
    }
    platform::UITestDriver driver;
};

TEST_F(TextInputGame, SingleLineFieldReportsTypedTextCutToMaxLengthAndReturnEndsIt) {
    run(R"(ti.show(1, 3, JSON.stringify({x: 10, y: 20, w: 100, h: 30, text: "", maxLength: 4,
                                             font_size: 16, font_color: 0x336699})))");
    ASSERT_NE(input()->controller()->editing(), nullptr);
    auto* field = input()->controller()->editing();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->textColor(), platform::UIColor::fromRGBValue(0x336699));
    ASSERT_TRUE(typeKeys("hello"));
    // The fifth key is cut off again but still reported, which is why "hell" appears twice.
    EXPECT_EQ(events(), "n1:h,n1:he,n1:hel,n1:hell,n1:hell");
    EXPECT_EQ(field->text(), "hell");
    // A composed emoji across the limit goes whole.
    driver.backspace();
    // Discards what the backspace reported, so the next check sees the emoji's event alone.
    events();
    // The emoji takes two UTF-16 units: 3 + 2 = 5 exceeds the limit of 4. It is refused as a
    // whole, as keeping one unit would leave half a surrogate pair.
    ASSERT_TRUE(driver.type("\xF0\x9F\x98\x80"));
    EXPECT_EQ(events(), "n1:hel");
    ASSERT_TRUE(driver.type("\n"));
    // The 3 is the id given to show, not a text length.
    EXPECT_EQ(events(), "n2:3");
    EXPECT_EQ(input()->controller()->editing(), nullptr);
    EXPECT_EQ(field->superview(), nullptr);
    // Hiding again does nothing.
    run("ti.hide(); ti.hide();");
    EXPECT_EQ(events(), "");
}

TEST_F(TextInputGame, ShowingAnotherFieldEndsTheFirstAndAMissingOrZeroMaxLengthIsNoLimit) {
    const struct {
        // Options that are no JSON at all behave like empty ones, and a negative maxLength also
        // means no limit.
        const char* options;
    } cases[] = {
        {"{}"}, {"{\"maxLength\": 0}"}, {"not json"}, {"{\"w\": -50, \"h\": -5, \"maxLength\": -1}"}};
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        run("ti.show(1, " + std::to_string(id) + ", " + "'" + c.options + "')");
        // From the second round on, opening a field ends the previous one under its old id:
        // showing field 2 reports "n2:1". The first round has nothing to end.
        if (id > 1)
            EXPECT_EQ(events(), "n2:" + std::to_string(id - 1));
        ASSERT_NE(input()->controller()->editing(), nullptr);
        EXPECT_GE(input()->controller()->editing()->frame().width(), 0);
        ASSERT_TRUE(driver.type("abcdef"));
        EXPECT_EQ(evalScript("ev[ev.length - 1]"), "n1:abcdef");
        // Clears the list, so the next round's check finds only the end of this field.
        events();
        ++id;
    }
}

TEST_F(TextInputGame, MultiLineFieldReportsEveryChangeUncutAndFollowsSetBound) {
    run(R"(ti.show(2, 5, JSON.stringify({x: 0, y: 40, w: 200, h: 60, maxLength: 2, font_size: 14})))");
    auto* area = input()->controller()->editing();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(typeKeys("ab\ncd"));
    // Return adds a line break here instead of ending the edit, and all five characters arrive
    // despite the maxLength of 2.
    EXPECT_EQ(events(), "n1:a,n1:ab,n1:ab\n,n1:ab\nc,n1:ab\ncd");
    const double x = area->frame().origin.x;
    run(R"(ti.setBound(JSON.stringify({y: 100, height: 80})))");
    EXPECT_NE(area->frame().origin.y, 40);
    // The bounds passed hold only y and height; a key left out keeps its present value.
    EXPECT_EQ(area->frame().origin.x, x);
    run(R"(ti.setText("hi", 0xff0000))");
    EXPECT_EQ(area->text(), "hi");
    EXPECT_EQ(area->textColor(), platform::UIColor::fromRGBValue(0xff0000));
    // Text set by the script is not reported back to it.
    EXPECT_EQ(events(), "");
    // Bounds that are not JSON, or negative, do not break the field.
    run(R"(ti.setBound("{"); ti.setBound(JSON.stringify({y: -30, height: -10})))");
    EXPECT_GE(area->frame().height(), 0);
    run("ti.hide()");
    EXPECT_EQ(events(), "n2:5");
}

TEST_F(TextInputGame, KeyboardBarReportsPositionChangesConfirmAndCompletion) {
    const double screenH = platform::UIScreen::mainScreen().bounds().height();
    run(R"(ti.show(3, -1, JSON.stringify({defaultValue: "ab", maxLength: 0, confirmType: "search"})))");
    NimboWXKeyboard* bar = input()->keyboardBar();
    ASSERT_NE(bar->superview(), nullptr);
    EXPECT_FALSE(bar->isMultiline());
    EXPECT_EQ(bar->textField()->returnKeyType(), platform::UIReturnKeyType::Search);
    // Keyboard top as an integer, once per show; the bar rides on it (the
    // desktop's keyboard takes no room: its top is the screen's bottom).
    const std::string first = events();
    // rfind with position 0 tests for a prefix only.
    ASSERT_EQ(first.rfind("w1:", 0), 0u) << first;
    // Skips the three characters of "w1:"; stoi stops at the first character that is no digit, so
    // further events would not disturb it.
    const int keyboardTop = std::stoi(first.substr(3));
    EXPECT_EQ(keyboardTop, screenH);
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), keyboardTop);
    // maxLength 0 is no limit.
    ASSERT_TRUE(typeKeys("cdef"));
    EXPECT_EQ(events(), "w2:abc,w2:abcd,w2:abcde,w2:abcdef");
    ASSERT_TRUE(driver.type("\n"));
    // Without confirmHold, Return confirms first and then completes, and the bar goes away.
    EXPECT_EQ(events(), "w3:abcdef,w4:abcdef");
    EXPECT_EQ(bar->superview(), nullptr);
}

TEST_F(TextInputGame, KeyboardBarWithConfirmHoldStaysAndSetTextCutsSilently) {
    run(R"(ti.show(3, -1, JSON.stringify({defaultValue: "abcdef", maxLength: 3, confirmHold: "YES"})))");
    NimboWXKeyboard* bar = input()->keyboardBar();
    // The default text is cut to maxLength as well, from "abcdef" to "abc".
    EXPECT_EQ(bar->textField()->text(), "abc");
    events();
    ASSERT_TRUE(driver.type("\n"));
    // With confirmHold there is a confirm but no completion event, and the bar stays.
    EXPECT_EQ(events(), "w3:abc");
    EXPECT_NE(bar->superview(), nullptr);
    run(R"(ti.setText("wxyz"))");
    // The limit of 3 from show still applies to text set later, so "wxyz" loses its last letter.
    EXPECT_EQ(bar->textField()->text(), "wxy");
    EXPECT_EQ(events(), "");
    // A second show updates the bar in place and reports the position again.
    run(R"(ti.show(3, -1, '{"defaultValue": "q"}'))");
    EXPECT_EQ(events().rfind("w1:", 0), 0u);
    // A field shown over the bar leaves the bar; hide takes only the field.
    run(R"(ti.show(1, 9, '{}'))");
    EXPECT_NE(bar->superview(), nullptr);
    run("ti.hide()");
    EXPECT_NE(bar->superview(), nullptr);
    EXPECT_EQ(input()->controller()->editing(), nullptr);
    // Empty options take the bar away.
    run("ti.show(3, -1, '')");
    EXPECT_EQ(bar->superview(), nullptr);
}

TEST_F(TextInputGame, MultiLineBarSendsWithTheLocalizedButtonAndGrowsUpToFiveLines) {
    run(R"(ti.show(3, -1, JSON.stringify({multiple: true, confirmType: "send"})))");
    NimboWXKeyboard* bar = input()->keyboardBar();
    ASSERT_TRUE(bar->isMultiline());
    EXPECT_EQ(bar->sendButton()->titleForState(platform::UIControlStateNormal), "Send");
    events();
    const double oneLine = bar->frame().height();
    // All eight lines arrive as one input, and the line breaks do not confirm.
    ASSERT_TRUE(driver.type("1\n2\n3\n4\n5\n6\n7\n8"));
    const double grown = bar->frame().height();
    // The two bounds together show that growth is capped: a bar of 50 points must end between 150
    // and 300, though it holds eight lines.
    EXPECT_GT(grown, oneLine * 3);
    EXPECT_LT(grown, oneLine * 6);
    events();
    // In a multi-line bar the button does what Return does in a single-line one: confirm, then
    // completion.
    ASSERT_TRUE(driver.tap(bar->sendButton()));
    EXPECT_EQ(events(), "w3:1\n2\n3\n4\n5\n6\n7\n8,w4:1\n2\n3\n4\n5\n6\n7\n8");
    EXPECT_EQ(bar->superview(), nullptr);
}

TEST_F(TextInputGame, TheGameViewMovesUpSoTheFieldStaysAboveTheKeyboard) {
    auto container = player()->rtRootView()->containerView();
    // Taken before any field opens, as the resting position the later shifts are measured from.
    const double y0 = container->frame().origin.y;
    run(R"(ti.show(1, 2, JSON.stringify({x: 10, y: 560, w: 100, h: 30})))");
    ASSERT_TRUE(platform::UITextInputView::isKeyboardVisible());
    // The desktop's keyboard covers nothing; a phone's covers the lower part.
    EXPECT_DOUBLE_EQ(container->frame().origin.y, y0);
    const double keyboardTop = postPhoneKeyboard();
    const auto field = input()->controller()->editing()->frame();
    // The field's bottom plus a margin of 5 points sits on the keyboard.
    EXPECT_NEAR(container->frame().origin.y - y0, keyboardTop - (field.maxY() + 5), 1);
    run("ti.hide()");
    EXPECT_DOUBLE_EQ(container->frame().origin.y, y0);
}

TEST_F(TextInputGame, AFloatingKeyboardLeavesTheBarAtTheBottom) {
    const double screenH = platform::UIScreen::mainScreen().bounds().height();
    run(R"(ti.show(3, -1, '{}'))");
    NimboWXKeyboard* bar = input()->keyboardBar();
    // A docked keyboard lifts the bar first, so its return to the bottom below is a real move and
    // not just the starting state.
    postPhoneKeyboard();
    ASSERT_LT(bar->frame().maxY(), screenH);
    platform::Notification n;
    n.name = platform::kKeyboardWillChangeFrame;
    // This frame starts 40 points from the left and is 200 wide, unlike the full-width docked one,
    // so it must not carry the bar.
    n.userInfo[platform::kKeyboardFrameEndKey] = {40, 300, 200, 216};
    platform::NotificationCenter::defaultCenter().post(n);
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), screenH);
    EXPECT_DOUBLE_EQ(bar->keyboardY(), screenH);
}

TEST_F(TextInputGame, HugeTextsAndLoneSurrogatesArriveWithoutHarm) {
    // Joining 1 << 20 empty slots gives 1048575 letters, one fewer than the slots, followed by
    // half of a surrogate pair.
    run(R"(ti.show(1, 1, '{}'); ti.setText(new Array(1 << 20).join('x') + '\ud800', 0))");
    auto* field = input()->controller()->editing();
    ASSERT_NE(field, nullptr);
    // A lower bound only, which leaves open how the lone surrogate is stored.
    EXPECT_GE(field->text().size(), (1u << 20) - 1);
    run(R"(ti.show(3, -1, JSON.stringify({defaultValue: '\udc00abc', maxLength: 2})))");
    // The limit counts UTF-16 units, so the text is measured in them and not in bytes.
    EXPECT_LE(platform::utf16Length(input()->keyboardBar()->textField()->text()), 2u);
}

} // namespace
