/*
 * Keeps a list of observers under a mutex and hands each posted notification to those whose name
 * and sender match. The shorter post forms and postText build a Notification and pass it to the
 * main post, which runs the handlers before it returns. The userInfo functions read values back
 * out, checking the type first.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Notification.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so it can still be used while static destructors run.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, const void* object,
                                                               Handler handler) {
    // Ids start at 1, so 0 means nothing was added, and removing 0 has no effect.
    if (!handler)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    ObserverId id = nextId_++;
    // Shared, so a handler that removes its own observer is not destroyed while it runs.
    observers_.push_back(Observer{id, name, object, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::post(const Notification& notification) {
    // Handlers run without the lock so they may add or remove observers and
    // post further notifications.
    std::vector<std::pair<ObserverId, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& o : observers_) {
            if (!o.name.empty() && o.name != notification.name)
                continue;
            if (o.object && o.object != notification.object)
                continue;
            targets.emplace_back(o.id, o.handler);
        }
    }
    for (auto& [id, handler] : targets) {
        // Looked up again before each call, since an earlier handler may have removed this
        // observer. One added during the post is not in targets and waits for the next post.
        bool stillThere;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stillThere = std::any_of(observers_.begin(), observers_.end(),
                                     [id = id](const Observer& o) { return o.id == id; });
        }
        if (stillThere)
            (*handler)(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* object) {
    post(Notification{name, object, nlohmann::json::object()});
}

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::postText(const std::string& name, const void* object,
                                  const std::vector<std::pair<std::string, std::string>>& userInfo) {
    // Starts as an object, so an empty list gives {} and not null. A repeated key keeps its last
    // value.
    auto info = nlohmann::json::object();
    for (const auto& [key, value] : userInfo)
        info[key] = value;
    post(Notification{name, object, std::move(info)});
}

std::optional<std::string> userInfoText(const Notification& notification, const std::string& key) {
    const auto& info = notification.userInfo;
    if (!info.is_object())
        return std::nullopt;
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> userInfoNumber(const Notification& notification, const std::string& key) {
    const auto& info = notification.userInfo;
    if (!info.is_object())
        return std::nullopt;
    auto it = info.find(key);
    // Integers count as numbers too and are converted: 3 reads as 3.0, while "3" and true read as
    // nullopt.
    if (it == info.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::vector<double> userInfoNumbers(const Notification& notification, const std::string& key) {
    std::vector<double> out;
    const auto& info = notification.userInfo;
    if (!info.is_object())
        return out;
    auto it = info.find(key);
    if (it == info.end() || !it->is_array())
        return out;
    // Zeros keep the positions aligned: [1, "x", 2] gives 1, 0, 2.
    for (const auto& member : *it)
        out.push_back(member.is_number() ? member.get<double>() : 0.0);
    return out;
}

} // namespace platform
