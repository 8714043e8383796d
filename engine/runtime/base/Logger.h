#pragma once
// The engine's diagnostic channel: printf-style lines with a level, written to
// the console (the terminal front, platform/foundation/Log, which may hold
// lines back by NIMBO_LOG_LEVEL) and, when switched on, appended to a log file.
// log()/logJS() may be called from any thread; the settings are written on the
// main thread.
#include <cstdarg>
#include <ctime>
#include <functional>
#include <string>

namespace nimbo {

enum : int {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
    LOG_ALWAYS = 4,
};

class Logger {
public:
    // Dropped when level < minimum level; else formatted and written to both sinks.
    static void log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static void logV(int level, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    // Script output, levels 0..3 named "JS:DEBUG".."JS:ERROR"; never filtered.
    static void logJS(int level, const std::string& text);
    static void logJS(int level, const char* text);

    static void setMinLevel(int level);
    static int getMinLevel();

    // Switches the file sink on for a start: in debug mode a new time-stamped
    // file (openDebugLogFile), else when option "logToFile" is exactly "true"
    // the file workDirectory + "log/log.txt". `workDirectory` ends in "/".
    // Nothing when the file sink is already on.
    static void setupLogFile(bool debugMode, const std::string& workDirectory);
    // Documents + "/games/log/" + "%Y%m%d_%H-%M-%S" + "-log.txt".
    static void openDebugLogFile();
    // File sink off, path cleared.
    static void closeLogFile();
    static bool isFileLoggingOn();
    static std::string logFilePath();
    // The debug log file name for a local time: "%Y%m%d_%H-%M-%S" + "-log.txt".
    static std::string debugLogFileName(const struct tm& localTime);

    // Sinks. writeToFile appends one dated line (lines of several threads
    // never mix); writeToConsole writes ":<thread>:<level>:<text>" to the terminal.
    static void writeToFile(const char* levelName, const char* text);
    static void writeToConsole(int threadNumber, const char* levelName, const char* text);

    // Name of a native level (0..4) or, with script = true, of a script level (0..3).
    static const char* levelName(int level, bool script = false);

    // Test hook: receives every console line (level name, text) in addition to
    // the terminal, whatever its threshold. Pass an empty function to remove
    // it. Not for production use.
    using LineHook = std::function<void(const char* levelName, const char* text)>;
    static void setConsoleHook(LineHook hook);
};

} // namespace nimbo
