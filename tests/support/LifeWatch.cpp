#include "support/LifeWatch.h"

#include "support/HangLimit.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <vector>

namespace nimbotest {

namespace {

struct StatLine {
    pid_t parent = 0;
    long ticks = 0;
};

// /proc/PID/stat: the fields after the command's name, which may hold
// spaces, in parentheses: state is the first, the parent the second, user
// and system time the 12th and 13th, those of reaped children the 14th and
// 15th. Read with plain calls: every process of the machine is read a few
// times a second while a test waits, and file streams made that a tenth of
// a sanitized test's processor time.
bool readStat(const char* pid, StatLine& out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    if (!p)
        return false;
    ++p;
    out = {};
    for (int i = 1; i <= 15; ++i) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        if (i == 2)
            out.parent = static_cast<pid_t>(std::atol(p));
        else if (i >= 12)
            out.ticks += std::atol(p);
        while (*p && *p != ' ')
            ++p;
    }
    return true;
}

} // namespace

long processTreeTicks(pid_t root) {
    if (root <= 0)
        return 0;
    std::map<pid_t, StatLine> all;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* e = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            StatLine line;
            if (pid > 0 && end && *end == '\0' && readStat(e->d_name, line))
                all[static_cast<pid_t>(pid)] = line;
        }
        ::closedir(proc);
    }
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, line] : all)
        children[line.parent].push_back(pid);
    long ticks = 0;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        if (auto it = all.find(pid); it != all.end())
            ticks += it->second.ticks;
        if (auto it = children.find(pid); it != children.end())
            todo.insert(todo.end(), it->second.begin(), it->second.end());
    }
    return ticks;
}

long long fileBytes(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<long long>(size);
}

LifeWatch::LifeWatch(std::function<long long()> signs)
    : signs_(std::move(signs)), start_(std::chrono::steady_clock::now()), lastLife_(start_),
      lastLook_(start_), seen_(signs_()) {}

LifeWatch::LifeWatch(pid_t program, const std::filesystem::path& log)
    : LifeWatch([program, log] { return processTreeTicks(program) + (log.empty() ? 0 : fileBytes(log)); }) {}

bool LifeWatch::goesOn() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ >= std::chrono::milliseconds(250)) {
        lastLook_ = now;
        const long long signs = signs_();
        if (signs != seen_) {
            seen_ = signs;
            lastLife_ = now;
        }
    }
    hung_ = hangLimitPassed(lastLife_);
    endless_ = now - start_ > kHangLimit * 4;
    return !hung_ && !endless_;
}

std::string LifeWatch::why() const {
    if (hung_)
        return "no sign of life for " + std::to_string(kHangLimit.count()) + " s";
    if (endless_)
        return "still not there after " + std::to_string((kHangLimit * 4).count()) + " s of work";
    return "still waiting";
}

} // namespace nimbotest
