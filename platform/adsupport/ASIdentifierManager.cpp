/*
 * Hands out one upper-case UUID text per installation, with a switch that masks it. A request is
 * answered from the first source that applies: the all-zero text while tracking is off, then the
 * in-process override, then the sandbox file, and last a freshly made UUID that is written to that
 * file. One mutex guards the switch and the override and stays held through the file work, so two
 * threads asking at first use do not race to store different identifiers.
 */
#include "platform/adsupport/ASIdentifierManager.h"

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <random>

namespace platform {

namespace {

// Checks form alone: 36 characters, dashes at 8, 13, 18 and 23, hex digits elsewhere. A file with
// a trailing newline is 37 long and fails.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string makeUUIDString() {
    std::random_device device;
    std::array<unsigned char, 16> bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        auto word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // The high four bits of byte 6 become the version, 4, and the top two bits of byte 8 the
    // variant: 0xAB turns into 0x4B, 0xFF into 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

ASIdentifierManager& ASIdentifierManager::sharedManager() {
    static ASIdentifierManager manager;
    return manager;
}

std::string ASIdentifierManager::advertisingIdentifier() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!trackingEnabled_)
        return kZeroIdentifier;
    if (override_)
        return *override_;
    // Read on every call: the sandbox may change (tests) and the file is tiny.
    const auto file = Sandbox::library() / "AdSupport" / "identifier";
    if (auto stored = readWholeFile(file)) {
        auto text = upper(*stored);
        if (isUUIDText(text))
            return text;
        logFormat(LogLevel::Warning, "ASIdentifierManager: %s is damaged; making a new identifier",
                  file.c_str());
    }
    auto fresh = makeUUIDString();
    // A failed write is logged and the caller still gets the new text, but the next call finds
    // nothing valid stored and makes another.
    std::error_code ec;
    if (!writeFileAtomically(file, fresh, ec, 0600))
        logFormat(LogLevel::Error, "ASIdentifierManager: cannot keep the identifier: %s",
                  ec.message().c_str());
    return fresh;
}

bool ASIdentifierManager::isAdvertisingTrackingEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trackingEnabled_;
}

void ASIdentifierManager::setAdvertisingTrackingEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    trackingEnabled_ = enabled;
}

void ASIdentifierManager::setAdvertisingIdentifier(std::optional<std::string> identifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (identifier)
        identifier = upper(*identifier);
    override_ = std::move(identifier);
}

} // namespace platform
