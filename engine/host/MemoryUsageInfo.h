#pragma once
// The low-memory flag: set by a memory warning, cleared once the resident
// size is under 40 % of physical memory with no warning pending.
#include "platform/foundation/NotificationCenter.h"

#include <functional>

namespace nimbo {

class MemoryUsageInfo {
public:
    MemoryUsageInfo();
    ~MemoryUsageInfo();
    MemoryUsageInfo(const MemoryUsageInfo&) = delete;
    MemoryUsageInfo& operator=(const MemoryUsageInfo&) = delete;

    void handleMemoryWarning() { didReceiveMemoryWarning_ = true; }
    static double getTotalMemorySize(); // MB
    double usedMemory() const;          // MB, 0 when unknown
    bool lowMemory();

    // Tests replace the resident-size reading (MB).
    using Source = std::function<double()>;
    static void setUsedMemorySource(Source source);

    bool warningPending() const { return didReceiveMemoryWarning_; }
    double totalMemory() const { return totalMemory_; }

private:
    bool didReceiveMemoryWarning_ = false;
    bool lowMemory_ = false;
    double totalMemory_ = 0;
    platform::NotificationCenter::ObserverId observer_ = 0;
};

} // namespace nimbo
