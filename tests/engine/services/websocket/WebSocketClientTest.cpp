// The WebSocket client against an independent Python `websockets` peer and a
// raw TCP peer that breaks the protocol, on 127.0.0.1: ws and wss with a
// certificate authority made for the test.
#include "engine/services/websocket/WebSocketClient.h"
#include "engine/services/websocket/PyWebSocketServer.h"
#include "engine/services/websocket/WebSocket.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using namespace nimbo;

namespace nimbotest {
namespace {

// Events heard from one client, in order, with a bounded wait.
class Heard {
public:
    // The returned function keeps a plain pointer to this object, so the object must stay where it
    // is and outlive the client that calls it. The mutex lets that call come from another thread
    // than the test's.
    WebSocketClient::Sink sink() {
        return [this](WebSocketEvent&& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(e));
            changed_.notify_all();
        };
    }
    // The next event, or one of type Close with code -1 when none came in 20 s.
    WebSocketEvent next() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first sleep, so an event queued earlier is returned
        // at once, and waking without an event just waits on. The lock is released during the
        // wait, or the sink could never add anything.
        if (!changed_.wait_for(lock, nimbotest::kHangLimit, [&] { return !events_.empty(); }))
            return {WebSocketEvent::Close, "<nothing>", -1, {}};
        WebSocketEvent e = std::move(events_.front());
        events_.pop_front();
        return e;
    }
    // Does not wait: zero says only that nothing is queued at this moment.
    std::size_t pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<WebSocketEvent> events_;
};

WebSocketAddress address(const std::string& url) {
    WebSocketAddress a;
    // A refused address fails the test but does not stop it; the caller still gets the object
    // back.
    EXPECT_TRUE(WebSocketAddress::parse(url, a)) << url;
    return a;
}

// A client that has been opened.
struct Connection {
    // Declared before the client on purpose: members are destroyed in reverse order, so the client
    // goes first, while the object its sink points at still exists.
    Heard heard;
    std::unique_ptr<WebSocketClient> client;
    Connection(const std::string& url, WebSocketClient::Options options = {}) {
        // The sink is handed over before open(), so no event of the connection can be missed.
        client = std::make_unique<WebSocketClient>(address(url), std::move(options), heard.sink());
        client->open();
    }
};

// Turns the type into a word, so that a failed comparison prints "error" against "open" instead of
// two bare enum values.
std::string typeName(WebSocketEvent::Type t) {
    switch (t) {
    case WebSocketEvent::Open:
        return "open";
    case WebSocketEvent::Text:
        return "text";
    case WebSocketEvent::Binary:
        return "binary";
    case WebSocketEvent::Error:
        return "error";
    case WebSocketEvent::Close:
        return "close";
    }
    return "?";
}

class WebSocketClientTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a peer
    // that is not there.
    void SetUp() override { ASSERT_TRUE(server.ready()) << "the Python websockets peer did not start"; }
    // GoogleTest builds a new fixture object for each test, so each one gets a server process of
    // its own.
    PyWebSocketServer server;
};

TEST(WebSocketAddressTest, ParsesOnlyUsableAddresses) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        const char* port;
        const char* target;
    };
    // The accepted rows pin the defaults and the splitting: ws without a port gives 80, the scheme
    // may be in capitals, an IPv6 host loses its brackets, and a query without a path gets a slash
    // in front, "?q" becoming "/?q". The refused ones include ports outside 1 to 65535, a
    // fragment, a user name and a space.
    const Case cases[] = {
        {"ws://h", true, false, "h", "80", "/"},
        {"WSS://h.example:8443/a/b?c=1", true, true, "h.example", "8443", "/a/b?c=1"},
        {"ws://[::1]:9/x", true, false, "::1", "9", "/x"},
        {"ws://h?q", true, false, "h", "80", "/?q"},
        {"http://h/", false},
        {"ws://", false},
        {"ws://h:0/", false},
        {"ws://h:70000/", false},
        {"ws://h:8x/", false},
        {"ws://h/#frag", false},
        {"ws://user:pw@h/", false},
        {"ws://h/a b", false},
        {"h", false},
    };
    for (const Case& c : cases) {
        WebSocketAddress a;
        ASSERT_EQ(WebSocketAddress::parse(c.url, a), c.ok) << c.url;
        // Refused rows leave host, port and target as null pointers, and comparing a std::string
        // with one is undefined, so the loop must go on before the field checks.
        if (!c.ok)
            continue;
        EXPECT_EQ(a.secure, c.secure) << c.url;
        EXPECT_EQ(a.host, c.host) << c.url;
        EXPECT_EQ(a.port, c.port) << c.url;
        EXPECT_EQ(a.target, c.target) << c.url;
    }
}

// A script's address goes where the URL class says: resolved against the
// page's, http and https read as ws and wss; what the class refuses, or an
// address with a fragment, connects nowhere.
TEST(WebSocketAddressTest, ScriptAddressesAreReadAsTheUrlClassReadsThem) {
    // In the first row the backslash counts as a slash, so the host ends there and the connection
    // goes to port 81; read as part of a user name, the same text would lead to port 82. Other
    // rows show the default port 443 dropped, a tab removed, and a relative address without a base
    // giving an empty result.
    const struct {
        const char* url;
        const char* base;
        const char* address;
    } cases[] = {
        {"ws://127.0.0.1:81\\@127.0.0.1:82/s", "", "ws://127.0.0.1:81/@127.0.0.1:82/s"},
        {"ws:h/s", "", "ws://h/s"},
        {"ws:\\\\h\\s", "", "ws://h/s"},
        {"WSS://H:443/s?q", "", "wss://h/s?q"},
        {"ws://h\t:81/", "", "ws://h:81/"},
        {"https://h/s", "", "wss://h/s"},
        {"\\\\e:82/s", "http://h/dir/page.html", "ws://e:82/s"},
        {"sock", "https://h/dir/page.html", "wss://h/dir/sock"},
        {"ftp://h/", "", "ftp://h/"},
        {"ws://h/#f", "", ""},
        {"ws://h:99999/", "", ""},
        {"sock", "", ""},
    };
    for (const auto& c : cases) {
        const std::string address = WebSocket::normaliseUrl(c.url, c.base);
        EXPECT_EQ(address, c.address) << c.url;
        WebSocketAddress parsed;
        // Tests for the prefix "ws", which covers wss too. It leaves out the empty results and the
        // ftp row, which comes back unchanged and is no WebSocket address.
        if (!address.empty() && address.rfind("ws", 0) == 0)
            EXPECT_TRUE(WebSocketAddress::parse(address, parsed)) << address;
    }
}

TEST_F(WebSocketClientTest, EchoesTextAndBinaryMessages) {
    WebSocketClient::Options options;
    options.protocols = {"other", "chat"};
    Connection c(server.url("/proto"), options);
    WebSocketEvent open = c.heard.next();
    ASSERT_EQ(typeName(open.type), "open") << open.data;
    EXPECT_EQ(open.data, "chat") << "the server's choice among the offered sub-protocols";
    // The peer speaks first on this path, before anything was sent. This message has to be taken
    // off the queue, or each echo below would be compared with the one before it.
    EXPECT_EQ(c.heard.next().data, "chat");
    EXPECT_TRUE(c.client->isOpen());
    EXPECT_TRUE(c.client->sendText("h\xc3\xa9llo"));
    // The length is given because the data starts with a zero byte: built from the pointer alone,
    // the string would be empty.
    const std::string bytes("\0\1\xff", 3);
    EXPECT_TRUE(c.client->sendBinary(bytes.data(), bytes.size()));
    EXPECT_TRUE(c.client->sendBinary("", 0));
    // Longer than the 65535 bytes that a 16-bit frame length can state.
    const std::string big(200000, 'z');
    EXPECT_TRUE(c.client->sendText(big));
    // The echoes must come in the order of the sends: text, three bytes, the empty message as an
    // event of its own, then the long text.
    WebSocketEvent e = c.heard.next();
    EXPECT_EQ(typeName(e.type), "text");
    EXPECT_EQ(e.data, "h\xc3\xa9llo");
    e = c.heard.next();
    EXPECT_EQ(typeName(e.type), "binary");
    EXPECT_EQ(e.data, bytes);
    e = c.heard.next();
    EXPECT_EQ(typeName(e.type), "binary");
    EXPECT_EQ(e.data, "");
    EXPECT_EQ(c.heard.next().data, big);

    // Our close: the server answers with the same code and reason.
    c.client->close(4000, "done");
    EXPECT_FALSE(c.client->sendText("late")) << "no sends once closing";
    e = c.heard.next();
    EXPECT_EQ(typeName(e.type), "close");
    EXPECT_EQ(e.code, 4000);
    EXPECT_EQ(e.data, "done");
}

TEST_F(WebSocketClientTest, ServerCloseCarriesCodeAndReason) {
    Connection c(server.url("/close?code=4001&reason=bye"));
    EXPECT_EQ(typeName(c.heard.next().type), "open");
    // The Close event follows Open directly: a close the peer asks for properly is not reported as
    // an error first.
    WebSocketEvent e = c.heard.next();
    EXPECT_EQ(typeName(e.type), "close");
    EXPECT_EQ(e.code, 4001);
    EXPECT_EQ(e.data, "bye");
}

TEST_F(WebSocketClientTest, BrokenPeersEndWithAnErrorAndAbnormalClose) {
    struct Case {
        std::string url;
        bool opens; // the opening handshake succeeds first
    };
    const Case cases[] = {
        {server.url("/drop"), true},          {server.url("/refuse"), false},
        {server.rawUrl("/badframe"), true},   {server.rawUrl("/hugeframe"), true},
        {server.rawUrl("/badaccept"), false}, {"ws://127.0.0.1:1/", false},
    };
    for (const Case& k : cases) {
        WebSocketClient::Options quick;
        // Keeps a case short when the peer merely falls silent.
        quick.idleTimeout = std::chrono::milliseconds(1000);
        Connection c(k.url, quick);
        if (k.opens)
            ASSERT_EQ(typeName(c.heard.next().type), "open") << k.url;
        // A failure is reported as two events, Error with some text and then Close. Code 1006 is
        // the one RFC 6455 reserves for a connection that ended without a close frame, so it never
        // comes from the peer.
        WebSocketEvent e = c.heard.next();
        EXPECT_EQ(typeName(e.type), "error") << k.url;
        EXPECT_FALSE(e.data.empty()) << k.url;
        e = c.heard.next();
        EXPECT_EQ(typeName(e.type), "close") << k.url;
        EXPECT_EQ(e.code, 1006) << k.url;
        EXPECT_FALSE(c.client->sendText("x")) << k.url;
    }
}

TEST_F(WebSocketClientTest, LimitsOfHandshakeTimeAndMessageSize) {
    WebSocketClient::Options slow;
    slow.handshakeTimeout = std::chrono::milliseconds(300);
    Connection hang(server.rawUrl("/hang"), slow);
    WebSocketEvent e = hang.heard.next();
    EXPECT_EQ(typeName(e.type), "error");
    // The text is checked so that another failure, such as a refused connection, cannot pass for
    // the time limit.
    EXPECT_NE(e.data.find("timed out"), std::string::npos) << e.data;
    EXPECT_EQ(hang.heard.next().code, 1006);

    WebSocketClient::Options small;
    // The limit applies to what is received: sending 2000 bytes succeeds below, and it is their
    // echo that ends the connection, while the echo of 999 bytes still gets through.
    small.maxMessageBytes = 1000;
    Connection c(server.url("/echo"), small);
    ASSERT_EQ(typeName(c.heard.next().type), "open");
    EXPECT_TRUE(c.client->sendText(std::string(999, 'a')));
    EXPECT_EQ(c.heard.next().data.size(), 999u);
    EXPECT_TRUE(c.client->sendText(std::string(2000, 'a')));
    EXPECT_EQ(typeName(c.heard.next().type), "error");
    EXPECT_EQ(c.heard.next().code, 1006);
}

TEST_F(WebSocketClientTest, ReadingWaitsWhileTooManyMessagesAreNotTaken) {
    // The receiver keeps the messages until it holds more than half of the
    // limit of eight, then lets them all go (reading goes on once no more
    // than half wait): a peer that sends as fast as it can never gets a
    // ninth in, and the whole flood still arrives.
    constexpr std::size_t kLimit = 8, kCount = 3000;
    WebSocketClient::Options options;
    options.maxUntakenMessages = kLimit;
    // The callback uses these variables by reference, so they are declared before the client and
    // outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WebSocketEvent> held;
    std::size_t received = 0, mostHeld = 0;
    bool closed = false;
    WebSocketClient client(address(server.url("/flood?count=" + std::to_string(kCount) + "&size=700")),
                           options, [&](WebSocketEvent&& e) {
                               std::lock_guard<std::mutex> lock(mutex);
                               if (e.type == WebSocketEvent::Text) {
                                   ++received;
                                   // The event itself is kept, not just counted, since a message
                                   // stays untaken for as long as its event is held.
                                   held.push_back(std::move(e));
                                   mostHeld = std::max(mostHeld, held.size());
                               } else if (e.type == WebSocketEvent::Close) {
                                   closed = true;
                               }
                               changed.notify_all();
                           });
    client.open();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<WebSocketEvent> taken;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The wait ends after 100 ms even when nothing comes, so that the hang limit below is
            // looked at regularly. With a limit of 8 it ends early from the fifth held message on;
            // the count is tested as well because the last few messages may be fewer than five.
            changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return held.size() > kLimit / 2 || received == kCount || closed; });
            if (received == kCount || closed || hangLimitPassed(start))
                break;
            // The swap empties the shared list under the lock; the events die with "taken" at the
            // end of the pass, after the inner block has released the mutex.
            if (held.size() > kLimit / 2)
                taken.swap(held);
        }
        // Let go outside the lock, as a receiver on another thread does.
    }
    // The client is still alive and may call back, so the totals are read under the lock. Being
    // declared after the client, the lock is released before the client is destroyed.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(received, kCount);
    EXPECT_LE(mostHeld, kLimit);
}

TEST_F(WebSocketClientTest, SendsBeforeOpenAndAfterDestroyAreRefused) {
    Connection c(server.url("/echo"));
    EXPECT_FALSE(c.client->sendText("too early"));
    ASSERT_EQ(typeName(c.heard.next().type), "open");
    c.client->destroy();
    EXPECT_FALSE(c.client->isOpen());
    EXPECT_FALSE(c.client->sendText("gone"));
    // Open was taken off above, so an empty queue means that destroy() did not add a Close event.
    EXPECT_EQ(c.heard.pending(), 0u) << "nothing is reported after destroy";

    // Closing while still connecting abandons the attempt.
    WebSocketClient::Options slow;
    Connection hang(server.rawUrl("/hang"), slow);
    hang.client->close(1000, "");
    // The first event is already Close, with neither Open nor Error before it, and it carries 1006
    // instead of the 1000 passed to close(), as no closing handshake took place.
    WebSocketEvent e = hang.heard.next();
    EXPECT_EQ(typeName(e.type), "close");
    EXPECT_EQ(e.code, 1006);
}

class SecureWebSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(certs.make(dir.path().string())) << "openssl could not make the test certificates";
        const char* old = std::getenv("SSL_CERT_FILE");
        if (old)
            saved = old;
        // Kept apart from the text, because a variable set to nothing differs from one that is not
        // set.
        hadOld = old != nullptr;
        // OpenSSL reads its default authorities from the file this variable names. It holds for
        // the whole process, so TearDown has to put it back for later tests.
        setenv("SSL_CERT_FILE", certs.caFile.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld)
            setenv("SSL_CERT_FILE", saved.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }
    TempDir dir;
    TestCertificates certs;
    std::string saved;
    bool hadOld = false;
};

TEST_F(SecureWebSocketTest, VerifiesCertificatesAndHostNames) {
    PyWebSocketServer good(certs.serverCert, certs.serverKey);
    ASSERT_TRUE(good.ready());
    {
        Connection c(good.url("/echo"));
        ASSERT_EQ(typeName(c.heard.next().type), "open");
        EXPECT_TRUE(c.client->sendText("secret"));
        EXPECT_EQ(c.heard.next().data, "secret");
        c.client->close(1000, "");
        EXPECT_EQ(c.heard.next().code, 1000);
    }
    {
        // The same server by a name its certificate does not carry.
        Connection c("wss://localhost:" + std::to_string(good.wsPort()) + "/echo");
        EXPECT_EQ(typeName(c.heard.next().type), "open") << "localhost is in the certificate";
    }
    // The same authority signed this certificate, so the chain is good and only the host name can
    // be the reason for the refusal.
    PyWebSocketServer wrongName(certs.otherCert, certs.otherKey);
    ASSERT_TRUE(wrongName.ready());
    {
        Connection c(wrongName.url("/echo"));
        WebSocketEvent e = c.heard.next();
        EXPECT_EQ(typeName(e.type), "error") << "a certificate for another host is refused";
        EXPECT_EQ(c.heard.next().code, 1006);
    }
    // Without the test authority among the trusted ones the server is refused.
    unsetenv("SSL_CERT_FILE");
    setenv("SSL_CERT_DIR", dir.path().c_str(), 1);
    {
        // The server is the one accepted above; only the trusted authorities have changed, so the
        // error must come from them.
        Connection c(good.url("/echo"));
        EXPECT_EQ(typeName(c.heard.next().type), "error");
        EXPECT_EQ(c.heard.next().code, 1006);
    }
    // TearDown deals with SSL_CERT_FILE only, so this variable is removed here.
    unsetenv("SSL_CERT_DIR");
}

} // namespace
} // namespace nimbotest
