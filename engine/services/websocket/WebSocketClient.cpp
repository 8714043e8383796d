/*
 * Runs one WebSocket connection over Boost.Beast on a thread of its own and hands its events to a
 * sink. open() posts the start to an io_context and launches the thread that runs it; resolving,
 * connecting, TLS and the upgrade then follow one another as completion handlers, ending in a read
 * loop and a write queue. Sends and closes from other threads look at the atomic phase and post
 * their work, so the streams, queue and buffer stay with the network thread. Errors pass through
 * fail() to finish(), which reports the end once. Reading pauses while the receiver still holds
 * too many events.
 */
#include "engine/services/websocket/WebSocketClient.h"

#include "engine/runtime/base/Logger.h"
#include "platform/net/UrlParts.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace nimbo {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// ---------------------------------------------------------------------------

bool WebSocketAddress::parse(const std::string& url, WebSocketAddress& out) {
    // A fragment is refused even when empty (which the parser would drop).
    if (url.find('#') != std::string::npos)
        return false;
    // On false, out may already be partly filled, so a caller must not use it then.
    const auto parts = platform::parseUrl(url);
    if (!parts)
        return false;
    if (parts->scheme == "ws")
        out.secure = false;
    else if (parts->scheme == "wss")
        out.secure = true;
    else
        return false;
    if (parts->user)
        return false; // no credentials in the address
    out.host = parts->host;
    // The resolver and the certificate check want the bare address: "[::1]" becomes "::1".
    // upgrade() puts the brackets back for the Host header.
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    out.target = parts->path;
    // A query that is present but empty still adds its "?", since the test is for presence:
    // "/chat" with "a=1" gives "/chat?a=1".
    if (parts->query)
        out.target += "?" + *parts->query;
    // The target goes into the HTTP request line, where a space or line break would end it early.
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // test.
    for (char c : out.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    if (parts->port.empty()) {
        out.port = out.secure ? "443" : "80";
    } else {
        const std::string& port = parts->port;
        // At most five digits keep std::stoi from overflowing or throwing: the largest value it
        // can see is 99999, and the range test then refuses 65536 and above, as well as 0.
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        int n = std::stoi(port);
        if (n <= 0 || n > 65535)
            return false;
        out.port = port;
    }
    return true;
}

// ---------------------------------------------------------------------------

namespace {

// The way through is Idle, Connecting, Open, Closing, Done, with steps left out when an attempt
// fails or is abandoned. No step leads back to Idle, so a client connects once. Moves that two
// threads may race for are made by compare-exchange, and the loser sees that it lost.
enum Phase { Idle, Connecting, Open, Closing, Done };

std::string describe(const beast::error_code& ec) {
    if (ec == beast::error::timeout)
        return "The opening handshake timed out";
    return ec.message();
}

} // namespace

// Completion handlers hold a shared pointer to this, so it stays alive while an operation is
// outstanding, even when the WebSocketClient has let go of it.
struct WebSocketClient::State : std::enable_shared_from_this<WebSocketClient::State> {
    WebSocketAddress address;
    Options options;
    // Members are destroyed in reverse order, so io and tls must stand before the streams and the
    // resolver, which refer to them.
    net::io_context io;
    ssl::context tls{ssl::context::tls_client};
    std::thread thread;
    // Guards sink, and is held while the sink runs.
    std::mutex sinkMutex;
    Sink sink;
    // Read and changed from any thread; the rest of the connection's progress is known to the
    // network thread alone.
    std::atomic<int> phase{Idle};
    bool reported = false; // the final Close went out (network thread only)
    std::mutex closeMutex;
    std::condition_variable closed;
    // Guarded by closeMutex; tells destroy() that the loop has ended.
    bool finished = false;

    // Exactly one of these exists.
    std::unique_ptr<websocket::stream<beast::tcp_stream>> plain;
    std::unique_ptr<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
    tcp::resolver resolver{io};
    // Holds one message at a time; read() empties it before the next read.
    beast::flat_buffer buffer;
    // The flag is true for a binary message. Adding to the end of a deque leaves references to its
    // elements valid, so the front can be written while more sends are queued.
    std::deque<std::pair<bool, std::string>> writes;
    bool writing = false;
    // Filled by the asynchronous handshake and read in opened(), so it has to outlive upgrade().
    websocket::response_type response;

    // Messages handed to the sink whose events are not yet gone (any
    // thread), and whether reading waits for them (set on the network
    // thread, cleared there only).
    std::atomic<std::size_t> untakenMessages{0};
    std::atomic<std::uint64_t> untakenBytes{0};
    std::atomic<bool> paused{false};
    // True from the posting of a resume until it runs, so that many events released together post
    // just one.
    std::atomic<bool> resumePosted{false};
    // Keeps the loop running while nothing but a resume is awaited.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> pauseWork;

    // Once destroy() has taken the mutex and cleared the sink, no call is running and none can
    // begin.
    void emit(WebSocketEvent&& event) {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (sink)
            sink(std::move(event));
    }

    // The last event of a connection: an optional error, then Close.
    void finish(int code, const std::string& reason, const std::string& error) {
        // Several paths can end the same connection: close() abandons an attempt, and the
        // operation it aborted then comes back with an error. The first to get here reports.
        if (reported)
            return;
        reported = true;
        phase = Done;
        // If reading was paused, this guard alone may be keeping io.run() from returning.
        pauseWork.reset();
        if (!error.empty())
            emit({WebSocketEvent::Error, error, 0, {}});
        emit({WebSocketEvent::Close, reason, code, {}});
        resolver.cancel();
        beast::error_code ignored;
        // start() can throw before it has made either stream, and its caller then comes here with
        // both null.
        if (plain || secure)
            lowest().socket().close(ignored);
    }

    // One of the streams must exist: without a secure one, plain is dereferenced unchecked.
    beast::tcp_stream& lowest() {
        return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
    }

    // The two stream types share no base class, so f has to be a generic lambda, compiled once for
    // each.
    template <class F> void withStream(F&& f) {
        if (secure)
            f(*secure);
        else
            f(*plain);
    }

    // The close code and reason the peer sent, if it sent a close frame.
    bool peerReason(int& code, std::string& reason) {
        websocket::close_reason why;
        withStream([&](auto& ws) { why = ws.reason(); });
        // The code is also none when the peer's close frame carried no code; the callers then
        // report 1005.
        if (why.code == websocket::close_code::none)
            return false;
        code = static_cast<int>(why.code);
        reason.assign(why.reason.data(), why.reason.size());
        return true;
    }

    // Sorts an error into one of three ends. A peer that closes with 1000 and "bye" gives Close
    // 1000 "bye" and no Error. An operation aborted by a close of ours reports nothing here.
    // Anything else, such as a dropped connection, gives Error with the description and then Close
    // 1006.
    void fail(const beast::error_code& ec) {
        if (reported)
            return;
        int code = 1005;
        std::string reason;
        bool peerClosed = peerReason(code, reason);
        // While closing, the read may end with some other error although the peer's close frame
        // has arrived; that still counts as a proper close.
        if (ec == websocket::error::closed || (phase == Closing && peerClosed)) {
            // The closing handshake ended: the peer's code and reason.
            finish(peerClosed ? code : 1005, reason, std::string());
            return;
        }
        // The read that a close of ours interrupts: the close reports.
        if (phase == Closing && ec == net::error::operation_aborted)
            return;
        finish(1006, std::string(), describe(ec));
    }

    // Runs on the network thread as the first work open() posted. What it throws, for instance
    // from the TLS setup, is caught there and ends the connection.
    void start() {
        if (address.secure) {
            tls.set_default_verify_paths();
            // An OpenSSL client does not refuse a bad certificate unless told to verify. The chain
            // says nothing about whose certificate it is, so the callback below compares the host
            // name too.
            tls.set_verify_mode(ssl::verify_peer);
            secure = std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(io, tls);
            secure->next_layer().set_verify_callback(ssl::host_name_verification(address.host));
            // The name is sent in the TLS greeting, by which a server with several hosts picks its
            // certificate. It has to be set before the handshake.
            if (!SSL_set_tlsext_host_name(secure->next_layer().native_handle(), address.host.c_str())) {
                finish(1006, std::string(), "TLS: the server name cannot be set");
                return;
            }
        } else {
            plain = std::make_unique<websocket::stream<beast::tcp_stream>>(io);
        }
        withStream([&](auto& ws) { ws.read_message_max(options.maxMessageBytes); });
        // One deadline, counted from here and not set anew at the later steps, covers connecting,
        // TLS and the upgrade together; opened() lifts it.
        lowest().expires_after(options.handshakeTimeout);
        auto self = shared_from_this();
        resolver.async_resolve(address.host, address.port,
                               [self](const beast::error_code& ec, tcp::resolver::results_type results) {
                                   if (ec)
                                       return self->fail(ec);
                                   // The results may hold several addresses; they are tried in
                                   // turn until one connects.
                                   self->lowest().async_connect(
                                       results, [self](const beast::error_code& ec2, const tcp::endpoint&) {
                                           if (ec2)
                                               return self->fail(ec2);
                                           self->afterConnect();
                                       });
                               });
    }

    void afterConnect() {
        // close() can change the phase between the connect finishing and this handler running.
        // fail() then sees Closing with an aborted operation and stays silent, and the work
        // close() posted reports the end.
        if (phase != Connecting)
            return fail(net::error::operation_aborted);
        auto self = shared_from_this();
        if (secure) {
            secure->next_layer().async_handshake(ssl::stream_base::client,
                                                 [self](const beast::error_code& ec) {
                                                     if (ec)
                                                         return self->fail(ec);
                                                     self->upgrade();
                                                 });
        } else {
            upgrade();
        }
    }

    void upgrade() {
        auto self = shared_from_this();
        std::string protocols;
        // The separator goes before every name but the first: "chat" and "superchat" give "chat,
        // superchat".
        for (const auto& p : options.protocols)
            protocols += (protocols.empty() ? "" : ", ") + p;
        const std::string agent = options.userAgent;
        // The Host header leaves out the scheme's own port. For wss, port 443 gives "example.com";
        // port 8080 on ::1 gives "[::1]:8080".
        bool defaultPort = address.port == (address.secure ? "443" : "80");
        std::string host =
            address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
        if (!defaultPort)
            host += ":" + address.port;
        withStream([&](auto& ws) {
            // The stream keeps this function and calls it when it builds the request, after
            // upgrade() may have returned, so the strings are captured by value.
            ws.set_option(websocket::stream_base::decorator([protocols, agent](websocket::request_type& req) {
                if (!protocols.empty())
                    req.set(beast::http::field::sec_websocket_protocol, protocols);
                if (!agent.empty())
                    req.set(beast::http::field::user_agent, agent);
            }));
            ws.async_handshake(response, host, address.target, [self](const beast::error_code& ec) {
                if (ec)
                    return self->fail(ec);
                self->opened();
            });
        });
    }

    void opened() {
        std::string chosen(response[beast::http::field::sec_websocket_protocol]);
        // An empty choice is accepted even when protocols were offered; a name must match an
        // offered one exactly.
        if (!chosen.empty() && std::find(options.protocols.begin(), options.protocols.end(), chosen) ==
                                   options.protocols.end()) {
            finish(1006, std::string(),
                   "The server chose the sub-protocol \"" + chosen + "\", which was not offered");
            return;
        }
        // From here the stream's own timeouts apply.
        lowest().expires_never();
        setTimeouts(true);
        // close() may run on another thread at this moment, so testing and setting the phase must
        // be one step.
        int expected = Connecting;
        if (!phase.compare_exchange_strong(expected, Open)) {
            // close() came first: the attempt is abandoned.
            finish(1006, std::string(), std::string());
            return;
        }
        // The phase is Open already, so a send made from within the sink is accepted, and reading
        // has not begun, so no message comes before this event.
        emit({WebSocketEvent::Open, chosen, 0, {}});
        read();
        flush();
    }

    // While reading waits, a quiet peer is no reason to fail: the silence
    // is ours. The next read starts the idle timer again.
    void setTimeouts(bool idle) {
        withStream([&](auto& ws) {
            websocket::stream_base::timeout t{};
            t.handshake_timeout = std::chrono::seconds(5); // the closing handshake
            // With an idle timeout and pings on, Beast pings a quiet peer halfway through it. None
            // switches both off for a pause.
            t.idle_timeout = idle ? beast::websocket::stream_base::duration(options.idleTimeout)
                                  : websocket::stream_base::none();
            t.keep_alive_pings = idle;
            ws.set_option(t);
        });
    }

    // At most one read is outstanding: the next starts from this one's handler by way of
    // readNext(), or from resume() after a pause.
    void read() {
        auto self = shared_from_this();
        withStream([&](auto& ws) {
            ws.async_read(buffer, [self](const beast::error_code& ec, std::size_t) {
                if (ec)
                    return self->fail(ec);
                bool text = false;
                // Whether the message was text has to be asked before another read replaces the
                // answer.
                self->withStream([&](auto& s) { text = s.got_text(); });
                std::string data = beast::buffers_to_string(self->buffer.data());
                // Without this the next message would be appended to the one just delivered.
                self->buffer.consume(self->buffer.size());
                // This comes before readNext() so that the new message is already counted when
                // full() is asked.
                self->emitMessage(text, std::move(data));
                self->readNext();
            });
        });
    }

    void emitMessage(bool text, std::string&& data) {
        const std::uint64_t bytes = data.size();
        // Counted before the event goes out, because the sink may drop it at once, and the receipt
        // then counts it down within emit().
        ++untakenMessages;
        untakenBytes += bytes;
        // Weak, so that an event held for long does not keep the connection's state alive. A
        // shared_ptr runs its deleter even for a null pointer, which lets the receipt work without
        // owning anything.
        std::weak_ptr<State> weak = weak_from_this();
        // Called when the last copy of the event goes, on whatever thread.
        std::shared_ptr<void> receipt(nullptr, [weak, bytes](void*) {
            if (auto state = weak.lock())
                state->taken(bytes);
        });
        emit({text ? WebSocketEvent::Text : WebSocketEvent::Binary, std::move(data), 0, std::move(receipt)});
    }

    // Either limit is enough. With the default 8 MiB, a single 9 MiB message fills it, and reading
    // goes on only once that message is gone.
    bool full() const {
        return untakenMessages >= options.maxUntakenMessages || untakenBytes >= options.maxUntakenBytes;
    }
    // Half the limits rather than just below them, so reading does not stop and start with every
    // message: after 1024 waiting messages it resumes at 512.
    bool drained() const {
        return untakenMessages <= options.maxUntakenMessages / 2 &&
               untakenBytes <= options.maxUntakenBytes / 2;
    }

    // Network thread, after a message: the next read, unless too many wait.
    void readNext() {
        if (full()) {
            paused = true;
            // Events taken before the flag was up posted no resume.
            if (!drained()) {
                setTimeouts(false);
                pauseWork.emplace(io.get_executor());
                return;
            }
            // A resume posted in between finds paused false and returns, so it does not start a
            // second read.
            paused = false;
        }
        read();
    }

    // Runs on whichever thread drops the event, so it touches only atomics and leaves the stream
    // to a resume posted to the network thread.
    void taken(std::uint64_t bytes) {
        --untakenMessages;
        untakenBytes -= bytes;
        if (paused && drained() && !resumePosted.exchange(true)) {
            // Weak: a resume left in a stopped loop must not keep the state.
            std::weak_ptr<State> weak = weak_from_this();
            net::post(io, [weak] {
                if (auto state = weak.lock())
                    state->resume();
            });
        }
    }

    void resume() {
        // Cleared before the test below. Were it cleared after, an event released in between would
        // post nothing, and reading could stay stopped for good.
        resumePosted = false;
        if (!paused || !drained())
            return;
        paused = false;
        pauseWork.reset();
        // A close begun meanwhile reads to its end by itself.
        if (phase != Open)
            return;
        setTimeouts(true);
        read();
    }

    void flush() {
        // Beast allows one message write at a time, so a send during a write only waits in the
        // queue; the write's handler calls flush() again.
        if (writing || writes.empty() || phase != Open)
            return;
        writing = true;
        auto self = shared_from_this();
        withStream([&](auto& ws) {
            // Sets the type of the message about to be written, so it has to come before each
            // write.
            ws.binary(writes.front().first);
            ws.async_write(net::buffer(writes.front().second),
                           [self](const beast::error_code& ec, std::size_t) {
                               self->writing = false;
                               if (!self->writes.empty())
                                   self->writes.pop_front();
                               if (ec)
                                   return self->fail(ec);
                               self->flush();
                           });
        });
    }

    void beginClose(int code, const std::string& reason) {
        phase = Closing;
        writes.clear();
        auto self = shared_from_this();
        websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
        withStream([&](auto& ws) {
            // Sends the close frame and then reads until the peer's arrives, discarding messages
            // on the way.
            ws.async_close(why, [self, code](const beast::error_code& ec) {
                if (ec)
                    return self->fail(ec);
                int answered = code;
                std::string reason;
                // The event carries the peer's code, not the one sent: close(1000) answered with
                // 1001 reports 1001, and an answer without a code reports 1005.
                if (!self->peerReason(answered, reason))
                    answered = 1005;
                self->finish(answered, reason, std::string());
            });
        });
    }

    void run() {
        // Returns when no operation or guard is left, or when destroy() stops the loop.
        io.run();
        std::lock_guard<std::mutex> lock(closeMutex);
        finished = true;
        closed.notify_all();
    }
};

WebSocketClient::WebSocketClient(WebSocketAddress address, Options options, Sink sink)
    : state_(std::make_shared<State>()) {
    state_->address = std::move(address);
    state_->options = std::move(options);
    state_->sink = std::move(sink);
}

WebSocketClient::~WebSocketClient() {
    destroy();
}

void WebSocketClient::open() {
    // Later calls find another phase and do nothing.
    int expected = Idle;
    if (!state_->phase.compare_exchange_strong(expected, Connecting))
        return;
    auto state = state_;
    // Posted before the thread starts: a loop without work would return at once and the thread
    // would end.
    net::post(state->io, [state] {
        try {
            state->start();
        } catch (const std::exception& e) {
            state->finish(1006, std::string(), e.what());
        }
    });
    try {
        state->thread = std::thread([state] {
            try {
                state->run();
            } catch (const std::exception& e) {
                Logger::log(LOG_ERROR, "WebSocket: %s", e.what());
            }
        });
    } catch (const std::system_error& e) {
        // No thread: the connection fails at once, reported on this thread.
        Logger::log(LOG_ERROR, "WebSocket: no network thread: %s", e.what());
        state->phase = Done;
        state->emit({WebSocketEvent::Error, "The connection could not be started", 0, {}});
        state->emit({WebSocketEvent::Close, std::string(), 1006, {}});
    }
}

bool WebSocketClient::isOpen() const {
    return state_->phase == Open;
}

bool WebSocketClient::sendText(std::string text) {
    if (state_->phase != Open)
        return false;
    auto state = state_;
    net::post(state->io, [state, text = std::move(text)]() mutable {
        // Asked again on the network thread, since a close may have come after the first test. The
        // message is then dropped although the caller was told true.
        if (state->phase != Open)
            return;
        state->writes.emplace_back(false, std::move(text));
        state->flush();
    });
    return true;
}

bool WebSocketClient::sendBinary(const void* bytes, std::size_t length) {
    if (state_->phase != Open)
        return false;
    auto state = state_;
    // Copied before returning, so the caller may reuse its memory at once.
    std::string data(static_cast<const char*>(bytes), length);
    net::post(state->io, [state, data = std::move(data)]() mutable {
        if (state->phase != Open)
            return;
        state->writes.emplace_back(true, std::move(data));
        state->flush();
    });
    return true;
}

// Acts on a connection that is open or being made; when idle, closing or done it does nothing.
void WebSocketClient::close(int code, const std::string& reason) {
    auto state = state_;
    int expected = Open;
    if (state->phase.compare_exchange_strong(expected, Closing)) {
        // Sends are refused from now on; the queue is dropped.
        net::post(state->io, [state, code, reason] { state->beginClose(code, reason); });
        return;
    }
    // The failed exchange above wrote the actual phase into expected, so it has to be set again.
    expected = Connecting;
    if (!state->phase.compare_exchange_strong(expected, Closing))
        return;
    net::post(state->io, [state] {
        // Abandon the attempt; the pending operation ends as aborted.
        state->resolver.cancel();
        beast::error_code ignored;
        if (state->plain || state->secure)
            state->lowest().socket().close(ignored);
        state->finish(1006, std::string(), std::string());
    });
}

void WebSocketClient::destroy() {
    auto state = state_;
    if (!state)
        return;
    {
        std::lock_guard<std::mutex> lock(state->sinkMutex);
        state->sink = nullptr;
    }
    // No thread was started, or an earlier destroy() has dealt with it; a second call ends here.
    if (!state->thread.joinable())
        return;
    close(1001, std::string());
    {
        // A server that does not answer the close is not waited for long.
        std::unique_lock<std::mutex> lock(state->closeMutex);
        // finished is tested under the mutex, so a loop that ended before the wait began is
        // noticed too.
        state->closed.wait_for(lock, std::chrono::milliseconds(250), [&] { return state->finished; });
    }
    state->io.stop();
    // A thread cannot join itself. When detached, it still holds the state through its own lambda.
    if (state->thread.get_id() == std::this_thread::get_id())
        state->thread.detach();
    else
        state->thread.join();
}

} // namespace nimbo
