// Phaser 3.80.1's Web Audio sound manager and @pixi/sound 5.2.3 (beside
// PixiJS 7.4.2), unchanged builds package-lock.json pins, each load a sound
// file and play it in the real nimbo-run, with OpenAL Soft's wave-file
// writer as the sound device: the libraries' events in the order headless
// Chromium reports them for the same pages, and the tone in the file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/ToneWav.h"
#include "support/WaveFile.h"
#include "support/http/HttpServer.h"

namespace fs = std::filesystem;

namespace {

const char* kReport = R"(
function report(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(text)}));
}
)";

class SoundLibraryPages : public ::testing::Test {
protected:
    void SetUp() override {
        output = tmp.path() / "out.wav";
        conf = tmp.path() / "alsoft.conf";
        std::ofstream(conf)
            << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=float32\nfrequency=48000\n"
               "dither=false\noutput-limiter=false\n[wave]\nfile="
            << output.string() << "\n";
        server.put("/tone.wav", nimbotest::toneWav(), 200, "audio/wav");
    }
    void serve(const std::string& path, const char* file) {
        const std::string build = nimbotest::fileText(file);
        ASSERT_FALSE(build.empty()) << file << " is missing: the build installs it with npm ci";
        server.put(path, build, 200, "application/javascript");
    }
    // Runs the page until it reports `result`, and on until the device has
    // written 0.3 s more (what was rendered by then reaches the file as the
    // device plays it, in real time); the result.
    std::string runPage(const std::string& scripts, const std::string& page) {
        server.put("/page.html", "<html><head></head><body>" + scripts + "<script>" + kReport + page +
                                     "</script></body></html>");
        const bool started = run.start(
            {NIMBO_RUN_PATH, server.url("/page.html"), "--headless", "--frames", "100000000", "--listen",
             "result"},
            {"TMPDIR=" + tmp.path().string(), "ALSOFT_CONF=" + conf.string(), "ALSOFT_DRIVERS=wave"},
            {"NIMBO_HOME"});
        EXPECT_TRUE(started);
        if (!started)
            return {};
        std::string result;
        auto reported = [&] {
            for (const auto& line : run.outLines())
                if (line.rfind("host <- result(", 0) == 0 && line.back() == ')') {
                    result = line.substr(15, line.size() - 16);
                    return true;
                }
            return false;
        };
        EXPECT_TRUE(run.waitUntil([&] { return reported() || !run.running(); }) && reported()) << run.err();
        std::error_code ec;
        const auto written = fs::file_size(output, ec);
        EXPECT_TRUE(run.waitUntil([&] {
            std::error_code e;
            return !run.running() || fs::file_size(output, e) >= written + 14400 * 8;
        }));
        EXPECT_TRUE(run.terminate()) << run.err();
        return result;
    }

    nimbotest::TempDir tmp;
    fs::path output, conf;
    nimbotest::HttpServer server;
    nimbotest::ChildProcess run;
};

} // namespace

// The manager is the Web Audio one and, the context running from its
// start, not locked; the sound plays through its volume (0.5) and a stereo
// panner at the centre (cos(pi / 4) on each side): the file's 440 Hz tone
// of 0.3 s (14400 frames at 48 kHz) at 4000 / 32768 of full scale times
// those two.
TEST_F(SoundLibraryPages, PhaserPlaysThroughWebAudio) {
    ASSERT_NO_FATAL_FAILURE(serve("/phaser.min.js", NIMBO_PHASER_FILE));
    const std::string result = runPage("<script src=\"phaser.min.js\"></script>", R"(
var seen = [];
new Phaser.Game({ type: Phaser.CANVAS, width: 64, height: 64, banner: false,
  scene: {
    preload: function () { this.load.audio('tone', 'tone.wav'); },
    create: function () {
      var sound = this.sound;
      seen.push('webaudio=' + (sound instanceof Phaser.Sound.WebAudioSoundManager) + ' locked=' + sound.locked);
      var s = sound.add('tone', { volume: 0.5 });
      s.once('play', function () { seen.push('play'); });
      s.once('complete', function () {
        seen.push('complete duration=' + s.duration.toFixed(3));
        report('result', seen.join(' '));
      });
      s.play();
    } } });
)");
    EXPECT_EQ(result, "webaudio=true locked=false play complete duration=0.300");
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.data[0], wave.data[1]);
    const nimbotest::Tone tone = nimbotest::toneOf(wave.data[0]);
    EXPECT_NEAR(static_cast<double>(tone.frames), 14400, 2);
    EXPECT_NEAR(tone.peak, 4000 / 32768.0 * 0.5 * std::sqrt(0.5), 5e-4);
    EXPECT_NEAR(tone.hz, 440, 4); // 132 periods, counted to one
}

// The library picks Web Audio, decodes the file and plays it to its end
// through its gain and the analyser and compressor it puts before the
// destination (whose make-up gain lifts the quiet tone, so its level is
// checked only as heard).
TEST_F(SoundLibraryPages, PixiSoundPlaysThroughWebAudio) {
    ASSERT_NO_FATAL_FAILURE(serve("/pixi.min.js", NIMBO_PIXI_FILE));
    ASSERT_NO_FATAL_FAILURE(serve("/pixi-sound.js", NIMBO_PIXI_SOUND_FILE));
    const std::string result =
        runPage("<script src=\"pixi.min.js\"></script><script src=\"pixi-sound.js\"></script>", R"(
var seen = ['webaudio=' + !PIXI.sound.useLegacy];
PIXI.sound.add('tone', { url: 'tone.wav', preload: true, loaded: function (err, sound) {
  if (err) { report('result', 'error ' + err.message); return; }
  seen.push('loaded duration=' + sound.duration.toFixed(3));
  sound.play({ volume: 0.5, complete: function () {
    seen.push('complete');
    report('result', seen.join(' '));
  } });
} });
)");
    EXPECT_EQ(result, "webaudio=true loaded duration=0.300 complete");
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.data[0], wave.data[1]);
    const nimbotest::Tone tone = nimbotest::toneOf(wave.data[0]);
    EXPECT_NEAR(static_cast<double>(tone.frames), 14400, 2);
    EXPECT_GT(tone.peak, 0.03);
    EXPECT_LT(tone.peak, 0.2);
    EXPECT_NEAR(tone.hz, 440, 4); // 132 periods, counted to one
}
