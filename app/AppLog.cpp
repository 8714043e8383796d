/*
 * Writes whole lines to standard output under one shared mutex, so lines from different threads do
 * not mix, and flushes each so that a reader of the stream sees it at once.
 */
#include "app/AppLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex outputMutex;
} // namespace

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
