#include "support/LifeWatch.h"

#include "support/HangLimit.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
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
// 15th.
bool readStat(pid_t pid, StatLine& out) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    out = {};
    for (int i = 1; i <= 15 && fields >> field; ++i) {
        if (i == 2)
            out.parent = static_cast<pid_t>(std::atol(field.c_str()));
        else if (i >= 12)
            out.ticks += std::atol(field.c_str());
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
            if (pid > 0 && end && *end == '\0' && readStat(static_cast<pid_t>(pid), line))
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
