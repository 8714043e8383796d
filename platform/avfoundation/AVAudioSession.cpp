/*
 * Keeps the session's category and active flag under one mutex, as plain state that drives no
 * audio device here. Both setters ask takeFailure first, so a planted failure refuses the change
 * and leaves the old state in place.
 */
#include "platform/avfoundation/AVAudioSession.h"

#include "platform/foundation/NotificationCenter.h"

#include <nlohmann/json.hpp>

namespace platform {

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

// Expects the caller to hold mutex_, which is not recursive. The failure is not used up: the
// setters keep failing until failNextCalls is given an empty string.
bool AVAudioSession::takeFailure(std::string* error) {
    if (failure_.empty())
        return false;
    if (error)
        *error = failure_;
    return true;
}

bool AVAudioSession::setCategory(const std::string& category, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (takeFailure(error))
        return false;
    category_ = category;
    return true;
}

bool AVAudioSession::setActive(bool active, unsigned options, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (takeFailure(error))
        return false;
    active_ = active;
    if (!active)
        deactivationOptions_ = options;
    return true;
}

std::string AVAudioSession::category() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return category_;
}

bool AVAudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

unsigned AVAudioSession::lastDeactivationOptions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deactivationOptions_;
}

void AVAudioSession::failNextCalls(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = error;
}

// Leaves active_ alone and does not lock, so an observer called from within post can use the
// session's methods.
void AVAudioSession::postInterruption(bool began) {
    NotificationCenter::defaultCenter().post(
        AVAudioSessionInterruptionNotification, this,
        {{AVAudioSessionInterruptionTypeKey,
          began ? AVAudioSessionInterruptionTypeBegan : AVAudioSessionInterruptionTypeEnded}});
}

} // namespace platform
