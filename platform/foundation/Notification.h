#pragma once
// A posted notification: name, sender and user-info dictionary.
#include <nlohmann/json.hpp>

#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;
    nlohmann::json userInfo = nlohmann::json::object();
};

} // namespace platform
