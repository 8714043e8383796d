#pragma once
// Keeps the game's base package in the preload directory up to date: at each
// launch one update run compares the shipped, preload and server versions,
// and when the server's is newer downloads "v" + version + ".zip", checks it
// and swaps its content into the preload directory. The game asks with
// "J2N_H5_LOADING_VIEW_STATUS" and is told whether the run has ended, whether
// a new package arrived and which version is current.
//
// The run is a small machine of steps. Every step, every network completion
// and the unpacking run on the connector's own serial queue, so the machine
// needs no lock; the loading-status reply (main thread) reads a snapshot.
// Failed requests and downloads are retried with a growing pause, up to a
// limit, after which the run ends with what the device has.
#include "app/net/HttpClient.h"
#include "app/update/BasePackage.h"
#include "platform/foundation/DispatchQueue.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nimbo {
class NimboNativeIOS;
}

enum class CONN_STEP {
    IDLE = 0,
    LOCAL_VERSION = 1,
    SERVER_VERSION = 2,
    CHECK_VERSION = 3,
    DOWNLOAD_BASEPACK = 4,
    END = 5
};
const char* rawText(CONN_STEP step);
std::optional<CONN_STEP> connStepFromRawText(std::string_view text);

enum class CONN_RES { WAIT = 0, RECONN = 1, CONN = 2 };

struct VerInfo {
    std::int64_t minVer = 0;
    std::int64_t curVer = 0;
    // Lower-case hex SHA-256 of the package, when the version file names one
    // ("basepackSha256").
    std::string digest;

    // A version file counts when it is a JSON object whose "basepackMin" and
    // "basepackVer" are integers (and whose digest, if present, is 64 hex
    // digits).
    static std::optional<VerInfo> parse(std::string_view text, std::string* why = nullptr);
    bool operator==(const VerInfo&) const = default;
};

// The record of one update run.
class ConnStep {
public:
    CONN_STEP cur = CONN_STEP::IDLE;
    bool isEnter = false;
    double sleepTime = 0.1;
    std::int64_t tryCnt = 0;
    double progress = 0;
    double maxProgress = 100;

    double takeSleepTime() {
        double t = sleepTime;
        sleepTime = 0.1;
        return t;
    }
    void setSleepTime(double seconds) { sleepTime = seconds; }
};

class QvrConnector {
public:
    struct Options {
        std::filesystem::path bundleResources; // holds "game/" + the version file
        std::filesystem::path caches;
        std::filesystem::path documents;
        std::string entryUrl;    // the preload directory is derived from it
        std::string versionUrl;  // the server's version file
        std::string packageRoot; // directory URL of the packages
        bool testMode = false;   // directory listings and the end of a run in the log
        // Retries: the n-th failure of a step waits firstRetryDelay * 2^(n-1),
        // at most maxRetryDelay; after maxServerTries (maxDownloadTries)
        // failures the run ends without an update.
        std::chrono::milliseconds firstRetryDelay{500};
        std::chrono::milliseconds maxRetryDelay{30000};
        int maxServerTries = 6;
        int maxDownloadTries = 4;
        // Pause between steps (seconds).
        double stepPause = 0.1;
        // How slow the version request and the package download may be
        // before they fail into the retries above.
        HttpClient::Pace transferPace;
        // What a package may unpack to; beyond it the previous content stays.
        basepack::Limits unpackLimits;
    };

    // The process-wide connector, made on first use from AppConfig and the
    // sandbox.
    static QvrConnector& defaultInstance();
    // The process-wide connector if something has made it, else null.
    static QvrConnector* existingDefaultInstance();
    static Options defaultOptions();

    explicit QvrConnector(Options options);
    ~QvrConnector();
    QvrConnector(const QvrConnector&) = delete;
    QvrConnector& operator=(const QvrConnector&) = delete;

    // Keeps the engine and registers the loading-status handler.
    void initQvrConnectorWithNative(std::shared_ptr<nimbo::NimboNativeIOS> native);
    std::optional<std::string> getPreloadDir() const;
    // Starts one update run.
    void startConnService();
    // Ends the run under way (the application is ending): a step that is
    // running finishes, its transfer is cancelled, and no step or completion
    // of that run runs afterwards. startConnService begins a new run.
    void stopConnService();
    // The handler of "J2N_H5_LOADING_VIEW_STATUS": replies on the main queue.
    void onH5LoadingViewStatus(const std::optional<std::string>& message);

    // What the game is told: {"isHotfixEnd", "needReload", "reload_version"}.
    nlohmann::json loadingStatus() const;
    struct Snapshot {
        bool h5IsHotfixEnd = false;
        bool h5NeedReload = false;
        CONN_RES connResult = CONN_RES::WAIT;
        std::optional<VerInfo> latestVer;
        std::optional<VerInfo> clientVerInfo;
        std::optional<VerInfo> serverVerInfo;
    };
    Snapshot snapshot() const;

    const std::filesystem::path& preloadDir() const { return preloadDir_; }
    const std::filesystem::path& scratchDir() const { return scratchDir_; }
    const std::filesystem::path& shippedVersionFile() const { return shippedVersionFile_; }
    std::filesystem::path preloadVersionFile() const;
    // The downloaded package of a version in the documents directory.
    std::filesystem::path packageFile(std::int64_t version) const;
    std::string packageUrl(std::int64_t version) const;

    // The preload directory's name under the caches directory, from the entry
    // page URL: up to the last "/", "://" -> "/", ":" -> "#0A".
    static std::string preloadDirName(const std::string& entryUrl);

private:
    void changeStep(CONN_STEP step);
    void schedulePass(double seconds);
    void mainLoop();
    void stepLocalVersion();
    void stepServerInfo();
    void onServerVersionResponse(HttpResponse response);
    void stepCheckVersion();
    void stepDownloadBasepack();
    void onBasePackageDownloaded(std::int64_t version, const std::string& url, HttpResponse response);
    // A failure of the current step: retry after a pause, or end the run.
    void retryOrGiveUp(const std::string& what, int maxTries);
    void endWithoutUpdate();
    void clearDir(const std::filesystem::path& dir);
    void printProtocol(const std::filesystem::path& dir);
    std::chrono::milliseconds retryDelay(int failures) const;
    void publish();

    Options options_;
    std::filesystem::path shippedVersionFile_;
    std::filesystem::path preloadDir_;
    std::filesystem::path scratchDir_;

    std::shared_ptr<nimbo::NimboNativeIOS> nimboNative_;

    // Owned by the step queue.
    std::shared_ptr<ConnStep> step_;
    int failures_ = 0; // failures of the current step, across its retries
    std::uint64_t run_ = 0;
    std::optional<VerInfo> clientVerInfo_;
    std::optional<VerInfo> serverVerInfo_;
    std::optional<VerInfo> latestVer_;
    bool h5IsHotfixEnd_ = false;
    bool h5NeedReload_ = false;
    CONN_RES connResult_ = CONN_RES::WAIT;

    // What the main thread may read.
    mutable std::mutex snapshotMutex_;
    Snapshot snapshot_;

    std::atomic<bool> stopping_{false};
    // Expires with the connector: callbacks that may outlive it check it.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<platform::DispatchQueue> mainLoopQueue_;
};
