/*
 * Builds the addresses and query arguments of web pages from the current session, and computes and
 * checks the MD5 signature that goes with them. Session values that are missing are sent as empty
 * text. The two signed builders share one signing function but use different salts, so a signature
 * made for one does not fit the other.
 */
#include "usercentre/core/net/DNSignedURL.h"

#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"

// The field order and names are part of the hashed text: user "amy", key "K" and time "100" hash
// "username=amy&appkey=K&logintime=100". Changing any character changes the signature.
std::string DNSignedURL::sign(const std::string& userName, const std::string& appkey,
                              const std::string& loginTime) {
    return URLEncode::md5String("username=" + userName + "&appkey=" + appkey + "&logintime=" + loginTime);
}

// Recomputes the signature and compares exactly, so the letter case of the hex digits matters.
bool DNSignedURL::isSignWithUserName(const std::string& sign, const std::string& userName,
                                     const std::string& appkey, const std::string& sinceTime) {
    return sign == DNSignedURL::sign(userName, appkey, sinceTime);
}

// Starts with "?", so it must be appended to an address that has no query yet.
std::string DNSignedURL::getWebViewURLArgument() {
    auto& share = ShareVale::sharedInstance();
    const std::string gameID = share.gameID().value_or("");
    const std::string userName = share.userName().value_or("");
    // Read once, because the time sent as logintime must be the one that was signed; a second read
    // could fall in the next second.
    const std::string seconds = URLEncode::getNowTimeTimestamp();
    return "?gid=" + gameID + "&gameid=" + gameID + "&sid=" + share.sid().value_or("") +
           "&username=" + userName + "&logintime=" + seconds +
           "&sign=" + sign(userName, DNSettings::webSignSalt(), seconds) + "&device=ios";
}

// The signature is taken over the raw user name and `t`, while the query carries their escaped
// forms.
std::string DNSignedURL::tasksPage(const std::string& t) {
    auto& share = ShareVale::sharedInstance();
    const std::string user = share.userName().value_or("");
    return DNApi::apiBase() + "Agreement/rw?username=" + URLEncode::queryValue(user) +
           "&device=ios&imel=" + URLEncode::queryValue(DNRequest::advertisingIdentifier()) +
           "&gameid=" + URLEncode::queryValue(share.gameID().value_or("")) +
           "&logintime=" + URLEncode::queryValue(t) + "&sign=" + sign(user, DNSettings::taskSignSalt(), t);
}

// Carries neither time nor signature, and identifies the app by appID, not by the gameID used
// above.
std::string DNSignedURL::servicePage() {
    auto& share = ShareVale::sharedInstance();
    return DNApi::apiBase() +
           "sdkservicesdk/sdk_kefu_index?username=" + URLEncode::queryValue(share.userName().value_or("")) +
           "&type=ios&cpsId=" + URLEncode::queryValue(share.chanelid().value_or("")) +
           "&appid=" + URLEncode::queryValue(share.appID().value_or(""));
}
