// The media element source: the sound of a page's audio element, decoded at
// the graph's rate, played as the element plays it. The element keeps its
// own clock (its player runs silently once the graph takes its sound) and
// tells the node each change: play and pause at a position, a seek, the
// volume (0 while muted), loop, and the speed with its pitch kept or not.
#include "engine/services/media/TimeStretch.h"
#include "engine/services/webaudio/EffectNodes.h"

#include <algorithm>
#include <cmath>

namespace nimbo::webaudio {

namespace {

class MediaElementNode : public Node {
public:
    MediaElementNode(Graph& g, int nodeId) : Node(g, nodeId, NodeKind::MEDIA_ELEMENT, 0, 1) {}

    bool active() const override { return playing; }
    void setBuffer(std::shared_ptr<const BufferData> data) override {
        sound = std::move(data);
        stretch.reset();
        if (sound && position > sound->frames)
            position = sound->frames;
    }
    void setNumber(const std::string& key, double value) override {
        const double rate = graph_.sampleRate();
        if (key == "play" || key == "pause" || key == "seek") {
            if (key != "seek")
                playing = key == "play";
            position = std::max<std::int64_t>(0, std::llround(value * rate));
            if (stretch)
                stretch->clear();
        } else if (key == "volume") {
            volume = static_cast<float>(value);
        } else if (key == "loop") {
            loop = value != 0;
        } else if (key == "rate") {
            speed = std::max(0.0, value);
            if (stretch && speed > 0)
                stretch->setRate(speed, keepPitch);
        } else if (key == "keepPitch") {
            keepPitch = value != 0;
            if (stretch && speed > 0)
                stretch->setRate(speed, keepPitch);
        }
    }

    void process() override {
        Bus& out = outputs[0];
        const int channels = sound && !sound->channels.empty() ? static_cast<int>(sound->channels.size()) : 1;
        if (out.channels != channels)
            out.setChannels(channels);
        out.zero();
        if (!playing || speed <= 0)
            return;
        if (!sound || sound->frames == 0) {
            // Still decoding: the element's time goes on all the same.
            position += std::llround(kQuantum * speed);
            return;
        }
        if (speed == 1.0)
            playStraight(out, channels);
        else
            playStretched(out, channels);
    }

private:
    void playStraight(Bus& out, int channels) {
        const BufferData& s = *sound;
        for (int f = 0; f < kQuantum; f++) {
            if (position >= s.frames) {
                if (!loop) {
                    playing = false;
                    break;
                }
                position = 0;
            }
            for (int c = 0; c < channels; c++)
                out.channel(c)[f] =
                    s.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(position)] * volume;
            position++;
        }
        out.silent = false;
    }

    // The stretcher takes the sound as it needs it and gives out a quantum
    // at a time; at the end (without loop) what it holds comes out, then
    // the sound is over.
    void playStretched(Bus& out, int channels) {
        const BufferData& s = *sound;
        if (!stretch) {
            stretch = std::make_unique<TimeStretch>(channels, static_cast<int>(graph_.sampleRate()));
            stretch->setRate(speed, keepPitch);
            given.assign(static_cast<std::size_t>(kQuantum) * channels, 0.0f);
        }
        const int got = stretch->pull(given.data(), kQuantum, [&](float* into, int room) {
            if (position >= s.frames && loop)
                position = 0;
            const int take = static_cast<int>(std::clamp<std::int64_t>(s.frames - position, 0, room));
            for (int f = 0; f < take; f++)
                for (int c = 0; c < channels; c++)
                    into[f * channels + c] =
                        s.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(position + f)];
            position += take;
            return take;
        });
        for (int f = 0; f < got; f++)
            for (int c = 0; c < channels; c++)
                out.channel(c)[f] = given[static_cast<std::size_t>(f * channels + c)] * volume;
        out.silent = got == 0;
        if (got < kQuantum) {
            playing = false;
            stretch->clear();
        }
    }

    std::shared_ptr<const BufferData> sound;
    std::unique_ptr<TimeStretch> stretch;
    std::vector<float> given;
    std::int64_t position = 0; // frames of the sound fed so far
    bool playing = false;
    bool loop = false;
    bool keepPitch = true;
    float volume = 1;
    double speed = 1;
};

} // namespace

std::unique_ptr<Node> makeMediaNode(Graph& graph, int id) {
    auto node = std::make_unique<MediaElementNode>(graph, id);
    node->channelCount = 2;
    return node;
}

} // namespace nimbo::webaudio
