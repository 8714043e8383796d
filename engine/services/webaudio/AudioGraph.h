#pragma once
// The engine's audio graph: nodes, their parameters with automation, the
// channel mixing rules and the rendering of one 128-frame quantum at a time.
// It knows nothing of script and nothing of threads beyond its two queues:
// the owner (the script side, on the main thread) posts changes as messages
// that the rendering thread applies at the start of a quantum, and the
// rendering thread posts what happened (a source that ended, a rendering
// that finished) the other way. Neither side ever waits for the other: the
// rendering side only tries the lock of the incoming queue and takes the
// messages at a later quantum when the main thread holds it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace nimbo::webaudio {

constexpr int kQuantum = 128;
constexpr int kMaxChannels = 32;

// Channels of one quantum, planar.
struct Bus {
    int channels = 1;
    std::vector<float> data; // channels * kQuantum
    bool silent = true;

    void setChannels(int n);
    float* channel(int c) { return data.data() + static_cast<std::size_t>(c) * kQuantum; }
    const float* channel(int c) const { return data.data() + static_cast<std::size_t>(c) * kQuantum; }
    void zero();
    // Adds `from` mixed to this bus's channel count by the rules of the
    // interpretation (true: speakers, false: discrete).
    void mixIn(const Bus& from, bool speakers);
};

// The samples of an AudioBuffer as the graph plays them: a copy taken when
// the buffer was handed over, so that later writes by the page do not reach
// a sound already playing.
struct BufferData {
    float sampleRate = 44100;
    std::int64_t frames = 0;
    std::vector<std::vector<float>> channels;
};

struct ParamEvent {
    enum Type { SET_VALUE, LINEAR_RAMP, EXPONENTIAL_RAMP, SET_TARGET, SET_CURVE, CANCEL_HOLD };
    Type type = SET_VALUE;
    double time = 0;
    float value = 0;
    double timeConstant = 0; // SET_TARGET
    double duration = 0;     // SET_CURVE
    double callTime = 0;     // a ramp's start when no event comes before it
    std::shared_ptr<const std::vector<float>> curve;
};

class Node;

struct Param {
    float defaultValue = 0;
    float minValue = -3.4028235e38f;
    float maxValue = 3.4028235e38f;
    float intrinsic = 0; // the value when no automation applies
    bool aRate = true;
    std::vector<ParamEvent> events; // in time order
    std::vector<std::pair<Node*, int>> inputs;
    // The value of the last quantum's first frame, for the page to read.
    std::atomic<float> lastValue{0};

    std::array<float, kQuantum> values{};
    bool constant = true; // values[] holds one value throughout

    void insertEvent(const ParamEvent& event);
    void cancel(double time, bool hold, double sampleRate);
    float valueAt(double t) const;
};

// What the page reads back as a parameter's value while automation runs:
// the automation's value (the connected inputs left out) at the last frame
// of the last quantum rendered, and the frame that quantum ended at (-1:
// none yet). Shared by the graph's node and the page's side, per node.
struct ParamTaps {
    static constexpr int kMax = 10;
    std::array<std::atomic<float>, kMax> value{};
    std::array<std::atomic<std::int64_t>, kMax> frame{};
    ParamTaps() {
        for (auto& f : frame)
            f.store(-1, std::memory_order_relaxed);
    }
};

enum class NodeKind : int {
    DESTINATION = 0,
    BUFFER_SOURCE,
    GAIN,
    OSCILLATOR,
    CONSTANT_SOURCE,
    STEREO_PANNER,
    BIQUAD,
    DELAY,
    ANALYSER,
    SPLITTER,
    MERGER,
    WAVESHAPER,
    IIR,
    COMPRESSOR,
    CONVOLVER,
    PANNER,
    LISTENER,
    SCRIPT_PROCESSOR,
    MEDIA_ELEMENT,
    WORKLET,
    COUNT
};

enum class ChannelCountMode : int { MAX = 0, CLAMPED_MAX, EXPLICIT };

class Graph;

class Node {
public:
    Node(Graph& graph, int id, NodeKind kind, int inputs, int outputs);
    virtual ~Node() = default;

    const int id;
    const NodeKind kind;
    int channelCount = 2;
    ChannelCountMode mode = ChannelCountMode::MAX;
    bool speakers = true;
    // The page still holds the node (it may connect or start it).
    bool held = true;

    std::vector<std::vector<std::pair<Node*, int>>> inputs; // per input: (node, output)
    std::vector<Bus> outputs;
    std::vector<std::unique_ptr<Param>> params;

    // The outputs for the current quantum, rendered once.
    Bus& pull(int output);
    // Renders this quantum once (a node pulled by nothing downstream, as an
    // analyser that feeds nothing, is rendered by the graph itself).
    void render();
    bool renderedThisQuantum() const;
    // Whether the node still makes sound of its own or has work to finish.
    virtual bool active() const { return false; }
    virtual void setNumber(const std::string&, double) {}
    virtual void setText(const std::string&, const std::string&) {}
    // Samples the page handed over: a source's buffer, a shaper's curve, a
    // filter's coefficients.
    virtual void setBuffer(std::shared_ptr<const BufferData>) {}
    // A filter's feed-forward and feedback coefficients, in full precision.
    virtual void setCoefficients(std::vector<double>, std::vector<double>) {}

    // Set from the graph's shape (Graph::findCycles): a node in a cycle with
    // no delay in it renders silence; a delay that closes a cycle gives out
    // what it holds first and takes its input after the rest has rendered.
    bool muted = false;
    bool splitCycle = false;
    virtual void finishSplit() {}
    // A figure the page reads back (a compressor's reduction), written each
    // quantum.
    std::shared_ptr<std::atomic<float>> meter;
    std::shared_ptr<ParamTaps> paramTaps;

protected:
    // Mixes every input into its bus, by the node's channel rules.
    void gatherInputs();
    int computedChannels(int input) const;
    virtual void process() = 0;
    // Output channels for the mixed input channels of input 0.
    Param& addParam(float def, float min, float max, bool aRate);
    void computeParams();

    Graph& graph_;
    std::vector<Bus> in_;

private:
    std::uint64_t renderedQuantum_ = ~std::uint64_t{0};
    bool rendering_ = false;
};

// What the rendering side reports.
struct GraphEvent {
    // MESSAGE: a worklet processor's port message (JSON in `text`);
    // PROCESSOR_ERROR: its constructor or process threw.
    enum Type { ENDED, RENDERED, STATE, PROCESS, MESSAGE, PROCESSOR_ERROR };
    Type type = ENDED;
    int node = 0;
    double time = 0;
    // PROCESS: a script processor's input block, for the page to answer.
    std::shared_ptr<const std::vector<std::vector<float>>> block;
    std::string text;
};

class Graph {
public:
    using Message = std::function<void(Graph&)>;

    Graph(float sampleRate, int channels);
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    float sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

    // Main thread: a change, applied before the next quantum.
    void post(Message message);
    // Main thread: changes applied together, before the same quantum.
    void postAll(std::vector<Message> messages);
    // Called (on the posting thread) after each post: a rendering thread
    // that holds still hears of changes to apply meanwhile. Cleared only by
    // the owner that set it (a renderer replaced by another).
    void setPostWake(const void* owner, std::function<void()> wake);
    void clearPostWake(const void* owner);
    // Rendering thread, between quanta while the rendering holds still:
    // applies the changes and sends what they reported (a worklet's
    // port messages are answered while an offline rendering is suspended).
    void idle();
    // Rendering thread: one quantum into `out` (channels() planar rows of
    // kQuantum frames, or interleaved when asked).
    void render(float* out, bool interleaved);
    std::int64_t framesRendered() const { return frames_.load(std::memory_order_acquire); }
    // Offline: the script processor blocks the page has yet to answer; the
    // rendering goes on only when there are none, so that an offline
    // rendering comes out the same however busy the page is. An offline
    // graph also takes its messages under the lock rather than trying it.
    void setOffline() { offline_ = true; }
    bool offline() const { return offline_; }
    void awaitAnswer() { unanswered_.fetch_add(1, std::memory_order_acq_rel); }
    void answered() { unanswered_.fetch_sub(1, std::memory_order_acq_rel); }
    int unanswered() const { return unanswered_.load(std::memory_order_acquire); }
    // Main thread: what the rendering side reported since the last call.
    std::vector<GraphEvent> takeEvents();
    void setEventWake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Rendering side (inside messages).
    Node* node(int id);
    Node* addNode(int id, NodeKind kind, int inputs, int outputs);
    void report(const GraphEvent& event);
    std::uint64_t quantum() const { return quantum_; }
    double quantumTime() const { return static_cast<double>(quantum_) * kQuantum / sampleRate_; }
    std::int64_t quantumFrame() const { return static_cast<std::int64_t>(quantum_) * kQuantum; }
    void connect(Node* from, int output, Node* to, int input);
    void connectParam(Node* from, int output, Param* param);
    // Every connection from `from` (output -1: every output) to `to` (null:
    // anything), input -1 any input.
    void disconnect(Node* from, int output, Node* to, int input, Param* param);
    // Drops the node's connections and the node itself.
    void remove(Node* node);
    // The context's listener, whose parameters every panner reads.
    Node* listener() { return listener_; }

private:
    void applyMessages();
    void sendEvents();
    void sweep();
    void findCycles();
    void findAutomaticPulls();

    const float sampleRate_;
    const int channels_;
    std::mutex inMutex_;
    std::vector<Message> in_;
    std::vector<Message> applying_;
    std::function<void()> postWake_; // under inMutex_
    const void* postWakeOwner_ = nullptr;
    std::mutex outMutex_;
    std::vector<GraphEvent> out_;
    std::vector<GraphEvent> unsent_;
    std::function<void()> wake_;
    std::atomic<bool> wakePending_{false};
    std::unordered_map<int, std::unique_ptr<Node>> nodes_;
    Node* destination_ = nullptr;
    Node* listener_ = nullptr;
    // Nodes rendered each quantum though nothing downstream pulls them.
    std::vector<Node*> automatic_;
    bool shapeChanged_ = false;
    bool offline_ = false;
    std::atomic<int> unanswered_{0};
    std::uint64_t quantum_ = 0;
    std::atomic<std::int64_t> frames_{0};
};

// The node kinds' constructors (AudioNodes.cpp).
std::unique_ptr<Node> makeNode(Graph& graph, int id, NodeKind kind, int inputs, int outputs);

// The kinds' parameter order, as the script side names them.
enum : int {
    P_GAIN = 0,
    P_PLAYBACK_RATE = 0,
    P_DETUNE_SOURCE = 1,
    P_FREQUENCY = 0,
    P_DETUNE = 1,
    P_Q = 2,
    P_BIQUAD_GAIN = 3,
    P_OFFSET = 0,
    P_PAN = 0,
    P_DELAY_TIME = 0,
    // DynamicsCompressorNode
    P_THRESHOLD = 0,
    P_KNEE = 1,
    P_RATIO = 2,
    P_ATTACK = 3,
    P_RELEASE = 4,
    // PannerNode: position x, y, z then orientation x, y, z; the listener:
    // position, forward, up.
    P_POSITION_X = 0,
    P_ORIENTATION_X = 3,
    P_FORWARD_X = 3,
    P_UP_X = 6,
};

// The listener's id on every graph.
constexpr int kListenerId = -1;

// Biquad coefficients (b0, b1, b2, a1, a2, normalised by a0) for a filter
// type 0..7 (lowpass, highpass, bandpass, lowshelf, highshelf, peaking,
// notch, allpass) at a frequency in Hz, Q, gain in dB and detune in cents.
std::array<double, 5> biquadCoefficients(int type, double sampleRate, double frequency, double q, double gain,
                                         double detune);

// The analyser's shared window: the last samples the node saw, copied by
// the rendering side under a lock it only tries.
struct AnalyserTap {
    std::mutex mutex;
    std::vector<float> ring; // 32768 samples
    std::size_t write = 0;
};
std::shared_ptr<AnalyserTap> analyserTap(Node* node);
void setAnalyserTap(Node* node, std::shared_ptr<AnalyserTap> tap);

// A band-limited wave table for an oscillator, made from its Fourier terms.
struct PeriodicWaveData {
    std::vector<float> real, imag;
    bool normalize = true;
};

// A convolver's response cut into blocks and taken to the frequency domain
// (made on the page's thread, since a long response takes a while).
struct ConvolverKernel;
std::shared_ptr<const ConvolverKernel> makeConvolverKernel(const BufferData& response, bool normalize);
void setNodeKernel(Node* node, std::shared_ptr<const ConvolverKernel> kernel);

// Rendering side: what a source plays.
void setNodeWave(Node* node, std::shared_ptr<const PeriodicWaveData> data);

} // namespace nimbo::webaudio
