#pragma once
// A program the tests and benchmarks start with its standard output and
// error in a file, ended with SIGTERM when it goes out of scope.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace nimbotest {

// A program with its output in a file.
class LoggedProgram {
public:
    LoggedProgram() = default;
    LoggedProgram(const LoggedProgram&) = delete;
    LoggedProgram& operator=(const LoggedProgram&) = delete;
    ~LoggedProgram() { stop(); }
    // Starts args[0] with this process's environment and `env` before it,
    // its standard output and error both in `log`.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::filesystem::path& log) {
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> all(env);
        for (char** e = environ; *e; ++e)
            all.emplace_back(*e);
        for (auto& e : all)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }
    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0)
            return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // The exit status as waitpid gives it, once the program has ended.
    int status() const { return status_; }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

} // namespace nimbotest
