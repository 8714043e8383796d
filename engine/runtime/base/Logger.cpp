/*
 * Formats log lines and sends each to the terminal and, when switched on, to a log file. Native
 * lines pass a minimum level first; script lines go straight to the output. The terminal path also
 * offers each line to an optional hook. The file settings and the hook have separate mutexes, and
 * the minimum level is atomic, so threads can log while these are changed.
 */
#include "engine/runtime/base/Logger.h"

#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/StringBuilder.h"
#include "engine/runtime/base/ThreadUtil.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/time.h>

namespace nimbo {

namespace {

std::atomic<int> g_minLevel{LOG_WARNING};

// One lock for the file settings and the file writes: workers log while the
// main thread may switch the file, and lines of different threads must not
// mix inside the file.
std::mutex g_fileMutex;
bool g_fileOn = false;
std::string g_filePath;

// Guards g_hook, both while it is replaced and while it runs.
std::mutex g_hookMutex;
Logger::LineHook g_hook;

// The order matters: 0 to 4 are indexed by the native level, and 5 to 8 are the script names for
// levels 0 to 3. levelName and terminalLevel both compute with this offset.
const char* const kLevelNames[] = {"DEBUG",    "INFO",    "WARNING",    "ERROR",   "ALWAYS",
                                   "JS:DEBUG", "JS:INFO", "JS:WARNING", "JS:ERROR"};

void switchFileOn(const std::filesystem::path& dir, const std::string& fileName) {
    std::error_code ec;
    // Done before the lock is taken, so that slow disk work does not hold up threads that are
    // logging.
    std::filesystem::create_directories(dir, ec);
    // A directory that cannot be made only means lost lines later.
    std::lock_guard<std::mutex> lock(g_fileMutex);
    g_fileOn = true;
    g_filePath = dir.string() + "/" + fileName;
}

// terminalLevel casts an index of kLevelNames to the platform's level, which works only while both
// count alike.
static_assert(static_cast<int>(platform::LogLevel::Debug) == LOG_DEBUG &&
              static_cast<int>(platform::LogLevel::Always) == LOG_ALWAYS);

// The terminal's level of a line, from its level name ("JS:" lines as the
// native level of the same name; other names, such as the thread notices',
// are information).
platform::LogLevel terminalLevel(const char* levelName) {
    for (int i = 0; i < 9; ++i) {
        if (std::strcmp(kLevelNames[i], levelName) == 0)
            return static_cast<platform::LogLevel>(i < 5 ? i : i - 5);
    }
    return platform::LogLevel::Info;
}

void writeBoth(const char* levelName, const char* text) {
    Logger::writeToConsole(ThreadUtil::currentThreadNumber(), levelName, text);
    Logger::writeToFile(levelName, text);
}

} // namespace

// A level out of range gets the highest name of its group: "JS:ERROR" for script, "ALWAYS" for
// native. Script level 2 reads entry 7, "JS:WARNING".
const char* Logger::levelName(int level, bool script) {
    if (script)
        return kLevelNames[5 + ((level >= 0 && level <= 3) ? level : 3)];
    return kLevelNames[(level >= 0 && level <= 4) ? level : 4];
}

void Logger::log(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logV(level, fmt, ap);
    va_end(ap);
}

void Logger::logV(int level, const char* fmt, va_list args) {
    // Filtered lines return before any formatting, so they cost little more than the atomic read.
    if (level < g_minLevel.load(std::memory_order_relaxed) || !fmt)
        return;
    StringBuilder text;
    // On a formatting failure the builder keeps what it had: the line is
    // still written (possibly empty) so that the event is not lost.
    text.appendFormatV(fmt, args);
    writeBoth(levelName(level), text.c_str());
}

// No minimum level applies here: every script line is written.
void Logger::logJS(int level, const std::string& text) {
    writeBoth(levelName(level, true), text.c_str());
}

void Logger::logJS(int level, const char* text) {
    writeBoth(levelName(level, true), text ? text : "");
}

void Logger::setMinLevel(int level) {
    // Relaxed order is enough, because no other data depends on the level; another thread may just
    // see the change a little later.
    g_minLevel.store(level, std::memory_order_relaxed);
}

int Logger::getMinLevel() {
    return g_minLevel.load(std::memory_order_relaxed);
}

// Debug mode opens a time-stamped file under the documents directory. Otherwise a file is used
// only if the option "logToFile" is exactly "true", and it is log/log.txt under the work
// directory. A file already in use is kept.
void Logger::setupLogFile(bool debugMode, const std::string& workDirectory) {
    // isFileLoggingOn releases the mutex before it returns. That matters because switchFileOn
    // locks the same non-recursive mutex later in this call.
    if (isFileLoggingOn())
        return;
    if (debugMode) {
        openDebugLogFile();
        return;
    }
    auto option = RuntimeOptions::get("logToFile");
    if (!option || *option != "true")
        return;
    std::string dir = workDirectory;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    switchFileOn(dir + "log", "log.txt");
}

std::string Logger::debugLogFileName(const struct tm& localTime) {
    char stamp[64];
    // strftime leaves the buffer undefined when it returns 0, so the stamp is emptied and the name
    // becomes "-log.txt".
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d_%H-%M-%S", &localTime) == 0)
        stamp[0] = '\0';
    return std::string(stamp) + "-" + "log.txt";
}

void Logger::openDebugLogFile() {
    if (isFileLoggingOn())
        return;
    time_t now = time(nullptr);
    // localtime_r fills a local struct, whereas localtime would share a static one between
    // threads.
    struct tm local {};
    localtime_r(&now, &local);
    switchFileOn(platform::Sandbox::documents().string() + "/games/log", debugLogFileName(local));
}

// No stream needs closing, as writeToFile keeps none open between lines. A later setup call can
// switch logging on again.
void Logger::closeLogFile() {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    g_fileOn = false;
    g_filePath.clear();
}

bool Logger::isFileLoggingOn() {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    return g_fileOn;
}

std::string Logger::logFilePath() {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    return g_filePath;
}

void Logger::writeToFile(const char* levelName, const char* text) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm local {};
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);

    std::lock_guard<std::mutex> lock(g_fileMutex);
    if (!g_fileOn)
        return;
    // The file is opened in append mode and closed for each line, so finished lines do not wait in
    // a stdio buffer if the process dies. A failed open drops the line silently.
    FILE* f = std::fopen(g_filePath.c_str(), "ab");
    if (!f)
        return;
    // tm_year counts from 1900 and tm_mon from 0. Microseconds are cut to milliseconds, so 45678
    // prints as 045.
    std::fprintf(f, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]%s:%s\n", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(tv.tv_usec / 1000), levelName ? levelName : "", text ? text : "");
    std::fclose(f);
}

void Logger::writeToConsole(int threadNumber, const char* levelName, const char* text) {
    if (!levelName)
        levelName = "";
    if (!text)
        text = "";
    {
        // The hook runs with the mutex held, so it must not log or call setConsoleHook itself;
        // either would lock the same mutex again.
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_hook)
            g_hook(levelName, text);
    }
    StringBuilder line;
    // A line from thread 3 reads ":3:WARNING:text".
    line.appendFormat(":%d:%s:%s", threadNumber, levelName, text);
    platform::log(terminalLevel(levelName), std::string_view(line.c_str(), line.length()));
}

// An empty hook turns the callback off. Because of the lock, a running call of the old hook has
// finished before it is replaced.
void Logger::setConsoleHook(LineHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace nimbo
