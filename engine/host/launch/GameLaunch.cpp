#include "engine/host/launch/GameLaunch.h"

#include <rapidjson/document.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/ModulePaths.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/DeviceUtil.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/Version.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/scripts/BuiltinScripts.h"
#include "engine/services/dom/DomClasses.h"
#include "engine/services/dom/DomParser.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/network/Network.h"
#include "engine/services/network/ResourceCache.h"
#include "engine/services/network/ScriptRequests.h"
#include "engine/services/storage/StorageManager.h"
#include "platform/uikit/UIApplication.h"

namespace nimbo {

namespace {

constexpr const char* kLocalIndexPage = "http://local/index.html";

// Bumped at every launch: answers to requests of an earlier launch (a
// reloaded or stopped context) are dropped.
unsigned gLaunchGeneration = 0;

class DomParserMember : public RuntimeDomParser {
public:
    explicit DomParserMember(NativeContext& context) {
        parser_.adopt(new DomParser(std::make_unique<NativeDocumentHost>(&context)));
    }
    ~DomParserMember() override {
        if (parser_)
            parser_->destroyDocument();
    }
    void destroyDocument() override {
        if (parser_)
            parser_->destroyDocument();
    }
    ScriptObject* scriptObject() override { return parser_.get(); }
    DomParser* parser() const { return parser_.get(); }

private:
    ObjectRef<DomParser> parser_;
};

Network* networkOf(NativeContext& context) {
    return dynamic_cast<Network*>(context.network.get());
}

// The page and its scripts are what the game waits for before it can start,
// so their loads never take the transport's day-long default: without an
// option they may go silent for 30 s (a slow server's first byte, a mobile
// link's hand-over), and a load averaging under 64 bytes a second over that
// span (far below any real link, above a server trickling bytes to keep it
// open) is ended as well.
constexpr uint64_t kPageLoadTimeoutMs = 30000;
constexpr uint32_t kPageLoadMinimumRate = 64;

// A page or page-script request: "loadingTimeout" when the host gave one,
// else the manager's default when the host set that, else the bound above.
std::unique_ptr<RequestInfo> pageLoadRequest(const std::string& url, const Network& network) {
    auto request = std::make_unique<RequestInfo>();
    request->url = url;
    request->method = METHOD_CACHED_GET;
    const int64_t option = RuntimeOptions::getInt("loadingTimeout", 0);
    if (option > 0)
        request->timeout = static_cast<uint64_t>(option);
    else if (network.defaultTimeout() > 0)
        request->timeout = network.defaultTimeout();
    else
        request->timeout = kPageLoadTimeoutMs;
    request->minimumRate = kPageLoadMinimumRate;
    return request;
}

// A resumed body is answered 206 and is as whole as a 200 by the time the
// load succeeds (the transport takes no part that stops short).
bool isWholeBody(int status) {
    return status == 200 || status == 206;
}

bool isDataUrl(const std::string& url) {
    return url.size() >= 5 && (url[0] | 0x20) == 'd' && (url[1] | 0x20) == 'a' && (url[2] | 0x20) == 't' &&
           (url[3] | 0x20) == 'a' && url[4] == ':';
}

// The body of a data: URL: its percent-decoded text after the comma,
// base64-decoded when the header ends in ";base64"; none without a comma or
// with base64 that does not decode.
std::optional<std::string> dataUrlBody(const std::string& url) {
    const std::size_t comma = url.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    std::string header = url.substr(5, comma - 5);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.pop_back();
    std::string body;
    for (std::size_t i = comma + 1; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            body += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            body += url[i];
        }
    }
    std::string lower;
    for (char c : header)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string suffix = ";base64";
    if (lower.size() < suffix.size() ||
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        return body;
    std::string compact;
    for (char c : body)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    while (!compact.empty() && compact.back() == '=')
        compact.pop_back();
    if (compact.size() % 4 == 1 ||
        compact.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") !=
            std::string::npos)
        return std::nullopt;
    std::vector<std::uint8_t> bytes = Base64::decode(compact);
    return std::string(bytes.begin(), bytes.end());
}

int modeOption() {
    return RuntimeOptions::getInt("runtime.mode", 0);
}

// "url" and "code" of a request error JSON.
void readError(const std::string& json, std::string& url, long& code) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        return;
    auto u = doc.FindMember("url");
    if (u != doc.MemberEnd() && u->value.IsString())
        url = u->value.GetString();
    auto c = doc.FindMember("code");
    if (c != doc.MemberEnd() && c->value.IsNumber())
        code = static_cast<long>(c->value.GetDouble());
}

void runBuiltin(NativeContext& context, const BuiltinScripts& scripts, BuiltinScript which) {
    std::string source(scripts.source(which));
    context.scriptEngine->runScript(source.c_str(), BuiltinScripts::name(which), 0);
}

void enableDomScripts(NativeContext& context) {
    if (DomParser* parser = contextDomParser(context))
        parser->enableScripts();
}

// game.json of the package, read on first use.
class GameJson {
public:
    bool load() {
        if (loaded_)
            return !failed_;
        loaded_ = true;
        ByteBuffer bytes = FileSystem::readFile("game.json", false);
        if (bytes.isEmpty()) {
            failed_ = true;
            return false;
        }
        doc_.Parse(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
        failed_ = doc_.HasParseError() || !doc_.IsObject();
        return !failed_;
    }
    // None when failed, absent or not a string.
    bool getString(const char* name, std::string& out) {
        if (!load())
            return false;
        auto it = doc_.FindMember(name);
        if (it == doc_.MemberEnd() || !it->value.IsString())
            return false;
        out.assign(it->value.GetString(), it->value.GetStringLength());
        return true;
    }

private:
    bool loaded_ = false;
    bool failed_ = false;
    rapidjson::Document doc_;
};

// The file behind a script URL or path, for require. A file in one of the
// game's own directories (a page script's cached copy) is taken as it is,
// with the charset recorded beside it; anything else is a URL, relative to
// the page, placed by the download cache (preload directory, open packages,
// bundle, cached copy); before there is a page, a plain name is a package
// or bundle name. No other file of the device is ever named.
std::string resolveScriptFile(const std::string& path, std::string* charset) {
    if (path.empty())
        return {};
    if (path[0] == '/') {
        std::string inside = module_paths::resolve(path, module_paths::roots(NativeContext::current()));
        if (!inside.empty()) {
            if (charset)
                *charset = ResourceCache::charsetOfFile(inside);
            return inside;
        }
    }
    Network* network = Network::current();
    const bool isUrl = path.find("://") != std::string::npos;
    if (network && (isUrl || !network->cache().baseUrl().empty())) {
        ResolvedResource resolved;
        if (network->cache().resolveUrl(path, &resolved) && !resolved.path.empty()) {
            if (charset)
                *charset = network->cache().getCharset(path);
            return resolved.path;
        }
        return {};
    }
    return path[0] == '/' || isUrl ? std::string() : path;
}

// The text of a resolved script: package entries as stored, files on disk
// converted from their charset.
std::optional<std::string> readScriptFile(const std::string& file, const std::string& charset) {
    if (!FileSystem::exists(file))
        return std::nullopt;
    ByteBuffer bytes = FileSystem::readFile(file, false, charset.empty() ? nullptr : charset.c_str());
    if (bytes.isEmpty())
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
}

void replaceAll(std::string& text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

} // namespace

DomParser* contextDomParser(NativeContext& context) {
    auto* member = dynamic_cast<DomParserMember*>(context.domParser.get());
    return member ? member->parser() : nullptr;
}

// --- configure ---------------------------------------------------------------

void configureGame(NativeContext&, const std::string& libraryPath) {
    FileSystem::clearPackages();
    FileSystem::reset();
    FileSystem::setZipPassword(RuntimeOptions::get("encKey", ""));
    const int mode = modeOption();
    std::string dir = RuntimeOptions::get("cachePath", libraryPath.c_str());
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    if (mode == 0)
        dir += "games";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        Logger::log(LOG_ERROR, "cannot create work directory %s: %s", dir.c_str(), error.message().c_str());
    FileSystem::setWorkDirectory(dir);
    if (mode != 0)
        MiniGameLaunch::setupPackage();
    if (mode == 2)
        RuntimeOptions::set("Entry", kLocalIndexPage);
}

void MiniGameLaunch::setupPackage() {
    std::optional<std::string> entry = RuntimeOptions::get("Entry");
    if (!entry || !FileSystem::addPackage(*entry)) {
        Logger::log(LOG_ERROR, "load package(%s) failed", entry ? entry->c_str() : "");
        return;
    }
    GameJson gameJson;
    if (RuntimeOptions::getInt("defaultOrientation", 0) != 1) {
        std::string orientation;
        if (gameJson.getString("deviceOrientation", orientation)) {
            static const struct {
                const char* name;
                int value;
            } kOrientations[] = {
                {"portrait", platform::UIInterfaceOrientationPortrait},
                {"landscape", platform::UIInterfaceOrientationLandscapeRight},
                {"landscapeLeft", platform::UIInterfaceOrientationLandscapeLeft},
                {"landscapeRight", platform::UIInterfaceOrientationLandscapeRight},
            };
            for (const auto& o : kOrientations) {
                if (orientation == o.name) {
                    platform::UIApplication::sharedApplication().setStatusBarOrientation(o.value);
                    break;
                }
            }
        }
    }
    if (std::optional<std::string> host = RuntimeOptions::get("wx.packHost")) {
        std::string text = *host;
        std::string subpacks;
        if (gameJson.getString("subpackagesurl", subpacks))
            replaceAll(text, "{{JSON_SUBPACK_URL}}", subpacks);
        if (std::optional<std::string> gameId = RuntimeOptions::get("wx.gameId")) {
            replaceAll(text, "{{GAME_ID}}", *gameId);
        }
        RuntimeOptions::set("wx.packHost", text);
    }
}

void MiniGameLaunch::loadPlugin(NativeContext& context) {
    std::string path = RuntimeOptions::get("wx.pluginPath", "");
    if (path.empty())
        return;
    auto start = std::chrono::steady_clock::now();
    PackageList plugin;
    if (!plugin.add(path)) {
        Logger::log(LOG_ERROR, "load plugin package(%s) failed", path.c_str());
        return;
    }
    ByteBuffer bytes;
    if (!plugin.readEntry("plugin.js", bytes)) {
        Logger::log(LOG_ERROR, "load plugin(%s) failed", path.c_str());
        plugin.clear();
        return;
    }
    std::string source(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
    plugin.clear();
    context.scriptEngine->runScript(source.c_str(), "nimbo://native/plugin.js", 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    Logger::log(LOG_WARNING, "load plugin cost %ums", static_cast<unsigned>(ms));
}

// --- launch ------------------------------------------------------------------

namespace {

void requestEntryPage(NativeContext& context) {
    std::string entry = RuntimeOptions::get("Entry", "");
    Network* network = networkOf(context);
    if (!network) {
        Logger::log(LOG_ERROR, "Downloading %s FAILED. errorCode: %d", entry.c_str(), -1);
        context.setState(STATE_ERROR, ResourceCache::makeErrorJson(entry, "", -1));
        return;
    }
    network->send(pageLoadRequest(entry, *network), std::make_unique<EntryPageListener>(&context));
}

} // namespace

void launchGame(NativeContext& context) {
    ++gLaunchGeneration;
    Logger::setupLogFile(context.debugMode, FileSystem::getWorkDirectory());
    const int mode = modeOption();

    // The bundle is checked before anything else starts: a damaged one
    // reports a load error and nothing runs (no entry request either, whose
    // answer would run the page without its shim).
    BuiltinScripts scripts;
    if (!scripts.load()) {
        context.setState(STATE_ERROR, ResourceCache::makeErrorJson("nimbo://native/scripts", "", -1));
        return;
    }
    if (!context.scriptEngine) {
        Logger::log(LOG_ERROR, "launch: the context has no script engine");
        return;
    }

    if (mode != 1)
        requestEntryPage(context);
    else
        StorageManager::init(std::string());
    Logger::log(LOG_ALWAYS, "NimboRuntimeVersion:%s(%s%s) %s", kRuntimeVersion, kRuntimeBuild, "",
                DeviceUtil::getArchName().c_str());

    if (mode != 1) {
        runBuiltin(context, scripts, BuiltinScript::XmlParser);
        runBuiltin(context, scripts, BuiltinScript::WebGame);
        if (mode != 2)
            enableDomScripts(context);
    }
    if (mode == 1 || mode == 2) {
        runBuiltin(context, scripts, BuiltinScript::MiniGame);
        MiniGameLaunch::loadPlugin(context);
        if (mode == 1) {
            if (context.nimboNative)
                context.nimboNative->callMethod(RESULT_IGNORE, "launch", 0, nullptr);
        } else {
            enableDomScripts(context);
        }
    }
    context.updateCounter.reset();
    context.presentCounter.reset();
}

// --- the entry page ------------------------------------------------------------

EntryPageListener::EntryPageListener(NativeContext* context)
    : context_(context), generation_(gLaunchGeneration) {}

NativeContext* EntryPageListener::liveContext() const {
    return NativeContext::current() == context_ && generation_ == gLaunchGeneration ? context_ : nullptr;
}

void EntryPageListener::onHeader(const std::string&, int status) {
    status_ = status;
}

void EntryPageListener::onSuccess(const std::string& url, const std::string& path) {
    NativeContext* context = liveContext();
    if (!context)
        return;
    if (!isWholeBody(status_)) {
        onError(ResourceCache::makeErrorJson(url, path, status_));
        return;
    }
    if (context->nimboNative) {
        NativeValue arg = NativeValue::fromString(url);
        context->nimboNative->callMethod(RESULT_IGNORE, "launch", 1, &arg);
        arg.destroy();
    }
    if (context != NativeContext::current())
        return; // the script stopped it
    if (context->debugMode)
        Logger::log(LOG_INFO, "game url: %s", url.c_str());
    if (Network* network = networkOf(*context))
        network->cache().setPageUrl(url);
    // Local and session storage belong to the page's site from here on.
    StorageManager::init(url);
    if (DomParser* parser = contextDomParser(*context))
        parser->loadPage(url, path);
}

void EntryPageListener::onError(const std::string& errorJson) {
    NativeContext* context = liveContext();
    if (!context)
        return;
    std::string url;
    long code = 0;
    readError(errorJson, url, code);
    Logger::log(LOG_ERROR, "Downloading %s FAILED. errorCode: %d", url.c_str(), static_cast<int>(code));
    context->setState(STATE_ERROR, errorJson);
}

void EntryPageListener::onTimeout(const std::string& errorJson) {
    NativeContext* context = liveContext();
    if (!context)
        return;
    context->setState(STATE_ERROR, errorJson);
}

// --- page scripts --------------------------------------------------------------

void NativeDocumentHost::loadScript(const std::string& url, std::unique_ptr<ScriptLoadCallback> callback) {
    if (isDataUrl(url)) {
        // A data: script is its own body; it arrives in a later turn, as a
        // fetched one does.
        std::optional<std::string> body = dataUrlBody(url);
        if (body)
            dataScripts_.emplace_back(url, std::move(*body));
        std::shared_ptr<ScriptLoadCallback> cb(std::move(callback));
        const bool ok = body.has_value();
        AsyncTaskPool::postToMainThread([cb, url, ok] {
            if (ok)
                cb->onLoaded(url);
            else
                cb->onError();
        });
        return;
    }
    Network* network = networkOf(*context_);
    if (!network) {
        ExternalInterface::reportLoadError(ResourceCache::makeErrorJson(url, "", -1).c_str());
        callback->onError();
        return;
    }
    network->send(pageLoadRequest(url, *network),
                  std::make_unique<PageRequestListener>(saved_, std::move(callback)));
}

// The page script about to run finds the elements parsed so far by their id
// on the window, as in browsers.
void NativeDocumentHost::beforePageScript() {
    if (context_->nimboNative)
        context_->nimboNative->callMethod(RESULT_IGNORE, "beforePageScript", 0, nullptr);
}

void NativeDocumentHost::runScriptUrl(const std::string& url) {
    if (!context_->scriptEngine)
        return;
    beforePageScript();
    for (auto it = dataScripts_.begin(); it != dataScripts_.end(); ++it) {
        if (it->first == url) {
            const std::string source = std::move(it->second);
            dataScripts_.erase(it);
            context_->scriptEngine->runScript(source.c_str(), url.c_str(), 1);
            return;
        }
    }
    // The copy the load saved (a redirected script lands under its new
    // address); a package or preload answer is found again from the URL.
    std::string path = url;
    for (auto it = saved_->rbegin(); it != saved_->rend(); ++it) {
        if (it->first == url) {
            if (!it->second.empty() && it->second[0] == '/')
                path = it->second;
            saved_->erase(std::next(it).base());
            break;
        }
    }
    context_->scriptEngine->require(path);
}

void NativeDocumentHost::runInlineScript(const std::string& source, const std::string& pageUrl, int line) {
    if (!context_->scriptEngine)
        return;
    beforePageScript();
    context_->scriptEngine->runScript(source.c_str(), pageUrl.c_str(), line);
}

void NativeDocumentHost::pageScriptDone(bool ran) {
    if (!context_->nimboNative)
        return;
    NativeValue args[] = {NativeValue::fromBool(ran)};
    context_->nimboNative->callMethod(RESULT_IGNORE, "afterPageScript", 1, args);
}

void NativeDocumentHost::pageScriptFailedLater() {
    if (!context_->nimboNative)
        return;
    NativeValue args[] = {NativeValue::fromBool(false), NativeValue::fromBool(true)};
    context_->nimboNative->callMethod(RESULT_IGNORE, "afterPageScript", 2, args);
}

void NativeDocumentHost::onDocumentParsed() {
    if (context_->nimboNative)
        context_->nimboNative->callMethod(RESULT_IGNORE, "onHtmlParsed", 0, nullptr);
}

void NativeDocumentHost::onDocumentLoaded() {
    if (context_->nimboNative)
        context_->nimboNative->callMethod(RESULT_IGNORE, "onHtmlLoaded", 0, nullptr);
    if (NativeContext::current() == context_)
        context_->setState(STATE_STARTING);
}

void PageRequestListener::onHeader(const std::string&, int status) {
    status_ = status;
}

void PageRequestListener::onSuccess(const std::string& url, const std::string& path) {
    // Any 2xx answer is the script (an empty body runs nothing).
    if (status_ != 0 && (status_ < 200 || status_ > 299)) {
        onError(ResourceCache::makeErrorJson(url, path, status_));
        return;
    }
    if (auto saved = saved_.lock())
        saved->emplace_back(url, path);
    if (auto cb = std::move(callback_))
        cb->onLoaded(url);
}

void PageRequestListener::onError(const std::string& errorJson) {
    auto cb = std::move(callback_);
    if (!cb)
        return;
    ExternalInterface::reportLoadError(errorJson.c_str());
    cb->onError();
}

void PageRequestListener::onTimeout(const std::string& errorJson) {
    auto cb = std::move(callback_);
    if (!cb)
        return;
    ExternalInterface::reportLoadError(errorJson.c_str());
    cb->onTimeout();
}

void PageRequestListener::onAbort() {
    // The network stopped: the page stays where it is.
    callback_.reset();
}

// --- installation ----------------------------------------------------------------

void installGameLaunch() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    registerDomScriptClasses();
    auto& f = ContextFactory::instance();
    f.domParser = [](NativeContext& context) -> std::unique_ptr<RuntimeDomParser> {
        return std::make_unique<DomParserMember>(context);
    };
    if (!f.network)
        f.network = [](NativeContext& context) { return Network::create(context); };
    // loadResource, httpRequest, abortNetworkTask and readResource of
    // nimbo_native, ready before the first context.
    installScriptRequestServices();
    f.configure = [](NativeContext& context, const std::string& libraryPath) {
        configureGame(context, libraryPath);
    };
    f.launch = [](NativeContext& context) { launchGame(context); };
    // A mini-game's sub-package joins the open packages once its loader has
    // accepted it.
    auto& services = NimboNativeServices::instance();
    if (!services.addPackage)
        services.addPackage = [](const std::string& path) { return FileSystem::addPackage(path); };
    Node::windowSizeSource() = [](int& width, int& height) {
        width = ScreenMetrics::getWindowInnerWidth();
        height = ScreenMetrics::getWindowInnerHeight();
    };
    // require() of page scripts and of nimbo_native reads through the
    // download cache and the file system.
    auto& scripts = ScriptServices::instance();
    scripts.resolveScript = resolveScriptFile;
    scripts.readScript = readScriptFile;
    DomParser::charsetSource() = [](const std::string& url) -> std::string {
        Network* network = Network::current();
        return network ? network->cache().getCharset(url) : std::string();
    };
}

} // namespace nimbo
