// localStorage setItem and getItem on each back-end (a user-defaults suite
// file, an SQLite file), against the in-memory session map of the same
// front as the baseline of the run. Keys cycle over 256 names with 64-byte
// values, as a game saving its state piece by piece would.
// Rates are per wall-clock second: a write waits for its file to reach the
// disk, which CPU time does not show.
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/storage/StorageManager.h"
#include "platform/foundation/Sandbox.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

enum Backend { Session = 0, UserDefaults = 1, Sqlite = 2 };

struct Home {
    std::filesystem::path root;
    Home() {
        char tmpl[] = "/tmp/nimbo-bench-storage-XXXXXX";
        root = ::mkdtemp(tmpl);
        platform::Sandbox::setHome(root);
        FileSystem::setWorkDirectory((root / "work").string());
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Home& home() {
    static Home h;
    return h;
}

std::vector<std::string>& keys() {
    static std::vector<std::string> k = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 256; ++i)
            out.push_back("save.slot." + std::to_string(i));
        return out;
    }();
    return k;
}

void open(Backend b) {
    home();
    StorageManager::shutdown();
    RuntimeOptions::clear();
    if (b == Sqlite)
        RuntimeOptions::set("localStorageDb", "bench/local.db");
    StorageManager::init("http://bench.example:8080/index.html");
    StorageManager::clear();
    StorageManager::sessionClear();
}

void setItem(benchmark::State& state) {
    auto b = static_cast<Backend>(state.range(0));
    open(b);
    const std::string value(64, 'v');
    size_t i = 0;
    for (auto _ : state) {
        const std::string& key = keys()[i++ & 255];
        bool ok =
            b == Session ? StorageManager::sessionSetItem(key, value) : StorageManager::setItem(key, value);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    StorageManager::shutdown();
}

void getItem(benchmark::State& state) {
    auto b = static_cast<Backend>(state.range(0));
    open(b);
    const std::string value(64, 'v');
    for (const auto& k : keys()) {
        if (b == Session)
            StorageManager::sessionSetItem(k, value);
        else
            StorageManager::setItem(k, value);
    }
    size_t i = 0;
    for (auto _ : state) {
        bool missing = false;
        const std::string& key = keys()[i++ & 255];
        std::string v = b == Session ? StorageManager::sessionGetItem(key, missing)
                                     : StorageManager::getItem(key, missing);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    StorageManager::shutdown();
}

// Arg: 0 session map (baseline), 1 user defaults, 2 SQLite.
BENCHMARK(setItem)->Arg(Session)->Arg(UserDefaults)->Arg(Sqlite)->MinTime(0.5)->UseRealTime();
BENCHMARK(getItem)->Arg(Session)->Arg(UserDefaults)->Arg(Sqlite)->MinTime(0.5)->UseRealTime();

} // namespace
