#pragma once
// The one public entry of the user-centre SDK. Its only caller is the
// channel adapter, which passes the channel SDK's calls on one to one. It
// keeps no state of its own; the login window and the pay centre are opened
// through `DurnelSDK::windows()`, which holds the SDK's own screens unless a
// test replaces one. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class UIApplication;
class UIWindow;
} // namespace platform

class DurnelSDK {
public:
    // (login time, user name, sign, real-name status)
    using LoginSuccess = std::function<void(const std::string& loginTime, const std::string& userName,
                                            const std::string& sign, const std::string& rzStatus)>;
    // (code, message)
    using LoginFailed = std::function<void(long long code, const std::string& message)>;
    // (message, money)
    using PaySuccess = std::function<void(const std::string& message, const std::string& money)>;
    // (message, code, money)
    using PayFailed =
        std::function<void(const std::string& message, long long code, const std::string& money)>;
    // Start-up outcome: ok only once the user-centre server answered.
    using StartCompletion = std::function<void(bool ok, const std::string& message)>;

    // What the screens hand back: failures carry the code as text.
    using WindowLoginFailed = std::function<void(const std::string& message, const std::string& codeText)>;
    using WindowPayFailed = std::function<void(const std::string& message, const std::string& codeText,
                                               const std::string& money)>;
    struct Windows {
        std::function<void(LoginSuccess, WindowLoginFailed)> openLoginWindow;
        // Whether a login window is up (its failures are attempts the player
        // can still retry in it).
        std::function<bool()> loginWindowOpen;
        // (role id, server id, money, attachment, product name, product
        // description, ...); false when the pay centre refused to open (a
        // malformed amount), in which case no block is called.
        std::function<bool(const std::string& roleId, const std::string& serviceId, const std::string& money,
                           const std::string& cpExtend, const std::string& productName,
                           const std::string& productDesc, PaySuccess, WindowPayFailed)>
            openPayCentre;
        // A payment provider's return URL; the pay side confirms the order
        // with the server before anything counts as paid. False: not taken.
        std::function<bool(const std::string& url)> handlePayResultURL;
        // The box app's answer to a quick login: the user name and a one-time
        // token for the open login window; false when no window took it.
        // Signs in the open login window with the stored account; false when
        // none is open.
        std::function<bool()> quickLogin;
    };
    // The failure code of a login that ended because the server no longer
    // knows it (a request was refused for want of a login): the open pay
    // centres have ended unpaid, the user centre has closed, and the player
    // must log in again.
    static constexpr long long kLoginLostCode = -7;

    static Windows& windows();
    // Back to the SDK's own screens.
    static void resetWindows();

    static void didFinishLaunching(StartCompletion completion = nullptr);
    static void loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed);
    static bool isLoginWindowOpen();
    static void LoginOut();
    // Answers 1 (sent), 0 (request failed) or 2 (a required field is empty).
    static void SetUserInfoDataWithRoleId(const std::string& roleId, const std::string& roleName,
                                          const std::string& roleLevel, const std::string& zoneId,
                                          const std::string& zoneName, const std::string& attach,
                                          std::function<void(int)> block);
    static void loadToPayVCWithroleid(const std::string& roleId, const std::string& money,
                                      const std::string& serverId, const std::string& productName,
                                      const std::string& productDesc, const std::string& attach,
                                      PaySuccess success, PayFailed faild);

    // Return URLs from other applications. The answer says whether the URL
    // was taken (false: not ours, or refused as malformed; the reason is
    // logged).
    static bool handleOpenURL(platform::UIApplication* application, const std::string& url);
    static bool openURL(platform::UIApplication* application, const std::string& url,
                        const std::string& sourceApplication, const nlohmann::json& annotation);
    static bool openURL(platform::UIApplication* application, const std::string& url,
                        const nlohmann::json& options);

    // From the main bundle's "UISupportedInterfaceOrientations": 26 (portrait
    // and both landscapes), 2 (portrait only) or 24 (landscapes; also when
    // the list is missing).
    static unsigned supportedInterfaceOrientationsForWindow(platform::UIApplication* application,
                                                            platform::UIWindow* window);

    // The integer value of a code text: leading blanks and a sign, then
    // digits; no leading digits gives 0.
    static long long integerValue(const std::string& text);
};

// Posted (no sender, no user info) when the box app answered a quick login.
inline constexpr const char* kSendQuickLoginNotification = "SendQuickLogin";
