#pragma once
// Result blocks of the requests. Each request calls exactly one of its
// blocks once, on the main run loop (the SDK-information and pay-way
// requests call neither on replies they do not accept; the online-time and
// logout reports have no failure block).
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

using DNString = std::optional<std::string>;
// The message shown to the player; absent when the reply had none.
using DNFailedBlock = std::function<void(const DNString& message)>;
// The message and the code: the reply's status as the reply holds it (a
// number or a text), the text "501" when the server could not be reached,
// null when the reply had no status.
using DNFailedCodeBlock = std::function<void(const DNString& message, const nlohmann::json& code)>;

inline constexpr const char* kDNServerError = "服务器错误";
inline constexpr const char* kDNCannotConnect = "无法连接服务器";
inline constexpr const char* kDNUnreachableCode = "501";
