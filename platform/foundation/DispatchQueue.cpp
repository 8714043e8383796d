/*
 * Runs tasks in order on one thread by driving a RunLoop there; the public calls post to that
 * loop, and destruction posts the stop as a last task before joining.
 */
#include "platform/foundation/DispatchQueue.h"

#include <future>

#include <pthread.h>

namespace platform {

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {
    // Started in the body, when the members the thread uses already exist.
    thread_ = std::thread([this] {
        std::string name = label_.substr(0, 15); // the kernel keeps 15 bytes
        pthread_setname_np(pthread_self(), name.c_str());
        loop_.run();
    });
}

DispatchQueue::~DispatchQueue() {
    // Queued after every task already posted, so those still run.
    loop_.post([this] { loop_.stop(); });
    if (thread_.joinable())
        thread_.join();
}

void DispatchQueue::async(Task task) {
    loop_.post(std::move(task));
}

void DispatchQueue::after(Millis delay, Task task) {
    loop_.postDelayed(delay, std::move(task));
}

void DispatchQueue::sync(const Task& task) {
    if (!task)
        return;
    // Posting and then waiting here would block the very thread that has to run the task.
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because the caller waits below until the task has run.
    loop_.post([&] {
        task();
        done.set_value();
    });
    finished.wait();
}

bool DispatchQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

} // namespace platform
