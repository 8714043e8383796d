#include "engine/services/gamefs/GamePath.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string_view>

namespace nimbo {

namespace {

// Either all five are empty or each is an absolute directory ending in "/". Disk paths are made by
// plain joining, so a root without its slash would run into the file name.
struct Roots {
    std::string user, cache, tmp, package, subpacks;
};

Roots& roots() {
    static Roots r;
    return r;
}

// Only grows for the life of the process, so two names made within one
// microsecond still differ.
std::atomic<int32_t> gTempCounter{0};

constexpr std::string_view kUserScheme = "user://";

// Times are whole seconds. The creation time starts as the modification time and is replaced only
// where the system and the file system can report a real birth time.
std::optional<FileStat> diskStat(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileStat s;
    s.mode = static_cast<int64_t>(st.st_mode);
    s.size = static_cast<int64_t>(st.st_size);
    s.lastAccessedTime = static_cast<int64_t>(st.st_atim.tv_sec);
    s.lastModifiedTime = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.createTime = s.lastModifiedTime;
#ifdef STATX_BTIME
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        s.createTime = static_cast<int64_t>(sx.stx_btime.tv_sec);
#endif
    s.isDirectory = S_ISDIR(st.st_mode);
    return s;
}

// A symbolic link inside a root (planted by anything that can write the
// sandbox) would carry every later operation through it, out of the root:
// true when the root or any existing name below it on the way is a link.
bool meetsLink(const std::string& root, const std::string& below) {
    std::string path = root;
    // Trailing slashes must go first, because lstat on "dir/" follows a link named dir and would
    // report its target instead.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return true;
    std::size_t start = 0;
    while (start < below.size()) {
        // Checks one more name each round: for "a/b" first root/a, then root/a/b. lstat looks at
        // the name itself, where stat would silently follow a link.
        std::size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        path += '/';
        path.append(below, start, end - start);
        if (::lstat(path.c_str(), &st) != 0)
            return false; // nothing further exists to lead anywhere
        if (S_ISLNK(st.st_mode))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Resolves a relative path purely by its text, without touching the disk: "a//./b/../c" becomes
// "a/c". A ".." with nothing left to remove, as in "a/../../b", refuses the whole path instead of
// being dropped, so a result can never climb above the root it is joined to. Empty input gives an
// empty result, meaning the root itself. The total length limit applies to the cleaned path, the
// name limit to each part as written.
std::optional<std::string> GamePath::normalise(const std::string& relative) {
    if (relative.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string_view> names;
    std::string_view rest(relative);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos)
            end = rest.size();
        std::string_view name = rest.substr(start, end - start);
        if (name.size() > kMaxNameLength)
            return std::nullopt;
        if (name == "..") {
            if (names.empty())
                return std::nullopt;
            names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string out;
    for (auto name : names) {
        if (!out.empty())
            out += '/';
        out.append(name);
    }
    if (out.size() > kMaxPathLength)
        return std::nullopt;
    return out;
}

// Each early return leaves the text as written and the disk path unset; only a path that passes
// all tests gets its kind and cleaned text. The disk path is fixed here, so an object made before
// the roots change keeps pointing to the old ones.
GamePath::GamePath(const std::string& text) : text_(text) {
    if (text.find('\0') != std::string::npos)
        return;
    if (text.compare(0, kUserScheme.size(), kUserScheme) == 0) {
        const std::size_t hostStart = kUserScheme.size();
        std::size_t hostEnd = text.find_first_of("/?#", hostStart);
        if (hostEnd == std::string::npos)
            hostEnd = text.size();
        std::string host = text.substr(hostStart, hostEnd - hostStart);
        for (char& c : host)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string* root = nullptr;
        Kind kind = kInvalid;
        if (host == "user")
            kind = kUser, root = &roots().user;
        else if (host == "cache")
            kind = kCache, root = &roots().cache;
        else if (host == "tmp")
            kind = kTmp, root = &roots().tmp;
        if (!root || root->empty())
            return;
        std::string below;
        if (hostEnd < text.size() && text[hostEnd] == '/') {
            std::size_t end = text.find_first_of("?#", hostEnd + 1);
            if (end == std::string::npos)
                end = text.size();
            below = text.substr(hostEnd + 1, end - hostEnd - 1);
        }
        auto normal = normalise(below);
        if (!normal)
            return;
        if (meetsLink(*root, *normal)) {
            Logger::log(LOG_ERROR, "fs: [%s] leads through a symbolic link; refused", text.c_str());
            return;
        }
        kind_ = kind;
        text_ = *normal;
        diskPath_ = *root + text_;
        return;
    }
    // Other schemes, http among them, are no game paths. loadFileWithSrc depends on this to let
    // web addresses fall through to its download.
    if (text.find("://") != std::string::npos)
        return;
    // What is left is a package path. A first "." or ":" is refused, so "./a.png" is invalid
    // although "img/./a.png" is accepted; one leading "/" makes no difference.
    if (!text.empty() && (text[0] == '.' || text[0] == ':'))
        return;
    auto normal = normalise(!text.empty() && text[0] == '/' ? text.substr(1) : text);
    if (!normal)
        return;
    kind_ = kPackage;
    text_ = *normal;
    // Without a root the path is still a valid package path and can be read from the package; it
    // merely has no place on disk.
    if (!roots().package.empty())
        diskPath_ = roots().package + text_;
}

bool GamePath::isFile() const {
    switch (kind_) {
    case kPackage:
        return !text_.empty() && FileSystem::packageContains(text_);
    case kUser:
    case kCache:
    case kTmp:
        return FileUtils::isRegularFile(diskPath_);
    default:
        return false;
    }
}

bool GamePath::isDirectory() const {
    return isWritable() && FileUtils::isDirectory(diskPath_);
}

// The raw flag matters only for files on disk; package reads do not take it. Invalid paths and the
// package root give an empty buffer, the same as an empty file.
ByteBuffer GamePath::read(bool raw) const {
    if (kind_ == kPackage)
        return text_.empty() ? ByteBuffer() : FileSystem::readFromPackages(text_);
    if (!isWritable())
        return ByteBuffer();
    return FileSystem::readFile(diskPath_, raw, nullptr);
}

std::optional<FileStat> GamePath::stat() const {
    // Scripts are never reported, whatever their kind.
    if (text_.size() >= 3 && text_.compare(text_.size() - 3, 3, ".js") == 0)
        return std::nullopt;
    if (isFile()) {
        if (kind_ == kPackage) {
            const ZipEntryInfo info = FileSystem::getPackageEntryInfo(text_);
            FileStat s;
            s.mode = 33152; // regular file, owner read and write
            s.size = static_cast<int64_t>(info.uncompressedSize);
            s.lastAccessedTime = s.lastModifiedTime = s.createTime = dosTimeToSeconds(info.dosDateTime);
            return s;
        }
        auto s = diskStat(diskPath_);
        if (s)
            s->isDirectory = false;
        return s;
    }
    if (isDirectory()) {
        auto s = diskStat(diskPath_);
        if (s)
            s->isDirectory = true;
        return s;
    }
    return std::nullopt;
}

// The date is in the upper 16 bits and the time in the lower, with years counted from 1980 and
// seconds in steps of two. 0x58216000 is 1 January 2024, 12:00:00, and gives 1704110400. The
// fields are read as UTC, so the result does not depend on the device's time zone. Impossible
// fields give 0, as does an all-zero stamp, whose month is 0.
int64_t GamePath::dosTimeToSeconds(uint32_t dosDateTime) {
    const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xffff;
    std::tm tm{};
    tm.tm_year = static_cast<int>((date >> 9) & 0x7f) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1f);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1f);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3f);
    tm.tm_sec = static_cast<int>((time & 0x1f) * 2);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return 0;
    return static_cast<int64_t>(timegm(&tm));
}

void GamePath::initRoots() {
    std::string work = FileSystem::getWorkDirectory();
    if (work.empty() || work[0] != '/') {
        clearRoots();
        return;
    }
    if (work.back() != '/')
        work += '/';
    Roots& r = roots();
    r.user = work + "user/";
    r.cache = work + "cache/";
    r.tmp = work + "tmp/";
    r.package = work + "package/";
    r.subpacks = work + "subpacks/";
    for (const std::string* dir : {&r.user, &r.cache, &r.tmp, &r.package, &r.subpacks})
        FileSystem::createDirectory(*dir);
}

// Cheap to call repeatedly: the package root stands for all five, and directories are created
// again only when it no longer matches the work directory.
void GamePath::refreshRoots() {
    std::string work = FileSystem::getWorkDirectory();
    if (!work.empty() && work.back() != '/')
        work += '/';
    if (work.empty() || roots().package != work + "package/")
        initRoots();
}

void GamePath::clearRoots() {
    roots() = Roots{};
}

// This and the getters below return references into the shared roots, so a kept reference shows
// the new text after the roots change.
const std::string& GamePath::userRoot() {
    return roots().user;
}
const std::string& GamePath::cacheRoot() {
    return roots().cache;
}
const std::string& GamePath::tmpRoot() {
    return roots().tmp;
}
const std::string& GamePath::packageRoot() {
    return roots().package;
}
const std::string& GamePath::subpacksRoot() {
    return roots().subpacks;
}

// Ignores one trailing slash: "/a/b/" and "/a/b" both give "/a". Both "a" and "/a" give an empty
// string, which makeParentDir treats as failure.
std::string GamePath::parentPath(const std::string& path) {
    if (path.empty())
        return std::string();
    std::size_t end = path.size();
    if (path.back() == '/')
        --end;
    if (end == 0)
        return std::string();
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash);
}

std::string GamePath::extractToDisk(const std::string& path) {
    GamePath p(path);
    if (p.kind() != kPackage)
        return std::string();
    std::string out;
    // The classified text, so that "/a.ttf" and "a.ttf" find the same entry.
    if (!staticUnzipFile(p.text(), out))
        return std::string();
    return out;
}

// Gives the same new name in two forms, for the disk and for the script; either pointer may be
// null. No file is created. The caller must make sure that the temporary root is set.
void GamePath::makeTempFilePath(std::string* diskPath, std::string* fsPath, const std::string& extension) {
    const int32_t counter = ++gTempCounter;
    timeval now{};
    gettimeofday(&now, nullptr);
    // The longest name takes 4 + 11 + 20 + 20 = 55 characters, so it fits; the extension is joined
    // outside this buffer.
    char name[64];
    std::snprintf(name, sizeof name, "tmp_%d%ld%ld", counter, static_cast<long>(now.tv_sec),
                  static_cast<long>(now.tv_usec));
    if (diskPath)
        *diskPath = roots().tmp + name + extension;
    if (fsPath)
        *fsPath = std::string("user://tmp/") + name + extension;
}

bool makeParentDir(const std::string& filePath) {
    const std::string dir = GamePath::parentPath(filePath);
    if (!dir.empty() && FileUtils::isDirectory(dir))
        return true;
    const bool ok = !dir.empty() && FileSystem::createDirectory(dir);
    if (!ok)
        Logger::log(LOG_ERROR, "mkdir [%s] failed", dir.c_str());
    return ok;
}

// Copies a package entry to the same relative place below the package root, overwriting any
// earlier copy, and sets outPath only on success. The entry is looked up under the name given but
// written under its normalised one.
bool staticUnzipFile(const std::string& entry, std::string& outPath) {
    if (entry.empty() || !FileSystem::packageContains(entry)) {
        Logger::log(LOG_ERROR, "staticUnzipFile fileExist fail: [%s]", entry.c_str());
        return false;
    }
    // The copy must stay below the package root whatever the entry is called.
    auto normal = GamePath::normalise(entry);
    if (!normal || normal->empty() || GamePath::packageRoot().empty() ||
        meetsLink(GamePath::packageRoot(), *normal)) {
        Logger::log(LOG_ERROR, "staticUnzipFile refused: [%s]", entry.c_str());
        return false;
    }
    ByteBuffer bytes = FileSystem::readFromPackages(entry);
    const std::string out = GamePath::packageRoot() + *normal;
    if (!makeParentDir(out)) {
        Logger::log(LOG_ERROR, "staticUnzipFile makeParentDir fail: [%s]", entry.c_str());
        return false;
    }
    if (!FileSystem::writeFile(out, bytes.getBytes(), bytes.getSize())) {
        Logger::log(LOG_ERROR, "staticUnzipFile writeFile fail: [%s]", entry.c_str());
        return false;
    }
    outPath = out;
    return true;
}

} // namespace nimbo
