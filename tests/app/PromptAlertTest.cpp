// The channel agent's prompt: a numbered message with two buttons on the
// front-most screen, answered "yes" or "no" by the button a person taps
// (through the view layer's facade).
#include "app/QuickAnget.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

namespace {

TEST(PromptAlert, TheTappedButtonAnswersAndEachPromptIsNumbered) {
    platform::UITestDriver driver;
    // The prompt appears on the front-most screen, so the test first puts up a key window with a
    // root controller for it to appear on.
    auto window = std::make_shared<platform::UIWindow>(platform::CGRect(0, 0, 320, 480));
    auto root = std::make_shared<platform::UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    driver.settle();

    const struct {
        const char* button;
        const char* answer;
    } cases[] = {{"好的", "yes"}, {"取消", "no"}};
    // Messages are copied while their alert is up, because the alert is gone by the time the two
    // numbers are compared.
    std::vector<std::string> answers, messages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The callback refers to `answers` in this test, so the tap has to be delivered while the
        // test still runs; the settle after the tap does that.
        QuickAnget::defaultInstance().showPromptAlert("continue?",
                                                      [&](const std::string& a) { answers.push_back(a); });
        driver.settle();
        auto* alert = driver.currentAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "提示");
        messages.push_back(alert->message());
        EXPECT_EQ(driver.alertActionTitles(), (std::vector<std::string>{"取消", "好的"}));
        ASSERT_TRUE(driver.tapAlertAction(c.button));
        driver.settle();
        EXPECT_EQ(answers.back(), c.answer);
        EXPECT_EQ(driver.currentAlert(), nullptr);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("continue?", 0), 0u);
    // "continue?" is 9 characters long, so the number is read from offset 9. The two numbers are
    // compared with each other and not with fixed values, since the shared instance may have shown
    // prompts before.
    EXPECT_EQ(std::stoi(messages[1].substr(9)), std::stoi(messages[0].substr(9)) + 1);
    // Takes the window off the screen again at the end of the test.
    window->setHidden(true);
}

} // namespace
