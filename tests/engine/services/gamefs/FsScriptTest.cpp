// The script object `fs` from a real JavaScriptCore context over a scratch
// work directory: every operation, at once and on the worker pool, its error
// numbers, JSON results read back by a JSON parser, and refusals of paths and
// arguments that would reach outside the game's roots.
#include "engine/services/gamefs/FsOperations.h"
#include "engine/services/gamefs/FsScriptFixture.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <string>

using fstest::fileText;
using fstest::putFile;

namespace {

// A script call and the callback it must log.
struct CallCase {
    // Must pass cb(...) as its callback object, since run() waits for a line in the script's log.
    const char* call;
    // The whole log after the call, so a second callback that had already arrived would fail the
    // comparison too.
    const char* logged;
};

class FsScriptTest : public fstest::FsScriptFixture {
protected:
    std::filesystem::path user(const std::string& rel = "") { return work / "user" / rel; }
};

TEST_F(FsScriptTest, WritesAppendsAndReadsAtOnceAndOnWorkers) {
    // The second pass finds a.txt still holding "hello world" from the first, so it also shows
    // that writeFileString replaces the old content.
    for (const char* async : {"false", "true"}) {
        SCOPED_TRACE(async);
        const std::string a = async;
        // run() pumps the main thread until the callback is logged, so on workers too each step
        // sees the file as the step before left it.
        EXPECT_EQ(run("fs.writeFileString('user://user/a.txt', 'hello', cb('w'), " + a + ")"), "w:ok");
        EXPECT_EQ(run("fs.appendFileString('user://user/a.txt', ' world', cb('a'), " + a + ")"), "a:ok");
        EXPECT_EQ(run("fs.readFile('user://user/a.txt', cb('r'), 0, " + a + ")"), "r:ok:hello world");
        // Mode 1 delivers an ArrayBuffer, which the script's show() prints as AB[...]; mode 0
        // delivers a string.
        EXPECT_EQ(run("fs.readFile('user://user/a.txt', cb('r'), 1, " + a + ")"), "r:ok:AB[hello world]");
        EXPECT_EQ(run("fs.writeFileBin('user://user/b.bin', new Uint8Array([65,0,66]), cb('b'), " + a + ")"),
                  "b:ok");
        // The zero byte in the middle must survive, so the expected string is built with its
        // length.
        EXPECT_EQ(fileText(user("b.bin")), std::string("A\0B", 3));
        // Passes the bare ArrayBuffer, where the write above passed a typed array; both are
        // accepted as bytes.
        EXPECT_EQ(
            run("fs.appendFileBin('user://user/b.bin', new Uint8Array([67]).buffer, cb('b'), " + a + ")"),
            "b:ok");
        // Text reads stop at the first zero byte.
        EXPECT_EQ(run("fs.readFile('user://user/b.bin', cb('r'), 0, " + a + ")"), "r:ok:A");
        EXPECT_EQ(run("fs.access('user://user/b.bin', cb('x'), " + a + ")"), "x:ok");
        EXPECT_EQ(run("fs.unlink('user://user/b.bin', cb('u'), " + a + ")"), "u:ok");
        EXPECT_FALSE(std::filesystem::exists(user("b.bin")));
    }
}

TEST_F(FsScriptTest, ReadsTextAsUtf8AndEmptyFilesAsNull) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"p.txt", "\\ufeffpkg"}}));
    putFile(user("empty.txt"), "");
    putFile(user("u16.txt"), std::string("\xff\xfeh\0i\0", 6));
    // An empty file is a success whose value is null, not an empty string, so a script has to
    // allow for both types.
    EXPECT_EQ(run("fs.readFile('user://user/empty.txt', cb('e'), 0, false)"), "e:ok:null");
    EXPECT_EQ(run("fs.readFile('user://user/u16.txt', cb('u'), 0, false)"), "u:ok:hi");
    // Package entries come as stored, mark included.
    EXPECT_EQ(run("fs.readFile('/p.txt', cb('p'), 0, false)"), "p:ok:\xef\xbb\xbfpkg");
}

// The number depends on the operation as much as on the cause. A missing parent directory is 6 for
// a write but 1 for mkdir and for the target of a copy. A directory in the way is 6 for a write, 5
// for an append and 8 for unlink. Places where an operation is not allowed, such as the package or
// mkdir below cache, answer 6.
TEST_F(FsScriptTest, ErrorNumbers) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"img/a.png", "PNG"}, {"main.js", "x"}}));
    putFile(user("f.txt"), "f");
    putFile(work / "tmp/t.png", "t");
    std::filesystem::create_directories(user("d"));
    // The rows share the files planted above and run in order, so a refused call must change
    // nothing that a later row needs. statFile answers 1 for main.js although the package has it,
    // while StatusesAsJson gets a status for img/a.png.
    const CallCase cases[] = {
        {"fs.writeFileString('user://user/missing/a.txt', 'x', cb('c'), false)", "c:err:6"},
        {"fs.writeFileString('img/a.png', 'x', cb('c'), false)", "c:err:6"},
        {"fs.writeFileString('user://other/x', 'x', cb('c'), false)", "c:err:6"},
        {"fs.writeFileString('user://user/d', 'x', cb('c'), false)", "c:err:6"},
        {"fs.appendFileString('user://user/none.txt', 'x', cb('c'), false)", "c:err:1"},
        {"fs.appendFileString('user://user/d', 'x', cb('c'), false)", "c:err:5"},
        {"fs.appendFileString('img/a.png', 'x', cb('c'), false)", "c:err:6"},
        {"fs.readFile('user://user/none', cb('c'), 0, false)", "c:err:1"},
        {"fs.access('user://user/none', cb('c'), false)", "c:err:1"},
        {"fs.unlink('user://user/d', cb('c'), false)", "c:err:8"},
        {"fs.unlink('img/a.png', cb('c'), false)", "c:err:6"},
        {"fs.unlink('user://user/none', cb('c'), false)", "c:err:1"},
        {"fs.mkdir('user://cache/d', false, cb('c'), false)", "c:err:6"},
        {"fs.mkdir('user://user/a/b', false, cb('c'), false)", "c:err:1"},
        {"fs.mkdir('user://user/f.txt', false, cb('c'), false)", "c:err:7"},
        {"fs.rmdir('user://cache', false, cb('c'), false)", "c:err:6"},
        {"fs.rmdir('user://user/none', false, cb('c'), false)", "c:err:1"},
        {"fs.readDir('user://cache', cb('c'), false)", "c:err:6"},
        {"fs.readDir('user://user/f.txt', cb('c'), false)", "c:err:3"},
        {"fs.readDir('user://user/none', cb('c'), false)", "c:err:1"},
        {"fs.renameFile('user://user/none', 'user://user/x', cb('c'), false)", "c:err:1"},
        {"fs.renameFile('user://user/f.txt', 'user://cache/x', cb('c'), false)", "c:err:6"},
        {"fs.renameFile('img/a.png', 'user://user/x', cb('c'), false)", "c:err:6"},
        {"fs.copyFile('user://user/none', 'user://user/x', cb('c'), false)", "c:err:1"},
        {"fs.copyFile('user://user/f.txt', 'user://tmp/x', cb('c'), false)", "c:err:6"},
        {"fs.copyFile('user://user/f.txt', 'user://user/no/x', cb('c'), false)", "c:err:1"},
        {"fs.saveFile('user://tmp/none.png', '', cb('c'), false)", "c:err:2"},
        {"fs.saveFile('user://user/f.txt', '', cb('c'), false)", "c:err:6"},
        {"fs.saveFile('user://tmp/t.png', 'img/x.png', cb('c'), false)", "c:err:6"},
        {"fs.statFile('main.js', false, cb('c'), false)", "c:err:1"},
        {"fs.statFile('user://user/none', false, cb('c'), false)", "c:err:1"},
        {"fs.removeSavedFile('user://user/f.txt', cb('c'))", "c:err:2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.call), c.logged) << c.call;
    // f.txt was the source of refused renames, copies and saves, and must still be whole. The same
    // goes for t.png below.
    EXPECT_EQ(fileText(user("f.txt")), "f");
    EXPECT_TRUE(std::filesystem::exists(work / "tmp/t.png"));
}

TEST_F(FsScriptTest, PathsOutsideTheRootsAreNeverTouched) {
    putFile(tmp.path() / "outside.txt", "keep");
    // Climbing paths from two roots and from the package, a plain absolute path and a file: form
    // of it.
    const std::string escapes[] = {
        "user://user/../../outside.txt",
        "user://user/../../../outside.txt",
        "../outside.txt",
        "user://cache/../../outside.txt",
        tmp.path().string() + "/outside.txt",
        "file://" + tmp.path().string() + "/outside.txt",
    };
    for (const auto& path : escapes) {
        SCOPED_TRACE(path);
        const std::string p = "'" + path + "'";
        // A write is refused with 6. Append, unlink and read answer 1 instead, the number they
        // also give for a file that is not there, although this one exists.
        EXPECT_EQ(run("fs.writeFileString(" + p + ", 'x', cb('w'), false)"), "w:err:6");
        EXPECT_EQ(run("fs.appendFileString(" + p + ", 'x', cb('a'), false)"), "a:err:1");
        EXPECT_EQ(run("fs.unlink(" + p + ", cb('u'), false)"), "u:err:1");
        EXPECT_EQ(run("fs.readFile(" + p + ", cb('r'), 1, false)"), "r:err:1");
        // toDiskPath has no callback, so its refusal is an empty string.
        EXPECT_EQ(eval("fs.toDiskPath(" + p + ")"), "");
    }
    // One look at the end covers all the forms, since any write, append or unlink that got through
    // would have changed or removed this file.
    EXPECT_EQ(fileText(tmp.path() / "outside.txt"), "keep");
    // A NUL inside a path does not cut it short.
    EXPECT_EQ(run("fs.writeFileString('user://user/a.txt\\u0000.png', 'x', cb('n'), false)"), "n:err:6");
    // Had the path ended at the NUL, the write would have created this file.
    EXPECT_FALSE(std::filesystem::exists(user("a.txt")));
    // A name of 300 letters is longer than common file systems take. The failure comes back as the
    // usual write error.
    EXPECT_EQ(run("fs.writeFileString('user://user/" + std::string(300, 'n') + "', 'x', cb('l'), false)"),
              "l:err:6");
}

TEST_F(FsScriptTest, WrongArgumentsDoNothingOrAnswerAnError) {
    // No callback object: nothing happens and nothing is written.
    for (const char* call : {"fs.writeFileString('user://user/a.txt', 'x')",
                             "fs.writeFileString('user://user/a.txt', 'x', 5, false)",
                             "fs.mkdir('user://user/m', true, 'cb', false)", "fs.getSavedFileList()",
                             "fs.unzipFile('a.zip', 'user://user/', null)"}) {
        // Uses eval, not run, because run would wait for a callback that is not going to come.
        EXPECT_EQ(eval(call), "undefined") << call;
    }
    // The quoted '{}' is a string and no callback object. Transfers report that with -1, where the
    // calls above give undefined.
    EXPECT_EQ(eval("fs.downloadFile('http://127.0.0.1:1/a', '', '{}')"), "-1");
    EXPECT_EQ(eval("fs.uploadFile('http://127.0.0.1:1/a', 'user://user/a', 'f', '{}', '{}')"), "-1");
    EXPECT_FALSE(std::filesystem::exists(user("a.txt")));
    EXPECT_FALSE(std::filesystem::exists(user("m")));
    EXPECT_EQ(eval("log.length"), "0");
    // Values of the wrong type become texts ("undefined", "[object Object]"):
    // package paths, never written; bytes that are no array give an empty file.
    EXPECT_EQ(run("fs.readFile(undefined, cb('r'), 'x', false)"), "r:err:1");
    EXPECT_EQ(run("fs.writeFileString({}, 7, cb('w'), false)"), "w:err:6");
    // The text made from the object is a relative path, so it would have landed below the package
    // directory.
    EXPECT_FALSE(std::filesystem::exists(work / "package/[object Object]"));
    EXPECT_EQ(run("fs.writeFileBin('user://user/e.bin', 'text', cb('b'), false)"), "b:ok");
    EXPECT_EQ(fileText(user("e.bin")), "");
    EXPECT_EQ(eval("fs.toDiskPath(42)"), "");
}

TEST_F(FsScriptTest, DirectoriesAreMadeListedAndRemoved) {
    // The second argument asks for missing parents too, so both a and a/b are made.
    EXPECT_EQ(run("fs.mkdir('user://user/a/b', true, cb('m'), false)"), "m:ok");
    EXPECT_TRUE(std::filesystem::is_directory(user("a/b")));
    // The recursive flag does not excuse a directory that already exists: the answer is still 7.
    EXPECT_EQ(run("fs.mkdir('user://user/a/b', true, cb('m'), false)"), "m:err:7");
    EXPECT_EQ(run("fs.readDir('user://user/a/b', cb('d'), false)"), "d:ok:[]");
    // The quote and the backslash would both break the JSON listing if they were copied into it
    // unescaped.
    putFile(user("a/b/q\"uote\\.txt"), "1");
    putFile(user("a/f.txt"), "22");

    // Names are escaped, so every listing parses as JSON.
    std::string listing = run("fs.readDir('user://user/a/b', cb('d'), true)");
    // rfind with position 0 matches only at the very start. The prefix is five characters long, so
    // substr(5) below leaves just the JSON.
    ASSERT_EQ(listing.rfind("d:ok:", 0), 0u) << listing;
    rapidjson::Document names;
    names.Parse(listing.substr(5).c_str());
    ASSERT_TRUE(names.IsArray()) << listing;
    ASSERT_EQ(names.Size(), 1u);
    EXPECT_STREQ(names[0].GetString(), "q\"uote\\.txt");

    // The directory still holds f.txt and b, and without the recursive flag that is error 4.
    EXPECT_EQ(run("fs.rmdir('user://user/a', false, cb('r'), false)"), "r:err:4");
    EXPECT_EQ(run("fs.rmdir('user://user/a', true, cb('r'), true)"), "r:ok");
    EXPECT_FALSE(std::filesystem::exists(user("a")));
}

TEST_F(FsScriptTest, RecursiveRemovalRemovesLinksWithoutFollowingThem) {
    putFile(tmp.path() / "elsewhere/keep.txt", "keep");
    std::filesystem::create_directories(user("d"));
    // If removal went through this link, it would delete keep.txt in a directory outside the work
    // directory.
    std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", user("d/link"));
    EXPECT_EQ(run("fs.rmdir('user://user/d', true, cb('r'), false)"), "r:ok");
    EXPECT_FALSE(std::filesystem::exists(user("d")));
    EXPECT_EQ(fileText(tmp.path() / "elsewhere/keep.txt"), "keep");
}

// Links planted in the sandbox (by anything that can write it) must not
// carry an operation out of its root: every path that meets one is refused.
TEST_F(FsScriptTest, PlantedLinksLeadNowhere) {
    putFile(tmp.path() / "outside/secret.txt", "secret");
    // The user root must exist before links can be planted in it.
    std::filesystem::create_directories(user());
    // One link to a directory and one to a file, so a path can meet a link in its middle as well
    // as at its end.
    std::filesystem::create_directory_symlink(tmp.path() / "outside", user("dir"));
    std::filesystem::create_symlink(tmp.path() / "outside/secret.txt", user("file.txt"));
    std::filesystem::create_directories(work / "cache");
    std::filesystem::create_directory_symlink(tmp.path() / "outside", work / "cache" / "c");
    putFile(user("mine.txt"), "mine");
    // A link on the path to be written or made gives 6, and one on the path to be read, appended
    // to, listed or removed gives 1. Copies and renames show both: from mine.txt into dir is 6,
    // from dir to got.txt is 1.
    const CallCase cases[] = {
        {"fs.writeFileString('user://user/dir/new.txt', 'x', cb('c'), false)", "c:err:6"},
        {"fs.writeFileString('user://user/dir/secret.txt', 'x', cb('c'), true)", "c:err:6"},
        {"fs.writeFileString('user://user/file.txt', 'x', cb('c'), false)", "c:err:6"},
        {"fs.appendFileString('user://user/file.txt', 'x', cb('c'), false)", "c:err:1"},
        {"fs.readFile('user://user/file.txt', cb('c'), 0, false)", "c:err:1"},
        {"fs.readFile('user://user/dir/secret.txt', cb('c'), 0, true)", "c:err:1"},
        {"fs.readFile('user://cache/c/secret.txt', cb('c'), 0, false)", "c:err:1"},
        {"fs.statFile('user://user/dir/secret.txt', false, cb('c'), false)", "c:err:1"},
        {"fs.readDir('user://user/dir', cb('c'), false)", "c:err:1"},
        {"fs.unlink('user://user/dir/secret.txt', cb('c'), false)", "c:err:1"},
        {"fs.rmdir('user://user/dir', true, cb('c'), false)", "c:err:1"},
        {"fs.mkdir('user://user/dir/sub', true, cb('c'), false)", "c:err:6"},
        {"fs.copyFile('user://user/mine.txt', 'user://user/dir/copy.txt', cb('c'), false)", "c:err:6"},
        {"fs.copyFile('user://user/dir/secret.txt', 'user://user/got.txt', cb('c'), false)", "c:err:1"},
        {"fs.renameFile('user://user/mine.txt', 'user://user/dir/moved.txt', cb('c'), false)", "c:err:6"},
        {"fs.renameFile('user://user/dir/secret.txt', 'user://user/got.txt', cb('c'), false)", "c:err:1"},
        {"fs.access('user://user/dir/secret.txt', cb('c'), false)", "c:err:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.call), c.logged) << c.call;
    EXPECT_EQ(eval("fs.toDiskPath('user://user/dir/secret.txt')"), "");
    EXPECT_EQ(fileText(tmp.path() / "outside/secret.txt"), "secret");
    // secret.txt is the only entry left, so no new.txt, sub, copy.txt or moved.txt was made
    // through the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path() / "outside"), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(user("got.txt")));
    // A refused rename must leave its source where it was.
    EXPECT_EQ(fileText(user("mine.txt")), "mine");

    // Package entries are copied out below the package root: not through a
    // link planted there.
    ASSERT_NO_FATAL_FAILURE(openPackage({{"img/a.png", "PNG"}}));
    std::filesystem::create_directories(work / "package");
    // toDiskPath copies img/a.png to package/img/a.png before it returns a path, and here that
    // directory leads outside.
    std::filesystem::create_directory_symlink(tmp.path() / "outside", work / "package" / "img");
    EXPECT_EQ(eval("fs.toDiskPath('img/a.png')"), "");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "outside/a.png"));

    // The whole user root replaced by a link.
    std::filesystem::rename(work / "user", work / "user.real");
    // Now the root itself is the link. A check that looked only at the parts below the root would
    // miss it, and secret.txt would be readable under its plain name.
    std::filesystem::create_directory_symlink(tmp.path() / "outside", work / "user");
    EXPECT_EQ(run("fs.readFile('user://user/secret.txt', cb('c'), 0, false)"), "c:err:1");
    EXPECT_EQ(run("fs.writeFileString('user://user/new.txt', 'x', cb('c'), false)"), "c:err:6");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "outside/new.txt"));
}

// The game's files have a quota, as local storage has: writes, appends,
// copies and archives beyond it fail with error 9 and write nothing.
TEST_F(FsScriptTest, TheGamesFilesStayWithinTheirQuota) {
    nimbo::setFsQuotaForTesting(64 * 1024);
    // Planted directly on disk, yet it counts towards the quota. Without these 8 KiB the 8 KiB
    // writes below would still fit.
    putFile(work / "cache" / "saved.bin", std::string(8 * 1024, 'c'));
    EXPECT_EQ(run("fs.writeFileString('user://user/a', 'x'.repeat(40 * 1024), cb('w'), false)"), "w:ok");
    // Replacing a file counts only what it grows by.
    EXPECT_EQ(run("fs.writeFileString('user://user/a', 'y'.repeat(50 * 1024), cb('w'), true)"), "w:ok");
    // The cache file and the 50 KiB in "a" make 58 of 64 KiB, so 6 KiB are free. The rows ask for
    // 8, 8, 7 and 50 more. The second one shows that files in tmp count as well.
    const CallCase cases[] = {
        {"fs.writeFileString('user://user/b', 'x'.repeat(8 * 1024), cb('c'), false)", "c:err:9"},
        {"fs.writeFileBin('user://tmp/b', new Uint8Array(8 * 1024), cb('c'), true)", "c:err:9"},
        {"fs.appendFileString('user://user/a', 'x'.repeat(7 * 1024), cb('c'), false)", "c:err:9"},
        {"fs.copyFile('user://user/a', 'user://user/copy', cb('c'), false)", "c:err:9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.call), c.logged) << c.call;
    EXPECT_FALSE(std::filesystem::exists(user("b")));
    EXPECT_FALSE(std::filesystem::exists(user("copy")));
    // The refused append must not have added even the part that would have fitted.
    EXPECT_EQ(std::filesystem::file_size(user("a")), 50u * 1024);
    // Removing files makes room again.
    EXPECT_EQ(run("fs.unlink('user://user/a', cb('u'), false)"), "u:ok");
    // Only the cache file is left, so 8 + 8 KiB is far below the limit, and the write refused
    // before now succeeds.
    EXPECT_EQ(run("fs.writeFileString('user://user/b', 'x'.repeat(8 * 1024), cb('c'), false)"), "c:ok");
    // The limit is not tied to this fixture, so the small value must not stay for the tests that
    // follow.
    nimbo::setFsQuotaForTesting(0);
}

// A game that keeps many files: each write is checked against a running
// total, not by walking every file again; removals make room at once.
TEST_F(FsScriptTest, TheQuotaKeepsARunningTotal) {
    nimbo::setFsQuotaForTesting(2000);
    // The counter runs on for the whole process, so only its growth during this test means
    // anything.
    const uint64_t walksBefore = nimbo::fsUsageWalksForTesting();
    const int files = 1500;
    // Starts 1500 writes of one byte on workers and waits for all 1500 callbacks. A single refused
    // one would put "err" into the joined log.
    EXPECT_EQ(run("for (var i = 0; i < " + std::to_string(files) +
                      "; i++) fs.writeFileString('user://user/f' + i, 'x', cb('w'), true);",
                  files)
                  .find("err"),
              std::string::npos);
    // A walk for each write would add 1500 here; two are allowed for the entire batch.
    EXPECT_LE(nimbo::fsUsageWalksForTesting() - walksBefore, 2u);
    // 1500 of 2000 bytes used: 600 more do not fit, 500 do once 100 went.
    EXPECT_EQ(run("fs.writeFileString('user://user/big', 'x'.repeat(600), cb('c'), true)"), "c:err:9");
    // Each file is one byte, so removing 100 brings the total from 1500 down to 1400.
    EXPECT_EQ(
        run("for (var i = 0; i < 100; i++) fs.unlink('user://user/f' + i, cb('u'), true);", 100).find("err"),
        std::string::npos);
    // 1400 + 600 is exactly 2000: a total equal to the quota is still accepted.
    EXPECT_EQ(run("fs.writeFileString('user://user/big', 'x'.repeat(600), cb('c'), true)"), "c:ok");
    // One byte more makes 2001, the smallest excess there is.
    EXPECT_EQ(run("fs.writeFileString('user://user/more', 'x', cb('c'), true)"), "c:err:9");
    nimbo::setFsQuotaForTesting(0);
}

TEST_F(FsScriptTest, StatusesAsJson) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"img/a.png", "PNG!"}}));
    putFile(user("s/one.txt"), "abc");
    // Mode 33152 is octal 0100600, a regular file its owner may read and write, and 4 is the
    // length of "PNG!". After the bar comes the callback's second argument, the same as the
    // recursive flag that was passed.
    std::string entry = run("fs.statFile('img/a.png', false, cb('s'), false)");
    EXPECT_EQ(entry, "s:ok:{\"mode\":33152,\"size\":4,\"lastAccessedTime\":1589711404,\"lastModifiedTime\":"
                     "1589711404}|false");

    std::string list = run("fs.statFile('user://user/s', true, cb('s'), false)");
    ASSERT_EQ(list.substr(list.size() - 5), "|true") << list;
    rapidjson::Document doc;
    // Cuts the five characters "s:ok:" from the front and "|true" from the end, which is why the
    // length is the size less 10.
    doc.Parse(list.substr(5, list.size() - 10).c_str());
    ASSERT_TRUE(doc.IsArray()) << list;
    // The array is flat, a name followed by its status: one.txt with its status, then "/" for the
    // listed directory itself.
    ASSERT_EQ(doc.Size(), 4u);
    EXPECT_STREQ(doc[0].GetString(), "one.txt");
    EXPECT_EQ(doc[1]["size"].GetInt64(), 3);
    EXPECT_STREQ(doc[2].GetString(), "/");
    EXPECT_TRUE(doc[3].HasMember("mode"));
    // The mask keeps only the file type bits of the mode, so the permissions do not matter to the
    // check.
    EXPECT_EQ(doc[3]["mode"].GetInt64() & 0170000, 0040000); // a directory
}

TEST_F(FsScriptTest, SaveFileMovesTemporaryFilesAndKeepsThemWhenTheMoveFails) {
    putFile(work / "tmp/tmp_1.png", "one");
    putFile(work / "tmp/tmp_2.png", "two");
    putFile(work / "tmp/tmp_3.png", "three");
    // A target below cache only chooses the root: the file keeps its own name, and "ignored.png"
    // is not used. Below user, as in the next save, the given name is kept. The callback reports
    // the path that was really used.
    EXPECT_EQ(run("fs.saveFile('user://tmp/tmp_1.png', 'user://cache/ignored.png', cb('s'), false)"),
              "s:ok:user://cache/tmp_1.png");
    EXPECT_EQ(fileText(work / "cache/tmp_1.png"), "one");
    EXPECT_FALSE(std::filesystem::exists(work / "tmp/tmp_1.png"));
    EXPECT_EQ(run("fs.saveFile('user://tmp/tmp_2.png', 'user://user/kept.png', cb('s'), true)"),
              "s:ok:user://user/kept.png");
    EXPECT_EQ(fileText(user("kept.png")), "two");

    // A non-empty directory in the way: the move fails and the source stays.
    putFile(work / "cache/tmp_3.png/inside", "x");
    EXPECT_EQ(run("fs.saveFile('user://tmp/tmp_3.png', '', cb('s'), false)"), "s:err:1");
    EXPECT_EQ(fileText(work / "tmp/tmp_3.png"), "three");

    std::string saved = run("fs.getSavedFileList(cb('l'))");
    ASSERT_EQ(saved.rfind("l:ok:", 0), 0u) << saved;
    rapidjson::Document doc;
    doc.Parse(saved.substr(5).c_str());
    ASSERT_TRUE(doc.IsArray()) << saved;
    bool found = false;
    // Searches by path, because the test makes no claim about the order of the list or about other
    // items, such as the directory planted at tmp_3.png.
    for (auto& item : doc.GetArray())
        if (std::string(item["filePath"].GetString()) == "user://cache/tmp_1.png") {
            found = true;
            EXPECT_EQ(item["size"].GetInt64(), 3);
            // A lower bound only, since the exact moment of the move is not known here.
            EXPECT_GT(item["createTime"].GetInt64(), 1600000000);
        }
    EXPECT_TRUE(found) << saved;
    // Takes the very path that saveFile reported. Files outside the cache are refused with 2, as
    // ErrorNumbers shows.
    EXPECT_EQ(run("fs.removeSavedFile('user://cache/tmp_1.png', cb('r'))"), "r:ok");
    EXPECT_FALSE(std::filesystem::exists(work / "cache/tmp_1.png"));
}

TEST_F(FsScriptTest, EmptyCacheListsAsAnEmptyArray) {
    // Nothing saved yet is a success with an empty list, not an error.
    EXPECT_EQ(run("fs.getSavedFileList(cb('l'))"), "l:ok:[]");
}

TEST_F(FsScriptTest, CopiesFilesAndPackageEntries) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"cfg/a.json", "{}"}}));
    putFile(user("src.txt"), "source");
    EXPECT_EQ(run("fs.copyFile('user://user/src.txt', 'user://user/dst.txt', cb('c'), false)"), "c:ok");
    // The leading slash names a package entry, not the root of the disk. Copying out of the
    // package is allowed, while renaming a package entry is refused with 6.
    EXPECT_EQ(run("fs.copyFile('/cfg/a.json', 'user://user/a.json', cb('c'), true)"), "c:ok");
    EXPECT_EQ(fileText(user("dst.txt")), "source");
    EXPECT_EQ(fileText(user("a.json")), "{}");
    EXPECT_EQ(run("fs.renameFile('user://user/dst.txt', 'user://user/moved.txt', cb('m'), false)"), "m:ok");
    EXPECT_EQ(fileText(user("moved.txt")), "source");
}

TEST_F(FsScriptTest, ToDiskPath) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"snd/a.mp3", "MP3"}}));
    putFile(user("u.txt"), "u");
    // Package entries have no file of their own, so the call first copies the entry out below
    // package/ and then returns that path. The next check reads the copy.
    EXPECT_EQ(eval("fs.toDiskPath('/snd/a.mp3')"), work.string() + "/package/snd/a.mp3");
    EXPECT_EQ(fileText(work / "package/snd/a.mp3"), "MP3");
    EXPECT_EQ(eval("fs.toDiskPath('user://user/u.txt')"), work.string() + "/user/u.txt");
    // A missing entry and, below, a directory both give an empty string, so a script has to test
    // the result before using it.
    EXPECT_EQ(eval("fs.toDiskPath('snd/none.mp3')"), "");
    EXPECT_EQ(eval("fs.toDiskPath('user://user/')"), "");
}

TEST_F(FsScriptTest, HasItsFunctionsInOrder) {
    // Object.keys lists such names in the order they were added, so this pins the order of
    // installation as well as the set. A function added to or removed from `fs` needs the same
    // change here.
    EXPECT_EQ(
        eval("Object.keys(fs).join(',')"),
        "access,appendFileString,appendFileBin,writeFileString,writeFileBin,readFile,renameFile,saveFile,"
        "statFile,unlink,mkdir,rmdir,readDir,getSavedFileList,removeSavedFile,unzipFile,copyFile,"
        "downloadFile,downloadSubpack,uploadFile,loadFileWithSrc,toDiskPath");
}

} // namespace
