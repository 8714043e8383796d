#pragma once
// Helpers of the shell's tests: a loopback resource server and zip writing.
#include <minizip/zip.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/http/HttpServer.h"

namespace shelltest {

// The shell's resources: a path nothing was put for answers a web server's
// HTML 404 page, untyped files go out as octet streams, queries are recorded.
class ResourceServer : public nimbotest::HttpServer {
public:
    ResourceServer() : HttpServer(options()) {}

private:
    static Options options() {
        Options o;
        o.defaultType = "application/octet-stream";
        o.notFoundBody = "<html><body>404 Not Found</body></html>";
        o.notFoundType = "text/html";
        o.recordQuery = true;
        return o;
    }
};

// Entries in the given order; names are written as given (also unsafe ones).
inline bool writeZip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    for (const auto& [name, body] : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) !=
            ZIP_OK)
            return false;
        if (!body.empty())
            zipWriteInFileInZip(zf, body.data(), static_cast<unsigned>(body.size()));
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

inline std::string readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

inline std::string zipBytes(const std::string& scratch,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
    std::remove(scratch.c_str());
    if (!writeZip(scratch, entries))
        return {};
    return readFile(scratch);
}

} // namespace shelltest
