// The nr* functions of nimbo_native driven from a real JavaScriptCore
// script over a real renderer (headless EGL): calls before nrInit, a frame
// built with nrUpdate and read back with nrGetPixels, coordinate and text
// queries, and pixel reads whose sizes do not fit the array given.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RendererFixture.h"
#include "engine/display/DisplayEntryPoints.h"
#include "engine/display/DisplayRendering.h"
#include "engine/display/NodeHandle.h"
#include "engine/display/ParticleNode.h"
#include "engine/display/RenderBuffer.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"

using namespace rendertest;

namespace {

// The script side's writer: numbers are int words, {f: v} float words.
const char* kWriter = R"(
var n = nimbo_native;
function words(list) {
    var b = new ArrayBuffer((list.length + 2) * 4), i = new Int32Array(b), f = new Float32Array(b);
    i[1] = list.length + 2;
    list.forEach(function (w, k) { if (typeof w === 'object') f[k + 2] = w.f; else i[k + 2] = w; });
    return i;
}
)";

// Each test gets its own script engine with the writer already evaluated. All eval calls in a test
// share one global scope, so a `var` made in one call (`id`, `p`, `tid`) can be used by a later
// one.
class DisplayEntryPointsTest : public RendererGLTest {
protected:
    void SetUp() override {
        RendererGLTest::SetUp();
        // The script makes its own display list and renderer with nrInit.
        renderer_.reset();
        // The display list is static and would outlive the test, so it is dropped here and again
        // in TearDown. A list left standing would let the calls made before nrInit succeed.
        DisplayList::destroy();
        platform::RunLoop::main().bindToCurrentThread();
        installRuntimeApi();
        registerDisplayScriptClasses();
        installDisplayEntryPoints(nullptr);
        runtime_->scriptEngine = std::make_unique<ScriptEngine>(runtime_.get());
        // A failed init ends SetUp here, so eval never runs on an engine that did not start. The
        // writer comes last because its first statement reads nimbo_native.
        ASSERT_TRUE(runtime_->scriptEngine->init());
        eval(kWriter);
    }
    // Teardown runs inward out: the display list goes while the engine still exists, the engine is
    // destroyed before its pointer is dropped, and the base fixture comes last. The two renderer
    // hooks are static, so they are cleared to keep them out of the next test.
    void TearDown() override {
        DisplayList::destroy();
        runtime_->scriptEngine->destroy();
        runtime_->scriptEngine.reset();
        DisplayList::rendererInit = nullptr;
        DisplayList::rendererDestroy = nullptr;
        RendererGLTest::TearDown();
    }
    // Runs the source and returns the value of its last expression as JavaScript would print it,
    // so an array [0, 0] comes back as "0,0" and a boolean as "true". A null result and undefined
    // both read "undefined". The holder is a local and therefore outlives the conversion to text.
    std::string eval(const std::string& source) {
        auto* engine = runtime_->scriptEngine.get();
        NativeValueHolder result(engine->evaluateScript(source.c_str(), "test.js"));
        JSContextRef ctx = engine->context();
        JSValueRef v = NativeValue::toJSValue(ctx, result.value);
        if (!v || JSValueIsUndefined(ctx, v))
            return "undefined";
        return JSUtil::toStdString(ctx, v);
    }
};

TEST_F(DisplayEntryPointsTest, CallsBeforeInitDoNothingAndSaySo) {
    gfxtest::LogCapture log;
    // words() leaves word 0 at zero, puts the total length in word 1 and starts the commands at
    // word 2. The three entries here give a buffer of 5 words, with 5 in word 1 and 10 stored as a
    // float in word 4.
    EXPECT_EQ(eval("var g = new n.NrNode(8); n.nrUpdate(words([101, g.nativeId, {f: 10}])); "
                   "n.nrRender(); n.nrRenderDisplayObject2(g.nativeId, 0, 0, false);"),
              "undefined");
    EXPECT_TRUE(log.contains("ERROR:nrUpdate: the display list does not exist (nrInit first)"));
    EXPECT_TRUE(log.contains("ERROR:nrRender: the display list does not exist (nrInit first)"));
    EXPECT_TRUE(log.contains("ERROR:nrRenderDisplayObject2: the display list does not exist (nrInit first)"));
    EXPECT_EQ(eval("n.nrLocalToGlobal(g.nativeId, 0, 0)"), "0,0");
    EXPECT_EQ(eval("n.nrGetTextWidth(g.nativeId)"), "-1");
    EXPECT_TRUE(log.contains("WARNING:getTextWidth no displaylist!"));
    // The array starts with sevens rather than zeros, so even a write of empty pixels would show.
    EXPECT_EQ(eval("var p = new Uint8Array([7, 7, 7, 7]); n.nrGetPixels(0, 0, 1, 1, p); p.join()"),
              "7,7,7,7");
    // None of the calls above may create the renderer as a side effect.
    EXPECT_EQ(DisplayRendering::renderer(), nullptr);

    // A size given before nrInit: the canvas at once, the renderer when made.
    ScreenMetrics::setCanvasScaleX(2);
    ScreenMetrics::setCanvasScaleY(2);
    // Sizes are multiplied by the canvas scale: 50 x 2 = 100 wide and 40 x 2 = 80 high. The
    // renderer made afterwards has to pick up the same size.
    eval("n.nrResize(50, 40)");
    EXPECT_EQ(ScreenMetrics::getCanvasWidth(), 100);
    EXPECT_EQ(ScreenMetrics::getCanvasHeight(), 80);
    eval("n.nrInit()");
    ASSERT_NE(DisplayRendering::renderer(), nullptr);
    EXPECT_EQ(DisplayRendering::renderer()->screen->width, 100);
    EXPECT_EQ(DisplayRendering::renderer()->screen->height, 80);
}

TEST_F(DisplayEntryPointsTest, AFrameBuiltByCommandsIsDrawnAndQueried) {
    // The scale is static and another test sets it to 2. At 1, script coordinates and canvas
    // pixels are the same, which the pixel positions below rely on.
    ScreenMetrics::setCanvasScaleX(1);
    ScreenMetrics::setCanvasScaleY(1);
    // One batch attaches the graphics node to the stage, moves it to (10, 20), and draws a red 20
    // by 10 rectangle at its own origin. Colours and ids are int words, while positions, sizes and
    // alpha must be wrapped as {f: v}, or their bits would be read as the wrong kind of number.
    eval("n.nrInit(); n.nrSetRenderMode(3); n.nrResize(128, 128);"
         "var stage = new n.NrNode(13), g = new n.NrNode(8), s = stage.nativeId, id = g.nativeId;"
         "n.nrUpdate(words([3, s, id, 0, 101, id, {f: 10}, 102, id, {f: 20},"
         "                  152, id, 0xFF0000, {f: 1}, 156, id, {f: 0}, {f: 0}, {f: 20}, {f: 10}]));"
         "n.nrRender();");
    ASSERT_NE(DisplayRendering::renderer(), nullptr);
    // The rectangle covers x 10..30, y 20..30 of the top-down canvas.
    const std::string inside =
        eval("var p = new Uint8Array(4); n.nrGetPixels(15, 127 - 25, 1, 1, p); p.join()");
    // Pixel reads count rows from the bottom, so canvas row 25 of 128 is read as 127 - 25 = 102.
    // This point is on the same row as the first, but x 40 is past the rectangle's right edge at
    // 30.
    const std::string outside = eval("n.nrGetPixels(40, 127 - 25, 1, 1, p); p.join()");
    EXPECT_EQ(inside, "255,0,0,255");
    EXPECT_EQ(outside, "0,0,0,0");

    EXPECT_EQ(eval("n.nrLocalToGlobal(id, 0, 0)"), "10.000000,20.000000");
    // The inverse subtracts the node's position: 15.5 - 10 = 5.5 and 25 - 20 = 5. A real
    // conversion prints six decimals, which sets it apart from the bare "0,0" given for an unknown
    // or zero id.
    EXPECT_EQ(eval("n.nrGlobalToLocal(id, 15.5, 25)"), "5.500000,5.000000");
    EXPECT_EQ(eval("n.nrLocalToGlobal(987654, 1, 1)"), "0,0");
    EXPECT_EQ(eval("n.nrGlobalToLocal(0, 1, 1)"), "0,0");

    // Text sizes: -1 for anything but a text node.
    EXPECT_EQ(eval("n.nrGetTextFieldWidth(id)"), "-1");
    EXPECT_EQ(eval("n.nrGetTextHeight(987654)"), "-1");
    // Text travels as UTF-8 bytes packed four to a word, lowest byte first. This string has 6 + 2
    // x 3 = 12 bytes, so 3 words; as that leaves no spare byte, a zero word is added to end the
    // text. The list then has 8 entries, and w[2], a placeholder until now, becomes 8 - 4 = 4 text
    // words.
    eval("var t = new n.NrNode(7), tid = t.nativeId;"
         "var u = unescape(encodeURIComponent('Hello 你好')), w = [151, tid, 0, 10];"
         "function b(k) { return k < u.length ? u.charCodeAt(k) : 0; }"
         "for (var k = 0; k < u.length; k += 4) w.push(b(k) | (b(k + 1) << 8) | (b(k + 2) << 16) | (b(k + 3) "
         "<< 24));"
         "if (u.length % 4 === 0) w.push(0);"
         "w[2] = w.length - 4; n.nrUpdate(words(w));");
    // The exact size depends on the font, so only the sign is checked; -1 would mean the node was
    // not taken as text.
    EXPECT_GT(std::stod(eval("n.nrGetTextWidth(tid)")), 0);
    EXPECT_GT(std::stod(eval("n.nrGetTextHeight(tid)")), 0);

    // Custom fonts by name; per-frame tickers run with the frame time.
    eval("n.nrSetCustomFont('Title', '/fonts/a.ttf'); n.nrSetCustomFont('Title', '/fonts/b.ttf');");
    EXPECT_EQ(DisplayList::customFonts().at("Title"), "/fonts/b.ttf");
    eval("var pn = new n.NrNode(10), pid = pn.nativeId;"
         "n.nrUpdate(words([904, pid, 4, {f: 3}, {f: 10}, {f: 10}, {f: 1000}]));"
         "n.nrUpdateCallbackList(250);");
    // The cast is unchecked and holds only because `pid` came from a node of type 10. A null
    // lookup passes through it and is caught by the assertion.
    auto* particles = static_cast<ParticleNode*>(DisplayList::node(std::stoi(eval("pid"))));
    ASSERT_NE(particles, nullptr);
    EXPECT_TRUE(particles->isTicking());
    EXPECT_FALSE(particles->particles().empty());

    gfxtest::LogCapture log;
    eval("n.nrSendTextFieldData(tid, 'x')");
    EXPECT_TRUE(log.contains("ERROR:sendTextFieldData DEPRECATE TEXTFIELD INTERFACE !! "));
}

TEST_F(DisplayEntryPointsTest, PixelReadsMustFitTheArray) {
    // Nothing is drawn on this stage, so a read that goes through returns zeros, which differ from
    // the nines the arrays are filled with.
    eval("n.nrInit(); var stage = new n.NrNode(13); n.nrRender();");
    // Sizes whose byte count is larger than the array, including ones that
    // wrap around in 32 bits (65536 x 65536 x 4 = 2^34), and negative ones.
    for (const char* call : {"n.nrGetPixels(0, 0, 1, 1, p)", "n.nrGetPixels(0, 0, 2, 1, p)",
                             "n.nrGetPixels(0, 0, 65536, 65536, p)", "n.nrGetPixels(0, 0, -1, -4, p)",
                             "n.nrGetPixels(0, 0, 0x7fffffff, 2, p)"}) {
        SCOPED_TRACE(call);
        gfxtest::LogCapture log;
        // Three bytes cannot hold even one pixel of four. In 32 bits the 65536 square wraps to 0
        // bytes and 0x7fffffff x 2 x 4 to -8, both of which would seem to fit. -1 x -4 x 4 gives a
        // positive 16, so the sign of each side matters, not just that of the product.
        EXPECT_EQ(eval(std::string("var p = new Uint8Array([9, 9, 9]);") + call + "; p.join()"), "9,9,9");
        // Unchanged bytes alone do not show why nothing was written, so the size message is looked
        // for too.
        bool refused = false;
        for (const std::string& line : log.lines())
            refused |= line.find("do not fit") != std::string::npos;
        EXPECT_TRUE(refused);
    }
    // An exact fit is read.
    EXPECT_EQ(
        eval("var q = new Uint8Array([9, 9, 9, 9, 9, 9, 9, 9]); n.nrGetPixels(0, 0, 2, 1, q); q.join()"),
        "0,0,0,0,0,0,0,0");
}

// Calls a hostile page can make, each once refused with an error or drawn
// within bounds; none may crash the process or hold the main thread for long.
TEST_F(DisplayEntryPointsTest, HostileCallsAreRefusedOrBounded) {
    ScreenMetrics::setCanvasScaleX(1);
    ScreenMetrics::setCanvasScaleY(1);
    // `keep` holds the script objects because the cases pass around only numeric ids, and an
    // object nobody refers to could be garbage collected in the middle of a case.
    eval("n.nrInit(); n.nrResize(128, 128);"
         "var stage = new n.NrNode(13), s = stage.nativeId;"
         "function node(type, parent) { var k = new n.NrNode(type); keep.push(k);"
         "  if (parent !== undefined) n.nrUpdate(words([3, parent, k.nativeId, 0])); return k.nativeId; }"
         "function red(id) { n.nrUpdate(words([152, id, 0xFF0000, {f: 1}, 156, id, {f: 0}, {f: 0}, {f: 20}, "
         "{f: 10}])); }"
         "var keep = [];");
    struct Case {
        const char* name;
        const char* script; // builds and draws; the value is checked
        const char* expect;
        const char* logged; // a fragment of the error, or "" for none
    };
    // Command 131 gives its first node the second as mask. A mask that contains the node it masks
    // would need itself to be drawn. The first two cases are refused when the mask is set. In the
    // third the containment appears only afterwards, when p moves under m, and in the fourth the
    // loop runs through two masks, Q to n1 to P to n2 and back to Q, so there the drawing itself
    // has to end.
    const Case cases[] = {
        {"the stage masks a node it holds",
         "var p = node(0, s), c = node(8, p); red(c); n.nrUpdate(words([131, c, s])); n.nrRender();"
         "n.nrRenderDisplayObject(p, true, 1, 0, 0); 'drawn'",
         "drawn", "which contains it"},
        {"the parent masks its child",
         "var p = node(0, s), c = node(8, p); red(c); n.nrUpdate(words([131, c, p])); n.nrRender();"
         "n.nrRenderDisplayObject(p, true, 1, 0, 0); 'drawn'",
         "drawn", "which contains it"},
        {"a mask moved above the node it masks",
         "var m = node(0, s), p = node(0, s), c = node(8, p); red(c); n.nrUpdate(words([131, c, m, 3, m, p, "
         "0]));"
         "n.nrRender(); n.nrRenderDisplayObject(m, true, 1, 0, 0); 'drawn'",
         "drawn", ""},
        {"two masks each holding the node the other masks",
         "var P = node(0, s), Q = node(0, s), n1 = node(8, Q), n2 = node(8, P); red(n1); red(n2);"
         "n.nrUpdate(words([131, n1, P, 131, n2, Q])); n.nrRender(); n.nrRenderDisplayObject(Q, true, 1, 0, "
         "0);"
         "n.nrRenderDisplayObject(P, true, 1, 0, 0); 'drawn'",
         "drawn", ""},
        {"pixels read at the integer limit",
         "n.nrRender(); var q = new Uint8Array([9, 9, 9, 9]); n.nrGetPixels(2147483647, 2147483647, 1, 1, "
         "q); q.join()",
         "0,0,0,0", ""},
        {"pixels read across the drawable's corner",
         "var g = node(8, s); red(g); n.nrRender(); var q = new Uint8Array(8).fill(9);"
         "n.nrGetPixels(-1, 127 - 5, 2, 1, q); q.join()",
         "0,0,0,0,255,0,0,255", ""},
        {"a render buffer of 16384 x 16384",
         "var rb = new n.NativeRenderBuffer(); keep.push(rb); n.nrActiveBuffer(rb.nativeId, 16384, 16384);"
         "n.nrActiveBuffer(0, 0, 0); 'asked'",
         "asked", "render buffer"},
        {"a graphics node 20000 pixels wide rasterised",
         "var g = node(8, s); n.nrUpdate(words([152, g, 0xFF0000, {f: 1}, 156, g, {f: 0}, {f: 0}, {f: "
         "20000}, {f: 20000}]));"
         "n.nrRender(); 'drawn'",
         "drawn", "graphics rasterisation of"},
        {"a graphics node of 200000 lineTo",
         "var g = node(8, s), w = [152, g, 0xFF0000, {f: 1}];"
         "for (var k = 0; k < 200000; k++) w.push(161, g, {f: k % 100}, {f: (k * 7) % 100});"
         "n.nrUpdate(words(w)); n.nrRender(); 'drawn'",
         "drawn", "more than 65536 drawing commands"},
        {"text at font size 1e6",
         "var t = node(7, s); n.nrUpdate(words([151, t, 1, 0, {f: 1e6}, 151, t, 1, 3, {f: -1},"
         "  151, t, 2, 10, 0x6c6c6548, 0x6f])); n.nrGetTextHeight(t) <= 2 * 1024",
         "true", ""},
    };
    // The log is captured anew for each case, so a message from one cannot satisfy the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfxtest::LogCapture log;
        // Assigned without `var`, these replace the globals that the case scripts read. Nodes of
        // earlier cases stay alive in `keep`.
        eval("stage = new n.NrNode(13); s = stage.nativeId;"); // a fresh stage for every case
        // A constant such as 'drawn' is reached only if every call before it returned. The corner
        // read checks real bytes: x -1 lies outside and gives zeros, while x 0 on row 5 lies in
        // the red rectangle.
        EXPECT_EQ(eval(c.script), c.expect);
        // An empty fragment skips the check; it does not claim that the case logged nothing.
        if (*c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
    // Every refused buffer left its pixels unspent.
    EXPECT_LE(DisplayPixelBudget::live, DisplayPixelBudget::kTotal);
}

} // namespace
