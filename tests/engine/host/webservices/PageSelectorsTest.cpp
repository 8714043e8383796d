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

// Runs tables of page scripts and compares the text each script returns with a recorded answer. A
// test starts one page and then evaluates its table from top to bottom in that page, so variables,
// helper functions and tree changes left by one row are what later rows work on. expectRows does
// this for four tables, each with a page of its own or the shared first one; the fifth table is
// walked by a loop in the last test and also uses the first page. Moving, removing or adding a row
// can therefore change the answers of the rows below it.
struct Row {
    // The answer is the value of the script's last statement as text, so a row can declare
    // variables and change the tree first and end in the expression to compare. A plain number
    // works too: the row ending in getElementsByTagName('span').length answers "1". In the
    // indexedDB row the last statement is a try, and its value is that of the catch block. What a
    // row declares with var outside a function stays for the rows below, which may also declare
    // the same name again with another meaning.
    const char* script;
    // The text is compared exactly, blanks included. Array join writes null and undefined as
    // nothing, so an empty place is an expected answer: in "b,d,b,,l2" the fourth is
    // d.closest('ul') finding no ancestor. Where a script calls String() on the result first, the
    // same null reads as "null", as the last answer of the first row does. An answer that ends in
    // a separator and a blank has an empty last value, such as the code of a TypeError, which is
    // undefined.
    const char* chromium;
};

// The two canvases differ in place: c is a child of body, d sits in the box, and document order
// puts c first, which is why querySelector('canvas') gives c. The list items stand without
// whitespace between them, so u.firstChild is the element l1 and can be asked matches(); a blank
// there would make it a text node. The ul follows the box and not a canvas, hence the 0 for
// 'canvas + ul > li:last-child'. kAroundRows runs on this page as well and counts its three items.
const char* kPage =
    R"(<!DOCTYPE html><html><head></head><body><canvas id="c" class="game"></canvas><div class="box" id="b"><canvas id="d" data-k="v"></canvas></div><ul id="u"><li id="l1">1</li><li id="l2" class="on">2</li><li id="l3">3</li></ul></body></html>)";

// The first row leaves q and ids, the third b, u and d, and the first error row leaves error, all
// used further down. In the loop of 300 selectors, li.none matches nothing, so only i % 4 counts.
// For 0 there is no #l0 and the sum is 0; for 1 it is 1 + 1 + 1 + 1 + 1 = 5; for 2 and 3 it is 1 +
// 1 + 1 = 3, since l1 neither matches #l2 or #l3 nor has them as ancestors. Four selectors give
// 11, and 75 such groups give 825. The last four, from i = 296, read 0 5 3 3.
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
    // The same selectors asked again and again, and more of them than the
    // engine numbers (it numbers the texts that parse, a page passes the
    // number after): each asked twice answers alike, a text that does not
    // parse throws every time.
    {"var hits = []; for (var i = 0; i < 300; i++) { var s = '#l' + (i % 4) + ', li.none' + i; "
     "hits.push(document.querySelectorAll(s).length + document.querySelectorAll(s).length + "
     "(document.querySelector(s) ? 1 : 0) + (document.getElementById('l1').matches(s) ? 1 : 0) + "
     "(document.getElementById('l1').closest(s) ? 1 : 0)); } var bad = []; for (var j = 0; j < 2; j++) { "
     "bad.push(error(function () { document.querySelectorAll('li..x'); }).split(' / ')[0]); "
     "bad.push(error(function () { document.getElementById('l1').matches('li..x'); }).split(' / ')[0]); } "
     "[hits.reduce(function (a, b) { return a + b; }, 0), hits.slice(296).join(' '), bad.join(), "
     "document.querySelectorAll('li, #c').length, document.querySelectorAll('li, #c').length].join(' | ')",
     "825 | 0 5 3 3 | SyntaxError,SyntaxError,SyntaxError,SyntaxError | 4 | 4"},
};

// What makes a matcher or a tokenizer slip: nesting deeper than a page's
// tree, comments between tokens, newlines after escapes, U+0000 and lone
// surrogates, the attribute values HTML compares without case, and template
// elements. Where Chromium gives no answer (its tab crashes), the row says
// what the engine answers instead.
const char* kEdgePage =
    R"(<!DOCTYPE html><html><head></head><body><div id="p1"></div><p id="pp"></p><form id="f" method="post" lang="EN" dir="RTL"><input id="i" type="text"><input id="cb" type="checkbox" checked="Checked"></form><template id="t"><p id="inside"></p></template><span id="s"></span><div id="spaces"></div><svg id="g"><rect id="r" type="TEXT"></rect></svg></body></html>)";

// ids, declared in the first row, returns the matched ids joined by blanks, or the exception's
// name when the query throws, so a refused selector and one that finds nothing give different
// answers. Elements without an id still take a place: html, head and body come first in document
// order and put three blanks before p1. An odd number of :not() inverts the inner selector, so 511
// of them around p give the elements other than p, and an even 510 around #pp give pp itself. Raw
// strings leave the backslashes for the script to read.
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

// The tag and class queries on elements as on the document (Excalibur's
// loader looks for its play button's spans with them), '*' among them, and
// tag names matched as Chromium matches them.
const char* kTagPage =
    R"(<!DOCTYPE html><html><head></head><body><div id=a class='x y'><span id=s1 class=x></span><p id=p1><span id=s2 class='y x'></span><my-el id=m1></my-el></p></div><x-other id=o1 class=x></x-other><button id=b><span id=s3></span></button></body></html>)";

// ids here joins with commas and falls back to the tag name for an element without an id, which is
// why the search for html answers HTML. The first row leaves ids and a for the rows below. The 11
// elements that '*' finds on the document are html, head, body, a, s1, p1, s2, m1, o1, b and s3,
// so adding an element to kTagPage changes that number. The detached div in the fifth row shows
// that a search from an element does not need the element to be in the document.
const Row kTagRows[] = {
    {"var ids = function (l) { return Array.prototype.map.call(l, function (e) { return e.id || e.tagName; "
     "}).join(); }; var a = document.getElementById('a'); [ids(a.getElementsByTagName('span')), "
     "ids(a.getElementsByTagName('*')), ids(a.getElementsByTagName('SPAN'))].join(' | ')",
     "s1,s2 | s1,p1,s2,m1 | s1,s2"},
    {"[ids(a.getElementsByClassName('x')), ids(a.getElementsByClassName(' x  y ')), "
     "ids(a.getElementsByClassName(''))].join(' | ')",
     "s1,s2 | s2 | "},
    {"[ids(document.getElementsByTagName('my-el')), ids(document.getElementsByTagName('nope')), "
     "ids(document.getElementsByTagName('html')), ids(document.getElementsByClassName('x')), "
     "document.getElementsByTagName('*').length].join(' | ')",
     "m1 |  | HTML | a,s1,s2,o1 | 11"},
    {"var b = document.getElementById('b'); var l = b.getElementsByTagName('span'); [l.length, l[0].id, "
     "l[1]].join()",
     "1,s3,"},
    {"var d = document.createElement('div'); d.appendChild(document.createElement('span')); "
     "d.getElementsByTagName('span').length",
     "1"},
    {"var error = function (f) { try { f(); return 'no error'; } catch (e) { return e.name + ': ' + "
     "e.message; } }; [error(function () { a.getElementsByTagName(); }), error(function () { "
     "document.getElementsByClassName(); })].join(' | ')",
     "TypeError: Failed to execute 'getElementsByTagName' on 'Element': 1 argument required, but only 0 "
     "present. | TypeError: Failed to execute 'getElementsByClassName' on 'Document': 1 argument required, "
     "but only 0 present."},
};

// The element lists are live, as Chromium's are: getElementsByTagName
// (with '*') and getElementsByClassName on the document and on elements,
// children (HTMLCollections) and childNodes (a NodeList) follow elements
// added, moved and taken away and class attributes written, each the same
// object at every read; querySelectorAll's list stays as it was found.
const char* kLivePage =
    R"(<!DOCTYPE html><html><head></head><body><div id="a" class="x"><span id="s1" class="x"></span><span id="s2"></span></div><p id="p1" class="x y"></p></body></html>)";

// The first row stores the lists once, and later rows read the same objects after changing the
// tree, so a list that kept its first result would fail from the third row on. The count of all
// elements can be followed by hand: html, head, body, a, s1, s2 and p1 make 7, adding s3 makes 8,
// removing s1 makes 7, and the unnamed span added near the end makes 8 again. Moving s3 and adding
// a text node leave that count as it is. The name t is first the text node and later a helper
// function.
const Row kLiveRows[] = {
    {"var ids = function (l) { return Array.prototype.map.call(l, function (e) { return e.id; }).join(' "
     "'); }; var spans = document.getElementsByTagName('span'), xs = document.getElementsByClassName('x'), "
     "a = document.getElementById('a'), inA = a.getElementsByTagName('*'), kids = a.children, nodes = "
     "a.childNodes, all = document.getElementsByTagName('*'); [spans.length, xs.length, inA.length, "
     "kids.length, nodes.length, all.length, ids(xs)].join()",
     "2,3,2,2,2,7,a s1 p1"},
    {"[spans === document.getElementsByTagName('span'), xs === document.getElementsByClassName('x'), kids "
     "=== a.children, nodes === a.childNodes, a.getElementsByTagName('span') === "
     "a.getElementsByTagName('span'), spans === a.getElementsByTagName('span'), "
     "Object.prototype.toString.call(spans), Object.prototype.toString.call(nodes), spans instanceof "
     "HTMLCollection, kids instanceof HTMLCollection, nodes instanceof NodeList, Array.isArray(spans), "
     "Array.isArray(kids)].join()",
     "true,true,true,true,true,false,[object HTMLCollection],[object NodeList],true,true,true,false,false"},
    {"var s3 = document.createElement('span'); s3.id = 's3'; s3.className = 'x'; a.appendChild(s3); "
     "[spans.length, ids(spans), xs.length, ids(xs), inA.length, kids.length, nodes.length, "
     "all.length].join()",
     "3,s1 s2 s3,4,a s1 s3 p1,3,3,3,8"},
    {"a.removeChild(document.getElementById('s1')); [ids(spans), ids(xs), ids(kids), nodes.length, "
     "spans[0].id, spans.item(1).id, spans[5], spans.item(5)].join()",
     "s2 s3,a s3 p1,s2 s3,2,s2,s3,,"},
    {"var ys = document.getElementsByClassName('y'); var before = ids(ys); "
     "document.getElementById('s2').className = 'x z'; document.getElementById('p1').className = 'y'; "
     "[before, ids(xs), ids(ys), ids(document.getElementsByClassName('x z')), "
     "ids(document.getElementsByClassName(' z  x '))].join(' | ')",
     "p1 | a s2 s3 | p1 | s2 | s2"},
    {"a.setAttribute('class', 'y'); var withA = ids(ys); a.removeAttribute('class'); [withA, ids(ys), "
     "ids(xs)].join(' | ')",
     "a p1 | p1 | s2 s3"},
    {"[spans.namedItem('s3').id, spans.s3 && spans.s3.id, spans.namedItem('nope'), spans.nope, 'length' in "
     "spans, 0 in spans, 7 in spans].join()",
     "s3,s3,,,true,true,false"},
    {"document.body.insertBefore(s3, a); [ids(spans), ids(kids), ids(inA), nodes.length, "
     "ids(document.body.children)].join(' | ')",
     "s3 s2 | s2 | s2 | 1 | s3 a p1"},
    {"var seen = []; for (var e of spans) seen.push(e.id); [seen.join(' '), "
     "Array.from(document.body.children).map(function (e) { return e.id; }).join(' '), "
     "Object.keys(spans).join(' '), spans.length].join(' | ')",
     "s3 s2 | s3 a p1 | 0 1 | 2"},
    {"var d = document.createElement('div'); var dl = d.getElementsByTagName('i'); var dk = d.children; "
     "var was = [dl.length, dk.length]; d.appendChild(document.createElement('i')); "
     "d.firstChild.appendChild(document.createElement('i')); [was.join(), dl.length, dk.length, "
     "d.childNodes.length].join(' | ')",
     "0,0 | 2 | 1 | 1"},
    {"var t = document.createTextNode('hi'); a.appendChild(t); [nodes.length, kids.length, "
     "nodes[nodes.length - 1].nodeType, nodes.item(0).id, typeof nodes.forEach, typeof "
     "kids.forEach].join()",
     "2,1,3,s2,function,undefined"},
    {"var q = document.querySelectorAll('span'); var n = q.length; "
     "a.appendChild(document.createElement('span')); [n, q.length, spans.length, all.length].join()",
     "2,2,3,8"},
    // Both list classes' own names and messages.
    {"var t = function (f) { try { f(); return 'no error'; } catch (e) { return e.constructor.name + '/' + "
     "e.message; } }; [t(function () { new HTMLCollection(); }), t(function () { spans.namedItem(); }), "
     "t(function () { spans.item(); }), HTMLCollection.name, NodeList.name, HTMLCollection.length, "
     "Object.keys(HTMLCollection.prototype).join('+'), t(function () { "
     "HTMLCollection.prototype.namedItem.call(nodes, 'a'); })].join(' | ')",
     "TypeError/Failed to construct 'HTMLCollection': Illegal constructor | TypeError/Failed to execute "
     "'namedItem' on 'HTMLCollection': 1 argument required, but only 0 present. | TypeError/Failed to "
     "execute "
     "'item' on 'HTMLCollection': 1 argument required, but only 0 present. | HTMLCollection | NodeList | 0 | "
     "length+item+namedItem | TypeError/Illegal invocation"},
};

// Holds the loop that four of the tests share. Each TEST_F gets its own fixture object, and each
// test starts its own page, so a table relies only on its own earlier rows and not on another test
// having run.
class PageSelectors : public WebPage {
protected:
    // Taking the array by reference lets the compiler deduce N from the table, so a new row is
    // picked up without a count or an end marker. A plain pointer would carry no length and would
    // not fit this parameter. Page and table must be passed as the pair they were written for,
    // because the answers name the ids of that page.
    template <std::size_t N> void expectRows(const char* page, const Row (&rows)[N]) {
        // If the page does not start, this returns from expectRows before a row is evaluated, so
        // the log shows the start failure and not a mismatch for every row. It returns from this
        // function only, which is enough because the tests do nothing after the call. Fatal
        // assertions also need a function that returns void.
        ASSERT_NO_FATAL_FAILURE(startPage(page));
        // The loop goes on after a mismatch, since EXPECT_EQ does not return, and prints the
        // script to tell which row it was. When a row fails before it has declared a helper or
        // changed the tree, the rows that build on it tend to fail too, so read the first mismatch
        // first.
        for (const Row& row : rows)
            EXPECT_EQ(eval(row.script), row.chromium) << row.script;
    }
};

// A selector asked of an element is matched against the whole tree, but only descendants are
// returned. So 'body li.on' finds l2 from u although body lies outside it, u.querySelector('ul')
// is null because u is not its own descendant, and 'div p > i' works from the detached box because
// box is itself the div. The same box still matches :first-child without having a parent.
// closest() starts with the element itself: d.closest('canvas') is d, and l2 is nearer than the ul
// in '#u > li, ul'.
TEST_F(PageSelectors, AnswerAsChromiumOnTheDocumentAndOnElements) {
    expectRows(kPage, kRows);
}

// In the surrogate row, length is that of the joined id text and not a number of elements: the
// attribute selector for the first id gives 2 because the one id found has two code units. A 0
// means no match, as a refused selector would give 11, the length of the word SyntaxError. The
// numbers 55296 and 56320 are 0xD800 and 0xDC00 read back unchanged. In the type selectors, the
// input i answers to both TEXT and text, while r inside the svg, written TEXT, answers to TEXT but
// not to text.
TEST_F(PageSelectors, EdgesAnswerAsChromium) {
    expectRows(kEdgePage, kEdgeRows);
}

// The element searched from is not part of its own result: a carries both x and y, yet its search
// for x gives s1 and s2 only, while the document's search for x starts with a. A class argument is
// split at whitespace and an element must have each name, in whatever order, so ' x  y ' finds s2
// with its class 'y x'. An empty argument holds no names and finds nothing.
TEST_F(PageSelectors, TagAndClassQueriesOnElementsAnswerAsChromium) {
    expectRows(kTagPage, kTagRows);
}

// Membership is decided anew from the tree and the class attributes, in document order. After s1
// is removed, giving s2 the class 'x z' and p1 the class 'y' turns the list for x into a s2 s3;
// setting a to 'y' adds it to the list for y, and removing the attribute takes it out of both.
// Inserting s3 before a moves it, so a is left with the single child s2 while spans still has two.
// The text node then counts in childNodes but not in children, which gives 2 and 1.
TEST_F(PageSelectors, ElementListsAreLiveAsChromiumsAre) {
    expectRows(kLivePage, kLiveRows);
}

// What a page's script meets around the queries: DOMException as a class of
// its own (made by the page and thrown by the engine: its name, message,
// legacy code and constants, an Error to instanceof, its class tag, the
// TypeError of a call made without new), the TypeError of a query made
// without its argument, and querySelectorAll's static NodeList (indices,
// length, item, the iteration methods, NodeList as a global).
const Row kAroundRows[] = {
    // DOMException made by the page.
    {"var thrown = function (f) { try { f(); return 'no error'; } catch (e) { return [e.constructor.name, "
     "e.name, "
     "e.message, e instanceof DOMException, e instanceof Error, e.code].join(' / '); } }; var e = new "
     "DOMException('why', 'InvalidAccessError'); [e.name, e.message, e.code, e.constructor.name, e "
     "instanceof "
     "Error, e instanceof DOMException, Object.prototype.toString.call(e), String(e), "
     "Object.keys(e).join('+'), "
     "JSON.stringify(e)].join(' | ')",
     "InvalidAccessError | why | 15 | DOMException | true | true | [object DOMException] | "
     "InvalidAccessError: why "
     "|  | {}"},
    {"var e = new DOMException(); [e.name, JSON.stringify(e.message), e.code, String(e)].join(' | ')",
     "Error | \"\" | 0 | Error"},
    {"['IndexSizeError','DOMStringSizeError','HierarchyRequestError','WrongDocumentError','"
     "InvalidCharacterError',"
     "'NoDataAllowedError','NoModificationAllowedError','NotFoundError','NotSupportedError','"
     "InUseAttributeError',"
     "'InvalidStateError','SyntaxError','InvalidModificationError','NamespaceError','InvalidAccessError',"
     "'ValidationError','TypeMismatchError','SecurityError','NetworkError','AbortError','URLMismatchError',"
     "'QuotaExceededError','TimeoutError','InvalidNodeTypeError','DataCloneError','EncodingError',"
     "'NotReadableError','UnknownError','ConstraintError','DataError','TransactionInactiveError','"
     "ReadOnlyError',"
     "'VersionError','OperationError','NotAllowedError','Whatever'].map(function (n) { return new "
     "DOMException('', n).code; }).join()",
     "1,0,3,4,5,0,7,8,9,10,11,12,13,14,15,0,17,18,19,20,21,22,23,24,25,0,0,0,0,0,0,0,0,0,0,0"},
    {"[DOMException.INDEX_SIZE_ERR, DOMException.DOMSTRING_SIZE_ERR, DOMException.VALIDATION_ERR, "
     "DOMException.DATA_CLONE_ERR, DOMException.prototype.SYNTAX_ERR, new DOMException().NOT_FOUND_ERR, "
     "JSON.stringify(Object.getOwnPropertyDescriptor(DOMException, 'SYNTAX_ERR')), "
     "Object.keys(DOMException).length].join(' | ')",
     "1 | 2 | 16 | 25 | 12 | 8 | "
     "{\"value\":12,\"writable\":false,\"enumerable\":true,\"configurable\":false} | "
     "25"},
    {"[Object.getPrototypeOf(DOMException.prototype) === Error.prototype, "
     "Object.getPrototypeOf(DOMException) === "
     "Function.prototype, DOMException.length, DOMException.name, "
     "Object.keys(Object.getOwnPropertyDescriptor(DOMException.prototype, 'name')).join('+'), "
     "Object.keys(Object.getOwnPropertyDescriptor(DOMException.prototype, 'code')).join('+'), "
     "Object.getOwnPropertyDescriptor(window, 'DOMException').enumerable, DOMException.prototype.toString "
     "=== "
     "Error.prototype.toString].join(' | ')",
     "true | true | 0 | DOMException | get+set+enumerable+configurable | get+set+enumerable+configurable | "
     "false | "
     "true"},
    {"[thrown(function () { DOMException('a'); }), thrown(function () { DOMException.prototype.name; "
     "})].join(' "
     "| ')",
     "TypeError / TypeError / Failed to construct 'DOMException': Please use the 'new' operator, this DOM "
     "object "
     "constructor cannot be called as a function. / false / true /  | TypeError / TypeError / Illegal "
     "invocation "
     "/ false / true / "},
    {"class Aborted extends DOMException { constructor() { super('m', 'AbortError'); } } var x = new "
     "Aborted(); "
     "var named = new DOMException('a', 'b'); named.name = 'x'; named.message = 'y'; named.code = 3; var n = "
     "new "
     "DOMException(12, null); [x.name, x.code, x instanceof Aborted, x instanceof DOMException, "
     "Object.prototype.toString.call(x), named.name, named.message, named.code, n.message, n.name, typeof "
     "n.message].join(' | ')",
     "AbortError | 20 | true | true | [object DOMException] | b | a | 0 | 12 | null | string"},
    // DOMExceptions the engine throws, from the selector queries and from
    // the interfaces around them.
    {"[thrown(function () { document.querySelector('div >'); }), thrown(function () { "
     "document.getElementById('d').dataset['a-b'] = 1; }), thrown(function () { "
     "document.body.replaceChild(document.createElement('p'), document.createElement('i')); })].join(' | ')",
     "DOMException / SyntaxError / Failed to execute 'querySelector' on 'Document': 'div >' is not a valid "
     "selector. / true / true / 12 | DOMException / SyntaxError / Failed to set a named property 'a-b' on "
     "'DOMStringMap': 'a-b' is not a valid property name. / true / true / 12 | DOMException / NotFoundError "
     "/ "
     "Failed to execute 'replaceChild' on 'Node': The node to be replaced is not a child of this node. / "
     "true / "
     "true / 8"},
    // indexedDB's (its messages are its own: Chromium names the method).
    {"try { indexedDB.cmp(1, {}); } catch (e) { [e.constructor.name, e.name, e instanceof DOMException, e "
     "instanceof Error, e.code, Object.prototype.toString.call(e)].join(' / '); }",
     "DOMException / DataError / true / true / 0 / [object DOMException]"},
    // The queries without their argument.
    {"[thrown(function () { document.querySelector(); }), thrown(function () { document.querySelectorAll(); "
     "}), "
     "thrown(function () { document.body.querySelector(); }), thrown(function () { "
     "document.body.querySelectorAll(); }), thrown(function () { document.body.matches(); }), "
     "thrown(function () "
     "{ document.body.closest(); })].join(' | ')",
     "TypeError / TypeError / Failed to execute 'querySelector' on 'Document': 1 argument required, but only "
     "0 "
     "present. / false / true /  | TypeError / TypeError / Failed to execute 'querySelectorAll' on "
     "'Document': 1 "
     "argument required, but only 0 present. / false / true /  | TypeError / TypeError / Failed to execute "
     "'querySelector' on 'Element': 1 argument required, but only 0 present. / false / true /  | TypeError / "
     "TypeError / Failed to execute 'querySelectorAll' on 'Element': 1 argument required, but only 0 "
     "present. / "
     "false / true /  | TypeError / TypeError / Failed to execute 'matches' on 'Element': 1 argument "
     "required, "
     "but only 0 present. / false / true /  | TypeError / TypeError / Failed to execute 'closest' on "
     "'Element': "
     "1 argument required, but only 0 present. / false / true / "},
    // querySelectorAll's static NodeList.
    {"var l = document.querySelectorAll('li'); [Array.isArray(l), l instanceof NodeList, "
     "Object.prototype.toString.call(l), l.constructor === NodeList, "
     "Object.getPrototypeOf(NodeList.prototype) "
     "=== Object.prototype, l.length, l.item(1).id, l.item(7), l.item(-1), l.item('2').id, l[0].id, l[3], "
     "Object.keys(l).join('+'), typeof l.map, l.forEach === Array.prototype.forEach, l.values === "
     "Array.prototype.values, l[Symbol.iterator] === Array.prototype.values, l.keys === "
     "Array.prototype.keys, "
     "l.entries === Array.prototype.entries].join(' | ')",
     "false | true | [object NodeList] | true | true | 3 | l2 |  |  | l3 | l1 |  | 0+1+2 | undefined | true "
     "| true "
     "| true | true | true"},
    {"var ids = []; l.forEach(function (e, i, list) { ids.push(i + ':' + e.id + ':' + (list === l)); }); var "
     "a = "
     "[]; for (var e of l) a.push(e.id); [ids.join(' '), a.join(' '), Array.from(l.keys()).join(' '), "
     "Array.from(l.entries()).map(function (p) { return p[0] + '=' + p[1].id; }).join(' '), "
     "Array.from(l.values()).map(function (e) { return e.id; }).join(' '), [].slice.call(l).length, "
     "Array.prototype.map.call(l, function (e) { return e.id; }).join(' '), [...l].length].join(' | ')",
     "0:l1:true 1:l2:true 2:l3:true | l1 l2 l3 | 0 1 2 | 0=l1 1=l2 2=l3 | l1 l2 l3 | 3 | l1 l2 l3 | 3"},
    {"document.getElementById('u').appendChild(document.createElement('li')); l[0] = null; var got = "
     "l[0].id; "
     "var d0 = Object.getOwnPropertyDescriptor(l, '0'); [l.length, got, "
     "document.querySelectorAll('li').length, "
     "thrown(function () { l.item(); }), thrown(function () { new NodeList(); }), thrown(function () { "
     "NodeList.prototype.length; }), d0.writable, d0.enumerable, d0.configurable, "
     "Object.keys(NodeList.prototype).sort().join('+')].join(' | ')",
     "3 | l1 | 4 | TypeError / TypeError / Failed to execute 'item' on 'NodeList': 1 argument required, but "
     "only "
     "0 present. / false / true /  | TypeError / TypeError / Failed to construct 'NodeList': Illegal "
     "constructor "
     "/ false / true /  | TypeError / TypeError / Illegal invocation / false / true /  | false | true | true "
     "| "
     "entries+forEach+item+keys+length+values"},
    {"l.extra = 5; var none = document.querySelectorAll('video'); var u = "
     "document.getElementById('u').querySelectorAll('li.on, #l3'); [l.extra, 'length' in l, "
     "l.hasOwnProperty('length'), Object.getOwnPropertyNames(l).join('+'), "
     "Object.getOwnPropertyDescriptor(window, 'NodeList').enumerable, none.length, none.item(0), none "
     "instanceof "
     "NodeList, String(none), Object.prototype.toString.call(u), u.length, u[1].id].join(' | ')",
     "5 | true | false | 0+1+2+extra | false | 0 |  | true | [object NodeList] | [object NodeList] | 2 | l3"},
    // A long list (made as script reads it): the same indices, methods and
    // refusals, and the nodes found, whatever the tree does after.
    {"var box = document.createElement('div'); box.id = 'many'; for (var i = 0; i < 40; i++) { var c = "
     "document.createElement(i === 7 ? 'canvas' : 'i'); c.id = 'n' + i; box.appendChild(c); } "
     "document.body.appendChild(box); var big = box.querySelectorAll('*'); [Array.isArray(big), big "
     "instanceof NodeList, Object.prototype.toString.call(big), big.length, big[0].id, big[39].id, "
     "big[40], big.item(39).id, big.item(40), big[-1], big['1.0'], Object.keys(big).length, "
     "Object.keys(big)[39], '5' in big, '40' in big, big.hasOwnProperty('length'), big.hasOwnProperty(3), "
     "big.hasOwnProperty(40), big[1] === document.getElementById('n1'), big[2] === big.item(2), typeof "
     "big[3].style, big[7].tagName].join(' | ')",
     "false | true | [object NodeList] | 40 | n0 | n39 |  | n39 |  |  |  | 40 | 39 | true | false | false "
     "| true | false | true | true | object | CANVAS"},
    {"var d3 = Object.getOwnPropertyDescriptor(big, '3'); big[0] = null; var del = delete big[1]; "
     "big.extra = 5; [d3.writable, d3.enumerable, d3.configurable, d3.value.id, big[0].id, del, big[1].id, "
     "big.extra, Object.getOwnPropertyNames(big).slice(38).join('+'), Object.getOwnPropertyDescriptor(big, "
     "'40')].join(' | ')",
     "false | true | true | n3 | n0 | false | n1 | 5 | 38+39+extra | "},
    {"var seen = 0; big.forEach(function (e, i, l) { if (e.id === 'n' + i && l === big) seen++; }); var a "
     "= []; for (var e of big) a.push(e.id); document.body.removeChild(box); "
     "box.removeChild(box.firstChild); [seen, a.length, a[39], [...big].length, "
     "Array.from(big.keys()).length, big.length, big[0].id, box.querySelectorAll('*').length, "
     "document.querySelectorAll('#many *').length, Array.prototype.slice.call(big, 38).map(function (e) { "
     "return e.id; }).join('+'), Array.prototype.indexOf.call(big, big[20])].join(' | ')",
     "40 | 40 | n39 | 40 | 40 | 40 | n0 | 39 | 0 | n38+n39 | 20"},
    {"(function () { 'use strict'; var r = []; [function () { big[0] = 1; }, function () { delete big[0]; "
     "}, function () { Object.defineProperty(big, 0, { value: 1 }); }, function () { "
     "Object.preventExtensions(big); }, function () { big[40] = 1; }].forEach(function (f) { try { f(); "
     "r.push('ok'); } catch (e) { r.push(e.constructor.name); } }); return r.join(' ') + ' | ' + "
     "big.length + ' | ' + big[0].id; })()",
     "TypeError TypeError TypeError TypeError TypeError | 40 | n0"},
    // A short list refuses the same: its indices are read-only yet
    // configurable, deleting one fails, and it cannot be made inextensible.
    {"(function () { var s = document.querySelectorAll('#l1, #l3'); var r = [delete s[0], "
     "Object.keys(s).join('+'), s[0].id, Array.from(s).length, [...s].length]; s.length = 5; "
     "r.push(s.length); "
     "[function () { 'use strict'; delete s[1]; }, function () { 'use strict'; s[0] = 1; }, function () { "
     "'use "
     "strict'; s.length = 5; }, function () { 'use strict'; Object.preventExtensions(s); }].forEach(function "
     "(f) { try { f(); r.push('ok'); } catch (e) { r.push(e.constructor.name); } }); var d = "
     "Object.getOwnPropertyDescriptor(s, '1'); r.push(Object.keys(s).join('+'), s[1].id, d.writable, "
     "d.enumerable, d.configurable, d.value === s[1], typeof s[0].style, Object.isExtensible(s)); return "
     "r.join(' | '); })()",
     "false | 0+1 | l1 | 2 | 2 | 2 | TypeError | TypeError | TypeError | TypeError | 0+1 | l3 | false | true "
     "| "
     "true | true | object | true"},
};

// Name and legacy code are tied by a fixed list: the names up to DataCloneError give their place,
// 1 to 25, except DOMStringSizeError, NoDataAllowedError and ValidationError, which give 0 as do
// the newer names and unknown ones. The constants keep the numbers all the same, so
// DOMSTRING_SIZE_ERR is 2 and VALIDATION_ERR is 16. Name, message and code have no effect when
// assigned: the object made with 'a' and 'b' still reads so afterwards, with code 0. The helper
// thrown lists constructor, name, message, both instanceof answers and the code, in that order.
TEST_F(PageSelectors, DomExceptionsArgumentsAndNodeListsAnswerAsChromium) {
    // Starts kPage again instead of relying on the test that ran kRows, so the canvas added there
    // plays no part and the first query for li finds three items. That query's result l is then
    // used by the next three rows: after a fourth li is appended, l still has length 3 while a new
    // query gives 4. A later row declares u again as a list, so the rows after it look up the
    // elements they need by id or build their own.
    ASSERT_NO_FATAL_FAILURE(startPage(kPage));
    // The row with 40 elements declares box and big for the next three rows, so those four belong
    // together. Taking box out of the document and n0 out of box leaves big with its 40 nodes and
    // big[0] as n0, while a new search of box gives 39 and one for '#many *' on the document gives
    // 0. Writes and deletes on a list's indices are ignored in ordinary script and throw a
    // TypeError in strict script, so both forms are tried. item(-1) is null because -1 converts to
    // a very large unsigned index, and item('2') converts to 2.
    for (const Row& row : kAroundRows)
        EXPECT_EQ(eval(row.script), row.chromium) << row.script;
}

} // namespace
} // namespace nimbotest
