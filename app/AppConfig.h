#pragma once
// The shell's configuration. The channel identity and the names are fixed
// values; the resource server's address is chosen at run time (command-line
// option --server or $NIMBO_SERVER_URL, http or https), and the channel SDK's
// product code and key and the crash-report identifier are settings (the
// bundle's Info.json keys "QuickProductCode", "QuickProductKey",
// "CrashReportAppId") whose defaults are the values the application shipped
// with. Never instantiated.
#include <string>
#include <vector>

class AppConfig {
public:
    AppConfig() = delete;

    static constexpr const char* QVR_CHANNEL_ID = "10000";
    static constexpr const char* QVR_SON_CHANNEL_ID = "10002";
    static constexpr const char* QVR_CHANNEL_NAME = "quickqoprem2";
    static constexpr bool FLAG_HOTFIX = true;
    static constexpr const char* QVR_HOTUPDATE_VER_JSON = "vantrel_hotfix_demo.json";

    static constexpr const char* kDefaultServerBaseUrl = "http://127.0.0.1:8640";
    static constexpr const char* kDefaultQuickProductCode = "80413962418308469215790846912053";
    static constexpr const char* kDefaultQuickProductKey = "31059264";
    static constexpr const char* kDefaultCrashReportAppId = "f07b94c6a8";

    static constexpr const char* kEntryPath = "/qoprem1/ios/game/index.html";
    static constexpr const char* kVersionFilePath = "/qoprem1/ios/version/vantrel_hotfix_demo.json";
    static constexpr const char* kPackageRootPath = "/qoprem1/ios/update/";

    // The resource server: scheme "://" host [":" port], http or https.
    static std::string serverBaseUrl();
    // Refuses (logged, false) anything but an http or https address without
    // query, fragment or blanks; a trailing "/" is dropped.
    static bool setServerBaseUrl(const std::string& url);

    // The entry page handed to the engine.
    static std::string NIMBO_BASE_URL();
    // The server's version file.
    static std::string QVR_HOTUPDATE_BASE_PACKAGE_VER_JSON();
    // The directory of the base packages, ending in "/".
    static std::string QVR_HOTUPDATE_BASE_PACKAGE_ROOT();

    static std::string QUICK_PRODUCT_CODE();
    static std::string QUICK_PRODUCT_KEY();
    static std::string CRASH_REPORT_APP_ID();
    static void setQuickProductCode(const std::string& code);
    static void setQuickProductKey(const std::string& key);
    static void setCrashReportAppId(const std::string& appId);
    // The update connector's debug output (directory listings, the end of
    // its run); off unless asked for.
    static bool updaterDebug();
    static void setUpdaterDebug(bool on);

    // Takes "--server URL" / "--server=URL" from the arguments (else
    // $NIMBO_SERVER_URL) and returns the arguments it did not use. False when
    // an address was given and refused.
    static bool loadRunTimeSettings(const std::vector<std::string>& args,
                                    std::vector<std::string>* rest = nullptr);

    // Back to the defaults (tests).
    static void reset();
};

// Small device helpers. Never instantiated.
class QvrUtil {
public:
    QvrUtil() = delete;

    // Milliseconds since 1970 with their fraction.
    static double getCurTimeStampMs();
    // The main screen's native (portrait) height is one of the cut-out
    // heights 1624, 2688, 2436, 1792.
    static bool isiPhoneXorLater();
    static double heightOfAddtionalHeader(); // 44 or 0
    static double heightOfAddtionalFooter(); // 20 or 0
};
