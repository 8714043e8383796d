// The page's styles as a web game's page writes them, each row's answer the
// one headless Chromium gave for the same page and script in a window of
// 512 x 320 (and, from the row marked so, after it was resized to
// 640 x 400): the markup's style attributes as the elements' inline styles,
// kept in step with setAttribute('style') both ways and laying the canvas
// out; style sheets (<style> in the markup and added by script, linked
// files, @import, @media re-evaluated at the resize) cascading by
// importance, specificity and order under the inline style, and their
// CSSOM (styleSheets, sheet, cssRules, insertRule, deleteRule, disabled,
// selectorText, a rule's style), each change laying the page out again. The presented screen shows the canvas
// (drawn green every frame) in the box the page reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/host/webgl/WebGLPageFixture.h"
#include "platform/uikit/UIView.h"
#include "support/host/ScopedScreen.h"

namespace {

struct Row {
    const char* script;
    const char* chromium;
};

// Draws the page's canvas #c green at every frame, as a 2D game does.
const char* kDrawing = R"JS(
var J = JSON.stringify;
function r(e) { var b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height].join(','); }
var c = document.getElementById('c');
var ctx = null, drawn = 0;
function draw() {
    if (ctx) {
        ctx.fillStyle = '#00ff00';
        ctx.fillRect(0, 0, c.width, c.height);
        drawn++;
    }
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

class PageStyles : public webgltest::WebGLPage {
protected:
    // Runs the rows in order; `resizeAt` is the first row run after the
    // window was resized to 640 x 400.
    // A row whose answer is null is a condition the page is run until.
    void expectRows(const std::string& page, const std::vector<Row>& rows, std::size_t resizeAt = SIZE_MAX) {
        server.put("/drawing.js", kDrawing, 200, "application/javascript");
        ASSERT_NO_FATAL_FAILURE(startPage(page));
        for (std::size_t i = 0; i < rows.size(); i++) {
            if (i == resizeAt)
                ASSERT_NO_FATAL_FAILURE(resize());
            if (!rows[i].chromium) {
                ASSERT_TRUE(runUntil(rows[i].script)) << rows[i].script << scriptErrors();
                continue;
            }
            EXPECT_EQ(evalInEngine(rows[i].script), rows[i].chromium) << rows[i].script;
        }
        EXPECT_EQ(scriptErrors(), "");
    }
    void resize() {
        auto view = nimbo::NimboNativePlayer_ios::getInstance()->eaglView();
        ASSERT_TRUE(view);
        view->setFrame(platform::CGRect(0, 0, 640, 400));
        ASSERT_TRUE(runUntil("innerWidth === 640 && innerHeight === 400")) << scriptErrors();
    }
    // The presented screen shows the canvas green in its box (x, y, w, h in
    // points, clipped to the window) and black 3 points outside it.
    void expectShownIn(int x, int y, int w, int h, const std::string& shotName) {
        const int seen = std::stoi(evalInEngine("drawn"));
        ASSERT_TRUE(runUntil("drawn >= " + std::to_string(seen + 2))) << scriptErrors();
        const webgltest::Picture p = presented();
        ASSERT_GT(p.width, 0);
        const std::string shot = "/tmp/nimbo-page-styles-" + shotName + ".png";
        if (savePng(p, shot))
            std::printf("the presented screen saved to %s\n", shot.c_str());
        const webgltest::Colour green{0, 255, 0}, black{0, 0, 0};
        const int right = std::min(x + w, p.width), bottom = std::min(y + h, p.height);
        EXPECT_TRUE(near(p.at(x + 3, y + 3), green, 2)) << "inside, top-left corner";
        EXPECT_TRUE(near(p.at(right - 3, bottom - 3), green, 2)) << "inside, bottom-right corner";
        if (x + w + 3 < p.width)
            EXPECT_TRUE(near(p.at(x + w + 3, y + h / 2), black, 2)) << "right of the box";
        if (y + h + 3 < p.height)
            EXPECT_TRUE(near(p.at(x + w / 2, y + h + 3), black, 2)) << "below the box";
        if (x > 3)
            EXPECT_TRUE(near(p.at(x - 3, y + 3), black, 2)) << "left of the box";
        if (y > 3)
            EXPECT_TRUE(near(p.at(x + 3, y - 3), black, 2)) << "above the box";
    }

private:
    nimbotest::ScopedScreen screen_{512, 320, 1};
};

// The markup's style attributes are the elements' inline styles: read back
// as written and as cssText, written again when the style changes, replaced
// when the attribute is, and laid out.
TEST_F(PageStyles, StyleAttributesAreTheInlineStyles) {
    const std::vector<Row> rows = {
        {"var d = document.getElementById('d'); [c.style.width, c.style.height, J(c.style.cssText), "
         "J(c.getAttribute('style')), r(c), c.clientWidth, c.clientHeight].join(' | ')",
         R"~(400px | 50px | "width: 400px; height: 50px;" | "width:400px;height:50px" | 0,0,400,50 | 400 | 50)~"},
        {"ctx = c.getContext('2d'); [r(c), c.clientWidth, getComputedStyle(c).width].join(' | ')",
         "0,0,400,50 | 400 | 400px"},
        {"c.style.width = '100px'; [J(c.getAttribute('style')), r(c)].join(' | ')",
         R"~("width: 100px; height: 50px;" | 0,0,100,50)~"},
        {"c.setAttribute('style', 'width:50%;position:absolute;left:25%'); [J(c.style.width), "
         "J(c.style.height), J(c.style.cssText), r(c)].join(' | ')",
         R"~("50%" | "" | "width: 50%; position: absolute; left: 25%;" | 128,0,256,128)~"},
        {"c.removeAttribute('style'); [J(c.style.cssText), J(c.getAttribute('style')), r(c)].join(' | ')",
         R"~("" | null | 0,0,200,100)~"},
        {"[d.style.position, d.style.left, d.style.top, d.style.transform, J(d.style.cssText), "
         "J(d.getAttribute('style'))].join(' | ')",
         R"~(absolute | 10px | 5% | translate(-50%, -50%) | "position: absolute; left: 10px; top: 5%; transform: translate(-50%, -50%);" | "position:absolute; left: 10px;top:5%;transform:translate(-50%, -50%)")~"},
        {"d.style.cssText = ''; [J(d.getAttribute('style')), d.hasAttribute('style')].join(' | ')",
         R"~("" | true)~"},
        {"var e = document.createElement('div'); var before = e.getAttribute('style'); e.style.width = "
         "'1px'; "
         "e.style.setProperty('left', '2px', 'important'); [before, J(e.getAttribute('style')), "
         "J(e.cloneNode().style.cssText)].join(' | ')",
         R"~( | "width: 1px; left: 2px !important;" | "width: 1px; left: 2px !important;")~"},
        {"c.setAttribute('style', "
         "'position:absolute;left:50%;top:50%;width:50vw;height:25vh;transform:translate(-50%,-50%)'); "
         "[r(c), c.style.width].join(' | ')",
         "128,120,256,80 | 50vw"},
    };
    ASSERT_NO_FATAL_FAILURE(expectRows(
        "<!DOCTYPE html><html><head></head><body style=\"margin:0\"><canvas id=c width=200 height=100 "
        "style=\"width:400px;height:50px\"></canvas><div id=d style=\"position:absolute; left: "
        "10px;top:5%;transform:translate(-50%, -50%)\"></div><script src=\"drawing.js\"></script>"
        "</body></html>",
        rows));
    ASSERT_NO_FATAL_FAILURE(expectShownIn(128, 120, 256, 80, "attribute-512x320"));
    ASSERT_NO_FATAL_FAILURE(resize());
    EXPECT_EQ(evalInEngine("[r(c), c.style.width, innerWidth, innerHeight].join(' | ')"),
              "160,150,320,100 | 50vw | 640 | 400");
    ASSERT_NO_FATAL_FAILURE(expectShownIn(160, 150, 320, 100, "attribute-640x400"));
}

// The usual first lines of a web game's page: a sheet in the markup that
// makes the canvas fill the window, at either size.
TEST_F(PageStyles, ASheetInTheMarkupFillsTheWindowWithTheCanvas) {
    const std::vector<Row> rows = {
        {"[r(c), c.clientWidth, c.clientHeight].join(' | ')", "0,0,512,320 | 512 | 320"},
        {"ctx = c.getContext('2d'); r(c)", "0,0,512,320"},
    };
    ASSERT_NO_FATAL_FAILURE(
        expectRows("<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;overflow:hidden} "
                   "canvas{display:block;width:100%;height:100%}</style></head><body><canvas id=c width=200 "
                   "height=100></canvas><script src=\"drawing.js\"></script></body></html>",
                   rows));
    ASSERT_NO_FATAL_FAILURE(expectShownIn(0, 0, 512, 320, "fill-512x320"));
    ASSERT_NO_FATAL_FAILURE(resize());
    EXPECT_EQ(evalInEngine("r(c)"), "0,0,640,400");
    ASSERT_NO_FATAL_FAILURE(expectShownIn(0, 0, 640, 400, "fill-640x400"));
}

// A WebGL screen canvas styled to a box of another size keeps its drawing
// buffer: the box only scales the picture shown. Its viewport, clears,
// scissor, read-backs and fragment coordinates are the drawing buffer's, as
// Chromium answers them; drawn into the box's pixels they were the box's.
TEST_F(PageStyles, AWebGLCanvasStyledToAnotherSizeKeepsItsDrawingBuffer) {
    server.put("/gl.js", R"JS(
var J = JSON.stringify;
function r(e) { var b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height].join(','); }
var c = document.getElementById('c');
var gl = null, drawn = 0;
function px() {
    var p = new Uint8Array(32), out = [];
    gl.readPixels(0, 0, 4, 2, gl.RGBA, gl.UNSIGNED_BYTE, p);
    for (var i = 0; i < 32; i += 4) out.push([p[i], p[i + 1], p[i + 2], p[i + 3]].join(','));
    return out.join(' ');
}
function sh(t, s) { var x = gl.createShader(t); gl.shaderSource(x, s); gl.compileShader(x); return x; }
function draw() {
    if (gl && drawn >= 0) {
        gl.clearColor(0, 1, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        drawn++;
    }
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS",
               200, "application/javascript");
    const std::vector<Row> rows = {
        {"gl = c.getContext('webgl'); drawn = -1; [r(c), gl.drawingBufferWidth, gl.drawingBufferHeight, "
         "gl.getParameter(gl.VIEWPORT).join(',')].join(' | ')",
         "0,0,256,48 | 4 | 2 | 0,0,4,2"},
        {"gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); gl.enable(gl.SCISSOR_TEST); "
         "gl.scissor(1, 1, 2, 1); gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); "
         "gl.disable(gl.SCISSOR_TEST); px()",
         "255,0,0,255 255,0,0,255 255,0,0,255 255,0,0,255 255,0,0,255 0,0,255,255 0,0,255,255 255,0,0,255"},
        {"var p = gl.createProgram(); gl.attachShader(p, sh(gl.VERTEX_SHADER, 'attribute vec2 a; void main() "
         "{ gl_Position = vec4(a, 0, 1); }')); gl.attachShader(p, sh(gl.FRAGMENT_SHADER, 'precision mediump "
         "float; void main() { gl_FragColor = vec4(floor(gl_FragCoord.xy) / 255.0, 0, 1); }')); "
         "gl.bindAttribLocation(p, 0, 'a'); gl.linkProgram(p); gl.useProgram(p); "
         "gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer()); gl.bufferData(gl.ARRAY_BUFFER, new "
         "Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW); gl.enableVertexAttribArray(0); "
         "gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0); gl.viewport(2, 0, 2, 2); "
         "gl.drawArrays(gl.TRIANGLES, 0, 3); px()",
         "255,0,0,255 255,0,0,255 2,0,0,255 3,0,0,255 255,0,0,255 0,0,255,255 2,1,0,255 3,1,0,255"},
        {"gl.viewport(0, 0, 4, 2); drawn = 0; 'drawing'", "drawing"},
    };
    ASSERT_NO_FATAL_FAILURE(
        expectRows("<!DOCTYPE html><html><head></head><body style=\"margin:0\"><canvas id=c width=4 height=2 "
                   "style=\"width:256px;height:48px\"></canvas><script src=\"gl.js\"></script></body></html>",
                   rows));
    ASSERT_NO_FATAL_FAILURE(expectShownIn(0, 0, 256, 48, "webgl-scaled"));
}

// A linked sheet (centring the canvas), an imported one, @media, a rule that
// does not parse among good ones, !important over the inline style, a
// sheet added by script and its rules changed through the CSSOM, and a
// linked sheet that cannot load.
TEST_F(PageStyles, SheetsCascadeUnderTheInlineStyleAndFollowTheirObjects) {
    server.put(
        "/b.css",
        "#c { position: absolute; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 256px } "
        "div.k { width: 1px }",
        200, "text/css");
    server.put("/imp.css", "canvas { height: 64px }", 200, "text/css");
    const std::vector<Row> rows = {
        {"document.styleSheets.length === 2 && document.styleSheets[0].cssRules.length === 2", nullptr},
        {"ctx = c.getContext('2d'); [r(c), c.clientWidth, c.clientHeight, J(c.style.cssText), "
         "document.styleSheets.length].join(' | ')",
         R"~(231,110,50,100 | 50 | 100 | "width: 10px;" | 2)~"},
        {"var s = document.styleSheets; [s[0].href.split('/').pop(), s[1].ownerNode.tagName, "
         "s[1].cssRules.length, s[1].cssRules[0].type, s[1].cssRules[1].type, "
         "s[1].cssRules[1].conditionText, "
         "s[1].cssRules[2].selectorText, s[1].cssRules[3].cssText, "
         "s[1].cssRules[1].cssRules[0].cssText].join(' "
         "| ')",
         "b.css | STYLE | 5 | 3 | 4 | (min-width: 600px) | #c | bad { } | #c { width: 320px; }"},
        {"c.style.width = ''; document.querySelector('style').sheet.deleteRule(4); [r(c), "
         "document.styleSheets[1].cssRules.length].join(' | ')",
         "128,110,256,100 | 4"},
        {"var st = document.createElement('style'); st.textContent = '#c { width: 128px !important; height: "
         "32px "
         "}'; document.head.appendChild(st); [r(c), st.sheet.cssRules.length, "
         "document.styleSheets.length].join(' | ')",
         "192,144,128,32 | 1 | 3"},
        {"st.sheet.insertRule('canvas#c { left: 10px; height: 48px }', 1); var a = r(c); st.sheet.disabled = "
         "true; [a, r(c)].join(' | ')",
         "-54,136,128,48 | 128,110,256,100"},
        {"[r(c), c.clientWidth].join(' | ')", "160,150,320,100 | 320"},
        {"st.sheet.disabled = false; st.sheet.cssRules[0].style.width = '64px'; var a = r(c); "
         "st.sheet.cssRules[0].selectorText = 'nothing'; [a, r(c)].join(' | ')",
         "-22,176,64,48 | -150,176,320,48"},
        {"var e = ''; try { st.sheet.insertRule('#c {', 0); e = 'no error'; } catch (x) { e = x.name + ': ' "
         "+ "
         "x.message; } var f = ''; try { st.sheet.insertRule('a{}', 9); } catch (x) { f = x.name + ': ' + "
         "x.message; } [e, f].join(' | ')",
         "no error | IndexSizeError: Failed to execute 'insertRule' on 'CSSStyleSheet': The index provided "
         "(9) "
         "is larger than the maximum index (3)."},
        {"var events = []; var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = "
         "'missing.css'; l.addEventListener('error', function () { events.push('error'); }); "
         "l.addEventListener('load', function () { events.push('load'); }); document.head.appendChild(l); "
         "var g "
         "= document.createElement('link'); g.rel = 'stylesheet'; g.href = 'imp.css'; g.onload = function () "
         "{ "
         "events.push('load ' + g.sheet.cssRules.length); }; document.head.appendChild(g); 'added'",
         "added"},
        {"events.length === 2", nullptr},
        {"[events.sort().join(), r(c)].join(' | ')", "error,load 1 | -150,176,320,48"},
    };
    ASSERT_NO_FATAL_FAILURE(expectRows(
        "<!DOCTYPE html><html><head><link rel=stylesheet href=b.css><style>@import url(imp.css); @media "
        "(min-width: 600px) { #c { width: 320px } } #c { height: 100px } bad { width: ; } # { x } canvas { "
        "width: 50px !important }</style></head><body style='margin:0'><canvas id=c width=200 height=100 "
        "style='width: 10px'></canvas><script src=\"drawing.js\"></script></body></html>",
        rows, 6));
    ASSERT_NO_FATAL_FAILURE(expectShownIn(0, 176, 170, 48, "sheets-640x400"));
}

// getComputedStyle of what the engine lays out and shows, in Chromium's
// forms: from the sheets, the inline style, inheritance and the initial
// values; positions and translations resolved in pixels, at either size.
TEST_F(PageStyles, ComputedStyleAnswersAsChromium) {
    const std::vector<Row> rows = {
        {"var names = ['display', 'position', 'left', 'top', 'right', 'bottom', 'width', 'height', "
         "'marginLeft', "
         "'marginTop', 'transform', 'zIndex', 'visibility', 'backgroundColor', 'color', 'opacity', "
         "'pointerEvents']; function cs(id) { var s = getComputedStyle(document.getElementById(id)); return "
         "names.map(function (n) { return s[n]; }).join(' | '); } ctx = c.getContext('2d'); cs('c')",
         "block | absolute | 256px | 160px | 0px | 0px | 256px | 160px | 0px | 0px | matrix(1, 0, 0, 1, "
         "-128, -80) "
         "| 2 | visible | rgba(255, 0, 0, 0.5) | rgb(10, 20, 30) | 1 | none"},
        {"cs('d')",
         "block | static | auto | auto | auto | auto | 10px | 10px | 8px | 4px | none | auto | hidden | "
         "rgba(0, 0, 0, 0) | rgb(10, 20, 30) | 0.5 | auto"},
        {"var b = getComputedStyle(document.body); [b.backgroundColor, b.display, b.marginLeft, "
         "getComputedStyle(document.documentElement).backgroundColor, "
         "b.getPropertyValue('background-color'), "
         "b.getPropertyValue('z-index')].join(' | ')",
         "rgb(0, 0, 255) | block | 0px | rgba(0, 0, 0, 0) | rgb(0, 0, 255) | auto"},
        {"c.style.left = '10px'; c.style.transform = 'none'; cs('c')",
         "block | absolute | 10px | 160px | 246px | 0px | 256px | 160px | 0px | 0px | none | 2 | visible | "
         "rgba(255, 0, 0, 0.5) | rgb(10, 20, 30) | 1 | none"},
        {"cs('c')",
         "block | absolute | 10px | 200px | 374px | 40px | 256px | 160px | 0px | 0px | none | 2 | visible "
         "| rgba(255, 0, 0, 0.5) | rgb(10, 20, 30) | 1 | none"},
    };
    ASSERT_NO_FATAL_FAILURE(expectRows(
        "<!DOCTYPE html><html><head><style>body { margin: 0; background: #00f; color: rgb(10, 20, 30); "
        "visibility: visible } #c { position: absolute; left: 50%; top: 50%; transform: translate(-50%, "
        "-50%); "
        "z-index: 2; background-color: rgba(255, 0, 0, 0.5); pointer-events: none } .h { visibility: hidden; "
        "display: block; opacity: 0.5; margin: 4px 8px }</style></head><body><canvas id=c width=256 "
        "height=160></canvas><canvas id=d class=h width=10 height=10></canvas><script "
        "src=\"drawing.js\"></script></body></html>",
        rows, 4));
}

} // namespace

// A page with more style elements than a short query answer holds: every
// sheet is read and cascades (the 20th sets the canvas's width).
TEST_F(PageStyles, EverySheetOfAPageWithManyStyleElementsApplies) {
    std::string sheets;
    for (int i = 0; i < 19; i++)
        sheets += "<style>.s" + std::to_string(i) + " { width: 1px }</style>";
    sheets += "<style>#c { width: 77px }</style>";
    ASSERT_NO_FATAL_FAILURE(expectRows(
        "<!DOCTYPE html><html><head>" + sheets +
            "</head><body style='margin:0'><canvas id=c width=200 height=100></canvas><script "
            "src=\"drawing.js\"></script></body></html>",
        {{"[document.styleSheets.length, c.getBoundingClientRect().width].join(' | ')", "20 | 77"}}));
}

// A page script after a linked sheet runs once the sheet (and what it
// imports) is in, reading the sizes it gives, as in Chromium; a sheet that
// fails to load is an empty one.
TEST_F(PageStyles, APageScriptWaitsForTheSheetsBeforeIt) {
    server.put("/late.css", "@import url(more.css); #c { width: 123px }", 200, "text/css");
    server.put("/more.css", "#c { height: 45px }", 200, "text/css");
    ASSERT_NO_FATAL_FAILURE(expectRows(
        "<!DOCTYPE html><html><head><link rel=stylesheet href=late.css><link rel=stylesheet "
        "href=missing.css></head><body style='margin:0'><canvas id=c width=200 "
        "height=100></canvas><script>var "
        "early = [getComputedStyle(c).width, c.clientWidth, c.clientHeight, "
        "document.styleSheets.length].join(' ');</script><script src=\"drawing.js\"></script></body></html>",
        {{"early", "123px 123 45 2"}}));
}
