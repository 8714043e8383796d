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

// What makes a matcher or a tokenizer slip: nesting deeper than a page's
// tree, comments between tokens, newlines after escapes, U+0000 and lone
// surrogates, the attribute values HTML compares without case, and template
// elements. Where Chromium gives no answer (its tab crashes), the row says
// what the engine answers instead.
const char* kEdgePage =
    R"(<!DOCTYPE html><html><head></head><body><div id="p1"></div><p id="pp"></p><form id="f" method="post" lang="EN" dir="RTL"><input id="i" type="text"><input id="cb" type="checkbox" checked="Checked"></form><template id="t"><p id="inside"></p></template><span id="s"></span><div id="spaces"></div><svg id="g"><rect id="r" type="TEXT"></rect></svg></body></html>)";

const Row kEdgeRows[] = {
    // :not() nested past the depth a page's tree may have is refused (Chromium's
    // tab crashes at 10,000); below it, the answer.
    {R"~(var ids = function (s, root) { try { return Array.prototype.map.call((root || document).querySelectorAll(s), function (e) { return e.id; }).join(' '); } catch (e) { return e.name; } }; var nest = function (n, inner) { var s = ''; for (var i = 0; i < n; i++) s += ':not('; s += inner; for (i = 0; i < n; i++) s += ')'; return s; }; [ids(nest(100000, 'p')), ids(nest(511, 'p')), ids(nest(510, '#pp'))].join(' | '))~",
     "SyntaxError |    p1 f i cb t s spaces g r | pp"},
    // A comment separates tokens and is no whitespace.
    {R"~([ids('#p/**/1'), ids('p/**/p'), ids('div/**/#p1'), ids('./**/x'), ids(':/**/first-child'), ids('#/**/p1'), ids('form/**/>/**/input')].join(' | '))~",
     "SyntaxError | SyntaxError | p1 |  |   p1 i r | SyntaxError | i cb"},
    // CR LF, CR and FF read as one newline, which ends a hex escape; U+0000
    // reads as U+FFFD.
    {R"~([ids('#spac\\65\r\ns'), ids('#spac\\65\rs'), ids('#spac\\65\fs'), ids('#\0'), ids('#ab\0c'), ids('\0'), ids('[id="spac\\\r\nes"]')].join(' | '))~",
     "spaces | spaces | spaces |  |  |  | spaces"},
    // Lone surrogates are kept in attribute values and strings; in a name
    // they read as U+FFFD.
    {R"~(var x = document.createElement('div'); x.setAttribute('id', 'a\uD800'); x.setAttribute('class', 'k\uDC00'); document.body.appendChild(x); var y = document.createElement('div'); y.setAttribute('id', 'b\uFFFD'); document.body.appendChild(y); var v = x.getAttribute('id'); [v.length, v.charCodeAt(1), x.getAttribute('class').charCodeAt(1), ids('#a\uD800').length, ids('#a'), ids('[id="a\uD800"]').length, ids('#b\uD800').length, ids('[class~="k\uDC00"]').length, ids('.k\uDC00').length, x.matches('[id^="a\uD800"]')].join())~",
     "2,55296,56320,0,,2,2,2,0,true"},
    // The values HTML compares without case, on every element; `s` is not
    // read.
    {R"~([ids('[type=TEXT]'), ids('[method=POST]'), ids('[lang=en]'), ids('[dir=rtl]'), ids('[lang|=en]'), ids('[checked=checked]'), ids('[type=TEXT i]'), ids('[id=P1]'), ids('[type=TEXT s]'), ids('[type=text]')].join(' | '))~",
     "i r | f | f | f | f | cb | i r |  | SyntaxError | i"},
    // A template is an element: found, and counted among siblings; what it
    // holds is not.
    {R"~(var t = document.getElementById('t'); [ids('template'), ids('template + span'), ids('#t ~ span'), ids('template p'), ids('body > template'), t.matches('form + template'), t.closest('body').tagName, document.querySelector('template').id, ids('*', t)].join(' | '))~",
     "t | s | s |  | t | true | BODY | t | "},
};

class PageSelectors : public WebPage {
protected:
    template <std::size_t N> void expectRows(const char* page, const Row (&rows)[N]) {
        ASSERT_NO_FATAL_FAILURE(startPage(page));
        for (const Row& row : rows)
            EXPECT_EQ(eval(row.script), row.chromium) << row.script;
    }
};

TEST_F(PageSelectors, AnswerAsChromiumOnTheDocumentAndOnElements) {
    expectRows(kPage, kRows);
}

TEST_F(PageSelectors, EdgesAnswerAsChromium) {
    expectRows(kEdgePage, kEdgeRows);
}

} // namespace
} // namespace nimbotest
