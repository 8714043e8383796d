/*
 * Turns a waveform's sine and cosine amplitudes into a set of single-cycle tables through an
 * inverse FFT, then plays them back by interpolation. The builder lays out the amplitudes, makes a
 * table for each step down in partial count, and scales them all alike. Playback picks a table by
 * frequency and reads it by phase. Finished sets are read-only; the built-in ones are shared
 * through a cache guarded by a mutex.
 */
#include "engine/services/webaudio/WaveTables.h"

#include "engine/services/webaudio/AudioGraph.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace nimbo::webaudio {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

RealFft::RealFft(int size, bool inverse) : size_(size) {
    const float scale = 1.0f;
    av_tx_fn fn = nullptr;
    // On failure tx_ stays null and both transforms return without touching their output, so a
    // table made from it stays all zeros.
    if (av_tx_init(&tx_, &fn, AV_TX_FLOAT_RDFT, inverse ? 1 : 0, size, &scale, AV_TX_UNALIGNED) < 0)
        tx_ = nullptr;
    fn_ = fn;
    scratch_.resize(static_cast<std::size_t>(size) + 2);
}

RealFft::~RealFft() {
    av_tx_uninit(&tx_);
}

void RealFft::forward(const float* in, std::complex<float>* out) {
    if (!tx_)
        return;
    // The transform may overwrite its input, so it works on a copy and the caller's samples stay
    // intact.
    std::copy(in, in + size_, scratch_.begin());
    fn_(tx_, out, scratch_.data(), sizeof(float));
}

void RealFft::inverse(std::complex<float>* in, float* out) {
    if (!tx_)
        return;
    fn_(tx_, out, in, sizeof(float));
}

std::shared_ptr<const WaveTableSet> WaveTableSet::make(const std::string& type,
                                                       const PeriodicWaveData* custom, float sampleRate) {
    // The built-in waves are the same for every oscillator of a rate.
    static std::mutex cacheMutex;
    // Weak pointers let a set die with its last user; an expired entry fails to lock and the set
    // is built again.
    static std::map<std::pair<std::string, float>, std::weak_ptr<const WaveTableSet>> cache;
    const bool builtIn = type != "custom" || !custom;
    const std::string kind = builtIn && type == "custom" ? "sine" : type;
    if (builtIn) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (auto found = cache[{kind, sampleRate}].lock())
            return found;
    }
    auto set = std::make_shared<WaveTableSet>();
    set->sampleRate_ = sampleRate;
    const int maxPartials = kTableSize / 2;
    std::vector<double> a(static_cast<std::size_t>(maxPartials) + 1, 0.0), b(a.size(), 0.0);
    bool normalize = true;
    if (!builtIn) {
        normalize = custom->normalize;
        const std::size_t n = std::min(custom->real.size(), a.size());
        // Starts at 1, so a constant offset in the custom data is dropped; missing imaginary terms
        // count as 0.
        for (std::size_t k = 1; k < n; k++) {
            a[k] = custom->real[k];
            b[k] = k < custom->imag.size() ? custom->imag[k] : 0.0;
        }
    } else {
        for (int k = 1; k <= maxPartials; k++) {
            const auto i = static_cast<std::size_t>(k);
            if (kind == "square")
                b[i] = 2.0 / (k * kPi) * (1 - ((k & 1) ? -1 : 1));
            else if (kind == "sawtooth")
                b[i] = ((k & 1) ? 2.0 : -2.0) / (k * kPi);
            else if (kind == "triangle")
                b[i] = 8 * std::sin(k * kPi / 2) / ((kPi * k) * (kPi * k));
            else
                b[i] = k == 1 ? 1.0 : 0.0;
        }
    }
    // Tables of ever fewer partials, a third of an octave apart.
    int highest = 0;
    for (std::size_t k = 1; k < a.size(); k++)
        if (a[k] != 0 || b[k] != 0)
            highest = static_cast<int>(k);
    highest = std::max(highest, 1);
    RealFft fft(kTableSize, true);
    std::vector<std::complex<float>> bins(static_cast<std::size_t>(kTableSize) / 2 + 1);
    float scale = 1;
    for (int r = 0;; r++) {
        int partials =
            static_cast<int>(std::floor(maxPartials * std::exp2(-static_cast<double>(r) / kRangesPerOctave)));
        if (partials < 1)
            break;
        partials = std::min(partials, highest);
        // Clamping to the highest partial in use repeats counts, and repeats add no table: a sine
        // gets just one.
        if (!set->partials_.empty() && set->partials_.back() == partials) {
            if (partials == 1)
                break;
            continue;
        }
        std::fill(bins.begin(), bins.end(), std::complex<float>(0, 0));
        for (int k = 1; k <= partials; k++) {
            const auto i = static_cast<std::size_t>(k);
            // A real signal's bin counts twice, once as its mirror, so halves give a·cos + b·sin.
            bins[i] = std::complex<float>(static_cast<float>(a[i] / 2), static_cast<float>(-b[i] / 2));
        }
        std::vector<float> table(static_cast<std::size_t>(kTableSize) + 1);
        fft.inverse(bins.data(), table.data());
        // The scale comes from the fullest table and serves the rest too, so the level of a
        // partial does not jump when the pitch changes tables.
        if (set->tables_.empty() && normalize) {
            float peak = 0;
            for (int j = 0; j < kTableSize; j++)
                peak = std::max(peak, std::fabs(table[static_cast<std::size_t>(j)]));
            scale = peak > 0 ? 1 / peak : 1;
        }
        for (float& v : table)
            v *= scale;
        table[kTableSize] = table[0];
        set->partials_.push_back(partials);
        set->tables_.push_back(std::move(table));
        if (partials == 1)
            break;
    }
    if (builtIn) {
        // The lock is not held while building, so two threads may build the same set; the later
        // one stays cached and both remain valid.
        std::lock_guard<std::mutex> lock(cacheMutex);
        cache[{kind, sampleRate}] = set;
    }
    return set;
}

float WaveTableSet::sample(double phase, double hz) const {
    const double f = std::fabs(hz);
    // At 44100 Hz, a 1000 Hz note allows 22 partials, so a sawtooth passes over its 25-partial
    // table and plays the 20-partial one. Zero frequency takes the fullest table.
    const int allowed = f > 0             ? static_cast<int>(std::floor(sampleRate_ / 2 / f))
                        : tables_.empty() ? 1
                                          : partials_[0];
    std::size_t t = 0;
    while (t + 1 < partials_.size() && partials_[t] > allowed)
        t++;
    const auto& table = tables_[t];
    const double pos = phase * kTableSize;
    // The remainder brings phase 1 back to entry 0, and i + 1 can reach the repeated last entry.
    // Phase 0.3 gives position 1228.8: entry 1228, then 0.8 of the way to 1229.
    const auto i = static_cast<std::size_t>(pos) % kTableSize;
    const double frac = pos - std::floor(pos);
    return static_cast<float>(table[i] + (table[i + 1] - table[i]) * frac);
}

} // namespace nimbo::webaudio
