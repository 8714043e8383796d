#pragma once
// The file operations behind the script object `fs`. Each operation copies
// its arguments, does its work in execute() (on the calling thread or on a
// worker) and reports through the script's callback object in complete()
// (main thread): onSuccess with the results, or onError with one of the
// error numbers below. Only user, cache and tmp paths are ever written.
#include "engine/runtime/base/ByteBuffer.h"
#include "engine/runtime/script/ScriptObject.h"

#include <cstdint>
#include <string>

namespace nimbo {

enum FsError : int {
    FS_OK = 0,
    FS_NO_ENTRY = 1,     // no such file or directory
    FS_FILE_MISSING = 2, // file does not exist
    FS_NOT_DIRECTORY = 3,
    FS_NOT_EMPTY = 4,
    FS_IS_DIRECTORY = 5, // illegal operation on a directory
    FS_PERMISSION = 6,
    FS_EXISTS = 7,
    FS_NOT_PERMITTED = 8,
    FS_QUOTA = 9, // the files would exceed the storage quota
};

// What the game's files in the user, cache and tmp roots may take together,
// as local storage has its limit: twice the most one archive may unpack to,
// so that an archive and its content fit beside each other.
constexpr uint64_t kFsQuotaBytes = uint64_t(512) << 20;
// True when `diskPath` may hold `bytes` (more, when `append`) within the
// quota; logged when not. The game's usage is a running total, counted by
// walking the roots only at first use and now and then (files come and go
// in other ways too); an allowed write is booked into it at once.
bool fsQuotaAllows(const std::string& diskPath, uint64_t bytes, bool append);
// The running total learns of a change it cannot book: files removed (their
// size, when known), or anything else (counted afresh at the next check).
void fsUsageRemoved(uint64_t bytes);
void fsUsageUnknown();
// How often the roots have been walked to count the total.
uint64_t fsUsageWalksForTesting();
// Tests lower the quota; 0 restores the default.
void setFsQuotaForTesting(uint64_t bytes);

class FsOperation {
public:
    // Takes over one reference on the callback object the caller owns.
    explicit FsOperation(ScriptObject* callback);
    virtual ~FsOperation();
    FsOperation(const FsOperation&) = delete;
    FsOperation& operator=(const FsOperation&) = delete;

    // Main thread. The base reports onSuccess() or onError(error).
    virtual void complete();
    virtual void execute() = 0;

    int error = FS_OK;

    // Runs now (execute, complete, delete) or on the worker pool with the
    // completion in a later main-thread turn. Without a pool nothing runs
    // and no callback comes.
    static void dispatch(FsOperation* operation, bool async);

protected:
    void succeed(std::size_t count, const struct NativeValue* args);
    ScriptObject* callback() const { return callback_.get(); }

private:
    ObjectRef<ScriptObject> callback_;
};

class AccessOperation : public FsOperation {
public:
    AccessOperation(ScriptObject* cb, std::string path) : FsOperation(cb), path_(std::move(path)) {}
    void execute() override;

private:
    std::string path_;
};

class AppendFileOperation : public FsOperation {
public:
    AppendFileOperation(ScriptObject* cb, std::string path, ByteBuffer bytes)
        : FsOperation(cb), path_(std::move(path)), bytes_(std::move(bytes)) {}
    void execute() override;

private:
    std::string path_;
    ByteBuffer bytes_;
};

class WriteFileOperation : public FsOperation {
public:
    WriteFileOperation(ScriptObject* cb, std::string path, ByteBuffer bytes)
        : FsOperation(cb), path_(std::move(path)), bytes_(std::move(bytes)) {}
    void execute() override;

private:
    std::string path_;
    ByteBuffer bytes_;
};

class ReadFileOperation : public FsOperation {
public:
    ReadFileOperation(ScriptObject* cb, std::string path, int64_t binary)
        : FsOperation(cb), path_(std::move(path)), binary_(binary) {}
    void execute() override;
    void complete() override;

private:
    std::string path_;
    int64_t binary_;
    ByteBuffer bytes_;
};

class RenameFileOperation : public FsOperation {
public:
    RenameFileOperation(ScriptObject* cb, std::string from, std::string to)
        : FsOperation(cb), from_(std::move(from)), to_(std::move(to)) {}
    void execute() override;

private:
    std::string from_, to_;
};

class SaveFileOperation : public FsOperation {
public:
    SaveFileOperation(ScriptObject* cb, std::string tempPath, std::string destination)
        : FsOperation(cb), tempPath_(std::move(tempPath)), destination_(std::move(destination)) {}
    void execute() override;
    void complete() override;

private:
    std::string tempPath_, destination_;
};

class StatFileOperation : public FsOperation {
public:
    StatFileOperation(ScriptObject* cb, std::string path, bool recursive)
        : FsOperation(cb), path_(std::move(path)), recursive_(recursive) {}
    void execute() override;
    void complete() override;

private:
    std::string path_;
    bool recursive_;
    std::string result_;
    bool isList_ = false;
};

class UnlinkOperation : public FsOperation {
public:
    UnlinkOperation(ScriptObject* cb, std::string path) : FsOperation(cb), path_(std::move(path)) {}
    void execute() override;

private:
    std::string path_;
};

class MkdirOperation : public FsOperation {
public:
    MkdirOperation(ScriptObject* cb, std::string path, bool recursive)
        : FsOperation(cb), path_(std::move(path)), recursive_(recursive) {}
    void execute() override;

private:
    std::string path_;
    bool recursive_;
};

class RmdirOperation : public FsOperation {
public:
    RmdirOperation(ScriptObject* cb, std::string path, bool recursive)
        : FsOperation(cb), path_(std::move(path)), recursive_(recursive) {}
    void execute() override;

private:
    std::string path_;
    bool recursive_;
};

class ReadDirOperation : public FsOperation {
public:
    ReadDirOperation(ScriptObject* cb, std::string path) : FsOperation(cb), path_(std::move(path)) {}
    void execute() override;
    void complete() override;

private:
    std::string path_;
    std::string result_;
};

class SavedFileListOperation : public FsOperation {
public:
    explicit SavedFileListOperation(ScriptObject* cb) : FsOperation(cb) {}
    void execute() override;
    void complete() override;

private:
    std::string result_;
    bool made_ = false;
};

class RemoveSavedFileOperation : public FsOperation {
public:
    RemoveSavedFileOperation(ScriptObject* cb, std::string path) : FsOperation(cb), path_(std::move(path)) {}
    void execute() override;

private:
    std::string path_;
};

class CopyFileOperation : public FsOperation {
public:
    CopyFileOperation(ScriptObject* cb, std::string from, std::string to)
        : FsOperation(cb), from_(std::move(from)), to_(std::move(to)) {}
    void execute() override;

private:
    std::string from_, to_;
};

class UnzipFileOperation : public FsOperation {
public:
    // The largest total of entry sizes one archive may unpack to.
    static constexpr uint64_t kMaxTotalBytes = uint64_t(256) << 20;
    static constexpr std::size_t kMaxEntries = 65536;

    UnzipFileOperation(ScriptObject* cb, std::string archive, std::string target)
        : FsOperation(cb), archive_(std::move(archive)), target_(std::move(target)) {}
    void execute() override;

private:
    std::string archive_, target_;
};

// The disk path for a game path that names a file: a user, cache or tmp
// file's own, a fresh copy of a package entry, or empty.
std::string fsToDiskPath(const std::string& path);

// Removes a file, or a directory with everything below it when `recursive`;
// links are removed, never followed.
bool removeTree(const std::string& path, bool recursive);

} // namespace nimbo
