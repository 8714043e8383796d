// Where a page's requests go: each address is resolved against the page's
// as its URL class resolves it, and the request reaches exactly the server,
// path and query that `new URL(address, document.baseURI)` names. Servers
// here record each request line as it came over the wire (escapes kept),
// which the usual test server, decoding its paths, cannot show.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbotest {
namespace {

// A loopback HTTP server that answers every request at once and keeps its
// request line's target and its Host and Authorization headers.
class RecordingServer {
public:
    struct Seen {
        std::string target, host, authorization;
    };

    explicit RecordingServer(bool ipv6 = false) {
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
            return;
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage address{};
        socklen_t length;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~RecordingServer() {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!::write(stop_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // A file for `path` (other paths get "ok" as text).
    void put(const std::string& path, const std::string& body, const std::string& type) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = {body, type};
    }
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    // Waits for `fd` to be readable; false once the server is stopping.
    bool wait(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return !(fds[1].revents & POLLIN);
    }
    void run() {
        for (;;) {
            if (!wait(fd_))
                return;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            serve(client);
            ::close(client);
        }
    }
    static std::string header(const std::string& head, const std::string& name) {
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return {};
        size_t start = at + name.size() + 3;
        while (start < head.size() && head[start] == ' ')
            ++start;
        return head.substr(start, head.find("\r\n", start) - start);
    }
    void serve(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!wait(client))
                return;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<size_t>(n));
        }
        const size_t space = head.find(' ');
        const size_t end = head.find(' ', space + 1);
        Seen seen{head.substr(space + 1, end - space - 1), header(head, "host"),
                  header(head, "authorization")};
        std::string body = "ok", type = "text/plain";
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(seen);
            auto file = files_.find(seen.target.substr(0, seen.target.find('?')));
            if (file != files_.end()) {
                body = file->second.first;
                type = file->second.second;
            }
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                   "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    int fd_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> files_;
    std::vector<Seen> seen_;
};

// A script string literal holding `text`.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

// `text` with every "{A}", "{B}" and "{C}" replaced by that server's port.
std::string withPorts(std::string text, const std::map<char, int>& ports) {
    for (const auto& [name, port] : ports) {
        const std::string mark = std::string("{") + name + "}";
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), std::to_string(port));
    }
    return text;
}

class RequestAddresses : public WebPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_TRUE(a.running() && b.running());
        ports = {{'A', a.port()}, {'B', b.port()}};
        if (c.running())
            ports['C'] = c.port();
    }
    // The page, from server A.
    void startOnA(const std::string& html = "<html><body></body></html>") {
        a.put("/dir/index.html", html, "text/html");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame("http://127.0.0.1:" + std::to_string(a.port()) + "/dir/index.html");
        const auto start = std::chrono::steady_clock::now();
        while (states.find("starting") == std::string::npos && !hangLimitPassed(start))
            frames(1);
        ASSERT_NE(states.find("starting"), std::string::npos) << "the page did not load";
    }
    // Where the requests made since `before` arrived: "A target" per
    // request, "" when none did.
    std::string arrivals(const std::map<char, size_t>& before) const {
        std::string out;
        for (const auto& [name, server] : servers()) {
            const auto seen = server->seen();
            for (size_t i = before.at(name); i < seen.size(); ++i)
                out += (out.empty() ? "" : " ; ") + std::string(1, name) + " " + seen[i].target +
                       (seen[i].authorization.empty() ? "" : " [" + seen[i].authorization + "]");
        }
        return out;
    }
    std::map<char, size_t> counts() const {
        std::map<char, size_t> out;
        for (const auto& [name, server] : servers())
            out[name] = server->seen().size();
        return out;
    }
    std::map<char, const RecordingServer*> servers() const {
        std::map<char, const RecordingServer*> out = {{'A', &a}, {'B', &b}};
        if (c.running())
            out['C'] = &c;
        return out;
    }

    RecordingServer a, b;
    RecordingServer c{true}; // on [::1], where the machine has IPv6
    std::map<char, int> ports;
};

struct AddressCase {
    const char* address; // {A}, {B}, {C}: the servers' ports
    const char* href;    // what new URL(address, document.baseURI) says; "" when it throws
    const char* arrival; // "server target", "" when no request may leave
};

// The six addresses that reached another server than the URL class
// names, then the ordinary ones. The page is http://127.0.0.1:{A}/dir/index.html.
const AddressCase kCases[] = {
    {"http://127.0.0.1:{A}\\@127.0.0.1:{B}/x1", "http://127.0.0.1:{A}/@127.0.0.1:{B}/x1",
     "A /@127.0.0.1:{B}/x1"},
    {"http://127.0.0.1:{A}\\x@127.0.0.1:{B}/x2", "http://127.0.0.1:{A}/x@127.0.0.1:{B}/x2",
     "A /x@127.0.0.1:{B}/x2"},
    {"http:127.0.0.1:{B}/x3", "http://127.0.0.1:{A}/dir/127.0.0.1:{B}/x3", "A /dir/127.0.0.1:{B}/x3"},
    {"\\\\127.0.0.1:{B}/x4", "http://127.0.0.1:{B}/x4", "B /x4"},
    {"http://127.0.0.1\t:{B}/x5", "http://127.0.0.1:{B}/x5", "B /x5"},
    {"http://127.0.0.1:{A}/a\\..\\..\\x6", "http://127.0.0.1:{A}/x6", "A /x6"},
    // Relative paths, dot segments, query and fragment.
    {"r7.txt", "http://127.0.0.1:{A}/dir/r7.txt", "A /dir/r7.txt"},
    {"sub/./deeper/../r8.txt?q=1#frag", "http://127.0.0.1:{A}/dir/sub/r8.txt?q=1#frag",
     "A /dir/sub/r8.txt?q=1"},
    {"../../../r9.txt", "http://127.0.0.1:{A}/r9.txt", "A /r9.txt"},
    {"/abs/r10?a=b&c=%41#x", "http://127.0.0.1:{A}/abs/r10?a=b&c=%41#x", "A /abs/r10?a=b&c=%41"},
    {"?only11", "http://127.0.0.1:{A}/dir/index.html?only11", "A /dir/index.html?only11"},
    {"  //127.0.0.1:{B}/r12?x#y  ", "http://127.0.0.1:{B}/r12?x#y", "B /r12?x"},
    {"/a/%2e%2E/r13", "http://127.0.0.1:{A}/r13", "A /r13"},
    // IPv4 in its other written forms, IPv6, upper-case schemes and hosts.
    {"http://0x7f.0.0.1:{B}/r14", "http://127.0.0.1:{B}/r14", "B /r14"},
    {"http://2130706433:{B}/r15", "http://127.0.0.1:{B}/r15", "B /r15"},
    {"http://127.1.:{B}/r16", "http://127.0.0.1:{B}/r16", "B /r16"},
    {"HTTP://LOCALHOST:{B}/R17", "http://localhost:{B}/R17", "B /R17"},
    {"http://[0:0:0:0:0:0:0:1]:{C}/r18", "http://[::1]:{C}/r18", "C /r18"},
    // Percent-encoded and raw bytes: escapes stay as written, others are
    // encoded the URL class's way.
    {"http://127.0.0.1:{B}/%7e%zz/\xC3\xA9 r19?\xC3\xBC=%20 '",
     "http://127.0.0.1:{B}/%7e%zz/%C3%A9%20r19?%C3%BC=%20%20%27", "B /%7e%zz/%C3%A9%20r19?%C3%BC=%20%20%27"},
    {"http://127.0.0.1:{B}/a%2fb/{r20}^|", "http://127.0.0.1:{B}/a%2fb/%7Br20%7D%5E|",
     "B /a%2fb/%7Br20%7D%5E|"},
    // User information goes as the URL class writes it.
    {"http://us%65r:p@ss@127.0.0.1:{B}/r21", "http://us%65r:p%40ss@127.0.0.1:{B}/r21",
     "B /r21 [Basic dXNlcjpwQHNz]"},
    // Refused by the URL class: no request leaves.
    {"http://127.0.0.1:99999/r22", "", ""},
    {"http://exa mple.com/r23", "", ""},
    {"http://[::1/r24", "", ""},
    {"http://:{B}/r25", "", ""},
};

TEST_F(RequestAddresses, XMLHttpRequestsGoWhereTheUrlClassSays) {
    ASSERT_NO_FATAL_FAILURE(startOnA());
    eval("window.probe = function (u) {"
         "  var r = {done: false}; window.last = r;"
         "  try { r.href = new URL(u, document.baseURI).href; } catch (e) { r.href = ''; }"
         "  var x = new XMLHttpRequest(); x.open('GET', u);"
         "  x.onload = function () { r.outcome = 'load ' + x.responseText; };"
         "  x.onerror = function () { r.outcome = 'error'; };"
         "  x.onloadend = function () { r.done = true; };"
         "  x.send(); }");
    for (const AddressCase& k : kCases) {
        const std::string address = withPorts(k.address, ports);
        if (address.find("{C}") != std::string::npos) {
            std::printf("(no IPv6 loopback: %s left out)\n", k.address);
            continue;
        }
        const auto before = counts();
        eval("probe(" + literal(address) + ")");
        ASSERT_TRUE(runUntil("last.done")) << address;
        const std::string arrived = arrivals(before);
        // The table of the closing note: address, URL class, arrival.
        std::printf("| %s | %s | %s |\n", address.c_str(), eval("last.href").c_str(), arrived.c_str());
        EXPECT_EQ(eval("last.href"), withPorts(k.href, ports)) << address;
        EXPECT_EQ(arrived, withPorts(k.arrival, ports)) << address;
        EXPECT_EQ(eval("last.outcome.split(' ')[0]"), *k.arrival ? "load" : "error") << address;
    }
}

// Scripts, images, sounds, WebSocket handshakes and synchronous requests
// take the same road: the tricky addresses reach the server and path the
// URL class names, and a refused one fails with an error event.
TEST_F(RequestAddresses, EveryKindOfRequestResolvesTheSameWay) {
    a.put("/@127.0.0.1:" + std::to_string(b.port()) + "/s.js", "window.scriptRan = true;",
          "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startOnA());
    struct Kind {
        const char* name;
        const char* start; // a script that requests `u` and sets window.ended when it has finished
    };
    const Kind kinds[] = {
        {"script", "var s = document.createElement('script'); s.src = u;"
                   "s.onload = function () { ended = 'load'; }; s.onerror = function () { ended = 'error'; };"
                   "document.body.appendChild(s);"},
        {"image", "var i = new Image(); i.onload = function () { ended = 'load'; };"
                  "i.onerror = function () { ended = 'error'; }; i.src = u;"},
        {"audio", "var s = new Audio(); s.onerror = function () { ended = 'error'; };"
                  "s.oncanplaythrough = function () { ended = 'load'; }; s.src = u;"},
        {"socket",
         "var w = new WebSocket(u.replace(/^http/, 'ws'));"
         "w.onerror = function () { ended = 'error'; }; w.onopen = function () { ended = 'open'; };"},
        {"sync", "var x = new XMLHttpRequest(); x.open('GET', u, false);"
                 "x.onerror = function () { ended = 'error'; }; x.onload = function () { ended = 'load'; };"
                 "x.send();"},
    };
    const std::string B = std::to_string(b.port()), A = std::to_string(a.port());
    for (const Kind& kind : kinds) {
        const std::string file =
            kind.name == std::string("script") ? "s.js" : std::string(kind.name) + ".bin";
        // The backslash ends the authority: the request stays on A.
        const std::string tricky = "http://127.0.0.1:" + A + "\\@127.0.0.1:" + B + "/" + file;
        // Scheme-relative with backslashes: to B.
        const std::string relative = "\\\\127.0.0.1:" + B + "/rel-" + file;
        for (const auto& [u, expected] :
             std::vector<std::pair<std::string, std::string>>{{tricky, "A /@127.0.0.1:" + B + "/" + file},
                                                              {relative, "B /rel-" + file},
                                                              {"http://127.0.0.1:99999/" + file, ""}}) {
            const auto before = counts();
            eval("window.ended = ''; (function (u) { " + std::string(kind.start) + " })(" + literal(u) + ")");
            ASSERT_TRUE(runUntil("ended")) << kind.name << " " << u;
            std::string arrived = arrivals(before);
            EXPECT_EQ(arrived, expected) << kind.name << " " << u;
            if (expected.empty())
                EXPECT_EQ(eval("ended"), "error") << kind.name << " " << u;
        }
    }
    EXPECT_EQ(eval("window.scriptRan === true"), "true");
}

// A new page's address is resolved against the current page's as the URL
// class resolves it; one the class refuses loads nothing.
TEST_F(RequestAddresses, LocationChangesLoadWhatTheUrlClassNames) {
    const std::string B = std::to_string(b.port());
    const std::string next = "/@127.0.0.1:" + B + "/next.html";
    a.put(next, "<html><body><script>window.arrived = location.href;</script></body></html>", "text/html");
    ASSERT_NO_FATAL_FAILURE(startOnA());
    const auto before = counts();
    eval("location.href = 'http://127.0.0.1:99999/refused.html'; window.stayed = true;");
    frames(3);
    EXPECT_EQ(eval("window.stayed === true && location.href"),
              "http://127.0.0.1:" + std::to_string(a.port()) + "/dir/index.html");
    eval("location.href = " +
         literal("http://127.0.0.1:" + std::to_string(a.port()) + "\\@127.0.0.1:" + B + "/next.html"));
    ASSERT_TRUE(runUntil("window.arrived")) << arrivals(before);
    EXPECT_EQ(arrivals(before), "A " + next);
    EXPECT_EQ(eval("arrived"), "http://127.0.0.1:" + std::to_string(a.port()) + next);
}

} // namespace
} // namespace nimbotest
