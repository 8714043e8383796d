// The page as game frameworks and test harnesses touch it: the document's
// root element and every element behave as DOM nodes, listeners work on
// window, document and elements however they are called, and promise
// reactions run as microtasks with unhandled rejections reported to the page.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/graphics/image/ImageCodec.h"

namespace nimbotest {
namespace {

class PageDom : public WebPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startPage("<html><head></head><body><div id='game' class='a b'>"
                                          "<canvas id='stage'></canvas><p>x</p></div></body></html>"));
    }
};

TEST_F(PageDom, TheRootAndEveryElementAreNodes) {
    // The root element takes children like any element, with style and classes.
    EXPECT_EQ(eval("var root = document.documentElement;"
                   "[root.nodeType, root.tagName, typeof root.appendChild, typeof root.insertBefore,"
                   " typeof root.removeChild, typeof root.style, root === window].join()"),
              "1,HTML,function,function,function,object,false");
    EXPECT_EQ(
        eval("var s = document.createElement('style'); root.appendChild(s);"
             "var m = document.createElement('meta'); root.insertBefore(m, s);"
             "var order = Array.prototype.map.call(root.childNodes, function (n) { return n.nodeName; })"
             "    .filter(function (n) { return n !== 'HEAD' && n !== 'BODY'; }).join(' ');"
             "root.removeChild(m); root.classList.add('ready'); root.style.width = '10px';"
             "[order, root.contains(m), root.className, root.style.width, s.parentElement === root].join()"),
        "META STYLE,false,ready,10px,true");
    // Elements reached through the tree (not only through queries) have the
    // same members.
    EXPECT_EQ(eval("var game = document.getElementById('game');"
                   "var p = game.lastChild; var canvas = game.firstChild;"
                   "[p.nodeName, p.textContent, canvas.tagName, canvas.nextSibling === p, typeof p.style,"
                   " game.children.length, game.id, game.ownerDocument === document].join()"),
              "P,x,CANVAS,true,object,2,game,true");
    EXPECT_EQ(eval("var list = game.classList; list.remove('a'); list.toggle('c');"
                   "[list.contains('b'), list.contains('a'), game.className, list.length].join()"),
              "true,false,b c,2");
    EXPECT_EQ(eval("var made = document.createElement('My-Widget'); [made.tagName, made.nodeType].join()"),
              "MY-WIDGET,1");
    // Text nodes made by script join the tree, whitespace-only ones too.
    EXPECT_EQ(
        eval(
            "var li = document.createElement('li'); var t = document.createTextNode('vec4 a;');"
            "li.appendChild(t); li.appendChild(document.createTextNode(' '));"
            "[t.nodeType, li.childNodes.length, JSON.stringify(li.textContent), t.parentNode === li].join()"),
        "3,2,\"vec4 a; \",true");
    EXPECT_EQ(eval("[document.readyState, typeof navigator.userAgent, devicePixelRatio > 0,"
                   " typeof canvas.getBoundingClientRect().width, typeof getComputedStyle(game)].join()"),
              "complete,string,true,number,object");
}

// document.head is the head in the document when it is read (Chromium's
// answers): none once taken out, the new one once another is put in.
TEST_F(PageDom, TheHeadIsTheOneInTheDocumentAtEachRead) {
    EXPECT_EQ(eval("var h = document.head; h.parentNode.removeChild(h); var gone = document.head;"
                   "var n = document.createElement('head');"
                   "document.documentElement.insertBefore(n, document.body);"
                   "[h.tagName, gone, document.head === n].join()"),
              "HEAD,,true");
}

TEST_F(PageDom, ClonesAndReplacementsAreThoseOfBrowsers) {
    // A canvas's clone is a new canvas of its size, without its picture; a
    // deep clone copies the children too.
    EXPECT_EQ(
        eval("var game = document.getElementById('game'), stage = document.getElementById('stage');"
             "stage.width = 40; stage.height = 30; stage.className = 'screen';"
             "stage.getContext('2d').fillRect(0, 0, 40, 30);"
             "var twin = stage.cloneNode();"
             "var pixel = stage.cloneNode().getContext('2d').getImageData(0, 0, 1, 1).data;"
             "var deep = game.cloneNode(true), shallow = game.cloneNode(false);"
             "[twin instanceof HTMLCanvasElement, twin !== stage, twin.width, twin.height, twin.className,"
             " twin.id, twin.parentNode, pixel[3],"
             " Array.prototype.map.call(deep.childNodes, function (n) { return n.nodeName; }).join(' '),"
             " deep.lastChild.textContent,"
             " deep.firstChild.width, deep.firstChild === stage, deep.className, deep.parentNode,"
             " shallow.childNodes.length, shallow.id].join()"),
        "true,true,40,30,screen,stage,,0,CANVAS P,x,40,false,a b,,0,game");
    // The new child takes the old one's place (the screen canvas's too) and
    // the old child comes back; appendChild and friends give their child back.
    EXPECT_EQ(
        eval("var back = game.replaceChild(twin, stage);"
             "var gl = twin.getContext('webgl'); gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
             "var px = new Uint8Array(4); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);"
             "var span = document.createElement('span');"
             "[back === stage, stage.parentNode, game.firstChild === twin, twin.nextSibling.nodeName,"
             " game.childNodes.length, px.join(' '), game.appendChild(span) === span,"
             " game.insertBefore(stage, span) === stage, game.removeChild(span) === span].join()"),
        "true,,true,P,2,0 255 0 255,true,true,true");
    // Refused replacements throw the DOM's errors and leave the tree as it was.
    EXPECT_EQ(
        eval(
            "var errors = [];"
            "try { game.replaceChild(document.createElement('i'), span); } catch (e) { errors.push(e.name); }"
            "try { twin.parentNode.replaceChild(game, twin); } catch (e) { errors.push(e.name); }"
            "[errors.join(' '), game.firstChild === twin, game.childNodes.length].join()"),
        "NotFoundError HierarchyRequestError,true,3");
}

TEST_F(PageDom, ListenersWorkHoweverTheyAreCalled) {
    EXPECT_EQ(
        eval("var heard = [];"
             "var add = window.addEventListener, remove = window.removeEventListener;"
             "var fire = window.dispatchEvent;"
             "function onPing(e) { heard.push('window ' + e.type); }"
             "add('ping', onPing); fire(new Event('ping')); remove('ping', onPing); fire(new Event('ping'));"
             "var addOnDocument = document.addEventListener;"
             "addOnDocument.call(document, 'ping', function () { heard.push('document'); });"
             "document.dispatchEvent(new Event('ping'));"
             "var el = document.createElement('div');"
             "el.removeEventListener('ping', onPing);" // no table yet
             "el.dispatchEvent(new Event('ping'));"
             "el.addEventListener('ping', { handleEvent: function (e) { heard.push('div ' + (e.target === "
             "el)); } });"
             "var stage = document.getElementById('stage');"
             "stage.addEventListener('ping', function () { heard.push('canvas'); });"
             "el.dispatchEvent(new Event('ping')); stage.dispatchEvent(new Event('ping'));"
             "var x = new XMLHttpRequest(); x.addEventListener('ping', function () { heard.push('xhr'); });"
             "new XMLHttpRequest().dispatchEvent(new Event('ping'));" // another request hears nothing
             "x.dispatchEvent(new Event('ping'));"
             "heard.join('|')"),
        "window ping|document|div true|canvas|xhr");
}

// Each row: an event dispatched at an element, and who heard it in which
// phase (Chromium's order: capture from the window in, the target's own
// listeners, bubbling back out to the window).
TEST_F(PageDom, EventsAtAnElementTravelThroughTheDocumentToTheWindowAndBack) {
    eval("var heard = [];"
         "var stage = document.getElementById('stage'), game = document.getElementById('game');"
         "[[window, 'window'], [document, 'document'], [document.documentElement, 'html'],"
         " [document.body, 'body'], [game, 'div'], [stage, 'canvas']].forEach(function (n) {"
         "  n[0].addEventListener('ping', function (e) { heard.push(n[1] + ' capture ' + e.eventPhase); }, "
         "true);"
         "  n[0].addEventListener('ping', function (e) {"
         "    heard.push(n[1] + ' ' + e.eventPhase + (e.target === stage && e.currentTarget === n[0] ? '' : "
         "'!'));"
         "  });"
         "});"
         "function heardOf(event, at) { heard = []; (at || stage).dispatchEvent(event); return heard.join(', "
         "'); }");
    struct Row {
        const char* event;
        const char* heard;
    };
    const Row rows[] = {
        {"new Event('ping', { bubbles: true })",
         "window capture 1, document capture 1, html capture 1, body capture 1, div capture 1, "
         "canvas capture 2, canvas 2, div 3, body 3, html 3, document 3, window 3"},
        {"new Event('ping')",
         "window capture 1, document capture 1, html capture 1, body capture 1, div capture 1, "
         "canvas capture 2, canvas 2"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(eval(std::string("heardOf(") + row.event + ")"), row.heard) << row.event;
    // Stopped on the way in, it goes no further.
    EXPECT_EQ(eval("var stopper = function (e) { e.stopPropagation(); };"
                   "document.body.addEventListener('ping', stopper, true);"
                   "var h = heardOf(new Event('ping', { bubbles: true }));"
                   "document.body.removeEventListener('ping', stopper, true); h"),
              "window capture 1, document capture 1, html capture 1, body capture 1");
    // A load at an element stops at the document, even one that bubbles;
    // an element out of the page hears an event alone.
    EXPECT_EQ(eval("var loads = [];"
                   "window.addEventListener('load', function () { loads.push('window'); }, true);"
                   "document.addEventListener('load', function () { loads.push('document capture'); }, true);"
                   "document.addEventListener('load', function () { loads.push('document'); });"
                   "game.dispatchEvent(new Event('load', { bubbles: true })); loads.join(', ')"),
              "document capture, document");
    EXPECT_EQ(eval("var alone = document.createElement('div');"
                   "alone.addEventListener('ping', function () { heard.push('detached'); });"
                   "heardOf(new Event('ping', { bubbles: true }), alone)"),
              "detached");
}

// The style's declaration methods name properties as style sheets do and
// reach what the camel-cased properties hold (values as Chromium gives them).
TEST_F(PageDom, StyleDeclarationMethodsReachTheStylesOwnProperties) {
    eval("var s = document.getElementById('game').style;");
    struct Row {
        const char* script;
        const char* value;
    };
    const Row rows[] = {
        {"s.setProperty('background-color', 'red'); [s.backgroundColor, "
         "s.getPropertyValue('background-color')]",
         "red,red"},
        {"s.width = '10px'; s.getPropertyValue('width')", "10px"},
        {"s.setProperty('width', '20px'); s.width", "20px"},
        {"s.setProperty('transform', 'scale(2)'); s.transform", "scale(2)"},
        {"s.setProperty('--my-var', '3'); [s.getPropertyValue('--my-var'), s['--my-var']]", "3,"},
        {"[s.removeProperty('background-color'), JSON.stringify(s.backgroundColor)]", "red,\"\""},
        {"s.setProperty('--my-var', ''); JSON.stringify(s.getPropertyValue('--my-var'))", "\"\""},
        {"[s.getPropertyValue('not-a-property'), s.removeProperty('--nothing')].map(JSON.stringify)",
         "\"\",\"\""},
        {"s.setProperty('Background-Color', 'blue'); s.backgroundColor", "blue"},
        {"s.setProperty('-webkit-user-select', 'none'); s.webkitUserSelect", "none"},
        // The screen canvas is sized through them as through its properties.
        {"var c = document.getElementById('stage'); c.getContext('2d');"
         "c.style.setProperty('width', '300px'); c.style.setProperty('height', '200px');"
         "[c.style.width, c.style.getPropertyValue('height'), c.getBoundingClientRect().width]",
         "300px,200px,300"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(eval(row.script), row.value) << row.script;
}

TEST_F(PageDom, PromiseReactionsAreMicrotasksAndLostRejectionsReachThePage) {
    eval("var order = []; setTimeout(function () { order.push('timer'); }, 0);"
         "Promise.resolve().then(function () { order.push('then'); });"
         "(async function () { await 0; order.push('async'); await 0; order.push('async2'); })();"
         "order.push('sync');"
         "var lost = [];"
         "window.addEventListener('unhandledrejection', function (e) { lost.push(String(e.reason)); });"
         "Promise.reject('nobody'); Promise.reject('handled').catch(function () {});"
         "new Promise(function (resolve, reject) { setTimeout(function () { reject('later'); }, 0); })");
    ASSERT_TRUE(runUntil("order.length === 5 && lost.length === 2"));
    EXPECT_EQ(eval("order.join()"), "sync,then,async,async2,timer");
    EXPECT_EQ(eval("lost.join()"), "nobody,later");
}

// Elements with an id are properties of the window, for the page's own
// scripts while the markup is read as well as later, unless a global has that
// name.
class NamedElements : public WebPage {};

TEST_F(NamedElements, ElementsAreWindowPropertiesByTheirIdUnlessAGlobalHasThatName) {
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id='canvas'></canvas><div id='console'></div>"
                  "<script>var seen = [canvas.tagName, typeof console.log].join();</script>"
                  "<p id='game'></p><div id='declared'></div>"
                  "<script>let declared = 7; var seenLet = declared;</script></body></html>"));
    EXPECT_EQ(eval("seen"), "CANVAS,function");
    EXPECT_EQ(eval("seenLet"), "7") << "a declaration of the page wins";
    EXPECT_EQ(
        eval("[canvas === document.getElementById('canvas'), window.game === document.getElementById('game'),"
             " 'game' in window, typeof window.noSuchId, typeof noSuchId].join()"),
        "true,true,true,undefined,undefined");
    // Found when added later; never over a global, nor over what the page sets.
    EXPECT_EQ(eval("var made = document.createElement('div'); made.id = 'addedLater';"
                   "var timer = document.createElement('div'); timer.setAttribute('id', 'setTimeout');"
                   "document.body.appendChild(made); document.body.appendChild(timer);"
                   "window.game = 5;"
                   "[addedLater === made, typeof setTimeout, game].join()"),
              "true,function,5");
}

// Images and canvases written in the markup are the same kind of objects as
// those script makes: drawImage takes them, and the window's load waits for
// the markup's images.
class MarkupSources : public WebPage {};

TEST_F(MarkupSources, DrawImageTakesMarkupImagesAndCanvases) {
    const std::uint8_t blue[4 * 4] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    std::size_t length = 0;
    std::uint8_t* png = nimbo::ImageCodec::encodePNG(false, blue, 2, 2, &length);
    ASSERT_NE(png, nullptr);
    server.put("/blue.png", std::string(reinterpret_cast<const char*>(png), length), 200, "image/png");
    std::free(png);
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body><img id='pic' src='blue.png' width='2'><canvas id='src' width='4' height='4'></canvas>"
        "<script>var atLoad = null; window.addEventListener('load', function () {"
        " var pic = document.getElementById('pic'); atLoad = [pic.complete, pic.width].join(); });</script>"
        "</body></html>"));
    ASSERT_TRUE(runUntil("atLoad !== null"));
    EXPECT_EQ(eval("atLoad"), "true,2") << "the load waited for the image";
    EXPECT_EQ(
        eval("var pic = document.getElementById('pic'), src = document.getElementById('src');"
             "[pic instanceof Image, pic === document.querySelector('#pic'), pic === document.images[0],"
             " document.createElement('IMG') instanceof Image, src instanceof HTMLCanvasElement].join()"),
        "true,true,true,true,true");
    EXPECT_EQ(eval("var sctx = src.getContext('2d'); sctx.fillStyle = '#f00'; sctx.fillRect(0, 0, 4, 4);"
                   "var out = document.createElement('canvas'); out.width = 8; out.height = 4;"
                   "var octx = out.getContext('2d'); octx.drawImage(pic, 0, 0); octx.drawImage(src, 4, 0);"
                   "var d = octx.getImageData(0, 0, 8, 4).data;"
                   "[d[0], d[1], d[2], d[3], d[6 * 4], d[6 * 4 + 1], d[6 * 4 + 2]].join()"),
              "0,0,255,255,255,0,0");
}

} // namespace
} // namespace nimbotest
