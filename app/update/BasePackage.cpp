/*
 * Checks and unpacks zip packages, digests files and swaps a finished directory into place.
 * Verification and unpacking share one walk over the archive, which vets each entry's name, type
 * and declared size before a callback reads its data; they differ only in what the callback does
 * with the bytes. The first error ends the walk and becomes the result, and unpacking then removes
 * what it wrote. Errors travel as strings, where empty means success. The digest and the swap
 * stand apart from the walk and from each other.
 */
#include "app/update/BasePackage.h"

#include <minizip/unzip.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace basepack {

namespace {

// Closes the archive on every early return of walk().
struct ZipCloser {
    void operator()(void* z) const {
        if (z)
            unzClose(z);
    }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// Unix mode of an entry made on a Unix system ("version made by" host 3).
bool isLinkEntry(const unz_file_info64& info) {
    unsigned host = static_cast<unsigned>(info.version >> 8);
    if (host != 3)
        return false;
    unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    return (mode & S_IFMT) == S_IFLNK;
}

struct Entry {
    std::string name;
    bool directory = false;
    std::uint64_t declaredSize = 0;
};

// Total unpacked so far against the limits; every entry is checked on its
// declared size before it is inflated and on its real size while it is read.
struct Budget {
    const Limits& limits;
    std::uint64_t used = 0;

    // Returns the reason for a refusal, or an empty string. Subtracting from the limit avoids the
    // overflow that adding a huge declared size to `used` could cause: with 500 of 512 MiB used,
    // an entry above 12 MiB is refused.
    std::string admit(const Entry& entry, std::uint64_t compressed) const {
        if (entry.declaredSize > limits.maxTotalBytes - std::min(used, limits.maxTotalBytes))
            return "\"" + entry.name + "\" would unpack beyond " + std::to_string(limits.maxTotalBytes) +
                   " bytes";
        if (entry.declaredSize > limits.ratioExemptBytes &&
            entry.declaredSize / std::max<std::uint64_t>(compressed, 1) > limits.maxRatio)
            return "\"" + entry.name + "\" expands more than " + std::to_string(limits.maxRatio) + " times";
        return {};
    }
};

// Walks the archive; `onEntry` reads (and may write) the current entry.
template <typename OnEntry> Result walk(const fs::path& zip, const Limits& limits, OnEntry onEntry) {
    Result result;
    Budget budget{limits};
    ZipHandle z(unzOpen64(zip.c_str()));
    if (!z) {
        result.error = "not a readable zip archive";
        return result;
    }
    int rc = unzGoToFirstFile(z.get());
    if (rc == UNZ_END_OF_LIST_OF_FILE) {
        result.error = "the archive is empty";
        return result;
    }
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(z.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            result.error = "damaged entry header";
            return result;
        }
        // minizip ends the name with a zero only if it is shorter than the buffer, so this must
        // come before `name` is read as a string: 4,095 bytes fit, 4,096 do not.
        if (info.size_filename >= sizeof name) {
            result.error = "entry name too long";
            return result;
        }
        Entry entry{name, false};
        if (!isSafeEntryName(entry.name)) {
            result.error = "unsafe entry name \"" + entry.name + "\"";
            return result;
        }
        if (isLinkEntry(info)) {
            result.error = "link entry \"" + entry.name + "\" refused";
            return result;
        }
        // back() needs a name that is not empty, which isSafeEntryName has ensured.
        entry.directory = entry.name.back() == '/';
        // Bit 0 of the zip flags marks an encrypted entry.
        if (info.flag & 1) {
            result.error = "enciphered entry \"" + entry.name + "\"";
            return result;
        }
        if (!entry.directory) {
            entry.declaredSize = info.uncompressed_size;
            if (std::string refused = budget.admit(entry, info.compressed_size); !refused.empty()) {
                result.error = refused;
                return result;
            }
            // Charged before reading; readEntry insists on exactly this size, so after each entry
            // the sum equals the bytes really unpacked.
            budget.used += entry.declaredSize;
            if (unzOpenCurrentFile(z.get()) != UNZ_OK) {
                result.error = "cannot open entry \"" + entry.name + "\"";
                return result;
            }
            std::string error = onEntry(entry, z.get());
            // minizip reports a wrong checksum only on closing, and only once all data was read.
            // An error from the callback came first and is kept.
            int closeRc = unzCloseCurrentFile(z.get());
            if (error.empty() && closeRc == UNZ_CRCERROR)
                error = "checksum mismatch in \"" + entry.name + "\"";
            if (!error.empty()) {
                result.error = error;
                return result;
            }
            ++result.files;
        } else {
            std::string error = onEntry(entry, nullptr);
            if (!error.empty()) {
                result.error = error;
                return result;
            }
        }
        rc = unzGoToNextFile(z.get());
    }
    // The end of the list is the only good way out of the loop; any other code, including one from
    // the first entry, means the directory could not be followed.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        result.error = "damaged central directory";
        return result;
    }
    result.ok = true;
    return result;
}

// Reads the open entry to its end, handing each block to `sink`. The data
// must be exactly the declared size: the budget was granted on it, and an
// entry that ends early would otherwise pass without its checksum checked.
template <typename Sink> std::string readEntry(void* z, const Entry& entry, Sink sink) {
    std::vector<char> buf(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        int n = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0)
            return "damaged data in \"" + entry.name + "\" (" + std::to_string(n) + ")";
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        // Tested before the sink gets the block, so no byte beyond the declared size is written.
        if (total > entry.declaredSize)
            return "\"" + entry.name + "\" is larger than declared";
        if (!sink(buf.data(), static_cast<std::size_t>(n)))
            return "cannot write \"" + entry.name + "\" (disk full?)";
    }
    if (total != entry.declaredSize)
        return "\"" + entry.name + "\" holds " + std::to_string(total) + " bytes, " +
               std::to_string(entry.declaredSize) + " declared";
    return {};
}

} // namespace

// Goes component by component: "a/b/" yields "a" and "b" and passes, "a//b" fails on the empty
// part, "a/../b" on the "..".
bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        bool last = end == std::string_view::npos;
        std::string_view part = name.substr(start, last ? std::string_view::npos : end - start);
        if (part.empty())
            return false; // "//" or a leading "/"
        if (part == "." || part == "..")
            return false;
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // count as control characters.
        for (char c : part)
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return false;
        if (last)
            break;
        start = end + 1; // a trailing "/" ends the loop here
    }
    return true;
}

Result verifyArchive(const fs::path& zip, const Limits& limits) {
    return walk(zip, limits, [](const Entry& entry, void* z) -> std::string {
        if (!z)
            return {};
        // The sink discards the data; reading it is enough to have sizes and checksum checked.
        return readEntry(z, entry, [](const char*, std::size_t) { return true; });
    });
}

Result unpack(const fs::path& zip, const fs::path& destination, const Limits& limits) {
    Result result;
    std::error_code ec;
    if (fs::exists(destination, ec)) {
        result.error = destination.string() + " already exists";
        return result;
    }
    // Returns false also when the directory appeared since the check above. Going on only with a
    // directory made here is what allows remove_all at the end to delete the whole tree.
    if (!fs::create_directories(destination, ec)) {
        result.error = "cannot create " + destination.string() + ": " + ec.message();
        return result;
    }
    const fs::path root = destination.lexically_normal();
    result = walk(zip, limits, [&](const Entry& entry, void* z) -> std::string {
        fs::path target = (root / entry.name).lexically_normal();
        // The name checks already keep it inside; this is the last word.
        auto rel = target.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..")
            return "entry \"" + entry.name + "\" leaves the package";
        std::error_code err;
        if (entry.directory) {
            fs::create_directories(target, err);
            return err ? "cannot create " + target.string() + ": " + err.message() : std::string();
        }
        // An archive need not list a directory before the files in it.
        fs::create_directories(target.parent_path(), err);
        if (err)
            return "cannot create " + target.parent_path().string() + ": " + err.message();
        std::FILE* out = std::fopen(target.c_str(), "wb");
        if (!out)
            return "cannot write " + target.string();
        std::string error = readEntry(
            z, entry, [out](const char* data, std::size_t n) { return std::fwrite(data, 1, n, out) == n; });
        // Buffered data may reach the disk only on closing, so a failure here counts as a write
        // error, unless reading already gave one.
        if (std::fclose(out) != 0 && error.empty())
            error = "cannot write \"" + entry.name + "\" (disk full?)";
        return error;
    });
    if (!result.ok)
        fs::remove_all(destination, ec);
    return result;
}

std::optional<std::string> sha256File(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<char> buf(64 * 1024);
    // The last read usually comes up short and sets the fail state, but gcount() still tells its
    // size, so the tail is hashed before the loop ends: 100,000 bytes come as 65,536 and 34,464.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto n = in.gcount();
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
    }
    // Tells a read error from the normal end of file; without it the digest of a truncated read
    // would be returned.
    if (in.bad())
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string out;
    // High half first: the byte 0xa7 becomes "a7", and the 32 bytes of SHA-256 give 64 characters.
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// `error` may be null. Whatever lies in `trash` is deleted, so it must be a path that holds
// nothing of value.
bool swapDirectory(const fs::path& fresh, const fs::path& target, const fs::path& trash, std::string* error) {
    std::error_code ec;
    // A directory cannot be renamed onto one that is not empty, so `trash` has to be cleared
    // before the old target moves there, and the target moved away before `fresh` takes its name.
    fs::remove_all(trash, ec);
    fs::create_directories(target.parent_path(), ec);
    bool hadOld = fs::exists(target, ec);
    if (hadOld) {
        fs::rename(target, trash, ec);
        if (ec) {
            if (error)
                *error = "cannot move " + target.string() + " aside: " + ec.message();
            return false;
        }
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        if (error)
            *error = "cannot move " + fresh.string() + " into place: " + ec.message();
        std::error_code back;
        if (hadOld)
            fs::rename(trash, target, back);
        return false;
    }
    // The new directory is already in place, so a failed deletion does not turn the result into a
    // failure; the next swap with the same `trash` clears it first.
    fs::remove_all(trash, ec);
    return true;
}

} // namespace basepack
