/*
 * Carries requests and file reads from script to the network manager and its cache, and brings the
 * outcome back as calls on a script callback object. A request becomes a RequestInfo, paired with
 * a ScriptTaskListener; both are handed to the Network, whose events the listener turns into
 * script calls. A read resolves its URL to a local file on the calling thread, fills a ReadResult
 * there or on a worker, and then runs the callback. installScriptRequestServices connects both
 * paths to script, looking up the current network at each call.
 */
#include "engine/services/network/ScriptRequests.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/network/Network.h"

#include <array>
#include <utility>

namespace nimbo {

namespace {

// Callers keep `text` alive until the script call that uses the value has returned.
NativeValue textArg(const std::string& text) {
    return NativeValue::viewString(text.data(), text.size());
}

// An ArrayBuffer holding a copy of the bytes, made in the callback's context.
NativeValue arrayBufferArg(ScriptObject* callback, const void* bytes, std::size_t length) {
    JSContextRef ctx = callback ? callback->jsContext() : nullptr;
    // Without a callback there is no context to make the buffer in, so the result is a default
    // NativeValue.
    if (!ctx)
        return NativeValue();
    JSValueRef buffer = JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeArrayBuffer,
                                                    const_cast<void*>(bytes), length, false);
    return buffer ? NativeValue::fromRaw(buffer) : NativeValue();
}

void callById(ScriptObject* callback, int nameId, std::initializer_list<NativeValue> args) {
    if (!callback)
        return;
    // What the script method returns is of no use here, so it is destroyed at once.
    CoreObject::callMethodById(callback, RESULT_IGNORE, nameId, args.size(), args.begin()).destroy();
}

void callByName(ScriptObject* callback, const char* name, std::initializer_list<NativeValue> args) {
    if (!callback)
        return;
    CoreObject::callMethod(callback, RESULT_IGNORE, name, args.size(), args.begin()).destroy();
}

// The answer of a request that never reached the network: onError with the
// request error JSON, in a later main-thread turn like a network failure.
void failLater(const std::string& url, ScriptObject* callback, bool now) {
    std::string error = ResourceCache::makeErrorJson(url, "", -1);
    // A synchronous caller expects its callback to have run by the time the call returns, so
    // nothing is posted for it.
    if (now) {
        callById(callback, ScriptNames::ON_ERROR, {textArg(error)});
        return;
    }
    // The posted task outlives this call: the reference keeps the callback object alive until
    // then, and the error text is captured by value.
    ScriptRef<ScriptObject> held(callback);
    Network::postToMain([held, error] { callById(held.get(), ScriptNames::ON_ERROR, {textArg(error)}); });
}

} // namespace

// ---------------------------------------------------------------------------

ScriptTaskListener::ScriptTaskListener(std::string url, ScriptObject* callback)
    : url_(std::move(url)), callback_(callback) {}

ScriptTaskListener::~ScriptTaskListener() = default;

void ScriptTaskListener::onSuccess(const std::string& url, const std::string& path) {
    callById(callback_.get(), ScriptNames::ON_SUCCESS, {textArg(url), textArg(path)});
}

// Both forms arrive at the script's onSuccess, as the file path of the other overload does; only
// the second argument tells them apart.
void ScriptTaskListener::onData(const std::string& url, const uint8_t* bytes, uint64_t length, bool binary) {
    if (binary) {
        NativeValue buffer = arrayBufferArg(callback_.get(), bytes, static_cast<std::size_t>(length));
        callById(callback_.get(), ScriptNames::ON_SUCCESS, {textArg(url), buffer});
        return;
    }
    // The length is passed along, so the bytes need no terminating zero.
    NativeValue text =
        NativeValue::viewString(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    callById(callback_.get(), ScriptNames::ON_SUCCESS, {textArg(url), text});
}

void ScriptTaskListener::onError(const std::string& errorJson) {
    callById(callback_.get(), ScriptNames::ON_ERROR, {textArg(errorJson)});
}

void ScriptTaskListener::onTimeout(const std::string& errorJson) {
    callByName(callback_.get(), "onTimeout", {textArg(errorJson)});
}

void ScriptTaskListener::onHeader(const std::string& headersJson, int status) {
    callByName(callback_.get(), "onHeader", {textArg(headersJson), NativeValue::fromNumber(status)});
}

void ScriptTaskListener::onAbort() {
    callByName(callback_.get(), "onAbort", {});
}

// ---------------------------------------------------------------------------

std::unique_ptr<RequestInfo> makeScriptRequest(const ScriptRequest& script) {
    auto request = std::make_unique<RequestInfo>();
    request->url = script.url;
    request->setMethod(script.method);
    // Must follow setMethod, which may have chosen the cached GET: an Http request is turned into
    // a plain GET, while the other kinds keep the cached one.
    if (script.kind == ScriptRequest::Http && request->method == METHOD_CACHED_GET)
        request->method = METHOD_GET;
    request->setHeaders(script.headers);
    // A body that is announced but empty leaves request->body as it was constructed.
    if (script.hasBody && !script.body.empty())
        request->body.copy(script.body.data(), script.body.size());
    request->binary = script.binary;
    // The script gives a single limit, used for both timeouts: with 5000, each of them is 5000 ms.
    request->timeout = script.timeoutMs;
    request->totalTimeout = script.timeoutMs;
    return request;
}

int sendScriptRequest(Network* network, const ScriptRequest& script) {
    const bool sync = script.kind == ScriptRequest::LoadSync;
    // With no callback nobody could hear the result, so the request is not sent at all.
    if (!script.callback)
        return -1;
    if (!network) {
        Logger::log(LOG_ERROR, "NimboNative: no network for %s", script.url.c_str());
        // LoadSync gets its onError before this returns; the other kinds get it in a later turn,
        // after the script has seen the -1.
        failLater(script.url, script.callback, sync);
        return -1;
    }
    // The listener holds the callback object; its ownership passes to the network together with
    // the request.
    auto listener = std::make_unique<ScriptTaskListener>(script.url, script.callback);
    if (sync)
        return network->sendSync(makeScriptRequest(script), std::move(listener));
    return network->send(makeScriptRequest(script), std::move(listener));
}

// ---------------------------------------------------------------------------

namespace {

// What the worker reads; it touches nothing else.
struct ReadResult {
    // Empty when no local file may answer; readFile then reports it as not found.
    std::string path;
    // Empty when unknown, and for files named by absolute path.
    std::string charset;
    // 1 asks for the bytes as an ArrayBuffer; any other value asks for text.
    int mode = 0;
    bool found = false;
    ByteBuffer bytes;
};

// May run on a worker, so everything it needs is in `r` beforehand and everything it learns is
// left there.
void readFile(ReadResult& r) {
    r.found = !r.path.empty() && FileSystem::exists(r.path);
    if (!r.found)
        return;
    // The charset matters for text only; an empty one is passed as null.
    r.bytes = r.mode == 1
                  ? FileSystem::readFile(r.path, true)
                  : FileSystem::readFile(r.path, false, r.charset.empty() ? nullptr : r.charset.c_str());
}

void completeRead(ScriptObject* callback, const ReadResult& r) {
    if (!r.found) {
        // Unlike a failed request, a failed read hands onError an empty string and no JSON.
        callById(callback, ScriptNames::ON_ERROR, {NativeValue::viewString("", 0)});
        return;
    }
    const auto* bytes = r.bytes.getBytes();
    const auto size = static_cast<std::size_t>(r.bytes.getSize());
    // Tested before the size, so an empty file still goes through arrayBufferArg in mode 1, while
    // in text mode it is answered with null.
    if (r.mode == 1) {
        callById(callback, ScriptNames::ON_SUCCESS, {arrayBufferArg(callback, bytes, size)});
    } else if (!bytes || size == 0) {
        callById(callback, ScriptNames::ON_SUCCESS,
                 {NativeValue::fromRaw(JSValueMakeNull(callback->jsContext()))});
    } else {
        callById(callback, ScriptNames::ON_SUCCESS,
                 {NativeValue::viewString(reinterpret_cast<const char*>(bytes), size)});
    }
}

// The local file that answers a URL. A saved download is named by its
// absolute path; only files under the engine's own directories are read that
// way, so a script cannot read arbitrary files through it.
std::string localPathFor(Network* network, const std::string& url, std::string* charset) {
    // Comes before the network check, so a file in the work directory or the bundle can be read
    // even without a network.
    if (FileUtils::isAbsolutePath(url)) {
        const std::string work = FileSystem::getWorkDirectory();
        const std::string preload = network ? network->cache().preloadPath() : std::string();
        const std::string bundle = FileUtils::getBundlePath();
        // An empty root or "/" is left out because it would take in every absolute path.
        auto inside = [&](const std::string& root) {
            return !root.empty() && root != "/" && FileUtils::isInsideRoot(root, url);
        };
        if (inside(work) || inside(preload) || inside(bundle))
            return url;
        Logger::log(LOG_WARNING, "readResource: %s is outside the game's directories", url.c_str());
        return std::string();
    }
    if (!network)
        return std::string();
    ResolvedResource resolved;
    if (!network->cache().resolveUrl(url, &resolved))
        return std::string();
    *charset = network->cache().getCharset(url);
    // The resolve code is not looked at: for a URL not downloaded yet this is the cache file still
    // to be filled, so the read finds nothing and ends in onError instead of starting a download.
    return resolved.path;
}

} // namespace

void readScriptResource(Network* network, const std::string& url, ScriptObject* callback, int mode,
                        bool async) {
    if (!callback)
        return;
    // Shared by the worker's task and the completion, whichever lets go of it last.
    auto result = std::make_shared<ReadResult>();
    result->mode = mode;
    // Resolved before any worker starts, since the cache and its remembered answers are not
    // touched from there.
    result->path = localPathFor(network, url, &result->charset);
    // The cache's bound does not take the copy from under this read.
    ResourceCache::beginRead(result->path);
    // Without a task pool an async read also runs here, so the callback may have run on return
    // even when `async` is true.
    if (!async || !AsyncTaskPool::exists()) {
        readFile(*result);
        // The contents are in memory by now, so the file is released before script code runs.
        ResourceCache::endRead(result->path);
        completeRead(callback, *result);
        return;
    }
    // Keeps the callback object alive while the worker reads.
    ScriptRef<ScriptObject> held(callback);
    AsyncTaskPool::post([result] { readFile(*result); }, 0,
                        [result, held](std::uintptr_t) {
                            // Pairs with the beginRead above, for the same path, also when the
                            // file was not found.
                            ResourceCache::endRead(result->path);
                            completeRead(held.get(), *result);
                        });
}

void installScriptRequestServices() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto& s = NimboNativeServices::instance();
    // Network::current() is asked at every call and not captured, because the services are
    // installed once and have to follow whichever network is current.
    s.request = [](const ScriptRequest& request) -> double {
        return sendScriptRequest(Network::current(), request);
    };
    s.abortRequest = [](int id) {
        if (Network* network = Network::current())
            network->abort(id);
    };
    // A null network is passed on: a URL then ends in onError, while an absolute path may still be
    // read.
    s.readResource = [](const std::string& url, ScriptObject* callback, int mode, bool async) {
        readScriptResource(Network::current(), url, callback, mode, async);
    };
}

} // namespace nimbo
