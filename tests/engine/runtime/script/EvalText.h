#pragma once
// A script evaluated for its text: the value, or the value it threw, as the
// script's own String() gives it.
#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace nimbotest {

struct EvalText {
    std::string text;
    bool threw = false;
};

inline EvalText evalText(JSContextRef ctx, const std::string& source, const char* url = nullptr,
                         int line = 1) {
    JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
    JSStringRef u = url ? JSStringCreateWithUTF8CString(url) : nullptr;
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(ctx, s, nullptr, u, line, &exception);
    JSStringRelease(s);
    if (u)
        JSStringRelease(u);
    JSStringRef text = JSValueToStringCopy(ctx, exception ? exception : value, nullptr);
    EvalText out;
    out.threw = exception != nullptr;
    out.text.resize(JSStringGetMaximumUTF8CStringSize(text));
    out.text.resize(JSStringGetUTF8CString(text, out.text.data(), out.text.size()) - 1);
    JSStringRelease(text);
    return out;
}

} // namespace nimbotest
