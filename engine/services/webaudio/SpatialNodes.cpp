// The panner, which places a sound around the context's listener: the
// angle between them pans it by equal power, or through the head-related
// responses of OpenAL Soft's own data set (HRTF); the distance and the
// sound's cone set its level.
#include "engine/services/webaudio/EffectNodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace nimbo::webaudio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kMaxFloat = std::numeric_limits<float>::max();

struct Vec {
    double x = 0, y = 0, z = 0;
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator*(double k) const { return {x * k, y * k, z * k}; }
    double dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec cross(const Vec& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const { return std::sqrt(dot(*this)); }
    bool zero() const { return x == 0 && y == 0 && z == 0; }
    Vec normalized() const {
        const double n = length();
        return n > 0 ? Vec{x / n, y / n, z / n} : Vec{};
    }
};

// A head-related impulse response set as OpenAL Soft ships it
// (/usr/share/openal/hrtf, the "MinPHR02" layout): minimum-phase responses
// of the left ear on a sphere of elevations, each with its delay in
// frames; the right ear's is the left's at the mirrored azimuth.
struct HrtfSet {
    int rate = 0;
    int points = 0;
    std::vector<int> azimuths;   // per elevation, from below to above
    std::vector<int> firstIndex; // per elevation
    std::vector<std::vector<float>> responses;
    std::vector<int> delays;

    // The response and delay for the left ear at azimuth (degrees,
    // clockwise from the front) and elevation (degrees, up positive).
    int index(double azimuth, double elevation) const {
        const int evCount = static_cast<int>(azimuths.size());
        const int ev =
            std::clamp(static_cast<int>(std::lround((elevation + 90) / 180 * (evCount - 1))), 0, evCount - 1);
        const int count = azimuths[static_cast<std::size_t>(ev)];
        double turns = azimuth / 360;
        turns -= std::floor(turns);
        const int az = static_cast<int>(std::lround(turns * count)) % count;
        return firstIndex[static_cast<std::size_t>(ev)] + az;
    }
};

std::unique_ptr<HrtfSet> loadHrtf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    auto need = [&](std::size_t n) { return at + n <= b.size(); };
    if (!need(16) || std::string(b.begin(), b.begin() + 8) != "MinPHR02")
        return nullptr;
    at = 8;
    auto set = std::make_unique<HrtfSet>();
    set->rate = static_cast<int>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    at += 4;
    const int sampleType = b[at++], channelType = b[at++];
    set->points = b[at++];
    const int fields = b[at++];
    // One field of mono 16- or 24-bit responses: the layout of the set
    // Debian ships.
    if (fields != 1 || channelType != 0 || sampleType > 1 || set->points == 0 || !need(3))
        return nullptr;
    at += 2; // the field's distance
    const int evCount = b[at++];
    if (evCount < 2 || !need(static_cast<std::size_t>(evCount)))
        return nullptr;
    int total = 0;
    for (int e = 0; e < evCount; e++) {
        const int count = b[at++];
        if (count < 1)
            return nullptr;
        set->firstIndex.push_back(total);
        set->azimuths.push_back(count);
        total += count;
    }
    const std::size_t bytes = sampleType == 0 ? 2 : 3;
    if (!need(static_cast<std::size_t>(total) * set->points * bytes + static_cast<std::size_t>(total)))
        return nullptr;
    for (int i = 0; i < total; i++) {
        std::vector<float> h(static_cast<std::size_t>(set->points));
        for (auto& v : h) {
            std::int32_t x = 0;
            if (bytes == 2) {
                x = static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
                v = static_cast<float>(x) / 32768.0f;
            } else {
                x = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) << 8) >>
                    8;
                v = static_cast<float>(x) / 8388608.0f;
            }
            at += bytes;
        }
        set->responses.push_back(std::move(h));
    }
    for (int i = 0; i < total; i++)
        set->delays.push_back(b[at++]);
    return set;
}

// The set for the context's rate (OpenAL Soft ships 44.1 and 48 kHz), or
// none: the panner then pans by equal power.
const HrtfSet* hrtfFor(double rate) {
    static const std::unique_ptr<HrtfSet> sets[2] = {loadHrtf("/usr/share/openal/hrtf/default-44100.mhr"),
                                                     loadHrtf("/usr/share/openal/hrtf/default-48000.mhr")};
    const HrtfSet* best = nullptr;
    for (const auto& s : sets)
        if (s && (!best || std::fabs(s->rate - rate) < std::fabs(best->rate - rate)))
            best = s.get();
    return best;
}

// Its parameters only: position, forward and up.
class ListenerNode : public Node {
public:
    ListenerNode(Graph& g, int nodeId, NodeKind k) : Node(g, nodeId, k, 0, 1) {
        for (float v : {0.f, 0.f, 0.f, 0.f, 0.f, -1.f, 0.f, 1.f, 0.f})
            addParam(v, -kMaxFloat, kMaxFloat, true);
    }
    void process() override { outputs[0].zero(); }
};

Vec vecAt(const Node& n, int first, int f) {
    const auto i = static_cast<std::size_t>(f);
    return {n.params[static_cast<std::size_t>(first)]->values[i],
            n.params[static_cast<std::size_t>(first + 1)]->values[i],
            n.params[static_cast<std::size_t>(first + 2)]->values[i]};
}

class PannerNode : public Node {
public:
    PannerNode(Graph& g, int nodeId, NodeKind k, int i, int o) : Node(g, nodeId, k, i, o) {
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f})
            addParam(v, -kMaxFloat, kMaxFloat, true);
        mode = ChannelCountMode::CLAMPED_MAX;
        outputs[0].setChannels(2);
    }
    void setText(const std::string& key, const std::string& value) override {
        if (key == "panningModel")
            hrtf = value == "HRTF" ? hrtfFor(graph_.sampleRate()) : nullptr;
        else if (key == "distanceModel")
            distanceModel = value == "linear" ? 0 : value == "exponential" ? 2 : 1;
    }
    void setNumber(const std::string& key, double value) override {
        if (key == "refDistance")
            refDistance = value;
        else if (key == "maxDistance")
            maxDistance = value;
        else if (key == "rolloffFactor")
            rolloff = value;
        else if (key == "coneInnerAngle")
            coneInner = value;
        else if (key == "coneOuterAngle")
            coneOuter = value;
        else if (key == "coneOuterGain")
            coneOuterGain = value;
    }
    void process() override {
        const Bus& in = in_[0];
        Bus& out = outputs[0];
        if (out.channels != 2)
            out.setChannels(2);
        out.silent = in.silent;
        if (in.silent) {
            out.zero();
            return;
        }
        Node& listener = *graph_.listener();
        listener.pull(0);
        bool moving = false;
        for (const auto& p : params)
            moving = moving || !p->constant;
        for (const auto& p : listener.params)
            moving = moving || !p->constant;
        double azimuth = 0, gain = 1;
        float* l = out.channel(0);
        float* r = out.channel(1);
        if (hrtf) {
            // Through the ears' responses, placed once a quantum.
            double elevation = 0;
            place(listener, 0, azimuth, gain, &elevation);
            processHrtf(in, l, r, azimuth, elevation, static_cast<float>(gain));
            return;
        }
        for (int f = 0; f < kQuantum; f++) {
            if (f == 0 || moving)
                place(listener, f, azimuth, gain);
            // Sounds behind are heard as if mirrored to the front.
            double a = std::clamp(azimuth, -180.0, 180.0);
            if (a < -90)
                a = -180 - a;
            else if (a > 90)
                a = 180 - a;
            // Panned first, then the distance and cone gain applied to the
            // panned samples, each step rounded as browsers round it.
            const auto g = static_cast<float>(gain);
            if (in.channels == 1) {
                const double x = (a + 90) / 180;
                const double s = in.channel(0)[f];
                l[f] = static_cast<float>(s * std::cos(x * kPi / 2)) * g;
                r[f] = static_cast<float>(s * std::sin(x * kPi / 2)) * g;
            } else {
                const double sl = in.channel(0)[f], sr = in.channel(1)[f];
                const double x = a <= 0 ? (a + 90) / 90 : a / 90;
                const double gl = std::cos(x * kPi / 2), gr = std::sin(x * kPi / 2);
                if (a <= 0) {
                    l[f] = static_cast<float>(sl + sr * gl) * g;
                    r[f] = static_cast<float>(sr * gr) * g;
                } else {
                    l[f] = static_cast<float>(sl * gl) * g;
                    r[f] = static_cast<float>(sr + sl * gr) * g;
                }
            }
        }
    }

private:
    // Each ear's response over the input (a stereo input: the left channel
    // to the left ear, the right to the right), with its delay; the last
    // frames of the input are kept for the next quantum's start.
    void processHrtf(const Bus& in, float* l, float* r, double azimuth, double elevation, float gain) {
        const HrtfSet& set = *hrtf;
        const int span = set.points + 256;
        if (history[0].empty())
            for (auto& h : history)
                h.assign(static_cast<std::size_t>(span + kQuantum), 0.0f);
        // Right is +90 degrees for the panner and the set alike; the right
        // ear hears the left ear's response at the mirrored azimuth.
        const int left = set.index(azimuth, elevation);
        const int right = set.index(-azimuth, elevation);
        const int ears[2] = {left, right};
        float* outs[2] = {l, r};
        for (int e = 0; e < 2; e++) {
            auto& h = history[static_cast<std::size_t>(e)];
            std::copy(h.end() - span, h.end(), h.begin());
            const float* source = in.channel(e < in.channels ? e : 0);
            std::copy(source, source + kQuantum, h.begin() + span);
            const auto& response = set.responses[static_cast<std::size_t>(ears[e])];
            const int delay = std::min(set.delays[static_cast<std::size_t>(ears[e])], 255);
            for (int f = 0; f < kQuantum; f++) {
                double sum = 0;
                const int at = span + f - delay;
                for (int k = 0; k < set.points; k++)
                    sum += static_cast<double>(response[static_cast<std::size_t>(k)]) *
                           h[static_cast<std::size_t>(at - k)];
                outs[e][f] = static_cast<float>(sum) * gain;
            }
        }
    }

    // The azimuth in degrees (right positive), the elevation (up positive)
    // and the gain from distance and cone, at frame f.
    void place(const Node& listener, int f, double& azimuth, double& gain,
               double* elevation = nullptr) const {
        const Vec source = vecAt(*this, P_POSITION_X, f);
        const Vec orientation = vecAt(*this, P_ORIENTATION_X, f);
        const Vec where = vecAt(listener, P_POSITION_X, f);
        const Vec forward = vecAt(listener, P_FORWARD_X, f);
        const Vec upward = vecAt(listener, P_UP_X, f);

        azimuth = 0;
        const Vec toSource = (source - where).normalized();
        if (!toSource.zero()) {
            const Vec right = forward.cross(upward).normalized();
            const Vec front = forward.normalized();
            const Vec up = right.cross(front);
            const Vec projected = (toSource - up * toSource.dot(up)).normalized();
            if (elevation)
                *elevation = std::asin(std::clamp(toSource.dot(up), -1.0, 1.0)) * 180 / kPi;
            double az = std::acos(std::clamp(projected.dot(right), -1.0, 1.0)) * 180 / kPi;
            if (projected.dot(front) < 0)
                az = 360 - az;
            azimuth = az <= 270 ? 90 - az : 450 - az;
        }

        const double distance = (source - where).length();
        double distanceGain = 1;
        switch (distanceModel) {
        case 0: { // linear
            const double d =
                std::clamp(distance, std::min(refDistance, maxDistance), std::max(refDistance, maxDistance));
            const double span = maxDistance - refDistance;
            distanceGain = span == 0 ? 1 : 1 - std::clamp(rolloff, 0.0, 1.0) * (d - refDistance) / span;
            break;
        }
        case 2: // exponential
            distanceGain =
                refDistance == 0 ? 0 : std::pow(std::max(distance, refDistance) / refDistance, -rolloff);
            break;
        default: { // inverse
            const double d = std::max(distance, refDistance);
            const double below = refDistance + rolloff * (d - refDistance);
            distanceGain = below == 0 ? 1 : refDistance / below;
            break;
        }
        }

        double coneGain = 1;
        if (!orientation.zero() && !(coneInner == 360 && coneOuter == 360)) {
            const Vec toListener = (where - source).normalized();
            const double angle = std::fabs(
                std::acos(std::clamp(toListener.dot(orientation.normalized()), -1.0, 1.0)) * 180 / kPi);
            const double inner = std::fabs(coneInner) / 2, outer = std::fabs(coneOuter) / 2;
            if (angle <= inner)
                coneGain = 1;
            else if (angle >= outer)
                coneGain = coneOuterGain;
            else {
                const double x = (angle - inner) / (outer - inner);
                coneGain = (1 - x) + coneOuterGain * x;
            }
        }
        gain = distanceGain * coneGain;
    }

    const HrtfSet* hrtf = nullptr;
    std::array<std::vector<float>, 2> history;
    int distanceModel = 1;
    double refDistance = 1, maxDistance = 10000, rolloff = 1;
    double coneInner = 360, coneOuter = 360, coneOuterGain = 0;
};

} // namespace

std::unique_ptr<Node> makeSpatialNode(Graph& graph, int id, NodeKind kind) {
    if (kind == NodeKind::LISTENER)
        return std::make_unique<ListenerNode>(graph, id, kind);
    return std::make_unique<PannerNode>(graph, id, NodeKind::PANNER, 1, 1);
}

} // namespace nimbo::webaudio
