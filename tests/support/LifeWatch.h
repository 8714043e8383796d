#pragma once
// Whether a program a test waits on is still getting somewhere. A wait's
// limit counts only time in which the program shows no sign of life: a
// program that works, however slowly a busy machine lets it, is waited for,
// up to a few hang limits in all for one that works without end.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace nimbotest {

// Processor time (clock ticks) that a process and every process below it
// have used, with the children each of them has reaped; 0 once it is gone.
long processTreeTicks(pid_t root);

// The size of a file (a program's log), 0 while it does not exist.
long long fileBytes(const std::filesystem::path& file);

class LifeWatch {
public:
    // `signs` answers a number that grows while the program lives: its
    // processor time, the bytes of output it has written.
    explicit LifeWatch(std::function<long long()> signs);
    // The program's processor time (its whole process tree) and, when
    // given, the size of its log.
    LifeWatch(pid_t program, const std::filesystem::path& log = {});

    // False once the wait should give up: no sign of life for the hang
    // limit, or four hang limits of work without the awaited event. Cheap
    // to call in a tight polling loop: the signs are read a few times a
    // second.
    bool goesOn();
    // Why goesOn() said no, for the failure's message.
    std::string why() const;

private:
    std::function<long long()> signs_;
    std::chrono::steady_clock::time_point start_, lastLife_, lastLook_;
    long long seen_ = 0;
    bool hung_ = false, endless_ = false;
};

} // namespace nimbotest
