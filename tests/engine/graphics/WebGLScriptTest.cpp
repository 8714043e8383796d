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

JSContextGroupRef group() {
    static JSContextGroupRef g = JSContextGroupCreate();
    return g;
}

std::string eval(JSGlobalContextRef ctx, const std::string& source) {
    JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
    JSValueRef exception = nullptr;
    JSValueRef v = JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
    JSStringRelease(s);
    std::string out = JSUtil::toStdString(ctx, exception ? exception : v);
    return exception ? "EXCEPTION: " + out : out;
}

} // namespace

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

        auto* gl = new WebGLRenderingContext(nullptr, 13);
        JSObjectRef wrapper = ScriptObject::getJSObject(ctx, gl);
        gl->decRef(); // the wrapper's reference is the one left
        gl->resize(8, 8);
        ASSERT_NE(wrapper, nullptr);
        ScriptValue(ctx, global).setProperty("gl", wrapper);

        EXPECT_EQ(eval(ctx, "gl instanceof WebGLRenderingContext"), "true");
        EXPECT_EQ(eval(ctx, "gl.getContextAttributes()"), "13");
        EXPECT_EQ(eval(ctx, "gl.getSupportedExtensions().indexOf('OES_texture_float') >= 0"), "true");
        EXPECT_EQ(eval(ctx, "var e = gl.getExtension('OES_texture_float'); e.getExtensionName()"),
                  "OES_texture_float");
        EXPECT_EQ(eval(ctx, "e instanceof OES_texture_float && e instanceof WebGLExtension"), "true");
        EXPECT_EQ(eval(ctx, "gl.getExtension('EXT_nothing')"), "null");
        EXPECT_EQ(eval(ctx, "gl.toDataURL().indexOf('data:image/png;base64,')"), "0");
        // Only Image can be made from script.
        EXPECT_EQ(eval(ctx, "try { new WebGLTexture(); 'made' } catch (e) { String(e) }"),
                  "TypeError: function is not a constructor");
        EXPECT_EQ(eval(ctx, "try { new WebGLRenderingContext(); 'made' } catch (e) { String(e) }"),
                  "TypeError: function is not a constructor");
        EXPECT_EQ(eval(ctx, "typeof new Image().imageId"), "number");
        JSGlobalContextRelease(ctx);
        JSGarbageCollect(nullptr);
    }
    ScreenMetrics::reset(nullptr);
    platform::EAGLContext::setCurrentContext(nullptr);
}
