#include "app/AppLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex outputMutex;
}

void appLog(const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fprintf(stderr, "nimbo-app: %s\n", buf);
}

void connectorLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs("QvrConnector|", stdout);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
