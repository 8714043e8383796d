/*
 * Filters diagnostic lines by level and sends them to standard error or to a hook. The public
 * functions ask wanted first, so a line nobody takes is never formatted; emit then chooses between
 * hook and terminal and adds the tag. The threshold is an atomic integer filled from the
 * environment on first use unless it was set before. The hook itself is guarded by a mutex, with
 * an atomic flag in front of it.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {

namespace {

// Lies below the LogLevel values, which start at 0, so it cannot be mistaken for a level.
constexpr int kUnread = -1;
constexpr LogLevel kDefaultThreshold = LogLevel::Warning;
std::atomic<int> gThreshold{kUnread};

// Read on every line; the mutex only once a hook is set.
std::atomic<bool> gHooked{false};
std::mutex gHookMutex;
LogHook gHook;

void writeLine(std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole += '\n';
    // One write per line so that lines of several threads stay whole.
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

LogLevel thresholdFromEnvironment() {
    const char* value = std::getenv("NIMBO_LOG_LEVEL");
    if (!value || !*value)
        return kDefaultThreshold;
    if (auto level = logLevelNamed(value))
        return *level;
    // Goes straight to writeLine: log would ask for the threshold that is still being worked out
    // here and recurse.
    writeLine(std::string("NIMBO_LOG_LEVEL \"") + value +
              "\" is not debug, info, warning, error or off; showing warnings and errors");
    return kDefaultThreshold;
}

} // namespace

std::optional<LogLevel> logLevelNamed(std::string_view name) {
    std::string lower(name);
    // Folds ASCII letters only, so the result does not depend on the locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "debug")
        return LogLevel::Debug;
    if (lower == "info")
        return LogLevel::Info;
    if (lower == "warning" || lower == "warn")
        return LogLevel::Warning;
    if (lower == "error")
        return LogLevel::Error;
    if (lower == "off")
        return LogLevel::Off;
    return std::nullopt;
}

LogLevel logThreshold() {
    int value = gThreshold.load(std::memory_order_acquire);
    if (value == kUnread) {
        // Several threads may get here together and each read the environment. One exchange
        // succeeds; a failed one leaves the level already stored in value.
        int read = static_cast<int>(thresholdFromEnvironment());
        // A setLogThreshold that came first wins.
        if (!gThreshold.compare_exchange_strong(value, read, std::memory_order_acq_rel))
            return static_cast<LogLevel>(value);
        value = read;
    }
    return static_cast<LogLevel>(value);
}

void setLogThreshold(LogLevel threshold) {
    gThreshold.store(static_cast<int>(threshold), std::memory_order_release);
}

bool logEnabled(LogLevel level) {
    // Relies on the declaration order of LogLevel: Always (4) passes a threshold of Error (3) but
    // not Off (5). A line of level Off is refused first, as 5 >= 5 would let it through.
    return level != LogLevel::Off && level >= logThreshold();
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    case LogLevel::Always:
        return "always";
    case LogLevel::Off:
        break;
    }
    return "off";
}

void setLogHook(LogHook hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHook = std::move(hook);
    gHooked.store(static_cast<bool>(gHook), std::memory_order_release);
}

namespace {

// Whether a line of this level goes anywhere (a hook takes every level).
bool wanted(LogLevel level) {
    return level != LogLevel::Off && (gHooked.load(std::memory_order_acquire) || logEnabled(level));
}

void emit(const LogTag& tag, LogLevel level, std::string_view text) {
    if (gHooked.load(std::memory_order_acquire)) {
        // The hook is copied under the lock and called after its release, so it may itself log or
        // call setLogHook without deadlock.
        LogHook hook;
        {
            std::lock_guard<std::mutex> lock(gHookMutex);
            hook = gHook;
        }
        if (hook) {
            hook(level, text);
            return;
        }
    }
    // Checked again because wanted may have let the line pass for a hook that has since been
    // cleared.
    if (!logEnabled(level))
        return;
    if (tag.prefix.empty() && !tag.levelNamed) {
        writeLine(text);
        return;
    }
    std::string line;
    // Ten leaves room for the longest level name with its separator: "warning: " takes nine.
    line.reserve(tag.prefix.size() + 10 + text.size());
    line.append(tag.prefix);
    if (tag.levelNamed) {
        line.append(logLevelName(level));
        line += ": ";
    }
    line.append(text);
    writeLine(line);
}

void emitFormatted(const LogTag& tag, LogLevel level, const char* format, va_list args)
    PLATFORM_LOG_PRINTF(3, 0);
void emitFormatted(const LogTag& tag, LogLevel level, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, ended on every path.
    va_copy(again, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminating null: 511 characters still fit the buffer, 512 take the second
    // pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        emit(tag, level, std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    big.resize(static_cast<std::size_t>(n));
    emit(tag, level, big);
}

} // namespace

void log(LogLevel level, std::string_view text) {
    if (wanted(level))
        emit(LogTag{}, level, text);
}

void log(LogTag tag, LogLevel level, std::string_view text) {
    if (wanted(level))
        emit(tag, level, text);
}

void logFormat(LogLevel level, const char* format, ...) {
    if (!format || !wanted(level))
        return;
    va_list args;
    va_start(args, format);
    emitFormatted(LogTag{}, level, format, args);
    va_end(args);
}

void logFormat(LogTag tag, LogLevel level, const char* format, ...) {
    if (!format || !wanted(level))
        return;
    va_list args;
    va_start(args, format);
    emitFormatted(tag, level, format, args);
    va_end(args);
}

} // namespace platform
