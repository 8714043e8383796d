#pragma once
// One WebSocket client connection (ws or wss) on a network thread of its own.
// Framing, the opening handshake, TLS with certificate and host-name checks,
// ping answers and the closing handshake are Boost.Beast's. Events are
// handed to a sink on the network thread; after destroy() none follows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbo {

struct WebSocketEvent {
    enum Type { Open, Text, Binary, Error, Close };
    Type type = Open;
    std::string data; // protocol (Open), message (Text, Binary), description (Error), reason (Close)
    int code = 0;     // Close: the close code
    // Text and Binary: the message's room among those not yet taken. It
    // goes back to the connection when the last copy of the event is gone,
    // so whoever holds the event until it is handled holds this too.
    std::shared_ptr<void> receipt;
};

// The parts of a ws:// or wss:// address.
struct WebSocketAddress {
    bool secure = false;
    std::string host; // without brackets for IPv6
    std::string port;
    std::string target; // path and query, "/" at least
    // False for another scheme, an empty host, a bad port or a fragment.
    static bool parse(const std::string& url, WebSocketAddress& out);
};

class WebSocketClient {
public:
    using Sink = std::function<void(WebSocketEvent&&)>;
    struct Options {
        std::vector<std::string> protocols;
        // Connect, TLS and opening handshake together.
        std::chrono::milliseconds handshakeTimeout{30000};
        // A connection that hears nothing for this long fails; a ping goes
        // out at half of it, so a live server always answers in time. It
        // also bounds the wait on a peer that breaks the protocol and then
        // never answers the close.
        std::chrono::milliseconds idleTimeout{30000};
        // A longer message fails the connection (close code 1009).
        std::uint64_t maxMessageBytes = 16u * 1024 * 1024;
        // Reading stops while this many messages, or bytes of them, have
        // gone to the sink and their events are not yet gone (see receipt),
        // and goes on once both are down to half: a peer that sends faster
        // than the receiver handles is held back by TCP flow control
        // instead of filling memory. The idle timeout waits meanwhile.
        std::size_t maxUntakenMessages = 1024;
        std::uint64_t maxUntakenBytes = 8u * 1024 * 1024;
        std::string userAgent;
    };

    WebSocketClient(WebSocketAddress address, Options options, Sink sink);
    ~WebSocketClient(); // destroy()
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Starts connecting. Ends with Open, or with Error then Close (1006).
    void open();
    // Queued while open; false (nothing sent) in any other state.
    bool sendText(std::string text);
    bool sendBinary(const void* bytes, std::size_t length);
    // The closing handshake with this code and reason; a connection still
    // being made is abandoned (Close 1006).
    void close(int code, const std::string& reason);
    // No more events; an open connection is closed, waiting at most a
    // moment for the server's answer; the thread is joined.
    void destroy();

    bool isOpen() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nimbo
