// Main-thread task throughput: four threads post, the main thread runs the
// queue as the frame tick does. Baseline: the same traffic through the
// foundation run loop's queue.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "platform/foundation/RunLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace nimbo;

namespace {

// Both benchmarks share one shape: an iteration resets a counter, starts the posting threads, and
// drains the queue on its own thread until the counter shows that the tasks have run. The measured
// time therefore includes starting and joining the threads, not just posting and running. The
// tasks hold the counter by reference and it is the one sign of completion, so no task may be left
// in the queue when an iteration ends.
constexpr int kThreads = 4;
constexpr int kPerThread = 10000;

void BM_MainThreadTasksFrom4Threads(benchmark::State& state) {
    AsyncTaskSystem system(nullptr);
    system.init();
    std::atomic<long> ran{0};
    for (auto _ : state) {
        ran = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i)
                    AsyncTaskPool::postToMainThread([&] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        // Draining begins while the threads still post, so a pass may find only part of the work;
        // the loop ends at 4 * 10000 = 40000 tasks run.
        while (ran.load() < kThreads * kPerThread)
            system.update(0);
        for (auto& t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
// Wall-clock time, because the posting threads' CPU time is not in the main thread's figure.
BENCHMARK(BM_MainThreadTasksFrom4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunLoopPostFrom4Threads(benchmark::State& state) {
    platform::RunLoop loop;
    std::atomic<long> ran{0};
    for (auto _ : state) {
        ran = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i)
                    loop.post([&] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        while (ran.load() < kThreads * kPerThread)
            loop.runOnce();
        for (auto& t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_RunLoopPostFrom4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
