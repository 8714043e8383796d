// isTrusted on the events a page hears: true for every event the engine
// fires (the page's loading, images, scripts, sheets, requests, messages, an
// abort, a rejection nobody handled, indexedDB, audio, a lost WebGL context),
// false for events the page makes and dispatches, and an own accessor of
// each event that the page can neither set, redefine nor delete. Every
// expected line is what Chromium answered to the same page.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// The page notes the first isTrusted each named event shows; kick() starts
// everything that fires one, redispatch() and forge() try what a page could
// do to an event, result() lists the notes sorted by name.
const char* kPage = R"HTML(<!DOCTYPE html><html><head><script>
var seen = {};
function note(name) {
    return function (e) { if (!(name in seen)) seen[name] = String(e.isTrusted); };
}
document.addEventListener('readystatechange', note('document readystatechange'));
document.addEventListener('DOMContentLoaded', note('document DOMContentLoaded'));
window.addEventListener('load', note('window load'));
function kick() {
    var im = new Image();
    im.onload = function (e) { note('img load')(e); window.keptLoad = e; };
    im.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    var bad = new Image();
    bad.onerror = note('img error');
    bad.src = 'missing.png';
    var x = new XMLHttpRequest();
    ['readystatechange', 'load', 'loadend'].forEach(function (t) { x.addEventListener(t, note('xhr ' + t)); });
    x.open('GET', 'data.txt');
    x.send();
    window.addEventListener('message', note('window message'));
    window.postMessage('hi', '*');
    var c = new AbortController();
    c.signal.addEventListener('abort', note('signal abort'));
    c.abort();
    var s = document.createElement('script');
    s.onload = note('script load');
    s.src = 'data.js';
    document.body.appendChild(s);
    var s2 = document.createElement('script');
    s2.onerror = note('script error');
    s2.src = 'missing.js';
    document.body.appendChild(s2);
    var l = document.createElement('link');
    l.rel = 'stylesheet';
    l.onload = note('link load');
    l.href = 'sheet.css';
    document.head.appendChild(l);
    window.addEventListener('unhandledrejection', function (e) { note('window unhandledrejection')(e); e.preventDefault(); });
    Promise.reject(1);
    var open = indexedDB.open('trust');
    open.onupgradeneeded = function (e) {
        note('idb upgradeneeded')(e);
        open.result.createObjectStore('s');
    };
    open.onsuccess = function (e) {
        note('idb success')(e);
        var t = open.result.transaction('s', 'readwrite');
        t.objectStore('s').put(1, 1);
        t.oncomplete = note('idb complete');
    };
    var oac = new OfflineAudioContext(1, 128, 44100);
    oac.oncomplete = note('offlineaudio complete');
    oac.startRendering();
    var a = new Audio();
    a.onerror = note('audio error');
    a.src = 'missing.mp3';
    var cv = document.createElement('canvas');
    var gl = cv.getContext('webgl');
    var lose = gl && gl.getExtension('WEBGL_lose_context');
    if (lose) {
        cv.addEventListener('webglcontextlost', note('canvas webglcontextlost'));
        lose.loseContext();
    }
    var d = document.createElement('div');
    d.addEventListener('x', note('page Event'));
    d.dispatchEvent(new Event('x'));
    d.addEventListener('y', note('page CustomEvent'));
    d.dispatchEvent(new CustomEvent('y', {detail: 1}));
    document.body.addEventListener('click', note('page MouseEvent'));
    document.body.dispatchEvent(new MouseEvent('click', {bubbles: true}));
    d.addEventListener('z', note('page createEvent'));
    var ce = document.createEvent('Event');
    ce.initEvent('z', true, true);
    d.dispatchEvent(ce);
    seen['page init isTrusted'] = String(new Event('w', {isTrusted: true}).isTrusted);
}
function redispatch() {
    var e = window.keptLoad;
    var d = document.createElement('div');
    var during = 'none';
    d.addEventListener('load', function (ev) { during = String(ev.isTrusted); });
    d.dispatchEvent(e);
    seen['page redispatched load'] = during + ' ' + e.isTrusted;
}
function forge() {
    var r = [];
    var e = new Event('x');
    var dsc = Object.getOwnPropertyDescriptor(e, 'isTrusted');
    var getter = function (o) { return Object.getOwnPropertyDescriptor(o, 'isTrusted').get; };
    r.push(typeof dsc.get, typeof dsc.set, dsc.enumerable, dsc.configurable);
    r.push(Object.prototype.hasOwnProperty.call(Event.prototype, 'isTrusted'));
    r.push(dsc.get === getter(new Event('y')), dsc.get === getter(new MouseEvent('y')));
    try { dsc.get.call({}); r.push('no throw'); } catch (x) { r.push(x.name); }
    try { Object.defineProperty(e, 'isTrusted', {value: true}); r.push('no throw'); } catch (x) { r.push(x.name); }
    e.isTrusted = true;
    r.push(e.isTrusted);
    r.push(delete e.isTrusted, e.isTrusted);
    try { (function () { 'use strict'; e.isTrusted = true; })(); r.push('no throw'); } catch (x) { r.push(x.name); }
    r.push(Object.keys(e).indexOf('isTrusted') >= 0, dsc.get.name);
    try { Event('x'); r.push('no throw'); } catch (x) { r.push(x.name); }
    seen['forge'] = r.join(',');
}
function result() {
    return Object.keys(seen).sort().map(function (k) { return k + '=' + seen[k]; }).join('\n');
}
</script></head><body></body></html>)HTML";

// Headless Chromium 156's answers (--dump-dom of the same page served the
// same files); the idb rows are desktop Chromium's in a window, as the
// headless dump never opened the database.
const char* kExpected =
    "audio error=true\n"
    "canvas webglcontextlost=true\n"
    "document DOMContentLoaded=true\n"
    "document readystatechange=true\n"
    "forge=function,undefined,true,false,false,true,false,TypeError,TypeError,false,false,false,"
    "TypeError,true,get isTrusted,TypeError\n"
    "idb complete=true\n"
    "idb success=true\n"
    "idb upgradeneeded=true\n"
    "img error=true\n"
    "img load=true\n"
    "link load=true\n"
    "offlineaudio complete=true\n"
    "page CustomEvent=false\n"
    "page Event=false\n"
    "page MouseEvent=false\n"
    "page createEvent=false\n"
    "page init isTrusted=false\n"
    "page redispatched load=false false\n"
    "script error=true\n"
    "script load=true\n"
    "signal abort=true\n"
    "window load=true\n"
    "window message=true\n"
    "window unhandledrejection=true\n"
    "xhr load=true\n"
    "xhr loadend=true\n"
    "xhr readystatechange=true";

class EventTrust : public WebPage {};

TEST_F(EventTrust, TheEnginesEventsAreTrustedAndThePagesAreNotAsInChromium) {
    server.put("/data.txt", "ok\n");
    server.put("/data.js", "window.dataRan = 1;\n", 200, "application/javascript");
    server.put("/sheet.css", "body { margin: 0 }\n", 200, "text/css");
    ASSERT_NO_FATAL_FAILURE(startPage(kPage));
    eval("kick()");
    ASSERT_TRUE(runUntil("Object.keys(seen).length >= 25")) << eval("result()");
    eval("redispatch(); forge()");
    EXPECT_EQ(eval("result()"), kExpected);
}

} // namespace
} // namespace nimbotest
