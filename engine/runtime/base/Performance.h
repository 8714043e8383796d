#pragma once
// The game clock: milliseconds since start(), 0 before it.
#include <chrono>

namespace nimbo {

class Performance {
public:
    void start();
    double now() const;
    bool isStarted() const { return started_; }

private:
    std::chrono::steady_clock::time_point start_{};
    bool started_ = false;
};

} // namespace nimbo
