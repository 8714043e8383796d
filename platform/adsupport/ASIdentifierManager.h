#pragma once
// The advertising identifier of the device and whether the user allows
// tracking with it.
//
// Linux has no such identifier: the stand-in makes a random one once and keeps
// it in the application's sandbox (Library/AdSupport/identifier, mode 0600),
// so it is stable for the installation and tells nothing about the machine.
// When tracking is limited the identifier reads as all zeros, as on the phone.
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class ASIdentifierManager {
public:
    static constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";

    static ASIdentifierManager& sharedManager();

    // Upper-case 36-character UUID text; kZeroIdentifier when tracking is limited.
    std::string advertisingIdentifier();
    bool isAdvertisingTrackingEnabled() const;

    // Controls of the stand-in (device settings on the phone; tests use them).
    void setAdvertisingTrackingEnabled(bool enabled);
    // Replaces the stored identifier for this process; nullopt goes back to the stored one.
    void setAdvertisingIdentifier(std::optional<std::string> identifier);

private:
    ASIdentifierManager() = default;
    mutable std::mutex mutex_;
    bool trackingEnabled_ = true;
    std::optional<std::string> override_;
};

// A new random (version 4) UUID in the platform's upper-case text form.
std::string makeUUIDString();

} // namespace platform
