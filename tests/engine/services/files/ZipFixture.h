/*
 * Turns a list of entries into a real archive on disk, and moves whole files to and from byte
 * strings so a test can alter an archive before opening it. An archive or entry that cannot be
 * created throws, which ends the test at its setup.
 */
#pragma once
// Builds zip archives for tests with minizip's writer.
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbotest {

// Tests fill this by position, as in {"link", "/etc/passwd", false, true}, so the order of the
// fields must not change.
struct ZipEntry {
    std::string name;
    std::string content;
    bool deflate = true;
    bool symlink = false;               // marked as a Unix link (content is the target)
    unsigned long dosDate = 0x58A16B20; // a fixed date-time for comparisons
};

inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("zipOpen64 failed");
    for (const auto& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.dosDate;
        unsigned long madeBy = 0;
        if (e.symlink) {
            madeBy = (3u << 8) | 20; // Unix
            // For entries made on Unix, the upper 16 bits of the external attributes hold the file
            // mode, and that is where a reader finds the link type.
            info.external_fa = (static_cast<unsigned long>(S_IFLNK | 0777) << 16);
        }
        int method = e.deflate ? Z_DEFLATED : 0;
        if (zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    madeBy, 0, 0) != ZIP_OK)
            throw std::runtime_error("zipOpenNewFileInZip failed");
        if (!e.content.empty())
            zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// A file that cannot be opened reads as an empty string.
inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file on
    // return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace nimbotest
