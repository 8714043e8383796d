#pragma once
// The process's URL cache settings: how many bytes of responses may be kept
// in memory and on disk, and where on disk. The web views' engine keeps its
// HTTP cache in the shared cache's directory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class URLCache {
public:
    // diskPath is relative to the sandbox's caches directory; empty means the
    // bundle identifier. A path that is absolute or leads out of the caches
    // directory throws std::invalid_argument.
    URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath = "");

    std::uint64_t memoryCapacity() const { return memoryCapacity_; }
    std::uint64_t diskCapacity() const { return diskCapacity_; }
    const std::string& diskPath() const { return diskPath_; }
    // The on-disk directory under the current sandbox's caches (not created).
    std::filesystem::path diskDirectory() const;
    // Empties the on-disk directory (the directory itself stays): no later
    // request is answered from a response kept before. A running web engine
    // keeps what it holds in memory.
    void removeAllCachedResponses() const;
    // Whether anything is kept at all.
    bool enabled() const { return memoryCapacity_ > 0 || diskCapacity_ > 0; }

    // The process-wide cache: until setShared() one of 512,000 bytes in memory
    // and 10,000,000 bytes on disk under the bundle identifier. A null
    // argument restores that default.
    static std::shared_ptr<const URLCache> shared();
    static void setShared(std::shared_ptr<const URLCache> cache);

private:
    std::uint64_t memoryCapacity_;
    std::uint64_t diskCapacity_;
    std::string diskPath_;
};

} // namespace platform
