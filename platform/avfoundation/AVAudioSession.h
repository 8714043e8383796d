#pragma once
// The process's audio session: a category, an active flag, and the
// interruption notification. A desktop has no phone calls or alarms, so
// interruptions come only from whoever posts them (the shell or a test).
#include <mutex>
#include <string>

namespace platform {

inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionInterruptionNotification =
    "AVAudioSessionInterruptionNotification";
// User-info key of the interruption notification: 1 began, 0 ended.
inline constexpr const char* AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
enum : int { AVAudioSessionInterruptionTypeEnded = 0, AVAudioSessionInterruptionTypeBegan = 1 };
enum : unsigned { AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 1 };

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    // False with a description in `error` when refused.
    bool setCategory(const std::string& category, std::string* error);
    bool setActive(bool active, unsigned options, std::string* error);
    std::string category() const;
    bool isActive() const;
    unsigned lastDeactivationOptions() const;

    // Posts the interruption notification (sender: this session).
    void postInterruption(bool began);
    // A failure to report from the next setCategory / setActive calls (tests).
    void failNextCalls(const std::string& error);

private:
    bool takeFailure(std::string* error);

    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
    unsigned deactivationOptions_ = 0;
    std::string failure_;
};

} // namespace platform
