#pragma once
// A small sound file made in memory, for pages that load a sound.
#include <cmath>
#include <cstdint>
#include <string>

namespace nimbotest {

// 0.3 s (or `tenths` tenths of a second) of a 440 Hz tone at 0.12 of full
// scale, 16-bit mono at 44.1 kHz.
inline std::string toneWav(std::uint32_t tenths = 3) {
    const std::uint32_t rate = 44100, frames = rate * tenths / 10;
    std::string out = "RIFF";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            out += static_cast<char>(v >> (8 * i) & 0xff);
    };
    auto put16 = [&](std::uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    };
    put32(36 + frames * 2);
    out += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out += "data";
    put32(frames * 2);
    for (std::uint32_t i = 0; i < frames; i++)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(4000 * std::sin(2 * 3.14159265358979 * 440 * i / rate)))));
    return out;
}

} // namespace nimbotest
