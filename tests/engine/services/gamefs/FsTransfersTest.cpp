// fs downloads and uploads through the engine's network manager against a
// loopback HTTP server started by the test; uploads are checked by the
// server's own parse of the multipart body.
#include "engine/services/gamefs/FsTransfers.h"
#include "engine/services/gamefs/FsOperations.h"
#include "engine/services/gamefs/FsScriptFixture.h"
#include "support/http/HttpServer.h"

#include <filesystem>
#include <map>
#include <string>

using fstest::fileText;
using fstest::putFile;

namespace {

// Each test here registers answers on its own loopback server, runs an fs call in the script, and
// compares the callback log with what lands under the work directory. The callbacks write lines
// tagged with the name given to cb, such as d:header:200 and then d:ok:..., and the number passed
// to run matches the log lines expected. Calls refused or answered at once are read with eval and
// take() instead, which also empties the log for the next step.
class FsTransfersTest : public fstest::FsScriptFixture {
protected:
    // Only adds quotes and escapes nothing, so a quote in the text would end the script string
    // early, and a backslash must already be doubled for the script.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    // A small archive's bytes.
    std::string archiveBytes(const std::string& entry, const std::string& content) {
        // The counter gives every archive its own name, a1.zip, a2.zip and so on, apart from the
        // pkg names openPackage uses in the same directory.
        const auto path = tmp.path() / ("a" + std::to_string(++made) + ".zip");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a method that returns a string.
        EXPECT_TRUE(fstest::pythonZip(path, fstest::zipEntries({{entry, content}})));
        return fileText(path);
    }
    nimbotest::HttpServer server;
    int made = 0;
};

TEST_F(FsTransfersTest, DownloadsIntoAUserFile) {
    server.put("/files/d.bin", "payload", 200, "application/octet-stream");
    const std::string log = run("fs.downloadFile(" + q(server.url("/files/d.bin")) +
                                    ", 'user://user/dl/d.bin', '{\"X-A\":\"1\"}', cb('d'))",
                                2);
    EXPECT_EQ(log, "d:header:200\nd:ok:" + work.string() + "/user/dl/d.bin|user://user/dl/d.bin");
    EXPECT_EQ(fileText(work / "user/dl/d.bin"), "payload");
}

TEST_F(FsTransfersTest, ADownloadBeyondTheFilesQuotaIsNotKept) {
    // 64 KiB is 65536 bytes: the 102400-byte body cannot fit, while the 5-byte one does.
    nimbo::setFsQuotaForTesting(64 * 1024);
    server.put("/big.bin", std::string(100 * 1024, 'x'), 200, "application/octet-stream");
    server.put("/small.bin", "small", 200, "application/octet-stream");
    // The limit must hold both for a named user file and for the temporary file that an empty
    // target asks for.
    for (const char* target : {"user://user/big.bin", ""}) {
        const std::string log =
            run("fs.downloadFile(" + q(server.url("/big.bin")) + ", '" + target + "', '', cb('d'))", 2);
        EXPECT_NE(log.find("d:err:downloadFile:fail the maximum size of the file storage limit is exceeded"),
                  std::string::npos)
            << log;
    }
    EXPECT_FALSE(std::filesystem::exists(work / "user/big.bin"));
    // The tmp directory may never have been made or may be left empty; either way no partial file
    // remains.
    EXPECT_TRUE(!std::filesystem::exists(work / "tmp") || std::filesystem::is_empty(work / "tmp"));
    // The two refused bodies must not count against the quota, or this small download would fail
    // as well.
    const std::string log =
        run("fs.downloadFile(" + q(server.url("/small.bin")) + ", 'user://user/s.bin', '', cb('d'))", 2);
    EXPECT_NE(log.find("d:ok:"), std::string::npos) << log;
    // The quota is set through a free function and not held by the fixture, so it is put back
    // here. The checks above are EXPECTs, which let the test run on to this line even when one
    // fails.
    nimbo::setFsQuotaForTesting(0);
}

TEST_F(FsTransfersTest, RefusesTargetsOutsideTheUserRootAtOnce) {
    server.put("/a.txt", "a");
    for (const char* target :
         {"user://cache/a.txt", "user://tmp/a.txt", "img/a.txt", "user://user/../a.txt"}) {
        EXPECT_EQ(eval("fs.downloadFile(" + q(server.url("/a.txt")) + ", '" + target + "', '', cb('d'))"),
                  "-1");
        EXPECT_EQ(eval("take()"),
                  std::string("d:err:downloadFile:fail permission denied, open \"") + target + "\"");
    }
    // This address names a host but no file, and gets a different message from the refused targets
    // above.
    EXPECT_EQ(eval("fs.downloadFile('http://127.0.0.1', '', '', cb('d'))"), "-1");
    EXPECT_EQ(eval("take()"), "d:err:no such file or directory");
    EXPECT_EQ(server.count("/a.txt"), 0);
}

// A transfer goes to the server and path the script's URL class names: a
// backslash ends the authority (nothing after it becomes a user name and
// host) and is a slash in the path; an address the class refuses is no file.
TEST_F(FsTransfersTest, AddressesAreReadAsTheUrlClassReadsThem) {
    server.put("/@127.0.0.1:1/f.bin", "f", 200, "application/octet-stream");
    server.put("/g.bin", "g", 200, "application/octet-stream");
    const std::string base = server.url("");
    std::string log = run(
        "fs.downloadFile(" + q(base + "\\\\@127.0.0.1:1/f.bin") + ", 'user://user/f.bin', '', cb('d'))", 2);
    EXPECT_NE(log.find("d:ok:"), std::string::npos) << log;
    // The path becomes /a/../../g.bin. The first .. removes a and the second has nothing left to
    // remove, which leaves /g.bin.
    log = run(
        "fs.downloadFile(" + q(base + "/a\\\\..\\\\..\\\\g.bin") + ", 'user://user/g.bin', '', cb('d'))", 2);
    EXPECT_NE(log.find("d:ok:"), std::string::npos) << log;
    EXPECT_EQ(server.count("/@127.0.0.1:1/f.bin"), 1);
    EXPECT_EQ(server.count("/g.bin"), 1);
    EXPECT_EQ(fileText(work / "user/f.bin") + fileText(work / "user/g.bin"), "fg");
    // Port 99999 is above 65535, the highest possible, so the address is refused before a transfer
    // gets an id.
    EXPECT_EQ(eval("fs.downloadFile('http://127.0.0.1:99999/x.bin', 'user://user/x.bin', '', cb('d'))"),
              "-1");
    EXPECT_EQ(eval("take()"), "d:err:no such file or directory");
}

TEST_F(FsTransfersTest, DownloadsWithoutAPathIntoANewTemporaryFile) {
    server.put("/img/pic.png", "PNGDATA", 200, "image/png");
    const std::string log =
        run("fs.downloadFile(" + q(server.url("/img/pic.png?v=3")) + ", '', '', cb('d'))", 2);
    const std::string prefix = "d:header:200\nd:ok:" + work.string() + "/tmp/tmp_";
    // ASSERT, since the lines below cut the log apart at positions that exist only in a successful
    // answer.
    ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
    const std::string fsPath = log.substr(log.find('|') + 1);
    EXPECT_EQ(fsPath.rfind("user://tmp/tmp_", 0), 0u);
    // The extension comes from the address's path without the query, so pic.png?v=3 still gives
    // .png.
    EXPECT_EQ(fsPath.substr(fsPath.size() - 4), ".png");
    EXPECT_EQ(fileText(work / "tmp" / fsPath.substr(11)), "PNGDATA");
}

TEST_F(FsTransfersTest, ErrorStatusesAreErrorsAndLeaveNoFile) {
    server.put("/missing.bin", "error page", 404);
    const std::string log =
        run("fs.downloadFile(" + q(server.url("/missing.bin")) + ", 'user://user/m.bin', '', cb('d'))", 2);
    EXPECT_NE(log.find("d:header:404"), std::string::npos) << log;
    EXPECT_NE(log.find("d:err:{"), std::string::npos) << log;
    EXPECT_NE(log.find("\"code\":404"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(work / "user/m.bin"));

    // The same 404 through loadFileWithSrc logs no header line, so one line is waited for, and its
    // error object also carries the address.
    const std::string internal =
        run("fs.loadFileWithSrc(" + q(server.url("/missing.bin")) + ", cb('l'), true)");
    EXPECT_NE(internal.find("l:err:{\"url\":\"" + server.url("/missing.bin") + "\""), std::string::npos)
        << internal;
    EXPECT_NE(internal.find("\"code\":404"), std::string::npos) << internal;
}

TEST_F(FsTransfersTest, AbortingAPlainDownloadReportsOnAbort) {
    nimbotest::HttpServer::File slow;
    // A body of 1 MiB, so that the transfer is unlikely to be over before the abort below.
    slow.body = std::string(1 << 20, 'x');
    server.put("/big.bin", slow);
    const std::string id =
        eval("fs.downloadFile(" + q(server.url("/big.bin")) + ", 'user://user/big.bin', '', cb('d'))");
    ASSERT_NE(id, "-1");
    // The id the script gets back is the network manager's own, so the test can abort with it
    // directly. The check above matters because -1 stands for no transfer.
    dynamic_cast<nimbo::Network*>(runtime.network.get())->abort(std::stoi(id));
    // Runs no script and only waits for the line the abort logs.
    const std::string log = run("", 1);
    EXPECT_NE(log.find("d:abort"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(work / "user/big.bin"));
}

TEST_F(FsTransfersTest, LoadFileWithSrcFromThePackageTheRootsOrTheNetwork) {
    // An ASSERT inside openPackage leaves only that helper; this wrapper stops the test too.
    ASSERT_NO_FATAL_FAILURE(openPackage({{"snd/a.mp3", "MP3"}}));
    putFile(work / "user/u.mp3", "U");
    server.put("/remote.mp3", "REMOTE", 200, "audio/mpeg");
    EXPECT_EQ(run("fs.loadFileWithSrc('/snd/a.mp3', cb('p'), false)"), "p:ok:/snd/a.mp3");
    // With true, the package entry is copied out under package/ and the disk path is returned;
    // with false, above, the path comes back as given.
    EXPECT_EQ(run("fs.loadFileWithSrc('/snd/a.mp3', cb('p'), true)"),
              "p:ok:" + work.string() + "/package/snd/a.mp3");
    EXPECT_EQ(fileText(work / "package/snd/a.mp3"), "MP3");
    EXPECT_EQ(run("fs.loadFileWithSrc('user://user/u.mp3', cb('u'), false)"),
              "u:ok:" + work.string() + "/user/u.mp3");
    const std::string remote = run("fs.loadFileWithSrc(" + q(server.url("/remote.mp3")) + ", cb('r'), true)");
    ASSERT_EQ(remote.rfind("r:ok:" + work.string() + "/tmp/tmp_", 0), 0u) << remote;
    EXPECT_EQ(remote.substr(remote.size() - 4), ".mp3");
    // Neither a game file nor a web address.
    EXPECT_EQ(run("fs.loadFileWithSrc('file:///etc/passwd', cb('f'), true)"),
              "f:err:no such file or directory");
}

TEST_F(FsTransfersTest, SubpackagesAreReusedOnlyWhileIntact) {
    server.put("/sub/stage1.zip", archiveBytes("stage1/game.js", "1"), 200, "application/zip");
    const std::string url = server.url("/sub/stage1.zip");
    const std::string disk = work.string() + "/subpacks/stage1.zip";
    EXPECT_EQ(run("fs.downloadSubpack(" + q(url) + ", cb('s'))"), "s:ok:" + disk);
    EXPECT_EQ(server.count("/sub/stage1.zip"), 1);
    // Present and unchanged: answered at once.
    EXPECT_EQ(eval("fs.downloadSubpack(" + q(url) + ", cb('s')); take()"), "s:ok:" + disk);
    EXPECT_EQ(server.count("/sub/stage1.zip"), 1);

    // A damaged copy, or one fetched from another address (another
    // version), is fetched again.
    putFile(disk, "garbage");
    EXPECT_EQ(run("fs.downloadSubpack(" + q(url) + ", cb('s'))"), "s:ok:" + disk);
    EXPECT_EQ(server.count("/sub/stage1.zip"), 2);
    // The query is no part of the disk name, so stage1.zip is the same file as before, yet the
    // differing address alone forces a third fetch.
    EXPECT_EQ(run("fs.downloadSubpack(" + q(url + "?v=2") + ", cb('s'))"), "s:ok:" + disk);
    EXPECT_EQ(server.count("/sub/stage1.zip"), 3);

    // An answer that is no archive is not kept.
    server.put("/sub/bad.zip", "<html>not a zip</html>", 200, "text/html");
    // The status is 200 here, so it is the content that gets the answer rejected.
    const std::string bad = run("fs.downloadSubpack(" + q(server.url("/sub/bad.zip")) + ", cb('b'))");
    EXPECT_EQ(bad.rfind("b:err:{", 0), 0u) << bad;
    EXPECT_FALSE(std::filesystem::exists(work / "subpacks/bad.zip"));
    // Names that are no plain file name are refused.
    EXPECT_EQ(eval("fs.downloadSubpack(" + q(server.url("/sub/..")) + ", cb('n')); take()"),
              "n:err:downloadSubpack:fail invalid name");
}

TEST_F(FsTransfersTest, SubpackagesInTheGamePackageNeedNoDownload) {
    const auto pkg = tmp.path() / "game.zip";
    // The entry's content is not a zip, so the match rests on the last part of the address,
    // stage2.zip, being a name in the package.
    ASSERT_TRUE(fstest::pythonZip(pkg, fstest::zipEntries({{"stage2.zip", "inner"}})));
    ASSERT_TRUE(nimbo::FileSystem::addPackage(pkg.string()));
    EXPECT_EQ(eval("fs.downloadSubpack(" + q(server.url("/sub/stage2.zip")) + ", cb('s')); take()"),
              "s:ok:stage2.zip");
    EXPECT_EQ(server.count("/sub/stage2.zip"), 0);
}

TEST_F(FsTransfersTest, UploadsAFileAsMultipartForm) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"res/p.png", "PKGPNG"}}));
    // The length of 14 keeps the zero byte and what follows; without it the string would stop at
    // "bytes". The upload must therefore not treat the content as C text.
    putFile(work / "user/up/u.txt", std::string("bytes\0and more", 14));
    server.put("/upload", "{\"ok\":true}", 200, "application/json");
    const std::string log = run("fs.uploadFile(" + q(server.url("/upload")) +
                                    ", 'user://user/up/u.txt', 'file', '{\"X-Token\":\"t1\"}', "
                                    "'{\"user\":\"ann\",\"n\":3}', cb('u'))",
                                2);
    EXPECT_NE(log.find("u:ok:{\"ok\":true}"), std::string::npos) << log;
    auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].contentType.rfind("multipart/form-data", 0), 0u) << posts[0].contentType;
    bool token = false;
    for (const auto& [name, value] : posts[0].headers)
        token |= name == "X-Token" && value == "t1";
    EXPECT_TRUE(token);
    // Keyed by name, so the test does not depend on the order in which the parts are sent.
    std::map<std::string, nimbotest::HttpServer::Part> parts;
    for (const auto& p : posts[0].parts)
        parts[p.name] = p;
    // Checked before the lookups, since indexing the map with a missing name would quietly add an
    // empty part.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts["user"].content, "ann");
    // The number 3 in the form data arrives as the text "3".
    EXPECT_EQ(parts["n"].content, "3");
    EXPECT_EQ(parts["file"].fileName, "u.txt");
    EXPECT_FALSE(parts["file"].contentType.empty());
    EXPECT_EQ(parts["file"].content, std::string("bytes\0and more", 14));

    // A package entry goes as a copy on disk.
    run("fs.uploadFile(" + q(server.url("/upload")) + ", 'res/p.png', 'img', '', '', cb('p'))", 1);
    posts = server.posts();
    // The server keeps the earlier post, so this upload is the second one, at index 1.
    ASSERT_EQ(posts.size(), 2u);
    // With empty form data the file is the only part.
    ASSERT_EQ(posts[1].parts.size(), 1u);
    EXPECT_EQ(posts[1].parts[0].fileName, "p.png");
    EXPECT_EQ(posts[1].parts[0].content, "PKGPNG");
}

TEST_F(FsTransfersTest, UploadsOnlyTheGamesOwnFiles) {
    putFile(tmp.path() / "secret.txt", "secret");
    // The first two paths name the same existing file: work/user/../../secret.txt climbs out of
    // the work directory to it. Their refusal thus comes from where the file lies, while the third
    // lies inside the user root but does not exist.
    for (const std::string path :
         {tmp.path().string() + "/secret.txt", std::string("user://user/../../secret.txt"),
          std::string("user://user/none.txt")}) {
        EXPECT_EQ(
            eval("fs.uploadFile(" + q(server.url("/upload")) + ", " + q(path) + ", 'f', '', '', cb('u'))"),
            "-1");
        EXPECT_EQ(eval("take()").rfind("u:err:uploadFile:fail", 0), 0u) << path;
    }
    EXPECT_TRUE(server.posts().empty());
}

} // namespace
