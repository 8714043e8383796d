#pragma once
// One HTTP request of the engine, and the interface through which its
// result comes back. A caller fills a RequestInfo, hands it with a listener
// to Network::send or Network::sendSync, and the manager owns both from then.
#include "engine/runtime/base/ByteBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nimbo {

enum RequestMethod : uint32_t {
    METHOD_CACHED_GET = 0, // GET through the download cache, answered with a file
    METHOD_DOWNLOAD = 1,   // GET into targetPath
    METHOD_GET = 2,        // GET kept in memory
    METHOD_HEAD = 3,
    METHOD_POST = 4,
    METHOD_UPLOAD = 5, // the file targetPath as form field fieldName
    METHOD_PUT = 6,
    METHOD_OTHER = 7, // methodName goes on the wire
};

struct RequestInfo {
    std::string url;
    uint32_t method = METHOD_CACHED_GET;
    // The method text sent for METHOD_OTHER ("DELETE", "PATCH", ...). Without
    // it such a request is sent as GET.
    std::string methodName;
    // "Name: value" lines.
    std::vector<std::string> headers;
    ByteBuffer body;
    bool binary = false;
    // Milliseconds; 0 takes the manager's default.
    uint64_t timeout = 0;
    // Milliseconds the whole request may take (redirections included), however
    // steadily the server sends; 0: no such bound. A script's own time-out
    // (XMLHttpRequest.timeout) means this, not only a pause between bytes.
    uint64_t totalTimeout = 0;
    // Bytes per second below which the transfer counts as stalled once it
    // has stayed that slow for the whole timeout; 0: no such limit. Loads
    // that something waits for (the page, its scripts) set it, so a server
    // trickling a byte now and then cannot hold them for ever.
    uint32_t minimumRate = 0;
    std::string targetPath;
    std::string fieldName;

    // Appends each member of a JSON object text as "name: value". Strings go
    // as they are, numbers and booleans as their JSON text; other values and
    // texts that are no object add nothing.
    void setHeaders(const std::string& json);
    // The code of a script's method text, compared without case: "get" 0,
    // "post" 4, "head" 3, "put" 6, anything else 7.
    static uint32_t methodCode(const std::string& text);
    // Sets method and methodName from a script's method text.
    void setMethod(const std::string& text);
};

// Exactly one of onSuccess, onData, onError, onTimeout and onAbort ends a
// request; onHeader and onProgress may come before it. All calls are made on
// the main thread; the manager deletes the listener after the last one.
class NetworkTaskListener {
public:
    virtual ~NetworkTaskListener() = default;
    // `path` is the local file holding the body.
    virtual void onSuccess(const std::string& url, const std::string& path) = 0;
    // The body in memory, valid only during the call.
    virtual void onData(const std::string& /*url*/, const uint8_t* /*bytes*/, uint64_t /*length*/,
                        bool /*binary*/) {}
    // The request error JSON {"url", "path", "code"}.
    virtual void onError(const std::string& errorJson) = 0;
    virtual void onTimeout(const std::string& errorJson) = 0;
    virtual void onHeader(const std::string& headersJson, int status) = 0;
    virtual void onProgress(int64_t /*loaded*/, int64_t /*total*/) {}
    virtual void onAbort() {}
    // True when a server's answer with an HTTP error status should arrive
    // through onData with its body (the status came with onHeader) rather
    // than as onError; onError then means no HTTP answer came.
    virtual bool takesErrorBodies() const { return false; }
};

} // namespace nimbo
