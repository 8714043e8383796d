#pragma once
// A folder served whole by a test's loopback server, as a site's files: each
// file at its path below the folder, with the type its extension names; and
// the host calls that nimbo-run prints ("host <- NAME(value)"), by which a
// page served so reports to the test.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "support/http/HttpServer.h"

namespace nimbotest {

inline std::string typeByExtension(const std::filesystem::path& p) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},  {".js", "application/javascript"},
        {".css", "text/css"},    {".png", "image/png"},
        {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},   {".svg", "image/svg+xml"},
        {".mp4", "video/mp4"},   {".webm", "video/webm"},
        {".ttf", "font/ttf"},    {".txt", "text/plain"},
        {".vert", "text/plain"}, {".frag", "text/plain"}};
    auto it = types.find(p.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Every file under `root` (through linked folders too); `adjust` may change
// a body, known by its path ("/a/b.js"), before it is put.
inline void serveTree(HttpServer& server, const std::filesystem::path& root,
                      const std::function<void(const std::string& path, std::string& body)>& adjust = {}) {
    namespace fs = std::filesystem;
    for (const auto& entry :
         fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = "/" + entry.path().lexically_relative(root).generic_string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        if (adjust)
            adjust(path, body);
        server.put(path, std::move(body), 200, typeByExtension(entry.path()));
    }
}

// The value of a line "host <- NAME(value)" that nimbo-run prints for a
// host call it listens to; false for any other line.
inline bool hostCall(const std::string& line, const std::string& name, std::string& value) {
    const std::string head = "host <- " + name + "(";
    if (line.rfind(head, 0) != 0 || line.empty() || line.back() != ')')
        return false;
    value = line.substr(head.size(), line.size() - head.size() - 1);
    return true;
}

} // namespace nimbotest
