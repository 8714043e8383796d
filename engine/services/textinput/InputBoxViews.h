/*
 * Declares two ways of taking text: a controller that puts one of two fields into a root view, and
 * a bar that holds its own inputs. The controller reaches its fields through one small interface,
 * setting the input type, calling startEdit and then giving focus. The bar needs beginUpdateUI
 * before show. Both keep TextInput as a plain pointer, so it has to stay alive for as long as they
 * can report to it.
 */
#pragma once
// The views behind TextInput: the edit-field controller with its single-line
// and multi-line fields, and the keyboard bar of the mini-game keyboard API.
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"

#include <memory>
#include <string>

namespace nimbo {

class TextInput;
struct InputBoxHost;

// What both fields offer the controller.
class NimboInputEditDelegate {
public:
    virtual ~NimboInputEditDelegate() = default;
    virtual void startEdit(float x, float y, float w, float h, float textSize,
                           const platform::UIColor& colour, int maxLength, int returnType) = 0;
    virtual void updateBound(float y, float height) = 0;
    virtual void updateTextColor(const platform::UIColor& colour) = 0;
    // Called after the text has been replaced, for a field that has to apply its look again.
    virtual void updateConfig() = 0;
    virtual void setInputType(const std::string& type) = 0;
    // The same object seen as a text view, so the controller need not know which field it holds.
    virtual platform::UITextInputView& view() = 0;
};

class NimboSingleLineEdit : public platform::UITextField, public NimboInputEditDelegate {
public:
    explicit NimboSingleLineEdit(TextInput* textInput);

    void startEdit(float x, float y, float w, float h, float textSize, const platform::UIColor& colour,
                   int maxLength, int returnType) override;
    // Empty: the single line keeps the frame that startEdit gave it.
    void updateBound(float, float) override {}
    void updateTextColor(const platform::UIColor& colour) override { setTextColor(colour); }
    void updateConfig() override {}
    void setInputType(const std::string& type) override;
    platform::UITextInputView& view() override { return *this; }
    int maxLength() const { return maxLength_; }

protected:
    void textDidChange() override;
    bool handleReturn() override;

private:
    TextInput* textInput_;
    // Negative means no limit, until startEdit sets one.
    int maxLength_ = -1;
};

class NimboMultiLineEdit : public platform::UITextView, public NimboInputEditDelegate {
public:
    NimboMultiLineEdit(float width, TextInput* textInput);

    void startEdit(float x, float y, float w, float h, float textSize, const platform::UIColor& colour,
                   int maxLength, int returnType) override;
    void updateBound(float y, float height) override;
    void updateTextColor(const platform::UIColor& colour) override;
    void updateConfig() override;
    void setInputType(const std::string& type) override;
    platform::UITextInputView& view() override { return *this; }

protected:
    void textDidChange() override;

private:
    TextInput* textInput_;
    float textSize_ = 0, viewWidth_;
    platform::UIColor colour_ = platform::UIColor::black();
};

class NimboInputBoxIOS {
public:
    NimboInputBoxIOS(std::shared_ptr<platform::UIView> rootView, TextInput* textInput,
                     const InputBoxHost& host);
    ~NimboInputBoxIOS();
    // The observers capture `this`, so a copy would not be the object they call.
    NimboInputBoxIOS(const NimboInputBoxIOS&) = delete;
    NimboInputBoxIOS& operator=(const NimboInputBoxIOS&) = delete;

    void enterEditing(const std::string& options, int inputId, bool multiLine);
    void exitEditing();
    void setText(const std::string& text, int colour);
    void updateBound(const std::string& json);
    float getInputBoxBottomY() const;
    // The field being edited, or null.
    platform::UITextInputView* editing() const;
    // Still the last edit's id after that edit has ended.
    int inputId() const { return inputId_; }
    platform::UIView* rootView() const { return rootView_.get(); }

    static platform::NSTextAlignment TextAlignFromString(const std::string& align);

private:
    void keyboardHandleNotify(const platform::Notification& n);

    std::shared_ptr<NimboSingleLineEdit> singleLineEdit_;
    std::shared_ptr<NimboMultiLineEdit> multiLineEdit_;
    TextInput* textInput_;
    // Null when nothing is edited, else one of the two fields above; it owns nothing.
    NimboInputEditDelegate* editing_ = nullptr;
    std::shared_ptr<platform::UIView> rootView_;
    // A reference, so the host has to outlive the controller.
    const InputBoxHost& host_;
    int inputId_ = 0;
    // Vertical scale from the last enterEditing, which updateBound applies to its values.
    float scaleY_ = 1;
    platform::NotificationCenter::ObserverId willChange_ = 0, didChange_ = 0;
};

struct TextInputConfig;

class NimboWXKeyboard : public platform::UIView {
public:
    explicit NimboWXKeyboard(const platform::CGRect& frame);
    ~NimboWXKeyboard() override;

    // 0 stands for an edge of 10, not for no edge.
    void setTopOrBottomEdge(double edge) { edge_ = edge == 0 ? 10 : edge; }
    void setMaxLine(int lines) { maxLine_ = lines < 1 ? 3 : lines; }
    // Set it before beginUpdateUI, which hands the font to the views. Null gives the system font
    // at 18.
    void setFont(const platform::UIFont* font) { font_ = font ? *font : platform::UIFont::systemFont(18); }
    void beginUpdateUI(TextInput* textInput);
    void show(const TextInputConfig& config);
    void setText(const std::string& text);

    // Parts, for the layer above and tests.
    platform::UITextField* textField() const;
    platform::UITextView* textView() const;
    // Null until beginUpdateUI has built the parts, like the two above.
    platform::UIButton* sendButton() const { return sendBtn_.get(); }
    bool isMultiline() const { return multiline_; }
    double keyboardY() const { return keyboardY_; }

private:
    class Field;
    class TextArea;
    friend class Field;
    friend class TextArea;

    void setup();
    void resizeTextField();
    void resizeTextView();
    void keyboardHandleNotify(const platform::Notification& n);
    void onButtonSend();
    void fieldChanged();
    bool fieldReturn();
    void fieldEnded();
    void viewChanged();
    // Kind 2 is a changed text, 3 a confirm by Return or button, 4 the end of input. Kind 1
    // carries the keyboard's top as a number and bypasses this method.
    void send(int kind, const std::string& text);

    TextInput* textInput_ = nullptr;
    // Top of a docked keyboard, else the screen's bottom; the bar's lower edge sits here.
    double keyboardY_ = 0;
    bool showEventSend_ = false, multiline_ = false, confirmHold_ = false;
    int maxLength_ = -1;
    // The limited text last seen; viewChanged compares with it to leave out needless events.
    std::string text_;
    int maxLine_ = 3;
    double edge_ = 8;
    platform::UIFont font_ = platform::UIFont::systemFont(18);
    std::shared_ptr<TextArea> textView_;
    std::shared_ptr<Field> textField_;
    std::shared_ptr<platform::UIButton> sendBtn_;
    std::shared_ptr<platform::UIView> line_;
    // The button's height when built; resizeTextView changes the button but not this.
    double btnH_ = 0;
    bool ending_ = false;
    platform::NotificationCenter::ObserverId willChange_ = 0, didChange_ = 0;
};

} // namespace nimbo
