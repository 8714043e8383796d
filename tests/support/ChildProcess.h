#pragma once
// A program a test runs the way a user does, with its standard output and
// standard error read apart as they arrive, so the test can wait for a line
// (an event) and then look at what went where.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbotest {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends a program still running (SIGKILL) and reaps it.
    ~ChildProcess();

    // Starts argv[0] with this process's environment, less the variables
    // named in `unset`, plus `env` ("NAME=value", replacing same-named ones).
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::vector<std::string>& unset = {});
    // Reads until `done()` is true (checked after every read) or the program
    // has ended and its output is read; false when the program has shown no
    // sign of life (output, processor time) for the hang limit first, or has
    // worked for four hang limits without reaching `done()`.
    bool waitUntil(const std::function<bool()>& done);
    // Reads everything up to the program's end; false on the hang limit.
    bool waitForExit();
    // SIGTERM, then the end as waitForExit.
    bool terminate();

    bool running() const { return pid_ > 0; }
    // The program's process id while it runs.
    pid_t pid() const { return pid_; }
    // The exit status as waitpid gives it (valid once the program ended).
    int status() const { return status_; }
    // Output so far, and the same as lines (without their line feeds).
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;

private:
    void readAvailable(int timeoutMs);
    void reapIfEnded();

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    int status_ = -1;
    std::string out_, err_;
};

} // namespace nimbotest
