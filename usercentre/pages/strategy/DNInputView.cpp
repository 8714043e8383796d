/*
 * Implements a comment input bar that grows with its text and is filled from the system keyboard
 * or from an emoji keyboard of its own. The emoji and delete keys edit the text directly and then
 * call textViewDidChange, the same path typing takes, which measures the text, resizes the bar and
 * tells the delegate. Keyboard notifications and switches between the two keyboards place the bar
 * through followKeyboard. Two shared states steer this: keepsPreModeTextViewWillEdited holds the
 * bar at its idle height outside editing, and keyboardType tells which keyboard's height counts.
 */
#include "usercentre/pages/strategy/DNInputView.h"

#include "platform/foundation/Notification.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/pages/strategy/DNStrategyCommon.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform;

namespace {

// Enough text for five lines of the narrowest characters at any width the
// bar gets on a phone.
constexpr std::size_t kMeasuredBytes = 4096;
// More than the four lines in sight hold.
constexpr std::size_t kDrawnBytes = 4096;

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

// The placeholder, the line count and the line height all use this style, so what is measured
// wraps like what is drawn. Zero lines means no limit.
UITextStyle barTextStyle(double size) {
    UITextStyle s;
    s.font = UIFont::systemFont(size);
    s.numberOfLines = 0;
    s.lineBreak = NSLineBreakMode::WordWrap;
    return s;
}

// Expects x, y, width and height as four numbers. Anything else gives an empty rectangle, which
// keyboardWillShow then reads as a keyboard of height 0.
CGRect rectOf(const nlohmann::json& v) {
    if (!v.is_array() || v.size() != 4)
        return CGRect();
    for (const auto& n : v)
        if (!n.is_number())
            return CGRect();
    return CGRect(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>());
}

// Falls back to 0.25 seconds, the time a switch between keyboards takes, when the notification
// carries no number.
double durationOf(const nlohmann::json& info) {
    auto it = info.find(kKeyboardAnimationDurationKey);
    return it != info.end() && it->is_number() ? it->get<double>() : 0.25;
}

// Takes every touch of the page outside the bar while the bar is editing:
// the touch ends editing and goes no further.
class DNTouchCatcher : public UIControl {
public:
    using UIControl::UIControl;
};

} // namespace

// ---- The text view ----

NSRange DNPlaceholderTextView::selectedRange() const {
    // The range counts UTF-16 units, not the bytes of the UTF-8 text. It is clamped on reading
    // because the text may have become shorter since it was set: with 5 units, a stored {3, 10}
    // reads as {3, 2} and {9, 1} as {5, 0}.
    const std::size_t len = utf16Length(text());
    if (selectionAtEnd_)
        return {len, 0};
    const std::size_t loc = std::min(selection_.location, len);
    return {loc, std::min(selection_.length, len - loc)};
}

// Stores the range unchecked, leaving the clamping to selectedRange, and stops following the end
// of the text.
void DNPlaceholderTextView::setSelectedRange(NSRange range) {
    selection_ = range;
    selectionAtEnd_ = false;
}

// Typing makes the selection follow the end again, so an emoji tapped next is put after the typed
// text.
void DNPlaceholderTextView::insertText(const std::string& text) {
    UITextView::insertText(text);
    selectionAtEnd_ = true;
}

void DNPlaceholderTextView::deleteBackward() {
    UITextView::deleteBackward();
    selectionAtEnd_ = true;
}

// Empty text shows the placeholder, with the caret at its start while editing. Otherwise a single
// Pango layout supplies the wrapped text, its height and the caret's place, so the three agree.
void DNPlaceholderTextView::drawRect(cairo_t* cr, const CGRect& rect) {
    if (text().empty() && !placeholder.empty()) {
        UITextStyle style = barTextStyle(font().size);
        style.color = placeholderColor;
        const UIEdgeInsets in = textContainerInset();
        const CGRect r(in.left, in.top, std::max(0.0, rect.width() - in.left - in.right),
                       std::max(0.0, rect.height() - in.top - in.bottom));
        const NSAttributedString p(placeholder);
        const CGSize s = measureText(p, style, r.width());
        drawText(cr, p, style, CGRect(r.minX(), r.minY(), r.width(), std::min(s.height, r.height())));
        if (isFirstResponder())
            drawCaret(cr, r, 0);
        return;
    }
    const UIEdgeInsets in = textContainerInset();
    const CGRect r(in.left, in.top, std::max(0.0, rect.width() - in.left - in.right),
                   std::max(0.0, rect.height() - in.top - in.bottom));
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // Only the end can be in sight when the text is long: lay out its tail.
    std::string shown = text();
    if (shown.size() > kDrawnBytes) {
        std::size_t from = shown.size() - kDrawnBytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them makes the tail
        // start on a whole character: a cut after the first byte of a three-byte character moves
        // on by two.
        while (from < shown.size() && (static_cast<unsigned char>(shown[from]) & 0xC0) == 0x80)
            ++from;
        shown.erase(0, from);
    }
    // Pango expects valid UTF-8. The result is a new string that must be freed with g_free, and
    // its length can differ from the original's, so the caret index below is taken from it and not
    // from shown.
    gchar* valid = g_utf8_make_valid(shown.data(), static_cast<gssize>(shown.size()));
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, "DejaVu Sans, Noto Sans CJK SC");
    // Absolute sizes are given in Pango units, hence the factor. The clamp keeps a zero or
    // enormous font size away from Pango.
    pango_font_description_set_absolute_size(d, std::clamp(font().size, 1.0, 512.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, valid, -1);
    pango_layout_set_width(layout, static_cast<int>(r.width() * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_spacing(layout, static_cast<int>(lineSpacing * PANGO_SCALE));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Text taller than the box is shifted up by the excess so that its end stays in sight: 120
    // pixels of text in a box of 90 start 30 above the top. Shorter text starts at the top, and
    // the clip below cuts off what sticks out.
    const double y = r.minY() + std::min(0.0, r.height() - h);
    cairo_save(cr);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(cr);
    setSourceColor(cr, textColor());
    cairo_move_to(cr, r.minX(), y);
    pango_cairo_show_layout(cr, layout);
    if (isFirstResponder()) {
        PangoRectangle caret;
        // The index is in bytes, and the string's full length stands for the position after the
        // last character. The rectangle comes back in Pango units relative to the layout, so it is
        // scaled and offset by the text's origin.
        pango_layout_get_cursor_pos(layout, static_cast<int>(std::strlen(valid)), &caret, nullptr);
        setSourceColor(cr, UIColor::tint());
        cairo_rectangle(cr, r.minX() + caret.x / double(PANGO_SCALE), y + caret.y / double(PANGO_SCALE), 2,
                        caret.height / double(PANGO_SCALE));
        cairo_fill(cr);
    }
    cairo_restore(cr);
    g_object_unref(layout);
    g_free(valid);
}

// ---- The switch button ----

void DNEnlargedButton::setVisibleFrame(const CGRect& shown) {
    // The real frame is the visible one widened by the touch insets. With insets of 12 and 20, a
    // 24 by 24 button shown at (296, 12) gets the frame (276, 0, 64, 48).
    setFrame(CGRect(shown.minX() - touchInsets.left, shown.minY() - touchInsets.top,
                    shown.width() + touchInsets.left + touchInsets.right,
                    shown.height() + touchInsets.top + touchInsets.bottom));
}

CGRect DNEnlargedButton::visibleFrame() const {
    // Reverses setVisibleFrame. The sizes are held at 0 or above because a frame not yet set is
    // smaller than its insets.
    const CGRect f = frame();
    return CGRect(f.minX() + touchInsets.left, f.minY() + touchInsets.top,
                  std::max(0.0, f.width() - touchInsets.left - touchInsets.right),
                  std::max(0.0, f.height() - touchInsets.top - touchInsets.bottom));
}

// ---- The emoji keyboard ----

DNStickerKeyboard::DNStickerKeyboard() {
    setBackgroundColor(hex("#F5F5F5"));
    setAccessibilityIdentifier("dn_sticker_keyboard");
    // A copy of the list, made when the keyboard is.
    emojis_ = DNStickerDataManager::sharedInstance().allEmojis();
    for (std::size_t i = 0; i < emojis_.size(); ++i) {
        auto b = std::make_shared<UIButton>();
        b->setTitle(emojis_[i].image);
        b->setTitleFont(UIFont::systemFont(26));
        b->setAccessibilityIdentifier("dn_emoji_" + std::to_string(i));
        // The handler keeps an index into emojis_, so that list must keep its order and size for
        // as long as the buttons exist.
        b->addTarget(UIControlEventTouchUpInside, [this, i](UIControl&) {
            if (didClickEmoji)
                didClickEmoji(emojis_[i]);
        });
        addSubview(b);
        buttons_.push_back(b);
    }
    deleteBtn_ = std::make_shared<UIButton>();
    deleteBtn_->setTitle("删除");
    deleteBtn_->setTitleFont(UIFont::systemFont(14));
    deleteBtn_->setTitleColor(UIColor::rgb(0.3, 0.3, 0.3));
    deleteBtn_->setBackgroundColor(UIColor::whiteColor());
    deleteBtn_->setCornerRadius(4);
    deleteBtn_->setAccessibilityIdentifier("dn_sticker_delete");
    deleteBtn_->addTarget(UIControlEventTouchUpInside, [this](UIControl&) {
        if (didClickDelete)
            didClickDelete();
    });
    sendBtn_ = std::make_shared<UIButton>();
    sendBtn_->setTitle("发送");
    sendBtn_->setTitleFont(UIFont::systemFont(14));
    sendBtn_->setTitleColor(UIColor::whiteColor());
    sendBtn_->setBackgroundColor(hex("#6137E7"));
    sendBtn_->setCornerRadius(4);
    sendBtn_->setAccessibilityIdentifier("dn_sticker_send");
    sendBtn_->addTarget(UIControlEventTouchUpInside, [this](UIControl&) {
        if (didClickSend)
            didClickSend();
    });
    addSubview(deleteBtn_);
    addSubview(sendBtn_);
}

void DNStickerKeyboard::layoutSubviews() {
    const CGRect b = bounds();
    const double keysH = 44;
    const double cell = b.width() / kColumns;
    // Rounds up to whole rows: if kColumns were 8, 20 emojis would need (20 + 7) / 8 = 3 rows. The
    // rows share the height left above the 44-point strip of keys, and the max(1, rows) below
    // prevents a division by zero when there are no emojis.
    const int rows = static_cast<int>((buttons_.size() + kColumns - 1) / kColumns);
    const double rowH = std::max(0.0, (b.height() - keysH - 8) / std::max(1, rows));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const double col = static_cast<double>(i % kColumns), row = static_cast<double>(i / kColumns);
        buttons_[i]->setFrame(CGRect(col * cell, 4 + row * rowH, cell, rowH));
    }
    // Both keys are placed from the right edge: at a width of 375 delete runs from 219 to 289 and
    // send from 297 to 367, leaving 8 points between them and beside them.
    deleteBtn_->setFrame(CGRect(b.width() - 2 * 70 - 16, b.height() - keysH + 4, 70, 32));
    sendBtn_->setFrame(CGRect(b.width() - 70 - 8, b.height() - keysH + 4, 70, 32));
}

// ---- The bar ----

DNInputView::DNInputView() = default;

std::shared_ptr<DNInputView> DNInputView::create() {
    std::shared_ptr<DNInputView> bar(new DNInputView());
    // Setting up has to wait until a shared_ptr owns the bar, because textView() calls
    // shared_from_this, which throws std::bad_weak_ptr inside the constructor.
    bar->setUp();
    return bar;
}

DNInputView::~DNInputView() {
    // The emoji keyboard is a subview of the window, not of the bar, so it would stay on screen if
    // it were not removed here along with the observers.
    for (auto id : observers_)
        NotificationCenter::defaultCenter().removeObserver(id);
    if (stickerKeyboard_)
        stickerKeyboard_->removeFromSuperview();
}

void DNInputView::setUp() {
    setContentMode(UIViewContentMode::ScaleToFill);
    setMultipleTouchEnabled(false);
    setBackgroundColor(UIColor::whiteColor());
    setAccessibilityIdentifier("dn_input_view");
    // Type 1 is the system keyboard, 2 the emoji keyboard, and 0 is set when editing ends through
    // resignFirstResponder.
    keyboardType = 1;
    keepsPreModeTextViewWillEdited = true;
    // Later subviews lie on top, so the grey background has to be added before the text view.
    addSubview(bgView());
    addSubview(textView());
    addSubview(emojiBtn());
    addSubview(sendBtn());
    auto& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(
        kKeyboardWillShow, nullptr,
        guarded(this, [](DNInputView& s, const Notification& n) { s.keyboardWillShow(n.userInfo); })));
    observers_.push_back(center.addObserver(
        kKeyboardWillHide, nullptr,
        guarded(this, [](DNInputView& s, const Notification& n) { s.keyboardWillHide(n.userInfo); })));
}

std::shared_ptr<UIView> DNInputView::bgView() {
    // Built on first use, like the bar's other parts, so whichever method asks first gets a
    // finished view and later calls get the same one.
    if (!bgView_) {
        bgView_ = std::make_shared<UIView>();
        bgView_->setBackgroundColor(hex("#f0f0f0"));
        bgView_->setCornerRadius(3);
        bgView_->setClipsToBounds(true);
    }
    return bgView_;
}

std::shared_ptr<DNPlaceholderTextView> DNInputView::textView() {
    if (!textView_) {
        textView_ = std::make_shared<DNPlaceholderTextView>();
        textView_->setFrame(bounds());
        textView_->setDelegate(std::static_pointer_cast<UITextViewDelegate>(
            std::static_pointer_cast<DNInputView>(shared_from_this())));
        textView_->setBackgroundColor(UIColor::clear());
        textView_->setFont(UIFont::systemFont(kTextFont));
        textView_->setReturnKeyType(UIReturnKeyType::Send);
        textView_->placeholder = "请输入评论内容";
        textView_->placeholderColor = hex("#B4B4B4");
        textView_->setTextContainerInset(UIEdgeInsets{0, 0, 0, 0});
        textView_->setAccessibilityIdentifier("dn_input_text");
    }
    return textView_;
}

std::shared_ptr<DNEnlargedButton> DNInputView::emojiBtn() {
    if (!emojiBtn_) {
        emojiBtn_ = std::make_shared<DNEnlargedButton>();
        emojiBtn_->touchInsets = UIEdgeInsets{12, 20, 12, 20};
        emojiBtn_->setImage(DNColor::sdkImageNamed("dn_tab_emoji0.png"));
        emojiBtn_->setAccessibilityIdentifier("dn_input_emoji");
        emojiBtn_->addTarget(UIControlEventTouchUpInside,
                             guarded(this, [](DNInputView& s, UIControl&) { s.toggleKeyboardDidClick(); }));
    }
    return emojiBtn_;
}

std::shared_ptr<UIButton> DNInputView::sendBtn() {
    if (!sendBtn_) {
        sendBtn_ = std::make_shared<UIButton>();
        sendBtn_->setTitle("发送");
        sendBtn_->setTitleColor(hex("#6137E7"));
        sendBtn_->setTitleFont(UIFont::systemFont(17));
        sendBtn_->setAccessibilityIdentifier("dn_input_send");
        sendBtn_->addTarget(UIControlEventTouchUpInside,
                            guarded(this, [](DNInputView& s, UIControl&) { s.doSendBtnClick(); }));
    }
    return sendBtn_;
}

std::shared_ptr<UIView> DNInputView::bottomBGView() {
    if (!bottomBGView_) {
        bottomBGView_ = std::make_shared<UIView>();
        bottomBGView_->setBackgroundColor(UIColor::whiteColor());
    }
    return bottomBGView_;
}

std::shared_ptr<DNStickerKeyboard> DNInputView::stickerKeyboard() {
    if (!stickerKeyboard_) {
        stickerKeyboard_ = std::make_shared<DNStickerKeyboard>();
        stickerKeyboard_->setFrame(CGRect(0, 0, bounds().width(), stickerKeyboard_->preferredHeight()));
        // The bar owns the keyboard, so callbacks holding the bar strongly would form a cycle and
        // neither would be freed.
        std::weak_ptr<UIView> weak = weak_from_this();
        auto self = [weak] { return std::static_pointer_cast<DNInputView>(weak.lock()); };
        stickerKeyboard_->didClickEmoji = [self](const DNEmoji& e) {
            if (auto s = self())
                s->emojiDidClick(&e);
        };
        stickerKeyboard_->didClickDelete = [self] {
            if (auto s = self())
                s->deleteDidClick();
        };
        stickerKeyboard_->didClickSend = [self] {
            if (auto s = self())
                s->sendDidClick();
        };
    }
    return stickerKeyboard_;
}

void DNInputView::drawRect(cairo_t* cr, const CGRect& rect) {
    // One device pixel in points. At scale 2 the line is 0.5 wide and centred at 0.25, so it fills
    // exactly the first row of pixels instead of blurring over two.
    const double px = 1.0 / std::max(1.0, contentScaleFactor());
    setSourceColor(cr, hex("#D2D2D2"));
    cairo_set_line_width(cr, px);
    cairo_move_to(cr, 0, px / 2);
    cairo_line_to(cr, rect.width(), px / 2);
    cairo_stroke(cr);
}

CGRect DNInputView::textViewLayoutFrame() {
    // Leaves room for the two buttons on the right: for a bar at x 0 that is 375 wide, send starts
    // at 320 and the emoji button at 291, so the text gets 271 points and ends at 281.
    const CGRect f = frame();
    const double h = f.height();
    const double sendX = f.minX() + f.width() - 5 - 50;
    const double sendY = h - 12.5 - 24;
    const double emojiX = sendX - 5 - 24;
    double tvH = h - 25;
    // A bar lower than 25 points has no room for the margins, and a negative height must not reach
    // the text view.
    if (tvH < 0)
        tvH = h;
    return CGRect(10, 12.5, std::max(0.0, emojiX - 20), tvH);
    (void)sendY;
}

void DNInputView::layoutSubviews() {
    const CGRect f = frame();
    const double h = f.height();
    // The order matters: the emoji button takes its place from the send button's frame, and the
    // background its width from the text view's. Both buttons are measured from the bar's bottom,
    // so they stay beside the last line as the bar grows.
    sendBtn()->setFrame(CGRect(f.minX() + f.width() - 5 - 50, h - 12.5 - 24, 50, 24));
    emojiBtn()->setVisibleFrame(
        CGRect(sendBtn()->frame().minX() - 5 - 24, sendBtn()->frame().minY(), 24, 24));
    textView()->setFrame(textViewLayoutFrame());
    bgView()->setFrame(CGRect(10, 5, textView()->frame().width(), h - 10));
    refreshTextUI();
}

double DNInputView::heightWithLine(int lines) {
    const UITextStyle style = barTextStyle(kTextFont);
    double line = measureText(NSAttributedString(std::string()), style, textView()->bounds().width()).height;
    // If empty text measures as no height at all, the line height is taken from a letter instead.
    if (line <= 0)
        line = measureText(NSAttributedString(std::string("X")), style, 0).height;
    // Between the lines lie lines - 1 gaps of 5, the spacing that refreshTextUI sets; the two
    // values must change together. Four lines of 17 points need 68 + 15 = 83.
    return lines * line + (lines - 1) * 5;
}

double DNInputView::heightThatFits() {
    // Outside editing the text does not count, so a long draft folds back to the idle height.
    if (keepsPreModeTextViewWillEdited)
        return kIdleHeight;
    std::string t = textView()->text();
    // Five lines are all that matter here; a short head of a long text
    // already fills them, so a pasted book is not laid out on every key.
    if (t.size() > kMeasuredBytes) {
        std::size_t cut = kMeasuredBytes;
        // Steps back to the first byte of a character, so the head ends before a character and not
        // inside one.
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
            --cut;
        t.resize(cut);
    }
    int lines = 1;
    if (!t.empty()) {
        const double w = textView()->bounds().width();
        // Lines past the fifth scroll; counting stops there.
        lines = countTextLines(NSAttributedString(t), barTextStyle(kTextFont), w > 0 ? w : 1);
        lines = std::max(1, lines);
    }
    const double used = heightWithLine(std::min(lines, 5));
    // The height runs from one to four lines plus the text view's margins. With 17-point lines,
    // one line gives 17 + 25 = 42, two give 64, and four or more give 83 + 25 = 108, after which
    // the text scrolls.
    return std::min(std::max(heightWithLine(1), used), heightWithLine(4)) + 12.5 + 12.5;
}

std::string DNInputView::plainText() {
    return textView()->text();
}

void DNInputView::clearText() {
    textView()->setText(std::string());
    textView()->setFont(UIFont::systemFont(kTextFont));
    // Ending the editing also brings the bar back to its idle height, through
    // textViewDidEndEditing.
    if (isFirstResponder())
        resignFirstResponder();
}

bool DNInputView::isFirstResponder() {
    return textView()->isFirstResponder();
}

bool DNInputView::resignFirstResponder() {
    UIView::resignFirstResponder();
    // Set before the rest, so that every height measured while editing ends is the idle one. Type
    // 0 takes the emoji keyboard away without moving the bar; its resting place is set when the
    // text view reports the end of editing.
    keepsPreModeTextViewWillEdited = true;
    changeKeyboardTo(0);
    setNeedsLayout();
    return textView()->resignFirstResponder();
}

void DNInputView::showStickerKeyboard(bool show) {
    if (!show) {
        // Tests the member instead of calling stickerKeyboard(), which would build a keyboard just
        // to hide it.
        if (stickerKeyboard_)
            stickerKeyboard_->removeFromSuperview();
        return;
    }
    UIWindow* w = window();
    if (!w)
        return;
    // The emoji keyboard stands where a phone's keyboard would: along the
    // screen's bottom, at its own height (the screen is in screen points;
    // the window may sit elsewhere).
    auto kb = stickerKeyboard();
    // The window's origin is subtracted to turn screen points into window points. On a screen 812
    // high, a 250-point keyboard goes to y 562, or to 542 if the window starts at y 20.
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double h = kb->preferredHeight();
    kb->setFrame(CGRect(-w->frame().minX(), screen.height() - h - w->frame().minY(), screen.width(), h));
    w->addSubview(kb);
}

double DNInputView::keyboardHeight() const {
    // The emoji keyboard counts only while it is really in a window, since showStickerKeyboard
    // does nothing without one. Otherwise the height last reported for the system keyboard is
    // used.
    if (keyboardType == 2 && stickerKeyboard_ && stickerKeyboard_->superview())
        return stickerKeyboard_->frame().height();
    return systemKeyboardHeight_;
}

void DNInputView::followKeyboard(double duration) {
    UIView* parent = superview();
    if (!parent)
        return;
    const double h = heightThatFits();
    const double k = keyboardHeight();
    const double screenH = UIScreen::mainScreen().bounds().height();
    // Keyboard heights count from the screen's bottom, while the bar is placed in its parent,
    // which may end higher up. With a screen of 812, a parent of 729, a correction of 83, a
    // keyboard of 300 and a bar of 50, y is 729 - 300 - 50 + 83 = 462, so the bar ends at 512,
    // right on the keyboard.
    const double a = parent->bounds().height() == screenH ? 0 : (DNStrategy::hasBottomSafeArea() ? 83 : 49);
    // A keyboard lower than the tab bar's top (the desktop's own takes no
    // room at all) leaves the bar where it rests.
    const double y =
        std::min(parent->bounds().height() - k - h + a, parent->bounds().height() - h - bottomInset());
    const CGRect f = frame();
    const CGRect to(f.minX(), y, f.width(), h);
    UIView::animate(duration, [this, to] {
        setFrame(to);
        setNeedsLayout();
    });
}

void DNInputView::changeKeyboardTo(unsigned type) {
    // Asking for the current type again changes nothing, so the bar is not animated a second time.
    if (type == keyboardType)
        return;
    switch (type) {
    case 2:
        emojiBtn()->setImage(DNColor::sdkImageNamed("dn_tab_emoji1.png"));
        showStickerKeyboard(true);
        break;
    case 1:
    case 0:
        emojiBtn()->setImage(DNColor::sdkImageNamed("dn_tab_emoji0.png"));
        showStickerKeyboard(false);
        break;
    default:
        break;
    }
    // Has to be stored before followKeyboard runs, because keyboardHeight chooses the height by
    // this value. The emoji keyboard must also be in the window by then, which the switch above
    // has seen to.
    keyboardType = type;
    // Another keyboard while editing: the bar moves onto it, as it does when
    // a keyboard comes up.
    if ((type == 1 || type == 2) && isFirstResponder())
        followKeyboard(0.25);
}

void DNInputView::toggleKeyboardDidClick() {
    // Beginning to edit sets the type to 1, so a tap on the idle bar goes on to the emoji
    // keyboard, and the next tap returns to the system one.
    if (!textView()->isEditing())
        textView()->becomeFirstResponder();
    changeKeyboardTo(keyboardType == 1 ? 2 : 1);
}

void DNInputView::doSendBtnClick() {
    if (auto d = delegate.lock())
        d->inputViewDidClickSendButton(*this);
}

void DNInputView::sendDidClick() {
    doSendBtnClick();
}

void DNInputView::emojiDidClick(const DNEmoji* emoji) {
    if (!emoji)
        return;
    auto tv = textView();
    // The range is read before the text changes. With the caret at 1 in "ab", an emoji of two
    // UTF-16 units goes between the letters and the caret moves to 3; a selection would be
    // replaced.
    const NSRange s = tv->selectedRange();
    tv->setText(replaceUtf16Range(tv->text(), s, emoji->image));
    tv->setSelectedRange({s.location + utf16Length(emoji->image), 0});
    // Called by hand, so the bar resizes and the delegate hears of the change as it does for a
    // typed key.
    textViewDidChange(*tv);
}

void DNInputView::deleteDidClick() {
    auto tv = textView();
    const NSRange s = tv->selectedRange();
    // With the caret at the start and nothing selected there is nothing to delete, and the
    // delegate is not told of a change.
    if (s.location == 0 && s.length == 0)
        return;
    if (s.length > 0) {
        tv->setText(replaceUtf16Range(tv->text(), s, ""));
        tv->setSelectedRange({s.location, 0});
    } else {
        // How much goes is decided by deleteRangeBefore, which may take more than one unit, so the
        // caret is set to the start of the returned range and not simply one back.
        const auto r = DNEmojiText::deleteRangeBefore(tv->text(), s.location);
        tv->setText(replaceUtf16Range(tv->text(), {r.location, r.length}, ""));
        tv->setSelectedRange({r.location, 0});
    }
    textViewDidChange(*tv);
}

void DNInputView::refreshTextUI() {
    auto tv = textView();
    // Marked text is still being composed by an input method, so it is left alone until that is
    // finished.
    if (tv->text().empty() || tv->hasMarkedText())
        return;
    const NSRange old = tv->selectedRange();
    const std::size_t oldLen = utf16Length(tv->text());
    const std::string plain = plainText();
    tv->setFont(UIFont::systemFont(kTextFont));
    tv->setTextColor(hex("#3B3B3B"));
    tv->lineSpacing = 5;
    if (plain != tv->text()) {
        tv->setText(plain);
        const std::size_t newLen = utf16Length(plain);
        tv->setSelectedRange({old.location + newLen - oldLen, 0});
    }
}

void DNInputView::setFrame(const CGRect& frame) {
    UIView::setFrame(frame);
    // The white area below follows each move of the bar and fills the space down to the screen's
    // height: a bar ending at 512 on a screen of 812 gets 300 points. The member is tested
    // directly so that moving the bar does not create the view.
    if (bottomBGView_) {
        const double bottom = frame.maxY();
        bottomBGView_->setFrame(CGRect(0, bottom, frame.width(),
                                       std::max(0.0, UIScreen::mainScreen().bounds().height() - bottom)));
    }
}

void DNInputView::setFrame(const CGRect& f, bool animated) {
    // Typing within a line leaves the height as it was, so most keys end here without an
    // animation.
    if (f == frame())
        return;
    auto apply = [this, f] {
        setFrame(f);
        setNeedsLayout();
    };
    if (animated)
        UIView::animate(0.25, apply);
    else
        apply();
}

double DNInputView::bottomInset() const {
    return superview() ? superview()->safeAreaInsets().bottom : 0;
}

bool DNInputView::textViewShouldBeginEditing(UITextView&) {
    // From here on heightThatFits follows the text, so this has to come before anything that
    // measures the bar. Without a delegate, editing is allowed.
    keepsPreModeTextViewWillEdited = false;
    changeKeyboardTo(1);
    auto d = delegate.lock();
    return d ? d->inputViewShouldBeginEditing(*this) : true;
}

bool DNInputView::textViewShouldChangeText(UITextView& tv, NSRange, const std::string& text) {
    // The return key serves as Send: a lone newline is never inserted, and other text passes
    // through unchanged.
    if (text != "\n")
        return true;
    // The system keyboard's Send key is off while there is no text.
    if (tv.text().empty() && keyboardType == 1)
        return false;
    // With the emoji keyboard up, even empty text gets this far, so the delegate must be ready for
    // it.
    if (auto d = delegate.lock())
        d->inputViewDidClickSendButton(*this);
    return false;
}

void DNInputView::textViewDidChange(UITextView&) {
    refreshTextUI();
    const double h = heightThatFits();
    const CGRect f = frame();
    // The bottom edge stays and the bar grows upward: with its bottom at 512, growing from 42 to
    // 64 moves the top from 470 to 448.
    setFrame(CGRect(f.minX(), f.maxY() - h, f.width(), h), true);
    if (!keepsPreModeTextViewWillEdited)
        textView()->setFrame(textViewLayoutFrame());
    if (auto d = delegate.lock())
        d->inputViewDidChange(*this);
}

void DNInputView::textViewDidEndEditing(UITextView&) {
    // Set before heightThatFits is called below, which then returns the idle height.
    keepsPreModeTextViewWillEdited = true;
    showStickerKeyboard(false);
    // Taken away so that touches reach the page again; the object is kept for the next time a
    // keyboard shows.
    if (touchCatcher_)
        touchCatcher_->removeFromSuperview();
    const double h = heightThatFits();
    const CGRect f = frame();
    // Without a parent the bar's own bottom edge is used and the inset is 0, so the bar shrinks to
    // its idle height in place.
    const double superH = superview() ? superview()->bounds().height() : f.maxY();
    setFrame(CGRect(f.minX(), superH - h - bottomInset(), f.width(), h));
    setNeedsLayout();
    if (auto d = delegate.lock())
        d->inputViewDidEndEditing(*this);
}

void DNInputView::keyboardWillShow(const nlohmann::json& info) {
    UIView* parent = superview();
    if (!parent)
        return;
    // Stored before followKeyboard, which reads it through keyboardHeight.
    systemKeyboardHeight_ = rectOf(info.value(kKeyboardFrameEndKey, nlohmann::json())).height();
    // Only the bar being edited covers its page.
    if (isFirstResponder()) {
        if (!touchCatcher_) {
            touchCatcher_ = std::make_shared<DNTouchCatcher>();
            touchCatcher_->setBackgroundColor(UIColor::clear());
            touchCatcher_->setAccessibilityIdentifier("dn_input_outside");
            std::static_pointer_cast<UIControl>(touchCatcher_)
                ->addTarget(UIControlEventTouchDown,
                            guarded(this, [](DNInputView& s, UIControl&) { s.resignFirstResponder(); }));
        }
        // Set each time, because the parent may have changed its size since the view was made.
        touchCatcher_->setFrame(parent->bounds());
        const auto& subs = parent->subviews();
        auto me = std::find_if(subs.begin(), subs.end(), [this](const auto& v) { return v.get() == this; });
        // Inserting at the bar's own index puts the catcher directly beneath the bar: it covers
        // the page's views below it, while the bar and its buttons still get their touches.
        parent->insertSubview(touchCatcher_, static_cast<std::size_t>(me - subs.begin()));
    }
    if (!bottomBGView()->superview()) {
        // The bar is looked up again because inserting the catcher may have moved its index. The
        // white view thus lands above the catcher and just under the bar.
        const auto& subs = parent->subviews();
        auto me = std::find_if(subs.begin(), subs.end(), [this](const auto& v) { return v.get() == this; });
        parent->insertSubview(bottomBGView(), static_cast<std::size_t>(me - subs.begin()));
    }
    followKeyboard(durationOf(info));
}

void DNInputView::keyboardWillHide(const nlohmann::json& info) {
    UIView* parent = superview();
    if (!parent)
        return;
    if (bottomBGView_ && bottomBGView_->superview())
        bottomBGView_->removeFromSuperview();
    // The height still depends on the editing flag, so a system keyboard that hides during editing
    // leaves the bar as tall as its text.
    const double h = heightThatFits();
    const CGRect f = frame();
    // The resting place is the parent's bottom, above the safe area: a parent of 812 with an inset
    // of 34 and a bar of 50 gives y 728.
    const CGRect to(f.minX(), parent->bounds().height() - h - bottomInset(), f.width(), h);
    UIView::animate(durationOf(info), [this, to] {
        setFrame(to);
        setNeedsLayout();
    });
}
