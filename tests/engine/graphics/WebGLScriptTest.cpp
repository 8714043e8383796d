// The script side of the WebGL context and its extension objects, in a real
// JavaScriptCore context.
#include <gtest/gtest.h>

#include "GLTestContext.h"
#include "engine/graphics/GraphicsScriptClasses.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"

using namespace nimbo;

namespace {

// Created on the first call and never released, so each later call hands back the same group for
// the life of the process.
JSContextGroupRef group() {
    static JSContextGroupRef g = JSContextGroupCreate();
    return g;
}

// A thrown value comes back as text after "EXCEPTION: ", so a script that fails shows its error in
// the failed comparison instead of passing for a result. Other results are compared as strings
// too: true becomes "true" and null becomes "null".
std::string eval(JSGlobalContextRef ctx, const std::string& source) {
    JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
    JSValueRef exception = nullptr;
    JSValueRef v = JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
    JSStringRelease(s);
    std::string out = JSUtil::toStdString(ctx, exception ? exception : v);
    return exception ? "EXCEPTION: " + out : out;
}

} // namespace

// The backend choice and the 8 by 8 metrics are set before the GL context is created. The inner
// block then bounds the life of the runtime, so it is gone before the metrics are reset and the
// current context is cleared.
TEST(WebGLScript, ContextAndExtensionObjects) {
    platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
    ScreenMetrics::reset(nullptr);
    ScreenMetrics::setViewGeometry(8, 8, 1);
    ScreenMetrics::setCanvasWidth(8);
    ScreenMetrics::setCanvasHeight(8);
    {
        NativeContext runtime;
        runtime.glContext = GLContextIOS::create();
        ASSERT_TRUE(runtime.glContext);
        JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(group(), nullptr);
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        installWebGLClasses(ctx, global);
        installCanvasClasses(ctx, global);

        // The 13 is only a recognisable value: getContextAttributes() has to hand the same number
        // back to the script below.
        auto* gl = new WebGLRenderingContext(nullptr, 13);
        JSObjectRef wrapper = ScriptObject::getJSObject(ctx, gl);
        gl->decRef(); // the wrapper's reference is the one left
        gl->resize(8, 8);
        ASSERT_NE(wrapper, nullptr);
        // Being a property of the global object keeps the wrapper reachable for the collector, and
        // it gives the scripts their name for it.
        ScriptValue(ctx, global).setProperty("gl", wrapper);

        EXPECT_EQ(eval(ctx, "gl instanceof WebGLRenderingContext"), "true");
        EXPECT_EQ(eval(ctx, "gl.getContextAttributes()"), "13");
        EXPECT_EQ(eval(ctx, "gl.getSupportedExtensions().indexOf('OES_texture_float') >= 0"), "true");
        // The var makes e a global of this context, so the next evaluation can still test the same
        // extension object.
        EXPECT_EQ(eval(ctx, "var e = gl.getExtension('OES_texture_float'); e.getExtensionName()"),
                  "OES_texture_float");
        EXPECT_EQ(eval(ctx, "e instanceof OES_texture_float && e instanceof WebGLExtension"), "true");
        EXPECT_EQ(eval(ctx, "gl.getExtension('EXT_nothing')"), "null");
        // An index of 0 means the result starts with the PNG prefix; the encoded pixels are not
        // compared.
        EXPECT_EQ(eval(ctx, "gl.toDataURL().indexOf('data:image/png;base64,')"), "0");
        // Only Image can be made from script.
        EXPECT_EQ(eval(ctx, "try { new WebGLTexture(); 'made' } catch (e) { String(e) }"),
                  "TypeError: function is not a constructor");
        EXPECT_EQ(eval(ctx, "try { new WebGLRenderingContext(); 'made' } catch (e) { String(e) }"),
                  "TypeError: function is not a constructor");
        EXPECT_EQ(eval(ctx, "typeof new Image().imageId"), "number");

        // Arguments of every kind, read straight from their bits or through
        // the script API, convert and are checked alike.
        // (This context has no constant names: 0x0C22 is COLOR_CLEAR_VALUE,
        // 0x8B31 VERTEX_SHADER.)
        const std::pair<const char*, const char*> arguments[] = {
            {"gl.clearColor(0.5, '0.25', true, undefined); String(gl.getParameter(0x0C22))", "0.5,0.25,1,0"},
            {"gl.clearColor(-0, 0.75, NaN, 1); String(gl.getParameter(0x0C22))", "0,0.75,0,1"},
            {"gl.useProgram(gl.createProgram()); gl.useProgram(null); 'taken'", "taken"},
            {"try { gl.useProgram('p'); 'taken' } catch (e) { e.name }", "TypeError"},
            {"try { gl.useProgram({}); 'taken' } catch (e) { e.name }", "TypeError"},
            {"try { gl.useProgram(gl.createShader(0x8B31)); 'taken' } catch (e) { e.name }", "TypeError"},
            {"try { gl.uniform4f('1', 1, 2, 3, 4); 'taken' } catch (e) { e.name }", "TypeError"},
            {"try { gl.uniform4f(1.5, 1, 2, 3, 4); 'taken' } catch (e) { e.name }", "TypeError"},
            {"while (gl.getError()); gl.uniform4f(null, 1, 2, 3, 4); gl.getError()", "0"},
        };
        // Rows run in order on the same gl, so state carries over. The last row therefore drains
        // pending errors first, and its 0 speaks only for the uniform4f call with a null location.
        // In the first row '0.25' is parsed, true becomes 1 and undefined becomes 0, which reads
        // back as "0.5,0.25,1,0".
        for (const auto& [source, want] : arguments)
            EXPECT_EQ(eval(ctx, source), want) << source;
        // Released inside the block, while the runtime and its GL context still exist.
        JSGlobalContextRelease(ctx);
        JSGarbageCollect(nullptr);
    }
    ScreenMetrics::reset(nullptr);
    platform::EAGLContext::setCurrentContext(nullptr);
}
