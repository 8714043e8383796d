/*
 * Decides where the content of a URL comes from and looks after the downloaded copies in the work
 * directory. resolve() tries the preload directory, the package, the bundled assets and the
 * download cache in that order, and remembers the outcome per URL. Beside a copy lies a "#header"
 * file with its response headers, which saveHeaders() writes and isValid() reads to judge
 * freshness. stored() keeps the byte count and evicts the oldest copies above the bound, while
 * forget() brings the remembered outcomes into line. While the base URL is empty, isValid()
 * rejects every copy, so setPageUrl() belongs before the first resolution.
 */
#include "engine/services/network/ResourceCache.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/Url.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <strings.h>
#include <utime.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace nimbo {

namespace {

// A function-local static is built at its first use, so the clock can be set or read even during
// the static initialisation of another source file.
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
ResourceCache::Clock& clockSlot() {
    static ResourceCache::Clock c;
    return c;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

} // namespace

void ResourceCache::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(clockMutex());
    clockSlot() = std::move(clock);
}

int64_t ResourceCache::now() {
    std::lock_guard<std::mutex> lock(clockMutex());
    // An installed clock runs with the mutex held, so it must not call now() or setClock() itself.
    return clockSlot() ? clockSlot()() : static_cast<int64_t>(std::time(nullptr));
}

ResourceCache::ResourceCache(int runtimeMode)
    : assetsRoot_(RuntimeOptions::get("assetsRoot", "game/")), runtimeMode_(runtimeMode) {}

ResourceCache::~ResourceCache() {
    removeUnkept();
}

void ResourceCache::setPreloadPath(const char* path) {
    // A null or relative path leaves the former preload path in force.
    if (!path || !FileUtils::isAbsolutePath(path))
        return;
    preloadPath_ = path;
    if (preloadPath_.back() != '/')
        preloadPath_ += '/';
}

void ResourceCache::setPageUrl(const std::string& pageUrl) {
    // The page's query and fragment say nothing about where its resources
    // live; left in, they would end up in the site directory's cache name.
    Url url(pageUrl.substr(0, pageUrl.find_first_of("?#")));
    url.removeLastPathSegment();
    baseUrl_ = url.toString();
    // What stands up to and including the last slash is the prefix that relativeName() strips to
    // make a name relative to the page.
    std::string full = Url(baseUrl_).toCachePath().first;
    auto slash = full.rfind('/');
    siteDirectory_ = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

void ResourceCache::reset() {
    baseUrl_.clear();
    preloadPath_.clear();
    FileSystem::clearPackages();
    removeUnkept();
}

std::string ResourceCache::absoluteUrl(const std::string& url) const {
    Url resolved(baseUrl_.c_str(), url.c_str());
    if (!resolved.isValid())
        return {};
    return resolved.toString();
}

// With the site directory "a/b/", "a/b/img/x.png" becomes "img/x.png" and "c/y.png" comes back
// whole. Without a site directory only the part after the last slash remains, so the two give
// "x.png" and "y.png".
std::string ResourceCache::relativeName(const std::string& baseName) const {
    if (!siteDirectory_.empty()) {
        if (baseName.compare(0, siteDirectory_.size(), siteDirectory_) == 0)
            return baseName.substr(siteDirectory_.size());
        return baseName;
    }
    auto slash = baseName.rfind('/');
    return slash == std::string::npos ? baseName : baseName.substr(slash + 1);
}

bool ResourceCache::resolve(const std::string& url, ResolvedResource* out, std::string* location) {
    if (!out || url.empty())
        return false;
    // A remembered outcome returns at once, without touching location or looking at the disk
    // again; markCached() and forget() adjust its code as copies come and go.
    auto memo = memo_.find(url);
    if (memo != memo_.end()) {
        *out = memo->second;
        return true;
    }
    ResolvedResource result{url, "", RESOLVE_DOWNLOAD};
    // baseName serves the preload lookup and, through relativeName(), the package and asset
    // lookups; the hashed fullName is used for the download cache alone.
    const std::string baseName = Url(url).toCachePath().second;
    const std::string fullName = downloadName(url);
    const std::string relative = relativeName(baseName);
    const bool relativeIsAbsolute = FileUtils::isAbsolutePath(relative);

    // A local file is served only from inside the directory it belongs to.
    auto preloadFile = [&](const std::string& name) {
        std::string candidate = preloadPath_ + name;
        if (!FileUtils::isInsideRoot(preloadPath_, candidate))
            return std::string();
        return FileUtils::isRegularFile(candidate) ? candidate : std::string();
    };

    // step names the source to try next: 3 the package, 4 the bundled assets, 5 the download
    // cache, 0 settled. A name that is itself an absolute path skips the package.
    int step = relativeIsAbsolute ? 4 : 3;
    if (runtimeMode_ == 0 && !preloadPath_.empty()) {
        // The full name goes before the page-relative one, so a preload directory may mirror the
        // site's paths or hold just the page's own files.
        if (std::string hit = preloadFile(baseName); !baseName.empty() && !hit.empty()) {
            result = {url, hit, RESOLVE_PRELOAD};
            step = 0;
        } else if (!relativeIsAbsolute && !relative.empty()) {
            if (std::string hit2 = preloadFile(relative); !hit2.empty()) {
                result = {url, hit2, RESOLVE_PRELOAD};
                step = 0;
            }
        }
    }
    if (step == 3) {
        if (!relative.empty() && FileSystem::packageContains(relative)) {
            result = {url, relative, RESOLVE_PACKAGE};
            step = 0;
        } else {
            step = 4;
        }
    }
    if (step == 4) {
        std::string asset = assetsRoot_ + relative;
        // Bundled assets answer in runtime mode 0 only, whereas the package lookup above ignores
        // the mode.
        if (runtimeMode_ == 0 && !relative.empty() && FileUtils::isBundleFile(asset)) {
            result = {url, asset, RESOLVE_ASSET};
            step = 0;
        } else {
            step = 5;
        }
    }
    if (step == 5) {
        const std::string work = FileSystem::getWorkDirectory();
        std::string cacheFile;
        // If the work directory is missing or the root, the URL has no download name, or the name
        // leads out of the directory, cacheFile stays empty and the result is a download without a
        // path.
        if (!work.empty() && work != "/" && !fullName.empty() &&
            FileUtils::isInsideRoot(work, work + fullName))
            cacheFile = work + fullName;
        result.path = cacheFile;
        result.code = RESOLVE_DOWNLOAD;
        if (!cacheFile.empty() && FileUtils::isRegularFile(cacheFile) && isValid(cacheFile, location)) {
            // A recorded permanent redirect is not an answer: the file beside
            // it is whatever the old address held, so the address is asked
            // again and its redirect followed.
            auto stored = readHeaderFile(cacheFile);
            if (!stored || stored->responseCode() != 301)
                result.code = RESOLVE_CACHED;
        }
    }
    // Download outcomes are remembered too, so a URL keeps RESOLVE_DOWNLOAD until markCached()
    // changes it.
    memo_[url] = result;
    *out = result;
    return true;
}

// The name is the scheme, a slash and the SHA-256 of the address in hex: "https/" and 64 digits
// for an https address, however long that is. The leading scheme is the directory countKept()
// walks. An invalid URL or a failed digest gives an empty name, which resolve() takes as having no
// cache file.
std::string ResourceCache::downloadName(const std::string& absoluteUrl) {
    const Url parsed(absoluteUrl);
    if (!parsed.isValid())
        return {};
    const std::string address = parsed.toString();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(address.data(), address.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    Url::appendEscaped(name, parsed.scheme(), 1);
    name += '/';
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 picks entries 10 and 7 and adds "a7".
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0x0F];
    }
    return name;
}

bool ResourceCache::resolveUrl(const std::string& url, ResolvedResource* out) {
    return resolve(absoluteUrl(url), out);
}

// --- keeping of copies -------------------------------------------------------

namespace {

std::atomic<uint64_t> gMaxBytes{ResourceCache::kDefaultMaxBytes};

// The reads of stored files under way.
struct Reads {
    std::mutex mutex;
    std::unordered_map<std::string, int> active;
};
// The object is deliberately not deleted, so a read that ends while the process exits still finds
// a live mutex.
Reads& reads() {
    static Reads* value = new Reads();
    return *value;
}

// The two files go together: a header file left behind would be merged by saveHeaders() into the
// headers of the next copy at this path.
void removeCopy(const std::string& path) {
    FileUtils::removeFile(path);
    FileUtils::removeFile(path + "#header");
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

void ResourceCache::setMaxBytesForTesting(uint64_t bytes) {
    // Zero restores the default. Lowering the bound removes nothing by itself; that waits for the
    // next evict().
    gMaxBytes = bytes ? bytes : kDefaultMaxBytes;
}

bool ResourceCache::isNoStore(const HttpResponseHeader& headers) {
    const auto cacheControl = headers.cacheControl();
    return cacheControl && (CacheControl::parse(*cacheControl).flags & CacheControl::NO_STORE);
}

void ResourceCache::beginRead(const std::string& path) {
    Reads& r = reads();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A count rather than a mark, since one file may have several readers at once. evict() passes
    // over a path that has an entry, so a beginRead() without its endRead() on the same path would
    // shield the copy from eviction for good.
    ++r.active[path];
}

void ResourceCache::endRead(const std::string& path) {
    Reads& r = reads();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.active.find(path);
    // The entry has to go at zero because evict() tests only whether one exists. An endRead() for
    // an unknown path does nothing.
    if (it != r.active.end() && --it->second <= 0)
        r.active.erase(it);
}

void ResourceCache::removeUnkept() {
    for (const auto& path : unkept_)
        removeCopy(path);
    unkept_.clear();
}

// The copies already on disk (from earlier runs): the regular files under
// the cache's scheme directories, oldest first by modification time.
void ResourceCache::countKept() {
    // Set before the directory is checked, so a missing work directory does not make stored() scan
    // again.
    counted_ = true;
    const std::string work = FileSystem::getWorkDirectory();
    if (work.empty())
        return;
    // The modification time leads the pair, so the sort goes by age first and by path among equal
    // times.
    std::vector<std::pair<int64_t, std::pair<std::string, uint64_t>>> found;
    for (const char* scheme : {"http", "https"}) {
        std::error_code ec;
        const std::filesystem::path root = std::filesystem::path(work) / scheme;
        if (!std::filesystem::is_directory(root, ec))
            continue;
        // The error-code overloads report a failing walk instead of throwing; an error ends the
        // walk of this scheme and keeps what was found so far.
        for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            const std::string path = it->path().string();
            // Header files and temporary files are no copies: they neither count towards the bound
            // nor are evicted on their own.
            if (endsWith(path, "#header") || path.find("#temp") != std::string::npos)
                continue;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0)
                continue;
            found.push_back({static_cast<int64_t>(st.st_mtime), {path, static_cast<uint64_t>(st.st_size)}});
        }
    }
    std::sort(found.begin(), found.end());
    for (auto& [time, file] : found) {
        // From here on order numbers replace times. The oldest file gets the lowest number, and
        // whatever stored() enters later gets a higher one, so evict() can compare numbers alone.
        kept_[file.first] = {file.second, nextOrder_++};
        keptBytes_ += file.second;
    }
}

void ResourceCache::forget(const std::string& path) {
    auto it = kept_.find(path);
    if (it == kept_.end())
        return;
    // Taking off no more than the total keeps the unsigned sum from wrapping round.
    keptBytes_ -= std::min(keptBytes_, it->second.bytes);
    kept_.erase(it);
    // A resolution that named the copy must look again.
    for (auto& [url, resolved] : memo_)
        if (resolved.path == path && resolved.code == RESOLVE_CACHED)
            resolved.code = RESOLVE_DOWNLOAD;
}

// Removes the copies with the lowest order numbers until the total fits, sparing `keep`, the one
// just stored. With a bound of 100 and copies of 50, 40 and a new 30, the total is 120: the 50
// goes, 70 remain and the 40 stays. A new copy larger than the bound by itself drives out the
// others not being read, yet remains.
void ResourceCache::evict(const std::string& keep) {
    const uint64_t bound = gMaxBytes.load();
    if (keptBytes_ <= bound)
        return;
    // The paths are copied out first because forget() erases from kept_, which a loop over the map
    // itself would not survive.
    std::vector<std::pair<uint64_t, std::string>> byAge;
    byAge.reserve(kept_.size());
    for (const auto& [path, file] : kept_)
        if (path != keep)
            byAge.push_back({file.order, path});
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [order, path] : byAge) {
        if (keptBytes_ <= bound)
            break;
        {
            // A copy being read by script stays until the next store.
            Reads& r = reads();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (r.active.count(path))
                continue;
        }
        removeCopy(path);
        forget(path);
    }
}

void ResourceCache::stored(const std::string& path, const HttpResponseHeader& headers) {
    if (path.empty())
        return;
    // The first call counts what earlier runs left. The scan may already find the new file, as it
    // is on disk by then; the subtraction below takes that count out again, so it is not added
    // twice.
    if (!counted_)
        countKept();
    if (isNoStore(headers)) {
        // Never entered nor answered from; gone with the game that asked.
        forget(path);
        unkept_.insert(path);
        return;
    }
    // A path once stored under no-store and now with ordinary headers must leave this set, or
    // removeUnkept() would delete a copy that is meant to stay.
    unkept_.erase(path);
    struct stat st {};
    const uint64_t bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    auto it = kept_.find(path);
    if (it != kept_.end())
        keptBytes_ -= std::min(keptBytes_, it->second.bytes);
    // Storing a path again makes it the youngest. Reading does not, so eviction goes by the time
    // of storing and not of last use.
    kept_[path] = {bytes, nextOrder_++};
    keptBytes_ += bytes;
    evict(path);
}

// Only a remembered download outcome changes: a URL not yet resolved has no entry, and one
// answered by preload, package or asset keeps its code.
void ResourceCache::markCached(const std::string& url) {
    auto it = memo_.find(url);
    if (it != memo_.end() && it->second.code == RESOLVE_DOWNLOAD)
        it->second.code = RESOLVE_CACHED;
}

std::optional<HttpResponseHeader> ResourceCache::readHeaderFile(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    ByteBuffer bytes = FileUtils::readWholeFile(path + "#header");
    if (bytes.isEmpty())
        return std::nullopt;
    return HttpResponseHeader::parseFile(
        std::string(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize()));
}

// Judges by the stored headers whether a copy may answer without asking the server. The first rule
// that fits decides: a recorded 301, no-cache or no-store, max-age, Expires, then an allowance
// estimated from Last-Modified. A copy that passes all of these without a verdict is accepted only
// if it has an ETag.
bool ResourceCache::isValid(const std::string& path, std::string* location) const {
    if (runtimeMode_ == 1 || baseUrl_.empty() || path.empty())
        return false;
    if (location)
        location->clear();
    auto stored = readHeaderFile(path);
    if (!stored || stored->empty())
        return false; // missing, empty or not whole
    const HttpResponseHeader& h = *stored;

    const int code = h.responseCode();
    // True here means the redirect is known, not that the file may be served; resolve() reads the
    // code again and keeps RESOLVE_DOWNLOAD.
    if (code == 301) {
        if (location)
            *location = h.location().value_or("");
        return true;
    }

    CacheControl cc;
    const auto cacheControl = h.cacheControl();
    const auto pragma = h.get("pragma");
    if (cacheControl)
        cc = CacheControl::parse(*cacheControl);
    else if (pragma)
        cc = CacheControl::parsePragma(*pragma);
    if (cc.flags & (CacheControl::NO_CACHE | CacheControl::NO_STORE | CacheControl::PRAGMA_NO_CACHE))
        return false;

    const int64_t current = now();
    auto saved = h.saveTime();
    // The file's modification time steps in for a missing save time; saveHeaders() renews it on a
    // 304.
    const int64_t saveTime = (saved && *saved > 0) ? *saved : FileUtils::getModificationTime(path);
    // Saved at 1000 with a max-age of 60, a copy is good up to and including 1060. Expires is then
    // not consulted.
    if (cc.flags & CacheControl::MAX_AGE)
        return saveTime + cc.maxAge >= current;

    std::optional<int64_t> date = h.date();
    if (!date)
        date = h.responseTime();

    if (auto expires = h.expires()) {
        // Fresh while the lifetime the server gave (Expires - Date) exceeds
        // the copy's age; without any date, Expires is compared with now.
        if (!date)
            return *expires > current;
        // Comparing two durations keeps a gap between the server's clock and the device's out of
        // the result. Date 5000 and Expires 5300 give a lifetime of 300, so a copy saved at 9000
        // holds until 9299 and is stale at 9300.
        return (*expires - *date) > (current - saveTime);
    }

    if (code == 200 && !(cc.flags & CacheControl::MUST_REVALIDATE)) {
        if (auto lastModified = h.lastModified()) {
            if (date) {
                // A tenth of the content's age when it was sent is the allowance: unchanged for
                // 1000 seconds, it gets 100, so a copy saved at 5000 is refused from 5101 on. A
                // Last-Modified later than the date skips this test.
                const int64_t age = *date - *lastModified;
                if (age >= 0 && saveTime + age / 10 < current)
                    return false;
            }
        } else if (!cacheControl && !pragma) {
            return false;
        }
    }
    return h.has("etag");
}

// Last-Modified first, ETag second. Both are empty when the copy itself is missing, since a "not
// modified" answer would then have no body to refer to.
std::pair<std::string, std::string> ResourceCache::conditionalValues(const std::string& path) const {
    if (path.empty() || !FileUtils::isAbsolutePath(path) || !FileUtils::isRegularFile(path))
        return {};
    auto stored = readHeaderFile(path);
    if (!stored)
        return {};
    return {stored->get("Last-Modified").value_or(""), stored->get("ETag").value_or("")};
}

void ResourceCache::saveHeaders(const std::string& path, const HttpResponseHeader& headers, int status) {
    if (path.empty())
        return;
    // An error such as 404 or 500 is not recorded, so the headers of an existing copy survive a
    // failed refresh.
    const bool success = status >= 200 && status < 300;
    if (!success && !(status >= 301 && status <= 304))
        return;
    // Starting from the stored headers lets a short 304 answer update the fields it carries while
    // the rest stand.
    HttpResponseHeader merged = readHeaderFile(path).value_or(HttpResponseHeader());
    if (status >= 301 && status <= 304) {
        // The length of a redirect or a "not modified" answer is that of its
        // own (empty) body, not of the copy kept.
        HttpResponseHeader update = headers;
        update.set("Content-Length", std::nullopt);
        merged.merge(update);
    } else {
        merged.merge(headers);
    }
    // A recorded redirect no longer holds once the address answers itself.
    if (status != 301 && !headers.has("Nimbo-Response-Code"))
        merged.set("Nimbo-Response-Code", std::nullopt);
    const std::string text = merged.serialize();
    if (!FileUtils::writeFile(path + "#header", text.data(), text.size()))
        Logger::log(LOG_ERROR, "ResourceCache: cannot write header file of %s", path.c_str());
    // The unchanged copy counts as new from now on, both for isValid() when no save time is
    // recorded and for the age order of a later countKept().
    if (status == 304)
        ::utime(path.c_str(), nullptr);
}

std::string ResourceCache::resolvedLocalPath(const std::string& url) {
    ResolvedResource r;
    if (!resolveUrl(url, &r))
        return {};
    // A package hit is a relative name and a pending download may have no file yet; both give an
    // empty path. The code is not looked at, so a stale copy still on disk is returned.
    if (!FileUtils::isAbsolutePath(r.path) || !FileUtils::isRegularFile(r.path))
        return {};
    return r.path;
}

std::string ResourceCache::getCharset(const std::string& url) {
    return charsetOfFile(resolvedLocalPath(url));
}

std::string ResourceCache::charsetOfFile(const std::string& path) {
    if (path.empty())
        return {};
    auto stored = readHeaderFile(path);
    if (!stored)
        return {};
    std::string type = stored->get("content-type").value_or("");
    std::size_t start = type.find(';');
    while (start != std::string::npos) {
        std::size_t end = type.find(';', start + 1);
        std::string param =
            type.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        auto eq = param.find('=');
        // Without "=" eq is npos and the whole parameter is the name, so a bare "charset" matches
        // and gives an empty result. From "text/html; charset=utf-8" the parameter is "
        // charset=utf-8", which trims to "charset" and "utf-8".
        std::string name = trim(param.substr(0, eq));
        if (strcasecmp(name.c_str(), "charset") == 0)
            return eq == std::string::npos ? std::string() : trim(param.substr(eq + 1));
        start = end;
    }
    return {};
}

std::string ResourceCache::headersJson(const std::string& url) {
    std::string path = resolvedLocalPath(url);
    // An empty object stands for a missing file or missing headers, so the caller gets parseable
    // JSON in these cases too.
    if (path.empty())
        return "{}";
    auto stored = readHeaderFile(path);
    if (!stored || stored->empty())
        return "{}";
    return stored->toJson();
}

std::string ResourceCache::makeErrorJson(const std::string& url, const std::string& path, long code) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("url");
    // Passing the size keeps a text with an embedded null character whole; the writer escapes
    // quotes and backslashes.
    writer.String(url.c_str(), static_cast<rapidjson::SizeType>(url.size()));
    writer.Key("path");
    writer.String(path.c_str(), static_cast<rapidjson::SizeType>(path.size()));
    writer.Key("code");
    writer.Int64(code);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace nimbo
