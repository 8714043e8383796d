#include "engine/services/network/HttpRequest_oc_impl.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/network/HttpTask.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace nimbo {

namespace {

std::atomic<int64_t> gMaxBodyBytes{int64_t(1) << 30};
std::atomic<std::size_t> gMaxHeaderBytes{256 * 1024};

std::string trim(std::string_view s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// "bytes first-last/complete", every number read in full; anything else
// (an unknown complete length "*" included) does not read.
struct ContentRange {
    int64_t first = -1, last = -1, complete = -1;
    // The range runs to the end of the body.
    bool toEnd() const { return first >= 0 && last >= first && last + 1 == complete; }
};

bool readNumber(std::string_view& s, int64_t& out) {
    std::size_t n = 0;
    out = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        if (n >= 18)
            return false; // beyond any file we keep
        out = out * 10 + (s[n] - '0');
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

ContentRange parseContentRange(const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    ContentRange r, none;
    if (s.substr(0, 5) != "bytes")
        return none;
    s.remove_prefix(5);
    if (s.empty() || s.front() != ' ')
        return none;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    if (!readNumber(s, r.first) || s.empty() || s.front() != '-')
        return none;
    s.remove_prefix(1);
    if (!readNumber(s, r.last) || s.empty() || s.front() != '/')
        return none;
    s.remove_prefix(1);
    if (!readNumber(s, r.complete) || !s.empty())
        return none;
    return r;
}

// What a later request may send as If-Range for this body: a strong ETag,
// else the Last-Modified date.
std::string validatorOf(const platform::UrlResponse& response) {
    std::string etag = response.value("ETag");
    if (!etag.empty() && etag.rfind("W/", 0) != 0)
        return etag;
    return response.value("Last-Modified");
}

} // namespace

void HttpRequest_oc_impl::setLimits(int64_t maxBodyBytes, std::size_t maxHeaderBytes) {
    gMaxBodyBytes = maxBodyBytes;
    gMaxHeaderBytes = maxHeaderBytes;
}

HttpRequest_oc_impl::HttpRequest_oc_impl() = default;

HttpRequest_oc_impl::~HttpRequest_oc_impl() = default;

void HttpRequest_oc_impl::download(HttpTask* task, platform::TaskQueue queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
    code_ = 0;
    queue_ = std::move(queue);
    isAbort_ = false;
    failed_ = false;
    const RequestInfo& info = task->request();

    double timeout = static_cast<double>(info.timeout) * 0.001;
    if (timeout <= 0)
        timeout = 86400;

    request_ = platform::UrlRequest();
    request_.url = info.url;
    // The manager wrote the address out as the script's URL class does.
    request_.exactUrl = true;
    request_.timeoutInterval = timeout;
    // The main thread waits for a synchronous load: it never queues.
    request_.unqueued = task->synchronous;
    const std::string body(reinterpret_cast<const char*>(info.body.getBytes()),
                           info.body.isEmpty() ? 0 : info.body.getSize());
    switch (info.method) {
    case METHOD_HEAD:
        request_.method = "HEAD";
        break;
    case METHOD_POST:
        request_.method = "POST";
        request_.body = body;
        break;
    case METHOD_PUT:
        request_.method = "PUT";
        request_.body = body;
        break;
    case METHOD_UPLOAD: {
        // The body holds the other form fields as a JSON object text
        // (followed by a NUL); the file goes under fieldName.
        request_.method = "POST";
        rapidjson::Document fields;
        std::string text(body.c_str());
        if (!text.empty() && !fields.Parse(text.c_str()).HasParseError() && fields.IsObject()) {
            for (auto& m : fields.GetObject()) {
                std::string value;
                if (m.value.IsString())
                    value.assign(m.value.GetString(), m.value.GetStringLength());
                else if (m.value.IsNumber() || m.value.IsBool()) {
                    rapidjson::StringBuffer sb;
                    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
                    m.value.Accept(w);
                    value = sb.GetString();
                } else
                    continue;
                request_.form.push_back({m.name.GetString(), value, ""});
            }
        }
        request_.form.push_back({info.fieldName, "", info.targetPath});
        break;
    }
    case METHOD_OTHER:
        if (info.methodName.empty())
            Logger::log(LOG_WARNING, "Network: request to %s has no method name, sent as GET",
                        info.url.c_str());
        request_.method = info.methodName.empty() ? "GET" : info.methodName;
        request_.body = body;
        break;
    default:
        request_.method = "GET";
        break;
    }
    for (const auto& line : info.headers) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = trim(std::string_view(line).substr(0, colon));
        if (name.empty())
            continue;
        request_.setValue(trim(std::string_view(line).substr(colon + 1)), name);
    }

    // Only GETs continue with a range; a body-carrying request starts over.
    resumable_ =
        info.method == METHOD_CACHED_GET || info.method == METHOD_DOWNLOAD || info.method == METHOD_GET;
    loadedLength_ = 0;
    contentLength_ = 0;
    totalLength_ = 0;
    validator_.clear();
    int64_t offset = 0;
    std::string validator;
    if (resumable_ && task->resumeOffer(offset, validator)) {
        loadedLength_ = offset;
        validator_ = validator;
    }

    restarted_ = false;

    platform::UrlSessionConfiguration config;
    config.timeoutIntervalForRequest = timeout;
    config.minimumBytesPerSecond = info.minimumRate;
    if (task->hasDeadline) {
        // What is left of the whole request's time; a redirection or a
        // resumption does not start it again.
        const double left =
            std::chrono::duration<double>(task->deadline - std::chrono::steady_clock::now()).count();
        config.timeoutIntervalForResource = left > 0.001 ? left : 0.001;
    }
    config.maxBodyBytes = gMaxBodyBytes.load();
    config.maxHeaderBytes = gMaxHeaderBytes.load();
    // The game's servers, however many of them hang, never hold up the
    // account SDK's login and payment nor the shell's updates.
    config.connectionPool = "game";
    session_ = platform::UrlSession::create(config, shared_from_this(), queue_);
    startDataTask();
}

void HttpRequest_oc_impl::startDataTask() {
    platform::UrlRequest request = request_;
    if (loadedLength_ > 0) {
        if (resumable_ && !validator_.empty()) {
            request.setValue("bytes=" + std::to_string(loadedLength_) + "-", "Range");
            // Without a match the server sends the whole new body, so a
            // changed file is never spliced onto the old part.
            request.setValue(validator_, "If-Range");
        } else {
            loadedLength_ = 0;
        }
    }
    dataTask_ = session_ ? session_->dataTask(request) : nullptr;
    if (dataTask_)
        dataTask_->resume();
}

bool HttpRequest_oc_impl::sameValidator(const platform::UrlResponse& response) const {
    // What this answer would offer as If-Range must be what was sent.
    return validatorOf(response) == validator_;
}

bool HttpRequest_oc_impl::isCurrent(platform::UrlSessionDataTask& task) const {
    return dataTask_ && dataTask_.get() == &task;
}

void HttpRequest_oc_impl::pause() {
    cancel();
}

void HttpRequest_oc_impl::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (task_ && dataTask_) {
        dataTask_->cancel();
        dataTask_.reset();
    }
}

void HttpRequest_oc_impl::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task_)
        return;
    isAbort_ = true;
    if (dataTask_) {
        dataTask_->cancel();
        dataTask_.reset();
    }
    // Reported here rather than by the cancelled transfer, so an abort of a
    // paused transfer ends the task too. Queued after every event of the
    // old transfer, which are ignored from now on.
    auto self = shared_from_this();
    if (queue_) {
        queue_([self] {
            std::lock_guard<std::mutex> inner(self->mutex_);
            if (!self->task_)
                return;
            HttpTask* task = self->task_;
            self->task_ = nullptr;
            task->setResumable(false);
            task->onComplete(RESULT_ABORTED);
        });
    }
}

void HttpRequest_oc_impl::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (task_ && !dataTask_ && !isAbort_)
        startDataTask();
}

int64_t HttpRequest_oc_impl::getTotalLength() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataTask_ ? totalLength_ : 0;
}

void HttpRequest_oc_impl::clean() {
    std::shared_ptr<platform::UrlSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = nullptr;
        dataTask_.reset();
        session.swap(session_);
    }
    // Waits for a delegate call in progress; none follows.
    if (session)
        session->invalidateAndCancel();
}

void HttpRequest_oc_impl::didReceiveResponse(platform::UrlSessionDataTask& task,
                                             const platform::UrlResponse& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task_ || !isCurrent(task) || failed_)
        return;
    code_ = response.statusCode;
    contentLength_ = response.expectedContentLength;
    int reported = static_cast<int>(code_);
    bool continued = false;
    if (code_ == 206) {
        // A part is taken only when it is exactly what was asked: the rest
        // of the very body held so far (same validator, starting at the
        // bytes held, running to the end). A server that ignores If-Range
        // answers with a part of another version, which must never be
        // spliced on; a part that stops short is no whole body either.
        const ContentRange range = parseContentRange(response.value("Content-Range"));
        const bool whole = range.toEnd() && range.first == 0;
        continued = loadedLength_ > 0 && range.toEnd() && range.first == loadedLength_ &&
                    !validator_.empty() && sameValidator(response);
        if (!continued && !whole) {
            dataTask_->cancel();
            if (restarted_) {
                Logger::log(LOG_ERROR, "Network: %s answered a part that is not the body asked for",
                            request_.url.c_str());
                failed_ = true;
                return;
            }
            Logger::log(LOG_WARNING,
                        "Network: %s answered a part that does not continue the %lld bytes held; "
                        "starting over",
                        request_.url.c_str(), static_cast<long long>(loadedLength_));
            restarted_ = true;
            loadedLength_ = 0;
            validator_.clear();
            startDataTask();
            return;
        }
        // The whole body in one part is a fresh body like a 200.
        if (!continued)
            reported = 200;
    }
    if (!continued) {
        loadedLength_ = 0;
        if (code_ >= 200 && code_ < 300)
            validator_ = validatorOf(response);
    }
    totalLength_ = contentLength_ >= 0 ? contentLength_ + loadedLength_ : 0;
    HttpResponseHeader headers;
    for (const auto& [name, value] : response.headers) {
        std::string line = name + ": " + value + "\r\n";
        headers.parseLine(line.data(), line.size());
    }
    headers.removeEngineNames();
    if (code_ == 206) {
        // What is kept describes the whole body, not the part of this answer.
        headers.set("Content-Range", std::nullopt);
        if (totalLength_ > 0)
            headers.set("Content-Length", std::to_string(totalLength_));
    }
    task_->onStatus(reported, headers, totalLength_, validator_);
}

void HttpRequest_oc_impl::didReceiveData(platform::UrlSessionDataTask& task, const char* data,
                                         std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task_ || !isCurrent(task) || failed_)
        return;
    loadedLength_ += static_cast<int64_t>(length);
    std::size_t taken = task_->onData(data, length, 1);
    if (taken < length) {
        failed_ = true;
        dataTask_->cancel();
    }
}

void HttpRequest_oc_impl::didComplete(platform::UrlSessionDataTask& task, const platform::UrlError& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!task_ || !isCurrent(task))
        return;
    int result;
    if (failed_) {
        result = RESULT_FAILED;
    } else if (error.ok()) {
        result = RESULT_DONE;
    } else if (error.code == platform::UrlErrorCode::Cancelled) {
        if (!isAbort_)
            return; // a pause: nothing is reported
        result = RESULT_ABORTED;
    } else if (error.code == platform::UrlErrorCode::TimedOut) {
        result = RESULT_TIMED_OUT;
    } else {
        result = RESULT_FAILED;
    }
    const bool brokenOff = error.code == platform::UrlErrorCode::NetworkConnectionLost ||
                           error.code == platform::UrlErrorCode::TimedOut;
    HttpTask* owner = task_;
    task_ = nullptr;
    dataTask_.reset();
    owner->setResumable(!failed_ && resumable_ && brokenOff);
    owner->onComplete(result);
}

} // namespace nimbo
