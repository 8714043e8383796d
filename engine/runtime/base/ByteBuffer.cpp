/*
 * Manages one malloc'ed block through copying, adoption, moving and trimming. Every path that
 * replaces the block releases the old one with free, so an adopted block must come from malloc as
 * well.
 */
#include "engine/runtime/base/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace nimbo {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test a self-move would free the block it is meant to keep.
    if (this != &other) {
        clear();
        swap(other);
    }
    return *this;
}

void ByteBuffer::clear() {
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
}

void ByteBuffer::copy(const void* bytes, uint64_t size) {
    // The old block is freed before the source is read, so the source must not lie inside this
    // buffer. If malloc fails, the buffer is left empty.
    clear();
    if (size == 0 || !bytes)
        return;
    bytes_ = static_cast<uint8_t*>(std::malloc(size));
    if (!bytes_)
        throw std::bad_alloc();
    std::memcpy(bytes_, bytes, size);
    size_ = size;
}

void ByteBuffer::adopt(void* bytes, uint64_t size) {
    // Handing back the block already held only changes the size; clearing first would free the
    // memory being adopted.
    if (bytes == bytes_) {
        size_ = size;
        return;
    }
    clear();
    bytes_ = static_cast<uint8_t*>(bytes);
    size_ = bytes ? size : 0;
}

void ByteBuffer::swap(ByteBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
}

void ByteBuffer::dropFront(uint64_t n) {
    if (n == 0)
        return;
    if (n < size_) {
        // The ranges overlap, hence memmove. The allocation is not shrunk, and each call moves all
        // the remaining bytes.
        std::memmove(bytes_, bytes_ + n, size_ - n);
        size_ -= n;
    } else {
        clear();
    }
}

} // namespace nimbo
