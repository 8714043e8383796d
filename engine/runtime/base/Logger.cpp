#include "engine/runtime/base/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace nimbo {

// Placeholder sinks until the full logger lands; API is final.
namespace {
int g_minLevel = LOG_WARNING;
}

void Logger::log(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logV(level, fmt, ap);
    va_end(ap);
}

void Logger::logV(int level, const char* fmt, va_list args)
{
    if (level < g_minLevel)
        return;
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, args);
    writeToConsole(0, levelName(level), buf);
}

void Logger::logJS(int level, const std::string& text) { logJS(level, text.c_str()); }
void Logger::logJS(int level, const char* text) { writeToConsole(0, levelName(level, true), text ? text : ""); }
void Logger::setMinLevel(int level) { g_minLevel = level; }
int Logger::getMinLevel() { return g_minLevel; }
void Logger::setupLogFile(bool, const std::string&) {}
void Logger::openDebugLogFile() {}
void Logger::closeLogFile() {}
bool Logger::isFileLoggingOn() { return false; }
std::string Logger::logFilePath() { return {}; }
void Logger::writeToFile(const char*, const char*) {}
void Logger::writeToConsole(int threadNumber, const char* levelName, const char* text)
{
    std::fprintf(stderr, ":%d:%s:%s\n", threadNumber, levelName, text);
}
const char* Logger::levelName(int level, bool script)
{
    static const char* const names[] = {"DEBUG", "INFO", "WARNING", "ERROR", "ALWAYS",
                                        "JS:DEBUG", "JS:INFO", "JS:WARNING", "JS:ERROR"};
    if (script)
        return (level >= 0 && level <= 3) ? names[5 + level] : names[8];
    return (level >= 0 && level <= 4) ? names[level] : names[4];
}
void Logger::setConsoleHook(LineHook) {}

} // namespace nimbo
