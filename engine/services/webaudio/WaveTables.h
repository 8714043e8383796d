#pragma once
// Band-limited wave tables for oscillators, and the real FFT (FFmpeg's
// libavutil) that makes them and that the analyser reads its spectrum with.
#include <complex>
#include <memory>
#include <string>
#include <vector>

struct AVTXContext;

namespace nimbo::webaudio {

struct PeriodicWaveData;

// A real FFT of one size (a power of two), forward or inverse.
class RealFft {
public:
    RealFft(int size, bool inverse);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    int size() const { return size_; }
    // size reals -> size/2+1 bins.
    void forward(const float* in, std::complex<float>* out);
    // size/2+1 bins (overwritten) -> size reals, unscaled.
    void inverse(std::complex<float>* in, float* out);

private:
    int size_;
    AVTXContext* tx_ = nullptr;
    void (*fn_)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
    std::vector<float> scratch_;
};

// One waveform as tables of fewer and fewer partials, so that no partial of
// the table a frequency plays from lies above the Nyquist frequency.
class WaveTableSet {
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kRangesPerOctave = 3;

    // type: "sine", "square", "sawtooth", "triangle", or "custom" with `custom`.
    static std::shared_ptr<const WaveTableSet> make(const std::string& type, const PeriodicWaveData* custom,
                                                    float sampleRate);
    // The value at `phase` (0..1) for a fundamental of `hz`.
    float sample(double phase, double hz) const;

private:
    float sampleRate_ = 44100;
    std::vector<int> partials_;              // per table, falling
    std::vector<std::vector<float>> tables_; // kTableSize + 1 values each (the first repeated)
};

} // namespace nimbo::webaudio
