// What a page hands on as a copy or draws from: postMessage's structured
// clone and transfer (the HTML standard's serialisable and transferable
// objects and its DataCloneError cases), and the canvas image sources that
// drawImage and createPattern refuse (a canvas without pixels is an
// InvalidStateError, as the standard's usability check says).
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// Drives a running page through script strings and compares the text each one leaves behind with a
// table of expected answers. The messaging half posts a value from the page to itself, lets a
// message handler or a catch block write the outcome into the global got, and polls until it is
// there. The canvas half needs no polling, since drawing calls succeed or throw at once. Within a
// test all cases share one page and its globals, so a case must assign the variables it uses
// before reading them.
class ClonesAndCanvas : public WebPage {};

TEST_F(ClonesAndCanvas, PostMessageClonesAndTransfersAsTheStandardSays) {
    // One page serves the whole table, so a case that leaves a buffer detached or a handler
    // installed is followed by the next case in the same global scope.
    ASSERT_NO_FATAL_FAILURE(startPage());
    // Each case makes `m` (and whatever it needs), posts it with `post`, and
    // says what the receiver found in `d`; a throwing post reports its
    // error's name and the sender's state `after`.
    struct Case {
        const char* name;
        // Runs outside the try block, so an exception here is not recorded in got as a failed post
        // would be.
        const char* setup;
        const char* post;
        // The handler passes this through String, so an array comes out joined by commas and
        // undefined as nothing: in the first case the undefined d.polluted is the gap in a,,1.
        // Cases whose post must throw use the constant 'cloned', which cannot match their expected
        // text if the message arrives after all.
        const char* check;
        // Evaluated on both paths: after a successful post it is stored for the check to read,
        // after a throw it is appended to the error text. A 4 there shows that the failed post
        // left the buffer attached.
        const char* after;
        const char* expected;
    };
    // Transfer, traced: byte 3 of the buffer is set to 9 and the view starts at byte 2, so
    // d.view[1] reads 9, while the sender's buffer and view both report length 0. In the shared
    // buffer case byte 2 is 5, and the 16-bit view starting there reads 5 on a little-endian
    // machine. An error name outside the standard's list, such as Weird, arrives as Error.
    const Case cases[] = {
        {"own __proto__ key stays an own data property",
         "m = JSON.parse('{\"__proto__\": {\"polluted\": 1}, \"a\": 2}')", "postMessage(m, '*')",
         "[Object.getPrototypeOf(d) === Object.prototype, Object.keys(d), d.polluted,"
         " Object.getOwnPropertyDescriptor(d, '__proto__').value.polluted, ({}).polluted]",
         "''", "true,__proto__,a,,1,"},
        {"a Proxy cannot be cloned", "m = {inner: new Proxy({a: 1}, {})}", "postMessage(m, '*')", "'cloned'",
         "''", "DataCloneError DOMException"},
        {"a Proxy of a function cannot be cloned", "m = new Proxy(function () {}, {})", "postMessage(m, '*')",
         "'cloned'", "''", "DataCloneError DOMException"},
        {"a transferred buffer is detached and its views with it",
         "b = new ArrayBuffer(8); new Uint8Array(b)[3] = 9; v = new Uint8Array(b, 2, 3); m = {buf: b, view: "
         "v}",
         "postMessage(m, {targetOrigin: '*', transfer: [b]})",
         "[after, d.buf.byteLength, d.view.buffer === d.buf, d.view.byteOffset, d.view[1], d.buf === b]",
         "[b.byteLength, v.length]", "0,0,8,true,2,9,false"},
        {"the older form takes the transfer list third", "b = new ArrayBuffer(4); m = b",
         "postMessage(m, '*', [b])", "[after, d.byteLength]", "b.byteLength", "0,4"},
        {"a buffer transferred but not in the message still detaches", "b = new ArrayBuffer(4); m = 'text'",
         "postMessage(m, {targetOrigin: '*', transfer: [b]})", "[after, d]", "b.byteLength", "0,text"},
        {"a transfer list naming a buffer twice", "b = new ArrayBuffer(4); m = b",
         "postMessage(m, {targetOrigin: '*', transfer: [b, b]})", "'cloned'", "b.byteLength",
         "DataCloneError DOMException 4"},
        {"a transfer list naming a plain object", "b = new ArrayBuffer(4); m = 1",
         "postMessage(m, {targetOrigin: '*', transfer: [b, {}]})", "'cloned'", "b.byteLength",
         "DataCloneError DOMException 4"},
        {"a detached buffer in the message", "b = new ArrayBuffer(4); b.transfer(); m = {b: b}",
         "postMessage(m, '*')", "'cloned'", "''", "DataCloneError DOMException"},
        {"a DataView on a detached buffer", "b = new ArrayBuffer(4); m = new DataView(b); b.transfer()",
         "postMessage(m, '*')", "'cloned'", "''", "DataCloneError DOMException"},
        {"a failed clone transfers nothing", "b = new ArrayBuffer(4); m = {b: b, f: Math.max}",
         "postMessage(m, {targetOrigin: '*', transfer: [b]})", "'cloned'", "b.byteLength",
         "DataCloneError DOMException 4"},
        {"cycles and shared references", "m = {list: []}; m.self = m; m.list.push(m, m.list)",
         "postMessage(m, '*')", "[d !== m, d.self === d, d.list[0] === d, d.list[1] === d.list]", "''",
         "true,true,true,true"},
        {"Map and Set keep keys, values and identities",
         "k = {n: 1}; m = new Map([[k, new Set([k, 'x'])], ['two', 2]])", "postMessage(m, '*')",
         "(function () { var key = d.keys().next().value; return [d instanceof Map, d.size, key !== k,"
         " d.get(key) instanceof Set, d.get(key).has(key), d.get(key).has('x'), d.get('two')]; })()",
         "''", "true,2,true,true,true,true,2"},
        {"Date", "m = new Date(Date.UTC(2020, 0, 2))", "postMessage(m, '*')",
         "[d instanceof Date, d !== m, d.toISOString()]", "''", "true,true,2020-01-02T00:00:00.000Z"},
        {"typed array views of one buffer share their copy",
         "b = new ArrayBuffer(8); m = [new Uint8Array(b), new Uint16Array(b, 2, 2), new DataView(b, 4)];"
         " m[0][2] = 5",
         "postMessage(m, '*')",
         "[d[0].buffer === d[1].buffer, d[2].buffer === d[0].buffer, d[0].buffer !== b, d[1].byteOffset,"
         " d[1].length, d[1][0], d[2] instanceof DataView, d[2].byteOffset, d[2].byteLength, after]",
         "b.byteLength", "true,true,true,2,2,5,true,4,4,8"},
        {"boxed primitives, RegExp and errors",
         "m = [Object('s'), Object(false), Object(2n), /a+/gi, new RangeError('far'), Object.assign(new "
         "Error('e'), {name: 'Weird'})]",
         "postMessage(m, '*')",
         "[typeof d[0], String(d[0]), d[1].valueOf(), d[2].valueOf() === 2n, String(d[3]),"
         " d[4] instanceof RangeError, d[4].message, d[5].constructor === Error, d[5].name]",
         "''", "object,s,false,true,/a+/gi,true,far,true,Error"},
        {"a function cannot be cloned", "m = {f: function () {}}", "postMessage(m, '*')", "'cloned'", "''",
         "DataCloneError DOMException"},
        {"a symbol cannot be cloned", "m = [Symbol('s')]", "postMessage(m, '*')", "'cloned'", "''",
         "DataCloneError DOMException"},
        {"a DOM node cannot be cloned", "m = {node: document.body}", "postMessage(m, '*')", "'cloned'", "''",
         "DataCloneError DOMException"},
        {"a clone fails even for a window of another origin", "m = function () {}",
         "postMessage(m, 'http://other.example')", "'cloned'", "''", "DataCloneError DOMException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting got first keeps the wait below from ending on the previous case's answer, and
        // assigning onmessage replaces the previous handler. The var line does not clear old
        // values, because redeclaring a global leaves it as it was. The check may read after
        // because the message is delivered later, once the posting script has finished. A check
        // that throws is written into got too, so it shows up as a mismatch instead of a timeout.
        // The trim drops the trailing space when the sender's state is the empty string.
        eval(std::string("window.got = undefined; var m, b, v, k, after;"
                         "window.onmessage = function (e) { var d = e.data; try { got = String(") +
             c.check + "); } catch (x) { got = 'check threw ' + x; } };" + c.setup + ";" + "try { " + c.post +
             "; after = " + c.after +
             "; } catch (e) { got = [e.name, e instanceof DOMException ? 'DOMException' : 'other', " +
             c.after + "].join(' ').trim(); }");
        // Not fatal, so a case that times out does not stop the remaining ones from running.
        EXPECT_TRUE(runUntil("got !== undefined"));
        EXPECT_EQ(eval("got"), c.expected);
    }
    // Proxies are told apart by watching their making; the page's Proxy
    // still behaves as the language's own.
    EXPECT_EQ(
        eval("[typeof Proxy, Proxy.name, Proxy.length, 'prototype' in Proxy, new Proxy({a: 1}, {}).a,"
             " Reflect.construct(Proxy, [[2], {}])[0], (function () { try { Proxy({}, {}); return 'called'; }"
             " catch (e) { return e.name; } })(),"
             " (function () { try { structuredClone(Proxy.revocable({}, {}).proxy); return 'cloned'; }"
             " catch (e) { return e.name; } })()].join()"),
        "function,Proxy,2,false,1,2,TypeError,DataCloneError");
    // structuredClone shares the serialiser.
    EXPECT_EQ(eval("var o = JSON.parse('{\"__proto__\": [1]}'); var c = structuredClone(o);"
                   "[Array.isArray(c), Object.keys(c)].join()"),
              "false,__proto__");
    // The transfer option must detach here as it does for postMessage: the source drops from 2
    // bytes to 0 and the copy holds the 2.
    EXPECT_EQ(eval("var b = new ArrayBuffer(2); var c = structuredClone(b, {transfer: [b]}); [b.byteLength, "
                   "c.byteLength].join()"),
              "0,2");
}

// Covers the three argument forms of drawImage as well as createPattern, since each could reach
// the size check by its own route.
TEST_F(ClonesAndCanvas, CanvasWithoutPixelsIsNoImageSource) {
    ASSERT_NO_FATAL_FAILURE(startPage());
    struct Case {
        const char* call;
        const char* expected;
    };
    // One zero side is enough to be refused, hence 5 by 0 and 0 by 5 beside 0 by 0. The 4 by 4
    // rows are the control: they show that the same calls go through once the source has pixels.
    const Case cases[] = {
        {"ctx.drawImage(empty, 0, 0)", "InvalidStateError DOMException"},
        {"ctx.drawImage(empty, 0, 0, 4, 4)", "InvalidStateError DOMException"},
        {"ctx.drawImage(empty, 0, 0, 1, 1, 0, 0, 4, 4)", "InvalidStateError DOMException"},
        {"ctx.drawImage(flat, 0, 0)", "InvalidStateError DOMException"},
        {"ctx.drawImage(thin, 0, 0)", "InvalidStateError DOMException"},
        {"ctx.createPattern(empty, 'repeat')", "InvalidStateError DOMException"},
        {"ctx.createPattern(flat, 'no-repeat')", "InvalidStateError DOMException"},
        {"ctx.drawImage(full, 0, 0)", "drawn"},
        {"ctx.createPattern(full, 'repeat')", "drawn"},
    };
    // Both sides are set explicitly because a new canvas defaults to 300 by 150 and would have
    // pixels. The names are declared with var at the top level so that the later eval calls can
    // still see them.
    eval("var canvasOf = function (w, h) { var c = document.createElement('canvas'); c.width = w; c.height = "
         "h; "
         "return c; };"
         "var empty = canvasOf(0, 0), flat = canvasOf(5, 0), thin = canvasOf(0, 5), full = canvasOf(4, 4);"
         "var ctx = canvasOf(8, 8).getContext('2d');");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The value of the script is that of the last expression it ran: 'drawn' if the call
        // returned, or the error's name and kind if it threw.
        EXPECT_EQ(eval(std::string("try { ") + c.call +
                       "; 'drawn' } catch (e) { e.name + ' ' + (e instanceof DOMException ? 'DOMException' : "
                       "'other') }"),
                  c.expected);
    }
}

} // namespace
} // namespace nimbotest
