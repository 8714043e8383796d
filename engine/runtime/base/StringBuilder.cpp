/*
 * Collects text in one buffer that starts as the inline array and moves to the heap once the text
 * no longer fits. Both append paths write at text_ + length_ and, when room is short, ask
 * grownCapacity() for a size and growTo() to move the text. capacity_ counts the terminating NUL,
 * so length_ stays below it. clear() keeps a heap block for reuse.
 */
#include "engine/runtime/base/StringBuilder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nimbo {

namespace {

constexpr size_t kMiB = 1048576;
// A formatting call that still fails after this many attempts will not
// succeed with more room; give up instead of growing without end.
constexpr int kMaxFormatAttempts = 4;

} // namespace

StringBuilder::StringBuilder() : text_(inline_), capacity_(kInlineSize), length_(0) {
    inline_[0] = '\0';
}

StringBuilder::~StringBuilder() {
    if (text_ != inline_)
        std::free(text_);
}

void StringBuilder::clear() {
    length_ = 0;
    text_[0] = '\0';
}

size_t StringBuilder::grownCapacity(size_t rounded) const {
    // Growing by at least this step, whatever was asked for, lets a run of small appends
    // reallocate rarely.
    size_t doubled = capacity_ < kMiB ? capacity_ * 2 : capacity_ + kMiB;
    return doubled > rounded ? doubled : rounded;
}

void StringBuilder::growTo(size_t newCapacity) {
    char* block = static_cast<char*>(std::malloc(newCapacity));
    if (!block)
        throw std::bad_alloc();
    if (length_)
        std::memcpy(block, text_, length_ + 1);
    else
        block[0] = '\0';
    if (text_ != inline_)
        std::free(text_);
    text_ = block;
    capacity_ = newCapacity;
}

void StringBuilder::append(const char* text, long len) {
    if (!text)
        return;
    size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
    if (n == 0)
        return;
    size_t free = capacity_ - length_;
    // Appending 600 bytes to an empty builder asks for 512 + 600 + 32 rounded down to a multiple
    // of 32, which is 1120 and beats the doubled 1024.
    if (free < n + 1)
        growTo(grownCapacity((capacity_ + n + 32) & ~size_t(31)));
    std::memcpy(text_ + length_, text, n);
    length_ += n;
    text_[length_] = '\0';
}

int StringBuilder::appendFormatV(const char* fmt, va_list args) {
    const size_t before = length_;
    for (int attempt = 0; attempt < kMaxFormatAttempts; ++attempt) {
        size_t free = capacity_ - length_;
        int room = free > size_t(INT_MAX) ? INT_MAX : static_cast<int>(free);
        va_list copy;
        // vsnprintf uses up its va_list, so every attempt needs a fresh copy of args.
        va_copy(copy, args);
        errno = 0;
        int result = std::vsnprintf(text_ + length_, static_cast<size_t>(room), fmt, copy);
        va_end(copy);
        if (result >= 0 && result < room) {
            length_ += static_cast<size_t>(result);
            return result;
        }
        // Whatever was written so far is not part of the text.
        text_[before] = '\0';
        if (result < 0 && errno == EILSEQ)
            return -1;
        // A result of 600 in an empty builder lacks 600 - 512 + 1 = 89 bytes; a negative result
        // tells no size, so the free room is taken as the shortfall.
        size_t missing = result < 0 ? free : static_cast<size_t>(result) - free + 1;
        growTo(grownCapacity((capacity_ + missing + 31) & ~size_t(31)));
    }
    length_ = before;
    text_[before] = '\0';
    return -1;
}

int StringBuilder::appendFormat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = appendFormatV(fmt, ap);
    va_end(ap);
    return r;
}

int StringBuilder::format(const char* fmt, ...) {
    clear();
    va_list ap;
    va_start(ap, fmt);
    int r = appendFormatV(fmt, ap);
    va_end(ap);
    return r;
}

} // namespace nimbo
