#pragma once
// The one UTF-8 codec of the program. Writing: one encoder that every
// conversion to UTF-8 goes through. Reading, two ways:
// - well-formed: overlong forms, surrogate code points, values past
//   U+10FFFF, cut-short sequences and stray continuation bytes are errors
//   (the SDK's texts, typed text, storage);
// - loose: the lead byte alone gives the sequence length, up to the old
//   5- and 6-byte forms, so any byte string reads without failing (the
//   engine's script strings and base64 functions rely on it).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// ---- writing ----

// Writes 1..6 bytes for `cp` into `out` (when not null) and returns the
// count: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, 4 below
// 0x200000, 5 below 0x4000000, else 6. Nothing is checked: what to do with
// surrogates and values past U+10FFFF is the caller's choice.
int encode(char32_t cp, char* out);
// Appends the bytes of `cp` (as encode).
void append(std::string& out, char32_t cp);
std::string fromCodePoints(std::u32string_view codePoints);

// What a surrogate that is not part of a pair becomes.
enum class LoneSurrogate {
    // U+FFFD: the result is always well-formed.
    Replace,
    // A high one is dropped; a low one is written as its own three bytes.
    DropHighKeepLow,
    // Each is written as its own three bytes, so that the text converts back
    // to the same units (the page tree keeps a script's strings so).
    Keep,
};
// Pairs are joined; every NUL is kept.
std::string fromUtf16(std::u16string_view units, LoneSurrogate lone = LoneSurrogate::Replace);

// Appends `cp` as one unit, or as a surrogate pair from U+10000 on.
void appendUtf16(std::u16string& out, char32_t cp);

// ---- well-formed reading ----

struct Sequence {
    char32_t codePoint; // U+FFFD when not valid
    std::size_t length; // bytes read, at least 1 inside the text
    bool valid;
};
// The sequence at `pos` (< text.size()). A malformed one reads as its
// longest start that could still have begun a valid sequence (at least one
// byte), so that a stream of errors advances byte by byte through garbage
// and never swallows the character after a cut-short sequence.
Sequence next(std::string_view text, std::size_t pos);

bool isValid(std::string_view text);
// None when the text is not well-formed: it is refused whole, never repaired.
std::optional<std::u32string> toCodePoints(std::string_view text);
std::optional<std::u16string> toUtf16(std::string_view text);
// The UTF-16 length of the text, each malformed sequence counted as one unit.
std::size_t utf16Length(std::string_view text);

// ---- replacing reading (a browser's TextDecoder) ----

// Each malformed sequence, read as by next(), becomes one U+FFFD; `fatal`
// refuses the whole text at the first one instead. With `pending` given, a
// sequence cut short by the end of the text is left out and its length (1
// to 3) stored there, for the next piece of a stream to complete.
std::optional<std::u16string> decodeToUtf16(std::string_view text, bool fatal,
                                            std::size_t* pending = nullptr);

// UTF-16 units written into `out` as far as whole characters fit
// (`capacity` bytes), lone surrogates as U+FFFD: the units read and the
// bytes written.
struct EncodedInto {
    std::size_t read;
    std::size_t written;
};
EncodedInto encodeInto(std::u16string_view units, char* out, std::size_t capacity);

// ---- loose reading ----

// Length of the sequence that starts with `lead`: 0x00..0xBF 1, 0xC0..0xDF 2,
// 0xE0..0xEF 3, 0xF0..0xF7 4, 0xF8..0xFB 5, 0xFC..0xFD 6, 0xFE..0xFF 1.
int looseSequenceLength(unsigned char lead);
// Whether `b` starts a multi-byte sequence (0xC0..0xFD).
bool isLooseLead(unsigned char b);
// Code point of the sequence at `bytes`: the lead byte's bits and 6 bits
// from each following byte, stopping early at NUL or at `end` (when not
// null). A byte that cannot start a sequence (0x80..0xBF, 0xFE, 0xFF) gives
// U+FFFD. `consumed` (optional) receives the bytes read; null `bytes` or
// `bytes` at `end` read nothing and give 0.
char32_t decodeLoose(const char* bytes, const char* end = nullptr, int* consumed = nullptr);

} // namespace platform::utf8
