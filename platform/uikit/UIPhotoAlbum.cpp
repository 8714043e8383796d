#include "platform/uikit/UIPhotoAlbum.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIRenderer.h"

#include <cairo.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct AlbumState {
    PHAuthorizationStatus status = PHAuthorizationStatus::Authorized;
    std::optional<std::filesystem::path> directory;
    std::vector<std::filesystem::path> saved;
    unsigned counter = 0;
};

AlbumState& album() {
    static AlbumState state;
    return state;
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // As the shell's ~ does without HOME: the account's own folder.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The value of `key` in a user-dirs.dirs file, as xdg-user-dirs-update
// writes it and a shell reads it: KEY="$HOME/relative" or KEY="/absolute",
// with \, \", \$ and \` escaped; the last such line wins. A line in any other
// form (a relative path, another variable) is passed over.
std::optional<std::filesystem::path> userDirsEntry(const std::filesystem::path& file, const std::string& key,
                                                   const std::filesystem::path& home) {
    std::ifstream in(file);
    std::optional<std::filesystem::path> found;
    for (std::string line; std::getline(in, line);) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, key.size(), key) != 0)
            continue;
        i += key.size();
        if (line.compare(i, 2, "=\"") != 0)
            continue;
        i += 2;
        bool relative = false;
        if (line.compare(i, 5, "$HOME") == 0) {
            relative = true;
            i += 5;
        }
        std::string value;
        bool closed = false, plain = true;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\' && i + 1 < line.size() && line[i + 1] != '\0' &&
                std::strchr("\\\"$`", line[i + 1])) {
                value += line[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                if (c == '$' || c == '`')
                    plain = false; // the shell would expand it
                value += c;
            }
        }
        if (!closed || !plain)
            continue;
        // Blanks and a comment may follow, as the shell allows.
        if (const auto rest = line.find_first_not_of(" \t", i + 1);
            rest != std::string::npos && (line[rest] != '#' || rest == i + 1))
            continue;
        if (relative) {
            if (home.empty() || (!value.empty() && value[0] != '/'))
                continue;
            value = home.string() + value;
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        found = std::filesystem::path(value);
    }
    return found;
}

// Makes the folder and those of its parents that are missing, each for its
// owner only: the pictures may show passwords.
bool makeOwnerOnlyFolders(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR; // a file has the folder's name
        return false;
    }
    if (errno != ENOENT || !dir.has_relative_path())
        return false;
    if (dir.has_parent_path() && dir.parent_path() != dir && !makeOwnerOnlyFolders(dir.parent_path()))
        return false;
    if (::mkdir(dir.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST || ::stat(dir.c_str(), &st) != 0) // a link to nowhere fails here
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    errno = ENOTDIR;
    return false;
}

// Why the folder could not be made or written (errno is that of the failed
// step): its kind for the person, the system's words for the log.
UIPhotoAlbumError folderProblem(const std::filesystem::path& dir, int error) {
    UIPhotoAlbumError problem{UIPhotoAlbumFailureOfErrno(error), dir, {}};
    // A folder named by a link whose target is gone (a moved or unmounted
    // disk): the link is what the person has to mend.
    for (std::filesystem::path p = dir; p.has_relative_path(); p = p.parent_path()) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode) && ::stat(p.c_str(), &st) != 0) {
                std::error_code ec;
                const auto target = std::filesystem::read_symlink(p, ec);
                problem.reason = UIPhotoAlbumFailure::FolderMissing;
                problem.detail = "the picture could not be written to " + p.string() + " is a link to " +
                                 (ec ? std::string("a folder") : target.string()) + ", which does not exist";
                return problem;
            }
            break;
        }
    }
    problem.detail = "the picture could not be written to " + dir.string() + ": " + std::strerror(error);
    return problem;
}

struct PNGSink {
    int fd = -1;
    int error = 0; // errno of the write that failed
};

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PNGSink*>(closure);
    while (length > 0) {
        const ssize_t n = ::write(sink->fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : ENOSPC;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// Writes the image as a new PNG file that only its owner can read, made so
// from the start (never readable by others, not even while it is written).
// An existing file is never replaced; a partly written one is removed.
// Returns 0, else the errno of the step that failed.
int writeOwnerOnlyPNG(cairo_surface_t* surface, const std::filesystem::path& path) {
    PNGSink sink;
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sink.fd < 0)
        return errno;
    const cairo_status_t written = cairo_surface_write_to_png_stream(surface, writeToFd, &sink);
    int error = written == CAIRO_STATUS_SUCCESS ? 0 : (sink.error ? sink.error : EIO);
    // A disk that fills while the kernel writes back says so at the close.
    if (::close(sink.fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(path.c_str());
    return error;
}

} // namespace

std::shared_ptr<UIImage> UIGraphicsImageOfViews(const std::vector<UIView*>& views, CGSize size,
                                                double scale) {
    if (scale <= 0)
        scale = 1;
    const int width = static_cast<int>(size.width * scale + 0.5);
    const int height = static_cast<int>(size.height * scale + 0.5);
    if (width <= 0 || height <= 0 || width > UIImage::kMaxDimension || height > UIImage::kMaxDimension)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    for (UIView* view : views)
        if (view)
            UIRenderer::drawTree(cr, view);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    // Opaque pixels: premultiplied and straight colours are the same.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = (row[x] >> 16) & 0xFF;
            out[1] = (row[x] >> 8) & 0xFF;
            out[2] = row[x] & 0xFF;
            out[3] = 0xFF;
        }
    }
    cairo_surface_destroy(surface);
    return UIImage::imageWithRGBA(rgba.data(), width, height, scale);
}

PHAuthorizationStatus UIPhotoAlbum::authorizationStatus() {
    return album().status;
}
void UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus status) {
    album().status = status;
}

std::filesystem::path UIPhotoAlbum::directory() {
    if (album().directory)
        return *album().directory;
    const auto home = homeFolder();
    std::filesystem::path config = home.empty() ? std::filesystem::path() : home / ".config";
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    // The desktop's file has the last word, as for xdg-user-dir, which
    // reads it over the environment.
    if (!config.empty())
        if (auto named = userDirsEntry(config / "user-dirs.dirs", "XDG_PICTURES_DIR", home))
            return *named;
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); pictures && *pictures == '/')
        return pictures;
    return home.empty() ? std::filesystem::path() : home / "Pictures";
}

void UIPhotoAlbum::setDirectory(std::optional<std::filesystem::path> directory) {
    album().directory = std::move(directory);
}

std::vector<std::filesystem::path> UIPhotoAlbum::savedPictures() {
    return album().saved;
}

void UIPhotoAlbum::reset() {
    album() = AlbumState{};
}

UIPhotoAlbumFailure UIPhotoAlbumFailureOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return UIPhotoAlbumFailure::FolderMissing;
    case EROFS:
        return UIPhotoAlbumFailure::ReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return UIPhotoAlbumFailure::DiskFull;
    case EACCES:
    case EPERM:
        return UIPhotoAlbumFailure::NoPermission;
    default:
        return UIPhotoAlbumFailure::Other;
    }
}

void UIImageWriteToSavedPhotosAlbum(
    const std::shared_ptr<UIImage>& image,
    std::function<void(const std::optional<UIPhotoAlbumError>& error)> completion) {
    std::optional<UIPhotoAlbumError> error;
    if (!image || !image->surface()) {
        error = UIPhotoAlbumError{UIPhotoAlbumFailure::NoImage, {}, "no image"};
    } else if (album().status != PHAuthorizationStatus::Authorized) {
        error = UIPhotoAlbumError{UIPhotoAlbumFailure::Denied, {}, "access to the photo album was denied"};
    } else {
        const auto dir = UIPhotoAlbum::directory();
        const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        int failure = 0;
        bool saved = false;
        if (dir.empty()) {
            error = UIPhotoAlbumError{
                UIPhotoAlbumFailure::FolderMissing, {}, "this account has no home folder for its pictures"};
        } else if (!makeOwnerOnlyFolders(dir)) {
            failure = errno;
        } else {
            // Another process may have taken a name in the same millisecond.
            for (int attempt = 0; attempt < 16 && !saved; ++attempt) {
                const auto path =
                    dir / ("IMG_" + std::to_string(stamp) + "_" + std::to_string(++album().counter) + ".png");
                failure = writeOwnerOnlyPNG(image->surface(), path);
                saved = failure == 0;
                if (saved)
                    album().saved.push_back(path);
                else if (failure != EEXIST)
                    break;
            }
        }
        if (!saved && !error)
            error = folderProblem(dir, failure);
    }
    if (completion)
        dispatchMainAsync([completion = std::move(completion), error] { completion(error); });
}

} // namespace platform
