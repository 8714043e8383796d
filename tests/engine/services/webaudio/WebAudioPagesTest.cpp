// Web Audio as a page meets it, in the real nimbo-run against pages served
// from 127.0.0.1, with OpenAL Soft's wave-file writer as the sound device
// (48 kHz stereo floats, no dither, no limiter: what the graph rendered
// lands in the file unchanged). The pages report through the host's
// external interface.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/ToneWav.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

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

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stod(item));
    return out;
}

struct Wave {
    int rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> data;
};

// The device's file, float or 16-bit samples, its data running to the end
// of the file whatever the header says.
Wave readWave(const fs::path& path) {
    Wave w;
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return w;
    int bits = 0, format = 0;
    for (std::size_t pos = 12; pos + 8 <= b.size();) {
        const std::uint32_t size = u32(pos + 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
            format = b[pos + 8] | b[pos + 9] << 8;
            w.channels = b[pos + 10] | b[pos + 11] << 8;
            w.rate = static_cast<int>(u32(pos + 12));
            bits = b[pos + 22] | b[pos + 23] << 8;
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            if (!w.channels || !bits)
                return w;
            const std::size_t frameBytes = static_cast<std::size_t>(w.channels) * bits / 8;
            const std::size_t frames = (b.size() - pos - 8) / frameBytes;
            w.data.assign(static_cast<std::size_t>(w.channels), std::vector<float>(frames));
            for (std::size_t i = 0; i < frames; i++)
                for (int c = 0; c < w.channels; c++) {
                    const unsigned char* s =
                        &b[pos + 8 + i * frameBytes + static_cast<std::size_t>(c) * bits / 8];
                    float v = 0;
                    if (bits == 32 && (format == 3 || format == 0xfffe))
                        std::memcpy(&v, s, 4);
                    else if (bits == 16)
                        v = static_cast<std::int16_t>(s[0] | s[1] << 8) / 32768.0f;
                    w.data[static_cast<std::size_t>(c)][i] = v;
                }
            return w;
        }
        pos += 8 + size + (size & 1);
    }
    return w;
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
             "done", "--listen", "offline", "--listen", "realtime", "--listen", "decoded"},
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
    const Wave wave = readWave(output);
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

} // namespace
