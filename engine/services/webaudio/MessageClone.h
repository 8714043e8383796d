#pragma once
// The copy of a message that crosses between the page's script context and
// a worklet's (two virtual machines, on two threads): a value is written to
// text in one context and read back as a new value in the other, as the
// structured clone carries it: primitives (NaN, the infinities and -0 kept),
// arrays, plain objects, dates, maps, sets, array buffers, shared array
// buffers and typed arrays, with shared and cyclic references kept. A shared
// array buffer arrives as a shared array buffer holding a copy (the two
// machines cannot share its memory). Functions and symbols cannot be copied.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

namespace nimbo::webaudio {

// The text of `value`, or nothing (with what could not be copied in
// `failure`).
std::optional<std::string> writeMessage(JSContextRef ctx, JSValueRef value, std::string& failure);
// A new value in `ctx` from what writeMessage wrote (undefined when the text
// is not such a value).
JSValueRef readMessage(JSContextRef ctx, const std::string& text);

} // namespace nimbo::webaudio
