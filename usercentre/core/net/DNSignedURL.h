#pragma once
// The web addresses the SDK opens with the player's login in them: the
// in-SDK pages' query, the tasks page and the customer-service page. Their
// signs are made here and nowhere else, each with its own salt setting.
#include <string>

namespace DNSignedURL {

// Lower-case hexadecimal MD5 of "username=..&appkey=..&logintime=..".
std::string sign(const std::string& userName, const std::string& appkey, const std::string& loginTime);
// Whether `sign` is the sign of these values.
bool isSignWithUserName(const std::string& sign, const std::string& userName, const std::string& appkey,
                        const std::string& sinceTime);

// "?gid=..&gameid=..&sid=..&username=..&logintime=..&sign=..&device=ios"
// for the in-SDK web pages, signed with the web sign salt setting.
std::string getWebViewURLArgument();

// The tasks page for the logged-in player at time stamp `t` (seconds),
// signed with the tasks-page salt setting; its values percent-encoded.
std::string tasksPage(const std::string& t);
// The customer-service page for the logged-in player.
std::string servicePage();

} // namespace DNSignedURL
