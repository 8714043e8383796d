#pragma once
// The native text fields lent to game script: the script object `textInput`
// of nimbo_native (script class TextInput) shows a single-line field (type
// 1), a multi-line field (type 2) or the keyboard bar of the mini-game
// keyboard API (type 3) over the game view, and hands every change of the
// text and the end of editing back to script through its methods `notify`
// and `wxnotify`. Main thread only.
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/ScriptObject.h"

#include "engine/runtime/script/JSForward.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {
class UIView;
}

namespace nimbo {

class NativeContext;
class NimboInputBoxIOS;
class NimboWXKeyboard;

// Options of the keyboard bar.
struct TextInputConfig {
    std::string defaultValue;
    std::int32_t confirmType = 0; // 0 done, 1 next, 2 search, 3 go, 4 send
    std::int32_t maxLength = -1;  // -1 and 0: no limit
    bool confirmHold = false;
    bool multiple = false;

    // False for an empty text (the bar is then taken away). Any other text
    // succeeds; what is not a JSON object leaves every default.
    static bool parse(const std::string& json, TextInputConfig& out);
};

// One rule for every field and the bar: a maximum length above 0 limits the
// text (cut before a composed character sequence that would straddle it);
// 0 or a negative value means no limit.
std::string limitText(const std::string& text, std::int32_t maxLength);

class TextInput : public ScriptObject, public RuntimeTextInput {
public:
    explicit TextInput(NativeContext* context) : context_(context) {}
    ~TextInput() override = default;

    void createJSObject(JSContextRef ctx) override;
    ScriptObject* scriptObject() override { return this; }

    virtual void show(int type, int id, const std::string& options) = 0;
    virtual void setBound(const std::string& json) = 0;
    virtual void setText(const std::string& text, int colour) = 0;

    int activeType() const { return activeType_; }
    NativeContext* context() const { return context_; }

    // Events to the script object.
    void notifyText(const std::string& text);
    void notifyEnded(int id);
    void wxnotify(int kind, int value);
    void wxnotify(int kind, const std::string& text);

protected:
    int activeType_ = 0;
    NativeContext* context_;
};

// Adds TextInput to nimbo_native at every script set-up.
void installTextInputClass(JSContextRef ctx, JSObjectRef target);
void registerTextInputScriptClass();

// What the fields need of the player: its root view (where they are put),
// how the game view follows the keyboard, and the game-to-point scales.
struct InputBoxHost {
    std::function<std::shared_ptr<platform::UIView>()> rootView;
    std::function<void(float offset, bool visible)> offsetForKeyboard;
    // sx, sy: game coordinates to view points.
    std::function<void(float& sx, float& sy)> scales;
};

class InputBoxImp : public TextInput {
public:
    InputBoxImp(NativeContext* context, InputBoxHost host);
    ~InputBoxImp() override;

    void create() override;
    void show(int type, int id, const std::string& options) override;
    void hide() override;
    void setBound(const std::string& json) override;
    void setText(const std::string& text, int colour) override;

    NimboInputBoxIOS* controller() const { return controller_.get(); }
    NimboWXKeyboard* keyboardBar() const { return bar_.get(); }

private:
    InputBoxHost host_;
    std::unique_ptr<NimboInputBoxIOS> controller_;
    std::shared_ptr<NimboWXKeyboard> bar_;
};

} // namespace nimbo
