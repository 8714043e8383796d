#pragma once
// The account requests: sign-in, registration, SMS codes, real-name check,
// notice, role report, online-time report, logout report, and the list of
// saved accounts.
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNResponses.h"

class DNLoginAPI {
public:
    // "login/dologin". Its reply carries no login token: the account's
    // password in the result serves the next automatic login.
    static void LonginWithUsername(const DNString& userName, const DNString& passWord,
                                   std::function<void(const LoginResult&)> success, DNFailedCodeBlock failed);
    // "Login/telregister"
    static void doPhoneYzmLoginWithNumber(const DNString& number, const DNString& code,
                                          std::function<void(const LoginResult&)> success,
                                          DNFailedCodeBlock failed);
    // "Login/auto_login" with the stored token
    static void doNoPwdLoginWithSuccess(std::function<void(const LoginResult&)> success,
                                        DNFailedCodeBlock failed);
    // The same with a given user name and token (a one-time token handed
    // back by the box app); the token is not stored, the reply's "tk" is.
    static void doNoPwdLoginWithUserName(const DNString& userName, const DNString& token,
                                         std::function<void(const LoginResult&)> success,
                                         DNFailedCodeBlock failed);
    // "login/register"
    static void registerNewWithUsername(const DNString& userName, const DNString& passWord,
                                        std::function<void(const RegisterResult&)> success,
                                        DNFailedBlock failed);
    // "Sdkhome/yzm" (form). Types: "8" phone login, "4" binding, "5" password
    // reset, "7" unbinding.
    static void getSdkCodeWithNumber(const DNString& number, const DNString& name, const DNString& type,
                                     std::function<void(const DNBaseResponse&)> success,
                                     DNFailedBlock failed);
    // "login/idcheck"
    static void postRealNameToServerWithRealName(const DNString& realName, const DNString& userNumber,
                                                 std::function<void(const rzResult&)> success,
                                                 DNFailedBlock failed);
    // "Sdkmsg/getmsg"
    static void GetNoticeWithSuccess(std::function<void(const GetNotice&)> success, DNFailedCodeBlock failed);
    // "User/setRole"; the role dictionary has "roleId", "roleName",
    // "roleLevel", "zoneId", "zoneName" and "ext".
    static void SetRoleInfoWithInfoDic(const nlohmann::json& infoDic, std::function<void()> success,
                                       DNFailedBlock failed);
    // "login/setTime"; `block` gets the server's message when the day's
    // playing time is used up (status -2), and is not called otherwise.
    static void doUploadUserOlineTimeBlock(std::function<void(const DNString& message)> block);
    // "login/logout", fire and forget. The stored password, token and sid
    // are forgotten at once; the user name when the server has answered.
    static void LonginOutSendToService();

    // Saves the account of a login at the end of "DN_accounts" (replacing an
    // entry of the same name). The list keeps names only; the password, when
    // given, goes to the keychain.
    static void userLoginInfoWriteToLocal(const LoginResult& result, const DNString& passWord = std::nullopt);
    // The password saved with an account, if any.
    static DNString savedPasswordForAccount(const std::string& userName);
};
