// The canvas and screen functions of nimbo_native and the page's canvas
// element reaching the real graphics classes: a web game served from a
// loopback HTTP server, run by the engine host on headless EGL with real
// JavaScriptCore, ticked frame by frame.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/dom/DomElements.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

using namespace nimbo;

namespace {

// A decoded PNG data URL: size and RGBA pixels; width 0 when it is none.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture decodeDataUrl(const std::string& url) {
    Picture p;
    const std::size_t body = url.find(";base64,");
    if (url.compare(0, 11, "data:image/") != 0 || body == std::string::npos)
        return p;
    std::vector<std::uint8_t> png = Base64::decode(std::string_view(url).substr(body + 8));
    int w = 0, h = 0;
    std::uint8_t* px =
        ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    if (!px)
        return p;
    p.width = w;
    p.height = h;
    p.rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
    ImageCodec::freePixels(px);
    return p;
}

// Fills the context's drawing surface with one colour.
void clearTo(WebGLRenderingContext* gl, float r, float g, float b) {
    gl->makeCurrent();
    GLStateCache::clearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

class GraphicsWiring : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        host->setExternalInterface("@onState", [this](const std::string& v) { states += v; });
    }
    // Starts the page as a web game and runs until its document has loaded.
    void startPage(const std::string& html) {
        server.put("/index.html", html);
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server.url("/index.html"));
        platform::UIView::runPendingLayout();
        const auto start = std::chrono::steady_clock::now();
        while (states.find("starting") == std::string::npos && !nimbotest::hangLimitPassed(start))
            frame();
        ASSERT_NE(states.find("starting"), std::string::npos) << "the page did not load";
    }
    void frame() {
        platform::DisplayLink::stepRefresh(1);
        platform::UIView::runPendingLayout();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }
    // Runs engine work the way the player does: inside the engine's GL
    // scope, so the host's current GL context is the same before and after.
    void inEngine(const std::function<void()>& work) {
        auto player = NimboNativePlayer_ios::getInstance();
        player->enterEAGLContext();
        work();
        player->exitEAGLContext();
    }
    JSValueRef evalValue(const std::string& source, std::string* error = nullptr) {
        JSGlobalContextRef js = context()->scriptEngine->context();
        JSStringRef src = JSStringCreateWithUTF8CString(source.c_str());
        JSValueRef exception = nullptr;
        JSValueRef value = nullptr;
        inEngine([&] { value = JSEvaluateScript(js, src, nullptr, nullptr, 0, &exception); });
        JSStringRelease(src);
        if (exception && error)
            *error = JSUtil::toStdString(js, exception);
        return exception ? nullptr : value;
    }
    std::string eval(const std::string& source) {
        std::string error;
        JSValueRef v = evalValue(source, &error);
        return v ? JSUtil::toStdString(context()->scriptEngine->context(), v) : "<exception " + error + ">";
    }
    // The native object behind a script expression's value.
    template <class T> T* nativeOf(const std::string& expression) {
        JSValueRef v = evalValue(expression);
        JSGlobalContextRef js = context()->scriptEngine->context();
        if (!v || !JSValueIsObject(js, v))
            return nullptr;
        return JSUtil::native<T>(JSValueToObject(js, v, nullptr));
    }

    nimbotest::HttpServer server;
    std::string states;
};

} // namespace

TEST_F(GraphicsWiring, ScreenMetricsReachTheScript) {
    startPage("<html><body></body></html>");
    ASSERT_GT(ScreenMetrics::getWindowInnerWidth(), 0);
    const std::string w = std::to_string(ScreenMetrics::getWindowInnerWidth());
    const std::string h = std::to_string(ScreenMetrics::getWindowInnerHeight());
    EXPECT_EQ(eval("[nimbo_native.getWindowInnerWidth(), innerWidth, nimbo_native.getWindowInnerHeight(), "
                   "innerHeight]"
                   ".join()"),
              w + "," + w + "," + h + "," + h);
    EXPECT_EQ(eval("nimbo_native.getDevicePixelRatio()"), eval("devicePixelRatio"));
    EXPECT_DOUBLE_EQ(std::stod(eval("nimbo_native.getDevicePixelRatio()")),
                     ScreenMetrics::getDevicePixelRatio());
    // Style values go to the metrics and come back (widths as absolute values).
    EXPECT_EQ(eval("nimbo_native.setCanvasStyleLeft(12); nimbo_native.setCanvasStyleTop(-3);"
                   "nimbo_native.setCanvasStyleWidth(-320); nimbo_native.setCanvasStyleHeight(480);"
                   "[nimbo_native.getCanvasStyleLeft(), nimbo_native.getCanvasStyleTop(),"
                   " nimbo_native.getCanvasStyleWidth(), nimbo_native.getCanvasStyleHeight()].join()"),
              "12,-3,320,480");
    eval("nimbo_native.nrSetCanvasScaleFactor(3, 0.5, 0.25); nimbo_native.setCanvasStyleTransform(2, 0, 0, "
         "2, 5, 6)");
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasScaleFactor(), 3);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasScaleY(), 0.25f);
    EXPECT_TRUE(ScreenMetrics::hasTransform());
    // An element's bounding box is the view.
    EXPECT_EQ(eval("var r = document.body.getBoundingClientRect(); [r.width, r.height].join()"), w + "," + h);
}

TEST_F(GraphicsWiring, NimboNativeScreenCanvasDrawsOnTheScreen) {
    startPage("<html><body></body></html>");
    NativeContext* ctx = context();
    auto* first = nativeOf<HTMLCanvasElement>("var first = nimbo_native.createCanvas(true); first");
    auto* second = nativeOf<HTMLCanvasElement>("var second = nimbo_native.createCanvas(true); second");
    auto* offscreen = nativeOf<HTMLCanvasElement>("var off = nimbo_native.createCanvas(false); off");
    ASSERT_TRUE(first && second && offscreen);
    EXPECT_FALSE(first->isScreenCanvas) << "the second screen canvas takes over";
    EXPECT_TRUE(second->isScreenCanvas && second->inDocument);
    EXPECT_FALSE(offscreen->isScreenCanvas || offscreen->inDocument);
    EXPECT_EQ(ctx->screenCanvas.get(), second);
    EXPECT_EQ(eval("[second.width, second.height].join()"), "300,150");

    // The screen canvas's size reaches the metrics; its WebGL context draws
    // into the screen GL context (asked without antialiasing: an antialiased
    // one draws into samples of its own, resolved before they are shown).
    eval("second.width = 200; second.height = 100");
    EXPECT_EQ(ScreenMetrics::getCanvasWidth(), 200);
    EXPECT_EQ(ScreenMetrics::getCanvasHeight(), 100);
    auto* gl = nativeOf<WebGLRenderingContext>("var gl = nimbo_native.getContext(second, 1, 5); gl");
    ASSERT_TRUE(gl);
    EXPECT_EQ(gl->getGLContext(), ctx->glContext.get());
    EXPECT_EQ(gl->canvas()->canvasObject(), second);
    EXPECT_EQ(gl->width(), 200u);
    EXPECT_EQ(eval("nimbo_native.getContext(second, 1, 5) === gl"), "true") << "a canvas keeps its context";
    EXPECT_EQ(eval("nimbo_native.getContext(second, 0, 0)"), "null") << "no 2D context after WebGL";
    EXPECT_EQ(eval("nimbo_native.getContext({}, 1, 7)"), "null");

    // Drawn in the next tick through the script's context.
    AsyncTaskPool::postToMainThread([gl] { clearTo(gl, 0, 1, 0); });
    auto view = NimboNativePlayer_ios::getInstance()->eaglView();
    const auto presented = view->layer()->presentCount();
    frame();
    ASSERT_GT(view->layer()->presentCount(), presented);
    std::vector<std::uint8_t> px;
    int pw = 0, ph = 0;
    ASSERT_TRUE(view->layer()->readPresentedPixels(px, pw, ph));
    const std::uint8_t* centre = &px[(static_cast<size_t>(ph / 2) * pw + pw / 2) * 4];
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[3], 255);
}

TEST_F(GraphicsWiring, NimboNativeToDataUrlEncodesWholePicturesOnly) {
    startPage("<html><body></body></html>");
    const Picture p = decodeDataUrl(eval("var px = new Uint8Array(2 * 3 * 4); for (var i = 0; i < px.length; "
                                         "i += 4) { px[i] = 10; px[i + 3] = 255; }"
                                         "nimbo_native.toDataUrl(px, 2, 3)"));
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 3);
    EXPECT_EQ(p.at(1, 2)[0], 10);
    EXPECT_EQ(p.at(1, 2)[3], 255);
    // A view too short for the size, or no size: the empty text, nothing read.
    for (const char* bad : {"nimbo_native.toDataUrl(new Uint8Array(23), 2, 3)",
                            "nimbo_native.toDataUrl(px, 0, 3)", "nimbo_native.toDataUrl(px, -2, -3)",
                            "nimbo_native.toDataUrl(null, 2, 3)", "nimbo_native.toDataUrl(px, 65536, 65536)"})
        EXPECT_EQ(eval(std::string("'[' + ") + bad + " + ']'"), "[]") << bad;
}

TEST_F(GraphicsWiring, PageCanvasElementsYieldWebGLContexts) {
    startPage("<html><body><canvas id=\"main\"></canvas></body></html>");
    NativeContext* ctx = context();
    ASSERT_FALSE(ctx->screenCanvas);

    // The page's own canvas becomes the screen canvas when it first asks for
    // a context, and its WebGL context (without antialiasing, which draws
    // into samples of its own) takes the screen GL context.
    auto* main = nativeOf<HTMLCanvasElement>("var main = document.getElementById('main'); main");
    ASSERT_TRUE(main);
    auto* gl = nativeOf<WebGLRenderingContext>("var gl = main.getContext('webgl', {antialias: false}); gl");
    ASSERT_TRUE(gl);
    EXPECT_EQ(ctx->screenCanvas.get(), main);
    EXPECT_TRUE(main->isScreenCanvas);
    EXPECT_EQ(gl->getGLContext(), ctx->glContext.get());
    EXPECT_EQ(main->context, static_cast<ScriptObject*>(gl));

    // A canvas made by script and added to the page while a screen canvas
    // exists stays off the screen; its context renders into a child context.
    auto* off = nativeOf<HTMLCanvasElement>("var off = document.createElement('canvas'); "
                                            "document.body.appendChild(off); off.width = 64; off.height = 32;"
                                            "off");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->isScreenCanvas);
    EXPECT_TRUE(off->inDocument);
    EXPECT_EQ(ScreenMetrics::getCanvasWidth(), 300) << "only the screen canvas (300 wide) sizes the metrics";

    // Without a context: a transparent picture of the canvas's size.
    Picture blank = decodeDataUrl(eval("off.toDataURL()"));
    ASSERT_EQ(blank.width, 64);
    ASSERT_EQ(blank.height, 32);
    EXPECT_EQ(blank.at(10, 10)[3], 0);

    auto* g2 = nativeOf<WebGLRenderingContext>("var g2 = off.getContext('webgl'); g2");
    ASSERT_TRUE(g2);
    inEngine([g2] { clearTo(g2, 1, 0, 0); });
    ASSERT_TRUE(g2->getGLContext());
    EXPECT_EQ(g2->getGLContext()->getParent(), ctx->glContext.get());
    EXPECT_EQ(g2->width(), 64u);
    const std::string jpeg = eval("off.toDataURL('image/jpeg')");
    EXPECT_EQ(jpeg.compare(0, 23, "data:image/jpeg;base64,"), 0) << jpeg.substr(0, 30);
    Picture red = decodeDataUrl(jpeg);
    ASSERT_EQ(red.width, 64);
    ASSERT_EQ(red.height, 32);
    EXPECT_GE(red.at(5, 5)[0], 250);
    EXPECT_LE(red.at(5, 5)[1], 4);
    EXPECT_EQ(red.at(63, 31)[3], 255);

    // Resizing the canvas resizes its context.
    eval("off.width = 40");
    EXPECT_EQ(g2->width(), 40u);
    EXPECT_EQ(g2->height(), 32u);
    EXPECT_EQ(decodeDataUrl(eval("off.toDataURL()")).width, 40);
}
