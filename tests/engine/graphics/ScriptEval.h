#pragma once
// Script contexts for graphics tests that run script without the engine.
#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "engine/runtime/script/JSUtil.h"

namespace gfxtest {

// One group for the process: its VM is never torn down under the test (a
// context of its own group tears its VM down when it is released).
inline JSContextGroupRef scriptGroup() {
    static JSContextGroupRef g = JSContextGroupCreate();
    return g;
}

// The value of `source` as text; "EXCEPTION: " and the exception when it
// throws.
inline std::string eval(JSGlobalContextRef ctx, const std::string& source) {
    JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
    JSValueRef exception = nullptr;
    JSValueRef v = JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
    JSStringRelease(s);
    std::string out = nimbo::JSUtil::toStdString(ctx, exception ? exception : v);
    return exception ? "EXCEPTION: " + out : out;
}

} // namespace gfxtest
