/*
 * Keeps the unpacked game resources up to date by running one update as a chain of steps on a
 * single queue. A run reads the shipped and unpacked version files, fetches the server's version
 * file, compares the two sides and, if the server is ahead, downloads, checks and unpacks a
 * package and swaps it in. changeStep selects a step and schedules a pass, and mainLoop enters it;
 * transfers post their results back to the same queue. Queued work carries its run number and is
 * dropped once run_ has moved on. Other threads read the state through the mutex-guarded snapshot
 * that publish fills.
 */
#include "app/QvrConnector.h"

#include "app/AppConfig.h"
#include "app/AppLog.h"
#include "app/JsEvent.h"
#include "app/JsEventHelper.h"
#include "app/JsonGuard.h"
#include "app/update/BasePackage.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URLCache.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace fs = std::filesystem;

// ---- steps and versions ----

const char* rawText(CONN_STEP step) {
    switch (step) {
    case CONN_STEP::IDLE:
        return "IDLE";
    case CONN_STEP::LOCAL_VERSION:
        return "LOCAL_VERSION";
    case CONN_STEP::SERVER_VERSION:
        return "SERVER_VERSION";
    case CONN_STEP::CHECK_VERSION:
        return "CHECK_VERSION";
    case CONN_STEP::DOWNLOAD_BASEPACK:
        return "DOWNLOAD_BASEPACK";
    case CONN_STEP::END:
        return "END";
    }
    // Reached only by a value outside the enumerators, for example one cast from a number.
    return "IDLE";
}

// Inverse of rawText: compares with each step's text exactly, so "END" gives END while "end" or an
// empty text gives nullopt. A new step has to be added to this list as well as to rawText.
std::optional<CONN_STEP> connStepFromRawText(std::string_view text) {
    for (auto s : {CONN_STEP::IDLE, CONN_STEP::LOCAL_VERSION, CONN_STEP::SERVER_VERSION,
                   CONN_STEP::CHECK_VERSION, CONN_STEP::DOWNLOAD_BASEPACK, CONN_STEP::END})
        if (text == rawText(s))
            return s;
    return std::nullopt;
}

// Checks everything before it fills the result, so a caller gets a complete VerInfo or nullopt,
// never a half-read one. `why` may be null and is written only on failure.
std::optional<VerInfo> VerInfo::parse(std::string_view text, std::string* why) {
    auto fail = [why](const char* reason) -> std::optional<VerInfo> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    bool tooDeep = false;
    auto json = jsonguard::parse(text, &tooDeep);
    if (tooDeep)
        return fail("nested too deeply");
    if (json.is_discarded())
        return fail("not JSON");
    if (!json.is_object())
        return fail("not a JSON object");
    auto min = json.find("basepackMin");
    auto cur = json.find("basepackVer");
    if (min == json.end() || cur == json.end())
        return fail("\"basepackMin\" or \"basepackVer\" missing");
    // A number written as 1.0 is a float to the JSON library and is refused here, as is a version
    // sent as text.
    if (!min->is_number_integer() || !cur->is_number_integer())
        return fail("\"basepackMin\" and \"basepackVer\" must be integers");
    // The library stores large positive integers as unsigned. Without this test
    // 9223372036854775808, one above INT64_MAX, would turn negative in the conversion below and
    // look older than every real version.
    if ((min->is_number_unsigned() && min->get<std::uint64_t>() > INT64_MAX) ||
        (cur->is_number_unsigned() && cur->get<std::uint64_t>() > INT64_MAX))
        return fail("version out of range");
    VerInfo info;
    info.minVer = min->get<std::int64_t>();
    info.curVer = cur->get<std::int64_t>();
    // The digest is optional. When it is absent info.digest stays empty, and
    // onBasePackageDownloaded then skips the digest comparison and relies on the archive check
    // alone.
    if (auto d = json.find("basepackSha256"); d != json.end()) {
        if (!d->is_string())
            return fail("\"basepackSha256\" must be a text");
        std::string digest = d->get<std::string>();
        // Lower-cased because the downloaded file's digest is later compared as plain text, so the
        // letter case used in the version file must not matter.
        std::transform(digest.begin(), digest.end(), digest.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            }))
            return fail("\"basepackSha256\" must be 64 hexadecimal digits");
        info.digest = digest;
    }
    return info;
}

namespace {

std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A missing or unreadable file gives nullopt silently, since a device without unpacked resources
// is an ordinary case; a file that is there but unusable is logged with the parser's reason.
std::optional<VerInfo> readVersionFile(const fs::path& file) {
    if (file.empty())
        return std::nullopt;
    auto text = platform::readWholeFile(file);
    if (!text)
        return std::nullopt;
    std::string why;
    auto info = VerInfo::parse(*text, &why);
    if (!info)
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "version file " + file.string() + " ignored: " + why);
    return info;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// never end.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

} // namespace

// ---- creation ----

std::string QvrConnector::preloadDirName(const std::string& entryUrl) {
    auto slash = entryUrl.rfind('/');
    if (slash == std::string::npos)
        return entryUrl;
    std::string name = entryUrl.substr(0, slash + 1);
    replaceAll(name, "://", "/");
    replaceAll(name, ":", "#0A");
    return name;
}

QvrConnector::Options QvrConnector::defaultOptions() {
    Options o;
    o.bundleResources = platform::Bundle::main().resourcePath();
    o.caches = platform::Sandbox::caches();
    o.documents = platform::Sandbox::documents();
    o.entryUrl = AppConfig::NIMBO_BASE_URL();
    o.versionUrl = AppConfig::QVR_HOTUPDATE_BASE_PACKAGE_VER_JSON();
    o.packageRoot = AppConfig::QVR_HOTUPDATE_BASE_PACKAGE_ROOT();
    o.testMode = AppConfig::updaterDebug();
    return o;
}

namespace {
// Lets existingDefaultInstance tell whether the shared connector was made without making it. It is
// set after the constructor has returned, so a reader finds either null or a finished object.
std::atomic<QvrConnector*> madeDefault{nullptr};
}

QvrConnector& QvrConnector::defaultInstance() {
    // Never destroyed: work posted to it may come back at any time. Its run
    // is ended with stopConnService before the process ends.
    static auto* connector = madeDefault = new QvrConnector(defaultOptions());
    return *connector;
}

QvrConnector* QvrConnector::existingDefaultInstance() {
    return madeDefault;
}

// Settles the directories before the client and the queue exist. A directory that can't be created
// is only logged; construction goes on, and the later file operations report their own errors.
QvrConnector::QvrConnector(Options options) : options_(std::move(options)) {
    shippedVersionFile_ = options_.bundleResources / "game" / AppConfig::QVR_HOTUPDATE_VER_JSON;

    std::error_code ec;
    scratchDir_ = (options_.caches / "tmp").lexically_normal();
    if (!fs::exists(scratchDir_, ec) && !fs::create_directories(scratchDir_, ec))
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "createDirectory err|" + scratchDir_.string() + "|" + ec.message());

    // Concatenated, not joined: a name starting with "/" stays under caches.
    fs::path preload =
        fs::path(options_.caches.string() + "/" + preloadDirName(options_.entryUrl)).lexically_normal();
    // The directory name normally ends in a slash, which leaves the path without a file name.
    // Dropping the slash makes the path name the directory itself.
    if (preload.filename().empty())
        preload = preload.parent_path();
    // Guards the caches directory, because clearDir later deletes everything under the preload
    // path. A name with ".." could lead outside, and "a/../" resolves to the caches directory
    // itself (rel is "."); both fall back to "preload".
    auto rel = preload.lexically_relative(options_.caches.lexically_normal());
    if (rel.empty() || *rel.begin() == ".." || rel == ".") {
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "preload directory of " + options_.entryUrl +
                          " leaves the caches directory; using \"preload\"");
        preload = options_.caches / "preload";
    }
    preloadDir_ = preload;
    if (!fs::exists(preloadDir_, ec) && !fs::create_directories(preloadDir_, ec))
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "createDirectory err|" + preloadDir_.string() + "|" + ec.message());

    http_ = std::make_unique<HttpClient>(options_.transferPace);
    mainLoopQueue_ = std::make_unique<platform::DispatchQueue>("com.quorvane.vumor.hotfix.mainLoop");
    if (options_.testMode) {
        printProtocol(preloadDir_);
        printProtocol(scratchDir_);
    }
}

// The order matters: tasks on the queue use `this`, and the client's completions are posted to the
// queue, so the client has to go first and the queue last. Resetting life_ makes the game-event
// handler and the main-queue replies drop out.
QvrConnector::~QvrConnector() {
    stopping_ = true;
    life_.reset();
    http_.reset();          // cancels the transfer; late completions see stopping_
    mainLoopQueue_.reset(); // runs what is queued, then joins
}

fs::path QvrConnector::preloadVersionFile() const {
    return preloadDir_ / AppConfig::QVR_HOTUPDATE_VER_JSON;
}

// The final name of a package, "v12.zip" for version 12. The transfer writes to the same name with
// ".download" appended, so the final name appears only once the checks have passed.
fs::path QvrConnector::packageFile(std::int64_t version) const {
    return options_.documents / ("v" + std::to_string(version) + ".zip");
}

// Adds the separating slash only when the root lacks it, so "pkg" and "pkg/" both give
// "pkg/v12.zip". The empty test comes first because back() must not be called on an empty string.
std::string QvrConnector::packageUrl(std::int64_t version) const {
    std::string root = options_.packageRoot;
    if (root.empty() || root.back() != '/')
        root += "/";
    return root + "v" + std::to_string(version) + ".zip";
}

std::optional<std::string> QvrConnector::getPreloadDir() const {
    if (preloadDir_.empty())
        return std::nullopt;
    return preloadDir_.string();
}

void QvrConnector::initQvrConnectorWithNative(std::shared_ptr<nimbo::NimboNativeIOS> native) {
    nimboNative_ = std::move(native);
    // Held weakly because the registered handler may outlive the connector: once the destructor
    // has reset life_, lock() fails and the handler returns before it uses `this`.
    std::weak_ptr<int> alive = life_;
    JsEventHelper::regJ2NMsg(JsEvent::H5_HOTFIX_LOADING_STATUS,
                             [this, alive](const std::optional<std::string>& m) {
                                 if (alive.lock())
                                     onH5LoadingViewStatus(m);
                             });
}

// ---- the run ----

void QvrConnector::startConnService() {
    if (options_.testMode) {
        printProtocol(preloadDir_);
        printProtocol(scratchDir_);
    }
    mainLoopQueue_->async([this] {
        if (stopping_)
            return;
        // Moving the number on drops the passes and completions of a previous run, so a second
        // start replaces the first instead of running beside it.
        ++run_;
        step_ = std::make_shared<ConnStep>();
        // Set before changeStep, which takes it as the pause before the first pass.
        step_->sleepTime = options_.stepPause;
        failures_ = 0;
        changeStep(CONN_STEP::LOCAL_VERSION);
    });
}

// Blocks until the queue has got this far, so it must be called from outside the queue: a step
// calling it would wait for itself.
void QvrConnector::stopConnService() {
    // Every pass and completion carries the number of its run: once the
    // number has moved on, whatever of the old run is still queued does
    // nothing. Moved on from the queue, so a step running now finishes first
    // and none starts a transfer after the cancelling below.
    mainLoopQueue_->sync([this] { ++run_; });
    http_->cancelAll();
}

// Runs on the queue. Clearing isEnter is what allows a pass to enter the step, so changing to the
// current step is how a retry runs it again.
void QvrConnector::changeStep(CONN_STEP step) {
    if (!step_)
        return;
    // Failures are counted per step: failed version requests don't use up the tries of the
    // download.
    if (step != step_->cur)
        failures_ = 0;
    step_->cur = step;
    step_->isEnter = false;
    step_->tryCnt = 0;
    step_->maxProgress = 100;
    switch (step) {
    case CONN_STEP::IDLE:
        step_->progress = 0;
        break;
    case CONN_STEP::LOCAL_VERSION:
        step_->progress = 10;
        break;
    case CONN_STEP::SERVER_VERSION:
        step_->progress = 20;
        break;
    case CONN_STEP::CHECK_VERSION:
        step_->progress = 30;
        break;
    case CONN_STEP::DOWNLOAD_BASEPACK:
        step_->progress = 40;
        break;
    case CONN_STEP::END:
        step_->progress = 90;
        break;
    }
    publish();
    // The pause set by a retry applies to this change only. After a retry with 2.0 seconds the
    // next change is back to stepPause.
    double pause = step_->takeSleepTime();
    step_->sleepTime = options_.stepPause;
    schedulePass(pause);
}

// Remembers the run at scheduling time and compares it when the pass runs, so a delayed retry of a
// stopped run does nothing. Seconds become whole milliseconds: 1.5 waits 1500.
void QvrConnector::schedulePass(double seconds) {
    std::uint64_t run = run_;
    auto pass = [this, run] {
        if (!stopping_ && run == run_)
            mainLoop();
    };
    if (seconds <= 0)
        mainLoopQueue_->async(pass);
    else
        mainLoopQueue_->after(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), pass);
}

// One pass: each step is entered once per change of step. A step that
// changes the step before it returns is followed by the next in this pass.
void QvrConnector::mainLoop() {
    if (!step_)
        return;
    // Tested first, so an END reached further down in this pass is left to the pass that
    // changeStep has scheduled. Nothing is scheduled from here, and the run rests until
    // startConnService.
    if (step_->cur == CONN_STEP::END && !step_->isEnter) {
        step_->isEnter = true;
        h5IsHotfixEnd_ = true;
        publish();
        if (options_.testMode)
            connectorLog("CONNECTED!!!!!");
        return;
    }
    if (step_->cur == CONN_STEP::LOCAL_VERSION && !step_->isEnter) {
        // Marked before the call, not after it: the step may call changeStep, which clears the
        // mark for the next step, and setting it afterwards would make that step look already
        // entered. The steps below follow the same order.
        step_->isEnter = true;
        stepLocalVersion();
    }
    // Separate tests in step order, not else-branches, let LOCAL_VERSION run straight into the
    // server request. The pass that changeStep scheduled meanwhile then finds the step already
    // entered and does nothing.
    if (step_->cur == CONN_STEP::SERVER_VERSION && !step_->isEnter) {
        step_->isEnter = true;
        stepServerInfo();
    }
    if (step_->cur == CONN_STEP::CHECK_VERSION && !step_->isEnter) {
        step_->isEnter = true;
        stepCheckVersion();
    }
    if (step_->cur == CONN_STEP::DOWNLOAD_BASEPACK && !step_->isEnter) {
        step_->isEnter = true;
        stepDownloadBasepack();
    }
}

// Picks the newer of the shipped and the unpacked version as the device's version. With 7 unpacked
// and 9 shipped it takes 9 and empties the preload directory; with 9 and 9 the unpacked one stays.
void QvrConnector::stepLocalVersion() {
    clientVerInfo_.reset();
    auto shipped = readVersionFile(shippedVersionFile_);
    auto preload = readVersionFile(preloadVersionFile());
    if (preload) {
        if (!shipped) {
            clientVerInfo_ = preload;
        } else if (preload->curVer < shipped->curVer) {
            // The unpacked resources are older than those shipped with the
            // application.
            clientVerInfo_ = shipped;
            clearDir(preloadDir_);
        } else {
            clientVerInfo_ = preload;
        }
    } else {
        // With neither file a default VerInfo stands in, so that stepCheckVersion still has a
        // client side to compare.
        clientVerInfo_ = shipped ? *shipped : VerInfo{};
    }
    publish();
    changeStep(CONN_STEP::SERVER_VERSION);
}

void QvrConnector::stepServerInfo() {
    // A version file kept by the platform's cache would hide a new release.
    platform::URLCache::shared()->removeAllCachedResponses();
    // The time makes the address differ from second to second, so a cache on the way doesn't
    // answer with an older version file.
    std::string url = options_.versionUrl + "?t=" + std::to_string(unixSeconds());
    std::uint64_t run = run_;
    http_->get(
        url,
        [this, run](platform::Task task) {
            // The test runs on the queue, when the task's turn comes, so a response that was
            // already waiting when the run was stopped is dropped as well.
            mainLoopQueue_->async([this, run, task = std::move(task)] {
                if (!stopping_ && run == run_)
                    task();
            });
        },
        [this](HttpResponse response) { onServerVersionResponse(std::move(response)); }, 64 * 1024);
}

// A response that arrives but holds an unusable version file counts as a failed try, just like a
// failed transfer; both fall through to the retry at the end.
void QvrConnector::onServerVersionResponse(HttpResponse response) {
    if (response.ok()) {
        std::string why;
        if (auto info = VerInfo::parse(response.body, &why)) {
            serverVerInfo_ = info;
            publish();
            // The replace handler puts a substitute character where the text isn't valid UTF-8;
            // the default handler would throw, and a log line must not end the run.
            auto pretty =
                jsonguard::parse(response.body).dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
            // The version file, pretty-printed over several lines, is debug output.
            platform::log(kConnectorLogTag, platform::LogLevel::Debug,
                          "stepServerInfo tryCnt:" + std::to_string(failures_) +
                              " success:" + jsonguard::excerpt(pretty));
            changeStep(CONN_STEP::CHECK_VERSION);
            return;
        }
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "stepServerInfo tryCnt:" + std::to_string(failures_ + 1) +
                          " error:unusable version file (" + why + ")");
    } else {
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "stepServerInfo tryCnt:" + std::to_string(failures_ + 1) +
                          " error:" + response.describe());
    }
    retryOrGiveUp("stepServerInfo", options_.maxServerTries);
}

// Only a server version above the client's leads to a download: client 12 against server 12 or 11
// ends the run as CONN, client 11 against 12 downloads. A lower server version therefore never
// replaces newer resources.
void QvrConnector::stepCheckVersion() {
    if (!clientVerInfo_ || !serverVerInfo_) {
        endWithoutUpdate();
        return;
    }
    if (clientVerInfo_->curVer >= serverVerInfo_->curVer) {
        latestVer_ = clientVerInfo_;
        connResult_ = CONN_RES::CONN;
        publish();
        changeStep(CONN_STEP::END);
    } else {
        latestVer_ = serverVerInfo_;
        publish();
        changeStep(CONN_STEP::DOWNLOAD_BASEPACK);
    }
}

void QvrConnector::stepDownloadBasepack() {
    std::int64_t version = latestVer_ ? latestVer_->curVer : 0;
    std::string url = packageUrl(version);
    fs::path partial = packageFile(version);
    partial += ".download";
    std::uint64_t run = run_;
    auto deliver = [this, run](platform::Task task) {
        mainLoopQueue_->async([this, run, task = std::move(task)] {
            if (!stopping_ && run == run_)
                task();
        });
    };
    http_->download(
        url, partial, deliver,
        [this](double fraction) {
            // The download takes the span from 40 to 80, so a fraction of 0.5 gives 60; END then
            // sets 90, and progress never steps back between the two.
            if (step_)
                step_->progress = 40 + 40 * fraction;
        },
        [this, version, url](HttpResponse response) {
            onBasePackageDownloaded(version, url, std::move(response));
        },
        // No package may be larger than what it may unpack to.
        options_.unpackLimits.maxTotalBytes);
}

// Takes the package from transfer to use: digest, archive check, final name, unpacking in the
// scratch directory, swap. The preload directory is touched only by the swap, so a failure before
// it leaves the old resources in place and leads to a retry.
void QvrConnector::onBasePackageDownloaded(std::int64_t version, const std::string& url,
                                           HttpResponse response) {
    fs::path partial = packageFile(version);
    partial += ".download";
    std::error_code ec;
    // Ends a try that failed after the transfer. It may already have scheduled the next try or
    // ended the run, so each caller has to return right after it.
    auto failUnpack = [&](const std::string& error) {
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "subStepSyncProtocolReconn->unzipFile err|" +
                          (scratchDir_ / packageFile(version).filename()).string() + "|" + error);
        printProtocol(preloadDir_);
        retryOrGiveUp("stepDownloadBasepack", options_.maxDownloadTries);
    };

    if (!response.ok()) {
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "stepDownloadBasepack|syn fail|tryCnt:" + std::to_string(failures_ + 1) +
                          " pack:" + url + " (" + response.describe() + ")");
        retryOrGiveUp("stepDownloadBasepack", options_.maxDownloadTries);
        return;
    }
    connectorLog("stepDownloadBasepack|syn success|tryCnt:" + std::to_string(failures_) + " pack:" + url);

    // Nothing replaces the package or the preload content before the
    // download has proved whole: digest (when announced) and every entry.
    if (latestVer_ && !latestVer_->digest.empty()) {
        auto digest = basepack::sha256File(partial);
        // A file that can't be read has no digest and is treated like a mismatch.
        if (!digest || *digest != latestVer_->digest) {
            fs::remove(partial, ec);
            failUnpack("digest mismatch: expected " + latestVer_->digest + ", got " +
                       digest.value_or("(unreadable)"));
            return;
        }
    }
    auto check = basepack::verifyArchive(partial, options_.unpackLimits);
    if (!check.ok) {
        fs::remove(partial, ec);
        failUnpack(check.error);
        return;
    }
    fs::path package = packageFile(version);
    fs::rename(partial, package, ec);
    if (ec) {
        fs::remove(partial, ec);
        failUnpack("cannot keep the package as " + package.string() + ": " + ec.message());
        return;
    }

    // Removes what an earlier try may have left, such as a half-unpacked "preload.new", so that
    // old files don't mix with the new ones.
    clearDir(scratchDir_);
    fs::path fresh = scratchDir_ / "preload.new";
    auto unpacked = basepack::unpack(package, fresh, options_.unpackLimits);
    if (!unpacked.ok) {
        failUnpack(unpacked.error);
        return;
    }
    std::string swapError;
    if (!basepack::swapDirectory(fresh, preloadDir_, scratchDir_ / "preload.old", &swapError)) {
        fs::remove_all(fresh, ec);
        failUnpack(swapError);
        return;
    }
    if (options_.testMode) {
        printProtocol(preloadDir_);
        printProtocol(scratchDir_);
    }
    // Set only after the swap, so a game told to reload finds the new files in place.
    h5NeedReload_ = true;
    connResult_ = CONN_RES::RECONN;
    publish();
    changeStep(CONN_STEP::END);
}

// Doubles the delay per failure up to the limit: with 1000 ms first and 5000 ms at most, failures
// 1 to 4 give 1000, 2000, 4000 and 5000. The loop stops at the limit, so a high count can't
// overflow the value.
std::chrono::milliseconds QvrConnector::retryDelay(int failures) const {
    auto delay = options_.firstRetryDelay;
    for (int i = 1; i < failures && delay < options_.maxRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, options_.maxRetryDelay);
}

// maxTries counts every try, the first included: with 3, the first two failures are retried,
// logged as 1/2 and 2/2, and the third ends the run.
void QvrConnector::retryOrGiveUp(const std::string& what, int maxTries) {
    ++failures_;
    if (failures_ >= maxTries) {
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      what + " failed " + std::to_string(failures_) +
                          " times; the run ends without an update");
        endWithoutUpdate();
        return;
    }
    auto delay = retryDelay(failures_);
    platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                  what + " retry " + std::to_string(failures_) + "/" + std::to_string(maxTries - 1) + " in " +
                      std::to_string(delay.count()) + " ms");
    // A change to the current step keeps its failure count.
    step_->setSleepTime(static_cast<double>(delay.count()) / 1000.0);
    changeStep(step_->cur);
}

// Giving up still leads to END, so the game hears that the check is over and can go on with the
// resources it has; h5NeedReload_ is left as it was.
void QvrConnector::endWithoutUpdate() {
    // What the device has is what is current: nothing new was unpacked.
    latestVer_ = clientVerInfo_;
    publish();
    changeStep(CONN_STEP::END);
}

// Leaves an empty directory behind, also when there was none before: remove_all doesn't treat a
// missing path as an error. Failures are logged and the caller carries on.
void QvrConnector::clearDir(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec)
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "clearDir->removeItem err|" + dir.string() + "|" + ec.message());
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec)
        platform::log(kConnectorLogTag, platform::LogLevel::Warning,
                      "clearDir->createDirectory err|" + dir.string() + "|" + ec.message());
}

void QvrConnector::printProtocol(const fs::path& dir) {
    connectorLog("printProtocol:------------------------->");
    std::string listing;
    std::error_code ec;
    // Opening a missing or unreadable directory sets ec instead of throwing, and the listing then
    // reads "nil".
    fs::recursive_directory_iterator it(dir, ec), end;
    if (ec) {
        listing = "nil";
    } else {
        std::vector<std::string> entries;
        for (; it != end; it.increment(ec)) {
            if (ec)
                break;
            entries.push_back(it->path().lexically_relative(dir).string());
        }
        // Directory iteration has no defined order; sorting makes two listings comparable.
        std::sort(entries.begin(), entries.end());
        listing = "(\n";
        for (std::size_t i = 0; i < entries.size(); ++i)
            listing += "    \"" + entries[i] + "\"" + (i + 1 < entries.size() ? ",\n" : "\n");
        listing += ")";
    }
    connectorLog(" " + dir.string() + "\n:" + listing + "\n");
}

// Copies the queue's working values as one set, so a reader on another thread never sees a new
// result beside an old version. A change to any of these fields stays invisible outside the queue
// until this is called.
void QvrConnector::publish() {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    snapshot_.h5IsHotfixEnd = h5IsHotfixEnd_;
    snapshot_.h5NeedReload = h5NeedReload_;
    snapshot_.connResult = connResult_;
    snapshot_.latestVer = latestVer_;
    snapshot_.clientVerInfo = clientVerInfo_;
    snapshot_.serverVerInfo = serverVerInfo_;
}

QvrConnector::Snapshot QvrConnector::snapshot() const {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    return snapshot_;
}

// While a package is downloading, reload_version already names the server's version with
// isHotfixEnd still unset in a first run; if the run gives up it returns to the device's version.
// It is empty until a version has been chosen.
nlohmann::json QvrConnector::loadingStatus() const {
    auto s = snapshot();
    return {{"isHotfixEnd", s.h5IsHotfixEnd},
            {"needReload", s.h5NeedReload},
            {"reload_version", s.latestVer ? std::to_string(s.latestVer->curVer) : std::string()}};
}

// The message's content is ignored: its arrival alone asks for the status. The reply is sent from
// the main queue and is dropped if the connector is gone by then.
void QvrConnector::onH5LoadingViewStatus(const std::optional<std::string>&) {
    if (!mainLoopQueue_)
        return;
    std::weak_ptr<int> alive = life_;
    // Built when it runs, from the values current then.
    platform::dispatchMainAsync([this, alive] {
        if (!alive.lock())
            return;
        JsEventHelper::sendN2JMsg(JsEvent::H5_HOTFIX_LOADING_STATUS, loadingStatus());
    });
}
