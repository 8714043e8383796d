#include "app/AppLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex outputMutex;

void appLogV(platform::LogLevel level, const char* format, va_list args) NIMBO_APP_PRINTF(2, 0);
void appLogV(platform::LogLevel level, const char* format, va_list args) {
    if (!platform::logEnabled(level))
        return;
    char buf[2048];
    std::vsnprintf(buf, sizeof(buf), format, args);
    platform::log(level, std::string("nimbo-app: ") + buf);
}
} // namespace

void appLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    appLogV(platform::LogLevel::Info, format, args);
    va_end(args);
}

void appLog(platform::LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    appLogV(level, format, args);
    va_end(args);
}

void connectorLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs("QvrConnector|", stdout);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void connectorLog(platform::LogLevel level, const std::string& text) {
    platform::log(level, "QvrConnector|" + text);
}

void printLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
