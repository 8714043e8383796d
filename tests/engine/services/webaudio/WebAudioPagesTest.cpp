// Web Audio as a page meets it, in the real nimbo-run against pages served
// from 127.0.0.1, with OpenAL Soft's wave-file writer as the sound device
// (48 kHz stereo floats, no dither, no limiter: what the graph rendered
// lands in the file unchanged). The pages report through the host's
// external interface.
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/ToneWav.h"
#include "support/WaveFile.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* kReport = R"(
function report(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(text)}));
}
)";

// A graph of every kind of processing the first sounds of a game use:
// an oscillator through a gain ramp, a low-pass filter and a stereo panner,
// and a constant source delayed by 10 ms.
const char* kGraph = R"(
function build(c) {
  var o = c.createOscillator(); o.frequency.value = 440;
  var g = c.createGain(); g.gain.setValueAtTime(0.2, 0); g.gain.linearRampToValueAtTime(0.8, 0.05);
  var f = c.createBiquadFilter(); f.type = 'lowpass'; f.frequency.value = 1000; f.Q.value = 1;
  var p = c.createStereoPanner(); p.pan.value = 0.3;
  o.connect(g); g.connect(f); f.connect(p); p.connect(c.destination);
  o.start(0);
  var k = c.createConstantSource(); k.offset.value = 0.1;
  var d = c.createDelay(0.1); d.delayTime.value = 0.01;
  k.connect(d); d.connect(c.destination); k.start(0.02);
}
function channelText(buffer, ch, indices) {
  var x = buffer.getChannelData(ch);
  return indices.map(function (i) { return x[i].toPrecision(9); }).join(',');
}
)";

// The sounds of one channel of the device's file, in order: the stretches
// between silences of at least 50 ms.
std::vector<std::vector<float>> soundsOf(const std::vector<float>& channel) {
    std::vector<std::vector<float>> sounds;
    std::size_t quiet = 0, last = 0;
    bool inSound = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= channel.size(); i++) {
        const bool loud = i < channel.size() && std::fabs(channel[i]) > 1e-6f;
        if (loud) {
            if (!inSound) {
                inSound = true;
                start = i;
            }
            last = i;
            quiet = 0;
        } else if (inSound && (++quiet >= 2400 || i == channel.size())) {
            sounds.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(start),
                                channel.begin() + static_cast<std::ptrdiff_t>(last + 1));
            inSound = false;
        }
    }
    return sounds;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stod(item));
    return out;
}

class WebAudioPages : public ::testing::Test {
protected:
    void SetUp() override {
        output = tmp.path() / "out.wav";
        conf = tmp.path() / "alsoft.conf";
        std::ofstream(conf)
            << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=float32\nfrequency=48000\n"
               "dither=false\noutput-limiter=false\n[wave]\nfile="
            << output.string() << "\n";
    }
    // Runs the page until it reports `done`; the values of its reports.
    std::vector<std::pair<std::string, std::string>> runPage(const std::string& script) {
        server.put("/page.html", std::string("<!DOCTYPE html><html><body><script>") + kReport + kGraph +
                                     script + "</script></body></html>");
        std::vector<std::pair<std::string, std::string>> reports;
        const bool started = run.start(
            {NIMBO_RUN_PATH, server.url("/page.html"), "--headless", "--frames", "100000000", "--quit-on",
             "done", "--listen", "offline", "--listen", "realtime", "--listen", "decoded", "--listen",
             "events", "--listen", "node"},
            {"TMPDIR=" + tmp.path().string(), "ALSOFT_CONF=" + conf.string(), "ALSOFT_DRIVERS=wave"},
            {"NIMBO_HOME"});
        EXPECT_TRUE(started);
        if (!started)
            return reports;
        EXPECT_TRUE(run.waitForExit()) << run.err();
        EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 0) << run.err();
        for (const auto& line : run.outLines()) {
            const std::string prefix = "host <- ";
            const auto open = line.find('(');
            if (line.rfind(prefix, 0) != 0 || open == std::string::npos || line.back() != ')')
                continue;
            reports.emplace_back(line.substr(prefix.size(), open - prefix.size()),
                                 line.substr(open + 1, line.size() - open - 2));
        }
        return reports;
    }
    // Emscripten's page of a program in `build` (a folder of fixtures),
    // run until it prints `last`; the lines it printed.
    std::vector<std::string> runProgram(const std::string& build, const std::string& last) {
        const fs::path dir = fs::path(NIMBO_EMCC_FIXTURES) / build;
        for (const char* name : {"tone.html", "tone.js", "tone.wasm"}) {
            const std::string file = name;
            const std::string type = file.ends_with(".html") ? "text/html"
                                     : file.ends_with(".js") ? "application/javascript"
                                                             : "application/wasm";
            server.put("/" + file, nimbotest::fileText(dir / file), 200, type);
        }
        std::vector<std::string> lines;
        const bool started = run.start(
            {NIMBO_RUN_PATH, server.url("/tone.html"), "--headless", "--frames", "100000000", "--console",
             "--quiet"},
            {"TMPDIR=" + tmp.path().string(), "ALSOFT_CONF=" + conf.string(), "ALSOFT_DRIVERS=wave"},
            {"NIMBO_HOME"});
        EXPECT_TRUE(started);
        if (!started)
            return lines;
        auto printed = [&] {
            lines.clear();
            for (const auto& line : run.outLines()) {
                const std::string prefix = "console {\"type\":\"log\",\"args\":{\"a\":[\"";
                if (line.rfind(prefix, 0) == 0 && line.ends_with("\"]}}"))
                    lines.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 4));
            }
            return std::find(lines.begin(), lines.end(), last) != lines.end();
        };
        EXPECT_TRUE(run.waitUntil([&] { return printed() || !run.running(); }) && printed()) << run.err();
        // What was rendered by then reaches the file as the device plays it
        // (in real time, two stereo floats a frame): the run goes on until
        // 0.3 s more has been written, well past the output's queue.
        std::error_code ec;
        const auto written = fs::file_size(output, ec);
        EXPECT_TRUE(run.waitUntil([&] {
            std::error_code e;
            return !run.running() || fs::file_size(output, e) >= written + 14400 * 8;
        }));
        // The run ends as on a signal: the device closes and the file is whole.
        EXPECT_TRUE(run.terminate()) << run.err();
        return lines;
    }
    static std::string valueOf(const std::vector<std::pair<std::string, std::string>>& reports,
                               const std::string& name) {
        for (const auto& [n, v] : reports)
            if (n == name)
                return v;
        return {};
    }

    nimbotest::TempDir tmp;
    fs::path output, conf;
    nimbotest::HttpServer server;
    nimbotest::ChildProcess run;
};

// The same graph rendered offline by headless Chromium (its samples at these
// frames written in here): within 1e-4, the difference of two wave-table
// oscillators.
TEST_F(WebAudioPages, OfflineRenderingMatchesChromium) {
    const auto reports = runPage(R"(
var c = new OfflineAudioContext(2, 4096, 48000);
build(c);
var idx = [0, 1, 100, 500, 959, 960, 1000, 1440, 1441, 1920, 2000, 2400, 3000, 4000, 4095];
c.startRendering().then(function (b) {
  report('offline', channelText(b, 0, idx) + ',' + channelText(b, 1, idx));
  report('done', 1);
});
)");
    const std::vector<double> chromium = {
        // left
        0.00000000, 0.0000243473642, -0.107439525, -0.0129512371, -0.249767840, -0.252372772, 0.145754904,
        0.333682448, 0.346388042, 0.0312457830, 0.505316019, -0.103342704, 0.303538114, -0.161314398,
        0.200041831,
        // right
        0.00000000, 0.0000397312870, -0.175325379, -0.0211344995, -0.407584101, -0.411834925, 0.237850383,
        0.481335074, 0.502068758, -0.0121966898, 0.761415660, -0.231825143, 0.432144016, -0.326426357,
        0.263253450};
    const std::vector<double> got = numbers(valueOf(reports, "offline"));
    ASSERT_EQ(got.size(), chromium.size()) << run.err();
    for (std::size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], chromium[i], 1e-4) << "value " << i;
}

// The realtime context on the device: what OpenAL Soft wrote is the offline
// rendering of the same graph, sample for sample (float output, same rate),
// from the first frame the context played. The first 4096 frames are the
// ones the output queues before the device starts playing, so that a busy
// machine, which may starve the device later, cannot put a gap in them.
TEST_F(WebAudioPages, RealtimeOutputIsTheOfflineRendering) {
    const auto reports = runPage(R"(
var all = [];
for (var i = 0; i < 4096; i++) all.push(i);
var off = new OfflineAudioContext(2, 4096, 48000);
build(off);
off.startRendering().then(function (b) {
  report('offline', channelText(b, 0, all) + ',' + channelText(b, 1, all));
  var c = new AudioContext({sampleRate: 48000});
  build(c);
  var watch = setInterval(function () {
    if (c.currentTime < 0.3) return;
    clearInterval(watch);
    report('realtime', c.sampleRate + ' ' + c.state);
    c.close().then(function () { report('done', 1); });
  }, 20);
});
)");
    EXPECT_EQ(valueOf(reports, "realtime"), "48000 running");
    const std::vector<double> offline = numbers(valueOf(reports, "offline"));
    ASSERT_EQ(offline.size(), 8192u) << run.err();
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.rate, 48000);
    ASSERT_EQ(wave.channels, 2);
    // The device wrote silence until the context started.
    std::size_t first = 0;
    while (first < wave.data[0].size() && wave.data[0][first] == 0)
        first++;
    ASSERT_GT(wave.data[0].size(), first + 4096) << "the device wrote no sound";
    // Offline frame 0 is silent (a sine's start), frame 1 the first sound.
    double worst = 0;
    for (std::size_t i = 1; i < 4096; i++)
        for (std::size_t c = 0; c < 2; c++)
            worst = std::max(worst, std::fabs(wave.data[c][first + i - 1] - offline[c * 4096 + i]));
    EXPECT_LT(worst, 1e-5);
}

// The effect nodes in one offline graph: an oscillator through an IIR
// filter and an equal-power panner off to the front right, and another
// through a wave shaper and a two-channel convolver. Chromium's samples at
// these frames are written in here; within 1e-4, as above.
TEST_F(WebAudioPages, EffectNodesMatchChromium) {
    const auto reports = runPage(R"(
function effects(c) {
  var o = c.createOscillator(); o.frequency.value = 440;
  var iir = c.createIIRFilter([0.2, 0.3], [1, -0.5]);
  var p = c.createPanner(); p.panningModel = 'equalpower'; p.setPosition(1, 0, -1);
  o.connect(iir); iir.connect(p); p.connect(c.destination);
  var s = c.createOscillator(); s.frequency.value = 300;
  var g = c.createGain(); g.gain.value = 0.3;
  var w = c.createWaveShaper(); w.curve = new Float32Array([-0.5, 0, 0.8]);
  var r = c.createBuffer(2, 64, c.sampleRate);
  for (var i = 0; i < 64; i++) {
    r.getChannelData(0)[i] = Math.exp(-i / 10) * 0.5;
    r.getChannelData(1)[i] = (i % 7 == 0) ? 0.25 : 0;
  }
  var v = c.createConvolver(); v.normalize = false; v.buffer = r;
  s.connect(g); g.connect(w); w.connect(v); v.connect(c.destination);
  o.start(0); s.start(0.001);
}
var idx = [0, 1, 2, 50, 100, 127, 128, 129, 300, 500, 777, 1000, 1500, 2047];
var c = new OfflineAudioContext(2, 2048, 48000);
effects(c);
c.startRendering().then(function (b) {
  report('offline', channelText(b, 0, idx) + ',' + channelText(b, 1, idx));
  report('done', 1);
});
)");
    const std::vector<double> chromium = {
        // left
        0.00000000, 0.00311534153, 0.0124510359, 0.107075036, 1.01245892, 0.667969882, 0.633796275,
        0.600010157, -0.308876634, -0.842053294, 0.231158137, -0.234967560, -0.0852990746, 0.180733442,
        // right
        0.00000000, 0.00752109988, 0.0300594606, 0.230188012, -0.0317085385, 0.936437845, 0.952466607,
        0.966939867, -0.335829198, -0.452859849, 0.749669909, 0.263011277, -0.819563508, -0.239855498};
    const std::vector<double> got = numbers(valueOf(reports, "offline"));
    ASSERT_EQ(got.size(), chromium.size()) << run.err();
    for (std::size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], chromium[i], 1e-4) << "value " << i;
}

// Oversampling keeps what lies well below the Nyquist frequency: through an
// identity curve, a 440 Hz tone comes out of '2x' as it went in, 31 frames
// (the resampling filters' delay) later, and out of '4x' at its loudness.
// The WPT pages check only the shaper's oversampled silence.
TEST_F(WebAudioPages, WaveShaperOversamplingKeepsTheTone) {
    const auto reports = runPage(R"(
var c = new OfflineAudioContext(3, 4096, 48000);
var o = c.createOscillator(); o.frequency.value = 440;
var m = c.createChannelMerger(3);
o.connect(m, 0, 0);
['2x', '4x'].forEach(function (factor, i) {
  var w = c.createWaveShaper(); w.curve = new Float32Array([-1, 0, 1]); w.oversample = factor;
  o.connect(w); w.connect(m, 0, i + 1);
});
m.connect(c.destination);
o.start(0);
c.startRendering().then(function (b) {
  var x = b.getChannelData(0), two = b.getChannelData(1), four = b.getChannelData(2);
  var worst = 0, e4 = 0, e0 = 0;
  for (var i = 1024; i < 4096; i++) {
    worst = Math.max(worst, Math.abs(two[i] - x[i - 31]));
    e4 += four[i] * four[i];
    e0 += x[i] * x[i];
  }
  report('offline', worst + ',' + Math.sqrt(e4 / e0));
  report('done', 1);
});
)");
    const std::vector<double> got = numbers(valueOf(reports, "offline"));
    ASSERT_EQ(got.size(), 2u) << run.err();
    EXPECT_LT(got[0], 2e-3);
    EXPECT_NEAR(got[1], 1.0, 5e-3);
}

// A script processor in a realtime context: its handler hears the input
// and what it writes reaches the output (offline timing is checked by the
// Web Platform Tests); a loud tone through a compressor is reduced, and the
// page reads the reduction: Chromium's figures (-6.4 dB, an output peak of
// 0.77) within 1.5 dB and 0.1, the two compressors' envelopes differing.
TEST_F(WebAudioPages, ScriptProcessorAndCompressorWork) {
    const auto reports = runPage(R"(
var c = new AudioContext({sampleRate: 48000});
var k = c.createConstantSource(); k.offset.value = 0.25;
var spn = c.createScriptProcessor(1024, 1, 1);
var calls = 0, heard = 0;
spn.onaudioprocess = function (e) {
  calls++;
  heard = Math.max(heard, e.inputBuffer.getChannelData(0)[1023]);
  e.outputBuffer.getChannelData(0).fill(0.5);
};
var a = c.createAnalyser();
k.connect(spn); spn.connect(a); a.connect(c.destination); k.start();
var watch = setInterval(function () {
  var w = new Float32Array(128);
  a.getFloatTimeDomainData(w);
  if (calls < 4 || w[127] !== 0.5) return;
  clearInterval(watch);
  report('realtime', heard + ' ' + (spn.bufferSize) + ' ' + w[127]);
  var d = new OfflineAudioContext(1, 48000, 48000);
  var o = d.createOscillator(); o.frequency.value = 220;
  var comp = d.createDynamicsCompressor();
  o.connect(comp); comp.connect(d.destination); o.start(0);
  d.startRendering().then(function (b) {
    var x = b.getChannelData(0), peak = 0;
    for (var i = 24000; i < 48000; i++) peak = Math.max(peak, Math.abs(x[i]));
    report('offline', comp.reduction.toFixed(3) + ' ' + peak.toFixed(4));
    report('done', 1);
  });
}, 20);
)");
    EXPECT_EQ(valueOf(reports, "realtime"), "0.25 1024 0.5") << run.err();
    double reduction = 0, peak = 0;
    std::istringstream offline(valueOf(reports, "offline"));
    ASSERT_TRUE(offline >> reduction >> peak) << run.err();
    EXPECT_NEAR(reduction, -6.358, 1.5);
    EXPECT_NEAR(peak, 0.7716, 0.1);
}

// A sound file decoded to the context's rate (44.1 kHz to 48 kHz: 13230
// frames become 14400), and bytes that are no sound rejected with an
// EncodingError through the promise and the callback alike: Chromium's
// answers.
TEST_F(WebAudioPages, DecodesToTheContextsRate) {
    server.put("/tone.wav", nimbotest::toneWav(), 200, "audio/wav");
    const auto reports = runPage(R"(
var c = new OfflineAudioContext(1, 128, 48000);
var out = [];
fetch('tone.wav').then(function (r) { return r.arrayBuffer(); }).then(function (bytes) {
  return c.decodeAudioData(bytes);
}).then(function (b) {
  var d = b.getChannelData(0), peak = 0;
  for (var i = 0; i < d.length; i++) peak = Math.max(peak, Math.abs(d[i]));
  out.push(b.sampleRate + ' ' + b.length + ' ' + b.numberOfChannels + ' ' + peak.toFixed(2));
  var viaCallback = null;
  return c.decodeAudioData(new Uint8Array([1, 2, 3, 4, 5]).buffer, function () { viaCallback = 'success'; },
                           function (e) { viaCallback = e.name; })
    .then(function () { out.push('resolved'); }, function (e) { out.push(e.name + ' ' + viaCallback); });
}).then(function () { report('decoded', out.join(', ')); report('done', 1); });
)");
    EXPECT_EQ(valueOf(reports, "decoded"), "48000 14400 1 0.12, EncodingError EncodingError") << run.err();
}

// A parameter's value as the page reads it back, against Chromium's
// answers for the same page: scheduled automation leaves it alone until a
// quantum renders, then it is the automation's value at the last frame
// rendered (a ramp from 0.5 at 0 s to 0.9 at 1 s, read at rendering
// suspended near 0.5 s, 0.75 s and at the end), connected inputs left out;
// a value set wins until the next quantum, and the ramp then goes on from
// it.
TEST_F(WebAudioPages, ParamValueFollowsAutomationAsRendered) {
    const auto reports = runPage(R"(
var c = new OfflineAudioContext(1, 48000, 48000);
var g = c.createGain(), out = [];
out.push(g.gain.value);
g.gain.setValueAtTime(0.5, 0); out.push(g.gain.value);
g.gain.linearRampToValueAtTime(0.9, 1); out.push(g.gain.value);
var k = c.createConstantSource(); k.connect(g); g.connect(c.destination); k.start();
var f = c.createGain(), k2 = c.createConstantSource();
k2.offset.value = 0.25; k2.connect(f.gain); k2.start(); k.connect(f); f.connect(c.destination);
c.suspend(0.5).then(function () {
  out.push(g.gain.value.toFixed(4), f.gain.value);
  g.gain.value = 0.2; out.push(g.gain.value.toFixed(4));
  c.suspend(0.75).then(function () { out.push(g.gain.value.toFixed(4)); c.resume(); });
  c.resume();
});
c.startRendering().then(function () {
  out.push(g.gain.value.toFixed(4));
  report('offline', out.join(' '));
  report('done', 1);
});
)");
    EXPECT_EQ(valueOf(reports, "offline"), "1 1 1 0.7005 1 0.2000 0.5518 0.9000") << run.err();
}

// A page's audio element through the graph (createMediaElementSource, a
// gain of 2, a stereo panner all to the right): the element's sound is heard
// only through the graph (the left channel stays silent, where the element
// on its own plays in the middle), at the element's volume (0.5), from the
// position the page seeked to (0.1 s of the 0.3 s tone: 0.2 s at the
// device's 48 kHz), and the element fires Chromium's events for the same
// page.
TEST_F(WebAudioPages, MediaElementPlaysThroughTheGraph) {
    server.put("/tone.wav", nimbotest::toneWav(), 200, "audio/wav");
    const auto reports = runPage(R"(
var a = new Audio(), events = [];
['play', 'playing', 'pause', 'ended', 'volumechange', 'seeking', 'seeked'].forEach(function (t) {
  a.addEventListener(t, function () { events.push(t); });
});
var c = new AudioContext({sampleRate: 48000});
var s = c.createMediaElementSource(a);
report('node', [s.numberOfInputs, s.numberOfOutputs, s.channelCount, s.channelCountMode, s.mediaElement === a].join(' '));
var g = c.createGain(); g.gain.value = 2;
var p = c.createStereoPanner(); p.pan.value = 1;
s.connect(g); g.connect(p); p.connect(c.destination);
a.src = 'tone.wav';
a.addEventListener('canplaythrough', function () { a.volume = 0.5; a.currentTime = 0.1; }, {once: true});
a.addEventListener('seeked', function () { a.play(); }, {once: true});
a.addEventListener('ended', function () {
  report('events', events.join(' ') + ' ' + a.paused);
  var at = c.currentTime;
  var watch = setInterval(function () {
    if (c.currentTime < at + 0.3) return;
    clearInterval(watch);
    c.close().then(function () { report('done', 1); });
  }, 20);
});
)");
    EXPECT_EQ(valueOf(reports, "node"), "0 1 2 max true");
    EXPECT_EQ(valueOf(reports, "events"), "volumechange seeking seeked play playing pause ended true")
        << run.err();
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.channels, 2);
    for (float v : wave.data[0])
        ASSERT_LT(std::fabs(v), 1e-6);
    const nimbotest::Tone right = nimbotest::toneOf(wave.data[1]);
    EXPECT_NEAR(static_cast<double>(right.frames), 9600, 3);
    // The file's own peak (4000 of 32768).
    EXPECT_NEAR(right.peak, 0.1221, 2e-3);
    // One rising crossing more or less in 0.2 s is 5 Hz.
    EXPECT_NEAR(right.hz, 440, 6);
}

// The element's playbackRate (2: a 1 s tone lasts 0.5 s, 24000 frames at
// 48 kHz): with its pitch kept (440 Hz, time-stretched) by default, at
// twice the pitch with preservesPitch false, and through the graph (right
// channel only) kept as well; the events are Chromium's for the same page.
// The length is the stretcher's to within 2%, the pitch to within 1%.
TEST_F(WebAudioPages, MediaElementPlaybackRateKeepsOrChangesThePitch) {
    server.put("/long.wav", nimbotest::toneWav(10), 200, "audio/wav");
    const auto reports = runPage(R"(
var c = new AudioContext({sampleRate: 48000});
var p = c.createStereoPanner(); p.pan.value = 1; p.connect(c.destination);
var runs = [{keep: true}, {keep: false}, {keep: true, graph: true}], all = [];
function after(seconds, then) {
  var at = c.currentTime;
  var watch = setInterval(function () {
    if (c.currentTime < at + seconds) return;
    clearInterval(watch);
    then();
  }, 20);
}
function next(i) {
  if (i === runs.length) {
    report('events', all.join(', '));
    c.close().then(function () { report('done', 1); });
    return;
  }
  var a = new Audio(), events = [];
  ['ratechange', 'play', 'playing', 'pause', 'ended'].forEach(function (t) {
    a.addEventListener(t, function () { events.push(t); });
  });
  if (runs[i].graph) c.createMediaElementSource(a).connect(p);
  a.src = 'long.wav';
  a.addEventListener('canplaythrough', function () {
    a.preservesPitch = runs[i].keep;
    a.playbackRate = 2;
    a.play();
  }, {once: true});
  a.addEventListener('ended', function () {
    all.push(events.join(' ') + ' ' + a.playbackRate + ' ' + a.preservesPitch);
    after(0.3, function () { next(i + 1); });
  });
}
after(0.05, function () { next(0); });
)");
    EXPECT_EQ(valueOf(reports, "events"),
              "ratechange play playing pause ended 2 true, ratechange play playing pause ended 2 false, "
              "ratechange play playing pause ended 2 true")
        << run.err();
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.channels, 2);
    const auto left = soundsOf(wave.data[0]);
    const auto right = soundsOf(wave.data[1]);
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(right.size(), 3u);
    const double hz[3] = {440, 880, 440};
    for (std::size_t i = 0; i < 3; i++) {
        const nimbotest::Tone t = nimbotest::toneOf(right[i]);
        EXPECT_NEAR(static_cast<double>(t.frames), 24000, 480) << "sound " << i;
        EXPECT_NEAR(t.hz, hz[i], hz[i] / 100) << "sound " << i;
    }
}

// AudioWorklet: a module's processor, made by name after addModule (not
// before: InvalidStateError), with a parameter (its default, then a value
// set at frame 256), its processorOptions, the node's input added to its
// output, and its port answering a message with the worklet's sampleRate.
// Chromium's answer for the same page.
TEST_F(WebAudioPages, AudioWorkletProcessesWithParametersAndMessages) {
    server.put("/level.js", R"(
class Level extends AudioWorkletProcessor {
  static get parameterDescriptors() { return [{name: 'level', defaultValue: 0.25, minValue: 0, maxValue: 1}]; }
  constructor(options) {
    super();
    this.extra = options.processorOptions.extra;
    this.port.onmessage = (e) => { this.port.postMessage({echo: e.data, rate: sampleRate, extra: this.extra}); };
  }
  process(inputs, outputs, parameters) {
    const out = outputs[0], level = parameters.level;
    for (let c = 0; c < out.length; c++)
      for (let i = 0; i < out[c].length; i++)
        out[c][i] = (level.length > 1 ? level[i] : level[0]) + (inputs[0].length ? inputs[0][0][i] : 0);
    return true;
  }
}
registerProcessor('level', Level);
)",
               200, "application/javascript");
    const auto reports = runPage(R"(
var c = new OfflineAudioContext(1, 512, 48000), out = [];
try { new AudioWorkletNode(c, 'level'); } catch (e) { out.push(e.name); }
c.audioWorklet.addModule('level.js').then(function () {
  var n = new AudioWorkletNode(c, 'level', {processorOptions: {extra: 7}, outputChannelCount: [1]});
  out.push(n.parameters.get('level').defaultValue, n.parameters.size, n.numberOfInputs, n.numberOfOutputs);
  n.parameters.get('level').setValueAtTime(0.5, 256 / 48000);
  var k = new ConstantSourceNode(c, {offset: 0.125}); k.connect(n); k.start();
  n.connect(c.destination);
  n.port.onmessage = function (e) { out.push(JSON.stringify(e.data)); };
  n.port.postMessage('hi');
  return c.startRendering();
}).then(function (b) {
  var x = b.getChannelData(0);
  out.push(x[0], x[255], x[256], x[511]);
  var watch = setInterval(function () {
    if (out.length < 10) return;
    clearInterval(watch);
    report('offline', out.join(' '));
    report('done', 1);
  }, 10);
}, function (e) { report('offline', 'failed ' + e.name + ' ' + e.message); report('done', 1); });
)");
    EXPECT_EQ(valueOf(reports, "offline"),
              R"(InvalidStateError 0.25 1 1 1 {"echo":"hi","rate":48000,"extra":7} 0.375 0.375 0.625 0.625)")
        << run.err();
}

// HRTF panning through OpenAL Soft's own response set: a click placed at
// the listener's right reaches the right ear first and far louder. Chromium,
// for the same page, answers 39 frames between the ears (its own responses,
// 268 frames of processing latency before them) and 15.9 times the energy;
// here the ears are 0.69 ms (33 frames) apart, the near ear's energy 31.7
// times the far one's, and nothing delays the near ear.
TEST_F(WebAudioPages, HrtfPannerPutsTheSoundAtTheNearEar) {
    const auto reports = runPage(R"(
var c = new OfflineAudioContext(2, 4096, 48000);
var b = c.createBuffer(1, 1, 48000); b.getChannelData(0)[0] = 1;
var s = c.createBufferSource(); s.buffer = b;
var p = c.createPanner(); p.panningModel = 'HRTF'; p.setPosition(1, 0, 0);
s.connect(p); p.connect(c.destination); s.start(0);
c.startRendering().then(function (r) {
  var L = r.getChannelData(0), R = r.getChannelData(1);
  function first(x) { for (var i = 0; i < x.length; i++) if (Math.abs(x[i]) > 1e-3) return i; return -1; }
  function energy(x) { var e = 0; for (var i = 0; i < x.length; i++) e += x[i] * x[i]; return e; }
  report('offline', first(L) + ' ' + first(R) + ' ' + (energy(R) / energy(L)).toFixed(1));
  report('done', 1);
});
)");
    int left = -1, right = -1;
    double ratio = 0;
    std::istringstream got(valueOf(reports, "offline"));
    ASSERT_TRUE(got >> left >> right >> ratio) << run.err();
    EXPECT_EQ(right, 0);
    // The interaural delay of a head, 0.5 to 0.9 ms.
    EXPECT_GE(left - right, 24);
    EXPECT_LE(left - right, 44);
    EXPECT_GT(ratio, 10);
}

// What a program compiled by Emscripten plays (emcc/src/tone.c), as it
// reached the device: a tone of 441 Hz at 0.8, 22050 frames at 44.1 kHz
// (24000 at the device's 48 kHz), at half its loudness.
//
// OpenAL as Emscripten writes it on Web Audio: the program gets a device
// and a context, its mono source placed at the listener's right plays on
// the right channel alone (equal-power panning, distance 1: unattenuated),
// and the source reports stopped once it has played. The lines it prints
// are Chromium's for the same build.
TEST_F(WebAudioPages, EmscriptenOpenALProgramPlaysItsTone) {
    const auto lines = runProgram("openal", "stopped");
    EXPECT_EQ(lines, (std::vector<std::string>{"device Emscripten OpenAL", "playing 1, error 0", "stopped"}));
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.channels, 2);
    // cos(pi / 2) in floats: silent to the ear, not to the bit.
    for (float v : wave.data[0])
        ASSERT_LT(std::fabs(v), 1e-6);
    const nimbotest::Tone right = nimbotest::toneOf(wave.data[1]);
    EXPECT_NEAR(static_cast<double>(right.frames), 24000, 2);
    EXPECT_NEAR(right.peak, 0.4, 2e-3);
    EXPECT_NEAR(right.rms, 0.4 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(right.hz, 441, 2);
}

// SDL's audio callback as Emscripten writes it (its built-in SDL; SDL 2 is
// a port Emscripten downloads): blocks of 1024 frames at 44.1 kHz queued
// back to back at times between the device's frames, so they join only
// when each starts where the last ended, to a fraction of a frame.
TEST_F(WebAudioPages, EmscriptenSDLProgramPlaysItsTone) {
    const auto lines = runProgram("sdl", "stopped");
    EXPECT_EQ(lines, (std::vector<std::string>{"device 44100 Hz 1 channels", "stopped"}));
    const nimbotest::Wave wave = nimbotest::readWave(output);
    ASSERT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.data[0], wave.data[1]);
    const nimbotest::Tone t = nimbotest::toneOf(wave.data[0]);
    EXPECT_NEAR(static_cast<double>(t.frames), 24000, 3);
    EXPECT_NEAR(t.peak, 0.4, 2e-3);
    EXPECT_NEAR(t.rms, 0.4 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(t.hz, 441, 2);
}

} // namespace
