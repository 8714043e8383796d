// The panner, which places a sound around the context's listener: the
// angle between them pans it by equal power, the distance and the sound's
// cone set its level.
#include "engine/services/webaudio/EffectNodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
        if (key == "distanceModel")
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
    // The azimuth in degrees (right positive) and the gain from distance
    // and cone, at frame f.
    void place(const Node& listener, int f, double& azimuth, double& gain) const {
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
