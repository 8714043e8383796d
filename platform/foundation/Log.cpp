#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr int kUnread = -1;
constexpr LogLevel kDefaultThreshold = LogLevel::Warning;
std::atomic<int> gThreshold{kUnread};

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
    writeLine(std::string("NIMBO_LOG_LEVEL \"") + value +
              "\" is not debug, info, warning, error or off; showing warnings and errors");
    return kDefaultThreshold;
}

} // namespace

std::optional<LogLevel> logLevelNamed(std::string_view name) {
    std::string lower(name);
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
    return level != LogLevel::Off && level >= logThreshold();
}

void log(LogLevel level, std::string_view line) {
    if (logEnabled(level))
        writeLine(line);
}

void logFormat(LogLevel level, const char* format, ...) {
    if (!format || !logEnabled(level))
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        writeLine(std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    big.resize(static_cast<std::size_t>(n));
    writeLine(big);
}

} // namespace platform
