// Fixed cost of one frame with no script work: the player's update of a
// started game (GL scope, screen clear, context tick, present), against a
// bare clear-and-present of the same drawable as the baseline.
#include "engine/host/NimboNativeIOS.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/EAGL.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"

#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

#include <filesystem>

using namespace nimbo;

namespace {

// Sets up a headless player with a started game and times three amounts of work: a clear and
// present on a separate context and layer, the player's whole update, and the context's tick
// alone. Each benchmark builds its own Engine, which fixes the backend, home directory and manual
// refresh before it creates the host, then attaches the view, starts the game and runs layout. The
// loops reach the player through its singleton, so the Engine must outlive them; its destructor
// destroys the host.
struct Engine {
    std::unique_ptr<NimboNativeIOS> host;
    std::shared_ptr<platform::UIViewController> controller;
    Engine() {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        platform::Sandbox::setHome(std::filesystem::temp_directory_path() / "nimbo-bench-spine");
        platform::DisplayLink::setManualRefresh(true);
        host = std::make_unique<NimboNativeIOS>();
        controller = std::make_shared<platform::UIViewController>();
        controller->view()->addSubview(host->createEAGLView());
        host->initWithViewController(controller);
        host->startGame("http://127.0.0.1/index.html");
        platform::UIView::runPendingLayout();
    }
    ~Engine() { host->destroy(); }
};

void BM_BarePresent(benchmark::State& state) {
    Engine engine; // same display and drawable size
    auto ctx = platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2);
    // Kept so that the context current after the Engine's set-up can be put back at the end.
    auto previous = platform::EAGLContext::currentContext();
    platform::EAGLContext::setCurrentContext(ctx);
    platform::EAGLLayer layer;
    auto* view = NimboNativePlayer_ios::getInstance()->eaglView().get();
    layer.setBounds(view->bounds().size.width, view->bounds().size.height);
    layer.setContentsScale(view->contentScaleFactor());
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // The layer supplies the storage and its size, so bounds and scale have to be set before this
    // call.
    ctx->renderbufferStorage(GL_RENDERBUFFER, &layer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        ctx->presentRenderbuffer(GL_RENDERBUFFER);
    }
    // Done before the locals are destroyed: engine was declared first, so it goes last and shuts
    // the host down with its earlier context current again.
    platform::EAGLContext::setCurrentContext(previous);
}
BENCHMARK(BM_BarePresent)->Unit(benchmark::kMicrosecond);

void BM_EmptyTick(benchmark::State& state) {
    Engine engine;
    auto* player = NimboNativePlayer_ios::getInstance().get();
    for (auto _ : state)
        player->update();
    state.counters["frames"] = static_cast<double>(player->getContext()->frameCount);
}
BENCHMARK(BM_EmptyTick)->Unit(benchmark::kMicrosecond);

// The context's own per-frame work, without the screen clear and present.
void BM_ContextTickOnly(benchmark::State& state) {
    Engine engine;
    auto* ctx = NimboNativePlayer_ios::getInstance()->getContext();
    for (auto _ : state)
        benchmark::DoNotOptimize(ctx->tick(0.016f));
}
BENCHMARK(BM_ContextTickOnly)->Unit(benchmark::kMicrosecond);

} // namespace
