/*
 * Editing for one-line fields and multi-line views, built on a shared core. The core keeps
 * committed UTF-8 text, the marked text being composed and a caret counted in UTF-16 units of the
 * committed text; the marked text stays outside the committed text until it is unmarked. Keys
 * reach the first responder through the static entry points, and typed, pasted or cut text passes
 * the subclass's shouldChange before replace edits the string and textDidChange reports it. The
 * subclasses turn those hooks into delegate calls, control events and notifications, and draw the
 * result. File-level flags hold the keyboard's state for all text views together.
 */
#include "platform/uikit/UITextField.h"

#include "platform/foundation/Notification.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"

#include <cairo.h>

#include <algorithm>

namespace platform {

namespace {

// Written only by postKeyboard. Gaining and losing focus read it to decide whether any keyboard
// notification is due, so moving between two fields posts none.
bool gKeyboardVisible = false;
// Set while one text view hands the keyboard to another, so the keyboard
// does not go down and up again.
bool gHandingOver = false;
// The keyboard is the desktop's own: it takes no room on the screen, so
// the keyboard's frame is an empty strip along the screen's bottom and
// nothing moves out of its way (a phone's keyboard would cover the lower
// part of the screen).
constexpr double kKeyboardHeight = 0;
// With a border, textRect adds 3 to this, which gives 7 points on each side.
constexpr double kFieldMargin = 4;
// Room the caret takes before the text's start or after its end.
constexpr double kCaretRoom = 4;

nlohmann::json rectJson(const CGRect& r) {
    return nlohmann::json::array({r.origin.x, r.origin.y, r.size.width, r.size.height});
}

// Posts the four notifications of one change in order: will change frame, will show or hide, did
// change frame, did show or hide. With a keyboard height of 0 the two frames are equal: on a 1024
// by 768 screen both are [0, 768, 1024, 0].
void postKeyboard(bool show) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGRect up(0, screen.height() - kKeyboardHeight, screen.width(), kKeyboardHeight);
    const CGRect down(0, screen.height(), screen.width(), kKeyboardHeight);
    Notification n;
    n.userInfo[kKeyboardFrameBeginKey] = rectJson(show ? down : up);
    n.userInfo[kKeyboardFrameEndKey] = rectJson(show ? up : down);
    n.userInfo[kKeyboardAnimationDurationKey] = 0.25;
    auto& center = NotificationCenter::defaultCenter();
    // Set before the posts, so an observer that asks isKeyboardVisible or keyboardFrame, even
    // during a "will" notification, gets the new state.
    gKeyboardVisible = show;
    const char* const showing[] = {kKeyboardWillChangeFrame, kKeyboardWillShow, kKeyboardDidChangeFrame,
                                   kKeyboardDidShow};
    const char* const hiding[] = {kKeyboardWillChangeFrame, kKeyboardWillHide, kKeyboardDidChangeFrame,
                                  kKeyboardDidHide};
    for (const char* name : show ? showing : hiding) {
        n.name = name;
        center.post(n);
    }
}

} // namespace

std::size_t utf16Length(const std::string& s) {
    return utf8::utf16Length(s);
}

namespace {
// Byte offset of a UTF-16 offset (clamped; never inside a sequence).
std::size_t byteOffset(const std::string& s, std::size_t units) {
    // Walks whole sequences and adds 2 units for code points from 0x10000 up, else 1. An offset
    // that falls between the two units of a pair moves past it: for a text of one emoji, 1 unit
    // gives byte 4, not a byte inside it.
    std::size_t i = 0, n = 0;
    while (i < s.size() && n < units) {
        const utf8::Sequence seq = utf8::next(s, i);
        n += seq.codePoint >= 0x10000 ? 2 : 1;
        i += seq.length;
    }
    return i;
}
} // namespace

// Both ends become byte offsets first, since the string is UTF-8. For "abcd" with range {1, 2} and
// "X", a is 1 and b is 3, giving "aXd".
std::string replaceUtf16Range(const std::string& s, NSRange range, const std::string& with) {
    const std::size_t a = byteOffset(s, range.location);
    const std::size_t b = byteOffset(s, range.location + range.length);
    // The max keeps the tail from starting before a, which could happen if location + length
    // wrapped around; nothing is then removed or doubled.
    return s.substr(0, a) + with + s.substr(std::max(a, b));
}

// ---- the editing core ----

std::string UITextInputView::text() const {
    // The caret does not count the marked text, so the marked text is spliced in exactly at the
    // caret: "ab" with caret 1 and marked "xy" reads "axyb".
    if (marked_.empty())
        return text_;
    const std::size_t at = byteOffset(text_, caret_);
    return text_.substr(0, at) + marked_ + text_.substr(at);
}

// Does not call textDidChange, so setting the text from code sends no change event or
// notification.
void UITextInputView::setText(const std::string& text) {
    text_ = text;
    marked_.clear();
    caret_ = utf16Length(text_);
    selectAll_ = false;
    setNeedsDisplay();
}

void UITextInputView::setFont(const UIFont& font) {
    style_.font = font;
    setNeedsDisplay();
}

void UITextInputView::setTextColor(const UIColor& c) {
    style_.color = c;
    setNeedsDisplay();
}

void UITextInputView::setTextAlignment(NSTextAlignment a) {
    style_.alignment = a;
    setNeedsDisplay();
}

void UITextInputView::setSecureTextEntry(bool on) {
    secure_ = on;
    setNeedsDisplay();
}

// The one step through which accepted typing, pasting, cutting and deleting change text_. Callers
// ask shouldChange first; the caret ends up behind the new text, held to the text's length when
// the range began beyond it. State is complete before textDidChange runs, as listeners may read
// it.
void UITextInputView::replace(NSRange range, const std::string& with) {
    text_ = replaceUtf16Range(text_, range, with);
    caret_ = std::min(range.location + utf16Length(with), utf16Length(text_));
    selectAll_ = false;
    setNeedsDisplay();
    textDidChange();
}

// Compares the length after the change, not the length typed: with a limit of 10 and 10 units
// present, replacing 3 units by 3 passes, adding 1 fails. Deletions pass even when setText has put
// in more than the limit.
bool UITextInputView::fitsMaxLength(NSRange range, const std::string& replacement) const {
    if (maxLength_ == 0 || replacement.empty())
        return true;
    const std::size_t total = utf16Length(text_);
    // The min keeps the unsigned subtraction from wrapping when the range is longer than the text.
    return total - std::min(range.length, total) + utf16Length(replacement) <= maxLength_;
}

namespace {
// Byte offset of the UTF-8 sequence that ends at byte `end` (0 at 0).
std::size_t previousSequence(const std::string& s, std::size_t end) {
    if (end == 0)
        return 0;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a character of several
    // bytes is taken as a whole.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}
} // namespace

void UITextInputView::insertText(const std::string& text) {
    if (!isFirstResponder() || !editable_ || text.empty())
        return;
    // Delegates and event handlers run below and may drop the last reference to this view; the
    // local pointer keeps it alive until the method returns. The view must therefore be owned by a
    // shared_ptr.
    auto keep = shared_from_this();
    // Return first commits what is being composed, so the delegate sees it as ordinary text. If
    // handleReturn gives false, as the text view's does, the line break goes on to typeText like
    // any other character.
    if (text == "\n") {
        unmarkText();
        if (handleReturn())
            return;
    }
    typeText(text);
}

void UITextInputView::typeText(const std::string& text) {
    // What the text replaces: everything while all is selected, else the
    // marked text at the caret (nothing when none).
    const NSRange range = selectAll_ ? NSRange{0, utf16Length(text_)} : NSRange{caret_, 0};
    // Two ranges are needed: the one above addresses text_, which lacks the marked text, while
    // this one addresses text() as the delegate knows it. It must be computed before marked_ is
    // cleared. With caret 2 and marked "xyz", text_ gets {2, 0} and the delegate is asked about
    // {2, 3}.
    const NSRange asked =
        selectAll_ ? NSRange{0, utf16Length(this->text())} : NSRange{caret_, utf16Length(marked_)};
    const bool hadMarked = !marked_.empty();
    marked_.clear();
    // The length limit is tested first, so the delegate is not asked about a change that would be
    // refused anyway.
    if (!fitsMaxLength(range, text) || !shouldChange(asked, text)) {
        // Even a refused change has removed the marked text, so text() now reads differently and
        // listeners must be told.
        if (hadMarked) {
            setNeedsDisplay();
            textDidChange();
        }
        return;
    }
    replace(range, text);
}

void UITextInputView::deleteBackward() {
    if (!isFirstResponder() || !editable_)
        return;
    auto keep = shared_from_this();
    // While composing, only the marked text shrinks, by one sequence. The committed text and the
    // caret stay as they are and shouldChange is not asked.
    if (!marked_.empty()) {
        marked_.resize(previousSequence(marked_, marked_.size()));
        setNeedsDisplay();
        textDidChange();
        return;
    }
    if (text_.empty())
        return;
    NSRange range;
    if (selectAll_) {
        range = {0, utf16Length(text_)};
    } else {
        if (caret_ == 0)
            return;
        // The length of the last character is found in bytes, then turned into units: for "a" and
        // an emoji with caret 3, end is 5, the sequence starts at 1, its 4 bytes are 2 units, and
        // the range is {1, 2}.
        const std::size_t end = byteOffset(text_, caret_);
        const std::size_t units =
            utf16Length(text_.substr(previousSequence(text_, end), end - previousSequence(text_, end)));
        range = {caret_ - units, units};
    }
    if (!shouldChange(range, ""))
        return;
    replace(range, "");
}

void UITextInputView::editKey(UITextEditKey key) {
    if (!isFirstResponder())
        return;
    // These three leave before the code below, which commits the marked text and drops the
    // selection; copy and cut work only while everything is selected.
    switch (key) {
    case UITextEditKey::Copy:
        return copy();
    case UITextEditKey::Cut:
        return cut();
    case UITextEditKey::Paste:
        return paste();
    default:
        break;
    }
    auto keep = shared_from_this();
    unmarkText();
    const std::size_t total = utf16Length(text_);
    // Remembered because the flag is cleared next, while Left, Right and DeleteForward act
    // differently on a selection: Left goes to its start, Right to its end.
    const bool wasAll = selectAll_;
    selectAll_ = false;
    switch (key) {
    case UITextEditKey::Home:
        caret_ = 0;
        break;
    case UITextEditKey::End:
        caret_ = total;
        break;
    case UITextEditKey::Left:
        if (wasAll)
            caret_ = 0;
        else if (caret_ > 0) {
            // Moves by a whole character: 2 units over an emoji, 1 over a letter, so the caret
            // does not stop between the units of a pair.
            const std::size_t end = byteOffset(text_, caret_);
            const std::size_t start = previousSequence(text_, end);
            caret_ -= utf16Length(text_.substr(start, end - start));
        }
        break;
    case UITextEditKey::Right:
        if (wasAll)
            caret_ = total;
        else if (caret_ < total) {
            const std::size_t at = byteOffset(text_, caret_);
            caret_ += utf16Length(text_.substr(at, utf8::next(text_, at).length));
        }
        break;
    case UITextEditKey::SelectAll:
        // An empty text cannot be selected, so the caret stays visible in an empty field.
        selectAll_ = total > 0;
        caret_ = total;
        break;
    case UITextEditKey::Copy:
    case UITextEditKey::Cut:
    case UITextEditKey::Paste:
        break;
    case UITextEditKey::DeleteForward:
        if (!editable_)
            break;
        if (wasAll) {
            // The flag was cleared above; it is set again so that deleteBackward takes the whole
            // text as its range. If the delegate refuses, everything stays selected.
            selectAll_ = true;
            deleteBackward();
        } else if (caret_ < total) {
            const std::size_t at = byteOffset(text_, caret_);
            // The range starts at the caret, so replace leaves the caret where it is and only the
            // text behind it moves up.
            const NSRange range{caret_, utf16Length(text_.substr(at, utf8::next(text_, at).length))};
            if (shouldChange(range, ""))
                replace(range, "");
        }
        break;
    }
    setNeedsDisplay();
}

void UITextInputView::setMarkedText(const std::string& marked) {
    if (!isFirstResponder())
        return;
    if (selectAll_) {
        // Composing over a selection replaces it, as typing does.
        text_.clear();
        caret_ = 0;
        selectAll_ = false;
    }
    // Replaces the previous marked text as a whole, so an input method passes its full composition
    // each time; an empty string drops it.
    marked_ = marked;
    setNeedsDisplay();
    textDidChange();
}

// Moves the marked text into text_ at the caret. text() reads the same before and after, so
// textDidChange is not called: "ab" with caret 1 and marked "xy" becomes "axyb" with caret 3.
void UITextInputView::unmarkText() {
    if (marked_.empty())
        return;
    const std::size_t at = byteOffset(text_, caret_);
    text_.insert(at, marked_);
    caret_ += utf16Length(marked_);
    marked_.clear();
    setNeedsDisplay();
}

// Asks shouldBeginEditing before taking the focus. On success the order is keyboard notifications,
// then the control event, then didBeginEditing. A view that already has the focus returns true and
// repeats none of this.
bool UITextInputView::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !shouldBeginEditing())
        return false;
    auto keep = shared_from_this();
    // A text view that resigns during the base call sees this flag and leaves the keyboard up. It
    // must be cleared right after, or later resigning would not hide the keyboard.
    gHandingOver = true;
    const bool ok = UIView::becomeFirstResponder();
    gHandingOver = false;
    if (!ok)
        return false;
    setNeedsDisplay();
    if (!gKeyboardVisible)
        postKeyboard(true);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    didBeginEditing();
    return true;
}

// A refusal by shouldEndEditing keeps the focus and changes nothing. Otherwise the composition is
// committed and the selection dropped before any handler runs, so handlers read the final text.
bool UITextInputView::resignFirstResponder() {
    if (!isFirstResponder())
        return true;
    if (!shouldEndEditing())
        return false;
    auto keep = shared_from_this();
    unmarkText();
    selectAll_ = false;
    UIView::resignFirstResponder();
    setNeedsDisplay();
    if (!gHandingOver && gKeyboardVisible)
        postKeyboard(false);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    didEndEditing();
    return true;
}

void UITextInputView::didTap() {
    becomeFirstResponder();
}

std::string UITextInputView::shownText() const {
    if (!secure_)
        return text();
    std::string dots;
    // One bullet for each UTF-16 unit, so an emoji shows as two.
    for (std::size_t i = 0, n = utf16Length(text_ + marked_); i < n; ++i)
        dots += "\xE2\x80\xA2";
    return dots;
}

// The marked text counts as before the caret, so the caret is drawn behind what is being composed.
// Bullets are counted as in shownText, which makes this a true prefix whose width gives the
// caret's place.
std::string UITextInputView::shownTextBeforeCaret() const {
    const std::size_t at = byteOffset(text_, caret_);
    if (!secure_)
        return text_.substr(0, at) + marked_;
    std::string dots;
    for (std::size_t i = 0, n = utf16Length(text_.substr(0, at) + marked_); i < n; ++i)
        dots += "\xE2\x80\xA2";
    return dots;
}

void UITextInputView::drawCaret(cairo_t* cr, const CGRect& r, double textWidth) {
    if (!isFirstResponder())
        return;
    // Finds the end of a text of the given width for each alignment: centred in 100 points, a text
    // of 40 ends at (100 + 40) / 2 = 70.
    double x = textWidth;
    if (style_.alignment == NSTextAlignment::Center)
        x = (r.width() + textWidth) / 2;
    if (style_.alignment == NSTextAlignment::Right)
        x = r.width();
    drawCaretAt(cr, r, x);
}

void UITextInputView::drawCaretAt(cairo_t* cr, const CGRect& r, double x) {
    // `x` from the text rectangle's left edge; the caret stays inside it.
    x = std::clamp(r.minX() + x + 1, r.minX(), r.maxX() - 2);
    const double h = style_.font.size * 1.2;
    setSourceColor(cr, UIColor::tint());
    cairo_rectangle(cr, x, r.minY() + (r.height() - h) / 2, 2, h);
    cairo_fill(cr);
}

namespace {
// What the keyboard of each numeric type offers; a desktop keyboard has
// every key, so the rest is held back for such fields.
bool keyboardOffers(UIKeyboardType type, const std::string& text) {
    const char* allowed = nullptr;
    switch (type) {
    case UIKeyboardType::NumberPad:
        allowed = "0123456789";
        break;
    case UIKeyboardType::DecimalPad:
        allowed = "0123456789.";
        break;
    case UIKeyboardType::PhonePad:
        allowed = "0123456789+*#";
        break;
    default:
        return true;
    }
    // One character outside the list refuses the whole text: "12a" puts nothing into a number pad
    // field. A lone "\n" passes, so Return works there too.
    return text == "\n" || text.find_first_not_of(allowed) == std::string::npos;
}
} // namespace

namespace {
// Text from another program as a field takes it: well-formed, with line
// ends as line breaks where the field keeps them and as blanks where it
// does not, and no other control characters.
std::string pastable(const std::string& text, bool lineBreaks) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Sequence seq = utf8::next(text, i);
        const char32_t cp = seq.valid ? seq.codePoint : 0xFFFD;
        i += seq.length;
        // The index is already past the carriage return here, so of a CR LF pair only the line
        // feed is written: "a\r\nb" gives one break or one blank, not two.
        if (cp == '\r' && i < text.size() && text[i] == '\n')
            continue;
        if (cp == '\n' || cp == '\r')
            out += lineBreaks ? '\n' : ' ';
        else if (cp < 0x20 || cp == 0x7f)
            out += ' ';
        else
            utf8::append(out, cp);
    }
    return out;
}
} // namespace

void UITextInputView::copy() {
    // Only a selection is copied, and never a password.
    if (!isFirstResponder() || !selectAll_ || secure_)
        return;
    UIPasteboard::generalPasteboard().setString(text_);
}

void UITextInputView::cut() {
    if (!isFirstResponder() || !selectAll_ || secure_ || !editable_)
        return;
    auto keep = shared_from_this();
    const NSRange all{0, utf16Length(text_)};
    // The delegate is asked before the pasteboard is touched, so a refused cut leaves both the
    // text and the pasteboard's old content alone.
    if (!shouldChange(all, ""))
        return;
    // The text goes only once it is safe on the pasteboard.
    if (!UIPasteboard::generalPasteboard().setString(text_))
        return;
    replace(all, "");
}

void UITextInputView::paste() {
    if (!isFirstResponder() || !editable_)
        return;
    auto keep = shared_from_this();
    // Cleaned before the keyboard check, so blanks made from line breaks count: "12\n" pasted into
    // a one-line number pad field becomes "12 " and is refused.
    const std::string text = pastable(UIPasteboard::generalPasteboard().string(), takesLineBreaks());
    if (text.empty() || !keyboardOffers(keyboardType_, text))
        return;
    // Goes to typeText rather than insertText, so a pasted line break is text and not the return
    // key.
    typeText(text);
}

bool UITextInputView::typeIntoFirstResponder(const std::string& text) {
    auto* input = dynamic_cast<UIKeyInput*>(UIView::firstResponder());
    if (!input)
        return false;
    // A view that takes keys but is not one of the text views here has no keyboard type, and gets
    // the text unfiltered. Characters held back still return true, since a view with the focus was
    // there to take them.
    auto* view = dynamic_cast<UITextInputView*>(input);
    if (!view || keyboardOffers(view->keyboardType(), text))
        input->insertText(text);
    return true;
}

bool UITextInputView::editInFirstResponder(UITextEditKey key) {
    auto* view = dynamic_cast<UITextInputView*>(UIView::firstResponder());
    if (!view)
        return false;
    view->editKey(key);
    return true;
}

bool UITextInputView::deleteBackwardInFirstResponder() {
    auto* input = dynamic_cast<UIKeyInput*>(UIView::firstResponder());
    if (!input)
        return false;
    input->deleteBackward();
    return true;
}

bool UITextInputView::isKeyboardVisible() {
    return gKeyboardVisible;
}

CGRect UITextInputView::keyboardFrame() {
    if (!gKeyboardVisible)
        return CGRect();
    const CGRect screen = UIScreen::mainScreen().bounds();
    return CGRect(0, screen.height() - kKeyboardHeight, screen.width(), kKeyboardHeight);
}

// ---- the text field ----

UITextField::UITextField() {
    // Long text is clipped, not shortened with an ellipsis, because drawRect scrolls it to keep
    // the caret in view.
    mutableStyle().numberOfLines = 1;
    mutableStyle().lineBreak = NSLineBreakMode::Clip;
}

UITextField::UITextField(const CGRect& frame) : UITextInputView(frame) {
    mutableStyle().numberOfLines = 1;
    mutableStyle().lineBreak = NSLineBreakMode::Clip;
}

void UITextField::setPlaceholder(const std::string& p) {
    placeholder_ = p;
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle s) {
    borderStyle_ = s;
    setNeedsDisplay();
}

void UITextField::setLeftView(std::shared_ptr<UIView> v) {
    // The old view is taken out before the pointer is replaced, or it would stay behind as a
    // subview. Passing null just removes it.
    if (leftView_)
        leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_)
        addSubview(leftView_);
    setNeedsLayout();
}

void UITextField::setRightView(std::shared_ptr<UIView> v) {
    if (rightView_)
        rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    if (rightView_)
        addSubview(rightView_);
    setNeedsLayout();
}

void UITextField::layoutSubviews() {
    const CGRect b = bounds();
    if (leftView_) {
        CGRect f = leftView_->frame();
        // The side views keep their own size and are centred vertically: 20 high in a field of 40
        // sits at y 10.
        leftView_->setFrame(CGRect(0, (b.height() - f.height()) / 2, f.width(), f.height()));
    }
    if (rightView_) {
        CGRect f = rightView_->frame();
        rightView_->setFrame(
            CGRect(b.width() - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()));
    }
}

CGRect UITextField::textRect() const {
    const CGRect b = bounds();
    double left = leftView_ ? leftView_->frame().width() : 0;
    double right = rightView_ ? rightView_->frame().width() : 0;
    if (borderStyle_ != UITextBorderStyle::None) {
        left += kFieldMargin + 3;
        right += kFieldMargin + 3;
    }
    // A field 200 wide with a border and a left view of 20 gives left 27, right 7 and a text width
    // of 166. A field too narrow for its side views gets width 0, not a negative one.
    return CGRect(left, 0, std::max(0.0, b.width() - left - right), b.height());
}

CGSize UITextField::sizeThatFits(CGSize) const {
    // The offered size is ignored: the width stays the frame's and only the height follows the
    // font.
    return {frame().width(), font().lineHeight() + 8};
}

void UITextField::drawRect(cairo_t* cr, const CGRect& rect) {
    if (borderStyle_ == UITextBorderStyle::RoundedRect || borderStyle_ == UITextBorderStyle::Line ||
        borderStyle_ == UITextBorderStyle::Bezel) {
        const double radius = borderStyle_ == UITextBorderStyle::RoundedRect ? 5 : 0;
        if (borderStyle_ == UITextBorderStyle::RoundedRect) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            roundedRectPath(cr, rect, radius);
            cairo_fill(cr);
        }
        cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
        cairo_set_line_width(cr, 1);
        // A line of width 1 is drawn half to each side of its path; the inset of 0.5 keeps its
        // outer half inside the bounds.
        roundedRectPath(cr, CGRect(0.5, 0.5, rect.width() - 1, rect.height() - 1), radius);
        cairo_stroke(cr);
    }
    const CGRect r = textRect();
    const std::string shown = shownText();
    UITextStyle style = textStyle();
    const bool editing = isFirstResponder();
    if (shown.empty()) {
        if (!placeholder_.empty()) {
            // The caret stands before the placeholder, not on its first letter.
            UITextStyle ph = style;
            ph.color = UIColor::rgb(0.7, 0.7, 0.75);
            CGRect pr = r;
            if (editing && style.alignment == NSTextAlignment::Left)
                pr = CGRect(r.minX() + kCaretRoom, r.minY(), std::max(0.0, r.width() - kCaretRoom),
                            r.height());
            drawText(cr, NSAttributedString(placeholder_), ph, pr);
        }
        if (editing)
            drawCaret(cr, r, 0);
        return;
    }
    NSAttributedString text(shown);
    // Splits the text into plain, underlined and plain runs by byte offsets. For "abcd" with caret
    // 2 and marked "xy", before is "abxy" and markedStart 2, giving "ab", "xy", "cd". Secure text
    // is left out, as byte offsets of the real text do not fit the bullets.
    if (hasMarkedText() && !isSecureTextEntry()) {
        // The part still being composed is underlined.
        const std::string before = shownTextBeforeCaret();
        const std::string all = this->text();
        const std::size_t markedStart = before.size() - markedText().size();
        text = NSAttributedString(all.substr(0, markedStart));
        NSAttributedRun run;
        run.text = markedText();
        run.underline = true;
        text.append(run);
        NSAttributedRun rest;
        rest.text = all.substr(before.size());
        if (!rest.text.empty())
            text.append(rest);
    }
    // A text longer than the field scrolls so that the caret stays in view:
    // at the field's start while the caret fits there, else with the caret
    // at the right edge.
    const double full = measureText(NSAttributedString(shown), style, 0).width;
    const double caretX =
        editing ? measureText(NSAttributedString(shownTextBeforeCaret()), style, 0).width : 0;
    double offset = 0;
    CGRect tr = r;
    // With 100 points of room, a text of 250 and the caret at 180, the offset is 180 - 96 = 84, so
    // the caret shows at 96. Alignment is forced to the left because the offset counts from the
    // text's start. Without focus the offset stays 0 and the start is shown.
    if (full > r.width()) {
        style.alignment = NSTextAlignment::Left;
        if (editing && caretX > r.width() - kCaretRoom)
            offset = caretX - (r.width() - kCaretRoom);
        tr = CGRect(r.minX() - offset, r.minY(), full + kCaretRoom, r.height());
    }
    cairo_save(cr);
    // The scrolled text may reach beyond textRect on both sides; the clip keeps it off the side
    // views and the border.
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(cr);
    if (isAllSelected() && editing) {
        // Everything is selected (Ctrl+A): it is drawn on the selection tint.
        const double h = style.font.size * 1.3;
        double x = tr.minX();
        if (style.alignment == NSTextAlignment::Center)
            x = tr.minX() + (tr.width() - full) / 2;
        else if (style.alignment == NSTextAlignment::Right)
            x = tr.maxX() - full;
        cairo_set_source_rgba(cr, 0.6, 0.75, 1.0, 0.6);
        cairo_rectangle(cr, x, r.minY() + (r.height() - h) / 2, full, h);
        cairo_fill(cr);
    }
    drawText(cr, text, style, tr);
    cairo_restore(cr);
    // Drawn after the clip is lifted, as drawCaretAt holds the caret inside the rectangle itself.
    // While everything is selected the tint stands in for the caret.
    if (editing && !isAllSelected()) {
        double x = caretX - offset;
        // Text that fits may start away from the left edge, so the caret is offset by the same
        // gap: 40 points centred in 100 with caretX 20 puts it at 30 + 20 = 50.
        if (full <= r.width()) {
            if (style.alignment == NSTextAlignment::Center)
                x = (r.width() - full) / 2 + caretX;
            else if (style.alignment == NSTextAlignment::Right)
                x = r.width() - full + caretX;
        }
        drawCaretAt(cr, r, x);
    }
}

bool UITextField::shouldBeginEditing() {
    auto d = delegate_.lock();
    // Without a living delegate the answer is yes; the locked pointer keeps the delegate alive
    // during the call.
    return !d || d->textFieldShouldBeginEditing(*this);
}

void UITextField::didBeginEditing() {
    if (auto d = delegate_.lock())
        d->textFieldDidBeginEditing(*this);
}

bool UITextField::shouldEndEditing() {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldEndEditing(*this);
}

void UITextField::didEndEditing() {
    if (auto d = delegate_.lock())
        d->textFieldDidEndEditing(*this);
}

bool UITextField::shouldChange(NSRange range, const std::string& replacement) {
    auto d = delegate_.lock();
    // A single-line field never takes a line break.
    if (replacement.find('\n') != std::string::npos)
        return false;
    return !d || d->textFieldShouldChangeCharacters(*this, range, replacement);
}

// Also reached when marked text changes, so listeners follow a composition as it is typed. The
// control event goes out before the notification.
void UITextField::textDidChange() {
    sendActionsForControlEvents(UIControlEventEditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChange, this);
}

bool UITextField::handleReturn() {
    auto d = delegate_.lock();
    auto keep = shared_from_this();
    // The return key of a field is a question to the delegate, never text.
    // When the delegate lets it have its way and nobody moved the focus,
    // Return ends the editing (the keyboard goes down).
    if (!d || d->textFieldShouldReturn(*this)) {
        // Sent while the field still has the focus, so its handlers run before EditingDidEnd. They
        // may move the focus themselves, hence the check before resigning.
        sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        if (isFirstResponder())
            resignFirstResponder();
    }
    return true;
}

// ---- the text view ----

UITextView::UITextView() {
    // 0 lets the text wrap over as many lines as fit, where the text field holds it to one.
    mutableStyle().numberOfLines = 0;
    mutableStyle().lineBreak = NSLineBreakMode::WordWrap;
    setBackgroundColor(UIColor::whiteColor());
}

UITextView::UITextView(const CGRect& frame) : UITextInputView(frame) {
    mutableStyle().numberOfLines = 0;
    mutableStyle().lineBreak = NSLineBreakMode::WordWrap;
    setBackgroundColor(UIColor::whiteColor());
}

void UITextView::setTextContainerInset(const UIEdgeInsets& in) {
    inset_ = in;
    setNeedsDisplay();
}

void UITextView::drawRect(cairo_t* cr, const CGRect& rect) {
    const CGRect r(inset_.left, inset_.top, std::max(0.0, rect.width() - inset_.left - inset_.right),
                   std::max(0.0, rect.height() - inset_.top - inset_.bottom));
    const NSAttributedString text(shownText());
    // Top-aligned: lay out for the text's own height.
    const CGSize s = measureText(text, textStyle(), r.width());
    drawText(cr, text, textStyle(), CGRect(r.minX(), r.minY(), r.width(), std::min(s.height, r.height())));
}

bool UITextView::shouldBeginEditing() {
    auto d = delegate_.lock();
    return !d || d->textViewShouldBeginEditing(*this);
}

void UITextView::didBeginEditing() {
    if (auto d = delegate_.lock())
        d->textViewDidBeginEditing(*this);
}

bool UITextView::shouldEndEditing() {
    auto d = delegate_.lock();
    return !d || d->textViewShouldEndEditing(*this);
}

void UITextView::didEndEditing() {
    if (auto d = delegate_.lock())
        d->textViewDidEndEditing(*this);
}

// Unlike the text field's version this lets line breaks through, so Return reaches the delegate as
// a "\n" replacement.
bool UITextView::shouldChange(NSRange range, const std::string& replacement) {
    auto d = delegate_.lock();
    return !d || d->textViewShouldChangeText(*this, range, replacement);
}

// The delegate hears of the change before the observers of the notification do.
void UITextView::textDidChange() {
    if (auto d = delegate_.lock())
        d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChange, this);
}

} // namespace platform
