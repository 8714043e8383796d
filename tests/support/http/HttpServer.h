#pragma once
// A loopback HTTP server for tests: GET answers by path with the body,
// status and type put for it, every request is recorded; it listens on
// 127.0.0.1 at an ephemeral port and stops when destroyed.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbotest {

class HttpServer {
public:
    struct File {
        std::string body;
        int status = 200;
        std::string type;    // empty: the server's default type
        bool cutOff = false; // the connection drops half-way through the body
        int failFirst = 0;   // the first N requests get 503 "busy"
        std::vector<std::pair<std::string, std::string>> headers; // more response headers
    };
    struct Options {
        std::string defaultType = "text/html";
        // The answer (status 404) of a path nothing was put for.
        std::string notFoundBody = "not here";
        std::string notFoundType = "text/plain";
        // Requests are recorded with their query ("/p?a=1"), not the path alone.
        bool recordQuery = false;
        // Text bodies go compressed to a client that takes it (brotli at its
        // slowest setting, tens of milliseconds for a large script); false
        // sends every body as it is.
        bool compress = true;
    };

    HttpServer();
    explicit HttpServer(Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void put(const std::string& path, File file);
    void put(const std::string& path, std::string body, int status = 200, std::string type = {});
    void remove(const std::string& path);

    int port() const;
    std::string base() const; // "http://127.0.0.1:<port>"
    std::string url(const std::string& path) const { return base() + path; }
    std::vector<std::string> requests() const;
    // POST requests as received: a multipart form's parts, or the raw body.
    struct Part {
        std::string name, fileName, contentType, content;
    };
    struct Post {
        std::string path, contentType, body;
        std::vector<Part> parts;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    std::vector<Post> posts() const;
    // Requests to a path, with or without a query.
    int count(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nimbotest
