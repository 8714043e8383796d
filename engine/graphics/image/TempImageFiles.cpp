/*
 * Produces the path pair for a saved canvas picture, through the installed maker if there is one,
 * else from an atomic counter and the clock, with the same path for disk and script.
 */
#include "engine/graphics/image/TempImageFiles.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/foundation/Sandbox.h"

namespace nimbo {

namespace {

std::mutex gMutex;
TempImageFiles::Maker gMaker;
std::atomic<int> gCounter{0};

TempImageFiles::Path defaultPath(const std::string& extension) {
    timeval now{};
    gettimeofday(&now, nullptr);
    char name[96];
    std::snprintf(name, sizeof name, "tmp_%d%ld%ld", gCounter.fetch_add(1), static_cast<long>(now.tv_sec),
                  static_cast<long>(now.tv_usec));
    const std::string path = (platform::Sandbox::tmp() / (name + extension)).string();
    return {path, path};
}

} // namespace

TempImageFiles::Path TempImageFiles::make(const std::string& extension) {
    Maker maker;
    {
        // Only the copy is made under the lock; the maker runs after its release, so it may itself
        // call setMaker without deadlocking.
        std::lock_guard<std::mutex> lock(gMutex);
        maker = gMaker;
    }
    return maker ? maker(extension) : defaultPath(extension);
}

void TempImageFiles::setMaker(Maker maker) {
    std::lock_guard<std::mutex> lock(gMutex);
    gMaker = std::move(maker);
}

} // namespace nimbo
