/*
 * Keeps a JSON object of settings in memory and mirrors it to one file. Getters copy values out
 * under mutex_; setters either write the whole file at once or, while writes are held, only change
 * memory and set dirty_ for synchronize() to save later. The methods ending in Locked expect the
 * caller to hold mutex_, which is not recursive, so public methods that lock must not be called
 * while it is held.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/JsonDepth.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace platform {

namespace {
std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardDefaults;
} // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard<std::mutex> lock(standardMutex);
    if (!standardDefaults) {
        auto file = Sandbox::library() / "Preferences" / (Bundle::main().identifier() + ".json");
        standardDefaults = std::make_unique<UserDefaults>(file);
    }
    return *standardDefaults;
}

// Destroys the instance, whose destructor saves held changes; references from standard() end here,
// and the next call opens the file of the sandbox then current.
void UserDefaults::resetStandard() {
    std::lock_guard<std::mutex> lock(standardMutex);
    standardDefaults.reset();
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {
    reload();
}

UserDefaults::~UserDefaults() {
    synchronize();
}

void UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    *values_ = nlohmann::json::object();
    auto text = readWholeFile(file_);
    if (!text)
        return;
    // Depth is measured on the raw text, before parsing, so a deeper document is never built in
    // memory.
    if (jsonNestingDepth(*text) > kMaxDepth) {
        logFormat(LogLevel::Warning, "UserDefaults: %s nests deeper than %zu levels; starting empty",
                  file_.c_str(), kMaxDepth);
        return;
    }
    // With exceptions off, bad JSON yields a discarded value, which is_object() rejects like an
    // array or a number.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object()) {
        *values_ = std::move(parsed);
    } else {
        // Writes are atomic, so this is damage from outside: keep the file
        // for inspection and start empty rather than crash.
        logFormat(LogLevel::Warning, "UserDefaults: %s is not a JSON object; starting empty", file_.c_str());
    }
}

// Returns a copy, or null for a missing key; the converting getters below work on it after the
// lock is released.
nlohmann::json UserDefaults::object(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_->find(key);
    return it == values_->end() ? nlohmann::json() : *it;
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(values_->size());
    for (auto it = values_->begin(); it != values_->end(); ++it)
        out.push_back(it.key());
    return out;
}

std::optional<std::string> UserDefaults::text(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_->find(key);
    if (it == values_->end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_->contains(key);
}

std::string UserDefaults::string(const std::string& key, const std::string& fallback) const {
    auto v = object(key);
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number())
        return v.dump();
    return fallback;
}

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
    auto v = object(key);
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    // Any other string is false, not the fallback: "on" reads as false.
    if (v.is_string()) {
        auto s = v.get<std::string>();
        return s == "1" || s == "YES" || s == "yes" || s == "true" || s == "TRUE";
    }
    return fallback;
}

std::int64_t UserDefaults::integer(const std::string& key, std::int64_t fallback) const {
    auto v = object(key);
    // Tested first because is_number_integer() is true for unsigned values as well.
    if (v.is_number_unsigned()) {
        // Above the signed range it has no integer reading.
        auto u = v.get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(u)
                   : fallback;
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // Converting NaN or a value outside the signed range is undefined;
        // both come from a hand-edited file or another writer, not from us.
        double d = v.get<double>();
        // -2^63 is allowed and 2^63 is not: the largest int64_t, 2^63 - 1, has no exact double.
        // The cast then drops the fraction, so 2.9 gives 2.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return fallback;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    // std::stoll stops at the first character that does not fit, so "42px" gives 42; no digits or
    // an overflow throws and gives the fallback.
    if (v.is_string()) {
        try {
            return std::stoll(v.get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

double UserDefaults::number(const std::string& key, double fallback) const {
    auto v = object(key);
    if (v.is_number())
        return v.get<double>();
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        try {
            return std::stod(v.get<std::string>());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

bool UserDefaults::writeLocked(const nlohmann::json& values) {
    std::error_code ec;
    // The replace handler turns invalid UTF-8 into U+FFFD; the default would throw from dump().
    if (!writeFileAtomically(file_, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), ec,
                             0600)) {
        logFormat(LogLevel::Error, "UserDefaults: cannot write %s: %s", file_.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Writes first and adopts next only on success, so a failed write leaves memory as it was.
bool UserDefaults::persistLocked(const nlohmann::json& next) {
    if (!writeLocked(next))
        return false;
    *values_ = next;
    return true;
}

bool UserDefaults::set(const std::string& key, nlohmann::json value) {
    // Comes before the lock, since remove() takes mutex_ itself.
    if (value.is_null())
        return remove(key);
    std::lock_guard<std::mutex> lock(mutex_);
    if (holdWrites_) {
        (*values_)[key] = std::move(value);
        dirty_ = true;
        return true;
    }
    auto next = *values_;
    next[key] = std::move(value);
    return persistLocked(next);
}

bool UserDefaults::setText(const std::string& key, const std::string& value) {
    return set(key, value);
}

bool UserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing key is already removed, so nothing is written.
    if (!values_->contains(key))
        return true;
    if (holdWrites_) {
        values_->erase(key);
        dirty_ = true;
        return true;
    }
    auto next = *values_;
    next.erase(key);
    return persistLocked(next);
}

void UserDefaults::setHoldsWrites(bool hold) {
    {
        // The lock ends with this block because synchronize() takes it again.
        std::lock_guard<std::mutex> lock(mutex_);
        holdWrites_ = hold;
    }
    if (!hold)
        synchronize();
}

bool UserDefaults::hasUnsavedChanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_)
        return true;
    // dirty_ stays set after a failed write, so a later call tries again.
    if (!writeLocked(*values_))
        return false;
    dirty_ = false;
    return true;
}

} // namespace platform
