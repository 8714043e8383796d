// OffscreenCanvas, ImageBitmap and createImageBitmap in the engine's page,
// beside headless Chromium's answers on the same script: an offscreen 2D
// canvas drawn, used as a drawImage, createPattern and texImage2D source and
// turned into a bitmap (which leaves it blank); bitmaps of ImageData (with a
// source rectangle, turned upside down, resized), of a canvas, of a PNG Blob
// (decoded as pictures are, away from the main thread); the refusals of a
// zero rectangle, a source of no kind and a closed bitmap; convertToBlob and
// canvas.toBlob. Without workers, createImageBitmap is the engine's own
// (nimbo.createImageBitmap): libraries that see it on the page decode in
// workers.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/canvas2d/PixelCases.h"

namespace {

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

var result;
// Without workers the page has no createImageBitmap (PixiJS would make one
// for it); the engine's own name for it is the same function.
var pageHasIt = typeof createImageBitmap;
var createImageBitmap = nimbo.createImageBitmap;
bitmaps(function (r) { result = r; });
var ready = true;
)JS";

class Canvas2DBitmaps : public canvas2dtest::ScriptCanvasPage {};

} // namespace

TEST_F(Canvas2DBitmaps, OffscreenCanvasesAndBitmapsAnswerAsChromium) {
    ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    ASSERT_TRUE(runUntil("result !== undefined")) << scriptErrors();
    // Chromium 120's answers.
    EXPECT_EQ(
        evalInEngine("result"),
        "40;30;function;true;true;;0,255,0,255;0,0,255,255;0,0,0,0;0,255,0,255;true;40;30;0,0,0,0;"
        "0,255,0,255;0,0,255,255;0;InvalidStateError;id 2x2 0,255,0,255 0,0,255,255;"
        "flip 0,0,255,255 255,0,0,255;resize 8x8;zero RangeError;bad TypeError;closed InvalidStateError;"
        "blob image/png true;fromblob 40x30;toBlob image/png;gl 0,255,0,255 255,0,255,255");
    EXPECT_EQ(evalInEngine("pageHasIt"), "undefined");
    EXPECT_EQ(scriptErrors(), "");
}
