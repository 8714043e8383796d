#pragma once
// Serial dispatch queues: each owns one thread and runs its tasks in order.
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform {

class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    // Runs the tasks already queued, then joins the thread. Delayed tasks not
    // yet due are dropped.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(Task task);
    void after(Millis delay, Task task);
    // Runs the task on the queue and waits for it; inline when called from
    // the queue's own thread (so it cannot deadlock on itself).
    void sync(const Task& task);
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    std::string label_;
    RunLoop loop_;
    std::thread thread_;
};

} // namespace platform
