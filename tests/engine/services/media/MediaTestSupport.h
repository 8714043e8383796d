#pragma once
// What the media tests share: OpenAL Soft's "wave" back-end as the audio
// device (its mixed output lands in a file the tests read back), sounds and
// clips made with ffmpeg, and the measures taken on what was heard.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mediatest {

// The file the device writes; the configuration is in place before the
// first OpenAL call of the process.
const std::filesystem::path& waveOutputPath();

bool haveFfmpeg();
// Runs ffmpeg quietly with these arguments; true on success.
bool ffmpeg(const std::string& args);
// A sine tone; the codec follows the file's extension.
bool makeTone(const std::filesystem::path& path, double hz, double seconds, int rate = 44100,
              int channels = 1);

// A 16-bit PCM WAV written by hand, for headers that lie.
void writeWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
              const std::vector<std::int16_t>& samples, std::uint32_t claimedDataBytes = 0xffffffffu);
std::vector<std::int16_t> sine(double hz, double seconds, int rate, double amplitude = 8000);

struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> mono; // -1..1, channels averaged
    // First and last sample louder than the threshold, in seconds; -1 when none.
    double firstLoud(double threshold = 0.02) const;
    double lastLoud(double threshold = 0.02) const;
    // Strength of one frequency in [from, to) seconds (Goertzel, normalised).
    double tone(double hz, double from, double to) const;
    // Frequency by zero crossings in [from, to) seconds.
    double frequency(double from, double to) const;
    double peak(double from, double to) const;
    // The longest run of quiet samples in [from, to), in seconds.
    double longestQuiet(double from, double to, double threshold = 0.02) const;
    // The sound as heard: from the first loud sample to the last, with every
    // quiet run of 10 ms and more cut out (a pause, or a gap while a starved
    // feed left the device writing silence). Its times are times of sound.
    Recording sounding(double threshold = 0.02) const;
    double seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0; }
};

// Reads the device's output (after the device was closed).
Recording readRecording();
// Seconds of sound the open device has written so far: its own clock, which
// a loaded machine slows down together with everything it mixes.
double writtenSeconds();

// Calls `step` every 10 ms until `done` holds or `seconds` have passed.
bool pumpFor(double seconds, const std::function<void()>& step, const std::function<bool()>& done = {});
// Calls `step` every 10 ms while the device writes `seconds` more of sound;
// false only when it stopped writing (a hang).
bool playFor(double seconds, const std::function<void()>& step);

} // namespace mediatest
