/*
 * Turns the answer to one transfer into a body in memory or a file at the target path. A transfer
 * begins with prepareTarget; the transport then calls onStatus, onData and at the end onComplete,
 * which settles the result and reports it through relay_. File requests write to a temporary file
 * that is renamed over the target once a 2xx body is stored in full. A part that broke off may
 * stay on disk beside its validator, and the next prepareTarget picks both up and offers them
 * through resumeOffer.
 */
#include "engine/services/network/HttpTask.h"

#include "engine/runtime/base/HandleTable.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/Url.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/network/HttpRequest_oc_impl.h"
#include "engine/services/network/RequestInfo.h"
#include "engine/services/network/ResourceCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <ctime>

namespace nimbo {

namespace {

// Allocated once and left undeleted, so a task destroyed during static destruction at exit still
// finds the table it removes itself from.
HandleTable& liveTasks() {
    static HandleTable* table = new HandleTable();
    return *table;
}

// 304 is not in the list: onComplete handles it as an answer from the stored copy, while a status
// listed here needs a Location and causes no onHeader call.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int64_t fileSize(const std::string& path) {
    // A missing file, a directory and an empty file give 0 alike, which prepareTarget reads as
    // nothing to continue.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<int64_t>(st.st_size);
}

std::string readText(const std::string& path) {
    ByteBuffer b = FileUtils::readWholeFile(path);
    return b.isEmpty() ? std::string()
                       : std::string(reinterpret_cast<const char*>(b.getBytes()), b.getSize());
}

} // namespace

HttpTask::HttpTask(std::unique_ptr<RequestInfo> request, std::unique_ptr<IUrlTaskCallback> relay,
                   std::unique_ptr<NetworkTaskListener> listener)
    : request_(std::move(request)), relay_(std::move(relay)), listener_(std::move(listener)) {
    // The table holds a plain pointer, so the destructor has to take the id out again or lookup
    // would return a dead task.
    id = liveTasks().add(this);
    if (request_ && !request_->targetPath.empty())
        targetPath = request_->targetPath;
    // Counted from construction on the steady clock, so a change of the wall clock does not move
    // it. A totalTimeout of 30000 runs out 30 seconds from here, redirections included.
    if (request_ && request_->totalTimeout > 0) {
        hasDeadline = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request_->totalTimeout);
    }
}

HttpTask::~HttpTask() {
    closeFile();
    if (id > 0)
        liveTasks().remove(id);
}

HttpTask* HttpTask::lookup(int id) {
    return id > 0 ? liveTasks().get<HttpTask>(id) : nullptr;
}

void HttpTask::addConditionalHeaders(const std::string& path, const ResourceCache& cache) {
    if (!request_->targetPath.empty())
        return;
    targetPath = path;
    auto& lines = request_->headers;
    // Lines of the previous address go out before the cache is asked again; otherwise a redirected
    // request would send validators that belong to another resource. One line is erased per entry,
    // so of two equal lines one stays.
    for (const auto& added : conditionalHeaders_) {
        auto it = std::find(lines.begin(), lines.end(), added);
        if (it != lines.end())
            lines.erase(it);
    }
    conditionalHeaders_.clear();
    auto [lastModified, etag] = cache.conditionalValues(path);
    if (!lastModified.empty())
        conditionalHeaders_.push_back("If-Modified-Since: " + lastModified);
    if (!etag.empty())
        conditionalHeaders_.push_back("If-None-Match: " + etag);
    lines.insert(lines.end(), conditionalHeaders_.begin(), conditionalHeaders_.end());
}

void HttpTask::closeFile() {
    if (file_) {
        // fclose writes out what is still buffered, so a full disk may show up first here;
        // onComplete therefore closes before it reads writeFailed_. The handle is gone even when
        // the call fails, hence the null.
        if (std::fclose(file_) != 0)
            writeFailed_ = true;
        file_ = nullptr;
    }
}

void HttpTask::dropTemporary() {
    closeFile();
    if (!temporaryPath.empty()) {
        FileUtils::removeFile(temporaryPath);
        FileUtils::removeFile(validatorPath());
    }
}

void HttpTask::prepareTarget(HttpRequest_oc_impl* transport, bool temporaryPathTaken) {
    transport_ = transport;
    // The same task is started again after a redirection, so what the last answer left is reset.
    // The redirect count and the deadline are kept, because they belong to the whole request.
    status = 0;
    headers.clear();
    headerSent = false;
    body.clear();
    written = 0;
    total = 0;
    writeFailed_ = false;
    fileMissing_ = false;
    resumable_ = false;
    resumeFrom_ = 0;
    resumeValidator_.clear();
    resolvedUrl = request_->url;
    closeFile();
    if (!isFileRequest())
        return;

    // Another transfer is filling the usual temporary file of this target:
    // this one writes beside it and is never continued later.
    temporaryPath = targetPath + "#temp";
    if (temporaryPathTaken)
        temporaryPath += "#" + std::to_string(id);
    if (targetPath.empty()) {
        Logger::log(LOG_ERROR, "Could not create file: %s", temporaryPath.c_str());
        // openTemporary returns early for an empty target and leaves this flag set, so onComplete
        // fails the request even after a 200.
        fileMissing_ = true;
        return;
    }
    FileSystem::createParentDirectory(temporaryPath);
    const int64_t part = temporaryPathTaken ? 0 : fileSize(temporaryPath);
    const std::string validator = part > 0 ? readText(validatorPath()) : std::string();
    // The validator is sent as a header value, where a line break would end the line early. A part
    // without a usable validator cannot be matched to the server's current body and is not
    // offered.
    if (part > 0 && !validator.empty() && validator.find_first_of("\r\n") == std::string::npos &&
        ::access(temporaryPath.c_str(), W_OK) == 0) {
        // With 5000 bytes on disk, written starts at 5000, and a 206 that brings 3000 more ends at
        // 8000, in step with a total that counts the whole body.
        resumeFrom_ = part;
        resumeValidator_ = validator;
        written = part;
    } else {
        FileUtils::removeFile(validatorPath());
    }
}

void HttpTask::openTemporary(bool append) {
    closeFile();
    if (temporaryPath.empty() || targetPath.empty())
        return;
    file_ = std::fopen(temporaryPath.c_str(), append ? "ab" : "wb");
    fileMissing_ = !file_;
    if (!file_)
        Logger::log(LOG_ERROR, "Could not create file: %s", temporaryPath.c_str());
}

bool HttpTask::resumeOffer(int64_t& offset, std::string& validator) const {
    if (resumeFrom_ <= 0 || resumeValidator_.empty())
        return false;
    offset = resumeFrom_;
    validator = resumeValidator_;
    return true;
}

void HttpTask::onStatus(int code, const HttpResponseHeader& responseHeaders, int64_t expected,
                        const std::string& validator) {
    total = expected;
    // A 206 may also follow a 200 within one transfer: status stays 200, the open file stays in
    // place and later bytes land behind the earlier ones. After a status outside 2xx it falls
    // through and starts afresh.
    if (code == 206 && (status == 0 || (status >= 200 && status < 300))) {
        // A continued body: headers, body and file stay, bytes are appended.
        if (status == 0) {
            status = 206;
            headers = responseHeaders;
        }
        if (isFileRequest() && !file_ && !fileMissing_)
            openTemporary(true);
        return;
    }
    status = code;
    headers = responseHeaders;
    body.clear();
    if (isFileRequest())
        openTemporary(false);
    // The body starts at its first byte again: a 200 in answer to a resume from 5000 has just
    // truncated the file, so the count and the offer go too.
    written = 0;
    resumeFrom_ = 0;
    // The validator travels with the part so that a later request may ask
    // for the rest of this very body.
    if (isFileRequest() && file_ && code >= 200 && code < 300 && !temporaryPath.empty()) {
        if (!validator.empty() && validator.find_first_of("\r\n") == std::string::npos)
            FileUtils::writeFile(validatorPath(), validator.data(), validator.size());
        else
            FileUtils::removeFile(validatorPath());
    }
}

std::size_t HttpTask::onData(const char* bytes, std::size_t size, std::size_t count) {
    const std::size_t length = size * count;
    // The header event waits for the first body bytes; onComplete sends it for an answer that has
    // none.
    if (!headerSent && !isRedirect(status)) {
        headerSent = true;
        relay_->onHeader(headers.toJson(), status);
    }
    if (isFileRequest()) {
        // A body that cannot be stored fails the request.
        if (!file_)
            return 0;
        std::size_t n = std::fwrite(bytes, 1, length, file_);
        written += static_cast<int64_t>(n);
        if (n < length) {
            writeFailed_ = true;
            return n;
        }
        if (total >= 1)
            relay_->onProgress(written, total);
        return length;
    }
    // A stated length is taken at its word up to a bound, so a large body
    // is not copied again and again as the vector grows.
    constexpr int64_t kMostReserved = int64_t(256) << 20;
    if (body.empty() && total > 0)
        body.reserve(static_cast<std::size_t>(std::min(total, kMostReserved)));
    body.insert(body.end(), bytes, bytes + length);
    return length;
}

// The server's own answer to a request it refused (an error page, a JSON
// error) never becomes the cached copy, but whoever asked may still want to
// read it.
void HttpTask::keepErrorBody() {
    // Over the limit errorBodyKept stays false, and the listener gets the error JSON instead. The
    // call has to come before dropTemporary, which deletes the file read here.
    if (status < 300 || temporaryPath.empty() || written > kMaxErrorBody)
        return;
    closeFile();
    ByteBuffer bytes = FileUtils::readWholeFile(temporaryPath);
    const auto length =
        static_cast<std::size_t>(std::min<uint64_t>(bytes.getSize(), static_cast<uint64_t>(written)));
    if (length > 0 && bytes.getBytes())
        body.assign(bytes.getBytes(), bytes.getBytes() + length);
    else
        body.clear();
    errorBodyKept = true;
}

void HttpTask::onComplete(int completion) {
    // No body bytes came, so the header is still owed. A 304 is reported as 200 because the stored
    // copy stands in for the body.
    if (!headerSent && status != 0 && !isRedirect(status)) {
        headerSent = true;
        relay_->onHeader(headers.toJson(), status == 304 ? 200 : status);
    }
    closeFile();
    const bool file = isFileRequest();
    int r = completion;
    if (r != RESULT_DONE) {
        // The body of another status, such as a 404 page, is not the start of the resource, and
        // without its validator file prepareTarget could not continue the part.
        const bool keepPart = file && resumable_ && (status == 200 || status == 206) && written > 0 &&
                              FileUtils::isRegularFile(validatorPath());
        if (file && !keepPart)
            dropTemporary();
    } else if (isRedirect(status)) {
        const std::string location = headers.location().value_or("");
        if (location.empty()) {
            Logger::log(LOG_ERROR, "Network: redirect from %s without a Location", resolvedUrl.c_str());
            // The count goes up before the test, so the 20th redirection is still followed and the
            // 21st fails.
            r = RESULT_FAILED;
        } else if (++redirects > kMaxRedirects) {
            Logger::log(LOG_ERROR, "Network: more than %d redirects for %s", kMaxRedirects,
                        resolvedUrl.c_str());
            r = RESULT_FAILED;
        } else {
            // A relative Location is resolved against the address this transfer asked for, so "/b"
            // keeps the host of resolvedUrl.
            Url next(resolvedUrl.c_str(), location.c_str());
            std::string url = next.isValid() ? next.toString() : std::string();
            if (url.empty()) {
                Logger::log(LOG_ERROR, "Network: redirect from %s to unusable [%s]", resolvedUrl.c_str(),
                            location.c_str());
                r = RESULT_FAILED;
            } else {
                request_->url = url;
                if (status == 301) {
                    headers.set("Nimbo-Response-Code", std::string("301"));
                    // The address has moved for good: a body kept from before
                    // would otherwise be served in place of the new one.
                    if (request_->targetPath.empty() && !targetPath.empty())
                        FileUtils::removeFile(targetPath);
                }
                r = RESULT_REDIRECTED;
            }
        }
        if (file)
            dropTemporary();
    } else if (status == 304) {
        if (file) {
            // onStatus opened an empty temporary file for the 304 as well. The answer carries no
            // body, so without a file at the target there is nothing to deliver.
            dropTemporary();
            if (!FileUtils::isRegularFile(targetPath))
                r = RESULT_FAILED;
        }
    } else if (file) {
        // Only a successful body replaces the target; an error page never
        // takes the place of a good copy.
        if (status < 200 || status >= 300 || fileMissing_ || writeFailed_) {
            if (fileMissing_ || writeFailed_)
                Logger::log(LOG_ERROR, "Network: body of %s could not be stored", resolvedUrl.c_str());
            else
                keepErrorBody();
            dropTemporary();
            r = RESULT_FAILED;
        } else if (!FileUtils::renameFile(temporaryPath, targetPath)) {
            Logger::log(LOG_ERROR, "Network: cannot move %s into place", temporaryPath.c_str());
            dropTemporary();
            r = RESULT_FAILED;
        } else {
            FileUtils::removeFile(validatorPath());
        }
    }
    if (r == RESULT_DONE || r == RESULT_REDIRECTED) {
        char now[32];
        std::snprintf(now, sizeof now, "%lli", static_cast<long long>(std::time(nullptr)));
        headers.set("Nimbo-Response-Time", std::string(now));
        headers.set("Nimbo-Save-Time", std::string(now));
        if (request_->targetPath.empty())
            relay_->onSaved(targetPath, headers, status);
    }
    // Set before onFinished, because a blocked sendRequest wakes inside that call and reads it.
    // That thread may then restart or release the task, so nothing here touches it afterwards.
    result = r;
    relay_->onFinished(r, this);
}

} // namespace nimbo
