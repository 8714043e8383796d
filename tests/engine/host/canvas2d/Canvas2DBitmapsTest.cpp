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
#include <webp/decode.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/PixelCases.h"
#include "engine/runtime/base/Base64.h"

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
// Without workers the page has no createImageBitmap (PixiJS would make one
// for it); the engine's own name for it is the same function.
var pageHasIt = typeof createImageBitmap;
var createImageBitmap = nimbo.createImageBitmap;
bitmaps(function (r) { result = r; });
var blobTypes;
pictureTypes(function (r) { blobTypes = r; });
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

namespace {

// The pixels at (4, 4), (12, 4) and (12, 12) of a data URL's picture,
// decoded by libwebp or the engine's decoders, as "r,g,b,a;...".
std::string threePixels(const std::string& url) {
    const std::size_t body = url.find(";base64,");
    if (body == std::string::npos)
        return "no picture";
    const std::vector<std::uint8_t> bytes = nimbo::Base64::decode(std::string_view(url).substr(body + 8));
    int w = 0, h = 0;
    std::uint8_t* webp = url.compare(0, 15, "data:image/webp") == 0
                             ? WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h)
                             : nullptr;
    std::uint8_t* other = webp ? nullptr
                               : nimbo::ImageCodec::decodeMemory(bytes.data(), bytes.size(), &w, &h,
                                                                 GL_UNSIGNED_BYTE, 4, false, false);
    const std::uint8_t* px = webp ? webp : other;
    if (!px || w != 16 || h != 16)
        return "undecodable";
    std::string out;
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{12, 4}, std::pair{12, 12}}) {
        const std::uint8_t* p = px + (y * 16 + x) * 4;
        out += (out.empty() ? "" : ";") + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
               std::to_string(p[2]) + "," + std::to_string(p[3]);
    }
    if (webp)
        WebPFree(webp);
    else
        nimbo::ImageCodec::freePixels(other);
    return out;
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
    EXPECT_EQ(evalInEngine("blobTypes"), "image/webp,true,image/png,image/webp,image/png");
    const struct {
        const char* type;
        const char* pixels;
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
    std::string lengths;
    for (std::size_t i = 0; i < std::size(want); i++) {
        const std::string url = evalInEngine("typed[" + std::to_string(i) + "]");
        const std::string what = "case " + std::to_string(i) + " " + url.substr(0, 30);
        EXPECT_EQ(url.compare(0, 5 + std::strlen(want[i].type), std::string("data:") + want[i].type), 0)
            << what;
        canvas2dtest::expectPixels({what.c_str(), "", want[i].pixels, want[i].tolerance}, threePixels(url));
        lengths += std::to_string(url.size()) + " ";
    }
    // A lower quality gives fewer bytes; a quality out of range is the default.
    EXPECT_EQ(evalInEngine("typed[1].length < typed[0].length"), "true") << lengths;
    EXPECT_EQ(evalInEngine("typed[6] === typed[0] && typed[2] === typed[0]"), "true") << lengths;
    EXPECT_EQ(scriptErrors(), "");
}
