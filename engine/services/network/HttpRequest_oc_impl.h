#pragma once
// Carries one transfer of an HttpTask over the platform URL session (one
// session per transfer) and turns the session's delegate calls into the
// task's onStatus, onData and onComplete on the manager's network queue. It
// also pauses, resumes with a byte range, cancels and aborts. The scheduler
// owns it while the task's transfer lasts and cleans it when it lets go
// (the session keeps its delegate until then).
#include "platform/net/UrlSession.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace nimbo {

class HttpTask;

class HttpRequest_oc_impl : public platform::UrlSessionDelegate,
                            public std::enable_shared_from_this<HttpRequest_oc_impl> {
public:
    HttpRequest_oc_impl();
    ~HttpRequest_oc_impl() override;

    // Starts the transfer of the task's request; delegate calls run on `queue`.
    void download(HttpTask* task, platform::TaskQueue queue);
    // Cancels without reporting; resume continues from the bytes received.
    void pause();
    void cancel();
    // Ends the task as aborted, also while paused.
    void abort();
    void resume();
    // Expected length of the whole body (earlier bytes of a resumed body
    // included) while a transfer runs, else 0.
    int64_t getTotalLength();
    // Detaches the task and ends the session; no task call follows.
    void clean();

    // Limits of every transfer (tests lower them).
    static void setLimits(int64_t maxBodyBytes, std::size_t maxHeaderBytes);

    // Delegate.
    void didReceiveResponse(platform::UrlSessionDataTask& task,
                            const platform::UrlResponse& response) override;
    void didReceiveData(platform::UrlSessionDataTask& task, const char* data, std::size_t length) override;
    void didComplete(platform::UrlSessionDataTask& task, const platform::UrlError& error) override;

private:
    void startDataTask(); // under mutex_
    bool isCurrent(platform::UrlSessionDataTask& task) const;
    // The response carries the validator the range was asked with.
    bool sameValidator(const platform::UrlResponse& response) const;

    std::shared_ptr<platform::UrlSession> session_;
    std::shared_ptr<platform::UrlSessionDataTask> dataTask_;
    platform::UrlRequest request_;
    platform::TaskQueue queue_;
    HttpTask* task_ = nullptr;
    int64_t totalLength_ = 0;
    int64_t loadedLength_ = 0;
    int64_t contentLength_ = 0;
    int64_t code_ = 0;
    std::mutex mutex_;
    bool isAbort_ = false;
    bool failed_ = false;    // a write failed or the range did not fit
    bool resumable_ = true;  // the method may be continued with a range
    std::string validator_;  // If-Range value of the body being received
    bool restarted_ = false; // a mismatched part already made it start over
};

} // namespace nimbo
