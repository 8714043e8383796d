#pragma once
// Whole files read and written by tests, as bytes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nimbotest {

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders as needed and replaces what was there.
inline void putFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace nimbotest
