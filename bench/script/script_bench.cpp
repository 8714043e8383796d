// Cost of the binding scheme against bare JavaScriptCore callbacks, of
// handing a 1 MB Float32Array to native code, and of global names (Math, a
// page's own variables) in the engine's context against a bare one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptEngine.h"

using namespace nimbo;

namespace {

// The work common to both add functions. As it is the same and tiny, the difference in their times
// comes from the way a call reaches them.
double compute(double base, double a, double b) {
    return base + a + b;
}

// A native class registered through the binding scheme.
class Target : public ScriptObject {
public:
    // Uses scriptClass, so the class has to be installed before a Target gets its script object;
    // Fixture keeps to that order.
    void createJSObject(JSContextRef ctx) override { makeJSObject(ctx, scriptClass, this); }
    double base = 0;
    static JSClassRef scriptClass;
};
JSClassRef Target::scriptClass = nullptr;

// Receives the native object as self, while bareAdd reads a global instead. Arguments are fetched
// by index along with count, so the helper can tell when one is missing.
JSValueRef boundAdd(JSContextRef ctx, Target* self, size_t count, const JSValueRef args[]) {
    double a = JSUtil::toNumber(ctx, JSUtil::arg(0, count, args));
    double b = JSUtil::toNumber(ctx, JSUtil::arg(1, count, args));
    return JSUtil::makeNumber(ctx, compute(self->base, a, b));
}

// bindMethod turns boundAdd into a callback of the plain JavaScriptCore form at compile time. The
// entry of nulls ends the table.
const JSStaticFunction kTargetFunctions[] = {
    {"add", &bindMethod<Target, boundAdd>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

// The same function as a bare static function of a plain class.
double g_bareBase = 0;

// args holds only count entries, so each index is checked first and a missing argument counts as
// 0.
JSValueRef bareAdd(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],
                   JSValueRef* exception) {
    double a = count > 0 ? JSValueToNumber(ctx, args[0], exception) : 0;
    double b = count > 1 ? JSValueToNumber(ctx, args[1], exception) : 0;
    return JSValueMakeNumber(ctx, compute(g_bareBase, a, b));
}

const JSStaticFunction kBareFunctions[] = {
    {"add", &bareAdd, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

// Typed-array receivers: a view (no copy) and, as the baseline, a copy.
void* g_lastBytes = nullptr;
// Counts accepted arrays, while g_sameBuffer counts those whose address equals the one before.
// After 1,000 calls on one unmoved array they are 1,000 and 999, since the first has nothing to
// match.
std::size_t g_viewCalls = 0;
std::size_t g_sameBuffer = 0;
// Kept between calls, so after the first call resize finds enough room and the baseline measures
// copying rather than allocation.
std::vector<float> g_copy;

JSValueRef viewArray(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],
                     JSValueRef*) {
    Float32ArrayData view(ctx, JSUtil::arg(0, count, args));
    if (!view.bytes)
        return nullptr;
    ++g_viewCalls;
    if (view.bytes == g_lastBytes)
        ++g_sameBuffer;
    g_lastBytes = view.bytes;
    // Touches only the first and last elements, so the cost hardly depends on the length. The
    // array must hold at least one element; for big the result is 1 + 2 = 3.
    return JSUtil::makeNumber(ctx, view.data()[0] + view.data()[view.size() - 1]);
}

JSValueRef copyArray(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],
                     JSValueRef*) {
    Float32ArrayData view(ctx, JSUtil::arg(0, count, args));
    if (!view.bytes)
        return nullptr;
    g_copy.resize(view.size());
    // Copies the full byte length into storage just sized for the same number of floats, then
    // reads the same two elements as viewArray, from the copy.
    std::memcpy(g_copy.data(), view.bytes, view.byteLength);
    return JSUtil::makeNumber(ctx, g_copy[0] + g_copy[g_copy.size() - 1]);
}

class Fixture {
public:
    // The order is fixed by dependence: the engine gives the context, the class comes before its
    // object, and the globals and script must be in place before they are looked up as members.
    Fixture() {
        engine.init();
        ctx = engine.context();
        ScriptValue global(ctx, JSContextGetGlobalObject(ctx));

        ScriptClassDefinition definition;
        definition.name = "Target";
        definition.functions = kTargetFunctions;
        JSUtil::installClass(ctx, nullptr, Target::scriptClass, definition);
        target.adopt(new Target());
        global.setProperty("bound", ScriptObject::getJSObject(ctx, target.get()));
        ScriptObject::releasePins();
        keep = target.get();

        JSClassDefinition bare = kJSClassDefinitionEmpty;
        bare.className = "Bare";
        bare.staticFunctions = kBareFunctions;
        // JSClassCreate hands over a reference, which the destructor releases.
        bareClass = JSClassCreate(&bare);
        global.setProperty("bare", JSObjectMake(ctx, bareClass, nullptr));

        const ScriptFunctionEntry entries[] = {{"viewArray", &viewArray}, {"copyArray", &copyArray}};
        global.defineFunctions(entries, 2);

        // loop feeds each result into the next call, so no call can be dropped, and it ends at
        // 1000000 with a base of 0. big has 262144 floats of 4 bytes, which is 1048576 bytes.
        engine.runScript(
            "function loop(o) { var s = 0; for (var i = 0; i < 1000000; i++) s = o.add(s, 1); return s; }\n"
            "var big = new Float32Array(262144); big[0] = 1; big[262143] = 2;\n"
            "function passArray(f) { var s = 0; for (var i = 0; i < 1000; i++) s += f(big); return s; }\n",
            "bench.js", 0);
        loop = global.getProperty("loop");
        passArray = global.getProperty("passArray");
        bound = global.getProperty("bound");
        bareObject = global.getProperty("bare");
        view = global.getProperty("viewArray");
        copy = global.getProperty("copyArray");
        // The fixture lives on the heap, where the collector does not look for references, so its
        // values are protected explicitly.
        for (JSValueRef v :
             {loop.value, passArray.value, bound.value, bareObject.value, view.value, copy.value})
            JSValueProtect(ctx, v);
    }
    // target lets go of its object while the engine still exists; the engine is destroyed after
    // that.
    ~Fixture() {
        target.reset();
        engine.destroy();
        JSClassRelease(bareClass);
    }

    // Calls a script function with one argument and reduces the result to a number, which the
    // benchmarks pass to DoNotOptimize.
    double run(const ScriptValue& function, const ScriptValue& arg) {
        ScriptValue result = function.call(nullptr, nullptr, 1, &arg.value);
        return JSValueToNumber(ctx, result.value, nullptr);
    }

    ScriptEngine engine;
    JSGlobalContextRef ctx = nullptr;
    JSClassRef bareClass = nullptr;
    ObjectRef<Target> target;
    ScriptRef<Target> keep;
    ScriptValue loop, passArray, bound, bareObject, view, copy;
};

// One engine serves all the benchmarks and is never deleted. Each benchmark fetches it before its
// loop, so the setup is not timed.
Fixture& fixture() {
    static auto* f = new Fixture();
    return *f;
}

// An iteration is one run of loop, and so a million calls of add; the item rate is calls per
// second.
void BM_BoundCall(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.run(f.loop, f.bound));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_BoundCall)->Unit(benchmark::kMillisecond);

// Runs the same script function as BM_BoundCall; only the object passed in differs.
void BM_BareCall(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.run(f.loop, f.bareObject));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_BareCall)->Unit(benchmark::kMillisecond);

// Both loops in alternation, so that the ratio comes from one run.
void BM_BindingOverheadRatio(benchmark::State& state) {
    Fixture& f = fixture();
    using Clock = std::chrono::steady_clock;
    Clock::duration boundTime{}, bareTime{};
    // Each pass times both loops back to back, so a slow change in machine speed affects both sums
    // alike. With totals of 60 and 50 ms the counter would read 1.2.
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(f.run(f.loop, f.bound));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(f.run(f.loop, f.bareObject));
        auto t2 = Clock::now();
        boundTime += t1 - t0;
        bareTime += t2 - t1;
    }
    state.counters["bound_over_bare"] =
        static_cast<double>(boundTime.count()) / static_cast<double>(bareTime.count());
}
BENCHMARK(BM_BindingOverheadRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Float32ArrayView(benchmark::State& state) {
    Fixture& f = fixture();
    // The library may run this function several times to settle on an iteration count, and the
    // globals outlive each run, so they start afresh here.
    g_viewCalls = g_sameBuffer = 0;
    g_lastBytes = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.run(f.passArray, f.view));
    state.SetItemsProcessed(state.iterations() * 1000);
    // Counts the full megabyte handed over per call, although viewArray reads only two floats of
    // it. This keeps the figure comparable with BM_Float32ArrayCopy.
    state.SetBytesProcessed(state.iterations() * 1000 * 1048576);
    // Every call after the first saw the script's own bytes: nothing was copied.
    state.counters["same_buffer"] =
        g_viewCalls > 1 ? static_cast<double>(g_sameBuffer) / (g_viewCalls - 1) : 0;
}
BENCHMARK(BM_Float32ArrayView)->Unit(benchmark::kMillisecond);

// The same script loop with copyArray as the receiver, so the gap to the view benchmark is the
// cost of copying.
void BM_Float32ArrayCopy(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.run(f.passArray, f.copy));
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetBytesProcessed(state.iterations() * 1000 * 1048576);
}
BENCHMARK(BM_Float32ArrayCopy)->Unit(benchmark::kMillisecond);

// A loop of global names, as test pages and games write them, in the
// engine's context and in a plain JavaScriptCore context, in alternation.
void BM_GlobalNamesRatio(benchmark::State& state) {
    Fixture& f = fixture();
    // total and Math are looked up as globals on each pass, while i is local. One call adds 999999
    // to total, which carries over to the next call.
    const char* source =
        "var total = 0;\n"
        "function globals() { for (var i = 0; i < 1000000; i++) total += Math.abs(-i) % 3; return total; }\n";
    // A context with the default global object, separate from the engine's. It is released only
    // after the last timed call, because bareLoop belongs to it.
    JSGlobalContextRef bare = JSGlobalContextCreate(nullptr);
    // Defines the loop in the given context and returns its function. The strings are released
    // here because their create calls hand over ownership; the function stays reachable as a
    // global of its context.
    auto prepare = [&](JSContextRef ctx) {
        JSStringRef text = JSStringCreateWithUTF8CString(source);
        JSEvaluateScript(ctx, text, nullptr, nullptr, 0, nullptr);
        JSStringRelease(text);
        JSStringRef name = JSStringCreateWithUTF8CString("globals");
        JSValueRef fn = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr);
        JSStringRelease(name);
        return JSValueToObject(ctx, fn, nullptr);
    };
    JSObjectRef engineLoop = prepare(f.ctx);
    JSObjectRef bareLoop = prepare(bare);
    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime{}, bareTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(JSObjectCallAsFunction(f.ctx, engineLoop, nullptr, 0, nullptr, nullptr));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(JSObjectCallAsFunction(bare, bareLoop, nullptr, 0, nullptr, nullptr));
        auto t2 = Clock::now();
        engineTime += t1 - t0;
        bareTime += t2 - t1;
    }
    JSGlobalContextRelease(bare);
    state.counters["engine_over_bare"] =
        static_cast<double>(engineTime.count()) / static_cast<double>(bareTime.count());
}
BENCHMARK(BM_GlobalNamesRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
