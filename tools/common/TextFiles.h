#pragma once
// File helpers of the build-time tools: whole files in, and outputs written
// only when they change (so that what depends on them is not rebuilt).
#include <fstream>
#include <sstream>
#include <string>

namespace nimbo::tools {

inline bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

inline bool writeIfChanged(const std::string& path, const std::string& data) {
    std::string old;
    if (readFile(path, old) && old == data)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

} // namespace nimbo::tools
