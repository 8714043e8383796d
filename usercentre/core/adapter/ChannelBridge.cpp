/*
 * Sits between the channel SDK and the user-centre SDK: calls come in here, go on to DurnelSDK,
 * and the answers go out as notifications. Configuration comes first, and start-up is announced
 * once the server has answered. A login fills the shared state in ChannelCooperater, which the
 * user getters read back, while a flag in ChannelHelper stops a second login from starting during
 * the first. The int results are always 0 and carry no outcome, so callers must listen for the
 * login and payment notifications.
 */
#include "usercentre/core/adapter/ChannelBridge.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "usercentre/core/adapter/ChannelCooperater.h"
#include "usercentre/core/adapter/DNKeyedArchive.h"
#include "usercentre/core/adapter/LoginDisablePrompt.h"
#include "usercentre/core/base/DNCrypto.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNPlist.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/entry/DEVedInitUtil.h"
#include "usercentre/core/entry/DurnelSDK.h"

#include <cstdio>

namespace {

constexpr const char* kLogPrefix = "[ChannelSDK] ";

ChannelCooperater& cooperater() {
    return ChannelCooperater::defaultCooperater();
}
ChannelHelper& helper() {
    return ChannelHelper::sharedInstance();
}

// The pay centre takes the price as text with two decimals: 6 becomes "6.00". 64 bytes hold even
// the largest float, which needs 39 digits before the point.
std::string amountText(float amount) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(amount));
    return buffer;
}

} // namespace

// Built once on first use and never deleted, so references to it stay valid until the process
// ends. The shared state is created along with it.
ChannelBridge& ChannelBridge::defaultChannel() {
    static ChannelBridge* channel = [] {
        auto* c = new ChannelBridge();
        ChannelCooperater::defaultCooperater();
        return c;
    }();
    return *channel;
}

void ChannelBridge::registerClasses() {
    // The registry gets a function that returns the bridge, and each call of it yields the same
    // instance.
    platform::ChannelRegistry::registerChannel(
        kClassName, []() -> platform::ChannelAdapter& { return defaultChannel(); });
    LoginDisablePrompt::registerClass();
}

// ---- start-up and identity ----

void ChannelBridge::initWithDictionary(const nlohmann::json& config, platform::UIApplication*,
                                       const nlohmann::json&) {
    // Anything but an object is stored as an empty one. Empty is also the sign, here and in
    // channelCode(), to look at the configuration file instead.
    cooperater().channelCfgDic = config.is_object() ? config : nlohmann::json::object();
    // A configuration file that is there but unreadable (cut short,
    // enciphered under another key, not a dictionary) is a broken
    // installation: say so now rather than run with no channel code.
    if (cooperater().channelCfgDic.empty()) {
        // The file is only checked here. Its dictionary is not copied into channelCfgDic, and
        // channelCode() reads the file again when it needs it. A missing file is no error, and
        // start-up goes on.
        auto read = readConfigFile();
        if (read.fileFound && !read.error.empty()) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          std::string(kLogPrefix) + "参数配置文件读取失败: " + read.error);
            ChannelInitNotifyInfo info = ChannelInitNotifyInfo::info();
            info.state = 0;
            platform::NotificationCenter::defaultCenter().post(info.getNotifyName(), nullptr,
                                                               info.getNotifyDic());
            // The user-centre SDK is not started after a broken configuration, so the failure just
            // posted is the only start-up report.
            return;
        }
    }
    // Start-up is reported once the user-centre server has answered.
    DurnelSDK::didFinishLaunching([](bool ok, const std::string& message) {
        // Only a failure changes the state; on success the record goes out with the state info()
        // gave it.
        ChannelInitNotifyInfo info = ChannelInitNotifyInfo::info();
        if (!ok) {
            info.state = 0;
            platform::log(kDNLogTag, platform::LogLevel::Warning,
                          std::string(kLogPrefix) + "user centre did not start: " + message);
        }
        platform::NotificationCenter::defaultCenter().post(info.getNotifyName(), nullptr,
                                                           info.getNotifyDic());
    });
}

// The configuration passed in wins over the file, and "977" is used only when neither holds a
// dictionary. The first source with a "channel_type" decides even if its value is unusable: 12
// gives "12", but 1.5 gives nothing and the search does not go on. A file dictionary without the
// key also gives nothing rather than "977".
std::optional<std::string> ChannelBridge::channelCode() {
    auto textOf = [](const nlohmann::json& v) -> std::optional<std::string> {
        if (v.is_string())
            return v.get<std::string>();
        if (v.is_number_integer())
            return std::to_string(v.get<long long>());
        return std::nullopt;
    };
    const auto& cfg = cooperater().channelCfgDic;
    if (cfg.is_object() && !cfg.empty() && cfg.contains("channel_type"))
        return textOf(cfg["channel_type"]);
    const auto file = findConfigDict();
    if (!file.empty())
        return file.contains("channel_type") ? textOf(file["channel_type"]) : std::nullopt;
    return std::string("977");
}

std::optional<std::string> ChannelBridge::DES128DecryptData(const std::string& data, const std::string& key) {
    return DNDES128DecryptData(data, key);
}

// Three outcomes can be told apart: no file (fileFound false, no error), an unusable file
// (fileFound true, error set) and a non-empty dictionary. Nothing is cached, so each call reads
// the file anew.
ChannelConfigRead ChannelBridge::readConfigFile() {
    ChannelConfigRead out;
    auto path = platform::Bundle::main().pathForResource(platform::kChannelConfigResourceName,
                                                         platform::kChannelConfigResourceType);
    if (!path)
        return out;
    out.fileFound = true;
    auto bytes = platform::readWholeFile(*path);
    if (!bytes) {
        out.error = "the file cannot be read";
        return out;
    }
    // The plain form is tried first because it needs no key. An empty property list is not
    // accepted and goes on to the enciphered form, so it normally ends as an error.
    if (auto plist = DNPropertyListFromBytes(*bytes)) {
        if (plist->is_object() && !plist->empty()) {
            out.dict = *plist;
            return out;
        }
    }
    auto plain = DES128DecryptData(*bytes, DNSettings::desKey());
    if (!plain) {
        out.error = "neither a property list nor enciphered under the configured key";
        return out;
    }
    // Deciphering that gives some bytes is not enough: they must also unpack as a keyed archive
    // whose root is a dictionary with entries.
    auto archive = DNUnarchiveKeyedArchive(*plain);
    if (!archive.root) {
        out.error = archive.error;
        return out;
    }
    if (!archive.root->is_object() || archive.root->empty()) {
        out.error = "the archive holds no dictionary";
        return out;
    }
    out.dict = *archive.root;
    return out;
}

// ---- login and logout ----

int ChannelBridge::login() {
    if (helper().hasShowLogin)
        return 0;
    // Set before the window is asked for, because a callback that runs inside that call clears the
    // flag; setting it afterwards would leave it true and block later logins.
    helper().hasShowLogin = true;
    DurnelSDK::loadLoginViewResultSuccess(
        [](const std::string&, const std::string& userName, const std::string& sign,
           const std::string& rzStatus) {
            // The flag and the real-name status are updated before loginStateChange() posts, so a
            // listener that calls realNameInfo() or login() meets the new state. The user name
            // serves as both id and nickname, and the sign as session id.
            helper().hasShowLogin = false;
            helper().rzStatus = rzStatus;
            ChannelLoginNotifyInfo info = ChannelLoginNotifyInfo::info();
            info.uid = userName;
            info.userNick = userName;
            info.sessionId = sign;
            cooperater().loginStateChange(info);
        },
        [](long long code, const std::string& message) {
            // These two codes mean that the login is over, and they are reported as a logout.
            // Other codes are failed attempts.
            const bool ended = code == -9 || code == DurnelSDK::kLoginLostCode;
            if (!ended && DurnelSDK::isLoginWindowOpen()) {
                // A failed attempt inside the window: the player tries again
                // there, and the login is still under way.
                return;
            }
            // Must come before the repeated login() below, which would otherwise return at once
            // because a login still seems to be under way.
            helper().hasShowLogin = false;
            if (ended) {
                helper().rzStatus = "0";
                cooperater().isLogin = false;
                cooperater().loginStateChange(ChannelLoginNotifyInfo::zhuxiaoInfo());
                // The server forgot the login: the game hears a logout, and
                // the login window is back for the player to sign in again.
                if (code == DurnelSDK::kLoginLostCode)
                    ChannelBridge::defaultChannel().login();
                return;
            }
            // A login that ended without success (no window, or it is gone)
            // reaches the channel SDK too, so the game hears of it and can
            // ask for the login again.
            ChannelLoginNotifyInfo info = ChannelLoginNotifyInfo::info();
            // An error of 0 would make loginStateChange() store this record as a successful login,
            // so code 0 is sent as -1. With an error set, the stored user values stay as they
            // were.
            info.error = code != 0 ? static_cast<int>(code) : -1;
            info.message = message;
            cooperater().loginStateChange(info);
        });
    return 0;
}

int ChannelBridge::logout() {
    // The local state is reset right after this call, without waiting for any answer. Clearing
    // hasShowLogin lets the next login() open the window again.
    DurnelSDK::LoginOut();
    helper().hasShowLogin = false;
    helper().rzStatus = "0";
    cooperater().isLogin = false;
    cooperater().loginStateChange(ChannelLoginNotifyInfo::zhuxiaoInfo());
    return 0;
}

int ChannelBridge::isLogined(const std::function<void(bool)>& block) {
    // The block runs before this method returns; an empty one is skipped.
    if (block)
        block(cooperater().isLogin);
    return 0;
}

std::string ChannelBridge::userId() {
    return cooperater().userId;
}
std::string ChannelBridge::userNick() {
    return cooperater().userNick;
}
std::string ChannelBridge::sessionId() {
    return cooperater().sessionId;
}

void ChannelBridge::updateUserId(const nlohmann::json& value) {
    // Empty or non-text values are ignored, so they cannot wipe the id that the login stored.
    if (value.is_string() && !value.get<std::string>().empty())
        cooperater().userId = value.get<std::string>();
}

void ChannelBridge::updateUserNick(const nlohmann::json& value) {
    if (value.is_string() && !value.get<std::string>().empty())
        cooperater().userNick = value.get<std::string>();
}

void ChannelBridge::updateUserDict(const nlohmann::json& dict) {
    // Unlike the id and nickname, a value of the wrong type is not ignored: it empties the stored
    // dictionary.
    cooperater().userDict = dict.is_object() ? dict : nlohmann::json::object();
}

void ChannelBridge::updatePayDict(const nlohmann::json& dict) {
    cooperater().payDict = dict.is_object() ? dict : nlohmann::json::object();
}

nlohmann::json ChannelBridge::realNameInfo() {
    // The ages are fixed per status, not the player's own: "2" gives 10, another non-zero status
    // such as "1" gives 20, and 0 gives -1 with realName false. A status not yet set is read as
    // empty text.
    const auto s = DurnelSDK::integerValue(helper().rzStatus.value_or(""));
    return {{"realName", s != 0},
            {"age", s == 2   ? 10
                    : s != 0 ? 20
                             : -1},
            {"realResumeGame", true},
            {"other", ""}};
}

// ---- role and pay ----

void ChannelBridge::updateRoleInfoWith(const platform::ChannelRoleInfo& role, bool) {
    // The result is only logged and no notification follows, so the caller does not learn whether
    // the upload worked. The flag for a newly created role is not used.
    DurnelSDK::SetUserInfoDataWithRoleId(role.gameRoleID, role.gameRoleName, role.gameUserLevel,
                                         role.serverId, role.serverName, "", [](int result) {
                                             std::string text = result == 0   ? "服务连接失败"
                                                                : result == 1 ? "提交成功"
                                                                : result == 2 ? "信息不全"
                                                                              : std::to_string(result);
                                             platform::log(kDNLogTag, platform::LogLevel::Info,
                                                           std::string(kLogPrefix) + "渠道上传角色信息：" +
                                                               text);
                                         });
}

int ChannelBridge::buyOrderId(const std::string& orderId, const platform::ChannelProductInfo& product,
                              const platform::ChannelRoleInfo& role) {
    // Stored before the pay centre opens, so that code running during the payment can read them.
    // Only the latest order is kept.
    cooperater().orderId = orderId;
    cooperater().productInfo = product;
    cooperater().roleInfo = role;
    // Both order ids are copied into the lambda, since the result may arrive after the caller's
    // arguments are gone or another order has replaced the stored one.
    auto post = [orderId, cpOrderId = product.productOrderID](int state, const std::string& reason) {
        ChannelRechargeNotiInfo info = ChannelRechargeNotiInfo::info();
        info.platformOrderID = orderId;
        info.cpOrderID = cpOrderId;
        info.state = state;
        // A failure says why, in the pay centre's words, so that the channel
        // and the game can tell the player.
        if (state != 1)
            info.message = reason.empty() ? "支付失败" : reason;
        platform::NotificationCenter::defaultCenter().post(info.getNotifyName(), nullptr,
                                                           info.getNotifyDic());
    };
    // Success posts state 1 and failure state 3, the latter with the pay centre's message or a
    // fixed text if that is empty.
    DurnelSDK::loadToPayVCWithroleid(
        role.gameRoleID, amountText(product.amount), role.serverId, product.productName, product.productDesc,
        orderId, [post](const std::string&, const std::string&) { post(1, ""); },
        [post](const std::string& message, long long, const std::string&) { post(3, message); });
    return 0;
}

// ---- return URLs and orientation ----

int ChannelBridge::openURL(const std::string& url, const std::string& sourceApplication,
                           platform::UIApplication* application, const nlohmann::json& annotation) {
    DurnelSDK::openURL(application, url, sourceApplication, annotation);
    return 0;
}

int ChannelBridge::openURL(const std::string& url, platform::UIApplication* application) {
    DurnelSDK::handleOpenURL(application, url);
    return 0;
}

int ChannelBridge::openURL(const std::string& url, platform::UIApplication* application,
                           const nlohmann::json& options) {
    DurnelSDK::openURL(application, url, options);
    return 0;
}

std::optional<unsigned>
ChannelBridge::supportedInterfaceOrientationsForWindow(platform::UIApplication* application,
                                                       platform::UIWindow* window) {
    return DurnelSDK::supportedInterfaceOrientationsForWindow(application, window);
}

// "a=1&b=x=y&c" gives a "1", b "y" and c "c". Empty text, or a trailing "&", adds an empty key
// with an empty value. Values are not percent-decoded.
nlohmann::json ChannelBridge::praramsDicFromAtEqualStr(const std::string& text) {
    nlohmann::json out = nlohmann::json::object();
    std::size_t start = 0;
    for (;;) {
        const auto amp = text.find('&', start);
        const std::string part =
            text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto firstEq = part.find('=');
        const auto lastEq = part.rfind('=');
        if (firstEq == std::string::npos)
            out[part] = part;
        else
            out[part.substr(0, firstEq)] = part.substr(lastEq + 1);
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return out;
}

// The bridge keeps no fields of its own, so resetting these shared objects is enough, and the
// bridge instance itself stays.
void ChannelBridge::resetForTesting() {
    ChannelCooperater::defaultCooperater().reset();
    ChannelHelper::sharedInstance().reset();
    DEVedInitUtil::sharedInstance().reset();
}
