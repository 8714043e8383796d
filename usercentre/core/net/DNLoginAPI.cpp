/*
 * Sends the account requests and updates the session state and the saved accounts. A typical
 * request fills a parameter object from its arguments and the ShareVale singleton, sends it
 * through DNRequest, and on status 1 hands a parsed model to the success block, otherwise a
 * message to the failure block; unreachable() turns the same failure block into the handler for a
 * request that fails. Short keys have a meaning per request, so one letter carries different
 * values in different methods. Two further methods work locally, with account names in the user
 * defaults and passwords in the keychain.
 */
#include "usercentre/core/net/DNLoginAPI.h"

#include "platform/foundation/UserDefaults.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/state/ShareVale.h"

using DNRequest::status;
using DNRequest::unreachable;

namespace {

ShareVale& share() {
    return ShareVale::sharedInstance();
}

DNString text(const nlohmann::json& reply, const char* key) {
    return DNText(DNMember(reply, key));
}

// Keys every sign-in request carries after the user name and password.
void addDeviceKeys(DNParams& params) {
    // Password login, phone login, automatic login and registration all add these letters, so
    // their own fields keep to "z", "b", "h", "i" and "tk". Reusing a letter would overwrite the
    // earlier value.
    DNSet(params, "c", share().phoneType());
    DNSet(params, "d", share().gameID());
    DNSet(params, "e", DNRequest::advertisingIdentifier());
    DNSet(params, "f", share().chanelid());
    DNSet(params, "x", share().appID());
}

} // namespace

// The reply handler keeps its own copies of both blocks. The failure block is copied rather than
// moved because unreachable(failed) needs it as well.
void DNLoginAPI::LonginWithUsername(const DNString& userName, const DNString& passWord,
                                    std::function<void(const LoginResult&)> success,
                                    DNFailedCodeBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "z", userName);
    DNSet(params, "b", passWord);
    addDeviceKeys(params);
    DNRequest::scrambled(
        DNApi::kDoLogin, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                // Stored before the success block runs, so that block already finds the new
                // address in ShareVale.
                share().setIosWapBoxUrl(text(reply, "url"));
                if (success)
                    success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                // The status is passed on as the raw JSON value: a reply of {"z":-1,"x":"m"} ends
                // in failed("m", -1).
                failed(text(reply, "x"), DNMember(reply, "z"));
            }
        },
        unreachable(failed));
}

// The phone number takes the place of the user name in "z", the SMS code goes in "i", and no "b"
// is sent.
void DNLoginAPI::doPhoneYzmLoginWithNumber(const DNString& number, const DNString& code,
                                           std::function<void(const LoginResult&)> success,
                                           DNFailedCodeBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "z", number);
    addDeviceKeys(params);
    DNSet(params, "h", share().version());
    DNSet(params, "i", code);
    DNRequest::scrambled(
        DNApi::kTelRegister, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                // doNoPwdLoginWithSuccess() reads this token back from ShareVale, so a later
                // automatic login depends on this line.
                share().setLoginToken(text(reply, "tk"));
                share().setIosWapBoxUrl(text(reply, "url"));
                if (success)
                    success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "x"), DNMember(reply, "z"));
            }
        },
        unreachable(failed));
}

void DNLoginAPI::doNoPwdLoginWithSuccess(std::function<void(const LoginResult&)> success,
                                         DNFailedCodeBlock failed) {
    // User name and token are read from ShareVale at the moment of the call, so both have to be
    // set by then.
    doNoPwdLoginWithUserName(share().userName(), share().loginToken(), std::move(success), std::move(failed));
}

void DNLoginAPI::doNoPwdLoginWithUserName(const DNString& userName, const DNString& token,
                                          std::function<void(const LoginResult&)> success,
                                          DNFailedCodeBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "z", userName);
    DNSet(params, "b", "");
    addDeviceKeys(params);
    DNSet(params, "tk", token);
    DNRequest::scrambled(
        DNApi::kAutoLogin, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                // The reply's token replaces the stored one. If "t1" was sent and the reply
                // carries "t2", the next doNoPwdLoginWithSuccess() sends "t2".
                share().setLoginToken(text(reply, "tk"));
                if (success)
                    success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "x"), DNMember(reply, "z"));
            }
        },
        unreachable(failed, kDNCannotConnect));
}

// Takes nothing from the reply into ShareVale, neither a token nor an address, unlike the phone
// login. The failure message is under "d" here, and the block gets no status.
void DNLoginAPI::registerNewWithUsername(const DNString& userName, const DNString& passWord,
                                         std::function<void(const RegisterResult&)> success,
                                         DNFailedBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "z", userName);
    DNSet(params, "b", passWord);
    addDeviceKeys(params);
    DNSet(params, "h", share().version());
    DNRequest::scrambled(
        DNApi::kRegister, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                if (success)
                    success(RegisterResult::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "d"));
            }
        },
        unreachable(failed));
}

// Goes out through DNRequest::form instead of DNRequest::scrambled, and the reply has its status
// in "a" and its message in "b".
void DNLoginAPI::getSdkCodeWithNumber(const DNString& number, const DNString& name, const DNString& type,
                                      std::function<void(const DNBaseResponse&)> success,
                                      DNFailedBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "sj", number);
    DNSet(params, "username", name);
    DNSet(params, "type", type);
    DNRequest::form(
        DNApi::kSmsCode, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "a") == 1) {
                // The success message is made here; of a good reply only the status is used.
                DNBaseResponse response;
                response.mesage = "验证码已发送";
                if (success)
                    success(response);
            } else if (failed) {
                failed(text(reply, "b"));
            }
        },
        unreachable(failed));
}

void DNLoginAPI::postRealNameToServerWithRealName(const DNString& realName, const DNString& userNumber,
                                                  std::function<void(const rzResult&)> success,
                                                  DNFailedBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "id", userNumber);
    DNSet(params, "r", realName);
    // The account being checked is the user name in ShareVale, so it has to be set before this
    // call. The arguments supply only the real name and the number.
    DNSet(params, "i", share().userName());
    DNSet(params, "g", share().gameID());
    DNRequest::scrambled(
        DNApi::kIdCheck, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "z") == 1) {
                if (success)
                    success(rzResult::responseWithDic(reply));
            } else if (failed) {
                failed(text(reply, "b"));
            }
        },
        unreachable(failed));
}

void DNLoginAPI::GetNoticeWithSuccess(std::function<void(const GetNotice&)> success,
                                      DNFailedCodeBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "z", share().userName());
    DNSet(params, "b", share().chanelid());
    DNSet(params, "c", share().gameID());
    DNRequest::scrambled(
        DNApi::kGetNotice, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "code") == 1) {
                if (success)
                    success(GetNotice::responseWithDic(reply));
            } else if (failed) {
                // The text is fixed, so the raw "code" is what lets the caller tell one refusal
                // from another.
                failed(std::string("获取失败"), DNMember(reply, "code"));
            }
        },
        unreachable(failed));
}

void DNLoginAPI::SetRoleInfoWithInfoDic(const nlohmann::json& infoDic, std::function<void()> success,
                                        DNFailedBlock failed) {
    DNParams params = DNParams::object();
    DNSet(params, "z", share().userName());
    DNSet(params, "b", share().gameID());
    // The role values go in as JSON: a roleLevel of 12 stays a number and "12" stays text, while a
    // null leaves its key out.
    DNSet(params, "c", DNMember(infoDic, "roleId"));
    DNSet(params, "d", DNMember(infoDic, "roleName"));
    DNSet(params, "e", DNMember(infoDic, "roleLevel"));
    DNSet(params, "f", DNMember(infoDic, "zoneId"));
    DNSet(params, "x", DNMember(infoDic, "zoneName"));
    DNSet(params, "h", DNMember(infoDic, "ext"));
    DNSet(params, "i", share().appID());
    DNSet(params, "xh", share().subUserName());
    DNRequest::scrambled(
        DNApi::kSetRole, params,
        [success, failed](const nlohmann::json& reply) {
            if (status(reply, "code") == 1) {
                if (success)
                    success();
            } else if (failed) {
                failed(std::string("信息错误"));
            }
        },
        unreachable(failed));
}

void DNLoginAPI::doUploadUserOlineTimeBlock(std::function<void(const DNString& message)> block) {
    DNParams params = DNParams::object();
    DNSet(params, "n", share().userName());
    DNSet(params, "g", share().gameID());
    DNRequest::scrambled(
        DNApi::kSetTime, params,
        [block](const nlohmann::json& reply) {
            // A status of 1, for example, ends here without a call. The request is given no
            // failure handler either, so a failed report stays silent.
            if (status(reply, "z") == -2 && block)
                block(text(reply, "b"));
        },
        nullptr);
}

void DNLoginAPI::LonginOutSendToService() {
    DNParams params = DNParams::object();
    // The parameters take copies of the ShareVale values, so they have to be filled before the
    // state is cleared below.
    DNSet(params, "z", share().userName());
    DNSet(params, "b", share().phoneType());
    DNSet(params, "c", share().gameID());
    DNSet(params, "d", DNRequest::advertisingIdentifier());
    DNSet(params, "e", share().chanelid());
    DNSet(params, "f", share().appID());
    DNSet(params, "h", share().version());
    // Secrets of the session end with it, whatever the server says.
    share().clearSecrets();
    // Runs on a reply of any status. When the request fails the user name stays, since no failure
    // handler is given.
    DNRequest::scrambled(
        DNApi::kLogout, params, [](const nlohmann::json&) { share().setUserName(std::string()); }, nullptr);
}

// Saving "a" into a list holding "a", "b" gives "b", "a": the old entry is removed and the new one
// appended, so the latest save is at the end.
void DNLoginAPI::userLoginInfoWriteToLocal(const LoginResult& result, const DNString& passWord) {
    auto& defaults = platform::UserDefaults::standard();
    auto accounts = defaults.object(DNKeys::kAccounts);
    // On first use, or when the stored value is not a list, start from an empty one; the loop and
    // push_back below need an array.
    if (!accounts.is_array()) {
        accounts = nlohmann::json::array();
        defaults.set(DNKeys::kAccounts, accounts);
    }
    const auto name = DNText(result.userName);
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        // The array and size checks come first because element 0 may only be read from a non-empty
        // array.
        if (it->is_array() && !it->empty() && DNText((*it)[0]) == name) {
            // erase() invalidates the iterator, so the loop has to end here. One removal is enough
            // as long as saves go through this method, which leaves a name in the list at most
            // once.
            accounts.erase(it);
            break;
        }
    }
    accounts.push_back(nlohmann::json::array({DNJsonText(name), ""}));

    // The vault is keyed by user name, so without a name there is nothing to file a password
    // under.
    if (name) {
        auto vault = DNKeyChain::load(DNKeys::kAccounts);
        // Erasing by key throws on a JSON value that is not an object, so the vault must be one
        // before either branch below.
        if (!vault.is_object())
            vault = nlohmann::json::object();
        // Saving without a password also forgets one saved earlier: {"a":"p","b":"q"} becomes
        // {"b":"q"} for "a". The other accounts survive because the whole object is loaded,
        // changed and saved again.
        if (passWord)
            vault[*name] = *passWord;
        else
            vault.erase(*name);
        DNKeyChain::save(DNKeys::kAccounts, vault);
    }
    if (!defaults.set(DNKeys::kAccounts, accounts))
        platform::log(kDNLogTag, platform::LogLevel::Error, "cannot store the saved accounts");
}

// Looks in the keychain object that userLoginInfoWriteToLocal() fills, so the name has to be
// spelled exactly as it was saved.
DNString DNLoginAPI::savedPasswordForAccount(const std::string& userName) {
    return DNText(DNMember(DNKeyChain::load(DNKeys::kAccounts), userName));
}
