#pragma once
// The platform file helpers under FileSystem: whole-file reads, writes,
// appends, removals, renames and directory creation on UTF-8 paths, plus the
// bundle and documents locations.
#include "engine/runtime/base/ByteBuffer.h"

#include <cstdint>
#include <string>

namespace nimbo {

class FileUtils {
public:
    // The application bundle's resource directory (no final "/").
    static std::string getBundlePath();
    static std::string getDocumentsPath();

    // The whole file in a buffer of size + 1 bytes with a NUL after the
    // bytes read; empty when it cannot be opened or read.
    static ByteBuffer readWholeFile(const std::string& path);
    // A file below the bundle's resources; a relative path that climbs out of
    // the bundle with ".." reads nothing.
    static ByteBuffer readBundleFile(const std::string& relativePath);

    static bool isRegularFile(const std::string& path);
    static bool isDirectory(const std::string& path);
    static bool isBundleFile(const std::string& relativePath);
    static bool isBundleDirectory(const std::string& relativePath);
    static bool isAbsolutePath(const char* path);
    static bool isAbsolutePath(const std::string& path) { return isAbsolutePath(path.c_str()); }

    // Bundle path + "/" + the relative path, or empty when the relative path
    // is empty of meaning or leaves the bundle through "..".
    static std::string bundleFilePath(const std::string& relativePath);
    // True when the relative path, read segment by segment, never climbs above
    // its starting directory.
    static bool staysInside(const std::string& relativePath);
    // True when `path` lies inside `root` once "." and ".." are resolved
    // lexically (both absolute; `root` may end with "/").
    static bool isInsideRoot(const std::string& root, const std::string& path);

    // Replaces the whole file: the bytes go to a temporary file beside it,
    // which is renamed over the target only when everything was written, so
    // a failed write leaves the old content. The parent directory must exist.
    // A zero length makes an empty file. Failures are logged.
    static bool writeFile(const std::string& path, const void* bytes, uint64_t length);
    // Appends to an absolute path (creating the file). Failures are logged.
    static bool appendFile(const std::string& path, const void* bytes, uint64_t length);
    // A file or an empty directory.
    static bool removeFile(const std::string& path);
    static bool renameFile(const std::string& from, const std::string& to);
    // Every missing level, mode 0777 before the umask.
    static bool createDirectories(const std::string& path);
    static bool createParentDirectories(const std::string& filePath);
    // Seconds since 1970; 0 when the status cannot be read.
    static int64_t getModificationTime(const std::string& path);
};

} // namespace nimbo
