// howler.js 2.2.4, unchanged (the build package-lock.json pins), plays a
// sound through Web Audio and then through an HTML5 audio element, as a game
// plays its effects and its music: each loads, plays and ends, in the order
// headless Chromium reports for the same page.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/webgl/WebGLPageFixture.h"
#include "support/ToneWav.h"

namespace {

class HowlerPage : public webgltest::WebGLPage {};

} // namespace

TEST_F(HowlerPage, PlaysThroughWebAudioAndHtml5Audio) {
    const std::string build = webgltest::readFile(NIMBO_HOWLER_FILE);
    ASSERT_FALSE(build.empty()) << NIMBO_HOWLER_FILE << " is missing: the build installs it with npm ci";
    server.put("/howler.min.js", build, 200, "application/javascript");
    server.put("/tone.wav", nimbotest::toneWav(), 200, "audio/wav");
    server.put("/sounds.js", R"JS(
var seen = [], result = 'pending';
function finish() { result = 'usingWebAudio=' + Howler.usingWebAudio + ' ' + seen.join(' '); }
var web = new Howl({ src: ['tone.wav'],
  onload: function () { seen.push('web:load'); web.play(); },
  onplay: function () { seen.push('web:play'); },
  onend: function () {
    seen.push('web:end');
    var el = new Howl({ src: ['tone.wav?html5'], html5: true, format: ['wav'],
      onload: function () { seen.push('html5:load state=' + el.state()); el.play(); },
      onplay: function () { seen.push('html5:play'); },
      onend: function () { seen.push('html5:end'); finish(); },
      onloaderror: function (id, e) { seen.push('html5:loaderror ' + e); finish(); } });
  },
  onloaderror: function (id, e) { seen.push('web:loaderror ' + e); finish(); } });
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><head></head><body><script src=\"howler.min.js\"></script>"
                                      "<script src=\"sounds.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("result !== 'pending'")) << scriptErrors();
    EXPECT_EQ(evalScript("result"),
              "usingWebAudio=true web:load web:play web:end html5:load state=loaded html5:play html5:end");
}
