// Debian's stb_image header, compiled here with zeroing allocators; the build
// also compiles this file with its local variables zero-initialised
// (-ftrivial-auto-var-init=zero), which reaches the decoder's palette tables.
#include "engine/graphics/image/StbImageDecoder.h"

#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// stb_image's header read stops at IHDR for a grey or RGB PNG, so a colour
// key in tRNS (which its decoder honours with alpha) goes unseen and the
// picture would be taken as opaque from the header alone: the keyed pixels
// then come out opaque black. True when such a key comes before the first
// IDAT, where the decoder looks for it. `read(offset, out, n)` gives the
// file's bytes.
template <typename Read> bool greyOrRgbPngWithColourKey(Read read) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[26];
    if (!read(0, head, sizeof head) || std::memcmp(head, kSignature, 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const unsigned colourType = head[25];
    if (colourType != 0 && colourType != 2)
        return false;
    const std::uint32_t keyLength = colourType == 0 ? 2 : 6;
    long offset = 8;
    // A bound on the chunks walked, against files made of empty chunks.
    for (int chunks = 0; chunks < 4096; chunks++) {
        unsigned char chunk[8];
        if (!read(offset, chunk, sizeof chunk))
            return false;
        const std::uint32_t length = bigEndian32(chunk);
        if (length > 0x7fffffffu)
            return false;
        if (std::memcmp(chunk + 4, "tRNS", 4) == 0)
            return length == keyLength;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0)
            return false;
        offset += 12 + static_cast<long>(length);
    }
    return false;
}

void* zeroedMalloc(std::size_t size) {
    return std::calloc(1, size ? size : 1);
}

// The grown part is zeroed too: the zlib and IDAT buffers grow this way.
void* zeroedRealloc(void* block, std::size_t oldSize, std::size_t newSize) {
    auto* grown = static_cast<unsigned char*>(std::realloc(block, newSize ? newSize : 1));
    if (grown && newSize > oldSize)
        std::memset(grown + oldSize, 0, newSize - oldSize);
    return grown;
}

bool colourKeyInMemory(const std::uint8_t* bytes, std::size_t length) {
    return greyOrRgbPngWithColourKey([&](long offset, unsigned char* out, std::size_t n) {
        if (offset < 0 || static_cast<std::size_t>(offset) > length ||
            length - static_cast<std::size_t>(offset) < n)
            return false;
        std::memcpy(out, bytes + offset, n);
        return true;
    });
}

} // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MALLOC(size) zeroedMalloc(size)
#define STBI_REALLOC_SIZED(block, oldSize, newSize) zeroedRealloc(block, oldSize, newSize)
#define STBI_FREE(block) std::free(block)
#include <stb_image.h>

namespace nimbo::stbimage {

bool info(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* components) {
    if (!stbi_info_from_memory(bytes, static_cast<int>(length), width, height, components))
        return false;
    if (colourKeyInMemory(bytes, length))
        ++*components;
    return true;
}

bool infoFromFile(std::FILE* file, int* width, int* height, int* components) {
    if (!stbi_info_from_file(file, width, height, components))
        return false;
    const long start = std::ftell(file);
    if (greyOrRgbPngWithColourKey([&](long offset, unsigned char* out, std::size_t n) {
            return std::fseek(file, start + offset, SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
        }))
        ++*components;
    std::fseek(file, start, SEEK_SET);
    return true;
}

bool is16Bit(const std::uint8_t* bytes, std::size_t length) {
    return stbi_is_16_bit_from_memory(bytes, static_cast<int>(length)) != 0;
}

bool is16BitFile(std::FILE* file) {
    return stbi_is_16_bit_from_file(file) != 0;
}

std::uint8_t* load(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                   int* fileComponents, int components) {
    return stbi_load_from_memory(bytes, static_cast<int>(length), width, height, fileComponents, components);
}

const char* failureReason() {
    return stbi_failure_reason();
}

} // namespace nimbo::stbimage
