// Frames an indexedDB page takes in the real nimbo-run: a chain of read
// transactions (each begun when the one before completes) and a cursor
// walked over a store to its end. Each step and each transaction's end is a
// task of the main-thread queue, so many run within one frame; a step that
// waited for the next frame would show as about one frame per step. The
// baseline of the run is the same page with one transaction (or a store of
// one record): `frames` of the long run against it.
// Run it on a quiet machine: `build/bench/storage/bench_storage_pages`.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* kTransactions = R"(
var n = 0, total = Number(location.search.slice(1)), frames = 0, counting = true;
var r = indexedDB.open('chain', 1);
r.onupgradeneeded = function () { r.result.createObjectStore('s').put('v', 1); };
r.onsuccess = function () {
  var db = r.result;
  (function tick() { frames++; if (counting) requestAnimationFrame(tick); })();
  (function next() {
    if (n === total) { counting = false; console.log('frames ' + frames); return; }
    var t = db.transaction('s');
    t.objectStore('s').get(1);
    t.oncomplete = function () { n++; next(); };
  })();
};
)";

const char* kCursor = R"(
var total = Number(location.search.slice(1)), frames = 0, counting = true;
var r = indexedDB.open('many', 1);
r.onupgradeneeded = function () { var s = r.result.createObjectStore('s'); for (var i = 0; i < total; i++) s.put(i, i); };
r.onsuccess = function () {
  var db = r.result;
  (function tick() { frames++; if (counting) requestAnimationFrame(tick); })();
  var c = db.transaction('s').objectStore('s').openCursor();
  c.onsuccess = function () {
    if (c.result) { c.result.continue(); return; }
    counting = false;
    console.log('frames ' + frames);
  };
};
)";

// Runs the page with `count` in a fresh sandbox; the frames it logged, or -1.
int framesOf(nimbotest::HttpServer& server, const std::string& path, int count) {
    nimbotest::TempDir dir;
    nimbotest::ChildProcess run;
    if (!run.start({NIMBO_RUN_PATH, server.url(path + "?" + std::to_string(count)), "--headless", "--frames",
                    "100000000", "--console", "--sandbox", (dir / "sandbox").string()},
                   {"ALSOFT_DRIVERS=none"}))
        return -1;
    const std::string said = "[\"frames ";
    std::size_t at = std::string::npos;
    const bool heard = run.waitUntil([&] {
        at = run.out().find(said);
        return at != std::string::npos && run.out().find('"', at + said.size()) != std::string::npos;
    });
    run.terminate();
    return heard ? std::stoi(run.out().substr(at + said.size())) : -1;
}

void measure(benchmark::State& state, const char* script, const std::string& path) {
    static nimbotest::HttpServer server;
    server.put(path, std::string("<html><body><script>") + script + "</script></body></html>");
    double frames = 0;
    for (auto _ : state) {
        const int n = framesOf(server, path, static_cast<int>(state.range(0)));
        if (n < 0) {
            state.SkipWithError("the page never said how many frames it took");
            return;
        }
        frames += n;
    }
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

void TransactionsInARow(benchmark::State& state) {
    measure(state, kTransactions, "/transactions.html");
}

void CursorToTheEnd(benchmark::State& state) {
    measure(state, kCursor, "/cursor.html");
}

} // namespace

BENCHMARK(TransactionsInARow)->Arg(1)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorToTheEnd)->Arg(1)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);
