#include "support/ChildProcess.h"

#include "support/HangLimit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace nimbotest {

namespace {

std::string nameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::vector<std::string>& unset) {
    if (argv.empty() || pid_ > 0)
        return false;
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string name = nameOf(*e);
        bool drop = false;
        for (const auto& u : unset)
            drop = drop || u == name;
        for (const auto& a : env)
            drop = drop || nameOf(a) == name;
        if (!drop)
            all.emplace_back(*e);
    }
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : all)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    outFd_ = out[0];
    errFd_ = err[0];
    return true;
}

void ChildProcess::readAvailable(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[8192];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            ::close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

long ChildProcess::cpuTicks() const {
    if (pid_ <= 0)
        return 0;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command's name, which may hold spaces, in
    // parentheses: state is the first, user and system time the 12th and
    // 13th, those of its waited-for children the 14th and 15th.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::atol(field.c_str());
    return ticks;
}

void ChildProcess::reapIfEnded() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
        pid_ = -1;
}

bool ChildProcess::waitUntil(const std::function<bool()>& done) {
    // A hang is a program that shows no sign of life for the hang limit: no
    // output and no processor time. One that works, however slowly a busy
    // machine lets it, is waited for (a page decoding four large pictures
    // took minutes beside a full test run), up to a few hang limits in all
    // for one that works without end.
    const auto start = std::chrono::steady_clock::now();
    auto lastLife = start;
    std::size_t outputSeen = out_.size() + err_.size();
    long cpuSeen = cpuTicks();
    while (!done()) {
        if (outFd_ < 0 && errFd_ < 0) {
            // Both pipes closed: the program has ended (or closed them).
            if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_)
                pid_ = -1;
            return done();
        }
        const long cpu = cpuTicks();
        if (cpu > cpuSeen || out_.size() + err_.size() > outputSeen) {
            cpuSeen = cpu;
            outputSeen = out_.size() + err_.size();
            lastLife = std::chrono::steady_clock::now();
        }
        if (hangLimitPassed(lastLife) || std::chrono::steady_clock::now() - start > kHangLimit * 4)
            return false;
        // The poll returns at the next output; its bound only lets the
        // hang limit be checked.
        readAvailable(1000);
        reapIfEnded();
    }
    return true;
}

bool ChildProcess::waitForExit() {
    return waitUntil([this] { return pid_ <= 0 && outFd_ < 0 && errFd_ < 0; });
}

bool ChildProcess::terminate() {
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
    return waitForExit();
}

std::vector<std::string> ChildProcess::outLines() const {
    return splitLines(out_);
}
std::vector<std::string> ChildProcess::errLines() const {
    return splitLines(err_);
}

} // namespace nimbotest
