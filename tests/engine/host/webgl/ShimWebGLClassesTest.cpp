// The WebGL classes as the web-game shim shows them to a page: the classes on
// window with the constants on the class and its prototype, instanceof on
// what the context hands out, the context attributes, and the upload forms a
// library uses (pixel data objects, odd argument counts).
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

// Shared by the tests below, which run in a fixed pattern: set any host option, start a page, then
// run scripts with evalInEngine and compare the answer as one string. Variables a script declares
// with var stay global on the page, so later scripts in the same test use the gl, canvas or heap
// of earlier ones and rely on the state these left; the scripts can't be reordered freely. Most
// answers are arrays joined with commas, where null and undefined become empty text, so an empty
// place in an expected string stands for a null or undefined answer.
class ShimWebGLClasses : public webgltest::WebGLPage {};

} // namespace

// Goes from what a page can see without a context to what a context hands out. The class and
// constant checks must stay ahead of the first getContext call, or they would no longer show that
// the classes exist before any context does.
TEST_F(ShimWebGLClasses, APageSeesTheClassesAsBrowsersShowThem) {
    // A fatal failure inside startPage only leaves that helper, so the macro is needed to end the
    // test here; without it the scripts would run against a page that never started.
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"c\"></canvas></body></html>"));
    // Libraries look for the classes and constants before they ask for a context.
    EXPECT_EQ(
        evalInEngine(
            "['WebGLRenderingContext', 'WebGLBuffer', 'WebGLTexture', 'WebGLProgram', 'WebGLShader',"
            " 'WebGLFramebuffer', 'WebGLRenderbuffer', 'WebGLUniformLocation', 'WebGLActiveInfo',"
            " 'WebGLShaderPrecisionFormat'].filter(function (n) { return typeof window[n] !== 'function'; })"
            ".join()"),
        "");
    // Reads two constants a page rarely compares side by side: TEXTURE0 from the class and
    // TEXTURE31 from its prototype. The texture units are numbered in a row, so 33984 + 31 gives
    // the expected 34015.
    EXPECT_EQ(
        evalInEngine(
            "[WebGLRenderingContext.TEXTURE0, WebGLRenderingContext.prototype.TEXTURE31,"
            " WebGLRenderingContext.COLOR_BUFFER_BIT, WebGLRenderingContext.UNPACK_FLIP_Y_WEBGL].join()"),
        "33984,34015,16384,37440");

    // The canvas gets its size before its context, so drawingBufferWidth answers 32. A second
    // request under the older name must give the same object, not a new context. The canvas
    // already has a WebGL context, so asking for '2d' gives null, which join writes as nothing:
    // hence the comma that ends the expected string.
    EXPECT_EQ(
        evalInEngine("var canvas = document.getElementById('c'); canvas.width = 32; canvas.height = 32;"
                     "var gl = canvas.getContext('webgl', { stencil: true });"
                     "[gl instanceof WebGLRenderingContext, canvas.getContext('experimental-webgl') === gl,"
                     " gl.canvas === canvas, gl.drawingBufferWidth, canvas.getContext('2d')].join()"),
        "true,true,true,32,");
    // Only stencil was asked for when gl was made, and it is off unless requested; the other four
    // answers are WebGL's defaults, with preserveDrawingBuffer the one that is false.
    EXPECT_EQ(
        evalInEngine("var a = gl.getContextAttributes(); [a.alpha, a.depth, a.stencil, a.premultipliedAlpha,"
                     " a.preserveDrawingBuffer].join()"),
        "true,true,true,true,false");

    // What the context hands out is recognised by instanceof.
    EXPECT_EQ(evalInEngine(
                  "function sh(type, src) { var s = gl.createShader(type); gl.shaderSource(s, src);"
                  " gl.compileShader(s); return s; }"
                  "var p = gl.createProgram();"
                  "gl.attachShader(p, sh(gl.VERTEX_SHADER, 'attribute vec4 a; uniform vec4 u; void main() {"
                  " gl_Position = a + u; }'));"
                  "gl.attachShader(p, sh(gl.FRAGMENT_SHADER, 'void main() { gl_FragColor = vec4(1.0); }'));"
                  "gl.linkProgram(p);"
                  "[gl.createBuffer() instanceof WebGLBuffer, gl.createTexture() instanceof WebGLTexture,"
                  " gl.createBuffer() instanceof WebGLTexture, p instanceof WebGLProgram,"
                  " gl.createFramebuffer() instanceof WebGLFramebuffer,"
                  " gl.createRenderbuffer() instanceof WebGLRenderbuffer,"
                  " gl.getUniformLocation(p, 'u') instanceof WebGLUniformLocation,"
                  " gl.getUniformLocation(p, 'none') instanceof WebGLUniformLocation,"
                  " gl.getActiveAttrib(p, 0) instanceof WebGLActiveInfo,"
                  " gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, gl.MEDIUM_FLOAT) instanceof"
                  " WebGLShaderPrecisionFormat].join()"),
              "true,true,false,true,true,true,true,false,true,true");
    // The value of the try statement is the answer: 'made' if the constructor let a page build a
    // location, otherwise whether the thrown error was a TypeError. Locations come from
    // getUniformLocation only.
    EXPECT_EQ(evalInEngine("try { new WebGLUniformLocation(); 'made' } catch (e) { e instanceof TypeError }"),
              "true");
    // A context may lack this extension, and the script then answers 35723 itself. The constant is
    // compared only where getExtension returned an object.
    EXPECT_EQ(evalInEngine("var ext = gl.getExtension('OES_standard_derivatives');"
                           "ext ? ext.FRAGMENT_SHADER_DERIVATIVE_HINT_OES : 35723"),
              "35723");
}

// WebGL 2 is on unless the host turns its option off: a page asking for it
// then hears null and falls back, as on a browser without WebGL 2 (the
// class is not on window either); left to its default, the page gets the
// WebGL 2 context, of its own class.
const char* const kAskForWebGL2 =
    "var c = document.getElementById('c'); var gl2 = c.getContext('webgl2');"
    "var gl = gl2 || c.getContext('webgl');"
    "[typeof WebGL2RenderingContext, gl2 === null, gl instanceof WebGLRenderingContext,"
    " gl.getParameter(gl.VERSION).slice(0, 9), c.getContext('webgl2') === gl2].join()";

// Sets no option at all, which is the point: adding a setOption call here would leave the default
// untested.
TEST_F(ShimWebGLClasses, WebGL2AnswersByDefault) {
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"c\"></canvas></body></html>"));
    // The third answer is false because a WebGL 2 context is not an instance of
    // WebGLRenderingContext. The last one is true because asking twice gives the same context.
    EXPECT_EQ(evalInEngine(kAskForWebGL2), "function,false,false,WebGL 2.0,true");
}

TEST_F(ShimWebGLClasses, WebGL2IsNullWhereTheHostTurnedItOff) {
    // The value comes first and the option's name second. It is set before startPage so that it is
    // already in force when the page's script looks for the class and asks for a context.
    host->setOption("NO", "webgl2");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"c\"></canvas></body></html>"));
    // With gl2 null the script falls back to 'webgl', hence the WebGL 1 class and version. The
    // final true compares null with null: the second request is refused like the first.
    EXPECT_EQ(evalInEngine(kAskForWebGL2), "undefined,true,true,WebGL 1.0,true");
}

// Also covers calls taking part of a view, where offsets and lengths into heap count elements but
// the target offset of bufferSubData counts bytes. Four elements from index 2 upload 1 2 3 4; byte
// 4 is the second float, so heap[6] makes it 1 9 3 4. Asking for three elements from index 5 needs
// eight where heap has seven: the call gives 1281 and the buffer keeps its 16 bytes.
TEST_F(ShimWebGLClasses, WebGL2ContextWhereTheHostTurnedItOn) {
    host->setOption("YES", "webgl2");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"c\"></canvas></body></html>"));
    // Two answers are null and show as empty places: the canvas already holds a WebGL 2 context,
    // so 'webgl' is refused, and OES_vertex_array_object is not offered because vertex arrays are
    // part of WebGL 2 itself, as createVertexArray shows. The gl declared here serves the scripts
    // that follow.
    EXPECT_EQ(
        evalInEngine(
            "var c = document.getElementById('c'); var gl = c.getContext('webgl2');"
            "[typeof WebGL2RenderingContext, gl instanceof WebGL2RenderingContext,"
            " gl instanceof WebGLRenderingContext, c.getContext('webgl'), c.getContext('webgl2') === gl,"
            " gl.getParameter(gl.VERSION).slice(0, 9), WebGL2RenderingContext.RGBA32F, gl.RGBA,"
            " gl.getContextAttributes().depth, gl.getExtension('OES_vertex_array_object'),"
            " gl.createVertexArray() instanceof WebGLVertexArrayObject].join()"),
        "function,true,false,,true,WebGL 2.0,34836,6408,true,,true");
    // The forms with a part of a view, as compiled programs call them with
    // their whole heap.
    EXPECT_EQ(
        evalInEngine("var heap = new Float32Array([9, 9, 1, 2, 3, 4, 9]);"
                     "var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);"
                     "gl.bufferData(gl.ARRAY_BUFFER, heap, gl.STATIC_DRAW, 2, 4);"
                     "gl.bufferSubData(gl.ARRAY_BUFFER, 4, heap, 6, 1);"
                     "var back = new Float32Array(4); gl.getBufferSubData(gl.ARRAY_BUFFER, 0, back);"
                     "var e1 = gl.getError(); gl.bufferData(gl.ARRAY_BUFFER, heap, gl.STATIC_DRAW, 5, 3);"
                     "[Array.prototype.join.call(back, ' '), e1, gl.getError(),"
                     " gl.getBufferParameter(gl.ARRAY_BUFFER, gl.BUFFER_SIZE)].join()"),
        "1 9 3 4,0,1281,16");
    // Uses the heap made by the script before. Four elements from index 2 are 1 2 3 4, while four
    // from index 4 would end past the seventh, giving 1281. The value is read back between the two
    // calls. The readPixels offset of 8 leaves the first eight bytes zero and puts the red pixel
    // in the last four. Each shader's #version must be alone on its first line, hence the escaped
    // line break, which reaches the script as \n.
    EXPECT_EQ(evalInEngine(
                  "function sh(type, src) { var s = gl.createShader(type); gl.shaderSource(s, src);"
                  " gl.compileShader(s); return s; }"
                  "var p = gl.createProgram();"
                  "gl.attachShader(p, sh(gl.VERTEX_SHADER, '#version 300 es\\nuniform vec4 u;"
                  " void main() { gl_Position = u; }'));"
                  "gl.attachShader(p, sh(gl.FRAGMENT_SHADER, '#version 300 es\\nprecision mediump float;"
                  " out vec4 color; void main() { color = vec4(1.0); }'));"
                  "gl.linkProgram(p); gl.useProgram(p); var u = gl.getUniformLocation(p, 'u');"
                  "gl.uniform4fv(u, heap, 2, 4);"
                  "var got = Array.prototype.join.call(gl.getUniform(p, u), ' ');"
                  "gl.uniform4fv(u, heap, 4, 4);"
                  "var pixels = new Uint8Array(12); gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                  "gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixels, 8);"
                  "[gl.getProgramParameter(p, gl.LINK_STATUS), got, gl.getError(),"
                  " Array.prototype.join.call(pixels, ' ')].join()"),
              "true,1 2 3 4,1281,0 0 0 0 0 0 0 0 255 0 0 255");
    // A WebGL 1 canvas beside it keeps WebGL 1's class and calls.
    EXPECT_EQ(evalInEngine("var other = document.createElement('canvas').getContext('webgl');"
                           "[other instanceof WebGL2RenderingContext, typeof other.createVertexArray,"
                           " typeof other.RGBA32F].join()"),
              "false,undefined,undefined");
}

// The plain object sub has only width, height and data, yet must be taken like an ImageData.
// Written at x = 1, it replaces the second pixel, 40,50,60 by 70,80,90, and leaves the first. In
// the last script the call has five arguments, and the empty first place is its undefined result.
TEST_F(ShimWebGLClasses, UploadFormsOfLibraries) {
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"c\"></canvas></body></html>"));
    // Pixel data with its size (an ImageData) goes up as an array; a texture
    // drawn into a framebuffer reads back the same bytes.
    EXPECT_EQ(
        evalInEngine("var gl = document.getElementById('c').getContext('webgl');"
                     "var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
                     "var data = new ImageData(2, 1); data.data.set([10, 20, 30, 255, 40, 50, 60, 255]);"
                     "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, data);"
                     "var sub = { width: 1, height: 1, data: new Uint8Array([70, 80, 90, 255]) };"
                     "gl.texSubImage2D(gl.TEXTURE_2D, 0, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, sub);"
                     "var fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
                     "gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);"
                     "var px = new Uint8Array(8); gl.readPixels(0, 0, 2, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);"
                     "gl.bindFramebuffer(gl.FRAMEBUFFER, null);"
                     "[Array.prototype.join.call(px), gl.getError()].join(' ')"),
        "10,20,30,255,70,80,90,255 0");
    // Any other argument count does nothing.
    EXPECT_EQ(
        evalInEngine(
            "[gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE), gl.getError()].join()"),
        ",0");
}

TEST_F(ShimWebGLClasses, TheClassesHoldWithTheCommandBatchToo) {
    // Set before the page starts, since the next check expects the page to find batching already
    // on.
    host->config().enableGLBatch = true;
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"c\"></canvas></body></html>"));
    // Stops the test unless the page really runs with the batch; otherwise the checks below could
    // pass on the direct path and say nothing about batching.
    ASSERT_EQ(evalInEngine("nimbo_native.nativeGLBatch"), "true");
    // getUniformLocation has to answer at once, and finds 'u' only in a linked program. An
    // instance here therefore shows that the shader and link calls written before it have taken
    // effect; the unknown name gives null, which is an instance of nothing.
    EXPECT_EQ(
        evalInEngine(
            "var gl = document.getElementById('c').getContext('webgl');"
            "function sh(type, src) { var s = gl.createShader(type); gl.shaderSource(s, src);"
            " gl.compileShader(s); return s; }"
            "var p = gl.createProgram();"
            "gl.attachShader(p, sh(gl.VERTEX_SHADER, 'uniform vec4 u; void main() { gl_Position = u; }'));"
            "gl.attachShader(p, sh(gl.FRAGMENT_SHADER, 'void main() { gl_FragColor = vec4(1.0); }'));"
            "gl.linkProgram(p);"
            "[gl instanceof WebGLRenderingContext, gl.getUniformLocation(p, 'u') instanceof"
            " WebGLUniformLocation, gl.getUniformLocation(p, 'none') instanceof WebGLUniformLocation,"
            " WebGLRenderingContext.DEPTH_TEST].join()"),
        "true,true,false,2929");
}

// Vertex arrays and instancing from a page, with the calls going straight to
// the context or through the command batch: the extensions' functions run
// after every call written before them.
class ShimWebGLExtensions : public ShimWebGLClasses, public ::testing::WithParamInterface<bool> {};

// The strip covers -1 to -0.5 across, which on a canvas 40 wide is pixels 0 to 10. The second
// instance is moved by 1, to pixels 20 to 30. So x = 4 and x = 24 read red, and x = 14, between
// them, reads the black clear.
TEST_P(ShimWebGLExtensions, VertexArraysAndInstancesDrawOnEitherPath) {
    host->config().enableGLBatch = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id=\"c\" width=\"40\" height=\"20\"></canvas></body></html>"));
    // Attribute 0 is disabled while no vertex array is bound, so that rebinding vao has to bring
    // the enabled state back; if vertex arrays kept no state of their own, the strips would not
    // draw as expected. The divisor of 1 makes o advance once per instance instead of once per
    // vertex. The attribute locations are bound before linkProgram because they take effect only
    // at linking.
    EXPECT_EQ(
        evalInEngine(
            "var gl = document.getElementById('c').getContext('webgl');"
            "var vaos = gl.getExtension('OES_vertex_array_object');"
            "var inst = gl.getExtension('ANGLE_instanced_arrays');"
            "function sh(type, src) { var s = gl.createShader(type); gl.shaderSource(s, src);"
            " gl.compileShader(s); return s; }"
            "var p = gl.createProgram();"
            "gl.attachShader(p, sh(gl.VERTEX_SHADER, 'attribute vec2 a; attribute vec2 o;"
            " void main() { gl_Position = vec4(a + o, 0.0, 1.0); }'));"
            "gl.attachShader(p, sh(gl.FRAGMENT_SHADER, 'precision mediump float;"
            " void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }'));"
            "gl.bindAttribLocation(p, 0, 'a'); gl.bindAttribLocation(p, 1, 'o'); gl.linkProgram(p);"
            "gl.useProgram(p);"
            "var vao = vaos.createVertexArrayOES(); vaos.bindVertexArrayOES(vao);"
            "var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);"
            "gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, -0.5, -1, -1, 1, -0.5, 1]),"
            " gl.STATIC_DRAW);"
            "gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);"
            "var o = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, o);"
            "gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0]), gl.STATIC_DRAW);"
            "gl.enableVertexAttribArray(1); gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 0, 0);"
            "inst.vertexAttribDivisorANGLE(1, 1);"
            "vaos.bindVertexArrayOES(null); gl.disableVertexAttribArray(0);"
            "vaos.bindVertexArrayOES(vao);"
            "gl.clearColor(0, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
            "inst.drawArraysInstancedANGLE(gl.TRIANGLE_STRIP, 0, 4, 2);"
            "var px = new Uint8Array(4); var at = function (x) {"
            " gl.readPixels(x, 10, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px); return px[0]; };"
            "[at(4), at(14), at(24), gl.getError(), vao instanceof WebGLVertexArrayObjectOES,"
            " vaos === gl.getExtension('OES_vertex_array_object'), vaos instanceof OESVertexArrayObject,"
            " vaos.VERTEX_ARRAY_BINDING_OES, gl.getParameter(vaos.VERTEX_ARRAY_BINDING_OES) === vao].join()"),
        "255,0,255,0,true,true,true,34229,true");
}

// WEBGL_lose_context from a page: the context is lost at once, the page
// hears of it in a later task, and it comes back (empty, with its objects of
// before refused) only after the page prevented the default of the lost
// event (asking from within the event is too early, as in browsers); calls
// made meanwhile, batched or not, do nothing.
TEST_P(ShimWebGLExtensions, ALostContextComesBackWhenThePageAsks) {
    host->config().enableGLBatch = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id=\"c\" width=\"40\" height=\"20\"></canvas></body></html>"));
    // The loss is seen in the same script: getError gives 37442 once, then 0, the attributes are
    // null, and events is still empty. In the handler, the first restoreContext comes too early
    // and its 1282 is pushed as an entry of its own; the one in the timer runs after the event is
    // over and succeeds.
    EXPECT_EQ(
        evalInEngine("var canvas = document.getElementById('c'); var gl = canvas.getContext('webgl');"
                     "var lose = gl.getExtension('WEBGL_lose_context'); var events = [];"
                     "canvas.addEventListener('webglcontextlost', function (e) {"
                     " events.push(e.type + ':' + e.cancelable + ':' + gl.isContextLost());"
                     " e.preventDefault(); lose.restoreContext(); events.push(gl.getError());"
                     " setTimeout(function () { lose.restoreContext(); }, 0); });"
                     "canvas.addEventListener('webglcontextrestored', function (e) {"
                     " events.push(e.type + ':' + gl.isContextLost()); });"
                     "var b = gl.createBuffer(); gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                     "lose.loseContext();"
                     "gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                     "[gl.isContextLost(), gl.getError(), gl.getError(), events.length,"
                     " gl.getContextAttributes()].join()"),
        "true,37442,0,0,");
    // Three entries are the lost event, the 1282 and the restored event, so the wait ends only
    // once the context is back. The script after it then reads 0,0,0,0, neither the blue drawn
    // before the loss nor the red asked for during it, and the old buffer b gives 1282 when bound.
    ASSERT_TRUE(runUntil("events.length === 3"));
    EXPECT_EQ(
        evalInEngine("var px = new Uint8Array(4); gl.readPixels(20, 10, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);"
                     "gl.bindBuffer(gl.ARRAY_BUFFER, b);"
                     "[events.join(' '), Array.prototype.join.call(px), gl.getError(), gl.isBuffer(b),"
                     " gl.getContextAttributes() !== null].join()"),
        "webglcontextlost:true:true 1282 webglcontextrestored:false,0,0,0,0,1282,false,true");
}

// Bool() supplies false and true, so each TEST_P of this suite runs once on the direct path and
// once batched. The TEST_F cases belong to the base fixture's suite and are not repeated.
INSTANTIATE_TEST_SUITE_P(DirectAndBatched, ShimWebGLExtensions, ::testing::Bool());
