#pragma once
// The engine's one place for reading and writing files. An absolute path is
// a file on disk; a relative path is first an entry of the open zip packages
// (the first package added wins) and otherwise a file below the application
// bundle's resources. Reads give the whole file; text reads come back as
// UTF-8 (byte-order marks and declared charsets handled).
#include "engine/runtime/base/ByteBuffer.h"
#include "engine/services/files/ZipFile.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nimbo {

// Open zip packages, searched in the order they were added. Every operation
// runs under the list's mutex (an archive serves one reader at a time).
class PackageList {
public:
    PackageList() = default;
    ~PackageList();
    PackageList(const PackageList&) = delete;
    PackageList& operator=(const PackageList&) = delete;

    // Opens a package: straight from the file when it is plain and the path
    // absolute; otherwise read whole (a relative path from the packages
    // already open or the bundle), deciphered with RC4 under `password` when
    // one is given, and opened in memory. False, with nothing added, when it
    // cannot be read or is no archive (a wrong password gives no archive).
    bool add(const std::string& path, const std::string& password = "");
    void clear();
    bool contains(const std::string& name);
    bool readEntry(const std::string& name, ByteBuffer& out);
    ZipEntryInfo getEntryInfo(const std::string& name);
    std::size_t size();

private:
    struct Package {
        std::unique_ptr<ZipFile> zip;
        ByteBuffer bytes; // kept while the archive reads from memory
    };
    std::mutex mutex_;
    std::vector<std::unique_ptr<Package>> packages_;
};

// The RC4 stream cipher in place (no keystream bytes dropped).
void rc4Apply(uint8_t* bytes, uint64_t length, const std::string& key);

class FileSystem {
public:
    // Work directory and zip password emptied.
    static void reset();
    static void setWorkDirectory(const std::string& path);
    static std::string getWorkDirectory();
    static void setZipPassword(const std::string& password);
    static std::string getZipPassword();

    // See the file comment. With `raw` the bytes come as stored; otherwise a
    // UTF-8 mark is dropped, UTF-16 with a mark is converted, and other text
    // is converted from `charset` (empty or null: UTF-8). Package entries
    // are never converted. A relative path that leaves the bundle through
    // ".." reads nothing.
    static ByteBuffer readFile(const std::string& path, bool raw, const char* charset = nullptr);
    static ByteBuffer readFromPackages(const std::string& relativePath);
    // The text conversion of readFile on bytes already read; `path` only
    // names them in the log.
    static void convertText(ByteBuffer& buffer, const char* charset, const std::string& path);

    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path);
    static bool packageContains(const std::string& relativePath);
    static ZipEntryInfo getPackageEntryInfo(const std::string& relativePath);

    static bool writeFile(const std::string& path, const void* bytes, uint64_t length);
    static bool appendFile(const std::string& path, const void* bytes, uint64_t length);
    static bool removeFile(const std::string& path);
    static bool renameFile(const std::string& from, const std::string& to);
    static bool createDirectory(const std::string& path);
    static bool createParentDirectory(const std::string& filePath);

    // Names in a directory on disk, "." and ".." left out, in the order the
    // directory gives them; nothing when it cannot be opened.
    static std::optional<std::vector<std::string>> listDirectory(const std::string& path);

    static bool addPackage(const std::string& path);
    static void clearPackages();
    static PackageList& packages();
};

} // namespace nimbo
