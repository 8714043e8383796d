#pragma once
// The engine object of the game script, `nimbo_native`: 86 native functions
// defined from one binding table, each converting its script arguments,
// calling one static operation of the facade NimboNative and converting the
// result back. The facade holds no state: it works on the current runtime
// context and on the process-wide services (options, logger, external
// interface and the services of NimboNativeServices). Main thread only.
#include "engine/runtime/base/Version.h"

#include "engine/runtime/script/JSForward.h"

#include <cstddef>
#include <optional>
#include <string>

namespace nimbo {

class NativeContext;
class ScriptObject;
struct ScriptFunctionEntry;

// Makes the plain object nimbo_native with its 86 functions and sets it as
// the property "nimbo_native" of `target` (the global object).
void installNimboNative(JSContextRef ctx, JSObjectRef target);

class NimboNative {
public:
    static constexpr const char* kVersion = kRuntimeVersion;
    static constexpr const char* kBuildNumber = kRuntimeBuild;

    // The binding table, in its fixed order.
    static const ScriptFunctionEntry* bindingTable();
    static std::size_t bindingCount();

    // System and version information.
    static const std::string& getUserAgent();
    static std::string getPlatform();
    static std::string getVersion() { return kVersion; }

    // Logging and console.
    static void log(int level, const std::string& text);
    static void enableConsole(bool on);

    // Reload: a missing url (nullopt) keeps the current entry.
    static void reload(const std::optional<std::string>& url);

    // Scripts and archives.
    static bool loadArchive(const std::string& path);
    static void require(const std::string& url);
    static void gc();
    static bool capability(const std::string& name) { return name == "Promise"; }
    // btoa (encode) and atob; see the algorithms of the script functions.
    static std::string btoaAtob(const std::string& text, bool encode);
    // For the script's URL class: the parts of `input` resolved against
    // `base` (empty: none) by the one address parser every request of the
    // engine goes through, as a JSON object text (scheme with its ":", username, password, host or null,
    // port, path as segments or an opaque text, query and fragment or null);
    // none when the address is refused.
    static std::optional<std::string> parseUrl(const std::string& input, const std::string& base);

    // Options, frame rate, clock.
    static std::optional<std::string> getOption(const std::string& key);
    static void setFrameRate(int fps);
    static double performanceNow();

    // Device functions that are fixed on this platform.
    static void onNetworkStatusChange();
    static std::string getNetworkType();
    static void vibrate();

    // The external interface's entry.
    static void sendInfoToPlugin(const std::string& json);

    // Operations for the script engine's set-up.
    static bool isNativeRender();
    static bool isNativeGLBatch();

    // Screen and canvas-style metrics behind the canvas functions.
    enum Metric : int {
        WINDOW_INNER_WIDTH = 0,
        WINDOW_INNER_HEIGHT,
        CANVAS_STYLE_LEFT,
        CANVAS_STYLE_TOP,
        CANVAS_STYLE_WIDTH,
        CANVAS_STYLE_HEIGHT,
        DEVICE_PIXEL_RATIO,
        CANVAS_BOX_LEFT,
        CANVAS_BOX_TOP,
    };
};

} // namespace nimbo
