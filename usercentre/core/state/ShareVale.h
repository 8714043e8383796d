#pragma once
// The user-centre SDK's shared state: configuration from "DN.plist", device
// values, the login state that survives a restart (user defaults), and values
// kept in memory for the run. One instance per process, used on the main
// thread; only its creation and dropping are locked.
//
// Secrets (the password, the automatic-login token and the sid) are kept in
// the keychain under their old user-defaults key names and never in the user
// defaults; values left there in clear by earlier versions are moved into the
// keychain when the instance is created.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

using DNString = std::optional<std::string>;

class ShareVale {
public:
    static ShareVale& sharedInstance();
    // Drops the instance; the next sharedInstance() makes a fresh one.
    static void distroyInstance();
    // "DN.plist" of the main bundle, read anew on every call; nullopt when the
    // file is missing or is not a dictionary.
    static std::optional<nlohmann::json> getDNPlist();

    // User defaults "DN_LoginStyle": 1 after an account login, 2 after a logout.
    unsigned loginStyle() const;
    void setLoginStyle(unsigned style);

    // "DN.plist" values, read on first use and then kept; settable.
    DNString appID();
    void setAppID(DNString value);
    DNString gameID();
    void setGameID(DNString value);
    DNString appKey();
    void setAppKey(DNString value);
    // Channel id: the first entry of the bundle folder "DNAppInfo/Channel",
    // else Info "channel", else "DN.plist" "DURNEL_AGENT" without spaces and
    // line feeds; kept after the first value found.
    DNString chanelid();
    void setChanelid(DNString value);

    // Device type sent with requests ("3").
    std::string phoneType() const { return phoneType_; }
    void setPhoneType(std::string value) { phoneType_ = std::move(value); }
    // The system version, read on first use.
    std::string version();
    void setVersion(std::string value) { version_ = std::move(value); }

    DNString userName() const; // "DN_username"
    void setUserName(DNString value);
    DNString passWord() const; // keychain "DN_pwd"
    void setPassWord(DNString value);

    DNString userID() const { return userID_; }
    void setUserID(DNString value) { userID_ = std::move(value); }
    DNString productName() const { return productName_; }
    void setProductName(DNString value) { productName_ = std::move(value); }
    DNString productDesc() const { return productDesc_; }
    void setProductDesc(DNString value) { productDesc_ = std::move(value); }

    DNString noticeId() const; // "DN_noticeId"
    void setNoticeId(DNString value);
    DNString ptbValue() const; // "DN_ptbValue"
    void setPtbValue(DNString value);
    DNString subUserName() const; // "DN_subUserName"
    void setSubUserName(DNString value);
    DNString isRz() const; // "DN_isRz"
    void setIsRz(DNString value);
    DNString sid() const; // keychain "DN_sid"
    void setSid(DNString value);

    std::int64_t suHomeCount() const; // "DN_suHomeCount"
    void setSuHomeCount(std::int64_t value);
    std::int64_t suGiftCount() const; // "DN_suGiftCount"
    void setSuGiftCount(std::int64_t value);
    std::int64_t suCouponCount() const; // "DN_suCouponCount"
    void setSuCouponCount(std::int64_t value);

    DNString loginToken() const; // keychain "DN_loginToken"
    void setLoginToken(DNString value);

    bool isHideSuspend() const { return isHideSuspend_; }
    void setIsHideSuspend(bool value) { isHideSuspend_ = value; }
    bool isNotAutoLogin() const; // "DN_isNotAutoLogin"
    void setIsNotAutoLogin(bool value);

    DNString iosWapBoxUrl() const { return iosWapBoxUrl_; }
    void setIosWapBoxUrl(DNString value) { iosWapBoxUrl_ = std::move(value); }
    const nlohmann::json& xiaohao_id() const { return xiaohaoId_; }
    void setXiaohao_id(nlohmann::json value) { xiaohaoId_ = std::move(value); }
    DNString xiaohao_nickName() const { return xiaohaoNickName_; }
    void setXiaohao_nickName(DNString value) { xiaohaoNickName_ = std::move(value); }

    // Device id: the advertising identifier when tracking is allowed, else the
    // SDK's own UUID from the keychain; kept after first use; settable.
    std::string idfaStr();
    // The device UUID kept in the keychain ("com.durnelsdk.app.game"), made
    // and stored on first use.
    static std::string createUUID();
    void setIdfaStr(DNString value) { idfa_ = std::move(value); }

    // Forgets the password, the token and the sid (logout).
    void clearSecrets();

    ShareVale(const ShareVale&) = delete;
    ShareVale& operator=(const ShareVale&) = delete;
    ~ShareVale() = default;

private:
    ShareVale();
    void moveSecretsOutOfDefaults();
    DNString plistText(const char* key);

    DNString appID_, gameID_, appKey_, chanelid_;
    std::string phoneType_ = "3";
    std::string version_;
    DNString userID_, productName_, productDesc_;
    bool isHideSuspend_ = false;
    DNString iosWapBoxUrl_;
    nlohmann::json xiaohaoId_;
    DNString xiaohaoNickName_;
    DNString idfa_;
};

// Keys of the persisted state.
namespace DNKeys {
inline constexpr const char* kLoginStyle = "DN_LoginStyle";
inline constexpr const char* kUserName = "DN_username";
inline constexpr const char* kPassWord = "DN_pwd";
inline constexpr const char* kNoticeId = "DN_noticeId";
inline constexpr const char* kPtbValue = "DN_ptbValue";
inline constexpr const char* kSubUserName = "DN_subUserName";
inline constexpr const char* kIsRz = "DN_isRz";
inline constexpr const char* kSid = "DN_sid";
inline constexpr const char* kSuHomeCount = "DN_suHomeCount";
inline constexpr const char* kSuGiftCount = "DN_suGiftCount";
inline constexpr const char* kSuCouponCount = "DN_suCouponCount";
inline constexpr const char* kLoginToken = "DN_loginToken";
inline constexpr const char* kIsNotAutoLogin = "DN_isNotAutoLogin";
inline constexpr const char* kAccounts = "DN_accounts";
// Keychain item of the device UUID.
inline constexpr const char* kDeviceUUID = "com.durnelsdk.app.game";
} // namespace DNKeys
