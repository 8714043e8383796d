/*
 * Serves the SDK's settings from three places: members that live as long as the instance, the user
 * defaults, and the keychain through DNKeyChain. Creating the instance first moves clear-text
 * secrets into the keychain, so the getters for secrets look only there. Configuration getters
 * fill their member on first use, while persisted values are read from their store on every call
 * and written through at once. A reference from sharedInstance() is dead after distroyInstance(),
 * so callers should fetch it anew rather than hold it.
 */
#include "usercentre/core/state/ShareVale.h"

#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNPlist.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/state/DNKeyChain.h"

#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

std::mutex& instanceMutex() {
    // Function-local statics are built on first use, so the mutex and the slot also work when
    // another file's static initialiser asks for the instance.
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<ShareVale>& instanceSlot() {
    static std::unique_ptr<ShareVale> instance;
    return instance;
}

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

DNString defaultsText(const char* key) {
    return DNText(defaults().object(key));
}

void setDefaultsText(const char* key, const DNString& value) {
    if (!defaults().set(key, DNJsonText(value)))
        platform::log(kDNLogTag, platform::LogLevel::Error, std::string("cannot store ") + key);
}

DNString secret(const char* key) {
    return DNText(DNKeyChain::load(key));
}

void setSecret(const char* key, const DNString& value) {
    // The results of both calls can be dropped: when either fails, DNKeyChain marks the key as
    // stale, and the old value is not read back.
    if (value)
        DNKeyChain::save(key, *value);
    else
        DNKeyChain::deleteKeyData(key);
}

// The version of the operating system, as the phone reports its system version.
std::string systemVersion() {
    if (auto release = platform::readWholeFile("/etc/os-release")) {
        std::istringstream lines(*release);
        std::string line;
        while (std::getline(lines, line)) {
            // rfind with position 0 tests the start of the line only. The prefix is 11 characters
            // long, so VERSION_ID="22.04" leaves "22.04" once the quotes are erased.
            if (line.rfind("VERSION_ID=", 0) != 0)
                continue;
            std::string value = line.substr(11);
            value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
            if (!value.empty())
                return value;
        }
    }
    // Reached when the file is missing or names no version; the kernel release then stands in.
    struct utsname name {};
    if (uname(&name) == 0)
        return name.release;
    return "0";
}

} // namespace

ShareVale& ShareVale::sharedInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new ShareVale());
    // The constructor runs while the mutex is held, and the mutex is not recursive, so nothing the
    // constructor calls may ask for sharedInstance().
    return *slot;
}

void ShareVale::distroyInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot().reset();
}

ShareVale::ShareVale() {
    moveSecretsOutOfDefaults();
}

void ShareVale::moveSecretsOutOfDefaults() {
    // Each key is settled by itself: the clear-text copy goes only once the keychain has a value
    // or there is no text to move. After a failed save the key is marked stale and loads as null,
    // so the next instance tries the move again.
    for (const char* key : {DNKeys::kPassWord, DNKeys::kLoginToken, DNKeys::kSid}) {
        if (!defaults().contains(key))
            continue;
        auto legacy = DNText(defaults().object(key));
        // A value already in the keychain is newer than one left behind.
        bool kept = true;
        if (legacy && DNKeyChain::load(key).is_null())
            kept = DNKeyChain::save(key, *legacy);
        if (kept)
            defaults().remove(key);
        else
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          std::string("cannot move ") + key + " into the keychain; left in place");
    }

    // Saved accounts: the names stay where they were, the passwords move.
    auto accounts = defaults().object(DNKeys::kAccounts);
    if (!accounts.is_array())
        return;
    // The vault is one keychain item that maps account names to passwords. With accounts
    // [["u1","p1"],["u2",""]] and no vault yet, it becomes {"u1":"p1"} and the list becomes
    // [["u1",""],["u2",""]].
    auto vault = DNKeyChain::load(DNKeys::kAccounts);
    if (!vault.is_object())
        vault = nlohmann::json::object();
    bool moved = false;
    for (auto& entry : accounts) {
        if (!entry.is_array() || entry.size() < 2)
            continue;
        auto name = DNText(entry[0]);
        auto password = DNText(entry[1]);
        if (!name || !password || password->empty())
            continue;
        // A password already in the vault wins over the one in the list.
        if (!vault.contains(*name))
            vault[*name] = *password;
        // Blanked rather than erased, so the entry keeps its length and the positions of its
        // fields.
        entry[1] = "";
        moved = true;
    }
    if (!moved)
        return;
    // The vault is written before the blanked list. If the process ends between the two writes,
    // the passwords are still in the list and the next start repeats the move without loss.
    if (DNKeyChain::save(DNKeys::kAccounts, vault))
        defaults().set(DNKeys::kAccounts, accounts);
    else
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      "cannot move saved account passwords into the keychain; left in place");
}

std::optional<nlohmann::json> ShareVale::getDNPlist() {
    auto file = platform::Bundle::main().pathForResource("DN", "plist");
    if (!file)
        return std::nullopt;
    auto dict = DNReadPropertyList(*file);
    if (!dict || !dict->is_object())
        return std::nullopt;
    return dict;
}

DNString ShareVale::plistText(const char* key) {
    auto dict = getDNPlist();
    if (!dict)
        return std::nullopt;
    return DNText(DNMember(*dict, key));
}

unsigned ShareVale::loginStyle() const {
    auto value = DNIntValue(defaults().object(DNKeys::kLoginStyle));
    // A negative stored number becomes 0 here; cast directly, -1 would turn into the largest
    // unsigned value.
    return static_cast<unsigned>(value < 0 ? 0 : value);
}
void ShareVale::setLoginStyle(unsigned style) {
    defaults().set(DNKeys::kLoginStyle, style);
}

DNString ShareVale::appID() {
    // Only a value that was found is kept. While the plist has none, each call reads the file
    // again, and setting nullopt brings back the plist value on the next call. gameID and appKey
    // work the same way.
    if (!appID_)
        appID_ = plistText("DURNEL_APPID");
    return appID_;
}
void ShareVale::setAppID(DNString value) {
    appID_ = std::move(value);
}

DNString ShareVale::gameID() {
    if (!gameID_)
        gameID_ = plistText("DURNEL_GAMEID");
    return gameID_;
}
void ShareVale::setGameID(DNString value) {
    gameID_ = std::move(value);
}

DNString ShareVale::appKey() {
    if (!appKey_)
        appKey_ = plistText("DURNEL_APPKEY");
    return appKey_;
}
void ShareVale::setAppKey(DNString value) {
    appKey_ = std::move(value);
}

DNString ShareVale::chanelid() {
    if (chanelid_)
        return chanelid_;
    const auto folder = platform::Bundle::main().resourcePath() / "DNAppInfo" / "Channel";
    std::error_code ec;
    // The error_code overloads keep a missing folder, or one that cannot be opened, from throwing;
    // the search then goes on with the next source.
    if (std::filesystem::is_directory(folder, ec)) {
        // The listing's order is not defined by the file system; take the
        // names in sorted order so the choice is the same on every start.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        // The order is by bytes, not by number: "10" comes before "9".
        std::sort(names.begin(), names.end());
        if (!names.empty() && !names.front().empty()) {
            chanelid_ = names.front();
            return chanelid_;
        }
    }
    if (auto channel = DNText(DNMember(platform::Bundle::main().info(), "channel"));
        channel && !channel->empty()) {
        chanelid_ = channel;
        return chanelid_;
    }
    if (auto agent = plistText("DURNEL_AGENT")) {
        // Blanks inside the text go as well as those at its ends: " 12 3\n" gives "123".
        agent->erase(
            std::remove_if(agent->begin(), agent->end(), [](char c) { return c == ' ' || c == '\n'; }),
            agent->end());
        chanelid_ = agent;
    }
    return chanelid_;
}
void ShareVale::setChanelid(DNString value) {
    chanelid_ = std::move(value);
}

std::string ShareVale::version() {
    // An empty string means "not read yet", so setVersion("") makes the next call ask the system
    // again.
    if (version_.empty())
        version_ = systemVersion();
    return version_;
}

DNString ShareVale::userName() const {
    return defaultsText(DNKeys::kUserName);
}
void ShareVale::setUserName(DNString value) {
    setDefaultsText(DNKeys::kUserName, value);
}

DNString ShareVale::passWord() const {
    // Not cached in a member, so a removal by clearSecrets shows on the next read; sid and
    // loginToken behave alike.
    return secret(DNKeys::kPassWord);
}
void ShareVale::setPassWord(DNString value) {
    setSecret(DNKeys::kPassWord, value);
}

DNString ShareVale::noticeId() const {
    return defaultsText(DNKeys::kNoticeId);
}
void ShareVale::setNoticeId(DNString value) {
    setDefaultsText(DNKeys::kNoticeId, value);
}

DNString ShareVale::ptbValue() const {
    return defaultsText(DNKeys::kPtbValue);
}
void ShareVale::setPtbValue(DNString value) {
    setDefaultsText(DNKeys::kPtbValue, value);
}

DNString ShareVale::subUserName() const {
    return defaultsText(DNKeys::kSubUserName);
}
void ShareVale::setSubUserName(DNString value) {
    setDefaultsText(DNKeys::kSubUserName, value);
}

DNString ShareVale::isRz() const {
    return defaultsText(DNKeys::kIsRz);
}
void ShareVale::setIsRz(DNString value) {
    setDefaultsText(DNKeys::kIsRz, value);
}

DNString ShareVale::sid() const {
    return secret(DNKeys::kSid);
}
void ShareVale::setSid(DNString value) {
    setSecret(DNKeys::kSid, value);
}

std::int64_t ShareVale::suHomeCount() const {
    // A counter that was never stored reads as 0.
    return defaults().integer(DNKeys::kSuHomeCount, 0);
}
void ShareVale::setSuHomeCount(std::int64_t value) {
    defaults().set(DNKeys::kSuHomeCount, value);
}
std::int64_t ShareVale::suGiftCount() const {
    return defaults().integer(DNKeys::kSuGiftCount, 0);
}
void ShareVale::setSuGiftCount(std::int64_t value) {
    defaults().set(DNKeys::kSuGiftCount, value);
}
std::int64_t ShareVale::suCouponCount() const {
    return defaults().integer(DNKeys::kSuCouponCount, 0);
}
void ShareVale::setSuCouponCount(std::int64_t value) {
    defaults().set(DNKeys::kSuCouponCount, value);
}

DNString ShareVale::loginToken() const {
    return secret(DNKeys::kLoginToken);
}
void ShareVale::setLoginToken(DNString value) {
    setSecret(DNKeys::kLoginToken, value);
}

bool ShareVale::isNotAutoLogin() const {
    return DNBoolValue(defaults().object(DNKeys::kIsNotAutoLogin));
}
void ShareVale::setIsNotAutoLogin(bool value) {
    defaults().set(DNKeys::kIsNotAutoLogin, value);
}

std::string ShareVale::idfaStr() {
    if (idfa_)
        return *idfa_;
    auto& manager = platform::ASIdentifierManager::sharedManager();
    // The choice is made once and then held: a later change of the tracking permission has no
    // effect until setIdfaStr(nullopt) or a new instance clears the member.
    if (manager.isAdvertisingTrackingEnabled())
        idfa_ = manager.advertisingIdentifier();
    else
        idfa_ = createUUID();
    return *idfa_;
}

std::string ShareVale::createUUID() {
    if (auto stored = DNText(DNKeyChain::load(DNKeys::kDeviceUUID)); stored && !stored->empty())
        return *stored;
    std::string uuid = platform::makeUUIDString();
    // The identifier is returned even when it could not be stored. A later call then makes a
    // different one, while the copy held by idfaStr stays the same for that instance.
    DNKeyChain::save(DNKeys::kDeviceUUID, uuid);
    return uuid;
}

void ShareVale::clearSecrets() {
    // nullopt makes setSecret delete the item. The user name, the saved accounts with their vault,
    // and the device UUID all stay.
    setPassWord(std::nullopt);
    setLoginToken(std::nullopt);
    setSid(std::nullopt);
}
