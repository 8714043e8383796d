/*
 * Reads a zip archive by walking its central directory once on opening and keeping a map from name
 * to position, so later lookups need no search in the archive. Opening from a path and opening
 * from memory differ only in where minizip gets its bytes; both then build the same index. A read
 * jumps to the recorded position and inflates the entry into one block. The minizip handle has a
 * single current entry, which reading moves, so two reads of one object must not overlap. Opening
 * again first closes what was open.
 */
#include "engine/services/files/ZipFile.h"

#include "engine/runtime/base/Logger.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nimbo {

// Answers minizip's stream calls over bytes the caller keeps alive.
struct ZipFile::MemorySource {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;

    static voidpf ZCALLBACK open(voidpf opaque, const void*, int) {
        auto* self = static_cast<MemorySource*>(opaque);
        self->position = 0;
        return self;
    }
    static uLong ZCALLBACK read(voidpf, voidpf stream, void* buffer, uLong size) {
        auto* self = static_cast<MemorySource*>(stream);
        // The position is clamped to the size so the subtraction cannot wrap. At the end of the
        // bytes the result is 0, and a request that goes past the end is answered short.
        uint64_t left = self->size - std::min(self->position, self->size);
        uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
        if (n)
            std::memcpy(buffer, self->bytes + self->position, n);
        self->position += n;
        return n;
    }
    static uLong ZCALLBACK write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T ZCALLBACK tell(voidpf, voidpf stream) {
        return static_cast<MemorySource*>(stream)->position;
    }
    // The offset is unsigned, so a step backwards arrives as a huge number and the addition wraps
    // to the right place: size 100 with an offset of -22 gives 78. A target beyond the size is
    // refused and leaves the position alone; the size itself is allowed as the end.
    static long ZCALLBACK seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* self = static_cast<MemorySource*>(stream);
        uint64_t target;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            target = offset;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            target = self->position + offset;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            target = self->size + offset;
            break;
        default:
            return -1;
        }
        if (target > self->size)
            return -1;
        self->position = target;
        return 0;
    }
    static int ZCALLBACK close(voidpf, voidpf) { return 0; }
    static int ZCALLBACK error(voidpf, voidpf) { return 0; }
};

ZipFile::ZipFile() = default;

ZipFile::~ZipFile() {
    close();
}

bool ZipFile::isOpen() const {
    return archive_ != nullptr;
}

// The archive is closed before its memory source is released, because minizip holds that source as
// its stream. Calling this with nothing open is harmless, and the open functions rely on that.
void ZipFile::close() {
    index_.clear();
    order_.clear();
    if (archive_)
        unzClose(static_cast<unzFile>(archive_));
    archive_ = nullptr;
    memory_.reset();
}

bool ZipFile::openFile(const char* path) {
    close();
    if (!path || !*path)
        return false;
    archive_ = unzOpen64(path);
    if (!archive_)
        return false;
    if (!buildIndex()) {
        // An archive whose first entry cannot be reached is closed again, so isOpen() is false
        // after a failed open.
        close();
        return false;
    }
    return true;
}

bool ZipFile::openMemory(const void* bytes, uint64_t size) {
    close();
    if (!bytes || size == 0)
        return false;
    memory_ = std::make_unique<MemorySource>();
    memory_->bytes = static_cast<const uint8_t*>(bytes);
    memory_->size = size;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &MemorySource::open;
    functions.zread_file = &MemorySource::read;
    functions.zwrite_file = &MemorySource::write;
    functions.ztell64_file = &MemorySource::tell;
    functions.zseek64_file = &MemorySource::seek;
    functions.zclose_file = &MemorySource::close;
    functions.zerror_file = &MemorySource::error;
    functions.opaque = memory_.get();
    // The name is only a label: the open callback ignores it and returns the source passed as
    // opaque. minizip copies the function table, so the local one may go out of scope, but the
    // source must outlive the archive.
    archive_ = unzOpen2_64("memory", &functions);
    if (!archive_) {
        memory_.reset();
        return false;
    }
    if (!buildIndex()) {
        close();
        return false;
    }
    return true;
}

bool ZipFile::isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.find('\0') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // "C:..."
    std::size_t start = 0;
    // Whole segments are compared, cut at either slash: "a/../b" and "a\..\b" are refused, while
    // "a..b/c" passes. The <= makes the last segment count even when it is empty.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool ZipFile::buildIndex() {
    auto* zip = static_cast<unzFile>(archive_);
    std::vector<char> name(2048);
    int status = unzGoToFirstFile(zip);
    if (status != UNZ_OK) {
        // An archive without entries is still an archive.
        return status == UNZ_END_OF_LIST_OF_FILE;
    }
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        int got = unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
        // minizip adds the closing NUL only when the name is shorter than the buffer, so a name of
        // exactly the buffer's size also needs the larger one. The buffer stays grown for the
        // entries that follow.
        if (got == UNZ_OK && info.size_filename >= name.size()) {
            name.resize(info.size_filename + 1);
            got = unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
        }
        if (got == UNZ_OK) {
            std::string entry(name.data(),
                              std::min<std::size_t>(info.size_filename, std::strlen(name.data())));
            bool directory = entry.empty() || entry.back() == '/';
            // Entries made on Unix carry the file type in the high half of
            // their external attributes; a link must never be taken for a file.
            bool symlink = (info.version >> 8) == 3 && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
            if (!directory && symlink) {
                Logger::log(LOG_WARNING, "ZipFile: link entry [%s] skipped", entry.c_str());
            } else if (!directory && !isSafeEntryName(entry)) {
                Logger::log(LOG_WARNING, "ZipFile: entry [%s] names a place outside the archive, skipped",
                            entry.c_str());
            } else if (!directory && !index_.count(entry)) {
                // The first entry with a given name is kept and later ones are ignored, so order_
                // holds each name once and matches the map. The position saved here lets readEntry
                // go straight to the entry.
                unz64_file_pos pos{};
                if (unzGetFilePos64(zip, &pos) == UNZ_OK) {
                    Record record;
                    record.directoryOffset = pos.pos_in_zip_directory;
                    record.fileNumber = pos.num_of_file;
                    record.uncompressedSize = info.uncompressed_size;
                    record.dosDateTime = static_cast<uint32_t>(info.dosDate);
                    index_.emplace(entry, record);
                    order_.push_back(entry);
                }
            }
        }
        status = unzGoToNextFile(zip);
    }
    return true;
}

bool ZipFile::contains(const std::string& name) const {
    return index_.count(name) != 0;
}

ZipEntryInfo ZipFile::getEntryInfo(const std::string& name) const {
    ZipEntryInfo info;
    if (!archive_)
        return info;
    auto it = index_.find(name);
    if (it == index_.end())
        return info;
    info.uncompressedSize = it->second.uncompressedSize;
    info.dosDateTime = it->second.dosDateTime;
    return info;
}

bool ZipFile::readEntry(const std::string& name, ByteBuffer& out) {
    // Cleared before any check, so a failed read does not leave the bytes of an earlier one
    // behind.
    out.clear();
    if (!archive_)
        return false;
    auto it = index_.find(name);
    if (it == index_.end())
        return false;
    const Record& record = it->second;
    if (record.uncompressedSize >= kMaxEntrySize) {
        Logger::log(LOG_ERROR, "ZipFile: entry [%s] too large (%llu bytes)", name.c_str(),
                    static_cast<unsigned long long>(record.uncompressedSize));
        return false;
    }
    auto* zip = static_cast<unzFile>(archive_);
    unz64_file_pos pos{record.directoryOffset, record.fileNumber};
    // This moves the archive's current entry, and the open, read and close calls below act on
    // whatever is current.
    if (unzGoToFilePos64(zip, &pos) != UNZ_OK)
        return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    const uint64_t size = record.uncompressedSize;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!bytes) {
        unzCloseCurrentFile(zip);
        return false;
    }
    uint64_t done = 0;
    bool ok = true;
    while (done < size) {
        // minizip takes an unsigned length and returns an int, so one request is held to 1 GiB,
        // which fits both. An entry of 1.5 GiB needs at least two rounds.
        unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(size - done, 1u << 30));
        int n = unzReadCurrentFile(zip, bytes + done, chunk);
        // Zero means the data ended before the size the directory promised, and a negative number
        // is an error in the data; both make the entry unreadable.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    // Closing checks the CRC once the whole entry has been read.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        ok = false;
    // A failed checksum discards the block even though all its bytes arrived, so the caller does
    // not get damaged content.
    if (!ok || done != size) {
        std::free(bytes);
        return false;
    }
    bytes[size] = 0;
    // An empty entry leaves the output empty as a failure does, so callers have to look at the
    // return value to tell them apart.
    if (size == 0) {
        std::free(bytes);
        return true;
    }
    out.adopt(bytes, size);
    return true;
}

} // namespace nimbo
