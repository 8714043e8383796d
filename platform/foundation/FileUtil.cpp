#include "platform/foundation/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }
} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, std::error_code& error,
                         unsigned mode) {
    error.clear();
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::create_directories(dir, error);
    if (error) return false;

    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = lastError();
        return false;
    }
    auto fail = [&](std::error_code ec) {
        error = ec;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(lastError());
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(lastError());
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it visible, or a crash
    // could leave an empty file in place of the old one.
    if (::fsync(fd) != 0) return fail(lastError());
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
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

} // namespace platform
