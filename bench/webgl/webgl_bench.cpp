// One frame of 10,000 draw calls, each with two uniform updates and a buffer
// update every 100 draws, made three ways on the same headless WebGL context
// (Mesa llvmpipe through EGL), each frame ending in finish:
//   * BM_Frame_Native: direct calls on WebGLRenderingContext (the baseline);
//   * BM_Frame_ScriptBinding: the same calls from script through the
//     WebGLRenderingContext script class;
//   * BM_Frame_ScriptBatch: script writes the calls as batch words into an
//     ArrayBuffer and hands them to GLBatch.nativeFlushCmd, flushing before
//     each direct buffer update, as the web-game shim does;
//   * BM_Frame_NativeBatch: the same words made once in native code and only
//     decoded per frame (the decoder's own cost).
// Compare each against BM_Frame_Native of the same run;
// BM_Frame_BindingOverNative makes the first two in turn and gives their
// ratio directly. BM_Calls_EmptyNative makes BM_Calls_ScriptBinding's loop
// into a native function that does nothing: the script library's own cost
// of a call into native code. BM_Calls_Native and
// BM_Calls_ScriptBinding make the frame's state calls without its draws: the
// binding's own cost, apart from what the driver does per draw. The
// MethodsHeld forms read each method from the context once, before the loop,
// and call it from there: what is left of the binding's cost when reading a
// method from the context costs nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/GraphicsScriptClasses.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/batch/GLBatchOpcodes.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

// Drives one shared Scene through native calls, bound script calls and batch words, and times each
// route. The Scene holds the GL context, program, quad buffer, batch and script context; a
// benchmark fetches it with scene() and gives up if it is not ok. Native loops take their numbers
// from drawValues and script loops from values(), while Protected keeps the script arguments alive
// as Scene::call runs a function of kScript by name. The routes compare only as long as they make
// matching calls in matching order with the same numbers.
constexpr int kDraws = 10000;
// kScript repeats 10000 and 100 as literals, so a change to either constant has to be made there
// too.
constexpr int kUploadEvery = 100;

// A minimal owner for the rendering context: off screen, with the same 16 x 16 size that Scene
// gives the view geometry. Clearing the rendering context does nothing here, as Scene keeps its
// own pointer to it.
class Canvas : public ScriptObject, public CanvasElement {
public:
    ScriptObject* canvasObject() override { return this; }
    bool isScreenCanvas() const override { return false; }
    std::uint32_t canvasWidth() const override { return 16; }
    std::uint32_t canvasHeight() const override { return 16; }
    void clearRenderingContext(RenderingContext*) override {}
};

// Fills in draw i's colour c and offset o. The divisors 7, 5, 13 and 11 share no factor, so a full
// set of values comes back only after 5005 draws and neighbouring draws always differ. Draw 15
// gets c = {1/7, 0, 0.5, 1} and o = {0.02, 0.04}. values() in kScript has to compute the same, or
// the routes would send different data.
void drawValues(int i, float c[4], float o[2]) {
    c[0] = static_cast<float>(i % 7) / 7.0f;
    c[1] = static_cast<float>(i % 5) / 5.0f;
    c[2] = 0.5f;
    c[3] = 1.0f;
    o[0] = static_cast<float>(i % 13) * 0.01f;
    o[1] = static_cast<float>(i % 11) * 0.01f;
}

// Four x, y corners in triangle-strip order, 32 bytes in all. The largest offsets are 0.12 and
// 0.10, so the quad reaches at most 0.22 and stays well within the -1 to 1 clip range. Across 16
// pixels it is 0.2 / 2 * 16 = 1.6 pixels wide, which keeps the cost of filling small beside the
// cost of the calls.
const float kQuad[8] = {-0.1f, -0.1f, 0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f};

// The GL enums and batch opcodes are literals here and must agree with the names the native loops
// use. In frameBatch, u32 and f32 are two views of one buffer, so a float is stored by its bits
// among the integer words. The 16 set-up words are flushed at i = 0, before the first upload;
// after that a segment holds 2 words to select the context and 100 draws of 6 + 4 + 4 words, 1402
// in all, far below the buffer's 80000.
const char* kScript = R"JS(
function values(i, c, o) {
    c[0] = (i % 7) / 7; c[1] = (i % 5) / 5; c[2] = 0.5; c[3] = 1;
    o[0] = (i % 13) * 0.01; o[1] = (i % 11) * 0.01;
}
var c = new Float32Array(4), o = new Float32Array(2);
function frameSetUp(gl, program, buffer) {
    gl.useProgram(program);
    gl.bindBuffer(0x8892, buffer);
    gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0);
    gl.enableVertexAttribArray(0);
}
function frameBinding(gl, program, buffer, color, offset, quad) {
    frameSetUp(gl, program, buffer);
    for (var i = 0; i < 10000; i++) {
        if (i % 100 === 0) gl.bufferSubData(0x8892, 0, quad);
        values(i, c, o);
        gl.uniform4f(color, c[0], c[1], c[2], c[3]);
        gl.uniform2f(offset, o[0], o[1]);
        gl.drawArrays(5, 0, 4);
    }
    gl.finish();
}
// The same loop into a native function that does nothing: what the script
// library's own boundary costs, the floor under every bound call.
function callsEmpty(gl, program, color, offset) {
    var P = emptyNumbers, f = emptyNative;
    for (var i = 0; i < 10000; i++) {
        values(i, c, o);
        P[0] = c[0]; P[1] = c[1]; P[2] = c[2]; P[3] = c[3]; f(gl, color);
        P[0] = o[0]; P[1] = o[1]; f(gl, offset);
        P[0] = 1; P[1] = o[0]; P[2] = o[1]; f(gl);
    }
}
var emptyNumbers = new Float64Array(16);
// The frame and the state calls with the methods read once.
function frameMethodsHeld(gl, program, buffer, color, offset, quad) {
    var uniform4f = gl.uniform4f, uniform2f = gl.uniform2f, drawArrays = gl.drawArrays;
    frameSetUp(gl, program, buffer);
    for (var i = 0; i < 10000; i++) {
        if (i % 100 === 0) gl.bufferSubData(0x8892, 0, quad);
        values(i, c, o);
        uniform4f.call(gl, color, c[0], c[1], c[2], c[3]);
        uniform2f.call(gl, offset, o[0], o[1]);
        drawArrays.call(gl, 5, 0, 4);
    }
    gl.finish();
}
function callsMethodsHeld(gl, program, color, offset) {
    var uniform4f = gl.uniform4f, uniform2f = gl.uniform2f, vertexAttrib2f = gl.vertexAttrib2f;
    gl.useProgram(program);
    for (var i = 0; i < 10000; i++) {
        values(i, c, o);
        uniform4f.call(gl, color, c[0], c[1], c[2], c[3]);
        uniform2f.call(gl, offset, o[0], o[1]);
        vertexAttrib2f.call(gl, 1, o[0], o[1]);
    }
}
function callsBinding(gl, program, color, offset) {
    gl.useProgram(program);
    for (var i = 0; i < 10000; i++) {
        values(i, c, o);
        gl.uniform4f(color, c[0], c[1], c[2], c[3]);
        gl.uniform2f(offset, o[0], o[1]);
        gl.vertexAttrib2f(1, o[0], o[1]);
    }
}
var words = new ArrayBuffer(80000 * 4), u32 = new Uint32Array(words), f32 = new Float32Array(words);
function frameBatch(batch, gl, contextId, program, buffer, color, offset, quad) {
    var pos = 0;
    u32[pos++] = 4001; u32[pos++] = contextId;
    u32[pos++] = 78; u32[pos++] = program;
    u32[pos++] = 3; u32[pos++] = 0x8892; u32[pos++] = buffer;
    u32[pos++] = 88; u32[pos++] = 0; u32[pos++] = 2; u32[pos++] = 0x1406; u32[pos++] = 0; u32[pos++] = 0; u32[pos++] = 0;
    u32[pos++] = 36; u32[pos++] = 0;
    for (var i = 0; i < 10000; i++) {
        if (i % 100 === 0) {
            // Draws are pending: flush, then upload directly.
            batch.nativeFlushCmd(words, pos);
            gl.bufferSubData(0x8892, 0, quad);
            pos = 0;
            u32[pos++] = 4001; u32[pos++] = contextId;
        }
        values(i, c, o);
        u32[pos++] = 71; u32[pos++] = color; f32[pos++] = c[0]; f32[pos++] = c[1]; f32[pos++] = c[2]; f32[pos++] = c[3];
        u32[pos++] = 63; u32[pos++] = offset; f32[pos++] = o[0]; f32[pos++] = o[1];
        u32[pos++] = 33; u32[pos++] = 5; u32[pos++] = 0; u32[pos++] = 4;
    }
    batch.nativeFlushCmd(words, pos);
    gl.finish();
}
)JS";

struct Scene {
    std::unique_ptr<NativeContext> runtime;
    Canvas canvas;
    WebGLRenderingContext* gl = nullptr;
    WebGLProgram* program = nullptr;
    WebGLBuffer* buffer = nullptr;
    // -1 is GL's answer for a uniform it cannot find, so these starting values also count as
    // failure in the test that sets ok.
    GLint color = -1, offset = -1;
    GLBatch* batch = nullptr;
    // The vector counts from 0, so the program is objects[0] and the buffer objects[1]. Batch
    // words carry getId(), not the vector index.
    std::vector<BatchObject*> objects; // 1: program, 2: buffer
    std::int32_t contextId = 0;
    JSGlobalContextRef js = nullptr;
    // Stays false unless the constructor reaches its last line with the script evaluated and both
    // uniforms found. The other members may be null while it is false.
    bool ok = false;

    // The order matters: the backend is chosen before the GL context is created, the rendering
    // context is made current before it creates objects, and the script classes are installed
    // before kScript is evaluated.
    Scene() {
        Logger::setMinLevel(LOG_ERROR);
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::setViewGeometry(16, 16, 1);
        runtime = std::make_unique<NativeContext>();
        runtime->glContext = GLContextIOS::create();
        if (!runtime->glContext)
            return;
        runtime->runtimeMode = 1;
        gl = new WebGLRenderingContext(&canvas, 7);
        gl->makeCurrent();
        program = makeProgram();
        buffer = gl->newBuffer();
        gl->bindBuffer(GL_ARRAY_BUFFER, buffer);
        // Allocates exactly the 32 bytes of kQuad, so the later bufferSubData calls, with the same
        // size at offset 0, fill the buffer without running past it.
        gl->bufferData(GL_ARRAY_BUFFER, kQuad, sizeof kQuad, GL_DYNAMIC_DRAW);
        color = gl->getUniformLocationByName(program, "u_color");
        offset = gl->getUniformLocationByName(program, "u_offset");

        batch = new GLBatch();
        contextId = batch->getContextBatchId(gl);
        objects = batch->nativeCreateBatchObj(2);
        // Takes a separate reference for the batch object that is filled next, apart from the one
        // behind Scene's own pointer. The buffer is handled the same way below.
        program->addRef();
        objects[0]->fill(BatchObject::kProgram, program);
        buffer->addRef();
        objects[1]->fill(BatchObject::kBuffer, buffer);

        js = JSGlobalContextCreate(nullptr);
        JSObjectRef global = JSContextGetGlobalObject(js);
        installWebGLClasses(js, global);
        installBatchClasses(js, global);
        JSStringRef source = JSStringCreateWithUTF8CString(kScript);
        JSValueRef exception = nullptr;
        // Evaluation only defines the functions and shared arrays as globals, where call() finds
        // them by name. emptyNative does not exist yet, which does no harm because callsEmpty
        // looks it up when it runs.
        JSEvaluateScript(js, source, nullptr, nullptr, 1, &exception);
        JSStringRelease(source);
        ok = !exception && color >= 0 && offset >= 0;
    }

    // Builds the one program that the routes share. Compile and link results are not read here: a
    // program that failed to link yields -1 for its uniforms, and ok then stays false.
    WebGLProgram* makeProgram() {
        WebGLProgram* p = gl->newProgram();
        WebGLShader* vs = gl->newShader(GL_VERTEX_SHADER);
        WebGLShader* fs = gl->newShader(GL_FRAGMENT_SHADER);
        gl->shaderSource(vs, "attribute vec2 a_pos; uniform vec2 u_offset;"
                             "void main() { gl_Position = vec4(a_pos + u_offset, 0.0, 1.0); }");
        gl->shaderSource(
            fs, "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }");
        gl->compileShader(vs);
        gl->compileShader(fs);
        gl->attachShader(p, vs);
        gl->attachShader(p, fs);
        // Must come before linkProgram, since a bound attribute location takes effect at link
        // time. The frames feed their vertices to attribute 0 and rely on a_pos being there.
        gl->bindAttribLocation(p, 0, "a_pos");
        gl->linkProgram(p);
        // Gives up the references from newShader; both shaders are already attached and the
        // program is linked, so nothing here needs them further.
        vs->decRef();
        fs->decRef();
        return p;
    }

    // Calls a global script function with the given arguments.
    void call(const char* name, std::vector<JSValueRef> args) {
        // The lookup by name falls inside the timed region, but it happens once for a loop of
        // 10000 rounds, so its share is tiny.
        JSStringRef n = JSStringCreateWithUTF8CString(name);
        JSObjectRef f =
            JSValueToObject(js, JSObjectGetProperty(js, JSContextGetGlobalObject(js), n, nullptr), nullptr);
        JSStringRelease(n);
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(js, f, nullptr, args.size(), args.data(), &exception);
        // A script that threw has stopped partway through its loop, and its short time would pass
        // for a fast result, so the process ends instead.
        if (exception)
            std::abort();
    }
};

// The Scene is built on the first call, which the benchmarks make before their timed loops. They
// all share it, so GL state left by one benchmark is what the next one starts with.
Scene& scene() {
    static Scene* s = new Scene(); // GL and script live for the process
    return *s;
}

// The baseline frame, call for call what frameBinding does in script: set-up, then 10000 draws
// with two uniform updates each. A change to one needs the same change in the other.
void nativeFrame(Scene& s) {
    WebGLRenderingContext* gl = s.gl;
    gl->useProgram(s.program);
    gl->bindBuffer(GL_ARRAY_BUFFER, s.buffer);
    gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    gl->enableVertexAttribArray(0);
    for (int i = 0; i < kDraws; ++i) {
        // True for i = 0, 100, up to 9900, which makes 100 uploads a frame.
        if (i % kUploadEvery == 0)
            gl->bufferSubData(GL_ARRAY_BUFFER, 0, kQuad, sizeof kQuad);
        float c[4], o[2];
        drawValues(i, c, o);
        gl->uniform4f(s.color, c[0], c[1], c[2], c[3]);
        gl->uniform2f(s.offset, o[0], o[1]);
        gl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Waits until the driver has completed the frame, so its work counts in this frame's time and
    // does not spill into the next.
    gl->finish();
}

// Script values kept from the collector while a benchmark hands them to
// script.
struct Protected {
    JSContextRef js;
    // The vector's storage is on the heap, where the collector does not look for references, so
    // each value needs explicit protection.
    std::vector<JSValueRef> values;
    Protected(JSContextRef context, std::vector<JSValueRef> list) : js(context), values(std::move(list)) {
        for (JSValueRef v : values)
            JSValueProtect(js, v);
    }
    // A copy would unprotect the same values a second time when destroyed, upsetting the balance
    // of protect and unprotect.
    Protected(const Protected&) = delete;
    Protected& operator=(const Protected&) = delete;
    ~Protected() {
        for (JSValueRef v : values)
            JSValueUnprotect(js, v);
    }
};

JSValueRef quadArray(JSContextRef js) {
    // The cast only satisfies the parameter's type. kQuad is constant data, so script must not
    // write to the array; the functions in kScript just pass it to bufferSubData.
    return JSUtil::makeTypedArrayValue(js, kJSTypedArrayTypeFloat32Array, const_cast<float*>(kQuad),
                                       sizeof kQuad, false);
}

// frameBinding's arguments. Script locations are the GL location + 1.
Protected bindingArgs(Scene& s) {
    JSContextRef js = s.js;
    // The order is that of the parameters of frameBinding, which frameMethodsHeld shares, so
    // pairedFrames can hand this list to either. Protected cannot be copied, so the object is
    // built directly in the caller's variable.
    return Protected(js, {ScriptObject::getJSObject(js, s.gl), ScriptObject::getJSObject(js, s.program),
                          ScriptObject::getJSObject(js, s.buffer), JSValueMakeNumber(js, s.color + 1),
                          JSValueMakeNumber(js, s.offset + 1), quadArray(js)});
}

void BM_Frame_Native(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    for (auto _ : state)
        nativeFrame(s);
    // One item is a draw together with its two uniform updates, so items per second can be
    // compared between the frame benchmarks.
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Frame_Native)->Unit(benchmark::kMillisecond);

void BM_Frame_ScriptBinding(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    // Made before the loop, so wrapping the objects and creating the typed array are not timed.
    const Protected args = bindingArgs(s);
    for (auto _ : state)
        s.call("frameBinding", args.values);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Frame_ScriptBinding)->Unit(benchmark::kMillisecond);

// A native frame and a script frame (the script function `function`) in
// turn, each timed on its own: the driver's pace drifts over a run with how
// its rasteriser threads get scheduled, and frames next to each other see
// the same pace. "ratio" is the script frames' time over the native frames'.
void pairedFrames(benchmark::State& state, const char* function) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    const Protected args = bindingArgs(s);
    double native = 0, binding = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        nativeFrame(s);
        // t1 both ends the native frame and starts the script frame. Since each frame ends in
        // finish, neither leaves GL work to be charged to the other.
        const auto t1 = std::chrono::steady_clock::now();
        s.call(function, args.values);
        const auto t2 = std::chrono::steady_clock::now();
        native += std::chrono::duration<double, std::milli>(t1 - t0).count();
        binding += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    // Averages per iteration, while the ratio is taken from the sums. Native frames of 10 and 30
    // ms with script frames of 20 and 40 ms give 20, 30 and 60 / 40 = 1.5. The benchmark's own
    // time column covers both frames together.
    state.counters["native_ms"] = native / n;
    state.counters["binding_ms"] = binding / n;
    state.counters["ratio"] = native > 0 ? binding / native : 0;
}

void BM_Frame_BindingOverNative(benchmark::State& state) {
    pairedFrames(state, "frameBinding");
}
BENCHMARK(BM_Frame_BindingOverNative)->Unit(benchmark::kMillisecond);

void BM_Frame_BindingMethodsHeldOverNative(benchmark::State& state) {
    pairedFrames(state, "frameMethodsHeld");
}
BENCHMARK(BM_Frame_BindingMethodsHeldOverNative)->Unit(benchmark::kMillisecond);

void BM_Calls_Native(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    WebGLRenderingContext* gl = s.gl;
    for (auto _ : state) {
        gl->useProgram(s.program);
        for (int i = 0; i < kDraws; ++i) {
            float c[4], o[2];
            drawValues(i, c, o);
            gl->uniform4f(s.color, c[0], c[1], c[2], c[3]);
            gl->uniform2f(s.offset, o[0], o[1]);
            // Takes the place of the draw as the third call of a round. The program reads only
            // attribute 0, so setting attribute 1 changes driver state without affecting its
            // output. With no draws queued, the loop also has no finish.
            gl->vertexAttrib2f(1, o[0], o[1]);
        }
    }
    // An item here is a round of three state calls, not a draw, so these rates belong beside the
    // other BM_Calls figures and not the frame ones.
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Calls_Native)->Unit(benchmark::kMillisecond);

// Runs the script function `function` (a loop of the frame's state calls)
// once an iteration.
void scriptCalls(benchmark::State& state, const char* function) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    JSContextRef js = s.js;
    // callsBinding, callsMethodsHeld and callsEmpty all take these four parameters in this order;
    // a function passed to scriptCalls must do the same. The locations are shifted by one, as in
    // bindingArgs.
    const Protected args(js, {ScriptObject::getJSObject(js, s.gl), ScriptObject::getJSObject(js, s.program),
                              JSValueMakeNumber(js, s.color + 1), JSValueMakeNumber(js, s.offset + 1)});
    for (auto _ : state)
        s.call(function, args.values);
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_Calls_ScriptBinding(benchmark::State& state) {
    scriptCalls(state, "callsBinding");
}
BENCHMARK(BM_Calls_ScriptBinding)->Unit(benchmark::kMillisecond);

void BM_Calls_ScriptBindingMethodsHeld(benchmark::State& state) {
    scriptCalls(state, "callsMethodsHeld");
}
BENCHMARK(BM_Calls_ScriptBindingMethodsHeld)->Unit(benchmark::kMillisecond);

// Reads no arguments and produces no value, which callsEmpty ignores, so what remains is the
// crossing itself. The numbers are left in a typed array on the script side, and only the object
// arguments go through the call.
JSValueRef emptyNative(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return nullptr;
}

void BM_Calls_EmptyNative(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    // The function has to be a global before callsEmpty runs, because that script picks it up by
    // this name at its start. Setting it again on a later run simply replaces the property.
    JSStringRef name = JSStringCreateWithUTF8CString("emptyNative");
    JSObjectSetProperty(s.js, JSContextGetGlobalObject(s.js), name,
                        JSObjectMakeFunctionWithCallback(s.js, name, emptyNative), kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(name);
    scriptCalls(state, "callsEmpty");
}
BENCHMARK(BM_Calls_EmptyNative)->Unit(benchmark::kMillisecond);

void BM_Frame_ScriptBatch(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    JSContextRef js = s.js;
    // The order follows frameBatch's parameters. Unlike in bindingArgs the uniform locations are
    // not shifted by one: script writes them straight into the batch words, just as
    // BM_Frame_NativeBatch does with s.color and s.offset.
    const Protected args(js,
                         {ScriptObject::getJSObject(js, s.batch), ScriptObject::getJSObject(js, s.gl),
                          JSValueMakeNumber(js, s.contextId), JSValueMakeNumber(js, s.objects[0]->getId()),
                          JSValueMakeNumber(js, s.objects[1]->getId()), JSValueMakeNumber(js, s.color),
                          JSValueMakeNumber(js, s.offset), quadArray(js)});
    for (auto _ : state)
        s.call("frameBatch", args.values);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Frame_ScriptBatch)->Unit(benchmark::kMillisecond);

// Encodes the frame before the timed loop and replays the stored words in it, so the loop pays for
// decoding, GL calls and uploads but not for encoding. The result is 100 segments: the first has 2
// + 14 + 1400 = 1416 words, the others 1402.
void BM_Frame_NativeBatch(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no GL scene");
    // The frame's words, one segment per buffer update.
    std::vector<std::vector<std::uint32_t>> segments;
    // Gives a float's bit pattern as a word, not its rounded value: 0.5f becomes 0x3F000000.
    // Copying the bytes avoids reading a float through an integer pointer, which the language does
    // not allow.
    auto f = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    const auto program = static_cast<std::uint32_t>(s.objects[0]->getId());
    const auto buffer = static_cast<std::uint32_t>(s.objects[1]->getId());
    const auto id = static_cast<std::uint32_t>(s.contextId);
    for (int i = 0; i < kDraws; ++i) {
        if (i % kUploadEvery == 0) {
            // A segment is flushed by a call of its own and begins by selecting the context, as
            // the script's words do after an upload. Only the first one carries the set-up calls,
            // whose state then holds for the rest of the frame.
            segments.emplace_back(std::vector<std::uint32_t>{glbatch::kSelectContext, id});
            if (i == 0)
                segments.back().insert(segments.back().end(),
                                       {glbatch::kUseProgram, program, glbatch::kBindBuffer, GL_ARRAY_BUFFER,
                                        buffer, glbatch::kVertexAttribPointer, 0, 2, GL_FLOAT, 0, 0, 0,
                                        glbatch::kEnableVertexAttribArray, 0});
        }
        float c[4], o[2];
        drawValues(i, c, o);
        // Fetched anew for each draw, because adding a segment can move the vector's elements and
        // leave an older reference dangling.
        auto& w = segments.back();
        w.insert(w.end(), {glbatch::kUniform4f, static_cast<std::uint32_t>(s.color), f(c[0]), f(c[1]),
                           f(c[2]), f(c[3]), glbatch::kUniform2f, static_cast<std::uint32_t>(s.offset),
                           f(o[0]), f(o[1]), glbatch::kDrawArrays, GL_TRIANGLE_STRIP, 0, 4});
    }
    WebGLRenderingContext* gl = s.gl;
    for (auto _ : state) {
        for (std::size_t k = 0; k < segments.size(); ++k) {
            // The first upload comes before any of the frame's words are decoded, so it relies on
            // the quad buffer being bound already. Scene's constructor binds it and no route here
            // binds another; one that did would have to restore it.
            gl->bufferSubData(GL_ARRAY_BUFFER, 0, kQuad, sizeof kQuad);
            s.batch->nativeFlushCmd(segments[k].data(), segments[k].size(),
                                    static_cast<std::int64_t>(segments[k].size()));
        }
        gl->finish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Frame_NativeBatch)->Unit(benchmark::kMillisecond);

} // namespace
