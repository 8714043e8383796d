#include "engine/runtime/script/ScriptEngine.h"

#include "engine/runtime/script/ScriptConsole.h"

namespace nimbo {

struct ScriptEngine::PendingRejections {};

ScriptServices& ScriptServices::instance() {
    static ScriptServices services;
    return services;
}

ScriptEngine::ScriptEngine(NativeContext* owner) : owner_(owner) {}
ScriptEngine::~ScriptEngine() { destroy(); }
bool ScriptEngine::init(const ScriptEngineSetup& setup) { setup_ = setup; return false; }
void ScriptEngine::destroy() {}
void ScriptEngine::onTouch(int, int, const std::int64_t*, const float*, const float*) {}
NativeValue ScriptEngine::evaluateScript(const char*, const char*, int) { return NativeValue(); }
void ScriptEngine::runScript(const char*, const char*, int) {}
void ScriptEngine::onUncaughtPromise(JSValueRef) {}
void ScriptEngine::enableConsole(bool) {}
void ScriptEngine::garbageCollect() {}
void ScriptEngine::printStack() {}
void ScriptEngine::tickPendingReject(bool) {}
bool ScriptEngine::onTick(double) { return false; }
void ScriptEngine::onPause() {}
void ScriptEngine::onResume() {}
void ScriptEngine::onResize(double, double) {}
void ScriptEngine::onUncaughtError(JSValueRef) {}
void ScriptEngine::require(const std::string&) {}
CoreObject* ScriptEngine::nimboNative() const { return nullptr; }
ScriptEngine* ScriptEngine::fromContext(JSContextRef) { return nullptr; }
void ScriptEngine::registerInstaller(ScriptClassSlot, ScriptInstaller) {}
void ScriptEngine::setNimboNativeInstaller(ScriptInstaller) {}
void ScriptEngine::collectGarbageNow(JSContextRef) {}

} // namespace nimbo
