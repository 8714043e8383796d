// WebSocket round trips of 1 KB binary messages over loopback against the
// Python websockets echo server, for the engine's client and, as the
// baseline measured in the same run, a Python websockets client driving the
// same server. Compare items_per_second of the two.
#include "engine/services/websocket/PyWebSocketServer.h"
#include "engine/services/websocket/WebSocketClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kMessage = 1024;
constexpr int kBatch = 200;

// Created on the first call and never deleted, so both benchmarks talk to one server process and
// no destructor runs for it at exit.
nimbotest::PyWebSocketServer& server() {
    static auto* s = new nimbotest::PyWebSocketServer();
    return *s;
}

// Round trips per second of the Python client, measured first in the run.
double gPythonRate = 0;

// Shared by the benchmark's thread and the client's event callback; the mutex guards every field.
// The count only rises, so a waiter compares it with an earlier reading.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    int received = 0;
    bool open = false, closed = false;
};

void PythonPeerRoundTrips(benchmark::State& state) {
    if (!server().ready()) {
        state.SkipWithError("no Python websockets server");
        return;
    }
    // The batch and message size go to the script as arguments, so both clients are asked for the
    // same work.
    const std::string command = std::string(nimbotest::pythonForWebSockets()) + " " + NIMBO_WS_CLIENT_SCRIPT +
                                " " + server().url("/echo") + " " + std::to_string(kBatch) + " " +
                                std::to_string(kMessage);
    double total = 0;
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
            if (p)
                pclose(p);
            state.SkipWithError("the Python client failed");
            return;
        }
        pclose(p);
        // Manual time: the iteration counts as the seconds the script printed, not the wall time
        // around popen, which also covers starting the process.
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // With 10 iterations of 200 round trips and a total of 0.5 s, the rate is 10 * 200 / 0.5 =
    // 4000 per second.
    if (total > 0)
        gPythonRate = static_cast<double>(state.iterations()) * kBatch / total;
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(PythonPeerRoundTrips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void EngineClientRoundTrips(benchmark::State& state) {
    if (!server().ready()) {
        state.SkipWithError("no Python websockets server");
        return;
    }
    // The callback holds its own reference, so the state outlives this function if the client
    // still keeps the callback.
    auto w = std::make_shared<Waiter>();
    nimbo::WebSocketAddress address;
    nimbo::WebSocketAddress::parse(server().url("/echo"), address);
    nimbo::WebSocketClient client(address, {}, [w](nimbo::WebSocketEvent&& e) {
        std::lock_guard<std::mutex> lock(w->mutex);
        if (e.type == nimbo::WebSocketEvent::Open)
            w->open = true;
        else if (e.type == nimbo::WebSocketEvent::Binary)
            ++w->received;
        else if (e.type == nimbo::WebSocketEvent::Close)
            w->closed = true;
        w->cv.notify_all();
    });
    client.open();
    {
        std::unique_lock<std::mutex> lock(w->mutex);
        // A close ends the wait too; otherwise a connection that closed before opening would block
        // here forever.
        w->cv.wait(lock, [&] { return w->open || w->closed; });
        if (!w->open) {
            state.SkipWithError("the connection did not open");
            return;
        }
    }
    const std::string payload(kMessage, 'x');
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            int before;
            {
                // Read before sending: if the count is 5 and the echo arrives before the wait
                // begins, it is already 6 and the wait returns at once.
                std::lock_guard<std::mutex> lock(w->mutex);
                before = w->received;
            }
            client.sendBinary(payload.data(), payload.size());
            std::unique_lock<std::mutex> lock(w->mutex);
            w->cv.wait(lock, [&] { return w->received > before || w->closed; });
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations() * kBatch);
    // The engine client's rate over the Python client's on the same server.
    if (gPythonRate > 0 && seconds > 0)
        state.counters["vs_python"] =
            static_cast<double>(state.iterations()) * kBatch / seconds / gPythonRate;
    client.destroy();
}
// Real time, because this thread mostly sleeps on the condition variable and its processor time
// would make the rate look far too high.
BENCHMARK(EngineClientRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
