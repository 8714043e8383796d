// The wave shaper, the IIR filter, the dynamics compressor and the
// convolver.
#include "engine/services/webaudio/EffectNodes.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace nimbo::webaudio {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Output channels follow the mixed input; a bus reshaped only when its
// count changes.
void shapeLike(Bus& out, int channels) {
    if (out.channels != channels)
        out.setChannels(channels);
}

// Doubles or halves a signal's rate: a windowed-sinc low-pass at the lower
// rate's Nyquist frequency, with its history kept across quanta.
class HalfBand {
public:
    static constexpr int kTaps = 63;

    HalfBand() {
        const int mid = kTaps / 2;
        double sum = 0;
        for (int i = 0; i < kTaps; i++) {
            const int n = i - mid;
            const double sinc = n == 0 ? 0.5 : std::sin(kPi * n / 2) / (kPi * n);
            const double window =
                0.42 - 0.5 * std::cos(2 * kPi * i / (kTaps - 1)) + 0.08 * std::cos(4 * kPi * i / (kTaps - 1));
            kernel_[static_cast<std::size_t>(i)] = sinc * window;
            sum += kernel_[static_cast<std::size_t>(i)];
        }
        for (double& k : kernel_)
            k /= sum;
    }
    // n samples -> 2n.
    void up(const float* in, int n, float* out) {
        for (int i = 0; i < n; i++) {
            out[2 * i] = push(in[i]) * 2;
            out[2 * i + 1] = push(0) * 2;
        }
    }
    // 2n samples -> n.
    void down(const float* in, int n, float* out) {
        for (int i = 0; i < n; i++) {
            out[i] = push(in[2 * i]);
            push(in[2 * i + 1]);
        }
    }

private:
    float push(float x) {
        history_[at_] = x;
        double acc = 0;
        std::size_t j = at_;
        for (int i = 0; i < kTaps; i++) {
            acc += kernel_[static_cast<std::size_t>(i)] * history_[j];
            j = j == 0 ? kTaps - 1 : j - 1;
        }
        at_ = (at_ + 1) % kTaps;
        return static_cast<float>(acc);
    }
    std::array<double, kTaps> kernel_{};
    std::array<float, kTaps> history_{};
    std::size_t at_ = 0;
};

class WaveShaperNode : public Node {
public:
    using Node::Node;
    void setBuffer(std::shared_ptr<const BufferData> data) override {
        curve = data && !data->channels.empty() && data->channels[0].size() >= 2 ? std::move(data) : nullptr;
    }
    void setText(const std::string& key, const std::string& value) override {
        if (key == "oversample")
            factor = value == "4x" ? 4 : value == "2x" ? 2 : 1;
    }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        shapeLike(out, in.channels);
        if (!curve) {
            out.data = in.data;
            out.silent = in.silent;
            return;
        }
        const std::vector<float>& c = curve->channels[0];
        const float atRest = shape(c, 0.0f);
        out.silent = false;
        if (states.size() != static_cast<std::size_t>(in.channels))
            states.resize(static_cast<std::size_t>(in.channels));
        for (int ch = 0; ch < in.channels; ch++) {
            const float* x = in.channel(ch);
            float* y = out.channel(ch);
            if (factor == 1) {
                for (int f = 0; f < kQuantum; f++)
                    y[f] = shape(c, x[f]);
                continue;
            }
            // The shaper's value at rest is added after the rate comes back
            // down, so that silence gives exactly that value from the first
            // frame on, not the filters' climb to it.
            State& s = states[static_cast<std::size_t>(ch)];
            std::array<float, kQuantum * 4> a{}, b{};
            s.up[0].up(x, kQuantum, a.data());
            int n = kQuantum * 2;
            if (factor == 4) {
                s.up[1].up(a.data(), n, b.data());
                n *= 2;
                std::copy_n(b.data(), n, a.data());
            }
            for (int i = 0; i < n; i++)
                a[static_cast<std::size_t>(i)] = shape(c, a[static_cast<std::size_t>(i)]) - atRest;
            if (factor == 4) {
                s.down[1].down(a.data(), n / 2, b.data());
                n /= 2;
                std::copy_n(b.data(), n, a.data());
            }
            s.down[0].down(a.data(), kQuantum, y);
            for (int f = 0; f < kQuantum; f++)
                y[f] += atRest;
        }
    }

private:
    static float shape(const std::vector<float>& c, float x) {
        const double last = static_cast<double>(c.size() - 1);
        const double v = last * (static_cast<double>(x) + 1) / 2;
        if (!(v > 0))
            return c.front();
        if (v >= last)
            return c.back();
        const auto k = static_cast<std::size_t>(v);
        const double f = v - static_cast<double>(k);
        return static_cast<float>((1 - f) * c[k] + f * c[k + 1]);
    }
    struct State {
        HalfBand up[2], down[2];
    };
    std::shared_ptr<const BufferData> curve;
    int factor = 1;
    std::vector<State> states;
};

// The coefficients as the page gave them, normalised by the first feedback
// coefficient here.
class IirNode : public Node {
public:
    using Node::Node;
    void setCoefficients(std::vector<double> feedforward, std::vector<double> feedback) override {
        if (feedback.empty() || feedback[0] == 0)
            return;
        const double a0 = feedback[0];
        b = std::move(feedforward);
        a = std::move(feedback);
        for (double& v : b)
            v /= a0;
        for (double& v : a)
            v /= a0;
        history.clear();
    }
    bool active() const override { return tail > 0; }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        shapeLike(out, in.channels);
        if (b.empty()) {
            out.zero();
            return;
        }
        if (in.silent) {
            tail = std::max(0, tail - kQuantum);
        } else {
            tail = static_cast<int>(graph_.sampleRate()); // a second of ringing at most
        }
        out.silent = in.silent && tail == 0;
        const std::size_t order = std::max(b.size(), a.size());
        if (history.size() != static_cast<std::size_t>(in.channels))
            history.assign(static_cast<std::size_t>(in.channels),
                           Lines{std::vector<double>(order, 0.0), std::vector<double>(order, 0.0), 0});
        for (int ch = 0; ch < in.channels; ch++) {
            Lines& h = history[static_cast<std::size_t>(ch)];
            const float* x = in.channel(ch);
            float* y = out.channel(ch);
            for (int f = 0; f < kQuantum; f++) {
                // x and y hold the last `order` values, newest at h.at.
                h.at = (h.at + 1) % order;
                h.x[h.at] = x[f];
                double acc = 0;
                std::size_t j = h.at;
                for (std::size_t k = 0; k < b.size(); k++) {
                    acc += b[k] * h.x[j];
                    j = j == 0 ? order - 1 : j - 1;
                }
                j = h.at == 0 ? order - 1 : h.at - 1;
                for (std::size_t k = 1; k < a.size(); k++) {
                    acc -= a[k] * h.y[j];
                    j = j == 0 ? order - 1 : j - 1;
                }
                // Only where double precision itself runs out (its slow
                // subnormals): the quietest float output stays exact.
                if (std::fabs(acc) < 1e-300)
                    acc = 0;
                h.y[h.at] = acc;
                y[f] = static_cast<float>(acc);
            }
        }
    }

private:
    struct Lines {
        std::vector<double> x, y;
        std::size_t at;
    };
    std::vector<double> b, a;
    std::vector<Lines> history;
    int tail = 0;
};

// A feed-forward compressor on the loudest channel. Its static curve is the
// one browsers use: level unchanged up to the threshold, then a knee as
// wide as `knee` that bends, smoothly, into the `ratio` slope; a make-up
// gain brings a full-scale signal back towards full scale. The gain falls
// at the attack rate and recovers at the release rate.
class CompressorNode : public Node {
public:
    CompressorNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        addParam(-24, -100, 0, false);
        addParam(30, 0, 40, false);
        addParam(12, 1, 20, false);
        addParam(0.003f, 0, 1, false);
        addParam(0.25f, 0, 1, false);
        mode = ChannelCountMode::CLAMPED_MAX;
    }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        shapeLike(out, in.channels);
        curve.update(params[P_THRESHOLD]->values[0], params[P_KNEE]->values[0], params[P_RATIO]->values[0]);
        const double rate = graph_.sampleRate();
        const double attack = std::exp(-1 / (std::max(params[P_ATTACK]->values[0], 1e-4f) * rate));
        const double release = std::exp(-1 / (std::max(params[P_RELEASE]->values[0], 1e-4f) * rate));
        const double makeup = std::pow(1 / curve.saturate(1), 0.6);
        out.silent = in.silent && reductionDb == 0;
        for (int f = 0; f < kQuantum; f++) {
            double peak = 0;
            for (int ch = 0; ch < in.channels; ch++)
                peak = std::max(peak, static_cast<double>(std::fabs(in.channel(ch)[f])));
            const double target =
                peak > 1e-4 ? std::min(0.0, 20 * std::log10(curve.saturate(peak) / peak)) : 0.0;
            const double k = target < reductionDb ? attack : release;
            reductionDb = k * reductionDb + (1 - k) * target;
            if (reductionDb > -1e-9)
                reductionDb = 0;
            const auto gain = static_cast<float>(std::pow(10.0, reductionDb / 20) * makeup);
            for (int ch = 0; ch < in.channels; ch++)
                out.channel(ch)[f] = in.channel(ch)[f] * gain;
        }
        if (meter)
            meter->store(static_cast<float>(reductionDb), std::memory_order_relaxed);
    }

private:
    // Linear amplitude in, linear amplitude out.
    struct Curve {
        double thresholdDb = 1, kneeDb = -1, ratio = -1;
        double threshold = 0, kneeEnd = 0, kneeEndDb = 0, kneeEndOutDb = 0, k = 1;

        static double toDb(double x) { return x > 0 ? 20 * std::log10(x) : -1000; }
        double knee(double x, double kk) const {
            return x < threshold ? x : threshold + (1 - std::exp(-kk * (x - threshold))) / kk;
        }
        double slopeAt(double x, double kk) const {
            if (x < threshold)
                return 1;
            const double x2 = x * 1.001;
            return (toDb(knee(x2, kk)) - toDb(knee(x, kk))) / (toDb(x2) - toDb(x));
        }
        void update(double t, double kn, double r) {
            if (t == thresholdDb && kn == kneeDb && r == ratio)
                return;
            thresholdDb = t, kneeDb = kn, ratio = r;
            threshold = std::pow(10.0, t / 20);
            kneeEnd = std::pow(10.0, (t + kn) / 20);
            kneeEndDb = toDb(kneeEnd);
            // The knee's sharpness whose slope at the knee's end is 1/ratio.
            double lo = 0.1, hi = 10000, guess = 5;
            for (int i = 0; i < 15; i++) {
                if (slopeAt(kneeEnd, guess) < 1 / r)
                    hi = guess;
                else
                    lo = guess;
                guess = std::sqrt(lo * hi);
            }
            k = guess;
            kneeEndOutDb = toDb(knee(kneeEnd, k));
        }
        double saturate(double x) const {
            if (x < kneeEnd)
                return knee(x, k);
            return std::pow(10.0, (kneeEndOutDb + (toDb(x) - kneeEndDb) / ratio) / 20);
        }
    };
    Curve curve;
    double reductionDb = 0;
};

} // namespace

// A real FFT of two quanta in double precision (FFmpeg's libavutil): a long
// response sums thousands of products per sample, which single precision
// would leave audibly noisy in its quiet tails.
class BlockFft {
public:
    static constexpr int kSize = 2 * kQuantum;
    static constexpr int kBins = kSize / 2 + 1;
    explicit BlockFft(bool inverse) {
        const double scale = inverse ? 1.0 / kSize : 1.0;
        if (av_tx_init(&tx_, &fn_, AV_TX_DOUBLE_RDFT, inverse ? 1 : 0, kSize, &scale, AV_TX_UNALIGNED) < 0)
            tx_ = nullptr;
    }
    ~BlockFft() { av_tx_uninit(&tx_); }
    BlockFft(const BlockFft&) = delete;
    BlockFft& operator=(const BlockFft&) = delete;
    // kSize reals -> kBins bins.
    void forward(const double* in, std::complex<double>* out) {
        std::copy(in, in + kSize, scratch_.begin());
        if (tx_)
            fn_(tx_, out, scratch_.data(), sizeof(double));
    }
    // kBins bins (overwritten) -> kSize reals, scaled.
    void inverse(std::complex<double>* in, double* out) {
        if (tx_)
            fn_(tx_, out, in, sizeof(double));
    }

private:
    AVTXContext* tx_ = nullptr;
    av_tx_fn fn_ = nullptr;
    std::array<double, kSize + 2> scratch_{};
};

// A response in blocks of a quantum, each zero-padded to two quanta and
// taken to the frequency domain, for overlap-save convolution in uniform
// partitions.
struct ConvolverKernel {
    static constexpr int kBins = BlockFft::kBins;
    std::vector<std::vector<std::complex<double>>> channels; // per channel: blocks * kBins
    int blocks = 0;
};

std::shared_ptr<const ConvolverKernel> makeConvolverKernel(const BufferData& response, bool normalize) {
    auto kernel = std::make_shared<ConvolverKernel>();
    const std::size_t length = static_cast<std::size_t>(response.frames);
    const std::size_t channels = response.channels.size();
    if (!length || !channels)
        return kernel;
    double scale = 1;
    if (normalize) {
        // The response's power brought to a fixed loudness, as browsers do.
        constexpr double kCalibration = 0.00125, kCalibrationRate = 44100, kMinPower = 0.000125;
        double power = 0;
        for (const auto& c : response.channels)
            for (float v : c)
                power += static_cast<double>(v) * v;
        power = std::sqrt(power / static_cast<double>(channels * length));
        if (!std::isfinite(power) || power < kMinPower)
            power = kMinPower;
        scale = 1 / power * kCalibration * kCalibrationRate / response.sampleRate;
        if (channels == 4)
            scale *= 0.5;
    }
    kernel->blocks = static_cast<int>((length + kQuantum - 1) / kQuantum);
    BlockFft fft(false);
    std::vector<double> block(BlockFft::kSize);
    for (const auto& c : response.channels) {
        std::vector<std::complex<double>> spectra(static_cast<std::size_t>(kernel->blocks) *
                                                  ConvolverKernel::kBins);
        for (int k = 0; k < kernel->blocks; k++) {
            std::fill(block.begin(), block.end(), 0.0);
            for (int i = 0; i < kQuantum; i++) {
                const std::size_t at = static_cast<std::size_t>(k) * kQuantum + static_cast<std::size_t>(i);
                if (at < c.size())
                    block[static_cast<std::size_t>(i)] = c[at] * scale;
            }
            fft.forward(block.data(), spectra.data() + static_cast<std::size_t>(k) * ConvolverKernel::kBins);
        }
        kernel->channels.push_back(std::move(spectra));
    }
    return kernel;
}

namespace {

class ConvolverNode : public Node {
public:
    ConvolverNode(Graph& g, int nodeId, NodeKind k, int i, int o)
        : Node(g, nodeId, k, i, o), forward(false), inverse(true) {
        mode = ChannelCountMode::CLAMPED_MAX;
    }
    void setKernel(std::shared_ptr<const ConvolverKernel> k) {
        kernel = std::move(k);
        inputs_.clear();
        tail = 0;
    }
    bool active() const override { return tail > 0; }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        const int responseChannels = kernel ? static_cast<int>(kernel->channels.size()) : 0;
        if (!kernel || kernel->blocks == 0 || responseChannels == 0) {
            shapeLike(out, in.channels);
            out.zero();
            return;
        }
        // A mono response keeps a mono input mono; otherwise the output is
        // stereo.
        const int outChannels = responseChannels == 1 && in.channels == 1 ? 1 : 2;
        shapeLike(out, outChannels);
        if (in.silent) {
            tail = std::max(0, tail - 1);
            if (tail == 0) {
                out.zero();
                inputs_.clear();
                return;
            }
        } else {
            tail = kernel->blocks + 1;
        }
        const int inChannels = std::min(in.channels, 2);
        if (inputs_.size() != static_cast<std::size_t>(inChannels)) {
            inputs_.assign(static_cast<std::size_t>(inChannels), Line{});
            for (Line& line : inputs_) {
                line.last.assign(kQuantum, 0.0);
                line.spectra.assign(static_cast<std::size_t>(kernel->blocks) * ConvolverKernel::kBins, {});
            }
        }
        // The newest input block's spectrum into each line.
        std::array<double, BlockFft::kSize> frame{};
        for (int c = 0; c < inChannels; c++) {
            Line& line = inputs_[static_cast<std::size_t>(c)];
            std::copy(line.last.begin(), line.last.end(), frame.begin());
            std::copy(in.channel(c), in.channel(c) + kQuantum, frame.begin() + kQuantum);
            std::copy(in.channel(c), in.channel(c) + kQuantum, line.last.begin());
            line.newest = (line.newest + 1) % kernel->blocks;
            forward.forward(frame.data(), line.spectra.data() +
                                              static_cast<std::size_t>(line.newest) * ConvolverKernel::kBins);
        }
        // Which input line meets which response channel for which output.
        struct Path {
            int input, response, output;
        };
        std::vector<Path> paths;
        const int l = 0, r = inChannels > 1 ? 1 : 0;
        switch (responseChannels) {
        case 1:
            paths = {{l, 0, 0}};
            if (outChannels == 2)
                paths.push_back({r, 0, 1});
            break;
        case 2:
            paths = {{l, 0, 0}, {r, 1, 1}};
            break;
        default: // four: each side of the input heard on both sides
            paths = {{l, 0, 0}, {r, 2, 0}, {l, 1, 1}, {r, 3, 1}};
            break;
        }
        out.silent = false;
        for (int o = 0; o < outChannels; o++) {
            std::fill(sum.begin(), sum.end(), std::complex<double>{});
            for (const Path& p : paths) {
                if (p.output != o)
                    continue;
                const Line& line = inputs_[static_cast<std::size_t>(p.input)];
                const auto& h = kernel->channels[static_cast<std::size_t>(p.response)];
                for (int k = 0; k < kernel->blocks; k++) {
                    const int age = (line.newest - k + kernel->blocks) % kernel->blocks;
                    const std::complex<double>* x =
                        line.spectra.data() + static_cast<std::size_t>(age) * ConvolverKernel::kBins;
                    const std::complex<double>* hk =
                        h.data() + static_cast<std::size_t>(k) * ConvolverKernel::kBins;
                    multiplyAdd(x, hk, sum.data());
                }
            }
            inverse.inverse(sum.data(), frame.data());
            float* y = out.channel(o);
            for (int f = 0; f < kQuantum; f++)
                y[f] = static_cast<float>(frame[static_cast<std::size_t>(kQuantum + f)]);
        }
    }

private:
    // sum += x * h, bin by bin: spelt out, since the library's complex
    // product checks every result for infinities, which costs the
    // convolver most of its time.
    static void multiplyAdd(const std::complex<double>* x, const std::complex<double>* h,
                            std::complex<double>* sum) {
        const auto* a = reinterpret_cast<const double*>(x);
        const auto* b = reinterpret_cast<const double*>(h);
        auto* out = reinterpret_cast<double*>(sum);
        for (int i = 0; i < 2 * ConvolverKernel::kBins; i += 2) {
            out[i] += a[i] * b[i] - a[i + 1] * b[i + 1];
            out[i + 1] += a[i] * b[i + 1] + a[i + 1] * b[i];
        }
    }
    struct Line {
        std::vector<double> last;                  // the previous input block
        std::vector<std::complex<double>> spectra; // one per kernel block, a ring
        int newest = -1;
    };
    std::shared_ptr<const ConvolverKernel> kernel;
    std::vector<Line> inputs_;
    std::array<std::complex<double>, ConvolverKernel::kBins> sum{};
    BlockFft forward, inverse;
    int tail = 0;
};

} // namespace

namespace {

// Hands its input to the page a block at a time and plays the blocks the
// page gives back, two blocks later: the block being gathered and the one
// the page works on. A block that comes back late plays at the next block's
// turn (realtime); an offline rendering waits for each answer instead.
class ScriptProcessorNode : public Node {
public:
    ScriptProcessorNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        mode = ChannelCountMode::EXPLICIT;
    }
    void setNumber(const std::string& key, double value) override {
        if (key == "bufferSize") {
            // A new size starts a new block.
            size = std::clamp(static_cast<int>(value), kQuantum, 16384);
            gathering.reset();
            at = 0;
        } else if (key == "outputChannels")
            outChannels = std::clamp(static_cast<int>(value), 1, kMaxChannels);
    }
    void setBuffer(std::shared_ptr<const BufferData> data) override {
        if (data)
            answers.push_back(std::move(data));
    }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        shapeLike(out, outChannels);
        if (!gathering) {
            gathering = std::make_shared<std::vector<std::vector<float>>>(
                static_cast<std::size_t>(channelCount), std::vector<float>(static_cast<std::size_t>(size)));
        }
        for (int c = 0; c < channelCount && c < in.channels; c++)
            std::copy_n(in.channel(c), kQuantum,
                        (*gathering)[static_cast<std::size_t>(c)].begin() + static_cast<std::ptrdiff_t>(at));
        // The block playing now: from the third block's turn on, the
        // oldest answer.
        if (at == 0) {
            playing.reset();
            if (turns < 2)
                turns++;
            else if (!answers.empty()) {
                playing = answers.front();
                answers.erase(answers.begin());
            }
        }
        out.silent = !playing;
        for (int c = 0; c < outChannels; c++) {
            float* y = out.channel(c);
            const std::vector<float>* from = playing && c < static_cast<int>(playing->channels.size())
                                                 ? &playing->channels[static_cast<std::size_t>(c)]
                                                 : nullptr;
            for (int f = 0; f < kQuantum; f++) {
                const std::size_t i = at + static_cast<std::size_t>(f);
                y[f] = from && i < from->size() ? (*from)[i] : 0.0f;
            }
        }
        at += kQuantum;
        if (at < static_cast<std::size_t>(size))
            return;
        at = 0;
        GraphEvent e;
        e.type = GraphEvent::PROCESS;
        e.node = id;
        // The block comes out a block from now.
        e.time = (graph_.quantumFrame() + kQuantum + size) / static_cast<double>(graph_.sampleRate());
        e.block = std::move(gathering);
        gathering.reset();
        if (graph_.offline())
            graph_.awaitAnswer();
        graph_.report(e);
    }

private:
    int size = 1024;
    int outChannels = 2;
    std::size_t at = 0;
    int turns = 0;
    std::shared_ptr<std::vector<std::vector<float>>> gathering;
    std::vector<std::shared_ptr<const BufferData>> answers;
    std::shared_ptr<const BufferData> playing;
};

} // namespace

void setNodeKernel(Node* node, std::shared_ptr<const ConvolverKernel> kernel) {
    if (auto* convolver = dynamic_cast<ConvolverNode*>(node))
        convolver->setKernel(std::move(kernel));
}

std::unique_ptr<Node> makeEffectNode(Graph& graph, int id, NodeKind kind) {
    switch (kind) {
    case NodeKind::WAVESHAPER:
        return std::make_unique<WaveShaperNode>(graph, id, kind, 1, 1);
    case NodeKind::IIR:
        return std::make_unique<IirNode>(graph, id, kind, 1, 1);
    case NodeKind::COMPRESSOR:
        return std::make_unique<CompressorNode>(graph, id, kind, 1, 1);
    case NodeKind::SCRIPT_PROCESSOR:
        return std::make_unique<ScriptProcessorNode>(graph, id, kind, 1, 1);
    default:
        return std::make_unique<ConvolverNode>(graph, id, NodeKind::CONVOLVER, 1, 1);
    }
}

} // namespace nimbo::webaudio
