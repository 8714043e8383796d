#pragma once
// The bound on memory held for decoded images: the textures made from them
// and, while a picture decodes, the decoder's buffers. A page that draws many
// large pictures (a PNG of 1 MB may declare 16384 x 16384 pixels, 1 GiB
// decoded) would otherwise take memory without end.
//
// Holders register what they keep. Those that can make their picture again
// (a 2D canvas's texture of an image is decoded again when it is next drawn)
// give a way to drop it; before a decode, the least recently drawn of them
// go until the decode fits. A picture whose decode alone is beyond the bound
// is refused when it loads.
//
// The bound is the runtime option "image.memoryLimit" in MiB, by default an
// eighth of the machine's memory (at least 256 MiB). The limit is read from
// any thread; everything else runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace nimbo {

class ImageMemory {
public:
    using Id = std::uint64_t;
    static constexpr const char* kLimitOption = "image.memoryLimit";

    static ImageMemory& instance();

    static std::size_t limit();
    // 0 restores the default.
    static void setLimit(std::size_t bytes);
    // The runtime option when set, else the default.
    static void applyOption();
    static std::size_t defaultLimit();

    // Bytes one texture of width x height holds (4 per pixel: what the
    // driver keeps whatever the format).
    static std::size_t textureBytes(int width, int height);
    // Bytes a decode of width x height takes at its peak (the inflated rows
    // and the output, or the output and the texture it is copied into; twice
    // that with 16-bit channels). Saturates rather than wrapping.
    static std::size_t decodeBytes(int width, int height, bool sixteenBit);
    // False, with the reason, when such a decode alone is beyond the bound.
    static bool fitsAlone(int width, int height, bool sixteenBit, std::string* reason = nullptr);

    // Registers `bytes` held; `drop` (may be empty: not evictable) gives them
    // up and is called at most once, after which the entry is gone. The new
    // entry counts as drawn now.
    Id add(std::size_t bytes, std::function<void()> drop);
    // Marks the entry drawn now. Unknown ids are ignored.
    void touch(Id id);
    // Forgets the entry without calling its drop. Unknown ids are ignored.
    void remove(Id id);
    // Drops the least recently drawn evictable entries until `bytes` more fit
    // under the bound; true when they fit.
    bool makeRoom(std::size_t bytes);

    std::size_t held() const { return held_; }
    std::size_t entries() const { return order_.size(); }

private:
    struct Entry {
        Id id;
        std::size_t bytes;
        std::function<void()> drop;
    };
    std::list<Entry> order_; // least recently drawn first
    std::unordered_map<Id, std::list<Entry>::iterator> byId_;
    std::size_t held_ = 0;
    Id nextId_ = 1;
};

} // namespace nimbo
