#pragma once
// The comment input bar at the bottom of the comments and replies pages: a
// one- to four-line text view with a placeholder, a button that switches
// between the system keyboard and the emoji keyboard, and a send button.
// It follows the keyboard up and down, grows upwards with its text, hands
// the text to its delegate on send and edits emoji as whole characters.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "usercentre/pages/strategy/DNStickerDataManager.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DNInputView;

// Every method is optional: the defaults do nothing (and allow editing).
class DNInputViewDelegate {
public:
    virtual ~DNInputViewDelegate() = default;
    virtual bool inputViewShouldBeginEditing(DNInputView&) { return true; }
    virtual void inputViewDidEndEditing(DNInputView&) {}
    virtual void inputViewDidChange(DNInputView&) {}
    virtual void inputViewDidClickSendButton(DNInputView&) {}
};

// A text view with a placeholder and a selection. Typed text goes in at
// the end (the platform's caret), so typing moves the selection there.
// Text taller than the view scrolls so that its end, where typing goes,
// stays in sight.
class DNPlaceholderTextView : public platform::UITextView {
public:
    std::string placeholder;
    platform::UIColor placeholderColor = platform::UIColor::lightGray();
    // Extra space between lines of the text.
    double lineSpacing = 0;

    // In UTF-16 units, within the text.
    platform::NSRange selectedRange() const;
    void setSelectedRange(platform::NSRange range);

    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;

private:
    platform::NSRange selection_;
    bool selectionAtEnd_ = true;
};

// A button whose touch area reaches past what it shows: its frame is the
// shown rectangle grown by `touchInsets`, its image stays centred.
class DNEnlargedButton : public platform::UIButton {
public:
    platform::UIEdgeInsets touchInsets;
    void setVisibleFrame(const platform::CGRect& shown);
    platform::CGRect visibleFrame() const;
};

// The emoji keyboard: the emoji of the list in a grid, a delete key and a
// send key, shown where the system keyboard would be.
class DNStickerKeyboard : public platform::UIView {
public:
    static constexpr int kColumns = 8;
    DNStickerKeyboard();

    double preferredHeight() const { return 216; }
    std::function<void(const DNEmoji&)> didClickEmoji;
    std::function<void()> didClickDelete, didClickSend;

    const std::vector<std::shared_ptr<platform::UIButton>>& emojiButtons() const { return buttons_; }
    void layoutSubviews() override;

private:
    std::vector<DNEmoji> emojis_;
    std::vector<std::shared_ptr<platform::UIButton>> buttons_;
    std::shared_ptr<platform::UIButton> deleteBtn_, sendBtn_;
};

class DNInputView : public platform::UIView, public platform::UITextViewDelegate {
public:
    static constexpr double kIdleHeight = 44;
    static constexpr double kTextFont = 16;

    // Made with a zero frame; the page sets the delegate and places the bar.
    static std::shared_ptr<DNInputView> create();
    ~DNInputView() override;

    std::weak_ptr<DNInputViewDelegate> delegate;
    // 0 not editing, 1 the system keyboard, 2 the emoji keyboard.
    unsigned keyboardType = 1;
    bool keepsPreModeTextViewWillEdited = true;

    std::shared_ptr<DNPlaceholderTextView> textView();
    std::shared_ptr<DNEnlargedButton> emojiBtn();
    std::shared_ptr<platform::UIButton> sendBtn();
    std::shared_ptr<platform::UIView> bgView();
    std::shared_ptr<platform::UIView> bottomBGView();
    std::shared_ptr<DNStickerKeyboard> stickerKeyboard();

    double heightThatFits();
    double heightWithLine(int lines);
    std::string plainText();
    void clearText();
    bool isFirstResponder();
    bool resignFirstResponder() override;
    void changeKeyboardTo(unsigned type);
    void setFrame(const platform::CGRect& frame) override;
    void setFrame(const platform::CGRect& frame, bool animated);

    // The emoji keyboard's keys.
    void emojiDidClick(const DNEmoji* emoji);
    void deleteDidClick();
    void sendDidClick();
    void toggleKeyboardDidClick();
    void doSendBtnClick();

    void layoutSubviews() override;
    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;

    // The text view's delegate.
    bool textViewShouldBeginEditing(platform::UITextView&) override;
    bool textViewShouldChangeText(platform::UITextView&, platform::NSRange, const std::string& text) override;
    void textViewDidChange(platform::UITextView&) override;
    void textViewDidEndEditing(platform::UITextView&) override;

private:
    DNInputView();
    void setUp();
    void refreshTextUI();
    void keyboardWillShow(const nlohmann::json& info);
    void keyboardWillHide(const nlohmann::json& info);
    void showStickerKeyboard(bool show);
    // The room the keyboard in use takes at the screen's bottom.
    double keyboardHeight() const;
    // Puts the bar on top of the keyboard in use, never below its place at
    // the page's bottom.
    void followKeyboard(double duration);
    double bottomInset() const;
    platform::CGRect textViewLayoutFrame();

    std::shared_ptr<DNPlaceholderTextView> textView_;
    std::shared_ptr<DNEnlargedButton> emojiBtn_;
    std::shared_ptr<platform::UIButton> sendBtn_;
    std::shared_ptr<platform::UIView> bgView_, bottomBGView_, touchCatcher_;
    // The height of the system keyboard's frame as last announced.
    double systemKeyboardHeight_ = 0;
    std::shared_ptr<DNStickerKeyboard> stickerKeyboard_;
    std::vector<std::uint64_t> observers_;
    bool settingUp_ = false;
};
