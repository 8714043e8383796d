#include "support/Xvfb.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbotest {

bool XvfbServer::start(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // Made before the fork: the child of a process with threads must not
    // allocate before it execs (another thread may hold the allocator).
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        // A test that aborts (a sanitizer report, a failed assertion in a
        // death path) never runs the destructor: the server must go with it
        // and must not hold the test's output pipe, or CTest waits for that
        // pipe until its time-out.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // -noreset: by default the server starts over whenever its last client
        // leaves, and a client that connects meanwhile is refused; a test that
        // looked at the screen and then starts its program met that now and
        // then on a busy machine (XOpenDisplay gave no display).
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    // The display number, one line; end of file when Xvfb could not start.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    display_ = ":" + number;
    return true;
}

XvfbServer::~XvfbServer() {
    stop();
}

void XvfbServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace nimbotest
