// The engine's real members behind the native context's interfaces. The
// runtime layer cannot name graphics, display or services classes, so the
// host, which links them all, fills the factory.
#include "engine/display/DisplayEntryPoints.h"
#include "engine/display/DisplayList.h"
#include "engine/display/NodeHandle.h"
#include "engine/graphics/GraphicsScriptClasses.h"
#include "engine/graphics/NimboSplash.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/image/TempImageFiles.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/GameFonts.h"
#include "engine/host/GraphicsServices.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/host/launch/GameLaunch.h"
#include "engine/host/views/ScreenAdapter.h"
#include "engine/host/views/WindowRequests.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/base/DeviceUtil.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/device/DeviceServices.h"
#include "engine/runtime/device/FPSBoard.h"
#include "engine/runtime/device/GamepadReading.h"
#include "engine/runtime/device/Sensors.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/touch/TouchSystem.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/gamefs/FsScript.h"
#include "engine/services/gamefs/GamePath.h"
#include "engine/services/media/MediaSystem.h"
#include "engine/services/media/VideoView.h"
#include "engine/services/network/Network.h"
#include "engine/services/storage/StorageServices.h"
#include "engine/services/textinput/TextInput.h"
#include "engine/services/webaudio/WebAudioClass.h"
#include "engine/services/websocket/WebSocket.h"
#include "engine/services/workers/DedicatedWorker.h"
#include "platform/coremotion/SensorProxySource.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"

#include <cstdlib>
#include <filesystem>

namespace nimbo {

namespace {

// The text input as the GL view asks after it (kind 3 stays up on a touch).
class HostTextInput : public InputBoxImp, public ActiveTextInput {
public:
    using InputBoxImp::InputBoxImp;
    int activeKind() const override { return activeType(); }
};

// The fields go into the player's root view, follow the keyboard through
// the player, and scale game coordinates to view points.
InputBoxHost playerInputBoxHost() {
    InputBoxHost host;
    host.rootView = []() -> std::shared_ptr<platform::UIView> {
        if (!NimboNativePlayer_ios::hasInstance())
            return nullptr;
        auto root = NimboNativePlayer_ios::getInstance()->rtRootView();
        return root ? root->containerView() : nullptr;
    };
    host.offsetForKeyboard = [](float offset, bool visible) {
        if (NimboNativePlayer_ios::hasInstance())
            NimboNativePlayer_ios::getInstance()->offsetForKeyBoard(offset, visible);
    };
    host.scales = [](float& sx, float& sy) {
        const double scale = GLContextIOS::getContentScaleFactor();
        const int w = ScreenMetrics::getWindowInnerWidth(), h = ScreenMetrics::getWindowInnerHeight();
        if (w > 0 && scale > 0)
            sx = static_cast<float>(ScreenMetrics::getPixelWidth() / double(w) / scale);
        if (h > 0 && scale > 0)
            sy = static_cast<float>(ScreenMetrics::getPixelHeight() / double(h) / scale);
    };
    return host;
}

} // namespace

void installHostContextFactory() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto& f = ContextFactory::instance();
    f.screenGLContext = [](NativeContext&) -> std::unique_ptr<RuntimeGLContext> {
        auto gl = std::make_unique<GLContextIOS>();
        if (!gl->valid())
            return nullptr;
        return gl;
    };
    f.imageSystem = [](NativeContext& ctx) { return std::make_unique<ImageSystem>(&ctx); };
    f.imageCache = [](NativeContext&) { return std::make_unique<ImageCache>(); };
    f.splash = [](NativeContext&) { return std::make_unique<NimboSplash>(); };
    f.makeShared2dContext = [](NativeContext& ctx) -> ScriptObject* { return Shared2dContext::create(ctx); };
    // Image and the WebGL classes join nimbo_native at every script set-up.
    registerGraphicsScriptClasses();
    // BatchObject and GLBatch follow the WebGL classes on nimbo_native.
    ScriptEngine::registerInstaller(ScriptClassSlot::WebGL, installWebGLAndBatchClasses);
    // nimbo_native's canvas and screen functions and the page's canvas
    // element reach the metrics and the rendering contexts.
    installGraphicsServices();
    // Touches scale by the screen metrics' device pixel ratio; the script's
    // engine object, its host events and the touch system come with the
    // runtime's own wiring.
    TouchSystem::setPixelRatioSource([] { return ScreenMetrics::getDevicePixelRatio(); });
    f.touchSystem = [](NativeContext& ctx) -> std::unique_ptr<RuntimeTouch> {
        return std::make_unique<TouchSystem>(&ctx);
    };
    f.resetScreenMetrics = [](NativeContext& ctx) { ScreenMetrics::reset(&ctx); };
    f.resetDrawCallCounters = [](NativeContext&) { GLStateCache::resetDrawCalls(); };
    f.displayListDestroy = [](NativeContext&) { DisplayList::destroy(); };
    // NrNode, NativeBitmapData, NativeFilter and NativeRenderBuffer, and the
    // display list's life cycle, tickers and custom fonts behind nr*.
    registerDisplayScriptClasses();
    installDisplayEntryPoints([] { FPSBoard::onRenderInitialized(); });
    // Fonts and measured font entries go with the game that loaded them.
    f.fontCacheClear = [](NativeContext&) { FontCache::clear(); };
    auto& native = NimboNativeServices::instance();
    native.loadFont = gameLoadFontJson;
    native.loadFontData = gameLoadFontDataJson;
    native.textHeight = [](const std::string& fontPath, const std::string&, float size, bool bold,
                           bool italic) { return gameTextHeight(fontPath, size, bold, italic); };
    f.reportState = [](const std::string& state) { ExternalInterface::reportState(state); };
    f.reportLoadError = [](const std::string& error) { ExternalInterface::reportLoadError(error.c_str()); };
    installRuntimeApi();
    // nimbo_native.WebSocket at every script set-up.
    registerWebSocketScriptClass();
    // nimbo_native.DedicatedWorker, under the page's Worker.
    registerWorkerScriptClass();
    // The audio engine, and NativeAudio and NativeVideo on nimbo_native.
    f.mediaSystem = [](NativeContext& ctx) -> std::unique_ptr<RuntimeSystem> {
        return std::make_unique<MediaSystem>(&ctx);
    };
    MediaSystem::registerScriptClasses();
    // nimbo_native.WebAudioGraph, under the page's Web Audio objects.
    registerWebAudioScriptClass();
    // Videos are presented by the engine's own view controller.
    VideoViewHolder::setPresenterSource([]() -> std::shared_ptr<platform::UIViewController> {
        if (!NimboNativePlayer_ios::hasInstance())
            return nullptr;
        return NimboNativePlayer_ios::getInstance()->getViewController();
    });
    // Local and session storage, indexedDB, and their close at context stop.
    installStorageServices();
    // nimbo_native.fs at every script set-up, the game roots at the start of
    // the mini-game modes, and canvas snapshots named under the game's tmp
    // root so that the script can read them back through fs.
    registerFsScriptObject();
    TempImageFiles::setMaker([](const std::string& extension) {
        TempImageFiles::Path path;
        GamePath::makeTempFilePath(&path.disk, &path.script, extension);
        if (GamePath::tmpRoot().empty()) {
            const std::string name = path.script.substr(path.script.rfind('/') + 1);
            path.disk = path.script = (platform::Sandbox::tmp() / name).string();
        }
        return path;
    });
    // nimbo_native.textInput: the fields and the keyboard bar over the game.
    registerTextInputScriptClass();
    f.textInput = [](NativeContext& ctx) -> std::unique_ptr<RuntimeTextInput> {
        return std::make_unique<HostTextInput>(&ctx, playerInputBoxHost());
    };
    // Device and platform services; alerts are presented by the player's
    // controller and console records reach its on-screen console.
    {
        DeviceHost device;
        device.physicalScreen = [](double& width, double& height) {
            width = ScreenAdapter::getScreenWidth();
            height = ScreenAdapter::getScreenHeight();
        };
        device.cutoutHeight = []() -> std::optional<double> {
            if (!ScreenAdapter::hasCutout())
                return std::nullopt;
            return ScreenAdapter::getCutoutHeight();
        };
        device.presenter = []() -> std::shared_ptr<platform::UIViewController> {
            if (!NimboNativePlayer_ios::hasInstance())
                return nullptr;
            return NimboNativePlayer_ios::getInstance()->getViewController();
        };
        device.desktopDisplay = []() -> std::string {
            platform::GLDisplay* display = platform::GLDisplay::shared();
            const char* name = std::getenv("DISPLAY");
            if (!display || display->kind() != platform::GLBackendKind::X11 || !name)
                return {};
            return name;
        };
        device.desktopWindow = []() -> unsigned long {
            if (!NimboNativePlayer_ios::hasInstance())
                return 0;
            auto view = NimboNativePlayer_ios::getInstance()->eaglView();
            return view && view->layer() ? view->layer()->x11Window() : 0;
        };
        device.addConsoleLog = [](const std::string& text) {
            if (NimboNativePlayer_ios::hasInstance())
                NimboNativePlayer_ios::getInstance()->addJSConsoleLog(text);
        };
        installDeviceServices(std::move(device));
    }
    // Motion and heading readings to script while the game wants them.
    // A desktop's own sensors serve them unless a source was given.
    f.sensors = [](NativeContext&) -> std::unique_ptr<RuntimeSystem> {
        if (!platform::readingSource())
            if (auto desktop = platform::SensorProxySource::connect())
                platform::setReadingSource(desktop);
        return std::make_unique<Sensors>();
    };
    Sensors::installServices();
    // The game pads, read once a frame while the page wants them.
    installGamepadReading();
    // What a page asks of its window (the pointer's lock, the whole screen).
    installWindowRequests();
    // The frame-rate board over the game when the host enables it, fed by
    // the tick, the script's error lines and sendFpsLog.
    FPSBoard::install([] { return GLStateCache::lastFrameDrawCalls(); });
    Network::setBoardLog([](int type, const std::string& text) { FPSBoard::sendLog(text, type); });
    NimboRTRootView::setFPSBoardCreator(
        [](bool enabled, platform::UIView* superview) { FPSBoardIos::initWithEnabled(enabled, superview); });
    // setFrameRate: the player's ticker runs every n-th display refresh.
    native.setAnimationInterval = [](double seconds) {
        if (NimboNativePlayer_ios::hasInstance())
            NimboNativePlayer_ios::getInstance()->setAnimationInterval(seconds);
    };
    // A debug start (Documents/nimbo_internal present) keeps the game's
    // files in Documents/games, where a developer can reach them.
    f.setWorkDirectory = [](NativeContext&, const std::string& directory) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        FileSystem::setWorkDirectory(directory);
    };
    // The console's call-through and nimbo_native.jsinspector follow the
    // build's debugging entitlement.
    ScriptServices::instance().isDebuggable = [] { return DeviceUtil::isDebuggable(); };
    // Page parser, network, script resolution and the start by runtime mode.
    installGameLaunch();
}

} // namespace nimbo
