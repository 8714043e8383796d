#pragma once
// Native replacement of the five logging functions of the global `console`:
// script output goes to the engine log ("JS:" levels), optionally still to the
// saved functions (call-through) and optionally, as JSON records
// {"type", "args", "stack"}, to the on-screen console. Main thread only.
#include "engine/runtime/script/JSForward.h"

#include <cstddef>
#include <string>

namespace nimbo {

class ScriptConsole {
public:
    enum Level { DEBUG = 0, INFO = 1, LOG = 2, WARN = 3, ERROR = 4, LEVEL_COUNT = 5 };

    ScriptConsole() = default;
    ~ScriptConsole();
    ScriptConsole(const ScriptConsole&) = delete;
    ScriptConsole& operator=(const ScriptConsole&) = delete;

    void install(JSContextRef ctx, JSObjectRef console);
    bool installed() const { return context_ != nullptr; }

    void print(int level, JSContextRef ctx, JSObjectRef thisObject, size_t count, const JSValueRef args[]);
    // Only with the script-console switch on: an "error" record with
    // args [prefix + " " + error] and the current stack.
    void reportError(const char* prefix, JSContextRef ctx, JSValueRef error);

    // Sends a JSON record to the on-screen console.
    void sendRecord(JSContextRef ctx, JSObjectRef record);

    bool nativeLog = true;
    bool callThrough = false;
    bool scriptConsole = false;

    static const char* levelName(int level);
    static int logLevel(int level);

private:
    JSGlobalContextRef context_ = nullptr;
    JSObjectRef console_ = nullptr;
    JSObjectRef saved_[LEVEL_COUNT] = {};
};

} // namespace nimbo
