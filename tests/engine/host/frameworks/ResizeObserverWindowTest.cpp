// ResizeObserver in the real nimbo-run, in an X window on a private Xvfb:
// the entries of a page observing its body and its canvas (the canvas's
// device-pixel box) at load, and in the frame whose animation callback
// resizes the canvas, delivered after that callback and before the frame's
// next callbacks. The entries are those headless Chromium delivers for the
// same page at the same viewport size.
#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

namespace {

const char* kPage = R"HTML(<html><head><meta charset="utf-8"></head>
<body style="margin:0;width:100vw;height:100vh"><canvas id="c"></canvas><script>
var c = document.getElementById('c');
c.style.width = '200px';
c.style.height = '100px';
var lines = [];
function say(text) { lines.push(text); console.log('ro: ' + text); }
var ro = new ResizeObserver(function (entries, observer) {
  say('round ' + (observer === ro) + ' ' + entries.length);
  entries.forEach(function (e) {
    say(e.target.tagName + ' ' + e.contentRect.x + ',' + e.contentRect.y + ',' + e.contentRect.width + 'x' +
      e.contentRect.height + ' border ' + e.borderBoxSize[0].inlineSize + 'x' + e.borderBoxSize[0].blockSize +
      ' content ' + e.contentBoxSize[0].inlineSize + 'x' + e.contentBoxSize[0].blockSize +
      ' device ' + e.devicePixelContentBoxSize[0].inlineSize + 'x' + e.devicePixelContentBoxSize[0].blockSize);
  });
  if (entries[0].contentRect.width === 260) say('done ' + frame);
});
ro.observe(document.body);
ro.observe(c, { box: 'device-pixel-content-box' });
var order = [], frame = 0;
requestAnimationFrame(function () { order.push('raf'); });
new ResizeObserver(function () {
  order.push('ro');
  if (order.length === 2) say('order ' + order.join(','));
}).observe(document.body);
// Two frames on, the canvas grows in an animation callback: its entry comes
// in that frame, before the next frame's callbacks.
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    c.style.width = '260px';
    c.style.height = '90px';
    frame = 1;
    requestAnimationFrame(function () { frame = 2; });
  });
});
</script></body></html>)HTML";

// The page's lines from the console records, in order.
std::string roLines(const std::string& out) {
    std::string lines;
    for (std::size_t at = out.find("ro: "); at != std::string::npos; at = out.find("ro: ", at + 1)) {
        const std::size_t end = out.find('"', at);
        lines += out.substr(at + 4, end - at - 4) + "|";
    }
    return lines;
}

} // namespace

TEST(ResizeObserverWindow, EntriesOnLoadAndAfterABoxChangesAreChromiums) {
    nimbotest::XvfbServer xvfb;
    if (!xvfb.start("800x600x24"))
        GTEST_SKIP() << "no Xvfb";
    nimbotest::HttpServer server;
    server.put("/index.html", kPage);
    nimbotest::ChildProcess run;
    ASSERT_TRUE(
        run.start({NIMBO_RUN_PATH, server.url("/index.html"), "--window", "--size", "500x350", "--console"},
                  {"DISPLAY=" + xvfb.display()}));
    const auto said = [&](const char* text) { return run.out().find(text) != std::string::npos; };
    ASSERT_TRUE(run.waitUntil([&] { return said("ro: order") || said("@onJSError") || !run.running(); }) &&
                said("ro: order"))
        << run.out() << run.err();
    // Chromium's, its viewport 500 x 350.
    EXPECT_EQ(roLines(run.out()),
              "round true 2|BODY 0,0,500x350 border 500x350 content 500x350 device 500x350|"
              "CANVAS 0,0,200x100 border 200x100 content 200x100 device 200x100|order raf,ro|");

    ASSERT_TRUE(run.waitUntil([&] { return said("ro: done") || !run.running(); })) << run.out() << run.err();
    EXPECT_EQ(roLines(run.out()),
              "round true 2|BODY 0,0,500x350 border 500x350 content 500x350 device 500x350|"
              "CANVAS 0,0,200x100 border 200x100 content 200x100 device 200x100|order raf,ro|"
              "round true 1|CANVAS 0,0,260x90 border 260x90 content 260x90 device 260x90|done 1|");
    run.terminate();
}
