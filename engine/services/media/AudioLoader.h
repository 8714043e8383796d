#pragma once
// The lane that sound loads decode on, apart from the worker pool that
// images, file operations and script reads share: a sound, however long or
// slow its file, never holds one of those behind it. Each load runs on a
// thread of its own (up to kMaxThreads at once; more wait their turn in
// order), so one sound does not hold another either. What a load hands back
// runs on the main thread when the engine collects it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace nimbo {

class AudioLoader {
public:
    // The work of one load; it gives up once `abort` is set.
    using Job = std::function<void(const std::atomic<bool>& abort)>;
    static constexpr std::size_t kMaxThreads = 8;
    // How long stop() waits for loads to give up.
    static constexpr std::chrono::milliseconds kStopGrace{250};

    AudioLoader();
    ~AudioLoader();
    AudioLoader(const AudioLoader&) = delete;
    AudioLoader& operator=(const AudioLoader&) = delete;

    // Runs `job` off the main thread, then `done` on the main thread from
    // runFinished(). Nothing runs after stop().
    void post(Job job, std::function<void()> done);
    // Main thread: the `done` of every load that finished, in finishing order.
    void runFinished();
    // Asks every load to give up, drops what waits, and waits up to
    // kStopGrace for the running ones. A load still blocked after that (in a
    // read of a file that never answers) ends on its own later: it holds
    // only its own state, so the engine need not wait for it.
    void stop();
    // Loads started and not yet finished.
    std::size_t running() const;

private:
    struct Shared;
    static void threadMain(std::shared_ptr<Shared> shared, Job job, std::function<void()> done);

    std::shared_ptr<Shared> shared_;
};

} // namespace nimbo
