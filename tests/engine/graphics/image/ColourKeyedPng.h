#pragma once
// Grey and RGB PNGs with a colour key (a tRNS chunk naming one colour as
// transparent), made with libpng: 2 x 1 pixels, the keyed colour first, an
// unkeyed one second.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct ColourKeyedPng {
    const char* what;
    int colourType; // PNG_COLOR_TYPE_GRAY or PNG_COLOR_TYPE_RGB
    int depth;      // 8 or 16
};

inline const ColourKeyedPng kColourKeyedPngs[] = {
    {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8},
    {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
    {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
    {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
};

// A PNG's bytes as libpng writes them: `write(png, info)` gives its header
// and rows. Empty when libpng refuses.
template <typename Write> std::string writtenPng(Write write) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
        },
        nullptr);
    write(png, info);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The keyed pixel is (0, 0, 0) (grey 0); the other (0, 0, 255) in RGB, grey
// 255 in grey. Empty when libpng refuses.
inline std::string colourKeyedPng(const ColourKeyedPng& kind) {
    return writtenPng([&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, 2, 1, kind.depth, kind.colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_16 key{};
        png_set_tRNS(png, info, nullptr, 0, &key);
        png_write_info(png, info);
        const int channels = kind.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1, bytes = kind.depth / 8;
        std::vector<png_byte> row(static_cast<std::size_t>(2 * channels * bytes), 0);
        // Pixel 1: blue, or white grey (all bytes of its last channel 0xff).
        for (int b = 0; b < bytes; b++)
            row[static_cast<std::size_t>((channels + channels - 1) * bytes + b)] = 0xff;
        png_write_row(png, row.data());
    });
}

} // namespace imagetest
