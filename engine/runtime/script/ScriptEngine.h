#pragma once
// The JavaScriptCore context of one running game. The native context creates
// it, initialises it once the engine's systems exist, ticks it and destroys it
// on stop or reload. Main thread only.
//
// What the owner has to do:
//   * before init: register the class installers that exist (registerInstaller)
//     and, when there is one, the installer of the nimbo_native function table
//     (setNimboNativeInstaller); services the engine reports to are hooks in
//     ScriptServices (frame-rate board, host events, on-screen console, ...).
//   * init(setup) and, after it, take nimboNative() into the context's own
//     ScriptRef and nativeRender() into its flag if it keeps them.
//   * every tick: tickPendingReject(true), then onFrameCallback(ms) until it
//     gives false (optional) and onTick(ms) for the present rule
//     (onTick gives false when there is no nimbo_native; a context that wants
//     "present" in that case checks nimboNative() first).
//   * after every PRESENTED frame: ScriptObject::advanceFrame() (four-frame pins).
//   * pause/resume/resize: onPause(), onResume(), onResize(w, h).
//   * stop: destroy(), then delete the engine.
#include "engine/runtime/script/JSForward.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptObject.h"
#include "engine/runtime/touch/PointerSystem.h"

namespace nimbo {

class NativeContext;
class ScriptConsole;

// A key of the keyboard as a page hears it: a press (its keydown, and the
// keypress when it types) or a release (keyup).
struct PageKey {
    bool up = false;
    bool repeat = false;
    std::string key, code;
    int keyCode = 0;
    // The keypress's character code (0: the press gives no keypress).
    int charCode = 0;
    int location = 0;
    enum Modifier { Shift = 1, Control = 2, Alt = 4, Meta = 8 };
    int modifiers = 0;
};

// What init needs from its owner.
struct ScriptEngineSetup {
    int runtimeMode = 0;               // 0 web game, 1 mini-game, 2 both
    bool debugMode = false;            // adds nimbo_native.internal = true
    ScriptObject* textInput = nullptr; // wrapper set as nimbo_native.textInput
    ScriptObject* domParser = nullptr; // modes 0 and 2: nimbo_native.DomParser
};

// Installs one family of script classes (or objects) on a target object.
using ScriptInstaller = void (*)(JSContextRef ctx, JSObjectRef target);

// The class families, in the order init installs them on nimbo_native.
enum class ScriptClassSlot : int {
    DomParser = 0, // skipped in mode 1
    Dom,
    Canvas, // Image, CanvasRenderingContext2D
    TextInput,
    FileSystem, // fs
    WebSocket,
    Audio,
    Video,
    IndexedDB,
    WebAudio, // WebAudioGraph
    WebGL,    // WebGL classes, BatchObject, GLBatch
    Display,  // display-list classes
    Gamepads, // gamepads: the pads' reading
    Window,   // windowControl: what a page asks of its window
    Workers,  // DedicatedWorker: a worker's thread
    Count
};

// Services of other subsystems that the engine reports to. Each is optional;
// an empty one is skipped. Set them before init (process-wide, main thread).
struct ScriptServices {
    // A line on the frame-rate board (type 2 = error line).
    std::function<void(const std::string& text, int type)> fpsLog;
    // "@onJSError" to the host with the exception text.
    std::function<void(const std::string& text)> reportJSError;
    // A named host event ("@enableConsole", value "true"/"false").
    std::function<void(const std::string& name, const std::string& value)> hostEvent;
    // A record for the on-screen console. The default posts the notification
    // "NimboJSConsoleEvent" with {"op": "addLog", "value": text}.
    std::function<void(const std::string& text)> consoleAddLog;
    // require(): resolves a URL or path to a local file and the charset
    // recorded for it. The default takes the path as a file path.
    std::function<std::string(const std::string& path, std::string* charset)> resolveScript;
    // require(): the text of a resolved file as UTF-8, none when there is no
    // such file. The default reads a file on disk and converts it with iconv.
    std::function<std::optional<std::string>(const std::string& file, const std::string& charset)> readScript;
    // The call-through switch of the console (a debuggable build).
    std::function<bool()> isDebuggable;

    ScriptServices();
    static ScriptServices& instance();
};

class ScriptEngine {
public:
    explicit ScriptEngine(NativeContext* owner = nullptr);
    virtual ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Creates the context, the console, nimbo_native with its properties and
    // every class constructor registered so far. False when the context could
    // not be made (or init already ran).
    virtual bool init(const ScriptEngineSetup& setup = {});
    // Detaches every wrapper, empties the holders, releases the pins and the
    // context. Safe to call twice.
    virtual void destroy();
    virtual void onTouch(int type, int count, const std::int64_t* ids, const float* xs, const float* ys);
    // nimbo_native.onKey(up, key, code, keyCode, charCode, location,
    // modifiers, repeat).
    virtual void onKey(const PageKey& key);
    // nimbo_native.onPointer(type, x, y, screenX, screenY, movementX,
    // movementY, button, buttons, modifiers, detail, extra), extra the
    // wheel's [deltaX, deltaY, deltaMode] or the move's coalesced numbers:
    // 1 when it answers that the default was prevented, 0 when not, -1 when
    // the script has no such function (nor answer).
    virtual int onPointer(const PagePointer& event);
    // The game pads came, went or changed: nimbo_native.onGamepads().
    void onGamepads();
    // The window changed ("pointer unlocked", "fullscreen on", "fullscreen
    // off"): nimbo_native.onWindowState(what).
    void onWindowState(const std::string& what);
    // Evaluates a script; the completion value as a raw NativeValue, or
    // undefined after an error (which is reported, never thrown).
    virtual NativeValue evaluateScript(const char* source, const char* url, int line = 0);
    virtual void runScript(const char* source, const char* url, int line);
    virtual void onUncaughtPromise(JSValueRef reason);
    virtual void enableConsole(bool on);
    virtual void garbageCollect();
    virtual void printStack();
    // Calls nimbo_native.tickPendingReject() when flag is set, then reports
    // the rejections the engine itself saw unhandled since the last tick.
    virtual void tickPendingReject(bool flag = true);

    // Script callbacks of nimbo_native (a missing one is skipped).
    // onTick: true only when the script's onTick returned a truthy value.
    bool onTick(double ms);
    // Runs the frame's next animation-frame callback as a call of its own
    // (its microtasks run as it returns); false when none was left. The
    // frame's onTick runs those left and ends the frame.
    bool onFrameCallback(double ms);
    void onPause();
    void onResume();
    void onResize(double width, double height);
    // The window's keyboard focus (a desktop's windows) and whether the
    // window is hidden (minimised, the application in the background):
    // nimbo_native.onWindowFocus(focused, quietly) and
    // nimbo_native.onVisibilityChange(hidden, quietly). Quietly: the state
    // a new page starts in, told without events.
    void onWindowFocus(bool focused, bool quietly = false);
    void onVisibilityChange(bool hidden, bool quietly = false);

    void onUncaughtError(JSValueRef exception);
    void require(const std::string& path);

    JSGlobalContextRef context() const { return context_; }
    NativeContext* owner() const { return owner_; }
    ScriptConsole* console() const { return console_.get(); }
    // The holder of nimbo_native (strongly held by the engine until destroy).
    CoreObject* nimboNative() const;
    bool nativeRender() const { return nativeRender_; }
    int runtimeMode() const { return setup_.runtimeMode; }

    // The engine owning a context (private data of its global object).
    static ScriptEngine* fromContext(JSContextRef ctx);
    // An exception no script caught, reported by the engine owning ctx (none: dropped).
    static void reportUncaught(JSContextRef ctx, JSValueRef exception);
    // Console arguments through nimbo_native.encodeArgs; result in its own type.
    static NativeValue encodeArgs(JSContextRef ctx, size_t count, const JSValueRef args[]);

    // Registration of installers; a later registration of a slot replaces the
    // earlier one. nullptr removes it.
    static void registerInstaller(ScriptClassSlot slot, ScriptInstaller installer);
    static void setNimboNativeInstaller(ScriptInstaller installer);

    // Forces a full collection now (tests; finalisation must be observable).
    static void collectGarbageNow(JSContextRef ctx);
    // Tells the collector that a wrapper of `ctx` holds `bytes` of native
    // memory besides its own: the collector counts them as allocated and
    // collects sooner. A script that makes and drops native objects heavy
    // in memory but light in script memory (a canvas a frame) would
    // otherwise pile up hundreds of them between collections.
    static void reportExtraMemory(JSContextRef ctx, std::size_t bytes);

private:
    NativeValue evaluate(const char* source, size_t length, const char* url, int line, bool wantResult);
    void callNimbo(const char* name, std::size_t count, const NativeValue* args);
    // nimbo_native[name](ms) as a boolean; false without it.
    bool callNimboWithNumber(const char* name, double ms);
    void teardown();
    void finishCall();
    static JSValueRef unhandledRejection(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                         JSValueRef*);

    NativeContext* owner_ = nullptr;
    JSGlobalContextRef context_ = nullptr;
    std::unique_ptr<ScriptConsole> console_;
    bool reportingError_ = false;
    int callDepth_ = 0;           // script calls in progress
    bool destroyPending_ = false; // destroy() asked for during a call
    bool nativeRender_ = false;
    ScriptEngineSetup setup_;
    ScriptRef<CoreObject> nimboNative_;
    struct PendingRejections;
    std::unique_ptr<PendingRejections> pending_;
};

} // namespace nimbo
