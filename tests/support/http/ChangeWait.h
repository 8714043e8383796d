// A wait on a loopback server's state that misses no change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nimbotest {

// Waits until `done` holds, checked again whenever `changes` (guarded by
// `mutex` and announced through `changed`) moves; false when `limit` passes
// first. `done` takes the lock itself, so it runs without it: a change that
// comes meanwhile is told by the count, as its notification reaches no one
// yet (the last change would otherwise leave this waiting to the limit).
inline bool waitForChange(std::mutex& mutex, std::condition_variable& changed, const std::uint64_t& changes,
                          const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const std::uint64_t seen = changes;
        lock.unlock();
        if (done())
            return true;
        lock.lock();
        if (!changed.wait_until(lock, until, [&] { return changes != seen; })) {
            lock.unlock();
            return done();
        }
    }
}

} // namespace nimbotest
