/*
 * Replaces files in one step and reads them whole. A write goes to a temporary file beside the
 * target, which is then renamed over it, so readers find the old content or the new, not a
 * mixture. The name pattern of these temporaries is shared with the cleanup, which finds those an
 * interrupted write left behind.
 */
#include "platform/foundation/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {
// Must be called before another system call can change errno.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}
} // namespace

// For "save.json" this gives ".save.json.", to which the writer adds six characters.
std::string atomicTemporaryPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + ".";
}

// Collects the matches first and deletes afterwards, so the directory does not change while it is
// being listed. It cannot tell a leftover from a file still being written, so no write to the same
// path may be under way. An unreadable directory gives 0.
int removeAtomicTemporaries(const std::filesystem::path& path) {
    const std::string prefix = atomicTemporaryPrefix(path);
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Exactly what mkstemp makes of the pattern: six characters more.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            it->is_regular_file(ec) && !it->is_symlink(ec))
            stale.push_back(it->path());
    }
    int removed = 0;
    for (const auto& file : stale)
        if (std::filesystem::remove(file, ec))
            ++removed;
    return removed;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, std::error_code& error,
                         unsigned mode) {
    AtomicWrite how;
    how.mode = mode;
    return writeFileAtomically(path, data, error, how);
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, std::error_code& error,
                         const AtomicWrite& how) {
    error.clear();
    // A path such as "saves/" has no file name to replace.
    if (path.filename().empty()) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (how.createDirectories) {
        std::filesystem::create_directories(dir, error);
        if (error)
            return false;
    }

    // The temporary must be in the target's directory, since rename cannot cross file systems.
    // mkostemp overwrites the X characters in place, so temp then holds the real name.
    std::string temp = (dir / (atomicTemporaryPrefix(path) + "XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    // The error comes in as an argument, so it is taken before close and unlink can alter errno.
    auto fail = [&](std::error_code ec) {
        error = ec;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    mode_t mode = static_cast<mode_t>(how.mode);
    struct stat old {};
    // The mask drops the file type bits: 0100644 becomes 0644. With no existing file, the
    // requested mode stands.
    if (how.keepExistingMode && ::stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    // mkostemp creates the file for its owner alone; fchmod sets the mode exactly, unaffected by
    // the umask.
    if (::fchmod(fd, mode) != 0)
        return fail(lastError());
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(lastError());
        }
        // write may accept less than asked, so the next round continues after the bytes already
        // taken.
        written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it visible, or a crash
    // could leave an empty file in place of the old one.
    if (how.durable && ::fsync(fd) != 0)
        return fail(lastError());
    // Does not go through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        error = lastError();
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = lastError();
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. A failure here is not
    // reported, as the new file is already in place.
    if (how.durable) {
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

// An empty file gives an empty string; nullopt means that it could not be opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

} // namespace platform
