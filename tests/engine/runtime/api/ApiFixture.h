/*
 * Gives each test a fresh running context and the means to drive it. SetUp binds the main run loop
 * to the test thread, installs the API, empties the external interface and starts the context;
 * TearDown stops it and resets the process-wide options and log level. Scripts go in through eval,
 * tick advances one frame, and calls to host functions wait on the run loop until drain. What
 * those functions received gathers in hostCalls and the log lines in log, where the tests check
 * them.
 */
#pragma once
// A real runtime context with a real JavaScriptCore engine (no GL): the
// script's engine object and the external interface as a host would see them.
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace apitest {

// Every log line, as "LEVEL:text".
class LogCapture {
public:
    LogCapture() {
        // The hook holds a raw this, so the destructor has to clear it, or a later log line would
        // write into a dead object.
        nimbo::Logger::setConsoleHook([this](const char* level, const char* text) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::string(level) + ":" + text);
        });
    }
    ~LogCapture() { nimbo::Logger::setConsoleHook({}); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) { return count(line) > 0; }
    int count(const std::string& line) {
        int n = 0;
        // Works on the copy that lines() returns; holding mutex_ here as well would deadlock, as
        // it is not recursive.
        for (auto& l : lines())
            n += l == line;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ApiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().bindToCurrentThread();
        nimbo::installRuntimeApi();
        nimbo::ExternalInterface::reset();
        start();
    }

    void TearDown() override {
        stop();
        nimbo::ExternalInterface::reset();
        nimbo::RuntimeOptions::clear();
        nimbo::Logger::setMinLevel(nimbo::LOG_WARNING);
        // Empties the run loop while the fixture still lives, since the functions made by host()
        // capture its this.
        drain();
    }

    void start() {
        context = std::make_unique<nimbo::NativeContext>();
        context->scriptEngine = std::make_unique<nimbo::ScriptEngine>(context.get());
        context->init();
    }

    void stop() {
        // A test may call stop itself; the check then makes the second call from TearDown do
        // nothing.
        if (!context)
            return;
        context->stop(false);
        context.reset();
    }

    // Evaluates a script; its completion value as text.
    std::string eval(const std::string& source) {
        auto* engine = context->scriptEngine.get();
        nimbo::NativeValueHolder result(engine->evaluateScript(source.c_str(), "test.js"));
        JSContextRef ctx = engine->context();
        JSValueRef v = nimbo::NativeValue::toJSValue(ctx, result.value);
        // A null JSValueRef reads the same as undefined, so a test cannot tell the two apart.
        if (!v || JSValueIsUndefined(ctx, v))
            return "undefined";
        if (JSValueIsNull(ctx, v))
            return "null";
        return nimbo::JSUtil::toStdString(ctx, v);
    }

    void tick() { context->tick(1.0f / 60); }

    // Runs what is queued on the main run loop (host deliveries).
    void drain() {
        while (platform::RunLoop::main().runOnce(platform::Millis(0))) {
        }
    }

    // Registers a host function that records "name(value)".
    void host(const std::string& name) {
        nimbo::ExternalInterface::registerFunction(
            name, [this, name](const std::string& value) { hostCalls.push_back(name + "(" + value + ")"); });
    }

    std::unique_ptr<nimbo::NativeContext> context;
    std::vector<std::string> hostCalls;
    LogCapture log;
};

} // namespace apitest
