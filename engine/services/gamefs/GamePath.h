#pragma once
// Paths as a game names its files: an entry of its game package ("img/a.png",
// "/img/a.png") or a file below one of three writable roots, written
// "user://user/...", "user://cache/..." or "user://tmp/...". A GamePath
// classifies such a text and resolves it to a disk path. Every path is
// normalised first; one that would leave its root, holds a NUL or is too
// long for the disk is invalid, so nothing resolved here ever points
// outside the work directory's five roots.
#include "engine/runtime/base/ByteBuffer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nimbo {

// The status of a file or directory as the game's script sees it. Times are
// whole seconds since 1970.
struct FileStat {
    int64_t mode = 0;
    int64_t size = 0;
    int64_t lastAccessedTime = 0;
    int64_t lastModifiedTime = 0;
    // Birth time where the file system records one, else the modification time.
    int64_t createTime = 0;
    bool isDirectory = false;
};

class GamePath {
public:
    enum Kind : int {
        kPackage = 0,
        kUser = 1,
        kCache = 2,
        kTmp = 3,
        kInvalid = 4,
    };
    // Longest path below a root, and longest single name, that is accepted.
    static constexpr std::size_t kMaxPathLength = 1024;
    static constexpr std::size_t kMaxNameLength = 255;

    explicit GamePath(const std::string& text);

    Kind kind() const { return kind_; }
    // The normalised path below its root (package entries: the entry name).
    const std::string& text() const { return text_; }
    // Absolute; empty for an invalid path.
    const std::string& diskPath() const { return diskPath_; }
    bool isValid() const { return kind_ != kInvalid; }
    bool isWritable() const { return kind_ == kUser || kind_ == kCache || kind_ == kTmp; }

    bool isFile() const;
    bool isDirectory() const;
    // Invalid: empty. Package: the entry's bytes as stored. Disk: the file,
    // raw or as UTF-8 text (see FileSystem::readFile).
    ByteBuffer read(bool raw) const;
    // Nothing for scripts (".js"), missing files and invalid paths.
    std::optional<FileStat> stat() const;

    // Roots from the work directory, each created. Without a work directory
    // the roots stay empty and every path but the invalid kind resolves to
    // nothing (classified invalid), so no file is ever made relative to the
    // process's current directory.
    static void initRoots();
    // initRoots when the work directory is no longer the one the roots were
    // made from (callers outside a context start, such as font loading).
    static void refreshRoots();
    static void clearRoots();
    static const std::string& userRoot();
    static const std::string& cacheRoot();
    static const std::string& tmpRoot();
    static const std::string& packageRoot();
    static const std::string& subpacksRoot();

    // The text before the last "/" (ignoring one final "/"); empty when none.
    static std::string parentPath(const std::string& path);
    // A copy of a package entry under the package root; the disk path, or
    // empty for any other kind or on failure.
    static std::string extractToDisk(const std::string& path);
    // "tmp_<counter><seconds><microseconds><extension>" in the tmp root, as a
    // disk path and as a "user://tmp/" path. No file is made.
    static void makeTempFilePath(std::string* diskPath, std::string* fsPath, const std::string& extension);

    // Lexical normalisation of a relative path: "." and empty names dropped,
    // ".." taking back one name. Nothing when it climbs above its start,
    // holds a NUL, or exceeds the length limits.
    static std::optional<std::string> normalise(const std::string& relative);

    // Seconds since 1970 of a packed DOS date (high 16 bits) and time, read
    // as UTC; 0 for a value that names no date.
    static int64_t dosTimeToSeconds(uint32_t dosDateTime);

private:
    Kind kind_ = kInvalid;
    std::string text_;
    std::string diskPath_;
};

// Makes the parent directories of a disk path; logs "mkdir [%s] failed".
bool makeParentDir(const std::string& filePath);
// Writes the package entry `entry` under the package root; `outPath` gets
// the disk path. False, logged, when the entry is missing, its name leaves
// the root, or it cannot be written.
bool staticUnzipFile(const std::string& entry, std::string& outPath);

} // namespace nimbo
