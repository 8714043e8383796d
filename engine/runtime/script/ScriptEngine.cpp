#include "engine/runtime/script/ScriptEngine.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/StringBuilder.h"
#include "engine/runtime/base/StringUtil.h"
#include "engine/runtime/base/Utf8.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptConsole.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationRequest.h"

namespace nimbo {

namespace {

// Each live engine by its global object. The global object is JSC's own
// (no class of ours): a global object of a script class makes JSC look up
// every global name (Math, the page's own variables) the slow way, many
// times slower in tight loops.
std::unordered_map<const void*, ScriptEngine*>& liveEngines() {
    static auto* engines = new std::unordered_map<const void*, ScriptEngine*>();
    return *engines;
}

struct Installers {
    ScriptInstaller slots[static_cast<int>(ScriptClassSlot::Count)] = {};
    ScriptInstaller nimboNative = nullptr;
};

Installers& installers() {
    static Installers value;
    return value;
}

// The library can report promises rejected without a handler; the entry is
// exported but not declared in the public headers, so it is looked up at
// run time and the engine works without it.
using SetRejectionCallback = void (*)(JSGlobalContextRef, JSObjectRef, JSValueRef*);

SetRejectionCallback rejectionCallbackSetter() {
    static SetRejectionCallback setter = reinterpret_cast<SetRejectionCallback>(
        dlsym(RTLD_DEFAULT, "JSGlobalContextSetUnhandledRejectionCallback"));
    return setter;
}

// Native memory held by wrappers; exported but not declared in the public
// headers.
using ReportExtraMemory = void (*)(JSContextRef, size_t);

ReportExtraMemory extraMemoryReporter() {
    static ReportExtraMemory report =
        reinterpret_cast<ReportExtraMemory>(dlsym(RTLD_DEFAULT, "JSReportExtraMemoryCost"));
    return report;
}

// Full collection that finishes before returning, when the library has it.
using SynchronousCollect = void (*)(JSContextRef);

SynchronousCollect synchronousCollector() {
    static SynchronousCollect collect =
        reinterpret_cast<SynchronousCollect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    return collect;
}

// One context group (one JavaScriptCore VM) for the process: a reload makes
// a new global context in the same VM instead of building and tearing down a
// VM each time.
// The VM's watchdog: once a script has run this long without returning, the
// library asks whether to end it, and again after each further interval.
// Exported but not declared in the public headers, like the entries above.
using ShouldTerminate = bool (*)(JSContextRef, void*);
using SetExecutionTimeLimit = void (*)(JSContextGroupRef, double, ShouldTerminate, void*);
// Each question costs a running script dearly (its optimised code is thrown
// away, about a tenth of a second of work each time), so the questions come
// ever further apart, up to every few seconds: a request to end still ends a
// loop within that time, and a long script (a page's set-up) hardly slows. A
// frame's script returns long before the first question.
constexpr double kWatchdogIntervalSeconds = 1.0;
constexpr double kWatchdogLongestIntervalSeconds = 4.0;
double watchdogInterval = kWatchdogIntervalSeconds;

SetExecutionTimeLimit executionTimeLimitSetter() {
    static SetExecutionTimeLimit setter =
        reinterpret_cast<SetExecutionTimeLimit>(dlsym(RTLD_DEFAULT, "JSContextGroupSetExecutionTimeLimit"));
    return setter;
}

bool shouldTerminate(JSContextRef ctx, void*) {
    if (platform::terminationRequested())
        return true;
    // The library asks once per limit and, when told to go on, does not
    // start the next interval by itself: without a new limit a request that
    // comes later than the first question would never be seen.
    watchdogInterval = std::min(watchdogInterval * 2, kWatchdogLongestIntervalSeconds);
    executionTimeLimitSetter()(JSContextGetGroup(ctx), watchdogInterval, shouldTerminate, nullptr);
    return false;
}

// WTF::initializeMainThread(), exported by the library but in no header.
using InitializeMainThread = void (*)();
InitializeMainThread mainThreadInitializer() {
    static auto init =
        reinterpret_cast<InitializeMainThread>(dlsym(RTLD_DEFAULT, "_ZN3WTF20initializeMainThreadEv"));
    return init;
}

JSContextGroupRef contextGroup() {
    static JSContextGroupRef group = [] {
        // The library finishes asynchronous work (WebAssembly's compiles
        // and instantiations, finalization callbacks, its collector's
        // timers) through timers of the GLib context its thread first ran
        // with: the main loop's own, so the frames' loop runs that work
        // beside the script's promise jobs. Some of that work (the
        // collector's) asks for the library's main run loop, which exists
        // only once its main thread is named: this one.
        JSContextGroupRef g = nullptr;
        platform::RunLoop::main().startWithGLibContext([&g] {
            if (auto nameMainThread = mainThreadInitializer())
                nameMainThread();
            else
                Logger::log(LOG_WARNING, "ScriptEngine: the script library's main thread cannot be named; "
                                         "its deferred work may fail");
            g = JSContextGroupCreate();
        });
        // A script that loops without end never gives the run loop back, so
        // a request to end the process (SIGTERM, SIGINT) is acted on here:
        // the script is ended and the loop sees the request.
        if (auto setLimit = executionTimeLimitSetter())
            setLimit(g, kWatchdogIntervalSeconds, shouldTerminate, nullptr);
        else
            Logger::log(LOG_WARNING,
                        "ScriptEngine: no execution time limit; a looping script ignores SIGTERM");
        return g;
    }();
    return group;
}

bool isUtf8Charset(const std::string& charset) {
    std::string lower;
    for (char c : charset)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.empty() || lower == "utf-8" || lower == "utf8";
}

// Converts text of a recorded charset to UTF-8, a bad sequence read as
// U+FFFD; the bytes as they are when the charset is unknown.
std::string toUtf8(const std::string& bytes, const std::string& charset) {
    if (isUtf8Charset(charset))
        return bytes;
    auto text = StringUtil::decodeToUtf8(bytes, charset);
    if (!text) {
        Logger::log(LOG_WARNING, "unknown charset %s, script read as UTF-8", charset.c_str());
        return bytes;
    }
    return std::move(*text);
}

class CallDepth {
public:
    explicit CallDepth(int& depth) : depth_(depth) { ++depth_; }
    ~CallDepth() { --depth_; }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;

private:
    int& depth_;
};

} // namespace

struct ScriptEngine::PendingRejections {
    // (promise, reason), both protected until reported.
    std::vector<std::pair<JSValueRef, JSValueRef>> entries;
};

ScriptServices::ScriptServices() {
    consoleAddLog = [](const std::string& text) {
        platform::NotificationCenter::defaultCenter().postText("NimboJSConsoleEvent", nullptr,
                                                               {{"op", "addLog"}, {"value", text}});
    };
}

ScriptServices& ScriptServices::instance() {
    static ScriptServices services;
    return services;
}

ScriptEngine::ScriptEngine(NativeContext* owner)
    : owner_(owner), pending_(std::make_unique<PendingRejections>()) {
    CoreObject::setUncaughtReporter(&ScriptEngine::reportUncaught);
}

ScriptEngine::~ScriptEngine() {
    destroyPending_ = false;
    teardown();
}

ScriptEngine* ScriptEngine::fromContext(JSContextRef ctx) {
    if (!ctx)
        return nullptr;
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    auto it = global ? liveEngines().find(global) : liveEngines().end();
    return it == liveEngines().end() ? nullptr : it->second;
}

void ScriptEngine::reportUncaught(JSContextRef ctx, JSValueRef exception) {
    if (ScriptEngine* engine = fromContext(ctx))
        engine->onUncaughtError(exception);
}

NativeValue ScriptEngine::encodeArgs(JSContextRef ctx, size_t count, const JSValueRef args[]) {
    ScriptEngine* engine = fromContext(ctx);
    CoreObject* nimbo = engine ? engine->nimboNative() : nullptr;
    if (!nimbo)
        return NativeValue();
    NativeValue inlineArgs[16];
    std::vector<NativeValue> heapArgs;
    NativeValue* values = inlineArgs;
    if (count > 16) {
        heapArgs.resize(count);
        values = heapArgs.data();
    }
    for (size_t i = 0; i < count; ++i)
        values[i] = NativeValue::fromRaw(args[i]);
    return nimbo->callMethod(RESULT_OWN_TYPE, "encodeArgs", count, values);
}

void ScriptEngine::registerInstaller(ScriptClassSlot slot, ScriptInstaller installer) {
    int index = static_cast<int>(slot);
    if (index < 0 || index >= static_cast<int>(ScriptClassSlot::Count))
        return;
    installers().slots[index] = installer;
}

void ScriptEngine::setNimboNativeInstaller(ScriptInstaller installer) {
    installers().nimboNative = installer;
}

CoreObject* ScriptEngine::nimboNative() const {
    return nimboNative_.get();
}

bool ScriptEngine::init(const ScriptEngineSetup& setup) {
    if (context_) {
        Logger::log(LOG_ERROR, "script engine already initialised");
        return false;
    }
    setup_ = setup;
    auto& services = ScriptServices::instance();

    // 1. The global context, its global object carrying the engine.
    context_ = JSGlobalContextCreateInGroup(contextGroup(), nullptr);
    if (!context_) {
        Logger::log(LOG_ERROR, "failed to create the JavaScript context");
        return false;
    }
    JSObjectRef global = JSContextGetGlobalObject(context_);
    liveEngines()[global] = this;
    ScriptValue globalValue(context_, global);

    // 2. The console.
    console_ = std::make_unique<ScriptConsole>();
    console_->scriptConsole = RuntimeOptions::getBool("jsConsole", false);
    console_->callThrough = services.isDebuggable ? services.isDebuggable() : false;
    ScriptValue consoleObject = globalValue.getProperty("console");
    if (consoleObject.isObject())
        console_->install(context_, consoleObject.object());
    if (RuntimeOptions::getBool("jsConsole.noLogcat", false))
        console_->nativeLog = false;

    // 3. and 4. Interned names, typed arrays, pins and the frame counter.
    ScriptNames::init();
    JSUtil::setupTypedArrays(context_);
    ScriptObject::releasePins();
    ScriptObject::setFrameCounter(0);

    // 5. Native rendering.
    nativeRender_ = JSUtil::hasTypedArrays() && RuntimeOptions::getBool("nativeRender", false);
    globalValue.setProperty("nativeRender", JSValueMakeBoolean(context_, nativeRender_));

    // 6. nimbo_native with its functions, read back from the global object.
    if (installers().nimboNative)
        installers().nimboNative(context_, global);
    ScriptValue nimbo = globalValue.getProperty("nimbo_native");
    if (!nimbo.isObject()) {
        globalValue.setProperty("nimbo_native", JSUtil::makeObject(context_));
        nimbo = globalValue.getProperty("nimbo_native");
    }
    if (!nimbo.isObject()) {
        Logger::log(LOG_ERROR, "failed to install nimbo_native");
        teardown();
        return false;
    }

    // 7. Properties.
    nimbo.setProperty("global", global);
    nimbo.setProperty("nativeConsole", JSValueMakeBoolean(context_, true));
    nimbo.setProperty("jsengine", JSUtil::makeString(context_, "jsc").value);
    nimbo.setProperty("jsinspector", JSValueMakeBoolean(context_, console_->callThrough));
    if (setup.debugMode)
        nimbo.setProperty("internal", JSValueMakeBoolean(context_, true));

    // 8. The holder of nimbo_native.
    ScriptObject* holder = CoreObject::fromValue(context_, nimbo.value);
    nimboNative_ = dynamic_cast<CoreObject*>(holder);
    if (holder)
        holder->decRef();

    // 9. and 10.
    nimbo.setProperty("nativeGLBatch",
                      JSValueMakeBoolean(context_, JSUtil::hasTypedArrays() &&
                                                       RuntimeOptions::getBool("nativeGLBatch", false)));
    nimbo.setProperty("mode", JSValueMakeNumber(context_, setup.runtimeMode));

    // 11. Class constructors registered so far, in their fixed order.
    JSObjectRef target = nimbo.object();
    for (int slot = 0; slot < static_cast<int>(ScriptClassSlot::Count); ++slot) {
        if (slot == static_cast<int>(ScriptClassSlot::DomParser) && setup.runtimeMode == 1)
            continue;
        if (ScriptInstaller installer = installers().slots[slot])
            installer(context_, target);
    }

    // 12. and 13. The context's own objects.
    if (setup.textInput)
        if (JSObjectRef wrapper = ScriptObject::getJSObject(context_, setup.textInput))
            nimbo.setProperty("textInput", wrapper);
    if (setup.runtimeMode != 1 && setup.domParser)
        if (JSObjectRef wrapper = ScriptObject::getJSObject(context_, setup.domParser))
            nimbo.setProperty("DomParser", wrapper);

    // Promises rejected without a handler, when the library reports them.
    if (SetRejectionCallback setter = rejectionCallbackSetter()) {
        JSStringRef name = JSStringCreateWithUTF8CString("unhandledRejection");
        JSObjectRef callback =
            JSObjectMakeFunctionWithCallback(context_, name, &ScriptEngine::unhandledRejection);
        JSStringRelease(name);
        JSValueRef exception = nullptr;
        setter(context_, callback, &exception);
        if (exception)
            JSUtil::printException(context_, exception);
    }
    return true;
}

void ScriptEngine::destroy() {
    if (callDepth_ > 0) {
        // Called from inside a script call (a native function re-entering the
        // engine): the context is still on the stack, so the teardown waits
        // until the outermost call returns.
        destroyPending_ = true;
        return;
    }
    teardown();
}

void ScriptEngine::finishCall() {
    if (callDepth_ == 0 && destroyPending_) {
        destroyPending_ = false;
        teardown();
    }
}

void ScriptEngine::teardown() {
    if (!context_) {
        console_.reset();
        return;
    }
    for (auto& entry : pending_->entries) {
        JSValueUnprotect(context_, entry.first);
        JSValueUnprotect(context_, entry.second);
    }
    pending_->entries.clear();
    ScriptObject::detachAll();
    CoreObject::releaseAll();
    nimboNative_.reset();
    ScriptObject::releasePins();
    console_.reset();
    liveEngines().erase(JSContextGetGlobalObject(context_));
    JSGlobalContextRelease(context_);
    context_ = nullptr;
}

NativeValue ScriptEngine::evaluate(const char* source, size_t length, const char* url, int line,
                                   bool wantResult) {
    if (!context_ || destroyPending_)
        return NativeValue();
    if (!source) {
        Logger::log(LOG_ERROR, "load %s error: no script text", url ? url : "");
        return NativeValue();
    }
    JSGlobalContextRef ctx = context_;
    std::u16string units = Utf8::toUtf16(source, static_cast<long>(length));
    JSStringRef script =
        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
    JSStringRef sourceUrl = url ? JSStringCreateWithUTF8CString(url) : nullptr;
    JSValueRef exception = nullptr;
    JSValueRef result;
    {
        CallDepth depth(callDepth_);
        result = JSEvaluateScript(ctx, script, nullptr, sourceUrl, line, &exception);
    }
    JSStringRelease(script);
    if (sourceUrl)
        JSStringRelease(sourceUrl);
    NativeValue value;
    if (exception) {
        StringBuilder text;
        text.append("load ");
        text.append(url ? url : "");
        text.append(" error");
        auto& services = ScriptServices::instance();
        if (services.fpsLog)
            services.fpsLog(text.str(), 2);
        Logger::log(LOG_ERROR, "%s", text.c_str());
        {
            CallDepth depth(callDepth_);
            reportUncaught(ctx, exception);
        }
    } else if (wantResult && result) {
        value = NativeValue::fromRaw(result);
    }
    finishCall();
    return value;
}

NativeValue ScriptEngine::evaluateScript(const char* source, const char* url, int line) {
    return evaluate(source, source ? std::strlen(source) : 0, url, line, true);
}

void ScriptEngine::runScript(const char* source, const char* url, int line) {
    evaluate(source, source ? std::strlen(source) : 0, url, line, false);
}

void ScriptEngine::require(const std::string& path) {
    if (!context_)
        return;
    auto& services = ScriptServices::instance();
    std::string charset;
    std::string file = services.resolveScript ? services.resolveScript(path, &charset) : path;
    std::optional<std::string> text;
    std::error_code error;
    if (!file.empty() && services.readScript) {
        text = services.readScript(file, charset);
    } else if (!file.empty() && std::filesystem::is_regular_file(file, error)) {
        text = platform::readWholeFile(file);
        if (text)
            *text = toUtf8(*text, charset);
    }
    if (!text) {
        Logger::log(LOG_ERROR, "%s does not exist.", file.c_str());
        return;
    }
    if (text->empty()) {
        Logger::log(LOG_ERROR, "%s is empty.", file.c_str());
        return;
    }
    evaluate(text->data(), text->size(), path.c_str(), 0, false);
}

void ScriptEngine::onUncaughtError(JSValueRef exception) {
    if (reportingError_ || !context_)
        return;
    reportingError_ = true;
    JSGlobalContextRef ctx = context_;
    {
        CallDepth depth(callDepth_);
        if (console_)
            console_->reportError("Uncaught", ctx, exception);
        if (CoreObject* nimbo = nimboNative_.get()) {
            NativeValue args[1] = {NativeValue::fromRaw(exception)};
            nimbo->callMethod(RESULT_IGNORE, "onError", 1, args).destroy();
        }
        auto& services = ScriptServices::instance();
        if (services.fpsLog)
            services.fpsLog(ScriptValue(ctx, exception).toStdString(), 2);
        std::string text = JSUtil::exceptionText(ctx, exception);
        Logger::log(LOG_ERROR, "JS Error: %s", text.c_str());
        if (services.reportJSError)
            services.reportJSError(text);
    }
    reportingError_ = false;
    finishCall();
}

void ScriptEngine::onUncaughtPromise(JSValueRef reason) {
    if (!context_)
        return;
    JSGlobalContextRef ctx = context_;
    {
        CallDepth depth(callDepth_);
        const char* prefix = "Uncaught (in promise)";
        if (console_)
            console_->reportError(prefix, ctx, reason);
        auto& services = ScriptServices::instance();
        if (services.fpsLog)
            services.fpsLog(std::string(prefix) + ": " + ScriptValue(ctx, reason).toStdString(), 2);
        Logger::log(LOG_ERROR, "Uncaught (in promise): %s", JSUtil::exceptionText(ctx, reason).c_str());
    }
    finishCall();
}

JSValueRef ScriptEngine::unhandledRejection(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                            const JSValueRef args[], JSValueRef*) {
    ScriptEngine* engine = fromContext(ctx);
    if (!engine || !engine->context_)
        return nullptr;
    JSValueRef promise = count > 0 ? args[0] : JSValueMakeUndefined(ctx);
    JSValueRef reason = count > 1 ? args[1] : JSValueMakeUndefined(ctx);
    JSValueProtect(engine->context_, promise);
    JSValueProtect(engine->context_, reason);
    engine->pending_->entries.emplace_back(promise, reason);
    return nullptr;
}

void ScriptEngine::tickPendingReject(bool flag) {
    if (!flag || !context_)
        return;
    if (CoreObject* nimbo = nimboNative_.get()) {
        CallDepth depth(callDepth_);
        nimbo->callMethod(RESULT_IGNORE, "tickPendingReject", 0, nullptr).destroy();
    }
    if (context_ && !destroyPending_ && !pending_->entries.empty()) {
        JSGlobalContextRef ctx = context_;
        auto entries = std::move(pending_->entries);
        pending_->entries.clear();
        CallDepth depth(callDepth_);
        for (auto& [promise, reason] : entries) {
            if (!destroyPending_) {
                onUncaughtPromise(reason);
                if (CoreObject* nimbo = nimboNative_.get()) {
                    NativeValue args[2] = {NativeValue::fromRaw(promise), NativeValue::fromRaw(reason)};
                    nimbo->callMethod(RESULT_IGNORE, "onUncaughtReject", 2, args).destroy();
                }
            }
            JSValueUnprotect(ctx, promise);
            JSValueUnprotect(ctx, reason);
        }
    }
    finishCall();
}

void ScriptEngine::enableConsole(bool on) {
    if (!console_)
        return;
    console_->scriptConsole = on;
    auto& services = ScriptServices::instance();
    if (services.hostEvent)
        services.hostEvent("@enableConsole", on ? "true" : "false");
}

void ScriptEngine::garbageCollect() {
    if (context_)
        JSGarbageCollect(context_);
}

void ScriptEngine::collectGarbageNow(JSContextRef ctx) {
    if (!ctx)
        return;
    if (SynchronousCollect collect = synchronousCollector()) {
        collect(ctx);
        return;
    }
    // Without the synchronous entry a few requests give the collector the
    // chance to finish; finalisation is then likely, not certain.
    for (int i = 0; i < 8; ++i)
        JSGarbageCollect(ctx);
}

void ScriptEngine::reportExtraMemory(JSContextRef ctx, std::size_t bytes) {
    if (!ctx || bytes == 0)
        return;
    if (ReportExtraMemory report = extraMemoryReporter())
        report(ctx, bytes);
}

void ScriptEngine::printStack() {
    if (!context_)
        return;
    JSGlobalContextRef ctx = context_;
    JSStringRef script = JSStringCreateWithUTF8CString("throw new Error()");
    JSValueRef exception = nullptr;
    {
        CallDepth depth(callDepth_);
        JSEvaluateScript(ctx, script, nullptr, nullptr, 0, &exception);
    }
    JSStringRelease(script);
    if (exception)
        Logger::log(LOG_ERROR, "JS: PrintStack: %s", JSUtil::exceptionText(ctx, exception).c_str());
    finishCall();
}

void ScriptEngine::onTouch(int type, int count, const std::int64_t* ids, const float* xs, const float* ys) {
    CoreObject* nimbo = nimboNative_.get();
    if (!context_ || !nimbo)
        return;
    if (count < 0 || (count > 0 && (!ids || !xs || !ys))) {
        Logger::log(LOG_ERROR, "onTouch: bad touch list (%d)", count);
        return;
    }
    JSGlobalContextRef ctx = context_;
    std::vector<JSValueRef> idValues(count), xValues(count), yValues(count);
    for (int i = 0; i < count; ++i) {
        idValues[i] = JSUtil::makeNumber(ctx, static_cast<double>(ids[i]));
        xValues[i] = JSUtil::makeNumber(ctx, xs[i]);
        yValues[i] = JSUtil::makeNumber(ctx, ys[i]);
    }
    JSValueRef idArray = JSUtil::makeArray(ctx, count, idValues.data()).value;
    JSValueRef xArray = JSUtil::makeArray(ctx, count, xValues.data()).value;
    JSValueRef yArray = JSUtil::makeArray(ctx, count, yValues.data()).value;
    NativeValue args[4] = {NativeValue::fromNumber(type), NativeValue::fromRaw(idArray),
                           NativeValue::fromRaw(xArray), NativeValue::fromRaw(yArray)};
    {
        CallDepth depth(callDepth_);
        nimbo->callMethod(RESULT_IGNORE, "onTouch", 4, args).destroy();
    }
    finishCall();
}

void ScriptEngine::onKey(const PageKey& key) {
    CoreObject* nimbo = nimboNative_.get();
    if (!context_ || !nimbo)
        return;
    NativeValue args[8] = {NativeValue::fromNumber(key.up ? 1 : 0),
                           NativeValue::viewString(key.key.data(), key.key.size()),
                           NativeValue::viewString(key.code.data(), key.code.size()),
                           NativeValue::fromNumber(key.keyCode),
                           NativeValue::fromNumber(key.charCode),
                           NativeValue::fromNumber(key.location),
                           NativeValue::fromNumber(key.modifiers),
                           NativeValue::fromBool(key.repeat)};
    {
        CallDepth depth(callDepth_);
        nimbo->callMethod(RESULT_IGNORE, "onKey", 8, args).destroy();
    }
    finishCall();
}

int ScriptEngine::onPointer(const PagePointer& e) {
    CoreObject* nimbo = nimboNative_.get();
    if (!context_ || !nimbo)
        return -1;
    JSGlobalContextRef ctx = context_;
    std::vector<JSValueRef> extra;
    if (e.type == "wheel") {
        for (double v : {e.deltaX, e.deltaY, static_cast<double>(e.deltaMode)})
            extra.push_back(JSUtil::makeNumber(ctx, v));
    } else {
        for (double v : e.coalesced)
            extra.push_back(JSUtil::makeNumber(ctx, v));
    }
    JSValueRef extraArray = JSUtil::makeArray(ctx, extra.size(), extra.data()).value;
    NativeValue args[12] = {NativeValue::viewString(e.type.data(), e.type.size()),
                            NativeValue::fromNumber(e.x),
                            NativeValue::fromNumber(e.y),
                            NativeValue::fromNumber(e.screenX),
                            NativeValue::fromNumber(e.screenY),
                            NativeValue::fromNumber(e.movementX),
                            NativeValue::fromNumber(e.movementY),
                            NativeValue::fromNumber(e.button),
                            NativeValue::fromNumber(e.buttons),
                            NativeValue::fromNumber(e.modifiers),
                            NativeValue::fromNumber(e.detail),
                            NativeValue::fromRaw(extraArray)};
    int answer = -1;
    {
        CallDepth depth(callDepth_);
        NativeValue result = nimbo->callMethod(RESULT_OWN_TYPE, "onPointer", 12, args);
        if (result.kind() != NV_UNDEFINED)
            answer = result.toBool() ? 1 : 0;
        result.destroy();
    }
    finishCall();
    return answer;
}

void ScriptEngine::onGamepads() {
    callNimbo("onGamepads", 0, nullptr);
}

void ScriptEngine::onWindowState(const std::string& what) {
    NativeValue arg = NativeValue::viewString(what.data(), what.size());
    callNimbo("onWindowState", 1, &arg);
}

bool ScriptEngine::callNimboWithNumber(const char* name, double ms) {
    CoreObject* nimbo = nimboNative_.get();
    if (!context_ || !nimbo)
        return false;
    bool result;
    {
        CallDepth depth(callDepth_);
        result = nimbo->callWithNumber(name, ms);
    }
    finishCall();
    return result;
}

bool ScriptEngine::onTick(double ms) {
    return callNimboWithNumber("onTick", ms);
}

bool ScriptEngine::onFrameCallback(double ms) {
    return callNimboWithNumber("onFrameCallback", ms);
}

void ScriptEngine::callNimbo(const char* name, std::size_t count, const NativeValue* args) {
    CoreObject* nimbo = nimboNative_.get();
    if (!context_ || !nimbo)
        return;
    {
        CallDepth depth(callDepth_);
        nimbo->callMethod(RESULT_IGNORE, name, count, args).destroy();
    }
    finishCall();
}

void ScriptEngine::onPause() {
    callNimbo("onPause", 0, nullptr);
}

void ScriptEngine::onResume() {
    callNimbo("onResume", 0, nullptr);
}

void ScriptEngine::onWindowFocus(bool focused, bool quietly) {
    NativeValue args[2] = {NativeValue::fromBool(focused), NativeValue::fromBool(quietly)};
    callNimbo("onWindowFocus", 2, args);
}

void ScriptEngine::onVisibilityChange(bool hidden, bool quietly) {
    NativeValue args[2] = {NativeValue::fromBool(hidden), NativeValue::fromBool(quietly)};
    callNimbo("onVisibilityChange", 2, args);
}

void ScriptEngine::onResize(double width, double height) {
    NativeValue args[2] = {NativeValue::fromNumber(width), NativeValue::fromNumber(height)};
    callNimbo("onResize", 2, args);
}

} // namespace nimbo
