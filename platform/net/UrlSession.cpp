#include "platform/net/UrlSession.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UrlHost.h"
#include "platform/net/UrlParts.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>

namespace platform {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// RFC 9110 token characters: what a method or header name may hold.
bool isToken(std::string_view s) {
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
        if (std::strchr("\"(),/:;<=>?@[\\]{}", c))
            return false;
    }
    return true;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

std::string headerValue(const HeaderList& headers, std::string_view field) {
    for (const auto& [name, value] : headers)
        if (equalsIgnoreCase(name, field))
            return value;
    return {};
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

UrlErrorCode errorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return UrlErrorCode::None;
    case CURLE_OPERATION_TIMEDOUT:
        return UrlErrorCode::TimedOut;
    case CURLE_URL_MALFORMAT:
        return UrlErrorCode::BadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return UrlErrorCode::UnsupportedUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return UrlErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return UrlErrorCode::CannotConnectToHost;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return UrlErrorCode::NetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return UrlErrorCode::BadServerResponse;
    case CURLE_FILESIZE_EXCEEDED:
        return UrlErrorCode::DataLengthExceedsMaximum;
    case CURLE_TOO_MANY_REDIRECTS:
        return UrlErrorCode::TooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
        return UrlErrorCode::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return UrlErrorCode::SecureConnectionFailed;
    case CURLE_READ_ERROR:
        return UrlErrorCode::CannotOpenFile;
    default:
        return UrlErrorCode::Unknown;
    }
}

using Clock = std::chrono::steady_clock;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The answers libcurl follows when it has a Location to follow.
bool isFollowedStatus(long code) {
    return code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Gathers a task's body for its completion handler.
class CompletionCollector : public UrlSessionDelegate {
public:
    explicit CompletionCollector(DataTaskCompletion completion) : completion_(std::move(completion)) {}
    void didReceiveResponse(UrlSessionDataTask&, const UrlResponse& response) override {
        response_ = response;
        data_.clear();
    }
    void didReceiveData(UrlSessionDataTask&, const char* data, std::size_t length) override {
        data_.append(data, length);
    }
    void didComplete(UrlSessionDataTask&, const UrlError& error) override {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (completion)
            completion(std::move(data_), response_ ? &*response_ : nullptr, error);
    }

private:
    DataTaskCompletion completion_;
    std::optional<UrlResponse> response_;
    std::string data_;
};

// "scheme://host:port" of an absolute URL (the default port filled in,
// scheme and host in lower case), or "" when it does not parse.
std::string originOf(const std::string& url) {
    const auto parts = parseUrl(url);
    if (!parts || parts->portOrDefault.empty())
        return {};
    std::string out = parts->scheme + "://" + parts->host + ":" + parts->portOrDefault;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A Location made absolute against the address that answered it.
std::string resolveLocation(const std::string& base, const std::string& location) {
    std::string out = location;
    if (CURLU* u = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
            out = text;
        }
        curl_free(text);
        curl_url_cleanup(u);
    }
    return out;
}

} // namespace

TaskQueue mainQueue() {
    return [](Task task) { RunLoop::main().post(std::move(task)); };
}

TaskQueue queueOf(DispatchQueue& queue) {
    return [&queue](Task task) { queue.async(std::move(task)); };
}

void UrlRequest::setValue(const std::string& v, const std::string& field) {
    for (auto& [name, value] : headers) {
        if (equalsIgnoreCase(name, field)) {
            value = v;
            return;
        }
    }
    headers.emplace_back(field, v);
}

std::string UrlRequest::value(std::string_view field) const {
    return headerValue(headers, field);
}

std::string UrlResponse::value(std::string_view field) const {
    return headerValue(headers, field);
}

std::string encodeUrlForTransport(std::string_view original) {
    static const char* hex = "0123456789ABCDEF";
    // The host as browsers read it: libcurl knows neither international
    // names in other forms than ASCII nor a trailing dot after an IPv4
    // address. A refused host is left for libcurl to refuse.
    const std::optional<std::string> canonical = withCanonicalHost(original);
    const std::string_view url = canonical ? std::string_view(*canonical) : original;
    std::string out;
    out.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool escape = c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
        if (c == '%')
            escape = !(i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]));
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// One transfer on the transfer thread. Everything here is touched only by
// that thread, except through the task's atomics.

struct TransferState {
    std::shared_ptr<UrlSessionDataTask> task;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::string body;
    std::string url;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    UrlResponse response;
    bool responseDelivered = false;
    // Redirections are being followed; from an https start only to https.
    bool following = false;
    bool secure = false;
    // The request sends a body; with a method of its own (PUT, ...) libcurl
    // keeps both through every kind of redirection.
    bool carriesBody = false;
    bool customMethod = false;
    // The last answer passed over because it is being followed, and whether
    // body bytes of it may still come.
    UrlResponse followed;
    bool skippingBody = false;
    std::size_t headerBytes = 0;
    std::int64_t bodyBytes = 0;
    curl_off_t uploaded = 0;
    Clock::time_point lastActivity = Clock::now();
    Clock::duration idleTimeout{};
    Clock::time_point resourceDeadline = Clock::time_point::max();
    UrlError failure; // set by a callback that stopped the transfer

    // The pool and server whose connections it takes (the server as
    // "scheme://host:port"; empty when the address does not parse, which
    // libcurl then refuses), the order it was resumed in, whether it waits
    // for a connection and whether it holds one.
    std::string pool;
    std::string server;
    std::uint64_t order = 0;
    bool waiting = false;
    bool holdsConnection = false;

    ~TransferState() {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
        if (mime)
            curl_mime_free(mime);
    }

    UrlSession& session() { return *task->session_; }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* user);
    static size_t onBody(char* buffer, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);
    void finishHeaders();
};

size_t TransferState::onHeader(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<TransferState*>(user);
    const size_t length = size * count;
    t->lastActivity = Clock::now();
    if (t->responseDelivered)
        return length; // trailers of a chunked body
    t->headerBytes += length;
    if (t->headerBytes > t->session().configuration().maxHeaderBytes) {
        t->failure = {UrlErrorCode::BadServerResponse, "response header exceeds the limit"};
        return 0;
    }
    std::string_view raw(buffer, length);
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        t->skippingBody = false;
        t->response.headers.clear();
        t->response.statusCode = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long code = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            t->response.statusCode = code;
        }
        return length;
    }
    if (line.empty()) {
        // An interim answer (100 Continue) is followed by the real one.
        if (t->response.statusCode >= 100 && t->response.statusCode < 200) {
            t->response.headers.clear();
            t->response.statusCode = 0;
            return length;
        }
        // An answer that is being followed is not this transfer's answer.
        if (t->following && isFollowedStatus(t->response.statusCode) &&
            !t->response.value("Location").empty()) {
            // A body (a login carries the password) is sent again on a 307
            // or 308 and on any redirection of a method of its own; it must
            // never go to another origin than the one it was meant for.
            const long code = t->response.statusCode;
            if (t->carriesBody && (code == 307 || code == 308 || t->customMethod)) {
                char* effective = nullptr;
                curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
                const std::string here = effective ? effective : t->url;
                if (originOf(here) != originOf(resolveLocation(here, t->response.value("Location")))) {
                    t->failure = {UrlErrorCode::BadServerResponse,
                                  "redirect of a request with a body to another origin refused"};
                    return 0;
                }
            }
            t->followed = std::move(t->response);
            t->response = UrlResponse();
            t->skippingBody = true;
            t->headerBytes = 0;
            return length;
        }
        t->finishHeaders();
        return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->response.headers.empty()) {
        auto& value = t->response.headers.back().second;
        value += ' ';
        value += trim(line);
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return length;
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    return length;
}

void TransferState::finishHeaders() {
    responseDelivered = true;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : url;

    // A decoded body does not have the length the server announced.
    std::string encoding = response.value("Content-Encoding");
    std::string lengthText = response.value("Content-Length");
    response.expectedContentLength = -1;
    if (!lengthText.empty() && (encoding.empty() || equalsIgnoreCase(encoding, "identity")) &&
        std::all_of(lengthText.begin(), lengthText.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        lengthText.size() < 19) {
        response.expectedContentLength = std::stoll(lengthText);
    }
    task->expected_ = response.expectedContentLength;

    auto strong = task;
    long code = response.statusCode;
    if (code >= 300 && code < 400 && !response.value("Location").empty()) {
        std::string location = resolveLocation(response.url, response.value("Location"));
        session().deliver(strong, [r = response, location](UrlSessionDelegate& d, UrlSessionDataTask& task) {
            d.willPerformRedirection(task, r, location);
        });
    }
    session().deliver(strong, [r = response](UrlSessionDelegate& d, UrlSessionDataTask& task) {
        d.didReceiveResponse(task, r);
    });
}

size_t TransferState::onBody(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<TransferState*>(user);
    const size_t length = size * count;
    t->lastActivity = Clock::now();
    if (t->skippingBody)
        return length;
    if (!t->responseDelivered)
        t->finishHeaders();
    t->bodyBytes += static_cast<std::int64_t>(length);
    const auto limit = t->session().configuration().maxBodyBytes;
    if (limit > 0 && t->bodyBytes > limit) {
        t->failure = {UrlErrorCode::DataLengthExceedsMaximum, "response body exceeds the limit"};
        return 0;
    }
    t->task->received_ += static_cast<std::int64_t>(length);
    auto strong = t->task;
    auto call = [bytes = std::string(buffer, length)](UrlSessionDelegate& d, UrlSessionDataTask& task) {
        d.didReceiveData(task, bytes.data(), bytes.size());
    };
    t->session().deliver(strong, std::move(call));
    return length;
}

int TransferState::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<TransferState*>(user);
    if (ulnow != t->uploaded) {
        t->uploaded = ulnow;
        t->lastActivity = Clock::now();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The transfer thread: one libcurl multi handle for every session.

class TransferEngine {
public:
    static TransferEngine& instance() {
        static TransferEngine engine;
        return engine;
    }

    void start(std::shared_ptr<UrlSessionDataTask> task) { command(Command::Start, std::move(task)); }
    void cancel(std::shared_ptr<UrlSessionDataTask> task) { command(Command::Cancel, std::move(task)); }

private:
    enum class Command { Start, Cancel };

    // Each server's transfers on the network and waiting for a connection;
    // a pool's transfers on the network, and how many of those are beyond
    // their server's own connections.
    struct Server {
        int running = 0;
        std::deque<std::shared_ptr<TransferState>> waiting;
    };
    struct Pool {
        int running = 0;
        int shared = 0;
        std::map<std::string, Server> servers;
    };

    TransferEngine() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        // Connections left open by ended transfers wait here for the next
        // transfer to their server; the bound keeps the idle ones few.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(kSharedConnections));
        share_ = curl_share_init();
        // Cookies are shared by every transfer, as the platform's session
        // shares its cookie storage. Only this thread uses the share.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        thread_ = std::thread([this] { run(); });
    }

    ~TransferEngine() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        if (thread_.joinable())
            thread_.join();
        for (auto& [easy, transfer] : active_)
            curl_multi_remove_handle(multi_, easy);
        active_.clear();
        pools_.clear();
        commands_.clear();
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        curl_global_cleanup();
    }

    void command(Command kind, std::shared_ptr<UrlSessionDataTask> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            commands_.emplace_back(kind, std::move(task));
        }
        curl_multi_wakeup(multi_);
    }

    void run() {
        pthread_setname_np(pthread_self(), "NimboTransfer");
        for (;;) {
            std::vector<std::pair<Command, std::shared_ptr<UrlSessionDataTask>>> batch;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                batch.swap(commands_);
            }
            for (auto& [kind, task] : batch) {
                if (kind == Command::Start)
                    begin(task);
                else if (task->transfer_ && (task->transfer_->waiting ||
                                             (task->transfer_->easy && active_.count(task->transfer_->easy))))
                    finish(task->transfer_, {UrlErrorCode::Cancelled, "cancelled"});
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                auto it = active_.find(msg->easy_handle);
                if (it == active_.end())
                    continue;
                auto transfer = it->second;
                UrlError error;
                if (!transfer->failure.ok()) {
                    error = transfer->failure;
                } else if (msg->data.result == CURLE_UNSUPPORTED_PROTOCOL && transfer->following &&
                           transfer->secure) {
                    // The start was https, so only a redirection can have
                    // named a scheme that is not allowed.
                    error = {UrlErrorCode::SecureConnectionRequired,
                             "redirect from https to an address that is not https refused"};
                } else if (msg->data.result != CURLE_OK) {
                    error.code = errorFromCurl(msg->data.result);
                    error.message = transfer->errorBuffer[0] ? transfer->errorBuffer
                                                             : curl_easy_strerror(msg->data.result);
                } else if (!transfer->responseDelivered && transfer->followed.statusCode) {
                    // libcurl did not follow after all: that answer is the one.
                    transfer->response = std::move(transfer->followed);
                    transfer->finishHeaders();
                }
                finish(transfer, error);
            }

            // Time-outs count from the last sign of progress, as the
            // platform's request time-out does, not from the start. A
            // transfer that waits for a connection makes none: its wait
            // counts, so a queued request times out when it was asked to.
            auto now = Clock::now();
            auto nextDeadline = Clock::time_point::max();
            std::vector<std::shared_ptr<TransferState>> expired;
            auto check = [&](const std::shared_ptr<TransferState>& transfer) {
                auto deadline =
                    std::min(transfer->lastActivity + transfer->idleTimeout, transfer->resourceDeadline);
                if (deadline <= now)
                    expired.push_back(transfer);
                else
                    nextDeadline = std::min(nextDeadline, deadline);
            };
            for (auto& [easy, transfer] : active_)
                check(transfer);
            bool idle = active_.empty();
            for (auto& [name, pool] : pools_)
                for (auto& [key, server] : pool.servers)
                    for (auto& transfer : server.waiting) {
                        check(transfer);
                        idle = false;
                    }
            for (auto& transfer : expired)
                finish(transfer, {UrlErrorCode::TimedOut, "the request timed out"});
            const bool started = dispatch();

            long curlWait = -1;
            curl_multi_timeout(multi_, &curlWait);
            // With no transfer under way only a command brings work, and a
            // command wakes the poll: an idle thread does not wake by itself.
            long wait = idle && curlWait < 0 ? 24L * 3600 * 1000 : 1000;
            if (curlWait >= 0)
                wait = std::min(wait, curlWait);
            if (nextDeadline != Clock::time_point::max()) {
                auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - now).count() + 1;
                wait = std::min<long>(wait, std::max<long>(ms, 0));
            }
            if (!expired.empty() || !batch.empty() || started)
                wait = 0;
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
        }
    }

    // Takes a resumed task: a request that cannot be sent completes at once
    // with an error, any other waits for a connection to its server.
    void begin(const std::shared_ptr<UrlSessionDataTask>& task) {
        // A cancel from another thread may have come between the resume and
        // its start command: its own command found no transfer to end, so
        // the task ends here instead of going out.
        if (task->state_.load() == UrlSessionDataTask::State::Canceling) {
            task->state_ = UrlSessionDataTask::State::Completed;
            task->session_->deliver(task, [](UrlSessionDelegate& d, UrlSessionDataTask& done) {
                d.didComplete(done, {UrlErrorCode::Cancelled, "cancelled"});
            });
            return;
        }
        auto t = std::make_shared<TransferState>();
        t->task = task;
        task->transfer_ = t;
        const UrlRequest& request = task->request_;
        const auto& config = task->session_->configuration();
        double timeout =
            request.timeoutInterval > 0 ? request.timeoutInterval : config.timeoutIntervalForRequest;
        if (timeout <= 0)
            timeout = 60;
        t->idleTimeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        t->lastActivity = Clock::now();
        if (config.timeoutIntervalForResource > 0) {
            std::chrono::duration<double> whole(config.timeoutIntervalForResource);
            t->resourceDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(whole);
        }
        t->url = request.exactUrl ? request.url : encodeUrlForTransport(request.url);
        if (!isToken(request.method)) {
            refuse(t, UrlErrorCode::BadUrl, "method is not an HTTP token");
            return;
        }
        t->pool = config.connectionPool;
        t->server = originOf(t->url);
        t->order = nextOrder_++;
        if (request.unqueued || t->server.empty()) {
            launch(t);
            return;
        }
        t->waiting = true;
        pools_[t->pool].servers[t->server].waiting.push_back(t);
    }

    // Whether a server of the pool may open one more connection now.
    static bool hasRoom(const Pool& pool, const Server& server) {
        if (server.running >= kConnectionsPerServer || pool.running >= kConnectionsInPool)
            return false;
        return server.running < kConnectionsOfItsOwn || pool.shared < kSharedConnections;
    }

    // Starts waiting transfers, the longest waiting first, while their
    // server and their pool have a connection to spare.
    bool dispatch() {
        bool started = false;
        for (auto& [name, pool] : pools_) {
            for (;;) {
                auto next = pool.servers.end();
                for (auto it = pool.servers.begin(); it != pool.servers.end(); ++it) {
                    const Server& server = it->second;
                    if (server.waiting.empty() || !hasRoom(pool, server))
                        continue;
                    if (next == pool.servers.end() ||
                        server.waiting.front()->order < next->second.waiting.front()->order)
                        next = it;
                }
                if (next == pool.servers.end())
                    break;
                std::shared_ptr<TransferState> t = std::move(next->second.waiting.front());
                next->second.waiting.pop_front();
                t->waiting = false;
                launch(t);
                started = true;
                // A transfer refused before it reached the network (an
                // upload file gone meanwhile) may have left nothing here.
                if (next->second.running == 0 && next->second.waiting.empty())
                    pool.servers.erase(next);
            }
        }
        return started;
    }

    // A transfer on the network holds one of its server's connections, and
    // one of the shared ones beyond its server's own.
    void hold(TransferState& t) {
        if (t.server.empty())
            return;
        Pool& pool = pools_[t.pool];
        Server& server = pool.servers[t.server];
        ++pool.running;
        if (++server.running > kConnectionsOfItsOwn)
            ++pool.shared;
        t.holdsConnection = true;
    }

    // Gives back what the transfer held or leaves its server's queue, and
    // forgets servers and pools that have nothing left.
    void release(TransferState& t) {
        auto pool = pools_.find(t.pool);
        if (pool == pools_.end())
            return;
        auto server = pool->second.servers.find(t.server);
        if (server == pool->second.servers.end())
            return;
        if (t.waiting) {
            t.waiting = false;
            auto& queue = server->second.waiting;
            queue.erase(
                std::remove_if(queue.begin(), queue.end(), [&](const auto& w) { return w.get() == &t; }),
                queue.end());
        } else if (t.holdsConnection) {
            t.holdsConnection = false;
            if (server->second.running-- > kConnectionsOfItsOwn)
                --pool->second.shared;
            --pool->second.running;
        }
        if (server->second.running == 0 && server->second.waiting.empty())
            pool->second.servers.erase(server);
        if (pool->second.servers.empty())
            pools_.erase(pool);
    }

    // A transfer that never reached the network ends with an error.
    void refuse(const std::shared_ptr<TransferState>& t, UrlErrorCode code, std::string message) {
        logFormat(LogLevel::Warning, "UrlSession: %s", message.c_str());
        auto task = t->task;
        task->state_ = UrlSessionDataTask::State::Completed;
        task->session_->deliver(
            task, [e = UrlError{code, std::move(message)}](UrlSessionDelegate& d, UrlSessionDataTask& done) {
                d.didComplete(done, e);
            });
        t->task.reset();
        task->transfer_.reset();
    }

    // Builds the easy handle of a transfer that has its connection and hands
    // it to libcurl, which reuses an idle connection to the server if any.
    void launch(const std::shared_ptr<TransferState>& t) {
        const auto& task = t->task;
        const UrlRequest& request = task->request_;
        const auto& config = task->session_->configuration();
        const double timeout = std::chrono::duration<double>(t->idleTimeout).count();
        // What is left of the time-out after the wait for a connection.
        const double left = timeout - std::chrono::duration<double>(Clock::now() - t->lastActivity).count();
        auto fail = [&](UrlErrorCode code, std::string message) { refuse(t, code, std::move(message)); };

        t->easy = curl_easy_init();
        if (!t->easy) {
            fail(UrlErrorCode::Unknown, "no transfer handle");
            return;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        if (request.exactUrl)
            curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        t->secure = startsWithNoCase(t->url, "https://");
        t->following = config.maximumRedirects > 0;
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t->secure ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->following ? 1L : 0L);
        if (t->following)
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(config.maximumRedirects));
        if (config.maxBodyBytes > 0)
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(config.maxBodyBytes));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!config.caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, config.caFile.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(e, CURLOPT_SHARE, share_);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TransferState::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TransferState::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TransferState::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        long connectMs = static_cast<long>(std::min(left * 1000.0, 2147483647.0));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(connectMs, 1L));
        if (config.minimumBytesPerSecond > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(config.minimumBytesPerSecond));
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                             static_cast<long>(std::ceil(std::min(timeout, 86400.0))));
        }
        // A ranged request must count bytes of the identity body, so it is
        // not asked compressed; anything else may be, and is decoded here.
        if (request.value("Range").empty())
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

        // Headers: a bad name or a value with a line break would let the
        // caller write into the request head, so such lines are dropped.
        for (const auto& [name, value] : request.headers) {
            if (!isToken(name) || hasLineBreak(value)) {
                logFormat(LogLevel::Warning, "UrlSession: header \"%s\" refused", name.c_str());
                continue;
            }
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t->headerList = curl_slist_append(t->headerList, line.c_str());
        }
        t->headerList = curl_slist_append(t->headerList, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

        const std::string& method = request.method;
        if (!request.form.empty()) {
            t->mime = curl_mime_init(e);
            for (const auto& part : request.form) {
                curl_mimepart* p = curl_mime_addpart(t->mime);
                curl_mime_name(p, part.name.c_str());
                if (part.filePath.empty()) {
                    curl_mime_data(p, part.value.data(), part.value.size());
                } else {
                    struct stat st {};
                    if (::stat(part.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                        ::access(part.filePath.c_str(), R_OK) != 0) {
                        curl_easy_cleanup(t->easy);
                        t->easy = nullptr;
                        fail(UrlErrorCode::CannotOpenFile, "cannot read upload file " + part.filePath);
                        return;
                    }
                    curl_mime_filedata(p, part.filePath.c_str());
                }
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
            t->carriesBody = true;
            t->customMethod = method != "POST";
            if (method != "POST")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (method == "POST" || !request.body.empty()) {
            t->body = request.body;
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
            t->carriesBody = true;
            t->customMethod = method != "POST";
            if (method != "POST")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
            fail(UrlErrorCode::Unknown, "transfer could not start");
            return;
        }
        active_[e] = t;
        hold(*t);
    }

    void finish(std::shared_ptr<TransferState> t, UrlError error) {
        if (!t->waiting && t->easy && active_.erase(t->easy))
            curl_multi_remove_handle(multi_, t->easy);
        release(*t);
        auto task = t->task;
        task->state_ = UrlSessionDataTask::State::Completed;
        task->transfer_.reset();
        t->task.reset();
        task->session_->deliver(
            task, [error](UrlSessionDelegate& d, UrlSessionDataTask& done) { d.didComplete(done, error); });
        // The easy handle is freed here, on the thread that used it.
    }

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::pair<Command, std::shared_ptr<UrlSessionDataTask>>> commands_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    std::map<CURL*, std::shared_ptr<TransferState>> active_;
    std::map<std::string, Pool> pools_;
    std::uint64_t nextOrder_ = 0;
    std::thread thread_;
};

// ---------------------------------------------------------------------------

UrlSessionDataTask::UrlSessionDataTask(std::shared_ptr<UrlSession> session, UrlRequest request,
                                       std::uint64_t id)
    : session_(std::move(session)), request_(std::move(request)), id_(id) {}

UrlSessionDataTask::~UrlSessionDataTask() = default;

void UrlSessionDataTask::resume() {
    State expected = State::Suspended;
    if (!state_.compare_exchange_strong(expected, State::Running))
        return;
    TransferEngine::instance().start(shared_from_this());
}

void UrlSessionDataTask::cancel() {
    State expected = State::Suspended;
    if (state_.compare_exchange_strong(expected, State::Completed)) {
        auto self = shared_from_this();
        session_->deliver(self, [](UrlSessionDelegate& d, UrlSessionDataTask& task) {
            d.didComplete(task, {UrlErrorCode::Cancelled, "cancelled"});
        });
        return;
    }
    expected = State::Running;
    if (state_.compare_exchange_strong(expected, State::Canceling))
        TransferEngine::instance().cancel(shared_from_this());
}

UrlSession::UrlSession(UrlSessionConfiguration configuration, std::shared_ptr<UrlSessionDelegate> delegate,
                       TaskQueue delegateQueue)
    : configuration_(std::move(configuration)), queue_(std::move(delegateQueue)),
      slot_(std::make_shared<DelegateSlot>()) {
    slot_->delegate = std::move(delegate);
    if (!queue_)
        queue_ = mainQueue();
}

UrlSession::~UrlSession() = default;

std::shared_ptr<UrlSession> UrlSession::create(UrlSessionConfiguration configuration,
                                               std::shared_ptr<UrlSessionDelegate> delegate,
                                               TaskQueue delegateQueue) {
    // Made here so that the transfer thread exists before any task needs it.
    TransferEngine::instance();
    return std::shared_ptr<UrlSession>(
        new UrlSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

std::shared_ptr<UrlSessionDataTask> UrlSession::dataTask(UrlRequest request) {
    return makeTask(std::move(request), nullptr);
}

std::shared_ptr<UrlSessionDataTask> UrlSession::dataTask(UrlRequest request, DataTaskCompletion completion) {
    return makeTask(std::move(request), std::make_shared<CompletionCollector>(std::move(completion)));
}

std::shared_ptr<UrlSessionDataTask> UrlSession::makeTask(UrlRequest request,
                                                         std::shared_ptr<UrlSessionDelegate> taskDelegate) {
    static std::atomic<std::uint64_t> nextId{1};
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (invalidated_)
        return nullptr;
    auto task = std::shared_ptr<UrlSessionDataTask>(
        new UrlSessionDataTask(shared_from_this(), std::move(request), nextId++));
    // Set before the task can be seen (and cancelled) from another thread.
    task->delegate_ = std::move(taskDelegate);
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](const auto& w) { return w.expired(); }),
                 tasks_.end());
    tasks_.push_back(task);
    return task;
}

void UrlSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<UrlSessionDataTask>> live;
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        invalidated_ = true;
        for (auto& weak : tasks_)
            if (auto task = weak.lock())
                live.push_back(task);
        tasks_.clear();
    }
    for (auto& task : live)
        task->cancel();
    // The transfer thread reports a cancelled transfer later; it must find
    // the queue closed rather than call a queue its owner may destroy next.
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queueClosed_ = true;
    }
    // Waits for a delegate call running on another thread, then drops the
    // delegate so that none starts afterwards.
    std::shared_ptr<UrlSessionDelegate> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        slot_->open = false;
        dropped.swap(slot_->delegate);
    }
}

bool UrlSession::isValid() const {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    return !invalidated_;
}

void UrlSession::deliver(std::shared_ptr<UrlSessionDataTask> task, DelegateCall call) {
    auto slot = slot_;
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queueClosed_)
        return;
    queue_([slot, task = std::move(task), call = std::move(call)] {
        std::lock_guard<std::recursive_mutex> lock(slot->mutex);
        if (!slot->open)
            return;
        // Kept alive even if the call invalidates the session.
        auto delegate = task->delegate_ ? task->delegate_ : slot->delegate;
        if (delegate)
            call(*delegate, *task);
    });
}

} // namespace platform
