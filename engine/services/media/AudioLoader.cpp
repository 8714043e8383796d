/*
 * Runs posted jobs on detached threads and keeps their completions for a later call. post() starts
 * a thread or, at the limit, queues the job; a thread that finishes a job takes the next queued
 * one itself before it ends. Completions gather in finished until runFinished() swaps them out.
 * The state sits in Shared, which each thread co-owns, so a thread may outlive the loader.
 */
#include "engine/services/media/AudioLoader.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/ThreadUtil.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace nimbo {

struct AudioLoader::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<bool> abort{false};
    bool stopped = false;
    std::size_t running = 0;
    std::deque<std::pair<Job, std::function<void()>>> waiting;
    std::vector<std::function<void()>> finished;
};

AudioLoader::AudioLoader() : shared_(std::make_shared<Shared>()) {}

AudioLoader::~AudioLoader() {
    stop();
}

void AudioLoader::post(Job job, std::function<void()> done) {
    if (!job)
        return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopped)
            return;
        if (shared_->running >= kMaxThreads) {
            shared_->waiting.emplace_back(std::move(job), std::move(done));
            return;
        }
        // Counted under the same lock as the limit test, so two posts cannot both take the last
        // place.
        ++shared_->running;
    }
    try {
        std::thread(threadMain, shared_, std::move(job), std::move(done)).detach();
    } catch (const std::system_error& e) {
        Logger::log(LOG_ERROR, "Audio:load thread FAILED: %s", e.what());
        std::lock_guard<std::mutex> lock(shared_->mutex);
        --shared_->running;
        // The load reports its failure as any other: its result says it did not run.
        if (!shared_->stopped && done)
            shared_->finished.push_back(std::move(done));
        shared_->idle.notify_all();
    }
}

void AudioLoader::threadMain(std::shared_ptr<Shared> shared, Job job, std::function<void()> done) {
    ThreadUtil::setName("NimboAudioLoad");
    for (;;) {
        job(shared->abort);
        // Declared before the lock, so it is destroyed after the unlock: what done captured is not
        // torn down with the mutex held.
        std::function<void()> dropped;
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->stopped && done)
            shared->finished.push_back(std::move(done));
        else
            dropped = std::move(done);
        if (shared->stopped || shared->waiting.empty()) {
            --shared->running;
            shared->idle.notify_all();
            return;
        }
        // The thread keeps its place: with 8 running and 2 waiting, running stays 8 and 1 is left
        // waiting.
        job = std::move(shared->waiting.front().first);
        done = std::move(shared->waiting.front().second);
        shared->waiting.pop_front();
    }
}

void AudioLoader::runFinished() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Swapped out so the callbacks run unlocked and may call post(), which takes the same
        // mutex.
        ready.swap(shared_->finished);
    }
    for (auto& done : ready)
        done();
}

void AudioLoader::stop() {
    std::deque<std::pair<Job, std::function<void()>>> waiting;
    std::vector<std::function<void()>> finished;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopped = true;
    shared_->abort = true;
    waiting.swap(shared_->waiting);
    finished.swap(shared_->finished);
    shared_->idle.wait_for(lock, kStopGrace, [this] { return shared_->running == 0; });
}

std::size_t AudioLoader::running() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->running;
}

} // namespace nimbo
