#pragma once
// nimbo_native.WebAudioGraph: the native side of the page's Web Audio
// contexts (see WebAudioClass.cpp).
namespace nimbo {

// Registers the class's installer for every script set-up.
void registerWebAudioScriptClass();

} // namespace nimbo
