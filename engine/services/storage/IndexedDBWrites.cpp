#include "engine/services/storage/IndexedDB.h"

#include "engine/runtime/base/ThreadUtil.h"
#include "engine/runtime/core/AsyncTaskPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace nimbo {

namespace {

struct Lane {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::pair<std::uint64_t, std::function<IdbResult()>>> jobs;
    bool running = false;
    bool stopping = false;
    std::uint64_t ran = 0;
    std::thread thread;
    // Main thread only: what to do with each answer, by its number.
    std::deque<std::pair<std::uint64_t, std::function<void(const IdbResult&)>>> answers;
    std::uint64_t next = 0;
};

// Never destroyed: a game that ends without stopping its context leaves the
// thread waiting, which a destroyed std::thread would end the process for.
Lane& lane() {
    static Lane* l = new Lane;
    return *l;
}

void deliver(std::uint64_t number, const IdbResult& result) {
    auto& answers = lane().answers;
    // An answer the main-thread queue dropped (it had no pool then) leaves
    // its entry behind, which goes when a later answer comes.
    while (!answers.empty() && answers.front().first < number)
        answers.pop_front();
    if (answers.empty() || answers.front().first != number)
        return;
    auto done = std::move(answers.front().second);
    answers.pop_front();
    if (done)
        done(result);
}

void runJobs(Lane& l) {
    ThreadUtil::setName("NimboIDBWrites");
    std::unique_lock<std::mutex> lock(l.mutex);
    for (;;) {
        l.wake.wait(lock, [&] { return !l.jobs.empty() || l.stopping; });
        if (l.jobs.empty())
            return;
        auto job = std::move(l.jobs.front());
        l.jobs.pop_front();
        l.running = true;
        lock.unlock();
        const bool write = static_cast<bool>(job.second);
        IdbResult result = write ? job.second() : IdbResult{};
        job.second = nullptr;
        const std::uint64_t number = job.first;
        // Posted before the thread counts as idle: an operation that settled
        // posts its own answer after this one.
        AsyncTaskPool::postToMainThread([number, result = std::move(result)] { deliver(number, result); });
        lock.lock();
        l.running = false;
        l.ran += write ? 1 : 0;
        if (l.jobs.empty())
            l.idle.notify_all();
    }
}

} // namespace

void IndexedDBWrites::handOver(std::function<IdbResult()> work, std::function<void(const IdbResult&)> done) {
    Lane& l = lane();
    const std::uint64_t number = ++l.next;
    l.answers.emplace_back(number, std::move(done));
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.thread.joinable())
        l.thread = std::thread([&l] { runJobs(l); });
    const bool wasEmpty = l.jobs.empty();
    l.jobs.emplace_back(number, std::move(work));
    if (wasEmpty)
        l.wake.notify_one();
}

void IndexedDBWrites::postAfterWrites(std::function<void()> task) {
    Lane& l = lane();
    bool quiet;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        quiet = l.jobs.empty() && !l.running;
    }
    if (quiet) {
        AsyncTaskPool::postToMainThread(std::move(task));
        return;
    }
    handOver(nullptr, [task = std::move(task)](const IdbResult&) { task(); });
}

void IndexedDBWrites::settle() {
    Lane& l = lane();
    std::unique_lock<std::mutex> lock(l.mutex);
    l.idle.wait(lock, [&] { return l.jobs.empty() && !l.running; });
}

void IndexedDBWrites::stop() {
    Lane& l = lane();
    // The thread leaves only once it has run every write handed over.
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (!l.thread.joinable()) {
            l.answers.clear();
            return;
        }
        l.stopping = true;
    }
    l.wake.notify_all();
    l.thread.join();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.stopping = false;
        l.thread = std::thread();
    }
    l.answers.clear();
}

std::uint64_t IndexedDBWrites::ranSoFar() {
    Lane& l = lane();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.ran;
}

} // namespace nimbo
