// The WebGL context as game script calls it: real JavaScriptCore, real Mesa
// llvmpipe through headless EGL, a 16 x 16 context drawn and read back.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsScriptClasses.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

using namespace nimbo;

namespace {

// Runs WebGL calls as script text inside a real JavaScriptCore context and compares what comes
// back, as strings, with the expected values. The fixture builds the screen metrics, runtime,
// screen context, script context and WebGL context in that order for each test, and its eval
// helper turns either the script's value or its exception into text. Script globals such as prog,
// quad and uMix outlive a single eval, so later steps of a test build on the objects, bindings and
// GL state that earlier steps left. Most drawing tests first run the shared program setup, then
// draw its quad and read pixels back. GL errors are part of the results: reading one clears it, so
// where getError stands in a script decides which call it reports on.
JSContextGroupRef group() {
    // Made on first use and never released, so the script contexts of successive tests join one
    // group that outlives each of them.
    static JSContextGroupRef g = JSContextGroupCreate();
    return g;
}

// The program every drawing test uses: a quad coloured by a uniform, mixed
// with a texture.
const char* kProgramSetup = R"JS(
function compile(type, source) {
    var s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (gl.getShaderParameter(s, gl.COMPILE_STATUS) !== true) throw new Error(gl.getShaderInfoLog(s));
    return s;
}
var vs = compile(gl.VERTEX_SHADER,
    'attribute vec2 a_pos; attribute vec2 a_uv; varying vec2 v_uv;' +
    'void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }');
var fs = compile(gl.FRAGMENT_SHADER,
    'precision mediump float; uniform vec4 u_color; uniform float u_mix; uniform sampler2D u_tex;' +
    'varying vec2 v_uv; void main() { gl_FragColor = mix(u_color, texture2D(u_tex, v_uv), u_mix); }');
var prog = gl.createProgram();
gl.attachShader(prog, vs);
gl.attachShader(prog, fs);
gl.bindAttribLocation(prog, 0, 'a_pos');
gl.bindAttribLocation(prog, 1, 'a_uv');
gl.linkProgram(prog);
if (gl.getProgramParameter(prog, gl.LINK_STATUS) !== true) throw new Error(gl.getProgramInfoLog(prog));
gl.useProgram(prog);
var quad = gl.createBuffer();
gl.bindBuffer(gl.ARRAY_BUFFER, quad);
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 0, 0,  1, -1, 1, 0,  -1, 1, 0, 1,  1, 1, 1, 1]),
              gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
gl.enableVertexAttribArray(1);
gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
var uColor = gl.getUniformLocation(prog, 'u_color');
var uMix = gl.getUniformLocation(prog, 'u_mix');
var uTex = gl.getUniformLocation(prog, 'u_tex');
function pixel(x, y) {
    var px = new Uint8Array(4);
    gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return Array.prototype.join.call(px);
}
'ready'
)JS";

// Each test gets its own runtime, script context and WebGL context, so script globals and GL
// objects don't carry over. What does carry over is process-wide: the context group, the screen
// metrics and the current GL context, and TearDown puts the last two back.
class WebGLBinding : public ::testing::Test {
protected:
    // The order is a chain of needs: the backend is chosen before a context is created, the
    // runtime exists before it is given the screen context, and the classes are installed before
    // the WebGL object is wrapped. The fatal assertions end the set-up at once, so a missing
    // screen context is reported here and not as a wrong pixel later.
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        // The metrics are static state, so values from an earlier test are cleared before the 16 x
        // 16 geometry is set.
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(16, 16, 1);
        ScreenMetrics::setCanvasWidth(16);
        ScreenMetrics::setCanvasHeight(16);
        runtime_ = std::make_unique<NativeContext>();
        auto screen = GLContextIOS::create();
        ASSERT_TRUE(screen);
        // The layer has its size before the context is attached to it, so that the drawable is 16
        // x 16 from the start.
        layer_.setBounds(16, 16);
        ASSERT_TRUE(screen->attachDrawable(&layer_));
        // From here the runtime owns the screen context, and resetting the runtime in TearDown
        // destroys it.
        runtime_->glContext = std::move(screen);
        ctx_ = JSGlobalContextCreateInGroup(group(), nullptr);
        JSObjectRef global = JSContextGetGlobalObject(ctx_);
        installWebGLClasses(ctx_, global);
        installCanvasClasses(ctx_, global);
        // The wrapper has to be made before decRef: the object starts with the creator's
        // reference, and dropping that one first would leave none to keep it alive. Afterwards gl_
        // is a plain pointer that doesn't own the object.
        gl_ = new WebGLRenderingContext(nullptr, 7);
        JSObjectRef wrapper = ScriptObject::getJSObject(ctx_, gl_);
        gl_->decRef(); // the wrapper's reference is the one left
        ASSERT_NE(wrapper, nullptr);
        // The size agrees with the metrics and the layer, so pixel(8, 8) lies in the middle and x
        // and y run from 0 to 15.
        gl_->resize(16, 16);
        // Putting the wrapper on the global object makes it reachable for the collector, and that
        // is what keeps gl_ valid during the test. A test that overwrote the script variable gl
        // could leave gl_ dangling.
        ScriptValue(ctx_, global).setProperty("gl", wrapper);
        // The WebGL constants the shim puts on the prototype.
        eval("var names = {VERTEX_SHADER: 35633, FRAGMENT_SHADER: 35632, COMPILE_STATUS: 35713, LINK_STATUS: "
             "35714,"
             " ARRAY_BUFFER: 34962, ELEMENT_ARRAY_BUFFER: 34963, STATIC_DRAW: 35044, FLOAT: 5126, RGBA: 6408,"
             " UNSIGNED_BYTE: 5121, RGB: 6407, TEXTURE_2D: 3553, TRIANGLE_STRIP: 5, COLOR_BUFFER_BIT: 16384, "
             "TEXTURE0: "
             "33984,"
             " TEXTURE_MIN_FILTER: 10241, TEXTURE_MAG_FILTER: 10240, NEAREST: 9728, FRAMEBUFFER: 36160,"
             " COLOR_ATTACHMENT0: 36064, ARRAY_BUFFER_BINDING: 34964, CURRENT_PROGRAM: 35725, VIEWPORT: 2978,"
             " ACTIVE_UNIFORMS: 35718, NO_ERROR: 0, ELEMENT_ARRAY_BUFFER_BINDING: 34965, BUFFER_SIZE: 34660};"
             "for (var k in names) WebGLRenderingContext.prototype[k] = names[k];");
    }
    // The script context is released while the runtime still exists, since the objects it holds
    // were made with that runtime in place. gl_ is not deleted here because its reference belongs
    // to the wrapper.
    void TearDown() override {
        JSGlobalContextRelease(ctx_);
        JSGarbageCollect(nullptr);
        runtime_.reset();
        ScreenMetrics::reset(nullptr);
        // The current context is process-wide, so it is cleared to keep the next test from
        // starting on one that belonged to this test.
        platform::EAGLContext::setCurrentContext(nullptr);
    }

    // Evaluates the source as a global program, so a var declared in one call is visible in the
    // next, and returns the value of the last expression as text. A throw doesn't fail the test by
    // itself: it comes back as "EXCEPTION: TypeError ...", which an equality check then shows in
    // full. Inside joined arrays null and undefined become empty strings, so [null, 1281].join()
    // is expected as ",1281".
    std::string eval(const std::string& source) {
        JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
        JSValueRef exception = nullptr;
        JSValueRef v = JSEvaluateScript(ctx_, s, nullptr, nullptr, 1, &exception);
        JSStringRelease(s);
        // After a throw the evaluation has no result value, so the exception is the value that
        // must be converted.
        const std::string out = JSUtil::toStdString(ctx_, exception ? exception : v);
        return exception ? "EXCEPTION: " + out : out;
    }
    // Gives C++ code the native object behind a script expression, so that a test can ask GL about
    // it directly. A throwing expression yields no value and a primitive is no object, and both
    // give nullptr, so callers check the result first. The pointer is borrowed and stays good only
    // while script keeps the wrapper reachable, as the global prog does.
    template <class T> T* nativeOf(const std::string& expression) {
        JSStringRef s = JSStringCreateWithUTF8CString(expression.c_str());
        JSValueRef v = JSEvaluateScript(ctx_, s, nullptr, nullptr, 1, nullptr);
        JSStringRelease(s);
        if (!v || !JSValueIsObject(ctx_, v))
            return nullptr;
        return JSUtil::native<T>(JSValueToObject(ctx_, v, nullptr));
    }

    // The screen context is given this member's address. It is declared before runtime_, so it is
    // destroyed after it and outlives the context attached to it.
    platform::EAGLLayer layer_;
    std::unique_ptr<NativeContext> runtime_;
    JSGlobalContextRef ctx_ = nullptr;
    // Not owned: the wrapper in the script global gl holds the reference.
    WebGLRenderingContext* gl_ = nullptr;
};

} // namespace

// Looks each name up on the live object instead of calling it, so this proves presence and not
// behaviour. The filter keeps the names that are not functions, so success is an empty string and
// a failure prints exactly the missing ones.
TEST_F(WebGLBinding, TheWholeWebGL1FunctionSetIsThere) {
    const char* names[] = {"drawToDrawingBuffer",
                           "activeTexture",
                           "attachShader",
                           "bindAttribLocation",
                           "bindBuffer",
                           "bindFramebuffer",
                           "bindRenderbuffer",
                           "bindTexture",
                           "blendColor",
                           "blendEquation",
                           "blendEquationSeparate",
                           "blendFunc",
                           "blendFuncSeparate",
                           "bufferData",
                           "bufferSubData",
                           "checkFramebufferStatus",
                           "clear",
                           "clearColor",
                           "clearDepth",
                           "clearStencil",
                           "colorMask",
                           "compileShader",
                           "compressedTexImage2D",
                           "compressedTexSubImage2D",
                           "copyTexImage2D",
                           "copyTexSubImage2D",
                           "createBuffer",
                           "createFramebuffer",
                           "createProgram",
                           "createRenderbuffer",
                           "createShader",
                           "createTexture",
                           "cullFace",
                           "deleteBuffer",
                           "deleteFramebuffer",
                           "deleteProgram",
                           "deleteRenderbuffer",
                           "deleteShader",
                           "deleteTexture",
                           "depthFunc",
                           "depthMask",
                           "depthRange",
                           "detachShader",
                           "disable",
                           "disableVertexAttribArray",
                           "drawArrays",
                           "drawElements",
                           "enable",
                           "enableVertexAttribArray",
                           "finish",
                           "flush",
                           "framebufferRenderbuffer",
                           "framebufferTexture2D",
                           "frontFace",
                           "generateMipmap",
                           "getActiveAttrib",
                           "getActiveUniform",
                           "getAttachedShaders",
                           "getAttribLocation",
                           "getBufferParameter",
                           "getContextAttributes",
                           "getError",
                           "getExtension",
                           "getFramebufferAttachmentParameter",
                           "getParameter",
                           "getProgramInfoLog",
                           "getProgramParameter",
                           "getRenderbufferParameter",
                           "getShaderInfoLog",
                           "getShaderParameter",
                           "getShaderPrecisionFormat",
                           "getShaderSource",
                           "getSupportedExtensions",
                           "getTexParameter",
                           "getUniform",
                           "getUniformLocation",
                           "getVertexAttrib",
                           "getVertexAttribOffset",
                           "hint",
                           "isBuffer",
                           "isContextLost",
                           "isEnabled",
                           "isFramebuffer",
                           "isProgram",
                           "isRenderbuffer",
                           "isShader",
                           "isTexture",
                           "lineWidth",
                           "linkProgram",
                           "pixelStorei",
                           "polygonOffset",
                           "readPixels",
                           "renderbufferStorage",
                           "sampleCoverage",
                           "scissor",
                           "shaderSource",
                           "stencilFunc",
                           "stencilFuncSeparate",
                           "stencilMask",
                           "stencilMaskSeparate",
                           "stencilOp",
                           "stencilOpSeparate",
                           "texImage2D",
                           "texImage2D_canvas",
                           "texParameterf",
                           "texParameteri",
                           "texSubImage2D",
                           "texSubImage2D_canvas",
                           "uniform1f",
                           "uniform1fv",
                           "uniform1i",
                           "uniform1iv",
                           "uniform2f",
                           "uniform2fv",
                           "uniform2i",
                           "uniform2iv",
                           "uniform3f",
                           "uniform3fv",
                           "uniform3i",
                           "uniform3iv",
                           "uniform4f",
                           "uniform4fv",
                           "uniform4i",
                           "uniform4iv",
                           "uniformMatrix2fv",
                           "uniformMatrix3fv",
                           "uniformMatrix4fv",
                           "useProgram",
                           "validateProgram",
                           "vertexAttrib1f",
                           "vertexAttrib1fv",
                           "vertexAttrib2f",
                           "vertexAttrib2fv",
                           "vertexAttrib3f",
                           "vertexAttrib3fv",
                           "vertexAttrib4f",
                           "vertexAttrib4fv",
                           "vertexAttribPointer",
                           "viewport",
                           "toTempFilePathSync"};
    // Guards the list itself: a name dropped from it by accident would otherwise go unnoticed,
    // since the script check can only find fault with names that are listed. A new function needs
    // both its name and this count changed.
    ASSERT_EQ(sizeof(names) / sizeof(names[0]), 140u);
    std::string list;
    // Builds the inside of a script array literal, with a comma before each name but the first:
    // 'drawToDrawingBuffer','activeTexture' and so on.
    for (const char* n : names)
        list += std::string(list.empty() ? "" : ",") + "'" + n + "'";
    EXPECT_EQ(eval("[" + list + "].filter(function (n) { return typeof gl[n] !== 'function'; }).join()"), "");
    // Script can see the class, to put constants on its prototype, but cannot make a context from
    // it. The thrown error is turned into a string inside the script, so no EXCEPTION prefix
    // appears.
    EXPECT_EQ(eval("try { new WebGLRenderingContext(); 'made' } catch (e) { String(e) }"),
              "TypeError: function is not a constructor");
}

// One sequence through uniforms, textures and framebuffers, each step using the state of the last.
// With nearest filtering, pixel 2 samples at 2.5 / 16 = 0.16, the first of two texels, and pixel
// 13 at 13.5 / 16 = 0.84, the second. The 16 x 16 target needs a non-mipmap minifying filter,
// since it has just one level and would otherwise be incomplete. It is still bound when the
// framebuffer is released, so the final draw shows its red over the black clear.
TEST_F(WebGLBinding, DrawsAndReadsBackThroughScript) {
    // The set-up throws the shader or program log when compiling or linking fails, so this
    // assertion prints that log, and stopping here avoids a trail of errors about missing globals.
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // A uniform colour over the whole context.
    EXPECT_EQ(eval("gl.viewport(0, 0, 16, 16); gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                   "gl.uniform4fv(uColor, [1, 0.5, 0, 1]); gl.uniform1f(uMix, 0);"
                   "gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4); gl.getError()"),
              "0");
    // Half of 255 is 127.5, and GL implementations may round it either way, so both 127 and 128
    // are accepted for green.
    const std::string centre = eval("pixel(8, 8)");
    EXPECT_TRUE(centre == "255,127,0,255" || centre == "255,128,0,255") << centre;

    // A 2 x 2 texture from a typed array, sampled by the same quad.
    EXPECT_EQ(
        eval(
            "var tex = gl.createTexture(); gl.activeTexture(gl.TEXTURE0); gl.bindTexture(gl.TEXTURE_2D, tex);"
            "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);"
            "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);"
            "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(["
            "  255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 255, 255,  255, 255, 255, 255]));"
            "gl.uniform1i(uTex, 0); gl.uniform1f(uMix, 1); gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);"
            "gl.getError()"),
        "0");
    // Rows go up from the bottom: the first texel row is the bottom half.
    EXPECT_EQ(eval("[pixel(2, 2), pixel(13, 2), pixel(2, 13), pixel(13, 13)].join(' ')"),
              "255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255");
    // A rectangle of the context into a typed array, rows bottom-up.
    EXPECT_EQ(
        eval("var block = new Uint8Array(16 * 16 * 4); gl.readPixels(0, 0, 16, 16, gl.RGBA, gl.UNSIGNED_BYTE,"
             " block); [block[0], block[1], block[16 * 16 * 4 - 4], block[16 * 16 * 4 - 2]].join()"),
        "255,0,255,255");

    // A framebuffer round trip: draw red into a texture, then show it.
    EXPECT_EQ(eval("var target = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, target);"
                   "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 16, 16, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
                   "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);"
                   "var fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
                   "gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);"
                   "var status = gl.checkFramebufferStatus(gl.FRAMEBUFFER);"
                   "gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                   "gl.bindFramebuffer(gl.FRAMEBUFFER, null); gl.clearColor(0, 0, 0, 1); "
                   "gl.clear(gl.COLOR_BUFFER_BIT);"
                   "gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4); [status, pixel(5, 5), gl.getError()].join(' ')"),
              "36053 255,0,0,255 0");
}

// The calls that take only numbers get them converted by script itself and
// handed over in one shared array: the conversions are script's, a valueOf
// that calls WebGL meanwhile cannot mix two calls' numbers, and nothing a
// page replaces on Function.prototype reaches them.
TEST_F(WebGLBinding, NumbersAreConvertedAsScriptConvertsThem) {
    // The clear colour serves as the probe because it can be set with four plain numbers and read
    // back unchanged. The final part draws with uniform locations too, to show that both kinds of
    // call still work together.
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // Appended to each case as its last expression, so the clear colour in force after the calls
    // becomes the result of eval.
    const char* clearValue = "Array.prototype.join.call(gl.getParameter(0x0C22))";
    // In the first case the second argument's valueOf sets the colour to zeros halfway through,
    // yet the outer call must still deliver 1, 0.5, 0.25, 1. In the second, NaN, undefined and the
    // missing fourth argument all become 0. The third calls the method on receivers that are no
    // context, which must leave the colour at 1, 1, 1, 1. The last restores
    // Function.prototype.call in a finally block, because the probe itself uses call.
    struct Case {
        const char* calls;
        const char* expected;
    } cases[] = {
        {"gl.clearColor(1, { valueOf: function () { gl.clearColor(0, 0, 0, 0); return 0.5; } }, 0.25, 1)",
         "1,0.5,0.25,1"},
        {"gl.clearColor(NaN, undefined, '0.25')", "0,0,0.25,0"},
        {"gl.clearColor(1, 1, 1, 1); gl.clearColor.call({}, 0, 0, 0, 0); gl.clearColor.call(5, 0, 0, 0, 0)",
         "1,1,1,1"},
        {"var saved = Function.prototype.call; Function.prototype.call = function () { throw new "
         "Error('no'); };"
         "try { gl.clearColor(0, 1, 0, 1); } finally { Function.prototype.call = saved; }",
         "0,1,0,1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(std::string(c.calls) + "; " + clearValue), c.expected) << c.calls;
    // -2.9 becoming -2 is what tells truncation from rounding down, which would give -3. A
    // negative origin is valid for a viewport; only negative sizes are errors.
    EXPECT_EQ(eval("gl.viewport(1.9, -2.9, '3.7', 4); Array.prototype.join.call(gl.getParameter(0x0BA2))"),
              "1,-2,3,4")
        << "integers truncate toward zero";
    // The viewport set just before is 3 x 4 at (1, -2) and doesn't reach pixel (8, 8), so it must
    // cover the whole context again before the draw below.
    EXPECT_EQ(eval("gl.viewport(0, 0, 16, 16); gl.getError()"), "0");
    // A symbol has no conversion to a number, so the TypeError arises in the conversion and the
    // call has no number to pass on.
    EXPECT_EQ(eval("try { gl.lineWidth(Symbol()); 'no throw' } catch (e) { e instanceof TypeError }"),
              "true");
    // A location still goes to the native function, which checks it.
    EXPECT_EQ(eval("try { gl.uniform1f({}, 1); 'no throw' } catch (e) { e instanceof TypeError }"), "true");
    // After the odd arguments, an ordinary draw still gives pure green: with u_mix at 0 the shader
    // returns u_color alone and the texture doesn't matter.
    EXPECT_EQ(
        eval(
            "gl.uniform4f(uColor, 0, 1, 0, 1); gl.uniform1f(uMix, 0); gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);"
            "[pixel(8, 8), gl.getError()].join(' ')"),
        "0,255,0,255 0");
}

// Follows locations through setting, relinking and use with the wrong program. The current program
// stays prog throughout, which is why a location of other is refused by the setters. The
// out-of-range names include 4294967296 and 4294967297, which are 2^32 and 2^32 + 1 and would
// become elements 0 and 1 if cut to 32 bits; all must give null, hence three bare commas.
TEST_F(WebGLBinding, UniformLocationsBelongToTheLinkOfTheirProgram) {
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // With the native program its GL name is known, so values can be read from GL itself instead
    // of through the binding under test.
    auto* program = nativeOf<WebGLProgram>("prog");
    ASSERT_TRUE(program);
    // Each lookup makes a new location object, so two lookups of u_mix are not identical, and an
    // absent uniform gives null, which join shows as nothing after the last comma.
    EXPECT_EQ(eval("[typeof uMix, uMix === gl.getUniformLocation(prog, 'u_mix'),"
                   " gl.getUniformLocation(prog, 'u_absent')].join()"),
              "object,false,");
    // A setter reaches GL at the location's uniform; null changes nothing;
    // the command batch's whole numbers (GL location + 1) still reach GL.
    eval("gl.uniform1f(uMix, 0.25); gl.uniform1f(null, 0.75)");
    // The gl functions called directly from C++ act on whichever context is current, so this one
    // is made current before them.
    gl_->makeCurrent();
    const GLint mix = glGetUniformLocation(program->name(), "u_mix");
    // Starts at a value the test never sets, so a query that wrote nothing cannot pass for 0.25.
    // That 0.25 is still there also shows that the call with the null location, which carried
    // 0.75, had no effect.
    GLfloat value = -1;
    glGetUniformfv(program->name(), mix, &value);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_EQ(eval("gl.getError()"), "0");
    // A raw GL location of 0 is passed as 1, a location of 2 as 3. Passing mix itself would
    // address a different uniform or none.
    eval("gl.uniform1f(" + std::to_string(mix + 1) + ", 0.5)");
    gl_->makeCurrent();
    glGetUniformfv(program->name(), mix, &value);
    EXPECT_FLOAT_EQ(value, 0.5f);

    // Another program's location, or one from before a new link, is refused
    // with INVALID_OPERATION (the same GL number may be another uniform).
    ASSERT_EQ(eval("var other = gl.createProgram(); gl.attachShader(other, vs);"
                   "gl.attachShader(other, compile(gl.FRAGMENT_SHADER, 'precision mediump float;"
                   " uniform vec4 u_arr[2]; void main() { gl_FragColor = u_arr[0] + u_arr[1]; }'));"
                   "gl.linkProgram(other); var uArr1 = gl.getUniformLocation(other, 'u_arr[1]');"
                   "[uArr1 !== null, gl.getError()].join()"),
              "true,0");
    // The results in order: the setter is refused with 1282, getUniform for the wrong program
    // gives null and a second 1282, and the value read through the right program is still its
    // initial 0.
    EXPECT_EQ(eval("gl.uniform4f(uArr1, 1, 1, 1, 1); [gl.getError(), gl.getUniform(prog, uArr1),"
                   " gl.getError(), gl.getUniform(other, uArr1)[0]].join()"),
              "1282,,1282,0");
    // A new link makes the earlier locations stale even though the program is the same object.
    // Both the setter and the query refuse uMix from then on.
    EXPECT_EQ(eval("gl.linkProgram(prog); gl.uniform1f(uMix, 1); [gl.getError(), gl.getUniform(prog, uMix),"
                   " gl.getError()].join()"),
              "1282,,1282");
    // Both locations went stale with the link above and the vector checks below use uColor, so
    // they are looked up again.
    eval("uMix = gl.getUniformLocation(prog, 'u_mix'); uColor = gl.getUniformLocation(prog, 'u_color')");
    // Elements past an array's end are no uniforms, whatever the index's
    // size (drivers may wrap it at 32 bits onto a real element).
    EXPECT_EQ(eval("['u_arr[2]', 'u_arr[4294967296]', 'u_arr[4294967297]', 'u_arr[99999999999]']"
                   ".map(function (n) { return gl.getUniformLocation(other, n); }).join()"),
              ",,,");
    // Vector setters take whole vectors only: an array with a partial one is
    // refused with INVALID_VALUE and changes nothing.
    EXPECT_EQ(eval("gl.uniform4fv(uColor, new Float32Array([0.5, 0.25, 0.125, 1, 9])); gl.getError()"),
              "1281");
    // Four floats make exactly one vec4 and are accepted, whereas the five before them left one
    // over.
    eval("gl.uniform4fv(uColor, new Float32Array([0.5, 0.25, 0.125, 1]))");
    gl_->makeCurrent();
    // Read back straight from GL. The components chosen, 0.5 and 0.125, are exact in binary, so no
    // rounding blurs the comparison.
    GLfloat colour[4] = {0, 0, 0, 0};
    glGetUniformfv(program->name(), glGetUniformLocation(program->name(), "u_color"), colour);
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    EXPECT_FLOAT_EQ(colour[2], 0.125f);
}

// Checks the type as well as the value of each answer, and that objects come back as the very ones
// script made. Near the end the five-argument texImage2D and texSubImage2D calls, with numbers
// alone, must return quietly without a GL error. Deleting quad while it is bound also clears the
// binding, so the last query gives null, seen as the empty part after "false,".
TEST_F(WebGLBinding, QueriesAnswerInScriptValues) {
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // Statuses are booleans, counts numbers.
    EXPECT_EQ(eval("typeof gl.getProgramParameter(prog, gl.LINK_STATUS) + ' ' +"
                   " typeof gl.getProgramParameter(prog, gl.ACTIVE_UNIFORMS)"),
              "boolean number");
    // Index 99 is past the program's two attributes: the answer is null and the error
    // INVALID_VALUE.
    EXPECT_EQ(eval("[gl.getActiveAttrib(prog, 99), gl.getError()].join()"), ",1281");
    // GL doesn't promise an order for active uniforms, so the names are sorted before they are
    // compared.
    EXPECT_EQ(
        eval("var names = []; for (var i = 0; i < gl.getProgramParameter(prog, gl.ACTIVE_UNIFORMS); i++)"
             " names.push(gl.getActiveUniform(prog, i).name); names.sort().join()"),
        "u_color,u_mix,u_tex");
    EXPECT_EQ(eval("var a = gl.getActiveAttrib(prog, 0); Object.keys(a).join() + ' ' + typeof a.type"),
              "name,size,type number");
    // The set-up bound a_uv to index 1 before linking, and a binding takes effect only at a link,
    // so this also confirms that order.
    EXPECT_EQ(eval("gl.getAttribLocation(prog, 'a_uv')"), "1");
    // The shaders come back in the order they were attached, and the second is the same script
    // object as fs and not a new wrapper.
    EXPECT_EQ(eval("[gl.isContextLost(), gl.getShaderSource(vs).indexOf('attribute vec2 a_pos') === 0,"
                   " gl.getAttachedShaders(prog).length, gl.getAttachedShaders(prog)[1] === fs].join()"),
              "false,true,2,true");
    // Uniforms by their type, vertex attributes as WebGL names them.
    EXPECT_EQ(
        eval("gl.uniform4fv(uColor, [1, 0.5, 0.25, 1]); gl.uniform1f(uMix, 0.75); gl.uniform1i(uTex, 3);"
             "[Array.prototype.join.call(gl.getUniform(prog, uColor)), gl.getUniform(prog, uMix),"
             " gl.getUniform(prog, uTex), gl.getUniform(prog, uColor) instanceof Float32Array].join(' ')"),
        "1,0.5,0.25,1 0.75 3 true");
    // Earlier errors are drained first so that the closing 0 belongs to these queries. The answers
    // mirror the set-up's second vertexAttribPointer call: size 2, type FLOAT (5126), not
    // normalised, stride 16, array enabled, and quad as the buffer captured when the pointer was
    // set.
    EXPECT_EQ(eval("while (gl.getError()) {} [gl.getVertexAttrib(1, 0x8623), gl.getVertexAttrib(1, 0x8625), "
                   "gl.getVertexAttrib(1, 0x886A),"
                   " gl.getVertexAttrib(1, 0x8624), gl.getVertexAttrib(1, 0x8622),"
                   " gl.getVertexAttrib(1, 0x889F) === quad, gl.getError()].join()"),
              "2,5126,false,16,true,true,0");
    // Two different refusals, each with a null answer: an attribute index that is too large is
    // INVALID_VALUE (1281), while an unknown parameter name on a valid index is INVALID_ENUM
    // (1280).
    EXPECT_EQ(eval("[gl.getVertexAttrib(99, 0x8623), gl.getError(), gl.getVertexAttrib(0, 0), "
                   "gl.getError()].join()"),
              ",1281,,1280");
    // The actual precision depends on the GL implementation, so only the field names, their order
    // and a positive value are checked.
    EXPECT_EQ(eval("var f = gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, 36338);"
                   "Object.keys(f).join() + ' ' + (f.precision > 0)"),
              "rangeMin,rangeMax,precision true");
    // The is-queries accept null and answer false for it.
    EXPECT_EQ(eval("[gl.isProgram(prog), gl.isShader(vs), gl.isBuffer(quad), gl.isTexture(null)].join()"),
              "true,true,true,false");
    EXPECT_EQ(eval("gl.getParameter(gl.CURRENT_PROGRAM) === prog"), "true");
    EXPECT_EQ(eval("gl.getParameter(gl.ARRAY_BUFFER_BINDING) === quad"), "true");
    // The answer is a typed array of integers. The small viewport can stay, because nothing later
    // in this test draws.
    EXPECT_EQ(eval("gl.viewport(1, 2, 3, 4); var v = gl.getParameter(gl.VIEWPORT);"
                   "[v instanceof Int32Array, Array.prototype.join.call(v)].join(' ')"),
              "true 1,2,3,4");
    // The texture coordinates start after two position floats of 4 bytes each, hence offset 8.
    EXPECT_EQ(eval("gl.getVertexAttribOffset(1, 34373)"), "8");
    EXPECT_EQ(eval("Array.isArray(gl.getSupportedExtensions())"), "true");
    // texImage2D and texSubImage2D take only their two argument counts.
    EXPECT_EQ(eval("gl.getError(); var t5 = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t5);"
                   "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE);"
                   "gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA);"
                   "[typeof gl.texImage2D(1, 2, 3, 4, 5), gl.getError()].join()"),
              "undefined,0");
    // Deleted objects are no longer GL objects.
    EXPECT_EQ(
        eval("gl.deleteBuffer(quad); [gl.isBuffer(quad), gl.getParameter(gl.ARRAY_BUFFER_BINDING)].join()"),
        "false,");
}

// Whether ETC1 is offered depends on the GL underneath, so the test first learns that and then
// expects either success or a visible refusal. The check before the extension is enabled yields
// the length of the format list, 0, only when the error was 1280; any other error would make the
// expression "false".
TEST_F(WebGLBinding, CompressedUploadsFollowTheExtension) {
    // Captures from the start, because on a GL without ETC1 a refusal may show itself as a log
    // line and not as a GL error.
    gfxtest::LogCapture log;
    const bool etc1 =
        eval("gl.getSupportedExtensions().indexOf('WEBGL_compressed_texture_etc1') >= 0") == "true";
    // An upload goes to the bound texture, so one is bound first, and any error from doing so is
    // read away before the checks.
    eval("var ct = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, ct); gl.getError()");
    // Before the extension is asked for, no compressed format is taken or listed.
    EXPECT_EQ(eval("gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 36196, 4, 4, 0, new Uint8Array(8));"
                   "gl.getError() === 1280 && gl.getParameter(34467).length"),
              "0");
    // One 4 x 4 ETC1 block is 8 bytes.
    const std::string ok =
        eval("gl.getExtension('WEBGL_compressed_texture_etc1');"
             "gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 36196, 4, 4, 0, new Uint8Array(8));"
             "gl.getError()");
    // A listed extension must really take the block. Without it, the upload has to fail visibly,
    // by error or by log line.
    if (etc1) {
        EXPECT_EQ(ok, "0");
        EXPECT_EQ(
            eval(
                "gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 36196, 4, 4, 0, new DataView(new ArrayBuffer(8)));"
                "gl.getError()"),
            "0")
            << "any array view, a DataView too";
    } else
        EXPECT_TRUE(ok != "0" || log.contains("WebGL.compressedTexImage2D")) << ok;
    // Too few bytes for the size: refused, whatever the device has.
    const size_t before = log.lines().size();
    // An 8 x 8 image is four 4 x 4 blocks of 8 bytes, 32 bytes in all, and only 8 are given.
    const std::string shortData =
        eval("gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 36196, 8, 8, 0, new Uint8Array(8));"
             "gl.getError()");
    // The log is compared by its growth, since earlier steps may have logged the same kind of
    // message already.
    EXPECT_TRUE(shortData != "0" || log.lines().size() > before) << shortData;
}

// The block formats the GL decodes (S3TC plain and sRGB, ETC2, ASTC, RGTC,
// BPTC): refused until their extension is asked for, then drawn as GL
// decodes one red block, with WebGL's rules on whole blocks and data that
// must be a view.
TEST_F(WebGLBinding, CompressedBlocksOfEachExtensionDrawAsDecoded) {
    // Each offered format goes through refusal, decoding and block rules on one texture. For the
    // level checks, a size is scaled up to its base: 1 x 4 at level 1 implies a base 2 wide, not
    // whole blocks, so 1282; 2 x 4 implies 4 x 8 and passes; 1 x 1 at level 2 implies 4 x 4 and
    // passes. For RGTC, 1 x 3 at level 2 implies 4 x 12, whole blocks but no power of two, so
    // 1281.
    ASSERT_EQ(eval(kProgramSetup), "ready");
    ASSERT_EQ(
        eval("gl.uniform1f(uMix, 1); gl.uniform1i(uTex, 0); var ct = gl.createTexture();"
             "gl.bindTexture(gl.TEXTURE_2D, ct); gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, "
             "gl.NEAREST);"
             "function upload(format, block) {"
             " gl.compressedTexImage2D(gl.TEXTURE_2D, 0, format, 4, 4, 0, new Uint8Array(block));"
             " var e = gl.getError(); if (e) return String(e);"
             " gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4); return pixel(8, 8); }"
             "gl.getError()"),
        "0");
    // A red 565 colour 0 with every texel on it; an ETC block of red
    // (individual mode, table 0, which adds 2).
    const std::string dxt1 = "[0x00, 0xF8, 0, 0, 0, 0, 0, 0]";
    // The added 2 lifts green and blue from 0 to 2, while red is already 255 and is clamped there,
    // so the decoded pixel is 255,2,2,255.
    const std::string etc2 = "[0xFF, 0, 0, 0, 0, 0, 0, 0]";
    // ASTC: a block of one colour (void extent), opaque red in 16 bits.
    const std::string astc =
        "[0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF]";
    // RGTC: both red endpoints full. BPTC: mode 6, both endpoints opaque red
    // with their p-bit set (which is every channel's low bit).
    const std::string rgtc = "[0xFF, 0xFF, 0, 0, 0, 0, 0, 0]";
    // Each channel has 7 bits plus the shared low bit. Red and alpha are 127 * 2 + 1 = 255, but
    // green and blue are 0 * 2 + 1 = 1, which is why this red reads back as 255,1,1,255.
    const std::string bptc = "[0xC0, 0xFF, 0x1F, 0, 0, 0, 0xFE, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0]";
    // The block is kept as the text of a script array, ready to be pasted into a call. One dxt1
    // block serves both the plain and the sRGB format, because 0 and full intensity are the same
    // in both encodings. The RGTC format stores red alone, and sampling fills in 0 for green and
    // blue and 1 for alpha.
    struct Case {
        const char* extension;
        int format;
        std::string block, decoded;
    } cases[] = {
        {"WEBGL_compressed_texture_s3tc", 0x83F0, dxt1, "255,0,0,255"},
        {"WEBGL_compressed_texture_s3tc_srgb", 0x8C4C, dxt1, "255,0,0,255"},
        {"WEBGL_compressed_texture_etc", 0x9274, etc2, "255,2,2,255"},
        {"WEBGL_compressed_texture_astc", 0x93B0, astc, "255,0,0,255"},
        {"EXT_texture_compression_rgtc", 0x8DBB, rgtc, "255,0,0,255"},
        {"EXT_texture_compression_bptc", 0x8E8C, bptc, "255,1,1,255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // An extension the GL doesn't list is skipped without failing, so a pass covers only the
        // formats this GL offers.
        if (eval(std::string("gl.getSupportedExtensions().indexOf('") + c.extension + "') >= 0") != "true")
            continue;
        const std::string format = std::to_string(c.format);
        // The helper returns the error as text when there is one and a pixel otherwise. Here,
        // before getExtension, it must be INVALID_ENUM.
        EXPECT_EQ(eval("upload(" + format + ", " + c.block + ")"), "1280");
        // The same upload as just before, so the only thing that changed is that script asked for
        // the extension.
        EXPECT_EQ(eval(std::string("gl.getExtension('") + c.extension + "'); upload(" + format + ", " +
                       c.block + ")"),
                  c.decoded);
        // A part starts on a block and covers whole blocks; data is a view.
        const std::string bytes = c.block == astc || c.block == bptc ? "16" : "8";
        // The first part starts at x = 1, inside a block, and is refused with 1282. The second
        // covers the whole 4 x 4 block and succeeds, which shows that the data size is right and
        // the first failed for its position. Null data throws before any GL error is set.
        EXPECT_EQ(eval("gl.compressedTexSubImage2D(gl.TEXTURE_2D, 0, 1, 0, 3, 4, " + format +
                       ", new Uint8Array(" + bytes +
                       ")); var e1 = gl.getError();"
                       "gl.compressedTexSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 4, 4, " +
                       format + ", new Uint8Array(" + bytes +
                       "));"
                       "var thrown = false; try { gl.compressedTexImage2D(gl.TEXTURE_2D, 0, " +
                       format +
                       ", 4, 4, 0, null); } catch (e) { thrown = e instanceof TypeError; }"
                       "[e1, gl.getError(), thrown].join()"),
                  "1282,0,true");
    }
    // S3TC levels imply a base level of whole blocks.
    if (eval("!!gl.getExtension('WEBGL_compressed_texture_s3tc')") == "true")
        EXPECT_EQ(
            eval("var r = [];"
                 "[[0, 4, 3], [1, 1, 4], [1, 2, 4], [2, 1, 1]].forEach(function (c) {"
                 " gl.compressedTexImage2D(gl.TEXTURE_2D, c[0], 0x83F0, c[1], c[2], 0, new Uint8Array(8));"
                 " r.push(gl.getError()); }); r.join()"),
            "1282,1282,0,0");
    // RGTC's levels as S3TC's; WebGL 1 has levels above 0 in powers of two
    // only; data of another format is refused as such before its length; a
    // compressed format takes no pixels.
    if (eval("!!gl.getExtension('EXT_texture_compression_rgtc')") == "true")
        EXPECT_EQ(
            eval("var r = [];"
                 "[[0, 4, 3], [1, 1, 4], [1, 2, 4], [2, 1, 3]].forEach(function (c) {"
                 " gl.compressedTexImage2D(gl.TEXTURE_2D, c[0], 0x8DBB, c[1], c[2], 0, new Uint8Array(8));"
                 " r.push(gl.getError()); });"
                 "gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 0x8DBB, 4, 4, 0, new Uint8Array(8));"
                 "gl.compressedTexSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 4, 4, 0x8DBD, new Uint8Array(16));"
                 "r.push(gl.getError());"
                 "gl.texImage2D(gl.TEXTURE_2D, 0, 0x8DBB, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
                 "r.push(gl.getError()); r.join()"),
            "1282,1282,0,1281,1282,1282");
}

// Script passes anything at all: wrong classes, NaN, negative sizes, short
// arrays. Each call either does its documented thing, or is refused with a
// GL error or a logged WebGL message. None crashes or writes outside an array.
TEST_F(WebGLBinding, BadArgumentsAreRefusedNeverTrusted) {
    // Runs a table of scripts in order on one context. Afterwards it checks two sizes closely: a 2
    // x 2 RGBA read needs 16 bytes, so an array of 15 must keep all its sevens, and a 3 x 2 RGB
    // upload must be accepted with 21 bytes.
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // buf is bound to ARRAY_BUFFER here, which fixes its kind: a later case relies on this when
    // binding it to ELEMENT_ARRAY_BUFFER is refused with 1282. The objects of different classes
    // are the material for the wrong-class cases.
    ASSERT_EQ(eval("var tex = gl.createTexture(); var buf = gl.createBuffer(); var img = new Image();"
                   "var ext = gl.getExtension('OES_texture_float'); var sh = vs;"
                   "gl.bindBuffer(gl.ARRAY_BUFFER, buf); gl.bindTexture(gl.TEXTURE_2D, tex); 'ok'"),
              "ok");
    gfxtest::LogCapture log;
    struct Case {
        const char* script;
        const char* expected; // the value of the script, kThrows, or null: refused
    };
    // A marker recognised by its address and not its text, so no script result can be mistaken for
    // it.
    static const char kThrows[] = "a TypeError";
    // Later cases use bindings left by earlier ones, so a new case should restore what it changes,
    // as the one that unbinds the texture does. In the bufferData case '4' gives 4, '5.8'
    // truncates to 5, [42] converts through the text "42", 'abc' is NaN and so 0, and the DataView
    // covers 12 - 4 = 8 bytes.
    const Case cases[] = {
        // Objects of the wrong class, and null where WebGL takes no null,
        // throw a TypeError and change nothing.
        {"gl.bindBuffer(gl.ARRAY_BUFFER, tex)", kThrows},
        {"gl.useProgram(buf)", kThrows},
        {"gl.isBuffer(tex)", kThrows},
        {"gl.isTexture(ext)", kThrows},
        {"gl.isTexture(img)", kThrows},
        {"gl.isTexture({})", kThrows},
        {"gl.isTexture(7)", kThrows},
        {"gl.getUniformLocation(vs, 'u_mix')", kThrows},
        {"gl.getActiveUniform({}, 0)", kThrows},
        {"gl.getActiveAttrib(null, 0)", kThrows},
        {"gl.deleteTexture(buf)", kThrows},
        {"gl.attachShader(prog, img)", kThrows},
        {"gl.compileShader(undefined)", kThrows},
        {"gl.getUniform(prog, 1)", kThrows},
        {"gl.uniform1f('u_mix', 1)", kThrows},
        {"gl.uniform4fv(uColor, 'abcd')", kThrows},
        {"gl.vertexAttrib4fv(3, 1)", kThrows},
        {"[gl.isBuffer(buf), gl.isTexture(tex), gl.getParameter(gl.ARRAY_BUFFER_BINDING) === buf,"
         " gl.getParameter(gl.CURRENT_PROGRAM) === prog, gl.getProgramParameter(prog, "
         "gl.LINK_STATUS)].join()",
         "true,true,true,true,true"},
        {"[gl.isBuffer(null), gl.isTexture(undefined), gl.getUniform(prog, uMix) !== null].join()",
         "false,false,true"},
        {"gl.clear.call(tex, 16384) === undefined && gl.getError.call({}) === undefined &&"
         " gl.getError.call(ext) === undefined",
         "true"},
        {"ext.getExtensionName.call(tex) === undefined && ext.getExtensionName.call(gl) === undefined",
         "true"},
        {"gl.texImage2D_canvas(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, {}); 'ok'", "ok"},
        {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, buf); 'ok'", "ok"},
        // NaN and wrong types convert to 0.
        {"gl.uniform1f(uMix, NaN); gl.drawArrays(gl.TRIANGLE_STRIP, NaN, 'four'); gl.getError()", "0"},
        {"gl.uniform1iv(uTex, {length: 4}); gl.vertexAttrib4fv(3, [1]); 'ok'", "ok"},
        {"gl.getExtension(undefined)", "null"},
        // Names GL ES knows and WebGL does not.
        {"[gl.createShader(0x8DD9), gl.getError()].join()", ",1280"},
        {"[gl.getShaderParameter(vs, 0x8B84), gl.getError(), gl.getProgramParameter(prog, 0x8B87),"
         " gl.getError()].join()",
         ",1280,,1280"},
        // Refusals WebGL adds.
        {"gl.blendFunc(0x8001, 0x8003); [gl.getError(), gl.getParameter(0x80C9)].join()", "1282,1"},
        {"gl.bindTexture(gl.TEXTURE_2D, null); gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, "
         "gl.NEAREST);"
         " var r = [gl.getError(), gl.getTexParameter(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER), "
         "gl.getError()].join();"
         " gl.bindTexture(gl.TEXTURE_2D, tex); r",
         "1282,,1282"},
        // A float parameter beyond the integers names no value.
        {"[1e30, -1e30, NaN, Infinity].map(function (v) {"
         " gl.texParameterf(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, v); return gl.getError(); }).join()",
         "1280,1280,1280,1280"},
        {"gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, buf); [gl.getError(),"
         " gl.getParameter(gl.ELEMENT_ARRAY_BUFFER_BINDING)].join()",
         "1282,"},
        {"gl.vertexAttrib1f(999, 1); var e = gl.getError(); gl.vertexAttrib2fv(0, [1]); [e, "
         "gl.getError()].join()",
         "1281,1281"},
        // bufferData sizes convert as script numbers; null is no data; a
        // DataView is data.
        {"['4', '5.8', [42], 'abc', new DataView(new ArrayBuffer(12), 4)].map(function (d) {"
         " gl.bufferData(gl.ARRAY_BUFFER, d, gl.STATIC_DRAW);"
         " return gl.getBufferParameter(gl.ARRAY_BUFFER, gl.BUFFER_SIZE); }).join()",
         "4,5,42,0,8"},
        {"gl.bufferData(gl.ARRAY_BUFFER, null, gl.STATIC_DRAW); gl.getError()", "1281"},
        {"gl.bufferSubData(gl.ARRAY_BUFFER, 0, 42)", kThrows},
        {"gl.bufferSubData(gl.ARRAY_BUFFER, 0, null)", kThrows},
        {"var bad = gl.createProgram(); gl.linkProgram(bad); gl.useProgram(bad);"
         " [gl.getError(), gl.getParameter(gl.CURRENT_PROGRAM) === prog].join()",
         "1282,true"},
        // Negative sizes.
        {"gl.viewport(0, 0, -1, -1)", nullptr},
        {"gl.bindBuffer(gl.ARRAY_BUFFER, buf); gl.bufferData(gl.ARRAY_BUFFER, -4, gl.STATIC_DRAW)", nullptr},
        {"gl.bufferSubData(gl.ARRAY_BUFFER, -1, new Uint8Array(4))", nullptr},
        {"gl.bindTexture(gl.TEXTURE_2D, tex);"
         " gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, -2, -2, 0, gl.RGBA, gl.UNSIGNED_BYTE, new "
         "Uint8Array(16))",
         nullptr},
        {"gl.readPixels(0, 0, -1, -1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4))", nullptr},
        // Arrays too short for what GL would read or write.
        {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(15))",
         nullptr},
        {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(0))",
         nullptr},
        {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 3, 2, 0, gl.RGB, gl.UNSIGNED_BYTE, new Uint8Array(18))",
         nullptr},
        {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(16));"
         " gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(8))",
         nullptr},
        {"gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1e9, 1e9, 0, gl.RGBA, gl.UNSIGNED_BYTE, new "
         "Uint8Array(4))",
         nullptr},
        {"gl.readPixels(0, 0, 1e9, 1e9, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4))", nullptr},
        {"gl.readPixels(0, 0, 16, 16, gl.RGBA, gl.UNSIGNED_BYTE, 42)", nullptr},
        {"gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Float32Array(4))", nullptr},
    };
    for (const Case& c : cases) {
        // Left-over errors would be blamed on the next case, so they are read until none is left.
        eval("while (gl.getError()) {}");
        const size_t logged = log.lines().size();
        const std::string result = eval(c.script);
        // Compares pointers, which works because kThrows is a single static array that the table
        // entries point to.
        if (c.expected == kThrows) {
            // rfind with position 0 can match only at the start, so this tests for the prefix. The
            // following check adds that a throwing call leaves no GL error behind.
            EXPECT_EQ(result.rfind("EXCEPTION: TypeError", 0), 0u) << c.script << ": " << result;
            EXPECT_EQ(eval("gl.getError()"), "0") << c.script;
            continue;
        }
        // A case not marked kThrows must not throw at all. The assertion is fatal because an
        // aborted script may have left bindings half changed for the cases after it.
        ASSERT_EQ(result.find("EXCEPTION"), std::string::npos) << c.script << ": " << result;
        if (c.expected) {
            EXPECT_EQ(result, c.expected) << c.script;
        } else {
            // With no fixed expectation, the call must have left a trace of its refusal: a GL
            // error or a log line added since the case began. If neither is there, it was
            // accepted, and that is the failure.
            const std::string error = eval("gl.getError()");
            EXPECT_TRUE(error != "0" || log.lines().size() > logged) << c.script << ": accepted";
        }
    }
    // A refused read-back leaves the too-short array as it was.
    EXPECT_EQ(eval("var short = new Uint8Array(15).fill(7);"
                   "gl.readPixels(0, 0, 2, 2, gl.RGBA, gl.UNSIGNED_BYTE, short);"
                   "short.every(function (v) { return v === 7; })"),
              "true");
    // Rows are padded to UNPACK_ALIGNMENT (4): 3 x 2 RGB is one padded row
    // of 12 bytes and a last row of 9, so 21 bytes suffice (and 18 did not).
    EXPECT_EQ(eval("while (gl.getError()) {} gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 3, 2, 0, gl.RGB, "
                   "gl.UNSIGNED_BYTE,"
                   " new Uint8Array(21)); gl.getError()"),
              "0");
}

// Calls a hostile page makes to stall, exhaust or crash the driver. Each is
// answered before the driver sees it: with the WebGL error (and its log
// line) or, for reads outside the drawable, with the array left as it was.
TEST_F(WebGLBinding, HostileCallsAreBoundedBeforeTheDriver) {
    // The red clear comes first because two later checks depend on it: the overlapping read
    // expects one red pixel, and the last line expects red at (8, 8) once everything else has run.
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // read fills its array with 7, so bytes that GL didn't write stand out. The sum repeats the
    // four characters "x + " 625000 times, 2.5 million characters. In the macros A0 holds ten x
    // and each level repeats the one below ten times, so a source of a few hundred characters
    // would expand A6 to ten million x.
    ASSERT_EQ(
        eval("gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
             "function read(x, y, w, h) { var px = new Uint8Array(w * h * 4).fill(7);"
             "  gl.readPixels(x, y, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);"
             "  return Array.prototype.join.call(px) + ' ' + gl.getError(); }"
             "function source(text) { var s = gl.createShader(gl.FRAGMENT_SHADER); gl.shaderSource(s, text);"
             "  var e = gl.getError(); gl.compileShader(s);"
             "  return e + ' ' + gl.getShaderParameter(s, gl.COMPILE_STATUS) + ' ' + "
             "gl.getShaderSource(s).length; }"
             "var sum = 'precision mediump float; void main() { float x = 1.0; gl_FragColor = vec4('"
             "  + new Array(625001).join('x + ') + 'x); }';"
             "var macros = 'precision mediump float;\\n#define A0 x+x+x+x+x+x+x+x+x+x\\n';"
             "for (var i = 1; i <= 6; i++) macros += '#define A' + i + ' ' +"
             "  new Array(11).join('A' + (i - 1) + '+').slice(0, -1) + '\\n';"
             "macros += 'void main() { float x = 1.0; gl_FragColor = vec4(A6); }'; 'ok'"),
        "ok");
    const std::string refusedShader = "1281 false 0"; // INVALID_VALUE, nothing compiled, no source kept
    // The error text is part of expected, while logged adds a separate check on the log; null
    // skips that check and doesn't demand silence.
    struct Case {
        const char* what;
        const char* script;
        std::string expected;
        const char* logged; // a text of the log line, or null for none
    };
    // The read at 2147483647 with width 1 ends at 2147483648, beyond a signed 32-bit int. The 2 x
    // 2 read from (-1, -1) touches the context only in its last pixel, (0, 0), so twelve sevens
    // come before the red one. The texture would take 16384 * 16384 * 4 bytes, 1 GiB, and either
    // INVALID_VALUE or OUT_OF_MEMORY will do.
    const Case cases[] = {
        {"read at the int limit", "read(2147483647, 2147483647, 1, 1)", "7,7,7,7 0", nullptr},
        {"read from the most negative corner", "read(-2147483648, -2147483648, 1, 1)", "7,7,7,7 0", nullptr},
        {"read overlapping the corner", "read(-1, -1, 2, 2)", "7,7,7,7,7,7,7,7,7,7,7,7,255,0,0,255 0",
         nullptr},
        {"a 2.5 MB one-expression shader", "sum.length > 2500000 && source(sum)", refusedShader,
         "WebGL.shaderSource: Error(GL_INVALID_VALUE)"},
        {"a million-fold macro expansion", "source(macros)", refusedShader,
         "WebGL.shaderSource: Error(GL_INVALID_VALUE)"},
        {"a shader with a NUL", "source('void main() {}\\u0000 void main() {}')", refusedShader,
         "contains a NUL character"},
        {"a 16384 x 16384 texture without data",
         "var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
         "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 16384, 16384, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
         "var e = gl.getError(); (e === 1281 || e === 1285) + ' ' + gl.getError()",
         "true 0", "WebGL.texImage2D"},
        {"a 1.5 GB buffer", "gl.bufferData(gl.ARRAY_BUFFER, 1.5e9, gl.STATIC_DRAW); gl.getError()", "1285",
         "WebGL.bufferData: Error(GL_OUT_OF_MEMORY)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eval("while (gl.getError()) {}");
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this one.
        gfxtest::LogCapture log;
        EXPECT_EQ(eval(c.script), c.expected);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "no log line" : log.lines().back());
    }
    // The context still works after all of it.
    EXPECT_EQ(eval("gl.getError(); pixel(8, 8) + ' ' + gl.getError()"), "255,0,0,255 0");
}

// The three exports differ in how the type is given and in the last number. A script error would
// come back as text with the EXCEPTION prefix and then fail the checks on the ending or on the
// file.
TEST_F(WebGLBinding, ExportsThePictureAsTheFileTypeAsked) {
    nimbotest::TempDir home;
    // The sandbox home points at the temporary directory before the first export runs.
    platform::Sandbox::setHome(home.path());
    // The shim passes the type as text; a boolean means JPEG when true.
    const std::string jpg = eval("gl.toTempFilePathSync(0, 0, 16, 16, 8, 8, 'jpg', 0.9)");
    const std::string png = eval("gl.toTempFilePathSync(0, 0, 16, 16, 8, 8, 'png', 1)");
    const std::string flag = eval("gl.toTempFilePathSync(0, 0, 16, 16, 8, 8, true, 1)");
    // The fatal check protects the line after it: for a shorter string, size() - 4 would wrap
    // round to a huge position and substr would throw.
    ASSERT_GT(jpg.size(), 4u);
    EXPECT_EQ(jpg.substr(jpg.size() - 4), ".jpg") << jpg;
    ASSERT_GT(png.size(), 4u);
    EXPECT_EQ(png.substr(png.size() - 4), ".png") << png;
    ASSERT_GT(flag.size(), 4u);
    EXPECT_EQ(flag.substr(flag.size() - 4), ".jpg") << flag;
    // A right ending is not enough, so each returned path must also name a file that is really
    // there.
    for (const std::string& path : {jpg, png, flag})
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

namespace {

// An object made by one context is refused by another: INVALID_OPERATION and
// nothing bound; the is-queries answer false without an error.
TEST_F(WebGLBinding, ObjectsOfAnotherContextAreRefused) {
    // Built the same way as the fixture's own context: wrap first, then drop the creator's
    // reference, so that the wrapper keeps it alive.
    WebGLRenderingContext* other = new WebGLRenderingContext(nullptr, 7);
    JSObjectRef wrapper = ScriptObject::getJSObject(ctx_, other);
    other->decRef();
    // Held as a script global, so both contexts live in one script world and an object of one can
    // be handed to the other.
    ScriptValue(ctx_, JSContextGetGlobalObject(ctx_)).setProperty("gl2", wrapper);
    // b2 is bound in its own context first, because a created name counts as a buffer only once it
    // has been bound. The refused bind leaves gl with 1282 and no buffer, the query on gl then
    // answers false without an error, and gl2 still knows b2 and has no error itself.
    EXPECT_EQ(eval("var b2 = gl2.createBuffer(); gl2.bindBuffer(gl2.ARRAY_BUFFER, b2);"
                   "gl.bindBuffer(gl.ARRAY_BUFFER, b2);"
                   "[gl.getError(), gl.getParameter(gl.ARRAY_BUFFER_BINDING) === null, gl.isBuffer(b2), "
                   "gl.getError(),"
                   " gl2.isBuffer(b2), gl2.getError()].join()"),
              "1282,true,false,0,true,0");
}

} // namespace

// WEBGL_lose_context as the engine's script drives it (it sends the events;
// here the calls are made directly): a lost context does nothing and
// answers as lost; a restored one starts as new, with the objects and
// extension objects of before refused.
TEST_F(WebGLBinding, ALostContextDoesNothingAndComesBackAsNew) {
    // The steps are one life cycle and must stay in order: lose, use while lost, lose again,
    // restore, then use old and new objects. While the context is lost, restoreContext(false)
    // fails with 1282 and it stays lost, and only restoreContext(true) brings it back.
    ASSERT_EQ(eval(kProgramSetup), "ready");
    // Restoring a context that isn't lost is refused with 1282. After the loss getError gives
    // 37442, the context-lost code, once and then 0. The blue clear gives the buffer a content
    // that must be gone after restoring, and the mark on lose lets a later step prove that it is
    // still the same object.
    EXPECT_EQ(eval("var lose = gl.getExtension('WEBGL_lose_context'); lose.marked = 1;"
                   "var vaoExt = gl.getExtension('OES_vertex_array_object');"
                   "gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                   "[lose.restoreContext(true), gl.getError(), lose.loseContext() === gl, gl.isContextLost(),"
                   " gl.getError(), gl.getError()].join()"),
              "false,1282,true,true,37442,0");
    // Calls do nothing and answer as a lost context does; objects can still
    // be made, unusable.
    EXPECT_EQ(
        eval("gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); gl.drawArrays(5, 0, 4);"
             "var made = gl.createTexture(), array = vaoExt.createVertexArrayOES();"
             "[gl.getError(), gl.getParameter(gl.CURRENT_PROGRAM), gl.isProgram(prog), gl.isTexture(made),"
             " gl.checkFramebufferStatus(gl.FRAMEBUFFER), gl.getAttribLocation(prog, 'a_pos'),"
             " gl.getSupportedExtensions(), gl.getExtension('OES_texture_float'), made !== null,"
             " array !== null, vaoExt.isVertexArrayOES(array), gl.getShaderSource(vs),"
             " gl.clear(gl.COLOR_BUFFER_BIT) === undefined].join()"),
        "0,,false,false,36061,-1,,,true,true,false,,true");
    // Losing twice is refused (the one error a lost context reports).
    EXPECT_EQ(eval("[lose.loseContext(), gl.getError(), gl.getError(), lose.restoreContext(false),"
                   " gl.getError(), gl.isContextLost()].join()"),
              ",1282,0,false,1282,true");
    // Back as new: default state, an empty drawing buffer, the objects and
    // extension objects of before refused, WEBGL_lose_context kept.
    EXPECT_EQ(eval("[lose.restoreContext(true), gl.isContextLost(), gl.getError(), pixel(8, 8),"
                   " gl.getParameter(gl.CURRENT_PROGRAM), gl.getParameter(gl.ARRAY_BUFFER_BINDING),"
                   " Array.prototype.join.call(gl.getParameter(0x0C22)), gl.isProgram(prog)].join(' ')"),
              "true false 0 0,0,0,0   0,0,0,0 false");
    // Both prog, from before the loss, and made, created during it, are refused with 1282.
    // WEBGL_lose_context is the same object with its mark, whereas OES_vertex_array_object is
    // handed out anew; calling create on the old one still gives an object and sets no error.
    EXPECT_EQ(
        eval("gl.useProgram(prog); var e1 = gl.getError(); gl.bindTexture(gl.TEXTURE_2D, made);"
             "[e1, gl.getError(), gl.getExtension('WEBGL_lose_context') === lose, lose.marked,"
             " gl.getExtension('OES_vertex_array_object') !== vaoExt, vaoExt.createVertexArrayOES() !== null,"
             " gl.getError()].join()"),
        "1282,1282,true,1,true,true,0");
    // And draws again with what it makes now.
    EXPECT_EQ(eval(kProgramSetup), "ready");
    // The set-up script has just run again and, through its var declarations, replaced the old
    // prog, quad and locations under the same names. A red pixel without an error shows that the
    // restored context compiles, links and draws with them.
    EXPECT_EQ(
        eval(
            "gl.uniform4f(uColor, 1, 0, 0, 1); gl.uniform1f(uMix, 0); gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);"
            "[pixel(8, 8), gl.getError()].join(' ')"),
        "255,0,0,255 0");
}
