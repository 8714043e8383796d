#pragma once
// Helpers of the shell's tests: a loopback resource server and zip writing.
#include <httplib.h>
#include <minizip/zip.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shelltest {

class ResourceServer {
public:
    struct File {
        std::string body;
        int status = 200;
        std::string type = "application/octet-stream";
        bool cutOff = false;  // the connection drops half-way through the body
        int failFirst = 0;    // the first N requests get 503
    };

    ResourceServer() {
        // One request per connection: stopping never waits for idle clients.
        server_.set_keep_alive_max_count(1);
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            File file;
            bool found;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::string query;
                for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
                requests_.push_back(query.empty() ? req.path : req.path + "?" + query);
                auto it = files_.find(req.path);
                found = it != files_.end();
                if (found) {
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
                res.set_content("<html><body>404 Not Found</body></html>", "text/html");
                return;
            }
            res.status = file.status;
            if (file.cutOff) {
                auto body = std::make_shared<std::string>(file.body);
                res.set_content_provider(body->size(), file.type,
                                         [body](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset >= body->size() / 2) return false;  // drop the connection
                                             sink.write(body->data(), body->size() / 2);
                                             return true;
                                         });
                return;
            }
            res.set_content(file.body, file.type);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ResourceServer() {
        server_.stop();
        thread_.join();
    }
    void put(const std::string& path, File file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = std::move(file);
    }
    void put(const std::string& path, std::string body, int status = 200) {
        File f;
        f.body = std::move(body);
        f.status = status;
        put(path, std::move(f));
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.erase(path);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int count(const std::string& path) {
        int n = 0;
        for (const auto& r : requests())
            if (r == path || r.rfind(path + "?", 0) == 0) ++n;
        return n;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<std::string> requests_;
};

// Entries in the given order; names are written as given (also unsafe ones).
inline bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    for (const auto& [name, body] : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) != ZIP_OK)
            return false;
        if (!body.empty()) zipWriteInFileInZip(zf, body.data(), static_cast<unsigned>(body.size()));
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

inline std::string readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

inline std::string zipBytes(const std::string& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::remove(scratch.c_str());
    if (!writeZip(scratch, entries)) return {};
    return readFile(scratch);
}

} // namespace shelltest
