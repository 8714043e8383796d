/*
 * Forms the SDK's face towards the game: start-up, login, logout, role data, payment, return URLs
 * and screen orientations. Login and payment reach their windows through the replaceable functions
 * of windows(), and the text codes these report are turned into numbers by integerValue() on the
 * way back. A pending update takes precedence over the login window. Asking for a login also
 * installs one observer that ends a live login when the server no longer knows it. The URL entry
 * points share takeReturnURL(), which sorts addresses by scheme and host.
 */
#include "usercentre/core/entry/DurnelSDK.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/entry/DEVedInitUtil.h"
#include "usercentre/core/login/DNLoginVC.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/pay/DNPayPlug.h"
#include "usercentre/core/pay/DNPayVC.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/HVNHelperBtn.h"

#include <cctype>
#include <climits>
#include <vector>

namespace {

constexpr const char* kUpdateMessage = "SDK需要更新";
constexpr const char* kReturnSchemePrefix = "DurnelAliPayScheme";

// Builds the set that binds each function to the real login and pay windows. A null pay window is
// reported as false here, which loadToPayVCWithroleid() turns into a failure for the game.
DurnelSDK::Windows defaultWindows() {
    DurnelSDK::Windows w;
    w.openPayCentre = [](const std::string& roleId, const std::string& serviceId, const std::string& money,
                         const std::string& cpExtend, const std::string& productName,
                         const std::string& productDesc, DurnelSDK::PaySuccess success,
                         DurnelSDK::WindowPayFailed failed) {
        return DNPayVC::loadToPayVCWithroleid(roleId, serviceId, money, cpExtend, productName, productDesc,
                                              std::move(success), std::move(failed)) != nullptr;
    };
    w.openLoginWindow = [](DurnelSDK::LoginSuccess success, DurnelSDK::WindowLoginFailed failed) {
        DNLoginVC::loadAlterLoginVCResultSuccess(std::move(success), std::move(failed));
    };
    w.loginWindowOpen = [] { return DNLoginVC::current() != nullptr; };
    w.quickLogin = [] { return DNLoginVC::quickLoginIfOpen(); };
    w.handlePayResultURL = [](const std::string& url) { return DNPayPlug::handleOpenURL(url); };
    return w;
}

// The scheme and host of an absolute URL ("scheme://host/..."); false when
// the text has no such form.
bool splitSchemeHost(const std::string& url, std::string& scheme, std::string& host) {
    const auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    scheme = url.substr(0, colon);
    const auto start = colon + 3;
    const auto end = url.find_first_of("/?#", start);
    host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// Keeps empty parts and returns at least one: "a&&b" gives "a", "" and "b", and an empty text
// gives one empty part. Callers can therefore use back() without checking, but must test the parts
// for emptiness.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

// A request was refused because the server knows no login. A live login
// (the login window has finished, no logout since) is over: its pay centres
// end unpaid with the server's word, then the login itself ends.
void watchForLostLogin() {
    // Login may be asked for many times, but the observer must be added once, or a single lost
    // login would be handled repeatedly. The flag has no lock, so calls must not overlap on
    // different threads.
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        kDNLoginUnknownNotification, nullptr, [](const platform::Notification& n) {
            auto button = HVNHelperBtn::shared();
            if (!button->hasLiveLogin() || DurnelSDK::isLoginWindowOpen())
                return;
            const std::string message = DNText(DNMember(n.userInfo, "message")).value_or("请先登录");
            // DNText() makes the code a text whichever way it was posted: the number 401 and the
            // text "401" both arrive as "401".
            const std::string code = DNText(DNMember(n.userInfo, "code")).value_or("");
            platform::log(kDNLogTag, platform::LogLevel::Warning,
                          "the login ended at the server: " + message);
            DNPayVC::endAllForLostLogin(message, code);
            button->loginLost(message, std::to_string(DurnelSDK::kLoginLostCode));
        });
}

bool takeReturnURL(const std::string& url) {
    std::string scheme, host;
    if (!splitSchemeHost(url, scheme, host))
        return false;
    // The scheme must be the prefix followed by exactly this game's id: for id "12" only
    // "DurnelAliPayScheme12" is taken. While no game id is set, every address is left to the
    // application's other handlers.
    const auto gameId = ShareVale::sharedInstance().gameID();
    if (!gameId || scheme != kReturnSchemePrefix + *gameId)
        return false;

    // From here on false also covers addresses that are ours but could not be used, so a false
    // result does not prove that the address belongs to someone else.
    if (host == "safepay") {
        auto& handler = DurnelSDK::windows().handlePayResultURL;
        if (!handler) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          "payment return URL refused: no payment is handled here");
            return false;
        }
        return handler(url);
    }
    if (host.find("DUR_QUICK") != std::string::npos) {
        // The box app answers "DUR_QUICK&<user>&...&<password>": kept as the
        // account to sign in with (the password in the secret store only),
        // which the open login window does at once.
        const auto parts = split(host, '&');
        // "DUR_QUICK&tom&x&pw" splits into four parts: the second is the user and the last the
        // password, whatever stands between. The test comes before anything is stored, so a
        // refused answer leaves the saved account as it was.
        if (parts.size() < 2 || parts[1].empty() || parts.back().empty()) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          "quick-login answer refused: it names no account");
            return false;
        }
        ShareVale::sharedInstance().setUserName(parts[1]);
        ShareVale::sharedInstance().setPassWord(parts.back());
        // The account is stored before the notification and the quickLogin call, because both may
        // lead straight to a sign-in that reads it.
        platform::NotificationCenter::defaultCenter().post(kSendQuickLoginNotification);
        auto& quick = DurnelSDK::windows().quickLogin;
        if (!quick || !quick()) {
            platform::log(kDNLogTag, platform::LogLevel::Warning,
                          "quick-login answer dropped: no login window is open");
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

DurnelSDK::Windows& DurnelSDK::windows() {
    // Returned by reference so that single functions can be replaced; an empty one is allowed, and
    // the callers below test for it before calling.
    static Windows w = defaultWindows();
    return w;
}

void DurnelSDK::resetWindows() {
    // Assigns over the existing object, so references from windows() remain valid, but the
    // functions in it are destroyed. It must not be called from inside one of those functions
    // while it is running.
    windows() = defaultWindows();
}

// Reads a code as a C decimal: blanks, a sign, then digits up to the first other character.
// "12abc" gives 12, and a text without leading digits gives 0, so 0 can also mean that no number
// was there.
long long DurnelSDK::integerValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, so the sum never overflows. After 922337203685477580 a digit 7
        // still fits, while an 8 lowers the bound to 922337203685477579 and clamps. The text of
        // LLONG_MIN takes the clamping path too and so still yields its exact value.
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

void DurnelSDK::didFinishLaunching(StartCompletion completion) {
    DEVedInitUtil::sharedInstance().initDidFinishLaunchingWithOptions(std::move(completion));
}

void DurnelSDK::loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed) {
    // Installed before any window opens, so the observer is there by the time a login can become
    // live.
    watchForLostLogin();
    auto& init = DEVedInitUtil::sharedInstance();
    if (init.updatePending()) {
        // The caller hears -10 before the prompt is put up, and the login window is not opened.
        // Code run by this callback therefore still sees the screen without a newly added prompt.
        if (failed)
            failed(-10, kUpdateMessage);
        init.showAlterView();
        return;
    }
    auto& open = windows().openLoginWindow;
    if (!open) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "no login window");
        if (failed)
            failed(-1, "no login window");
        return;
    }
    // The callbacks are copied into the closures, as the window reports back after this function
    // has returned. On failure the arguments change places: the window gives message and code
    // text, the game gets the number first.
    open(
        [success](const std::string& loginTime, const std::string& userName, const std::string& sign,
                  const std::string& rzStatus) {
            if (success)
                success(loginTime, userName, sign, rzStatus);
        },
        [failed](const std::string& message, const std::string& codeText) {
            if (failed)
                failed(integerValue(codeText), message);
        });
}

bool DurnelSDK::isLoginWindowOpen() {
    auto& open = windows().loginWindowOpen;
    // An unset function counts as "no window open", so the lost-login observer then goes by the
    // live login alone.
    return open && open();
}

void DurnelSDK::LoginOut() {
    HVNHelperBtn::hide();
    HVNHelperBtn::shared()->stopForLogout();
    // The logout request is started while the stored password and token are still there; clearing
    // them comes last. The user name is not cleared, so it remains after a logout.
    DNLoginAPI::LonginOutSendToService();
    ShareVale::sharedInstance().setLoginStyle(2);
    // What an automatic login would use goes with the logout.
    ShareVale::sharedInstance().setPassWord(std::nullopt);
    ShareVale::sharedInstance().setLoginToken(std::nullopt);
}

void DurnelSDK::SetUserInfoDataWithRoleId(const std::string& roleId, const std::string& roleName,
                                          const std::string& roleLevel, const std::string& zoneId,
                                          const std::string& zoneName, const std::string& attach,
                                          std::function<void(int)> block) {
    // `block` receives 2 when a required field is empty and nothing is sent, 1 when the request
    // succeeds and 0 when it fails. `attach` is the one field that may be empty.
    if (roleId.empty() || roleName.empty() || roleLevel.empty() || zoneId.empty() || zoneName.empty()) {
        if (block)
            block(2);
        return;
    }
    // A braced list made up of pairs with a text first becomes a JSON object, not an array, so
    // each entry must keep that form. `attach` travels under the key "ext".
    const nlohmann::json info = {{"roleId", roleId}, {"roleName", roleName}, {"roleLevel", roleLevel},
                                 {"zoneId", zoneId}, {"zoneName", zoneName}, {"ext", attach}};
    DNLoginAPI::SetRoleInfoWithInfoDic(
        info,
        [block]() {
            if (block)
                block(1);
        },
        [block](const DNString&) {
            if (block)
                block(0);
        });
}

void DurnelSDK::loadToPayVCWithroleid(const std::string& roleId, const std::string& money,
                                      const std::string& serverId, const std::string& productName,
                                      const std::string& productDesc, const std::string& attach,
                                      PaySuccess success, PayFailed faild) {
    auto& open = windows().openPayCentre;
    if (!open) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "no pay centre");
        if (faild)
            faild("no pay centre", 3, money);
        return;
    }
    // The order differs from this method's own parameters: the server id comes before the money
    // here, and `attach` before the product texts. All are strings, so the compiler would not
    // notice two of them swapped.
    const bool opened = open(
        roleId, serverId, money, attach, productName, productDesc,
        [success](const std::string& message, const std::string& paid) {
            if (success)
                success(message, paid);
        },
        [faild](const std::string& message, const std::string& codeText, const std::string& paid) {
            if (faild)
                faild(message, integerValue(codeText), paid);
        });
    // A refused order (its amount is malformed) must still end: the caller
    // hears of it as not placed, and nothing is paid.
    if (!opened && faild)
        faild("金额格式异常", 3, money);
}

bool DurnelSDK::handleOpenURL(platform::UIApplication*, const std::string& url) {
    return takeReturnURL(url);
}

bool DurnelSDK::openURL(platform::UIApplication*, const std::string& url, const std::string&,
                        const nlohmann::json&) {
    return takeReturnURL(url);
}

// This form and the two above differ only in what the system passes along; the application, source
// and options are ignored and the address alone decides.
bool DurnelSDK::openURL(platform::UIApplication*, const std::string& url, const nlohmann::json&) {
    return takeReturnURL(url);
}

unsigned DurnelSDK::supportedInterfaceOrientationsForWindow(platform::UIApplication*, platform::UIWindow*) {
    bool portrait = false, landscape = false;
    const auto& info = platform::Bundle::main().info();
    auto it = info.find("UISupportedInterfaceOrientations");
    if (it != info.end() && it->is_array()) {
        for (const auto& entry : *it) {
            if (!entry.is_string())
                continue;
            const auto text = entry.get<std::string>();
            // Matches parts of names, so "UIInterfaceOrientationPortraitUpsideDown" counts as
            // portrait too, and one landscape side is enough to allow both. Entries that are not
            // texts are skipped.
            if (text.find("Portrait") != std::string::npos)
                portrait = true;
            if (text.find("Left") != std::string::npos || text.find("Right") != std::string::npos)
                landscape = true;
        }
    }
    // These are UIKit's orientation mask bits: portrait is 2, the two landscape sides are 8 and
    // 16. Both kinds together give 2 + 8 + 16 = 26.
    if (portrait && landscape)
        return 26;
    if (portrait)
        return 2;
    // Landscape alone is 8 + 16 = 24. It is also the answer when the list is missing, is not an
    // array or names no known orientation.
    return 24;
}
