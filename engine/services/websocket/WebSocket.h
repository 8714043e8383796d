#pragma once
// The script class WebSocket of nimbo_native: open (url, protocols,
// callbacks), send (data), close (code, reason). The callback object hears
// onOpen (protocol), onMsg (text or ArrayBuffer), onError (message) and
// onClose (code, reason), always on the main thread in a later turn.
//
// WebSocket is the script-facing object; WebSocketImpl is its connection,
// owning the client and its network thread. Events travel from the network
// thread as main-thread tasks that reach the connection only through a weak
// reference and its owner only through the connection's guarded owner
// pointer, so a task never touches a connection or object that is gone.
#include "engine/runtime/script/ScriptObject.h"

#include "engine/runtime/script/JSForward.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace nimbo {

class WebSocket;
class WebSocketClient;
struct WebSocketEvent;

// The owner pointer shared with the network thread.
struct WebSocketLink {
    std::mutex mutex;
    WebSocket* owner = nullptr;
};

class WebSocketImpl : public std::enable_shared_from_this<WebSocketImpl> {
public:
    explicit WebSocketImpl(WebSocket* owner);
    ~WebSocketImpl();
    WebSocketImpl(const WebSocketImpl&) = delete;
    WebSocketImpl& operator=(const WebSocketImpl&) = delete;

    // Starts connecting; an address the client cannot use ends the
    // connection at once with onError and onClose (1006).
    // `written` is the address as the script gave it, for the error when
    // `url` is refused.
    void open(const std::string& url, const std::string& protocols, const std::string& written);
    void close(int code, const std::string& reason);
    bool sendText(const std::string& text);
    bool sendBinary(const void* bytes, std::size_t length);

    // Main thread: no more events reach the owner.
    void detach();
    WebSocket* owner();

private:
    void post(WebSocketEvent&& event);

    std::shared_ptr<WebSocketLink> link_;
    std::unique_ptr<WebSocketClient> client_;
};

class WebSocket : public ScriptObject {
public:
    enum State { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };

    WebSocket();
    ~WebSocket() override;
    void createJSObject(JSContextRef ctx) override;

    void open(const std::string& url, const std::string& protocols, ScriptObject* callbacks);
    // False (logged) when the data cannot be sent: no open connection, or a
    // value that is neither text nor bytes.
    bool send(JSContextRef ctx, JSValueRef data);
    void close(int code, const std::string& reason);
    int readyState() const { return readyState_; }
    bool hasConnection() const { return static_cast<bool>(connection_); }

    // Main-thread deliveries from the connection.
    void onOpenEvent(const std::string& protocol);
    void onMessageEvent(const std::string& text);
    void onBinaryEvent(const std::string& bytes);
    void onErrorEvent(const std::string& message);
    void onCloseEvent(int code, const std::string& reason);

    // The address a connection goes to: `url` resolved against `base` (the
    // page's address; empty: none) as the script's URL class reads it, http
    // and https becoming ws and wss ("ws:host", "ws:/host" and "ws:\\host"
    // are "ws://host"). "" when the class refuses it or it has a fragment.
    static std::string normaliseUrl(const std::string& url, const std::string& base = std::string());
    // The limit on connecting, TLS and the opening handshake together.
    static void setHandshakeTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds handshakeTimeout();

private:
    void dropConnection();

    ScriptRef<ScriptObject> callbacks_;
    std::shared_ptr<WebSocketImpl> connection_;
    int readyState_ = CONNECTING;
};

// Registers the class with the script engine (installed on nimbo_native at
// every script set-up).
void registerWebSocketScriptClass();

} // namespace nimbo
