#include "usercentre/core/ui/ScreenTest.h"

#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/pages/strategy/DNInputView.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

std::string u8(char32_t cp) {
    return utf8::fromCodePoints(std::u32string(1, cp));
}

struct Recorder : DNInputViewDelegate {
    std::vector<std::string> sent;
    int changes = 0, ends = 0;
    void inputViewDidClickSendButton(DNInputView& bar) override { sent.push_back(bar.plainText()); }
    void inputViewDidChange(DNInputView&) override { ++changes; }
    void inputViewDidEndEditing(DNInputView&) override { ++ends; }
};

class InputBar : public uitest::ScreenTest {
protected:
    std::shared_ptr<DNInputView> bar;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::shared_ptr<UIView> page;
    std::shared_ptr<UIButton> beneath;
    int beneathTaps = 0;

    // The bar at the bottom of a page `height` tall, over a button.
    void place(double height) {
        const CGRect screen = UIScreen::mainScreen().bounds();
        page = std::make_shared<UIView>(CGRect(0, 0, screen.width(), height));
        page->setBackgroundColor(UIColor::white(0.96, 1));
        root->view()->addSubview(page);
        beneath = std::make_shared<UIButton>(CGRect(20, 100, 200, 60));
        beneath->setTitle("下面的按钮");
        beneath->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { ++beneathTaps; });
        page->addSubview(beneath);
        bar = DNInputView::create();
        bar->delegate = rec;
        page->addSubview(bar);
        bar->setFrame(CGRect(0, height - bar->heightThatFits(), screen.width(), bar->heightThatFits()));
        ui->settle();
    }
    void SetUp() override {
        ScreenTest::SetUp();
        place(UIScreen::mainScreen().bounds().height());
    }
    void TearDown() override {
        if (bar && bar->isFirstResponder())
            bar->resignFirstResponder();
        bar.reset();
        page.reset();
        ScreenTest::TearDown();
    }
    void startTyping() {
        ASSERT_TRUE(ui->tap(bar->textView().get()));
        ASSERT_TRUE(bar->isFirstResponder());
    }
};

TEST_F(InputBar, ReturnSendsInsteadOfBreakingTheLine) {
    EXPECT_EQ(bar->keyboardType, 1u);
    EXPECT_TRUE(bar->keepsPreModeTextViewWillEdited);
    EXPECT_DOUBLE_EQ(bar->frame().height(), 44);
    startTyping();
    // With no text the system keyboard's Send key is off.
    ui->type("\n");
    EXPECT_TRUE(rec->sent.empty());
    ui->type("好玩");
    ui->type("\n");
    ASSERT_EQ(rec->sent.size(), 1u);
    EXPECT_EQ(rec->sent[0], "好玩");
    EXPECT_EQ(bar->plainText(), "好玩");
    // The bar checks nothing itself: its send button hands on an empty text.
    bar->clearText();
    EXPECT_FALSE(bar->isFirstResponder());
    ASSERT_TRUE(ui->tap(bar->sendBtn().get()));
    ASSERT_EQ(rec->sent.size(), 2u);
    EXPECT_EQ(rec->sent[1], "");
}

TEST_F(InputBar, GrowsUpwardsByALineUpToFourThenShrinksWhenEditingEnds) {
    const double bottom = UIScreen::mainScreen().bounds().height();
    startTyping();
    const double kbTop = bottom - UITextInputView::keyboardFrame().height();
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), kbTop);
    std::string text;
    double last = 0;
    std::vector<double> heights;
    // Each step types until the text takes one more line.
    for (int lines = 1; lines <= 5; ++lines) {
        while (bar->frame().height() <= last + 0.5 && text.size() < 4000) {
            text += "长评论";
            ui->type("长评论");
        }
        heights.push_back(bar->frame().height());
        last = bar->frame().height();
        EXPECT_DOUBLE_EQ(bar->frame().maxY(), kbTop) << "the bottom edge stays";
        if (lines == 4) {
            // A fifth line scrolls inside.
            for (int i = 0; i < 30; ++i)
                ui->type("长评论");
            EXPECT_DOUBLE_EQ(bar->frame().height(), last);
            ui->type("最后一行");
            ui->settle();
            EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-input-bar-lines.png")));
            break;
        }
    }
    ASSERT_EQ(heights.size(), 4u);
    const double line = bar->heightWithLine(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(heights[static_cast<std::size_t>(i)], bar->heightWithLine(i + 1) + 25, 0.01) << i;
    EXPECT_NEAR(heights[1] - heights[0], line + 5, 0.01);
    // A touch outside ends editing; the bar goes back to its idle height at
    // the bottom, and the touch reaches nothing beneath.
    ui->tapAt(window.get(), beneath->center());
    EXPECT_EQ(beneathTaps, 0);
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType, 0u);
    EXPECT_DOUBLE_EQ(bar->frame().height(), 44);
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), bottom);
    EXPECT_GE(rec->ends, 1);
    // Idle again, the page's own controls take touches.
    ASSERT_TRUE(ui->tap(beneath.get()));
    EXPECT_EQ(beneathTaps, 1);
}

TEST_F(InputBar, TheSwitchButtonOpensAndTogglesTheEmojiKeyboard) {
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    EXPECT_TRUE(bar->isFirstResponder());
    EXPECT_EQ(bar->keyboardType, 2u);
    EXPECT_EQ(bar->emojiBtn()->imageForState(UIControlStateNormal),
              DNColor::sdkImageNamed("dn_tab_emoji1.png"));
    auto* keyboard = ui->findByAccessibilityId("dn_sticker_keyboard");
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(bar->stickerKeyboard()->emojiButtons().size(), 37u);
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    EXPECT_EQ(bar->keyboardType, 1u);
    EXPECT_EQ(bar->emojiBtn()->imageForState(UIControlStateNormal),
              DNColor::sdkImageNamed("dn_tab_emoji0.png"));
    EXPECT_EQ(ui->findByAccessibilityId("dn_sticker_keyboard"), nullptr);
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    EXPECT_EQ(bar->keyboardType, 2u);
    EXPECT_NE(ui->findByAccessibilityId("dn_sticker_keyboard"), nullptr);
    // The button shows 24 points square and takes touches 20 points beside
    // and 12 above it.
    const CGRect shown = bar->emojiBtn()->visibleFrame();
    EXPECT_DOUBLE_EQ(shown.width(), 24);
    EXPECT_DOUBLE_EQ(shown.height(), 24);
    CGRect inWindow = bar->convertRectToView(shown, nullptr);
    ui->tapAt(window.get(), {inWindow.minX() - 18, inWindow.minY() + 12});
    EXPECT_EQ(bar->keyboardType, 1u);
    // The bar went down with the emoji keyboard.
    inWindow = bar->convertRectToView(bar->emojiBtn()->visibleFrame(), nullptr);
    ui->tapAt(window.get(), {inWindow.minX() + 12, inWindow.minY() - 5});
    EXPECT_EQ(bar->keyboardType, 2u);
}

TEST_F(InputBar, EmojiGoInAtTheSelectionAndTheDeleteKeyTakesThemWhole) {
    startTyping();
    ui->type("ab");
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    auto keyboard = bar->stickerKeyboard();
    // Replaces the selection and leaves the caret behind the emoji.
    bar->textView()->setSelectedRange({0, 1});
    ASSERT_TRUE(ui->tap(keyboard->emojiButtons()[0].get()));
    EXPECT_EQ(bar->plainText(), u8(0x1F620) + "b");
    EXPECT_EQ(bar->textView()->selectedRange(), (NSRange{2, 0}));
    ASSERT_TRUE(ui->tap(keyboard->emojiButtons()[36].get()));
    EXPECT_EQ(bar->plainText(), u8(0x1F620) + u8(0x1F609) + "b");

    auto* del = ui->findByAccessibilityId("dn_sticker_delete");
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(ui->tap(del));
    EXPECT_EQ(bar->plainText(), u8(0x1F620) + "b");
    EXPECT_EQ(bar->textView()->selectedRange(), (NSRange{2, 0}));
    // A selection goes alone.
    bar->textView()->setSelectedRange({2, 1});
    ASSERT_TRUE(ui->tap(del));
    EXPECT_EQ(bar->plainText(), u8(0x1F620));
    // At the start with nothing selected nothing goes.
    bar->textView()->setSelectedRange({0, 0});
    ASSERT_TRUE(ui->tap(del));
    EXPECT_EQ(bar->plainText(), u8(0x1F620));
    // A flag and a skin-toned hand typed in go one at a time, whole.
    bar->textView()->setSelectedRange({2, 0});
    bar->textView()->setText(bar->plainText() +
                             "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    bar->textView()->setSelectedRange({10, 0});
    ASSERT_TRUE(ui->tap(del));
    EXPECT_EQ(bar->plainText(), u8(0x1F620) + "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");
    ASSERT_TRUE(ui->tap(del));
    EXPECT_EQ(bar->plainText(), u8(0x1F620));
    // The emoji keyboard's send key sends.
    auto* send = ui->findByAccessibilityId("dn_sticker_send");
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(ui->tap(send));
    ASSERT_EQ(rec->sent.size(), 1u);
    EXPECT_EQ(rec->sent[0], u8(0x1F620));
}

TEST_F(InputBar, TheBarWithEmojiAsAPersonSeesIt) {
    startTyping();
    ui->type("这游戏太好玩了");
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    for (std::size_t i : {10u, 21u, 36u})
        ASSERT_TRUE(ui->tap(bar->stickerKeyboard()->emojiButtons()[i].get()));
    EXPECT_EQ(bar->plainText(), "这游戏太好玩了" + u8(0x1F60D) + u8(0x1F601) + u8(0x1F609));
    ui->settle();
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("strategy-input-bar-emoji.png")));
}

TEST_F(InputBar, AboveATabBarTheBarStopsTheTabBarsHeightHigher) {
    bar->removeFromSuperview();
    page->removeFromSuperview();
    const double h = UIScreen::mainScreen().bounds().height() - 49;
    place(h);
    startTyping();
    // The desktop's keyboard takes no room: the bar stays at the page's
    // bottom, over the tab bar, not behind it.
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), h);
    // The emoji keyboard covers the tab bar as a phone's keyboard would.
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    const double k = bar->stickerKeyboard()->frame().height();
    EXPECT_DOUBLE_EQ(bar->frame().minY(), h - k - bar->heightThatFits() + 49);
    // Back to typing on the desktop's keyboard, back to the bottom.
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), h);
}

TEST_F(InputBar, HugeAndOddTextIsKeptWhole) {
    startTyping();
    const std::string big(1 << 20, 'x');
    ui->type(big);
    EXPECT_EQ(bar->plainText().size(), big.size());
    EXPECT_LE(bar->frame().height(), bar->heightWithLine(4) + 25 + 0.01);
    // Bytes that are no UTF-8 stay as they are and delete as one unit each.
    bar->textView()->setText("ok\xFF");
    bar->textView()->setSelectedRange({3, 0});
    bar->deleteDidClick();
    EXPECT_EQ(bar->plainText().substr(0, 2), "ok");
    bar->clearText();
    EXPECT_EQ(bar->plainText(), "");
}

TEST_F(InputBar, UnconfirmedInputMethodTextIsNotRestyled) {
    startTyping();
    const UIColor plain = bar->textView()->textColor();
    bar->textView()->setMarkedText("zhong");
    EXPECT_EQ(bar->textView()->textColor(), plain);
    ui->type("中");
    EXPECT_EQ(bar->plainText(), "中");
    EXPECT_EQ(bar->textView()->textColor(), HexExtention::colorWithHexString("#3B3B3B"));
}

TEST_F(InputBar, ClosingThePageWhileEditingTakesTheKeyboardsDown) {
    startTyping();
    ASSERT_TRUE(ui->tap(bar->emojiBtn().get()));
    ASSERT_TRUE(UITextInputView::isKeyboardVisible());
    ASSERT_NE(ui->findByAccessibilityId("dn_sticker_keyboard"), nullptr);
    page->removeFromSuperview();
    ui->settle();
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_FALSE(UITextInputView::isKeyboardVisible());
    EXPECT_EQ(ui->findByAccessibilityId("dn_sticker_keyboard"), nullptr);
}

} // namespace
