// localStorage setItem and getItem on each back-end (a user-defaults suite
// file, an SQLite file), against the in-memory session map of the same
// front as the baseline of the run. Keys cycle over 256 names with 64-byte
// values, as a game saving its state piece by piece would.
// Rates are per wall-clock second: a write waits for its file to reach the
// disk, which CPU time does not show.
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/StorageManager.h"
#include "platform/foundation/Sandbox.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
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

// indexedDB's own share of a put and of a get, without script: records as a
// save slot's or Emscripten's IDBFS's small files ({date, text, number,
// binary, array, mode}, out-of-line keys), the store with 0, 1 or 5 indexes
// (one per field). Puts run in one transaction, as a page's do, committed
// every 5,000; gets read the records back one by one. Per CPU second: the
// page's thread is held for the CPU time of each call.
const char* const kIndexFields[] = {"date", "text", "number", "binary", "array"};

std::string idbRecord(long i) {
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  R"({"date":{"$":"Date","v":%ld},"text":"saves/slot3/file%05ld","number":%ld.5,)"
                  R"("binary":{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":0},"o":0,"l":4},)"
                  R"("array":[%ld,%ld,"x"],"mode":33206})",
                  1700000000000L + i * 1000, i % 100000, i, i % 977, i % 977);
    return buf;
}

IdbKey idbKey(long i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "f%05ld", i % 100000);
    return IdbKey::ofText(buf);
}

IndexedDBDatabase* idbStore(const std::string& name, int indexes) {
    home();
    IndexedDB::deleteDatabase(name);
    auto opened = IndexedDB::open(name, 1, true);
    if (!opened.database)
        return nullptr;
    IndexedDBDatabase* db = opened.database;
    db->createObjectStore("files", std::nullopt, false);
    for (int i = 0; i < indexes; ++i)
        db->createIndex("files", kIndexFields[i], kIndexFields[i], false, false);
    db->finishUpgrade(true);
    return db;
}

void idbPut(benchmark::State& state) {
    const int indexes = static_cast<int>(state.range(0));
    IndexedDBDatabase* db = idbStore("bench-put-" + std::to_string(indexes), indexes);
    if (!db) {
        state.SkipWithError("cannot open");
        return;
    }
    const IdbBinaries binaries{"AQIDBA=="};
    long i = 0;
    db->beginTransaction();
    for (auto _ : state) {
        IdbResult r = db->put("files", idbRecord(i), idbKey(i), binaries);
        if (!r.ok()) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        if (++i % 5000 == 0) {
            db->commitTransaction();
            db->beginTransaction();
        }
    }
    db->commitTransaction();
    state.SetItemsProcessed(state.iterations());
    db->close();
    db->decRef();
}

void idbGet(benchmark::State& state) {
    const int indexes = static_cast<int>(state.range(0));
    IndexedDBDatabase* db = idbStore("bench-get-" + std::to_string(indexes), indexes);
    if (!db) {
        state.SkipWithError("cannot open");
        return;
    }
    const IdbBinaries binaries{"AQIDBA=="};
    constexpr long kRecords = 5000;
    db->beginTransaction();
    for (long i = 0; i < kRecords; ++i)
        db->put("files", idbRecord(i), idbKey(i), binaries);
    db->commitTransaction();
    long i = 0;
    for (auto _ : state) {
        IdbResult r = db->query("files", std::nullopt, IdbRange::only(idbKey(i++ % kRecords)),
                                IdbDirection::Next, {}, 1, true);
        if (r.text.size() < 10) {
            state.SkipWithError("no record");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    db->close();
    db->decRef();
}

BENCHMARK(idbPut)->Arg(0)->Arg(1)->Arg(5)->MinTime(0.5);
BENCHMARK(idbGet)->Arg(0)->Arg(1)->Arg(5)->MinTime(0.5);

// Arg: 0 session map (baseline), 1 user defaults, 2 SQLite.
BENCHMARK(setItem)->Arg(Session)->Arg(UserDefaults)->Arg(Sqlite)->MinTime(0.5)->UseRealTime();
BENCHMARK(getItem)->Arg(Session)->Arg(UserDefaults)->Arg(Sqlite)->MinTime(0.5)->UseRealTime();

} // namespace
