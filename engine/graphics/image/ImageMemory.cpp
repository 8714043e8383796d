/*
 * Keeps a running total of the bytes held for decoded images and frees the least recently drawn
 * ones when a new decode would pass the bound. The bound and the cost estimates are static and
 * share only one atomic, so they can be asked from other threads. The list, the id map and the
 * total belong to the instance, have no lock, and must change together. An entry is added when its
 * memory is taken, touched when drawn, and leaves either through remove or through its drop in
 * makeRoom.
 */
#include "engine/graphics/image/ImageMemory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"

namespace nimbo {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kFloor = 256 * kMiB;

// Zero means that no limit has been set, so limit() then works out the default on each call.
std::atomic<std::size_t> gLimit{0};

std::size_t saturatingProduct(std::size_t a, std::size_t b) {
    // Dividing first finds the overflow before it happens; the test for zero keeps the division
    // valid.
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
        return std::numeric_limits<std::size_t>::max();
    return a * b;
}

std::size_t pixelCount(int width, int height) {
    // A negative side cast to size_t would become enormous, so such a size counts as no pixels.
    if (width <= 0 || height <= 0)
        return 0;
    return saturatingProduct(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
}

} // namespace

ImageMemory& ImageMemory::instance() {
    static ImageMemory memory;
    return memory;
}

std::size_t ImageMemory::defaultLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kFloor;
    const std::size_t physical =
        saturatingProduct(static_cast<std::size_t>(pages), static_cast<std::size_t>(pageSize));
    // With 16 GiB of memory this gives 2 GiB; with 1 GiB an eighth is only 128 MiB, so the floor
    // of 256 MiB holds.
    return std::max(physical / 8, kFloor);
}

std::size_t ImageMemory::limit() {
    const std::size_t set = gLimit.load(std::memory_order_relaxed);
    return set ? set : defaultLimit();
}

void ImageMemory::setLimit(std::size_t bytes) {
    gLimit.store(bytes, std::memory_order_relaxed);
}

void ImageMemory::applyOption() {
    const std::optional<std::string> value = RuntimeOptions::get(kLimitOption);
    if (!value) {
        setLimit(0);
        return;
    }
    char* end = nullptr;
    const unsigned long long mib = std::strtoull(value->c_str(), &end, 10);
    // Parsing must reach the end of the string, so "512MB" is refused at its M and the default
    // holds.
    if (value->empty() || *end != '\0' || mib == 0 || value->front() == '-') {
        Logger::log(LOG_WARNING,
                    "ImageMemory: %s \"%s\" is no positive number of MiB; the default %zu MiB holds",
                    kLimitOption, value->c_str(), defaultLimit() / kMiB);
        setLimit(0);
        return;
    }
    setLimit(saturatingProduct(static_cast<std::size_t>(mib), kMiB));
}

std::size_t ImageMemory::textureBytes(int width, int height) {
    return saturatingProduct(pixelCount(width, height), 4);
}

std::size_t ImageMemory::decodeBytes(int width, int height, bool sixteenBit) {
    // Eight-bit pictures: the inflated rows (up to 4 bytes a pixel) beside
    // the RGBA output, or a GIF's output, background and history (9); the
    // output beside the texture it is copied into (8). Sixteen-bit: rows and
    // output of 8 bytes each.
    return saturatingProduct(pixelCount(width, height), sixteenBit ? 16 : 9);
}

bool ImageMemory::fitsAlone(int width, int height, bool sixteenBit, std::string* reason) {
    // At 4096 x 4096 an eight-bit decode counts 16 Mi pixels x 9 = 144 MiB and a sixteen-bit one
    // 256 MiB, which still fits a bound of 256 MiB.
    const std::size_t need = decodeBytes(width, height, sixteenBit);
    const std::size_t bound = limit();
    if (need <= bound)
        return true;
    if (reason) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%dx%d needs %zu MiB to decode, beyond the image memory limit of %zu MiB", width,
                      height, need / kMiB, bound / kMiB);
        *reason = text;
    }
    return false;
}

ImageMemory::Id ImageMemory::add(std::size_t bytes, std::function<void()> drop) {
    const Id id = nextId_++;
    order_.push_back(Entry{id, bytes, std::move(drop)});
    // The map can keep list iterators because a std::list leaves them valid when other entries are
    // moved or erased.
    byId_.emplace(id, std::prev(order_.end()));
    held_ += bytes;
    return id;
}

void ImageMemory::touch(Id id) {
    auto it = byId_.find(id);
    if (it != byId_.end())
        order_.splice(order_.end(), order_, it->second);
}

void ImageMemory::remove(Id id) {
    auto it = byId_.find(id);
    if (it == byId_.end())
        return;
    held_ -= it->second->bytes;
    order_.erase(it->second);
    byId_.erase(it);
}

bool ImageMemory::makeRoom(std::size_t bytes) {
    const std::size_t bound = limit();
    // Held bytes are compared first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With a bound of 256 MiB, 200 held and 144 wanted, entries go until at most
    // 112 remain.
    auto fits = [&] { return held_ <= bound && bytes <= bound - held_; };
    auto it = order_.begin();
    while (!fits() && it != order_.end()) {
        // An entry without a drop stays in place and still counts towards the total.
        if (!it->drop) {
            ++it;
            continue;
        }
        // The drop may remove other entries' textures but never this list's
        // other entries; it is taken out first so that it runs once.
        std::function<void()> drop = std::move(it->drop);
        held_ -= it->bytes;
        byId_.erase(it->id);
        it = order_.erase(it);
        drop();
    }
    // False means that the evictable entries are used up; what was dropped on the way stays
    // dropped.
    return fits();
}

} // namespace nimbo
