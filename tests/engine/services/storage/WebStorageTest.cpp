// localStorage, sessionStorage and indexedDB as a web game's page uses them:
// the engine host on headless EGL, the built-in shim, a page served by a
// loopback HTTP server, SQLite files in the test's sandbox.
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/LocalStorage.h"
#include "engine/services/storage/StorageManager.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace nimbo;

namespace {

// Drives page scripts and reads back what they logged. A test serves a page with start, which
// boots the host and pumps until the page sets window.done, then runs more script in the same page
// with run and compares window.log as one JSON string. Because the log is an array filled by event
// handlers, its order checks the order of callbacks as well as their values. restartGame swaps the
// host while the server, the sandbox files and the process-wide session maps stay, which is how
// persistence is told apart from session state.
class WebStorageTest : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        // Session maps belong to the process and outlive a host, so without this a test could find
        // items left by an earlier test in the same run.
        StorageManager::resetSessionsForTesting();
    }
    void TearDown() override {
        // The host goes first, while the lowered limit and the session maps are still as the test
        // left them. The limit is put back here and not in the test body, so a failed assertion
        // that returns early cannot carry it into the next test. Zero does not mean an empty
        // allowance: tests that run after it still store items.
        HostFixture::TearDown();
        LocalStorage::setLimitBytesForTesting(0);
        StorageManager::resetSessionsForTesting();
    }
    // The page must set window.done itself, or the wait at the end runs out. An ASSERT in here
    // only returns from this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    void start(const std::string& path, const std::string& page) {
        server.put(path, page);
        // Set on each start and before bind, since the mini-game test uses mode 1 and these pages
        // need mode 0 whatever ran before.
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server.url(path));
        platform::UIView::runPendingLayout();
        // Until the page's script has run, String(window.done) is "undefined", which is not
        // "true", so polling can begin before the page has loaded. On a timeout the log shows how
        // far the page got.
        ASSERT_TRUE(pumpUntil([&] { return evalScript("String(window.done)") == "true"; }))
            << evalScript("JSON.stringify(window.log)");
    }
    // Runs script in the page and pumps until it sets window.done.
    std::string run(const std::string& source) {
        // The page or the previous script left done at true. Without this reset the pump below
        // would end at once and return a log that is not finished. The log itself is not cleared
        // here, so each script passed in begins by assigning a new array.
        evalScript("window.done = false;");
        evalScript(source.c_str());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string. After a timeout the partial log still goes back to the caller, whose
        // comparison then fails too and shows the last step reached.
        EXPECT_TRUE(pumpUntil([&] { return evalScript("String(window.done)") == "true"; }))
            << evalScript("JSON.stringify(window.log)");
        return evalScript("JSON.stringify(window.log)");
    }
    // Ends the old host before the new one exists, then boots as start does but without serving
    // anything, so the caller must already have put the page at this path. Only the host is
    // replaced: SetUp is not run again, so files and session maps carry over.
    void restartGame(const std::string& path) {
        destroyHost();
        host = std::make_unique<NimboNativeIOS>();
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server.url(path));
        platform::UIView::runPendingLayout();
        ASSERT_TRUE(pumpUntil([&] { return evalScript("String(window.done)") == "true"; }));
    }

    // Lives as long as the fixture object, so its port stays the same across restartGame. The
    // storage identification contains that port, and a new server on another port would be a
    // different site with empty stores.
    nimbotest::HttpServer server;
};

const char* kStoragePage = R"(<html><body><script>
  window.log = [];
  localStorage.setItem('name', "O'Brien");
  localStorage.setItem('nul', 'a\u0000b');
  localStorage.setItem('lone', 'x\ud800y');
  localStorage.setItem('n', 5);
  sessionStorage.setItem('visit', 'first');
  log.push(localStorage.getItem('name'), localStorage.getItem('nul').length, localStorage.getItem('n'),
           String(localStorage.getItem('absent')), sessionStorage.getItem('visit'), localStorage.length);
  window.done = true;
</script></body></html>)";

TEST_F(WebStorageTest, PageStorageLastsAcrossRunsAndSessionAcrossReloads) {
    ASSERT_NO_FATAL_FAILURE(start("/g/index.html", kStoragePage));
    EXPECT_EQ(evalScript("JSON.stringify(log)"), R"(["O'Brien",3,"5","null","first",4])");
    // The lone surrogate written by the page comes back as the replacement character. The doubled
    // backslash leaves one for JavaScript, so the comparison is done in the page and does not
    // depend on how evalScript converts such text.
    EXPECT_EQ(evalScript("localStorage.getItem('lone') === 'x\\ufffdy'"), "true");
    // Items as properties of the store.
    EXPECT_EQ(
        evalScript(
            "localStorage.best = 42; localStorage['with space'] = 'y';"
            "[localStorage.getItem('best'), localStorage.best, 'best' in localStorage,"
            " typeof localStorage.nothing, Object.keys(localStorage).indexOf('with space') >= 0].join()"),
        "42,42,true,undefined,true");
    // A deleted item reads as null, and join writes null as an empty string, hence the leading
    // comma. setItem is still a function because deleting an item does not touch the interface's
    // methods.
    EXPECT_EQ(evalScript("delete localStorage.best; [localStorage.getItem('best'), 'best' in localStorage,"
                         " typeof localStorage.setItem].join()"),
              ",false,function");
    EXPECT_EQ(StorageManager::identification(), "127.0.0.1:" + std::to_string(server.port()));

    // A new context on the same site: both stores are found again.
    const char* check = "window.log = [localStorage.getItem('name'), sessionStorage.getItem('visit')];"
                        "window.done = true;";
    // This page only reads. Loading the first page again would write the same values anew, and the
    // check would pass even if nothing had been kept.
    server.put("/g/again.html", std::string("<html><body><script>") + check + "</script></body></html>");
    ASSERT_NO_FATAL_FAILURE(restartGame("/g/again.html"));
    EXPECT_EQ(evalScript("JSON.stringify(log)"), R"(["O'Brien","first"])");

    // A process restart forgets session maps only.
    StorageManager::resetSessionsForTesting();
    // The files are untouched by the reset, so name is found again, while visit is now null. Seen
    // together with the previous restart, this shows that session items live in process memory and
    // not on disk.
    ASSERT_NO_FATAL_FAILURE(restartGame("/g/again.html"));
    EXPECT_EQ(evalScript("JSON.stringify(log)"), R"(["O'Brien",null])");
}

// Both areas as the Storage interface and WebIDL give them (answers as in
// headless Chromium, except that a lone surrogate is kept as U+FFFD). The
// order of keys is the store's own, so the keys are compared sorted.
TEST_F(WebStorageTest, BothAreasAnswerAsTheStorageInterface) {
    ASSERT_NO_FATAL_FAILURE(
        start("/s/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // Defines two helpers in the page. t turns an outcome into text, either the result or the name
    // of the exception, so a throw becomes one more value to compare. lines runs the same steps on
    // whichever area it is given and returns one text line per group. It assigns s.key near the
    // end, which hides the method, so the s.key() calls come before that and lines runs once per
    // area.
    evalScript(R"(
      window.t = function (f) { try { return String(f()); } catch (e) { return e.name; } };
      window.lines = function (s) {
        var out = [];
        s.clear();
        s.setItem('b', '2'); s.setItem('a', '1'); s.c = '3'; s[9] = 'nine';
        out.push([s.length, [s.key(0), s.key(1), s.key(2), s.key(3)].sort().join(' '), s.key(4),
                  s.key(4294967296) === s.key(0), s.key(-1 >>> 0), s.key(-4294967295) === s.key(1), s.key(NaN) === s.key(0),
                  s.getItem('9'), s[9], s.c, s.getItem('c')].join());
        out.push([t(function () { return s.key(); }), t(function () { return s.getItem(); }),
                  t(function () { return s.setItem('x'); }), t(function () { return s.removeItem(); })].join());
        s.setItem('getItem', 'shadow'); s.length = 5;
        out.push([typeof s.getItem, s.getItem('getItem'), s.getItem('length'), s.length, 'a' in s, 'zz' in s,
                  Object.keys(s).sort().join(' ')].join());
        Object.defineProperty(s, 'd', {value: 'defined'});
        out.push([s.getItem('d'), JSON.stringify(Object.getOwnPropertyDescriptor(s, 'd')),
                  t(function () { Object.defineProperty(s, 'e', {get: function () { return 1; }}); return 'ok'; }),
                  s.getItem('e')].join());
        delete s.a; delete s.getItem;
        out.push([s.getItem('a'), typeof s.getItem, s.getItem('getItem'), s.a, s.length].join());
        s.key = 'own';
        out.push([typeof s.key, s.getItem('key'), s instanceof Storage, Object.prototype.toString.call(s),
                  t(function () { return new Storage(); }), t(function () { Object.preventExtensions(s); return 'ok'; })].join());
        s.setItem('lone', '\ud800');
        out.push(s.getItem('lone').charCodeAt(0));
        s.clear();
        return out.join('\n');
      };)");
    const char* expected =
        "4,9 a b c,,true,,true,true,nine,nine,3,3\n"
        "TypeError,TypeError,TypeError,TypeError\n"
        "function,shadow,,5,true,false,9 a b c getItem\n"
        "defined,{\"value\":\"defined\",\"writable\":true,\"enumerable\":true,\"configurable\":true},"
        "TypeError,\n"
        ",function,shadow,,5\n"
        "string,,true,[object Storage],TypeError,TypeError\n"
        "65533";
    EXPECT_EQ(evalScript("lines(sessionStorage)"), expected);
    EXPECT_EQ(evalScript("lines(localStorage)"), expected);
    // oldValue was not given, so it is null and joins as nothing between the two commas. The last
    // entry uses the t helper defined above and expects a TypeError, as the event type is a
    // required argument.
    EXPECT_EQ(evalScript("var e = new StorageEvent('storage', {key: 'k', newValue: 'n', url: 'u', "
                         "storageArea: localStorage});"
                         "[e.type, e.key, e.oldValue, e.newValue, e.url, e.storageArea === localStorage, e "
                         "instanceof Event,"
                         " t(function () { return new StorageEvent(); })].join()"),
              "storage,k,,n,u,true,true,TypeError");
}

TEST_F(WebStorageTest, OverTheLimitSetItemThrowsTheQuotaError) {
    ASSERT_NO_FATAL_FAILURE(
        start("/q/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // Lowered only after the page has loaded. The big value is 1999 characters, because joining
    // 2000 empty slots puts a separator between each pair, so it exceeds 1000 bytes in either
    // area, while the small item fits.
    LocalStorage::setLimitBytesForTesting(1000);
    std::string out = run(R"(
      window.log = [];
      localStorage.setItem('keep', 'small');
      [localStorage, sessionStorage].forEach(function (s) {
        try { s.setItem('big', new Array(2000).join('x')); log.push('stored'); }
        catch (e) { log.push(e.name, e.code, e instanceof DOMException); }
        log.push(String(s.getItem('big')));
      });
      log.push(localStorage.getItem('keep'));
      window.done = true;)");
    // Both areas give the same four entries: the name, the legacy code 22, the DOMException check
    // and a null read. The null shows that a refused value is not stored in part, and the final
    // "small" that the refusal did not disturb an earlier item.
    EXPECT_EQ(out, R"(["QuotaExceededError",22,true,"null","QuotaExceededError",22,true,"null","small"])");
}

// Each stage starts from a callback of the one before, so the log has a fixed order. The handler
// on dup must call preventDefault: an unhandled ConstraintError would abort the transaction, and
// "written" would never be logged. The cursor updates record 2 and deletes record 3 while it is
// walking, then a new transaction reads the result. The connection is closed before done is set,
// so later opens and the delete of this database need not wait for it.
const char* kIdbScript = R"(
  window.log = [];
  function fail(where) { return function (e) { log.push(where + ':' + (e.target.error && e.target.error.name)); window.done = true; }; }
  var open = indexedDB.open('game/../save', 2);
  open.onupgradeneeded = function (e) {
    var db = open.result;
    log.push('upgrade ' + e.oldVersion + '->' + e.newVersion);
    var players = db.createObjectStore('players', { keyPath: 'id' });
    players.createIndex('byName', 'name', { unique: true });
    db.createObjectStore('events', { autoIncrement: true, keyPath: 'seq' });
  };
  open.onerror = fail('open');
  open.onsuccess = function () {
    var db = open.result;
    log.push('open v' + db.version + ' ' + db.objectStoreNames.join(','));
    var t = db.transaction(['players', 'events'], 'readwrite');
    var players = t.objectStore('players');
    players.add({ id: 1, name: 'Ann', score: 0.1 + 0.2 });
    players.add({ id: 2, name: 'Bob', score: 1e-7 });
    players.put({ id: 3, name: "Cy'", score: 3 });
    var dup = players.add({ id: 4, name: 'Ann' });
    dup.onerror = function (e) { log.push('dup ' + dup.error.name); e.preventDefault(); };
    var ev = t.objectStore('events').add({ what: 'start' });
    ev.onsuccess = function () { log.push('event key ' + ev.result); };
    t.oncomplete = function () {
      log.push('written');
      var r = db.transaction('players', 'readwrite').objectStore('players');
      var got = r.get(1);
      got.onsuccess = function () { log.push('get ' + got.result.name + ' ' + (got.result.score === 0.1 + 0.2)); };
      var tiny = r.get(2);
      tiny.onsuccess = function () { log.push('tiny ' + (tiny.result.score === 1e-7)); };
      var byName = r.index('byName').get("Cy'");
      byName.onsuccess = function () { log.push('index ' + byName.result.id); };
      var missing = r.get(99);
      missing.onsuccess = function () { log.push('missing ' + missing.result); };
      var seen = [];
      var cursor = r.openCursor();
      cursor.onsuccess = function () {
        var c = cursor.result;
        if (!c) {
          log.push('cursor ' + seen.join(','));
          var after = db.transaction('players').objectStore('players');
          var all = after.getAll();
          all.onsuccess = function () {
            log.push('after ' + all.result.map(function (p) { return p.id + p.name + p.score; }).join(','));
            var n = after.count();
            n.onsuccess = function () { log.push('count ' + n.result); db.close(); window.done = true; };
          };
          return;
        }
        seen.push(c.key);
        if (c.key === 2) c.update({ id: 2, name: 'Bob', score: 20 });
        if (c.key === 3) c.delete();
        c.continue();
      };
    };
  };
)";

TEST_F(WebStorageTest, IndexedDBAsAGameUsesIt) {
    ASSERT_NO_FATAL_FAILURE(
        start("/db/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    std::string out = run(kIdbScript);
    // Store names come back sorted, so events precedes players although it was created second. The
    // cursor still reports key 3, since it was read before its deletion, and afterwards two
    // records remain: Ann with the unrounded sum of 0.1 and 0.2, and Bob with his score changed to
    // 20.
    EXPECT_EQ(out,
              R"(["upgrade 0->2","open v2 events,players","dup ConstraintError","event key 1","written",)"
              R"("get Ann true","tiny true","index 3","missing undefined","cursor 1,2,3",)"
              R"("after 1Ann0.30000000000000004,2Bob20","count 2"])");
    // The name with "/" and ".." is one file inside databases/.
    int found = 0;
    // The slash becomes %2F and each dot %2E, so the whole name is a single path component. Used
    // as a path it would end in a file called save, which is why that filename must not appear
    // anywhere in the sandbox. Only an exact filename match counts, so side files with a suffix
    // would not raise the total.
    for (auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
        if (e.path().filename() == "game%2F%2E%2E%2Fsave" && e.path().parent_path().filename() == "databases")
            ++found;
        EXPECT_NE(e.path().filename(), "save");
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(evalScript("typeof indexedDB.cmp"), "function");
    // Numbers sort before strings, hence the last -1. The middle pair would give the opposite sign
    // if 10 and 9 were compared as text.
    EXPECT_EQ(evalScript("[indexedDB.cmp('a','b'), indexedDB.cmp(10, 9), indexedDB.cmp(1, 'a')].join()"),
              "-1,1,-1");
    // A boolean is not a valid key. The error is thrown by the call itself, so a plain try block
    // catches it without waiting for an event.
    EXPECT_EQ(evalScript("try { indexedDB.cmp(true, 1); 'no error' } catch (e) { e.name }"), "DataError");

    // Structures inside a record come back whole; values without
    // properties are refused, not stored empty.
    out = run(R"(
      window.log = [];
      var o = indexedDB.open('game/../save');
      o.onsuccess = function () {
        var s = o.result.transaction('players', 'readwrite').objectStore('players');
        try { s.put('just text', 9); } catch (e) { log.push(e.name); }
        s.put({ id: 7, name: 'Deb', bag: { gold: 5, items: ['a', 'b'], deep: [[1], { x: null }] } });
        var g = s.get(7);
        g.onsuccess = function () { log.push(JSON.stringify(g.result.bag)); o.result.close(); window.done = true; };
      };)");
    // The refused put throws at the call and queues no request, so the transaction stays active
    // and the next put and get still go through. The nested bag is compared as JSON, which also
    // checks the order of its properties.
    EXPECT_EQ(out, R"(["DataError","{\"gold\":5,\"items\":[\"a\",\"b\"],\"deep\":[[1],{\"x\":null}]}"])");

    // A lower version is the browser's VersionError and changes nothing.
    out = run(R"(
      window.log = [];
      var low = indexedDB.open('game/../save', 1);
      low.onupgradeneeded = function () { log.push('upgrade?'); };
      low.onsuccess = function () { log.push('opened?'); window.done = true; };
      low.onerror = function () {
        log.push(low.error.name);
        var same = indexedDB.open('game/../save');
        same.onsuccess = function () {
          log.push('still v' + same.result.version);
          same.result.close();
          window.done = true;
        };
      };)");
    // The second open names no version and therefore takes the stored one. Its answer of 2 shows
    // that the failed open did not lower the version, and the absence of "upgrade?" that no
    // upgrade was begun.
    EXPECT_EQ(out, R"(["VersionError","still v2"])");
    // Version 0 is refused when open is called, so this is an exception and not an error event as
    // for the version that was too low.
    EXPECT_EQ(evalScript("try { indexedDB.open('x', 0); 'opened' } catch (e) { e.name }"), "TypeError");

    // An upgrade that throws is undone whole.
    out = run(R"(
      window.log = [];
      var bad = indexedDB.open('game/../save', 3);
      bad.onupgradeneeded = function () {
        bad.result.createObjectStore('lost', { keyPath: 'id' });
        bad.transaction.objectStore('players').put({ id: 50, name: 'Ghost' });
        throw new Error('upgrade fails');
      };
      bad.onsuccess = function () { log.push('opened?'); window.done = true; };
      bad.onerror = function () {
        log.push(bad.error.name);
        var back = indexedDB.open('game/../save');
        back.onsuccess = function () {
          var db = back.result;
          log.push('v' + db.version, db.objectStoreNames.join(','));
          var c = db.transaction('players').objectStore('players').count(50);
          c.onsuccess = function () { log.push('ghosts ' + c.result); db.close(); window.done = true; };
        };
      };)");
    // The three checks cover the parts an upgrade can change: the version is 2 again, the store
    // lost is gone, and the record with key 50 is not in players. The record matters because it
    // went into a store that existed before the upgrade.
    EXPECT_EQ(out, R"(["AbortError","v2","events,players","ghosts 0"])");

    // The earlier scripts closed their connections, and deletion would otherwise have to wait for
    // them. Opening without a version then creates the database anew at version 1, so the upgrade
    // reports 0 to 1 and there are no stores.
    out = run(R"(
      window.log = [];
      var del = indexedDB.deleteDatabase('game/../save');
      del.onsuccess = function () {
        var again = indexedDB.open('game/../save');
        again.onupgradeneeded = function (e) { log.push('fresh ' + e.oldVersion + '->' + e.newVersion); };
        again.onsuccess = function () {
          log.push(again.result.objectStoreNames.length);
          again.result.close();
          window.done = true;
        };
      };)");
    EXPECT_EQ(out, R"(["fresh 0->1",0])");

    // Opens of one database follow each other: the second sees the first's upgrade.
    out = run(R"(
      window.log = [];
      var a = indexedDB.open('queued', 1), b = indexedDB.open('queued', 2);
      a.onupgradeneeded = function (e) { a.result.createObjectStore('one'); log.push('a ' + e.oldVersion + '->' + e.newVersion); };
      // An upgrade waits for the connections open before it to close.
      a.onsuccess = function () { log.push('a ok'); a.result.close(); };
      b.onupgradeneeded = function (e) { b.result.createObjectStore('two'); log.push('b ' + e.oldVersion + '->' + e.newVersion); };
      b.onsuccess = function () { log.push('b ' + b.result.objectStoreNames.join(',')); window.done = true; };
      b.onerror = function () { log.push('b failed ' + b.error.name); window.done = true; };)");
    // Both opens are asked in one go, yet the second begins only after the first has answered and
    // closed. If the success handler of a did not close its connection, b would keep waiting and
    // the run would time out.
    EXPECT_EQ(out, R"(["a 0->1","a ok","b 1->2","b one,two"])");
}

// Records read back as they were stored, whatever the store's key: an
// out-of-line key is not part of the value, a property named id is the
// value's own, and null properties stay (also after the database is opened
// again, when the store's key path comes from the file).
TEST_F(WebStorageTest, IndexedDBValuesReadBackAsStored) {
    ASSERT_NO_FATAL_FAILURE(
        start("/v/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // Written so that it can run twice unchanged. The upgrade handler fills the stores only when
    // the database does not exist yet; on the second run version 1 is already there, the handler
    // is skipped, and the reads rest on the file alone. Closing in oncomplete lets the last
    // answers arrive first.
    const char* readAll = R"(
      window.log = [];
      var open = indexedDB.open('values', 1);
      open.onupgradeneeded = function () {
        var db = open.result;
        db.createObjectStore('outside');
        db.createObjectStore('inline', { keyPath: 'id' });
        db.createObjectStore('counted', { autoIncrement: true });
        var t = open.transaction;
        t.objectStore('outside').put({ v: 1 }, 'k1');
        t.objectStore('outside').put({ id: 5, n: null, s: 'x' }, 'k2');
        t.objectStore('inline').put({ id: 1, n: null, deep: { z: null } });
        t.objectStore('counted').add({ w: null });
      };
      open.onsuccess = function () {
        var db = open.result, t = db.transaction(['outside', 'inline', 'counted']);
        var outside = t.objectStore('outside');
        log.push('keyPath ' + outside.keyPath + ' ' + t.objectStore('inline').keyPath);
        var cases = [[outside, 'k1'], [outside, 'k2'], [t.objectStore('inline'), 1], [t.objectStore('counted'), 1]];
        cases.forEach(function (c) {
          var r = c[0].get(c[1]);
          r.onsuccess = function () { log.push(JSON.stringify(r.result)); };
        });
        var all = outside.getAll();
        all.onsuccess = function () { log.push(JSON.stringify(all.result)); };
        var cursor = outside.openCursor(), seen = [];
        cursor.onsuccess = function () {
          var c = cursor.result;
          if (c) { seen.push(c.primaryKey + '=' + JSON.stringify(c.value)); c['continue'](); return; }
          log.push(seen.join(' '));
        };
        t.oncomplete = function () { db.close(); window.done = true; };
      };)";
    // The answers follow the order of the requests: four gets, then getAll, then the end of the
    // cursor. Neither k1 nor k2 shows up inside a value, and the record from counted has no added
    // property for its generated key 1.
    const char* expected = R"(["keyPath null id","{\"v\":1}","{\"id\":5,\"n\":null,\"s\":\"x\"}",)"
                           R"("{\"id\":1,\"n\":null,\"deep\":{\"z\":null}}","{\"w\":null}",)"
                           R"("[{\"v\":1},{\"id\":5,\"n\":null,\"s\":\"x\"}]",)"
                           R"("k1={\"v\":1} k2={\"id\":5,\"n\":null,\"s\":\"x\"}"])";
    EXPECT_EQ(run(readAll), expected);
    // Opened again: the same answers, with the key paths read from the file.
    EXPECT_EQ(run(readAll), expected);
}

// A transaction is undone whole when it aborts: by abort(), by a failed
// request no handler prevents, by a handler that throws. Transactions of two
// connections and an upgrade follow each other without a deadlock, a read
// sees its own transaction's writes, and a connection closed right after a
// write keeps it.
TEST_F(WebStorageTest, AbortedIndexedDBTransactionsLeaveNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(
        start("/tx/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // t2 is created while t1 is still open on the same store, so it must wait and then start from
    // the state t1 leaves. Transactions t3 to t6 are created together once t2 has ended, each
    // showing one way to end. The closes are called while those transactions are pending, and the
    // upgrade to version 2 must wait until both connections are really finished.
    std::string out = run(R"(
      window.log = [];
      var o = indexedDB.open('whole', 1);
      o.onupgradeneeded = function () { o.result.createObjectStore('s', { keyPath: 'k' }); };
      o.onsuccess = function () {
        var db = o.result, o2 = indexedDB.open('whole', 1);
        o2.onsuccess = function () {
          var db2 = o2.result;
          var t0 = db.transaction('s', 'readwrite');
          t0.objectStore('s').put({ k: 'base', v: 1 });
          t0.oncomplete = function () {
            var t1 = db.transaction('s', 'readwrite'), s1 = t1.objectStore('s');
            s1.put({ k: 'a1' });
            s1.put({ k: 'base', v: 2 });
            var g = s1.get('base');
            g.onsuccess = function () {
              log.push('own write ' + g.result.v);
              var pending = s1.put({ k: 'a2' });
              pending.onerror = function () { log.push('pending ' + pending.error.name); };
              t1.abort();
              try { s1.put({ k: 'a3' }); } catch (e) { log.push('after abort ' + e.name); }
            };
            t1.oncomplete = function () { log.push('t1 complete'); };
            // An abort the page asks for leaves no error.
            t1.onabort = function () { log.push('t1 ' + t1.error); };
            // The other connection's transaction waits for t1.
            var t2 = db2.transaction('s', 'readwrite');
            t2.objectStore('s').put({ k: 'b1' });
            t2.oncomplete = function () { log.push('t2 complete'); errors(); };
            t2.onabort = function () { log.push('t2 ' + t2.error.name); errors(); };
          };
          function errors() {
            var t3 = db.transaction('s', 'readwrite'), s3 = t3.objectStore('s');
            s3.put({ k: 'c1' });
            s3.add({ k: 'base' });
            t3.oncomplete = function () { log.push('t3 complete'); };
            t3.onabort = function () { log.push('t3 ' + t3.error.name); };
            var t4 = db.transaction('s', 'readwrite'), s4 = t4.objectStore('s');
            s4.put({ k: 'd1' });
            s4.add({ k: 'base' }).onerror = function (e) { e.preventDefault(); };
            t4.oncomplete = function () { log.push('t4 complete'); };
            t4.onabort = function () { log.push('t4 ' + t4.error.name); };
            var t5 = db.transaction('s', 'readwrite');
            t5.objectStore('s').put({ k: 'e1' }).onsuccess = function () { throw new Error('handler fails'); };
            t5.oncomplete = function () { log.push('t5 complete'); };
            t5.onabort = function () { log.push('t5 ' + t5.error.name); };
            // Closed once its transactions have ended, as the upgrade below waits for.
            db.close();
            var t6 = db2.transaction('s', 'readwrite');
            t6.objectStore('s').put({ k: 'f1' });
            db2.close();
            var up = indexedDB.open('whole', 2);
            up.onupgradeneeded = function () { up.result.createObjectStore('more'); };
            up.onerror = function () { log.push('upgrade ' + up.error.name); window.done = true; };
            up.onsuccess = function () {
              var all = up.result.transaction('s').objectStore('s').getAll();
              all.onsuccess = function () {
                log.push(all.result.map(function (r) { return r.k + (r.v ? '=' + r.v : ''); }).join(' '));
                window.done = true;
              };
            };
          }
        };
      };)");
    // "after abort" precedes "pending" because the first is thrown at the call and the second
    // arrives later as an event. Of the final records, base=1 shows that t1's overwrite was
    // undone, b1 and f1 come from transactions that completed, and d1 survives since t4 prevented
    // its error. a1, a2, c1 and e1 are missing, as their transactions aborted.
    EXPECT_EQ(out, R"(["own write 2","after abort TransactionInactiveError","pending AbortError","t1 null",)"
                   R"("t2 complete","t3 ConstraintError","t4 complete","t5 AbortError","b1 base=1 d1 f1"])");
}

TEST_F(WebStorageTest, OddTextAndMegabytesRoundTripThroughIndexedDB) {
    ASSERT_NO_FATAL_FAILURE(
        start("/big/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // 4 << 20 slots joined give 4,194,303 characters, and each é takes two bytes in UTF-8, so the
    // text is just under 8 MiB in that form. The get is asked in the same transaction as the put
    // and finds the record by a key that contains a NUL.
    std::string out = run(R"(
      window.log = [];
      var big = new Array(4 << 20).join('\u00e9');
      var o = indexedDB.open('big');
      o.onupgradeneeded = function () { o.result.createObjectStore('s', { keyPath: 'k' }); };
      o.onsuccess = function () {
        var s = o.result.transaction('s', 'readwrite').objectStore('s');
        s.put({ k: 'a\u0000b', nul: 'x\u0000y', lone: 'p\ud800q\udc00r', big: big });
        var g = s.get('a\u0000b');
        g.onsuccess = function () {
          var r = g.result;
          // Text inside a record comes back as it was, lone surrogates too.
          log.push(r.k.length, r.nul === 'x\u0000y', r.lone === 'p\ud800q\udc00r', r.big.length === big.length,
                   r.big === big);
          window.done = true;
        };
      };)");
    // The 3 is the length of the key with its NUL, which would be 1 if the text had been cut
    // there. The big text is compared by length and then by content, so a failure tells truncation
    // from corruption.
    EXPECT_EQ(out, R"([3,true,true,true,true])");
}

// A page's puts and adds are handed to the writes' thread and the page goes
// on; every other request waits for the writes asked before it, and the
// answers come in the order the requests were made, a failed add and the
// reads between the writes included.
TEST_F(WebStorageTest, IndexedDBWritesRunOffThePageThreadAndAnswerInTheOrderAsked) {
    ASSERT_NO_FATAL_FAILURE(
        start("/lane/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // The counter covers the whole process and may already be above zero, so only the difference
    // is used. The upgrade in this script creates a store and an index but puts no record, so it
    // adds no write of the page's own.
    const std::uint64_t before = IndexedDBWrites::ranSoFar();
    std::string out = run(R"(
      window.log = [];
      var o = indexedDB.open('lane', 1);
      o.onupgradeneeded = function () { o.result.createObjectStore('s').createIndex('byV', 'v'); };
      o.onsuccess = function () {
        var db = o.result, t = db.transaction('s', 'readwrite'), s = t.objectStore('s'), answered = 0;
        for (var i = 0; i < 200; i++) {
          (function (i) {
            s.put({ v: i % 7 }, i).onsuccess = function (e) { if (e.target.result === answered) answered++; };
          })(i);
        }
        var dup = s.add({ v: 1 }, 5);
        dup.onerror = function (e) { e.preventDefault(); log.push('add ' + dup.error.name + ' after ' + answered); };
        s.index('byV').count(3).onsuccess = function (e) { log.push('v 3: ' + e.target.result); };
        t.objectStore('s').put({ v: 3 }, 200).onsuccess = function (e) { log.push('put ' + e.target.result); };
        s.get(200).onsuccess = function (e) { log.push('get v ' + e.target.result.v); };
        s.count().onsuccess = function (e) { log.push('count ' + e.target.result); };
        t.oncomplete = function () {
          log.push('complete');
          db.transaction('s').objectStore('s').index('byV').count(3).onsuccess = function (e) {
            log.push('after v 3: ' + e.target.result);
            db.close();
            window.done = true;
          };
        };
      };)");
    // answered grows only when a result equals the next expected key, so 200 means that the puts
    // answered in order. Keys 3, 10 and so on up to 199 have v equal to 3, which makes 29. The put
    // of key 200 was asked after that count, so it appears only in the later 30. Keys 0 to 200
    // make 201, as the refused add left nothing.
    EXPECT_EQ(out, R"(["add ConstraintError after 200","v 3: 29","put 200","get v 3","count 201","complete",)"
                   R"("after v 3: 30"])");
    // The 200 puts, the add and the last put ran on that thread.
    EXPECT_EQ(IndexedDBWrites::ranSoFar() - before, 202u);
}

// What getAll answers belongs to the page alone: ten reads of a store of
// 2,000 records, each dropped once read, are taken by the collector, the
// answers' arrays and the records in them, as a page that loads its save
// again and again expects its memory back. No memory figure is read: weak
// references to the answers are looked at after each collection until they
// are gone, and one or two kept by a stale stack slot are let be.
TEST_F(WebStorageTest, GetAllAnswersThePageDropsAreCollected) {
    ASSERT_NO_FATAL_FAILURE(
        start("/many/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // The page keeps only weak references in answers: to the array and to its first and last
    // records. Each round has its own r and all inside read, so no global variable holds a result
    // once the next round has begun.
    const std::string out = run(R"(
      window.log = [];
      window.answers = [];
      var o = indexedDB.open('many', 1);
      o.onupgradeneeded = function () {
        var s = o.result.createObjectStore('s');
        for (var i = 0; i < 2000; i++) s.put({ name: 'record ' + i, values: [i, i * 2, i * 3] }, i);
      };
      o.onsuccess = function () {
        var db = o.result, rounds = 0;
        (function read() {
          var r = db.transaction('s').objectStore('s').getAll();
          r.onsuccess = function () {
            var all = r.result;
            if (all.length !== 2000) log.push('round ' + rounds + ': ' + all.length + ' records');
            answers.push({ array: new WeakRef(all), first: new WeakRef(all[0]), last: new WeakRef(all[1999]) });
            if (++rounds < 10) { read(); return; }
            log.push('read ' + rounds + ' times');
            db.close();
            window.done = true;
          };
        })();
      };)");
    ASSERT_EQ(out, R"(["read 10 times"])");
    // The collector runs from here, with no script on the stack; the weak
    // references are looked at after it.
    const char* gone = R"((function () {
      var n = { array: 0, first: 0, last: 0 };
      answers.forEach(function (a) { for (var k in n) if (a[k].deref() === undefined) n[k]++; });
      return n.array >= 8 && n.first >= 8 && n.last >= 8 ? 'gone' : JSON.stringify(n);
    })())";
    // Keeps the latest counts outside the lambda, so that a timeout can report how many arrays and
    // records had gone.
    std::string left;
    EXPECT_TRUE(pumpUntil([&] {
        // Collection comes before the look, in separate steps. A deref that finds its target alive
        // keeps it alive until the current job ends, so collecting within the same script could
        // not free it. The next round of the pump can. Each of the three counters must reach 8 of
        // 10.
        ScriptEngine::collectGarbageNow(context()->scriptEngine->context());
        return (left = evalScript(gone)) == "gone";
    })) << "answers not collected: "
        << left;
}

// A put handed over that meets the quota fails with QuotaExceededError and
// aborts its transaction, nothing of it kept; the next save goes through.
TEST_F(WebStorageTest, AWriteOverTheQuotaAbortsItsTransactionAndTheNextSaveIsKept) {
    ASSERT_NO_FATAL_FAILURE(
        start("/full/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    // The limit is 1,048,576 bytes, while the loop asks for 100 values of a little over 20,000
    // characters, about two million in total. The limit is therefore met partway through, with
    // many puts already queued behind the one that fails.
    IndexedDB::setQuotaBytesForTesting(1 << 20);
    std::string out = run(R"(
      window.log = [];
      var o = indexedDB.open('full', 1);
      o.onupgradeneeded = function () { o.result.createObjectStore('s'); };
      o.onsuccess = function () {
        var db = o.result, t = db.transaction('s', 'readwrite'), s = t.objectStore('s');
        var big = new Array(20001).join('x'), errors = [];
        for (var i = 0; i < 100; i++) s.put(big + i, i).onerror = function (e) { errors.push(e.target.error.name); };
        t.oncomplete = function () { log.push('complete'); window.done = true; };
        t.onabort = function () {
          log.push('abort ' + t.error.name + ', first ' + errors[0] + ', last ' + errors[errors.length - 1]);
          var next = db.transaction('s', 'readwrite');
          next.objectStore('s').put('small', 'k');
          next.oncomplete = function () {
            db.transaction('s').objectStore('s').count().onsuccess = function (e) {
              log.push('count ' + e.target.result);
              db.close();
              window.done = true;
            };
          };
        };
      };)");
    // TearDown does not restore this quota, so it is done here, before the comparison. run reports
    // a timeout without leaving the test, so this line is reached in that case too.
    IndexedDB::setQuotaBytesForTesting(0);
    // The put that met the limit reports the quota error, and those still waiting are ended by the
    // abort, hence the different last error. The count of 1 is the small record alone, so the big
    // values accepted before the failure were undone as well.
    EXPECT_EQ(out, R"(["abort QuotaExceededError, first QuotaExceededError, last AbortError","count 1"])");
}

TEST_F(WebStorageTest, StoppingTheGameClosesDatabasesAndDropsPendingAnswers) {
    ASSERT_NO_FATAL_FAILURE(
        start("/stop/index.html", "<html><body><script>window.done = true;</script></body></html>"));
    std::string out = run(R"(
      window.log = [];
      var o = indexedDB.open('stop');
      o.onupgradeneeded = function () { o.result.createObjectStore('s', { keyPath: 'k' }); };
      o.onsuccess = function () { window.db = o.result; window.done = true; };)");
    // The script left its connection in window.db on purpose, so one database is open when the
    // game stops.
    EXPECT_EQ(IndexedDB::openCount(), 1u);
    // Answers still queued when the game stops are dropped with their holds.
    evalScript("db.transaction('s', 'readwrite').objectStore('s').put({ k: 1 });"
               "indexedDB.open('stop').onsuccess = function () { window.late = true; };");
    // There is no pump between the requests above and this call, so their answers have not been
    // delivered to the page. The connection is not closed by script either: bringing the count to
    // zero is left to the host's teardown.
    destroyHost();
    EXPECT_EQ(IndexedDB::openCount(), 0u);
    EXPECT_FALSE(StorageManager::isReady());
}

TEST_F(WebStorageTest, MiniGameModeOpensItsStorage) {
    // start is not used, because there is no served page to set window.done. The options are set
    // before bind and startGame, and the wait below is for the script engine itself to exist.
    RuntimeOptions::set("runtime.mode", "1");
    RuntimeOptions::set("wx.identification", "mini-7");
    ASSERT_NO_FATAL_FAILURE(bind());
    host->startGame((home / "absent.zip").string());
    platform::UIView::runPendingLayout();
    ASSERT_TRUE(pumpUntil([&] { return context() && context()->scriptEngine; }));
    // In this mode the identification is the configured one, not a host and port as for a served
    // page.
    EXPECT_EQ(StorageManager::identification(), "mini-7");
    // The mini-game adapter takes nimbo_native out of the game's reach at
    // launch; the game's storage is wx's, kept in local storage.
    EXPECT_EQ(evalScript("wx.setStorageSync('k', 'v'); wx.getStorageSync('k')"), "v");
    // Starts as true so that the false expected below must have been written by getItem.
    bool missing = true;
    // The value carries its own quotation marks: the wx layer keeps the JSON text of what it was
    // given, so the string v is stored as three characters.
    EXPECT_EQ(StorageManager::getItem("k", missing), "\"v\"");
    EXPECT_FALSE(missing);
    // An empty string is a stored item like any other. Since the returned text cannot tell it from
    // an absent key, presence is reported through the separate flag.
    EXPECT_TRUE(StorageManager::sessionSetItem("s", ""));
    StorageManager::sessionGetItem("s", missing);
    EXPECT_FALSE(missing);
}

} // namespace
