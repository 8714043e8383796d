/*
 * Carries out file requests from the game's script as objects with two phases. execute() does the
 * disk work, on a worker thread when asynchronous, and leaves an error code and its result in the
 * object; complete() then turns these into the script's success or error callback. Work that adds
 * bytes asks a shared ledger for room before it writes, and removals or failed writes correct the
 * ledger or mark it for a new count. That ledger is the state operations on different threads
 * share, so it is touched only under its mutex. Paths from the script go through GamePath, whose
 * kind decides what may be changed.
 */
#include "engine/services/gamefs/FsOperations.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/files/ZipFile.h"
#include "engine/services/gamefs/GamePath.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace nimbo {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeStatus(JsonWriter& w, const FileStat& s) {
    w.StartObject();
    w.Key("mode");
    w.Int64(s.mode);
    w.Key("size");
    w.Int64(s.size);
    w.Key("lastAccessedTime");
    w.Int64(s.lastAccessedTime);
    w.Key("lastModifiedTime");
    w.Int64(s.lastModifiedTime);
    w.EndObject();
}

void writeString(JsonWriter& w, const std::string& text) {
    // The length is passed along, so a NUL inside the text would not cut it short.
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Names in a directory in the order it yields them, "." and ".." left out;
// the stream is closed before this returns.
std::optional<std::vector<std::string>> listNames(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // No value means the directory could not be opened; an empty list means it was opened and
    // holds nothing. Callers treat the two differently.
    if (!d)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

// Makes a directory ready to have a name put after it. A text that already ends in "/" is
// unchanged, and an empty one becomes "/".
std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// An argument left out by the script can arrive as the word "undefined" or "null", so these texts
// count as absent just like an empty one.
bool isGiven(const std::string& text) {
    return !text.empty() && text != "undefined" && text != "null";
}

// Atomic because the setter changes it without holding the ledger's mutex.
std::atomic<uint64_t> gFsQuota{kFsQuotaBytes};

// Bytes of the regular files below a directory; links are not followed.
// Walked without recursion: a tree planted in the sandbox may be deep.
uint64_t treeBytes(const std::string& root) {
    uint64_t total = 0;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        // Moved out before the pop, which destroys the element. The list is used as a stack, so it
        // holds only directories still waiting.
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        auto names = listNames(dir);
        // A directory that cannot be opened adds nothing, and the walk goes on with the others.
        if (!names)
            continue;
        const std::string base = withSlash(dir);
        for (const auto& name : *names) {
            struct stat st {};
            std::string path = base + name;
            // lstat describes a link itself, which is neither a directory nor a regular file here.
            // So a link is not counted, and a link back to a parent cannot make the walk endless.
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                pending.push_back(std::move(path));
            else if (S_ISREG(st.st_mode))
                total += static_cast<uint64_t>(st.st_size);
        }
    }
    return total;
}

// The game's usage of its roots. Walking every file costs milliseconds per
// thousand files, far too much for each write of a game that keeps many, so
// the total is kept and only walked again after a change it could not book
// and now and then, which catches files made outside the fs functions.
struct UsageLedger {
    std::mutex mutex;
    // While false, the total below means nothing and the next quota check walks the roots.
    bool known = false;
    // Includes bytes booked for writes that are still on their way to disk.
    uint64_t used = 0;
    std::string roots; // the roots the total was counted for
    uint64_t checksSinceCount = 0;
    uint64_t walks = 0;
};
// Checks between two walks: rare enough to cost little per write, often
// enough that files made outside the fs functions are soon counted.
constexpr uint64_t kRecountAfter = 4096;

UsageLedger& ledger() {
    // Created on first use and not destroyed, so a worker still running while the process exits
    // can lock its mutex.
    static UsageLedger* value = new UsageLedger();
    return *value;
}

} // namespace

void setFsQuotaForTesting(uint64_t bytes) {
    // Zero brings back the normal quota. The ledger is marked unknown so the next check starts
    // from a fresh count.
    gFsQuota = bytes ? bytes : kFsQuotaBytes;
    fsUsageUnknown();
}

void fsUsageRemoved(uint64_t bytes) {
    UsageLedger& l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Held at zero: taking 50 from a total of 30 gives 0, where plain unsigned subtraction would
    // wrap to a huge usage and block later writes.
    l.used -= std::min(l.used, bytes);
}

uint64_t fsUsageWalksForTesting() {
    UsageLedger& l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.walks;
}

void fsUsageUnknown() {
    UsageLedger& l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Only sets a flag, so it is cheap to call when in doubt. The walk is paid for by the next
    // quota check.
    l.known = false;
}

bool fsQuotaAllows(const std::string& diskPath, uint64_t bytes, bool append) {
    const std::string* roots[] = {&GamePath::userRoot(), &GamePath::cacheRoot(), &GamePath::tmpRoot()};
    std::string key;
    // The newline keeps the roots apart: without it "/a" and "b" would give the same key as "/"
    // and "ab".
    for (const std::string* root : roots)
        key += *root + '\n';
    UsageLedger& l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    // The counter goes up only when the total is known and the roots are unchanged, since || stops
    // at the first true part. The walk runs under the mutex, so other threads wait for the new
    // total instead of using the old one.
    if (!l.known || l.roots != key || ++l.checksSinceCount >= kRecountAfter) {
        l.used = 0;
        for (const std::string* root : roots)
            if (!root->empty())
                l.used += treeBytes(*root);
        l.known = true;
        ++l.walks;
        l.roots = std::move(key);
        l.checksSinceCount = 0;
    }
    struct stat st {};
    uint64_t replaced = 0;
    // Replacing a file gives its old bytes back; an append keeps them. As in the walk, a link
    // counts as nothing.
    if (!append && ::lstat(diskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        replaced = static_cast<uint64_t>(st.st_size);
    const uint64_t quota = gFsQuota.load();
    // With 100 used, replacing a file of 30 bytes by 50 gives 120, while appending 50 gives 150.
    // The min keeps the subtraction from wrapping when the ledger holds less than the file's size.
    const uint64_t after = l.used - std::min(l.used, replaced) + bytes;
    // The second test is needed because a huge byte count could wrap the sum to a small number
    // that passes the first.
    if (after <= quota && bytes <= quota) {
        // Booked now, so writes checked at once on several threads cannot
        // together pass the quota; a write that then fails says so.
        l.used = after;
        return true;
    }
    Logger::log(
        LOG_ERROR, "fs: writing %llu bytes to [%s] would take the game's files beyond their %llu bytes",
        static_cast<unsigned long long>(bytes), diskPath.c_str(), static_cast<unsigned long long>(quota));
    return false;
}

// --- base ------------------------------------------------------------------

FsOperation::FsOperation(ScriptObject* callback) {
    callback_.adopt(callback);
}

FsOperation::~FsOperation() = default;

// Serves as it stands for operations that have no result to give, and calls the success callback
// without arguments. Operations with a result override it and come back here for their errors.
void FsOperation::complete() {
    if (error == FS_OK) {
        succeed(0, nullptr);
        return;
    }
    NativeValue arg = NativeValue::fromNumber(error);
    CoreObject::callMethodById(callback(), RESULT_IGNORE, ScriptNames::ON_ERROR, 1, &arg);
}

void FsOperation::succeed(std::size_t count, const NativeValue* args) {
    CoreObject::callMethodById(callback(), RESULT_IGNORE, ScriptNames::ON_SUCCESS, count, args);
}

void FsOperation::dispatch(FsOperation* operation, bool async) {
    if (!async) {
        // The synchronous path runs both phases on the calling thread, and the callback has
        // returned before dispatch does. Either way the caller gives the operation away and must
        // not use it afterwards.
        std::unique_ptr<FsOperation> owned(operation);
        owned->execute();
        owned->complete();
        return;
    }
    if (!AsyncTaskPool::exists()) {
        Logger::log(LOG_ERROR, "fs: no worker pool, operation dropped");
        delete operation;
        return;
    }
    // The completion owns the operation, so it is destroyed on the main
    // thread, also when the pool drops the completion unrun.
    auto owner = std::shared_ptr<FsOperation>(operation);
    // The worker gets the bare pointer and no share in the ownership; if it held one, the last
    // share could be dropped, and the operation destroyed, on the worker thread.
    AsyncTaskPool::post([operation] { operation->execute(); }, 0,
                        [owner](std::uintptr_t) { owner->complete(); });
}

// --- operations -------------------------------------------------------------

void AccessOperation::execute() {
    GamePath p(path_);
    if (!p.isFile() && !p.isDirectory())
        error = FS_NO_ENTRY;
}

void AppendFileOperation::execute() {
    // The first check that matches decides the error. The quota comes right before the append
    // because a granted check books the bytes at once. Unlike a write, an append does not create a
    // missing file.
    GamePath p(path_);
    if (p.isDirectory())
        error = FS_IS_DIRECTORY;
    else if (!p.isFile())
        error = FS_NO_ENTRY;
    else if (!p.isWritable())
        error = FS_PERMISSION;
    else if (!fsQuotaAllows(p.diskPath(), bytes_.getSize(), true))
        error = FS_QUOTA;
    else if (!FileSystem::appendFile(p.diskPath(), bytes_.getBytes(), bytes_.getSize()))
        error = FS_PERMISSION;
    // After a failed append the file may have grown by some of the booked bytes, so the total is
    // counted anew. A refusal for a path that is not writable lands here too and costs only an
    // extra walk.
    if (error == FS_PERMISSION)
        fsUsageUnknown();
}

void WriteFileOperation::execute() {
    GamePath p(path_);
    // The whole file is replaced at once, so a failed write leaves the old one.
    if (!p.isWritable() || p.isDirectory())
        error = FS_PERMISSION;
    else if (!fsQuotaAllows(p.diskPath(), bytes_.getSize(), false))
        error = FS_QUOTA;
    else if (!FileSystem::writeFile(p.diskPath(), bytes_.getBytes(), bytes_.getSize())) {
        error = FS_PERMISSION;
        // The bytes were booked but did not arrive, so the ledger is too high until the next walk.
        fsUsageUnknown();
    }
}

void ReadFileOperation::execute() {
    GamePath p(path_);
    // Settled here so that complete() can take an empty text buffer as a result and not as a
    // missing file.
    if (!p.isFile()) {
        error = FS_NO_ENTRY;
        return;
    }
    bytes_ = p.read(binary_ == 1);
}

void ReadFileOperation::complete() {
    if (error != FS_OK) {
        FsOperation::complete();
        return;
    }
    NativeValue arg;
    // A binary read gives an array buffer even when the file is empty; an empty text becomes a
    // value made from a null string.
    if (binary_ == 1) {
        arg = NativeValue::fromBuffer(NV_ARRAYBUFFER, bytes_.getBytes(),
                                      static_cast<std::size_t>(bytes_.getSize()));
    } else if (bytes_.isEmpty()) {
        arg = NativeValue::fromCString(nullptr);
    } else {
        const char* text = reinterpret_cast<const char*>(bytes_.getBytes());
        // The text ends at its first NUL or at the buffer's size, whichever comes first, so the
        // search does not run past the bytes.
        arg = NativeValue::fromBytes(text, strnlen(text, static_cast<std::size_t>(bytes_.getSize())));
    }
    succeed(1, &arg);
    // Destroyed only after the callback has returned, because the call still uses the value.
    arg.destroy();
}

void RenameFileOperation::execute() {
    GamePath from(from_), to(to_);
    // Both files and directories can be moved. The target must lie in the user area but not be its
    // root, since a rename onto the root would put something else in its place.
    if (!from.isFile() && !from.isDirectory())
        error = FS_NO_ENTRY;
    else if (!from.isWritable() || to.kind() != GamePath::kUser || to.diskPath() == GamePath::userRoot())
        error = FS_PERMISSION;
    else if (!FileSystem::renameFile(from.diskPath(), to.diskPath()))
        error = FS_PERMISSION;
}

void SaveFileOperation::execute() {
    GamePath temp(tempPath_);
    if (!temp.isFile()) {
        error = FS_FILE_MISSING;
        return;
    }
    // Only a file from the temporary area can be saved. It is moved and not copied, so its
    // temporary path is gone after a success.
    if (temp.kind() != GamePath::kTmp) {
        error = FS_PERMISSION;
        return;
    }
    // Three cases follow. A destination in the user area is used as given, one in the cache area
    // or none at all leads to the cache root, and any other is refused.
    if (isGiven(destination_)) {
        GamePath dest(destination_);
        if (dest.kind() == GamePath::kUser) {
            if (!FileSystem::renameFile(temp.diskPath(), dest.diskPath()))
                error = FS_PERMISSION;
            return; // the saved path is the destination as given
        }
        if (dest.kind() != GamePath::kCache) {
            error = FS_PERMISSION;
            return;
        }
    }
    // Kept under its temporary name in the cache root.
    destination_ = "user://cache/" + temp.text();
    GamePath saved(destination_);
    // The source stays where it is until the move has succeeded.
    if (!saved.isValid() || !makeParentDir(saved.diskPath()) ||
        !FileSystem::renameFile(temp.diskPath(), saved.diskPath()))
        error = FS_NO_ENTRY;
}

void SaveFileOperation::complete() {
    if (error != FS_OK) {
        FsOperation::complete();
        return;
    }
    NativeValue arg = NativeValue::fromString(destination_);
    succeed(1, &arg);
    arg.destroy();
}

void StatFileOperation::execute() {
    GamePath p(path_);
    rapidjson::StringBuffer out;
    JsonWriter w(out);
    // Outside the user area the recursive flag is ignored and a single status is given. isList_
    // tells the script which of the two shapes it receives.
    if (recursive_ && p.kind() == GamePath::kUser) {
        // Only the names directly in the directory are listed; the operation does not go down into
        // subdirectories.
        auto names = listNames(p.diskPath());
        if (!names) {
            error = FS_NO_ENTRY;
            return;
        }
        const std::string base = withSlash(path_.substr(0, path_.find_first_of("?#")));
        w.StartArray();
        for (const auto& name : *names) {
            // The array is flat, a name followed by its status, as in ["a.txt",{...},"/",{...}]. A
            // name whose status cannot be read is left out together with it, so the pairs stay in
            // step.
            if (auto s = GamePath(base + name).stat()) {
                writeString(w, name);
                writeStatus(w, *s);
            }
        }
        // The directory itself comes last under the name "/", which no entry in it can have.
        if (auto s = p.stat()) {
            w.String("/");
            writeStatus(w, *s);
        }
        w.EndArray();
        isList_ = true;
    } else {
        auto s = p.stat();
        if (!s) {
            error = FS_NO_ENTRY;
            return;
        }
        writeStatus(w, *s);
    }
    result_.assign(out.GetString(), out.GetSize());
}

void StatFileOperation::complete() {
    if (error != FS_OK) {
        FsOperation::complete();
        return;
    }
    NativeValue args[2] = {NativeValue::fromString(result_), NativeValue::fromBool(isList_)};
    succeed(2, args);
    args[0].destroy();
}

// The size of a regular file about to be removed (0 for anything else).
static uint64_t fileBytes(const std::string& diskPath) {
    // Uses the same rule as treeBytes, links counting as nothing, so a removal takes off what the
    // walk had added.
    struct stat st {};
    return ::lstat(diskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

void UnlinkOperation::execute() {
    GamePath p(path_);
    if (p.isFile()) {
        // The size has to be taken before the removal; afterwards there is nothing left to ask.
        const uint64_t size = fileBytes(p.diskPath());
        if (!p.isWritable() || !FileSystem::removeFile(p.diskPath()))
            error = FS_PERMISSION;
        else
            fsUsageRemoved(size);
    } else if (p.isDirectory()) {
        error = FS_NOT_PERMITTED;
    } else {
        error = FS_NO_ENTRY;
    }
}

void MkdirOperation::execute() {
    GamePath p(path_);
    if (p.kind() != GamePath::kUser) {
        error = FS_PERMISSION;
        return;
    }
    // Without the recursive flag the parent must already be there. This test comes first, so a
    // missing parent is reported as no entry.
    if (!recursive_ && !FileUtils::isDirectory(GamePath::parentPath(p.diskPath())))
        error = FS_NO_ENTRY;
    else if (FileUtils::isRegularFile(p.diskPath()) || FileUtils::isDirectory(p.diskPath()))
        error = FS_EXISTS;
    else if (!FileSystem::createDirectory(p.diskPath()))
        error = FS_PERMISSION;
}

// Removes depth first, since rmdir takes only empty directories. The first failure stops the work,
// and what was removed before it stays removed.
bool removeTree(const std::string& path, bool recursive) {
    struct stat st {};
    // lstat sees a link as a link, so a link to a directory is removed itself and the directory
    // behind it is not entered.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    // Without the recursive flag remove() still takes an empty directory and fails on a full one.
    if (!S_ISDIR(st.st_mode) || !recursive)
        return ::remove(path.c_str()) == 0;
    auto names = listNames(path);
    if (!names)
        return false;
    const std::string base = withSlash(path);
    for (const auto& name : *names)
        if (!removeTree(base + name, true))
            return false;
    return ::rmdir(path.c_str()) == 0;
}

void RmdirOperation::execute() {
    GamePath p(path_);
    // Existence is checked before the area, so a missing directory gives no entry wherever the
    // path points. Any failure of the removal itself is reported as not empty.
    if (!p.isDirectory())
        error = FS_NO_ENTRY;
    else if (p.kind() != GamePath::kUser)
        error = FS_PERMISSION;
    else if (!removeTree(p.diskPath(), recursive_))
        error = FS_NOT_EMPTY;
    fsUsageUnknown(); // a tree (or part of one) went
}

void ReadDirOperation::execute() {
    GamePath p(path_);
    if (!p.isDirectory()) {
        error = p.isFile() ? FS_NOT_DIRECTORY : FS_NO_ENTRY;
        return;
    }
    if (p.kind() != GamePath::kUser) {
        error = FS_PERMISSION;
        return;
    }
    auto names = listNames(p.diskPath());
    if (!names)
        return; // a directory that cannot be opened answers the empty text
    rapidjson::StringBuffer out;
    JsonWriter w(out);
    w.StartArray();
    for (const auto& name : *names)
        writeString(w, name);
    w.EndArray();
    // An empty directory gives "[]", which differs from the empty text of one that could not be
    // opened.
    result_.assign(out.GetString(), out.GetSize());
}

void ReadDirOperation::complete() {
    if (error != FS_OK) {
        FsOperation::complete();
        return;
    }
    NativeValue arg = NativeValue::fromString(result_);
    succeed(1, &arg);
    arg.destroy();
}

void SavedFileListOperation::execute() {
    auto names = listNames(GamePath::cacheRoot());
    // Returns without setting error; made_ stays unset, and that is what complete() looks at.
    if (!names)
        return;
    rapidjson::StringBuffer out;
    JsonWriter w(out);
    w.StartArray();
    for (const auto& name : *names) {
        // Gives back the full path in the form the other operations accept, not the bare name.
        // Only names directly in the cache root are listed.
        const std::string fsPath = "user://cache/" + name;
        auto s = GamePath(fsPath).stat();
        if (!s)
            continue;
        w.StartObject();
        w.Key("filePath");
        writeString(w, fsPath);
        w.Key("size");
        w.Int64(s->size);
        w.Key("createTime");
        w.Int64(s->createTime);
        w.EndObject();
    }
    w.EndArray();
    result_.assign(out.GetString(), out.GetSize());
    made_ = true;
}

void SavedFileListOperation::complete() {
    if (!made_) {
        // The error callback gets the number 0 here, not one of the error codes.
        NativeValue arg = NativeValue::fromNumber(0);
        CoreObject::callMethodById(callback(), RESULT_IGNORE, ScriptNames::ON_ERROR, 1, &arg);
        return;
    }
    NativeValue arg = NativeValue::fromString(result_);
    succeed(1, &arg);
    arg.destroy();
}

void RemoveSavedFileOperation::execute() {
    GamePath p(path_);
    // Taken before the removal, as in UnlinkOperation, and subtracted only when the file has
    // really gone.
    const uint64_t size = fileBytes(p.diskPath());
    // A path outside the cache area, a directory and a failed removal are all reported as a
    // missing file.
    if (p.kind() != GamePath::kCache || !FileUtils::isRegularFile(p.diskPath()) ||
        !FileSystem::removeFile(p.diskPath()))
        error = FS_FILE_MISSING;
    else
        fsUsageRemoved(size);
}

void CopyFileOperation::execute() {
    GamePath from(from_), to(to_);
    if (!from.isFile())
        error = FS_NO_ENTRY;
    else if (to.kind() != GamePath::kUser || to.diskPath() == GamePath::userRoot())
        error = FS_PERMISSION;
    else if (!FileUtils::isDirectory(GamePath::parentPath(to.diskPath())))
        error = FS_NO_ENTRY;
    else {
        // The source is held in memory as a whole, so its size is known before the quota is asked.
        // An overwritten target gives its old bytes back in that check.
        ByteBuffer bytes = from.read(true);
        if (!fsQuotaAllows(to.diskPath(), bytes.getSize(), false))
            error = FS_QUOTA;
        else if (!FileSystem::writeFile(to.diskPath(), bytes.getBytes(), bytes.getSize())) {
            error = FS_PERMISSION;
            fsUsageUnknown();
        }
    }
}

void UnzipFileOperation::execute() {
    GamePath archive(archive_);
    if (!archive.isFile()) {
        error = FS_NO_ENTRY;
        return;
    }
    GamePath target(withSlash(target_));
    if (target.kind() != GamePath::kUser) {
        error = FS_PERMISSION;
        return;
    }
    if (!target.isDirectory()) {
        error = FS_NO_ENTRY;
        return;
    }
    ByteBuffer bytes = archive.read(true);
    // Declared after the bytes, so it is destroyed before them on the early returns. The archive
    // reads from that buffer without copying it.
    ZipFile zip;
    // An archive that cannot be opened is a failure, not an empty success.
    if (bytes.isEmpty() || !zip.openMemory(bytes.getBytes(), bytes.getSize())) {
        error = FS_NOT_PERMITTED;
        return;
    }
    // Entries whose names leave the target, links and the like are never
    // indexed by the reader. What remains must fit the size limits before
    // anything is written (an archive can claim far more than it holds).
    const auto& names = zip.entryNames();
    // Adds up the sizes the archive declares. readEntry yields exactly the declared size or fails,
    // so unpacking cannot produce more than this sum.
    uint64_t total = 0;
    for (const auto& name : names)
        total += zip.getEntryInfo(name).uncompressedSize;
    if (names.size() > kMaxEntries || total > kMaxTotalBytes) {
        Logger::log(LOG_ERROR, "unzipFile: [%s] too large (%zu entries, %llu bytes)", archive_.c_str(),
                    names.size(), static_cast<unsigned long long>(total));
        error = FS_NOT_PERMITTED;
        return;
    }
    // Asked once for the whole archive and as an append, so nothing is taken off for files that
    // will be replaced. An archive that only overwrites existing files still needs room for its
    // full size.
    if (!fsQuotaAllows(target.diskPath(), total, true)) {
        error = FS_QUOTA;
        return;
    }
    // Everything is unpacked beside the roots first; only an archive whose
    // every entry reads back intact (sizes and CRCs) is moved into place.
    std::string staging;
    GamePath::makeTempFilePath(&staging, nullptr, ".unzip/");
    // staging is joined to names below without a slash in between, so its path has to end with
    // one.
    bool ok = FileSystem::createDirectory(staging);
    std::vector<std::pair<std::string, std::string>> moves;
    for (const auto& name : names) {
        if (!ok)
            break;
        auto normal = GamePath::normalise(name);
        // A name that cannot be normalised, or comes to nothing, is skipped and does not fail the
        // archive.
        if (!normal || normal->empty())
            continue;
        ByteBuffer entry;
        if (!zip.readEntry(name, entry)) {
            Logger::log(LOG_ERROR, "unzipFile: entry [%s] of [%s] is damaged", name.c_str(),
                        archive_.c_str());
            ok = false;
            break;
        }
        const std::string staged = staging + *normal;
        ok = makeParentDir(staged) && FileSystem::writeFile(staged, entry.getBytes(), entry.getSize());
        // Only noted here. The moves wait until the last entry has been staged, so a damaged entry
        // at the end leaves the target untouched.
        moves.emplace_back(staged, target.diskPath() + (target.text().empty() ? "" : "/") + *normal);
    }
    // Closing empties the list that names refers to, so names must not be used below. The moves
    // hold their own strings.
    zip.close();
    if (ok) {
        for (const auto& [from, to] : moves) {
            if (!makeParentDir(to) || !FileSystem::renameFile(from, to)) {
                Logger::log(LOG_ERROR, "unzipFile: cannot place [%s]", to.c_str());
                // The loop carries on after a failed move, and files already placed stay in the
                // target, so an error at this stage can leave part of the archive there.
                ok = false;
            }
        }
    }
    // Runs after success and failure alike. After a success only the emptied directories are left
    // to remove.
    removeTree(staging, true);
    // Booked as added, but entries may have replaced files of the target.
    fsUsageUnknown();
    if (!ok)
        error = FS_NOT_PERMITTED;
}

std::string fsToDiskPath(const std::string& path) {
    GamePath p(path);
    // An empty string is the answer for anything that is not a file, and also when unpacking fails
    // below.
    if (!p.isFile())
        return std::string();
    if (p.isWritable())
        return p.diskPath();
    // A file that is not writable is handed to staticUnzipFile under its text, and the disk path
    // that call fills in is returned. Writable files are given as they lie on disk.
    std::string out;
    if (!staticUnzipFile(p.text(), out))
        return std::string();
    return out;
}

} // namespace nimbo
