// The audio engine heard through OpenAL Soft's wave device: tones made by
// ffmpeg are played, the device's output file is read back and measured.
#include "engine/services/media/AudioEngine.h"
#include "MediaTestSupport.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/services/media/AudioDecoder.h"
#include "engine/services/media/AudioPlayer.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/uikit/UIApplication.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace nimbo;
using mediatest::Recording;

namespace {

// The bytes this process has read through read() and its kin (the kernel's
// "rchar"); -1 when the kernel does not say.
long long bytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// The engine's events as an audio object would receive them.
struct Listener : AudioPlayerOwner {
    std::vector<int> codes;
    int pausedByEngine = 0;
    AudioPlayer* player = nullptr; // paused as its object would pause it
    void dispatchEvent(AudioPlayer*, int code) override { codes.push_back(code); }
    void pauseByEngine() override {
        ++pausedByEngine;
        if (player)
            player->pause(false);
    }
    bool heard(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
};

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        mediatest::waveOutputPath();
        AsyncTaskPool::create();
        AsyncTaskPool::addWorker(this);
        AsyncTaskPool::addWorker(this);
        engine = std::make_unique<AudioEngine>(nullptr);
    }
    void TearDown() override {
        players.clear();
        engine.reset();
        AsyncTaskPool::destroy();
    }
    void step() {
        AsyncTaskPool::runMainThreadTasks();
        engine->update(0.016f);
    }
    AudioPlayer* load(const std::string& path, Listener& listener) {
        AudioPlayer* p = engine->createPlayer(&listener);
        players.emplace_back(p);
        p->setPath(path);
        p->bindCache(engine->getCache(path, p));
        return p;
    }
    // Only a hang takes a minute, however loaded the machine.
    bool waitFor(const std::function<bool()>& done) {
        return mediatest::pumpFor(
            60, [this] { step(); }, done);
    }
    // Closes the device so that its output file is complete.
    Recording finish() {
        players.clear();
        engine.reset();
        return mediatest::readRecording();
    }
    int freeSources() {
        std::vector<ALuint> taken;
        while (ALuint s = engine->takeSource())
            taken.push_back(s);
        for (ALuint s : taken)
            engine->giveBackSource(s);
        return static_cast<int>(taken.size());
    }

    nimbotest::TempDir dir;
    std::unique_ptr<AudioEngine> engine;
    std::vector<std::unique_ptr<AudioPlayer>> players;
};

TEST_F(AudioEngineTest, PlaysAToneAtItsPitchForItsLength) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    ASSERT_TRUE(mediatest::makeTone(dir / "tone.wav", 440, 0.5));
    Listener l;
    AudioPlayer* p = load((dir / "tone.wav").string(), l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->play(false));
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_ENDED); })) << "no end reported";
    EXPECT_EQ(l.codes, (std::vector<int>{AUDIO_CAN_PLAY, AUDIO_ENDED}));
    EXPECT_EQ(freeSources(), engine->sourceCount()) << "the ended sound keeps its source";
    Recording r = finish();
    ASSERT_GT(r.rate, 0);
    double a = r.firstLoud(), b = r.lastLoud();
    ASSERT_GE(a, 0) << "nothing was heard";
    EXPECT_NEAR(b - a, 0.5, 0.03);
    EXPECT_NEAR(r.frequency(a + 0.05, b - 0.05), 440, 5);
}

TEST_F(AudioEngineTest, TwoSoundsMixAndPauseLeavesSilence) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    ASSERT_TRUE(mediatest::makeTone(dir / "low.wav", 440, 3));
    ASSERT_TRUE(mediatest::makeTone(dir / "high.ogg", 1000, 3));
    Listener l1, l2;
    AudioPlayer* low = load((dir / "low.wav").string(), l1);
    AudioPlayer* high = load((dir / "high.ogg").string(), l2);
    ASSERT_TRUE(waitFor([&] { return l1.heard(AUDIO_CAN_PLAY) && l2.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(low->play(false));
    ASSERT_TRUE(high->play(false));
    ASSERT_TRUE(mediatest::playFor(0.6, [this] { step(); }));
    float at = low->getCurrentTime();
    EXPECT_GT(at, 0.3f);
    low->pause(false);
    high->pause(false);
    ASSERT_TRUE(mediatest::playFor(0.6, [this] { step(); }));
    EXPECT_FALSE(l1.heard(AUDIO_ENDED));
    EXPECT_EQ(freeSources(), engine->sourceCount());
    Recording r = finish();
    double a = r.firstLoud();
    ASSERT_GE(a, 0);
    double lowPart = r.tone(440, a + 0.05, a + 0.3), highPart = r.tone(1000, a + 0.05, a + 0.3);
    double other = r.tone(700, a + 0.05, a + 0.3);
    EXPECT_GT(lowPart, 0.05);
    EXPECT_GT(highPart, 0.05);
    EXPECT_LT(other, lowPart / 10);
    // The tones were 3 s long; after the pause the device heard nothing.
    EXPECT_LT(r.lastLoud() - a, 1.0);
    EXPECT_LT(r.peak(r.seconds() - 0.3, r.seconds()), 0.001);
}

TEST_F(AudioEngineTest, LongSoundsStreamFromASeekedTimeAndCountRealSamples) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    // 6 s of 48 kHz stereo is more PCM than a whole buffer holds.
    ASSERT_TRUE(mediatest::makeTone(dir / "music.flac", 660, 6, 48000, 2));
    Listener l;
    AudioPlayer* p = load((dir / "music.flac").string(), l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->cache()->streamed());
    EXPECT_NEAR(p->cache()->duration, 6.0, 0.01);
    EXPECT_FALSE(p->setTime(4.8f)); // not started: only recorded
    ASSERT_TRUE(p->play(false));
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_ENDED); }));
    EXPECT_TRUE(l.heard(AUDIO_TIME_UPDATE));
    EXPECT_EQ(freeSources(), engine->sourceCount());
    // What was heard, less the silence a starved device writes while the
    // stream catches up.
    Recording heard = finish().sounding();
    ASSERT_GT(heard.seconds(), 0.2);
    EXPECT_NEAR(heard.seconds(), 1.2, 0.1);
    EXPECT_NEAR(heard.frequency(0.05, heard.seconds() - 0.05), 660, 8);
}

TEST_F(AudioEngineTest, StreamTimeMatchesWhatWasHeard) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    ASSERT_TRUE(mediatest::makeTone(dir / "long.wav", 300, 8, 44100, 2));
    Listener l;
    AudioPlayer* p = load((dir / "long.wav").string(), l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->cache()->streamed());
    ASSERT_TRUE(p->play(false));
    // Plays until more than a second of the tone was heard, however long a
    // starved device takes to get there (it writes silence meanwhile).
    double looked = 0;
    ASSERT_TRUE(mediatest::pumpFor(
        60, [this] { step(); },
        [&] {
            const double written = mediatest::writtenSeconds();
            if (written < looked + 0.1)
                return false;
            looked = written;
            return mediatest::readRecording().sounding().seconds() > 1.2;
        }))
        << "heard " << mediatest::readRecording().sounding().seconds() << " s of "
        << mediatest::writtenSeconds() << " s written; stream time " << p->getCurrentTime();
    p->pause(false);
    float t = p->getCurrentTime();
    Recording r = finish();
    // What was heard is the tone itself: a device the loaded machine starved
    // writes silence, which neither the ear nor the stream's time counts.
    double heard = r.sounding().seconds();
    ASSERT_GT(heard, 1.0);
    // The time counts the blocks of 0.1 s the stream's thread has taken back
    // from the queue of three: never ahead of what was heard, and behind it
    // by at most the three blocks a starved thread has not yet taken back
    // and a mixing period.
    EXPECT_LE(t, heard + 0.02);
    EXPECT_GE(t, heard - 0.35);
}

TEST_F(AudioEngineTest, EveryFormatDecodesToTheSameTone) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    for (const char* name : {"t.wav", "t.ogg", "t.flac", "t.opus", "t.mp3", "t.m4a"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(mediatest::makeTone(dir / name, 440, 1.0, name == std::string("t.opus") ? 48000 : 44100));
        std::string error;
        auto d = AudioDecoder::open((dir / name).string(), &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->info().channels, 1);
        EXPECT_NEAR(d->info().duration(), 1.0, 0.08);
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(d->info().frames) + 4096);
        std::int64_t n = d->read(pcm.data(), static_cast<std::int64_t>(pcm.size()));
        ASSERT_GT(n, d->info().sampleRate / 2);
        Recording r;
        r.rate = d->info().sampleRate;
        for (std::int64_t i = 0; i < n; ++i)
            r.mono.push_back(pcm[i] / 32768.0f);
        EXPECT_NEAR(r.frequency(0.2, 0.8), 440, 5);
        // A seek lands on the same samples as reading through.
        ASSERT_TRUE(d->seek(r.rate / 2));
        std::vector<std::int16_t> again(100);
        ASSERT_EQ(d->read(again.data(), 100), 100);
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR(again[i], pcm[r.rate / 2 + i], 2) << i;
    }
    // A file named for another format is read by what it holds.
    std::filesystem::copy_file(dir / "t.ogg", dir / "named.mp3");
    std::filesystem::copy_file(dir / "t.m4a", dir / "named.wav");
    for (const char* name : {"named.mp3", "named.wav"}) {
        std::string error;
        auto d = AudioDecoder::open((dir / name).string(), &error);
        ASSERT_TRUE(d) << name << ": " << error;
        EXPECT_NEAR(d->info().duration(), 1.0, 0.08) << name;
    }
}
TEST_F(AudioEngineTest, EveryFormatKeepsItsLevel) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    // A tone at 1/16 of full scale must come out at 1/16 (peak about 2048)
    // from every format: floating-point WAV read as integers came out
    // silent, and the scaling asked for instead raised every floating-point
    // source, Opus and Vorbis among them, to full scale (32766).
    struct Row {
        const char* file;
        const char* codec;
    };
    const Row rows[] = {{"s16.wav", ""},
                        {"f32.wav", "-c:a pcm_f32le"},
                        {"f64.wav", "-c:a pcm_f64le"},
                        {"quiet.opus", ""},
                        {"quiet.ogg", ""},
                        {"quiet.flac", ""},
                        {"quiet.mp3", ""},
                        {"quiet.m4a", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = (dir / row.file).string();
        ASSERT_TRUE(mediatest::ffmpeg("-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1\" -af "
                                      "volume=0.5 " +
                                      std::string(row.codec) + " \"" + path + "\""));
        std::string error;
        auto d = AudioDecoder::open(path, &error);
        ASSERT_TRUE(d) << error;
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(d->info().frames) * d->info().channels);
        std::int64_t n = d->read(pcm.data(), d->info().frames);
        ASSERT_GT(n, d->info().sampleRate * 8 / 10);
        int peak = 0;
        for (std::int64_t i = n / 5; i < n * 4 / 5; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(pcm[static_cast<std::size_t>(i)])));
        EXPECT_NEAR(peak, 2048, 2048 * 0.15);
    }
}

TEST_F(AudioEngineTest, ALongSoundOpensFromItsHeader) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    // 5 h 50 min of Opus: opening it decoded the whole file first (23 s here).
    const auto minute = dir / "minute.opus", longFile = dir / "long.opus";
    ASSERT_TRUE(mediatest::ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 60 -c:a libopus -b:a 6k \"" +
                                  minute.string() + "\""));
    ASSERT_TRUE(mediatest::ffmpeg("-stream_loop 349 -i \"" + minute.string() + "\" -c copy -t 21000 \"" +
                                  longFile.string() + "\""));
    // What the process read to open it: the header and the last pages that
    // give the length, not the whole file a decode would read.
    const long long before = bytesReadByThisProcess();
    std::string error;
    auto d = AudioDecoder::open(longFile.string(), &error);
    const long long read = bytesReadByThisProcess() - before;
    ASSERT_TRUE(d) << error;
    EXPECT_NEAR(d->info().duration(), 21000, 1);
    const auto size = static_cast<long long>(std::filesystem::file_size(longFile));
    std::printf("[ figures  ] opening %lld bytes of sound read %lld bytes\n", size, read);
    EXPECT_GE(read, 0) << "no count of the bytes read";
    EXPECT_LT(read, size / 4) << "the open read the file through";
    // Loaded by the engine, it streams and can play at once.
    Listener l;
    AudioPlayer* p = load(longFile.string(), l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    EXPECT_TRUE(p->cache()->streamed());
    ASSERT_TRUE(p->play(false));
    EXPECT_TRUE(p->setTime(15000.0f));
}

TEST_F(AudioEngineTest, BadFilesReportAnErrorAndHoldNoSource) {
    auto bytes = [&](const char* name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    };
    mediatest::writeWav(dir / "rate.wav", 4000000000u, 1, mediatest::sine(440, 0.1, 44100));
    mediatest::writeWav(dir / "fast.wav", 1000000, 1, mediatest::sine(440, 0.1, 44100));
    mediatest::writeWav(dir / "surround.wav", 44100, 3, mediatest::sine(440, 0.3, 44100));
    std::vector<std::string> paths = {
        bytes("empty.wav", ""),
        bytes("noise.wav", std::string(5000, '\x5a')),
        bytes("text.mp3", "this is not a sound\n"),
        bytes("header.ogg", "OggS\0\0\0\0"),
        (dir / "rate.wav").string(),
        (dir / "fast.wav").string(),
        (dir / "surround.wav").string(),
        (dir / "missing.wav").string(),
    };
    std::vector<Listener> listeners(paths.size());
    std::vector<AudioPlayer*> ps;
    for (std::size_t i = 0; i < paths.size(); ++i)
        ps.push_back(load(paths[i], listeners[i]));
    ASSERT_TRUE(waitFor([&] {
        for (auto& l : listeners)
            if (l.codes.empty())
                return false;
        return true;
    }));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(listeners[i].codes, std::vector<int>{AUDIO_ERROR}) << paths[i];
        // Playing a failed sound starts nothing and keeps no source.
        ps[i]->play(false);
    }
    ASSERT_TRUE(mediatest::playFor(0.1, [this] { step(); }));
    EXPECT_EQ(freeSources(), engine->sourceCount());
    EXPECT_TRUE(engine->activePlayers().empty());
}

TEST_F(AudioEngineTest, TruncatedFilePlaysWhatItHoldsAndEnds) {
    // The header claims two seconds; a quarter of a second is there.
    mediatest::writeWav(dir / "cut.wav", 22050, 1, mediatest::sine(440, 0.25, 22050), 22050 * 2 * 2);
    Listener l;
    AudioPlayer* p = load((dir / "cut.wav").string(), l);
    ASSERT_TRUE(waitFor([&] { return !l.codes.empty(); }));
    ASSERT_EQ(l.codes, std::vector<int>{AUDIO_CAN_PLAY});
    EXPECT_NEAR(p->cache()->duration, 0.25, 0.01);
    ASSERT_TRUE(p->play(false));
    EXPECT_TRUE(waitFor([&] { return l.heard(AUDIO_ENDED); }));
}

TEST_F(AudioEngineTest, CacheDecodesOnceRetriesFailuresAndStaysBounded) {
    auto tone = mediatest::sine(440, 0.05, 8000);
    std::string path = (dir / "a.wav").string();
    Listener l1, l2;
    load(path, l1);
    ASSERT_TRUE(waitFor([&] { return !l1.codes.empty(); }));
    EXPECT_EQ(l1.codes, std::vector<int>{AUDIO_ERROR}); // not there yet
    mediatest::writeWav(path, 8000, 1, tone);
    load(path, l2);
    ASSERT_TRUE(waitFor([&] { return !l2.codes.empty(); }));
    EXPECT_EQ(l2.codes, std::vector<int>{AUDIO_CAN_PLAY});
    Listener l3;
    load(path, l3);
    ASSERT_TRUE(waitFor([&] { return !l3.codes.empty(); }));
    EXPECT_EQ(l3.codes, std::vector<int>{AUDIO_CAN_PLAY});
    EXPECT_EQ(engine->cacheCount(), 1u);

    players.clear();
    std::vector<Listener> many(AudioEngine::kCacheLimit + 20);
    for (std::size_t i = 0; i < many.size(); ++i) {
        std::string p = (dir / ("s" + std::to_string(i) + ".wav")).string();
        mediatest::writeWav(p, 8000, 1, tone);
        load(p, many[i]);
        ASSERT_TRUE(waitFor([&] { return !many[i].codes.empty(); }));
        players.clear(); // released: its cache may go
    }
    EXPECT_LE(engine->cacheCount(), AudioEngine::kCacheLimit);
    // The most recent survives, the oldest was dropped.
    EXPECT_NE(engine->findCache((dir / ("s" + std::to_string(many.size() - 1) + ".wav")).string()), nullptr);
    EXPECT_EQ(engine->findCache((dir / "s0.wav").string()), nullptr);
}

TEST_F(AudioEngineTest, TwentyFifthSoundIsRefusedUntilASourceIsFree) {
    std::string path = (dir / "beep.wav").string();
    mediatest::writeWav(path, 8000, 1, mediatest::sine(440, 2, 8000));
    std::vector<Listener> ls(AudioEngine::kSourceCount + 1);
    std::vector<AudioPlayer*> ps;
    for (auto& l : ls)
        ps.push_back(load(path, l));
    ASSERT_TRUE(waitFor([&] { return ls.back().heard(AUDIO_CAN_PLAY); }));
    ASSERT_EQ(engine->sourceCount(), AudioEngine::kSourceCount);
    for (int i = 0; i < AudioEngine::kSourceCount; ++i)
        ASSERT_TRUE(ps[i]->play(false)) << i;
    EXPECT_FALSE(engine->hasFreeSource());
    EXPECT_FALSE(ps.back()->play(false));
    EXPECT_EQ(engine->activePlayers().count(ps.back()), 0u);
    ps[3]->pause(false);
    EXPECT_TRUE(ps.back()->play(false));
}

TEST_F(AudioEngineTest, FailedStartGivesItsSourceBackAndIsReported) {
    std::string path = (dir / "short.wav").string();
    mediatest::writeWav(path, 8000, 1, mediatest::sine(440, 0.5, 8000));
    Listener l;
    AudioPlayer* p = load(path, l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    p->setTime(3.0f); // beyond the end
    p->play(false);
    EXPECT_EQ(freeSources(), engine->sourceCount());
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_ERROR); }));
    EXPECT_TRUE(engine->activePlayers().empty());
}

TEST_F(AudioEngineTest, InterruptionPausesAndResumesTheEngine) {
    std::string path = (dir / "long.wav").string();
    mediatest::writeWav(path, 8000, 1, mediatest::sine(440, 3, 8000));
    Listener l;
    AudioPlayer* p = load(path, l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->play(false));
    auto& session = platform::AVAudioSession::sharedInstance();
    EXPECT_EQ(session.category(), platform::AVAudioSessionCategoryAmbient);
    session.postInterruption(true);
    EXPECT_TRUE(engine->isPaused());
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(p->source(), 0u);
    EXPECT_TRUE(p->pausedByEngine());
    // Paused players are not reported as ended.
    ASSERT_TRUE(mediatest::playFor(0.1, [this] { step(); }));
    EXPECT_FALSE(l.heard(AUDIO_ENDED));

    // Ended while in the background: applied when the application is active.
    auto& app = platform::UIApplication::sharedApplication();
    app.enterBackground();
    session.postInterruption(false);
    EXPECT_TRUE(engine->isPaused());
    app.becomeActive();
    EXPECT_FALSE(engine->isPaused());
    EXPECT_TRUE(session.isActive());
    EXPECT_NE(p->source(), 0u);

    // An interruption while paused by the runtime is ignored.
    engine->pause();
    session.postInterruption(true);
    EXPECT_FALSE(engine->isInterrupted());
    engine->resume();
}

TEST_F(AudioEngineTest, StreamedSoundSeeksWhilePlaying) {
    NIMBO_REQUIRE_TOOL(mediatest::haveFfmpeg(), "ffmpeg");
    ASSERT_TRUE(mediatest::makeTone(dir / "music.wav", 500, 6, 48000, 2));
    Listener l;
    AudioPlayer* p = load((dir / "music.wav").string(), l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->play(false));
    ASSERT_TRUE(mediatest::playFor(0.3, [this] { step(); }));
    EXPECT_TRUE(p->setTime(5.2f)); // the streaming thread seeks
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_ENDED); })) << "the seek was not applied";
    Recording r = finish();
    double a = r.firstLoud(), b = r.lastLoud();
    ASSERT_GE(a, 0);
    // 0.3 s before the seek, up to 0.3 s of queued blocks, then 0.8 s.
    EXPECT_LT(b - a, 1.7);
    EXPECT_GT(b - a, 0.9);
}

TEST_F(AudioEngineTest, RuntimePauseSilencesWithoutEventsAndResumeContinues) {
    std::string path = (dir / "long.wav").string();
    mediatest::writeWav(path, 8000, 1, mediatest::sine(440, 3, 8000));
    Listener l;
    AudioPlayer* p = load(path, l);
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->play(false));
    ASSERT_TRUE(mediatest::playFor(0.4, [this] { step(); }));
    engine->pause();
    float saved = p->getCurrentTime();
    EXPECT_GT(saved, 0.2f);
    EXPECT_EQ(freeSources(), engine->sourceCount());
    ASSERT_TRUE(mediatest::playFor(0.3, [this] { step(); }));
    EXPECT_EQ(l.codes, std::vector<int>{AUDIO_CAN_PLAY});
    engine->resume();
    ASSERT_NE(p->source(), 0u);
    EXPECT_GE(p->getCurrentTime(), saved - 0.01f);
    EXPECT_LT(p->getCurrentTime(), saved + 0.2f);
}

TEST_F(AudioEngineTest, MiniGamePausePausesEachObjectAndResumeRestartsNothing) {
    engine.reset();
    NativeContext context;
    context.runtimeMode = 1;
    engine = std::make_unique<AudioEngine>(&context);
    std::string path = (dir / "long.wav").string();
    mediatest::writeWav(path, 8000, 1, mediatest::sine(440, 3, 8000));
    Listener l;
    AudioPlayer* p = load(path, l);
    l.player = p;
    ASSERT_TRUE(waitFor([&] { return l.heard(AUDIO_CAN_PLAY); }));
    ASSERT_TRUE(p->play(false));
    engine->pause();
    EXPECT_EQ(l.pausedByEngine, 1);
    EXPECT_TRUE(engine->activePlayers().empty());
    EXPECT_EQ(p->source(), 0u);
    engine->resume();
    EXPECT_EQ(p->source(), 0u);
    players.clear();
    engine.reset();
}

} // namespace
