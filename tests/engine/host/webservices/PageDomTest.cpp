// The page as game frameworks and test harnesses touch it: the document's
// root element and every element behave as DOM nodes, listeners work on
// window, document and elements however they are called, and promise
// reactions run as microtasks with unhandled rejections reported to the page.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(eval("var s = document.createElement('style'); root.appendChild(s);"
                   "var m = document.createElement('meta'); root.insertBefore(m, s);"
                   "var order = root.childNodes.map(function (n) { return n.nodeName; })"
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
    EXPECT_EQ(eval("[document.readyState, typeof navigator.userAgent, devicePixelRatio > 0,"
                   " typeof canvas.getBoundingClientRect().width, typeof getComputedStyle(game)].join()"),
              "complete,string,true,number,object");
}

TEST_F(PageDom, ListenersWorkHoweverTheyAreCalled) {
    EXPECT_EQ(eval("var heard = [];"
                   "var add = window.addEventListener, remove = window.removeEventListener;"
                   "var fire = window.dispatchEvent;"
                   "function onPing(e) { heard.push('window ' + e.type); }"
                   "add('ping', onPing); fire(new Event('ping')); remove('ping', onPing); fire(new Event('ping'));"
                   "var addOnDocument = document.addEventListener;"
                   "addOnDocument.call(document, 'ping', function () { heard.push('document'); });"
                   "document.dispatchEvent(new Event('ping'));"
                   "var el = document.createElement('div');"
                   "el.removeEventListener('ping', onPing);"  // no table yet
                   "el.dispatchEvent(new Event('ping'));"
                   "el.addEventListener('ping', { handleEvent: function (e) { heard.push('div ' + (e.target === el)); } });"
                   "var stage = document.getElementById('stage');"
                   "stage.addEventListener('ping', function () { heard.push('canvas'); });"
                   "el.dispatchEvent(new Event('ping')); stage.dispatchEvent(new Event('ping'));"
                   "var x = new XMLHttpRequest(); x.addEventListener('ping', function () { heard.push('xhr'); });"
                   "new XMLHttpRequest().dispatchEvent(new Event('ping'));"  // another request hears nothing
                   "x.dispatchEvent(new Event('ping'));"
                   "heard.join('|')"),
              "window ping|document|div true|canvas|xhr");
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

} // namespace
} // namespace nimbotest
