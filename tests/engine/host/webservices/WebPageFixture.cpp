/*
 * Runs a loopback HTTP server on a thread of its own and drives a web page in the engine host
 * against it. Requests are handled on server threads while the test fills files, holds paths and
 * reads the log, so these are shared under one mutex, and a condition variable wakes held
 * requests. A page is put on the server, started by its URL and then ticked frame by frame. The
 * waiting functions alternate a look at the page with one frame until a time limit passes.
 */
#include "WebPageFixture.h"

#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/HangLimit.h"

#include <httplib.h>

#include <chrono>

namespace nimbotest {

WebServer::WebServer() : server_(std::make_unique<httplib::Server>()) {
    auto& s = *server_;
    s.set_keep_alive_max_count(1);
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        record("GET", req.path, req.body, req.get_header_value("Content-Type"));
        if (req.path == "/slow") {
            // Answers after two seconds, or at once when the server stops.
            for (int i = 0; i < 200 && !stopping_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
            return;
        }
        if (req.path == "/never") {
            // No answer until the server stops: for the client's time-out,
            // which a merely slow answer could beat on a loaded machine.
            while (!stopping_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        if (req.path == "/cut") {
            auto body = std::make_shared<std::string>(64 * 1024, 'x');
            // The provider runs after this handler has returned, so it shares ownership of the
            // body. The answer announces 65536 bytes; the first call sends 32768, and the next
            // one, at offset 32768, returns false.
            res.set_content_provider(body->size(), "text/plain",
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= body->size() / 2)
                                             return false; // drops the connection
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
            return;
        }
        if (req.path == "/headers") {
            res.set_header("X-Answer", "42");
            res.set_content(req.get_header_value("X-A"), "text/plain");
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The lock is kept from here through the lookup, so put cannot change the entry while it
        // is being copied into the answer.
        released_.wait(lock, [&] { return stopping_ || !held_.count(req.path); });
        auto it = files_.find(req.path);
        if (it == files_.end()) {
            res.status = 404;
            res.set_content("not here", "text/plain");
            return;
        }
        res.status = it->second.first;
        res.set_content(it->second.second.first, it->second.second.second);
    });
    // Echoes the method, the body's length and bytes (hex) and the content type.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
        record(req.method, req.path, req.body, req.get_header_value("Content-Type"));
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : req.body) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        res.set_content("{\"method\":\"" + req.method + "\",\"length\":" + std::to_string(req.body.size()) +
                            ",\"hex\":\"" + hex + "\",\"type\":\"" + req.get_header_value("Content-Type") +
                            "\"}",
                        "application/json");
    };
    s.Post(".*", echo);
    s.Put(".*", echo);
    s.Delete(".*", echo);
    s.Patch(".*", echo);
    // Binding before the thread starts means port_ is set by the time url is used.
    port_ = s.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returning earlier would let a test connect, or the destructor call stop, before the server
    // is listening.
    while (!s.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WebServer::~WebServer() {
    {
        // stopping_ is atomic, yet it is set under the mutex: otherwise a handler that had just
        // tested it and was about to wait would miss the notification, and the join below would
        // hang.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void WebServer::put(const std::string& path, const std::string& body, int status, const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = {status, {body, type}};
}

void WebServer::hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.insert(path);
}

void WebServer::release(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.erase(path);
    }
    released_.notify_all();
}

std::string WebServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void WebServer::record(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({method, path, body, type});
}

std::vector<WebServer::Seen> WebServer::seen() const {
    // Returns a copy because server threads may append meanwhile. count relies on this lock and
    // must not take the mutex itself, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

int WebServer::count(const std::string& method, const std::string& path) const {
    int n = 0;
    for (const auto& s : seen())
        if (s.method == method && s.path == path)
            ++n;
    return n;
}

void WebPage::SetUp() {
    ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
    host->setExternalInterface("@onState", [this](const std::string& v) { states += v; });
}

void WebPage::openPage(const std::string& html) {
    server.put("/index.html", html, 200, "text/html");
    // The file is put first so that the page's request finds it.
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame(server.url("/index.html"));
    platform::UIView::runPendingLayout();
}

void WebPage::startPage(const std::string& html) {
    ASSERT_NO_FATAL_FAILURE(openPage(html));
    const auto start = std::chrono::steady_clock::now();
    while (states.find("starting") == std::string::npos && !hangLimitPassed(start))
        frames(1);
    ASSERT_NE(states.find("starting"), std::string::npos) << "the page did not load";
}

void WebPage::frames(int n) {
    for (int i = 0; i < n; ++i) {
        // One frame is a display refresh, the layout it calls for and a turn of the main run loop.
        platform::DisplayLink::stepRefresh(1);
        platform::UIView::runPendingLayout();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }
}

bool WebPage::runUntil(const std::string& condition) {
    const auto start = std::chrono::steady_clock::now();
    while (!hangLimitPassed(start)) {
        // The double negation turns a truthy value such as 5 into true, the one text accepted
        // here.
        if (eval("!!(" + condition + ")") == "true")
            return true;
        frames(1);
    }
    // A last look, since the final frame may have made the condition true just as the limit
    // passed.
    return eval("!!(" + condition + ")") == "true";
}

} // namespace nimbotest
