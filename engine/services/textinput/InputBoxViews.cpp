/*
 * Puts native edit fields over a root view and runs a text bar that follows the keyboard; both
 * report to a TextInput. On the field side, enterEditing reads JSON options, sets up one of two
 * reusable fields and focuses it, and exitEditing takes it away and reports the end. On the bar
 * side, beginUpdateUI has to build the parts before show picks a mode and focuses an input, whose
 * changes go out through send. Keyboard notifications reach both: the controller passes an offset
 * to its host, the bar moves itself.
 */
#include "engine/services/textinput/InputBoxViews.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/device/SystemStrings.h"
#include "engine/services/textinput/TextInput.h"
#include "platform/uikit/UIScreen.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

namespace nimbo {

using platform::CGRect;
using platform::Notification;
using platform::NotificationCenter;
using platform::UIColor;
using platform::UIFont;

namespace {

// Expects four numbers: x, y, width, height. Any other count gives an empty rectangle, which
// keyboardShown refuses, so a malformed notification reads as a hidden keyboard.
CGRect frameFrom(const Notification& n, const char* key) {
    auto numbers = platform::userInfoNumbers(n, key);
    if (numbers.size() != 4)
        return {};
    return CGRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

double durationFrom(const Notification& n) {
    return platform::userInfoNumber(n, platform::kKeyboardAnimationDurationKey).value_or(0.0);
}

// Sizes are cut to whole points, so a sliver 0.9 high is no keyboard. One that has slid out has
// its top at the screen's bottom and fails the last test.
bool keyboardShown(const CGRect& k, const CGRect& screen) {
    return static_cast<int>(k.width()) >= 1 && static_cast<int>(k.height()) >= 1 &&
           k.origin.y < screen.height();
}

// Docked: from the left edge to the right edge, its bottom not above the
// screen's bottom; anything else floats.
bool keyboardDocked(const CGRect& k, const CGRect& screen) {
    // Casting to int forgives fractions. On a 375 x 667 screen a keyboard at (0, 407) sized 375 x
    // 260 is docked, as 407 + 260 = 667; raised to y 300 it ends at 560 and floats.
    return static_cast<int>(k.origin.x) == 0 &&
           static_cast<int>(k.origin.x + k.width()) == static_cast<int>(screen.width()) &&
           static_cast<int>(k.origin.y + k.height()) >= static_cast<int>(screen.height());
}

float number(const rapidjson::Value& obj, const char* key) {
    if (!obj.IsObject())
        return 0;
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsNumber() ? static_cast<float>(it->value.GetDouble()) : 0.0f;
}

// Integers saturate: a colour or length beyond 32 bits is not a reason to
// read a different number.
long long integer(const rapidjson::Value& obj, const char* key, long long fallback) {
    if (!obj.IsObject())
        return fallback;
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsNumber())
        return fallback;
    const double d = it->value.GetDouble();
    // NaN has to go first: the clamp would not catch it, and converting it to an integer is
    // undefined. Other values are cut towards zero, 12.9 to 12, and fit the 32-bit int that
    // callers cast to.
    if (std::isnan(d))
        return fallback;
    return static_cast<long long>(std::clamp(d, -2147483648.0, 2147483647.0));
}

std::string text(const rapidjson::Value& obj, const char* key) {
    if (!obj.IsObject())
        return {};
    auto it = obj.FindMember(key);
    return it != obj.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}

// number() narrows a double to float, so a JSON value such as 1e300 can arrive here as infinity;
// it must not reach a frame.
float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

// --- the single-line field -------------------------------------------------

NimboSingleLineEdit::NimboSingleLineEdit(TextInput* textInput) : textInput_(textInput) {
    setReturnKeyType(platform::UIReturnKeyType::Done);
    setBackgroundColor(UIColor::whiteColor());
}

// The field is reused from edit to edit, so both properties are set on every call: otherwise a
// plain edit after a password one would still hide its text.
void NimboSingleLineEdit::setInputType(const std::string& type) {
    setSecureTextEntry(type == "password");
    setKeyboardType(type == "tel" ? platform::UIKeyboardType::DecimalPad : platform::UIKeyboardType::Default);
}

void NimboSingleLineEdit::startEdit(float x, float y, float w, float h, float textSize, const UIColor& colour,
                                    int maxLength, int) {
    setBackgroundColor(UIColor::clear());
    setFont(UIFont::systemFont(textSize));
    setTextColor(colour);
    setReturnKeyType(platform::UIReturnKeyType::Done);
    // Measured after setFont, as the fitting height depends on the font. A height of 20 where the
    // font needs 24 becomes 24; y stays, so the box grows downwards.
    const double fits = sizeThatFits(platform::CGSize(w, h)).height;
    setFrame(CGRect(x, y, w, std::max<double>(h, fits)));
    maxLength_ = maxLength;
}

void NimboSingleLineEdit::textDidChange() {
    UITextField::textDidChange();
    const std::string limited = limitText(text(), maxLength_);
    // Only committed text is cut: an input method still composing keeps it.
    if (limited != text() && !hasMarkedText())
        setText(limited);
    // TextInput gets the limited text even while the field still shows a longer composition.
    if (textInput_)
        textInput_->notifyText(limited);
}

// Return ends the edit through TextInput; focus is not dropped here.
bool NimboSingleLineEdit::handleReturn() {
    if (textInput_)
        textInput_->hide();
    return true;
}

// --- the multi-line field --------------------------------------------------

NimboMultiLineEdit::NimboMultiLineEdit(float width, TextInput* textInput)
    : textInput_(textInput), viewWidth_(width) {
    setTextAlignment(platform::NSTextAlignment::Left);
}

void NimboMultiLineEdit::setInputType(const std::string& type) {
    setKeyboardType(type == "tel" ? platform::UIKeyboardType::DecimalPad : platform::UIKeyboardType::Default);
}

// Size and colour are stored as well as applied, so that updateConfig can apply them again. The
// return key stays Default, where Return breaks the line.
void NimboMultiLineEdit::startEdit(float x, float y, float w, float h, float textSize, const UIColor& colour,
                                   int, int) {
    setFrame(CGRect(x, y, w, h));
    setBackgroundColor(UIColor::clear());
    textSize_ = textSize;
    setFont(UIFont::systemFont(textSize));
    colour_ = colour;
    setTextColor(colour);
    setReturnKeyType(platform::UIReturnKeyType::Default);
}

void NimboMultiLineEdit::updateBound(float y, float height) {
    CGRect f = frame();
    setFrame(CGRect(f.origin.x, y, f.width(), height));
}

void NimboMultiLineEdit::updateTextColor(const UIColor& colour) {
    colour_ = colour;
    setTextColor(colour);
}

void NimboMultiLineEdit::updateConfig() {
    setFont(UIFont::systemFont(textSize_));
    setTextColor(colour_);
}

void NimboMultiLineEdit::textDidChange() {
    UITextView::textDidChange();
    if (textInput_)
        textInput_->notifyText(text());
}

// --- the controller --------------------------------------------------------

NimboInputBoxIOS::NimboInputBoxIOS(std::shared_ptr<platform::UIView> rootView, TextInput* textInput,
                                   const InputBoxHost& host)
    : textInput_(textInput), rootView_(std::move(rootView)), host_(host) {
    auto& center = NotificationCenter::defaultCenter();
    // The handlers capture `this`, so the destructor has to remove both observers.
    willChange_ = center.addObserver(platform::kKeyboardWillChangeFrame, nullptr,
                                     [this](const Notification& n) { keyboardHandleNotify(n); });
    didChange_ = center.addObserver(platform::kKeyboardDidChangeFrame, nullptr, [](const Notification&) {});
    singleLineEdit_ = std::make_shared<NimboSingleLineEdit>(textInput);
    multiLineEdit_ =
        std::make_shared<NimboMultiLineEdit>(static_cast<float>(rootView_->bounds().width()), textInput);
}

NimboInputBoxIOS::~NimboInputBoxIOS() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(willChange_);
    center.removeObserver(didChange_);
}

platform::NSTextAlignment NimboInputBoxIOS::TextAlignFromString(const std::string& align) {
    if (align == "center")
        return platform::NSTextAlignment::Center;
    if (align == "right")
        return platform::NSTextAlignment::Right;
    return platform::NSTextAlignment::Left;
}

platform::UITextInputView* NimboInputBoxIOS::editing() const {
    return editing_ ? &editing_->view() : nullptr;
}

void NimboInputBoxIOS::enterEditing(const std::string& options, int inputId, bool multiLine) {
    // Must come before inputId_ changes: exitEditing reports the old edit's end under the id still
    // stored there.
    if (editing_)
        exitEditing();
    inputId_ = inputId;
    editing_ = multiLine ? static_cast<NimboInputEditDelegate*>(multiLineEdit_.get()) : singleLineEdit_.get();

    rapidjson::Document doc;
    doc.Parse(options.c_str(), options.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        Logger::log(LOG_ERROR, "TextInput: field options are not a JSON object, defaults used");
        // With an empty object every lookup below misses, so the field still opens, at the origin
        // and without text.
        doc.SetObject();
    }
    float sx = 1, sy = 1;
    // The host may leave `scales` unset. A factor that is zero, negative or not finite becomes 1,
    // so the field cannot collapse or flip.
    if (host_.scales)
        host_.scales(sx, sy);
    if (!std::isfinite(sx) || sx <= 0)
        sx = 1;
    if (!std::isfinite(sy) || sy <= 0)
        sy = 1;
    scaleY_ = sy;

    editing_->setInputType(text(doc, "inputType"));
    editing_->view().setTextAlignment(TextAlignFromString(text(doc, "textAlign")));
    editing_->view().setText(text(doc, "text"));
    // A missing "maxLength" is no limit, like 0 and negative values.
    const int maxLength = static_cast<int>(integer(doc, "maxLength", -1));
    // Only the low 24 bits count: 16711680 is 0xFF0000, red. A missing colour is black.
    const auto colour = static_cast<unsigned>(integer(doc, "font_color", 0)) & 0xFFFFFFu;
    // Negative sizes make no field; they count as 0.
    auto size = [&](const char* key, float scale) {
        return std::max(0.0f, finiteOr0(number(doc, key))) * scale;
    };
    // Widths and the font size follow the horizontal scale, heights the vertical one: with sx 0.5
    // and sy 2, w 100 and h 30 become 50 and 60.
    editing_->startEdit(finiteOr0(number(doc, "x")) * sx, finiteOr0(number(doc, "y")) * sy, size("w", sx),
                        size("h", sy), size("font_size", sx), UIColor::fromRGBValue(colour), maxLength,
                        static_cast<int>(integer(doc, "returnType", 0)));
    std::shared_ptr<platform::UIView> field =
        multiLine ? std::static_pointer_cast<platform::UIView>(multiLineEdit_) : singleLineEdit_;
    rootView_->insertSubview(field, 5);
    // Focus comes last, because a view can take it only once it is in the view tree.
    field->becomeFirstResponder();
}

void NimboInputBoxIOS::exitEditing() {
    if (!editing_)
        return;
    // The reference is taken before editing_ is cleared and stays good because the shared pointers
    // own both fields. With editing_ already null, a callback from losing focus that calls
    // exitEditing again returns at once, and the end is reported a single time.
    platform::UITextInputView& view = editing_->view();
    editing_ = nullptr;
    view.resignFirstResponder();
    view.removeFromSuperview();
    if (textInput_)
        textInput_->notifyEnded(inputId_);
}

void NimboInputBoxIOS::setText(const std::string& text, int colour) {
    if (!editing_)
        return;
    // Colour first, then text, then updateConfig, which applies the stored look to the new text.
    editing_->updateTextColor(UIColor::fromRGBValue(static_cast<unsigned>(colour) & 0xFFFFFFu));
    editing_->view().setText(text);
    editing_->updateConfig();
}

void NimboInputBoxIOS::updateBound(const std::string& json) {
    if (!editing_)
        return;
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    // Unlike bad options in enterEditing, bad bounds change nothing. In a valid object a missing
    // key still counts as 0.
    if (doc.HasParseError() || !doc.IsObject()) {
        Logger::log(LOG_ERROR, "TextInput: bounds are not a JSON object");
        return;
    }
    editing_->updateBound(finiteOr0(number(doc, "y")) * scaleY_,
                          std::max(0.0f, finiteOr0(number(doc, "height"))) * scaleY_);
}

// The field's lower edge plus a gap of 5: y 500 and height 40 give 545. It is 0 when nothing is
// edited.
float NimboInputBoxIOS::getInputBoxBottomY() const {
    if (!editing_)
        return 0;
    const CGRect f = editing_->view().frame();
    return static_cast<float>(f.origin.y + f.height() + 5);
}

// Tells the host how far the keyboard's top lies below the field's bottom; a negative number is an
// overlap. A docked keyboard at 407 and a field bottom of 545 give -138 and true. A floating or
// hidden keyboard counts as lying at the screen's bottom and passes false.
void NimboInputBoxIOS::keyboardHandleNotify(const Notification& n) {
    const CGRect screen = platform::UIScreen::mainScreen().bounds();
    const CGRect k = frameFrom(n, platform::kKeyboardFrameEndKey);
    const bool docked = keyboardDocked(k, screen);
    const double top = docked ? k.origin.y : screen.height();
    const bool visible = editing_ && keyboardShown(k, screen) && docked;
    if (host_.offsetForKeyboard)
        host_.offsetForKeyboard(static_cast<float>(static_cast<int>(top)) - getInputBoxBottomY(), visible);
}

// --- the keyboard bar ------------------------------------------------------

class NimboWXKeyboard::Field : public platform::UITextField {
public:
    explicit Field(NimboWXKeyboard* bar) : bar_(bar) {}
    NimboWXKeyboard* bar_;

protected:
    void textDidChange() override {
        UITextField::textDidChange();
        bar_->fieldChanged();
    }
    bool handleReturn() override {
        // With a held confirm the field keeps focus. Otherwise losing it leads to didEndEditing,
        // so the bar sends 3 and then 4.
        if (bar_->fieldReturn())
            resignFirstResponder();
        return true;
    }
    void didEndEditing() override {
        UITextField::didEndEditing();
        bar_->fieldEnded();
    }
};

class NimboWXKeyboard::TextArea : public platform::UITextView {
public:
    explicit TextArea(NimboWXKeyboard* bar) : bar_(bar) {}
    NimboWXKeyboard* bar_;
    // Height of the text's lines (each line break starts one).
    double contentHeight() const {
        // At a line height of 21.5 and no insets, two lines give 43. A trailing break adds an
        // empty line, so the bar has grown before the next letter is typed.
        const auto inset = textContainerInset();
        const std::string t = text();
        const auto lines = 1 + std::count(t.begin(), t.end(), '\n');
        return static_cast<double>(lines) * font().lineHeight() + inset.top + inset.bottom;
    }

protected:
    void textDidChange() override {
        UITextView::textDidChange();
        bar_->viewChanged();
    }
};

// Defined here because turning a Field pointer into its base needs the complete class, which the
// header only declares.
platform::UITextField* NimboWXKeyboard::textField() const {
    return textField_.get();
}
platform::UITextView* NimboWXKeyboard::textView() const {
    return textView_.get();
}

NimboWXKeyboard::NimboWXKeyboard(const CGRect& frame) : UIView(frame) {
    auto& center = NotificationCenter::defaultCenter();
    // One handler serves both notifications: the bar moves when the keyboard starts to, and is
    // placed again once it has arrived.
    auto handler = [this](const Notification& n) { keyboardHandleNotify(n); };
    willChange_ = center.addObserver(platform::kKeyboardWillChangeFrame, nullptr, handler);
    didChange_ = center.addObserver(platform::kKeyboardDidChangeFrame, nullptr, handler);
    setTopOrBottomEdge(8);
    const UIFont font = UIFont::systemFont(18);
    setFont(&font);
    setMaxLine(3);
}

NimboWXKeyboard::~NimboWXKeyboard() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(willChange_);
    center.removeObserver(didChange_);
}

// Has to run before show or setText, which use the parts made in setup. The frame and btnH_ are
// set first because setup reads both. A line height of 21.5 and an edge of 8 give a bar of 22 + 16
// = 38.
void NimboWXKeyboard::beginUpdateUI(TextInput* textInput) {
    textInput_ = textInput;
    const CGRect screen = platform::UIScreen::mainScreen().bounds();
    const double h = std::ceil(font_.lineHeight()) + 2 * edge_;
    setFrame(CGRect(0, screen.height() - h, screen.width(), h));
    btnH_ = h;
    setup();
}

void NimboWXKeyboard::setup() {
    const double line = std::ceil(font_.lineHeight());
    const double width = frame().width();
    // The text area and the field share one frame, as show leaves just one of them in the bar.
    textView_ = std::make_shared<TextArea>(this);
    textView_->setFrame(CGRect(0, edge_, width - 60, line));
    textView_->setFont(font_);
    textView_->setTextContainerInset({0, 0, 0, 0});
    addSubview(textView_);

    sendBtn_ = std::make_shared<platform::UIButton>(platform::UIButtonType::Custom);
    sendBtn_->setTitle("");
    sendBtn_->setTitleColor(UIColor::white(60.0 / 255, 1));
    sendBtn_->setBackgroundColor(UIColor::whiteColor());
    // The button takes the last 60 of the width, which both inputs leave free: in a bar 375 wide
    // they end at 315.
    sendBtn_->setFrame(CGRect(width - 60, 0, 60, btnH_));
    sendBtn_->setTitleFont(UIFont::systemFont(14));
    addSubview(sendBtn_);
    line_ = std::make_shared<platform::UIView>(CGRect(0, 5, 1, btnH_ - 10));
    line_->setBackgroundColor(UIColor::white(194.0 / 255, 1));
    sendBtn_->addSubview(line_);
    sendBtn_->addTarget(platform::UIControlEventTouchUpInside,
                        [this](platform::UIControl&) { onButtonSend(); });

    textField_ = std::make_shared<Field>(this);
    textField_->setFrame(CGRect(0, edge_, width - 60, line));
    textField_->setFont(font_);
    addSubview(textField_);
}

namespace {

// The numbers follow the same order as kKeys in show, so the two have to change together.
std::string confirmWord(int type) {
    switch (type) {
    case 1:
        return "Next";
    case 2:
        return "Search";
    case 3:
        return "Go";
    case 4:
        return "Send";
    default:
        return "Done";
    }
}

} // namespace

void NimboWXKeyboard::show(const TextInputConfig& config) {
    const CGRect screen = platform::UIScreen::mainScreen().bounds();
    CGRect f = frame();
    // Starts at the screen's bottom, as if no keyboard were up; a frame notification lifts the bar
    // from there.
    setFrame(CGRect(f.origin.x, screen.height() - f.height(), f.width(), f.height()));
    keyboardY_ = screen.height();
    // Cleared before focus is taken, so that a notification arriving during becomeFirstResponder
    // can send event 1 and mark it as sent.
    showEventSend_ = false;
    multiline_ = config.multiple;
    confirmHold_ = config.confirmHold;
    maxLength_ = config.maxLength;
    // Set before the view's own text: if that assignment triggers viewChanged, it finds no
    // difference and sends nothing.
    text_ = limitText(config.defaultValue, maxLength_);
    platform::UITextInputView* shown;
    if (multiline_) {
        textField_->removeFromSuperview();
        const std::string word = confirmWord(config.confirmType);
        sendBtn_->setTitle(SystemStrings::localized(word));
        textView_->setText(text_);
        if (!textView_->superview())
            addSubview(textView_);
        if (!sendBtn_->superview())
            addSubview(sendBtn_);
        resizeTextView();
        shown = textView_.get();
    } else {
        sendBtn_->removeFromSuperview();
        textView_->removeFromSuperview();
        textField_->setText(text_);
        using platform::UIReturnKeyType;
        static const UIReturnKeyType kKeys[] = {UIReturnKeyType::Done, UIReturnKeyType::Next,
                                                UIReturnKeyType::Search, UIReturnKeyType::Go,
                                                UIReturnKeyType::Send};
        // The range test guards the table index; 0 and unknown types get Done, as in confirmWord.
        textField_->setReturnKeyType(config.confirmType >= 1 && config.confirmType <= 4
                                         ? kKeys[config.confirmType]
                                         : UIReturnKeyType::Done);
        if (!textField_->superview())
            addSubview(textField_);
        resizeTextField();
        shown = textField_.get();
    }
    shown->becomeFirstResponder();
    // If no notification sent event 1 while focus was being taken, it goes out here with
    // keyboardY_ as it stands.
    if (!showEventSend_) {
        showEventSend_ = true;
        if (textInput_)
            textInput_->wxnotify(1, static_cast<int>(keyboardY_));
    }
}

void NimboWXKeyboard::setText(const std::string& text) {
    text_ = limitText(text, maxLength_);
    if (multiline_) {
        textView_->setText(text_);
        resizeTextView();
    } else {
        textField_->setText(text_);
    }
}

void NimboWXKeyboard::resizeTextField() {
    const double line = font_.lineHeight();
    CGRect tf = textField_->frame();
    textField_->setFrame(CGRect(tf.origin.x, tf.origin.y, tf.width(), line));
    const double h = line + 2 * edge_;
    // The bar's bottom stays on the keyboard's top: with keyboardY_ at 407 and a height of 38 it
    // starts at 369.
    setFrame(CGRect(0, keyboardY_ - h, frame().width(), h));
}

// Fits the bar to its text, up to maxLine_ lines, growing upwards from the keyboard's top. With a
// line height of 21.5, an edge of 8 and no insets, two lines need 43 and a bar of 59; five need
// 107.5, are capped at ceil(64.5) = 65 and get a bar of 81.
void NimboWXKeyboard::resizeTextView() {
    const auto inset = textView_->textContainerInset();
    const double limit = std::ceil(font_.lineHeight() * maxLine_ + inset.top + inset.bottom);
    const double h = std::min(textView_->contentHeight(), limit);
    CGRect tv = textView_->frame();
    textView_->setFrame(CGRect(tv.origin.x, tv.origin.y, tv.width(), h));
    const double H = std::ceil(h) + 2 * edge_;
    setFrame(CGRect(0, keyboardY_ - H, frame().width(), H));
    CGRect b = sendBtn_->frame();
    sendBtn_->setFrame(CGRect(b.origin.x, b.origin.y, b.width(), H));
    CGRect l = line_->frame();
    line_->setFrame(CGRect(l.origin.x, l.origin.y, l.width(), H - 10));
}

void NimboWXKeyboard::send(int kind, const std::string& text) {
    if (textInput_)
        textInput_->wxnotify(kind, text);
}

void NimboWXKeyboard::fieldChanged() {
    // The bar reads 0 as no limit, like the fields.
    const std::string limited = limitText(textField_->text(), maxLength_);
    // A composition in progress is left alone, but the message carries the limited text either
    // way.
    if (limited != textField_->text() && !textField_->hasMarkedText())
        textField_->setText(limited);
    send(2, limited);
}

bool NimboWXKeyboard::fieldReturn() {
    send(3, textField_->text());
    return !confirmHold_;
}

// Sends 4, then hides the bar if it is still in a view. Should hiding make the field end again,
// ending_ stops the second pass, so the event is not doubled.
void NimboWXKeyboard::fieldEnded() {
    if (ending_)
        return;
    ending_ = true;
    send(4, textField_->text());
    if (textInput_ && superview())
        textInput_->hide();
    ending_ = false;
}

void NimboWXKeyboard::viewChanged() {
    const std::string limited = limitText(textView_->text(), maxLength_);
    if (limited != textView_->text() && !textView_->hasMarkedText())
        textView_->setText(limited);
    // Compared after limiting: with a limit of 5, a "!" typed after "hello" is cut off again and
    // sends nothing.
    if (limited != text_)
        send(2, textView_->text());
    text_ = limited;
    resizeTextView();
}

// TextArea does not report the end of editing as Field does, so 4 is sent by hand here. With
// confirmHold_ only 3 goes out and the area keeps focus.
void NimboWXKeyboard::onButtonSend() {
    send(3, textView_->text());
    if (confirmHold_)
        return;
    textView_->resignFirstResponder();
    send(4, textView_->text());
    if (textInput_)
        textInput_->hide();
}

void NimboWXKeyboard::keyboardHandleNotify(const Notification& n) {
    const CGRect screen = platform::UIScreen::mainScreen().bounds();
    const double duration = durationFrom(n);
    const CGRect k = frameFrom(n, platform::kKeyboardFrameEndKey);
    keyboardY_ = k.origin.y;
    // At most once per show. The top is sent as the notification gave it, before the correction
    // below.
    if (!showEventSend_ && textInput_ && superview()) {
        showEventSend_ = true;
        textInput_->wxnotify(1, static_cast<int>(k.origin.y));
    }
    const bool visible = keyboardShown(k, screen);
    // A hidden or floating keyboard leaves the bar at the screen's bottom. The member itself is
    // corrected because later resizes place the bar by it.
    if (!(visible && keyboardDocked(k, screen)))
        keyboardY_ = screen.height();
    // Over a docked keyboard at 407 a bar of 38 goes to 369; without one, on a screen 667 high, to
    // 629.
    const double y = std::min(keyboardY_, screen.height()) - frame().height();
    auto place = [this, y] {
        CGRect f = frame();
        setFrame(CGRect(f.origin.x, y, f.width(), f.height()));
    };
    // A visible keyboard's move is matched over the notification's duration; otherwise the bar is
    // placed at once.
    if (visible)
        UIView::animate(duration, place);
    else
        place();
}

} // namespace nimbo
