#pragma once
// The engine host as the application drives it, for tests: headless EGL, a
// private sandbox home, the display link stepped by hand, the application
// active, no runtime options left from an earlier test. Derived fixtures add
// their own pages, hooks and probes.
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "platform/uikit/UIViewController.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace nimbotest {

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Destroys the host now (TearDown does it too, first of all).
    void destroyHost();
    // The host's documented set-up: its view into a new controller, the
    // controller bound.
    void bind();
    nimbo::NimboNativePlayer_ios* player();
    nimbo::iOSNativeContext* context();
    // Ticks and runs the main queue until `done` holds; false only after a
    // hang (loads and decoders work beside the frames, so no count of frames
    // is enough on a loaded machine).
    bool pumpUntil(const std::function<bool()>& done);
    // Ticks and runs the main queue for this many frames.
    void pumpFrames(int frames);
    // Each of these host events lands in `events` as name + open + value + close.
    void recordEvents(std::initializer_list<const char*> names, const char* open = " ",
                      const char* close = "");
    // A script's value as text through the engine's own evaluation.
    std::string evalScript(const char* source);

    TempDir home;
    std::unique_ptr<nimbo::NimboNativeIOS> host;
    std::shared_ptr<platform::UIViewController> controller;
    std::vector<std::string> events;
};

} // namespace nimbotest
