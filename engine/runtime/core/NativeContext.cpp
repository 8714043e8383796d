/*
 * Builds a game's systems through the creators in ContextFactory, drives them frame by frame and
 * lets them go in a chosen order. The iOS init makes the script engine and text input before it
 * calls the base init, which starts both. A tick runs input, queued tasks, script callbacks,
 * timers and composition in that order, and its result says whether the frame is worth presenting.
 * The running and reloadRequested flags decide whether script may run, in the tick and between
 * frames alike. beginFrame has to lower the drawn flag before the tick reads it.
 */
#include "engine/runtime/core/NativeContext.h"

#include <utility>

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Sandbox.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace nimbo {

namespace {

// The latest context constructed, until that one is destroyed.
NativeContext* gCurrent = nullptr;

// The factory's member, or one that does nothing when the slot is empty.
template <class T, class Default = T>
std::unique_ptr<T> makeMember(const ContextFactory::Creator<T>& creator, NativeContext& ctx) {
    // A creator may be set and still return null, so the second test covers both cases and callers
    // can use the result untested. Default names another class where T is abstract, as
    // RuntimeSystem is, and could not be made itself.
    std::unique_ptr<T> member;
    if (creator)
        member = creator(ctx);
    if (!member)
        member = std::make_unique<Default>();
    return member;
}

// Hooks are optional, and calling an empty std::function throws.
void runHook(const ContextFactory::Hook& hook, NativeContext& ctx) {
    if (hook)
        hook(ctx);
}

} // namespace

NativeContext::NativeContext() {
    if (gCurrent)
        Logger::log(LOG_WARNING, "NativeContext: a new context replaces the current one");
    gCurrent = this;
}

NativeContext::~NativeContext() {
    // By declaration order this would go only after the page layers, the canvases, the script
    // engine and the splash. Here it goes first, while current() still answers with this context.
    glContext.reset();
    // A newer context may hold the slot by now, and it must stay current.
    if (gCurrent == this)
        gCurrent = nullptr;
    // The remaining members go in reverse declaration order.
}

NativeContext* NativeContext::current() {
    return gCurrent;
}

void NativeContext::configure(const std::string& path) {
    // Stored before the hook runs, so the hook can read it from the context as well.
    libraryPath = path;
    auto& factory = ContextFactory::instance();
    if (factory.configure)
        factory.configure(*this, path);
}

void NativeContext::launch() {
    runHook(ContextFactory::instance().launch, *this);
}

void NativeContext::init() {
    auto& factory = ContextFactory::instance();
    runHook(factory.resetScreenMetrics, *this);

    // Any other mode leaves the state at STATE_NONE, which tick treats as a game that runs from
    // its first frame.
    const int mode = RuntimeOptions::getInt("runtime.mode", 0);
    if (mode == 1 || mode == 2) {
        runtimeMode = mode;
        setState(STATE_STARTING);
        runHook(factory.createScriptRoots, *this);
    }

    // These members all exist before the first init below, so an init can reach the others through
    // the context. A creator, in contrast, finds the members made after it still null.
    asyncTaskSystem = std::make_unique<AsyncTaskSystem>(this);
    timers = makeMember(factory.timers, *this);
    imageSystem = makeMember<RuntimeSystem, EmptyRuntimeSystem>(factory.imageSystem, *this);
    mediaSystem = makeMember<RuntimeSystem, EmptyRuntimeSystem>(factory.mediaSystem, *this);
    touchSystem = makeMember(factory.touchSystem, *this);
    domParser = makeMember(factory.domParser, *this);
    network = makeMember(factory.network, *this);

    // A failed pool is logged and start-up goes on.
    if (!asyncTaskSystem->init())
        Logger::log(LOG_ERROR, "NativeContext: AsyncTaskSystem init failed");
    timers->init();
    imageSystem->init();
    mediaSystem->init();
    touchSystem->init();
    // Made by the derived init before this call; null in a plain context.
    if (textInput)
        textInput->create();
    network->start();

    imageCache = makeMember(factory.imageCache, *this);

    // Raised before the script engine starts, since runBetweenFrames refuses work while it is
    // down.
    running = true;
    runHook(factory.resetDrawCallCounters, *this);

    // The setup hands over the script objects of the text input and the DOM parser, so both must
    // exist by now. If init fails, nimboNative stays empty and callOnTick runs no script.
    if (scriptEngine) {
        ScriptEngineSetup setup;
        setup.runtimeMode = runtimeMode;
        setup.debugMode = debugMode;
        setup.textInput = textInput ? textInput->scriptObject() : nullptr;
        setup.domParser = domParser ? domParser->scriptObject() : nullptr;
        if (scriptEngine->init(setup)) {
            nimboNative = scriptEngine->nimboNative();
            nativeRender = scriptEngine->nativeRender();
        } else {
            Logger::log(LOG_ERROR, "NativeContext: script engine init failed");
        }
    }

    performance.start();
    splash = makeMember(factory.splash, *this);
}

void NativeContext::pause() {
    // Lowered first, so work offered between frames is refused while the members are still being
    // paused.
    running = false;
    if (timers)
        timers->pause();
    if (network)
        network->pauseAll();
    if (mediaSystem)
        mediaSystem->pause();
    if (scriptEngine)
        scriptEngine->onPause();
    if (splash)
        splash->onPause();
    // Comes after the script's onPause, so what the script stored there is in place when storage
    // is written back.
    runHook(ContextFactory::instance().pauseServices, *this);
}

void NativeContext::resume() {
    running = true;
    if (network)
        network->resumeAll();
    if (mediaSystem)
        mediaSystem->resume();
    if (scriptEngine)
        scriptEngine->onResume();
    if (splash)
        splash->onResume();
    // Paused first and resumed last: timers start again only when the script engine has been told
    // of the resume.
    if (timers)
        timers->resume();
    // No long delta after a pause.
    updateCounter.reset();
    presentCounter.reset();
}

// The engine's destroy runs while scriptEngine still points to it and the timers still exist, so
// its teardown can reach both through the context. Only then are they released.
void NativeContext::destroyScripting() {
    splash.reset();
    if (scriptEngine)
        scriptEngine->destroy();
    scriptEngine.reset();
    timers.reset();
}

// Script ends first, so none of it runs against the systems released after it. glContext is left
// for the destructor: the display list, font cache and shared 2D context are let go while it still
// exists.
void NativeContext::stop(bool clearOptions) {
    auto& factory = ContextFactory::instance();
    state = STATE_STOPPED;
    running = false;
    destroyScripting();
    if (network)
        network->stop();
    network.reset();
    if (domParser)
        domParser->destroyDocument();
    domParser.reset();
    touchSystem.reset();
    mediaSystem.reset();
    textInput.reset();
    asyncTaskSystem.reset();
    if (nativeRender)
        runHook(factory.displayListDestroy, *this);
    imageCache.reset();
    runHook(factory.fontCacheClear, *this);
    shared2dContext.reset();
    Logger::closeLogFile();
    runHook(factory.stopServices, *this);
    imageSystem.reset();
    // Options stay unless the caller asks, because requestReload keeps the new address in one of
    // them.
    if (clearOptions)
        RuntimeOptions::clear();
}

void NativeContext::beginFrame() {
    if (!running || !glContext)
        return;
    glContext->rebind();
    // Without this, a picture drawn in an earlier frame would count as drawn in this one.
    glContext->setDrawn(false);
}

// The steps before the first test run in a paused game too. The early exits return true, so they
// do not hold back a present.
bool NativeContext::tick(float delta) {
    ++frameCount;
    if (touchSystem)
        touchSystem->frameStep();
    runHook(ContextFactory::instance().tickInput, *this);
    runHook(ContextFactory::instance().fpsBoardUpdate, *this);
    if (scriptEngine)
        scriptEngine->tickPendingReject(true);

    // A waiting reload ends the tick before any task, callback or timer of the old page runs. A
    // paused game passes this test, runs its queued tasks and leaves at the next one.
    if (running && reloadRequested)
        return true;

    if (asyncTaskSystem)
        asyncTaskSystem->update(delta);
    // A task may have paused or stopped the game.
    if (!running)
        return true;

    // Frame callbacks, media and timers all come before composition, so what they change is in
    // this frame's picture.
    callOnTick();
    if (mediaSystem)
        mediaSystem->update(delta);
    if (timers)
        timers->tick(delta);
    drawScreenCanvas();
    // Asked before the draw, since the answer is about the splash's next draw.
    const bool splashDraws = splash && splash->drawsOver();
    if (splash)
        splash->draw(glContext.get(), delta);
    runHook(ContextFactory::instance().tickServices, *this);

    const bool drawn = glContext && glContext->isDrawn();
    // Reported once per start-up, as the state leaves STATE_STARTING here.
    if (state == STATE_STARTING && drawn) {
        setState(STATE_RUNNING);
        if (splash)
            splash->onGameRunning();
    }
    // A page that has no context on the screen yet and has drawn nothing
    // (still loading, or one that never draws) shows the screen's clear:
    // once shown, presenting it every tick shows the same picture again at
    // the cost of a whole frame. Any other tick leaves the drawing buffer
    // holding something else, or nothing known.
    const bool onlyClear =
        glContext && state == STATE_STARTING && !glContext->hasOwningContext() && !drawn && !splashDraws;
    // Taken and lowered at once, so the early return below leaves it false. Two clear-only ticks
    // in a row: the first finds it false, raises it and returns true; the second finds it raised
    // and returns false. When the splash then draws over the screen, onlyClear is false, the flag
    // stays down and the tick returns true.
    const bool clearShown = std::exchange(showsOnlyClear, false);
    // A running game whose canvas drew nothing this tick keeps the picture it
    // showed last: presenting would show the cleared drawing buffer instead.
    // A game run from a bare script (no page, so no start-up to show) runs
    // from its first tick.
    if (glContext && glContext->hasOwningContext() && (state == STATE_RUNNING || state == STATE_NONE))
        return drawn;
    showsOnlyClear = onlyClear;
    return !(onlyClear && clearShown);
}

bool NativeContext::runBetweenFrames(const std::function<void()>& work) {
    if (!running || reloadRequested)
        return false;
    work();
    return true;
}

void NativeContext::setState(int newState, const std::string& text) {
    // Stored before the host is told, so a handler that reads the context sees the new state. The
    // text is used for STATE_ERROR only, and states without a case change silently.
    state = newState;
    auto& factory = ContextFactory::instance();
    switch (newState) {
    case STATE_ERROR:
        if (factory.reportLoadError)
            factory.reportLoadError(text);
        else
            Logger::log(LOG_ERROR, "NativeContext: load error %s", text.c_str());
        break;
    case STATE_STARTING:
    case STATE_RUNNING: {
        const char* name = newState == STATE_STARTING ? "starting" : "running";
        if (factory.reportState)
            factory.reportState(name);
        else
            Logger::log(LOG_INFO, "NativeContext: state %s", name);
        break;
    }
    default:
        break;
    }
}

void NativeContext::requestReload(const std::string& url) {
    // Only notes the request: from here the running tick and runBetweenFrames hold script back. An
    // empty url leaves the Entry option as it was.
    reloadRequested = true;
    if (!url.empty())
        RuntimeOptions::set("Entry", url);
}

bool NativeContext::callOnTick() {
    if (!nimboNative || !scriptEngine)
        return true;
    // One time for the whole frame: all its callbacks and onTick get the same value, as
    // animation-frame callbacks do in browsers.
    const double now = performance.now();
    // Each animation-frame callback runs as a callback of its own, as in
    // browsers: its microtasks run before the next one starts, and what
    // waits for the end of the running task (a transaction that stops
    // taking requests) happens in between, as after the frame's last step.
    while (scriptEngine->onFrameCallback(now))
        AsyncTaskPool::runPostedAhead();
    const bool ran = scriptEngine->onTick(now);
    AsyncTaskPool::runPostedAhead();
    return ran;
}

void NativeContext::dispatchTouch(int type, int count, const std::int64_t* keys, const float* xs,
                                  const float* ys) {
    if (scriptEngine)
        scriptEngine->onTouch(type, count, keys, xs, ys);
}

void NativeContext::dispatchKey(const PageKey& key) {
    if (scriptEngine)
        scriptEngine->onKey(key);
}

int NativeContext::dispatchPointer(const PagePointer& event) {
    return scriptEngine ? scriptEngine->onPointer(event) : -1;
}

void NativeContext::enableConsole(bool on) {
    if (scriptEngine)
        scriptEngine->enableConsole(on);
}

ScriptObject* NativeContext::getShared2dContext() {
    // Made on first request and kept until stop. If the factory gave null, the next call asks
    // again.
    if (!shared2dContext) {
        auto& factory = ContextFactory::instance();
        if (factory.makeShared2dContext)
            shared2dContext.adopt(factory.makeShared2dContext(*this));
    }
    return shared2dContext.get();
}

void NativeContext::drawScreenCanvas() {
    // A page with no canvas may still show its background.
    auto& factory = ContextFactory::instance();
    // The hook runs even without a canvas. False with a canvas ends here and presents nothing;
    // false without one is ignored, so the background still reaches the screen.
    if (factory.composeScreenCanvas && !factory.composeScreenCanvas(*this, screenCanvas.get()) &&
        screenCanvas)
        return;
    if (glContext)
        glContext->presentDrawingBuffer();
}

// ---- iOSNativeContext ----

iOSNativeContext::iOSNativeContext() {
    // Made in the constructor, so the creators and the script engine find it during init. Without
    // it the game still runs, which is why users of glContext test it.
    auto& factory = ContextFactory::instance();
    if (factory.screenGLContext)
        glContext = factory.screenGLContext(*this);
    if (!glContext)
        Logger::log(LOG_ERROR, "NativeContext: no screen GL context, the game cannot be drawn");
}

iOSNativeContext::~iOSNativeContext() {
    // stop does not touch these two, so they go here, before the base destructor releases its
    // members. The player is only borrowed.
    sensors.reset();
    jsQueue.reset();
    player = nullptr;
}

void iOSNativeContext::checkDebugMode() {
    std::error_code ec;
    const auto marker = platform::Sandbox::documents() / "nimbo_internal";
    // The error code overload returns false for a missing path instead of throwing. A plain file
    // of that name does not switch debug mode on.
    if (!std::filesystem::is_directory(marker, ec))
        return;
    debugMode = true;
    Logger::setMinLevel(LOG_DEBUG);
    auto& factory = ContextFactory::instance();
    if (factory.setWorkDirectory)
        factory.setWorkDirectory(*this, (platform::Sandbox::documents() / "games").string());
    Logger::log(LOG_WARNING, "debug mode : true");
}

void iOSNativeContext::init() {
    // Comes first because the base init copies debugMode into the script engine's setup.
    checkDebugMode();
    scriptEngine = std::make_unique<ScriptEngine>(this);
    jsQueue = std::make_unique<platform::DispatchQueue>("com.nimbo.jsthread");
    auto& factory = ContextFactory::instance();
    textInput = makeMember(factory.textInput, *this);
    NativeContext::init();
    sensors = makeMember<RuntimeSystem, EmptyRuntimeSystem>(factory.sensors, *this);
}

bool iOSNativeContext::runBetweenFrames(const std::function<void()>& work) {
    // The player's route bypasses the base class's test, so the flags are checked here for both
    // routes.
    if (!running || reloadRequested)
        return false;
    return player ? player->runBetweenFrames(work) : NativeContext::runBetweenFrames(work);
}

void iOSNativeContext::applyOrientation() {
    if (!player)
        return;
    double w = 0, h = 0;
    player->mainScreenSize(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Both branches divide by a side, so an unknown size must stop here.
    if (fw <= 0 || fh <= 0)
        return;
    // A rectangle of the other orientation's aspect, centred.
    if (fw >= fh) {
        // On an 800 by 400 screen the width is 400 * 400 / 800 = 200, giving a 200 by 400 upright
        // frame at x = 300. A square screen is filled entirely.
        const float width = fh * fh / fw;
        player->setViewControllerFrame((fw - width) / 2, 0, width, fh);
    } else {
        // The same turned round: 400 by 800 gives a frame 400 wide and 200 high at y = 300.
        const float height = fw * fw / fh;
        player->setViewControllerFrame(0, (fh - height) / 2, fw, height);
    }
}

} // namespace nimbo
