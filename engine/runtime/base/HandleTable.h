#pragma once
// Small integer ids for pointers shared with script. Ids are slot index + 1
// (0 is never an id). Fresh slots are preferred; freed ids come back, oldest
// first, only while more than 100 slots are free, so a stale id stays dead for
// a while. Entries must be even (aligned) pointers: a free slot holds the odd
// value (next free index << 1) | 1. Not synchronised.
#include <cstdint>

namespace nimbo {

class HandleTable {
public:
    HandleTable() = default;
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    int32_t add(void* entry);
    void remove(int32_t id);
    // The entry, or null when the id names no live entry.
    void* lookup(int32_t id) const {
        uint64_t index = static_cast<uint64_t>(static_cast<int64_t>(id)) - 1;
        if (index >= static_cast<uint64_t>(used_))
            return nullptr;
        uint64_t v = slots_[index];
        return (v != 0 && (v & 1) == 0) ? reinterpret_cast<void*>(v) : nullptr;
    }
    template <typename T> T* get(int32_t id) const { return static_cast<T*>(lookup(id)); }
    // Forgets every entry (the slot storage is kept).
    void reset();

    int64_t capacity() const { return capacity_; }
    int64_t used() const { return used_; }
    int64_t live() const { return live_; }

private:
    void grow();

    uint64_t* slots_ = nullptr;
    int64_t capacity_ = 0;
    int64_t used_ = 0;
    int64_t live_ = 0;
    int64_t freeHead_ = -1;
    int64_t freeTail_ = -1;
};

} // namespace nimbo
