/*
 * Boots a game on the real host and lets a test supply the script it launches with. start() stores
 * the source before starting the game, because the launch hook reads it back through script().
 * After that, frames() steps the display, lays out the views and empties the run loop in turn. The
 * hook sits in a shared factory, so SetUp saves the old one and TearDown restores it once the host
 * is gone.
 */
#pragma once
// A running game whose launch step evaluates one script of the test, over
// the real host (headless EGL, the display link stepped by hand).
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"

#include <string>

namespace nimbotest {

class GameScriptFixture : public HostFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        savedLaunch_ = nimbo::ContextFactory::instance().launch;
        nimbo::ContextFactory::instance().launch = [](nimbo::NativeContext& ctx) {
            if (ctx.scriptEngine)
                ctx.scriptEngine->runScript(script().c_str(), "game.js", 0);
        };
    }
    void TearDown() override {
        destroyHost();
        nimbo::ContextFactory::instance().launch = savedLaunch_;
        HostFixture::TearDown();
        drain();
    }
    void start(const std::string& source) {
        script() = source;
        controller = std::make_shared<platform::UIViewController>();
        controller->setView(host->createEAGLView());
        ASSERT_TRUE(host->initWithViewController(controller));
        host->startGame("game.js");
        platform::UIView::runPendingLayout();
        frames(2);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            platform::DisplayLink::stepRefresh(1);
            platform::UIView::runPendingLayout();
            drain();
        }
    }
    static void drain() {
        // A zero timeout means no waiting; passes repeat until one returns false.
        while (platform::RunLoop::main().runOnce(platform::Millis(0))) {
        }
    }
    static std::string& script() {
        // Static storage lets the launch lambda reach the source without capturing the fixture.
        static std::string s;
        return s;
    }

private:
    nimbo::ContextFactory::Hook savedLaunch_;
};

} // namespace nimbotest
