// The batch's script classes in a real JavaScriptCore context: construction,
// the object pool's array, argument classes, and a stream sent from script.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/ScriptEval.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/batch/GLBatchOpcodes.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"

using namespace nimbo;

// Later evals use script globals that earlier ones declared (batch, list, id, w, v), so the checks
// depend on their order and cannot be shuffled or run alone.
TEST(GLBatchScript, ClassesPoolAndStream) {
    platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
    ScreenMetrics::reset(nullptr);
    ScreenMetrics::setViewGeometry(8, 8, 1);
    {
        // The runtime lives in an inner scope so that it is gone before the screen metrics are
        // reset and the current GL context is cleared below.
        NativeContext runtime;
        runtime.glContext = GLContextIOS::create();
        ASSERT_TRUE(runtime.glContext);
        runtime.runtimeMode = 1;
        JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(gfxtest::scriptGroup(), nullptr);
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        installWebGLAndBatchClasses(ctx, global);

        gfxtest::TestCanvas canvas(8, 8, false);
        auto* gl = new WebGLRenderingContext(&canvas, 7);
        ScriptValue(ctx, global).setProperty("gl", ScriptObject::getJSObject(ctx, gl));
        gl->decRef(); // the wrapper's reference is the one left

        // Script gets batch objects only from the pool call tested below; the constructor itself
        // must throw, and the catch turns that into a string to compare.
        EXPECT_EQ(gfxtest::eval(ctx, "try { new BatchObject(); 'made' } catch (e) { String(e) }"),
                  "TypeError: function is not a constructor");
        EXPECT_EQ(gfxtest::eval(ctx, "var batch = new GLBatch(); batch instanceof GLBatch"), "true");
        // The array interleaves each object with its id: asking for 2 gives [object, 1, object,
        // 2], hence length 4 and the ids at the odd positions.
        EXPECT_EQ(gfxtest::eval(ctx,
                                "var list = batch.nativeCreateBatchObj(2);"
                                "[list.length, list[0] instanceof BatchObject, list[1], list[3]].join()"),
                  "4,true,1,2");
        EXPECT_EQ(gfxtest::eval(ctx, "batch.nativeCreateBatchObj(0).length"), "0");
        EXPECT_EQ(gfxtest::eval(ctx, "var id = batch.getContextBatchId(gl); id > 0"), "true");
        // Both calls must give 0, so the sum is 0 as well; one stray id would change it.
        EXPECT_EQ(gfxtest::eval(ctx, "batch.getContextBatchId({}) + batch.getContextBatchId(list[0])"), "0")
            << "no entry for what is not a rendering context";

        // Create a shader and ask about it through the batch.
        EXPECT_EQ(gfxtest::eval(
                      ctx, "var w = new Uint32Array(5); w.set([" + std::to_string(glbatch::kSelectContext) +
                               ", id, " + std::to_string(glbatch::kCreateShader) +
                               ", list[1], 0x8B30]);"
                               "batch.nativeFlushCmd(w.buffer, 5);"
                               "batch.shaderSource(list[0], 'void main() { gl_FragColor = vec4(1.0); }');"
                               "[batch.isShader(list[0]), batch.isShader({}), batch.isShader(gl)].join()"),
                  "true,false,false")
            << "objects of another class count as null";
        // getShaderSource answers an empty string even though a source was set just before, and
        // getUniform answers undefined.
        EXPECT_EQ(
            gfxtest::eval(
                ctx, "batch.getShaderSource(list[0]) === '' && batch.getUniform(list[0], 0) === undefined"),
            "true");
        // A typed-array view at an odd offset works as well as the buffer.
        EXPECT_EQ(gfxtest::eval(ctx, "var b = new ArrayBuffer(4 * 3 + 2); var v = new Uint8Array(b, 2);"
                                     "new DataView(b).setUint32(2, " +
                                         std::to_string(glbatch::kSelectContext) +
                                         ", true); new DataView(b).setUint32(6, id, true);"
                                         "new DataView(b).setUint32(10, " +
                                         std::to_string(glbatch::kCompileShader) +
                                         ", true);"
                                         "w.set([" +
                                         std::to_string(glbatch::kCompileShader) +
                                         ", list[1], 0, 0, 0]); batch.nativeFlushCmd(w, 2);"
                                         "batch.getShaderParameter(list[0], 0x8B81)"),
                  "1");
        // list[0] holds a shader, not a program, so the answer is the empty record: no name, size
        // 0, type 0, which joins to ",0,0".
        EXPECT_EQ(
            gfxtest::eval(
                ctx,
                "var info = batch.getActiveUniform(list[0], 0); [info.name, info.size, info.type].join()"),
            ",0,0");
        // v covers 12 bytes, which is 3 words, while the count claims 99. The third word is a
        // compile command without its argument, so the stream ends inside a command and the call
        // must still return normally.
        EXPECT_EQ(gfxtest::eval(ctx, "batch.nativeFlushCmd(v, 99); 'survived'"), "survived");
        // Neither missing arguments nor a number in place of the buffer may throw into the script.
        EXPECT_EQ(gfxtest::eval(ctx, "batch.nativeFlushCmd(); batch.nativeFlushCmd(12, 3); 'survived'"),
                  "survived");
        // The script context goes first, while the runtime and the canvas its wrapped objects were
        // made with still exist.
        JSGlobalContextRelease(ctx);
    }
    ScreenMetrics::reset(nullptr);
    platform::EAGLContext::setCurrentContext(nullptr);
}
