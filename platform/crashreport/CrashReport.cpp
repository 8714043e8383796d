/*
 * Leaves a start record when the service starts and a text report when a fatal signal ends the
 * process. startWithAppId does the work that is unfit for a signal handler while the process is
 * still healthy: it makes the directory, copies the path and identifier into fixed buffers, and
 * installs the handlers last. onFatalSignal then works from those buffers and its own stack
 * arrays, writes straight to a file descriptor, and hands the signal back to its default action.
 */
#include "platform/crashreport/CrashReport.h"

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Guards startedAppId and makes the test and setting of started one step; isStarted reads the
// atomic flag without it.
std::mutex startMutex;
std::atomic<bool> started{false};
std::string startedAppId;

// Everything the signal handler needs is prepared at start: it may only use
// async-signal-safe calls.
char reportDir[4096];
// Filled by snprintf, so a longer identifier is cut to 255 bytes and still ends in a null.
char appIdText[256];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A stack overflow raises SIGSEGV with no room left on the normal stack, so the handler needs
// memory of its own to run on.
alignas(16) char altStack[64 * 1024];

// write may take just part of the text, so the loop goes on from where it stopped. An error or a
// zero count gives up silently, as the handler has nowhere to report it.
void putText(int fd, const char* text) {
    size_t len = std::strlen(text);
    while (len > 0) {
        ssize_t n = ::write(fd, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

// Decimal digits of a non-negative number into buf (at least 24 bytes).
const char* decimal(long long value, char* buf) {
    char tmp[24];
    int n = 0;
    if (value < 0)
        value = 0;
    // Digits come out lowest first: 305 is stored as 5, 0, 3 and then reversed into buf. Testing
    // at the end makes 0 give "0", and the limit of 23 leaves room for the null.
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 23);
    for (int i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    buf[n] = '\0';
    return buf;
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Builds a name such as "crash-1700000000-4242.log" from the time and process id, then writes the
// report piece by piece. num is reused, so the text decimal returns must be consumed before the
// next call overwrites it.
void onFatalSignal(int sig, siginfo_t* info, void*) {
    char path[4096 + 64];
    char num[24];
    path[0] = '\0';
    // strncat appends at the existing null, hence the emptied path above. Its limit does not count
    // the null it adds, hence the -1.
    std::strncat(path, reportDir, sizeof(path) - 1);
    std::strncat(path, "/crash-", sizeof(path) - std::strlen(path) - 1);
    std::strncat(path, decimal(static_cast<long long>(::time(nullptr)), num),
                 sizeof(path) - std::strlen(path) - 1);
    std::strncat(path, "-", sizeof(path) - std::strlen(path) - 1);
    std::strncat(path, decimal(::getpid(), num), sizeof(path) - std::strlen(path) - 1);
    std::strncat(path, ".log", sizeof(path) - std::strlen(path) - 1);

    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Without a file the report is skipped, but the process must still end by the signal below.
    if (fd >= 0) {
        putText(fd, "Uncaught signal ");
        putText(fd, decimal(sig, num));
        putText(fd, " (");
        putText(fd, signalName(sig));
        putText(fd, ")\nApplication: ");
        putText(fd, appIdText);
        putText(fd, "\nProcess: ");
        putText(fd, decimal(::getpid(), num));
        // si_addr holds the faulting address for these two signals; SIGABRT, for one, does not set
        // it. It is printed in decimal.
        if (info && (sig == SIGSEGV || sig == SIGBUS)) {
            putText(fd, "\nFault address: ");
            putText(fd, decimal(static_cast<long long>(reinterpret_cast<uintptr_t>(info->si_addr)), num));
        }
        putText(fd, "\nBacktrace:\n");
        void* frames[64];
        // Keeps at most 64 frames. The symbols go directly to the descriptor because
        // backtrace_symbols would allocate memory.
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // End the process the way the signal would have.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

bool CrashReport::startWithAppId(const std::string& appId) {
    std::lock_guard<std::mutex> lock(startMutex);
    if (started.load()) {
        logFormat(LogLevel::Warning, "CrashReport: already started with %s; start ignored",
                  startedAppId.c_str());
        return false;
    }
    auto dir = reportDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        logFormat(LogLevel::Error, "CrashReport: cannot create %s: %s", dir.c_str(), ec.message().c_str());
    // A failed directory or start record is logged and does not stop the start.
    startedAppId = appId;
    std::snprintf(reportDir, sizeof(reportDir), "%s", dir.c_str());
    std::snprintf(appIdText, sizeof(appIdText), "%s", appId.c_str());

    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    nlohmann::json record = {{"appId", appId}, {"pid", ::getpid()}, {"startedAt", now.count()}};
    std::error_code werr;
    if (!writeFileAtomically(startRecord(), record.dump(2) + "\n", werr))
        logFormat(LogLevel::Error, "CrashReport: cannot write the start record: %s", werr.message().c_str());

    // backtrace() loads its unwinder on first use, which is not safe inside
    // a signal handler: load it now.
    void* frame[1];
    ::backtrace(frame, 1);

    // An alternate stack is set per thread; this one serves the thread that calls startWithAppId.
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof(altStack);
    ::sigaltstack(&ss, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so a repeat of the same signal does not
    // run the handler again. SA_ONSTACK selects altStack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // With an empty mask just the signal being handled is blocked, so the one raised at the
    // handler's end takes effect when it returns.
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    // Set last, so isStarted never reports true before the handlers are in place.
    started.store(true);
    return true;
}

bool CrashReport::isStarted() {
    return started.load();
}

std::string CrashReport::appId() {
    std::lock_guard<std::mutex> lock(startMutex);
    return startedAppId;
}

std::filesystem::path CrashReport::reportDirectory() {
    return Sandbox::caches() / "CrashReports";
}

std::filesystem::path CrashReport::startRecord() {
    return reportDirectory() / "started.json";
}

} // namespace platform
