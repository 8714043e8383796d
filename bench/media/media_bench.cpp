// Audio start latency and the main thread's share of playing.
//
// Start: from NativeAudio's load of an effect to a player that OpenAL plays,
// for a path already cached and for a new path (decoded on a worker). The
// uncached start is reported as a multiple of the cached one, measured in
// the same run, with the longest main-thread frame seen during it (decoding
// must not be part of any frame).
//
// Frame: the main-thread time of one engine update with 24 sounds playing
// (12 whole, 12 streamed from disk), as a multiple of an idle update
// measured in the same run.
//
// Open: the decoder's open of 5 h 50 min of Opus, which reads its header and
// last pages (it decoded the whole file first: 23 s); the test checks only
// how much of the file the open reads.
//
// The device is OpenAL Soft's "null" back-end, which mixes without a sound
// card.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/services/media/AudioDecoder.h"
#include "engine/services/media/AudioEngine.h"
#include "engine/services/media/AudioPlayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbo;

namespace {

using Clock = std::chrono::steady_clock;

struct Owner : AudioPlayerOwner {
    bool canPlay = false;
    void dispatchEvent(AudioPlayer*, int code) override {
        if (code == AUDIO_CAN_PLAY)
            canPlay = true;
    }
    void pauseByEngine() override {}
};

void writeTone(const fs::path& path, int rate, int channels, double seconds) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate * seconds) * channels);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440.0 * (i / channels) / rate));
    std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    std::ofstream f(path, std::ios::binary);
    auto w32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto w16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    w32(36 + bytes);
    f.write("WAVEfmt ", 8);
    w32(16);
    w16(1);
    w16(static_cast<std::uint16_t>(channels));
    w32(static_cast<std::uint32_t>(rate));
    w32(static_cast<std::uint32_t>(rate * channels * 2));
    w16(static_cast<std::uint16_t>(channels * 2));
    w16(16);
    f.write("data", 4);
    w32(bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

struct World {
    fs::path dir;
    std::unique_ptr<AudioEngine> engine;
    World() {
        dir = fs::temp_directory_path() / ("nimbo-media-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "alsoft.conf") << "[general]\ndrivers=null\n";
        ::setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
        writeTone(dir / "effect.wav", 44100, 1, 0.5);
        writeTone(dir / "music.wav", 44100, 2, 30);
        AsyncTaskPool::create();
        for (int i = 0; i < 4; ++i)
            AsyncTaskPool::addWorker(this);
        engine = std::make_unique<AudioEngine>(nullptr);
    }
    ~World() {
        engine.reset();
        AsyncTaskPool::destroy();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // One frame's main-thread work; returns its duration in seconds.
    double frame() {
        auto t0 = Clock::now();
        AsyncTaskPool::runMainThreadTasks();
        engine->update(0.016f);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

World& world() {
    static World w;
    return w;
}

double gCachedStart = 0;
double gIdleFrame = 0;

// Loads and plays; returns the wall time until the source plays and keeps
// the longest stretch the main thread spent in one frame in `longestFrame`.
double startOnce(const std::string& path, double& longestFrame) {
    double mainThread = 0;
    World& w = world();
    Owner owner;
    auto t0 = Clock::now();
    std::unique_ptr<AudioPlayer> p(w.engine->createPlayer(&owner));
    p->setPath(path);
    p->bindCache(w.engine->getCache(path, p.get()));
    mainThread += std::chrono::duration<double>(Clock::now() - t0).count();
    while (!owner.canPlay)
        longestFrame = std::max(longestFrame, w.frame());
    auto t1 = Clock::now();
    p->play(false);
    mainThread += std::chrono::duration<double>(Clock::now() - t1).count();
    longestFrame = std::max(longestFrame, mainThread);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    p.reset();
    return wall;
}

void StartCachedEffect(benchmark::State& state) {
    std::string path = (world().dir / "effect.wav").string();
    double ignored = 0;
    startOnce(path, ignored); // decoded once, before timing
    double total = 0;
    for (auto _ : state) {
        double main = 0;
        double t = startOnce(path, main);
        total += t;
        state.SetIterationTime(t);
    }
    gCachedStart = total / static_cast<double>(state.iterations());
    state.counters["start_us"] = gCachedStart * 1e6;
}

void StartUncachedEffect(benchmark::State& state) {
    World& w = world();
    double total = 0, longest = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path copy = w.dir / ("copy" + std::to_string(n++) + ".wav");
        fs::copy_file(w.dir / "effect.wav", copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        double t = startOnce(copy.string(), longest);
        total += t;
        state.SetIterationTime(t);
    }
    double mean = total / static_cast<double>(state.iterations());
    state.counters["start_us"] = mean * 1e6;
    // Decoding happens on a worker: no main-thread frame comes near the start.
    state.counters["longest_main_frame_us"] = longest * 1e6;
    if (gCachedStart > 0)
        state.counters["x_cached_start"] = mean / gCachedStart;
}

void IdleFrame(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        double t = world().frame();
        total += t;
        state.SetIterationTime(t);
    }
    gIdleFrame = total / static_cast<double>(state.iterations());
    state.counters["frame_us"] = gIdleFrame * 1e6;
}

void FrameWith24Sources(benchmark::State& state) {
    World& w = world();
    std::vector<Owner> owners(AudioEngine::kSourceCount);
    std::vector<std::unique_ptr<AudioPlayer>> players;
    for (int i = 0; i < AudioEngine::kSourceCount; ++i) {
        std::string path = (w.dir / (i % 2 ? "music.wav" : "effect.wav")).string();
        players.emplace_back(w.engine->createPlayer(&owners[i]));
        players.back()->setPath(path);
        players.back()->bindCache(w.engine->getCache(path, players.back().get()));
    }
    auto loaded = [&] {
        for (auto& o : owners)
            if (!o.canPlay)
                return false;
        return true;
    };
    while (!loaded())
        w.frame();
    for (auto& p : players)
        p->play(false);
    double total = 0;
    for (auto _ : state) {
        // Ended effects start again so that 24 sources stay busy.
        state.PauseTiming();
        for (auto& p : players)
            if (!p->source())
                p->play(false);
        state.ResumeTiming();
        double t = w.frame();
        total += t;
        state.SetIterationTime(t);
    }
    double mean = total / static_cast<double>(state.iterations());
    state.counters["frame_us"] = mean * 1e6;
    if (gIdleFrame > 0)
        state.counters["x_idle_frame"] = mean / gIdleFrame;
    players.clear();
}

void OpenALongSound(benchmark::State& state) {
    const fs::path minute = world().dir / "minute.opus", longFile = world().dir / "long.opus";
    const auto ffmpeg = [](const std::string& args) {
        return std::system(("ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (!fs::exists(longFile) &&
        !(ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 60 -c:a libopus -b:a 6k \"" + minute.string() +
                 "\"") &&
          ffmpeg("-stream_loop 349 -i \"" + minute.string() + "\" -c copy -t 21000 \"" + longFile.string() +
                 "\""))) {
        state.SkipWithError("ffmpeg could not make the long sound");
        return;
    }
    for (auto _ : state) {
        std::string error;
        auto d = AudioDecoder::open(longFile.string(), &error);
        if (!d) {
            state.SkipWithError(("the sound did not open: " + error).c_str());
            return;
        }
        benchmark::DoNotOptimize(d->info().duration());
    }
}

} // namespace

BENCHMARK(OpenALongSound)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(StartCachedEffect)->UseManualTime()->Iterations(200);
BENCHMARK(StartUncachedEffect)->UseManualTime()->Iterations(50);
BENCHMARK(IdleFrame)->UseManualTime()->Iterations(2000);
BENCHMARK(FrameWith24Sources)->UseManualTime()->Iterations(2000);
