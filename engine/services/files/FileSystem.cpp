/*
 * Turns a path into bytes: an absolute path is read from disk, a relative one from the added zip
 * packages and, failing those, from the bundle. Text reads then pass through a conversion to
 * UTF-8, except for what came out of a package. One process-wide state holds the work directory,
 * the zip password and the package list, shared by all threads under two separate locks. The
 * password is taken at the moment a package is added, so it has to be set first. Writing, renaming
 * and removing bypass packages and go straight to the file helpers.
 */
#include "engine/services/files/FileSystem.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/StringUtil.h"
#include "engine/runtime/base/Utf8.h"
#include "engine/services/files/FileUtils.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace nimbo {

namespace {

// The mutex guards the two strings only. The package list takes its own lock in each of its
// methods, so it is used without holding this one.
struct State {
    std::mutex mutex;
    std::string workDirectory;
    std::string zipPassword;
    PackageList packages;
};

State& state() {
    static State* s = new State(); // outlives every worker that may still read
    return *s;
}

// The block has one byte more than the text, for a closing zero that the size leaves out: "abc"
// takes 4 bytes and is adopted as 3. Empty text and a failed allocation both give an empty buffer.
ByteBuffer fromString(const std::string& text) {
    ByteBuffer out;
    if (text.empty())
        return out;
    auto* bytes = static_cast<uint8_t*>(std::malloc(text.size() + 1));
    if (!bytes)
        return out;
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = 0;
    out.adopt(bytes, text.size());
    return out;
}

} // namespace

// Works in place, and the same call both encrypts and decrypts, since the key stream is XORed onto
// the bytes. An empty key or null bytes leave everything as it was.
void rc4Apply(uint8_t* bytes, uint64_t length, const std::string& key) {
    if (key.empty() || !bytes)
        return;
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    // The key repeats until all 256 positions are mixed: with a 3-byte key, position 4 uses key
    // byte 1.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<uint8_t>(key[static_cast<std::size_t>(i) % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    // The 8-bit indices wrap from 255 to 0 by themselves, which keeps every lookup inside the
    // table.
    uint8_t i = 0, j = 0;
    for (uint64_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        bytes[n] ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
}

// ---------------------------------------------------------------------------

PackageList::~PackageList() {
    clear();
}

// The package joins the list only once its archive has opened, so a failure leaves the list
// unchanged.
bool PackageList::add(const std::string& path, const std::string& password) {
    auto package = std::make_unique<Package>();
    package->zip = std::make_unique<ZipFile>();
    // Only a plain archive on disk can be opened by path. One with a password must be decrypted as
    // a whole first, and a relative path may not be a file at all, so both are opened from memory,
    // and the package keeps those bytes for as long as the archive is open.
    if (password.empty() && FileUtils::isAbsolutePath(path)) {
        if (!package->zip->openFile(path.c_str()))
            return false;
    } else {
        // Read outside the lock: a relative path may come from a package of
        // this very list.
        package->bytes = FileSystem::readFile(path, true);
        if (package->bytes.isEmpty())
            return false;
        if (!password.empty())
            rc4Apply(package->bytes.getBytes(), package->bytes.getSize(), password);
        if (!package->zip->openMemory(package->bytes.getBytes(), package->bytes.getSize()))
            return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    packages_.push_back(std::move(package));
    return true;
}

void PackageList::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    packages_.clear(); // each archive closes before its bytes go
}

bool PackageList::contains(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : packages_)
        if (p->zip->contains(name))
            return true;
    return false;
}

// Packages are asked in the order they were added. One that has the name but fails to read it does
// not end the search; the next is tried. The lock is held throughout, so entries are read one at a
// time.
bool PackageList::readEntry(const std::string& name, ByteBuffer& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : packages_)
        if (p->zip->contains(name) && p->zip->readEntry(name, out))
            return true;
    out.clear();
    return false;
}

ZipEntryInfo PackageList::getEntryInfo(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : packages_)
        if (p->zip->contains(name))
            return p->zip->getEntryInfo(name);
    return {};
}

std::size_t PackageList::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packages_.size();
}

// ---------------------------------------------------------------------------

void FileSystem::reset() {
    // Packages stay in the list here; clearPackages() drops them.
    std::lock_guard<std::mutex> lock(state().mutex);
    state().workDirectory.clear();
    state().zipPassword.clear();
}

void FileSystem::setWorkDirectory(const std::string& path) {
    // Said on every start, where nothing is wrong: for a lower log level only.
    Logger::log(LOG_INFO, "work directory: %s", path.c_str());
    std::lock_guard<std::mutex> lock(state().mutex);
    state().workDirectory = path;
    // The stored directory ends in a slash: "/data/app" becomes "/data/app/", and an empty path
    // becomes "/". Emptiness is tested first because back() needs at least one character.
    if (path.empty() || path.back() != '/')
        state().workDirectory += '/';
}

std::string FileSystem::getWorkDirectory() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().workDirectory;
}

void FileSystem::setZipPassword(const std::string& password) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().zipPassword = password;
}

std::string FileSystem::getZipPassword() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().zipPassword;
}

ByteBuffer FileSystem::readFromPackages(const std::string& relativePath) {
    ByteBuffer out;
    if (relativePath.empty())
        return out;
    if (!state().packages.readEntry(relativePath, out))
        out.clear();
    return out;
}

ByteBuffer FileSystem::readFile(const std::string& path, bool raw, const char* charset) {
    ByteBuffer buffer;
    if (path.empty())
        return buffer;
    if (FileUtils::isAbsolutePath(path)) {
        buffer = FileUtils::readWholeFile(path);
    } else {
        // An empty result may mean a missing entry or one of zero bytes; in both cases the bundle
        // is asked next.
        buffer = readFromPackages(path);
        if (!buffer.isEmpty())
            return buffer; // package contents are never converted
        buffer = FileUtils::readBundleFile(path);
    }
    if (!raw)
        convertText(buffer, charset, path);
    return buffer;
}

// A byte order mark decides the encoding before `charset` is looked at. Without a mark, a null or
// empty charset counts as UTF-8, and such text is kept as it is, unchecked.
void FileSystem::convertText(ByteBuffer& buffer, const char* charset, const std::string& path) {
    const uint64_t n = buffer.getSize();
    const uint8_t* b = buffer.getBytes();
    if (n == 0 || !b) {
        buffer.clear();
        return;
    }
    // Two bytes that are only a UTF-16 mark hold no text. The later tests want at least 3 bytes
    // and would let the mark through as content.
    if (n == 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        buffer.clear();
        return;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        buffer = fromString(std::string(reinterpret_cast<const char*>(b) + 3, n - 3));
        return;
    }
    if (n >= 3 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool bigEndian = b[0] == 0xFE;
        // An odd last byte is dropped: with 7 bytes, `even` is 6 and the loop reads the pairs at 2
        // and 4. Big-endian 00 41 and little-endian 41 00 both give 0x0041.
        const uint64_t even = n & ~uint64_t(1);
        std::u16string units;
        units.reserve((even - 2) / 2);
        for (uint64_t i = 2; i + 1 < even; i += 2) {
            char16_t u = bigEndian ? char16_t((b[i] << 8) | b[i + 1]) : char16_t(b[i] | (b[i + 1] << 8));
            units.push_back(u);
        }
        buffer = fromString(Utf8::fromUtf16(units.data(), static_cast<long>(units.size())));
        return;
    }
    std::string name = (charset && *charset) ? charset : "utf-8";
    if (strcasecmp(name.c_str(), "utf-8") == 0 || strcasecmp(name.c_str(), "utf8") == 0)
        return;
    // A bad sequence spoils only itself (it reads as U+FFFD), not the text.
    auto converted = StringUtil::decodeToUtf8(std::string_view(reinterpret_cast<const char*>(b), n), name);
    // On failure the caller keeps the unconverted bytes.
    if (!converted) {
        Logger::log(LOG_ERROR, "File %s Covert to charset \"%s\" failed", path.c_str(), name.c_str());
        return;
    }
    buffer = fromString(*converted);
}

// Looks in the same places as readFile(). An absolute path must name a regular file, so a
// directory does not count.
bool FileSystem::exists(const std::string& path) {
    if (path.empty())
        return false;
    if (FileUtils::isAbsolutePath(path))
        return FileUtils::isRegularFile(path);
    return packageContains(path) || FileUtils::isBundleFile(path);
}

// Packages are not consulted: a relative path is a directory only if the bundle has it.
bool FileSystem::isDirectory(const std::string& path) {
    if (path.empty())
        return false;
    if (FileUtils::isAbsolutePath(path))
        return FileUtils::isDirectory(path);
    return FileUtils::isBundleDirectory(path);
}

bool FileSystem::packageContains(const std::string& relativePath) {
    return !relativePath.empty() && state().packages.contains(relativePath);
}

ZipEntryInfo FileSystem::getPackageEntryInfo(const std::string& relativePath) {
    return state().packages.getEntryInfo(relativePath);
}

bool FileSystem::writeFile(const std::string& path, const void* bytes, uint64_t length) {
    return FileUtils::writeFile(path, bytes, length);
}

bool FileSystem::appendFile(const std::string& path, const void* bytes, uint64_t length) {
    return FileUtils::appendFile(path, bytes, length);
}

bool FileSystem::removeFile(const std::string& path) {
    return FileUtils::removeFile(path);
}

bool FileSystem::renameFile(const std::string& from, const std::string& to) {
    return FileUtils::renameFile(from, to);
}

bool FileSystem::createDirectory(const std::string& path) {
    return FileUtils::createDirectories(path);
}

// True when the parent is already there or could be made. A path with no slash, or with its only
// slash at the front as in "/a.txt", names no parent to create and gives false.
bool FileSystem::createParentDirectory(const std::string& filePath) {
    if (filePath.empty())
        return false;
    auto slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    std::string dir = filePath.substr(0, slash);
    if (FileUtils::isDirectory(dir))
        return true;
    return FileUtils::createDirectories(dir);
}

// No value means the directory could not be opened, while an empty list means it has no entries.
// Names come without their directory, in the order the system returns them, unsorted.
std::optional<std::vector<std::string>> FileSystem::listDirectory(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        // Copied at once, since the next readdir() may overwrite the entry.
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

// getZipPassword() returns a copy and has released the state's lock before add() starts its slow
// reading. A later change of password does not touch packages already added.
bool FileSystem::addPackage(const std::string& path) {
    return state().packages.add(path, getZipPassword());
}

void FileSystem::clearPackages() {
    state().packages.clear();
}

PackageList& FileSystem::packages() {
    return state().packages;
}

} // namespace nimbo
