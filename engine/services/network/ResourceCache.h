#pragma once
// The download cache: decides where the answer to a URL comes from (the
// preload directory, the open zip packages, the bundle's assets, or a valid
// downloaded copy) and keeps the downloaded copies with their response
// headers beside them (path + "#header"). Downloads land in path + "#temp"
// and are moved into place only when complete.
#include "engine/services/network/HttpResponseHeader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace nimbo {

enum ResolveCode : int {
    RESOLVE_DOWNLOAD = 0, // must be downloaded; path is the cache file to fill
    RESOLVE_CACHED = 2,   // valid copy in the download cache
    RESOLVE_PRELOAD = 3,  // absolute file in the preload directory
    RESOLVE_PACKAGE = 4,  // entry of an open zip package; path is the entry name
    RESOLVE_ASSET = 5,    // bundle asset; path relative to the bundle's resources
    RESOLVE_REDIRECT = 6, // a recorded permanent redirect (not produced by resolve)
};

struct ResolvedResource {
    std::string url;
    std::string path;
    int code = RESOLVE_DOWNLOAD;
};

class ResourceCache {
public:
    explicit ResourceCache(int runtimeMode);
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Ignored unless absolute; a "/" is appended when missing.
    void setPreloadPath(const char* path);
    const std::string& preloadPath() const { return preloadPath_; }
    // The web game's entry page: base URL and site directory.
    void setPageUrl(const std::string& pageUrl);
    const std::string& baseUrl() const { return baseUrl_; }
    // Base URL and preload path emptied, every package closed, the answers
    // not to be kept removed.
    void reset();

    // Made absolute against the base URL; "" when that is no valid URL.
    std::string absoluteUrl(const std::string& url) const;
    // False for a null output or an empty URL. The first answer for a URL
    // is kept for the life of the cache.
    bool resolve(const std::string& absoluteUrl, ResolvedResource* out, std::string* location = nullptr);
    bool resolveUrl(const std::string& url, ResolvedResource* out);
    // The download cache's file for an absolute URL, relative to the work
    // directory: its scheme's directory and the SHA-256 of the address, so
    // neither the length nor the characters of the address reach the file
    // system. "" for no valid URL.
    static std::string downloadName(const std::string& absoluteUrl);
    // A remembered "must be downloaded" becomes "valid copy".
    void markCached(const std::string& url);

    bool isValid(const std::string& path, std::string* location = nullptr) const;
    // (Last-Modified, ETag) stored for a cached file, each empty when absent.
    std::pair<std::string, std::string> conditionalValues(const std::string& path) const;
    // Merges the new headers into the file's header file and writes it for a
    // 2xx answer and for 301 to 304 (a 304 also touches the cached file).
    // Runs on the transport's queue.
    static void saveHeaders(const std::string& path, const HttpResponseHeader& headers, int status);
    // The parsed header file of a cached path, if it is whole.
    static std::optional<HttpResponseHeader> readHeaderFile(const std::string& path);

    std::string getCharset(const std::string& url);
    // The charset of a cached file's recorded "content-type", empty when none.
    static std::string charsetOfFile(const std::string& path);
    std::string headersJson(const std::string& url);

    // {"url":..., "path":..., "code":...} with both texts JSON-escaped.
    static std::string makeErrorJson(const std::string& url, const std::string& path, long code);

    // Seconds since 1970 used by the validity rules; tests put in a fake.
    using Clock = std::function<int64_t()>;
    static void setClock(Clock clock);
    static int64_t now();

    int runtimeMode() const { return runtimeMode_; }

    // Keeping of downloaded copies (main thread). A copy just stored is
    // entered with its size; the oldest copies go when the cache grows
    // beyond its bound (their remembered resolutions with them), never the
    // one just stored. An answer marked "no-store" is never entered and
    // never answered from the cache, but its file stays as long as the
    // cache (the running game): whoever was handed its path may open it at
    // any time (a picture is decoded from its file at every upload, a font
    // read at every new size, a sound or a video opened later), so it goes
    // when the cache is reset or destroyed.
    void stored(const std::string& path, const HttpResponseHeader& headers);
    static bool isNoStore(const HttpResponseHeader& headers);
    // The byte bound of the download cache; tests lower it (0: default).
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(512) << 20;
    static void setMaxBytesForTesting(uint64_t bytes);
    uint64_t keptBytes() const { return keptBytes_; }

    // Reads of stored files by script (readResource), so that the bound
    // does not take a copy from under a read (main thread).
    static void beginRead(const std::string& path);
    static void endRead(const std::string& path);

private:
    struct KeptFile {
        uint64_t bytes = 0;
        uint64_t order = 0; // when it was stored: smaller is older
    };
    void countKept();
    void forget(const std::string& path);
    void removeUnkept();
    void evict(const std::string& keep);

    std::string relativeName(const std::string& baseName) const;
    std::string resolvedLocalPath(const std::string& url);

    std::string baseUrl_;
    std::unordered_map<std::string, ResolvedResource> memo_;
    std::string assetsRoot_;
    std::string preloadPath_;
    std::string siteDirectory_;
    int runtimeMode_ = 0;
    // The copies in the cache with their sizes, counted once from the disk.
    bool counted_ = false;
    std::unordered_map<std::string, KeptFile> kept_;
    uint64_t keptBytes_ = 0;
    uint64_t nextOrder_ = 0;
    // The files of answers marked "no-store" handed out while the cache
    // lives.
    std::unordered_set<std::string> unkept_;
};

} // namespace nimbo
