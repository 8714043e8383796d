// Selector queries as a page's script makes them, on the document and on
// elements (querySelector, querySelectorAll, matches, closest), with the
// SyntaxError of a selector that does not parse: each row's answer is the
// one headless Chromium 156 gave for the same page and script, rows run in
// order.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace nimbotest {
namespace {

struct Row {
    const char* script;
    const char* chromium;
};

const char* kPage =
    R"(<!DOCTYPE html><html><head></head><body><canvas id="c" class="game"></canvas><div class="box" id="b"><canvas id="d" data-k="v"></canvas></div><ul id="u"><li id="l1">1</li><li id="l2" class="on">2</li><li id="l3">3</li></ul></body></html>)";

const Row kRows[] = {
    {R"~(var q = function (s) { var e = document.querySelector(s); return e ? e.id : String(e); }; var ids = function (l) { return Array.prototype.map.call(l, function (e) { return e.id; }).join(' '); }; [q('canvas'), q('#c'), q('.game'), q('div canvas'), q('#b > canvas'), q('#x, #d'), q('canvas[data-k="v"]'), q('body canvas.game'), q('video')].join())~",
     "c,c,c,d,d,d,d,c,null"},
    {"['canvas', '.game', 'div canvas', '#c', 'li:nth-child(odd)', 'li:not(.on)', '#l1 ~ li', 'canvas + ul > "
     "li:last-child'].map(function (s) { return document.querySelectorAll(s).length; }).join()",
     "2,1,1,1,2,2,2,0"},
    {"var b = document.getElementById('b'), u = document.getElementById('u'), d = "
     "document.getElementById('d'); [b.querySelector('canvas').id, ids(b.querySelectorAll('*')), "
     "ids(u.querySelectorAll('body li.on, li:first-child')), u.querySelector('ul'), "
     "b.querySelector('li')].join()",
     "d,d,l1 l2,,"},
    {"[d.matches('#b > canvas'), d.matches('canvas.game, [data-k=v]'), d.matches('ul canvas'), "
     "u.firstChild.matches(':first-child:not(:last-child)')].join()",
     "true,true,false,true"},
    {"[d.closest('.box').id, d.closest('canvas').id, d.closest('body > *').id, d.closest('ul'), "
     "document.getElementById('l2').closest('#u > li, ul').id].join()",
     "b,d,b,,l2"},
    {"var all = document.querySelectorAll('canvas'); var extra = document.createElement('canvas'); extra.id "
     "= 'e'; document.body.appendChild(extra); [all.length, document.querySelectorAll('canvas').length, "
     "ids(document.querySelectorAll('canvas')), all.item(1).id, all.item(5)].join()",
     "2,3,c d e,d,"},
    {"var box = document.createElement('div'); "
     "box.appendChild(document.createElement('p')).appendChild(document.createElement('i')).id = 'deep'; "
     "[box.querySelector('div p > i').id, box.querySelector('i').matches('p i'), "
     "box.matches(':first-child'), box.querySelectorAll('body i').length].join()",
     "deep,true,true,0"},
    {"var error = function (f) { try { f(); return 'no error'; } catch (e) { return [e.name, e.message, e "
     "instanceof DOMException, e.code].join(' / '); } }; error(function () { document.querySelector('div "
     ">'); })",
     "SyntaxError / Failed to execute 'querySelector' on 'Document': 'div >' is not a valid selector. / true "
     "/ 12"},
    {"[error(function () { document.querySelectorAll(''); }), error(function () { d.querySelector('#1'); }), "
     "error(function () { d.querySelectorAll('a]'); })].join(' | ')",
     "SyntaxError / Failed to execute 'querySelectorAll' on 'Document': The provided selector is empty. / "
     "true / 12 | SyntaxError / Failed to execute 'querySelector' on 'Element': '#1' is not a valid "
     "selector. / true / 12 | SyntaxError / Failed to execute 'querySelectorAll' on 'Element': 'a]' is not a "
     "valid selector. / true / 12"},
    {"[error(function () { d.matches('[a=1]'); }), error(function () { d.closest(',div'); }), error(function "
     "() { document.querySelector(':nth-child(2n+)'); })].join(' | ')",
     "SyntaxError / Failed to execute 'matches' on 'Element': '[a=1]' is not a valid selector. / true / 12 | "
     "SyntaxError / Failed to execute 'closest' on 'Element': ',div' is not a valid selector. / true / 12 | "
     "SyntaxError / Failed to execute 'querySelector' on 'Document': ':nth-child(2n+)' is not a valid "
     "selector. / true / 12"},

    {"error(function () { document.querySelector('  '); })",
     "SyntaxError / Failed to execute 'querySelector' on 'Document': '  ' is not a valid selector. / true / "
     "12"},
};

class PageSelectors : public WebPage {};

TEST_F(PageSelectors, AnswerAsChromiumOnTheDocumentAndOnElements) {
    ASSERT_NO_FATAL_FAILURE(startPage(kPage));
    for (const Row& row : kRows)
        EXPECT_EQ(eval(row.script), row.chromium) << row.script;
}

} // namespace
} // namespace nimbotest
