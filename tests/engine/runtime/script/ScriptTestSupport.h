#pragma once
// A real script engine per test, a captured log, and two small native
// classes registered through the binding scheme (one constructible, one not).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptConsole.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbotest {

// Native object seen by script as `Probe` (constructible: new Probe(n)).
class Probe : public nimbo::ScriptObject {
public:
    explicit Probe(double v = 0) : value(v) { ++alive; }
    ~Probe() override {
        --alive;
        ++deleted;
    }
    void createJSObject(JSContextRef ctx) override;
    double value;
    static int alive;
    static int deleted;
    static JSClassRef scriptClass;
    static void install(JSContextRef ctx, JSObjectRef target);
};

// A subclass of Probe, registered with Probe as its parent class.
class SubProbe : public Probe {
public:
    SubProbe() : Probe(7) {}
    void createJSObject(JSContextRef ctx) override;
    static JSClassRef scriptClass;
    static void install(JSContextRef ctx, JSObjectRef target);
};

// Native object that script must not construct (`Sealed`).
class Sealed : public nimbo::ScriptObject {
public:
    Sealed() { ++alive; }
    ~Sealed() override { --alive; }
    void createJSObject(JSContextRef ctx) override;
    static int alive;
    static JSClassRef scriptClass;
    static void install(JSContextRef ctx, JSObjectRef target);
};

// A native object whose class makes no wrapper.
class Invisible : public nimbo::ScriptObject {};

// Runs `f` in a frame of its own, so that script values it leaves in stack
// slots are overwritten before the next collection (the collector scans the
// native stack conservatively).
template <class F> [[gnu::noinline]] void inOwnFrame(F&& f) {
    f();
}

struct LogLine {
    std::string level;
    std::string text;
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options and installers take effect when the engine is (re)started.
    void startEngine(const nimbo::ScriptEngineSetup& setup = {});
    void stopEngine();

    JSValueRef eval(const std::string& source, const char* url = "test.js");
    std::string evalString(const std::string& source);
    double evalNumber(const std::string& source);
    bool evalBool(const std::string& source);
    void setGlobal(const char* name, JSValueRef value);
    // A full collection after clearing stale stack slots.
    void collect();
    // Zeroes the stack below the caller, where stale slots would keep script
    // objects alive for the collector's conservative scan.
    static void scrubStack();

    // Log lines at the given level name containing the text.
    int countLog(const std::string& level, const std::string& text) const;
    std::string allLogs() const;

    std::unique_ptr<nimbo::ScriptEngine> engine;
    JSGlobalContextRef ctx = nullptr;
    std::vector<LogLine> logs;
    std::vector<std::string> consoleRecords;
    std::vector<std::pair<std::string, int>> fpsLines;
    std::vector<std::string> jsErrors;
    std::vector<std::pair<std::string, std::string>> hostEvents;
};

} // namespace nimbotest
