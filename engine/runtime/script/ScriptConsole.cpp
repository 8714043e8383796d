/*
 * Replaces the functions of a script console object with native ones and sends each call to as
 * many as three outputs: the native log, the saved original function, and a JSON record passed to
 * a service callback. install() must run first, since it saves the originals and puts the native
 * entries in their place. A script call then goes through consoleEntry, which looks up the console
 * by context, to print(). Errors given to reportError() skip the first two outputs and share only
 * the record path, ending in sendRecord().
 */
#include "engine/runtime/script/ScriptConsole.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/StringBuilder.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbo {

namespace {

// Indexed by level, in the same order as kLogLevels and kEntries. The names serve both as property
// names on the console object and as the "type" of a record.
const char* const kLevelNames[ScriptConsole::LEVEL_COUNT] = {"debug", "info", "log", "warn", "error"};
const int kLogLevels[ScriptConsole::LEVEL_COUNT] = {0, 1, 1, 2, 3};

// A script function carries no user data: one entry per level finds the
// console through the engine that owns the calling context.
template <int Level>
JSValueRef consoleEntry(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t count,
                        const JSValueRef args[], JSValueRef*) {
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx))
        if (ScriptConsole* console = engine->console())
            console->print(Level, ctx, thisObject, count, args);
    return JSValueMakeUndefined(ctx);
}

// Position must equal the template argument: install() binds kEntries[level] to the name at the
// same index, so a swapped pair would report under the wrong level.
const JSObjectCallAsFunctionCallback kEntries[ScriptConsole::LEVEL_COUNT] = {
    &consoleEntry<0>, &consoleEntry<1>, &consoleEntry<2>, &consoleEntry<3>, &consoleEntry<4>,
};

} // namespace

const char* ScriptConsole::levelName(int level) {
    return (level >= 0 && level < LEVEL_COUNT) ? kLevelNames[level] : "log";
}

// An out-of-range level gives 1, the value "log" has in the table, matching the fallback of
// levelName().
int ScriptConsole::logLevel(int level) {
    return (level >= 0 && level < LEVEL_COUNT) ? kLogLevels[level] : 1;
}

// Undoes the protections taken by install(). The context is stored without being retained, so it
// must still be alive here.
ScriptConsole::~ScriptConsole() {
    if (!context_)
        return;
    if (console_)
        JSValueUnprotect(context_, console_);
    for (JSObjectRef& saved : saved_) {
        if (saved)
            JSValueUnprotect(context_, saved);
        saved = nullptr;
    }
    console_ = nullptr;
    context_ = nullptr;
}

void ScriptConsole::install(JSContextRef ctx, JSObjectRef console) {
    // Works once per instance: a set context_ turns later calls into no-ops, so the native entries
    // are never saved as originals.
    if (context_ || !ctx || !console)
        return;
    context_ = JSContextGetGlobalContext(ctx);
    console_ = console;
    JSValueProtect(context_, console_);
    ScriptValue target(ctx, console);
    for (int level = 0; level < LEVEL_COUNT; ++level) {
        ScriptValue current = target.getProperty(kLevelNames[level]);
        // A level that is missing or not a function is left as it is and gets no native entry.
        if (!current.isObject() || !JSObjectIsFunction(ctx, current.object()))
            continue;
        saved_[level] = current.object();
        // Once the property is overwritten the console object no longer keeps the original alive,
        // and the collector does not see saved_, hence the protection.
        JSValueProtect(context_, saved_[level]);
        JSStringRef name = JSStringCreateWithUTF8CString(kLevelNames[level]);
        JSObjectRef entry = JSObjectMakeFunctionWithCallback(ctx, name, kEntries[level]);
        target.setProperty(name, entry);
        JSStringRelease(name);
    }
}

void ScriptConsole::print(int level, JSContextRef ctx, JSObjectRef thisObject, size_t count,
                          const JSValueRef args[]) {
    // A call without arguments produces nothing on any output, the original function included.
    if (count == 0 || !args || level < 0 || level >= LEVEL_COUNT)
        return;
    StringBuilder stack;
    if (level == ERROR)
        JSUtil::appendStack(ctx, stack, 1);
    if (nativeLog) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            if (i)
                text += ' ';
            text += ScriptValue(ctx, args[i]).toStdString();
        }
        Logger::logJS(kLogLevels[level], text);
    }
    // The original gets the caller's own this and arguments. An exception it throws is printed
    // here and does not reach the calling script.
    if (callThrough && saved_[level]) {
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(ctx, saved_[level], thisObject, count, args, &exception);
        if (exception)
            JSUtil::printException(ctx, exception);
    }
    if (scriptConsole) {
        JSObjectRef record = JSUtil::makeObject(ctx);
        ScriptValue recordValue(ctx, record);
        recordValue.setProperty("type", JSUtil::makeString(ctx, kLevelNames[level]).value);
        NativeValue encoded = ScriptEngine::encodeArgs(ctx, count, args);
        if (encoded.kind() == NV_OBJECT) {
            ScriptObject* object = encoded.object();
            JSValueRef value =
                object ? static_cast<JSValueRef>(ScriptObject::getJSObject(ctx, object)) : nullptr;
            recordValue.setProperty("args", value ? value : JSValueMakeNull(ctx));
        }
        if (level == ERROR)
            recordValue.setProperty("stack", JSUtil::makeString(ctx, stack.c_str()).value);
        sendRecord(ctx, record);
        // Released only after sendRecord() has serialized the record that refers to it; a return
        // added in between would leak it.
        encoded.destroy();
    }
}

// A record that cannot be turned into JSON is dropped, with the exception written to the native
// log. Without a consoleAddLog callback the JSON is discarded.
void ScriptConsole::sendRecord(JSContextRef ctx, JSObjectRef record) {
    JSValueRef exception = nullptr;
    std::string json = ScriptValue(ctx, record).toJSON(&exception);
    if (exception) {
        Logger::log(LOG_ERROR, "JS Error: %s", JSUtil::exceptionText(ctx, exception).c_str());
        return;
    }
    auto& services = ScriptServices::instance();
    if (services.consoleAddLog)
        services.consoleAddLog(json);
}

void ScriptConsole::reportError(const char* prefix, JSContextRef ctx, JSValueRef error) {
    if (!scriptConsole || !ctx)
        return;
    StringBuilder stack;
    JSUtil::appendStack(ctx, stack, 1);
    // Prefix "Load" and an error reading "x" give "Load x"; a null prefix leaves the leading
    // space.
    std::string text = std::string(prefix ? prefix : "") + " " + ScriptValue(ctx, error).toStdString();
    JSObjectRef record = JSUtil::makeObject(ctx);
    ScriptValue recordValue(ctx, record);
    recordValue.setProperty("type", JSUtil::makeString(ctx, "error").value);
    JSValueRef message = JSUtil::makeString(ctx, text).value;
    recordValue.setProperty("args", JSUtil::makeArray(ctx, 1, &message).value);
    recordValue.setProperty("stack", JSUtil::makeString(ctx, stack.c_str()).value);
    sendRecord(ctx, record);
}

} // namespace nimbo
