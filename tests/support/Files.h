#pragma once
// Whole files read and written by tests, as bytes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nimbotest {

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Read whole through the stream's buffer: a character at a time cost
    // tests that poll a file many times a second (the units are built
    // unoptimised under the sanitizers).
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders as needed and replaces what was there.
inline void putFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace nimbotest
