#pragma once
// The sound device's file as tests read it back: OpenAL Soft's wave-file
// output (set by its configuration), and the tone a page or program played
// into it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace nimbotest {

struct Wave {
    int rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> data;
};

// The device's file, float or 16-bit samples, its data running to the end
// of the file whatever the header says.
inline Wave readWave(const std::filesystem::path& path) {
    Wave w;
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return w;
    int bits = 0, format = 0;
    for (std::size_t pos = 12; pos + 8 <= b.size();) {
        const std::uint32_t size = u32(pos + 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
            format = b[pos + 8] | b[pos + 9] << 8;
            w.channels = b[pos + 10] | b[pos + 11] << 8;
            w.rate = static_cast<int>(u32(pos + 12));
            bits = b[pos + 22] | b[pos + 23] << 8;
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            if (!w.channels || !bits)
                return w;
            const std::size_t frameBytes = static_cast<std::size_t>(w.channels) * bits / 8;
            const std::size_t frames = (b.size() - pos - 8) / frameBytes;
            w.data.assign(static_cast<std::size_t>(w.channels), std::vector<float>(frames));
            for (std::size_t i = 0; i < frames; i++)
                for (int c = 0; c < w.channels; c++) {
                    const unsigned char* s =
                        &b[pos + 8 + i * frameBytes + static_cast<std::size_t>(c) * bits / 8];
                    float v = 0;
                    if (bits == 32 && (format == 3 || format == 0xfffe))
                        std::memcpy(&v, s, 4);
                    else if (bits == 16)
                        v = static_cast<std::int16_t>(s[0] | s[1] << 8) / 32768.0f;
                    w.data[static_cast<std::size_t>(c)][i] = v;
                }
            return w;
        }
        pos += 8 + size + (size & 1);
    }
    return w;
}

// A tone on one channel of the device's file: its frames (silent
// stretches of more than two frames left out, since a busy machine may
// starve a program that feeds its sound in small blocks), its peak, its
// RMS and its frequency from its rising zero crossings at `rate`.
struct Tone {
    std::size_t frames = 0;
    double peak = 0, rms = 0, hz = 0;
};

inline Tone toneOf(const std::vector<float>& channel, double rate = 48000) {
    Tone t;
    std::vector<float> sound;
    for (std::size_t i = 0; i < channel.size();) {
        std::size_t j = i;
        while (j < channel.size() && channel[j] == 0)
            j++;
        if (j - i <= 2 && i > 0 && j < channel.size())
            sound.insert(sound.end(), channel.begin() + static_cast<std::ptrdiff_t>(i),
                         channel.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
        while (j < channel.size() && channel[j] != 0)
            j++;
        sound.insert(sound.end(), channel.begin() + static_cast<std::ptrdiff_t>(i),
                     channel.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    t.frames = sound.size();
    int rises = 0;
    double sum = 0;
    for (std::size_t i = 0; i < sound.size(); i++) {
        t.peak = std::max(t.peak, static_cast<double>(std::fabs(sound[i])));
        sum += static_cast<double>(sound[i]) * sound[i];
        if (i > 0 && sound[i - 1] < 0 && sound[i] >= 0)
            rises++;
    }
    if (!sound.empty()) {
        t.rms = std::sqrt(sum / static_cast<double>(sound.size()));
        t.hz = rises * rate / static_cast<double>(sound.size());
    }
    return t;
}

} // namespace nimbotest
