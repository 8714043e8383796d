// Selectors as a page's script hands them over, on what makes a matcher or
// a tokenizer slip: nesting deeper than a page's tree, comments between
// tokens, newlines after escapes, U+0000 and lone surrogates, the attribute
// values HTML compares without case, and template elements. Each row's
// answer is the one headless Chromium 156 gave for the same page and script,
// rows run in order; where Chromium gives none (its tab crashes), the row
// says what the engine answers instead.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

namespace nimbotest {
namespace {

struct Row {
    const char* script;
    const char* chromium;
};

const char* kPage =
    R"(<!DOCTYPE html><html><head></head><body><div id="p1"></div><p id="pp"></p><form id="f" method="post" lang="EN" dir="RTL"><input id="i" type="text"><input id="cb" type="checkbox" checked="Checked"></form><template id="t"><p id="inside"></p></template><span id="s"></span><div id="spaces"></div><svg id="g"><rect id="r" type="TEXT"></rect></svg></body></html>)";

const Row kRows[] = {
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

class PageSelectorEdges : public WebPage {};

TEST_F(PageSelectorEdges, AnswerAsChromium) {
    ASSERT_NO_FATAL_FAILURE(startPage(kPage));
    for (const Row& row : kRows)
        EXPECT_EQ(eval(row.script), row.chromium) << row.script;
}

} // namespace
} // namespace nimbotest
