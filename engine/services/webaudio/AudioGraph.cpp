/*
 * Renders an audio graph one quantum of kQuantum frames at a time, pulling from the destination
 * back through the links. Other threads change the graph by posting messages, which render or idle
 * applies before anything else; events travel back through report, sendEvents and takeEvents.
 * Links are stored on the receiving side as raw node pointers, so a node must be unlinked before
 * it is freed. Any change of nodes or links sets shapeChanged_, and the next render then works out
 * cycles and automatic pulls again before it pulls. A per-node quantum stamp keeps a node with
 * several readers from rendering twice.
 */
#include "engine/services/webaudio/AudioGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nimbo::webaudio {

// Bus -------------------------------------------------------------------------

void Bus::setChannels(int n) {
    // Samples lie channel after channel, kQuantum floats each. The old content is lost even when
    // the count stays the same; zero clears without resizing.
    n = std::clamp(n, 1, kMaxChannels);
    channels = n;
    data.assign(static_cast<std::size_t>(n) * kQuantum, 0.0f);
    silent = true;
}

void Bus::zero() {
    std::fill(data.begin(), data.end(), 0.0f);
    silent = true;
}

namespace {

void addInto(float* to, const float* from, float gain) {
    for (int i = 0; i < kQuantum; i++)
        to[i] += from[i] * gain;
}

constexpr float kSqrtHalf = 0.70710678f;

} // namespace

void Bus::mixIn(const Bus& from, bool speakersRule) {
    // A silent source adds nothing, and returning before the flag is cleared lets this bus stay
    // silent when all its sources are. Later steps use that flag to skip work.
    if (from.silent)
        return;
    silent = false;
    const int a = from.channels, b = channels;
    if (a == b) {
        for (int c = 0; c < b; c++)
            addInto(channel(c), from.channel(c), 1);
        return;
    }
    if (speakersRule) {
        // Mono, stereo, quad and 5.1 mix into each other by the listening
        // positions; other counts are mixed as discrete channels.
        if (a == 1 && (b == 2 || b == 4)) {
            addInto(channel(0), from.channel(0), 1);
            addInto(channel(1), from.channel(0), 1);
            return;
        }
        // Six channels are ordered left, right, centre, low frequency, surround left, surround
        // right, so mono goes to the centre.
        if (a == 1 && b == 6) {
            addInto(channel(2), from.channel(0), 1);
            return;
        }
        if (a == 2 && b == 1) {
            addInto(channel(0), from.channel(0), 0.5f);
            addInto(channel(0), from.channel(1), 0.5f);
            return;
        }
        if (a == 2 && (b == 4 || b == 6)) {
            addInto(channel(0), from.channel(0), 1);
            addInto(channel(1), from.channel(1), 1);
            return;
        }
        if (a == 4 && b == 1) {
            for (int c = 0; c < 4; c++)
                addInto(channel(0), from.channel(c), 0.25f);
            return;
        }
        // Front and surround of one side are averaged: left is half of channel 0 plus half of
        // channel 2, right is the same with 1 and 3.
        if (a == 4 && b == 2) {
            addInto(channel(0), from.channel(0), 0.5f);
            addInto(channel(0), from.channel(2), 0.5f);
            addInto(channel(1), from.channel(1), 0.5f);
            addInto(channel(1), from.channel(3), 0.5f);
            return;
        }
        if (a == 4 && b == 6) {
            addInto(channel(0), from.channel(0), 1);
            addInto(channel(1), from.channel(1), 1);
            addInto(channel(4), from.channel(2), 1);
            addInto(channel(5), from.channel(3), 1);
            return;
        }
        // Channel 3, the low-frequency one, is dropped in each mix down from six. Gains are not
        // normalised: with 1.0 in every channel the mono result is 0.707 + 0.707 + 1 + 0.5 + 0.5,
        // about 3.41.
        if (a == 6 && b == 1) {
            addInto(channel(0), from.channel(0), kSqrtHalf);
            addInto(channel(0), from.channel(1), kSqrtHalf);
            addInto(channel(0), from.channel(2), 1);
            addInto(channel(0), from.channel(4), 0.5f);
            addInto(channel(0), from.channel(5), 0.5f);
            return;
        }
        if (a == 6 && b == 2) {
            addInto(channel(0), from.channel(0), 1);
            addInto(channel(0), from.channel(2), kSqrtHalf);
            addInto(channel(0), from.channel(4), kSqrtHalf);
            addInto(channel(1), from.channel(1), 1);
            addInto(channel(1), from.channel(2), kSqrtHalf);
            addInto(channel(1), from.channel(5), kSqrtHalf);
            return;
        }
        if (a == 6 && b == 4) {
            addInto(channel(0), from.channel(0), 1);
            addInto(channel(0), from.channel(2), kSqrtHalf);
            addInto(channel(1), from.channel(1), 1);
            addInto(channel(1), from.channel(2), kSqrtHalf);
            addInto(channel(2), from.channel(4), 1);
            addInto(channel(3), from.channel(5), 1);
            return;
        }
    }
    // Discrete mixing pairs channels by number: three into two drops the third, and two into three
    // adds nothing to the third.
    for (int c = 0; c < std::min(a, b); c++)
        addInto(channel(c), from.channel(c), 1);
}

// Param -----------------------------------------------------------------------

void Param::insertEvent(const ParamEvent& event) {
    // Events at one time keep the order they came in: of several ramps
    // ending there, the last one added gives the value from that time on.
    auto at =
        std::find_if(events.begin(), events.end(), [&](const ParamEvent& e) { return e.time > event.time; });
    // The list stays sorted by time, which valueAt and cancel rely on. With events at 1, 2 and 2,
    // a new one at 1.5 goes in second and a new one at 2 goes in last.
    events.insert(at, event);
}

void Param::cancel(double time, bool hold, double sampleRate) {
    if (!hold) {
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const ParamEvent& e) {
                                        // A value curve under way at `time` goes too.
                                        return e.time >= time || (e.type == ParamEvent::SET_CURVE &&
                                                                  e.time + e.duration > time);
                                    }),
                     events.end());
        return;
    }
    // Holds the value the automation has at `time`, the events from then on
    // left out but a ramp under way, which is cut short there. A curve or a
    // setTarget under way keeps its values up to `time` as they were.
    auto firstAfter =
        std::find_if(events.begin(), events.end(), [&](const ParamEvent& e) { return e.time >= time; });
    // A ramp event carries its end time and runs from the event before it, so the first event at
    // or after `time` is the one that can be under way.
    const bool ramp = firstAfter != events.end() && (firstAfter->type == ParamEvent::LINEAR_RAMP ||
                                                     firstAfter->type == ParamEvent::EXPONENTIAL_RAMP);
    // The ramp has to stay in the list until valueAt has run, or the held value would lack the
    // part already ramped. For a ramp from 0 at 0 s to 1 at 2 s, cancelled at 1 s, held is 0.5;
    // the ramp then becomes one to 0.5 at 1 s, with the same slope.
    events.erase(ramp ? firstAfter + 1 : firstAfter, events.end());
    const float held = valueAt(time);
    if (ramp) {
        events.back().time = time;
        events.back().value = held;
        return;
    }
    // All events left are earlier than `time`, so appending keeps the order.
    ParamEvent value;
    value.type = ParamEvent::SET_VALUE;
    value.time = time;
    value.value = held;
    events.push_back(value);
    (void)sampleRate;
}

namespace {

// Reads the curve at t, which must not lie before e.time, with straight lines between its points.
// For points 0, 1, 0 over 2 s and t half a second in, k is 2 * 0.5 / 2 = 0.5, which gives 0.5.
// From the end on, the last point holds.
float curveValue(const ParamEvent& e, double t) {
    const auto& c = *e.curve;
    const std::size_t n = c.size();
    if (n == 0)
        return 0;
    if (t >= e.time + e.duration || e.duration <= 0)
        return c.back();
    const double k = (n - 1) * (t - e.time) / e.duration;
    const auto k0 = static_cast<std::size_t>(std::floor(k));
    // A curve of one point, or a k rounded up to the last index, has no next point to blend with.
    if (k0 + 1 >= n)
        return c.back();
    const double f = k - k0;
    return static_cast<float>(c[k0] + (c[k0 + 1] - c[k0]) * f);
}

} // namespace

// Gives the automation's value alone. Connected nodes and the clamp to the parameter's range come
// later, in computeParams.
float Param::valueAt(double t) const {
    // The value at the end of each event that has begun by `t`, carried
    // forward; the first event after `t` decides whether a ramp is under way.
    double prevTime = 0;
    float prevValue = intrinsic;
    bool any = false;
    const ParamEvent* last = nullptr;
    float lastStart = intrinsic; // the value a SET_TARGET starts from
    std::size_t i = 0;
    for (; i < events.size(); i++) {
        const ParamEvent& e = events[i];
        if (e.time > t)
            break;
        // What the parameter has reached when e begins. After a setTarget or a curve that is not
        // the value stored so far, but the point which the decay or curve has got to by e.time.
        float start = prevValue;
        if (last && last->type == ParamEvent::SET_TARGET) {
            start =
                last->value + (lastStart - last->value) *
                                  static_cast<float>(std::exp(-(e.time - last->time) / last->timeConstant));
        } else if (last && last->type == ParamEvent::SET_CURVE) {
            start = curveValue(*last, e.time);
        }
        // A setTarget begins without a jump, so its value at its own start is the one reached
        // before it; lastStart keeps that for the exponential.
        if (e.type == ParamEvent::SET_TARGET) {
            lastStart = start;
            prevValue = start;
        } else if (e.type == ParamEvent::SET_CURVE) {
            prevValue = e.curve && !e.curve->empty() ? e.curve->front() : start;
        } else {
            prevValue = e.value;
        }
        prevTime = e.time;
        last = &e;
        any = true;
    }
    // The value just before a ramp that is under way.
    auto valueBefore = [&](double at) -> float {
        if (last && last->type == ParamEvent::SET_TARGET)
            return last->value + (lastStart - last->value) *
                                     static_cast<float>(std::exp(-(at - last->time) / last->timeConstant));
        if (last && last->type == ParamEvent::SET_CURVE)
            return curveValue(*last, at);
        return prevValue;
    };
    if (i < events.size()) {
        const ParamEvent& next = events[i];
        if (next.type == ParamEvent::LINEAR_RAMP || next.type == ParamEvent::EXPONENTIAL_RAMP) {
            // A ramp with no event before it starts from the intrinsic value at its callTime.
            double t0 = any ? prevTime : next.callTime;
            float v0 = any ? valueBefore(prevTime) : intrinsic;
            // After a setTarget the ramp starts from the value at which the setTarget began, at
            // the time it began, so the decay itself does not show once a ramp follows.
            if (last && last->type == ParamEvent::SET_TARGET)
                v0 = lastStart, t0 = prevTime;
            if (t < t0)
                return v0;
            const double span = next.time - t0;
            // A value set to 0 at 1 s with a linear ramp to 10 at 3 s gives f = 0.75 and so 7.5 at
            // 2.5 s. A span of zero goes straight to the target instead of dividing by zero.
            const double f = span > 0 ? (t - t0) / span : 1.0;
            // In single precision, as Chromium computes it: a k-rate
            // parameter ramped by its own events then gives what the same
            // ramp gives through a connection added to its value.
            if (next.type == ParamEvent::LINEAR_RAMP)
                return v0 + (next.value - v0) * static_cast<float>(f);
            // An exponential ramp cannot leave 0 or cross it, so the start value holds until the
            // ramp's end time. Otherwise equal times give equal ratios: from 1 to 4, halfway is 1
            // * 4^0.5 = 2.
            if (v0 == 0 || (v0 > 0) != (next.value > 0))
                return v0;
            return static_cast<float>(v0 * std::pow(static_cast<double>(next.value) / v0, f));
        }
    }
    if (!last)
        return intrinsic;
    switch (last->type) {
    case ParamEvent::SET_TARGET:
        // Without a positive time constant the target is reached at once, and the division below
        // is avoided.
        if (last->timeConstant <= 0)
            return last->value;
        return last->value + (lastStart - last->value) *
                                 static_cast<float>(std::exp(-(t - last->time) / last->timeConstant));
    case ParamEvent::SET_CURVE:
        return curveValue(*last, t);
    default:
        return last->value;
    }
}

// Node ------------------------------------------------------------------------

Node::Node(Graph& graph, int nodeId, NodeKind nodeKind, int inputCount, int outputCount)
    : id(nodeId), kind(nodeKind), graph_(graph) {
    inputs.resize(static_cast<std::size_t>(inputCount));
    in_.resize(static_cast<std::size_t>(inputCount));
    outputs.resize(static_cast<std::size_t>(outputCount));
    // Outputs have a full quantum of silence from the start, so a node met in a cycle before it
    // has ever rendered can still be read.
    for (auto& bus : outputs)
        bus.setChannels(1);
}

// Params are held by pointer, so the returned reference stays valid as more are added. The order
// of adding is also the index used in paramTaps.
Param& Node::addParam(float def, float min, float max, bool aRate) {
    auto p = std::make_unique<Param>();
    p->defaultValue = def;
    p->intrinsic = def;
    p->minValue = min;
    p->maxValue = max;
    p->aRate = aRate;
    p->lastValue = def;
    params.push_back(std::move(p));
    return *params.back();
}

// Uses the channel counts the sources have now, so they must have rendered first. With sources of
// 1 and 6 channels and a channelCount of 2, MAX gives 6, while CLAMPED_MAX and the explicit mode
// give 2. An input with no links counts as one channel.
int Node::computedChannels(int input) const {
    int most = 1;
    for (const auto& [from, output] : inputs[static_cast<std::size_t>(input)])
        most = std::max(most, from->outputs[static_cast<std::size_t>(output)].channels);
    switch (mode) {
    case ChannelCountMode::MAX:
        return most;
    case ChannelCountMode::CLAMPED_MAX:
        return std::min(most, channelCount);
    default:
        return channelCount;
    }
}

void Node::gatherInputs() {
    for (std::size_t i = 0; i < inputs.size(); i++) {
        // Pulled before the channel count is known: an upstream output sets
        // its count as it renders.
        for (const auto& [from, output] : inputs[i])
            from->pull(output);
        Bus& bus = in_[i];
        const int channels = computedChannels(static_cast<int>(i));
        // The size test also catches a bus whose data was never laid out for its count. When
        // nothing changed, clearing avoids a new assignment of the buffer.
        if (bus.channels != channels || bus.data.size() != static_cast<std::size_t>(channels) * kQuantum)
            bus.setChannels(channels);
        else
            bus.zero();
        for (const auto& [from, output] : inputs[i])
            bus.mixIn(from->outputs[static_cast<std::size_t>(output)], speakers);
    }
}

// Fills each parameter's values for the quantum in a fixed order: automation, then connected
// nodes, then replacing NaN and clamping. process runs after this and finds finished values, with
// `constant` telling it that one value holds throughout.
void Node::computeParams() {
    const double start = graph_.quantumTime();
    const double rate = graph_.sampleRate();
    for (auto& p : params) {
        Param& param = *p;
        // Sources must have rendered before their outputs are mixed further down.
        for (const auto& [from, output] : param.inputs)
            from->pull(output);
        const bool automated = !param.events.empty();
        bool constant = true;
        if (!automated) {
            param.values.fill(param.intrinsic);
        } else if (!param.aRate) {
            // A k-rate parameter takes its value at the quantum's first frame for all frames.
            param.values.fill(param.valueAt(start));
        } else {
            // Constant when nothing changes within this quantum.
            const double end = start + kQuantum / rate;
            bool changes = false;
            // Errs towards true, which costs a valueAt per frame but gives the same values; a
            // wrong false would freeze a moving parameter. Any ramp ending later counts, and so
            // does an event that falls in this quantum or less than a frame before it. Of the
            // older events only the latest matters, and only if it is a setTarget or an unfinished
            // curve. A single setValue at 1 s thus leaves a quantum at 2 s constant.
            for (std::size_t i = 0; i < param.events.size() && !changes; i++) {
                const ParamEvent& e = param.events[i];
                if (e.time >= end)
                    changes = e.type == ParamEvent::LINEAR_RAMP || e.type == ParamEvent::EXPONENTIAL_RAMP;
                else if (e.time > start - 1.0 / rate)
                    changes = true;
                else if (i + 1 == param.events.size() || param.events[i + 1].time > start - 1.0 / rate)
                    changes = e.type == ParamEvent::SET_TARGET ||
                              (e.type == ParamEvent::SET_CURVE && e.time + e.duration > start);
            }
            if (!changes) {
                param.values.fill(param.valueAt(start));
            } else {
                constant = false;
                // Each frame's time in one division, so that an event set
                // for a frame's time (0.27 s, frame 11907 at 44.1 kHz) is
                // met there, as in Chromium, and not a hair after it.
                const auto first = static_cast<double>(graph_.quantumFrame());
                for (int f = 0; f < kQuantum; f++)
                    param.values[static_cast<std::size_t>(f)] = param.valueAt((first + f) / rate);
            }
        }
        // Publishes the automation's value at the last frame, before connected nodes are added.
        // The value is stored before the frame number, whose release order lets a reader that
        // acquires the frame see that value or a newer one.
        if (automated && paramTaps) {
            const auto index = static_cast<std::size_t>(&p - params.data());
            if (index < ParamTaps::kMax) {
                paramTaps->value[index].store(
                    std::clamp(param.values[kQuantum - 1], param.minValue, param.maxValue),
                    std::memory_order_relaxed);
                paramTaps->frame[index].store(graph_.quantumFrame() + kQuantum, std::memory_order_release);
            }
        }
        // Connected nodes add to the value (mixed to one channel).
        if (!param.inputs.empty()) {
            Bus mono;
            mono.setChannels(1);
            for (const auto& [from, output] : param.inputs)
                mono.mixIn(from->outputs[static_cast<std::size_t>(output)], true);
            // A silent mix adds nothing, so the parameter can stay constant with nodes connected
            // to it.
            if (!mono.silent) {
                if (param.aRate) {
                    constant = false;
                    for (int f = 0; f < kQuantum; f++)
                        param.values[static_cast<std::size_t>(f)] += mono.channel(0)[f];
                } else {
                    // A k-rate parameter samples its input once, at the first frame.
                    const float add = mono.channel(0)[0];
                    for (float& v : param.values)
                        v += add;
                }
            }
        }
        // NaN needs its own test because clamp lets it through: every comparison with it is false.
        auto settle = [&param](float v) {
            return std::clamp(std::isnan(v) ? param.defaultValue : v, param.minValue, param.maxValue);
        };
        if (constant) {
            // One value throughout: filled again only when settling changes it.
            const float v = settle(param.values[0]);
            // Written as a negated equality so that the test is explicit about NaN too: NaN never
            // equals v, so the default gets filled in.
            if (!(v == param.values[0]))
                param.values.fill(v);
        } else {
            for (float& v : param.values)
                v = settle(v);
        }
        param.constant = constant;
        param.lastValue.store(param.values[0], std::memory_order_relaxed);
    }
}

Bus& Node::pull(int output) {
    render();
    return outputs[static_cast<std::size_t>(output)];
}

bool Node::renderedThisQuantum() const {
    return renderedQuantum_ == graph_.quantum();
}

void Node::render() {
    // A cycle without a delay in it is silent: a node met again while it
    // renders answers what its outputs hold.
    if (renderedQuantum_ == graph_.quantum() || rendering_)
        return;
    // Stamped before any work, so both a second reader and a cycle that leads back here return at
    // the top.
    renderedQuantum_ = graph_.quantum();
    // A muted node does not pull its sources, so they render only if something else asks for them.
    if (muted) {
        for (auto& out : outputs)
            out.zero();
        return;
    }
    rendering_ = true;
    // A split delay must not pull its inputs here, since that would lead round the cycle back to
    // itself. Graph::render calls its finishSplit once the other nodes are done.
    if (!splitCycle)
        gatherInputs();
    computeParams();
    process();
    rendering_ = false;
}

// Graph -----------------------------------------------------------------------

Graph::Graph(float sampleRate, int channels) : sampleRate_(sampleRate), channels_(channels) {
    // The explicit mode makes the destination mix whatever reaches it to the graph's channel
    // count.
    destination_ = addNode(0, NodeKind::DESTINATION, 1, 1);
    destination_->channelCount = channels;
    destination_->mode = ChannelCountMode::EXPLICIT;
    listener_ = addNode(kListenerId, NodeKind::LISTENER, 0, 1);
}

Graph::~Graph() = default;

void Graph::post(Message message) {
    std::vector<Message> one;
    one.push_back(std::move(message));
    postAll(std::move(one));
}

// All messages go in under one lock, so a single applyMessages takes the whole batch, in order.
// The wake function is copied under the lock and called after it is released, so it may itself
// post without a deadlock.
void Graph::postAll(std::vector<Message> messages) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(inMutex_);
        for (auto& m : messages)
            in_.push_back(std::move(m));
        wake = postWake_;
    }
    if (wake)
        wake();
}

void Graph::setPostWake(const void* owner, std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(inMutex_);
    postWake_ = std::move(wake);
    postWakeOwner_ = owner;
}

void Graph::clearPostWake(const void* owner) {
    std::lock_guard<std::mutex> lock(inMutex_);
    // Only the owner that set the current function may clear it; a former owner cleaning up late
    // leaves its successor's in place.
    if (postWakeOwner_ != owner)
        return;
    postWake_ = nullptr;
    postWakeOwner_ = nullptr;
}

// Serves the queues without rendering: the quantum and frame counts do not move.
void Graph::idle() {
    applyMessages();
    sendEvents();
}

void Graph::applyMessages() {
    {
        std::unique_lock<std::mutex> lock(inMutex_, std::defer_lock);
        // Live rendering must not wait for a posting thread, so when the lock is taken the
        // messages stay queued for the next call. Offline rendering waits, so that what was posted
        // before a block takes effect in it.
        if (offline_)
            lock.lock();
        else if (!lock.try_lock())
            return;
        // The lock covers just the swap. Messages run unlocked, and one that posts again puts its
        // message into in_ for the next round. The two vectors trade storage, which saves
        // allocations.
        applying_.swap(in_);
    }
    for (auto& message : applying_)
        message(*this);
    applying_.clear();
}

Node* Graph::node(int id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

Node* Graph::addNode(int id, NodeKind kind, int inputs, int outputs) {
    auto made = makeNode(*this, id, kind, inputs, outputs);
    Node* n = made.get();
    // The id must be free: assigning over a node destroys it without removing the links that point
    // to it.
    nodes_[id] = std::move(made);
    shapeChanged_ = true;
    return n;
}

void Graph::connect(Node* from, int output, Node* to, int input) {
    auto& list = to->inputs[static_cast<std::size_t>(input)];
    // The same link made twice counts once, so a source is never mixed in double.
    if (std::find(list.begin(), list.end(), std::make_pair(from, output)) == list.end())
        list.emplace_back(from, output);
    shapeChanged_ = true;
}

void Graph::connectParam(Node* from, int output, Param* param) {
    auto& list = param->inputs;
    if (std::find(list.begin(), list.end(), std::make_pair(from, output)) == list.end())
        list.emplace_back(from, output);
    shapeChanged_ = true;
}

// Negative or null arguments widen the match: output or input below 0 means any, and a null `to`
// means every node. With a param only that parameter's links go and audio inputs are left alone;
// with neither `to` nor param, both kinds go. remove uses this widest form.
void Graph::disconnect(Node* from, int output, Node* to, int input, Param* param) {
    auto matches = [&](const std::pair<Node*, int>& c) {
        return c.first == from && (output < 0 || c.second == output);
    };
    shapeChanged_ = true;
    for (auto& [id, n] : nodes_) {
        if (to && n.get() != to)
            continue;
        if (!param) {
            for (std::size_t i = 0; i < n->inputs.size(); i++) {
                if (input >= 0 && static_cast<int>(i) != input)
                    continue;
                auto& list = n->inputs[i];
                list.erase(std::remove_if(list.begin(), list.end(), matches), list.end());
            }
        }
        for (auto& p : n->params) {
            if (param && p.get() != param)
                continue;
            if (!param && to)
                continue; // a node named without a param: its inputs only
            auto& list = p->inputs;
            list.erase(std::remove_if(list.begin(), list.end(), matches), list.end());
        }
    }
}

void Graph::remove(Node* gone) {
    // Links from this node must go before it is freed, as others hold its raw pointer. automatic_
    // may hold it too, but shapeChanged_ has that list rebuilt before the next render walks it.
    disconnect(gone, -1, nullptr, -1, nullptr);
    nodes_.erase(gone->id);
    shapeChanged_ = true;
}

// Cycles: the strongly connected parts of the graph (Tarjan's method),
// first whole, then with every delay's input cut. A part that is still a
// cycle with its delays cut has no delay to carry it and is muted; a delay
// inside a cycle of the whole graph renders split.
void Graph::findCycles() {
    // For A feeding B, B a delay and the delay A, all three lie on a cycle of the whole graph but
    // none does once the delay's input is cut, so the delay is split. With A and B feeding each
    // other directly, both are still cyclic after the cut and are muted.
    shapeChanged_ = false;
    std::vector<Node*> all;
    std::unordered_map<Node*, int> index;
    for (auto& [id, n] : nodes_) {
        index[n.get()] = static_cast<int>(all.size());
        all.push_back(n.get());
        n->muted = false;
        n->splitCycle = false;
    }
    const int count = static_cast<int>(all.size());
    // Edges run from a node to those it feeds: here, from a node to its
    // sources, which gives the same parts.
    auto sourcesOf = [&](Node* n, bool cutDelays, std::vector<int>& out) {
        out.clear();
        // Only the delay's audio inputs are cut. Links to its parameters stay, because those
        // values are needed before it can render, so a cycle closed that way is muted.
        if (!(cutDelays && n->kind == NodeKind::DELAY))
            for (const auto& list : n->inputs)
                for (const auto& link : list)
                    out.push_back(index[link.first]);
        for (const auto& p : n->params)
            for (const auto& link : p->inputs)
                out.push_back(index[link.first]);
    };
    auto parts = [&](bool cutDelays) {
        // Returns, per node, whether it lies on a cycle.
        std::vector<int> order(static_cast<std::size_t>(count), -1), low(static_cast<std::size_t>(count), 0);
        std::vector<bool> onStack(static_cast<std::size_t>(count), false),
            cyclic(static_cast<std::size_t>(count), false);
        std::vector<int> stack;
        int next = 0;
        struct Frame {
            int node;
            std::vector<int> edges;
            std::size_t at;
        };
        for (int root = 0; root < count; root++) {
            if (order[static_cast<std::size_t>(root)] >= 0)
                continue;
            // The walk keeps its own stack of frames instead of recursing, so a long chain of
            // nodes cannot exhaust the thread's stack.
            std::vector<Frame> walk;
            auto enter = [&](int v) {
                order[static_cast<std::size_t>(v)] = low[static_cast<std::size_t>(v)] = next++;
                stack.push_back(v);
                onStack[static_cast<std::size_t>(v)] = true;
                Frame f{v, {}, 0};
                sourcesOf(all[static_cast<std::size_t>(v)], cutDelays, f.edges);
                walk.push_back(std::move(f));
            };
            enter(root);
            while (!walk.empty()) {
                Frame& f = walk.back();
                const auto v = static_cast<std::size_t>(f.node);
                if (f.at < f.edges.size()) {
                    const int w = f.edges[f.at++];
                    // A node feeding itself is a part of size one, which the size test further
                    // down would not count as a cycle.
                    if (w == f.node)
                        cyclic[v] = true;
                    // enter pushes onto walk and can move its storage, so f must not be used after
                    // it; the loop goes round and fetches the top again.
                    if (order[static_cast<std::size_t>(w)] < 0)
                        enter(w);
                    else if (onStack[static_cast<std::size_t>(w)])
                        low[v] = std::min(low[v], order[static_cast<std::size_t>(w)]);
                    continue;
                }
                // No source of v leads back past v, so v and everything above it on the stack form
                // one complete part.
                if (low[v] == order[v]) {
                    std::vector<int> part;
                    int w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack[static_cast<std::size_t>(w)] = false;
                        part.push_back(w);
                    } while (w != f.node);
                    if (part.size() > 1)
                        for (int m : part)
                            cyclic[static_cast<std::size_t>(m)] = true;
                }
                // Copied out first, since pop_back ends the life of the frame f refers to.
                const int done = f.node;
                walk.pop_back();
                if (!walk.empty()) {
                    const auto parent = static_cast<std::size_t>(walk.back().node);
                    low[parent] = std::min(low[parent], low[static_cast<std::size_t>(done)]);
                }
            }
        }
        return cyclic;
    };
    const std::vector<bool> whole = parts(false);
    bool any = false;
    for (bool c : whole)
        any = any || c;
    // Without any cycle the second search is skipped, and the flags cleared above stand.
    if (!any)
        return;
    const std::vector<bool> cut = parts(true);
    for (int i = 0; i < count; i++) {
        Node* n = all[static_cast<std::size_t>(i)];
        if (cut[static_cast<std::size_t>(i)])
            n->muted = true;
        else if (whole[static_cast<std::size_t>(i)] && n->kind == NodeKind::DELAY)
            n->splitCycle = true;
    }
}

void Graph::report(const GraphEvent& event) {
    // unsent_ is filled without a lock, so this belongs on the thread that renders; sendEvents
    // moves it to the shared list.
    unsent_.push_back(event);
}

// Nodes the page no longer holds go once nothing makes them sound: a
// source after it ends, any other node once no input feeds it.
void Graph::sweep() {
    // Nodes are collected first because remove erases from the map being walked. A chain therefore
    // goes one link per sweep: when a source has ended and is removed, the gain node it fed still
    // counted as fed, and follows at the next sweep.
    std::vector<Node*> gone;
    for (auto& [id, n] : nodes_) {
        if (n->held || n->kind == NodeKind::DESTINATION || n->kind == NodeKind::LISTENER || n->active())
            continue;
        bool fed = false;
        for (const auto& list : n->inputs)
            fed = fed || !list.empty();
        for (const auto& p : n->params)
            fed = fed || !p->inputs.empty();
        if (!fed)
            gone.push_back(n.get());
    }
    for (Node* n : gone)
        remove(n);
}

// A node is rendered in a quantum when the destination pulls it through
// its inputs and parameters. Besides, as in browsers, nodes that observe
// or script what reaches them are pulled by the graph itself while their
// outputs feed nothing: an analyser with something at its input, a script
// processor and a worklet node (one with no outputs too). A source that
// nothing pulls still keeps its time, so that it ends when it should.
void Graph::findAutomaticPulls() {
    // Marks each node that is a source of some input or parameter. Nodes feeding something are
    // left to their readers, even when those are never pulled themselves.
    std::unordered_map<Node*, bool> feeds;
    for (auto& [id, n] : nodes_) {
        for (const auto& list : n->inputs)
            for (const auto& link : list)
                feeds[link.first] = true;
        for (const auto& p : n->params)
            for (const auto& link : p->inputs)
                feeds[link.first] = true;
    }
    automatic_.clear();
    for (auto& [id, n] : nodes_) {
        Node* node = n.get();
        if (feeds.count(node))
            continue;
        bool fed = false;
        for (const auto& list : node->inputs)
            fed = fed || !list.empty();
        if ((node->kind == NodeKind::ANALYSER && fed) || node->kind == NodeKind::SCRIPT_PROCESSOR ||
            node->kind == NodeKind::WORKLET)
            automatic_.push_back(node);
    }
}

// Writes one quantum to out, which must hold channels_ * kQuantum floats.
void Graph::render(float* out, bool interleaved) {
    applyMessages();
    if (shapeChanged_) {
        findCycles();
        findAutomaticPulls();
    }
    // The destination comes first, and the later passes call render freely because a node already
    // stamped for this quantum returns at once.
    Bus& mixed = destination_->pull(0);
    for (Node* n : automatic_)
        n->render();
    for (auto& [id, n] : nodes_) {
        const NodeKind k = n->kind;
        if ((k == NodeKind::BUFFER_SOURCE || k == NodeKind::OSCILLATOR || k == NodeKind::CONSTANT_SOURCE ||
             k == NodeKind::MEDIA_ELEMENT) &&
            n->active())
            n->render();
    }
    // Split delays take this quantum's input only now, when the nodes of their cycle have
    // rendered. One that nothing pulled is left out, as it gave no output for this quantum.
    for (auto& [id, n] : nodes_)
        if (n->splitCycle && !n->muted && n->renderedThisQuantum())
            n->finishSplit();
    for (int c = 0; c < channels_; c++) {
        // With two channels, frame 3 of channel 1 goes to index 7 interleaved, or to kQuantum + 3
        // otherwise. Channels the mix lacks are written as zeros, so the caller's buffer need not
        // be cleared.
        const float* from = c < mixed.channels ? mixed.channel(c) : nullptr;
        for (int f = 0; f < kQuantum; f++) {
            float v = from ? from[f] : 0.0f;
            if (interleaved)
                out[f * channels_ + c] = v;
            else
                out[c * kQuantum + f] = v;
        }
    }
    // Advanced only after everything has rendered, since the quantum number is what marks nodes as
    // done. Sweeping comes later still, when no node's output is being read.
    quantum_++;
    frames_.store(static_cast<std::int64_t>(quantum_) * kQuantum, std::memory_order_release);
    if (quantum_ % 8 == 0)
        sweep();
    sendEvents();
}

void Graph::sendEvents() {
    if (!unsent_.empty()) {
        // Offline, a block the rendering waits on must reach the page.
        std::unique_lock<std::mutex> lock(outMutex_, std::defer_lock);
        if (offline_)
            lock.lock();
        else
            (void)lock.try_lock();
        if (lock.owns_lock()) {
            out_.insert(out_.end(), unsent_.begin(), unsent_.end());
            unsent_.clear();
            lock.unlock();
            // One wake covers all events until takeEvents clears the flag. The lock is released
            // first, so that the woken side can take it straight away.
            if (wake_ && !wakePending_.exchange(true))
                wake_();
        }
    }
}

std::vector<GraphEvent> Graph::takeEvents() {
    std::vector<GraphEvent> events;
    // Cleared before the events are taken: an event added after the swap then causes a new wake.
    // Cleared after it, such an event could sit unseen. The price is an occasional wake that finds
    // an empty list.
    wakePending_ = false;
    std::lock_guard<std::mutex> lock(outMutex_);
    events.swap(out_);
    return events;
}

} // namespace nimbo::webaudio
