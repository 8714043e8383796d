#pragma once
// Ids for the display list's nodes, filters, render buffers and bitmap data.
// Like the runtime's handle table, ids are slot index + 1 while a slot is in
// its first life, and freed slots come back (oldest first) only while more
// than 100 are free. Each reuse of a slot also bumps a generation kept in
// bits 24..30 of the id, so an id the script kept after its object was
// destroyed fails the lookup instead of reaching the slot's next occupant.
#include <cstdint>
#include <deque>
#include <vector>

namespace nimbo {

class DisplayIdTable {
public:
    static constexpr std::int32_t kIndexBits = 24;
    static constexpr std::int32_t kIndexMask = (1 << kIndexBits) - 1;

    std::int32_t add(void* entry);
    // Unknown or stale ids are ignored.
    void remove(std::int32_t id);
    void* lookup(std::int32_t id) const;
    template <typename T> T* get(std::int32_t id) const { return static_cast<T*>(lookup(id)); }
    std::size_t live() const { return live_; }
    // Every live entry (in slot order).
    template <typename F> void forEach(F f) const {
        for (const Slot& s : slots_)
            if (s.entry)
                f(s.entry);
    }

private:
    struct Slot {
        void* entry = nullptr;
        std::uint8_t generation = 0;
    };
    std::vector<Slot> slots_;
    std::deque<std::uint32_t> free_;
    std::size_t live_ = 0;
};

} // namespace nimbo
