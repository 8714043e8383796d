#pragma once
// While one lives, this process writes files no longer than the limit: past
// it the system refuses the write with EFBIG, as a full disk or quota
// refuses a writer (SIGXFSZ, which would end the process, is ignored
// meanwhile). The limit and the signal's handling are put back after it.
// The limit holds for every thread of the process, so it is kept short.
#include <csignal>
#include <sys/resource.h>

namespace nimbotest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ok_ = ok_ && ::sigaction(SIGXFSZ, &ignore, &oldAction_) == 0;
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Whether the limit is in force.
    bool ok() const { return ok_; }

private:
    rlimit before_{};
    struct sigaction oldAction_ {};
    bool ok_ = false;
};

} // namespace nimbotest
