/*
 * Captures the sound a test process plays and measures it. A static object sends OpenAL Soft's
 * output to a WAV file in a directory of this process, set up during static initialisation. While
 * a test runs, playFor and pumpFor call the test's step repeatedly, with the length of that
 * growing file as the clock. Afterwards the file is parsed into one averaged channel of floats,
 * and the Recording methods measure it by turning seconds into sample indexes through its rate.
 * The remaining helpers produce input sounds, either through the ffmpeg command or by writing the
 * bytes directly.
 */
#include "MediaTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace mediatest {

namespace fs = std::filesystem;

namespace {

// Lives until static destruction, which deletes the directory, so a recording has to be read
// before the process exits. The process id in the name keeps test programs running at the same
// time apart.
struct WaveDevice {
    fs::path dir;
    fs::path output;
    WaveDevice() {
        dir = fs::temp_directory_path() / ("nimbo-media-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        output = dir / "out.wav";
        fs::path conf = dir / "alsoft.conf";
        // The temporary stream is closed at the end of this statement, so the configuration is
        // complete on disk before ALSOFT_CONF names it. The int16 sample type matters:
        // readRecording returns no samples for any other width.
        std::ofstream(conf) << "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\nfrequency=44100\n"
                               "[wave]\nfile="
                            << output.string() << "\n";
        ::setenv("ALSOFT_CONF", conf.c_str(), 1);
        ::setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    ~WaveDevice() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on first call, so code in another file's static initialiser also gets a finished device,
// whatever the initialisation order.
WaveDevice& device() {
    static WaveDevice d;
    return d;
}

// Before any test opens a device.
const bool kConfigured = (device(), true);

// Assembles little-endian bytes whatever the host's order: 44 AC 00 00 in hex gives 44100. The
// cast on the top byte keeps the shift out of int's sign bit.
std::uint32_t u32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

const fs::path& waveOutputPath() {
    return device().output;
}

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// The string goes through the shell, so callers must quote their paths. Without -nostdin ffmpeg
// could read the test's terminal input, and -y lets it overwrite an existing file instead of
// refusing.
bool ffmpeg(const std::string& args) {
    std::string cmd = "ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool makeTone(const fs::path& path, double hz, double seconds, int rate, int channels) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "-f lavfi -i \"sine=frequency=%g:sample_rate=%d:duration=%g\" -ac %d \"%s\"", hz, rate,
                  seconds, channels, path.c_str());
    return ffmpeg(buf);
}

std::vector<std::int16_t> sine(double hz, double seconds, int rate, double amplitude) {
    // The count is truncated to whole samples: 0.5 s at 44100 gives 22050.
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

void writeWav(const fs::path& path, std::uint32_t rate, std::uint16_t channels,
              const std::vector<std::int16_t>& samples, std::uint32_t claimedDataBytes) {
    std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    // The default value stands for the true size. Any other value goes into both header sizes,
    // while the samples are still written in full.
    if (claimedDataBytes == 0xffffffffu)
        claimedDataBytes = dataBytes;
    std::ofstream f(path, std::ios::binary);
    auto w32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto w16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // 36 is what follows this field besides the samples: 4 bytes of WAVE, 24 of fmt chunk and 8 of
    // data header.
    w32(36 + claimedDataBytes);
    f.write("WAVEfmt ", 8);
    w32(16);
    w16(1);
    w16(channels);
    w32(rate);
    w32(rate * channels * 2);
    w16(static_cast<std::uint16_t>(channels * 2));
    w16(16);
    f.write("data", 4);
    w32(claimedDataBytes);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataBytes));
}

Recording readRecording() {
    Recording r;
    // Read in one piece: tests read the growing file between looks at the
    // picture, and a byte-wise read (slow under the sanitizers) would hold
    // up the main thread that feeds the device.
    std::ifstream f(waveOutputPath(), std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so tellg gives the length; a failure gives -1, which is
    // clamped to 0.
    std::vector<unsigned char> bytes(f ? static_cast<std::size_t>(std::max<std::streamoff>(0, f.tellg()))
                                       : 0);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, f.gcount())));
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return r;
    std::size_t pos = 12;
    int bits = 0;
    while (pos + 8 <= bytes.size()) {
        std::uint32_t size = u32(&bytes[pos + 4]);
        const unsigned char* body = &bytes[pos + 8];
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
            r.channels = u16(body + 2);
            r.rate = static_cast<int>(u32(body + 4));
            bits = u16(body + 14);
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            std::size_t avail = bytes.size() - (pos + 8);
            // A size of 0, as in a header not yet completed, or one beyond the end of the file
            // means everything present is taken.
            std::size_t n = size == 0 || size > avail ? avail : size;
            if (bits != 16 || r.channels <= 0)
                return r;
            // An incomplete last frame is dropped: 10 bytes of stereo give 2 frames.
            std::size_t frames = n / (2 * r.channels);
            r.mono.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < r.channels; ++c)
                    sum += static_cast<std::int16_t>(u16(body + (i * r.channels + c) * 2)) / 32768.0f;
                r.mono[i] = sum / r.channels;
            }
            return r;
        }
        // Chunks are padded to an even length, so one of 5 bytes advances by 14.
        pos += 8 + size + (size & 1);
    }
    return r;
}

double writtenSeconds() {
    // The header is written when the device opens; the sizes in it only
    // when it closes, so the file's length tells what was mixed so far.
    std::ifstream f(waveOutputPath(), std::ios::binary);
    // Only the start of the file is read, so polling costs the same however long the recording
    // grows.
    unsigned char head[256] = {};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    const std::size_t got = static_cast<std::size_t>(f.gcount());
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0)
        return 0;
    std::error_code ec;
    const auto length = fs::file_size(waveOutputPath(), ec);
    if (ec)
        return 0;
    std::uint32_t rate = 0, frameBytes = 0;
    for (std::size_t pos = 12; pos + 8 <= got;) {
        const std::uint32_t size = u32(&head[pos + 4]);
        if (std::memcmp(&head[pos], "fmt ", 4) == 0 && pos + 8 + 16 <= got) {
            rate = u32(&head[pos + 12]);
            frameBytes = u16(&head[pos + 20]);
        } else if (std::memcmp(&head[pos], "data", 4) == 0) {
            if (!rate || !frameBytes || length < pos + 8)
                return 0;
            // With a 44-byte header, 88244 bytes of 16-bit mono at 44100 give 88200 / 2 / 44100 =
            // 1 s.
            return static_cast<double>(length - (pos + 8)) / frameBytes / rate;
        }
        pos += 8 + size + (size & 1);
    }
    return 0;
}

double Recording::firstLoud(double threshold) const {
    for (std::size_t i = 0; i < mono.size(); ++i)
        if (std::fabs(mono[i]) > threshold)
            return static_cast<double>(i) / rate;
    return -1;
}

double Recording::lastLoud(double threshold) const {
    // Testing before decrementing lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = mono.size(); i-- > 0;)
        if (std::fabs(mono[i]) > threshold)
            return static_cast<double>(i) / rate;
    return -1;
}

double Recording::tone(double hz, double from, double to) const {
    std::size_t a = static_cast<std::size_t>(std::max(0.0, from) * rate);
    std::size_t b = std::min(mono.size(), static_cast<std::size_t>(to * rate));
    if (b <= a)
        return 0;
    double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (std::size_t i = a; i < b; ++i) {
        double s = mono[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // The scaling makes a sine over whole cycles return about its own amplitude, so 0.25 reads as
    // 0.25. Rounding can push the power slightly below zero, hence the clamp before the root.
    return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(b - a);
}

double Recording::frequency(double from, double to) const {
    std::size_t a = static_cast<std::size_t>(std::max(0.0, from) * rate);
    std::size_t b = std::min(mono.size(), static_cast<std::size_t>(to * rate));
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i)
        if ((mono[i - 1] < 0) != (mono[i] < 0))
            ++crossings;
    double span = static_cast<double>(b - a) / rate;
    // A cycle crosses zero twice: 880 crossings in one second are 440 Hz. Digital silence counts
    // as non-negative and adds none.
    return span > 0 ? crossings / 2.0 / span : 0;
}

double Recording::peak(double from, double to) const {
    std::size_t a = static_cast<std::size_t>(std::max(0.0, from) * rate);
    std::size_t b = std::min(mono.size(), static_cast<std::size_t>(to * rate));
    double p = 0;
    for (std::size_t i = a; i < b; ++i)
        p = std::max(p, static_cast<double>(std::fabs(mono[i])));
    return p;
}

double Recording::longestQuiet(double from, double to, double threshold) const {
    std::size_t a = static_cast<std::size_t>(std::max(0.0, from) * rate);
    std::size_t b = std::min(mono.size(), static_cast<std::size_t>(to * rate));
    std::size_t longest = 0, run = 0;
    for (std::size_t i = a; i < b; ++i) {
        // A single loud sample restarts the count, so a steady tone still yields the short runs
        // around its zero crossings.
        run = std::fabs(mono[i]) > threshold ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return rate ? static_cast<double>(longest) / rate : 0;
}

Recording Recording::sounding(double threshold) const {
    Recording out;
    out.rate = rate;
    out.channels = channels;
    // Stretches of loud samples; a quiet run shorter than this between two
    // is the tone passing zero and belongs to the sound.
    const std::size_t pause = static_cast<std::size_t>(rate / 100);
    auto keep = [&](std::size_t from, std::size_t to) {
        out.mono.insert(out.mono.end(), mono.begin() + static_cast<std::ptrdiff_t>(from),
                        mono.begin() + static_cast<std::ptrdiff_t>(to));
    };
    bool any = false;
    std::size_t first = 0, last = 0; // the stretch being gathered, [first, last]
    for (std::size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) <= threshold)
            continue;
        // At 44100 the limit is 441, so 440 quiet samples between two loud ones are kept and 441
        // are cut.
        if (any && i - last > pause) {
            keep(first, last + 1);
            first = i;
        } else if (!any) {
            first = i;
        }
        any = true;
        last = i;
    }
    // The loop stores a stretch only when a later one begins, so the last is still pending here.
    if (any)
        keep(first, last + 1);
    return out;
}

bool pumpFor(double seconds, const std::function<void()>& step, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done && done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more step and check after the deadline, so step runs at least once even for 0 seconds,
    // and a condition met during the last sleep still counts.
    step();
    return done ? done() : true;
}

bool playFor(double seconds, const std::function<void()>& step) {
    const double until = writtenSeconds() + seconds;
    // The 60 is real time, not sound, so the seconds asked for must fit well within it.
    return pumpFor(60, step, [&] { return writtenSeconds() >= until; });
}

} // namespace mediatest
