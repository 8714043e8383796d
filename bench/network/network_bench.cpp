// Download-cache lookups and serving many small files from a zip package
// against loose files on disk.
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/network/ResourceCache.h"
#include "platform/foundation/Bundle.h"

#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// Times finding 1000 cached downloads, and reading 1000 small JSON files loose, from a zip on disk
// and from a zip held in memory. The benchmarks share one Fixture, which writes everything under a
// temporary directory on first use. The list of packages belongs to FileSystem, not to a
// benchmark, so each zip benchmark clears it before adding its own archive and again when done.
// One iteration goes through the whole set of files.
constexpr int kFiles = 1000;

// The vectors run in parallel: index i is the same file in each of them.
struct Fixture {
    std::filesystem::path root;
    std::vector<std::string> urls; // cached downloads
    std::vector<std::string> cachePaths;
    std::vector<std::string> names; // "res/NNN.json"
    std::vector<std::string> loosePaths;
    std::string zipPath;

    Fixture() {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/nimbo-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        // These locations are set before the probe is asked for any path.
        FileSystem::setWorkDirectory((root / "work").string());
        platform::Bundle::setMainResourcePath(root / "bundle");
        std::filesystem::create_directories(root / "bundle");
        const std::string saveTime = std::to_string(std::time(nullptr));
        // The probe is asked where each address is kept, and the files are then written there. The
        // lookup benchmarks set the same page address, so they resolve to the same places.
        ResourceCache probe(0);
        probe.setPageUrl("http://cdn.example/game/index.html");
        zipPath = (root / "pack.zip").string();
        zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kFiles; ++i) {
            // The padding runs from 400 to 599 characters, so sizes vary: file 0 has 417 bytes and
            // file 999 has 618.
            std::string body =
                "{\"id\":" + std::to_string(i) + ",\"pad\":\"" + std::string(400 + i % 200, 'x') + "\"}";
            std::string url = "http://cdn.example/game/res/" + std::to_string(i) + ".json";
            ResolvedResource r;
            probe.resolve(url, &r);
            std::filesystem::create_directories(std::filesystem::path(r.path).parent_path());
            std::ofstream(r.path, std::ios::binary) << body;
            // The header file sits beside the body under the same path plus "#header". Both times
            // are the moment of setup and max-age is one day, so the entries are still fresh when
            // the lookups run.
            std::ofstream(r.path + "#header", std::ios::binary)
                << "Content-Type: application/json\r\nETag: \"" << i
                << "\"\r\nCache-Control: max-age=86400\r\n"
                << "Nimbo-Response-Time: " << saveTime << "\r\nNimbo-Save-Time: " << saveTime << "\r\n";
            urls.push_back(url);
            cachePaths.push_back(r.path);

            std::string name = "res/" + std::to_string(i) + ".json";
            names.push_back(name);
            std::string loose = (root / "loose" / name).string();
            std::filesystem::create_directories(std::filesystem::path(loose).parent_path());
            std::ofstream(loose, std::ios::binary) << body;
            loosePaths.push_back(loose);
            zip_fileinfo info{};
            // The entry is stored under the same relative name that goes into `names`, which is
            // what the zip benchmarks ask for.
            zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0);
            zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size()));
            zipCloseFileInZip(zip);
        }
        // Closing writes the archive's central directory, without which the zip cannot be read.
        zipClose(zip, nullptr);
    }
    ~Fixture() { std::filesystem::remove_all(root); }
};

// Built by the first benchmark that asks, outside its timed loop; as a static it is destroyed at
// normal exit, which removes the directory.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Baseline: only asking the file system whether each cached file is there.
void BM_CacheLookup_StatBaseline(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        for (const auto& p : f.cachePaths)
            benchmark::DoNotOptimize(FileUtils::isRegularFile(p));
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// First lookup of each address in a run: names, preload/package/asset
// probes, header file read and validity rules.
void BM_CacheLookup_FirstHit(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // A new cache each time keeps answers from one iteration out of the next. Its construction
        // is timed too, spread over 1000 lookups.
        ResourceCache cache(0);
        cache.setPageUrl("http://cdn.example/game/index.html");
        for (const auto& url : f.urls) {
            ResolvedResource r;
            cache.resolve(url, &r);
            // A miss would take another path and spoil the figure, so it is reported as an error.
            if (r.code != RESOLVE_CACHED)
                state.SkipWithError("not a cache hit");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// Later lookups of the same addresses (remembered answers).
void BM_CacheLookup_RememberedHit(benchmark::State& state) {
    auto& f = fixture();
    ResourceCache cache(0);
    cache.setPageUrl("http://cdn.example/game/index.html");
    ResolvedResource r;
    // This untimed pass fills the cache, so the loop below asks only for addresses it has already
    // resolved.
    for (const auto& url : f.urls)
        cache.resolve(url, &r);
    for (auto _ : state)
        for (const auto& url : f.urls) {
            cache.resolve(url, &r);
            benchmark::DoNotOptimize(r.code);
        }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Serve1000_LooseFiles(benchmark::State& state) {
    auto& f = fixture();
    // Sizes add up over all iterations, so the total goes to SetBytesProcessed without being
    // multiplied.
    int64_t bytes = 0;
    for (auto _ : state)
        for (const auto& p : f.loosePaths)
            bytes += static_cast<int64_t>(FileSystem::readFile(p, true).getSize());
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(bytes);
}

void BM_Serve1000_ZipFromFile(benchmark::State& state) {
    auto& f = fixture();
    FileSystem::clearPackages();
    // The package is added before the loop, so opening the archive is not timed, only the reads
    // from it.
    FileSystem::addPackage(f.zipPath);
    int64_t bytes = 0;
    for (auto _ : state)
        for (const auto& n : f.names)
            bytes += static_cast<int64_t>(FileSystem::readFromPackages(n).getSize());
    FileSystem::clearPackages();
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(bytes);
}

void BM_Serve1000_ZipFromMemory(benchmark::State& state) {
    auto& f = fixture();
    FileSystem::clearPackages();
    // A password makes the package load whole into memory; the key is the
    // identity here (RC4 applied twice), so the archive stays readable.
    std::string copy = (f.root / "enc.zip").string();
    std::ifstream in(f.zipPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // RC4 XORs the data with a stream made from the key, so applying it again with the same key
    // restores the zip. The key here must match the one given to setZipPassword.
    rc4Apply(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), "bench-key");
    // The temporary stream closes at the end of this statement, so the copy is complete on disk
    // before addPackage opens it.
    std::ofstream(copy, std::ios::binary) << bytes;
    // The password has to be set before addPackage, which is given only a path.
    FileSystem::setZipPassword("bench-key");
    FileSystem::addPackage(copy);
    FileSystem::setZipPassword("");
    int64_t total = 0;
    for (auto _ : state)
        for (const auto& n : f.names)
            total += static_cast<int64_t>(FileSystem::readFromPackages(n).getSize());
    FileSystem::clearPackages();
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(total);
}

} // namespace

// Times are for a whole pass over the files: 2000 us here means 2 us per file.
BENCHMARK(BM_CacheLookup_StatBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheLookup_FirstHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheLookup_RememberedHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Serve1000_LooseFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Serve1000_ZipFromFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Serve1000_ZipFromMemory)->Unit(benchmark::kMicrosecond);
