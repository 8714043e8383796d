#pragma once
// One zip archive kept open for reading whole entries by name, from a file
// or from bytes in memory (minizip's reader underneath).
#include "engine/runtime/base/ByteBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbo {

struct ZipEntryInfo {
    uint64_t uncompressedSize = 0;
    // DOS date (high 16 bits) and time (low 16 bits) as stored.
    uint32_t dosDateTime = 0;
};

class ZipFile {
public:
    // Entries at or above this size are not read (the reader takes a whole
    // entry into one buffer).
    static constexpr uint64_t kMaxEntrySize = (uint64_t(1) << 31) - 1;

    ZipFile();
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    bool openFile(const char* path);
    // The bytes are not copied: the caller keeps them alive until close().
    bool openMemory(const void* bytes, uint64_t size);
    void close();
    bool isOpen() const;

    bool contains(const std::string& name) const;
    // The whole entry in a malloc'ed buffer with a NUL after it (an empty
    // entry gives an empty buffer and true). False when the entry is not
    // indexed, cannot be read, is short or fails its CRC.
    bool readEntry(const std::string& name, ByteBuffer& out);
    ZipEntryInfo getEntryInfo(const std::string& name) const;
    // Indexed names in central-directory order.
    const std::vector<std::string>& entryNames() const { return order_; }

    // A name that can stand under an extraction root: relative, without ".."
    // segments (with either slash), without a drive letter or NUL.
    static bool isSafeEntryName(std::string_view name);

private:
    struct Record {
        uint64_t directoryOffset = 0;
        uint64_t fileNumber = 0;
        uint64_t uncompressedSize = 0;
        uint32_t dosDateTime = 0;
    };
    struct MemorySource;

    bool buildIndex();

    void* archive_ = nullptr; // unzFile
    std::unique_ptr<MemorySource> memory_;
    std::unordered_map<std::string, Record> index_;
    std::vector<std::string> order_;
};

} // namespace nimbo
