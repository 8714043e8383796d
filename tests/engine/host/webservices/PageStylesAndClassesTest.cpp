// What libraries read of the page before their first frame, each answer as
// Chromium gives it for the same script: style sizes and places that were
// never set or were taken away (read '' and do not count as 0, the screen
// canvas among them), a style's declarations as text (cssText), an element's
// data-* attributes (dataset, on every kind of element), the class tags of the window, the document,
// elements and events, and media queries about the screen (matchMedia).
#include "WebPageFixture.h"

#include "support/host/ScopedScreen.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

struct Row {
    const char* script;
    const char* chromium; // Chromium's answer
};

// The window 800 x 600 at a pixel ratio of 1, as Chromium's was.
class PageStyles : public WebPage {
protected:
    void expectRows(const Row* rows, std::size_t count) {
        for (std::size_t i = 0; i < count; i++)
            EXPECT_EQ(eval(rows[i].script), rows[i].chromium) << rows[i].script;
    }

private:
    ScopedScreen screen_{800, 600, 1};
};

// A WebGL canvas (the screen canvas) and a canvas without context, each
// 64 x 48; rows run in order.
TEST_F(PageStyles, UnsetSizesAndPlacesReadEmptyAndTheCanvasKeepsItsOwnSize) {
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head></head><body style=\"margin:0\">"
                  "<canvas id=\"gl\" width=\"64\" height=\"48\"></canvas>"
                  "<canvas id=\"plain\" width=\"64\" height=\"48\"></canvas></body></html>"));
    const Row rows[] = {
        {"function r(c) { var b = c.getBoundingClientRect(); return [b.x, b.y, b.width, b.height].join(','); "
         "}"
         "var J = JSON.stringify; var d = document.createElement('div');"
         "['width', 'height', 'left', 'top', 'right', 'bottom', 'paddingLeft', 'paddingBottom']"
         "    .map(function (n) { return J(d.style[n]); }).join()",
         R"~("","","","","","","","")~"},
        {"d.style.width = '10px'; d.style.left = '5px'; var a = [d.style.width, d.style.left];"
         "d.style.width = ''; d.style.removeProperty('left'); d.style.top = '7px'; d.style.top = null;"
         "a.concat([J(d.style.width), J(d.style.left), J(d.style.top), "
         "J(d.style.getPropertyValue('width'))]).join()",
         R"~(10px,5px,"","","","")~"},
        {"var gl = document.getElementById('gl'); gl.getContext('webgl');"
         "[J(gl.style.width), J(gl.style.height), J(gl.style.left), r(gl)].join()",
         R"~("","","",0,0,64,48)~"},
        {"gl.style.setProperty('width', '80px'); gl.style.height = '60px'; gl.style.left = '10px';"
         "[gl.style.width, gl.style.height, gl.style.left].join()",
         "80px,60px,10px"},
        // Taken away, the size is the canvas's own again (a box of 0 x 0
        // before, which Emscripten's SDL divided mouse positions by).
        {"gl.style.removeProperty('width'); gl.style.height = ''; gl.style.left = '';"
         "[J(gl.style.width), J(gl.style.height), J(gl.style.left), r(gl)].join()",
         R"~("","","",0,0,64,48)~"},
        {"gl.style.cssText = 'width: 128px; height: 96px'; [gl.style.width, r(gl)].join()",
         "128px,0,0,128,96"},
        {"gl.style.cssText = ''; [J(gl.style.width), J(gl.style.cssText), r(gl)].join()",
         R"~("","",0,0,64,48)~"},
        {"var plain = document.getElementById('plain'); plain.style.width = '80px'; plain.style.height = "
         "'30px';"
         "var before = r(plain); plain.style.removeProperty('width'); plain.style.height = '';"
         "[before, J(plain.style.width), r(plain)].join(' ')",
         R"~(64,18,80,30 "" 64,0,64,48)~"},
        // The computed size of a canvas without a written one is its box's.
        {"var c = document.createElement('canvas'); c.width = 30; c.height = 20; "
         "document.body.appendChild(c);"
         "[getComputedStyle(c).width, getComputedStyle(c).height, getComputedStyle(gl).width].join()",
         "30px,20px,64px"},
    };
    expectRows(rows, std::size(rows));
}

// Lengths relative to the window, and the screen canvas's position, margins
// and translation, read back as written; the box and the computed size
// follow them, and the box is the canvas's own again once they are taken
// away.
TEST_F(PageStyles, RelativeLengthsReadBackAsWritten) {
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head></head><body style=\"margin:0\">"
                  "<canvas id=\"gl\" width=\"64\" height=\"48\"></canvas></body></html>"));
    const Row rows[] = {
        {"var J = JSON.stringify; var d = document.createElement('div'); d.style.width = '50%';"
         "d.style.height = '100vh'; d.style.left = ' 25vmin '; d.style.top = '-3.5vmax';"
         "[d.style.width, d.style.height, d.style.left, d.style.top].join()",
         "50%,100vh,25vmin,-3.5vmax"},
        {"var gl = document.getElementById('gl'); gl.getContext('webgl'); gl.style.width = '100%';"
         "gl.style.height = 'auto'; gl.style.position = 'absolute'; gl.style.left = '50%';"
         "[gl.style.width, gl.style.height, gl.style.position, gl.style.left].join()",
         "100%,auto,absolute,50%"},
        {"gl.style.transform = 'translate(-50%, -50%)'; gl.style.margin = '-80px 0 0 -128px';"
         "[gl.style.transform, gl.style.marginLeft, gl.style.marginTop, gl.style.margin].join(' / ')",
         "translate(-50%, -50%) / -128px / -80px / -80px 0px 0px -128px"},
        {"gl.style.cssText = 'position:absolute;top:50%;left:50%;transform:translate(-50%, -50%)';"
         "gl.style.width = ''; gl.style.height = '100%'; J(gl.style.cssText)",
         R"~("position: absolute; top: 50%; left: 50%; transform: translate(-50%, -50%); height: 100%;")~"},
        // A size written in percent is computed in pixels.
        {"var r = gl.getBoundingClientRect();"
         "[r.x, r.y, r.width, r.height, getComputedStyle(gl).width, getComputedStyle(gl).height].join()",
         "0,0,800,600,800px,600px"},
        {"gl.style.cssText = ''; r = gl.getBoundingClientRect();"
         "[J(gl.style.height), J(gl.style.position), r.x, r.y, r.width, r.height].join()",
         R"~("","",0,0,64,48)~"},
    };
    expectRows(rows, std::size(rows));
}

TEST_F(PageStyles, CssTextIsTheDeclarationsOfTheNamedProperties) {
    ASSERT_NO_FATAL_FAILURE(startPage("<!DOCTYPE html><html><head></head><body></body></html>"));
    const Row rows[] = {
        {"var J = JSON.stringify; var s = document.createElement('a').style; s.cssText = "
         "'background-color:red';"
         "[J(s.backgroundColor), J(s.cssText)].join(' ')",
         R"~("red" "background-color: red;")~"},
        {"s.cssText = 'width: 10px; height:20px ;background-color: blue; --x: 1';"
         "[J(s.cssText), s.width, s.height, s.backgroundColor, J(s.getPropertyValue('--x'))].join(' ')",
         R"~("width: 10px; height: 20px; background-color: blue; --x: 1;" 10px 20px blue "1")~"},
        {"s.left = '3px'; s.color = 'green'; J(s.cssText)",
         R"~("width: 10px; height: 20px; background-color: blue; --x: 1; left: 3px; color: green;")~"},
        {"s.removeProperty('height'); s.width = ''; J(s.cssText)",
         R"~("background-color: blue; --x: 1; left: 3px; color: green;")~"},
        {"s.cssText = 'top: 4px'; [J(s.cssText), J(s.left), J(s.color), J(s.backgroundColor)].join(' ')",
         R"~("top: 4px;" "" "" "")~"},
        {"s.cssText = 'width: 5px !important; color:'; [J(s.cssText), s.width].join(' ')",
         R"~("width: 5px !important;" 5px)~"},
        {"s.cssText = ''; J(s.cssText)", R"~("")~"},
        // Declarations in the order they were made; one taken away and made
        // again comes last.
        {"s.color = 'red'; s.width = '1px'; s.backgroundColor = 'white'; J(s.cssText)",
         R"~("color: red; width: 1px; background-color: white;")~"},
        {"s.removeProperty('color'); s.color = 'blue'; s.width = '2px'; J(s.cssText)",
         R"~("width: 2px; background-color: white; color: blue;")~"},
        {"s.cssText = 'transform: scale(2); background-image: url(\"a;b.png\")'; [J(s.cssText), "
         "s.transform].join(' ')",
         R"~("transform: scale(2); background-image: url(\"a;b.png\");" scale(2))~"},
        // Excalibur's check of rgba colours. (Chromium reads the colour back
        // as rgba(150, 255, 150, 0.5); the engine keeps the text written.)
        {"var rgba = document.createElement('a').style; rgba.cssText = "
         "'background-color:rgba(150,255,150,.5)';"
         "('' + rgba.backgroundColor).indexOf('rgba') > -1",
         "true"},
    };
    expectRows(rows, std::size(rows));
}

TEST_F(PageStyles, DatasetIsTheDataAttributesBothWays) {
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head></head><body>"
                  "<div id=\"d\" data-foo-bar=\"1\" data-x=\"y\" data-=\"e\" title=\"t\"></div>"
                  "</body></html>"));
    const Row rows[] = {
        {"var J = JSON.stringify; var d = document.getElementById('d');"
         "[d.dataset.fooBar, d.dataset.x, J(d.dataset['']), J(d.dataset.nothing), J(Object.keys(d.dataset)),"
         " J(d.dataset)].join(' ')",
         R"~(1 y "e"  ["fooBar","x",""] {"fooBar":"1","x":"y","":"e"})~"},
        {"d.dataset.newThing = 5; d.dataset.XY = 'up';"
         "[d.getAttribute('data-new-thing'), d.getAttribute('data--x-y'), J(d.dataset.newThing), 'fooBar' in "
         "d.dataset,"
         " 'foo-bar' in d.dataset, d.dataset === d.dataset].join()",
         R"~(5,up,"5",true,false,true)~"},
        {"delete d.dataset.fooBar; d.setAttribute('data-late-one', 'L');"
         "[J(d.getAttribute('data-foo-bar')), d.dataset.lateOne, J(Object.keys(d.dataset))].join(' ')",
         R"~(null L ["x","","newThing","XY","lateOne"])~"},
        {"[function () { try { d.dataset['bad-name'] = 1; return 'set'; } catch (e) { return e.name; } }(),"
         " Object.prototype.toString.call(d.dataset)].join()",
         "SyntaxError,[object DOMStringMap]"},
        {"var e = document.createElement('span'); e.dataset.textValue = 'hi'; var k = [];"
         "for (var n in e.dataset) k.push(n); [e.getAttribute('data-text-value'), k.join()].join(' ')",
         "hi textValue"},
    };
    expectRows(rows, std::size(rows));
}

// Every kind of element a page makes has its dataset: images, sounds and
// videos, made by script or written in the markup, as well as canvases and
// the other elements.
TEST_F(PageStyles, DatasetIsOnEveryKindOfElement) {
    ASSERT_NO_FATAL_FAILURE(startPage("<!DOCTYPE html><html><head></head><body><img id=\"m\" "
                                      "data-original-src=\"a.png\" data-two-words=\"2\">"
                                      "<canvas id=\"c\" data-k=\"v\"></canvas></body></html>"));
    const Row rows[] = {
        {"var J = JSON.stringify; var kinds = { image: new Image(), img: document.createElement('img'), "
         "audio: new Audio(), audioElement: document.createElement('audio'), video: "
         "document.createElement('video'), canvas: document.createElement('canvas'), div: "
         "document.createElement('div') }; Object.keys(kinds).map(function (k) { var e = kinds[k]; "
         "e.setAttribute('data-original-src', 'p.png'); e.dataset.fooBar = 7; return k + ':' + "
         "[e.dataset.originalSrc, e.getAttribute('data-foo-bar'), J(Object.keys(e.dataset)), "
         "Object.prototype.toString.call(e.dataset), e.dataset === e.dataset].join(' '); }).join(' | ')",
         R"~(image:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true | img:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true | audio:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true | audioElement:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true | video:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true | canvas:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true | div:p.png 7 ["originalSrc","fooBar"] [object DOMStringMap] true)~"},
        {"Object.keys(kinds).map(function (k) { var e = kinds[k]; delete e.dataset.originalSrc; "
         "e.removeAttribute('data-foo-bar'); e.setAttribute('data-late', 'L'); return k + ':' + "
         "[J(e.getAttribute('data-original-src')), e.hasAttribute('data-foo-bar'), J(e.dataset), 'late' in "
         "e.dataset].join(' '); }).join(' | ')",
         R"~(image:null false {"late":"L"} true | img:null false {"late":"L"} true | audio:null false {"late":"L"} true | audioElement:null false {"late":"L"} true | video:null false {"late":"L"} true | canvas:null false {"late":"L"} true | div:null false {"late":"L"} true)~"},
        {"var m = document.getElementById('m'); [m.dataset.originalSrc, m.dataset.twoWords, "
         "J(Object.keys(m.dataset)), document.getElementById('c').dataset.k].join(' ')",
         R"~(a.png 2 ["originalSrc","twoWords"] v)~"},
        {"var im = new Image(); im.setAttribute('src', "
         "'data:image/"
         "png;base64,"
         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==');"
         " im.setAttribute('width', '3'); [im.src.slice(0, 15), im.getAttribute('src').slice(0, 15), "
         "im.width, im.getAttribute('width'), im.hasAttribute('height')].join()",
         "data:image/png;,data:image/png;,3,3,false"},
    };
    expectRows(rows, std::size(rows));
}

TEST_F(PageStyles, WindowDocumentElementsAndEventsCarryTheirClassTags) {
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head></head><body><canvas id=\"stage\"></canvas></body></html>"));
    const Row rows[] = {
        {"var tag = function (o) { return Object.prototype.toString.call(o).slice(8, -1); };"
         "[tag(window), tag(document), String(window), window instanceof Window, typeof Window,"
         " Window.prototype.constructor === Window, tag(Window.prototype)].join()",
         "Window,HTMLDocument,[object Window],true,function,true,Window"},
        {"[function () { try { new Window(); return 'made'; } catch (e) { return e.name; } }(),"
         " function () { try { Window(); return 'made'; } catch (e) { return e.name; } }(),"
         " {} instanceof Window, document instanceof Window].join()",
         "TypeError,TypeError,false,false"},
        {"['div', 'canvas', 'p', 'span', 'body', 'input', 'textarea', 'video', 'a', 'script', 'style', 'h2', "
         "'li',"
         " 'section', 'my-widget', 'foo'].map(function (n) { return tag(document.createElement(n)); "
         "}).join()",
         "HTMLDivElement,HTMLCanvasElement,HTMLParagraphElement,HTMLSpanElement,HTMLBodyElement,"
         "HTMLInputElement,"
         "HTMLTextAreaElement,HTMLVideoElement,HTMLAnchorElement,HTMLScriptElement,HTMLStyleElement,"
         "HTMLHeadingElement,HTMLLIElement,HTMLElement,HTMLElement,HTMLUnknownElement"},
        {"[tag(document.body), tag(document.documentElement), tag(document.head),"
         " tag(document.getElementById('stage')), tag(document.createTextNode('x'))].join()",
         "HTMLBodyElement,HTMLHtmlElement,HTMLHeadElement,HTMLCanvasElement,Text"},
        {"[tag(new Image()), tag(document.createElement('img')), tag(new Audio()), tag(new Event('x')),"
         " tag(new CustomEvent('x')), tag(new KeyboardEvent('keydown')), tag(new "
         "MessageEvent('message'))].join()",
         "HTMLImageElement,HTMLImageElement,HTMLAudioElement,Event,CustomEvent,KeyboardEvent,MessageEvent"},
        {"[tag(document.createElement('canvas').getContext('2d')),"
         " tag(document.createElement('canvas').getContext('webgl'))].join()",
         "CanvasRenderingContext2D,WebGLRenderingContext"},
    };
    expectRows(rows, std::size(rows));
}

// Each query's answer and its text, in a window of 800 x 600 at a pixel
// ratio of 1.
TEST_F(PageStyles, MediaQueriesAnswerForTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startPage("<!DOCTYPE html><html><head></head><body></body></html>"));
    const Row queries[] = {
        {"(min-width: 600px)", R"~(true "(min-width: 600px)")~"},
        {"(max-width: 600px)", R"~(false "(max-width: 600px)")~"},
        {"(width: 800px)", R"~(true "(width: 800px)")~"},
        {"(width)", R"~(true "(width)")~"},
        {"(min-height:600px)", R"~(true "(min-height: 600px)")~"},
        {"(max-height: 599px)", R"~(false "(max-height: 599px)")~"},
        {"(max-height: 50em)", R"~(true "(max-height: 50em)")~"},
        {"(orientation: landscape)", R"~(true "(orientation: landscape)")~"},
        {"(orientation: portrait)", R"~(false "(orientation: portrait)")~"},
        {"(resolution: 1dppx)", R"~(true "(resolution: 1dppx)")~"},
        {"(min-resolution: 2dppx)", R"~(false "(min-resolution: 2dppx)")~"},
        {"(max-resolution: 96dpi)", R"~(true "(max-resolution: 96dpi)")~"},
        {"(min-resolution: 1.5x)", R"~(false "(min-resolution: 1.5x)")~"},
        {"(-webkit-device-pixel-ratio: 1)", R"~(true "(-webkit-device-pixel-ratio: 1)")~"},
        {"(-webkit-min-device-pixel-ratio: 1.5)", R"~(false "(-webkit-min-device-pixel-ratio: 1.5)")~"},
        {"(-webkit-max-device-pixel-ratio: 1)", R"~(true "(-webkit-max-device-pixel-ratio: 1)")~"},
        {"SCREEN AND (MIN-WIDTH:100PX)", R"~(true "screen and (min-width: 100px)")~"},
        {"print", R"~(false "print")~"},
        {"all", R"~(true "all")~"},
        {"only screen and (max-width: 1000px)", R"~(true "only screen and (max-width: 1000px)")~"},
        {"not screen and (max-width: 100px)", R"~(true "not screen and (max-width: 100px)")~"},
        {"not all and (min-width: 100px)", R"~(false "not all and (min-width: 100px)")~"},
        {"(min-width: 100px) and (max-width: 200px)",
         R"~(false "(min-width: 100px) and (max-width: 200px)")~"},
        {"(max-width: 100px), (min-height: 100px)", R"~(true "(max-width: 100px), (min-height: 100px)")~"},
        {"(min-width: 100px) or (max-width: 50px)", R"~(true "(min-width: 100px) or (max-width: 50px)")~"},
        {"not (min-width: 100px)", R"~(false "not (min-width: 100px)")~"},
        {"(width >= 600px)", R"~(true "(width >= 600px)")~"},
        {"(400px < width < 700px)", R"~(false "(400px < width < 700px)")~"},
        {"(hover: hover)", R"~(false "(hover: hover)")~"},
        {"(prefers-color-scheme: dark)", R"~(false "(prefers-color-scheme: dark)")~"},
        {"(min-width: 600)", R"~(false "(min-width: 600)")~"},
        {"(min-width: 0)", R"~(true "(min-width: 0)")~"},
        {"garbage !!", R"~(false "not all")~"},
        {"", R"~(true "")~"},
        {"  ( min-width :  600px )  ", R"~(true "(min-width: 600px)")~"},
        {"(-webkit-min-device-pixel-ratio:2),(min-resolution:192dpi)",
         R"~(false "(-webkit-min-device-pixel-ratio: 2), (min-resolution: 192dpi)")~"},
        {"((min-width: 1px) and (max-height: 2000px))",
         R"~(true "((min-width: 1px) and (max-height: 2000px))")~"},
    };
    eval("function answer(q) { var m = matchMedia(q); return m.matches + ' ' + JSON.stringify(m.media); }");
    for (const Row& q : queries)
        EXPECT_EQ(eval(std::string("answer(") + "'" + q.script + "')"), q.chromium) << q.script;
    const Row rows[] = {
        {"var m = matchMedia('(min-width: 600px)');"
         "[Object.prototype.toString.call(m), typeof m.addListener, typeof m.removeListener,"
         " typeof m.addEventListener, JSON.stringify(m.onchange), matchMedia('(min-width: 600px)') === "
         "m].join()",
         "[object MediaQueryList],function,function,function,null,false"},
        {"var e = new MediaQueryListEvent('change', { matches: true, media: 'x' });"
         "[e.matches, e.media, Object.prototype.toString.call(e), e instanceof Event,"
         " new MediaQueryListEvent('change').matches, JSON.stringify(new "
         "MediaQueryListEvent('change').media)].join()",
         R"~(true,x,[object MediaQueryListEvent],true,false,"")~"},
        {"[function () { try { matchMedia(); return 'answered'; } catch (e) { return e.name; } }()].join()",
         "TypeError"},
    };
    expectRows(rows, std::size(rows));
}

// A list whose answer changes tells its listeners (the handler property,
// addListener and addEventListener alike, a removed one not), after the
// window's resize event; a list whose answer stays says nothing.
TEST_F(PageStyles, AMediaQueryListTellsWhenItsAnswerChanges) {
    ASSERT_NO_FATAL_FAILURE(startPage("<!DOCTYPE html><html><head></head><body></body></html>"));
    eval(
        "var heard = [];"
        "addEventListener('resize', function () { heard.push('resize ' + innerWidth + 'x' + innerHeight); });"
        "var portrait = matchMedia('(orientation: portrait)');"
        "portrait.onchange = function (e) { heard.push('onchange ' + e.matches + ' ' + e.media); };"
        "portrait.addListener(function (e) { heard.push('listener ' + e.matches + ' ' + (e.target === "
        "portrait)); });"
        "var dropped = function () { heard.push('dropped'); };"
        "portrait.addEventListener('change', dropped); portrait.removeListener(dropped);"
        "var wide = matchMedia('(min-width: 300px)');"
        "wide.addEventListener('change', function () { heard.push('wide'); });");
    eval(
        "nimbo_native.onResize(500, 700); nimbo_native.onResize(400, 700); nimbo_native.onResize(800, 600);");
    EXPECT_EQ(
        eval("heard.join(' | ')"),
        "resize 500x700 | onchange true (orientation: portrait) | listener true true | "
        "resize 400x700 | resize 800x600 | onchange false (orientation: portrait) | listener false true");
    EXPECT_EQ(eval("[portrait.matches, wide.matches].join()"), "false,true");
}

} // namespace
} // namespace nimbotest
