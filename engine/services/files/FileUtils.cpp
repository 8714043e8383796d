/*
 * Answers file questions and changes on disk through plain POSIX and C calls, and reports failure
 * by an empty result, false or 0 instead of throwing. Bundle paths first pass a lexical check that
 * counts segments, and then reach the same stat and read helpers that plain disk paths use.
 * Whole-file writes go through the platform's atomic replace, while appends work on the file in
 * place. No state is kept between calls, so the answer of a check can be out of date by the time a
 * later call acts on it.
 */
#include "engine/services/files/FileUtils.h"

#include "engine/runtime/base/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <vector>

namespace nimbo {

namespace {

// The permission a newly created file gets from fopen: 0666 less the umask.
mode_t defaultFileMode() {
    // The mask can only be read by setting it, so it is set to 0 and put straight back. With a
    // umask of 022 the result is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Splits at "/" and resolves "." and ".." lexically; false when ".." climbs
// above the start.
bool normalizeSegments(const std::string& path, std::vector<std::string>& out) {
    std::size_t start = 0;
    // The test is <= so that the piece after a final "/" is visited too; being empty, it is
    // dropped. "a/../b" pushes a, pops it and ends as [b], while "a/../../b" fails at the second
    // ".." because nothing is left to pop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (out.empty())
                return false;
            out.pop_back();
        } else if (!segment.empty() && segment != ".") {
            out.push_back(std::move(segment));
        }
        start = end + 1;
    }
    return true;
}

} // namespace

std::string FileUtils::getBundlePath() {
    return platform::Bundle::main().resourcePath().string();
}

std::string FileUtils::getDocumentsPath() {
    return platform::Sandbox::documents().string();
}

ByteBuffer FileUtils::readWholeFile(const std::string& path) {
    ByteBuffer out;
    if (path.empty())
        return out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    // The open handle is asked, not the path, so type and size belong to the very file that will
    // be read. Directories and devices end here with an empty buffer.
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return out;
    }
    auto size = static_cast<uint64_t>(st.st_size);
    // The extra byte holds the NUL, and it also keeps the request above zero for an empty file.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!bytes) {
        Logger::log(LOG_ERROR, "FileUtils: no memory to read %s (%llu bytes)", path.c_str(),
                    static_cast<unsigned long long>(size));
        std::fclose(file);
        return out;
    }
    uint64_t got = size ? std::fread(bytes, 1, size, file) : 0;
    std::fclose(file);
    // The NUL goes after the bytes that arrived, not after the size asked for, since the file may
    // have shrunk since the fstat. If it grew, the added part is not read.
    bytes[got] = 0;
    // An empty file and a read that gave nothing look the same to the caller. The block was not
    // handed to the buffer, so it is freed here.
    if (got == 0) {
        std::free(bytes);
        return out;
    }
    out.adopt(bytes, got);
    return out;
}

bool FileUtils::staysInside(const std::string& relativePath) {
    std::vector<std::string> segments;
    return normalizeSegments(relativePath, segments);
}

bool FileUtils::isInsideRoot(const std::string& root, const std::string& path) {
    if (!isAbsolutePath(root) || !isAbsolutePath(path))
        return false;
    std::vector<std::string> rootSegments, pathSegments;
    if (!normalizeSegments(root, rootSegments) || !normalizeSegments(path, pathSegments))
        return false;
    // Whole segments are compared, so "/a/bc" is not inside "/a/b" although the text begins alike.
    // The root itself counts as inside. Links on disk are not resolved.
    if (pathSegments.size() < rootSegments.size())
        return false;
    for (std::size_t i = 0; i < rootSegments.size(); ++i)
        if (rootSegments[i] != pathSegments[i])
            return false;
    return true;
}

std::string FileUtils::bundleFilePath(const std::string& relativePath) {
    if (!staysInside(relativePath)) {
        Logger::log(LOG_ERROR, "FileUtils: path [%s] leaves the bundle, refused", relativePath.c_str());
        return {};
    }
    // The path is joined as given, not in its resolved form: "a/../b" passes the check and keeps
    // its ".." in the result.
    return getBundlePath() + "/" + relativePath;
}

ByteBuffer FileUtils::readBundleFile(const std::string& relativePath) {
    std::string path = bundleFilePath(relativePath);
    if (path.empty())
        return {};
    return readWholeFile(path);
}

bool FileUtils::isRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileUtils::isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::isBundleFile(const std::string& relativePath) {
    // Same rule as bundleFilePath but without its log line, so asking about a path that leaves the
    // bundle is quietly false: the empty string fails the check that follows.
    std::string path = staysInside(relativePath) ? getBundlePath() + "/" + relativePath : std::string();
    return isRegularFile(path);
}

bool FileUtils::isBundleDirectory(const std::string& relativePath) {
    std::string path = staysInside(relativePath) ? getBundlePath() + "/" + relativePath : std::string();
    return isDirectory(path);
}

bool FileUtils::isAbsolutePath(const char* path) {
    if (!path || !*path)
        return false;
    // The platform also calls "~" paths absolute (they expand to home).
    return path[0] == '/' || path[0] == '~';
}

bool FileUtils::writeFile(const std::string& path, const void* bytes, uint64_t length) {
    // Null bytes are accepted only together with a zero length, which makes an empty file.
    if (path.empty() || (!bytes && length != 0))
        return false;
    if (path.back() == '/')
        return false;
    // Readers see the old or the new content, never a mix; the temporary is
    // made new beside the target and never follows a planted link.
    platform::AtomicWrite how;
    how.mode = defaultFileMode();
    how.keepExistingMode = true;
    how.createDirectories = false;
    how.durable = false;
    std::error_code error;
    const std::string_view data(static_cast<const char*>(bytes),
                                bytes ? static_cast<std::size_t>(length) : 0);
    if (platform::writeFileAtomically(path, data, error, how))
        return true;
    Logger::log(LOG_ERROR, "FileUtils: cannot write %s: %s", path.c_str(), error.message().c_str());
    return false;
}

bool FileUtils::appendFile(const std::string& path, const void* bytes, uint64_t length) {
    if (path.empty() || (!bytes && length != 0) || !isAbsolutePath(path))
        return false;
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) {
        Logger::log(LOG_ERROR, "FileUtils: cannot append to %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // fopen has already created a missing file, so a zero length is a success with nothing to
    // write.
    bool ok = length == 0 || std::fwrite(bytes, 1, length, file) == length;
    // fclose stands first in the expression so that it runs even after a short write. It also
    // flushes buffered bytes, so a full disk may show up only here.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok)
        Logger::log(LOG_ERROR, "FileUtils: append to %s failed", path.c_str());
    return ok;
}

bool FileUtils::removeFile(const std::string& path) {
    return !path.empty() && std::remove(path.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& from, const std::string& to) {
    return !from.empty() && !to.empty() && std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileUtils::createDirectories(const std::string& input) {
    if (isDirectory(input))
        return true;
    std::string path = input;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.find('/') == std::string::npos)
        return false;
    // Longest leading part that already exists.
    std::size_t existing = path.size();
    // Walks back one "/" at a time. For "/a/b/c" with only "/a" present it tries "/a/b", then
    // stops at "/a"; the loop below then makes "/a/b" and "/a/b/c". Starting from an existing
    // level avoids calling mkdir on parents the process may not write to.
    for (;;) {
        existing = path.rfind('/', existing - 1);
        if (existing == std::string::npos || existing == 0) {
            existing = 0;
            break;
        }
        if (isDirectory(path.substr(0, existing)))
            break;
    }
    std::size_t pos = existing;
    while (pos < path.size()) {
        std::size_t next = path.find('/', pos + 1);
        if (next == std::string::npos)
            next = path.size();
        std::string level = path.substr(0, next);
        // EEXIST is no failure, because another thread may have made the level in the meantime. If
        // a plain file has that name instead, the isDirectory at the end gives false.
        if (!level.empty() && !isDirectory(level) && ::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        pos = next;
    }
    return isDirectory(path);
}

bool FileUtils::createParentDirectories(const std::string& filePath) {
    if (filePath.empty())
        return false;
    std::string path = filePath;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    // The parent is "/" or the current directory, so there is nothing to create.
    if (slash == std::string::npos || slash == 0)
        return true;
    return createDirectories(path.substr(0, slash));
}

int64_t FileUtils::getModificationTime(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

} // namespace nimbo
