// indexedDB in the runner as a game uses it, killed (SIGKILL) while it
// writes: each transaction of 50 records is found whole or not at all, and
// every transaction the page heard complete is there after a restart, as the
// engine reads it back and as the SQLite file holds it.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Transactions of 50 records, written in bursts of ten, each burst sent when
// the one before was answered: a save that spans frames, as a game's does.
const char* kWriterPage = R"(<html><body><script>
  var open = indexedDB.open('saves', 1);
  open.onupgradeneeded = function () { open.result.createObjectStore('records', { keyPath: 'id' }); };
  open.onsuccess = function () {
    var db = open.result, tx = 0;
    function transaction() {
      var n = ++tx, written = 0;
      if (n > 500) return;
      var t = db.transaction('records', 'readwrite'), store = t.objectStore('records');
      function burst() {
        var last;
        for (var i = 0; i < 10; i++) last = store.put({ id: n * 1000 + written + i, tx: n });
        last.onsuccess = function () {
          written += 10;
          console.log('tx ' + n + ' wrote ' + written);
          if (written < 50) burst();
        };
      }
      burst();
      t.oncomplete = function () { console.log('completed ' + n); transaction(); };
      t.onabort = function () { console.log('aborted ' + n); };
    }
    transaction();
  };
</script></body></html>)";

// Prints the records per transaction as "counts 1:50 2:50".
const char* kReaderPage = R"(<html><body><script>
  var open = indexedDB.open('saves');
  open.onsuccess = function () {
    var all = open.result.transaction('records').objectStore('records').getAll();
    all.onsuccess = function () {
      var counts = {};
      all.result.forEach(function (r) { counts[r.tx] = (counts[r.tx] || 0) + 1; });
      console.log('counts ' + Object.keys(counts).map(function (k) { return k + ':' + counts[k]; }).join(' '));
    };
  };
</script></body></html>)";

std::vector<std::string> runner(const std::string& url, const fs::path& sandbox) {
    return {NIMBO_RUN_PATH, url,         "--headless", "--frames",
            "100000000",    "--console", "--sandbox",  sandbox.string()};
}

using Counts = std::map<int, int>; // transaction -> records

Counts parseCounts(const std::string& text) {
    Counts counts;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        const auto colon = item.find(':');
        if (colon != std::string::npos)
            counts[std::stoi(item.substr(0, colon))] = std::stoi(item.substr(colon + 1));
    }
    return counts;
}

// The database file as any reader finds it (a journal left by the kill is
// rolled back on opening).
Counts countsInFile(const fs::path& sandbox) {
    Counts counts;
    fs::path file;
    for (const auto& e : fs::recursive_directory_iterator(sandbox))
        if (e.path().filename() == "saves" && e.path().parent_path().filename() == "databases")
            file = e.path();
    sqlite3* db = nullptr;
    if (file.empty() || sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "no database file under " << sandbox;
        sqlite3_close(db);
        return counts;
    }
    sqlite3_stmt* stmt = nullptr;
    // The catalog names the store's table; each record is kept whole as
    // JSON in its record column.
    std::string table;
    if (sqlite3_prepare_v2(db, "SELECT 's' || id FROM nimbo_stores WHERE name = 'records'", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        table = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    stmt = nullptr;
    const std::string query =
        "SELECT json_extract(record, '$.tx') AS tx, COUNT(*) FROM \"" + table + "\" GROUP BY tx";
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            counts[sqlite3_column_int(stmt, 0)] = sqlite3_column_int(stmt, 1);
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return counts;
}

TEST(IndexedDBKilled, OnlyWholeTransactionsRemainAndTheCompletedOnesStay) {
    nimbotest::HttpServer server;
    server.put("/write.html", kWriterPage);
    server.put("/read.html", kReaderPage);
    // Where the kill lands: between two transactions, and inside one after
    // its first, a middle and its last burst (with its commit still to come).
    const char* killAfter[] = {"completed 2", "tx 3 wrote 10", "tx 3 wrote 30", "tx 3 wrote 50"};
    for (int round = 1; round <= 2; ++round) {
        for (const char* event : killAfter) {
            SCOPED_TRACE(std::string("killed after \"") + event + "\", round " + std::to_string(round));
            nimbotest::TempDir dir;
            const fs::path sandbox = dir / "sandbox";
            // The console record quotes the line, so the marker cannot match
            // the start of a longer one ("completed 20").
            const std::string marker = std::string("\"") + event + "\"";
            std::string written;
            {
                nimbotest::ChildProcess writer;
                ASSERT_TRUE(writer.start(runner(server.url("/write.html"), sandbox)));
                ASSERT_TRUE(writer.waitUntil([&] { return writer.out().find(marker) != std::string::npos; }))
                    << writer.out() << writer.err();
                written = writer.out();
                // Its end kills it (SIGKILL): the program gets no say, as in a crash.
            }
            EXPECT_EQ(written.find("\"aborted"), std::string::npos) << written;
            std::set<int> completed;
            const std::regex line("\"completed ([0-9]+)\"");
            for (std::sregex_iterator m(written.begin(), written.end(), line), end; m != end; ++m)
                completed.insert(std::stoi((*m)[1]));
            ASSERT_GE(completed.size(), 2u) << written;

            // A restart reads what is left.
            nimbotest::ChildProcess reader;
            ASSERT_TRUE(reader.start(runner(server.url("/read.html"), sandbox)));
            const std::string head = "\"counts ";
            ASSERT_TRUE(reader.waitUntil([&] {
                const auto at = reader.out().find(head);
                return at != std::string::npos &&
                       reader.out().find('"', at + head.size()) != std::string::npos;
            })) << reader.out()
                << reader.err();
            reader.terminate();
            const auto at = reader.out().find(head) + head.size();
            const Counts counts = parseCounts(reader.out().substr(at, reader.out().find('"', at) - at));
            for (const auto& [tx, records] : counts)
                EXPECT_EQ(records, 50) << "transaction " << tx << " is torn";
            for (int tx : completed)
                EXPECT_EQ(counts.count(tx) ? counts.at(tx) : 0, 50)
                    << "completed transaction " << tx << " is lost";
            EXPECT_EQ(countsInFile(sandbox), counts);
        }
    }
}

// An Emscripten game's IDBFS sync: every file of the save (18, 4-72 KiB,
// each a view over a larger buffer as MEMFS keeps them) put in one
// transaction, the sync done at its complete event. Killed right after a
// sync said it was done, the restart finds that sync or a later one, whole.
const char* kSyncPage = R"(<html><body><script>
  var req = indexedDB.open('/home/web_user', 21);
  req.onupgradeneeded = function () { req.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp'); };
  req.onsuccess = function () {
    var db = req.result, n = 0;
    (function sync() {
      if (++n > 200) return;
      var t = db.transaction(['FILE_DATA'], 'readwrite'), store = t.objectStore('FILE_DATA');
      for (var i = 0; i < 18; i++) {
        var size = (i + 1) * 4096, bytes = new Uint8Array(size * 2);
        for (var j = 0; j < size; j++) bytes[j] = (n + i + j) & 255;
        store.put({ timestamp: new Date(n), mode: 33206, contents: bytes.subarray(0, size) }, '/save/file' + i);
      }
      t.oncomplete = function () { console.log('synced ' + n); sync(); };
      t.onabort = function () { console.log('aborted ' + n); };
    })();
  };
</script></body></html>)";

// Prints "files <count> sync <n>" when every file holds the bytes of sync n,
// else "torn".
const char* kSyncReaderPage = R"(<html><body><script>
  var req = indexedDB.open('/home/web_user', 21);
  req.onsuccess = function () {
    var all = req.result.transaction('FILE_DATA').objectStore('FILE_DATA').getAll();
    all.onsuccess = function () {
      var syncs = {};
      all.result.forEach(function (entry, i) {
        var n = entry.timestamp.getTime(), c = entry.contents, whole = c.length > 0;
        for (var j = 0; j < c.length; j++) whole = whole && c[j] === ((n + (c.length / 4096 - 1) + j) & 255);
        syncs[whole ? n : 'torn'] = true;
      });
      var seen = Object.keys(syncs);
      console.log(seen.length === 1 && seen[0] !== 'torn' ? 'files ' + all.result.length + ' sync ' + seen[0] : 'torn ' + seen);
    };
  };
</script></body></html>)";

TEST(IndexedDBKilled, AnIdbfsSyncThatSaidItWasDoneIsFoundWholeAfterAKill) {
    nimbotest::HttpServer server;
    server.put("/sync.html", kSyncPage);
    server.put("/read.html", kSyncReaderPage);
    for (int kill = 1; kill <= 4; ++kill) {
        const int after = kill % 2 ? 2 : 5;
        SCOPED_TRACE("killed after sync " + std::to_string(after) + ", kill " + std::to_string(kill));
        nimbotest::TempDir dir;
        const fs::path sandbox = dir / "sandbox";
        const std::string marker = "\"synced " + std::to_string(after) + "\"";
        {
            nimbotest::ChildProcess writer;
            ASSERT_TRUE(writer.start(runner(server.url("/sync.html"), sandbox)));
            ASSERT_TRUE(writer.waitUntil([&] { return writer.out().find(marker) != std::string::npos; }))
                << writer.out() << writer.err();
            // Its end kills it (SIGKILL), right after the sync said done.
        }
        nimbotest::ChildProcess reader;
        ASSERT_TRUE(reader.start(runner(server.url("/read.html"), sandbox)));
        std::smatch found;
        const std::regex said("\"(files 18 sync ([0-9]+)|torn[^\"]*)\"");
        ASSERT_TRUE(reader.waitUntil([&] {
            const std::string out = reader.out();
            return std::regex_search(out, found, said);
        })) << reader.out()
            << reader.err();
        const std::string out = reader.out();
        ASSERT_TRUE(std::regex_search(out, found, said));
        ASSERT_TRUE(found[2].matched) << found[1];
        EXPECT_GE(std::stoi(found[2]), after);
    }
}

// A Blob and a File a game keeps (an exported save, a cached asset),
// killed right after the page heard them saved: the restart reads them back
// whole, as Blob and File with their type, name and time.
const char* kBlobPage = R"(<html><body><script>
  var bytes = new Uint8Array(300000);
  for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
  var req = indexedDB.open('assets', 1);
  req.onupgradeneeded = function () { req.result.createObjectStore('files'); };
  req.onsuccess = function () {
    var t = req.result.transaction('files', 'readwrite'), store = t.objectStore('files');
    store.put(new Blob([bytes], { type: 'application/octet-stream' }), 'atlas');
    store.put({ slot: 1, file: new File([bytes.subarray(0, 1000)], 'save.bin', { type: 'application/x-save', lastModified: 1700000000000 }) }, 'save');
    t.oncomplete = function () { console.log('saved'); };
  };
</script></body></html>)";

const char* kBlobReaderPage = R"(<html><body><script>
  function whole(buffer, length) {
    var b = new Uint8Array(buffer);
    if (b.length !== length) return false;
    for (var i = 0; i < b.length; i++) if (b[i] !== ((i * 7) & 255)) return false;
    return true;
  }
  var req = indexedDB.open('assets');
  req.onsuccess = function () {
    var store = req.result.transaction('files').objectStore('files'), said = [];
    store.openCursor().onsuccess = function (e) {
      var c = e.target.result;
      if (c) { said.push(c.key === 'atlas' ? c.value : c.value.file); c.continue(); return; }
      var atlas = said[0], file = said[1];
      Promise.all([atlas.arrayBuffer(), file.arrayBuffer()]).then(function (b) {
        console.log('read ' + (atlas instanceof Blob) + ' ' + atlas.type + ' ' + whole(b[0], 300000) + ' ' +
                    (file instanceof File) + ' ' + file.name + ' ' + file.lastModified + ' ' + file.type + ' ' + whole(b[1], 1000));
      });
    };
  };
</script></body></html>)";

TEST(IndexedDBKilled, BlobsSavedBeforeAKillAreReadBackWhole) {
    nimbotest::HttpServer server;
    server.put("/save.html", kBlobPage);
    server.put("/read.html", kBlobReaderPage);
    nimbotest::TempDir dir;
    const fs::path sandbox = dir / "sandbox";
    {
        nimbotest::ChildProcess writer;
        ASSERT_TRUE(writer.start(runner(server.url("/save.html"), sandbox)));
        ASSERT_TRUE(writer.waitUntil([&] { return writer.out().find("\"saved\"") != std::string::npos; }))
            << writer.out() << writer.err();
        // Its end kills it (SIGKILL), right after the page heard it saved.
    }
    nimbotest::ChildProcess reader;
    ASSERT_TRUE(reader.start(runner(server.url("/read.html"), sandbox)));
    const std::string line = "\"read true application/octet-stream true true save.bin 1700000000000 "
                             "application/x-save true\"";
    EXPECT_TRUE(reader.waitUntil([&] {
        const std::string out = reader.out();
        const auto at = out.find("\"read ");
        return at != std::string::npos && out.find('"', at + 1) != std::string::npos;
    })) << reader.out()
        << reader.err();
    EXPECT_NE(reader.out().find(line), std::string::npos) << reader.out();
}

} // namespace
