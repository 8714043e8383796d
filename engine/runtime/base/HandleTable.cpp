/*
 * Stores pointers in a growing array and hands out slot numbers as ids. Freed slots form a queue
 * threaded through the array itself: remove appends at the tail and add takes from the head.
 */
#include "engine/runtime/base/HandleTable.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace nimbo {

HandleTable::~HandleTable() {
    std::free(slots_);
}

void HandleTable::grow() {
    int64_t newCapacity = capacity_ == 0 ? 4096 : capacity_ * 2;
    auto* block = static_cast<uint64_t*>(std::malloc(static_cast<size_t>(newCapacity) * sizeof(uint64_t)));
    if (!block)
        throw std::bad_alloc();
    // Free slots link to each other by index, not by address, so the queue stays valid in the new
    // block.
    if (used_)
        std::memcpy(block, slots_, static_cast<size_t>(used_) * sizeof(uint64_t));
    std::free(slots_);
    slots_ = block;
    capacity_ = newCapacity;
}

int32_t HandleTable::add(void* entry) {
    int64_t index;
    // With 4096 slots all used once, 3995 live entries lead to reuse of a freed slot, while 3996
    // make the table grow.
    if (used_ < capacity_) {
        index = used_++;
    } else if (live_ + 100 < used_) {
        // Every free slot is on the list, and more than 100 are free, so the
        // list cannot run empty here.
        index = freeHead_;
        freeHead_ = static_cast<int64_t>(slots_[index] >> 1);
    } else {
        grow();
        index = used_++;
    }
    slots_[index] = reinterpret_cast<uint64_t>(entry);
    ++live_;
    return static_cast<int32_t>(index + 1);
}

void HandleTable::remove(int32_t id) {
    // Id 0 and negative ids turn into huge unsigned values and fail the range test. The odd bit
    // catches a slot that is already free, so a second remove does nothing.
    uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(id)) - 1;
    if (index >= static_cast<uint64_t>(used_) || (slots_[index] & 1))
        return;
    // The new tail has no successor yet. The old tail is then linked to it: freeing slot 5 after
    // slot 3 stores 11 in slot 3.
    slots_[index] = 1;
    if (freeTail_ >= 0)
        slots_[freeTail_] = (static_cast<uint64_t>(index) << 1) | 1;
    else
        freeHead_ = static_cast<int64_t>(index);
    freeTail_ = static_cast<int64_t>(index);
    --live_;
}

// Old values stay in the slots, but with used_ at 0 no id reaches them. Numbering starts again at
// 1, so ids from before the reset can name new entries.
void HandleTable::reset() {
    used_ = 0;
    live_ = 0;
    freeHead_ = -1;
    freeTail_ = -1;
}

} // namespace nimbo
