/*
 * Carries script calls to the native text fields and sends the fields' events back to script. The
 * bound functions convert the script arguments and call the TextInput virtuals, which InputBoxImp
 * passes on: types 1 and 2 go to the controller, type 3 to the keyboard bar. activeType_ holds the
 * type last shown and steers hide, setBound and setText. create must have found a root view first,
 * because until then these calls return at once. Events travel the other way as calls of notify
 * and wxnotify, and are dropped while there is no script object.
 */
#include "engine/services/textinput/TextInput.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/StringUtil.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/textinput/InputBoxViews.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace nimbo {

namespace {

// Handed to installClass by installTextInputClass, which runs at script set-up or, at need, from
// createJSObject.
JSClassRef gTextInputClass = nullptr;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The bar's flags take more spellings than JSON's own true.
bool readFlag(const rapidjson::Value& v, bool fallback) {
    if (v.IsBool())
        return v.GetBool();
    // An object or array counts as set even when it is empty, as in JavaScript.
    if (v.IsObject() || v.IsArray())
        return true;
    if (v.IsNull())
        return false;
    // Strings do not follow JavaScript's truth rule: "YES" and "True" give true, but "1" and "on"
    // give false.
    if (v.IsString()) {
        const std::string s = lower(v.GetString());
        return s == "yes" || s == "true";
    }
    if (v.IsNumber())
        return v.GetDouble() != 0;
    return fallback;
}

// NaN becomes 0 and values out of range are pinned before the cast, because casting a double that
// does not fit an int is undefined in C++. So 3.9 gives 3, -3.9 gives -3 and 1e12 gives
// 2147483647.
std::int32_t clampToInt(double d) {
    if (std::isnan(d))
        return 0;
    d = std::trunc(d);
    if (d > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (d < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

JSValueRef jsShow(JSContextRef ctx, TextInput* self, size_t count, const JSValueRef args[]) {
    const int type = static_cast<int>(JSUtil::toInteger(ctx, JSUtil::arg(0, count, args)));
    const int id = static_cast<int>(JSUtil::toInteger(ctx, JSUtil::arg(1, count, args)));
    self->show(type, id, JSUtil::toStdString(ctx, JSUtil::arg(2, count, args)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsHide(JSContextRef ctx, TextInput* self, size_t, const JSValueRef[]) {
    self->hide();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsSetBound(JSContextRef ctx, TextInput* self, size_t count, const JSValueRef args[]) {
    self->setBound(JSUtil::toStdString(ctx, JSUtil::arg(0, count, args)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsSetText(JSContextRef ctx, TextInput* self, size_t count, const JSValueRef args[]) {
    const std::string text = JSUtil::toStdString(ctx, JSUtil::arg(0, count, args));
    const int colour = static_cast<int>(JSUtil::toInteger(ctx, JSUtil::arg(1, count, args)));
    self->setText(text, colour);
    return JSValueMakeUndefined(ctx);
}

// JavaScriptCore's function tables carry no count, so the null entry has to stay last.
const JSStaticFunction kFunctions[] = {
    {"show", bindMethod<TextInput, jsShow>, kJSPropertyAttributeNone},
    {"hide", bindMethod<TextInput, jsHide>, kJSPropertyAttributeNone},
    {"setBound", bindMethod<TextInput, jsSetBound>, kJSPropertyAttributeNone},
    {"setText", bindMethod<TextInput, jsSetText>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

} // namespace

bool TextInputConfig::parse(const std::string& json, TextInputConfig& out) {
    // Reset before anything can return, so a config used twice keeps nothing from the earlier
    // text.
    out = TextInputConfig();
    if (json.empty())
        return false;
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        Logger::log(LOG_ERROR, "TextInput: keyboard options are not a JSON object, defaults used");
        return true;
    }
    auto it = doc.FindMember("defaultValue");
    // Copied by length, so a zero character inside the text does not cut it short.
    if (it != doc.MemberEnd() && it->value.IsString())
        out.defaultValue.assign(it->value.GetString(), it->value.GetStringLength());
    it = doc.FindMember("multiple");
    if (it != doc.MemberEnd())
        out.multiple = readFlag(it->value, out.multiple);
    it = doc.FindMember("confirmHold");
    if (it != doc.MemberEnd())
        out.confirmHold = readFlag(it->value, out.confirmHold);
    it = doc.FindMember("maxLength");
    if (it != doc.MemberEnd()) {
        // A string goes through atoi, which reads the leading digits: "12px" gives 12 and "abc"
        // gives 0, which means no limit. Other kinds of value leave the default of -1.
        if (it->value.IsNumber())
            out.maxLength = clampToInt(it->value.GetDouble());
        else if (it->value.IsString())
            out.maxLength = std::atoi(it->value.GetString());
    }
    it = doc.FindMember("confirmType");
    if (it != doc.MemberEnd() && it->value.IsString()) {
        const std::string t = lower(it->value.GetString());
        // "done" and any unknown word end as 0.
        out.confirmType = t == "next" ? 1 : t == "search" ? 2 : t == "go" ? 3 : t == "send" ? 4 : 0;
    }
    return true;
}

std::string limitText(const std::string& text, std::int32_t maxLength) {
    // A limit of -1 must not reach the cast below, where it would turn into a huge size_t.
    if (maxLength <= 0)
        return text;
    return StringUtil::truncateComposed(text, static_cast<size_t>(maxLength));
}

void TextInput::createJSObject(JSContextRef ctx) {
    // An object can be wanted before the class was installed; the installer then runs with no
    // target object, just to have the class.
    if (!gTextInputClass)
        installTextInputClass(ctx, nullptr);
    makeJSObject(ctx, gTextInputClass, this);
}

void TextInput::notifyText(const std::string& text) {
    if (!jsObject())
        return;
    // Kind 1 carries the text, kind 2 in notifyEnded the id. The string value is this method's to
    // destroy, and only after the call has used it.
    NativeValue args[2] = {NativeValue::fromNumber(1), NativeValue::fromString(text)};
    CoreObject::callMethod(this, RESULT_IGNORE, "notify", 2, args).destroy();
    args[1].destroy();
}

void TextInput::notifyEnded(int id) {
    if (!jsObject())
        return;
    NativeValue args[2] = {NativeValue::fromNumber(2), NativeValue::fromNumber(id)};
    CoreObject::callMethod(this, RESULT_IGNORE, "notify", 2, args).destroy();
}

void TextInput::wxnotify(int kind, int value) {
    if (!jsObject())
        return;
    NativeValue args[2] = {NativeValue::fromNumber(kind), NativeValue::fromNumber(value)};
    CoreObject::callMethod(this, RESULT_IGNORE, "wxnotify", 2, args).destroy();
}

void TextInput::wxnotify(int kind, const std::string& text) {
    if (!jsObject())
        return;
    NativeValue args[2] = {NativeValue::fromNumber(kind), NativeValue::fromString(text)};
    CoreObject::callMethod(this, RESULT_IGNORE, "wxnotify", 2, args).destroy();
    args[1].destroy();
}

void installTextInputClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "TextInput";
    definition.functions = kFunctions;
    JSUtil::installClass(ctx, target, gTextInputClass, definition);
}

void registerTextInputScriptClass() {
    ScriptEngine::registerInstaller(ScriptClassSlot::TextInput, &installTextInputClass);
}

// --- InputBoxImp -----------------------------------------------------------

InputBoxImp::InputBoxImp(NativeContext* context, InputBoxHost host)
    : TextInput(context), host_(std::move(host)) {}

// The controller and the bar were both given this object's pointer, so editing is ended and the
// bar leaves the view tree while the object is still whole.
InputBoxImp::~InputBoxImp() {
    if (controller_)
        controller_->exitEditing();
    if (bar_)
        bar_->removeFromSuperview();
}

// Builds the controller and the bar together, so the other methods test controller_ alone before
// they use bar_. Without a root view both stay null, and create may be called again later.
void InputBoxImp::create() {
    if (controller_) {
        Logger::log(LOG_WARNING, "repeated creation of InputBoxImp");
        return;
    }
    std::shared_ptr<platform::UIView> root = host_.rootView ? host_.rootView() : nullptr;
    if (!root)
        return;
    controller_ = std::make_unique<NimboInputBoxIOS>(root, this, host_);
    bar_ = std::make_shared<NimboWXKeyboard>(platform::CGRect());
    bar_->setBackgroundColor(platform::UIColor::whiteColor());
    bar_->setMaxLine(5);
    const platform::UIFont font = platform::UIFont::systemFont(18);
    bar_->setFont(&font);
    bar_->setTopOrBottomEdge(10);
    bar_->beginUpdateUI(this);
}

void InputBoxImp::show(int type, int id, const std::string& options) {
    if (!controller_)
        return;
    // A field of type 1 or 2 still counted as shown is closed before the new one opens. This must
    // come before activeType_ is overwritten, since the old type decides it.
    if (activeType_ != 0 && activeType_ != 3)
        controller_->exitEditing();
    activeType_ = type;
    if (type != 3) {
        controller_->enterEditing(options, id, type == 2);
        return;
    }
    TextInputConfig config;
    // Empty options take the bar away. Options that are not a JSON object still show it, with the
    // default settings.
    if (TextInputConfig::parse(options, config)) {
        if (!bar_->superview())
            controller_->rootView()->insertSubview(bar_, 5);
        bar_->show(config);
    } else {
        bar_->removeFromSuperview();
    }
}

void InputBoxImp::hide() {
    if (!controller_)
        return;
    // activeType_ is not reset here, so a setText after hide still goes to the target last shown.
    if (activeType_ == 3) {
        // Leaving the tree ends the bar's editing and takes the keyboard down.
        bar_->removeFromSuperview();
    } else if (activeType_ != 0) {
        controller_->exitEditing();
    }
}

void InputBoxImp::setBound(const std::string& json) {
    // The bar takes no bounds from script, so the call is ignored while type 3 is the last one
    // shown.
    if (!controller_ || activeType_ == 3)
        return;
    controller_->updateBound(json);
}

void InputBoxImp::setText(const std::string& text, int colour) {
    if (!controller_)
        return;
    // The colour applies to the fields only; the bar is given the text alone.
    if (activeType_ == 3)
        bar_->setText(text);
    else
        controller_->setText(text, colour);
}

} // namespace nimbo
