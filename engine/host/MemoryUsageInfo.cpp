/*
 * Turns memory warnings into a flag that changes only while lowMemory() runs: the notification
 * merely marks a warning, and the next call acts on it.
 */
#include "engine/host/MemoryUsageInfo.h"

#include "engine/runtime/base/Logger.h"
#include "platform/system/ProcessMemory.h"

namespace nimbo {

namespace {
// Shared by every instance; while it is empty, the process's resident size is read instead.
MemoryUsageInfo::Source gSource;
constexpr double kMB = 1024.0 * 1024.0;
} // namespace

MemoryUsageInfo::MemoryUsageInfo() : totalMemory_(getTotalMemorySize()) {
    // The callback captures this, so the destructor has to remove the observer.
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kAppDidReceiveMemoryWarning, nullptr,
        [this](const platform::Notification&) { handleMemoryWarning(); });
}

MemoryUsageInfo::~MemoryUsageInfo() {
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void MemoryUsageInfo::setUsedMemorySource(Source source) {
    gSource = std::move(source);
}

double MemoryUsageInfo::getTotalMemorySize() {
    return static_cast<double>(platform::ProcessMemory::physicalBytes()) / kMB;
}

double MemoryUsageInfo::usedMemory() const {
    if (gSource)
        return gSource();
    return static_cast<double>(platform::ProcessMemory::residentBytes()) / kMB;
}

bool MemoryUsageInfo::lowMemory() {
    if (lowMemory_ && !didReceiveMemoryWarning_) {
        // With 4096 MB in total, the flag clears below 1638.4 MB.
        if (usedMemory() < 0.4 * totalMemory_) {
            lowMemory_ = false;
            Logger::log(LOG_WARNING, "_lowMemory = false;");
        }
    } else if (!lowMemory_ && didReceiveMemoryWarning_) {
        lowMemory_ = true;
        Logger::log(LOG_WARNING, "_lowMemory = true;");
        // Used up here, so that a later call can reach the clearing branch.
        didReceiveMemoryWarning_ = false;
    }
    return lowMemory_;
}

} // namespace nimbo
