/*
 * Builds the script object `fs` and turns its calls into file operations and transfers. A bound
 * function reads its arguments by fixed position and fetches the callback object first; without
 * one no work starts. Most calls then allocate an operation that owns copies of the arguments and
 * the callback reference, and hand it to FsOperation::dispatch, so failures of the file work reach
 * the script through the callback and not as a return value. Transfers go to FsTransfers instead,
 * and the disk path lookup answers directly without a callback.
 */
#include "engine/services/gamefs/FsScript.h"

#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/gamefs/FsOperations.h"
#include "engine/services/gamefs/FsTransfers.h"
#include "engine/services/gamefs/GamePath.h"

#include <string>

namespace nimbo {

namespace {

// Expands to the signature JavaScriptCore requires of a native function callback. Only ctx, count
// and args are named, so the bodies can't reach the function object, `this` or the exception slot.
#define FS_FUNCTION(name)                                                                                    \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],       \
                    JSValueRef*)

std::string text(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toStdString(ctx, JSUtil::arg(i, count, args));
}

bool flag(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toBool(ctx, JSUtil::arg(i, count, args));
}

// The callback object with one reference for the caller, or null when the
// argument is missing or no object.
ScriptObject* callbackAt(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    // The reference returned here has to be handed on exactly once; FsOperation's constructor
    // takes it over. The null result carries no reference, so callers can simply return.
    JSValueRef v = JSUtil::arg(i, count, args);
    // JSValueIsObject is false for null and undefined, so passing either explicitly counts as
    // having no callback. A plain function passes, since functions are objects.
    if (!v || !JSValueIsObject(ctx, v))
        return nullptr;
    return CoreObject::fromValue(ctx, v);
}

ByteBuffer textBytes(const std::string& s) {
    ByteBuffer b;
    // The length is passed explicitly, so a zero character inside the text doesn't cut the data
    // short.
    b.copy(s.data(), s.size());
    return b;
}

// Copies the view's bytes out while still in the script call. An async operation runs later on a
// worker, when the script may have changed or dropped the array.
ByteBuffer viewBytes(JSContextRef ctx, JSValueRef v) {
    ByteBuffer b;
    if (!v || !JSValueIsObject(ctx, v))
        return b;
    TypedArrayData data(ctx, v);
    // A missing argument, a non-object or an empty view all give an empty buffer. The callers
    // don't treat that as an error: the append or write is still dispatched, with zero bytes.
    if (data.bytes && data.byteLength)
        b.copy(data.bytes, data.byteLength);
    return b;
}

// The pattern the other operations follow: the last argument picks the mode. With false, dispatch
// runs the operation and its callback before this function returns; with true, the callback comes
// in a later main-thread turn.
FS_FUNCTION(fsAccess) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsOperation::dispatch(new AccessOperation(cb, text(ctx, 0, count, args)), flag(ctx, 2, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsAppendFileString) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(
            new AppendFileOperation(cb, text(ctx, 0, count, args), textBytes(text(ctx, 1, count, args))),
            flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

// Differs from the string form only in how argument 1 becomes bytes; both feed the same operation.
FS_FUNCTION(fsAppendFileBin) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new AppendFileOperation(cb, text(ctx, 0, count, args),
                                                      viewBytes(ctx, JSUtil::arg(1, count, args))),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsWriteFileString) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(
            new WriteFileOperation(cb, text(ctx, 0, count, args), textBytes(text(ctx, 1, count, args))),
            flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsWriteFileBin) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new WriteFileOperation(cb, text(ctx, 0, count, args),
                                                     viewBytes(ctx, JSUtil::arg(1, count, args))),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

// The binary argument sits after the callback here, at index 2, and is passed on as an integer
// rather than a flag.
FS_FUNCTION(fsReadFile) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsOperation::dispatch(new ReadFileOperation(cb, text(ctx, 0, count, args),
                                                    JSUtil::toInteger(ctx, JSUtil::arg(2, count, args))),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsRenameFile) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(
            new RenameFileOperation(cb, text(ctx, 0, count, args), text(ctx, 1, count, args)),
            flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsSaveFile) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new SaveFileOperation(cb, text(ctx, 0, count, args), text(ctx, 1, count, args)),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsStatFile) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new StatFileOperation(cb, text(ctx, 0, count, args), flag(ctx, 1, count, args)),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsUnlink) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsOperation::dispatch(new UnlinkOperation(cb, text(ctx, 0, count, args)), flag(ctx, 2, count, args));
    return JSValueMakeUndefined(ctx);
}

// Two flags surround the callback: index 1 is recursive, index 3 is async. So mkdir(path, true,
// cb, false) creates recursively and reports before it returns.
FS_FUNCTION(fsMkdir) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new MkdirOperation(cb, text(ctx, 0, count, args), flag(ctx, 1, count, args)),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsRmdir) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new RmdirOperation(cb, text(ctx, 0, count, args), flag(ctx, 1, count, args)),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsReadDir) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsOperation::dispatch(new ReadDirOperation(cb, text(ctx, 0, count, args)), flag(ctx, 2, count, args));
    return JSValueMakeUndefined(ctx);
}

// Takes no async argument: dispatch gets a constant true, as it does for removeSavedFile and
// unzipFile, so these never run on the calling thread.
FS_FUNCTION(fsGetSavedFileList) {
    if (ScriptObject* cb = callbackAt(ctx, 0, count, args))
        FsOperation::dispatch(new SavedFileListOperation(cb), true);
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsRemoveSavedFile) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsOperation::dispatch(new RemoveSavedFileOperation(cb, text(ctx, 0, count, args)), true);
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsUnzipFile) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(
            new UnzipFileOperation(cb, text(ctx, 0, count, args), text(ctx, 1, count, args)), true);
    return JSValueMakeUndefined(ctx);
}

FS_FUNCTION(fsCopyFile) {
    if (ScriptObject* cb = callbackAt(ctx, 2, count, args))
        FsOperation::dispatch(new CopyFileOperation(cb, text(ctx, 0, count, args), text(ctx, 1, count, args)),
                              flag(ctx, 3, count, args));
    return JSValueMakeUndefined(ctx);
}

// Returns a number in both cases, with -1 meaning that no transfer was started because the
// callback is missing.
FS_FUNCTION(fsDownloadFile) {
    ScriptObject* cb = callbackAt(ctx, 3, count, args);
    if (!cb)
        return JSValueMakeNumber(ctx, -1);
    return JSValueMakeNumber(ctx,
                             FsTransfers::downloadFile(text(ctx, 0, count, args), text(ctx, 1, count, args),
                                                       text(ctx, 2, count, args), cb));
}

FS_FUNCTION(fsDownloadSubpack) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsTransfers::downloadSubpack(text(ctx, 0, count, args), cb);
    return JSValueMakeUndefined(ctx);
}

// Five strings come before the callback. A call with just those five has count 5, so index 5 is
// missing, and the result is -1 with nothing started.
FS_FUNCTION(fsUploadFile) {
    ScriptObject* cb = callbackAt(ctx, 5, count, args);
    if (!cb)
        return JSValueMakeNumber(ctx, -1);
    return JSValueMakeNumber(ctx,
                             FsTransfers::uploadFile(text(ctx, 0, count, args), text(ctx, 1, count, args),
                                                     text(ctx, 2, count, args), text(ctx, 3, count, args),
                                                     text(ctx, 4, count, args), cb));
}

// The flag at index 2 goes to FsTransfers along with the callback, not to FsOperation::dispatch.
FS_FUNCTION(fsLoadFileWithSrc) {
    if (ScriptObject* cb = callbackAt(ctx, 1, count, args))
        FsTransfers::loadFileWithSrc(text(ctx, 0, count, args), cb, flag(ctx, 2, count, args));
    return JSValueMakeUndefined(ctx);
}

// Runs on the calling thread, including the fresh copy made when the path names a package entry. A
// path that can't be mapped gives the script an empty string.
FS_FUNCTION(fsToDiskPathScript) {
    return JSUtil::makeString(ctx, nimbo::fsToDiskPath(text(ctx, 0, count, args))).value;
}

#undef FS_FUNCTION

// The left column is the name scripts call, so changing it breaks them. A new function needs a row
// here to become visible; the count is taken from the array's size.
const ScriptFunctionEntry kFunctions[] = {
    {"access", fsAccess},
    {"appendFileString", fsAppendFileString},
    {"appendFileBin", fsAppendFileBin},
    {"writeFileString", fsWriteFileString},
    {"writeFileBin", fsWriteFileBin},
    {"readFile", fsReadFile},
    {"renameFile", fsRenameFile},
    {"saveFile", fsSaveFile},
    {"statFile", fsStatFile},
    {"unlink", fsUnlink},
    {"mkdir", fsMkdir},
    {"rmdir", fsRmdir},
    {"readDir", fsReadDir},
    {"getSavedFileList", fsGetSavedFileList},
    {"removeSavedFile", fsRemoveSavedFile},
    {"unzipFile", fsUnzipFile},
    {"copyFile", fsCopyFile},
    {"downloadFile", fsDownloadFile},
    {"downloadSubpack", fsDownloadSubpack},
    {"uploadFile", fsUploadFile},
    {"loadFileWithSrc", fsLoadFileWithSrc},
    {"toDiskPath", fsToDiskPathScript},
};

} // namespace

// The roots are set up before the object is attached, so no script can call `fs` ahead of them.
void installFsObject(JSContextRef ctx, JSObjectRef target) {
    GamePath::initRoots();
    ScriptValue fs(ctx, JSUtil::makeObject(ctx));
    fs.defineFunctions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
    ScriptValue(ctx, target).setProperty("fs", fs.value);
}

// Only stores the two hooks; `fs` itself appears when the installer runs for a context. Both hooks
// call initRoots, so it can run more than once.
void registerFsScriptObject() {
    ScriptEngine::registerInstaller(ScriptClassSlot::FileSystem, installFsObject);
    ContextFactory::instance().createScriptRoots = [](NativeContext&) { GamePath::initRoots(); };
}

} // namespace nimbo
