#pragma once
// The threads that run an audio graph: a realtime one that keeps the sound
// device fed through OpenAL Soft (or, where there is no device, keeps real
// time silently so that the context's clock runs as in a browser), and an
// offline one that renders a fixed length as fast as the machine allows.
// Each owns its thread; the main thread only flips flags and never waits
// for a quantum (it joins the thread only when the renderer goes).
#include "engine/services/webaudio/AudioGraph.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ALCcontext_struct;

namespace nimbo::webaudio {

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void setRunning(bool running) = 0;
    // Seconds between a quantum's rendering and its reaching the output.
    virtual double baseLatency() const = 0;
    // Offline: stop before rendering `frame` (a quantum's first) until
    // proceed(); the renderer's `suspended` callback says when it stopped.
    virtual void suspendAt(std::int64_t) {}
    virtual void proceed() {}
    // Offline: the page answered a block the rendering waits for.
    virtual void answered() {}
};

// `al` null: the silent clock.
std::unique_ptr<Renderer> makeRealtimeRenderer(std::shared_ptr<Graph> graph, ALCcontext_struct* al);

// Renders `frames` frames on its own thread and hands the channels to
// `done` there; `suspended` hears of each stop asked for by suspendAt.
using OfflineDone = std::function<void(std::vector<std::vector<float>>)>;
using OfflineSuspended = std::function<void(std::int64_t frame)>;
std::unique_ptr<Renderer> makeOfflineRenderer(std::shared_ptr<Graph> graph, std::int64_t frames,
                                              OfflineDone done, OfflineSuspended suspended);

} // namespace nimbo::webaudio
