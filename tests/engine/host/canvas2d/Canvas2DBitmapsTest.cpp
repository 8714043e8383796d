// OffscreenCanvas, ImageBitmap and createImageBitmap in the engine's page,
// beside headless Chromium's answers on the same script: an offscreen 2D
// canvas drawn, used as a drawImage, createPattern and texImage2D source and
// turned into a bitmap (which leaves it blank); bitmaps of ImageData (with a
// source rectangle, turned upside down, resized), of a canvas, of a PNG Blob
// (decoded as pictures are, away from the main thread); the refusals of a
// zero rectangle, a source of no kind and a closed bitmap; convertToBlob and
// canvas.toBlob; createImageBitmap from every kind of source with its
// options, in a worker and from WebP files.
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/PixelCases.h"
#include "engine/runtime/base/Base64.h"

namespace {

// The script all three tests load. Loading it starts bitmaps and pictureTypes at once, while
// cibCases, workerCases and webpCases wait for runCases(). Each of the five leaves its answer in a
// global that stays undefined until it is done, which is what the tests wait on. The answers are
// joined into one string in the order the steps are listed, since Promise.all keeps that order
// whichever step ends first. An unexpected rejection in the promise chains ending in an ERR
// handler is stored as "ERR ...", so the wait ends and the comparison shows it.
const char* kHelpers = R"JS(
function px(c, x, y) { return Array.prototype.join.call(c.getImageData(x, y, 1, 1).data, ','); }
function bitmaps(done) {
  var out = [];
  var oc = new OffscreenCanvas(40, 30);
  out.push(oc.width, oc.height, typeof oc.getContext);
  var o = oc.getContext('2d');
  out.push(o instanceof OffscreenCanvasRenderingContext2D, o.canvas === oc, oc.getContext('webgl'));
  o.fillStyle = '#0f0'; o.fillRect(0, 0, 20, 30); o.fillStyle = '#00f'; o.fillRect(20, 0, 20, 30);
  var cv = document.createElement('canvas'); cv.width = 50; cv.height = 50;
  var c = cv.getContext('2d');
  c.drawImage(oc, 0, 0);
  out.push(px(c, 5, 5), px(c, 25, 5), px(c, 45, 5));
  var pat = c.createPattern(oc, 'repeat'); c.fillStyle = pat; c.fillRect(0, 40, 50, 10); out.push(px(c, 45, 45));
  var t = oc.transferToImageBitmap();
  out.push(t instanceof ImageBitmap, t.width, t.height, px(o, 5, 5));
  c.clearRect(0, 0, 50, 50); c.drawImage(t, 10, 10); out.push(px(c, 15, 15), px(c, 35, 15));
  t.close(); out.push(t.width);
  try { c.drawImage(t, 0, 0); out.push('drawn'); } catch (e) { out.push(e.name); }
  var id = new ImageData(2, 2); id.data.set([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]);
  var steps = [];
  steps.push(createImageBitmap(id).then(function (b) { c.clearRect(0, 0, 50, 50); c.drawImage(b, 0, 0); return 'id ' + b.width + 'x' + b.height + ' ' + px(c, 1, 0) + ' ' + px(c, 0, 1); }));
  steps.push(createImageBitmap(id, 0, 0, 2, 2, { imageOrientation: 'flipY' }).then(function (b) { var k = document.createElement('canvas').getContext('2d'); k.drawImage(b, 0, 0); return 'flip ' + px(k, 0, 0) + ' ' + px(k, 0, 1); }));
  steps.push(createImageBitmap(id, { resizeWidth: 8, resizeQuality: 'pixelated' }).then(function (b) { return 'resize ' + b.width + 'x' + b.height; }));
  steps.push(createImageBitmap(id, 0, 0, 0, 2).then(function () { return 'ok'; }, function (e) { return 'zero ' + e.name; }));
  steps.push(createImageBitmap({}).then(function () { return 'ok'; }, function (e) { return 'bad ' + e.name; }));
  steps.push(createImageBitmap(t).then(function () { return 'ok'; }, function (e) { return 'closed ' + e.name; }));
  steps.push(oc.convertToBlob().then(function (b) { return 'blob ' + b.type + ' ' + (b.size > 50); }));
  steps.push(oc.convertToBlob().then(function (b) { return createImageBitmap(b); }).then(function (b) { return 'fromblob ' + b.width + 'x' + b.height; }));
  steps.push(new Promise(function (r) { cv.toBlob(function (b) { r('toBlob ' + b.type); }); }));
  steps.push(createImageBitmap(id).then(function (b) {
    var g = document.createElement('canvas').getContext('webgl');
    var read = function (source) {
      var tex = g.createTexture(); g.bindTexture(g.TEXTURE_2D, tex);
      g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, source);
      var fb = g.createFramebuffer(); g.bindFramebuffer(g.FRAMEBUFFER, fb);
      g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, tex, 0);
      var p = new Uint8Array(4); g.readPixels(1, 0, 1, 1, g.RGBA, g.UNSIGNED_BYTE, p);
      return Array.prototype.join.call(p, ',');
    };
    var small = new OffscreenCanvas(2, 1), sc = small.getContext('2d'); sc.fillStyle = '#f0f'; sc.fillRect(0, 0, 2, 1);
    return 'gl ' + read(b) + ' ' + read(small);
  }));
  Promise.all(steps).then(function (r) { done(out.concat(r).join(';')); }, function (e) { done('ERR ' + e); });
}

// A 16 x 16 picture: red on the left, half-transparent blue top right,
// nothing bottom right; its data URLs in the types asked for, and the types
// of toBlob's and convertToBlob's blobs.
var typed;
function pictureTypes(done) {
  var cv = document.createElement('canvas'); cv.width = 16; cv.height = 16;
  var c = cv.getContext('2d');
  c.fillStyle = '#f00'; c.fillRect(0, 0, 8, 16);
  c.fillStyle = 'rgba(0, 0, 255, 0.5)'; c.fillRect(8, 0, 8, 8);
  typed = [['image/jpeg'], ['image/jpeg', 0.3], ['IMAGE/JPEG'], ['image/webp'], ['image/webp', 1], ['image/gif'],
           ['image/jpeg', 7], []].map(function (k) { return cv.toDataURL.apply(cv, k); });
  var out = [];
  cv.toBlob(function (b) {
    out.push(b.type, b.size > 0);
    cv.toBlob(function (b2) {
      out.push(b2.type);
      var oc = new OffscreenCanvas(4, 4); oc.getContext('2d').fillRect(0, 0, 4, 4);
      oc.convertToBlob({ type: 'image/webp', quality: 0.5 }).then(function (b3) {
        out.push(b3.type);
        return oc.convertToBlob({ type: 'text/plain' });
      }).then(function (b4) { out.push(b4.type); done(out.join(',')); }, function (e) { done('ERR ' + e); });
    }, 'image/bmp');
  }, 'image/webp', 0.9);
}
var result;
// The page has createImageBitmap (it has workers, which PixiJS decodes in
// when it finds it); the engine's own name for it is the same function.
var pageHasIt = typeof createImageBitmap + ' ' + (createImageBitmap === nimbo.createImageBitmap);
bitmaps(function (r) { result = r; });
var blobTypes;
pictureTypes(function (r) { blobTypes = r; });
var ready = true;

// createImageBitmap from each kind of source, with its options: a 4 x 2
// ImageData (red, half-transparent green, blue, white / black, nothing,
// yellow, grey) as itself, as a canvas and as a PNG picture.
function px(c, x, y) { return Array.prototype.join.call(c.getImageData(x, y, 1, 1).data, ','); }
function ctxOf(w, h) { var k = document.createElement('canvas'); k.width = w; k.height = h; return k.getContext('2d'); }
function drawn(b) { var k = ctxOf(b.width, b.height); k.drawImage(b, 0, 0); return k; }
function glRead(b, x, y) {
  var g = document.createElement('canvas').getContext('webgl');
  var tex = g.createTexture(); g.bindTexture(g.TEXTURE_2D, tex);
  g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, b);
  var fb = g.createFramebuffer(); g.bindFramebuffer(g.FRAMEBUFFER, fb);
  g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, tex, 0);
  var p = new Uint8Array(4); g.readPixels(x, y, 1, 1, g.RGBA, g.UNSIGNED_BYTE, p);
  return Array.prototype.join.call(p, ',');
}
function cibCases(done) {
  // 4 x 2: red, half-transparent green, blue, white / black, clear, yellow, grey
  var id = new ImageData(4, 2);
  id.data.set([255, 0, 0, 255, 0, 200, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255,
               0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 128, 128, 128, 255]);
  var cv = document.createElement('canvas'); cv.width = 4; cv.height = 2; cv.getContext('2d').putImageData(id, 0, 0);
  var img = new Image();
  var steps = [];
  var loaded = new Promise(function (r) { img.onload = r; img.onerror = function () { r('imgerr'); }; });
  img.src = cv.toDataURL();
  var row = function (k, y, w) { var s = []; for (var x = 0; x < w; x++) s.push(px(k, x, y)); return s.join(' '); };
  steps.push(loaded.then(function () { return createImageBitmap(img); }).then(function (b) { return 'img ' + b.width + 'x' + b.height + ' ' + row(drawn(b), 0, 4); }));
  steps.push(loaded.then(function () { return createImageBitmap(img, 1, 0, 2, 2, { imageOrientation: 'flipY' }); }).then(function (b) { return 'imgcrop ' + b.width + 'x' + b.height + ' ' + row(drawn(b), 0, 2); }));
  steps.push(createImageBitmap(cv, 1, 1, 2, 1).then(function (b) { return 'canvas ' + b.width + 'x' + b.height + ' ' + row(drawn(b), 0, 2); }));
  steps.push(createImageBitmap(cv, -1, -1, 3, 3).then(function (b) { var k = drawn(b); return 'outside ' + b.width + 'x' + b.height + ' ' + row(k, 0, 3) + ' | ' + row(k, 1, 3); }));
  steps.push(createImageBitmap(id, 3, 0, -2, 1).then(function (b) { return 'negative ' + b.width + 'x' + b.height + ' ' + row(drawn(b), 0, 2); }));
  steps.push(createImageBitmap(cv).then(function (b) { return createImageBitmap(b, { resizeHeight: 4, resizeQuality: 'pixelated' }); }).then(function (b) { return 'bitmap ' + b.width + 'x' + b.height + ' ' + row(drawn(b), 0, 8); }));
  steps.push(createImageBitmap(id, { resizeWidth: 2, resizeHeight: 3, resizeQuality: 'pixelated' }).then(function (b) { return 'squash ' + b.width + 'x' + b.height; }));
  steps.push(createImageBitmap(id, { premultiplyAlpha: 'none' }).then(function (b) { return 'gl-none ' + glRead(b, 1, 0); }));
  steps.push(createImageBitmap(id, { premultiplyAlpha: 'premultiply' }).then(function (b) { return 'gl-premul ' + glRead(b, 1, 0); }));
  steps.push(createImageBitmap(id, { premultiplyAlpha: 'premultiply' }).then(function (b) { return '2d-premul ' + px(drawn(b), 1, 0); }));
  steps.push(createImageBitmap(id, { premultiplyAlpha: 'none' }).then(function (b) { return '2d-none ' + row(drawn(b), 0, 4) + ' | ' + row(drawn(b), 1, 4); }));
  steps.push(createImageBitmap(id, { colorSpaceConversion: 'none', imageOrientation: 'from-image' }).then(function (b) { return 'nocs ' + row(drawn(b), 0, 4); }));
  steps.push(createImageBitmap(new Blob([cv.toDataURL()], { type: 'image/png' })).then(function () { return 'text ok'; }, function (e) { return 'text ' + e.name; }));
  steps.push(createImageBitmap(new Image()).then(function () { return 'empty ok'; }, function (e) { return 'empty ' + e.name; }));
  steps.push(createImageBitmap(id, { premultiplyAlpha: 'bogus' }).then(function () { return 'enum ok'; }, function (e) { return 'enum ' + e.name; }));
  steps.push(createImageBitmap(id, { resizeWidth: 0 }).then(function () { return 'rz0 ok'; }, function (e) { return 'rz0 ' + e.name; }));
  Promise.all(steps).then(function (r) { done(r.join(';')); }, function (e) { done('ERR ' + e); });
}
// A worker made from a Blob decodes what the page posts it (a PNG Blob, and
// a data URL it fetches) with createImageBitmap and transfers the bitmaps
// back; what the worker's scope looks like; messages in order; a script
// that throws gives an error event; a terminated worker answers no more.
function workerCases(done) {
  var out = ['page ' + typeof createImageBitmap + ' ' + typeof Worker + ' ' + typeof WorkerGlobalScope];
  var source = [
    "var seen = [typeof document, typeof window, self === globalThis, self === this, self instanceof WorkerGlobalScope,",
    "            typeof importScripts, typeof fetch, typeof createImageBitmap, typeof postMessage].join(' ');",
    "onmessage = function (e) {",
    "  if (e.data === 'scope') return postMessage(seen);",
    "  if (typeof e.data === 'number') return postMessage(e.data * 2);",
    "  var got = e.data.blob ? Promise.resolve(e.data.blob) : fetch(e.data.url).then(function (r) { return r.blob(); });",
    "  got.then(function (blob) { return createImageBitmap(blob); }).then(function (b) {",
    "    postMessage({ bitmap: b, tag: e.data.tag }, [b]);",
    "    postMessage('after ' + b.width);",
    "  });",
    "};"].join('\n');
  var worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'application/javascript' })));
  var cv = document.createElement('canvas'); cv.width = 3; cv.height = 2;
  var c = cv.getContext('2d'); c.fillStyle = '#0f0'; c.fillRect(0, 0, 3, 2); c.fillStyle = '#f00'; c.fillRect(2, 0, 1, 2);
  var answers = [];
  var expected = 8;
  worker.onmessage = function (e) {
    var d = e.data;
    if (d && d.bitmap) {
      var k = document.createElement('canvas').getContext('2d'); k.drawImage(d.bitmap, 0, 0);
      answers.push(d.tag + ' ' + (d.bitmap instanceof ImageBitmap) + ' ' + d.bitmap.width + 'x' + d.bitmap.height + ' ' +
                   Array.prototype.join.call(k.getImageData(2, 1, 1, 1).data, ','));
    } else answers.push(String(d));
    if (answers.length === expected) finish();
  };
  worker.postMessage('scope');
  worker.postMessage(1);
  worker.postMessage(2);
  cv.toBlob(function (blob) {
    worker.postMessage({ blob: blob, tag: 'blob' });
    worker.postMessage({ url: cv.toDataURL(), tag: 'url' });
  });
  worker.postMessage(3);
  var bad = new Worker(URL.createObjectURL(new Blob(['throw new Error("no")'])));
  var badSeen = new Promise(function (r) { bad.onerror = function (e) { e.preventDefault(); r('error ' + e.type); }; });
  var quiet = new Worker(URL.createObjectURL(new Blob(['onmessage = function () { postMessage("late"); };'])));
  var quietSaid = [];
  quiet.onmessage = function (e) { quietSaid.push(e.data); };
  quiet.postMessage(1);
  quiet.terminate();
  function finish() {
    var own = new ImageData(1, 1);
    var held = createImageBitmap(own).then(function (b) {
      try { worker.postMessage(b, [b, b]); } catch (e) { out.push('dup ' + e.name); }
      worker.postMessage(b, [b]);
      out.push('sent ' + b.width);
      try { worker.postMessage(b); } catch (e) { out.push('closed ' + e.name); }
    });
    Promise.all([badSeen, held]).then(function (r) {
      worker.terminate();
      done(out.concat(answers.sort(), [r[0], 'quiet ' + quietSaid.length]).join(';'));
    });
  }
}
// WebP files (made by libwebp: lossy with alpha, lossless with alpha, lossy
// without) read as <img>, as createImageBitmap of their Blob, and a canvas's
// own WebP (lossless and lossy) read back; a truncated one fails.
function webpCases(done) {
  var at = [[1, 1], [6, 1], [6, 6]];
  function pixels(source) {
    var k = document.createElement('canvas'); k.width = 8; k.height = 8;
    var c = k.getContext('2d'); c.drawImage(source, 0, 0);
    return source.width + 'x' + source.height + ' ' + at.map(function (p) {
      return Array.prototype.join.call(c.getImageData(p[0], p[1], 1, 1).data, ','); }).join(' ');
  }
  function asImage(url) {
    return new Promise(function (resolve) {
      var img = new Image();
      img.onload = function () { resolve(pixels(img)); };
      img.onerror = function () { resolve('error'); };
      img.src = url;
    });
  }
  function asBitmap(blob) {
    return createImageBitmap(blob).then(pixels, function (e) { return e.name; });
  }
  var names = ['lossy-alpha.webp', 'lossless-alpha.webp', 'lossy.webp', 'broken.webp'];
  var steps = names.map(function (n) { return asImage(n).then(function (r) { return 'img ' + n + ' ' + r; }); });
  names.forEach(function (n) {
    steps.push(fetch(n).then(function (r) { return r.blob(); }).then(asBitmap).then(function (r) { return 'bitmap ' + n + ' ' + r; }));
  });
  var oc = new OffscreenCanvas(8, 8), o = oc.getContext('2d');
  o.fillStyle = '#f00'; o.fillRect(0, 0, 4, 8); o.fillStyle = 'rgba(0, 0, 255, 0.5)'; o.fillRect(4, 0, 4, 4);
  [1, 0.8].forEach(function (q) {
    steps.push(oc.convertToBlob({ type: 'image/webp', quality: q }).then(function (b) {
      return asBitmap(b).then(function (r) { return 'own ' + q + ' ' + b.type + ' ' + r; });
    }));
  });
  Promise.all(steps).then(function (r) { done(r.join(';')); }, function (e) { done('ERR ' + e); });
}
var fromSources, fromWorkers, fromWebP;
function runCases() {
  cibCases(function (r) { fromSources = r; });
  workerCases(function (r) { fromWorkers = r; });
  webpCases(function (r) { fromWebP = r; });
}
)JS";

// The subclass gives these tests a suite name of their own; the page, its server and the script
// calls come from the base.
class Canvas2DBitmaps : public canvas2dtest::ScriptCanvasPage {};

} // namespace

TEST_F(Canvas2DBitmaps, OffscreenCanvasesAndBitmapsAnswerAsChromium) {
    // A fatal failure inside the helper only returns from the helper. The wrapper ends the test as
    // well, so nothing below runs on a page that did not start.
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    // result is set after the last promise has settled, so its being defined means that all the
    // steps are in.
    ASSERT_TRUE(runUntil("result !== undefined")) << scriptErrors();
    // Chromium 120's answers.
    EXPECT_EQ(
        evalInEngine("result"),
        "40;30;function;true;true;;0,255,0,255;0,0,255,255;0,0,0,0;0,255,0,255;true;40;30;0,0,0,0;"
        "0,255,0,255;0,0,255,255;0;InvalidStateError;id 2x2 0,255,0,255 0,0,255,255;"
        "flip 0,0,255,255 255,0,0,255;resize 8x8;zero RangeError;bad TypeError;closed InvalidStateError;"
        "blob image/png true;fromblob 40x30;toBlob image/png;gl 0,255,0,255 255,0,255,255");
    // Two answers in one: the page's name exists, and it is the same function object as the
    // engine's own.
    EXPECT_EQ(evalInEngine("pageHasIt"), "function true");
    // Checked last, so that it covers errors from any step. Refusals the script caught are part of
    // result and do not show here.
    EXPECT_EQ(scriptErrors(), "");
}

namespace {

// The pixels at (4, 4), (12, 4) and (12, 12) of a data URL's picture,
// decoded by libwebp or the engine's decoders, as "r,g,b,a;...".
std::string threePixels(const std::string& url) {
    // Looking for the marker rather than a fixed offset lets the type before it have any length.
    const std::size_t body = url.find(";base64,");
    if (body == std::string::npos)
        return "no picture";
    // 8 is the length of ";base64,". The view points into url, which outlives the call.
    const std::vector<std::uint8_t> bytes = nimbo::Base64::decode(std::string_view(url).substr(body + 8));
    int w = 0, h = 0;
    // Four channels are asked for whatever the format, so JPEG pixels have an alpha byte too and
    // the offsets below hold for every type.
    std::uint8_t* px = nimbo::ImageCodec::decodeMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE,
                                                       4, false, false);
    // The offsets below take a row to be 16 pixels, so a picture of another size is turned away
    // rather than read at wrong places.
    if (!px || w != 16 || h != 16) {
        // The decoder's buffer belongs to this function, so it is given back on this way out as
        // well as at the end.
        nimbo::ImageCodec::freePixels(px);
        return "undecodable";
    }
    std::string out;
    // One point in the red half, one in the half-transparent blue quarter and one in the empty
    // quarter. Each lies four pixels from the borders between them, where lossy encoding blurs the
    // colours most.
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{12, 4}, std::pair{12, 12}}) {
        // For (12, 4) this is (4 * 16 + 12) * 4 = byte 304.
        const std::uint8_t* p = px + (y * 16 + x) * 4;
        // The separator goes in front of the second and third pixel only, which gives the "a;b;c"
        // form of the expected texts.
        out += (out.empty() ? "" : ";") + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
               std::to_string(p[2]) + "," + std::to_string(p[3]);
    }
    nimbo::ImageCodec::freePixels(px);
    return out;
}

// The page's WebP files, made by libwebp: an 8 x 8 picture red on the left,
// half-transparent blue top right and empty bottom right, lossy (its alpha
// in a chunk of its own) and lossless; one without alpha (red, blue on the
// right, green added below), lossy; and the first 60 bytes of the first.
std::vector<std::pair<std::string, std::string>> webpFiles() {
    // Both start as zeros. The green of rgba is never written and stays 0.
    std::vector<std::uint8_t> rgba(8 * 8 * 4), rgb(8 * 8 * 3);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            std::uint8_t* p = &rgba[static_cast<std::size_t>(y * 8 + x) * 4];
            const bool left = x < 4, top = y < 4;
            p[0] = left ? 255 : 0;
            p[2] = !left && top ? 255 : 0;
            // Left is opaque at 255, top right is 128 and bottom right 0. The colour at bottom
            // right is 0 as well, so nothing hides behind the clear pixels.
            p[3] = left ? 255 : top ? 128 : 0;
            std::uint8_t* q = &rgb[static_cast<std::size_t>(y * 8 + x) * 3];
            // The four quarters come out red and blue at the top, yellow (255,255,0) and cyan
            // (0,255,255) at the bottom. The test samples the red, the blue and the cyan one.
            q[0] = left ? 255 : 0;
            q[1] = top ? 0 : 255;
            q[2] = left ? 0 : 255;
        }
    }
    // The encoders allocate the output, store its address through the pointer and return its size.
    // The bytes are copied into a string and the buffer goes back through WebPFree, as libwebp
    // requires. If the encoder gives no buffer, the result is an empty string.
    const auto file = [](auto encode) {
        std::uint8_t* bytes = nullptr;
        const std::size_t size = encode(&bytes);
        // The size is passed on because the file holds zero bytes, at which a plain C string would
        // end.
        std::string made = bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
        WebPFree(bytes);
        return made;
    };
    // 32 is the row length in bytes, 8 pixels of 4, and 90 the quality. The lossless call below
    // takes the same rows and no quality.
    const std::string lossy =
        file([&](std::uint8_t** out) { return WebPEncodeRGBA(rgba.data(), 8, 8, 32, 90, out); });
    const std::string lossless =
        file([&](std::uint8_t** out) { return WebPEncodeLosslessRGBA(rgba.data(), 8, 8, 32, out); });
    // Three bytes a pixel here, so a row is 24 bytes.
    const std::string opaque =
        file([&](std::uint8_t** out) { return WebPEncodeRGB(rgb.data(), 8, 8, 24, 90, out); });
    // The first 60 bytes still hold the header with the size, which is why the truncated file is
    // expected to answer as an 8x8 picture without pixels when read as <img>.
    return {{"/lossy-alpha.webp", lossy},
            {"/lossless-alpha.webp", lossless},
            {"/lossy.webp", opaque},
            {"/broken.webp", lossy.substr(0, 60)}};
}

} // namespace

// toDataURL, toBlob and convertToBlob give JPEG and WebP (any case of the
// type) at the quality asked for, a quality out of range the default, and
// PNG for types the engine does not encode; a JPEG's see-through pixels
// come out over black. Chromium 156's types and pixels (decoded); the lossy
// ones within what two encoders of one quality differ by.
TEST_F(Canvas2DBitmaps, PicturesComeInTheTypeAskedFor) {
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    ASSERT_TRUE(runUntil("blobTypes !== undefined")) << scriptErrors();
    // In order: a WebP blob with bytes in it, PNG in place of image/bmp, then convertToBlob's
    // WebP, and PNG in place of text/plain.
    EXPECT_EQ(evalInEngine("blobTypes"), "image/webp,true,image/png,image/webp,image/png");
    // Row i is the answer to typed[i], so the rows must stay in the order of the list in
    // pictureTypes. Row 5 asked for GIF and row 7 for no type, and both give PNG. The JPEG rows
    // have alpha 255 throughout: blue at half opacity over black is about 128, and 125 is left
    // after the encoding.
    const struct {
        const char* type;
        const char* pixels;
        // The largest difference allowed in a channel. It is 0 where the encoding loses nothing
        // (PNG, and WebP at quality 1) and widest, 24, for the JPEG at quality 0.3.
        int tolerance;
    } want[] = {
        {"image/jpeg", "254,0,0,255;0,2,125,255;3,0,9,255", 8},
        {"image/jpeg", "237,7,17,255;10,0,143,255;3,0,0,255", 24},
        {"image/jpeg", "254,0,0,255;0,2,125,255;3,0,9,255", 8},
        {"image/webp", "255,1,0,255;2,0,255,128;0,0,0,0", 6},
        {"image/webp", "255,0,0,255;0,0,255,128;0,0,0,0", 0},
        {"image/png", "255,0,0,255;0,0,255,128;0,0,0,0", 0},
        {"image/jpeg", "254,0,0,255;0,2,125,255;3,0,9,255", 8},
        {"image/png", "255,0,0,255;0,0,255,128;0,0,0,0", 0},
    };
    // The data URLs' sizes, gathered only to be printed when one of the length comparisons below
    // fails.
    std::string lengths;
    for (std::size_t i = 0; i < std::size(want); i++) {
        const std::string url = evalInEngine("typed[" + std::to_string(i) + "]");
        // Names the row and the start of its URL, enough to see the type without printing the
        // whole picture. It is a named string because its c_str() is handed on below.
        const std::string what = "case " + std::to_string(i) + " " + url.substr(0, 30);
        // Compares the front of the URL only. 5 is the length of "data:", so for image/png the
        // first 14 characters have to match.
        EXPECT_EQ(url.compare(0, 5 + std::strlen(want[i].type), std::string("data:") + want[i].type), 0)
            << what;
        // A URL without base64 data, or one that does not decode, arrives here as words and fails
        // against the numbers.
        canvas2dtest::expectPixels({what.c_str(), "", want[i].pixels, want[i].tolerance}, threePixels(url));
        lengths += std::to_string(url.size()) + " ";
    }
    // A lower quality gives fewer bytes; a quality out of range is the default.
    EXPECT_EQ(evalInEngine("typed[1].length < typed[0].length"), "true") << lengths;
    // Equal strings mean equal bytes, so quality 7 and the type in capitals must have taken the
    // very same path as plain image/jpeg, and not just a similar one.
    EXPECT_EQ(evalInEngine("typed[6] === typed[0] && typed[2] === typed[0]"), "true") << lengths;
    EXPECT_EQ(scriptErrors(), "");
}

// createImageBitmap from a picture (whole, and a rectangle turned upside
// down), a canvas (a rectangle, and one reaching past its edges), ImageData
// (a rectangle of negative width), another bitmap (resized, pixelated), with
// premultiplyAlpha as WebGL reads the bitmap and the 2D context draws it,
// colorSpaceConversion and imageOrientation; what it refuses. Then a worker
// made from a Blob decodes what it is posted (a PNG Blob, a data URL it
// fetches) and transfers the bitmaps back, as PixiJS's texture loader
// does; its scope, the order of its answers, transfer's refusals, a script
// that throws, a worker ended before it answers. Chromium 156's answers
// (a bitmap kept unpremultiplied goes up to WebGL with its own green of 200;
// drawn, it is 199 in both, as canvases keep premultiplied pixels).
TEST_F(Canvas2DBitmaps, BitmapsFromEverySourceAndFromAWorkerAsInChromium) {
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    // Starts the WebP cases as well. Their answer is not waited for here, as this test serves none
    // of those files.
    evalInEngine("runCases()");
    // The two run side by side and may end in either order, so both have to be in.
    ASSERT_TRUE(runUntil("fromSources !== undefined && fromWorkers !== undefined")) << scriptErrors();
    // Green 200 at alpha 128 is stored premultiplied as 200 * 128 / 255 = 100, and comes back as
    // 100 * 255 / 128 = 199. WebGL reads the stored value: 200 when kept unpremultiplied, 100
    // otherwise. The flipped crop takes columns 1 and 2 and shows the lower row first, clear and
    // yellow. The rectangle from (-1, -1) has a blank first row and column, with red and green
    // after them. x = 3 with width -2 covers columns 1 and 2. A resizeHeight of 4 doubles the
    // width to 8, so each pixel appears twice.
    EXPECT_EQ(
        evalInEngine("fromSources"),
        "img 4x2 255,0,0,255 0,199,0,128 0,0,255,255 255,255,255,255;imgcrop 2x2 0,0,0,0 255,255,0,255;"
        "canvas 2x1 0,0,0,0 255,255,0,255;"
        "outside 3x3 0,0,0,0 0,0,0,0 0,0,0,0 | 0,0,0,0 255,0,0,255 0,199,0,128;"
        "negative 2x1 0,199,0,128 0,0,255,255;"
        "bitmap 8x4 255,0,0,255 255,0,0,255 0,199,0,128 0,199,0,128 0,0,255,255 0,0,255,255 255,255,255,255 "
        "255,255,255,255;squash 2x3;gl-none 0,200,0,128;gl-premul 0,100,0,128;2d-premul 0,199,0,128;"
        "2d-none 255,0,0,255 0,199,0,128 0,0,255,255 255,255,255,255 | 0,0,0,255 0,0,0,0 255,255,0,255 "
        "128,128,128,255;"
        "nocs 255,0,0,255 0,199,0,128 0,0,255,255 255,255,255,255;text InvalidStateError;"
        "empty InvalidStateError;enum TypeError;rz0 InvalidStateError");
    // The answers, eight in all, are sorted before they are joined, so it does not matter whether
    // the Blob or the URL is decoded first. "2;4;6" are the posted numbers doubled. "after 0" is
    // the width the worker still sees once it has transferred its bitmap, and "sent 0" the same on
    // the page. Naming the bitmap twice in the transfer list is refused and leaves it usable,
    // since it is sent right after; posting it again once it is gone is refused too. "quiet 0"
    // counts the messages from the terminated worker.
    EXPECT_EQ(
        evalInEngine("fromWorkers"),
        "page function function undefined;dup DataCloneError;sent 0;closed DataCloneError;2;4;6;after 0;"
        "after 0;blob true 3x2 255,0,0,255;undefined undefined true true true function function function "
        "function;url true 3x2 255,0,0,255;error error;quiet 0");
    // The worker that throws on purpose must not show up here: its error event is handled on the
    // page, and preventDefault() keeps it from going further.
    EXPECT_EQ(scriptErrors(), "");
}

// WebP files, lossy and lossless, with alpha and without, read as <img> and
// as createImageBitmap of their Blob, and the canvas's own WebP (lossless at
// quality 1, lossy below) read back. A truncated file is an empty <img> of
// its size, and refused as a bitmap.
TEST_F(Canvas2DBitmaps, WebPPicturesAreReadAsInChromium) {
    // The files have to be on the server before runCases() asks for them, both as <img> sources
    // and through fetch.
    for (const auto& [path, bytes] : webpFiles())
        server.put(path, bytes, 200, "image/webp");
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    evalInEngine("runCases()");
    // The other two groups are running as well, but only the WebP answer is needed here.
    ASSERT_TRUE(runUntil("fromWebP !== undefined")) << scriptErrors();
    const std::string got = evalInEngine("fromWebP");
    // Chromium 156's answers, the lossy ones within what two builds of
    // libwebp decode differently.
    const struct {
        const char* what;
        const char* want;
        // 0 for lossless files, for the blank picture and for an error name; the lossy ones get a
        // few steps a channel.
        int tolerance;
    } cases[] = {
        {"img lossy-alpha.webp", "8x8 255,0,2,255 0,2,251,128 0,0,0,0", 4},
        {"img lossless-alpha.webp", "8x8 255,0,0,255 0,0,255,128 0,0,0,0", 0},
        {"img lossy.webp", "8x8 254,2,0,255 0,0,253,255 5,255,255,255", 4},
        {"img broken.webp", "8x8 0,0,0,0 0,0,0,0 0,0,0,0", 0},
        {"bitmap lossy-alpha.webp", "8x8 255,0,2,255 0,2,251,128 0,0,0,0", 4},
        {"bitmap lossless-alpha.webp", "8x8 255,0,0,255 0,0,255,128 0,0,0,0", 0},
        {"bitmap lossy.webp", "8x8 254,2,0,255 0,0,253,255 5,255,255,255", 4},
        {"bitmap broken.webp", "InvalidStateError", 0},
        {"own 1 image/webp", "8x8 255,0,0,255 0,0,255,128 0,0,0,0", 0},
        {"own 0.8 image/webp", "8x8 254,3,3,255 4,0,245,128 0,0,0,0", 6},
    };
    // Start of the answer being read. It moves along got in step with the rows of the table.
    std::size_t from = 0;
    for (const auto& c : cases) {
        // The last answer has no semicolon after it. find then gives npos, and min turns that into
        // the end of the text.
        const std::size_t end = std::min(got.find(';', from), got.size());
        const std::string one = got.substr(from, end - from);
        from = end + 1;
        // The space at the end makes the whole label match, so that a longer name cannot pass for
        // a shorter one.
        const std::string head = std::string(c.what) + " ";
        // Fatal, because a label out of place means that the rows after it would be compared with
        // the wrong answers too.
        ASSERT_EQ(one.compare(0, head.size(), head), 0) << one;
        const std::string answer = one.substr(head.size());
        // An expected text that starts with a digit is a size with pixels; the other kind is an
        // error's name and has to match exactly. The cast is there because isdigit is undefined
        // for negative char values.
        if (std::isdigit(static_cast<unsigned char>(c.want[0]))) {
            // The script puts spaces between the pixels, and the comparison takes semicolons. The
            // text comes in by value, so the replacing works on a copy.
            const auto listed = [](std::string text) {
                std::replace(text.begin(), text.end(), ' ', ';');
                return text;
            };
            // The size is checked exactly and apart from the pixels, to which the tolerance
            // applies. These four characters are then skipped on both sides.
            EXPECT_EQ(answer.substr(0, 4), "8x8 ") << c.what;
            // Kept in a variable because its c_str() goes into the struct passed on the next line.
            const std::string want = listed(c.want + 4);
            canvas2dtest::expectPixels({c.what, "", want.c_str(), c.tolerance}, listed(answer.substr(4)));
        } else {
            EXPECT_EQ(answer, c.want) << c.what;
        }
    }
    // The refused bitmap is turned into an answer by the script's own handler, so even the
    // truncated file leaves no error behind.
    EXPECT_EQ(scriptErrors(), "");
}
