#pragma once
// What the native context calls on its members whose classes live above the
// runtime (graphics, display list, browser services) or arrive later. The
// host layer fills ContextFactory with creators of the real classes; a slot
// left empty gets a member that takes every call and does nothing, so the
// context always has the same members in the same order.
#include "engine/runtime/core/RuntimeSystem.h"

#include <functional>
#include <memory>
#include <string>

namespace nimbo {

class NativeContext;
class ScriptObject;

// The screen GL context: current for the engine, presented by the player,
// with the two facts the present rule relies on (drawn flag, owning canvas
// context).
class RuntimeGLContext {
public:
    virtual ~RuntimeGLContext() = default;
    virtual void makeCurrent() = 0;
    virtual bool present() = 0;
    // Binds the recorded framebuffer again and re-applies viewport and scissor.
    virtual void rebind() = 0;
    virtual bool isDrawn() const = 0;
    virtual void setDrawn(bool drawn) = 0;
    virtual bool hasOwningContext() const = 0;
    virtual void presentDrawingBuffer() = 0;
};

class RuntimeTimers : public EmptyRuntimeSystem {
public:
    virtual void tick(float /*dt*/) {}
};

class RuntimeTouch : public EmptyRuntimeSystem {
public:
    // Per-frame step (the touch budget refresh).
    virtual void frameStep() {}
    virtual void cancelAllTouches() {}
};

class RuntimeTextInput {
public:
    virtual ~RuntimeTextInput() = default;
    virtual void create() {}
    virtual void hide() {}
    // Its script object, once it has one.
    virtual ScriptObject* scriptObject() { return nullptr; }
};

class RuntimeDomParser {
public:
    virtual ~RuntimeDomParser() = default;
    virtual void destroyDocument() {}
    virtual ScriptObject* scriptObject() { return nullptr; }
};

class RuntimeNetwork {
public:
    virtual ~RuntimeNetwork() = default;
    virtual void start() {}
    virtual void pauseAll() {}
    virtual void resumeAll() {}
    virtual void stop() {}
};

class RuntimeImageCache {
public:
    virtual ~RuntimeImageCache() = default;
    virtual void setLowMemory(bool /*low*/) {}
};

class RuntimeSplash {
public:
    virtual ~RuntimeSplash() = default;
    virtual void draw(RuntimeGLContext* /*screen*/, float /*dt*/) {}
    // Whether its next draw puts anything over the game's picture.
    virtual bool drawsOver() const { return false; }
    virtual void onGameRunning() {}
    virtual void onPause() {}
    virtual void onResume() {}
};

// Creators and hooks, process-wide, filled by the host before the first
// context is made (main thread).
struct ContextFactory {
    template <class T> using Creator = std::function<std::unique_ptr<T>(NativeContext&)>;
    using Hook = std::function<void(NativeContext&)>;

    Creator<RuntimeGLContext> screenGLContext; // null result: no GL (logged)
    Creator<RuntimeTimers> timers;
    Creator<RuntimeSystem> imageSystem;
    Creator<RuntimeSystem> mediaSystem;
    Creator<RuntimeTouch> touchSystem;
    Creator<RuntimeTextInput> textInput;
    Creator<RuntimeDomParser> domParser;
    Creator<RuntimeNetwork> network;
    Creator<RuntimeImageCache> imageCache;
    Creator<RuntimeSplash> splash;
    Creator<RuntimeSystem> sensors;

    Hook resetScreenMetrics;    // start of every context
    Hook resetDrawCallCounters; // NativeContext::init
    Hook createScriptRoots;     // mini-game modes: file-system roots
    Hook fpsBoardUpdate;        // per tick
    Hook tickInput;             // start of every tick: game pads
    Hook displayListDestroy;    // stop, when native rendering was on
    Hook fontCacheClear;        // stop
    Hook stopServices;          // stop: alerts, indexedDB, storage
    Hook tickServices;          // end of every tick: storage write-back
    Hook pauseServices;         // pause: storage write-back
    Hook launch;                // start by runtime mode
    std::function<void(NativeContext&, const std::string& libraryPath)> configure;
    std::function<void(NativeContext&, const std::string& workDirectory)> setWorkDirectory;
    // Composes the screen canvas into the screen context; false when the
    // canvas has no rendering context (nothing is composed or presented).
    std::function<bool(NativeContext&, ScriptObject* canvas)> composeScreenCanvas;
    // A GL context sharing the screen context, wrapped for 2D canvases.
    std::function<ScriptObject*(NativeContext&)> makeShared2dContext;
    // Host events: state "starting"/"running", load error text.
    std::function<void(const std::string& state)> reportState;
    std::function<void(const std::string& error)> reportLoadError;

    static ContextFactory& instance();
};

} // namespace nimbo
