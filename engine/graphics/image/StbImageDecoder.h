#pragma once
// stb_image, built here from Debian's header rather than taken from its
// library, so that no byte a file does not give can reach a picture: every
// block the decoder allocates starts zeroed (a truncated PNM, TGA or
// progressive JPEG leaves parts of its output unwritten), and so do its own
// local tables (a BMP whose pixels name entries past its palette reads them
// from the decoder's stack). The functions are those of stb_image under the
// engine's names; pixel blocks are released with std::free.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace nimbo::stbimage {

// Header only: width, height and the channels the decoder gives the file (a
// grey or RGB PNG with a colour key has alpha).
bool info(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* components);
bool infoFromFile(std::FILE* file, int* width, int* height, int* components);
// True when the file holds 16 bits per channel (PNG, PSD, PNM).
bool is16Bit(const std::uint8_t* bytes, std::size_t length);
bool is16BitFile(std::FILE* file);
// `components` channels (0: the file's own, given back through fileComponents).
std::uint8_t* load(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                   int* fileComponents, int components);
// Why the last call on this thread failed; null when it did not say.
const char* failureReason();

} // namespace nimbo::stbimage
