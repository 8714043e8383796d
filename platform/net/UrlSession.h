#pragma once
// A small URL session in the manner of the phone platform's: a session holds
// a configuration and a delegate, hands out data tasks, and reports each
// task's response, body bytes, redirection and completion to its delegate on
// the delegate queue the session was made with. Transfers run on one shared
// transfer thread (libcurl multi interface); delegate calls never run there.
//
// As browsers and the phone's own URL session do, transfers share a few
// connections: at most kConnectionsPerServer at once to one server (scheme,
// host and port). The other transfers to that server wait, in the order they
// were resumed, and go out as transfers end, on the connections those leave
// open (keep-alive).
//
// A server that accepts and never answers holds up only its own queue. Each
// server's first kConnectionsOfItsOwn connections never wait for another
// server's; the connections beyond those share kSharedConnections; and
// kConnectionsInPool bounds them all, so that a page cannot run the process
// out of descriptors. The bounds count per pool (the session configuration's
// connectionPool): the game's transfers, the account SDK's and the shell's
// never wait for one another's connections.
//
// Redirections are reported but not followed, unless the session's
// configuration asks it to follow them: the 3xx answer itself is delivered,
// and whoever owns the task decides what to do with it.
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Where delegate calls run: any callable that queues a task in order.
using TaskQueue = std::function<void(Task)>;
// The main run loop.
TaskQueue mainQueue();
// A serial dispatch queue; it must outlive the sessions that use it until
// they are invalidated.
TaskQueue queueOf(DispatchQueue& queue);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr int kConnectionsPerServer = 6;
inline constexpr int kConnectionsOfItsOwn = 2;
inline constexpr int kSharedConnections = 48;
inline constexpr int kConnectionsInPool = 256;

struct UrlRequest {
    std::string url;
    // The address is sent exactly as given: a URL parser has written it out
    // already (every request of the engine), so escaping anything more or
    // reading dot segments again would reach another path than the one the
    // page's URL class names. Otherwise it goes through encodeUrlForTransport.
    bool exactUrl = false;
    // Sent as given ("GET", "HEAD", "POST", "PUT", "DELETE" ...); it must be
    // an HTTP token.
    std::string method = "GET";
    HeaderList headers;
    std::string body;

    // A multipart/form-data body: when any part is present the request is a
    // form upload and `body` is not sent.
    struct FormPart {
        std::string name;
        std::string value;    // a plain field when filePath is empty
        std::string filePath; // a file part, sent with its base name
    };
    std::vector<FormPart> form;

    // Seconds without any progress before the transfer times out; 0 takes
    // the session's value. It counts from the resume: a transfer that waits
    // for a connection makes no progress either.
    double timeoutInterval = 0;

    // Someone is blocked until this answer comes (a synchronous load): it
    // goes out at once instead of waiting behind the transfers queued for
    // its server, even when that takes one connection more than the bound.
    bool unqueued = false;

    // Sets a header, replacing an earlier one of the same name (any case).
    void setValue(const std::string& value, const std::string& field);
    // The first value of a header (any case), or empty.
    std::string value(std::string_view field) const;
};

struct UrlResponse {
    std::string url;
    long statusCode = 0;
    // Content-Length of this response, -1 when the server sent none.
    std::int64_t expectedContentLength = -1;
    // In the order the server sent them; repeated names are kept.
    HeaderList headers;

    std::string value(std::string_view field) const;
};

// Error codes follow the platform's URL error domain, so code that knew it
// reads the same numbers.
enum class UrlErrorCode : int {
    None = 0,
    Unknown = -1,
    Cancelled = -999,
    BadUrl = -1000,
    TimedOut = -1001,
    UnsupportedUrl = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    TooManyRedirects = -1007,
    BadServerResponse = -1011,
    SecureConnectionRequired = -1022,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateUntrusted = -1202,
    CannotOpenFile = -3001,
};

struct UrlError {
    UrlErrorCode code = UrlErrorCode::None;
    std::string message;
    bool ok() const { return code == UrlErrorCode::None; }
};

struct UrlSessionConfiguration {
    // Seconds without progress (waiting for a connection, connecting,
    // waiting for the answer, between body bytes).
    double timeoutIntervalForRequest = 60;
    // Sum of the header lines of one response; more ends the transfer with
    // BadServerResponse.
    std::size_t maxHeaderBytes = 256 * 1024;
    // Seconds a whole transfer may take, however steadily it progresses,
    // its wait for a connection included; more ends it with TimedOut. 0
    // means no such limit.
    double timeoutIntervalForResource = 0;
    // Body bytes of one transfer; more ends it with DataLengthExceedsMaximum,
    // and so does a stated length above it, before any byte is taken.
    // 0 means no limit.
    std::int64_t maxBodyBytes = std::int64_t(1) << 30;
    // Redirections the session follows itself, reporting only the answer
    // they lead to; more end the transfer with TooManyRedirects. 0 follows
    // none. A transfer begun over https is never led to another scheme: it
    // ends with SecureConnectionRequired instead, so its answer is not
    // handed to anyone on the path.
    int maximumRedirects = 0;
    // Certificate authorities for verifying servers; empty takes the system's.
    std::string caFile;
    // Bytes per second below which a transfer counts as stalled: one that
    // stays slower for a whole request time-out ends with TimedOut. It stops
    // a server that trickles a byte now and then, which the time-out alone,
    // reset by every byte, never does. 0 means no such limit.
    std::int64_t minimumBytesPerSecond = 0;
    // Whose connections the transfers take (see the bounds above); sessions
    // of one pool share them, other pools have their own. Empty: the pool of
    // every session that names none.
    std::string connectionPool;
};

class UrlSession;
class UrlSessionDataTask;
struct TransferState;

// What a task made with a completion handler ends with: the whole body, the
// answer (null when none came) and how the transfer ended.
using DataTaskCompletion =
    std::function<void(std::string data, const UrlResponse* response, const UrlError& error)>;

class UrlSessionDelegate {
public:
    virtual ~UrlSessionDelegate() = default;
    // A 3xx answer that names a new location; `location` is made absolute.
    // The session does not follow it; didReceiveResponse follows.
    virtual void willPerformRedirection(UrlSessionDataTask&, const UrlResponse&,
                                        const std::string& /*location*/) {}
    // Once per transfer, before any body byte (interim 1xx answers are not
    // reported).
    virtual void didReceiveResponse(UrlSessionDataTask&, const UrlResponse&) {}
    // Body bytes in order; `data` is valid only during the call.
    virtual void didReceiveData(UrlSessionDataTask&, const char* /*data*/, std::size_t /*length*/) {}
    // Exactly once per started task, after every other call for it.
    virtual void didComplete(UrlSessionDataTask&, const UrlError&) {}
};

class UrlSessionDataTask : public std::enable_shared_from_this<UrlSessionDataTask> {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    ~UrlSessionDataTask();
    UrlSessionDataTask(const UrlSessionDataTask&) = delete;
    UrlSessionDataTask& operator=(const UrlSessionDataTask&) = delete;

    // Starts the transfer; later calls do nothing.
    void resume();
    // Ends the transfer; didComplete follows with Cancelled unless the
    // transfer had already finished. Safe from any thread.
    void cancel();

    std::uint64_t taskIdentifier() const { return id_; }
    const UrlRequest& originalRequest() const { return request_; }
    State state() const { return state_.load(); }
    std::int64_t countOfBytesReceived() const { return received_.load(); }
    std::int64_t countOfBytesExpectedToReceive() const { return expected_.load(); }

private:
    friend class UrlSession;
    friend struct TransferState;
    friend class TransferEngine;
    UrlSessionDataTask(std::shared_ptr<UrlSession> session, UrlRequest request, std::uint64_t id);

    std::shared_ptr<UrlSession> session_;
    UrlRequest request_;
    std::uint64_t id_;
    std::atomic<State> state_{State::Suspended};
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{-1};
    std::shared_ptr<TransferState> transfer_;
    // Takes this task's calls instead of the session's delegate (set when
    // the task is made; read only on the delegate queue).
    std::shared_ptr<UrlSessionDelegate> delegate_;
};

class UrlSession : public std::enable_shared_from_this<UrlSession> {
public:
    // The session keeps the delegate until it is invalidated.
    static std::shared_ptr<UrlSession> create(UrlSessionConfiguration configuration,
                                              std::shared_ptr<UrlSessionDelegate> delegate,
                                              TaskQueue delegateQueue);
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    std::shared_ptr<UrlSessionDataTask> dataTask(UrlRequest request);
    // A task that calls `completion` instead of the delegate: once, on the
    // delegate queue, with the body gathered in memory (Cancelled when the
    // task is cancelled; never after the session is invalidated).
    std::shared_ptr<UrlSessionDataTask> dataTask(UrlRequest request, DataTaskCompletion completion);

    // Cancels every task and drops the delegate. When this returns no
    // delegate call is running on another thread and none will start, and
    // the delegate queue is never called again (it may go away now).
    void invalidateAndCancel();
    bool isValid() const;

    const UrlSessionConfiguration& configuration() const { return configuration_; }

private:
    friend class UrlSessionDataTask;
    friend class TransferEngine;
    friend struct TransferState;
    UrlSession(UrlSessionConfiguration configuration, std::shared_ptr<UrlSessionDelegate> delegate,
               TaskQueue delegateQueue);

    std::shared_ptr<UrlSessionDataTask> makeTask(UrlRequest request,
                                                 std::shared_ptr<UrlSessionDelegate> taskDelegate);
    // Runs `call` on the delegate queue with the task's delegate, unless the
    // session has been invalidated by then.
    using DelegateCall = std::function<void(UrlSessionDelegate&, UrlSessionDataTask&)>;
    void deliver(std::shared_ptr<UrlSessionDataTask> task, DelegateCall call);

    UrlSessionConfiguration configuration_;
    TaskQueue queue_;
    struct DelegateSlot {
        std::recursive_mutex mutex;
        std::shared_ptr<UrlSessionDelegate> delegate;
        bool open = true;
    };
    std::shared_ptr<DelegateSlot> slot_;
    // Held while the queue is called; once closed it is not called again,
    // so a queue owned by the session's user may die after invalidation.
    std::mutex queueMutex_;
    bool queueClosed_ = false;
    mutable std::mutex tasksMutex_;
    std::vector<std::weak_ptr<UrlSessionDataTask>> tasks_;
    bool invalidated_ = false;
};

// Percent-encodes what may not stand in a URL as sent (blanks, controls,
// bytes above 0x7F, and the few delimiters that are never legal) and leaves
// every existing %XX escape alone, so an encoded address is not encoded twice.
std::string encodeUrlForTransport(std::string_view url);

} // namespace platform
