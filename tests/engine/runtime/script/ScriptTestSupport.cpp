/*
 * Provides the fixture and the native classes that the script runtime tests run against. SetUp
 * points the engine's outputs at vectors of the fixture, registers the class installers and starts
 * an engine; tests then drive script through the eval helpers and compare the results with native
 * state. The probe functions reach their native object through its wrapper, so they also show what
 * script sees once the two are separated. TearDown stops the engine before it takes the hooks and
 * installers away. The instance counters are static and outlive each test.
 */
#include "ScriptTestSupport.h"

using namespace nimbo;

namespace nimbotest {

// SetUp does not reset these counters, so a test must read them first and compare differences.
int Probe::alive = 0;
int Probe::deleted = 0;
JSClassRef Probe::scriptClass = nullptr;
JSClassRef SubProbe::scriptClass = nullptr;
int Sealed::alive = 0;
JSClassRef Sealed::scriptClass = nullptr;

namespace {

JSValueRef probeGet(JSContextRef ctx, Probe* self, size_t, const JSValueRef[]) {
    return JSUtil::makeNumber(ctx, self->value);
}

JSValueRef probeSet(JSContextRef ctx, Probe* self, size_t count, const JSValueRef args[]) {
    self->value = JSUtil::toNumber(ctx, JSUtil::arg(0, count, args));
    return nullptr;
}

// Leaves the stored value alone: with value 3, add(1, 2) returns 6 and get() still returns 3.
JSValueRef probeAdd(JSContextRef ctx, Probe* self, size_t count, const JSValueRef args[]) {
    double a = JSUtil::toNumber(ctx, JSUtil::arg(0, count, args));
    double b = JSUtil::toNumber(ctx, JSUtil::arg(1, count, args));
    return JSUtil::makeNumber(ctx, self->value + a + b);
}

// Every conversion of the shared argument conventions, as one array.
JSValueRef probeConvert(JSContextRef ctx, Probe*, size_t count, const JSValueRef args[]) {
    JSValueRef a = JSUtil::arg(0, count, args);
    // The array keeps the fresh values on the stack, where the collector's conservative scan finds
    // them while later entries are still being made.
    JSValueRef values[4] = {
        JSUtil::makeString(ctx, JSUtil::toStdString(ctx, a)).value,
        JSUtil::makeNumber(ctx, JSUtil::toNumber(ctx, a)),
        JSUtil::makeNumber(ctx, JSUtil::toInt(ctx, a)),
        JSValueMakeBoolean(ctx, JSUtil::toBool(ctx, a)),
    };
    return JSUtil::makeArray(ctx, 4, values).value;
}

// Round trip of a value through NativeValue.
JSValueRef probeEcho(JSContextRef ctx, Probe*, size_t count, const JSValueRef args[]) {
    // The destroy comes last because toJSValue still reads v.
    NativeValue v = NativeValue::fromJSValue(ctx, JSUtil::arg(0, count, args));
    JSValueRef result = NativeValue::toJSValue(ctx, v);
    v.destroy();
    return result;
}

// After a detach there is no native object. A null return tells JavaScriptCore that the getter has
// no value, so the lookup goes on along the class and prototype chain and script ends up with
// undefined.
JSValueRef probeValueGetter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Probe* self = JSUtil::native<Probe>(object);
    if (!self)
        return nullptr;
    return JSUtil::makeNumber(ctx, self->value);
}

// Returning false tells JavaScriptCore that the assignment was not handled here, so it continues
// its own lookup.
bool probeValueSetter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    Probe* self = JSUtil::native<Probe>(object);
    if (!self)
        return false;
    self->value = JSUtil::toNumber(ctx, value);
    return true;
}

JSObjectRef probeConstruct(JSContextRef ctx, JSObjectRef, size_t count, const JSValueRef args[],
                           JSValueRef*) {
    return JSUtil::wrapNew(ctx, Probe::scriptClass,
                           new Probe(JSUtil::toNumber(ctx, JSUtil::arg(0, count, args))));
}

JSObjectRef subProbeConstruct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSUtil::wrapNew(ctx, SubProbe::scriptClass, new SubProbe());
}

// JavaScriptCore reads such tables up to the row with a null name, so new entries go above it.
const JSStaticFunction kProbeFunctions[] = {
    {"get", &bindMethod<Probe, probeGet>, kJSPropertyAttributeNone},
    {"set", &bindMethod<Probe, probeSet>, kJSPropertyAttributeNone},
    {"add", &bindMethod<Probe, probeAdd>, kJSPropertyAttributeNone},
    {"convert", &bindMethod<Probe, probeConvert>, kJSPropertyAttributeNone},
    {"echo", &bindMethod<Probe, probeEcho>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

const JSStaticValue kProbeValues[] = {
    {"value", &probeValueGetter, &probeValueSetter, kJSPropertyAttributeNone},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kSealedFunctions[] = {
    {nullptr, nullptr, 0},
};

} // namespace

void Probe::createJSObject(JSContextRef ctx) {
    ScriptObject::makeJSObject(ctx, scriptClass, this);
}

void Probe::install(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "Probe";
    definition.values = kProbeValues;
    definition.functions = kProbeFunctions;
    definition.constructor = &probeConstruct;
    JSUtil::installClass(ctx, target, scriptClass, definition);
}

void SubProbe::createJSObject(JSContextRef ctx) {
    ScriptObject::makeJSObject(ctx, scriptClass, this);
}

void SubProbe::install(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "SubProbe";
    // Reads Probe::scriptClass at this moment, so Probe must be installed first; the installer in
    // SetUp keeps that order.
    definition.parent = Probe::scriptClass;
    definition.constructor = &subProbeConstruct;
    JSUtil::installClass(ctx, target, scriptClass, definition);
}

void Sealed::createJSObject(JSContextRef ctx) {
    ScriptObject::makeJSObject(ctx, scriptClass, this);
}

void Sealed::install(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "Sealed";
    definition.functions = kSealedFunctions;
    JSUtil::installClass(ctx, target, scriptClass, definition);
}

void ScriptTest::SetUp() {
    RuntimeOptions::clear();
    Logger::setConsoleHook([this](const char* level, const char* text) { logs.push_back({level, text}); });
    auto& services = ScriptServices::instance();
    // Starts from default services, so a hook set by an earlier test cannot stay behind in the
    // shared instance.
    services = ScriptServices();
    services.consoleAddLog = [this](const std::string& text) { consoleRecords.push_back(text); };
    services.fpsLog = [this](const std::string& text, int type) { fpsLines.emplace_back(text, type); };
    services.reportJSError = [this](const std::string& text) { jsErrors.push_back(text); };
    services.hostEvent = [this](const std::string& name, const std::string& value) {
        hostEvents.emplace_back(name, value);
    };
    // The registration outlives an engine: a test that calls stopEngine and startEngine gets the
    // classes again without registering them.
    ScriptEngine::registerInstaller(ScriptClassSlot::Canvas, [](JSContextRef c, JSObjectRef target) {
        Probe::install(c, target);
        SubProbe::install(c, target);
    });
    ScriptEngine::registerInstaller(ScriptClassSlot::TextInput, &Sealed::install);
    startEngine();
}

void ScriptTest::TearDown() {
    // Goes first because destroy() may still log or call services, and the hooks capture this
    // fixture.
    stopEngine();
    for (int slot = 0; slot < static_cast<int>(ScriptClassSlot::Count); ++slot)
        ScriptEngine::registerInstaller(static_cast<ScriptClassSlot>(slot), nullptr);
    ScriptEngine::setNimboNativeInstaller(nullptr);
    ScriptServices::instance() = ScriptServices();
    Logger::setConsoleHook({});
    RuntimeOptions::clear();
}

// Also serves as a restart, since a running engine is stopped first. ASSERT_TRUE returns from this
// function only: after a failed init the caller goes on, and ctx has not been set.
void ScriptTest::startEngine(const ScriptEngineSetup& setup) {
    stopEngine();
    engine = std::make_unique<ScriptEngine>();
    ASSERT_TRUE(engine->init(setup));
    ctx = engine->context();
}

void ScriptTest::stopEngine() {
    if (!engine)
        return;
    engine->destroy();
    engine.reset();
    ctx = nullptr;
}

// A result of any kind other than NV_RAW comes back as undefined, which evalNumber turns into NaN
// and evalBool into false.
JSValueRef ScriptTest::eval(const std::string& source, const char* url) {
    NativeValue v = engine->evaluateScript(source.c_str(), url);
    return v.kind() == NV_RAW ? v.payload.raw : JSValueMakeUndefined(ctx);
}

std::string ScriptTest::evalString(const std::string& source) {
    return JSUtil::toStdString(ctx, eval(source));
}

double ScriptTest::evalNumber(const std::string& source) {
    return JSValueToNumber(ctx, eval(source), nullptr);
}

bool ScriptTest::evalBool(const std::string& source) {
    return JSValueToBoolean(ctx, eval(source));
}

void ScriptTest::setGlobal(const char* name, JSValueRef value) {
    ScriptValue(ctx, JSContextGetGlobalObject(ctx)).setProperty(name, value);
}

// Overwrites stale wrapper pointers that earlier calls left below the caller's frame. It must not
// be inlined, or the array would join the caller's frame; volatile keeps the otherwise dead
// stores. The step of 8 makes 8192 writes over 65536 bytes.
[[gnu::noinline]] void ScriptTest::scrubStack() {
    volatile char area[64 * 1024];
    for (std::size_t i = 0; i < sizeof area; i += 8)
        area[i] = 0;
}

void ScriptTest::collect() {
    scrubStack();
    ScriptEngine::collectGarbageNow(ctx);
}

// Counts lines, not occurrences: the level must match exactly, the text may stand anywhere in the
// line, and a line containing it twice adds one.
int ScriptTest::countLog(const std::string& level, const std::string& text) const {
    int n = 0;
    for (const auto& line : logs)
        if (line.level == level && line.text.find(text) != std::string::npos)
            ++n;
    return n;
}

std::string ScriptTest::allLogs() const {
    std::string all;
    for (const auto& line : logs)
        all += line.level + ": " + line.text + "\n";
    return all;
}

} // namespace nimbotest
