// The script class WebAudioGraph of nimbo_native: one audio context's graph
// as the page's Web Audio objects drive it (engine/scripts/web/webaudio.js
// gives the page its interfaces on top of it). Each call becomes a message
// to the graph; what the graph reports comes back as calls of the callback
// object's methods "onEnded" (node id) and "onRendered" (the channels of an
// offline rendering). Main thread only; the graph runs on its renderer's
// thread.
#include "engine/services/webaudio/WebAudioClass.h"

#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/media/AudioDecoder.h"
#include "engine/services/media/AudioEngine.h"
#include "engine/services/media/MediaSystem.h"
#include "engine/services/webaudio/AudioGraph.h"
#include "engine/services/webaudio/AudioRenderer.h"
#include "engine/services/webaudio/AudioWorklet.h"
#include "engine/services/webaudio/MessageClone.h"
#include "engine/services/webaudio/WaveTables.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nimbo {

using namespace webaudio;

namespace {

// Passed to installClass when the class is installed; construct and createJSObject then hand it on
// whenever a native graph is wrapped in its script object, so installation has to come before
// either of them.
JSClassRef gClass = nullptr;

} // namespace

// Declared ahead of its definition because Link, in the unnamed namespace below, points back at
// it.
class WebAudioGraph;

namespace {

// The link a renderer's report follows back to its script object; emptied
// when the object goes, so that a late report finds nobody.
struct Link {
    // Written and read on the main thread alone: the constructor sets it, the destructor clears
    // it, and the tasks that test it are posted there. That is why a plain pointer does without a
    // lock.
    WebAudioGraph* owner = nullptr;
};

} // namespace

// A page call is unpacked on the main thread by one of the functions further down, which captures
// plain values, ids and shared pointers in a lambda and gives it to post. The lambda looks its
// nodes up by id when the graph runs it, since a node may be gone by then. Reports return through
// Link. What both sides read meanwhile (analyser rings, meters, parameter taps) lives in shared
// objects that this class and the nodes hold together.
class WebAudioGraph : public ScriptObject, public AudioEngineListener {
public:
    // A positive offlineFrames makes an offline context, anything else a realtime one. A realtime
    // context gets its renderer here; an offline one has none until prepareOffline makes it. A
    // given positive rate is used as it is, even where the device runs at another.
    WebAudioGraph(float sampleRate, int channels, std::int64_t offlineFrames)
        : offlineFrames_(offlineFrames), link_(std::make_shared<Link>()) {
        link_->owner = this;
        AudioEngine* engine = MediaSystem::currentEngine();
        if (offlineFrames <= 0 && sampleRate <= 0) {
            // A realtime context runs at the device's own rate.
            ALCint rate = 0;
            // Stays 0 when there is no engine or no device, and the 48000 below then stands in, so
            // the graph has a usable rate without any sound hardware.
            if (engine && engine->hasDevice())
                alcGetIntegerv(alcGetContextsDevice(engine->alContext()), ALC_FREQUENCY, 1, &rate);
            sampleRate = rate > 0 ? static_cast<float>(rate) : 48000.0f;
        }
        graph_ = std::make_shared<Graph>(sampleRate, channels);
        if (offlineFrames > 0)
            graph_->setOffline();
        // The lambdas hold the link weakly and never capture this. A wake that is still queued
        // when the script object goes finds either no link or an empty owner, and does nothing.
        std::weak_ptr<Link> weak = link_;
        // The wake can come from the rendering side, where script must not run, so it merely posts
        // a task. The events themselves stay in the graph until deliverEvents takes them on the
        // main thread.
        graph_->setEventWake([weak] {
            AsyncTaskPool::postToMainThread([weak] {
                if (auto link = weak.lock(); link && link->owner)
                    link->owner->deliverEvents();
            });
        });
        if (offlineFrames <= 0) {
            if (engine && engine->hasDevice()) {
                engine_ = engine;
                // Read at once because the listener reports later changes: a context made while
                // the game is already paused must not start sounding when the page sets it
                // running.
                enginePaused_ = engine->isPaused();
                engine->addListener(this);
            }
            // engine_ is set only when a device exists, so a null context here asks for the
            // renderer that keeps the clock going without output, the same one audioEngineGone
            // changes to.
            renderer_ = makeRealtimeRenderer(graph_, engine_ ? engine->alContext() : nullptr);
        }
    }
    // The order matters. The owner is cleared first so that queued tasks find nobody, then the
    // engine forgets this listener before it becomes a dangling pointer, then the renderer goes
    // while the graph it works on is still held by graph_.
    ~WebAudioGraph() override {
        link_->owner = nullptr;
        if (engine_)
            engine_->removeListener(this);
        renderer_.reset();
        callbacks_.reset();
    }
    // The game's pause holds the sound and the clock; its resume lets them
    // go on where the page left them.
    void audioEnginePaused(bool paused) override {
        // Remembered even when there is no renderer or the context is closed, since setRunning
        // combines it with the page's own wish. If the page suspends during the game's pause, the
        // resume leaves the context stopped, because running_ is false by then.
        enginePaused_ = paused;
        if (renderer_ && !closed_)
            renderer_->setRunning(running_ && !paused);
    }
    // The device goes: the clock runs on silently.
    void audioEngineGone() override {
        // Cleared so that the destructor does not call removeListener on an engine that no longer
        // exists.
        engine_ = nullptr;
        if (renderer_ && offlineFrames_ <= 0 && !closed_) {
            // The graph is kept and only its renderer is replaced, so nodes, automation and the
            // count of rendered frames carry over. The new renderer knows nothing of the old one's
            // state and has to be told on the next line whether it should run.
            renderer_ = makeRealtimeRenderer(graph_, nullptr);
            renderer_->setRunning(running_ && !enginePaused_);
        }
    }
    void createJSObject(JSContextRef ctx) override { makeJSObject(ctx, gClass, this); }

    Graph& graph() { return *graph_; }
    // For work that outlives the call, such as mediaFile's decoding, which keeps a weak pointer
    // made from this.
    std::shared_ptr<Graph> sharedGraph() const { return graph_; }
    // What the page changes in one task reaches the graph at once (at the
    // task's microtask checkpoint, or before the rendering is started,
    // resumed or stopped), so that no quantum renders half of it: a node
    // made and connected in one go is never rendered unconnected.
    void post(Graph::Message message) {
        // The message that finds the queue empty is the one that calls the page's "onHeld"; the
        // rest join it silently. Five calls in one task therefore give one "onHeld" and, at the
        // commit, one batch of five in their order. The page has to answer "onHeld" by arranging a
        // call of "commit", or the batch waits for the next function that commits on its own.
        held_.push_back(std::move(message));
        if (held_.size() > 1)
            return;
        // With no callback object nobody could be asked to commit later, so the message goes to
        // the graph straight away.
        if (!callbacks_) {
            commit();
            return;
        }
        // A reference of its own keeps the callback object alive through the call, even if the
        // script replaces the callbacks meanwhile. The deliver methods below do the same.
        ScriptRef<ScriptObject> target = callbacks_;
        CoreObject::callMethod(target.get(), RESULT_IGNORE, "onHeld", 0, nullptr).destroy();
    }
    // Hands the held messages over in one postAll, so the graph takes them as a batch. An empty
    // queue is left alone, which lets resume, suspend and the others call this without checking.
    void commit() {
        if (held_.empty())
            return;
        graph_->postAll(std::move(held_));
        // A vector that was moved from has no promised content. Clearing it makes it certainly
        // empty, which post relies on when it takes a size of 1 as the start of a new batch.
        held_.clear();
    }

    void setCallbacks(ScriptObject* callbacks) { callbacks_ = callbacks; }
    // Keeps the page's wish in running_ and lets the renderer run only if the game is not paused
    // as well. While paused, a resume by the page is just remembered, and audioEnginePaused(false)
    // acts on it.
    void setRunning(bool running) {
        running_ = running;
        if (renderer_ && !closed_)
            renderer_->setRunning(running && !enginePaused_);
    }
    // Final for a realtime context: closed_ stops setRunning and the engine's reports from
    // touching a renderer again. The graph itself stays, so currentTime still answers with the
    // frames rendered so far.
    void close() {
        closed_ = true;
        renderer_.reset();
    }
    // The clock is the count of rendered frames, not wall time: 24000 frames at 48000 Hz read as
    // 0.5 seconds, and it stands still while nothing is rendered.
    double currentTime() const {
        return graph_->framesRendered() / static_cast<double>(graph_->sampleRate());
    }
    // Zero for an offline context and for a closed one, which has no renderer left to ask.
    double baseLatency() const { return renderer_ && offlineFrames_ <= 0 ? renderer_->baseLatency() : 0; }

    // Has an effect once, and only on an offline context; started_ turns later calls into nothing.
    // prepareOffline may already have made the renderer for a worklet node, in which case the same
    // one is set running.
    void startRendering() {
        if (started_ || offlineFrames_ <= 0)
            return;
        started_ = true;
        prepareOffline();
        renderer_->setRunning(true);
    }
    // Offline: the rendering thread, made before the rendering starts once a
    // worklet node needs it (its processor is made and answers its port
    // from then on, as in browsers), else when it starts.
    void prepareOffline() {
        // Makes the call repeatable: workletNode calls this for each node and startRendering calls
        // it again, yet one renderer is made. Realtime contexts drop out here too, as theirs comes
        // from the constructor.
        if (renderer_ || offlineFrames_ <= 0)
            return;
        std::weak_ptr<Link> weak = link_;
        renderer_ = makeOfflineRenderer(
            graph_, offlineFrames_,
            [weak](std::vector<std::vector<float>> result) {
                // The channels are moved into a shared holder so that the lambda posted to the
                // main thread can be copied without copying a whole rendering's samples.
                auto shared = std::make_shared<std::vector<std::vector<float>>>(std::move(result));
                AsyncTaskPool::postToMainThread([weak, shared] {
                    if (auto link = weak.lock(); link && link->owner)
                        link->owner->deliverRendering(*shared);
                });
            },
            [weak](std::int64_t frame) {
                AsyncTaskPool::postToMainThread([weak, frame] {
                    if (auto link = weak.lock(); link && link->owner)
                        link->owner->deliverSuspended(frame);
                });
            });
        // Stops the page asked for before there was a renderer. They have to be handed over before
        // setRunning(true), or the rendering could pass an early frame before hearing of it.
        for (std::int64_t frame : suspends_)
            renderer_->suspendAt(frame);
    }
    // Offline: where the rendering stops for the page, and its going on.
    void suspendAt(std::int64_t frame) {
        if (renderer_)
            renderer_->suspendAt(frame);
        else
            suspends_.push_back(frame);
    }
    // Does nothing for a realtime context, so resume can call it without asking which kind it has.
    void proceed() {
        if (renderer_ && offlineFrames_ > 0)
            renderer_->proceed();
    }
    void deliverSuspended(std::int64_t frame) {
        // Reports from before the stop are delivered first, so that the page has them when
        // "onSuspended" runs and can act on them before it lets the rendering go on.
        deliverEvents();
        if (!callbacks_)
            return;
        ScriptRef<ScriptObject> target = callbacks_;
        NativeValue args[1] = {NativeValue::fromNumber(static_cast<double>(frame))};
        CoreObject::callMethod(target.get(), RESULT_IGNORE, "onSuspended", 1, args).destroy();
    }

    // The main thread's share of what the renderer reported.
    void deliverEvents() {
        for (const GraphEvent& e : graph_->takeEvents()) {
            if (e.type == GraphEvent::PROCESS) {
                deliverBlock(e);
                continue;
            }
            if ((e.type == GraphEvent::MESSAGE || e.type == GraphEvent::PROCESSOR_ERROR) && callbacks_) {
                ScriptRef<ScriptObject> target = callbacks_;
                // The text is passed on as the processor side wrote it. For a message it is the
                // copied form, which the page turns back into a value with "readMessage".
                NativeValue args[2] = {NativeValue::fromNumber(e.node), NativeValue::fromString(e.text)};
                CoreObject::callMethod(target.get(), RESULT_IGNORE,
                                       e.type == GraphEvent::MESSAGE ? "onMessage" : "onProcessorError", 2,
                                       args)
                    .destroy();
                continue;
            }
            if (e.type != GraphEvent::ENDED || !callbacks_)
                continue;
            ScriptRef<ScriptObject> target = callbacks_;
            // The time at which the node ended goes along with its id, so the page does not have
            // to take the clock's reading at delivery, which is later.
            NativeValue args[2] = {NativeValue::fromNumber(e.node), NativeValue::fromNumber(e.time)};
            CoreObject::callMethod(target.get(), RESULT_IGNORE, "onEnded", 2, args).destroy();
        }
    }
    // A script processor's block: the page's "onProcess" (node, input
    // channels, playback time) answers with the output channels, which go
    // back to the node. Answered once whatever the page does, so that an
    // offline rendering never waits for ever.
    void deliverBlock(const GraphEvent& e) {
        auto answer = std::make_shared<BufferData>();
        answer->sampleRate = graph_->sampleRate();
        ScriptRef<ScriptObject> target = callbacks_;
        JSObjectRef object = target ? target->jsObject() : nullptr;
        JSContextRef ctx = target ? target->jsContext() : nullptr;
        // Both the script object and its context can be gone while the callback reference is still
        // held, so they are tested before any value is made.
        if (object && ctx && e.block) {
            const auto& channels = *e.block;
            ScriptValue list = JSUtil::makeArrayOf(ctx, channels.size(), [&](size_t i) {
                return makeFloat32Array(ctx, channels[i].data(), channels[i].size());
            });
            JSValueRef args[3] = {JSUtil::makeNumber(ctx, e.node), list.value,
                                  JSUtil::makeNumber(ctx, e.time)};
            ScriptValue result = ScriptValue(ctx, object).callMethod(nullptr, "onProcess", 3, args);
            if (result.value && JSUtil::isArray(ctx, result.value)) {
                const auto n = static_cast<unsigned>(JSUtil::toInt(ctx, result.getProperty("length").value));
                // The page decides the array's length, so the loop stops at kMaxChannels as well.
                // An entry that is not a Float32Array becomes an empty channel and keeps its
                // place.
                for (unsigned c = 0; c < n && c < static_cast<unsigned>(kMaxChannels); c++)
                    answer->channels.push_back(channelFloats(ctx, result.getAt(c).value));
            }
        }
        // The first channel's length counts as the block's length; an answer without channels has
        // zero frames.
        answer->frames = answer->channels.empty() ? 0 : static_cast<std::int64_t>(answer->channels[0].size());
        const int id = e.node;
        // Posted to the graph directly, not through the held queue: the block is wanted now and
        // must not wait for the page's next commit.
        graph_->post([id, answer](Graph& g) {
            if (Node* n = g.node(id))
                n->setBuffer(answer);
        });
        // The buffer is posted before the wait is ended, so the message is already queued when the
        // offline rendering goes on. In the other order it could render the next quantum without
        // the block it had waited for.
        if (graph_->offline()) {
            graph_->answered();
            if (renderer_)
                renderer_->answered();
        }
    }
    // Defined further down, after the helper floats that it passes its arguments to.
    static std::vector<float> channelFloats(JSContextRef ctx, JSValueRef value);

    // Gives the finished channels to the page, each as a new Float32Array. The object and its
    // context are looked up only after deliverEvents, as the scripts run there may have changed
    // the callbacks.
    void deliverRendering(const std::vector<std::vector<float>>& channels) {
        // Ended reports of the last quanta come first, as in a browser.
        deliverEvents();
        if (!callbacks_)
            return;
        ScriptRef<ScriptObject> target = callbacks_;
        JSObjectRef object = target->jsObject();
        JSContextRef ctx = target->jsContext();
        if (!object || !ctx)
            return;
        ScriptValue list = JSUtil::makeArrayOf(ctx, channels.size(), [&](size_t i) {
            return makeFloat32Array(ctx, channels[i].data(), channels[i].size());
        });
        JSValueRef args[1] = {list.value};
        ScriptValue(ctx, object).callMethod(nullptr, "onRendered", 1, args);
    }

    // Makes an array owned by the script engine and copies the samples in, so the native vector
    // can go afterwards. An array that cannot be made yields undefined, and a length of zero skips
    // the copy.
    static JSValueRef makeFloat32Array(JSContextRef ctx, const float* data, std::size_t n) {
        JSObjectRef array = JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeFloat32Array, n, nullptr);
        if (!array)
            return JSValueMakeUndefined(ctx);
        if (n) {
            auto* bytes = static_cast<float*>(JSObjectGetTypedArrayBytesPtr(ctx, array, nullptr));
            if (bytes)
                std::copy_n(data, n, bytes);
        }
        return array;
    }

    // The AudioWorklet's scope, made with the first module.
    WorkletScope& worklet() {
        if (!worklet_)
            worklet_ = makeWorkletScope(graph_->sampleRate());
        return *worklet_;
    }
    std::shared_ptr<WorkletScope> workletShared() { return worklet_; }

    // Keyed by node id, filled by createNode and emptied by drop. The maps belong to the main
    // thread; what they point at is shared with the graph's nodes, hence the lock, the atomics and
    // the shared ownership.
    std::unordered_map<int, std::shared_ptr<AnalyserTap>> taps_;
    std::unordered_map<int, std::shared_ptr<std::atomic<float>>> meters_;
    std::unordered_map<int, std::shared_ptr<ParamTaps>> paramTaps_;

private:
    // Above zero for an offline context, and tested throughout to tell the two kinds apart.
    std::int64_t offlineFrames_;
    std::shared_ptr<Graph> graph_;
    // Null for an offline context until prepareOffline, and for any context after close, so each
    // use tests it first.
    std::unique_ptr<Renderer> renderer_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<WorkletScope> worklet_;
    ScriptRef<ScriptObject> callbacks_;
    // Messages waiting for the next commit, in call order. Touched on the main thread alone.
    std::vector<Graph::Message> held_;
    bool started_ = false;
    // Set only while this object is registered as the engine's listener, so a non-null value means
    // there is a registration to undo.
    AudioEngine* engine_ = nullptr;
    std::vector<std::int64_t> suspends_;
    bool closed_ = false;
    // What the page asked for. Together with enginePaused_ it decides whether the renderer runs;
    // the two are kept apart so that neither the game nor the page overwrites the other's wish.
    bool running_ = false;
    bool enginePaused_ = false;
};

namespace {

double num(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toNumber(ctx, JSUtil::arg(i, count, args));
}
int integer(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toInt(ctx, JSUtil::arg(i, count, args));
}

// The floats of a Float32Array argument (empty for anything else).
std::vector<float> floats(JSContextRef ctx, JSValueRef value) {
    std::vector<float> out;
    if (!value || ScriptValue(ctx, value).typedArrayType() != kJSTypedArrayTypeFloat32Array)
        return out;
    JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    const size_t n = JSObjectGetTypedArrayLength(ctx, object, nullptr);
    const auto* data = static_cast<const float*>(JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr));
    if (data)
        out.assign(data, data + n);
    return out;
}

} // namespace

std::vector<float> WebAudioGraph::channelFloats(JSContextRef ctx, JSValueRef value) {
    return floats(ctx, value);
}

namespace {

JSValueRef undefinedOf(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}

// Makes on this side what the page reads without waiting for the graph, then posts the making of
// the node itself. The page chooses the id, and later calls name the node by it. A kind outside
// the range of NodeKind is ignored before anything is recorded.
JSValueRef createNode(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    const int kind = integer(ctx, 1, count, args);
    const int inputs = integer(ctx, 2, count, args);
    const int outputs = integer(ctx, 3, count, args);
    if (kind <= 0 || kind >= static_cast<int>(NodeKind::COUNT))
        return undefinedOf(ctx);
    std::shared_ptr<AnalyserTap> tap;
    if (static_cast<NodeKind>(kind) == NodeKind::ANALYSER) {
        // Made here so that the page can read the window at once; handed to
        // the node the graph makes.
        tap = std::make_shared<AnalyserTap>();
        // Filled with zeros before it is shared, so a window read before the first quantum is
        // silence, and the ring's size is fixed for the modulo in analyserWindow.
        tap->ring.assign(32768, 0.0f);
        self->taps_[id] = tap;
    }
    std::shared_ptr<std::atomic<float>> meter;
    if (static_cast<NodeKind>(kind) == NodeKind::COMPRESSOR) {
        meter = std::make_shared<std::atomic<float>>(0.0f);
        self->meters_[id] = meter;
    }
    if (static_cast<NodeKind>(kind) == NodeKind::LISTENER)
        return undefinedOf(ctx); // every graph has its own
    // Every node made here gets its taps, whatever its kind. The listener returned above, so it
    // has no entry, and paramTapOf answers null for its id.
    auto paramTaps = std::make_shared<ParamTaps>();
    self->paramTaps_[id] = paramTaps;
    self->post([=](Graph& g) {
        Node* n = g.addNode(id, static_cast<NodeKind>(kind), inputs, outputs);
        if (tap)
            setAnalyserTap(n, tap);
        // Null for anything but a compressor. The node gets its own shared pointers, so it can go
        // on writing after drop has removed the entries on the page's side.
        n->meter = meter;
        n->paramTaps = paramTaps;
    });
    return undefinedOf(ctx);
}

// Joins an output to an input or, if a fifth argument of 0 or more is given, to a parameter; the
// input index is then ignored. For example (3, 0, 5, 0, 1) feeds output 0 of node 3 into parameter
// 1 of node 5, while (3, 0, 5, 0) feeds its input 0.
JSValueRef connect(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int from = integer(ctx, 0, count, args), output = integer(ctx, 1, count, args);
    const int to = integer(ctx, 2, count, args), input = integer(ctx, 3, count, args);
    const int param = count > 4 ? integer(ctx, 4, count, args) : -1;
    self->post([=](Graph& g) {
        // Nodes and their index ranges are checked here, not when the page calls, because only the
        // graph knows which nodes exist when the message is run. Anything out of range is dropped
        // without a report.
        Node* a = g.node(from);
        Node* b = g.node(to);
        if (!a || !b || output < 0 || output >= static_cast<int>(a->outputs.size()))
            return;
        if (param >= 0) {
            if (param < static_cast<int>(b->params.size()))
                g.connectParam(a, output, b->params[static_cast<std::size_t>(param)].get());
        } else if (input >= 0 && input < static_cast<int>(b->inputs.size())) {
            g.connect(a, output, b, input);
        }
    });
    return undefinedOf(ctx);
}

// (from, output or -1, to or -1, input or -1, param or -1)
JSValueRef disconnect(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int from = integer(ctx, 0, count, args), output = integer(ctx, 1, count, args);
    const int to = integer(ctx, 2, count, args), input = integer(ctx, 3, count, args);
    const int param = integer(ctx, 4, count, args);
    self->post([=](Graph& g) {
        Node* a = g.node(from);
        if (!a)
            return;
        Node* b = to >= 0 ? g.node(to) : nullptr;
        // A destination that was named but has gone ends the call. Passed on as null it would look
        // the same as a call that names no destination at all, and could undo connections the page
        // wants to keep.
        if (to >= 0 && !b)
            return;
        Param* p = b && param >= 0 && param < static_cast<int>(b->params.size())
                       ? b->params[static_cast<std::size_t>(param)].get()
                       : nullptr;
        g.disconnect(a, output, b, input, p);
    });
    return undefinedOf(ctx);
}

JSValueRef setNumber(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    // Key and value are converted to native types now: script values belong to the main thread and
    // cannot be read when the graph runs the message.
    std::string key = JSUtil::toStdString(ctx, JSUtil::arg(1, count, args));
    const double value = num(ctx, 2, count, args);
    self->post([=](Graph& g) {
        if (Node* n = g.node(id))
            n->setNumber(key, value);
    });
    return undefinedOf(ctx);
}

JSValueRef setText(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    std::string key = JSUtil::toStdString(ctx, JSUtil::arg(1, count, args));
    std::string value = JSUtil::toStdString(ctx, JSUtil::arg(2, count, args));
    self->post([=](Graph& g) {
        if (Node* n = g.node(id))
            n->setText(key, value);
    });
    return undefinedOf(ctx);
}

// (node, channelCount, mode 0..2, speakers)
JSValueRef setChannels(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    const int channels = integer(ctx, 1, count, args);
    const int mode = integer(ctx, 2, count, args);
    const bool speakers = JSUtil::toBool(ctx, JSUtil::arg(3, count, args));
    self->post([=](Graph& g) {
        if (Node* n = g.node(id)) {
            // Clamped so that later code can count on 1 to kMaxChannels channels and on a mode
            // that is one of the three; a mode of 7 becomes 2.
            n->channelCount = std::clamp(channels, 1, kMaxChannels);
            n->mode = static_cast<ChannelCountMode>(std::clamp(mode, 0, 2));
            n->speakers = speakers;
        }
    });
    return undefinedOf(ctx);
}

// The parameter at an index of a node, or null if either is not there. It runs inside messages, on
// the graph's side, and the pointer is for use within that message, since the node owns the
// parameter.
Param* paramOf(Graph& g, int node, int index) {
    Node* n = g.node(node);
    if (!n || index < 0 || index >= static_cast<int>(n->params.size()))
        return nullptr;
    return n->params[static_cast<std::size_t>(index)].get();
}

// (node, param, value, min, max, aRate)
JSValueRef setParam(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args), index = integer(ctx, 1, count, args);
    const auto value = static_cast<float>(num(ctx, 2, count, args));
    // The rate flag is the fourth argument and counts only if it was passed. A call with three
    // arguments changes the value and leaves the parameter's rate as it was, instead of reading
    // the missing flag as false.
    const bool rateGiven = count > 3;
    const bool aRate = JSUtil::toBool(ctx, JSUtil::arg(3, count, args));
    self->post([=](Graph& g) {
        if (Param* p = paramOf(g, id, index)) {
            p->intrinsic = value;
            if (rateGiven)
                p->aRate = aRate;
        }
    });
    return undefinedOf(ctx);
}

// (node, param, type, time, value, timeConstant, duration, callTime, curve)
JSValueRef paramEvent(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args), index = integer(ctx, 1, count, args);
    ParamEvent e;
    // Clamped before the cast so that the number is a type the graph knows: -1 becomes 0 and 9
    // becomes 4.
    e.type = static_cast<ParamEvent::Type>(std::clamp(integer(ctx, 2, count, args), 0, 4));
    e.time = num(ctx, 3, count, args);
    e.value = static_cast<float>(num(ctx, 4, count, args));
    e.timeConstant = num(ctx, 5, count, args);
    e.duration = num(ctx, 6, count, args);
    e.callTime = num(ctx, 7, count, args);
    if (e.type == ParamEvent::SET_CURVE)
        e.curve = std::make_shared<const std::vector<float>>(floats(ctx, JSUtil::arg(8, count, args)));
    // Mutable because the time is moved inside the message, where quantumTime is current. An event
    // for 1.0 that arrives when the next quantum starts at 1.5 is entered at 1.5; one for 2.0
    // keeps its time.
    self->post([=](Graph& g) mutable {
        // An event set for a time already past starts at the quantum the
        // graph renders next, as it does in Chromium.
        e.time = std::max(e.time, g.quantumTime());
        if (Param* p = paramOf(g, id, index))
            p->insertEvent(e);
    });
    return undefinedOf(ctx);
}

// (node, param, time, hold)
JSValueRef cancelParam(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args), index = integer(ctx, 1, count, args);
    const double time = num(ctx, 2, count, args);
    const bool hold = JSUtil::toBool(ctx, JSUtil::arg(3, count, args));
    // The graph's rate goes along with the time and the hold flag, as the parameter itself is not
    // told it elsewhere in this call.
    self->post([=](Graph& g) {
        if (Param* p = paramOf(g, id, index))
            p->cancel(time, hold, g.sampleRate());
    });
    return undefinedOf(ctx);
}

// (node, [Float32Array per channel] or null, sampleRate)
JSValueRef setBuffer(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    // Stays null unless the argument is an array, and that null is posted as well, so the node
    // hears of a buffer taken away. The samples are copied, which means that later writes to the
    // page's arrays do not reach the node until it is set again.
    std::shared_ptr<BufferData> data;
    ScriptValue list(ctx, JSUtil::arg(1, count, args));
    if (list.value && JSUtil::isArray(ctx, list.value)) {
        data = std::make_shared<BufferData>();
        data->sampleRate = static_cast<float>(num(ctx, 2, count, args));
        const auto n = static_cast<unsigned>(JSUtil::toInt(ctx, list.getProperty("length").value));
        for (unsigned c = 0; c < n && c < static_cast<unsigned>(kMaxChannels); c++)
            data->channels.push_back(floats(ctx, list.getAt(c).value));
        // Takes the first channel's length for all of them, so the page should pass channels of
        // equal length.
        data->frames = data->channels.empty() ? 0 : static_cast<std::int64_t>(data->channels[0].size());
    }
    self->post([id, data](Graph& g) {
        if (Node* n = g.node(id))
            n->setBuffer(data);
    });
    return undefinedOf(ctx);
}

// The numbers of an array argument, as doubles.
std::vector<double> numbers(JSContextRef ctx, JSValueRef value) {
    // A value that is not an array gives an empty vector, the same as an empty array. Each entry
    // goes through the script engine's number conversion.
    std::vector<double> out;
    if (!value || !JSUtil::isArray(ctx, value))
        return out;
    ScriptValue list(ctx, value);
    const auto n = static_cast<unsigned>(JSUtil::toInt(ctx, list.getProperty("length").value));
    for (unsigned i = 0; i < n; i++)
        out.push_back(JSUtil::toNumber(ctx, list.getAt(i).value));
    return out;
}

// (node, feedforward array, feedback array)
JSValueRef setCoefficients(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    auto feedforward = numbers(ctx, JSUtil::arg(1, count, args));
    auto feedback = numbers(ctx, JSUtil::arg(2, count, args));
    self->post([id, feedforward, feedback](Graph& g) {
        if (Node* n = g.node(id))
            n->setCoefficients(feedforward, feedback);
    });
    return undefinedOf(ctx);
}

// (node, [Float32Array per channel] or null, sampleRate, normalize): a
// convolver's response, prepared here and handed over whole.
JSValueRef setResponse(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    // Null if the page passed no array; the node is then handed that null. Making the kernel here,
    // on the main thread, keeps its cost out of the rendering, which merely receives a pointer.
    std::shared_ptr<const ConvolverKernel> kernel;
    ScriptValue list(ctx, JSUtil::arg(1, count, args));
    if (list.value && JSUtil::isArray(ctx, list.value)) {
        BufferData data;
        data.sampleRate = static_cast<float>(num(ctx, 2, count, args));
        const auto n = static_cast<unsigned>(JSUtil::toInt(ctx, list.getProperty("length").value));
        // At most four channels of a response are read; a fifth and later ones are left out.
        for (unsigned c = 0; c < n && c < 4; c++)
            data.channels.push_back(floats(ctx, list.getAt(c).value));
        data.frames = data.channels.empty() ? 0 : static_cast<std::int64_t>(data.channels[0].size());
        kernel = makeConvolverKernel(data, JSUtil::toBool(ctx, JSUtil::arg(3, count, args)));
    }
    self->post([id, kernel](Graph& g) {
        if (Node* n = g.node(id))
            setNodeKernel(n, kernel);
    });
    return undefinedOf(ctx);
}

// (node): the figure the node last reported (a compressor's reduction).
JSValueRef meterOf(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    auto it = self->meters_.find(integer(ctx, 0, count, args));
    // One figure that depends on no other data, so a relaxed load is enough. An id that was never
    // a compressor, or was dropped, reads as 0.
    const double value = it == self->meters_.end() ? 0.0 : it->second->load(std::memory_order_relaxed);
    return JSUtil::makeNumber(ctx, value);
}

// (node, param): [value, frame] the automation last gave the parameter, or
// null before any quantum rendered it.
JSValueRef paramTapOf(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    auto it = self->paramTaps_.find(integer(ctx, 0, count, args));
    const int index = integer(ctx, 1, count, args);
    // The taps are a fixed table of kMax entries, so a parameter with a higher index has no
    // reading here even if the node has that many.
    if (it == self->paramTaps_.end() || index < 0 || index >= ParamTaps::kMax)
        return JSValueMakeNull(ctx);
    const auto i = static_cast<std::size_t>(index);
    // The frame is loaded before the value, and with acquire, so that whatever the writer
    // published ahead of that frame is visible when the value is read. Swapping the two loads
    // could pair a fresh frame with an older value. A negative frame marks a parameter not
    // rendered so far.
    const std::int64_t frame = it->second->frame[i].load(std::memory_order_acquire);
    if (frame < 0)
        return JSValueMakeNull(ctx);
    JSValueRef pair[2] = {JSUtil::makeNumber(ctx, it->second->value[i].load(std::memory_order_relaxed)),
                          JSUtil::makeNumber(ctx, static_cast<double>(frame))};
    return JSObjectMakeArray(ctx, 2, pair, nullptr);
}

// (node, real, imag, normalize)
JSValueRef setWave(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    // Built completely before the message is posted and not touched here afterwards, so it can be
    // shared with the graph without a lock.
    auto wave = std::make_shared<PeriodicWaveData>();
    wave->real = floats(ctx, JSUtil::arg(1, count, args));
    wave->imag = floats(ctx, JSUtil::arg(2, count, args));
    wave->normalize = JSUtil::toBool(ctx, JSUtil::arg(3, count, args));
    self->post([id, wave](Graph& g) {
        if (Node* n = g.node(id))
            setNodeWave(n, wave);
    });
    return undefinedOf(ctx);
}

// The page let go of the node: it goes once it is silent and unfed.
JSValueRef drop(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    // The page's readings end at once: from now on the meter gives 0, the parameter taps null and
    // the analyser leaves the array as it is. The node may live on for a while and keeps its own
    // shares of these objects.
    self->taps_.erase(id);
    self->meters_.erase(id);
    self->paramTaps_.erase(id);
    self->post([id](Graph& g) {
        // Clearing held is all that is done here; the node is not removed by this call, so a sound
        // still ringing out is not cut off.
        if (Node* n = g.node(id))
            n->held = false;
    });
    return undefinedOf(ctx);
}

// (node, Float32Array): the newest samples the analyser saw, oldest first.
JSValueRef analyserWindow(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    JSValueRef target = JSUtil::arg(1, count, args);
    auto it = self->taps_.find(id);
    if (it == self->taps_.end() || !target ||
        ScriptValue(ctx, target).typedArrayType() != kJSTypedArrayTypeFloat32Array)
        return undefinedOf(ctx);
    JSObjectRef object = JSValueToObject(ctx, target, nullptr);
    const size_t n = JSObjectGetTypedArrayLength(ctx, object, nullptr);
    auto* out = static_cast<float*>(JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr));
    AnalyserTap& tap = *it->second;
    // The ring and its write position are read under the lock, so the window is not mixed from two
    // states while the rendering side adds samples.
    std::lock_guard<std::mutex> lock(tap.mutex);
    const std::size_t size = tap.ring.size();
    // The start lies min(n, size) samples behind the write position; adding size first keeps the
    // unsigned sum from going below zero. With a ring of 32768, write at 100 and n of 2048,
    // reading starts at 30820, wraps, and ends at 99. If the array is longer than the ring, the
    // rest of it is left untouched.
    for (std::size_t i = 0; out && i < n && i < size; i++)
        out[i] = tap.ring[(tap.write + size - std::min(n, size) + i) % size];
    return undefinedOf(ctx);
}

// (Float32Array time window, Float32Array out of n/2 magnitudes): the
// windowed spectrum's magnitudes, as the analyser reports them.
JSValueRef spectrum(JSContextRef ctx, WebAudioGraph*, size_t count, const JSValueRef args[]) {
    std::vector<float> window = floats(ctx, JSUtil::arg(0, count, args));
    JSValueRef target = JSUtil::arg(1, count, args);
    const std::size_t n = window.size();
    // The transform needs a power of two; n & (n - 1) is zero just for those, as 1024 & 1023 is 0
    // but 1000 & 999 is not. Lengths below 32 are refused too, and the output array then keeps
    // what it held.
    if (n < 32 || (n & (n - 1)) || !target ||
        ScriptValue(ctx, target).typedArrayType() != kJSTypedArrayTypeFloat32Array)
        return undefinedOf(ctx);
    constexpr double kPi = 3.14159265358979323846;
    for (std::size_t i = 0; i < n; i++) {
        const double x = static_cast<double>(i) / n;
        // A Blackman window: the weight is 0.42 - 0.5 + 0.08 = 0 at the first sample and 0.42 +
        // 0.5 + 0.08 = 1 in the middle. It is applied to the copy, so the page's own time data
        // stays as it was.
        window[i] *= static_cast<float>(0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x));
    }
    RealFft fft(static_cast<int>(n), false);
    // A real transform of n samples has n/2 + 1 bins. The loop below gives out the first n/2, so
    // the last one, at half the sample rate, is left out.
    std::vector<std::complex<float>> bins(n / 2 + 1);
    fft.forward(window.data(), bins.data());
    JSObjectRef object = JSValueToObject(ctx, target, nullptr);
    const size_t outLength = JSObjectGetTypedArrayLength(ctx, object, nullptr);
    auto* out = static_cast<float*>(JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr));
    // Divided by n so that the magnitudes do not grow with the window's length. Smoothing and
    // decibels are not applied here.
    for (std::size_t k = 0; out && k < outLength && k < n / 2; k++)
        out[k] = std::abs(bins[k]) / static_cast<float>(n);
    return undefinedOf(ctx);
}

// (type, sampleRate, frequency, Q, gain, detune) -> [b0, b1, b2, a1, a2]
JSValueRef coefficients(JSContextRef ctx, WebAudioGraph*, size_t count, const JSValueRef args[]) {
    const auto k =
        biquadCoefficients(integer(ctx, 0, count, args), num(ctx, 1, count, args), num(ctx, 2, count, args),
                           num(ctx, 3, count, args), num(ctx, 4, count, args), num(ctx, 5, count, args));
    JSValueRef values[5];
    for (std::size_t i = 0; i < 5; i++)
        values[i] = JSUtil::makeNumber(ctx, k[i]);
    return JSUtil::makeArray(ctx, 5, values).value;
}

JSValueRef setCallbacks(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    JSValueRef v = JSUtil::arg(0, count, args);
    // fromValue gives a reference that the caller has to release. setCallbacks takes its own first
    // and decRef follows, so the object is never without an owner in between. Anything but an
    // object clears the callbacks, after which post commits each message at once.
    ScriptObject* callbacks = v && JSUtil::isObject(ctx, v) ? CoreObject::fromValue(ctx, v) : nullptr;
    self->setCallbacks(callbacks);
    if (callbacks)
        callbacks->decRef();
    return undefinedOf(ctx);
}

JSValueRef commitHeld(JSContextRef ctx, WebAudioGraph* self, size_t, const JSValueRef[]) {
    self->commit();
    return undefinedOf(ctx);
}
// The held changes go first, so the first quantum after the resume already has them. Running
// serves either kind of context; proceed concerns an offline rendering that stopped at a frame.
JSValueRef resume(JSContextRef ctx, WebAudioGraph* self, size_t, const JSValueRef[]) {
    self->commit();
    self->setRunning(true);
    self->proceed();
    return undefinedOf(ctx);
}
// (frame): an offline rendering stops there for the page.
JSValueRef suspendAt(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    // Commits first, so that what the page changed before asking for the stop is in the graph by
    // then.
    self->commit();
    self->suspendAt(static_cast<std::int64_t>(num(ctx, 0, count, args)));
    return undefinedOf(ctx);
}
JSValueRef suspend(JSContextRef ctx, WebAudioGraph* self, size_t, const JSValueRef[]) {
    // Committed before the stop, so the changes do not lie in the queue for as long as the context
    // is suspended.
    self->commit();
    self->setRunning(false);
    return undefinedOf(ctx);
}
JSValueRef closeGraph(JSContextRef ctx, WebAudioGraph* self, size_t, const JSValueRef[]) {
    self->commit();
    self->close();
    return undefinedOf(ctx);
}
JSValueRef startRendering(JSContextRef ctx, WebAudioGraph* self, size_t, const JSValueRef[]) {
    self->commit();
    self->startRendering();
    return undefinedOf(ctx);
}

// Decoding: the bytes go to a scratch file (the engine's decoders read
// files), then to interleaved PCM, then to the context's rate.
struct Decoded {
    bool ok = false;
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
};

// Runs on a pool thread and touches no script. The whole file is read into memory as 16-bit
// samples, split by channel and, if the rates differ, resampled.
Decoded decodeFile(const std::string& path, int targetRate) {
    Decoded result;
    std::string error;
    // As many channels as an AudioBuffer holds (a 5.1 file keeps its six).
    auto decoder = AudioDecoder::open(path, &error, nullptr, webaudio::kMaxChannels);
    if (decoder) {
        const AudioFormatInfo info = decoder->info();
        std::vector<std::int16_t> pcm;
        std::vector<std::int16_t> chunk(static_cast<std::size_t>(4096) * info.channels);
        for (;;) {
            // Asks for 4096 frames and gets back the number of frames read, which is multiplied by
            // the channel count for samples: 4096 stereo frames are 8192 values. Zero ends the
            // loop, and so does an error, in which case what was read before it is kept.
            const std::int64_t n = decoder->read(chunk.data(), 4096);
            if (n <= 0)
                break;
            pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + n * info.channels);
        }
        const std::int64_t frames = static_cast<std::int64_t>(pcm.size()) / info.channels;
        if (frames > 0) {
            std::vector<std::vector<float>> planar(static_cast<std::size_t>(info.channels),
                                                   std::vector<float>(static_cast<std::size_t>(frames)));
            // Splits the interleaved samples: with two channels, frame 3 is read from places 6 and
            // 7. Dividing by 32768 maps -32768 to -1 and 32767 to just below 1.
            for (std::int64_t f = 0; f < frames; f++)
                for (int c = 0; c < info.channels; c++)
                    planar[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] =
                        pcm[static_cast<std::size_t>(f * info.channels + c)] / 32768.0f;
            result.ok = true;
            result.sampleRate = targetRate;
            if (info.sampleRate == targetRate) {
                result.channels = std::move(planar);
            } else {
                // Each channel through FFmpeg's resampler on its own.
                for (auto& channel : planar) {
                    // A new resampler for each channel, so no filter state runs from one into the
                    // next. All of them see the same number of frames and the same rates.
                    SwrContext* swr = swr_alloc();
                    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                    av_opt_set_chlayout(swr, "in_chlayout", &mono, 0);
                    av_opt_set_chlayout(swr, "out_chlayout", &mono, 0);
                    av_opt_set_int(swr, "in_sample_rate", info.sampleRate, 0);
                    av_opt_set_int(swr, "out_sample_rate", targetRate, 0);
                    av_opt_set_sample_fmt(swr, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
                    av_opt_set_sample_fmt(swr, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
                    std::vector<float> out;
                    if (swr_init(swr) >= 0) {
                        // The resampled length, rounded up: 44100 frames from 44100 to 48000 Hz
                        // give 48000, and 44101 frames give 48002. The 256 spare frames leave the
                        // resampler room for more than that.
                        const std::int64_t expected =
                            av_rescale_rnd(frames, targetRate, info.sampleRate, AV_ROUND_UP);
                        out.resize(static_cast<std::size_t>(expected) + 256);
                        auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
                        const auto* src = reinterpret_cast<const std::uint8_t*>(channel.data());
                        int got = swr_convert(swr, &dst, static_cast<int>(out.size()), &src,
                                              static_cast<int>(frames));
                        int total = std::max(got, 0);
                        // The resampler holds back some samples for its filter. Calls without
                        // input draw them out until none are left; without this loop the end of
                        // the sound would be missing.
                        for (;;) {
                            auto* tail = reinterpret_cast<std::uint8_t*>(out.data() + total);
                            const int more =
                                swr_convert(swr, &tail, static_cast<int>(out.size()) - total, nullptr, 0);
                            if (more <= 0)
                                break;
                            total += more;
                        }
                        // Cut to what was really produced and at most the expected length, which
                        // removes the spare room and any surplus from the filter's tail.
                        out.resize(static_cast<std::size_t>(std::min<std::int64_t>(total, expected)));
                    }
                    swr_free(&swr);
                    channel = std::move(out);
                }
                result.channels = std::move(planar);
            }
        }
    }
    return result;
}

Decoded decodeBytes(const std::vector<unsigned char>& bytes, int targetRate) {
    static std::atomic<unsigned> serial{0};
    // The process id keeps two running games apart and the serial keeps apart decodings within
    // one, which may run at the same time on pool threads; hence the atomic. Process 4242 writes
    // nimbo-decode-4242-0, then nimbo-decode-4242-1.
    const auto path = std::filesystem::temp_directory_path() /
                      ("nimbo-decode-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    {
        // The block around the stream closes it, and so writes out its buffer, before the decoder
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Decoded result = decodeFile(path.string(), targetRate);
    std::error_code ignored;
    // Removed whether or not the decoding worked; the error code form keeps a failed removal from
    // throwing.
    std::filesystem::remove(path, ignored);
    return result;
}

// (node, path, callback()): a media element source's sound, the file its
// element loaded, decoded at the graph's rate and handed to the node whole;
// the callback runs once the node has it (or the file would not decode).
JSValueRef mediaFile(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    const std::string path = JSUtil::toStdString(ctx, JSUtil::arg(1, count, args));
    JSValueRef callback = JSUtil::arg(2, count, args);
    ScriptObject* holder =
        callback && JSUtil::isObject(ctx, callback) ? CoreObject::fromValue(ctx, callback) : nullptr;
    // The reference keeps the callback alive until the decoding is done. It takes its own count
    // before the one from fromValue is released.
    ScriptRef<ScriptObject> target = holder;
    if (holder)
        holder->decRef();
    const int rate = static_cast<int>(self->graph().sampleRate());
    // Weak, so that a long decoding does not keep the graph of a context that has gone. The result
    // is then thrown away, while the callback still runs if its script object exists.
    std::weak_ptr<Graph> weak = self->sharedGraph();
    auto result = std::make_shared<Decoded>();
    // The first lambda does the slow work on the pool and fills result; the second runs after it
    // and calls script, which belongs to the main thread. They share result without a lock because
    // one ends before the other begins.
    AsyncTaskPool::post([path, rate, result] { *result = decodeFile(path, rate); }, 0,
                        [weak, id, result, rate, target](std::uintptr_t) {
                            auto graph = weak.lock();
                            if (graph && result->ok) {
                                auto data = std::make_shared<BufferData>();
                                data->sampleRate = static_cast<float>(rate);
                                data->channels = std::move(result->channels);
                                data->frames = static_cast<std::int64_t>(data->channels[0].size());
                                // Sent to the graph directly, not held: the callback that follows
                                // tells the page that the node has its sound, so the message must
                                // be on its way before that.
                                graph->post([id, data](Graph& g) {
                                    if (Node* n = g.node(id))
                                        n->setBuffer(data);
                                });
                            }
                            JSObjectRef fn = target ? target->jsObject() : nullptr;
                            JSContextRef c = target ? target->jsContext() : nullptr;
                            if (fn && c)
                                ScriptValue(c, fn).call(nullptr, nullptr, 0, nullptr);
                        });
    return undefinedOf(ctx);
}

// (ArrayBuffer, sampleRate, callback(channels or null))
JSValueRef decode(JSContextRef ctx, WebAudioGraph*, size_t count, const JSValueRef args[]) {
    JSValueRef data = JSUtil::arg(0, count, args);
    const int rate = integer(ctx, 1, count, args);
    JSValueRef callback = JSUtil::arg(2, count, args);
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    // Only an ArrayBuffer is read; for a typed array over one, or any other value, bytes stays
    // empty. The copy is needed because the page may change or transfer its buffer while the pool
    // is decoding.
    if (data && JSUtil::isObject(ctx, data)) {
        JSObjectRef object = JSValueToObject(ctx, data, nullptr);
        if (JSValueGetTypedArrayType(ctx, data, nullptr) == kJSTypedArrayTypeArrayBuffer) {
            const size_t n = JSObjectGetArrayBufferByteLength(ctx, object, nullptr);
            const auto* p =
                static_cast<const unsigned char*>(JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr));
            if (p)
                bytes->assign(p, p + n);
        }
    }
    ScriptObject* holder =
        callback && JSUtil::isObject(ctx, callback) ? CoreObject::fromValue(ctx, callback) : nullptr;
    // Without a callback nobody could receive the result, so nothing is decoded.
    if (!holder)
        return undefinedOf(ctx);
    ScriptRef<ScriptObject> target = holder;
    holder->decRef();
    auto result = std::make_shared<Decoded>();
    AsyncTaskPool::post([bytes, rate, result] { *result = decodeBytes(*bytes, rate); }, 0,
                        [target, result](std::uintptr_t) {
                            JSObjectRef fn = target->jsObject();
                            JSContextRef c = target->jsContext();
                            if (!fn || !c)
                                return;
                            // Null tells the page that the data would not decode; otherwise the
                            // callback gets an array with one Float32Array per channel at the rate
                            // it asked for.
                            JSValueRef arg = JSValueMakeNull(c);
                            if (result->ok) {
                                const auto& channels = result->channels;
                                arg = JSUtil::makeArrayOf(c, channels.size(), [&](size_t i) {
                                          return WebAudioGraph::makeFloat32Array(c, channels[i].data(),
                                                                                 channels[i].size());
                                      }).value;
                            }
                            ScriptValue(c, fn).call(nullptr, nullptr, 1, &arg);
                        });
    return undefinedOf(ctx);
}

// (source, url) -> [[name, descriptors JSON]...] of the processors the
// module registered, or the text of what it threw.
JSValueRef workletModule(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const std::string source = JSUtil::toStdString(ctx, JSUtil::arg(0, count, args));
    const std::string url = JSUtil::toStdString(ctx, JSUtil::arg(1, count, args));
    // The module is evaluated within this call, on the main thread, in the scope that all modules
    // of this context share. The scope is made by the call to worklet, so it exists from here on
    // even if the module throws.
    const WorkletModuleResult result = evaluateWorkletModule(self->worklet(), source, url);
    // The page tells the two outcomes apart by type: a string is the error, an array the list of
    // registered processors, which is empty if the module registered none.
    if (!result.ok)
        return JSUtil::makeString(ctx, result.error).value;
    return JSUtil::makeArrayOf(ctx, result.registered.size(),
                               [&](size_t i) {
                                   return JSUtil::makeStringArray(ctx, {result.registered[i].name,
                                                                        result.registered[i].descriptors})
                                       .value;
                               })
        .value;
}

// (node, name, options JSON, [output channel counts], [[name, default, min,
// max, aRate]...]): the node's processor, made on the rendering side.
JSValueRef workletNode(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    const std::string name = JSUtil::toStdString(ctx, JSUtil::arg(1, count, args));
    std::string failure;
    // The options are copied into text first, and a value that cannot be copied ends the call with
    // the reason as a string, before anything has reached the graph.
    const auto cloned = writeMessage(ctx, JSUtil::arg(2, count, args), failure);
    if (!cloned)
        return JSUtil::makeString(ctx, failure).value;
    const std::string options = *cloned;
    std::vector<int> counts;
    for (double n : numbers(ctx, JSUtil::arg(3, count, args)))
        counts.push_back(static_cast<int>(n));
    std::vector<WorkletParamInfo> params;
    ScriptValue list(ctx, JSUtil::arg(4, count, args));
    if (list.value && JSUtil::isArray(ctx, list.value)) {
        const auto n = static_cast<unsigned>(JSUtil::toInt(ctx, list.getProperty("length").value));
        // Each entry is read by position, not by property name, so the page must keep the order
        // name, default, min, max, aRate.
        for (unsigned i = 0; i < n; i++) {
            ScriptValue entry = list.getAt(i);
            WorkletParamInfo info;
            info.name = JSUtil::toStdString(ctx, entry.getAt(0).value);
            info.defaultValue = static_cast<float>(JSUtil::toNumber(ctx, entry.getAt(1).value));
            info.minValue = static_cast<float>(JSUtil::toNumber(ctx, entry.getAt(2).value));
            info.maxValue = static_cast<float>(JSUtil::toNumber(ctx, entry.getAt(3).value));
            info.aRate = JSUtil::toBool(ctx, entry.getAt(4).value);
            params.push_back(info);
        }
    }
    // Null until a first module was evaluated, and then no processor can exist, so nothing is
    // bound. The message below carries the shared pointer, which keeps the scope alive until the
    // graph has run it.
    std::shared_ptr<WorkletScope> scope = self->workletShared();
    if (!scope)
        return undefinedOf(ctx);
    // Does nothing for a realtime context or when the renderer is there already.
    self->prepareOffline();
    self->post([=](Graph& g) {
        if (Node* n = g.node(id))
            bindWorkletNode(n, scope, name, options, counts, params);
    });
    return undefinedOf(ctx);
}

// (node, message): a copy of the message to the node's processor; answers
// what could not be copied, if anything.
JSValueRef workletMessage(JSContextRef ctx, WebAudioGraph* self, size_t count, const JSValueRef args[]) {
    const int id = integer(ctx, 0, count, args);
    std::string failure;
    auto text = writeMessage(ctx, JSUtil::arg(1, count, args), failure);
    if (!text)
        return JSUtil::makeString(ctx, failure).value;
    // The text is moved into the message, which owns it from then on. It shares the queue with the
    // other changes, so a message sent after the node was made arrives after its processor was
    // bound.
    self->post([id, message = std::move(*text)](Graph& g) {
        if (Node* n = g.node(id))
            deliverWorkletMessage(n, message);
    });
    return undefinedOf(ctx);
}
// (text): the page's copy of what a processor posted.
JSValueRef readWorkletMessage(JSContextRef ctx, WebAudioGraph*, size_t count, const JSValueRef args[]) {
    // The reverse of writeMessage: the text an "onMessage" call brought becomes a new value in the
    // page's context.
    return readMessage(ctx, JSUtil::toStdString(ctx, JSUtil::arg(0, count, args)));
}

// Turns a function that takes the native graph into the property callback JavaScriptCore expects.
// An object without a native graph behind it reads as undefined.
template <JSValueRef (*Get)(JSContextRef, WebAudioGraph*)>
JSValueRef getter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    WebAudioGraph* self = JSUtil::native<WebAudioGraph>(object);
    return self ? Get(ctx, self) : JSValueMakeUndefined(ctx);
}
JSValueRef getCurrentTime(JSContextRef ctx, WebAudioGraph* self) {
    return JSUtil::makeNumber(ctx, self->currentTime());
}
JSValueRef getSampleRate(JSContextRef ctx, WebAudioGraph* self) {
    return JSUtil::makeNumber(ctx, self->graph().sampleRate());
}
JSValueRef getBaseLatency(JSContextRef ctx, WebAudioGraph* self) {
    return JSUtil::makeNumber(ctx, self->baseLatency());
}
// Asks the current engine each time, not the one this context was made with, so the answer follows
// a device that comes or goes later.
JSValueRef getHasDevice(JSContextRef ctx, WebAudioGraph*) {
    AudioEngine* engine = MediaSystem::currentEngine();
    return JSValueMakeBoolean(ctx, engine && engine->hasDevice());
}

// new WebAudioGraph(sampleRate (0: the device's), channels, offline frames (0: realtime))
JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t count, const JSValueRef args[], JSValueRef*) {
    const auto rate = static_cast<float>(num(ctx, 0, count, args));
    const int channels = std::clamp(integer(ctx, 1, count, args), 1, kMaxChannels);
    const auto frames = static_cast<std::int64_t>(num(ctx, 2, count, args));
    return JSUtil::wrapNew(ctx, gClass, new WebAudioGraph(rate, channels, frames));
}

// Script can neither overwrite nor delete the members that carry these attributes.
constexpr unsigned kReadOnly = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;

// JavaScriptCore reads this table up to the entry with a null name, so that entry has to stay
// last; the same goes for kFunctions.
const JSStaticValue kValues[] = {
    {"currentTime", getter<getCurrentTime>, nullptr, kReadOnly},
    {"sampleRate", getter<getSampleRate>, nullptr, kReadOnly},
    {"baseLatency", getter<getBaseLatency>, nullptr, kReadOnly},
    {"hasDevice", getter<getHasDevice>, nullptr, kReadOnly},
    {nullptr, nullptr, nullptr, 0},
};

// bindMethod takes the function as a template argument, so each entry becomes a callback of its
// own. The functions must keep the common signature: context, graph, count, arguments.
#define GRAPH_METHOD(name, fn)                                                                               \
    { name, bindMethod<WebAudioGraph, fn>, kReadOnly }

// The names script sees, which in places differ from the C++ ones: "close" is closeGraph, "meter"
// is meterOf and "commit" is commitHeld. A new function is out of the page's reach until it has an
// entry here.
const JSStaticFunction kFunctions[] = {
    GRAPH_METHOD("createNode", createNode),
    GRAPH_METHOD("connect", connect),
    GRAPH_METHOD("disconnect", disconnect),
    GRAPH_METHOD("setNumber", setNumber),
    GRAPH_METHOD("setText", setText),
    GRAPH_METHOD("setChannels", setChannels),
    GRAPH_METHOD("setParam", setParam),
    GRAPH_METHOD("paramEvent", paramEvent),
    GRAPH_METHOD("cancelParam", cancelParam),
    GRAPH_METHOD("setBuffer", setBuffer),
    GRAPH_METHOD("setWave", setWave),
    GRAPH_METHOD("setResponse", setResponse),
    GRAPH_METHOD("setCoefficients", setCoefficients),
    GRAPH_METHOD("meter", meterOf),
    GRAPH_METHOD("paramTap", paramTapOf),
    GRAPH_METHOD("drop", drop),
    GRAPH_METHOD("analyserWindow", analyserWindow),
    GRAPH_METHOD("spectrum", spectrum),
    GRAPH_METHOD("biquadCoefficients", coefficients),
    GRAPH_METHOD("setCallbacks", setCallbacks),
    GRAPH_METHOD("resume", resume),
    GRAPH_METHOD("suspend", suspend),
    GRAPH_METHOD("suspendAt", suspendAt),
    GRAPH_METHOD("close", closeGraph),
    GRAPH_METHOD("startRendering", startRendering),
    GRAPH_METHOD("decode", decode),
    GRAPH_METHOD("mediaFile", mediaFile),
    GRAPH_METHOD("workletModule", workletModule),
    GRAPH_METHOD("workletNode", workletNode),
    GRAPH_METHOD("workletMessage", workletMessage),
    GRAPH_METHOD("commit", commitHeld),
    GRAPH_METHOD("readMessage", readWorkletMessage),
    {nullptr, nullptr, 0},
};

#undef GRAPH_METHOD

// Runs with a script context and the object that receives the constructor. The tables have static
// storage, so the definition can point at them after this function returns.
void installWebAudioGraphClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "WebAudioGraph";
    definition.values = kValues;
    definition.functions = kFunctions;
    definition.constructor = construct;
    JSUtil::installClass(ctx, target, gClass, definition);
}

} // namespace

// Only notes the installer under its slot; the class itself is made when the script engine calls
// it. It has to run before the engine sets up a context that should have the class.
void registerWebAudioScriptClass() {
    ScriptEngine::registerInstaller(ScriptClassSlot::WebAudio, installWebAudioGraphClass);
}

} // namespace nimbo
