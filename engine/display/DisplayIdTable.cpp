/*
 * Maps integer ids to untyped pointers through a slot vector and a queue of freed slots, with a
 * generation per slot that makes old ids fail.
 */
#include "engine/display/DisplayIdTable.h"

namespace nimbo {

namespace {
constexpr std::size_t kReuseThreshold = 100;
}

std::int32_t DisplayIdTable::add(void* entry) {
    std::uint32_t index;
    // Once the index range is used up, freed slots are taken whatever their number; with none left
    // the result is 0, which lookup rejects.
    if (free_.size() > kReuseThreshold || slots_.size() >= static_cast<std::size_t>(kIndexMask)) {
        if (free_.empty())
            return 0;
        index = free_.front();
        free_.pop_front();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(Slot{});
    }
    Slot& s = slots_[index];
    s.entry = entry;
    ++live_;
    // Slot 4 in generation 2 gives (2 << 24) | 5 = 33554437.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(s.generation) << kIndexBits) | (index + 1));
}

void* DisplayIdTable::lookup(std::int32_t id) const {
    if (id <= 0)
        return nullptr;
    // Index bits of zero wrap to the largest unsigned value and fail the bounds check.
    std::uint32_t index = (static_cast<std::uint32_t>(id) & kIndexMask) - 1;
    std::uint32_t generation = static_cast<std::uint32_t>(id) >> kIndexBits;
    if (index >= slots_.size())
        return nullptr;
    const Slot& s = slots_[index];
    return s.generation == generation ? s.entry : nullptr;
}

void DisplayIdTable::remove(std::int32_t id) {
    if (!lookup(id))
        return;
    std::uint32_t index = (static_cast<std::uint32_t>(id) & kIndexMask) - 1;
    Slot& s = slots_[index];
    s.entry = nullptr;
    // Seven bits keep the id positive; 127 is followed by 0.
    s.generation = static_cast<std::uint8_t>((s.generation + 1) & 0x7F);
    free_.push_back(index);
    --live_;
}

} // namespace nimbo
