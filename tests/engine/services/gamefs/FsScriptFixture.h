#pragma once
// The script object `fs` in a real JavaScriptCore context, with a native
// context that has the worker pool and a network manager, over a scratch
// work directory. Callbacks made by cb(tag) append "tag:ok[:args]" or
// "tag:err:<value>" to the script array `log`.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "engine/runtime/core/MainThreadPump.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/EvalText.h"
#include "engine/services/gamefs/FsScript.h"
#include "engine/services/gamefs/FsTestSupport.h"
#include "engine/services/network/Network.h"
#include "platform/foundation/RunLoop.h"
#include "support/HangLimit.h"

#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <functional>
#include <string>

namespace fstest {

class FsScriptFixture : public WorkFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WorkFixture::SetUp());
        nimbo::ScriptNames::init();
        runtime.asyncTaskSystem = std::make_unique<nimbo::AsyncTaskSystem>(&runtime);
        ASSERT_TRUE(runtime.asyncTaskSystem->init());
        runtime.network = std::make_unique<nimbo::Network>(&runtime);
        runtime.network->start();
        // One group for the process: its VM is never torn down between tests.
        static JSContextGroupRef group = JSContextGroupCreate();
        ctx = JSGlobalContextCreateInGroup(group, nullptr);
        JSObjectRef nimbo = JSObjectMake(ctx, nullptr, nullptr);
        nimbo::installFsObject(ctx, nimbo);
        JSStringRef name = JSStringCreateWithUTF8CString("nimbo_native");
        JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name, nimbo, 0, nullptr);
        JSStringRelease(name);
        eval(R"(
            var fs = nimbo_native.fs;
            var log = [];
            function show(v) {
                if (v instanceof ArrayBuffer) return 'AB[' + String.fromCharCode.apply(null, new Uint8Array(v)) + ']';
                return String(v);
            }
            function cb(tag) {
                return {
                    onSuccess: function() {
                        var parts = Array.prototype.map.call(arguments, show);
                        log.push(tag + ':ok' + (parts.length ? ':' + parts.join('|') : ''));
                    },
                    onError: function(e) { log.push(tag + ':err:' + show(e)); },
                    onHeader: function(h, s) { log.push(tag + ':header:' + s); },
                    onAbort: function() { log.push(tag + ':abort'); }
                };
            }
            function take() { var l = log; log = []; return l.join('\n'); }
        )");
    }
    void TearDown() override {
        if (runtime.network)
            runtime.network->stop();
        JSGlobalContextRelease(ctx);
        JSGarbageCollect(nullptr);
        nimbo::CoreObject::releaseAll();
        runtime.network.reset();
        runtime.asyncTaskSystem.reset();
        WorkFixture::TearDown();
    }

    std::string eval(const std::string& source) {
        const nimbotest::EvalText r = nimbotest::evalText(ctx, source);
        return r.threw ? "EXCEPTION: " + r.text : r.text;
    }

    // Runs the script, then the engine's main-thread work until `lines`
    // callbacks have been logged (bounded); the log is emptied.
    std::string run(const std::string& source, int lines = 1) {
        std::string error = eval(source);
        EXPECT_EQ(error.rfind("EXCEPTION", 0), std::string::npos) << error;
        pumpUntil([&] { return std::stoi(eval("log.length")) >= lines; });
        return eval("take()");
    }

    bool pumpUntil(const std::function<bool()>& done) { return nimbotest::pumpMainThreadUntil(done); }

    nimbo::NativeContext runtime;
    JSGlobalContextRef ctx = nullptr;
};

} // namespace fstest
