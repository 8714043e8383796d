/*
 * Runs HTTP GETs on the platform URL session, handing the body back in memory or writing it to a
 * file as it arrives. Both kinds build a request and a configuration from the client's pace,
 * create a session, enter it in the shared list of live transfers and only then start the task. A
 * file transfer is driven by a receiver whose callbacks store blocks, note why it stopped and
 * settle the final result on completion. The mutex guards the live list and the CA path; the pace
 * is set at construction and read without it.
 */
#include "app/net/HttpClient.h"

#include "platform/net/UrlSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

constexpr int kMaxRedirects = 10;

// The text must never be empty: HttpResponse::delivered() takes an empty error as success, so a
// body cut short after a 200 would count as ok() and its partial file would stay.
std::string errorText(const platform::UrlError& error, std::uint64_t maxBody) {
    switch (error.code) {
    case platform::UrlErrorCode::Cancelled:
        return "cancelled";
    case platform::UrlErrorCode::DataLengthExceedsMaximum:
        return "answer larger than " + std::to_string(maxBody) + " bytes";
    case platform::UrlErrorCode::TimedOut:
        return "timed out (no answer, or too slow)";
    default:
        return error.message.empty() ? "transfer failed" : error.message;
    }
}

// Writes one body to its file as it arrives; a transfer that does not end
// with a 2xx answer leaves no file behind.
class FileReceiver : public platform::UrlSessionDelegate {
public:
    // Takes over the open `file`: didComplete closes it, or the destructor if no completion came.
    FileReceiver(std::filesystem::path destination, std::FILE* file, std::uint64_t maxBody,
                 HttpClient::Pace pace, HttpClient::Progress progress, HttpClient::Completion done)
        : destination_(std::move(destination)), file_(file), maxBody_(maxBody), pace_(pace),
          progress_(std::move(progress)), done_(std::move(done)) {}
    ~FileReceiver() override {
        // Dropped unfinished (the client went away): nothing half-written stays.
        if (file_) {
            std::fclose(file_);
            std::error_code ec;
            std::filesystem::remove(destination_, ec);
        }
    }

    // A negative length means unknown and sets no deadline here. Otherwise the time counts from
    // the receiver's construction, not from the answer: at the default pace a stated 3,276,800
    // bytes gives 60 + 100 = 160 seconds.
    void didReceiveResponse(platform::UrlSessionDataTask&, const platform::UrlResponse& answer) override {
        response_.status = answer.statusCode;
        expected_ = answer.expectedContentLength;
        // A stated length narrows the deadline the cap gave the session.
        if (expected_ >= 0)
            deadline_ =
                started_ +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(pace_.deadlineFor(static_cast<std::uint64_t>(expected_))));
    }
    void didReceiveData(platform::UrlSessionDataTask& task, const char* data, std::size_t length) override {
        // Blocks that still arrive after a failure has cancelled the task are dropped, so the
        // first reason stands.
        if (writeFailed_ || tooSlow_ || !file_)
            return;
        // Checked only when data arrives; a silent server is left to the session's stall timeout.
        if (deadline_ && std::chrono::steady_clock::now() > *deadline_) {
            tooSlow_ = true;
            task.cancel();
            return;
        }
        if (std::fwrite(data, 1, length, file_) != length) {
            writeFailed_ = true;
            task.cancel();
            return;
        }
        response_.bytes += static_cast<std::int64_t>(length);
        // The test for a positive length also keeps the division from zero. Progress is reported
        // once per whole percent: at 1,500 of 10,000 bytes it passes 0.15, then stays quiet until
        // 1,600. Since lastPercent_ starts at -1, 0 percent is reported too.
        if (progress_ && expected_ > 0) {
            int percent = static_cast<int>(response_.bytes * 100 / expected_);
            if (percent != lastPercent_) {
                lastPercent_ = percent;
                progress_(static_cast<double>(response_.bytes) / static_cast<double>(expected_));
            }
        }
    }
    void didComplete(platform::UrlSessionDataTask&, const platform::UrlError& error) override {
        // Closing flushes what stdio still buffers, so a full disk may show only here, after every
        // fwrite succeeded.
        if (std::fclose(file_) != 0)
            writeFailed_ = true;
        file_ = nullptr;
        // The receiver's own reasons come first: it stopped the task with cancel(), and the
        // session's error alone would not tell the user why.
        if (writeFailed_)
            response_.error = "cannot write " + destination_.string() + " (disk full?)";
        else if (tooSlow_)
            response_.error = "timed out (too slow for its length)";
        else if (!error.ok())
            response_.error = errorText(error, maxBody_);
        // Also true for an answer such as 404, where no error text is set and describe() gives the
        // status; the error page already written is removed.
        if (!response_.ok()) {
            // Only a complete 2xx body may stand under the destination's name.
            std::error_code ec;
            std::filesystem::remove(destination_, ec);
        }
        // Moved out first, so the completion and what it captured are released when this call
        // returns, not when the receiver dies.
        auto done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(std::move(response_));
    }

private:
    std::filesystem::path destination_;
    // Null once didComplete has closed it, which tells the destructor that nothing is left to
    // clean up.
    std::FILE* file_;
    std::uint64_t maxBody_;
    HttpClient::Pace pace_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool tooSlow_ = false;
    HttpClient::Progress progress_;
    HttpClient::Completion done_;
    HttpResponse response_;
    std::int64_t expected_ = -1;
    int lastPercent_ = -1;
    bool writeFailed_ = false;
};

} // namespace

std::string HttpResponse::describe() const {
    if (!error.empty())
        return error;
    return "HTTP status " + std::to_string(status);
}

HttpClient::HttpClient() = default;

HttpClient::HttpClient(Pace pace) : pace_(pace) {}

HttpClient::~HttpClient() {
    std::vector<Live> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live.swap(live_);
    }
    // Outside the lock: a completion running now may still call in.
    for (auto& entry : live)
        if (auto session = entry.session.lock())
            session->invalidateAndCancel();
}

void HttpClient::setCaFile(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    caFile_ = std::move(path);
}

// Works on a copy and leaves live_ filled, so the destructor can still invalidate sessions whose
// cancelled tasks have not finished. The mutex is not recursive and is released before cancel(),
// so code reached from there may call the client again.
void HttpClient::cancelAll() {
    std::vector<Live> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live = live_;
    }
    for (auto& entry : live)
        if (auto task = entry.task.lock())
            task->cancel();
}

// With get's default cap of 1 MiB and the default pace the whole transfer may take 60 + 32 = 92
// seconds.
platform::UrlSessionConfiguration HttpClient::configuration(std::uint64_t maxBody) const {
    platform::UrlSessionConfiguration config;
    config.timeoutIntervalForRequest = pace_.stallSeconds;
    config.minimumBytesPerSecond = pace_.minimumRate;
    // Without a cap the size is unknown beforehand: the stall rules alone.
    if (maxBody > 0)
        config.timeoutIntervalForResource = pace_.deadlineFor(maxBody);
    config.maxBodyBytes = static_cast<std::int64_t>(maxBody);
    config.maximumRedirects = kMaxRedirects;
    // Connections of its own: an update never waits behind the game's.
    config.connectionPool = "shell";
    // Needed for caFile_ alone. The path is copied, so setCaFile affects only transfers begun
    // after it.
    std::lock_guard<std::mutex> lock(mutex_);
    config.caFile = caFile_;
    return config;
}

// Must run before resume(), or cancelAll on another thread could miss a running task. The
// references are weak and keep nothing alive; each call drops entries whose task is gone, which
// keeps the list short.
void HttpClient::track(const std::shared_ptr<platform::UrlSession>& session,
                       const std::shared_ptr<platform::UrlSessionDataTask>& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(live_, [](const Live& entry) { return entry.task.expired(); });
    live_.push_back({session, task});
}

platform::UrlRequest HttpClient::requestFor(const std::string& url) {
    platform::UrlRequest request;
    request.url = url;
    // The shell's transfers are one-offs (a version file, a package): no
    // connection is kept open after them.
    request.setValue("close", "Connection");
    return request;
}

void HttpClient::get(const std::string& url, Deliver deliver, Completion done, std::size_t maxBody) {
    platform::UrlRequest request = requestFor(url);
    auto session = platform::UrlSession::create(configuration(maxBody), nullptr, std::move(deliver));
    auto task =
        session->dataTask(std::move(request), [done = std::move(done),
                                               maxBody](std::string data, const platform::UrlResponse* answer,
                                                        const platform::UrlError& error) {
            // The status is kept even when the transfer fails later; it stays 0 without an answer.
            // A 404 is no error here: its body is delivered and only ok() turns false.
            HttpResponse response;
            if (answer)
                response.status = answer->statusCode;
            if (error.ok()) {
                response.bytes = static_cast<std::int64_t>(data.size());
                response.body = std::move(data);
            } else {
                response.error = errorText(error, maxBody);
            }
            if (done)
                done(std::move(response));
        });
    track(session, task);
    task->resume();
}

void HttpClient::download(const std::string& url, const std::filesystem::path& destination, Deliver deliver,
                          Progress progress, Completion done, std::uint64_t maxBytes) {
    // Errors of these two calls are not looked at, because they surface in the open below: a
    // missing parent or a file that could not be removed makes it fail. The removal is needed
    // since O_EXCL refuses an existing name.
    std::error_code ec;
    std::filesystem::create_directories(destination.parent_path(), ec);
    std::filesystem::remove(destination, ec);
    // Made new, never through a link planted under the name.
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    // fdopen takes over the descriptor only when it succeeds.
    if (!file && fd >= 0)
        ::close(fd);
    if (!file) {
        HttpResponse response;
        response.error = "cannot write " + destination.string();
        // Reported through `deliver`, like the completions of a started transfer, so the caller
        // sees one way of being called back.
        deliver([done = std::move(done), response = std::move(response)]() mutable {
            if (done)
                done(std::move(response));
        });
        return;
    }
    // maxBytes serves the receiver only for its error text; the session enforces the cap through
    // its configuration.
    auto receiver = std::make_shared<FileReceiver>(destination, file, maxBytes, pace_, std::move(progress),
                                                   std::move(done));
    auto session = platform::UrlSession::create(configuration(maxBytes), receiver, std::move(deliver));
    auto task = session->dataTask(requestFor(url));
    track(session, task);
    task->resume();
}
