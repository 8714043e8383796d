/*
 * Moves files between the network, the game's roots on disk and the app package, and reports each
 * outcome to a script callback object. A call first checks its path and address and answers at
 * once when it fails or a local file will do; otherwise it builds a request and hands it to the
 * current network manager with a listener. The callback's one reference goes either to a temporary
 * holder for an immediate answer or to the listener, never to both. The listeners remember the
 * status from the header event, because the success event does not carry it and a finished file is
 * judged by it.
 */
#include "engine/services/gamefs/FsTransfers.h"
#include "engine/services/gamefs/FsOperations.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/files/ZipFile.h"
#include "engine/services/gamefs/GamePath.h"
#include "engine/services/network/Network.h"
#include "engine/services/network/ResourceCache.h"
#include "platform/foundation/WebUrl.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>

#include <cctype>
#include <memory>

namespace nimbo {

namespace {

// Every listener keeps the script's callback object alive until the
// network manager deletes it after its last event.
class CallbackHolder {
public:
    // Adopts the caller's reference instead of adding one. A temporary holder therefore gives the
    // callback up at the end of its statement, which is why each immediate answer below is
    // followed by a return: a second holder on the same pointer would release it twice.
    explicit CallbackHolder(ScriptObject* callback) { callback_.adopt(callback); }

    // The arguments are destroyed here once the script has run, so callers pass freshly made
    // values and must not keep or destroy them.
    void call(int nameId, std::initializer_list<NativeValue> args) {
        std::vector<NativeValue> list(args);
        CoreObject::callMethodById(callback_.get(), RESULT_IGNORE, nameId, list.size(), list.data());
        for (auto& v : list)
            v.destroy();
    }
    void callNamed(const char* name, std::initializer_list<NativeValue> args) {
        std::vector<NativeValue> list(args);
        CoreObject::callMethod(callback_.get(), RESULT_IGNORE, name, list.size(), list.data());
        for (auto& v : list)
            v.destroy();
    }
    void error(const std::string& text) { call(ScriptNames::ON_ERROR, {NativeValue::fromString(text)}); }

private:
    ObjectRef<ScriptObject> callback_;
};

// The address a transfer goes to: `url` as the script's URL class writes it,
// when that is an http or https address with a host; none otherwise.
std::optional<std::string> webUrl(const std::string& url) {
    // The address sent is the parser's own rewriting of the text, not the text itself, so what was
    // checked here is exactly what the network gets.
    const auto parsed = platform::parseWebUrl(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host ||
        parsed->host->empty())
        return std::nullopt;
    return parsed->href(false);
}

// The path of a URL without query or fragment, or nothing when it has none.
std::optional<std::string> urlPath(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return std::nullopt;
    const std::size_t end = url.find_first_of("?#", scheme + 3);
    const std::size_t slash = url.find('/', scheme + 3);
    if (slash == std::string::npos || slash >= end)
        return std::nullopt;
    return url.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
}

// Returns the extension with its dot, or an empty string when there is none fit for use:
// "/a/b.png" gives ".png", while "/a.b/c" gives nothing because its last dot belongs to a
// directory. Longer than 16 characters, dot included, also counts as none.
std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot);
    // Only a plain extension goes into a file name.
    for (char c : ext)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return std::string();
    return ext.size() > 16 ? std::string() : ext;
}

// Serves both script downloads and the internal fetches of loadFileWithSrc. An internal caller
// knows only success and error, so header and progress events are swallowed and an abort is turned
// into an error; a script download gets each of these as its own callback.
class DownloadFileListener : public NetworkTaskListener {
public:
    DownloadFileListener(ScriptObject* callback, std::string fsPath, bool internal)
        : callback_(callback), fsPath_(std::move(fsPath)), internal_(internal) {}

    // Relies on the header event having come first. A status still 0 means no header was reported:
    // a script download accepts that, an internal one does not. Likewise 206 passes for a script
    // download but fails an internal one, which takes 200 alone. A refused file is deleted before
    // the callback hears of it, so the script never finds it on disk.
    void onSuccess(const std::string& url, const std::string& path) override {
        // Only a complete answer counts; an error page is never a file.
        const bool good = internal_ ? status_ == 200 : (status_ == 0 || (status_ >= 200 && status_ < 300));
        if (!good) {
            FileUtils::removeFile(path);
            callback_.error(ResourceCache::makeErrorJson(url, path, status_));
            return;
        }
        // A download lands in the game's roots like any written file, so it
        // counts against their quota; one that takes them beyond it is not kept.
        fsUsageUnknown(); // the download was written outside the running total
        if (!fsQuotaAllows(path, 0, true)) {
            FileUtils::removeFile(path);
            callback_.error("downloadFile:fail the maximum size of the file storage limit is exceeded");
            return;
        }
        callback_.call(ScriptNames::ON_SUCCESS,
                       {NativeValue::fromString(path), NativeValue::fromString(fsPath_)});
    }
    void onError(const std::string& text) override { callback_.error(text); }
    void onTimeout(const std::string& text) override { callback_.error(text); }
    void onHeader(const std::string& headers, int status) override {
        status_ = status;
        if (!internal_)
            callback_.callNamed("onHeader",
                                {NativeValue::fromString(headers), NativeValue::fromNumber(status)});
    }
    void onProgress(int64_t loaded, int64_t total) override {
        if (!internal_)
            callback_.callNamed("onProgress", {NativeValue::fromNumber(static_cast<double>(loaded)),
                                               NativeValue::fromNumber(static_cast<double>(total))});
    }
    void onAbort() override {
        if (internal_)
            callback_.error("abort");
        else
            callback_.callNamed("onAbort", {});
    }

private:
    CallbackHolder callback_;
    std::string fsPath_;
    bool internal_;
    int status_ = 0;
};

// What a downloaded sub-package was fetched from, and the size and time it
// had when it was verified; a copy is reused only while all still hold.
struct SubpackRecord {
    std::string url;
    int64_t size = -1;
    int64_t mtime = -1;
};

// Takes the size and modification time of a regular file and leaves the url empty. The time is
// kept in nanoseconds, so 5 s and 7 ns become 5000000007, and a rewrite within the same second can
// still show as a change. A missing file or a directory gives nothing.
std::optional<SubpackRecord> fileFacts(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    SubpackRecord r;
    r.size = static_cast<int64_t>(st.st_size);
    r.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return r;
}

// A file passes only if it opens as a zip and lists at least one entry, so an error page saved
// under an archive's name, or an empty archive, is refused.
bool isArchive(const std::string& path) {
    ZipFile zip;
    const bool ok = zip.openFile(path.c_str()) && !zip.entryNames().empty();
    zip.close();
    return ok;
}

// Must run after the archive is complete, since it stores the size and time the file has at this
// moment; a later write to the archive makes canReuse fail.
bool writeRecord(const std::string& archive, const std::string& url) {
    auto facts = fileFacts(archive);
    if (!facts)
        return false;
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    w.Key("url");
    w.String(url.c_str(), static_cast<rapidjson::SizeType>(url.size()));
    w.Key("size");
    w.Int64(facts->size);
    w.Key("mtime");
    w.Int64(facts->mtime);
    w.EndObject();
    return FileSystem::writeFile(FsTransfers::subpackRecordPath(archive), out.GetString(), out.GetSize());
}

// Decides whether the archive on disk can stand in for a new download. The cheap comparisons come
// first and the zip is opened only when url, size and time all match. A missing, unreadable or
// wrongly typed record counts as no match, and the types are tested before the getters because
// rapidjson asserts on a wrong one.
bool canReuse(const std::string& archive, const std::string& url) {
    auto facts = fileFacts(archive);
    if (!facts)
        return false;
    ByteBuffer text = FileSystem::readFile(FsTransfers::subpackRecordPath(archive), true);
    if (text.isEmpty())
        return false;
    rapidjson::Document doc;
    doc.Parse(reinterpret_cast<const char*>(text.getBytes()), static_cast<std::size_t>(text.getSize()));
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("url") || !doc["url"].IsString() ||
        !doc.HasMember("size") || !doc["size"].IsInt64() || !doc.HasMember("mtime") ||
        !doc["mtime"].IsInt64())
        return false;
    return url == doc["url"].GetString() && facts->size == doc["size"].GetInt64() &&
           facts->mtime == doc["mtime"].GetInt64() && isArchive(archive);
}

class DownloadSubpackListener : public NetworkTaskListener {
public:
    DownloadSubpackListener(ScriptObject* callback, std::string url)
        : callback_(callback), url_(std::move(url)) {}

    void onSuccess(const std::string& url, const std::string& path) override {
        // The order matters: the record is written only for a file already proven to be an
        // archive. If any of the three steps fails, both files go, so no archive stays behind
        // without its record and no record without its archive.
        if (status_ != 200 || !isArchive(path) || !writeRecord(path, url_)) {
            FileUtils::removeFile(path);
            FileUtils::removeFile(FsTransfers::subpackRecordPath(path));
            callback_.error(ResourceCache::makeErrorJson(url, path, status_));
            return;
        }
        callback_.call(ScriptNames::ON_SUCCESS, {NativeValue::fromString(path)});
    }
    void onError(const std::string& text) override { callback_.error(text); }
    void onTimeout(const std::string& text) override { callback_.error(text); }
    void onHeader(const std::string&, int status) override { status_ = status; }
    void onProgress(int64_t loaded, int64_t total) override {
        callback_.callNamed("onProgress", {NativeValue::fromNumber(static_cast<double>(loaded)),
                                           NativeValue::fromNumber(static_cast<double>(total))});
    }
    // The loader waits for an answer; an aborted fetch must end it.
    void onAbort() override { callback_.error("abort"); }

private:
    CallbackHolder callback_;
    // The address as the script wrote it, not the rewritten one that was sent. canReuse is also
    // asked with the script's text, so recording the other form could make an unchanged package
    // look foreign.
    std::string url_;
    int status_ = 0;
};

class UploadFileListener : public NetworkTaskListener {
public:
    explicit UploadFileListener(ScriptObject* callback) : callback_(callback) {}

    // The answer reaches the script through onData, which has the bytes; calling back here as well
    // would report success twice.
    void onSuccess(const std::string&, const std::string&) override {}
    // A binary answer is given to the script as an ArrayBuffer, any other as a value made from its
    // bytes and their length.
    void onData(const std::string&, const uint8_t* bytes, uint64_t length, bool binary) override {
        if (binary)
            callback_.call(ScriptNames::ON_SUCCESS, {NativeValue::fromBuffer(NV_ARRAYBUFFER, bytes, length)});
        else
            callback_.call(ScriptNames::ON_SUCCESS,
                           {NativeValue::fromBytes(reinterpret_cast<const char*>(bytes), length)});
    }
    void onError(const std::string& text) override { callback_.error(text); }
    void onTimeout(const std::string& text) override { callback_.error(text); }
    void onHeader(const std::string& headers, int) override {
        callback_.callNamed("onHeader", {NativeValue::fromString(headers)});
    }
    void onProgress(int64_t loaded, int64_t total) override {
        callback_.callNamed("onProgress", {NativeValue::fromNumber(static_cast<double>(loaded)),
                                           NativeValue::fromNumber(static_cast<double>(total))});
    }
    void onAbort() override { callback_.callNamed("onAbort", {}); }

private:
    CallbackHolder callback_;
};

// Takes over both objects. Without a network manager the error is delivered before this returns,
// and the listener, with its hold on the callback, dies here; callers must not touch the callback
// afterwards in either case.
int sendOrFail(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener) {
    Network* network = Network::current();
    if (!network) {
        listener->onError(ResourceCache::makeErrorJson(request->url, request->targetPath, 0));
        return -1;
    }
    return network->send(std::move(request), std::move(listener));
}

// Validates the address, then chooses the target, then sends. With a filePath the file goes there;
// with an empty one it goes to a new name in the temporary directory that keeps the URL's
// extension. Each failure answers the callback and returns -1 before anything is sent.
int startDownload(const std::string& url, const std::string& filePath, const std::string& headers,
                  ScriptObject* callback, bool internal) {
    // An address written without a path names no file, even though the URL
    // class reads it with the path "/".
    const auto address = urlPath(url) ? webUrl(url) : std::nullopt;
    const auto path = address ? urlPath(*address) : std::nullopt;
    if (!path) {
        CallbackHolder(callback).error("no such file or directory");
        return -1;
    }
    auto request = std::make_unique<RequestInfo>();
    request->url = *address;
    request->method = METHOD_DOWNLOAD;
    request->setHeaders(headers);
    std::string fsPath;
    if (!filePath.empty()) {
        GamePath target(filePath);
        if (target.kind() != GamePath::kUser || target.text().empty()) {
            CallbackHolder(callback).error("downloadFile:fail permission denied, open \"" + filePath + "\"");
            return -1;
        }
        if (!makeParentDir(target.diskPath())) {
            CallbackHolder(callback).error("downloadFile:fail no such file or directory, open \"" + filePath +
                                           "\"");
            return -1;
        }
        request->targetPath = target.diskPath();
        fsPath = filePath;
    } else {
        // Must be tested before a name is made: with no root the disk path would be a bare file
        // name, resolved against the process's current directory.
        if (GamePath::tmpRoot().empty()) {
            CallbackHolder(callback).error("downloadFile:fail no temporary directory");
            return -1;
        }
        GamePath::makeTempFilePath(&request->targetPath, &fsPath, extensionOf(*path));
    }
    return sendOrFail(std::move(request), std::make_unique<DownloadFileListener>(callback, fsPath, internal));
}

} // namespace

std::string FsTransfers::subpackRecordPath(const std::string& archivePath) {
    return archivePath + ".source";
}

int FsTransfers::downloadFile(const std::string& url, const std::string& filePath, const std::string& headers,
                              ScriptObject* callback) {
    return startDownload(url, filePath, headers, callback, false);
}

// Answers with a path to the archive from the first source that has it: a file already known to
// FileSystem under the bare name, a verified earlier download, or the network. The callback gets
// that path in each case, so the loader need not know which source served it.
void FsTransfers::downloadSubpack(const std::string& url, ScriptObject* callback) {
    std::string base = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = base.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : base.substr(slash + 1);
    auto normal = GamePath::normalise(name);
    // A name that normalising would change is refused rather than repaired. This stops "." and
    // "..", and since the name is appended directly to the sub-package root, it keeps the file
    // directly inside that directory.
    if (name.empty() || !normal || *normal != name) {
        CallbackHolder(callback).error("downloadSubpack:fail invalid name");
        return;
    }
    if (FileSystem::exists(name)) {
        CallbackHolder(callback).call(ScriptNames::ON_SUCCESS, {NativeValue::fromString(name)});
        return;
    }
    if (GamePath::subpacksRoot().empty()) {
        CallbackHolder(callback).error("downloadSubpack:fail no sub-package directory");
        return;
    }
    const std::string disk = GamePath::subpacksRoot() + name;
    if (canReuse(disk, url)) {
        CallbackHolder(callback).call(ScriptNames::ON_SUCCESS, {NativeValue::fromString(disk)});
        return;
    }
    const auto address = webUrl(url);
    if (!address) {
        CallbackHolder(callback).error("no such file or directory");
        return;
    }
    // A stale or damaged copy is not trusted again.
    FileUtils::removeFile(subpackRecordPath(disk));
    auto request = std::make_unique<RequestInfo>();
    request->url = *address;
    request->method = METHOD_DOWNLOAD;
    request->targetPath = disk;
    sendOrFail(std::move(request), std::make_unique<DownloadSubpackListener>(callback, url));
}

int FsTransfers::uploadFile(const std::string& url, const std::string& filePath, const std::string& fieldName,
                            const std::string& headers, const std::string& formData, ScriptObject* callback) {
    // The network layer needs a file on disk. A writable path has one already; a package file is
    // first copied out by staticUnzipFile, and the copy is sent.
    GamePath file(filePath);
    std::string disk;
    if (file.isFile()) {
        if (file.isWritable())
            disk = file.diskPath();
        else if (!staticUnzipFile(file.text(), disk))
            disk.clear();
    }
    // Only the game's own files are ever sent.
    if (disk.empty()) {
        CallbackHolder(callback).error("uploadFile:fail no such file or directory, open \"" + filePath +
                                       "\"");
        return -1;
    }
    const auto address = webUrl(url);
    if (!address) {
        CallbackHolder(callback).error("uploadFile:fail invalid url");
        return -1;
    }
    auto request = std::make_unique<RequestInfo>();
    request->url = *address;
    request->method = METHOD_UPLOAD;
    request->targetPath = disk;
    request->fieldName = fieldName;
    request->setHeaders(headers);
    // The form data is passed with a terminating zero that is counted in the body's size, so "abc"
    // makes a body of 4 bytes.
    std::string body = formData;
    body.push_back('\0');
    request->body.copy(body.data(), body.size());
    return sendOrFail(std::move(request), std::make_unique<UploadFileListener>(callback));
}

void FsTransfers::loadFileWithSrc(const std::string& source, ScriptObject* callback, bool diskPath) {
    GamePath path(source);
    if (path.kind() == GamePath::kPackage && path.isFile()) {
        if (!diskPath) {
            CallbackHolder(callback).call(ScriptNames::ON_SUCCESS, {NativeValue::fromString(source)});
            return;
        }
        std::string copy;
        if (staticUnzipFile(path.text(), copy)) {
            CallbackHolder(callback).call(ScriptNames::ON_SUCCESS, {NativeValue::fromString(copy)});
            return;
        }
    }
    if (path.isWritable() && path.isFile()) {
        CallbackHolder(callback).call(ScriptNames::ON_SUCCESS, {NativeValue::fromString(path.diskPath())});
        return;
    }
    startDownload(source, std::string(), std::string(), callback, true);
}

} // namespace nimbo
