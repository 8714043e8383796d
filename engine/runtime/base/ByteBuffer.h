#pragma once
// An owned block of bytes (malloc'ed). Movable; copies are explicit (copy()).
#include <cstddef>
#include <cstdint>

namespace nimbo {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { clear(); }
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void clear();
    // Replaces the contents with a copy of `size` bytes (nothing kept for 0).
    void copy(const void* bytes, uint64_t size);
    // Takes over a malloc'ed block.
    void adopt(void* bytes, uint64_t size);
    void swap(ByteBuffer& other) noexcept;
    // Removes the first n bytes; n >= size empties (and frees) the buffer.
    void dropFront(uint64_t n);

    uint8_t* getBytes() const { return bytes_; }
    uint64_t getSize() const { return size_; }
    bool isEmpty() const { return !bytes_ || size_ == 0; }

private:
    uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
};

} // namespace nimbo
