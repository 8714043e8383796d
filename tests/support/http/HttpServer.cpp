/*
 * Serves bodies from an in-memory map over loopback HTTP and keeps a log of what was asked. The
 * constructor binds a port, starts a listening thread and returns once the server runs; the
 * destructor stops it and joins the thread. GET and POST both go through answer, which logs the
 * path, copies the entry out under the mutex and then sends it plain, compressed or cut short; a
 * POST is first stored by record. Other threads may put, remove and read the logs meanwhile, since
 * these take the same mutex.
 */
#include "support/http/HttpServer.h"

#include <brotli/encode.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace nimbotest {

struct HttpServer::Impl {
    Options options;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards files, requests, posts and packed. The options and the port are set in the
    // constructor, so the handlers and port() read them without it.
    mutable std::mutex mutex;
    std::map<std::string, File> files;
    std::vector<std::string> requests;
    std::vector<Post> posts;
    // Each text body compressed once, by path, with the body it was made of.
    struct Packed {
        std::string source;
        std::shared_ptr<const std::string> brotli;
    };
    std::map<std::string, Packed> packed;

    // The library compressed every answer anew at brotli's slowest setting:
    // seconds of a busy core for each framework script a page loads (4.6 s
    // for a 1.2 MB one), enough under load for the engine's page loads to
    // time out. A body is compressed once, at a middle setting.
    static bool compressible(const std::string& type) {
        // Matches by prefix or substring, so parameters such as a charset do no harm:
        // "image/svg+xml" counts through "xml", "image/png" does not, and an event stream is left
        // out although it is text.
        return (type.rfind("text/", 0) == 0 && type.rfind("text/event-stream", 0) != 0) ||
               type.find("javascript") != std::string::npos || type.find("json") != std::string::npos ||
               type.find("xml") != std::string::npos;
    }
    // A body from a provider goes as it is: the library compresses only
    // bodies it holds itself.
    static void sendAsIs(httplib::Response& res, std::shared_ptr<const std::string> body,
                         const std::string& type) {
        const std::size_t size = body->size();
        // The provider runs after the handler has returned, so the lambda holds its own reference
        // to the body until the response is done.
        res.set_content_provider(size, type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(body->data() + offset, std::min(length, body->size() - offset));
            return true;
        });
    }
    // Gives the brotli form of a body, or null when the encoder fails, on which answer sends the
    // plain body. The path finds the entry and the stored source confirms it, so a new body put at
    // the same path is compressed afresh.
    std::shared_ptr<const std::string> brotliOf(const std::string& path, const std::string& body) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = packed.find(path);
            if (it != packed.end() && it->second.source == body)
                return it->second.brotli;
        }
        // Compression runs without the lock, so other requests go on meanwhile. Two requests may
        // then compress the same body at once; the later result simply replaces the earlier, which
        // its holder keeps alive.
        std::string out(BrotliEncoderMaxCompressedSize(body.size()), '\0');
        // Goes in as the room in the buffer and comes back as the compressed length, to which the
        // buffer is then cut.
        std::size_t size = out.size();
        if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                                   reinterpret_cast<const uint8_t*>(body.data()), &size,
                                   reinterpret_cast<uint8_t*>(out.data())))
            return nullptr;
        out.resize(size);
        auto result = std::make_shared<const std::string>(std::move(out));
        std::lock_guard<std::mutex> lock(mutex);
        packed[path] = Packed{body, result};
        return result;
    }

    void record(const httplib::Request& req) {
        Post post;
        post.path = req.path;
        post.contentType = req.get_header_value("Content-Type");
        post.body = req.body;
        for (const auto& [name, value] : req.headers)
            post.headers.emplace_back(name, value);
        for (const auto& [name, file] : req.files)
            post.parts.push_back({file.name, file.filename, file.content_type, file.content});
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(std::move(post));
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        File file;
        bool found;
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::string query;
            // The query is put together from the parsed parameters, so its order and escaping may
            // differ from what the client sent.
            if (options.recordQuery)
                for (const auto& [k, v] : req.params)
                    query += (query.empty() ? "" : "&") + k + "=" + v;
            // Logged before the lookup, so requests that end in 404 or 503 are listed too.
            requests.push_back(query.empty() ? req.path : req.path + "?" + query);
            auto it = files.find(req.path);
            found = it != files.end();
            if (found) {
                // Counts down in the stored entry: with 2, the first two requests get 503 and the
                // third the file. The busy answer has the default type and none of the entry's
                // headers; putting the path again sets a new count.
                if (it->second.failFirst > 0) {
                    --it->second.failFirst;
                    file.status = 503;
                    file.body = "busy";
                } else {
                    file = it->second;
                }
            }
        }
        if (!found) {
            res.status = 404;
            res.set_content(options.notFoundBody, options.notFoundType);
            return;
        }
        const std::string type = file.type.empty() ? options.defaultType : file.type;
        res.status = file.status;
        for (const auto& [name, value] : file.headers)
            res.set_header(name, value);
        if (file.cutOff) {
            auto body = std::make_shared<std::string>(file.body);
            // Announces the full length but delivers half. For 10 bytes the first call writes 5;
            // the next comes with offset 5, gets false, and the client is left short of the
            // promised length.
            res.set_content_provider(body->size(), type,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= body->size() / 2)
                                             return false; // drop the connection
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
            return;
        }
        if (!options.compress) {
            sendAsIs(res, std::make_shared<const std::string>(std::move(file.body)), type);
            return;
        }
        // An empty body skips compression, and a client that does not name "br" gets the plain
        // body below.
        if (!file.body.empty() && compressible(type) &&
            req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
            if (auto body = brotliOf(req.path, file.body)) {
                res.set_header("Content-Encoding", "br");
                sendAsIs(res, std::move(body), type);
                return;
            }
        }
        res.set_content(file.body, type);
    }
};

HttpServer::HttpServer() : HttpServer(Options{}) {}

HttpServer::HttpServer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    // One request per connection: stopping never waits for idle clients.
    impl_->server.set_keep_alive_max_count(1);
    impl_->server.Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); });
    impl_->server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // Recorded before it is answered, so a test whose client has the response already finds
        // the request in posts().
        impl_->record(req);
        impl_->answer(req, res);
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // Returning only once the loop runs means that a test can connect at once, and that stop() in
    // the destructor meets a running server.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
    impl_->server.stop();
    // The thread and its handlers use impl_, so it must have ended before impl_ is freed.
    if (impl_->thread.joinable())
        impl_->thread.join();
}

void HttpServer::put(const std::string& path, File file) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replaces the whole entry, its headers and failFirst included. An answer under way keeps the
    // copy it took.
    impl_->files[path] = std::move(file);
}

void HttpServer::put(const std::string& path, std::string body, int status, std::string type) {
    File f;
    f.body = std::move(body);
    f.status = status;
    f.type = std::move(type);
    put(path, std::move(f));
}

void HttpServer::remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->files.erase(path);
}

int HttpServer::port() const {
    return impl_->port;
}

std::string HttpServer::base() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<std::string> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

std::vector<HttpServer::Post> HttpServer::posts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->posts;
}

int HttpServer::count(const std::string& path) const {
    int n = 0;
    // Works on the copy that requests() returns; holding the mutex here would lock it twice. For
    // "/p" both "/p" and "/p?a=1" count, but "/page" and "/p/x" do not.
    for (const auto& r : requests())
        if (r == path || r.rfind(path + "?", 0) == 0)
            ++n;
    return n;
}

} // namespace nimbotest
