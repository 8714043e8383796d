// FontFace and document.fonts in the engine's page, beside headless
// Chromium's answers on the same script: a face from a URL added to the set
// and loaded (after which the 2D context's text is drawn and measured in it,
// at once, by a context whose font was set before), a face from bytes (in
// use as soon as it is made), bytes that are no font (SyntaxError), a URL
// that does not load (NetworkError), check, ready and loadingdone. The font
// is the Web Platform Tests' CanvasTest.ttf, whose letters are squares of
// the em.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/canvas2d/PixelCases.h"

namespace {

const char* kHelpers = R"JS(
function fontsProbe(done) {
  var out = [], events = [];
  var cv = document.createElement('canvas'); cv.width = 100; cv.height = 40;
  var c = cv.getContext('2d');
  c.font = '20px CT';
  var before = c.measureText('AAAA').width;
  var f = new FontFace('CT', 'url(CanvasTest.ttf)');
  out.push(f.status, f.family, f.weight, document.fonts.has(f));
  document.fonts.add(f);
  out.push(document.fonts.size, document.fonts.check('20px CT'), document.fonts.check('20px Other'));
  document.fonts.onloadingdone = function (e) { events.push('done ' + e.fontfaces.length); };
  var bad = new FontFace('Bad', new Uint8Array([1, 2, 3, 4]).buffer);
  out.push(bad.status);
  var steps = [
    f.load().then(function (face) {
      var w = c.measureText('AAAA').width;
      c.fillText('A', 10, 30);
      var d = c.getImageData(20, 25, 1, 1).data;
      return ['loaded', face === f, f.status, document.fonts.check('20px CT'), before !== w, w, d[3]].join(' ');
    }),
    bad.loaded.then(function () { return 'bad ok'; }, function (e) { return 'bad ' + e.name + ' ' + bad.status; }),
    new FontFace('Gone', 'url(missing.ttf)').load().then(function () { return 'gone ok'; }, function (e) { return 'gone ' + e.name; }),
    fetch('CanvasTest.ttf').then(function (r) { return r.arrayBuffer(); }).then(function (b) {
      var g = new FontFace('CT2', b); var st = g.status; document.fonts.add(g);
      var k = document.createElement('canvas').getContext('2d'); k.font = '10px CT2';
      return 'buffer ' + st + ' ' + k.measureText('AA').width;
    })
  ];
  Promise.all(steps).then(function (r) {
    return document.fonts.ready.then(function (set) { return r.concat(['ready ' + (set === document.fonts) + ' ' + document.fonts.size]); });
  }).then(function (r) {
    setTimeout(function () { done(out.concat(r).concat(events).join(';')); }, 50);
  }, function (e) { done('ERR ' + e); });
}

// A face of an @font-face rule: in the set as soon as its sheet is, not
// deletable, loaded by text set in its family, gone with its sheet.
function cssProbe(done) {
  var out = [];
  var st = document.createElement('style');
  st.textContent = '@font-face { font-family: CSST; src: url(CanvasTest.ttf) format("truetype") }';
  document.head.appendChild(st);
  var faces = [];
  document.fonts.forEach(function (f) { faces.push(f); });
  var face = faces[0];
  out.push(document.fonts.size, face.family, face.status, document.fonts.delete(face), document.fonts.size);
  var c = document.createElement('canvas').getContext('2d');
  c.font = '20px CSST';
  var before = c.measureText('AAAA').width;
  out.push(face.status, document.fonts.check('20px CSST'));
  face.loaded.then(function () {
    out.push(face.status, document.fonts.check('20px CSST'), c.measureText('AAAA').width, before !== 80);
    return document.fonts.load('20px CSST');
  }).then(function (list) {
    out.push(list.length, list[0] === face);
    st.remove();
    out.push(document.fonts.size, document.fonts.has(face));
    done(out.join(';'));
  }, function (e) { done('ERR ' + e); });
}

// Four faces of one family from Debian's DejaVu files: upright 400, bold
// 700, a serif face as 200, an oblique face as italic; three of another:
// normal, condensed and a serif face as 150% wide. The width of one text
// in each font and width that picks among them, and the width the font
// shorthand sets.
function facesByWeight(done) {
  var files = [['DejaVuSans.ttf', {}], ['DejaVuSans-Bold.ttf', { weight: '700' }], ['DejaVuSerif.ttf', { weight: '200' }],
               ['DejaVuSans-Oblique.ttf', { style: 'italic' }], ['St/DejaVuSans.ttf', {}, 'St'],
               ['DejaVuSansCondensed.ttf', { stretch: 'condensed' }, 'St'], ['St/DejaVuSerif.ttf', { stretch: '150%' }, 'St']];
  Promise.all(files.map(function (f) {
    return fetch(f[0]).then(function (r) { return r.arrayBuffer(); }).then(function (b) {
      var face = new FontFace(f[2] || 'Fam', b, f[1]); document.fonts.add(face); return face.loaded;
    });
  })).then(function () {
    var c = document.createElement('canvas').getContext('2d');
    var out = ['20px Fam', 'bold 20px Fam', '200 20px Fam', '300 20px Fam', '500 20px Fam', '600 20px Fam', '900 20px Fam',
          'italic 20px Fam', 'italic bold 20px Fam', '100 20px Fam'].map(function (f) {
      c.font = f; return Math.round(c.measureText('Hello World').width * 10);
    });
    ['normal', 'condensed', 'ultra-condensed', 'semi-condensed', 'semi-expanded', 'ultra-expanded'].forEach(function (s) {
      c.font = '20px St'; c.fontStretch = s; out.push(Math.round(c.measureText('Hello World').width * 10));
    });
    c.fontStretch = 'normal'; c.font = 'condensed 20px St';
    out.push(Math.round(c.measureText('Hello World').width * 10));
    stretchNames = c.fontStretch;
    c.font = '20px St'; stretchNames += ' ' + c.fontStretch;
    done(out.join(','));
  }, function (e) { done('ERR ' + e); });
}

var result, weighted, stretchNames;
var ready = true;
)JS";

class Canvas2DFontFaces : public canvas2dtest::ScriptCanvasPage {
protected:
    // Runs `probe` of the helpers with CanvasTest.ttf served; its result.
    std::string probeResult(const std::string& probe) {
        const std::string font = webgltest::readFile(std::string(NIMBO_WPT_FONTS_DIR) + "/CanvasTest.ttf");
        if (font.empty())
            return "no " + std::string(NIMBO_WPT_FONTS_DIR) + "/CanvasTest.ttf";
        server.put("/CanvasTest.ttf", font, 200, "font/ttf");
        startScriptCanvasPage(kHelpers);
        evalInEngine(probe + "(function (r) { result = r; }); 'started'");
        if (!runUntil("result !== undefined"))
            return "no result: " + scriptErrors();
        return evalInEngine("result");
    }
};

} // namespace

TEST_F(Canvas2DFontFaces, FacesLoadAndDrawAsInChromium) {
    // Chromium 120's answers: "AAAA" at 20px is 80 wide in the face (its
    // fallback's width before), and the square of an "A" covers (20, 25).
    EXPECT_EQ(probeResult("fontsProbe"),
              "unloaded;CT;normal;false;1;false;true;error;loaded true loaded true true 80 255;"
              "bad SyntaxError error;gone NetworkError;buffer loaded 20;ready true 2;done 1");
    EXPECT_EQ(scriptErrors(), "");
}

TEST_F(Canvas2DFontFaces, AFontFaceRuleIsAFaceOfTheSetAsInChromium) {
    EXPECT_EQ(probeResult("cssProbe"),
              "1;CSST;unloaded;false;1;loading;false;loaded;true;80;true;1;true;0;false");
    EXPECT_EQ(scriptErrors(), "");
}

// A family of several faces draws each font in the face CSS font matching
// picks: the nearest width first (fontStretch or the shorthand's; up to
// normal narrower ones first), then the style, then the nearest weight
// (below 400 lighter ones first, above 500 heavier ones, 500 the 400 face),
// an italic bold font in the italic face emboldened. Widths of "Hello
// World" at 20px in tenths of a pixel, Chromium 156's, within one pixel.
TEST_F(Canvas2DFontFaces, FacesOfOneFamilyAreChosenByWeightAndStyle) {
    const std::string dir = "/usr/share/fonts/truetype/dejavu/";
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf",
                             "DejaVuSans-Oblique.ttf", "DejaVuSansCondensed.ttf"}) {
        const std::string font = webgltest::readFile(dir + name);
        ASSERT_FALSE(font.empty()) << dir << name << " (Debian's fonts-dejavu-core)";
        server.put(std::string("/") + name, font, 200, "font/ttf");
        // The second family's copies.
        server.put(std::string("/St/") + name, font, 200, "font/ttf");
    }
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    evalInEngine("facesByWeight(function (r) { weighted = r; }); 'started'");
    ASSERT_TRUE(runUntil("weighted !== undefined")) << scriptErrors();
    canvas2dtest::expectPixels(
        {"widths by font", "",
         "1144,1308,1205,1205,1144,1308,1308,1155,1155,1205,1144,1028,1028,1028,1205,1205,1028", 10},
        evalInEngine("weighted"));
    EXPECT_EQ(evalInEngine("stretchNames"), "condensed normal");
    EXPECT_EQ(scriptErrors(), "");
}
