// Debian's stb_image header, compiled here with zeroing allocators; the build
// also compiles this file with its local variables zero-initialised
// (-ftrivial-auto-var-init=zero), which reaches the decoder's palette tables.
#include "engine/graphics/image/StbImageDecoder.h"

#include <cstdlib>
#include <cstring>

namespace {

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

} // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MALLOC(size) zeroedMalloc(size)
#define STBI_REALLOC_SIZED(block, oldSize, newSize) zeroedRealloc(block, oldSize, newSize)
#define STBI_FREE(block) std::free(block)
#include <stb_image.h>

namespace nimbo::stbimage {

bool info(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* components) {
    return stbi_info_from_memory(bytes, static_cast<int>(length), width, height, components) != 0;
}

bool infoFromFile(std::FILE* file, int* width, int* height, int* components) {
    return stbi_info_from_file(file, width, height, components) != 0;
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
