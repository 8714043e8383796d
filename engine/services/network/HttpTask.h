#pragma once
// One request in flight: the engine record between the network manager (main
// thread) and its transport (callbacks on the manager's network queue).
#include "engine/services/network/HttpResponseHeader.h"
#include "engine/services/network/RequestInfo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nimbo {

class HttpTask;
class HttpRequest_oc_impl;
class NetworkTaskListener;
class ResourceCache;

// Completion codes of a transfer.
enum TaskResult : int {
    RESULT_DONE = 0,
    RESULT_REDIRECTED = 1, // the request URL now holds the Location
    RESULT_TIMED_OUT = 2,
    RESULT_FAILED = 3,
    RESULT_ABORTED = 4,
};

// How a task reports; the network queue calls it.
class IUrlTaskCallback {
public:
    virtual ~IUrlTaskCallback() = default;
    virtual void onHeader(const std::string& headersJson, int status) = 0;
    virtual void onSaved(const std::string& path, const HttpResponseHeader& headers, int status) = 0;
    virtual void onProgress(int64_t loaded, int64_t total) = 0;
    virtual void onFinished(int result, HttpTask* task) = 0;
};

class HttpTask : public std::enable_shared_from_this<HttpTask> {
public:
    // Redirections followed for one request before it fails.
    static constexpr int kMaxRedirects = 20;

    // Takes the id from the process-wide table of live tasks (main thread).
    HttpTask(std::unique_ptr<RequestInfo> request, std::unique_ptr<IUrlTaskCallback> relay,
             std::unique_ptr<NetworkTaskListener> listener);
    ~HttpTask();
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    // The live task of an id, or null (main thread).
    static HttpTask* lookup(int id);

    // For requests without a target path: the cache path becomes the target
    // and the stored validators become conditional headers (replacing those
    // added for an earlier address of the same request).
    void addConditionalHeaders(const std::string& path, const ResourceCache& cache);

    // At every start of a transfer (main thread): status 0, and for a file
    // request its temporary path and the part an earlier transfer of the
    // same target left with its validator, which it offers to continue. The
    // file itself is opened when the answer comes, so that requests waiting
    // for a connection hold no descriptor.
    void prepareTarget(HttpRequest_oc_impl* transport, bool temporaryPathTaken);

    // Transport callbacks (network queue).
    // `total` is the expected length of the whole body (0 when unknown),
    // `validator` what a later request may send as If-Range for it.
    void onStatus(int code, const HttpResponseHeader& responseHeaders, int64_t total,
                  const std::string& validator);
    std::size_t onData(const char* bytes, std::size_t size, std::size_t count);
    void onComplete(int result);
    // Set by the transport before onComplete: the transfer broke off in a way
    // that a later request may continue (connection lost, time-out).
    void setResumable(bool resumable) { resumable_ = resumable; }

    // A file request whose temporary part may be continued: its size and the
    // validator (If-Range value) it was fetched under.
    bool resumeOffer(int64_t& offset, std::string& validator) const;

    RequestInfo& request() { return *request_; }
    const RequestInfo& request() const { return *request_; }
    NetworkTaskListener* listener() const { return listener_.get(); }
    std::unique_ptr<NetworkTaskListener> takeListener() { return std::move(listener_); }
    IUrlTaskCallback* relay() const { return relay_.get(); }
    // The current transfer (owned by the scheduler), or null.
    HttpRequest_oc_impl* transport() const { return transport_; }
    void setTransport(HttpRequest_oc_impl* transport) { transport_ = transport; }

    bool isFileRequest() const {
        return request_->method == METHOD_CACHED_GET || request_->method == METHOD_DOWNLOAD;
    }

    int id = 0;
    std::string targetPath;
    std::string temporaryPath;
    int status = 0;
    std::vector<uint8_t> body;
    int64_t written = 0;
    int64_t total = 0;
    bool busy = false;
    int result = RESULT_DONE;
    // The caller blocks until the end (its transfers never queue).
    bool synchronous = false;
    bool headerSent = false;
    int redirects = 0;
    // When the request's total time-out runs out (set at the first send and
    // kept across redirections); none without a total time-out.
    std::chrono::steady_clock::time_point deadline{};
    bool hasDeadline = false;
    HttpResponseHeader headers;
    // The address the current transfer asked for (the error JSON's url).
    std::string resolvedUrl;
    // A file request answered with an HTTP error status: `body` holds what
    // the server sent (error bodies up to kMaxErrorBody bytes are kept).
    bool errorBodyKept = false;
    static constexpr int64_t kMaxErrorBody = 8 * 1024 * 1024;

private:
    void closeFile();
    // Opens the temporary file, appending to the part held or anew.
    void openTemporary(bool append);
    void dropTemporary();
    void keepErrorBody();
    std::string validatorPath() const { return temporaryPath + "#header"; }

    std::unique_ptr<RequestInfo> request_;
    std::unique_ptr<IUrlTaskCallback> relay_;
    std::unique_ptr<NetworkTaskListener> listener_;
    HttpRequest_oc_impl* transport_ = nullptr;
    FILE* file_ = nullptr;
    bool writeFailed_ = false;
    bool fileMissing_ = false;
    bool resumable_ = false;
    std::vector<std::string> conditionalHeaders_; // lines added by addConditionalHeaders
    int64_t resumeFrom_ = 0;
    std::string resumeValidator_;
};

} // namespace nimbo
