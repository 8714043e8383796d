/*
 * Gives script a WebSocket whose network events are replayed on the main thread. An open call
 * resolves the address, creates a connection object and starts a client. The client's events pass
 * through a sink into main-thread tasks, and these call the script object's handlers, which call
 * the script's callbacks. readyState_ decides which events still count: it moves from connecting
 * to open, closing and closed, and a new open call may start it again once the old connection has
 * been dropped. The script object and its connection share a link whose mutex guards the owner
 * pointer; clearing that pointer is what cuts off delivery.
 */
#include "engine/services/websocket/WebSocket.h"

#include "engine/runtime/api/NimboNative.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/websocket/WebSocketClient.h"
#include "platform/foundation/WebUrl.h"

#include <atomic>
#include <sstream>

namespace nimbo {

namespace {

// In milliseconds, and read once for each connection as it opens, so a change affects only later
// ones.
std::atomic<long long> gHandshakeTimeoutMs{30000};

// Turns a comma-separated list into trimmed names, in order and with duplicates kept. For example,
// "chat, ,undefined, v2" gives "chat" and "v2": the blank item has no first character to find, and
// the words "undefined" and "null" are dropped as stringified script values.
std::vector<std::string> splitProtocols(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        auto b = item.find_first_not_of(" \t");
        auto e = item.find_last_not_of(" \t");
        if (b == std::string::npos)
            continue;
        item = item.substr(b, e - b + 1);
        if (item != "undefined" && item != "null")
            out.push_back(item);
    }
    return out;
}

void deliver(std::weak_ptr<WebSocketImpl> weak, WebSocketEvent&& event);

// A close code script may send: 1000 or 3000 to 4999; anything else closes
// normally.
int sendableCode(int code) {
    return code == 1000 || (code >= 3000 && code <= 4999) ? code : 1000;
}

} // namespace

// ---------------------------------------------------------------------------

WebSocketImpl::WebSocketImpl(WebSocket* owner) : link_(std::make_shared<WebSocketLink>()) {
    link_->owner = owner;
}

WebSocketImpl::~WebSocketImpl() {
    // Clearing the owner first means that events the client raises while being destroyed are
    // dropped by the sink. The lock is released again before destroy() runs, so the sink can still
    // take it.
    detach();
    if (client_)
        client_->destroy();
}

void WebSocketImpl::detach() {
    // The sink holds this same mutex while it checks the owner and queues a task. Once this
    // returns, no new task is queued, and tasks already queued find a null owner.
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->owner = nullptr;
}

WebSocket* WebSocketImpl::owner() {
    std::lock_guard<std::mutex> lock(link_->mutex);
    return link_->owner;
}

namespace {

// Hands one event to the main thread. The task holds only a weak reference:
// a connection released before the task runs is never reached, and its
// owner is read under the link's lock.
void deliver(std::weak_ptr<WebSocketImpl> weak, WebSocketEvent&& event) {
    AsyncTaskPool::postToMainThread([weak = std::move(weak), event = std::move(event)]() mutable {
        // The strong reference lasts for the whole task, so a handler that drops the connection,
        // as onCloseEvent does, does not destroy it in the middle of the call.
        auto self = weak.lock();
        WebSocket* target = self ? self->owner() : nullptr;
        if (!target)
            return;
        switch (event.type) {
        case WebSocketEvent::Open:
            target->onOpenEvent(event.data);
            break;
        case WebSocketEvent::Text:
            target->onMessageEvent(event.data);
            break;
        case WebSocketEvent::Binary:
            target->onBinaryEvent(event.data);
            break;
        case WebSocketEvent::Error:
            target->onErrorEvent(event.data);
            break;
        case WebSocketEvent::Close:
            target->onCloseEvent(event.code, event.data);
            break;
        }
    });
}

} // namespace

void WebSocketImpl::post(WebSocketEvent&& event) {
    // Needs a shared_ptr that already owns this object; called from the constructor, the weak
    // reference would be empty and the event lost.
    deliver(weak_from_this(), std::move(event));
}

void WebSocketImpl::open(const std::string& url, const std::string& protocols, const std::string& written) {
    // A connection object makes one client in its life; connecting again takes a new
    // WebSocketImpl.
    if (client_)
        return;
    WebSocketAddress address;
    // An empty address is how normaliseUrl reports one it refused.
    if (url.empty() || !WebSocketAddress::parse(url, address)) {
        Logger::log(LOG_ERROR, "WebSocket: [%s] is not a ws:// or wss:// address", written.c_str());
        // Both events are queued rather than called, so script hears them after its open call has
        // returned. The error must go first, because onErrorEvent ignores everything once the
        // close has been handled.
        post({WebSocketEvent::Error, "The URL '" + written + "' is invalid.", 0, {}});
        post({WebSocketEvent::Close, std::string(), 1006, {}});
        return;
    }
    WebSocketClient::Options options;
    options.protocols = splitProtocols(protocols);
    options.handshakeTimeout = WebSocket::handshakeTimeout();
    options.userAgent = NimboNative::getUserAgent();
    // The sink holds the link, not the connection: the network thread never
    // keeps a connection alive or deletes one.
    std::shared_ptr<WebSocketLink> link = link_;
    std::weak_ptr<WebSocketImpl> weak = weak_from_this();
    client_ =
        std::make_unique<WebSocketClient>(address, std::move(options), [link, weak](WebSocketEvent&& event) {
            // Held across both the check and the queueing, so detach() cannot slip in between
            // them.
            std::lock_guard<std::mutex> lock(link->mutex);
            if (link->owner)
                deliver(weak, std::move(event));
        });
    client_->open();
}

void WebSocketImpl::close(int code, const std::string& reason) {
    if (client_)
        client_->close(code, reason);
}

bool WebSocketImpl::sendText(const std::string& text) {
    // False also when no client was made, as after a refused address.
    return client_ && client_->sendText(text);
}

bool WebSocketImpl::sendBinary(const void* bytes, std::size_t length) {
    return client_ && client_->sendBinary(bytes, length);
}

// ---------------------------------------------------------------------------

namespace {
// installWebSocketClass passes this to the installer, and both createJSObject and construct make
// their objects from it, so installation has to come first.
JSClassRef gWebSocketClass = nullptr;
}

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
    // Collected while connected: the connection closes and nothing is
    // reported to script.
    if (connection_) {
        // Detach before closing, so that no event from the close can reach this half-destroyed
        // object.
        connection_->detach();
        // Goes straight to the connection because sendableCode would turn 1001 into 1000.
        connection_->close(1001, std::string());
        connection_.reset();
    }
    callbacks_.reset();
}

void WebSocket::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, gWebSocketClass, this);
}

void WebSocket::setHandshakeTimeout(std::chrono::milliseconds timeout) {
    gHandshakeTimeoutMs = timeout.count();
}

std::chrono::milliseconds WebSocket::handshakeTimeout() {
    return std::chrono::milliseconds(gHandshakeTimeoutMs.load());
}

std::string WebSocket::normaliseUrl(const std::string& url, const std::string& base) {
    auto parsed = platform::parseWebUrlAgainst(url, base);
    if (!parsed || parsed->fragment)
        return std::string();
    if (parsed->scheme == "http")
        parsed->scheme = "ws";
    else if (parsed->scheme == "https")
        parsed->scheme = "wss";
    return parsed->href();
}

void WebSocket::open(const std::string& url, const std::string& protocols, ScriptObject* callbacks) {
    // Replaced even when a connection exists, in which case the address and protocols are ignored.
    // The old connection counts until its close event arrives, so opening again while closing
    // starts nothing.
    callbacks_ = callbacks;
    if (connection_)
        return;
    if (!NativeContext::current()) {
        Logger::log(LOG_WARNING, "WebSocket::open: no running context");
        return;
    }
    // A connection made after the last one closed reports its own events.
    readyState_ = CONNECTING;
    connection_ = std::make_shared<WebSocketImpl>(this);
    // The web game's shim resolves a relative address against the page's.
    connection_->open(normaliseUrl(url), protocols, url);
}

bool WebSocket::send(JSContextRef ctx, JSValueRef data) {
    // The state is tested as well because the connection object also exists while connecting and
    // closing.
    if (!connection_ || readyState_ != OPEN) {
        Logger::log(LOG_WARNING, "WebSocket::send: the connection is not open (state %d)", readyState_);
        return false;
    }
    bool sent = false;
    if (data && JSValueIsString(ctx, data)) {
        sent = connection_->sendText(JSUtil::toStdString(ctx, data));
    } else if (data && JSValueIsObject(ctx, data) && ScriptValue(ctx, data).typedArrayType() < 10) {
        TypedArrayData bytes(ctx, data);
        // An empty array may have no storage; the empty literal then stands in, so the client gets
        // a non-null pointer with length 0.
        sent = connection_->sendBinary(bytes.bytes ? bytes.bytes : "",
                                       static_cast<std::size_t>(bytes.byteLength));
    } else {
        Logger::log(LOG_WARNING, "WebSocket::send: only text and byte arrays can be sent");
        return false;
    }
    if (!sent)
        Logger::log(LOG_WARNING, "WebSocket::send: the client refused the message");
    return sent;
}

void WebSocket::close(int code, const std::string& reason) {
    // Relies on the order of the State values: a second close, or one after the end, does nothing.
    if (readyState_ >= CLOSING)
        return;
    readyState_ = CLOSING;
    // A close frame carries at most 125 bytes and the code takes two of them, which leaves 123 for
    // the reason. A code of 4000 is sent as it is, 1001 as 1000.
    if (connection_)
        connection_->close(sendableCode(code), reason.size() > 123 ? reason.substr(0, 123) : reason);
}

void WebSocket::onOpenEvent(const std::string& protocol) {
    // If script closed while still connecting, the state is already CLOSING and a late open event
    // must not set it back to OPEN.
    if (readyState_ != CONNECTING)
        return;
    readyState_ = OPEN;
    // The callback may release the last other reference to this object; this one holds it until
    // the call is over.
    ScriptRef<ScriptObject> keep(this);
    NativeValue args[1] = {NativeValue::viewString(protocol.data(), protocol.size())};
    CoreObject::callMethodById(callbacks_.get(), RESULT_IGNORE, ScriptNames::ON_OPEN, 1, args).destroy();
}

void WebSocket::onMessageEvent(const std::string& text) {
    // Messages that arrive after script asked to close, but before the close event, are still
    // delivered.
    if (readyState_ != OPEN && readyState_ != CLOSING)
        return;
    ScriptRef<ScriptObject> keep(this);
    NativeValue args[1] = {NativeValue::viewString(text.data(), text.size())};
    CoreObject::callMethodById(callbacks_.get(), RESULT_IGNORE, ScriptNames::ON_MSG, 1, args).destroy();
}

void WebSocket::onBinaryEvent(const std::string& bytes) {
    if (readyState_ != OPEN && readyState_ != CLOSING)
        return;
    ScriptObject* target = callbacks_.get();
    // The ArrayBuffer has to be made in the callback object's context, so without one the message
    // is dropped.
    JSContextRef ctx = target ? target->jsContext() : nullptr;
    if (!ctx)
        return;
    ScriptRef<ScriptObject> keep(this);
    JSValueRef buffer = JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeArrayBuffer,
                                                    const_cast<char*>(bytes.data()), bytes.size(), false);
    // If the buffer could not be made, the callback still runs, with a default value in its place.
    NativeValue args[1] = {buffer ? NativeValue::fromRaw(buffer) : NativeValue()};
    CoreObject::callMethodById(target, RESULT_IGNORE, ScriptNames::ON_MSG, 1, args).destroy();
}

void WebSocket::onErrorEvent(const std::string& message) {
    // An error leaves the state alone; only the close event ends the connection.
    if (readyState_ == CLOSED)
        return;
    ScriptRef<ScriptObject> keep(this);
    NativeValue args[1] = {NativeValue::viewString(message.data(), message.size())};
    CoreObject::callMethodById(callbacks_.get(), RESULT_IGNORE, ScriptNames::ON_ERROR, 1, args).destroy();
}

void WebSocket::onCloseEvent(int code, const std::string& reason) {
    if (readyState_ == CLOSED)
        return;
    // Set before the callback runs, so script reads CLOSED inside onClose and a second close event
    // is ignored.
    readyState_ = CLOSED;
    ScriptRef<ScriptObject> keep(this);
    dropConnection();
    // Moved to a local before the call because onClose may open a new connection, which stores new
    // callbacks; clearing the member afterwards would lose them.
    ScriptRef<ScriptObject> callbacks = callbacks_;
    callbacks_.reset();
    NativeValue args[2] = {NativeValue::fromNumber(code),
                           NativeValue::viewString(reason.data(), reason.size())};
    CoreObject::callMethodById(callbacks.get(), RESULT_IGNORE, ScriptNames::ON_CLOSE, 2, args).destroy();
}

void WebSocket::dropConnection() {
    if (!connection_)
        return;
    // Tasks still queued for the old connection must find no owner, even if something else keeps
    // it alive for a while.
    connection_->detach();
    connection_.reset();
}

// ---------------------------------------------------------------------------

namespace {

JSValueRef jsOpen(JSContextRef ctx, WebSocket* self, size_t count, const JSValueRef args[]) {
    std::string url = JSUtil::toStdString(ctx, JSUtil::arg(0, count, args));
    JSValueRef p = JSUtil::arg(1, count, args);
    std::string protocols;
    if (p && JSUtil::isArray(ctx, p)) {
        ScriptValue array(ctx, p);
        // A length that is not a number makes the loop condition false, so no protocols are taken.
        // At most 64 entries are read; ["a","b"] becomes "a,b", which splitProtocols later takes
        // apart, so an entry containing a comma counts as several.
        double n = JSUtil::toNumber(ctx, array.getProperty(ScriptNames::get(ScriptNames::LENGTH)).value);
        for (unsigned i = 0; i < n && i < 64; ++i)
            protocols += (i ? "," : "") + JSUtil::toStdString(ctx, array.getAt(i).value);
    } else if (p && !JSValueIsUndefined(ctx, p) && !JSValueIsNull(ctx, p)) {
        protocols = JSUtil::toStdString(ctx, p);
    }
    JSValueRef c = JSUtil::arg(2, count, args);
    ScriptObject* callbacks = c ? CoreObject::fromValue(ctx, c) : nullptr;
    self->open(url, protocols, callbacks);
    // Releases the reference obtained from fromValue; open has stored its own in callbacks_ by
    // now.
    if (callbacks)
        callbacks->decRef();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsSend(JSContextRef ctx, WebSocket* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeBoolean(ctx, self->send(ctx, JSUtil::arg(0, count, args)));
}

JSValueRef jsClose(JSContextRef ctx, WebSocket* self, size_t count, const JSValueRef args[]) {
    JSValueRef c = JSUtil::arg(0, count, args);
    JSValueRef r = JSUtil::arg(1, count, args);
    // A missing or undefined code means a normal close, 1000; other values are converted and then
    // filtered by WebSocket::close.
    int code = c && !JSValueIsUndefined(ctx, c) ? JSUtil::toInt(ctx, c) : 1000;
    std::string reason = r && !JSValueIsUndefined(ctx, r) ? JSUtil::toStdString(ctx, r) : std::string();
    self->close(code, reason);
    return JSValueMakeUndefined(ctx);
}

JSValueRef getReadyState(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    WebSocket* self = JSUtil::native<WebSocket>(object);
    return self ? JSUtil::makeNumber(ctx, self->readyState()) : JSValueMakeUndefined(ctx);
}

JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    // Constructor arguments are ignored and nothing connects yet, so a new object reads as
    // CONNECTING until open is called.
    return JSUtil::wrapNew(ctx, gWebSocketClass, new WebSocket());
}

// JavaScriptCore reads this table and the next up to the entry with a null name, so that entry
// must stay last.
const JSStaticValue kValues[] = {
    {"readyState", getReadyState, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kFunctions[] = {
    {"open", bindMethod<WebSocket, jsOpen>, kJSPropertyAttributeNone},
    {"send", bindMethod<WebSocket, jsSend>, kJSPropertyAttributeNone},
    {"close", bindMethod<WebSocket, jsClose>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

void installWebSocketClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "WebSocket";
    definition.values = kValues;
    definition.functions = kFunctions;
    definition.constructor = construct;
    JSUtil::installClass(ctx, target, gWebSocketClass, definition);
}

} // namespace

void registerWebSocketScriptClass() {
    ScriptEngine::registerInstaller(ScriptClassSlot::WebSocket, installWebSocketClass);
}

} // namespace nimbo
