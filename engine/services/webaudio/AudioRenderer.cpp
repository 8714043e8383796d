/*
 * Drives an audio graph from a worker thread in one of three ways: paced by the clock with the
 * output dropped, streamed to an OpenAL source, or rendered as fast as it goes into memory. A
 * shared base owns the thread and the flags under one mutex, and the subclasses supply the loop
 * that calls the graph's render. The caller's thread only changes flags and notifies; the loops
 * notice between quanta or wake from their waits. A renderer starts paused, so setRunning(true)
 * must come before anything is rendered. The two factory functions at the end choose the class.
 */
#include "engine/services/webaudio/AudioRenderer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

namespace nimbo::webaudio {

namespace {

using Clock = std::chrono::steady_clock;

// The common loop: a thread that sleeps between rounds of work, woken to end.
class ThreadRenderer : public Renderer {
public:
    explicit ThreadRenderer(std::shared_ptr<Graph> graph) : graph_(std::move(graph)) {}
    // A second call after a subclass has already stopped the thread finds nothing joinable and
    // does not join again.
    ~ThreadRenderer() override { stopThread(); }
    // The flag changes under the lock, so a waiter that has just tested its condition and is about
    // to sleep cannot miss the notification.
    void setRunning(bool running) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = running;
        }
        wake_.notify_all();
    }

protected:
    // Called from the constructors of the subclasses, not from this one: run() is pure virtual
    // here, and the thread needs the subclass's members to be in place.
    void startThread() {
        graph_->setPostWake(this, [this] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                posted_ = true;
            }
            wake_.notify_all();
        });
        thread_ = std::thread([this] { run(); });
    }
    // Each subclass calls this first in its own destructor, because run() uses that subclass's
    // members and they are gone by the time the base destructor runs. The graph's callback
    // captures this object, so it is removed before the object can die.
    void stopThread() {
        graph_->clearPostWake(this);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    virtual void run() = 0;
    // Sleeps until `until` or a change of flags; false once asked to end.
    bool sleepUntil(Clock::time_point until) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Only stop_ ends the sleep early. A setRunning(false) wakes the test but not the caller,
        // who sees the pause at the next running() after the deadline.
        wake_.wait_until(lock, until, [&] { return stop_; });
        return !stop_;
    }
    bool waitRunning() {
        return holdStill([&] { return running_; });
    }
    // Waits until `done` (read under the lock) holds; false once asked to
    // end. What the page changes meanwhile is applied as it comes, as
    // browsers run a worklet's tasks while the rendering is suspended: a
    // processor is made and answers its port.
    template <typename Done> bool holdStill(Done done) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || done() || posted_; });
            // Stopping wins over done(), so a renderer that is both running and stopped still
            // ends.
            if (stop_)
                return false;
            if (done())
                return true;
            // Cleared before the lock is released: a post that arrives during idle() sets it again
            // and brings another round instead of being lost. The lock has to be free during
            // idle() since the post callback takes the same mutex, which is not recursive.
            posted_ = false;
            lock.unlock();
            graph_->idle();
            lock.lock();
        }
    }
    // Also false once stopped, so an inner loop falls out to waitRunning(), which then returns
    // false and ends the thread.
    bool running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_ && !stop_;
    }

    std::shared_ptr<Graph> graph_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool stop_ = false;
    bool posted_ = false;
    std::thread thread_;
};

// No device: quanta are rendered at the pace of the clock, and dropped.
class SilentRenderer : public ThreadRenderer {
public:
    explicit SilentRenderer(std::shared_ptr<Graph> graph) : ThreadRenderer(std::move(graph)) {
        startThread();
    }
    ~SilentRenderer() override { stopThread(); }
    double baseLatency() const override { return kQuantum / graph_->sampleRate(); }

private:
    void run() override {
        std::vector<float> out(static_cast<std::size_t>(graph_->channels()) * kQuantum);
        const auto quantum = std::chrono::duration<double>(kQuantum / graph_->sampleRate());
        while (waitRunning()) {
            auto next = Clock::now();
            while (running()) {
                graph_->render(out.data(), false);
                // The deadline advances from the previous deadline, not from the present time, so
                // late wake-ups and the time spent rendering do not add up to drift.
                next += std::chrono::duration_cast<Clock::duration>(quantum);
                // Behind by more than a second (the machine slept): start over
                // rather than rush to catch up.
                if (Clock::now() - next > std::chrono::seconds(1))
                    next = Clock::now();
                if (!sleepUntil(next))
                    return;
            }
        }
    }
};

// The device through OpenAL Soft: one streaming source of a few buffers
// that the thread refills as the device plays them.
class OpenALRenderer : public ThreadRenderer {
public:
    // Four buffers of eight quanta keep up to 32 quanta queued on the source.
    static constexpr int kBuffers = 4;
    static constexpr int kQuantaPerBuffer = 8;

    OpenALRenderer(std::shared_ptr<Graph> graph, ALCcontext* al) : ThreadRenderer(std::move(graph)), al_(al) {
        startThread();
    }
    ~OpenALRenderer() override { stopThread(); }
    double baseLatency() const override {
        return static_cast<double>(kQuantaPerBuffer) * kQuantum / graph_->sampleRate();
    }

private:
    void run() override {
        // The engine's context, made current for this thread alone where the
        // library allows it (the main thread keeps its own current context).
        using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
        auto setThreadContext =
            reinterpret_cast<SetThreadContext>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
        if (setThreadContext)
            setThreadContext(al_);
        const int channels = graph_->channels();
        const bool floats = alIsExtensionPresent("AL_EXT_FLOAT32");
        const ALenum format = floats ? (channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32)
                                     : (channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
        const int outChannels = channels == 1 ? 1 : 2;
        ALuint source = 0;
        ALuint buffers[kBuffers] = {};
        // Drops any earlier error, so that the check below speaks only for the two calls that
        // create the source and buffers.
        alGetError();
        alGenSources(1, &source);
        alGenBuffers(kBuffers, buffers);
        if (alGetError() != AL_NO_ERROR) {
            // No room on the device: keep the clock anyway.
            runSilently();
            return;
        }
        // Straight to the speakers: no virtual placement of the channels.
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        const int frames = kQuantaPerBuffer * kQuantum;
        std::vector<float> quantum(static_cast<std::size_t>(channels) * kQuantum);
        std::vector<float> block(static_cast<std::size_t>(frames) * outChannels);
        std::vector<std::int16_t> block16(block.size());
        const auto rate = static_cast<ALsizei>(graph_->sampleRate());
        // Renders eight quanta into one buffer and queues it. The graph gives interleaved samples
        // here, with its own channel count as the stride, while the device gets at most two
        // channels. With six channels, frame 2 of the first quantum reads samples 12 and 13 and
        // writes 4 and 5; the other four are left out.
        auto fill = [&](ALuint buffer) {
            for (int q = 0; q < kQuantaPerBuffer; q++) {
                graph_->render(quantum.data(), true);
                for (int f = 0; f < kQuantum; f++)
                    for (int c = 0; c < outChannels; c++)
                        block[static_cast<std::size_t>((q * kQuantum + f) * outChannels + c)] =
                            quantum[static_cast<std::size_t>(f * channels + c)];
            }
            if (floats) {
                alBufferData(buffer, format, block.data(), static_cast<ALsizei>(block.size() * sizeof(float)),
                             rate);
            } else {
                // Clamped first, since a sample beyond full scale would not fit in 16 bits. 0.5
                // becomes 16383, and both 2.0 and 1.0 become 32767.
                for (std::size_t i = 0; i < block.size(); i++)
                    block16[i] = static_cast<std::int16_t>(std::clamp(block[i], -1.0f, 1.0f) * 32767);
                alBufferData(buffer, format, block16.data(),
                             static_cast<ALsizei>(block16.size() * sizeof(std::int16_t)), rate);
            }
            alSourceQueueBuffers(source, 1, &buffer);
        };
        // A quarter of one buffer's playing time, or two quanta, so a finished buffer is noticed
        // and refilled long before the other three run out.
        const auto pause = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames) / rate / 4));
        // The queue is filled from empty only once. After a pause the source still holds its
        // buffers, and playing resumes from them.
        bool primed = false;
        while (waitRunning()) {
            if (!primed) {
                for (ALuint b : buffers)
                    fill(b);
                primed = true;
            }
            alSourcePlay(source);
            while (running()) {
                ALint processed = 0;
                alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
                for (ALint i = 0; i < processed; i++) {
                    ALuint b = 0;
                    alSourceUnqueueBuffers(source, 1, &b);
                    fill(b);
                }
                ALint state = 0;
                alGetSourcei(source, AL_SOURCE_STATE, &state);
                // Starved (the machine was too busy): play on from here.
                if (state != AL_PLAYING)
                    alSourcePlay(source);
                // Leaves only the inner loop, unlike the silent renderer's return: the source must
                // still be paused and the AL objects freed below, on the thread that has the
                // context.
                if (!sleepUntil(Clock::now() + pause))
                    break;
            }
            alSourcePause(source);
        }
        alSourceStop(source);
        // Detaches the queue, as AL refuses to delete a buffer that is still attached to a source.
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(kBuffers, buffers);
        if (setThreadContext)
            setThreadContext(nullptr);
    }

    // Stands in for the device loop when the source or buffers could not be made, so the graph's
    // time still moves on while its output is dropped.
    void runSilently() {
        std::vector<float> out(static_cast<std::size_t>(graph_->channels()) * kQuantum);
        const auto quantum = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(kQuantum / graph_->sampleRate()));
        while (waitRunning()) {
            auto next = Clock::now();
            while (running()) {
                graph_->render(out.data(), false);
                next += quantum;
                if (!sleepUntil(next))
                    return;
            }
        }
    }

    ALCcontext* al_;
};

// Renders a fixed number of frames without pacing and hands them over in one piece. Once begun,
// setRunning(false) does not pause it; it waits only at requested frames and for outstanding
// answers.
class OfflineRenderer : public ThreadRenderer {
public:
    OfflineRenderer(std::shared_ptr<Graph> graph, std::int64_t frames, OfflineDone done,
                    OfflineSuspended suspended)
        : ThreadRenderer(std::move(graph)), frames_(frames), done_(std::move(done)),
          suspended_(std::move(suspended)) {
        startThread();
    }
    ~OfflineRenderer() override { stopThread(); }
    double baseLatency() const override { return 0; }
    // A frame is matched exactly against the start of a quantum, so it must be a multiple of
    // kQuantum not yet reached; others never hold the rendering. Asking twice for the same frame
    // gives one hold.
    void suspendAt(std::int64_t frame) override {
        std::lock_guard<std::mutex> lock(mutex_);
        suspends_.insert(frame);
    }
    void proceed() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    void answered() override {
        // Taken so that the rendering cannot miss the news between its
        // look at the count and its wait.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }

private:
    void run() override {
        if (!waitRunning())
            return;
        const int channels = graph_->channels();
        std::vector<std::vector<float>> result(static_cast<std::size_t>(channels),
                                               std::vector<float>(static_cast<std::size_t>(frames_)));
        std::vector<float> quantum(static_cast<std::size_t>(channels) * kQuantum);
        for (std::int64_t at = 0; at < frames_; at += kQuantum) {
            if (stopping())
                return;
            // An offline rendering waits for the page where it asked to.
            bool hold = false;
            {
                // held_ is set in the same locked step that takes the request out, and before the
                // page is told. A proceed() made from within suspended_, or right after it, is
                // therefore kept and not overwritten. The callback itself runs unlocked, so it may
                // call suspendAt() or proceed().
                std::lock_guard<std::mutex> lock(mutex_);
                hold = suspends_.erase(at) > 0;
                held_ = hold;
            }
            if (hold) {
                suspended_(at);
                if (!holdStill([&] { return !held_; }))
                    return;
            }
            if (graph_->unanswered() > 0) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || graph_->unanswered() == 0; });
                if (stop_)
                    return;
            }
            graph_->render(quantum.data(), false);
            // The last quantum may be cut short. With 300 frames and a quantum of 128, the rounds
            // start at 0, 128 and 256, and the last copies 44 frames. Here the samples come
            // planar, each channel's kQuantum samples in a row.
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kQuantum, frames_ - at));
            for (int c = 0; c < channels; c++)
                std::copy_n(quantum.data() + static_cast<std::size_t>(c) * kQuantum, n,
                            result[static_cast<std::size_t>(c)].begin() + at);
        }
        // Reached only when all frames are rendered; a stopped renderer returns earlier and never
        // calls it. It runs on the rendering thread, so it must not destroy the renderer there:
        // the destructor would have the thread join itself. Zero frames give empty channels.
        done_(std::move(result));
    }
    bool stopping() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }

    std::int64_t frames_;
    OfflineDone done_;
    OfflineSuspended suspended_;
    std::set<std::int64_t> suspends_; // under mutex_
    bool held_ = false;
};

} // namespace

// Without an AL context the graph still runs in real time, unheard.
std::unique_ptr<Renderer> makeRealtimeRenderer(std::shared_ptr<Graph> graph, ALCcontext_struct* al) {
    if (al)
        return std::make_unique<OpenALRenderer>(std::move(graph), al);
    return std::make_unique<SilentRenderer>(std::move(graph));
}

std::unique_ptr<Renderer> makeOfflineRenderer(std::shared_ptr<Graph> graph, std::int64_t frames,
                                              OfflineDone done, OfflineSuspended suspended) {
    return std::make_unique<OfflineRenderer>(std::move(graph), frames, std::move(done), std::move(suspended));
}

} // namespace nimbo::webaudio
