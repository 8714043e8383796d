// indexedDB as games use it, each case a page run in the real runner against
// a fresh sandbox: upgrades that migrate their records, records that come
// back as they were stored, deletions and upgrades that wait for the other
// connections. The lines a page logs are compared whole, and where the case
// is about what stays on disk, the SQLite file is read as any reader would.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// No page here plays a sound: the runners (of this program's every test)
// start without an audio device, so that no device library's probing comes
// into what they show.
[[maybe_unused]] const bool kNoAudioDevice = ::setenv("ALSOFT_DRIVERS", "none", 1) == 0;

// What every page has: log lines, opening with an upgrade, a v1 database
// "game" of five records {id, v}, reading a store whole, and show(), which
// writes a value with its types (NaN, -0, dates, buffers and views, maps
// and sets, holes) so that a changed value shows.
const char* kPrelude = R"(
function log(s) { console.log(String(s)); }
function done() { console.log('done'); }
function openDb(name, version, upgrade, then, failed) {
  var r = version === undefined ? indexedDB.open(name) : indexedDB.open(name, version);
  r.onupgradeneeded = function (e) { if (upgrade) upgrade(r.result, r.transaction, e); };
  r.onsuccess = function () { then(r.result); };
  r.onerror = function () { log('open error ' + r.error.name); if (failed) failed(); else done(); };
  return r;
}
function seed(then) {
  openDb('game', 1, function (db) {
    var s = db.createObjectStore('items', { keyPath: 'id' });
    for (var i = 1; i <= 5; i++) s.put({ id: i, v: i });
  }, function (db) { db.close(); then(); });
}
function readAll(name, store, then) {
  openDb(name, undefined, null, function (db) {
    var names = Array.prototype.slice.call(db.objectStoreNames), version = db.version;
    if (names.indexOf(store) < 0) { db.close(); then([], version, names); return; }
    var req = db.transaction(store).objectStore(store).getAll();
    req.onsuccess = function () { db.close(); then(req.result, version, names); };
  });
}
function show(v, path) {
  if (typeof v === 'number') return Object.is(v, -0) ? '-0' : String(v);
  if (typeof v === 'string') return JSON.stringify(v);
  if (v === null || typeof v !== 'object') return String(v);
  path = path || [];
  if (path.indexOf(v) >= 0) return '<cycle>';
  path = path.concat([v]);
  var kind = Object.prototype.toString.call(v).slice(8, -1);
  if (kind === 'Date') return 'Date(' + v.getTime() + ')';
  if (kind === 'ArrayBuffer') return 'ArrayBuffer[' + Array.prototype.join.call(new Uint8Array(v)) + ']';
  if (kind === 'DataView') return 'DataView(' + v.byteOffset + ',' + v.byteLength + ')' + show(v.buffer);
  if (ArrayBuffer.isView(v)) return kind + '[' + Array.prototype.join.call(v) + ']';
  if (kind === 'Map') { var m = []; v.forEach(function (x, k) { m.push(show(k, path) + '=>' + show(x, path)); }); return 'Map{' + m + '}'; }
  if (kind === 'Set') { var s = []; v.forEach(function (x) { s.push(show(x, path)); }); return 'Set{' + s + '}'; }
  if (Array.isArray(v)) {
    var items = [];
    for (var i = 0; i < v.length; i++) items.push(i in v ? show(v[i], path) : '<hole>');
    return '[' + items + ']';
  }
  return '{' + Object.keys(v).map(function (k) { return JSON.stringify(k) + ':' + show(v[k], path); }) + '}';
}
// Calls `then` once the test serves `path` (it answers 404 until then).
function when(path, then) {
  var x = new XMLHttpRequest();
  x.open('GET', path);
  x.onload = function () { if (x.status === 200) then(); else setTimeout(function () { when(path, then); }, 50); };
  x.send();
}
// Reopens "game" after a failed upgrade: its version, stores and records.
function afterAbort() {
  readAll('game', 'items', function (rows, version, names) {
    log('then version ' + version + ', stores ' + names + ', records ' + JSON.stringify(rows));
    done();
  });
}
)";

// A page that stores `values` (a script expression giving an array) in a
// store "s" (key path "id", an index "byLevel" on "level"), reads them back
// from a new connection, logs each as show() gives it, then runs `check`.
std::string recordsPage(const std::string& values, const std::string& check) {
    // The page puts the values in one transaction. A put that throws is caught and a failed
    // request has its default prevented, so one refused value does not take the others with it: of
    // `{ id: 1, f: function () {} }` and `{ id: 2, ok: 1 }` the first logs "put threw
    // DataCloneError" and the second is read back. readBack() runs after a commit and after an
    // abort alike, and its rows come in key order, not in the order of the puts. `check` is pasted
    // on one line with the closing braces, so it must not end in a line comment; its done() closes
    // the connection first.
    return R"(
var values = )" +
           values + R"(;
openDb('records', 1, function (db) {
  db.createObjectStore('s', { keyPath: 'id' }).createIndex('byLevel', 'level');
}, function (db) {
  var t = db.transaction('s', 'readwrite');
  values.forEach(function (value) {
    try {
      var req = t.objectStore('s').put(value);
      req.onerror = function (e) { log('put error ' + req.error.name); e.preventDefault(); };
    } catch (e) {
      log('put threw ' + e.name);
    }
  });
  function readBack() {
    readAll('records', 's', function (rows) {
      rows.forEach(function (r) { log('got ' + show(r)); });
      if (!rows.length) log('nothing stored');
      openDb('records', undefined, null, function (db) {
        var store = db.transaction('s').objectStore('s');
        (function (store, done) { )" +
           check + R"( })(store, function () { db.close(); done(); });
      });
    });
  }
  t.oncomplete = function () { db.close(); readBack(); };
  t.onabort = function () { log('aborted ' + (t.error && t.error.name)); db.close(); readBack(); };
});
)";
}

// A check that has nothing further to look at.
const char* kNoCheck = "done();";

// The cases fill this by position, so the order of the members is part of every table. The last
// three members go together: runCases() tests `query` alone and then uses `database` and `answer`
// as they are, so a case gives either three values or six.
struct PageCase {
    // Used twice: as the label of a failure, since one test runs a whole table, and as the path
    // the page is served under ("/Booleans.html"), so it keeps to characters that need no escaping
    // in a URL.
    const char* name;
    // Runs after kPrelude in the same script element, so it can use openDb(), seed(), readAll(),
    // show() and the rest. Each way through it, the failing ones too, has to reach done():
    // runPage() waits for that line and reports a failure without it.
    std::string script;
    std::vector<std::string> lines; // what the page logs, in order
    // Optional: a statement on the database file `database` and its answer
    // (columns joined by "|", rows by ";"; "(no file)" when it is gone).
    const char* database = nullptr;
    // Null leaves the file alone. Otherwise it is asked after the runner was ended, so it sees
    // what the page left on disk and not what a live connection would answer.
    const char* query = nullptr;
    // The text SQLite makes of each column, not the script's: a number key held as a real reads
    // "1.0" where the page would log 1, and NULL reads as nothing at all.
    const char* answer = nullptr;
};

// Most of these start from seed(), which leaves "game" at version 1 with records {id: 1, v: 1} to
// {id: 5, v: 5} and closes its connection before the upgrade is asked, so nothing blocks it. A
// failed upgrade is judged by what a later connection or the file itself shows, not by the events
// alone: version, stores and records must all be the ones from before, including a store made, a
// record changed and a record deleted in the same upgrade.
std::vector<PageCase> upgradeCases() {
    // Two answers worth tracing. In the cursor migration each step asks for its update before
    // continue(), so "updated 5" is heard before the step that finds the cursor at its end, and
    // the transaction completes before the open succeeds. In the file check "1|items:1|5" is
    // version 1, the one store "items" with id 1, and five rows in its table s1: the store "extra"
    // made by the upgrade that threw has left no entry in the catalog.
    return {
        // --- upgrades that migrate their records ---------------------------------
        {"UpgradeMigratesWithACursor",
         R"(
seed(function () {
  openDb('game', 2, function (db, t, e) {
    log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion);
    t.oncomplete = function () { log('upgrade tx complete'); };
    var c = t.objectStore('items').openCursor();
    c.onsuccess = function () {
      var cur = c.result;
      if (!cur) { log('cursor end'); return; }
      var u = cur.update({ id: cur.value.id, v: cur.value.v * 10, migrated: true });
      u.onsuccess = function () { log('updated ' + u.result); };
      cur.continue();
    };
  }, function (db) {
    log('open v2 success, version ' + db.version);
    db.close();
    readAll('game', 'items', function (rows) { log('after upgrade: ' + JSON.stringify(rows)); done(); });
  });
});)",
         {"upgradeneeded 1 -> 2", "updated 1", "updated 2", "updated 3", "updated 4", "updated 5",
          "cursor end", "upgrade tx complete", "open v2 success, version 2",
          R"(after upgrade: [{"id":1,"v":10,"migrated":true},{"id":2,"v":20,"migrated":true},)"
          R"({"id":3,"v":30,"migrated":true},{"id":4,"v":40,"migrated":true},{"id":5,"v":50,"migrated":true}])"},
         "game",
         "PRAGMA user_version",
         "2"},
        {"APutInTheUpgradeIsAnsweredBeforeTheOpen",
         R"(
openDb('fresh', 1, function (db, t) {
  var p = db.createObjectStore('s', { keyPath: 'id' }).put({ id: 1 });
  p.onsuccess = function () { log('put success'); };
  t.oncomplete = function () { log('upgrade tx complete'); };
}, function (db) { log('open success'); done(); });)",
         {"put success", "upgrade tx complete", "open success"}},
        {"AnUpgradeThatThrowsKeepsVersionOneAndRunsAgain",
         R"(
seed(function () {
  openDb('game', 2, function (db, t, e) {
    log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion);
    t.onabort = function () { log('upgrade tx abort ' + t.error.name); };
    db.createObjectStore('extra');
    t.objectStore('items').put({ id: 1, v: 'changed' });
    t.objectStore('items').delete(2);
    throw new Error('migration bug');
  }, function () { log('open success'); done(); }, function () {
    readAll('game', 'items', function (rows, version, names) {
      log('then version ' + version + ', stores ' + names + ', records ' + JSON.stringify(rows));
      openDb('game', 2, function (db, t, e) { log('upgradeneeded again ' + e.oldVersion + ' -> ' + e.newVersion); },
             function (db) { log('open success, version ' + db.version); db.close(); done(); });
    });
  });
});)",
         {"upgradeneeded 1 -> 2", "upgrade tx abort AbortError", "open error AbortError",
          R"(then version 1, stores items, records [{"id":1,"v":1},{"id":2,"v":2},{"id":3,"v":3},{"id":4,"v":4},{"id":5,"v":5}])",
          "upgradeneeded again 1 -> 2", "open success, version 2"}},
        {"AnUpgradeThatThrowsLeavesTheFileAtVersionOne",
         R"(
seed(function () {
  openDb('game', 2, function (db, t) {
    db.createObjectStore('extra');
    t.objectStore('items').put({ id: 1, v: 'changed' });
    throw new Error('migration bug');
  }, function () { log('open success'); done(); }, done);
});)",
         {"open error AbortError", "done"},
         "game",
         "SELECT (SELECT user_version FROM pragma_user_version), (SELECT group_concat(name || ':' || id) "
         "FROM "
         "nimbo_stores), (SELECT count(*) FROM s1)",
         "1|items:1|5"},
        {"AFailedRequestNoHandlerPreventsAbortsTheUpgrade",
         R"(
seed(function () {
  openDb('game', 2, function (db, t) {
    t.onabort = function () { log('upgrade tx abort ' + t.error.name); };
    var add = t.objectStore('items').add({ id: 1, v: 'again' });
    add.onerror = function () { log('add error ' + add.error.name); };
  }, function () { log('open success'); done(); }, afterAbort);
});)",
         {"add error ConstraintError", "upgrade tx abort ConstraintError", "open error AbortError",
          R"(then version 1, stores items, records [{"id":1,"v":1},{"id":2,"v":2},{"id":3,"v":3},{"id":4,"v":4},{"id":5,"v":5}])"}},
        {"AbortInTheUpgradeUndoesIt",
         R"(
seed(function () {
  var upgrading;
  openDb('game', 2, function (db, t) {
    upgrading = db;
    // An abort the page asks for leaves no error.
    t.onabort = function () { log('upgrade tx abort ' + t.error); };
    db.deleteObjectStore('items');
    t.abort();
  }, function () { log('open success'); done(); }, function () {
    log('its connection closed at version ' + upgrading.version);
    afterAbort();
  });
});)",
         {"upgrade tx abort null", "open error AbortError", "its connection closed at version 1",
          R"(then version 1, stores items, records [{"id":1,"v":1},{"id":2,"v":2},{"id":3,"v":3},{"id":4,"v":4},{"id":5,"v":5}])"}},

    };
}

// Most of these go through recordsPage(), so a value crosses to disk and back by a new connection
// before show() writes it. show() keeps apart what JSON would merge (NaN and null, a hole and
// undefined, a view and an array). For a typed array it joins the elements, and a join writes -0
// as 0; that is why the -0 in `f64` is expected as 0 while the plain property `z` is expected as
// -0.
std::vector<PageCase> recordCases() {
    // In the case of "level" beside "Level", the index sees 3 for record 1, nothing for record 2
    // and 9 for record 3. So the range 0 to 10 gives keys [1,3] though the store counts 3, and the
    // backward cursor gives 9:3 then 3:1; an index that ignored case would list record 2 under 7.
    // In the case with keys of every kind, the order is number, date, text, binary, array, and a
    // typed array used as a key comes back from the cursor as an ArrayBuffer while the record
    // keeps its Uint8Array.
    return {
        // --- records come back as they were stored --------------------------------
        {"Booleans",
         recordsPage("[{ id: 1, flag: true, off: false }]", kNoCheck),
         {R"(got {"id":1,"flag":true,"off":false})"}},
        {"EveryNumber",
         recordsPage("[{ id: 1, n: NaN, z: -0, inf: Infinity, ninf: -Infinity, big: 1e300, tiny: 5e-324, "
                     "third: 1/3 }]",
                     kNoCheck),
         {R"(got {"id":1,"n":NaN,"z":-0,"inf":Infinity,"ninf":-Infinity,"big":1e+300,"tiny":5e-324,)"
          R"("third":0.3333333333333333})"}},
        {"Dates",
         recordsPage("[{ id: 1, d: new Date(1700000000123), bad: new Date(NaN) }]", kNoCheck),
         {R"(got {"id":1,"d":Date(1700000000123),"bad":Date(NaN)})"}},
        {"TypedArrays",
         recordsPage("[{ id: 1, u8: new Uint8Array([1, 2, 250]), f32: new Float32Array([1.5, -2]), "
                     "i16: new Int16Array([-1, 300]), f64: new Float64Array([NaN, -0]) }]",
                     kNoCheck),
         {R"(got {"id":1,"u8":Uint8Array[1,2,250],"f32":Float32Array[1.5,-2],"i16":Int16Array[-1,300],)"
          R"("f64":Float64Array[NaN,0]})"}},
        {"ArrayBuffersAndDataViews",
         recordsPage(
             "[{ id: 1, ab: new Uint8Array([9, 8, 7]).buffer, "
             "dv: new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2), empty: new ArrayBuffer(0) }]",
             kNoCheck),
         {R"(got {"id":1,"ab":ArrayBuffer[9,8,7],"dv":DataView(1,2)ArrayBuffer[1,2,3,4],"empty":ArrayBuffer[]})"}},
        {"NestedSaves",
         recordsPage(
             "[{ id: 1, save: { level: 3, when: new Date(5), ok: true, tags: ['a', null, undefined, , 4], "
             "deep: [{ x: new Uint8Array([1]) }] }, nothing: null, none: undefined }]",
             kNoCheck),
         {R"(got {"id":1,"save":{"level":3,"when":Date(5),"ok":true,"tags":["a",null,undefined,<hole>,4],)"
          R"("deep":[{"x":Uint8Array[1]}]},"nothing":null,"none":undefined})"}},
        {"AnyPropertyNames",
         recordsPage("[{ id: 1, '': 4, 'a b': 1, \"q'\\\"\": 2, 'x.y': 3, 'c:d': 4, '\\u540d\\u524d': 5, "
                     "$dollar: 6, $: 7, '$$': 8, nested: { '': 'empty', Name: 1, name: 2 } }]",
                     kNoCheck),
         {"got {\"id\":1,\"\":4,\"a b\":1,\"q'\\\"\":2,\"x.y\":3,\"c:d\":4,\"\u540d\u524d\":5,\"$dollar\":6,"
          "\"$\":7,\"$$\":8,\"nested\":{\"\":\"empty\",\"Name\":1,\"name\":2}}"}},
        {"NamesDifferingOnlyInCase",
         recordsPage("[{ id: 1, name: 'lower', Name: 'upper' }]", kNoCheck),
         {R"(got {"id":1,"name":"lower","Name":"upper"})"},
         "records",
         R"(SELECT json_extract(record, '$.name'), json_extract(record, '$.Name') FROM s1)",
         "lower|upper"},
        {"IndexedPropertyBesideOneDifferingInCase",
         recordsPage("[{ id: 1, level: 3 }, { id: 2, Level: 7 }, { id: 3, level: 9, Level: 1 }]", R"(
var byLevel = store.index('byLevel').getAllKeys(IDBKeyRange.bound(0, 10));
var count = store.count();
var c = store.index('byLevel').openCursor(null, 'prev'), seen = [];
c.onsuccess = function () {
  if (c.result) { seen.push(c.result.key + ':' + c.result.primaryKey); c.result.continue(); return; }
  log('byLevel ' + JSON.stringify(byLevel.result) + ', count ' + count.result + ', cursor ' + seen);
  done();
};)"),
         {R"(got {"id":1,"level":3})", R"(got {"id":2,"Level":7})", R"(got {"id":3,"level":9,"Level":1})",
          "byLevel [1,3], count 3, cursor 9:3,3:1"},
         "records",
         "SELECT pk, key FROM i1 ORDER BY pk",
         "1.0|3.0;3.0|9.0"},
        {"MapsAndSets",
         recordsPage("[{ id: 1, m: new Map([['a', 1], [2, { b: true }]]), s: new Set([1, 'x', NaN]) }]",
                     kNoCheck),
         {R"(got {"id":1,"m":Map{"a"=>1,2=>{"b":true}},"s":Set{1,"x",NaN}})"}},
        {"SharedObjectsAndCycles",
         recordsPage(R"((function () {
  var inner = { x: 1 }, o = { id: 1, a: inner, b: inner };
  o.self = o;
  return [o];
})())",
                     R"(
var g = store.get(1);
g.onsuccess = function () {
  var o = g.result;
  log('cycle kept ' + (o.self === o) + ', shared kept ' + (o.a === o.b) + ', x ' + o.a.x);
  done();
};)"),
         {R"(got {"id":1,"a":{"x":1},"b":{"x":1},"self":<cycle>})",
          "cycle kept true, shared kept true, x 1"}},
        // Dates, binary and arrays are keys, of records and of indexes, in
        // the browser's order of kinds (before: such a record failed with
        // DataError, or stayed out of the index).
        {"KeysOfEveryKind",
         recordsPage(R"([{ id: new Date(5), level: [1, 'a'] }, { id: [1, 'x'], level: new Date(3) },
                        { id: new Uint8Array([1, 2]), level: new ArrayBuffer(2) }, { id: 3, level: 'z' },
                        { id: 'txt', level: 2 }])",
                     R"(var seen = [];
store.index('byLevel').openCursor().onsuccess = function (e) {
  var c = e.target.result;
  if (!c) { log('by level ' + seen.join(' ')); done(); return; }
  seen.push(show(c.key) + '/' + show(c.primaryKey));
  c.continue();
};)"),
         {R"(got {"id":3,"level":"z"})", R"(got {"id":Date(5),"level":[1,"a"]})",
          R"(got {"id":"txt","level":2})", R"(got {"id":Uint8Array[1,2],"level":ArrayBuffer[0,0]})",
          R"(got {"id":[1,"x"],"level":Date(3)})",
          R"(by level 2/"txt" Date(3)/[1,"x"] "z"/3 ArrayBuffer[0,0]/ArrayBuffer[1,2] [1,"a"]/Date(5))"}},
        {"FunctionsAreRefusedAtPut",
         recordsPage("[{ id: 1, f: function () {} }, { id: 2, ok: 1 }]", kNoCheck),
         {"put threw DataCloneError", R"(got {"id":2,"ok":1})"}},
    };
}

// One page plays both sides here: the callback of openDb() still holds its connection when the
// deletion or the upgrade is asked. The open connection is told first with versionchange, and
// blocked follows only where it is still open after that. A deletion has no new version, hence "1
// -> null". Where "done" is listed, it is the last line like anywhere else; the deletions are
// confirmed by "(no file)", so the success event alone is not enough.
std::vector<PageCase> connectionCases() {
    // The blocked upgrade closes its old connection from a timer, not in the versionchange
    // handler, so the connection is still open when the handlers have run: the order is
    // versionchange, blocked, closing, upgradeneeded. In the unique index case createIndex()
    // returns its index at once, although records 1 and 2 both hold 'a'; the conflict shows later
    // as the abort with ConstraintError, and the next open finds version 1 and no index.
    return {
        // --- deleting or upgrading while another connection is open ---------------
        {"DeleteWaitsForAConnectionThatClosesOnVersionChange",
         R"(
openDb('shared', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  db.onversionchange = function (e) {
    log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion);
    db.close();
  };
  var del = indexedDB.deleteDatabase('shared');
  del.onblocked = function () { log('blocked'); };
  del.onsuccess = function () { log('deleted'); done(); };
  del.onerror = function () { log('delete error ' + del.error.name); done(); };
});)",
         {"versionchange 1 -> null", "deleted", "done"},
         "shared",
         "SELECT 1",
         "(no file)"},
        {"DeleteIsBlockedWhileAConnectionStaysOpen",
         R"(
openDb('shared', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  db.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); };
  var del = indexedDB.deleteDatabase('shared');
  del.onblocked = function (e) {
    log('blocked ' + e.oldVersion + ' -> ' + e.newVersion);
    var t = db.transaction('s', 'readwrite');
    t.objectStore('s').put('still mine', 'k');
    t.oncomplete = function () { log('write ok'); db.close(); };
    t.onabort = function () { log('write aborted ' + t.error.name); db.close(); };
  };
  del.onsuccess = function () { log('deleted'); done(); };
  del.onerror = function () { log('delete error ' + del.error.name); done(); };
});)",
         {"versionchange 1 -> null", "blocked 1 -> null", "write ok", "deleted", "done"},
         "shared",
         "SELECT 1",
         "(no file)"},
        {"UpgradeIsBlockedUntilTheOtherConnectionCloses",
         R"(
openDb('shared', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  db.onversionchange = function (e) {
    log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion);
    setTimeout(function () { log('closing'); db.close(); }, 0);
  };
  var up = indexedDB.open('shared', 2);
  up.onblocked = function (e) { log('blocked ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onupgradeneeded = function (e) { log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onsuccess = function () { log('open success, version ' + up.result.version); done(); };
  up.onerror = function () { log('open error ' + up.error.name); done(); };
});)",
         {"versionchange 1 -> 2", "blocked 1 -> 2", "closing", "upgradeneeded 1 -> 2",
          "open success, version 2", "done"},
         "shared",
         "PRAGMA user_version",
         "2"},
        // --- smaller ---------------------------------------------------------------
        {"AUniqueIndexOverDuplicatesAbortsTheUpgrade",
         R"(
openDb('uniq', 1, function (db) {
  var s = db.createObjectStore('s', { keyPath: 'id' });
  s.put({ id: 1, m: 'a' });
  s.put({ id: 2, m: 'a' });
}, function (db) {
  db.close();
  openDb('uniq', 2, function (db, t) {
    t.onabort = function () { log('upgrade abort ' + t.error.name); };
    t.oncomplete = function () { log('upgrade complete'); };
    var i = t.objectStore('s').createIndex('byM', 'm', { unique: true });
    log('createIndex returned ' + i.name);
  }, function () { log('open success'); done(); }, function () {
    openDb('uniq', undefined, null, function (db) {
      log('version ' + db.version + ', indexes ' + Array.prototype.slice.call(db.transaction('s').objectStore('s').indexNames).length);
      db.close();
      done();
    });
  });
});)",
         {"createIndex returned byM", "upgrade abort ConstraintError", "open error AbortError",
          "version 1, indexes 0"},
         "uniq",
         "PRAGMA user_version",
         "1"},
        {"DeleteTellsAConnectionBeforeItsTransactionCompletes",
         R"(
openDb('shared', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  db.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); db.close(); };
  var t = db.transaction('s', 'readwrite');
  t.objectStore('s').put('v', 'k');
  t.oncomplete = function () { log('complete'); };
  var del = indexedDB.deleteDatabase('shared');
  del.onsuccess = function () { log('deleted'); done(); };
  del.onerror = function () { log('delete error ' + del.error.name); done(); };
});)",
         {"versionchange 1 -> null", "complete", "deleted", "done"},
         "shared",
         "SELECT 1",
         "(no file)"},
    };
}

// The rules of transactions and of version changes, and the values a store
// keeps, each case as headless Chromium answers the same page.
std::vector<PageCase> ruleCases() {
    // Put in front of each case's script, because runPage() adds kPrelude alone. fresh() makes a
    // store without a key path, so the puts below name their keys. tryIt() turns an exception into
    // a log line and lets the script go on. busyUntil() asks for the next get inside the success
    // of the last, so the transaction has a request pending until `ran` answers true; then no
    // further request is asked and it can complete.
    const std::string helpers = R"(
function fresh(name, then) { openDb(name, 1, function (db) { db.createObjectStore('s'); }, then); }
function tryIt(label, f) { try { f(); log(label + ' ok'); } catch (e) { log(label + ' ' + e.name); } }
// Keeps the transaction busy until the timer has run, so that the timer
// meets it still running.
function busyUntil(store, ran) { store.get(0).onsuccess = function () { if (!ran()) busyUntil(store, ran); }; }
)";
    // The counts show which writes were taken. In the first case 500 puts and the one from the
    // microtask (key -1) make 501; the timer's put with key 500 was refused. With two timers the
    // keys 1 and 3 remain, so 2. In the frame case the keys are [1,3,4]: 2 met the first
    // callback's transaction inactive, 4 went into a transaction of its own. A close asked in the
    // versionchange handler waits for its transaction without a blocked event; a close asked only
    // at complete is preceded by one.
    return {
        {"ARequestFromALaterTaskIsRefused",
         helpers + R"(
fresh('late', function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s'), timerRan = false;
  for (var i = 0; i < 500; i++) s.put({ n: i }, i);
  busyUntil(s, function () { return timerRan; });
  setTimeout(function () {
    timerRan = true;
    tryIt('put from a timer', function () { s.put({ n: 500 }, 500); });
    tryIt('objectStore from a timer', function () { t.objectStore('s'); });
  }, 0);
  Promise.resolve().then(function () { tryIt('put in a microtask', function () { s.put({ n: -1 }, -1); }); });
  t.oncomplete = function () {
    log('complete');
    tryIt('put after complete', function () { s.put(1, 1); });
    tryIt('objectStore after complete', function () { t.objectStore('s'); });
    db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); done(); };
  };
});)",
         {"put in a microtask ok", "put from a timer TransactionInactiveError", "objectStore from a timer ok",
          "complete", "put after complete TransactionInactiveError",
          "objectStore after complete InvalidStateError", "count 501"}},
        {"RequestsAreTakenInTheirEventsAndTheirMicrotasks",
         helpers + R"(
fresh('events', function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  s.put('a', 1).onsuccess = function () {
    tryIt('put in success', function () { s.put('b', 2); });
    Promise.resolve().then(function () { tryIt('put in its microtask', function () { s.put('c', 3); }); });
  };
  var bad = s.add('x', 1);
  bad.onerror = function (e) { e.preventDefault(); tryIt('put in error', function () { s.put('e', 5); }); };
  t.oncomplete = function () {
    db.transaction('s').objectStore('s').getAllKeys().onsuccess = function (e) { log('keys ' + JSON.stringify(e.target.result)); done(); };
  };
});)",
         {"put in success ok", "put in its microtask ok", "put in error ok", "keys [1,2,3,5]"}},
        // Two timers due together are two tasks: the second meets the first
        // one's transaction inactive, though both run in one frame here.
        {"ATransactionOfOneTimerIsInactiveInTheNext",
         helpers + R"(
fresh('twotimers', function (db) {
  var t, left = 2;
  function finish() {
    if (--left) return;
    db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); done(); };
  }
  setTimeout(function () {
    t = db.transaction('s', 'readwrite');
    t.objectStore('s').put('a', 1);
    Promise.resolve().then(function () { tryIt('put in its microtask', function () { t.objectStore('s').put('c', 3); }); });
    t.oncomplete = finish;
  }, 0);
  setTimeout(function () {
    tryIt('put from the next timer', function () { t.objectStore('s').put('b', 2); });
    finish();
  }, 0);
});)",
         {"put in its microtask ok", "put from the next timer TransactionInactiveError", "count 2"}},
        // The callbacks of one animation frame are callbacks of their own
        // too: each one's microtasks run before the next, which meets its
        // transaction inactive; a callback cancelled by an earlier one of
        // the same frame does not run.
        {"ATransactionOfOneAnimationFrameCallbackIsInactiveInTheNext",
         helpers + R"(
fresh('frames', function (db) {
  // The keys are read once the transaction completed and the next frame
  // ran, whichever comes last: which comes first is the machine's pace.
  var t, left = 2;
  var readKeys = function () {
    if (--left) return;
    db.transaction('s').objectStore('s').getAllKeys().onsuccess = function (e) { log('keys ' + JSON.stringify(e.target.result)); done(); };
  };
  requestAnimationFrame(function () {
    t = db.transaction('s', 'readwrite');
    t.objectStore('s').put('a', 1);
    Promise.resolve().then(function () { tryIt('put in its microtask', function () { t.objectStore('s').put('c', 3); }); });
    t.oncomplete = readKeys;
  });
  requestAnimationFrame(function () {
    tryIt('put from the next callback', function () { t.objectStore('s').put('b', 2); });
    var u = db.transaction('s', 'readwrite');
    tryIt('put on its own transaction', function () { u.objectStore('s').put('d', 4); });
    var gone = requestAnimationFrame(function () { log('cancelled callback ran'); });
    requestAnimationFrame(function () { log('next frame'); readKeys(); });
    cancelAnimationFrame(gone);
    cancelAnimationFrame(later);
  });
  var later = requestAnimationFrame(function () { log('callback cancelled in its own frame ran'); });
});)",
         {"put in its microtask ok", "put from the next callback TransactionInactiveError",
          "put on its own transaction ok", "next frame", "keys [1,3,4]"}},
        {"AnInactiveTransactionCanStillBeAborted",
         helpers + R"(
fresh('abortlate', function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s'), timerRan = false;
  for (var i = 0; i < 300; i++) s.put(i, i);
  busyUntil(s, function () { return timerRan; });
  setTimeout(function () { timerRan = true; tryIt('abort from a timer', function () { t.abort(); }); }, 0);
  t.oncomplete = function () { log('complete'); done(); };
  t.onabort = function () {
    log('abort ' + t.error);
    db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); done(); };
  };
});)",
         {"abort from a timer ok", "abort null", "count 0"}},
        {"ACloseOnVersionChangeIsNotBlockedByItsTransaction",
         helpers + R"(
fresh('closing', function (db) {
  db.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); db.close(); };
  var t = db.transaction('s', 'readwrite');
  for (var i = 0; i < 200; i++) t.objectStore('s').put(i, i);
  t.oncomplete = function () { log('complete'); };
  var up = indexedDB.open('closing', 2);
  up.onblocked = function (e) { log('blocked ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onupgradeneeded = function (e) { log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onsuccess = function () {
    log('open success');
    var d = indexedDB.deleteDatabase('closing');
    up.result.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); up.result.close(); };
    d.onblocked = function (e) { log('blocked ' + e.oldVersion + ' -> ' + e.newVersion); };
    d.onsuccess = function () { log('deleted'); done(); };
    var t2 = up.result.transaction('s', 'readwrite');
    t2.objectStore('s').put(1, 1);
    t2.oncomplete = function () { log('complete'); };
  };
});)",
         {"versionchange 1 -> 2", "complete", "upgradeneeded 1 -> 2", "open success",
          "versionchange 2 -> null", "complete", "deleted"},
         "closing",
         "SELECT 1",
         "(no file)"},
        {"ACloseAfterItsTransactionIsBlockedAfterItsComplete",
         helpers + R"(
fresh('later', function (db) {
  db.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); };
  var t = db.transaction('s', 'readwrite');
  for (var i = 0; i < 200; i++) t.objectStore('s').put(i, i);
  t.oncomplete = function () { log('complete'); db.close(); };
  var up = indexedDB.open('later', 2);
  up.onblocked = function (e) { log('blocked ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onupgradeneeded = function (e) { log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onsuccess = function () {
    log('open success');
    var db2 = up.result;
    db2.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); };
    var t2 = db2.transaction('s', 'readwrite');
    t2.objectStore('s').put(1, 1);
    t2.oncomplete = function () { log('complete'); db2.close(); };
    var d = indexedDB.deleteDatabase('later');
    d.onblocked = function (e) { log('blocked ' + e.oldVersion + ' -> ' + e.newVersion); };
    d.onsuccess = function () { log('deleted'); done(); };
  };
});)",
         {"versionchange 1 -> 2", "complete", "blocked 1 -> 2", "upgradeneeded 1 -> 2", "open success",
          "versionchange 2 -> null", "complete", "blocked 2 -> null", "deleted"}},
        {"ATransactionAskedAfterTheChangeRunsAfterBlocked",
         helpers + R"(
fresh('after', function (db) {
  db.onversionchange = function (e) { log('versionchange ' + e.oldVersion + ' -> ' + e.newVersion); };
  var up = indexedDB.open('after', 2);
  var t = db.transaction('s', 'readwrite');
  for (var i = 0; i < 200; i++) t.objectStore('s').put(i, i);
  t.oncomplete = function () { log('complete'); db.close(); };
  up.onblocked = function (e) { log('blocked ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onupgradeneeded = function (e) { log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion); };
  up.onsuccess = function () { log('open success'); up.result.close(); done(); };
});)",
         {"versionchange 1 -> 2", "blocked 1 -> 2", "complete", "upgradeneeded 1 -> 2", "open success"}},
        {"ASecondOpenDoesNotWaitForAWrite",
         helpers + R"(
fresh('second', function (db) {
  var t = db.transaction('s', 'readwrite');
  for (var i = 0; i < 500; i++) t.objectStore('s').put(i, i);
  t.oncomplete = function () { log('complete'); };
  openDb('second', undefined, function () { log('upgradeneeded'); }, function (db2) {
    log('second open success, version ' + db2.version);
    var r = db2.transaction('s').objectStore('s').count();
    r.onsuccess = function () { log('second count ' + r.result); db2.close(); db.close(); done(); };
  });
  openDb('second', 1, null, function (db3) { log('third open success'); db3.close(); });
});)",
         {"second open success, version 1", "third open success", "complete", "second count 500"}},
        {"BlobsAndFilesComeBackFromGetsAndCursors",
         helpers + R"(
fresh('blobs', function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  s.put(new Blob(['hello ', new Uint8Array([0, 255])], { type: 'text/plain' }), 'blob');
  s.put(new File(['{"level":3}'], 'save.json', { type: 'application/json', lastModified: 1700000000123 }), 'file');
  var shared = new Blob([new Uint8Array([7, 8, 9])]);
  s.put({ name: 'slot', icon: shared, again: shared, files: [new File([], 'empty.bin', { lastModified: 5 })] }, 'nested');
  t.oncomplete = function () {
    var r = db.transaction('s').objectStore('s'), seen = [];
    function describe(v) {
      var kind = v instanceof File ? 'File' : v instanceof Blob ? 'Blob' : typeof v;
      var out = kind + '(' + v.type + ',' + v.size + (v instanceof File ? ',' + v.name + ',' + v.lastModified : '') + ')';
      return v.arrayBuffer().then(function (b) { return out + '[' + Array.prototype.join.call(new Uint8Array(b)) + ']'; });
    }
    r.get('blob').onsuccess = function (e) { describe(e.target.result).then(function (d) { log('get blob ' + d); }); };
    r.getAll().onsuccess = function (e) {
      var vals = e.target.result, nested = vals[2];
      Promise.all([describe(vals[0]), describe(vals[1]), describe(nested.icon), describe(nested.files[0])]).then(function (d) {
        log('getAll ' + d.join(' ') + ' shared ' + (nested.icon === nested.again));
      });
    };
    r.openCursor(null, 'prev').onsuccess = function (e) {
      var c = e.target.result;
      if (!c) return;
      (c.value instanceof Blob ? describe(c.value) : Promise.resolve('object')).then(function (d) {
        seen.push(c.key + ' ' + d);
        if (seen.length === 3) { log('cursor ' + seen.join(', ')); done(); }
      });
      c.continue();
    };
  };
});)",
         {"get blob Blob(text/plain,8)[104,101,108,108,111,32,0,255]",
          "getAll Blob(text/plain,8)[104,101,108,108,111,32,0,255] "
          "File(application/json,11,save.json,1700000000123)[123,34,108,101,118,101,108,34,58,51,125] "
          "Blob(,3)[7,8,9] File(,0,empty.bin,5)[] shared true",
          "cursor nested object, file "
          "File(application/json,11,save.json,1700000000123)[123,34,108,101,118,101,108,34,58,51,125], "
          "blob Blob(text/plain,8)[104,101,108,108,111,32,0,255]"}},
    };
}

// Declared ahead because cursorCases() puts this case first in its list, while its definition
// comes after that function.
PageCase keyKindsCase();

// Values a record holds twice (the clone keeps the second place as a
// reference to the first): a date, a buffer and an array in two properties,
// repeats in a multiEntry array, a compound key over a shared date, a path
// through a shared object and a view over a buffer another property holds.
// Written in the upgrade; read with a key cursor over each index by
// `kListIndexes` (Chromium lists the same entries).
const char* kValuesHeldTwice = R"(
function writeHeldTwice(then) {
  openDb('twice', 1, function (db) {
    var s = db.createObjectStore('s', { keyPath: 'id' });
    s.createIndex('updated', 'updated');
    s.createIndex('b', 'b');
    s.createIndex('tags', 'tags', { multiEntry: true });
    s.createIndex('slotUpdated', ['slot', 'updated']);
    s.createIndex('pair', 'pair');
    s.createIndex('nest', 'nest');
    s.createIndex('yWhen', 'y.when');
    s.createIndex('view', 'view');
    var now = new Date(1700000000000), buf = new Uint8Array([7, 8, 9]).buffer, arr = [1, 'a'], inner = [3];
    var o = { when: new Date(5) }, cyc = [1];
    cyc.push(cyc);
    s.put({ id: 1, slot: 1, created: now, updated: now });
    s.put({ id: 2, slot: 2, created: new Date(6), updated: new Date(6) });
    s.put({ id: 3, a: buf, b: buf });
    s.put({ id: 4, a: arr, b: arr });
    s.put({ id: 5, tags: [now, now, 'x', 'x', buf, buf, arr, arr] });
    s.put({ id: 6, pair: [now, now] });
    s.put({ id: 7, nest: [inner, inner] });
    s.put({ id: 8, x: o, y: o });
    s.put({ id: 9, raw: buf, view: new Uint8Array(buf, 1, 2) });
    s.put({ id: 10, tags: [arr, [arr, arr]], pair: [buf, buf, [now]] });
    s.put({ id: 11, nest: cyc, tags: cyc });
    s.put({ id: 12, created: now, slot: 3, updated: now, tags: [[now, now], now] });
    s.put({ id: 13, tags: [1, [2, 2]] });
  }, function (db) { db.close(); then(); });
}
function listIndexes() {
  openDb('twice', undefined, null, function (db) {
    var s = db.transaction('s').objectStore('s');
    var names = ['updated', 'b', 'tags', 'slotUpdated', 'pair', 'nest', 'yWhen', 'view'];
    (function next() {
      var name = names.shift();
      if (!name) return;
      var c = s.index(name).openKeyCursor(), out = [];
      c.onsuccess = function () {
        if (!c.result) { log(name + ' ' + out.join(' ')); next(); return; }
        out.push(c.result.primaryKey + ':' + show(c.result.key));
        c.result.continue();
      };
    })();
    s.transaction.oncomplete = function () { db.close(); done(); };
  });
}
)";
// One line for each index, in the order listIndexes() takes them, with entries written as primary
// key, colon, index key. Entries go by index key and then by primary key, so 1 precedes 12 under
// the same date. In "tags" the eight items of record 5 give four entries, since an item met twice
// counts once, while the inner [2,2] of record 13 is a key as it stands. Record 11, whose array
// contains itself, is in no line. "view" holds bytes 1 and 2 of [7,8,9], not the whole buffer.
const std::vector<std::string> kValuesHeldTwiceListed = {
    "updated 2:Date(6) 1:Date(1700000000000) 12:Date(1700000000000)",
    R"(b 3:ArrayBuffer[7,8,9] 4:[1,"a"])",
    R"(tags 13:1 5:Date(1700000000000) 12:Date(1700000000000) 5:"x" 5:ArrayBuffer[7,8,9] 5:[1,"a"] 10:[1,"a"] )"
    R"(13:[2,2] 12:[Date(1700000000000),Date(1700000000000)] 10:[[1,"a"],[1,"a"]])",
    "slotUpdated 1:[1,Date(1700000000000)] 2:[2,Date(6)] 12:[3,Date(1700000000000)]",
    "pair 6:[Date(1700000000000),Date(1700000000000)] "
    "10:[ArrayBuffer[7,8,9],ArrayBuffer[7,8,9],[Date(1700000000000)]]",
    "nest 7:[[3],[3]]",
    "yWhen 8:Date(5)",
    "view 9:ArrayBuffer[8,9]",
};

// These cases change records while a cursor is under way, or move it by more than one step. The
// changes are asked before continue(), so the next step has to take them into account: with record
// 3 deleted at key 1 the walk goes 1, 2, 4, 5; a put at key 2 of v 400 into record 4 is what the
// cursor reads there; a record 9 added at key 1 is visited last. A cursor that answered from a
// list made at its start would fail all three.
std::vector<PageCase> cursorCases() {
    // The walk over 300 records visits 0 to 150 (151 records, sum 11325), jumps to 200, then
    // advances by 3 to 203 and runs to 299 (97 records, sum 24347): 151 + 1 + 97 = 249 visits and
    // 11325 + 200 + 24347 = 35872. The index key is twice the primary key, so its jump goes to 400
    // and must give the same totals. In the index case, the entries are a:2 a:5 b:1 b:3 c:4;
    // advance(3) from a:2 lands on b:3, and both "unique" directions give the lowest primary key
    // of each index key.
    return {
        keyKindsCase(),
        // A read-only walk answered from entries read ahead: continue() past
        // what one read brings, a jump, advance, and on to the end, over the
        // store with values and over an index with keys alone.
        {"AReadOnlyWalkReadAheadJumpsAndEnds",
         R"(
openDb('ahead', 1, function (db) {
  var s = db.createObjectStore('s');
  s.createIndex('byTwice', 'twice');
  for (var i = 0; i < 300; i++) s.put({ v: i, twice: 2 * i }, i);
}, function (db) {
  var t = db.transaction('s'), s = t.objectStore('s');
  function walk(name, request, jumpTo, then) {
    var seen = 0, sum = 0, wrong = 0, jumped = false, advanced = false;
    request.onsuccess = function () {
      var c = request.result;
      if (!c) { log(name + ' ' + seen + ' ' + sum + ' ' + wrong); then(); return; }
      seen++;
      sum += c.primaryKey;
      if (c.value && c.value.v !== c.primaryKey) wrong++;
      if (c.primaryKey === 150 && !jumped) { jumped = true; c.continue(jumpTo); }
      else if (c.primaryKey === 200 && !advanced) { advanced = true; c.advance(3); }
      else c.continue();
    };
  }
  walk('values', s.openCursor(), 200, function () {
    walk('keys', s.index('byTwice').openKeyCursor(), 400, function () {});
  });
  t.oncomplete = function () { db.close(); done(); };
});)",
         {"values 249 35872 0", "keys 249 35872 0"}},
        {"ValuesHeldTwiceAreIndexedInEachPlace",
         std::string(kValuesHeldTwice) + "writeHeldTwice(listIndexes);", kValuesHeldTwiceListed},
        // --- cursors that read each record when they reach it ------------------------
        {"ACursorSkipsARecordDeletedAheadOfIt",
         R"(
seed(function () {
  openDb('game', 2, function (db, t) {
    var s = t.objectStore('items'), c = s.openCursor();
    c.onsuccess = function () {
      var cur = c.result;
      if (!cur) { log('cursor end'); return; }
      log('at ' + cur.key + ' v ' + cur.value.v);
      if (cur.key === 1) s.delete(3);
      cur.update({ id: cur.key, v: cur.value.v + 1 });
      cur.continue();
    };
  }, function (db) {
    db.close();
    readAll('game', 'items', function (rows) { log(JSON.stringify(rows)); done(); });
  });
});)",
         {"at 1 v 1", "at 2 v 2", "at 4 v 4", "at 5 v 5", "cursor end",
          R"([{"id":1,"v":2},{"id":2,"v":3},{"id":4,"v":5},{"id":5,"v":6}])"}},
        {"ACursorSeesAWriteAheadOfIt",
         R"(
seed(function () {
  openDb('game', 2, function (db, t) {
    var s = t.objectStore('items'), c = s.openCursor();
    c.onsuccess = function () {
      var cur = c.result;
      if (!cur) return;
      if (cur.key === 2) s.put({ id: 4, v: 400 });
      if (cur.key === 4) {
        log('at 4 v ' + cur.value.v);
        cur.update({ id: 4, v: cur.value.v + 1 });
      }
      cur.continue();
    };
  }, function (db) {
    db.close();
    readAll('game', 'items', function (rows) { log(JSON.stringify(rows[3])); done(); });
  });
});)",
         {"at 4 v 400", R"({"id":4,"v":401})"}},
        {"ACursorVisitsARecordAddedAheadOfIt",
         R"(
seed(function () {
  openDb('game', 1, null, function (db) {
    var t = db.transaction('items', 'readwrite'), s = t.objectStore('items'), seen = [];
    s.openCursor().onsuccess = function (e) {
      var cur = e.target.result;
      if (!cur) return;
      seen.push(cur.key);
      if (cur.key === 1) s.put({ id: 9, v: 9 });
      cur.continue();
    };
    t.oncomplete = function () { log('visited ' + seen.join(',')); db.close(); done(); };
  });
});)",
         {"visited 1,2,3,4,5,9"}},
        // --- index lookups --------------------------------------------------------
        {"IndexCursorsAndLookupsInEveryDirection",
         R"(
openDb('dirs', 1, function (db) {
  var s = db.createObjectStore('s', { keyPath: 'id' });
  s.createIndex('v', 'v');
  [[1, 'b'], [2, 'a'], [3, 'b'], [4, 'c'], [5, 'a']].forEach(function (p) { s.put({ id: p[0], v: p[1] }); });
}, function (db) {
  var t = db.transaction('s'), i = t.objectStore('s').index('v');
  var dirs = ['next', 'nextunique', 'prev', 'prevunique'], k = 0;
  (function walk() {
    if (k === dirs.length) {
      var jumps = [];
      i.openCursor().onsuccess = function (e) {
        var c = e.target.result;
        if (!c) { log('jumps ' + jumps.join(' ')); return; }
        jumps.push(c.key + ':' + c.primaryKey);
        if (jumps.length === 1) c.advance(3);
        else if (jumps.length === 2) c.continue('c');
        else c.continue();
      };
      i.get('b').onsuccess = function (e) { log('get b ' + JSON.stringify(e.target.result)); };
      i.getKey(IDBKeyRange.lowerBound('b', true)).onsuccess = function (e) { log('getKey >b ' + e.target.result); };
      i.count('a').onsuccess = function (e) { log('count a ' + e.target.result); };
      i.getAllKeys(IDBKeyRange.bound('a', 'b'), 3).onsuccess = function (e) { log('a..b ' + JSON.stringify(e.target.result)); };
      return;
    }
    var d = dirs[k++], seen = [];
    i.openCursor(null, d).onsuccess = function (e) {
      var c = e.target.result;
      if (!c) { log(d + ' ' + seen.join(' ')); walk(); return; }
      seen.push(c.key + ':' + c.primaryKey);
      c.continue();
    };
  })();
  t.oncomplete = function () { db.close(); done(); };
});)",
         {"next a:2 a:5 b:1 b:3 c:4", "nextunique a:2 b:1 c:4", "prev c:4 b:3 b:1 a:5 a:2",
          "prevunique c:4 b:1 a:2", R"(get b {"id":1,"v":"b"})", "getKey >b 4", "count a 2", "a..b [2,5,1]",
          "jumps a:2 b:3 c:4"}},
    };
}

// Keys of every kind in ranges, cursors, cmp and key paths of several
// properties.
PageCase keyKindsCase() {
    // The cmp, "invalid" and "key paths" lines stand first because the script logs them while it
    // runs, and the answers to requests come in later tasks. The kinds rank number, date, text,
    // binary, array. So below Date(0), itself left out, lie 5 and Date(-1): 2. The range to 'x' is
    // open at its upper end and stops at "a". The backward walk jumps from the buffer to Date(0)
    // and so passes over "x" and "a". An Int16Array of 1 compares equal to the bytes 1, 0, as on a
    // little-endian machine.
    return {"KeysOfEveryKindInRangesCursorsAndCmp",
            R"(
function keys(list) { return list.map(function (k) { return show(k); }).join(' '); }
openDb('kinds', 1, function (db) {
  var s = db.createObjectStore('s');
  [[1, 'a'], new Date(0), 'x', new Uint8Array([2]).buffer, 5, [1], new Date(-1), [[]], 'a'].forEach(function (k, n) { s.put(n, k); });
  db.createObjectStore('pairs', { keyPath: ['dir', 'name'] }).createIndex('when', ['when', 'name']);
}, function (db) {
  var t = db.transaction(['s', 'pairs'], 'readwrite'), s = t.objectStore('s'), walked = [];
  s.getAllKeys().onsuccess = function (e) { log('all ' + keys(e.target.result)); };
  s.getAllKeys(IDBKeyRange.bound(new Date(-5), 'x', false, true)).onsuccess = function (e) { log('dates to x ' + keys(e.target.result)); };
  s.getAllKeys(IDBKeyRange.lowerBound([1])).onsuccess = function (e) { log('arrays ' + keys(e.target.result)); };
  s.count(IDBKeyRange.upperBound(new Date(0), true)).onsuccess = function (e) { log('below Date(0) ' + e.target.result); };
  s.openCursor(null, 'prev').onsuccess = function (e) {
    var c = e.target.result;
    if (!c) { log('prev ' + walked.join(' ')); return; }
    walked.push(show(c.key));
    if (c.key instanceof ArrayBuffer) c.continue(new Date(0)); else c.continue();
  };
  log('cmp ' + [indexedDB.cmp(new Date(1), 1), indexedDB.cmp('a', new Date(1)), indexedDB.cmp(new Uint8Array([1]), 'z'),
                indexedDB.cmp([1], new Uint8Array([9])), indexedDB.cmp([1, [2]], [1, [2]]),
                indexedDB.cmp(new Int16Array([1]), new Uint8Array([1, 0])), indexedDB.cmp([], [[]])]);
  [function () { indexedDB.cmp([1, {}], 1); }, function () { IDBKeyRange.only(new Date(NaN)); },
   function () { var a = []; a.push(a); indexedDB.cmp(a, 1); }, function () { indexedDB.cmp([1, , 2], 1); }].forEach(function (f) {
    try { f(); log('no error'); } catch (e) { log('invalid ' + e.name); }
  });
  var p = t.objectStore('pairs');
  p.put({ dir: '/s', name: 'b', when: new Date(2) });
  p.put({ dir: '/s', name: 'a', when: new Date(2) });
  log('key paths ' + JSON.stringify(p.keyPath) + ' ' + JSON.stringify(p.index('when').keyPath));
  p.get(['/s', 'a']).onsuccess = function (e) { log('get ' + show(e.target.result)); };
  p.index('when').getAllKeys(IDBKeyRange.only([new Date(2), 'b'])).onsuccess = function (e) { log('when ' + keys(e.target.result)); };
  t.oncomplete = function () { db.close(); done(); };
});)",
            {"cmp 1,1,1,1,0,0,-1", "invalid DataError", "invalid DataError", "invalid DataError",
             "invalid DataError", R"(key paths ["dir","name"] ["when","name"])",
             R"(all 5 Date(-1) Date(0) "a" "x" ArrayBuffer[2] [1] [1,"a"] [[]])",
             R"(dates to x Date(-1) Date(0) "a")", R"(arrays [1] [1,"a"] [[]])", "below Date(0) 2",
             R"(get {"dir":"/s","name":"a","when":Date(2)})", R"(when ["/s","b"])",
             R"(prev [[]] [1,"a"] [1] ArrayBuffer[2] Date(0) Date(-1) 5)"}};
}

// Names the page chooses must not meet those the storage uses. The engine's tables are numbered
// (s1 to s4 for the stores, i1 to i4 for their indexes) and the page's names are data in the
// catalog, so a page's store called "s1", "nimbo_stores" or "sqlite_data", a prefix SQLite keeps
// for itself, is no different from others. The file check lists the tables to prove it. Names that
// differ in case alone are two names for stores, indexes and databases, and a lookup in the wrong
// case gives NotFoundError.
std::vector<PageCase> nameCases() {
    // The key generator, traced: 'name' is text and leaves it alone; 2.5 moves it so that the next
    // key is 3; an explicit 10 makes the next 11; the later 4 is lower and changes nothing, which
    // gives ["name",2.5,3,10,11,4]. With an inline key, 7.5 is followed by 8. In the multiEntry
    // case, record 1 gives x and y once each, records 2 and 3 give y, record 4 gives z: five
    // entries. With the path "c.d", a record whose c is 5 is stored but has no index entry.
    return {
        // --- names kept and compared exactly -----------------------------------------
        {"NamesDifferingOnlyInCaseAreTwo",
         R"(
openDb('names', 1, function (db) {
  db.createObjectStore('Items').put('kept', 1);
  db.createObjectStore('items');
  try { db.deleteObjectStore('ITEMS'); log('deleted ITEMS'); } catch (e) { log('deleteObjectStore ITEMS ' + e.name); }
  var s = db.createObjectStore('s');
  s.createIndex('byX', 'x');
  s.createIndex('BYX', 'x');
  try { s.deleteIndex('byx'); log('deleted byx'); } catch (e) { log('deleteIndex byx ' + e.name); }
  log('indexes ' + Array.prototype.slice.call(s.indexNames));
}, function (db) {
  log('stores ' + Array.prototype.slice.call(db.objectStoreNames));
  db.transaction('Items').objectStore('Items').get(1).onsuccess = function (e) {
    log('Items 1 ' + e.target.result);
    db.close();
    done();
  };
});)",
         {"deleteObjectStore ITEMS NotFoundError", "deleteIndex byx NotFoundError", "indexes BYX,byX",
          "stores Items,items,s", "Items 1 kept"}},
        {"NamesSqliteOrTheEngineMightKeepAreThePages",
         R"(
var names = ['sqlite_data', 'idx:1:s:i', 'nimbo_stores', 's1'];
openDb('reserved', 1, function (db) {
  names.forEach(function (n) { db.createObjectStore(n).createIndex('idx:1:' + n + ':i', 'x'); });
}, function (db) {
  var t = db.transaction(names, 'readwrite');
  names.forEach(function (n) { t.objectStore(n).put({ x: n }, 1); });
  t.oncomplete = function () {
    var r = db.transaction(names);
    names.forEach(function (n) {
      r.objectStore(n).index('idx:1:' + n + ':i').get(n).onsuccess = function (e) {
        log(n + ' ' + JSON.stringify(e.target.result));
      };
    });
    r.oncomplete = function () { log('stores ' + Array.prototype.slice.call(db.objectStoreNames)); db.close(); done(); };
  };
});)",
         {R"(sqlite_data {"x":"sqlite_data"})", R"(idx:1:s:i {"x":"idx:1:s:i"})",
          R"(nimbo_stores {"x":"nimbo_stores"})", R"(s1 {"x":"s1"})",
          "stores idx:1:s:i,nimbo_stores,s1,sqlite_data"},
         "reserved",
         "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
         "name)",
         "i1,i2,i3,i4,nimbo_indexes,nimbo_layout,nimbo_stores,s1,s2,s3,s4"},
        {"DatabaseNamesDifferingOnlyInCaseAreTwo",
         R"(
openDb('Game', 1, function (db) { db.createObjectStore('upper'); }, function (db) {
  db.close();
  openDb('game', 1, function (db) { db.createObjectStore('lower'); }, function (db) {
    db.close();
    readAll('Game', 'upper', function (rows, version, names) {
      log('Game ' + names);
      readAll('game', 'lower', function (rows, version, names) { log('game ' + names); done(); });
    });
  });
});)",
         {"Game upper", "game lower"}},
        // --- key paths -------------------------------------------------------------
        {"DottedKeyPathsReachIntoNestedObjects",
         R"(
openDb('paths', 1, function (db) {
  db.createObjectStore('nested', { keyPath: 'a.b' }).createIndex('byCD', 'c.d');
}, function (db) {
  var t = db.transaction('nested', 'readwrite'), s = t.objectStore('nested');
  s.put({ a: { b: 2 }, c: { d: 'two' } });
  s.put({ a: { b: 1 }, c: { d: 'one' } });
  s.put({ a: { b: 3 }, c: 5 });
  try { s.put({ a: 1 }); } catch (e) { log('no key ' + e.name); }
  s.index('byCD').getAll().onsuccess = function (e) { log('byCD ' + JSON.stringify(e.target.result)); };
  s.index('byCD').get('two').onsuccess = function (e) { log('two ' + JSON.stringify(e.target.result)); };
  s.getAllKeys().onsuccess = function (e) { log('keys ' + JSON.stringify(e.target.result)); };
  t.oncomplete = function () { db.close(); done(); };
});)",
         {"no key DataError", R"(byCD [{"a":{"b":1},"c":{"d":"one"}},{"a":{"b":2},"c":{"d":"two"}}])",
          R"(two {"a":{"b":2},"c":{"d":"two"}})", "keys [1,2,3]"}},
        {"KeyPathsAreCheckedAndNeverReachTheEnginesColumns",
         R"(
openDb('cols', 1, function (db) {
  var s = db.createObjectStore('s', { keyPath: 'id' });
  ['nimbo:record', 'nimbo:key', 'k"l', 'm]n', 'a..b'].forEach(function (p) {
    try { s.createIndex('i' + p, p); log('made ' + p); } catch (e) { log(p + ' ' + e.name); }
  });
  try { db.createObjectStore('t', { keyPath: 'k"l' }); } catch (e) { log('store k"l ' + e.name); }
  s.createIndex('record', 'record');
  s.createIndex('key', 'key');
  s.put({ id: 1, record: 'r', key: 'k', v: 1 });
}, function (db) {
  var s = db.transaction('s').objectStore('s');
  s.getAll().onsuccess = function (e) { log('all ' + JSON.stringify(e.target.result)); };
  s.get(1).onsuccess = function (e) { log('get ' + JSON.stringify(e.target.result)); };
  s.index('record').get('r').onsuccess = function (e) { log('by record ' + JSON.stringify(e.target.result)); };
  s.index('key').getAllKeys('k').onsuccess = function (e) { log('by key ' + JSON.stringify(e.target.result)); db.close(); done(); };
});)",
         {"nimbo:record SyntaxError", "nimbo:key SyntaxError", R"(k"l SyntaxError)", "m]n SyntaxError",
          "a..b SyntaxError", R"(store k"l SyntaxError)", R"(all [{"id":1,"record":"r","key":"k","v":1}])",
          R"(get {"id":1,"record":"r","key":"k","v":1})",
          R"(by record {"id":1,"record":"r","key":"k","v":1})", "by key [1]"}},
        {"MultiEntryIndexesTakeEachItem",
         R"(
openDb('multi', 1, function (db) {
  db.createObjectStore('s', { keyPath: 'id' }).createIndex('tags', 'tags', { multiEntry: true });
}, function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s'), i = s.index('tags'), keys = [];
  s.put({ id: 1, tags: ['x', 'y', 'x'] });
  s.put({ id: 2, tags: ['y'] });
  s.put({ id: 3, tags: 'y' });
  s.put({ id: 4, tags: ['z'] });
  log('multiEntry ' + i.multiEntry);
  i.getAll('y').onsuccess = function (e) { log('y ' + JSON.stringify(e.target.result.map(function (r) { return r.id; }))); };
  i.count().onsuccess = function (e) { log('entries ' + e.target.result); };
  i.openKeyCursor(null, 'nextunique').onsuccess = function (e) {
    var c = e.target.result;
    if (c) { keys.push(c.key); c.continue(); } else log('keys ' + keys.join(','));
  };
  t.oncomplete = function () { db.close(); done(); };
});)",
         {"multiEntry true", "y [1,2,3]", "entries 5", "keys x,y,z"}},
        {"AutoIncrementTakesTextAndFractionKeys",
         R"(
openDb('auto', 1, function (db) {
  db.createObjectStore('s', { autoIncrement: true });
  db.createObjectStore('inline', { keyPath: 'id', autoIncrement: true });
}, function (db) {
  var t = db.transaction(['s', 'inline'], 'readwrite'), s = t.objectStore('s'), keys = [];
  [['a', 'name'], ['b', 2.5], ['c'], ['d', 10], ['e'], ['f', 4]].forEach(function (p, n) {
    s.add(p[0], p[1]).onsuccess = function (e) { keys[n] = e.target.result; };
  });
  var inline = t.objectStore('inline');
  inline.add({ id: 'text' });
  inline.add({ id: 7.5 });
  inline.add({ v: 'generated' });
  inline.getAll().onsuccess = function (e) { log('inline ' + JSON.stringify(e.target.result)); };
  t.oncomplete = function () { log('keys ' + JSON.stringify(keys)); db.close(); done(); };
});)",
         {R"(inline [{"id":7.5},{"v":"generated","id":8},{"id":"text"}])", R"(keys ["name",2.5,3,10,11,4])"}},
    };
}

// Sizes and lengths of chain at which a slow or wasteful way would show. The sums serve as checks
// on the visits: the values 0 to 4999 add up to 4999 * 5000 / 2 = 12497500, so a record skipped or
// visited twice is noticed even where the count happens to agree. Each of the 200 chained
// transactions starts in the complete event of the one before, so a single lost event leaves the
// page without its last line.
std::vector<PageCase> boundCases() {
    // The array with one element at 3000000 has length 3000001 but two own keys, that index and
    // "tag"; the file check answers 1 when the whole database takes fewer than 16 pages. For
    // versions, 2^53, 0, NaN and -1 throw when the open is called, while 2.7 is cut to 2. Opening
    // one below the stored version fails with VersionError. The large version is checked in the
    // table nimbo_version, since SQLite's user_version field is 32 bits wide.
    return {
        // --- bounded ---------------------------------------------------------------
        // Each step of a cursor and each transaction's end is a task, not a
        // frame (before, 5,000 steps took 5,000 frames, 83 s): here they all
        // complete; the frames they take are measured by the storage
        // benchmark (bench_storage_pages).
        {"ACursorOverFiveThousandRecordsVisitsThemAll",
         R"(
openDb('many', 1, function (db) {
  var s = db.createObjectStore('s');
  for (var i = 0; i < 5000; i++) s.put(i, i);
}, function (db) {
  var seen = 0, sum = 0, c = db.transaction('s').objectStore('s').openCursor();
  c.onsuccess = function () {
    if (c.result) { seen++; sum += c.result.value; c.result.continue(); return; }
    log('visited ' + seen + ', sum ' + sum);
    db.close(); done();
  };
});)",
         {"visited 5000, sum 12497500"}},
        {"TwoHundredTransactionsInARowAllComplete",
         R"(
openDb('chain', 1, function (db) { db.createObjectStore('s').put('v', 1); }, function (db) {
  var n = 0, read = 0;
  (function next() {
    if (n === 200) {
      log('completed ' + n + ', read ' + read);
      db.close(); done();
      return;
    }
    var t = db.transaction('s');
    t.objectStore('s').get(1).onsuccess = function (e) { if (e.target.result === 'v') read++; };
    t.oncomplete = function () { n++; next(); };
  })();
});)",
         {"completed 200, read 200"}},
        // An array of holes is stored as its elements: before, one element at
        // index 3,000,000 wrote three million holes (12 s, 908 MB).
        {"AnArrayOfHolesIsKeptAsItsElements",
         R"(
openDb('holes', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  var a = []; a[3000000] = 'x'; a.tag = 't';
  var t = db.transaction('s', 'readwrite');
  t.objectStore('s').put({ a: a, again: a, small: [1, , 3] }, 1);
  t.oncomplete = function () {
    var g = db.transaction('s').objectStore('s').get(1);
    g.onsuccess = function () {
      var v = g.result;
      log('length ' + v.a.length + ', keys ' + Object.keys(v.a) + ', ' + (0 in v.a) + ', ' + (v.again === v.a) +
          ', small ' + show(v.small));
      db.close(); done();
    };
  };
});)",
         {"length 3000001, keys 3000000,tag, false, true, small [1,<hole>,3]"},
         "holes",
         "SELECT page_count < 16 FROM pragma_page_count()",
         "1"},
        // Any whole version up to 2^53 - 1, as an [EnforceRange] unsigned long
        // long: before, versions above 2^31 - 1 threw TypeError.
        {"VersionsUpToTwoToTheFiftyThird",
         R"(
[Math.pow(2, 53), 0, NaN, -1].forEach(function (v) {
  try { indexedDB.open('dated', v); log(v + ' opened'); } catch (e) { log(v + ': ' + e.name); }
});
openDb('dated', 1765782000123, function (db, t, e) { log('upgradeneeded ' + e.oldVersion + ' -> ' + e.newVersion); },
       function (db) {
  log('version ' + db.version);
  db.close();
  openDb('dated', undefined, null, function (db) {
    log('reopened at ' + db.version);
    db.close();
    openDb('dated', 1765782000122, null, function () { done(); }, function () {
      openDb('cut', 2.7, null, function (db) { log('2.7 opens version ' + db.version); db.close(); done(); });
    });
  });
});)",
         {"9007199254740992: TypeError", "0: TypeError", "NaN: TypeError", "-1: TypeError",
          "upgradeneeded 0 -> 1765782000123", "version 1765782000123", "reopened at 1765782000123",
          "open error VersionError", "2.7 opens version 2"},
         "dated",
         "SELECT version FROM nimbo_version",
         "1765782000123"},
        // An upgrade is not blocked by a connection the page dropped without
        // closing it (before, it waited for the page's whole run): that one is
        // collected; one with a versionchange handler is kept and told.
        {"AConnectionThePageDroppedDoesNotBlockAnUpgrade",
         R"(
function openTold(then) {
  openDb('told', 1, null, function (db) {
    db.onversionchange = function (e) { log('told hears ' + e.oldVersion + ' -> ' + e.newVersion); this.close(); };
    setTimeout(then, 0);
  });
}
function upgradeBoth() {
  openDb('dropped', 2, function () { log('dropped upgraded'); }, function (db) {
    log('dropped at version ' + db.version);
    db.close();
    openDb('told', 2, function () { log('told upgraded'); }, function (db) {
      log('told at version ' + db.version);
      db.close(); done();
    });
  });
}
openDb('dropped', 1, null, function () { setTimeout(function () { openTold(upgradeBoth); }, 0); });)",
         {"dropped upgraded", "dropped at version 2", "told hears 1 -> 2", "told upgraded",
          "told at version 2"}},
    };
}

// Events on their way (request, transaction, database), the stores a
// transaction covers and index names, as a browser gives them.
std::vector<PageCase> eventCases() {
    // The store "s" starts with one record under key 1. That makes add(..., 1) a sure way to a
    // ConstraintError, and every count in these cases includes that record: "count 1" means
    // nothing of the case was kept. phase() turns the number in eventPhase, 0 to 3, into its word.
    const char* seeded = R"(
function withStore(then) {
  openDb('events', 1, function (db) { db.createObjectStore('s').put('first', 1); }, then);
}
function phase(e) { return ['none', 'capture', 'target', 'bubble'][e.eventPhase]; }
)";
    // In the case of the five ways to cancel, each way puts two records around a failing add, with
    // keys counted up from 10 so that they never collide. Four ways complete and keep 4 * 2 = 8,
    // the one returning true aborts and keeps none, and the first record makes 9. In the case of
    // listeners that throw, only the last way completes, so the count is 1 + 1 = 2. The order of
    // the lines matters as much: it tells an event that came late from one that came at once.
    return {
        // Capture listeners on the way down hear every request's events,
        // bubbling ones the errors on the way up (before: the transaction
        // heard only a request's error, the database nothing).
        {"EventsGoFromTheDatabaseToTheRequestAndErrorsBackUp",
         std::string(seeded) + R"(
withStore(function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  var rq1 = s.put('a', 2), rq2 = s.add('dup', 1);
  function watch(name, o) {
    ['success', 'error'].forEach(function (type) {
      o.addEventListener(type, function (e) { log('capture ' + name + '.' + type + ' ' + phase(e)); }, true);
      o.addEventListener(type, function (e) { log('bubble ' + name + '.' + type + ' ' + phase(e)); }, false);
    });
  }
  watch('db', db); watch('txn', t); watch('rq1', rq1); watch('rq2', rq2);
  db.addEventListener('error', function (e) { e.preventDefault(); });
  t.oncomplete = function () { log('complete'); db.close(); done(); };
});)",
         {"capture db.success capture", "capture txn.success capture", "capture rq1.success target",
          "bubble rq1.success target", "capture db.error capture", "capture txn.error capture",
          "capture rq2.error target", "bubble rq2.error target", "bubble txn.error bubble",
          "bubble db.error bubble", "complete"}},
        // The one handler a game puts on its database hears the failure, the
        // requests the abort fails and the abort; nothing is kept.
        {"TheDatabasesHandlersHearEveryErrorAndTheAbort",
         std::string(seeded) + R"(
withStore(function (db) {
  function from(e) { return e.target instanceof IDBTransaction ? 'transaction' : 'request'; }
  db.onerror = function (e) { log('db.onerror ' + e.target.error.name + ' from ' + from(e)); };
  db.onabort = function (e) { log('db.onabort ' + e.target.error.name + ' from ' + from(e) + ', bubbles ' + e.bubbles); };
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  s.add('dup', 1);
  s.put('never kept', 2);
  t.onabort = function () { log('txn.onabort'); };
  t.oncomplete = function () { log('complete'); };
  setTimeout(function () {
    db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); db.close(); done(); };
  }, 0);
});)",
         {"db.onerror ConstraintError from request", "db.onerror AbortError from request", "txn.onabort",
          "db.onabort ConstraintError from transaction, bubbles true", "count 1"}},
        // preventDefault() anywhere on the way keeps the transaction;
        // stopPropagation() ends the way where it is called.
        {"PreventDefaultOnTheDatabaseKeepsTheTransactionAndStopPropagationEndsTheWay",
         std::string(seeded) + R"(
withStore(function (db) {
  db.addEventListener('error', function (e) { log('db prevents ' + e.target.error.name); e.preventDefault(); });
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  t.addEventListener('error', function () { log('txn hears it'); });
  var r1 = s.add('dup', 1);
  r1.onerror = function () { log('request hears ' + r1.error.name); };
  var r2 = s.add('dup again', 1);
  r2.addEventListener('error', function (e) { log('request stops it'); e.stopPropagation(); e.preventDefault(); });
  r2.addEventListener('error', function () { log('its other listener hears it'); });
  s.put('kept', 2);
  t.oncomplete = function () {
    log('complete');
    db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); db.close(); done(); };
  };
});)",
         {"request hears ConstraintError", "txn hears it", "db prevents ConstraintError", "request stops it",
          "its other listener hears it", "complete", "count 2"}},
        // A transaction's stores: sorted, each once, and in an upgrade every
        // store of the database (before: as given, with repeats; empty).
        {"ATransactionsStoresAreSortedUniqueAndAllInAnUpgrade",
         R"(
function names(t) { return JSON.stringify(Array.prototype.slice.call(t.objectStoreNames)); }
openDb('stores', 1, function (db, t) {
  db.createObjectStore('s2');
  log('upgrade ' + names(t));
  db.createObjectStore('s4'); db.createObjectStore('s3'); db.createObjectStore('s1');
  log('upgrade ' + names(t) + ' contains s3 ' + t.objectStoreNames.contains('s3'));
  db.deleteObjectStore('s4');
  log('upgrade ' + names(t));
}, function (db) {
  log('s3,s2,s1 ' + names(db.transaction(['s3', 's2', 's1'])));
  log('s2,s1,s2 ' + names(db.transaction(['s2', 's1', 's2'])));
  log('s1 ' + names(db.transaction('s1', 'readwrite')));
  db.close(); done();
});)",
         {R"(upgrade ["s2"])", R"(upgrade ["s1","s2","s3","s4"] contains s3 true)",
          R"(upgrade ["s1","s2","s3"])", R"(s3,s2,s1 ["s1","s2","s3"])", R"(s2,s1,s2 ["s1","s2"])",
          R"(s1 ["s1"])"}},
        // An index named "" is an index like any other (before: its lookups
        // read the store).
        {"AnIndexNamedEmptyIsAnIndex",
         R"(
openDb('blank', 1, function (db) {
  var s = db.createObjectStore('s', { keyPath: 'id' });
  s.createIndex('', 'x');
  s.put({ id: 1, x: 'a', idx: 'found' });
  s.put({ id: 2, y: 'no x' });
}, function (db) {
  var s = db.transaction('s').objectStore('s'), i = s.index('');
  log('indexNames ' + JSON.stringify(Array.prototype.slice.call(s.indexNames)) + ', name ' + JSON.stringify(i.name));
  i.get('a').onsuccess = function (e) { log('get ' + e.target.result.idx); };
  i.count().onsuccess = function (e) { log('count ' + e.target.result); };
  i.getAllKeys().onsuccess = function (e) { log('keys ' + JSON.stringify(e.target.result)); };
  i.openCursor().onsuccess = function (e) { var c = e.target.result; log('cursor ' + c.key + ' ' + c.primaryKey); };
  s.transaction.oncomplete = function () { db.close(); done(); };
});)",
         {R"(indexNames [""], name "")", "get found", "count 1", "keys [1]", "cursor a 1"}},
        // A handler property that returns false cancels its event, as
        // returnValue = false does: the failed request's transaction goes
        // on and keeps the writes before and after it; cancelBubble stops
        // the way. So on every page object (before: the transaction
        // aborted, and both puts were lost).
        {"ReturnFalseReturnValueAndCancelBubble",
         std::string(seeded) + R"(
withStore(function (db) {
  var ways = [
    ['request', function (t, r) { r.onerror = function () { return false; }; }],
    ['transaction', function (t, r) { t.onerror = function () { return false; }; }],
    ['returnValue', function (t, r) {
      r.addEventListener('error', function (e) { e.returnValue = false; log('returnValue ' + e.returnValue + ' ' + e.defaultPrevented); });
    }],
    ['cancelBubble', function (t, r) {
      r.onerror = function (e) { e.cancelBubble = true; log('cancelBubble ' + e.cancelBubble); return false; };
      t.onerror = function () { log('the transaction hears it'); };
    }],
    ['true', function (t, r) { r.onerror = function () { return true; }; }]
  ], n = 10;
  (function next(i) {
    if (i === ways.length) {
      var x = new XMLHttpRequest(), ev = new Event('custom', { cancelable: true });
      x.oncustom = function () { return false; };
      log('xhr ' + x.dispatchEvent(ev) + ' ' + ev.defaultPrevented);
      db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); db.close(); done(); };
      return;
    }
    var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
    s.put('before', n++);
    var r = s.add('dup', 1);
    s.put('after', n++);
    ways[i][1](t, r);
    t.oncomplete = function () { log(ways[i][0] + ' complete'); next(i + 1); };
    t.onabort = function () { log(ways[i][0] + ' abort ' + t.error.name); next(i + 1); };
  })(0);
});)",
         {"request complete", "transaction complete", "returnValue false true", "returnValue complete",
          "cancelBubble true", "cancelBubble complete", "true abort ConstraintError", "xhr false true",
          "count 9"}},
        // abort() fires nothing before it returns: the line after it comes
        // first, then the requests' errors, then the abort, and a listener
        // added after it hears it; the transaction has no error (before:
        // every event had passed before abort() returned).
        {"AbortFiresItsEventsAfterItReturns",
         std::string(seeded) + R"(
withStore(function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  var r = s.put('never kept', 5);
  r.onerror = function () { log('request error ' + r.error.name); };
  t.abort();
  log('after abort, error ' + t.error);
  try { s.put('late', 6); } catch (e) { log('put after abort ' + e.name); }
  t.addEventListener('abort', function () {
    log('abort heard, error ' + t.error);
    db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); db.close(); done(); };
  });
});)",
         {"after abort, error null", "put after abort TransactionInactiveError", "request error AbortError",
          "abort heard, error null", "count 1"}},
        // An abort fails the requests in the order they were asked: a
        // cursor's request asked again by continue() comes after a get asked
        // before it (before: the cursor's first, where it was first asked).
        {"AnAbortFailsRequestsInTheOrderTheyWereAsked",
         std::string(seeded) + R"(
withStore(function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s'), c = s.openCursor(), once = false;
  c.onsuccess = function () {
    if (once) return;
    once = true;
    s.get(1).onerror = function (e) { e.preventDefault(); log('get ' + e.target.error.name); };
    c.result['continue']();
    c.onerror = function (e) { e.preventDefault(); log('cursor ' + c.error.name); };
    t.abort();
  };
  t.onabort = function () { db.close(); done(); };
});)",
         {"get AbortError", "cursor AbortError"}},
        // A listener that throws aborts its transaction with AbortError,
        // even one that prevented the error's default first; a listener
        // object whose handleEvent cannot be had, or cannot be called, counts
        // as one that threw; a listener added while the request hears an
        // event hears only later ones (before: the request's own error, the
        // transaction left hanging or committed, the added listener called
        // at once).
        {"ListenersThatThrowAndListenersAddedMidEvent",
         std::string(seeded) + R"(
withStore(function (db) {
  var ways = [
    ['throws after preventDefault', 'add', function (r) {
      r.addEventListener('error', function (e) { e.preventDefault(); throw new Error('thrown on purpose'); });
    }],
    ['handleEvent getter throws', 'put', function (r) {
      r.addEventListener('success', { get handleEvent() { throw new Error('thrown on purpose'); } });
    }],
    ['handleEvent not callable', 'put', function (r) {
      r.addEventListener('success', { handleEvent: 42 });
    }],
    ['added by the handler', 'put', function (r) {
      r.onsuccess = function () {
        r.addEventListener('success', function () { log('the added listener heard it'); });
        log('handler heard it');
      };
    }]
  ];
  (function next(i) {
    if (i === ways.length) {
      db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); db.close(); done(); };
      return;
    }
    var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
    ways[i][2](ways[i][1] === 'add' ? s.add('dup', 1) : s.put('kept?', 10 + i));
    t.oncomplete = function () { log(ways[i][0] + ': complete'); next(i + 1); };
    t.onabort = function () { log(ways[i][0] + ': abort ' + t.error.name); next(i + 1); };
  })(0);
});)",
         {"throws after preventDefault: abort AbortError", "handleEvent getter throws: abort AbortError",
          "handleEvent not callable: abort AbortError", "handler heard it", "added by the handler: complete",
          "count 2"}},
        // Each object names its interface; a deletion's success tells the
        // version the database had; an upgrade's stores stay named after its
        // connection closed (before: "[object Object]", no versions, []).
        {"ObjectsNameTheirInterfacesAndVersions",
         R"(
var upgrade;
openDb('tags', 3, function (db, t) {
  upgrade = t;
  db.createObjectStore('b').createIndex('i', 'x');
  db.createObjectStore('a').put('v', 1);
}, function (db) {
  var t = db.transaction(['a', 'b']), s = t.objectStore('a'), r = s.openCursor();
  log([indexedDB, db, t, s, t.objectStore('b').index('i'), r, IDBKeyRange.only(1), new IDBVersionChangeEvent('x')].map(String).join(' '));
  r.onsuccess = function () { log(String(r.result) + ' ' + String(r.result.source)); };
  t.oncomplete = function () {
    db.close();
    log('upgrade stores ' + JSON.stringify(Array.prototype.slice.call(upgrade.objectStoreNames)) + ', db stores ' + JSON.stringify(Array.prototype.slice.call(db.objectStoreNames)));
    var d = indexedDB.deleteDatabase('tags');
    d.onsuccess = function (e) { log('deleted ' + e.oldVersion + ' -> ' + e.newVersion + ' ' + (e instanceof IDBVersionChangeEvent)); done(); };
  };
});)",
         {"[object IDBFactory] [object IDBDatabase] [object IDBTransaction] [object IDBObjectStore] "
          "[object IDBIndex] [object IDBRequest] [object IDBKeyRange] [object IDBVersionChangeEvent]",
          "[object IDBCursorWithValue] [object IDBObjectStore]",
          R"(upgrade stores ["a","b"], db stores ["a","b"])", "deleted 3 -> null true"}},
        // A request names the index or the cursor it came from as its
        // source, a cursor its request; arguments outside what the
        // interfaces take throw as in a browser; a DOMException a page makes
        // has its name and legacy code (before: the store as every source,
        // no cursor request, any mode taken as read-only, an equal open bound
        // and an infinite advance taken, a DOMException's name and message
        // swapped and its code 0).
        {"SourcesAndArgumentsAsTheInterfacesTakeThem",
         R"(
function throws(f) { try { f(); return 'none'; } catch (e) { return e.name; } }
openDb('sources', 1, function (db) {
  db.createObjectStore('s').createIndex('i', 'x');
}, function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s'), i = s.index('i');
  s.put({ x: 1 }, 1);
  log([i.get(1), i.getKey(1), i.getAll(), i.getAllKeys(), i.count(), s.count()].map(function (r) {
    return r.source === i ? 'index' : r.source === s ? 'store' : 'other';
  }).join());
  log('mode ' + throws(function () { db.transaction('s', 'whatever'); }) + ' ' +
      throws(function () { db.transaction('s', 'versionchange'); }) + ' ' + db.transaction('s').mode);
  log('bound ' + throws(function () { IDBKeyRange.bound(); }) + ' ' + throws(function () { IDBKeyRange.bound(1, 1, true); }) +
      ' ' + throws(function () { IDBKeyRange.bound(1, 1); }));
  var e = new DOMException('why', 'InvalidAccessError');
  log('DOMException ' + e.name + ' ' + e.message + ' ' + e.code + ' ' + new DOMException('m', 'AbortError').code);
  var c = s.openCursor();
  c.onsuccess = function () {
    var cursor = c.result;
    if (!cursor) return;
    log('cursor request ' + (cursor.request === c) + ', advance ' + throws(function () { cursor.advance(Infinity); }) +
        ' ' + throws(function () { cursor.advance(0); }));
    var u = cursor.update({ x: 2 }), d = cursor['delete']();
    log('update ' + (u.source === cursor) + ', delete ' + (d.source === cursor));
  };
  t.oncomplete = function () { db.close(); done(); };
});)",
         {"index,index,index,index,index,store", "mode TypeError TypeError readonly",
          "bound TypeError DataError none", "DOMException InvalidAccessError why 15 20",
          "cursor request true, advance TypeError TypeError", "update true, delete true"}},
        // The interfaces a page may test for: version change events, and
        // cursors whose attributes are read-only, the value only on a
        // cursor over values.
        {"VersionChangeEventsAndCursorsAreTheBrowsersInterfaces",
         R"(
openDb('kinds', 1, function (db, t, e) {
  log('upgradeneeded ' + (e instanceof IDBVersionChangeEvent) + ' ' + (e instanceof Event) + ' ' + e.oldVersion + ' -> ' + e.newVersion);
  db.createObjectStore('s').put('v', 1);
}, function (db) {
  var s = db.transaction('s').objectStore('s');
  s.openCursor().onsuccess = function (e) {
    var c = e.target.result;
    c.key = 9; c.primaryKey = 9; c.value = 'w'; c.direction = 'prev';
    log('cursor ' + (c instanceof IDBCursorWithValue) + ' ' + c.key + ' ' + c.primaryKey + ' ' + c.value + ' ' + c.direction + ' ' + (c.source === s));
  };
  s.openKeyCursor().onsuccess = function (e) {
    var c = e.target.result;
    log('key cursor ' + (c instanceof IDBCursor) + ' ' + (c instanceof IDBCursorWithValue) + ' ' + ('value' in c) + ' ' + c.key);
  };
  s.transaction.oncomplete = function () {
    log('event ' + JSON.stringify([new IDBVersionChangeEvent('versionchange').oldVersion, new IDBVersionChangeEvent('x', { oldVersion: 2, newVersion: 3 }).newVersion]));
    db.close(); done();
  };
});)",
         {"upgradeneeded true true 0 -> 1", "cursor true 1 1 v next true", "key cursor true false false 1",
          "event [0,3]"}},
    };
}

// The argument list of one runner for a page and a sandbox. Two runs given the same sandbox see
// the same databases, and that is how a case restarts or competes. The frame count is far above
// what a case needs, so a run is ended by the test and not by its own count. logged() relies on
// the `console` records in the output. A test may put a wrapper command in front of the list.
std::vector<std::string> runner(const std::string& url, const fs::path& sandbox) {
    return {NIMBO_RUN_PATH, url,         "--headless", "--frames",
            "100000000",    "--console", "--sandbox",  sandbox.string()};
}

// The texts the page logged with console.log, in order.
std::vector<std::string> logged(const std::string& out) {
    // A fresh list is built from the whole output at each call. The callers poll with it, so a
    // look may fall while the runner is still writing; what cannot be read yet is passed over and
    // is found by a later look.
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline also gives a last line that has no newline yet, so a record may arrive here cut off.
    // The parse below then refuses it.
    for (std::string line; std::getline(in, line);) {
        // rfind() with position 0 can match at the start alone, so this asks whether the line
        // begins with "console "; the runner's other output is passed over.
        if (line.rfind("console ", 0) != 0)
            continue;
        // The 8 characters of "console " are cut off and the rest is one JSON record. The `false`
        // asks the parser for a discarded value instead of an exception, which a record cut off in
        // mid-write would otherwise throw out of the waiting loop.
        const auto record = nlohmann::json::parse(line.substr(8), nullptr, false);
        // The discarded value is tested first because asking it for a member would throw. Records
        // of other types (warnings, errors) are left out, so they do not disturb a comparison of
        // whole line lists; they still show in the raw output a failure prints.
        if (record.is_discarded() || record.value("type", "") != "log" || !record.contains("args"))
            continue;
        // The arguments are {"a": [...]}.
        const auto& args =
            record["args"].is_object() ? record["args"].value("a", nlohmann::json()) : record["args"];
        // An object without the list "a" has become null above and is dropped here, as is a
        // console.log() without arguments. The test also has to come before args[0], which an
        // empty array does not have.
        if (!args.is_array() || args.empty())
            continue;
        // The first argument stands for the line. The prelude's log() passes exactly one string,
        // so nothing is lost for pages that use it.
        const auto& first = args[0];
        // Text is taken without its JSON quotes and escapes, so an expected line is written as the
        // page composed it; another kind of value is written as JSON, a number 5 as "5".
        lines.push_back(first.is_string() ? first.get<std::string>() : first.dump());
    }
    return lines;
}

// Finds a database's file wherever the runner put its folder: a regular path is not assumed, only
// that the file bears the database's name, in the same case, and lies directly in a folder
// "databases". Anything else in the sandbox with the same name is passed over. An empty path means
// there is none, which ask() turns into "(no file)". The sandbox itself has to exist, as the
// iterator throws on a missing folder, so call this after a run that used it.
fs::path databaseFile(const fs::path& sandbox, const std::string& name) {
    for (const auto& e : fs::recursive_directory_iterator(sandbox))
        if (e.path().filename() == name && e.path().parent_path().filename() == "databases")
            return e.path();
    return {};
}

// The answer of `query` on the database file, as PageCase::answer writes it.
std::string ask(const fs::path& sandbox, const std::string& name, const std::string& query) {
    // The file is looked up at each call and not remembered, since the deletion cases ask
    // precisely whether it is still there.
    const fs::path file = databaseFile(sandbox, name);
    // An answer and not a failure: the cases that delete a database expect this text.
    if (file.empty())
        return "(no file)";
    // Null until SQLite sets it, so that the close on the failing path is harmless even if no
    // handle was made.
    sqlite3* db = nullptr;
    std::string answer;
    // Read-only and without the create flag: a look at the file must neither make an empty
    // database where there was none nor alter the one that a later page of the same test opens.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when the open fails, and it is the caller's to
        // close.
        sqlite3_close(db);
        return "(cannot open)";
    }
    // Stays null when the statement does not compile; finalizing null does nothing, so both
    // branches share the clean-up below.
    sqlite3_stmt* stmt = nullptr;
    // A statement that does not compile, for example because a table is missing, gives its SQL
    // error as the answer. The comparison then fails with the reason in view instead of with an
    // empty text.
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        answer = std::string("(error: ") + sqlite3_errmsg(db) + ")";
    } else {
        // The separators go in front of every row and column but the first, so none trails at the
        // end: the rows (1.0, 3.0) and (3.0, 9.0) become "1.0|3.0;3.0|9.0". A statement without
        // rows gives the empty text, which differs from "(no file)".
        bool firstRow = true;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            answer += firstRow ? "" : ";";
            firstRow = false;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // Null for an SQL NULL, which is written as nothing. The text belongs to the
                // statement and lasts only until the next step, so it is copied into the answer at
                // once.
                const unsigned char* text = sqlite3_column_text(stmt, i);
                answer += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
    }
    // Before the close: sqlite3_close() refuses while a statement of the connection is still
    // unfinalized, and the file would stay open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return answer;
}

// Runs one page in a fresh runner (sandbox `sandbox`) until it logs "done".
std::vector<std::string> runPage(nimbotest::HttpServer& server, const std::string& path,
                                 const std::string& script, const fs::path& sandbox,
                                 std::string* output = nullptr) {
    // Served before the runner starts, so the first request finds it. A path may be used again
    // with another script or run a second time: the tests that read, write and read again do so,
    // and what passes from one page to the next is the sandbox alone.
    server.put(path, "<html><body><script>" + std::string(kPrelude) + script + "\n</script></body></html>");
    // A process of its own for each page. Nothing is kept in memory between two calls, so whatever
    // a second page reads must have come from the disk.
    nimbotest::ChildProcess page;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns one. After a failed start the function goes on and gives back the few
    // or no lines there are.
    EXPECT_TRUE(page.start(runner(server.url(path), sandbox)));
    // The wait ends when "done" is the last line, not merely one of them, so a page that logs on
    // after it is not cut short at that point. The output is parsed anew at each look.
    const bool finished = page.waitUntil([&] {
        const auto lines = logged(page.out());
        // The test for an empty list guards back(), which has no meaning on an empty vector; at
        // the first looks the page has usually logged nothing.
        return !lines.empty() && lines.back() == "done";
    });
    // The page lives on after its last line, so its runner has to be ended here. This stands
    // before the check, so that it is done for a page that never finished as well, and before the
    // callers open the database file themselves.
    page.terminate();
    // A failure here does not end the caller's test: the lines logged so far are still returned,
    // and the caller's comparison then shows how far the page came.
    EXPECT_TRUE(finished) << "the page never logged \"done\"\n" << page.out() << page.err();
    // Both streams together, for a caller that prints them with its own failure or searches them
    // for texts the page did not log, as the quota test does.
    if (output)
        *output = page.out() + page.err();
    // Parsed once more after the runner has ended, so that a line written between the last look
    // and the end is compared too and does not slip through.
    return logged(page.out());
}

// The runner's databases folder in the sandbox, made by a page that opens a
// database "probe"; empty when none was made.
fs::path databasesFolder(nimbotest::HttpServer& server, const fs::path& sandbox) {
    // No upgrade function is passed, so "probe" holds no stores; opening it is enough for the
    // runner to make the folder. Its file stays there beside whatever the test adds.
    runPage(server, "/probe.html", "openDb('probe', 1, null, function () { done(); });", sandbox);
    // If no file was made the path is empty, and the parent of an empty path is empty as well,
    // which is what the callers assert on.
    return databaseFile(sandbox, "probe").parent_path();
}

// Waits until the last line the page logged begins with `head`.
bool lastLogged(nimbotest::ChildProcess& page, const std::string& head) {
    // Fits pages that stop at a line and wait for the test: since the last line alone is looked
    // at, a page that ran on past it would not be recognised. `head` is a beginning, so "abort"
    // also matches "abort TimeoutError" and the error's name is left to the comparison at the end.
    // False when the wait ran out; the callers with a lock in hand let it go before they assert on
    // the result.
    return page.waitUntil([&] {
        const auto lines = logged(page.out());
        return !lines.empty() && lines.back().rfind(head, 0) == 0;
    });
}

// The file of the database "shared", made by a page whose upgrade is
// `upgrade` (a function of the database).
fs::path sharedDatabase(nimbotest::HttpServer& server, const fs::path& sandbox, const std::string& upgrade) {
    // The page closes its connection before "done", and runPage() ends the runner, so when this
    // returns no runner of the test has the file open and the test can take a lock on it.
    // `upgrade` is pasted into the script as text. At version 1 of a new sandbox it always runs,
    // as there is no earlier database.
    runPage(server, "/make.html",
            "openDb('shared', 1, " + upgrade + ", function (db) { db.close(); done(); });", sandbox);
    // Empty when the page did not get as far as making the file; each caller asserts on that
    // before it hands the path to SQLite, which would otherwise open something else.
    return databaseFile(sandbox, "shared");
}

// Each case in a fresh sandbox: the page's lines, and the file's answer.
// The table runs as several suites, so that CTest runs them side by side.
void runCases(const std::vector<PageCase>& cases) {
    // One server for the whole table: the pages differ by path, and what must not be shared
    // between cases is the sandbox, made anew for each of them below.
    nimbotest::HttpServer server;
    for (const PageCase& c : cases) {
        // The test's name covers a whole table, so without this a failure would not say which case
        // it belongs to.
        SCOPED_TRACE(c.name);
        // Inside the loop on purpose. Several cases use the same database names, "game" and
        // "shared" above all, and one that found the database of an earlier case would skip its
        // first upgrade and log other lines.
        nimbotest::TempDir dir;
        std::string output;
        // This returns after the runner was ended, so the question put to the file further down
        // meets no writer.
        std::vector<std::string> lines =
            runPage(server, std::string("/") + c.name + ".html", c.script, dir / "sandbox", &output);
        // A copy, because the case is constant and the closing line may have to be added to it.
        std::vector<std::string> expected = c.lines;
        // The closing "done" is part of a case's lines only where its place
        // among them matters.
        if (expected.empty() || expected.back() != "done")
            expected.push_back("done");
        // The whole lists are compared, so a line too many, one missing or two in the wrong order
        // each fail the case; the raw output then shows the warnings and errors that logged()
        // leaves out.
        EXPECT_EQ(lines, expected) << output;
        // Cases about events alone leave the query out. Where there is one, it runs even if the
        // lines above did not match, since the two tell different things: what the page was told,
        // and what was kept.
        if (c.query) {
            EXPECT_EQ(ask(dir / "sandbox", c.database, c.query), c.answer);
        }
    }
}

// runCases() reports with EXPECT alone, so a case that fails does not keep the rest of its table
// from running, and one run names every case that differs.
TEST(IndexedDBUpgradePages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(upgradeCases());
}

TEST(IndexedDBRecordPages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(recordCases());
}

TEST(IndexedDBConnectionPages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(connectionCases());
}

TEST(IndexedDBRulePages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(ruleCases());
}

TEST(IndexedDBCursorPages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(cursorCases());
}

TEST(IndexedDBNamePages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(nameCases());
}

TEST(IndexedDBBoundPages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(boundCases());
}

TEST(IndexedDBEventPages, EachCaseLogsWhatABrowserWouldAndTheFileHoldsIt) {
    runCases(eventCases());
}

// A page that opens a database 2,000 times and never closes a connection:
// the ones it no longer holds are closed when collected, so under a limit of
// 256 descriptors every open succeeds, few descriptors stay open, and the
// page's requests still get files (before: "cannot open database file" after
// a thousand, and an XHR failed with it).
TEST(IndexedDBPages, ConnectionsThePageDropsAreClosedSoOpensNeverRunOutOfDescriptors) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    // Each open is asked in the answer to the one before, so the 2000 opens are in a row and never
    // pile up. The connection is reachable only through the request `r` of its own round and is
    // not closed by the page. A failed open is counted and the chain goes on, so the page comes to
    // its summary either way. The XHR goes out only after that, when descriptors would be
    // scarcest.
    server.put("/opens.html", "<html><body><script>" + std::string(kPrelude) + R"(
var n = 0, failed = 0;
(function next() {
  if (n === 2000) {
    log('opened ' + n + ', failed ' + failed);
    var x = new XMLHttpRequest();
    x.open('GET', '/file.txt');
    x.onload = function () { log('xhr ' + x.status + ' ' + x.responseText); };
    x.onerror = function () { log('xhr error'); };
    x.send();
    return;
  }
  var r = indexedDB.open('many', 1);
  r.onupgradeneeded = function () { r.result.createObjectStore('s'); };
  r.onsuccess = function () { n++; next(); };
  r.onerror = function () { n++; failed++; next(); };
})();
</script></body></html>)");
    // The body is short because it becomes part of a compared line: "xhr 200 a file" shows that
    // the answer came and that its content did.
    server.put("/file.txt", "a file");
    std::vector<std::string> argv = runner(server.url("/opens.html"), dir / "sandbox");
    // The shell takes the runner's path as $0 and the other arguments as "$@", so they pass
    // through unsplit. The limit is inherited across exec, and `&&` keeps the runner from starting
    // without it. exec matters for the count below: it puts the runner in the shell's place under
    // the same process id, whereas otherwise the descriptors counted would be those of the shell.
    argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -n 256 && exec \"$0\" \"$@\""});
    nimbotest::ChildProcess page;
    ASSERT_TRUE(page.start(argv));
    // Zero means that no count was taken yet; a running process that has anything open gives more,
    // so the value can double as the mark.
    std::size_t descriptors = 0;
    // This condition also does work: it takes the descriptor count while it waits. That cannot be
    // left until afterwards, as the folder in /proc goes away with the process.
    ASSERT_TRUE(page.waitUntil([&] {
        const auto lines = logged(page.out());
        // Both lines may come between two looks; the page lives on after
        // its last line, so its descriptors still count then.
        const bool opened = std::any_of(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("opened", 0) == 0; });
        // Counted at the first look that shows the summary line, and once only, so the figure
        // belongs to the moment after the 2000 opens. The entries of the runner's own folder are
        // counted; the descriptor this test uses to read that folder is its own and is not among
        // them.
        if (descriptors == 0 && opened)
            descriptors = static_cast<std::size_t>(
                std::distance(fs::directory_iterator("/proc/" + std::to_string(page.pid()) + "/fd"),
                              fs::directory_iterator()));
        // Matches the good answer and "xhr error" alike, so a request that failed is shown by the
        // comparison below and does not have to wait out the time limit.
        return !lines.empty() && lines.back().rfind("xhr", 0) == 0;
    })) << page.out()
        << page.err();
    page.terminate();
    EXPECT_EQ(logged(page.out()), (std::vector<std::string>{"opened 2000, failed 0", "xhr 200 a file"}));
    // Without this, a count that was never taken would pass the upper bound below as 0.
    EXPECT_GT(descriptors, 0u);
    // Far under the 2000 connections opened and well under the limit of 256: dropped connections
    // have to be closed along the way, not merely kept few enough to get by.
    EXPECT_LT(descriptors, 100u);
}

// Another program holding a database's write lock (a second runner on the
// same sandbox): the page reads its stores as they are, its save waits for
// the lock within a bound and then aborts with TimeoutError through its
// events (before: no event at all), and the save made once the lock is let
// go is kept.
TEST(IndexedDBLockPages, ASaveWhileAnotherProgramHoldsTheLockAbortsAndTheNextOneIsKept) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    // Made and left by an earlier run, so the page under test opens a database that exists and
    // needs no upgrade, which would itself need the write lock.
    const fs::path file = sharedDatabase(server, sandbox, "function (db) { db.createObjectStore('s'); }");
    ASSERT_FALSE(file.empty());
    // A connection of this test process plays the other program. SQLite's locks are between
    // connections, so the runner meets it as it would a second runner.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // Readers are still let in, which is why the page can open the database and list its store
    // while its save has to wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // A save that aborts is tried again, but only when "/let-go" is served: until then when()
    // meets a 404 and asks again after 50 ms. This makes the order certain, as the second try
    // cannot start before the test has released the lock. The number in the stored text tells
    // which try was kept.
    server.put("/save.html", "<html><body><script>" + std::string(kPrelude) + R"(
var tries = 0;
openDb('shared', undefined, null, function (db) {
  log('stores ' + Array.prototype.slice.call(db.objectStoreNames));
  (function save() {
    tries++;
    var t = db.transaction('s', 'readwrite');
    var r = t.objectStore('s').put('save ' + tries, 'k');
    r.onerror = function () { log('put error ' + r.error.name); };
    t.onabort = function () { log('abort ' + t.error.name); when('/let-go', save); };
    t.oncomplete = function () {
      log('complete');
      db.transaction('s').objectStore('s').get('k').onsuccess = function (e) { log('kept ' + e.target.result); db.close(); done(); };
    };
  })();
});
</script></body></html>)");
    nimbotest::ChildProcess page;
    ASSERT_TRUE(page.start(runner(server.url("/save.html"), sandbox)));
    // Kept in a variable and not asserted on the spot: an ASSERT here would leave the test with
    // the transaction and the connection still open.
    const bool aborted = lastLogged(page, "abort");
    // Nothing was written, so the rollback changes nothing in the file; it is there to release the
    // lock.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(aborted) << page.out() << page.err();
    // Served after the lock is gone. The page may have asked for it several times by now; the next
    // time it gets 200 and saves again.
    server.put("/let-go", "ok");
    ASSERT_TRUE(lastLogged(page, "done")) << page.out() << page.err();
    page.terminate();
    // The request hears AbortError, since it was its transaction that failed, and the transaction
    // names the cause, TimeoutError. "kept save 2" proves two things: the first text did not reach
    // the store, and there were exactly two tries.
    EXPECT_EQ(logged(page.out()),
              (std::vector<std::string>{"stores s", "put error AbortError", "abort TimeoutError", "complete",
                                        "kept save 2", "done"}));
}

// Another program keeping the file locked so that nothing can read it (an
// exclusive lock, held past the wait): the page never sees the database
// empty. Its open connection keeps its stores, and a read fails with
// TimeoutError through its events; a new open fails with TimeoutError
// (before, it succeeded with no stores, so a game took its save for lost and
// wrote a new one over it). Once the lock goes, the save is there as it was.
TEST(IndexedDBLockPages, AReadWhileAnotherProgramLocksTheFileFailsAndNeverShowsItEmpty) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    const fs::path file =
        sharedDatabase(server, sandbox, "function (db) { db.createObjectStore('c').put('real save', 'k'); }");
    // Without the file the lock further down would be taken on some other database and the page
    // would simply succeed.
    ASSERT_FALSE(file.empty());

    // Each open passes an upgrade that creates the store, as a game does. It would run only if the
    // database looked new, and then load() would find no save and write a new game. So a database
    // shown as empty betrays itself by "no save: a new game" or "loaded undefined". The page waits
    // at "/locked" with a connection open, reads through that one, and then tries a second open
    // before it waits at "/let-go".
    server.put("/load.html", "<html><body><script>" + std::string(kPrelude) + R"(
function stores(db) { return 'stores [' + Array.prototype.slice.call(db.objectStoreNames) + ']'; }
// What a game does: a save when there is one, else a new game written over.
function load(db, then) {
  if (!db.objectStoreNames.contains('c')) { log('no save: a new game'); return; }
  var t = db.transaction('c', 'readwrite'), s = t.objectStore('c');
  s.get('k').onsuccess = function (e) {
    if (e.target.result === undefined) s.put('new game', 'k');
    log('loaded ' + e.target.result);
  };
  t.onabort = function () { log('load aborted ' + t.error.name); then(); };
  t.oncomplete = function () { then(); };
}
openDb('shared', 1, function (db) { db.createObjectStore('c'); }, function (db) {
  log('open ' + stores(db));
  when('/locked', function () {
    log('locked: ' + stores(db));
    var t = db.transaction('c');
    var r = t.objectStore('c').get('k');
    r.onerror = function () { log('read error ' + r.error.name); };
    t.onabort = function () {
      log('read aborted ' + t.error.name);
      openDb('shared', 1, function (db) { db.createObjectStore('c'); }, function (again) { load(again, done); }, function () {
        when('/let-go', function () {
          openDb('shared', 1, function (db) { db.createObjectStore('c'); }, function (again) {
            log('let go: ' + stores(again));
            load(again, function () { db.close(); again.close(); done(); });
          });
        });
      });
    };
  });
});
</script></body></html>)");
    nimbotest::ChildProcess page;
    ASSERT_TRUE(page.start(runner(server.url("/load.html"), sandbox)));
    // The page must have its connection before the lock is taken, because the first half of the
    // test is about a connection that was already open. After this line it does nothing but ask
    // for "/locked".
    ASSERT_TRUE(lastLogged(page, "open")) << page.out() << page.err();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // EXCLUSIVE keeps readers out as well, unlike the IMMEDIATE of the test before. No busy
    // timeout is set on this connection, so if the page still held a lock this would fail at once
    // instead of waiting.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The sign that the lock is held. The order matters: served earlier, the page could read
    // before the lock was taken, and the read would succeed.
    server.put("/locked", "ok");
    // Covers both failures in one wait, since the page goes on to the second open only after its
    // read was aborted. At "open error" it stops again and waits for "/let-go".
    const bool refused = lastLogged(page, "open error");
    // Again before the ASSERT, so that the file is not left locked when the page did not answer as
    // expected.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(refused) << page.out() << page.err();
    server.put("/let-go", "ok");
    ASSERT_TRUE(lastLogged(page, "done")) << page.out() << page.err();
    page.terminate();
    // "locked: stores [c]" is the names the open connection already had, with no read of the file
    // needed to show them. After the lock has gone, the third open gives the same store and
    // "loaded real save". A new game written in between would be read back here in its place.
    EXPECT_EQ(logged(page.out()),
              (std::vector<std::string>{"open stores [c]", "locked: stores [c]", "read error TimeoutError",
                                        "read aborted TimeoutError", "open error TimeoutError",
                                        "let go: stores [c]", "loaded real save", "done"}));
    // The quotes belong to the answer: the record column holds the value as JSON, and a text is
    // quoted there. This asks the file itself, after the runner has ended, whether the save is
    // still the one made at the start.
    EXPECT_EQ(ask(sandbox, "shared", "SELECT record FROM s1"), R"("real save")");
}

// Two runners writing to one sandbox at once, each 100 transactions of ten
// records: each waits for the other's lock in turn, both finish and every
// record is there (before, one of them never finished); a transaction that
// waited too long is tried again.
TEST(IndexedDBLockPages, TwoRunnersWritingToOneSandboxBothFinish) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    // Both runners load the same page and tell themselves apart by the query, "?a" giving "a".
    // That name begins each key ("a:0:0" to "a:99:9"), so the two never write the same record. `n`
    // goes up at complete only: a transaction that was aborted is repeated with the same keys,
    // which replaces and does not add. A writer that finishes sees its own 1000 records plus as
    // many of the other's as are in by then, hence the "at least".
    server.put("/writer.html", "<html><body><script>" + std::string(kPrelude) + R"(
var me = location.search.slice(1);
openDb('shared', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  var n = 0;
  (function next() {
    if (n === 100) {
      db.transaction('s').objectStore('s').count().onsuccess = function (e) {
        log(me + ' wrote 100 transactions, ' + (e.target.result >= 1000 ? 'at least its own' : e.target.result));
        db.close(); done();
      };
      return;
    }
    var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
    for (var i = 0; i < 10; i++) s.put({ v: i }, me + ':' + n + ':' + i);
    t.oncomplete = function () { n++; next(); };
    t.onabort = function () { log(me + ' retries after ' + t.error.name); setTimeout(next, 10); };
  })();
});
</script></body></html>)");
    nimbotest::ChildProcess a, b;
    // Started one right after the other, with neither waited for, so that their writes overlap.
    // Both ask for version 1 with an upgrade, and whichever comes second has to find the store
    // already made.
    ASSERT_TRUE(a.start(runner(server.url("/writer.html?a"), dir / "sandbox")));
    ASSERT_TRUE(b.start(runner(server.url("/writer.html?b"), dir / "sandbox")));
    // The waits follow each other, but both runners work meanwhile. EXPECT is used so that the
    // second is waited for and ended even if the first did not finish.
    for (auto* page : {&a, &b}) {
        EXPECT_TRUE(page->waitUntil([&] {
            const auto lines = logged(page->out());
            return !lines.empty() && lines.back() == "done";
        })) << page->out()
            << page->err();
        page->terminate();
    }
    // On a loaded machine a wait for the other's lock can run past the
    // lock's time limit: that transaction aborts with TimeoutError and the
    // page tries it again, which is what a game does with it.
    for (auto* page : {&a, &b}) {
        const auto lines = logged(page->out());
        // Guards the index below: with fewer than two lines, `lines.size() - 2` would wrap round
        // to a huge number.
        ASSERT_GE(lines.size(), 2u) << page->out();
        const std::string me = page == &a ? "a" : "b";
        // The last line is "done", so the summary is the one before it. What comes earlier depends
        // on how the two met and is checked in the loop.
        EXPECT_EQ(lines[lines.size() - 2], me + " wrote 100 transactions, at least its own");
        // Written as `i + 2 < size` so that no subtraction can wrap. Every line ahead of the last
        // two must be a retry, and a retry for no other reason than the lock's time limit; another
        // error would fail here even though the writer recovered from it.
        for (std::size_t i = 0; i + 2 < lines.size(); i++)
            EXPECT_EQ(lines[i], me + " retries after TimeoutError");
    }
    // Counted by a third run, after both writers have ended, so from the file and not from what
    // either of them believes. 2 writers * 100 transactions * 10 records = 2000, and since the
    // keys are distinct a lost transaction lowers it by ten.
    EXPECT_EQ(runPage(server, "/count.html", R"(
openDb('shared', undefined, null, function (db) {
  db.transaction('s').objectStore('s').count().onsuccess = function (e) { log('count ' + e.target.result); done(); };
});)",
                      dir / "sandbox"),
              (std::vector<std::string>{"count 2000", "done"}));
}

} // namespace

// A database the previous version wrote (a column per property, no record
// column; made by that version's runner from a page like the one below):
// it opens and reads as it did then, its index and counts work, and a
// record written now beside the old ones comes back whole.
TEST(IndexedDBPages, ADatabaseOfThePreviousLayoutOpensReadsAndTakesNewRecords) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    // The runner makes the databases directory; the old file goes there.
    const fs::path databases = databasesFolder(server, sandbox);
    // Copying into an empty path would write "legacy" into the working folder, where no runner
    // would look for it.
    ASSERT_FALSE(databases.empty());
    // The file name is the database name, so "legacy" is what the page opens. A copy is used
    // because the page below adds records to it, and the fixture has to stay in its old layout for
    // the next run.
    fs::copy_file(NIMBO_IDB_LEGACY_FIXTURE, databases / "legacy");

    // Run before and after the additions, so it changes nothing itself. All its requests are in
    // one transaction, and their lines come in the order they were asked. It names no version and
    // passes no upgrade, so the page takes the file as it stands.
    const char* read = R"(
openDb('legacy', undefined, null, function (db) {
  log('version ' + db.version + ' stores ' + Array.prototype.slice.call(db.objectStoreNames));
  var t = db.transaction(['saves', 'blobs', 'auto']);
  var s = t.objectStore('saves');
  s.getAll().onsuccess = function (e) { log('saves ' + show(e.target.result)); };
  s.index('byScore').getAllKeys().onsuccess = function (e) { log('byScore ' + JSON.stringify(e.target.result)); };
  s.count().onsuccess = function (e) { log('count ' + e.target.result); };
  t.objectStore('blobs').get('k1').onsuccess = function (e) { log('blobs k1 ' + show(e.target.result)); };
  t.objectStore('auto').getAll().onsuccess = function (e) { log('auto ' + show(e.target.result)); };
  t.oncomplete = function () { db.close(); done(); };
});)";
    // What the old release's page logged. "alive" is 1 and not true, because that layout gave it
    // back so, and the expectation keeps it. The index lists by score: 1 for "three", 5 for record
    // 1, 7.5 for record 2. In the store, the key "three" comes last, as text ranks after numbers.
    const std::vector<std::string> asBefore = {
        "version 1 stores auto,blobs,saves",
        R"(saves [{"id":1,"score":5,"name":"Ann","alive":1,"nested":{"a":[1,2],"s":"x"},"note":"it's"},)"
        R"({"id":2,"score":7.5,"name":"Bob","nothing":null},{"id":"three","score":1,"name":"Cy"}])",
        R"(byScore ["three",1,2])",
        "count 3",
        R"(blobs k1 {"x":1,"y":"why"})",
        R"(auto [{"n":1,"t":"a"},{"n":2,"t":"b"}])",
        "done",
    };
    // This first read is also the first time the file is opened by this program, so whatever
    // opening does to an older file must leave these answers as they were.
    EXPECT_EQ(runPage(server, "/read.html", read, sandbox), asBefore);

    // New records beside the old ones, in the old stores; the old ones stay.
    const std::vector<std::string> added = runPage(server, "/add.html", R"(
openDb('legacy', undefined, null, function (db) {
  var t = db.transaction(['saves', 'auto'], 'readwrite');
  t.objectStore('saves').put({ id: 4, name: 'Di', score: 2, alive: true, when: new Date(9), Name: 'upper' });
  t.objectStore('saves').put({ id: 2, name: 'Bob', score: 8, born: new Date(1) });
  t.objectStore('auto').add({ t: 'c', flag: false });
  t.oncomplete = function () { db.close(); done(); };
});)",
                                                   sandbox);
    EXPECT_EQ(added, std::vector<std::string>{"done"});
    // Record 2 was replaced as a whole: its "nothing" is gone and "born" is there. Record 4 keeps
    // a true boolean, a date and both "name" and "Name", next to record 1 with its old 1. By score
    // the index is now 1, 2, 5, 8, that is "three", 4, 1, 2, so old and new records share one
    // index. The generator continued from 2 to 3.
    EXPECT_EQ(
        runPage(server, "/read.html", read, sandbox),
        (std::vector<std::string>{
            "version 1 stores auto,blobs,saves",
            R"(saves [{"id":1,"score":5,"name":"Ann","alive":1,"nested":{"a":[1,2],"s":"x"},"note":"it's"},)"
            R"({"id":2,"name":"Bob","score":8,"born":Date(1)},{"id":4,"name":"Di","score":2,"alive":true,)"
            R"("when":Date(9),"Name":"upper"},{"id":"three","score":1,"name":"Cy"}])",
            R"(byScore ["three",4,1,2])",
            "count 4",
            R"(blobs k1 {"x":1,"y":"why"})",
            R"(auto [{"n":1,"t":"a"},{"n":2,"t":"b"},{"t":"c","flag":false,"n":3}])",
            "done",
        }));
}

// Databases of both earlier layouts, written here with raw SQLite as those
// versions wrote them (a table per store under the page's name: a column per
// property, structures and the values kept as JSON in blobs, nulls listed
// (before, such values came back as their JSON text), or the whole record
// in its own column beside the key and indexed columns), open in the runner
// with their versions, stores, indexes, key generators and records, and a
// page goes on writing to them.
TEST(IndexedDBPages, FilesOfBothEarlierLayoutsWrittenWithRawSqliteOpenAndGoOn) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    const fs::path databases = databasesFolder(server, sandbox);
    ASSERT_FALSE(databases.empty());
    // Makes one database file with the given SQL under the name the page will open; SQLite creates
    // the file. The ASSERT in it leaves the lambda and not the test, so after a failed open the
    // test goes on and the comparison below fails as well.
    auto write = [&](const char* name, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((databases / name).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // Runs the whole script, statement after statement, and stops at the first that fails. The
        // message is allocated by SQLite and must be returned with sqlite3_free(), which takes the
        // null of a good run too.
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    };
    // The layout with a column per property. A property a record lacks and one that is null both
    // look NULL in a column, so "nimbo:nulls" lists the latter: record 'two' has to read back with
    // `name: null` and without `nested`. Structures are JSON in a blob, and so are the plain
    // values of record 3: the blob 5 must come back as the number and "x" without its quotes.
    // Record 3 has no score and must be missing from the index. The AUTOINCREMENT column is what
    // makes "auto" a store with a generator.
    write("columns", R"(
PRAGMA user_version = 2;
CREATE TABLE "saves" ("id" PRIMARY KEY, "score", "name", "nested", "nimbo:nulls", "d", "num", "str", "bool");
INSERT INTO "saves" ("id", "score", "name", "nested") VALUES (1, 5.0, 'Ann', CAST('{"a":[1,2],"$b":true}' AS BLOB));
INSERT INTO "saves" ("id", "score", "nimbo:nulls") VALUES ('two', 7.5, '["name"]');
INSERT INTO "saves" ("id", "d", "num", "str", "bool", "nested")
  VALUES (3, CAST('"1970-01-01T00:00:00.005Z"' AS BLOB), CAST('5' AS BLOB), CAST('"x"' AS BLOB),
          CAST('false' AS BLOB), CAST('{"k":[true,null]}' AS BLOB));
CREATE INDEX "idx:5:saves:byScore" ON "saves" ("score");
CREATE TABLE "auto" ("n" INTEGER PRIMARY KEY AUTOINCREMENT, "t");
INSERT INTO "auto" VALUES (1, 'a');
INSERT INTO "auto" VALUES (2, 'b');
)");
    // The layout with the record whole in one column. Its JSON marks what JSON lacks:
    // {"$":"Date","v":9} is a date, {"$":"hole"} a missing element, and a page's own "$odd" is
    // written "$$odd" so that it is not taken for a mark. In "gen" the record does not contain its
    // key, so `k: 4` has to be filled in from the key column. "out" has "nimbo:key" in place of a
    // property name, and it must open as a store with no key path.
    write("records", R"(
PRAGMA user_version = 3;
CREATE TABLE "saves" ("id" PRIMARY KEY, "level", "nimbo:record");
INSERT INTO "saves" VALUES (1, 3, '{"id":1,"level":3,"when":{"$":"Date","v":9}}');
INSERT INTO "saves" VALUES (2, 1, '{"id":2,"level":1,"$$odd":[1,{"$":"hole"},3]}');
CREATE UNIQUE INDEX "idx:5:saves:byLevel" ON "saves" ("level");
CREATE TABLE "gen" ("k" INTEGER PRIMARY KEY AUTOINCREMENT, "nimbo:record");
INSERT INTO "gen" VALUES (4, '{"t":"its key lived in the key column only"}');
CREATE TABLE "out" ("nimbo:key" PRIMARY KEY, "nimbo:record");
INSERT INTO "out" VALUES ('k', '"a text"');
)");
    // dump() prints everything a page can learn about a store without writing: key path,
    // generator, records, and for each index whether it is unique and its order. The two databases
    // are dumped one after the other, and kinds() follows, because show() of the date text alone
    // would not prove that the text still makes the same date. The script is used before and after
    // the writes below.
    const char* read = R"(
function dump(name, stores, then) {
  openDb(name, undefined, null, function (db) {
    log(name + ' version ' + db.version + ' stores ' + Array.prototype.slice.call(db.objectStoreNames));
    var t = db.transaction(stores);
    stores.forEach(function (s) {
      var store = t.objectStore(s);
      store.getAll().onsuccess = function (e) {
        log(s + ' ' + JSON.stringify(store.keyPath) + ' ' + store.autoIncrement + ' ' + show(e.target.result));
      };
      Array.prototype.slice.call(store.indexNames).forEach(function (i) {
        var index = store.index(i);
        index.getAllKeys().onsuccess = function (e) {
          log(s + '.' + i + (index.unique ? ' unique ' : ' ') + JSON.stringify(e.target.result));
        };
      });
    });
    t.oncomplete = function () { db.close(); then(); };
  });
}
// The values that layout kept as JSON in blobs, as it read them back: the
// date its ISO text, which makes the same date again.
function kinds(then) {
  openDb('columns', undefined, null, function (db) {
    db.transaction('saves').objectStore('saves').get(3).onsuccess = function (e) {
      var r = e.target.result;
      log('kinds ' + typeof r.d + ' ' + new Date(r.d).getTime() + ' ' + typeof r.num + ' ' + typeof r.str + ' ' +
          typeof r.bool + ' ' + (r.bool ? 'truthy' : 'falsy'));
      db.close(); then();
    };
  });
}
dump('columns', ['saves', 'auto'], function () { dump('records', ['saves', 'gen', 'out'], function () { kinds(done); }); });)";
    // Keys rank numbers before text, so the row written last, 3, stands before 'two'. "byScore" is
    // 5 then 7.5, and "byLevel" is [2,1] because record 2 has the lower level. The versions 2 and
    // 3 are those the SQL set with user_version. The boolean is a real false: "boolean falsy"
    // would read "string truthy" if the JSON text had come back in its place.
    EXPECT_EQ(
        runPage(server, "/read.html", read, sandbox),
        (std::vector<std::string>{
            "columns version 2 stores auto,saves",
            R"(saves "id" false [{"id":1,"score":5,"name":"Ann","nested":{"a":[1,2],"$b":true}},)"
            R"({"id":3,"nested":{"k":[true,null]},"d":"1970-01-01T00:00:00.005Z","num":5,"str":"x","bool":false},)"
            R"({"id":"two","score":7.5,"name":null}])",
            R"(saves.byScore [1,"two"])",
            R"(auto "n" true [{"n":1,"t":"a"},{"n":2,"t":"b"}])",
            "records version 3 stores gen,out,saves",
            R"(saves "id" false [{"id":1,"level":3,"when":Date(9)},{"id":2,"level":1,"$odd":[1,<hole>,3]}])",
            "saves.byLevel unique [2,1]",
            R"(gen "k" true [{"t":"its key lived in the key column only","k":4}])",
            R"(out null false ["a text"])",
            "kinds string 5 number string boolean falsy",
            "done",
        }));

    // Writing on: the generators go on from their largest keys, a cursor
    // updates a carried record, and the unique index still refuses a
    // duplicate.
    EXPECT_EQ(
        runPage(server, "/write.html", R"(
openDb('columns', 3, function (db, t) {
  t.objectStore('auto').add({ t: 'c' }).onsuccess = function (e) { log('auto key ' + e.target.result); };
  t.objectStore('saves').openCursor('two').onsuccess = function (e) {
    var c = e.target.result;
    c.update({ id: 'two', score: 8, name: 'Bo' });
  };
}, function (db) {
  db.close();
  openDb('records', undefined, null, function (db) {
    var t = db.transaction(['gen', 'saves'], 'readwrite');
    t.objectStore('gen').add({ t: 'new' }).onsuccess = function (e) { log('gen key ' + e.target.result); };
    var dup = t.objectStore('saves').add({ id: 3, level: 3 });
    dup.onerror = function (e) { log('duplicate level ' + dup.error.name); e.preventDefault(); };
    t.oncomplete = function () { db.close(); done(); };
  });
});)",
                sandbox),
        (std::vector<std::string>{"auto key 3", "gen key 5", "duplicate level ConstraintError", "done"}));
    // The same dump after the writes. "columns" is at version 3, as the writing page opened it
    // with an upgrade; "records" was opened as it was and stays at 3. Record 'two' is the one the
    // cursor replaced, and its score 8 keeps it behind record 1. The generated keys 3 and 5 are
    // now in their records. The refused record with level 3 is nowhere, and both it and the
    // prevented error have left the rest of the transaction in place.
    EXPECT_EQ(
        runPage(server, "/read.html", read, sandbox),
        (std::vector<std::string>{
            "columns version 3 stores auto,saves",
            R"(saves "id" false [{"id":1,"score":5,"name":"Ann","nested":{"a":[1,2],"$b":true}},)"
            R"({"id":3,"nested":{"k":[true,null]},"d":"1970-01-01T00:00:00.005Z","num":5,"str":"x","bool":false},)"
            R"({"id":"two","score":8,"name":"Bo"}])",
            R"(saves.byScore [1,"two"])",
            R"(auto "n" true [{"n":1,"t":"a"},{"n":2,"t":"b"},{"t":"c","n":3}])",
            "records version 3 stores gen,out,saves",
            R"(saves "id" false [{"id":1,"level":3,"when":Date(9)},{"id":2,"level":1,"$odd":[1,<hole>,3]}])",
            "saves.byLevel unique [2,1]",
            R"(gen "k" true [{"t":"its key lived in the key column only","k":4},{"t":"new","k":5}])",
            R"(out null false ["a text"])",
            "kinds string 5 number string boolean falsy",
            "done",
        }));
}

// A file written before index keys were read through the clone's
// references (its mark "nIDC", no layout table, the records holding a
// value twice missing from the indexes) gets their entries when it next
// opens: the page lists what Chromium lists.
TEST(IndexedDBPages, ValuesHeldTwiceInAFileWrittenBeforeAreIndexedWhenItOpens) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    // Written by this program's own runner, so the records themselves are in today's form; what
    // the older release did differently is then imitated by taking things away.
    EXPECT_EQ(
        runPage(server, "/write.html", std::string(kValuesHeldTwice) + "writeHeldTwice(done);", sandbox),
        std::vector<std::string>{"done"});
    const fs::path file = databaseFile(sandbox, "twice");
    // sqlite3_open() further down would make a new file for a path that does not exist, and the
    // test would go on with an empty database.
    ASSERT_FALSE(file.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // What that release's indexes held: no entry where the key path led to
    // a reference.
    std::string sql = "DROP TABLE nimbo_layout; PRAGMA application_id = 1850295363;";
    // i1 to i8 are the tables of the eight indexes, in the order writeHeldTwice() creates them.
    // The list names the records with a value held in two places and leaves out 2, 11 and 13. Not
    // every record has entries in every table, and a delete that finds nothing does no harm, so
    // one list serves all eight.
    for (int i = 1; i <= 8; ++i)
        sql += "DELETE FROM i" + std::to_string(i) + " WHERE pk IN (1, 3, 4, 5, 6, 7, 8, 9, 10, 12);";
    char* error = nullptr;
    // Everything in one call: the layout table dropped, the older mark set and the entries
    // deleted. A failure here is reported with SQLite's text, since the rest of the test would
    // then check a file that was never made older.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    // Makes sure the file really lacks the entries. i1 is "updated", which had records 1, 2 and
    // 12; 2 alone remains. Without this check the test would pass on a file that had been complete
    // all along.
    EXPECT_EQ(ask(sandbox, "twice", "SELECT count(*) FROM i1"), "1");

    // A copy, since the shared list is constant and also serves the cursor case; a page run on its
    // own ends with "done".
    std::vector<std::string> listed = kValuesHeldTwiceListed;
    listed.push_back("done");
    // This page only opens and lists, it puts no record, so the entries it finds can have come
    // from nothing but the opening. They must match the list of a database that was written
    // complete.
    EXPECT_EQ(runPage(server, "/list.html", std::string(kValuesHeldTwice) + "listIndexes();", sandbox),
              listed);
    // Both places name the layout now: the file's mark has moved up by one from the value set
    // above, and the layout table that was dropped is back with the same number. That keeps the
    // next open from doing the work again for a file already brought up to date.
    EXPECT_EQ(ask(sandbox, "twice",
                  "SELECT (SELECT application_id FROM pragma_application_id), layout FROM nimbo_layout"),
              "1850295364|1850295364");
}

// A save written by a later release (its layout id after this program's)
// does not open: the page hears why, and the file stays as it was for the
// release that wrote it.
TEST(IndexedDBPages, ASaveOfALaterReleaseIsRefusedWithItsReasonAndKept) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    // An ordinary database at version 1 with five records, closed by its page. The file is then
    // made to look newer by its mark alone, so the refusal below cannot be due to damaged
    // contents.
    runPage(server, "/make.html", "seed(done);", sandbox);
    const fs::path file = databaseFile(sandbox, "game");
    ASSERT_FALSE(file.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // One above the mark this program leaves in a file, so the nearest later layout there can be.
    // The change has to be complete before the bytes are read for comparison, which is why the
    // connection is closed first.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA application_id = 1850295365", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function; the empty braces are the iterator for the end of the stream. The
    // bytes are taken after the mark was changed, so they are the state the runner meets.
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    // Opened by hand and not through openDb(), which would log the error's name but not its
    // message. The upgrade handler logs too: had the file been taken for a new database,
    // "upgradeneeded" would be the first line.
    EXPECT_EQ(runPage(server, "/open.html", R"(
var r = indexedDB.open('game');
r.onupgradeneeded = function () { log('upgradeneeded'); };
r.onsuccess = function () { log('opened'); done(); };
r.onerror = function (e) { log(r.error.name + ': ' + r.error.message); e.preventDefault(); done(); };)",
                      sandbox),
              (std::vector<std::string>{
                  "UnknownError: The database cannot be opened: the database was written by a "
                  "later release of the program (layout \"nIDE\") and is left as it is.",
                  "done"}));
    // A second stream, because the first has reached its end and would give nothing more.
    // runPage() has ended the runner by now, so nothing it might still write is missed.
    std::ifstream again(file, std::ios::binary);
    // Byte for byte, so not even the header may have been touched by the attempt to open it.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
}

// A save that meets the quota in a transaction whose page prevents every
// error: the put that met it fails with QuotaExceededError, the transaction
// aborts naming it (as Chromium's does, which fails it when it commits),
// nothing of it is kept, the next save goes through, and no SQL failure
// shows. The quota is met by the runner as a player meets it: the other
// files of the databases folder (here one sparse file) hold all but 1 MiB.
TEST(IndexedDBPages, AWriteOverTheQuotaAbortsItsTransactionWhateverThePagePrevents) {
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    const fs::path folder = databasesFolder(server, sandbox);
    // An empty path would put the large file into the working folder, and the page would then meet
    // no quota.
    ASSERT_FALSE(folder.empty());
    { std::ofstream(folder / "held-by-others").put('\0'); }
    // 256 MiB less 1 MiB, 267386880 bytes, leaves 1 MiB of the 256 for the page. Growing a file by
    // its size alone takes hardly any disk where the file system supports sparse files, so the
    // test does not really write that much. The stream above is closed by its braces before this.
    fs::resize_file(folder / "held-by-others", (std::uintmax_t(256) << 20) - (std::uintmax_t(1) << 20));
    std::string output;
    // Each put is a text of 20000 characters and its number, so the 100 of them come to about 2 MB
    // and pass the free 1 MiB on the way: the first ones succeed and the rest cannot. Every error
    // is prevented, which would normally keep the transaction alive; the test is that this one
    // aborts all the same. The log reduces the answers from the first failure on to their distinct
    // names, so the exact put at which it happens does not matter.
    EXPECT_EQ(runPage(server, "/full.html", R"(
openDb('full', 1, function (db) { db.createObjectStore('s'); }, function (db) {
  var t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
  var big = new Array(20001).join('x'), said = [];
  for (var i = 0; i < 100; i++) (function (i) {
    var r = s.put(big + i, i);
    r.onsuccess = function () { said.push('ok'); };
    r.onerror = function (e) { said.push(r.error.name); e.preventDefault(); };
  })(i);
  t.oncomplete = function () { log('complete'); done(); };
  t.onabort = function () {
    var first = said.indexOf('QuotaExceededError');
    log('abort ' + t.error.name + ', ' + said.length + ' answers, ' + (first > 0 ? 'some ok' : 'none ok') + ', then ' +
        said.slice(first).filter(function (n, i, all) { return all.indexOf(n) === i; }).join(' '));
    var next = db.transaction('s', 'readwrite');
    next.objectStore('s').put('small', 'k');
    next.oncomplete = function () {
      db.transaction('s').objectStore('s').getAllKeys().onsuccess = function (e) {
        log('keys ' + JSON.stringify(e.target.result));
        done();
      };
    };
  };
});)",
                      sandbox, &output),
              (std::vector<std::string>{"abort QuotaExceededError, 100 answers, some ok, then "
                                        "QuotaExceededError AbortError",
                                        R"(keys ["k"])", "done"}));
    // `output` has both streams of the runner, also what the page itself never logged. The two
    // texts searched for are traces of an SQL failure that reached the outside, which the page's
    // own events would not reveal.
    EXPECT_EQ(output.find("errMsg"), std::string::npos) << output;
    EXPECT_EQ(output.find("savepoint"), std::string::npos) << output;
}

namespace {

// A game compiled to WebAssembly keeps its files through Emscripten's IDBFS,
// as its code does (the calls below are its own): a store "FILE_DATA" of
// {timestamp: Date, mode, contents} under each path, an index "timestamp"
// that lists them at start with a key cursor. Written and synced by one
// run, listed and read back by the next (before: the list was empty, so the
// game started as new and later wrote over its save).
TEST(IndexedDBPages, FilesAnIdbfsGameSyncsAreListedAndReadAfterARestart) {
    // Shared by both runs, so the second opens the database exactly as the first did. Version 21
    // is then already there and the upgrade is skipped, which means store and index must come from
    // the disk. getRemoteSet() learns path and time from a key cursor over the index and never
    // reads the contents; an index that lost its date keys would give an empty list although the
    // files are all there.
    const std::string idbfs = R"(
function getDB(then) {
  var req = indexedDB.open('/home/web_user', 21);
  req.onupgradeneeded = function (e) {
    var db = e.target.result, transaction = e.target.transaction, fileStore;
    if (db.objectStoreNames.contains('FILE_DATA')) fileStore = transaction.objectStore('FILE_DATA');
    else fileStore = db.createObjectStore('FILE_DATA');
    if (!fileStore.indexNames.contains('timestamp')) fileStore.createIndex('timestamp', 'timestamp', { unique: false });
  };
  req.onsuccess = function () { then(req.result); };
  req.onerror = function (e) { log('open error ' + req.error.name); e.preventDefault(); };
}
function getRemoteSet(then) {
  var entries = {};
  getDB(function (db) {
    var transaction = db.transaction(['FILE_DATA'], 'readonly');
    transaction.onerror = function (e) { log('list error ' + transaction.error); e.preventDefault(); };
    var store = transaction.objectStore('FILE_DATA'), index = store.index('timestamp');
    index.openKeyCursor().onsuccess = function (event) {
      var cursor = event.target.result;
      if (!cursor) { then(db, entries); return; }
      entries[cursor.primaryKey] = { 'timestamp': cursor.key };
      cursor.continue();
    };
  });
}
)";
    nimbotest::HttpServer server;
    nimbotest::TempDir dir;
    // The three records differ on purpose: a folder without contents, a file whose view covers its
    // whole buffer, and one whose view takes 4 bytes from offset 2 of a buffer of 8. The times are
    // not in the order of the puts. "synced" is logged at the transaction's complete event, and
    // only then is the run ended.
    EXPECT_EQ(runPage(server, "/write.html", idbfs + R"(
getDB(function (db) {
  var transaction = db.transaction(['FILE_DATA'], 'readwrite'), store = transaction.objectStore('FILE_DATA');
  transaction.onerror = function (e) { log('sync error ' + transaction.error); e.preventDefault(); };
  transaction.oncomplete = function () { log('synced'); db.close(); done(); };
  store.put({ timestamp: new Date(1700000000000), mode: 16877 }, '/home/web_user/save');
  store.put({ timestamp: new Date(1700000001000), mode: 33206, contents: new Uint8Array([1, 2, 3]) }, '/home/web_user/save/slot1.dat');
  store.put({ timestamp: new Date(1700000000500), mode: 33206, contents: new Uint8Array(new ArrayBuffer(8), 2, 4) }, '/home/web_user/save/prefs.json');
});)",
                      dir / "sandbox"),
              (std::vector<std::string>{"synced", "done"}));
    // A new process on the same sandbox, so the list and the contents are read from disk. The
    // paths are sorted before they are asked for, since the index gives them by time: prefs.json
    // is older than slot1.dat, yet both orders are hidden by the sort. The last answer closes the
    // connection. prefs.json must have 4 bytes, the length of its view, and not the 8 of the
    // buffer beneath; the folder has no contents and reads as undefined.
    EXPECT_EQ(runPage(server, "/read.html", idbfs + R"(
getRemoteSet(function (db, entries) {
  var paths = Object.keys(entries).sort(), left = paths.length;
  log('files ' + paths.length);
  var store = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA');
  paths.forEach(function (path) {
    store.get(path).onsuccess = function (e) {
      var entry = e.target.result;
      log(path + ' ' + entries[path].timestamp.getTime() + ' ' + (entries[path].timestamp instanceof Date) + ' ' + entry.mode + ' ' + show(entry.contents));
      if (--left === 0) { db.close(); done(); }
    };
  });
});)",
                      dir / "sandbox"),
              (std::vector<std::string>{
                  "files 3", "/home/web_user/save 1700000000000 true 16877 undefined",
                  "/home/web_user/save/prefs.json 1700000000500 true 33206 Uint8Array[0,0,0,0]",
                  "/home/web_user/save/slot1.dat 1700000001000 true 33206 Uint8Array[1,2,3]", "done"}));
}

} // namespace
