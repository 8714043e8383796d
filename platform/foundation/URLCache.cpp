#include "platform/foundation/URLCache.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"

#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

std::mutex sharedMutex;
std::shared_ptr<const URLCache> sharedCache;

std::shared_ptr<const URLCache> makeDefault() {
    return std::make_shared<URLCache>(512000, 10000000);
}

} // namespace

URLCache::URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {
    // The directory is written by another process (the web engine's), so
    // it must never point outside the application's own caches.
    const auto rel = std::filesystem::path(diskPath_).lexically_normal();
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() ||
        (!rel.empty() && *rel.begin() == ".."))
        throw std::invalid_argument("URL cache path must stay inside the caches directory: " + diskPath_);
}

std::filesystem::path URLCache::diskDirectory() const {
    auto rel = std::filesystem::path(diskPath_).lexically_normal();
    if (rel.empty() || rel == ".")
        rel = Bundle::main().identifier();
    return (Sandbox::caches() / rel).lexically_normal();
}

void URLCache::removeAllCachedResponses() const {
    std::error_code error;
    const auto dir = diskDirectory();
    // Without a name of its own the directory would be all of the caches,
    // which other parts of the application keep their files in.
    const auto rel = dir.lexically_relative(Sandbox::caches().lexically_normal());
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

std::shared_ptr<const URLCache> URLCache::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (!sharedCache)
        sharedCache = makeDefault();
    return sharedCache;
}

void URLCache::setShared(std::shared_ptr<const URLCache> cache) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    sharedCache = std::move(cache);
}

} // namespace platform
