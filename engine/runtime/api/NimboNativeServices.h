#pragma once
// The services behind the functions of nimbo_native that belong to other
// subsystems (device and platform, frame-rate board, resource requests,
// canvas and screen, display list, timers, sensors, storage, packages, the
// player). Each subsystem fills in its members when it starts; a member that
// is empty means the service is missing, and the function then answers the
// way it answers when its service has nothing (undefined, null, false, -1, 0
// or the empty text), logged where a caller would otherwise wait for an
// answer that never comes. Process-wide, main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbo {

class ScriptObject;

// One script resource request, its arguments converted.
struct ScriptRequest {
    enum Kind { Load, LoadSync, Http };
    Kind kind = Load;
    std::string url;
    std::string method;  // method text as given ("get", "POST", ...)
    std::string headers; // JSON object text of header names and values
    std::string body;    // body bytes (see hasBody)
    bool hasBody = false;
    bool binary = false;
    ScriptObject* callback = nullptr; // borrowed for the call; retain to keep
    std::uint32_t timeoutMs = 0;
};

struct NimboNativeServices {
    // Device and platform.
    std::function<std::string()> systemInfo;
    std::function<void(const std::string& message)> alert;
    std::function<void(bool on)> keepScreenOn;
    std::function<void(ScriptObject* callback)> batteryInfo;
    std::function<bool(const std::string& text)> setClipboard;
    std::function<std::string()> getClipboard;
    std::function<void(float value)> setScreenBrightness;
    std::function<float()> getScreenBrightness;

    // Frame-rate board log line (type 0 normal, 1 warning, 2 error).
    std::function<void(const std::string& text, int type)> fpsLog;

    // Resource requests: the task id, or -1 (answered locally / refused).
    std::function<double(const ScriptRequest& request)> request;
    std::function<void(int id)> abortRequest;
    std::function<void(const std::string& url, ScriptObject* callback, int mode, bool async)> readResource;

    // Canvas, screen and text.
    std::function<double(int which)> screenMetric; // see NimboNative::Metric
    std::function<void(int which, double value)> setScreenMetric;
    std::function<void(const float m[6])> setCanvasStyleTransform;
    // One declaration of the screen canvas's style, as the page wrote it.
    std::function<void(const std::string& name, const std::string& text)> setCanvasStyleText;
    std::function<void(float factor, float sx, float sy)> setCanvasScaleFactor;
    // The canvases the page shows (and the other elements' backgrounds),
    // bottom first, each at its box (points
    // from the view's top-left) with its own background colour
    // (0xRRGGBBAA), over the page's background colour; those under an
    // element faded by opacity are in its group (an index in the groups,
    // -1: none), faded as one picture with it.
    struct PageLayer {
        ScriptObject* canvas = nullptr; // borrowed for the call; null: a background alone
        float left = 0, top = 0, width = 0, height = 0;
        std::uint32_t background = 0;
        int group = -1;
    };
    // A faded element: the group it is in (-1: none, an earlier index
    // otherwise) and its opacity (0 to 1).
    struct PageGroup {
        int parent = -1;
        float opacity = 1;
        bool operator==(const PageGroup&) const = default;
    };
    std::function<void(std::uint32_t background, const std::vector<PageLayer>& layers,
                       const std::vector<PageGroup>& groups)>
        setPageLayers;
    // A new canvas element with one reference owned by the caller.
    std::function<ScriptObject*(bool isScreen)> createCanvas;
    // The context (one reference owned by the caller), or null.
    std::function<ScriptObject*(ScriptObject* canvas, int kind, int option)> getContext;
    std::function<std::string(const void* rgba, std::size_t byteLength, int width, int height)> toDataUrl;
    std::function<void(const std::string& name, const std::string& dataUrl)> saveToFile;
    std::function<std::string(const std::string& path)> loadFont;
    // The same for a font file's bytes (a page's FontFace): a name of ""
    // when they are no font.
    std::function<std::string(const std::uint8_t* bytes, std::size_t length)> loadFontData;
    std::function<double(const std::string& fontPath, const std::string& text, float size, bool bold,
                         bool italic)>
        textHeight;

    // Display list. Functions 63..80 of the table, by name; arguments converted
    // as numbers, texts and byte views by the binding. An empty member leaves
    // the display list "missing".
    struct DisplayList {
        std::function<void()> init;
        std::function<void(int mode)> setRenderMode;
        std::function<void(float width, float height)> resize;
        std::function<void(const void* bytes, std::size_t length)> update;
        std::function<void(float dt)> tickCallbacks;
        std::function<void()> render;
        std::function<void(int id, bool flag, float a, float b, float c, float d, float e)>
            renderDisplayObject;
        std::function<void(int id, bool flag, float x, float y)> renderDisplayObject2;
        std::function<void(int id, const std::string& text)> sendTextFieldData;
        std::function<std::string(int id, float x, float y)> localToGlobal;
        std::function<std::string(int id, float x, float y)> globalToLocal;
        std::function<void(int x, int y, int width, int height, void* target, std::size_t length)> getPixels;
        std::function<void(int a, int b, int c)> activeBuffer;
        std::function<void(const std::string& name, const std::string& path)> setCustomFont;
        std::function<float(int which, int id)>
            textMetric; // 0 field width, 1 field height, 2 text width, 3 text height
    } displayList;

    // Script timers: the new id, 0 when none was made.
    std::function<double(ScriptObject* function, int delay, bool repeat)> addTimer;
    std::function<void(int id)> removeTimer;

    // Sensors.
    std::function<void(int type, int intervalKind)> startSensor;
    std::function<void(int type)> stopSensor;

    // Local and session storage (session = true for sessionStorage).
    std::function<std::string()> storageKeyList;
    std::function<std::string()> sessionKeyList;
    std::function<void(bool session, const std::string& key, const std::string& value)> storageSet;
    // Preferred over storageSet when set: false when the write was refused
    // (over the size limit); script then hears false instead of undefined.
    std::function<bool(bool session, const std::string& key, const std::string& value)> storageTrySet;
    std::function<std::optional<std::string>(bool session, const std::string& key)> storageGet;
    std::function<void(bool session, const std::string& key)> storageRemove;
    std::function<void(bool session)> storageClear;

    // Zip packages: true when the package was opened and added.
    std::function<bool(const std::string& path)> addPackage;

    // The player: seconds per tick.
    std::function<void(double seconds)> setAnimationInterval;

    static NimboNativeServices& instance();
};

} // namespace nimbo
