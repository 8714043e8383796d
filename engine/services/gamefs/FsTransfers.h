#pragma once
// Downloads and uploads of the script object `fs`, and the listeners that
// turn network events into calls of the script's callback object.
#include "engine/services/network/RequestInfo.h"

#include <string>

namespace nimbo {

class ScriptObject;

class FsTransfers {
public:
    // Each takes over one reference on `callback` (never null). Results as
    // the script functions return them: a task id or -1.
    static int downloadFile(const std::string& url, const std::string& filePath, const std::string& headers,
                            ScriptObject* callback);
    static void downloadSubpack(const std::string& url, ScriptObject* callback);
    static int uploadFile(const std::string& url, const std::string& filePath, const std::string& fieldName,
                          const std::string& headers, const std::string& formData, ScriptObject* callback);
    static void loadFileWithSrc(const std::string& source, ScriptObject* callback, bool diskPath);

    // The file next to a downloaded sub-package recording what it is.
    static std::string subpackRecordPath(const std::string& archivePath);
};

} // namespace nimbo
