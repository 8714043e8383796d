// The node kinds of the audio graph and their signal processing.
#include "engine/services/webaudio/AudioGraph.h"
#include "engine/services/webaudio/AudioWorklet.h"
#include "engine/services/webaudio/EffectNodes.h"
#include "engine/services/webaudio/WaveTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nimbo::webaudio {

namespace {

// Holds the signal processing of the graph's simpler node kinds and the factory that picks a class
// for each kind. A node's process() reads the mixed inputs in in_ and the 128 values each
// parameter has for the quantum, then fills outputs. Sources add a schedule in SourceNode:
// messages set the start and stop frames, process() asks which frames of the quantum play, and
// finish() reports the end. Filters, delays and oscillators carry state from one quantum to the
// next, so their process() must run once per quantum and in order. The free functions at the end
// compute biquad coefficients and reach into a node by its concrete type.
constexpr double kPi = 3.14159265358979323846;
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// Sums the input into the output unchanged (the destination, the analyser).
class PassNode : public Node {
public:
    using Node::Node;
    // The output takes the channel count of the mixed input before the samples are copied, because
    // channel() finds a row from the data's layout and both must agree. The silent flag travels
    // with the samples.
    void process() override {
        Bus& out = outputs[0];
        const Bus& in = in_[0];
        if (out.channels != in.channels)
            out.setChannels(in.channels);
        out.data = in.data;
        out.silent = in.silent;
    }
};

class DestinationNode : public PassNode {
public:
    using PassNode::PassNode;
};

class AnalyserNode : public PassNode {
public:
    // The ring has its full 32768 samples from the start, which is 256 quanta, so process() only
    // overwrites samples and a reader finds zeros until the node has seen enough sound.
    AnalyserNode(Graph& g, int nodeId, NodeKind k, int i, int o) : PassNode(g, nodeId, k, i, o) {
        tap = std::make_shared<AnalyserTap>();
        tap->ring.assign(32768, 0.0f);
        channelCount = 2;
        mode = ChannelCountMode::MAX;
    }
    // The sound is passed on first, so a reader that holds the tap's lock delays only the window
    // and not the audio.
    void process() override {
        PassNode::process();
        // The window is of the input mixed down to one channel.
        Bus mono;
        mono.setChannels(1);
        mono.mixIn(in_[0], true);
        // Blocks queue here in order until the lock is free. A quantum that misses the lock leaves
        // its 128 samples behind, and the next one that gets it writes 256, so the window has no
        // gap.
        pending.insert(pending.end(), mono.channel(0), mono.channel(0) + kQuantum);
        // Only tried, since the rendering thread must not wait for the page's side to finish
        // copying the ring.
        std::unique_lock<std::mutex> lock(tap->mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        const std::size_t size = tap->ring.size();
        for (float v : pending) {
            tap->ring[tap->write] = v;
            // After the step, write points at the oldest sample of the ring, which is where a
            // reader begins to get the window in time order.
            tap->write = (tap->write + 1) % size;
        }
        pending.clear();
    }
    std::shared_ptr<AnalyserTap> tap;
    std::vector<float> pending;
};

class GainNode : public Node {
public:
    GainNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        addParam(1, -kMaxFloat, kMaxFloat, true);
    }
    // Each output row is its input row times the gain. The silent flag is copied from the input,
    // as no gain can make sound out of zeros.
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        if (out.channels != in.channels)
            out.setChannels(in.channels);
        out.silent = in.silent;
        const Param& gain = *params[P_GAIN];
        for (int c = 0; c < in.channels; c++) {
            const float* s = in.channel(c);
            float* d = out.channel(c);
            // When the parameter is constant, values[0] stands for all 128 frames and the loop
            // needs no lookup per frame. Otherwise frame f takes its own value, which is what
            // makes a ramp smooth within a quantum.
            if (gain.constant) {
                const float g = gain.values[0];
                for (int f = 0; f < kQuantum; f++)
                    d[f] = s[f] * g;
            } else {
                for (int f = 0; f < kQuantum; f++)
                    d[f] = s[f] * gain.values[static_cast<std::size_t>(f)];
            }
        }
    }
};

// What every scheduled source shares: its start and stop frames, whether it
// is playing, and the ended report.
// A time in seconds as a frame count. A page may schedule at any finite
// time (1e300 s); a frame past what the count holds is never reached anyway.
std::int64_t frameAt(double seconds, double rate) {
    // Well below the largest 64-bit integer, about 9.2e18, so the cast below is defined even for
    // infinity, and adding a quantum to the result cannot overflow.
    constexpr double kFar = 4.0e18;
    // Rounds up, so a source starts at the first frame not before the asked time: 0.0101 s at
    // 44100 Hz is 445.41 and gives frame 446. The small subtraction keeps a product a hair above a
    // whole frame, such as 441.0000000001, from becoming 442.
    const double frame = std::ceil(seconds * rate - 1e-9);
    if (std::isnan(frame))
        return 0;
    return static_cast<std::int64_t>(std::clamp(frame, -kFar, kFar));
}

// A derived process() zeroes its output, asks playingSpan() for the frames to fill, writes only
// those, and calls finish() once the stop time is reached. A source goes from not started to
// started to ended, and nothing here takes it back from ended.
class SourceNode : public Node {
public:
    using Node::Node;
    bool active() const override { return started && !ended; }
    void setNumber(const std::string& key, double value) override {
        if (key == "start") {
            started = true;
            startFrame = frameAt(value, graph_.sampleRate());
            // The unrounded start is kept beside the rounded frame, because a buffer source needs
            // the fraction between them to place its first sample.
            startExact = value * graph_.sampleRate();
        } else if (key == "stop") {
            stopFrame = frameAt(value, graph_.sampleRate());
        }
    }

protected:
    // The frames [from, to) of this quantum in which the source plays.
    bool playingSpan(int& from, int& to) {
        // Takes the part of the schedule that falls in this quantum. With a quantum starting at
        // frame 256, a start at 300 and a stop at 350 give from 44 and to 94.
        const std::int64_t q = graph_.quantumFrame();
        if (!started || ended || startFrame >= q + kQuantum)
            return false;
        from = static_cast<int>(std::max<std::int64_t>(0, startFrame - q));
        to = kQuantum;
        if (stopFrame >= 0 && stopFrame < q + kQuantum) {
            to = static_cast<int>(std::max<std::int64_t>(0, stopFrame - q));
            // A stop at or before the start leaves an empty span but still returns true, so the
            // caller goes on to its stop check and reports the end although no frame was played.
            if (to <= from)
                to = from;
        }
        return true;
    }
    // Sends the ended report once, however often it is called. The frame is counted within the
    // quantum, so the reported time is exact to the frame and not to the quantum.
    void finish(int frame) {
        if (ended)
            return;
        ended = true;
        GraphEvent e;
        e.type = GraphEvent::ENDED;
        e.node = id;
        e.time = (graph_.quantumFrame() + frame) / static_cast<double>(graph_.sampleRate());
        graph_.report(e);
    }
    // The comparison includes the end itself. A stop on the first frame of the next quantum counts
    // as reached in this one, so for a stop at 256 the quantum of frames 128 to 255 plays in full
    // and reports the end at 256.
    bool stopsIn(int to) const { return stopFrame >= 0 && stopFrame <= graph_.quantumFrame() + to; }

    bool started = false;
    bool ended = false;
    std::int64_t startFrame = 0;
    // The start in frames, between two frames where the page asked for it.
    double startExact = 0;
    // A negative value means no stop has been asked for.
    std::int64_t stopFrame = -1;
};

class ConstantSourceNode : public SourceNode {
public:
    ConstantSourceNode(Graph& g, int nodeId, NodeKind k, int i, int o) : SourceNode(g, nodeId, k, i, o) {
        addParam(1, -kMaxFloat, kMaxFloat, true);
    }
    // Frames outside the span keep the zeros written first, so a start or stop in mid-quantum cuts
    // at the right frame.
    void process() override {
        Bus& out = outputs[0];
        if (out.channels != 1)
            out.setChannels(1);
        out.zero();
        int from = 0, to = 0;
        if (!playingSpan(from, to))
            return;
        float* d = out.channel(0);
        const Param& offset = *params[P_OFFSET];
        for (int f = from; f < to; f++)
            d[f] = offset.values[static_cast<std::size_t>(f)];
        out.silent = false;
        if (stopsIn(kQuantum))
            finish(to);
    }
};

class OscillatorNode : public SourceNode {
public:
    OscillatorNode(Graph& g, int nodeId, NodeKind k, int i, int o) : SourceNode(g, nodeId, k, i, o) {
        const float nyquist = g.sampleRate() / 2;
        addParam(440, -nyquist, nyquist, true);
        addParam(0, -153600, 153600, true);
    }
    // The type is only recorded here. It is used when process() next has to build its tables.
    void setText(const std::string& key, const std::string& value) override {
        if (key == "type")
            type = value;
    }
    void setWave(std::shared_ptr<const PeriodicWaveData> data) { custom = std::move(data); }

    void process() override {
        Bus& out = outputs[0];
        if (out.channels != 1)
            out.setChannels(1);
        out.zero();
        int from = 0, to = 0;
        if (!playingSpan(from, to))
            return;
        // Built at the first quantum that plays rather than in the constructor, since the type and
        // the custom wave arrive after the node is made. The set is then reused until
        // setNodeWave() drops it.
        if (!tables)
            tables = WaveTableSet::make(type, custom.get(), graph_.sampleRate());
        float* d = out.channel(0);
        const Param& freq = *params[P_FREQUENCY];
        const Param& detune = *params[P_DETUNE];
        const double rate = graph_.sampleRate();
        for (int f = from; f < to; f++) {
            double hz = freq.values[static_cast<std::size_t>(f)];
            const float cents = detune.values[static_cast<std::size_t>(f)];
            // 1200 cents make an octave, so 440 Hz with a detune of 1200 becomes 880 Hz. The test
            // avoids the power function for each frame when there is no detune.
            if (cents != 0)
                hz *= std::exp2(cents / 1200.0);
            if (!std::isfinite(hz) || std::fabs(hz) > rate / 2) {
                // Beyond the Nyquist frequency the output is silence, as in
                // Chromium (not the wave held where it stood); the phase
                // waits there.
                d[f] = 0;
                continue;
            }
            // The sample is read before the phase moves, so a new oscillator begins at phase 0.
            // The frequency is passed along with the phase for the table set to choose by.
            d[f] = tables->sample(phase, hz);
            // The phase counts cycles: 440 Hz at 44100 Hz adds about 0.00998 a frame.
            phase += hz / rate;
            // Brings the phase back into 0 to 1 in either direction. A negative frequency runs the
            // wave backwards, and a phase of -0.01 becomes 0.99.
            phase -= std::floor(phase);
        }
        out.silent = false;
        if (stopsIn(kQuantum))
            finish(to);
    }
    std::string type = "sine";
    std::shared_ptr<const PeriodicWaveData> custom;
    std::shared_ptr<const WaveTableSet> tables;
    double phase = 0;
};

class BufferSourceNode : public SourceNode {
public:
    // Both parameters are k-rate, so process() reads values[0] once and the speed holds for the
    // whole quantum.
    BufferSourceNode(Graph& g, int nodeId, NodeKind k, int i, int o) : SourceNode(g, nodeId, k, i, o) {
        addParam(1, -kMaxFloat, kMaxFloat, false);
        addParam(0, -kMaxFloat, kMaxFloat, false);
    }
    void setBuffer(std::shared_ptr<const BufferData> data) override { buffer = std::move(data); }
    // Takes the keys that belong to buffer playback and hands the rest, start and stop among them,
    // to SourceNode.
    void setNumber(const std::string& key, double value) override {
        if (key == "offset")
            offset = value;
        else if (key == "duration")
            duration = value;
        else if (key == "loop")
            loop = value != 0;
        else if (key == "loopStart")
            loopStart = value;
        else if (key == "loopEnd")
            loopEnd = value;
        else
            SourceNode::setNumber(key, value);
    }

    // Walks a fractional position through the buffer, one step of `speed` per output frame, and
    // interpolates between the two frames around it. It ends by running off the buffer, by using
    // up the duration or by the stop time, whichever comes first. A looping source cannot run off
    // the buffer.
    void process() override {
        Bus& out = outputs[0];
        const int channels = buffer ? static_cast<int>(buffer->channels.size()) : 1;
        if (out.channels != channels)
            out.setChannels(channels);
        out.zero();
        int from = 0, to = 0;
        if (!playingSpan(from, to))
            return;
        if (!buffer || buffer->frames == 0) {
            // Plays nothing, but plays: it ends when stopped.
            if (stopsIn(kQuantum))
                finish(to);
            return;
        }
        const BufferData& b = *buffer;
        const double bufferRate = b.sampleRate;
        const double length = static_cast<double>(b.frames);
        // Buffer frames to advance per output frame, so this also converts the sample rate: a
        // 22050 Hz buffer at rate 1 in a 44100 Hz graph moves 0.5, and a detune of 1200 cents
        // brings that to 1. A negative rate plays backwards.
        const double speed = static_cast<double>(params[P_PLAYBACK_RATE]->values[0]) *
                             std::exp2(params[P_DETUNE_SOURCE]->values[0] / 1200.0) * bufferRate /
                             graph_.sampleRate();
        // Done at the first quantum that plays, when the offset, duration and loop messages have
        // arrived and the buffer's rate is known. Later quanta go on from the stored position.
        if (!begun) {
            begun = true;
            position = std::clamp(offset, 0.0, b.frames / bufferRate) * bufferRate;
            // An offset at or past the loop's end would begin outside the loop, so playback starts
            // at the loop's beginning instead.
            if (loop && loopValid() && offset >= loopEndTime())
                position = loopStartTime() * bufferRate;
            // Counted in buffer frames, not output frames, so a faster speed uses the duration up
            // sooner. Here -1 means no limit and exactly 0 means used up.
            remaining = duration >= 0 ? duration * bufferRate : -1;
            // A start between two frames: the first frame plays the buffer
            // that much later, so that blocks queued back to back join
            // without a gap or an overlap. A start already past plays from
            // the offset as it is.
            const double lead = static_cast<double>(graph_.quantumFrame() + from) - startExact;
            // A start at exact frame 100.25 is rounded to 101, so lead is 0.75 and at speed 1
            // playback begins 0.75 frames into the buffer. A lead of 1 or more means the start was
            // already past.
            if (lead > 0 && lead < 1) {
                position += lead * speed;
                // The skipped part counts against the duration too. The tiny floor keeps the
                // result above 0, which would read as used up and end the source before its first
                // frame.
                if (remaining > 0)
                    remaining = std::max(remaining - lead * std::fabs(speed), 1e-12);
            }
        }
        out.silent = false;
        // Without usable loop points the loop is the whole buffer. The end is also held to the
        // buffer's length, since loop points are given in seconds and may lie beyond it.
        double ls = 0, le = length;
        const bool looping = loop;
        if (looping && loopValid()) {
            ls = loopStartTime() * bufferRate;
            le = std::min(loopEndTime() * bufferRate, length);
        }
        for (int f = from; f < to; f++) {
            if (looping) {
                // The wrap keeps the fraction so that the loop does not drift. With a loop from
                // 100 to 200, position 200.5 goes to 100.5, and backwards 99.5 goes to 199.5. The
                // lower bound on the length keeps fmod from dividing by zero.
                if (position >= le && speed >= 0)
                    position = ls + std::fmod(position - ls, std::max(le - ls, 1e-9));
                else if (position < ls && speed < 0)
                    position = le - std::fmod(ls - position, std::max(le - ls, 1e-9));
            } else if (position >= length || position < 0) {
                finish(f);
                return;
            }
            // Tested at the top of the frame, after the last one was played, so the end is
            // reported at the first frame without sound. A duration of 0 ends here before any
            // frame is written.
            if (remaining == 0) {
                finish(f);
                return;
            }
            const auto i0 = static_cast<std::int64_t>(std::floor(position));
            const double frac = position - i0;
            std::int64_t i1 = i0 + 1;
            // In a loop the neighbour of the last frame is the loop's first, so the interpolation
            // runs across the seam instead of reading past it.
            if (looping && i1 >= static_cast<std::int64_t>(le))
                i1 = static_cast<std::int64_t>(ls);
            for (int c = 0; c < channels; c++) {
                const auto& data = b.channels[static_cast<std::size_t>(c)];
                const float s0 =
                    data[static_cast<std::size_t>(std::clamp<std::int64_t>(i0, 0, b.frames - 1))];
                // Past the last frame the line through the last two goes on,
                // as in browsers.
                double s1 = s0;
                if (i1 < b.frames)
                    s1 = data[static_cast<std::size_t>(i1)];
                else if (i0 == b.frames - 1 && b.frames >= 2)
                    s1 = 2.0 * s0 - data[static_cast<std::size_t>(b.frames - 2)];
                out.channel(c)[f] = static_cast<float>(s0 + (s1 - s0) * frac);
            }
            position += speed;
            if (remaining > 0) {
                remaining -= std::fabs(speed);
                // Subtracting a fractional speed many times leaves rounding error. A remainder
                // this small is taken as 0, or it would let one extra frame play.
                if (remaining <= 1e-9)
                    remaining = 0;
            }
        }
        if (stopsIn(kQuantum))
            finish(to);
    }

private:
    // Loop points count only when they enclose something. With both left at 0 the source loops
    // over the whole buffer.
    bool loopValid() const { return loopStart >= 0 && loopEnd > 0 && loopStart < loopEnd; }
    double loopStartTime() const { return loopValid() ? loopStart : 0.0; }
    // Reads the buffer when the loop points are not usable, so it may be called only after
    // process() has checked that there is one.
    double loopEndTime() const { return loopValid() ? loopEnd : buffer->frames / double(buffer->sampleRate); }

    std::shared_ptr<const BufferData> buffer;
    double offset = 0, duration = -1;
    bool loop = false;
    double loopStart = 0, loopEnd = 0;
    bool begun = false;
    double position = 0;
    double remaining = -1;
};

class StereoPannerNode : public Node {
public:
    StereoPannerNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        addParam(0, -1, 1, true);
        // Holds the mixed input to at most the channel count of 2, and process() relies on this:
        // it handles one channel or two and looks at no others.
        mode = ChannelCountMode::CLAMPED_MAX;
        outputs[0].setChannels(2);
    }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        if (out.channels != 2)
            out.setChannels(2);
        out.silent = in.silent;
        const Param& pan = *params[P_PAN];
        float* l = out.channel(0);
        float* r = out.channel(1);
        // The gains depend on pan alone: with one value for the quantum they are
        // worked out once, not per frame (cos and sin were most of a panned source's cost).
        struct Gains {
            double a, b;
            bool left; // stereo input: true when pan <= 0
        };
        const bool mono = in.channels == 1;
        // An equal-power pan: the squares of the two gains add up to 1. Mono at pan 0 gives x 0.5
        // and both gains about 0.707. Stereo folds one side into the other: pan -0.5 adds 0.707 of
        // the right to the left and leaves 0.707 on the right, while pan 0 changes nothing.
        auto gainsFor = [mono](double p) {
            if (mono) {
                const double x = (p + 1) / 2;
                return Gains{std::cos(x * kPi / 2), std::sin(x * kPi / 2), true};
            }
            const double x = p <= 0 ? p + 1 : p;
            return Gains{std::cos(x * kPi / 2), std::sin(x * kPi / 2), p <= 0};
        };
        const Gains fixed = gainsFor(pan.values[0]);
        for (int f = 0; f < kQuantum; f++) {
            const Gains g = pan.constant ? fixed : gainsFor(pan.values[static_cast<std::size_t>(f)]);
            if (mono) {
                const float s = in.channel(0)[f];
                l[f] = static_cast<float>(s * g.a);
                r[f] = static_cast<float>(s * g.b);
            } else {
                const float sl = in.channel(0)[f], sr = in.channel(1)[f];
                if (g.left) {
                    l[f] = static_cast<float>(sl + sr * g.a);
                    r[f] = static_cast<float>(sr * g.b);
                } else {
                    l[f] = static_cast<float>(sl * g.a);
                    r[f] = static_cast<float>(sr + sl * g.b);
                }
            }
        }
    }
};

class BiquadNode : public Node {
public:
    BiquadNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        const float nyquist = g.sampleRate() / 2;
        addParam(350, 0, nyquist, true);
        addParam(0, -153600, 153600, true);
        addParam(1, -kMaxFloat, kMaxFloat, true);
        addParam(0, -kMaxFloat, 1541, true);
    }
    void setNumber(const std::string& key, double value) override {
        if (key == "type")
            type = static_cast<int>(value);
    }
    // Runs each channel through the same second-order filter with its own history of two inputs
    // and two outputs. The output is marked as not silent even for silent input, because the
    // feedback keeps ringing after the sound stops.
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        if (out.channels != in.channels) {
            out.setChannels(in.channels);
        }
        // Resizing keeps the history of the channels that stay and starts new ones from zeros, so
        // a change in the channel count does not reset the filter.
        if (state.size() != static_cast<std::size_t>(in.channels))
            state.resize(static_cast<std::size_t>(in.channels));
        const bool constant = params[P_FREQUENCY]->constant && params[P_DETUNE]->constant &&
                              params[P_Q]->constant && params[P_BIQUAD_GAIN]->constant;
        auto coefficientsAt = [&](int f) {
            const auto i = static_cast<std::size_t>(f);
            return biquadCoefficients(type, graph_.sampleRate(), params[P_FREQUENCY]->values[i],
                                      params[P_Q]->values[i], params[P_BIQUAD_GAIN]->values[i],
                                      params[P_DETUNE]->values[i]);
        };
        std::array<double, 5> k = coefficientsAt(0);
        out.silent = false;
        for (int c = 0; c < in.channels; c++) {
            auto& s = state[static_cast<std::size_t>(c)];
            const float* x = in.channel(c);
            float* y = out.channel(c);
            // The state is held in locals through the quantum: kept in the
            // vector, every output store would be taken as a possible write to it.
            double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
            auto step = [&](const std::array<double, 5>& q, int f) {
                // The feedback terms are subtracted, which is the sign biquadCoefficients()
                // returns them for. The history keeps the output in double precision and only the
                // written sample is rounded to float, so rounding does not build up in the loop.
                const double out0 = q[0] * x[f] + q[1] * x1 + q[2] * x2 - q[3] * y1 - q[4] * y2;
                x2 = x1;
                x1 = x[f];
                y2 = y1;
                y1 = out0;
                y[f] = static_cast<float>(out0);
            };
            if (constant) {
                for (int f = 0; f < kQuantum; f++)
                    step(k, f);
            } else {
                for (int f = 0; f < kQuantum; f++) {
                    // Coefficients depend on the frame and not on the channel. Channel 0 works
                    // them out and the later channels reuse them, so channel 0 must come first.
                    if (c == 0)
                        perFrame[static_cast<std::size_t>(f)] = coefficientsAt(f);
                    step(perFrame[static_cast<std::size_t>(f)], f);
                }
            }
            s = {x1, x2, y1, y2};
            // A state that has decayed to nothing stays exactly nothing.
            for (double& v : s)
                if (std::fabs(v) < 1e-30)
                    v = 0;
        }
    }
    int type = 0;
    std::vector<std::array<double, 4>> state; // x1, x2, y1, y2
    std::array<std::array<double, 5>, kQuantum> perFrame{};
};

class DelayNode : public Node {
public:
    DelayNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        addParam(0, 0, 1, true);
    }
    void setNumber(const std::string& key, double value) override {
        // The parameter's upper limit moves with the maximum delay, and ringSize() follows it as
        // well, so the ring stays long enough for the longest delay that can be asked for.
        if (key == "maxDelayTime") {
            maxDelay = value;
            params[P_DELAY_TIME]->maxValue = static_cast<float>(value);
        }
    }
    // Stays true while the ring may still hold sound, so the node has work left after its input
    // has gone silent.
    bool active() const override { return tailFrames > 0; }
    void process() override {
        if (splitCycle) {
            // In a cycle: what was written in earlier quanta only, the
            // input comes in finishSplit().
            read(std::max(1, static_cast<int>(ring.size())), true);
            return;
        }
        // Writing comes before reading, so a delay of 0 gives back this quantum's own input. The
        // write position moves only after both, since read() measures back from it.
        write(in_[0]);
        read(in_[0].channels, false);
        write_ = (write_ + kQuantum) % ringSize();
    }
    // The second half of process() for a delay that closes a cycle. It gathers the input itself,
    // as that is ready only now, and writes at the position process() read from before moving on.
    void finishSplit() override {
        gatherInputs();
        write(in_[0]);
        write_ = (write_ + kQuantum) % ringSize();
    }

private:
    std::size_t ringSize() const {
        // The extra quantum keeps the longest delay clear of the block being written. At 44100 Hz
        // and 1 s the size is 44230, and reading 44100 frames back lands 130 ahead of the write
        // position, past the 128 new frames.
        return static_cast<std::size_t>(std::ceil(maxDelay * graph_.sampleRate())) + kQuantum + 2;
    }
    void ensureRing(int channels) {
        const std::size_t size = ringSize();
        if (ring.size() != static_cast<std::size_t>(channels) || (ring.size() && ring[0].size() != size)) {
            ring.resize(static_cast<std::size_t>(channels));
            for (auto& r : ring)
                r.resize(size, 0.0f);
        }
    }
    void write(const Bus& in) {
        ensureRing(in.channels);
        const std::size_t size = ringSize();
        // Any sound refills the count to the ring's full length, and each silent quantum takes 128
        // off. A ring of 44230 frames runs out after 346 silent quanta, when the last sound has
        // been overwritten.
        if (!in.silent)
            tailFrames = static_cast<std::int64_t>(size);
        else
            tailFrames = std::max<std::int64_t>(0, tailFrames - kQuantum);
        for (int c = 0; c < in.channels; c++) {
            auto& buf = ring[static_cast<std::size_t>(c)];
            for (int f = 0; f < kQuantum; f++)
                buf[(write_ + static_cast<std::size_t>(f)) % size] = in.channel(c)[f];
        }
    }
    // `wholeQuantum`: the delay is at least a quantum, so that nothing not
    // yet written is read.
    void read(int channels, bool wholeQuantum) {
        ensureRing(channels);
        Bus& out = outputs[0];
        if (out.channels != channels)
            out.setChannels(channels);
        out.silent = false;
        const double rate = graph_.sampleRate();
        const std::size_t size = ringSize();
        const double least = wholeQuantum ? kQuantum : 0.0;
        const Param& delay = *params[P_DELAY_TIME];
        for (int f = 0; f < kQuantum; f++) {
            // The delay in frames, with the fraction kept. In a cycle it is raised to at least 128
            // frames, so even the last frame of the quantum reads nothing newer than the previous
            // quantum.
            const double back =
                std::max(least, std::clamp(static_cast<double>(delay.values[static_cast<std::size_t>(f)]),
                                           0.0, maxDelay) *
                                    rate);
            double readPos = static_cast<double>(write_ + static_cast<std::size_t>(f)) - back;
            while (readPos < 0)
                readPos += static_cast<double>(size);
            const auto r0 = static_cast<std::size_t>(readPos) % size;
            const std::size_t r1 = (r0 + 1) % size;
            const double frac = readPos - std::floor(readPos);
            for (int c = 0; c < channels; c++) {
                const auto& buf = ring[static_cast<std::size_t>(c)];
                // Interpolates between two neighbouring frames, so a delay that changes gradually
                // glides instead of jumping from frame to frame.
                out.channel(c)[f] = static_cast<float>(buf[r0] + (buf[r1] - buf[r0]) * frac);
            }
        }
    }

    double maxDelay = 1;
    std::vector<std::vector<float>> ring;
    std::size_t write_ = 0;
    std::int64_t tailFrames = 0;
};

class SplitterNode : public Node {
public:
    // The input is taken as exactly as many channels as there are outputs, without speaker mixing,
    // so channel n reaches output n untouched.
    SplitterNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        mode = ChannelCountMode::EXPLICIT;
        speakers = false;
        channelCount = o;
    }
    void process() override {
        const Bus& in = in_[0];
        for (std::size_t o = 0; o < outputs.size(); o++) {
            Bus& out = outputs[o];
            if (out.channels != 1)
                out.setChannels(1);
            if (static_cast<int>(o) < in.channels) {
                std::copy(in.channel(static_cast<int>(o)), in.channel(static_cast<int>(o)) + kQuantum,
                          out.channel(0));
                out.silent = in.silent;
            } else {
                // An output with no matching input channel must be cleared, or it would repeat
                // what an earlier quantum left in it.
                out.zero();
            }
        }
    }
};

class MergerNode : public Node {
public:
    // Each input is mixed to one channel and becomes one output channel. An unconnected input
    // still takes up its channel, so the others keep their places.
    MergerNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        mode = ChannelCountMode::EXPLICIT;
        channelCount = 1;
        outputs[0].setChannels(i);
    }
    void process() override {
        Bus& out = outputs[0];
        const int n = static_cast<int>(in_.size());
        if (out.channels != n)
            out.setChannels(n);
        out.silent = true;
        for (int c = 0; c < n; c++) {
            const Bus& in = in_[static_cast<std::size_t>(c)];
            std::copy(in.channel(0), in.channel(0) + kQuantum, out.channel(c));
            out.silent = out.silent && in.silent;
        }
    }
};

} // namespace

// Turns the parameters into the five numbers BiquadNode's step uses. The frequencies at either end
// are answered directly: there sw is 0 or nearly so, alpha vanishes, and the recursion would no
// longer decay.
std::array<double, 5> biquadCoefficients(int type, double sampleRate, double frequency, double q, double gain,
                                         double detune) {
    const double nyquist = sampleRate / 2;
    double f0 = frequency * std::exp2(detune / 1200.0);
    // The clamp takes in a frequency that detune has pushed out of range, so 0 and 1 are the only
    // edge values the cases must test.
    const double freq = std::clamp(f0 / nyquist, 0.0, 1.0); // of the Nyquist frequency
    // Half of the gain in dB as a factor, so A * A is the full gain: 6 dB gives an A of about
    // 1.413 and an A * A of about 1.995.
    const double A = std::pow(10.0, gain / 40);
    auto normalised = [](double b0, double b1, double b2, double a0, double a1, double a2) {
        return std::array<double, 5>{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    };
    const std::array<double, 5> unity{1, 0, 0, 0, 0};
    const std::array<double, 5> zero{0, 0, 0, 0, 0};
    const double w0 = kPi * freq;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    switch (type) {
    case 0:   // lowpass
    case 1: { // highpass
        if (freq >= 1)
            return type == 0 ? unity : zero;
        if (freq <= 0)
            return type == 0 ? zero : unity;
        // Lowpass and highpass take Q in dB: 6 becomes a factor of about 1.995. The cases below
        // that use Q take it as a plain factor, so the same number means something else there.
        const double alpha = sw / (2 * std::pow(10.0, q / 20));
        if (type == 0)
            return normalised((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
        return normalised((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    }
    case 2: { // bandpass
        if (freq <= 0 || freq >= 1)
            return zero;
        // Q is a divisor below, so 0 and negative values return what the filter tends to as Q
        // falls to 0. The peaking, notch and allpass cases do the same with their own limits.
        if (q <= 0)
            return unity;
        const double alpha = sw / (2 * q);
        return normalised(alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha);
    }
    case 3: { // lowshelf
        if (freq >= 1)
            return {A * A, 0, 0, 0, 0};
        if (freq <= 0)
            return unity;
        // The slope of a shelf is fixed, so Q has no effect on either shelf type.
        const double alphaS = sw / 2 * std::sqrt(2.0);
        const double k = 2 * std::sqrt(A) * alphaS;
        return normalised(A * ((A + 1) - (A - 1) * cw + k), 2 * A * ((A - 1) - (A + 1) * cw),
                          A * ((A + 1) - (A - 1) * cw - k), (A + 1) + (A - 1) * cw + k,
                          -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - k);
    }
    case 4: { // highshelf
        // Mirrors the low shelf: the boost covers what lies above the frequency, so at the Nyquist
        // frequency nothing is boosted and at 0 everything is.
        if (freq >= 1)
            return unity;
        if (freq <= 0)
            return {A * A, 0, 0, 0, 0};
        const double alphaS = sw / 2 * std::sqrt(2.0);
        const double k = 2 * std::sqrt(A) * alphaS;
        return normalised(A * ((A + 1) + (A - 1) * cw + k), -2 * A * ((A - 1) + (A + 1) * cw),
                          A * ((A + 1) + (A - 1) * cw - k), (A + 1) - (A - 1) * cw + k,
                          2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - k);
    }
    case 5: { // peaking
        if (freq <= 0 || freq >= 1)
            return unity;
        if (q <= 0)
            return {A * A, 0, 0, 0, 0};
        const double alpha = sw / (2 * q);
        return normalised(1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
    }
    case 6: { // notch
        if (freq <= 0 || freq >= 1)
            return unity;
        if (q <= 0)
            return zero;
        const double alpha = sw / (2 * q);
        return normalised(1, -2 * cw, 1, 1 + alpha, -2 * cw, 1 - alpha);
    }
    case 7: { // allpass
        if (freq <= 0 || freq >= 1)
            return unity;
        if (q <= 0)
            return {-1, 0, 0, 0, 0};
        const double alpha = sw / (2 * q);
        return normalised(1 - alpha, -2 * cw, 1 + alpha, 1 + alpha, -2 * cw, 1 - alpha);
    }
    default:
        return unity;
    }
}

// Gives null when the node is not an analyser, so the caller must check the result.
std::shared_ptr<AnalyserTap> analyserTap(Node* node) {
    auto* analyser = dynamic_cast<AnalyserNode*>(node);
    return analyser ? analyser->tap : nullptr;
}

void setAnalyserTap(Node* node, std::shared_ptr<AnalyserTap> tap) {
    if (auto* analyser = dynamic_cast<AnalyserNode*>(node))
        analyser->tap = std::move(tap);
}

// The tables are dropped so that the next playing quantum builds them from the new wave. The phase
// is kept, so an oscillator already playing goes on from the same point in its cycle.
void setNodeWave(Node* node, std::shared_ptr<const PeriodicWaveData> data) {
    if (auto* osc = dynamic_cast<OscillatorNode*>(node)) {
        osc->type = "custom";
        osc->setWave(std::move(data));
        osc->tables.reset();
    }
}

// Kinds with a fixed shape ignore the counts passed in. Splitters and mergers use them but get at
// least one output or input, since their process() and constructors count on it.
std::unique_ptr<Node> makeNode(Graph& graph, int id, NodeKind kind, int inputs, int outputs) {
    switch (kind) {
    case NodeKind::DESTINATION:
        return std::make_unique<DestinationNode>(graph, id, kind, 1, 1);
    case NodeKind::BUFFER_SOURCE:
        return std::make_unique<BufferSourceNode>(graph, id, kind, 0, 1);
    case NodeKind::GAIN:
        return std::make_unique<GainNode>(graph, id, kind, 1, 1);
    case NodeKind::OSCILLATOR:
        return std::make_unique<OscillatorNode>(graph, id, kind, 0, 1);
    case NodeKind::CONSTANT_SOURCE:
        return std::make_unique<ConstantSourceNode>(graph, id, kind, 0, 1);
    case NodeKind::STEREO_PANNER:
        return std::make_unique<StereoPannerNode>(graph, id, kind, 1, 1);
    case NodeKind::BIQUAD:
        return std::make_unique<BiquadNode>(graph, id, kind, 1, 1);
    case NodeKind::DELAY:
        return std::make_unique<DelayNode>(graph, id, kind, 1, 1);
    case NodeKind::ANALYSER:
        return std::make_unique<AnalyserNode>(graph, id, kind, 1, 1);
    case NodeKind::SPLITTER:
        return std::make_unique<SplitterNode>(graph, id, kind, 1, std::max(1, outputs));
    case NodeKind::MERGER:
        return std::make_unique<MergerNode>(graph, id, kind, std::max(1, inputs), 1);
    case NodeKind::WAVESHAPER:
    case NodeKind::IIR:
    case NodeKind::COMPRESSOR:
    case NodeKind::CONVOLVER:
    case NodeKind::SCRIPT_PROCESSOR:
        return makeEffectNode(graph, id, kind);
    case NodeKind::PANNER:
    case NodeKind::LISTENER:
        return makeSpatialNode(graph, id, kind);
    case NodeKind::MEDIA_ELEMENT:
        return makeMediaNode(graph, id);
    case NodeKind::WORKLET:
        return makeWorkletNode(graph, id, inputs, outputs);
    default:
        // A kind not listed becomes a gain node at its default of 1, which passes sound through.
        // Its kind then reads GAIN and not the value asked for.
        return std::make_unique<GainNode>(graph, id, NodeKind::GAIN, 1, 1);
    }
}

} // namespace nimbo::webaudio
