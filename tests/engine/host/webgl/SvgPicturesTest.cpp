// SVG pictures in an image element: a served .svg file, a base64 data URL,
// a Blob's address and a text data URL each load at the picture's natural
// size and draw the same in a 2D canvas, a WebGL texture (texImage2D), a
// WebGL 2 array texture (texImage3D) and an ImageBitmap; the natural size
// of root elements sized every way; broken documents give the error event;
// WebGL takes the picture at its element's width and height, rendered anew;
// and nothing the document names outside itself is fetched.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

// The same script gave Chromium's answers (headless, SwiftShader).
const char* kPage = R"JS(
var SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="4">' +
    '<rect width="4" height="4" fill="#f00"/>' +
    '<rect x="4" width="4" height="2" fill="#00f" fill-opacity="0.5"/>' +
    '<rect x="4" y="2" width="4" height="2" fill="#0f0"/></svg>';
var POINTS = [[1, 1], [6, 0], [6, 3]];
function loaded(src) {
    return new Promise(function (resolve) {
        var img = new Image();
        img.onload = function () { resolve(img); };
        img.onerror = function () { resolve(null); };
        img.src = src;
    });
}
function drawn2d(source) {
    var c = document.createElement('canvas'); c.width = 8; c.height = 4;
    var k = c.getContext('2d'); k.drawImage(source, 0, 0);
    return POINTS.map(function (p) { return Array.prototype.join.call(k.getImageData(p[0], p[1], 1, 1).data); }).join(' ');
}
function texels(gl, attach) {
    var fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    attach();
    var out = new Uint8Array(4);
    return POINTS.map(function (p) { gl.readPixels(p[0], p[1], 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out); return Array.prototype.join.call(out); }).join(' ');
}
function webgl1(img) {
    var gl = document.createElement('canvas').getContext('webgl');
    var tex = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);
    return texels(gl, function () { gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0); }) + ' e' + gl.getError();
}
function webgl2(img) {
    var gl = document.createElement('canvas').getContext('webgl2');
    var tex = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D_ARRAY, tex);
    gl.texImage3D(gl.TEXTURE_2D_ARRAY, 0, gl.RGBA8, 8, 4, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, img);
    return texels(gl, function () { gl.framebufferTextureLayer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, tex, 0, 0); }) + ' e' + gl.getError();
}
function everywhere(name, src) {
    return loaded(src).then(function (img) {
        if (!img) return name + ' error';
        return createImageBitmap(img).then(function (bitmap) {
            return [name, img.naturalWidth + 'x' + img.naturalHeight, '2d ' + drawn2d(img), 'gl ' + webgl1(img),
                    'gl2 ' + webgl2(img), 'bitmap ' + drawn2d(bitmap)].join(' | ');
        });
    });
}
var sizes = {
    wh: '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"></svg>',
    vb: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30"></svg>',
    tall: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 40"></svg>',
    vbw: '<svg xmlns="http://www.w3.org/2000/svg" width="80" viewBox="0 0 40 30"></svg>',
    vbh: '<svg xmlns="http://www.w3.org/2000/svg" height="60" viewBox="0 0 40 30"></svg>',
    wonly: '<svg xmlns="http://www.w3.org/2000/svg" width="80"></svg>',
    none: '<svg xmlns="http://www.w3.org/2000/svg"></svg>',
    pct: '<svg xmlns="http://www.w3.org/2000/svg" width="50%" height="10" viewBox="0 0 40 30"></svg>',
    frac: '<svg xmlns="http://www.w3.org/2000/svg" width="10.5" height="3.2"></svg>',
    units: '<svg xmlns="http://www.w3.org/2000/svg" width="2em" height="1in"></svg>',
    prefixed: '<s:svg xmlns:s="http://www.w3.org/2000/svg" width="7" height="5"></s:svg>',
    prolog: '\ufeff<?xml version="1.0"?><!-- <svg> --><!DOCTYPE svg [ <!ENTITY a "b>"> ]>\n<svg xmlns="http://www.w3.org/2000/svg" width="9" height="5"></svg>',
    badxml: '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect</svg>',
    html: '<html xmlns="http://www.w3.org/2000/svg" width="20" height="10"></html>',
    empty: ''
};
function naturalSizes() {
    return Promise.all(Object.keys(sizes).map(function (k) {
        return loaded('data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(sizes[k])))).then(function (img) {
            return k + ' ' + (img ? img.naturalWidth + 'x' + img.naturalHeight : 'error');
        });
    })).then(function (r) { return r.join(', '); });
}
// WebGL takes an SVG image at its element's size, rendered anew; a 2D
// canvas draws it at its natural size.
function sized() {
    return loaded('pic.svg').then(function (img) {
        img.width = 16; img.height = 8;
        var gl = document.createElement('canvas').getContext('webgl');
        var tex = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, tex);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);
        var fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
        var out = new Uint8Array(4), read = [];
        [[3, 6], [13, 1], [13, 6]].forEach(function (p) { gl.readPixels(p[0], p[1], 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out); read.push(Array.prototype.join.call(out)); });
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, img);
        var c = document.createElement('canvas'); c.width = 20; c.height = 10;
        var k = c.getContext('2d'); k.drawImage(img, 0, 0);
        return 'sized ' + img.naturalWidth + 'x' + img.naturalHeight + ' gl ' + read.join(' ') + ' sub e' + gl.getError() +
            ' 2d ' + Array.prototype.join.call(k.getImageData(6, 3, 1, 1).data) + ' ' + Array.prototype.join.call(k.getImageData(10, 1, 1, 1).data);
    });
}
function runCases() {
    Promise.all([
        everywhere('file', 'pic.svg'),
        everywhere('data', 'data:image/svg+xml;base64,' + btoa(SVG)),
        everywhere('blob', URL.createObjectURL(new Blob([SVG], { type: 'image/svg+xml' }))),
        everywhere('text', 'data:image/svg+xml,' + encodeURIComponent(SVG)),
        loaded('broken.svg').then(function (img) { return 'broken ' + (img ? 'load' : 'error'); }),
        createImageBitmap(new Blob([SVG], { type: 'image/svg+xml' })).then(function (b) { return 'blobbitmap ' + b.width + 'x' + b.height + ' ' + drawn2d(b); }, function (e) { return 'blobbitmap ' + e.name; }),
        naturalSizes(),
        sized()
    ]).then(function (r) { result = r.join('\n'); }, function (e) { result = 'ERR ' + e; });
}
var result;
var ready = true;
)JS";

// 8 x 4: red on the left, half-transparent blue top right, green bottom
// right; the points read are inside each part.
const std::string kPicture = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"4\">"
                             "<rect width=\"4\" height=\"4\" fill=\"#f00\"/>"
                             "<rect x=\"4\" width=\"4\" height=\"2\" fill=\"#00f\" fill-opacity=\"0.5\"/>"
                             "<rect x=\"4\" y=\"2\" width=\"4\" height=\"2\" fill=\"#0f0\"/></svg>";

class SvgPictures : public webgltest::WebGLPage {
protected:
    void startSvgPage() {
        server.put("/helpers.js", kPage, 200, "application/javascript");
        ASSERT_NO_FATAL_FAILURE(
            startPage("<html><body><canvas id=\"stage\" width=\"8\" height=\"8\"></canvas>"
                      "<script src=\"helpers.js\"></script></body></html>"));
        ASSERT_TRUE(runUntil("typeof ready === 'boolean'")) << scriptErrors();
    }
};

} // namespace

// Every road a picture takes, read back at pixel centres inside each part
// of the picture, exactly (tolerance 0): the parts are whole pixels, and the
// half-transparent blue is 128 of alpha over full blue in both renderers.
// Chromium's answers: createImageBitmap takes an image element showing an
// SVG picture, and refuses an SVG Blob.
TEST_F(SvgPictures, DrawEverywhereAPictureDrawsAsInChromium) {
    server.put("/pic.svg", kPicture, 200, "image/svg+xml");
    server.put("/broken.svg", kPicture.substr(0, 60), 200, "image/svg+xml");
    ASSERT_NO_FATAL_FAILURE(startSvgPage());
    evalInEngine("runCases()");
    ASSERT_TRUE(runUntil("result !== undefined")) << scriptErrors();
    const std::string everywhere =
        " | 8x4 | 2d 255,0,0,255 0,0,255,128 0,255,0,255 | gl 255,0,0,255 0,0,255,128 "
        "0,255,0,255 e0 | gl2 255,0,0,255 0,0,255,128 0,255,0,255 e0 | bitmap "
        "255,0,0,255 0,0,255,128 0,255,0,255\n";
    EXPECT_EQ(evalInEngine("result"),
              "file" + everywhere + "data" + everywhere + "blob" + everywhere + "text" + everywhere +
                  "broken error\n"
                  "blobbitmap InvalidStateError\n"
                  "wh 20x10, vb 200x150, tall 113x150, vbw 80x60, vbh 80x60, wonly 80x150, none 300x150, "
                  "pct 13x10, frac 11x3, units 32x96, prefixed 7x5, prolog 9x5, badxml error, html error, "
                  "empty error\n"
                  "sized 8x4 gl 255,0,0,255 0,0,255,128 0,255,0,255 sub e1281 2d 0,255,0,255 0,0,0,0");
    EXPECT_EQ(scriptErrors(), "");
}

// A picture is its document alone: the files and addresses it names (a
// raster image relative and absolute, another SVG it uses, a style sheet, an
// external entity and an included file) are never asked for, and what the
// document draws itself still draws.
TEST_F(SvgPictures, NothingOutsideTheDocumentIsFetched) {
    ASSERT_NO_FATAL_FAILURE(startSvgPage());
    const std::string absolute = server.url("/absolute.png");
    server.put("/ext.svg",
               "<?xml version=\"1.0\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"8\" height=\"4\">"
               "<style>@import url(\"" +
                   server.url("/style.css") +
                   "\");</style>"
                   "<rect width=\"8\" height=\"4\" fill=\"#0f0\"/>"
                   "<image href=\"relative.png\" width=\"8\" height=\"4\"/>"
                   "<image xlink:href=\"" +
                   absolute +
                   "\" width=\"8\" height=\"4\"/>"
                   "<use href=\"" +
                   server.url("/other.svg#part") +
                   "\"/>"
                   "<xi:include href=\"included.xml\" parse=\"text\"/></svg>",
               200, "image/svg+xml");
    // An external entity is not read, so the document naming it is broken.
    server.put("/entity.svg",
               "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [ <!ENTITY outside SYSTEM \"" +
                   server.url("/entity.txt") +
                   "\"> ]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"4\">"
                   "<text>&outside;</text></svg>",
               200, "image/svg+xml");
    evalInEngine(
        "var shown = function (img) { return img ? img.naturalWidth + 'x' + img.naturalHeight + ' ' + "
        "drawn2d(img) : 'error'; };"
        "Promise.all([loaded('ext.svg'), loaded('entity.svg')]).then(function (r) { result = "
        "r.map(shown).join(' | '); })");
    ASSERT_TRUE(runUntil("result !== undefined")) << scriptErrors();
    const std::string got = evalInEngine("result");
    for (const char* path :
         {"/relative.png", "/absolute.png", "/style.css", "/other.svg", "/entity.txt", "/included.xml"})
        EXPECT_EQ(server.count(path), 0) << path << " was fetched; the picture: " << got;
    EXPECT_EQ(got, "8x4 0,255,0,255 0,255,0,255 0,255,0,255 | error");
    EXPECT_EQ(scriptErrors(), "");
}
