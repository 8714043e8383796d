#pragma once
// Editable text: the single-line text field and the multi-line text view,
// over a common core that takes typed text from the keyboard (the X11
// window's key events, tests) while the view is first responder. Lengths and
// ranges are in UTF-16 units, as delegates expect. Marked text is the part
// an input method is still composing: it is shown and counted in the text,
// and replaced by the next marked or inserted text.
//
// Becoming first responder brings the keyboard up (keyboard will/did show
// and frame-change notifications with the keyboard's frames); resigning
// without another field taking over takes it down again.
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIText.h"

#include <memory>
#include <string>

namespace platform {

struct NSRange {
    std::size_t location = 0, length = 0;
    bool operator==(const NSRange&) const = default;
};

enum class UIKeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };

// Notification names of the keyboard and of text editing.
inline constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShow = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHide = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHide = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrame = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardDidChangeFrame = "UIKeyboardDidChangeFrameNotification";
// userInfo keys; frames are [x, y, width, height] in screen points.
inline constexpr const char* kKeyboardFrameBeginKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kTextFieldTextDidChange = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidChange = "UITextViewTextDidChangeNotification";

// UTF-16 length of UTF-8 text (each malformed sequence counts one unit).
std::size_t utf16Length(const std::string& utf8);
// Replaces the UTF-16 range of UTF-8 text; out-of-range parts are clamped.
std::string replaceUtf16Range(const std::string& utf8, NSRange range, const std::string& with);

// What takes typed text while it is first responder: the text views here,
// and web views showing a page whose field has the focus.
class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    // "\n" is the return key.
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
};

// Editing keys besides typing (a desktop keyboard's; Ctrl+A selects all,
// Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through the general
// pasteboard).
enum class UITextEditKey { Home, End, Left, Right, SelectAll, DeleteForward, Copy, Cut, Paste };

class UITextInputView : public UIControl, public UIKeyInput {
public:
    using UIControl::UIControl;

    // The committed text with any marked text at the caret.
    std::string text() const;
    // Sets the text without asking the delegate; marked text is dropped and
    // the caret goes to the end.
    void setText(const std::string& text);
    // The caret, in UTF-16 units of the committed text; typing and deleting
    // happen there. While everything is selected typing replaces it all.
    std::size_t caretPosition() const { return caret_; }
    bool isAllSelected() const { return selectAll_; }
    void editKey(UITextEditKey key);
    // At most this many UTF-16 units may be typed (0: no limit); a change
    // that would go beyond is refused (setText is not limited).
    std::size_t maxLength() const { return maxLength_; }
    void setMaxLength(std::size_t units) { maxLength_ = units; }
    UIFont font() const { return style_.font; }
    void setFont(const UIFont& font);
    UIColor textColor() const { return style_.color; }
    void setTextColor(const UIColor& c);
    NSTextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(NSTextAlignment a);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool on);
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }

    // Typing at the caret. "\n" is the return key. Each change is offered
    // to the delegate first.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& marked);
    void unmarkText();
    const std::string& markedText() const { return marked_; }
    bool hasMarkedText() const { return !marked_.empty(); }

    // The selection to the pasteboard (a secure field's text is never
    // copied); cut removes it only once the pasteboard took it. Paste types
    // the pasteboard's text at the caret as one change, offered to the
    // delegate and held to the length limit and the keyboard's characters;
    // a single-line field takes line breaks as blanks.
    void copy();
    void cut();
    void paste();

    bool canBecomeFirstResponder() const override { return editable_ && isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isEditing() const { return isFirstResponder(); }

    std::string displayedText() const override { return text(); }

    // Keyboard input for whichever view taking typed text is first
    // responder; false when none is. Fields with a number, decimal or phone keyboard take only the
    // characters those keyboards have.
    static bool typeIntoFirstResponder(const std::string& text);
    static bool deleteBackwardInFirstResponder();
    static bool editInFirstResponder(UITextEditKey key);
    // Tab (Shift+Tab backwards): the focus goes to the next field of the
    // focused field's window that the player could tap, in the order of the
    // window's views, round the window. False when no field is focused or
    // no other one takes the focus.
    static bool focusNextField(bool backwards);
    // With no field focused: focuses the first field of `window` in Tab's
    // order (the last when `backwards`) that a player could tap and that
    // `inFront` (when given) accepts. False when none took the focus.
    static bool focusFirstField(UIWindow& window, bool backwards,
                                const std::function<bool(UITextInputView&)>& inFront = nullptr);
    static bool isKeyboardVisible();
    // The keyboard's frame while shown, in screen points: an empty strip
    // along the screen's bottom, as the desktop's keyboard covers nothing.
    static CGRect keyboardFrame();

protected:
    // Delegate questions and news, answered by the subclasses.
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual bool shouldEndEditing() { return true; }
    virtual void didEndEditing() {}
    virtual bool shouldChange(NSRange range, const std::string& replacement) = 0;
    virtual void textDidChange() = 0;
    // The return key; true when it is handled (a field's return), false to
    // insert a line break (a text view).
    virtual bool handleReturn() = 0;
    // Whether pasted line breaks stay line breaks.
    virtual bool takesLineBreaks() const { return false; }

    void didTap() override;
    // What is drawn: the text with bullets for secure entry, plus marked text.
    std::string shownText() const;
    const UITextStyle& textStyle() const { return style_; }
    UITextStyle& mutableStyle() { return style_; }
    void drawCaret(cairo_t* cr, const CGRect& textRect, double textWidth);
    void drawCaretAt(cairo_t* cr, const CGRect& textRect, double x);
    // The shown text before the caret (bullets for secure entry).
    std::string shownTextBeforeCaret() const;

private:
    void replace(NSRange range, const std::string& with);
    // Text typed at the caret (over the selection or the marked text).
    void typeText(const std::string& text);
    bool fitsMaxLength(NSRange range, const std::string& replacement) const;

    std::string text_, marked_;
    std::size_t caret_ = 0, maxLength_ = 0;
    bool selectAll_ = false;
    UITextStyle style_;
    bool secure_ = false, editable_ = true;
    UIKeyboardType keyboardType_ = UIKeyboardType::Default;
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
};

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) {}
    virtual bool textFieldShouldChangeCharacters(UITextField&, NSRange, const std::string&) { return true; }
    virtual bool textFieldShouldClear(UITextField&) { return true; }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };

class UITextField : public UITextInputView {
public:
    UITextField();
    explicit UITextField(const CGRect& frame);

    // Held weakly, as the platform assigns delegates.
    void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    std::string placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p);
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle s);
    // Left and right views sit inside the field's edges.
    void setLeftView(std::shared_ptr<UIView> v);
    void setRightView(std::shared_ptr<UIView> v);

    // Where the text is drawn: the bounds less the side views and a margin.
    CGRect textRect() const;
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChange(NSRange range, const std::string& replacement) override;
    void textDidChange() override;
    bool handleReturn() override;

private:
    std::weak_ptr<UITextFieldDelegate> delegate_;
    std::string placeholder_;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
    std::shared_ptr<UIView> leftView_, rightView_;
};

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
    virtual void textViewDidBeginEditing(UITextView&) {}
    virtual bool textViewShouldEndEditing(UITextView&) { return true; }
    virtual void textViewDidEndEditing(UITextView&) {}
    virtual bool textViewShouldChangeText(UITextView&, NSRange, const std::string&) { return true; }
    virtual void textViewDidChange(UITextView&) {}
};

class UITextView : public UITextInputView {
public:
    UITextView();
    explicit UITextView(const CGRect& frame);

    void setDelegate(std::weak_ptr<UITextViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
    UIEdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const UIEdgeInsets& in);

    void drawRect(cairo_t* cr, const CGRect& rect) override;

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChange(NSRange range, const std::string& replacement) override;
    void textDidChange() override;
    bool handleReturn() override { return false; }
    bool takesLineBreaks() const override { return true; }

private:
    std::weak_ptr<UITextViewDelegate> delegate_;
    UIEdgeInsets inset_{8, 5, 8, 5};
};

} // namespace platform
