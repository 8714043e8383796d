// The web-game shim's WebSocket and nimbo_native.WebSocket on a running web
// game, against an independent Python websockets peer on 127.0.0.1.
#include "WebPageFixture.h"

#include "engine/services/websocket/PyWebSocketServer.h"
#include "engine/services/websocket/WebSocket.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// `watch(ws, name)` records a socket's events in `log[name]`.
const char* kWatcher = R"JS(
var log = {};
function show(d) {
  if (d instanceof ArrayBuffer) return 'ab[' + Array.prototype.join.call(new Uint8Array(d)) + ']';
  return String(d);
}
function watch(ws, name) {
  var list = log[name] = [];
  ws.onopen = function () { list.push('open' + ws.readyState + (ws.protocol ? ':' + ws.protocol : '')); };
  ws.onmessage = function (e) { list.push('msg ' + show(e.data) + ' ' + e.origin); };
  ws.onerror = function () { list.push('error' + ws.readyState); };
  ws.onclose = function (e) { list.push('close ' + e.code + ' ' + e.reason + ' ' + ws.readyState); };
  return ws;
}
function has(name, prefix) {
  return (log[name] || []).some(function (x) { return x.indexOf(prefix) === 0; });
}
// Callbacks of the engine object itself.
function native(name) {
  var list = log[name] = [];
  return {
    onOpen: function (p) { list.push('open'); },
    onMsg: function (d) { list.push('msg ' + show(d)); },
    onError: function (m) { list.push('error'); },
    onClose: function (c, r) { list.push('close ' + c + ' ' + r); }
  };
}
)JS";

class WebSocketPage : public WebPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_TRUE(peer.ready()) << "the Python websockets peer did not start";
        ASSERT_NO_FATAL_FAILURE(startPage());
        eval(kWatcher);
    }
    void TearDown() override {
        nimbo::WebSocket::setHandshakeTimeout(std::chrono::milliseconds(30000));
        WebPage::TearDown();
    }
    std::string log(const std::string& name) { return eval("log['" + name + "'].join('|')"); }

    PyWebSocketServer peer;
};

TEST_F(WebSocketPage, EchoesMessagesAndClosesWithCodeAndReason) {
    eval("var ws = watch(new WebSocket('" + peer.url("/echo") +
         "', ['other', 'chat']), 'e'); var before = ws.readyState;"
         "ws.onopen = (function (open) { return function () { open(); ws.send('hi');"
         " ws.send(new Uint8Array([1, 2, 255]).buffer); ws.send(new DataView(new Uint8Array([7, 8, "
         "9]).buffer, 1));"
         " ws.send(new ArrayBuffer(0)); }; })(ws.onopen)");
    EXPECT_EQ(eval("before"), "0");
    ASSERT_TRUE(runUntil("log.e.length >= 5")) << log("e");
    EXPECT_EQ(log("e"), "open1:chat|msg hi local|msg ab[1,2,255] local|msg ab[8,9] local|msg ab[] local");
    eval("ws.close(4002, 'bye'); var closing = ws.readyState; ws.close(); ws.send('late')");
    EXPECT_EQ(eval("closing"), "2");
    ASSERT_TRUE(runUntil("has('e', 'close')"));
    EXPECT_EQ(eval("log.e[log.e.length - 1]"), "close 4002 bye 3");
    EXPECT_EQ(eval("[WebSocket.CONNECTING, WebSocket.OPEN, ws.CLOSING, ws.CLOSED].join()"), "0,1,2,3");
}

TEST_F(WebSocketPage, ServerCloseDropAndRefusal) {
    eval("watch(new WebSocket('" + peer.url("/close?code=4001&reason=server%20bye") +
         "'), 'c');"
         "watch(new WebSocket('" +
         peer.url("/drop") +
         "'), 'd');"
         "watch(new WebSocket('" +
         peer.url("/refuse") +
         "'), 'r');"
         "watch(new WebSocket('" +
         peer.rawUrl("/badframe") + "'), 'b')");
    ASSERT_TRUE(runUntil("has('c', 'close') && has('d', 'close') && has('r', 'close') && log.b.length > 0"));
    // Only the handshake that never finishes meets a short limit: a loaded
    // machine may take longer than that over the others.
    nimbo::WebSocket::setHandshakeTimeout(std::chrono::milliseconds(300));
    eval("watch(new WebSocket('" + peer.rawUrl("/hang") + "'), 'h')");
    ASSERT_TRUE(runUntil("has('h', 'close')"));
    EXPECT_EQ(log("c"), "open1|close 4001 server bye 3");
    EXPECT_EQ(log("d"), "open1|error3|close 1006  3");
    EXPECT_EQ(log("r"), "error3|close 1006  3");
    EXPECT_EQ(log("h"), "error3|close 1006  3") << "a handshake that never finishes times out";
    EXPECT_EQ(eval("log.b[0]"), "open1");
}

TEST_F(WebSocketPage, EngineObjectRules) {
    // A send before the open is refused: the shim throws as a browser does,
    // the engine object answers false.
    EXPECT_EQ(eval("var s = new WebSocket('" + peer.url("/echo") +
                   "'); try { s.send('x'); 'sent' } catch (e) { e.name }"),
              "InvalidStateError");
    EXPECT_EQ(eval("var n = new nimbo_native.WebSocket(); n.send('x')"), "false");
    // Addresses: a colon with backslashes is made whole; no colon at all fails.
    const std::string port = std::to_string(peer.wsPort());
    eval("n.open('ws:\\\\\\\\127.0.0.1:" + port +
         "/echo', '', native('n1'));"
         "var bad = new nimbo_native.WebSocket(); bad.open('127.0.0.1:" +
         port + "', '', native('bad'))");
    EXPECT_EQ(eval("n.readyState"), "0");
    ASSERT_TRUE(runUntil("log.n1.length > 0 && log.bad.length > 1"));
    EXPECT_EQ(log("n1"), "open");
    EXPECT_EQ(log("bad"), "error|close 1006 ");
    EXPECT_EQ(eval("[n.send(42), n.send({}), n.send('text'), n.send(new Float32Array([1]))].join()"),
              "false,false,true,true");
    ASSERT_TRUE(runUntil("log.n1.length >= 3"));
    EXPECT_EQ(log("n1"), "open|msg text|msg ab[0,0,128,63]");
    // A second open on a live object only replaces its callbacks.
    eval("n.open('" + peer.url("/echo") + "', '', native('n2')); n.send('again')");
    ASSERT_TRUE(runUntil("log.n2.length > 0"));
    EXPECT_EQ(log("n2"), "msg again");
    // After the close event the object can connect again and hears the new
    // connection's events.
    eval("n.close(1000, 'x')");
    ASSERT_TRUE(runUntil("log.n2.length > 1"));
    EXPECT_EQ(log("n2"), "msg again|close 1000 x");
    eval("n.open('" + peer.url("/echo") + "', '', native('n3'))");
    ASSERT_TRUE(runUntil("log.n3.length > 0"));
    EXPECT_EQ(log("n3"), "open");
    // Close before the open: one close event, no open.
    eval("var early = new nimbo_native.WebSocket(); early.open('" + peer.url("/echo") +
         "', '', native('early')); early.close()");
    ASSERT_TRUE(runUntil("log.early.length > 0"));
    frames(20);
    EXPECT_EQ(log("early"), "close 1006 ");
}

} // namespace
} // namespace nimbotest
