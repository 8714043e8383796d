#pragma once
// A growable text buffer with 512 bytes of inline room and printf-style
// appends. The text is always NUL-terminated. One instance belongs to one thread.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo {

class StringBuilder {
public:
    static constexpr size_t kInlineSize = 512;

    StringBuilder();
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // len < 0: strlen(text). A length of 0 does nothing.
    void append(const char* text, long len = -1);
    void append(std::string_view text) { append(text.data(), static_cast<long>(text.size())); }
    // Returns the bytes added, or -1 when the text could not be formatted
    // (an unconvertible character or a formatting error): the text is then
    // left as it was before the call.
    int appendFormatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    int appendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // appendFormat on an emptied builder.
    int format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    void clear();
    const char* c_str() const { return text_; }
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    bool isInline() const { return text_ == inline_; }
    std::string str() const { return std::string(text_, length_); }

private:
    void growTo(size_t newCapacity);
    size_t grownCapacity(size_t needed) const;

    char* text_;
    size_t capacity_;
    size_t length_;
    char inline_[kInlineSize];
};

} // namespace nimbo
