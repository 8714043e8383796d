/*
 * Spawns a program with its output and error on two pipes and gathers each in its own string.
 * After start, waitUntil drives the work: it tests the caller's condition, reads through
 * readAvailable, then reaps without blocking. A positive pid_ marks a child not yet reaped, a
 * descriptor of -1 a closed pipe.
 */
#include "support/ChildProcess.h"

#include "support/LifeWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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
    // An inherited variable named in either list is dropped: with env {"A=2"}, an inherited "A=1"
    // goes and "A=2" is appended below, so the child sees one A.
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
    // These pointers lead into the strings of `all`, so they are taken after its last insertion;
    // growth could move the strings.
    for (auto& e : all)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps these pipe ends out of the child, which gets only the duplicates made
    // below as 1 and 2.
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
    // This process's own write ends are closed next; while one stayed open, the pipe would never
    // report end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        // A failed spawn may leave any value in pid_; -1 keeps the destructor from signalling it.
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
    // poll ignores a negative descriptor and sets its revents to 0, so one closed pipe does not
    // disturb the other.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[8192];
        // Takes at most 8192 bytes; of 10000 waiting, 1808 stay for the next poll.
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            ::close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

void ChildProcess::reapIfEnded() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
        pid_ = -1;
}

bool ChildProcess::waitUntil(const std::function<bool()>& done) {
    // Its output and its processor time (a page decoding four large
    // pictures took minutes beside a full test run) are its signs of life.
    const pid_t program = pid_;
    // The id is captured by value because reapIfEnded resets pid_ while output may still be
    // arriving.
    LifeWatch life([this, program] {
        return processTreeTicks(program) + static_cast<long long>(out_.size() + err_.size());
    });
    while (!done()) {
        if (outFd_ < 0 && errFd_ < 0) {
            // Both pipes closed: the program has ended (or closed them).
            if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_)
                pid_ = -1;
            // Asked again because the reaping above can make waitForExit's condition true.
            return done();
        }
        if (!life.goesOn())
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
