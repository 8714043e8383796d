/*
 * Checks where a log line goes and in what form: to the console hook, to stderr and to the log
 * file. Logger and RuntimeOptions keep static state, so the fixture resets both around each test
 * and installs a hook that collects lines under a mutex. The tests log, then take the collected
 * lines or read the file back. They cover level filtering, file setup and naming, an unopenable
 * file, and lines from several threads.
 */
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/ThreadUtil.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <thread>
#include <vector>

using nimbo::Logger;
using nimbo::RuntimeOptions;

namespace {

// Matches `text` against `shape`, where '9' stands for any digit and every
// other character for itself.
bool matchesShape(const std::string& text, const std::string& shape) {
    // Equal sizes also keep the index into text valid in the loop below.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative char values.
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    }
    return true;
}

// The shape of a time stamp, 25 characters long. The substr calls below rely on that length to
// separate the stamp from the rest of the line.
const std::string kStamp = "[9999-99-99 99:99:99.999]";

// One call of the console hook, with both texts copied into strings.
struct Line {
    std::string level;
    std::string text;
};

class LoggerTest : public ::testing::Test {
protected:
    // Brings the static state to a known start: no file, WARNING as the minimum, no options. Tests
    // count lines and so depend on it.
    void SetUp() override {
        Logger::closeLogFile();
        Logger::setMinLevel(nimbo::LOG_WARNING);
        RuntimeOptions::clear();
        // The hook holds this, so TearDown has to remove it before the fixture is destroyed.
        Logger::setConsoleHook([this](const char* level, const char* text) {
            // The hook runs on whichever thread logs, which can differ from the one reading
            // lines_.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back({level, text});
        });
    }
    void TearDown() override {
        Logger::setConsoleHook({});
        Logger::closeLogFile();
        Logger::setMinLevel(nimbo::LOG_WARNING);
        RuntimeOptions::clear();
    }
    // Empties the list as well, so a second call returns just what was logged in between.
    std::vector<Line> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Line> out;
        // Lines of thread bookkeeping are not what these tests look at.
        for (auto& l : lines_)
            if (l.level != "NimboNative")
                out.push_back(l);
        lines_.clear();
        return out;
    }
    // A file that cannot be opened gives an empty list, so the callers' size checks fail without a
    // special case.
    static std::vector<std::string> readLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }

    std::mutex mutex_;
    std::vector<Line> lines_;
};

TEST_F(LoggerTest, MinimumLevelFiltersNativeLinesOnly) {
    Logger::log(nimbo::LOG_DEBUG, "debug %d", 1);
    Logger::log(nimbo::LOG_INFO, "info");
    Logger::log(nimbo::LOG_WARNING, "warn %s", "x");
    Logger::log(nimbo::LOG_ERROR, "error");
    Logger::log(nimbo::LOG_ALWAYS, "always");
    Logger::setMinLevel(nimbo::LOG_ERROR);
    // Script lines skip the minimum level: this one is DEBUG and passes although the minimum is
    // now ERROR, while the native warning below is dropped. That leaves three native lines and two
    // script lines.
    Logger::logJS(0, "script debug");
    Logger::logJS(3, std::string("script error"));
    Logger::log(nimbo::LOG_WARNING, "hidden");
    auto lines = take();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].level, "WARNING");
    EXPECT_EQ(lines[0].text, "warn x");
    EXPECT_EQ(lines[1].level, "ERROR");
    EXPECT_EQ(lines[2].level, "ALWAYS");
    EXPECT_EQ(lines[3].level, "JS:DEBUG");
    EXPECT_EQ(lines[3].text, "script debug");
    EXPECT_EQ(lines[4].level, "JS:ERROR");
}

TEST_F(LoggerTest, LongTextIsWrittenWhole) {
    // The brackets around the text show that neither end was cut from the 702 characters.
    std::string big(700, 'q');
    Logger::log(nimbo::LOG_ERROR, "<%s>", big.c_str());
    auto lines = take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "<" + big + ">");
}

TEST_F(LoggerTest, LevelNames) {
    EXPECT_STREQ(Logger::levelName(0), "DEBUG");
    EXPECT_STREQ(Logger::levelName(4), "ALWAYS");
    EXPECT_STREQ(Logger::levelName(1, true), "JS:INFO");
    EXPECT_STREQ(Logger::levelName(2, true), "JS:WARNING");
    // Out-of-range levels never index outside the table.
    EXPECT_STREQ(Logger::levelName(99), "ALWAYS");
    // A script level outside the range falls back to JS:ERROR, a native one to ALWAYS, and a
    // negative number is handled like one that is too large.
    EXPECT_STREQ(Logger::levelName(-1, true), "JS:ERROR");
}

TEST_F(LoggerTest, LogToFileOnlyWhenOptionIsExactlyTrue) {
    nimbotest::TempDir dir;
    // The final slash is needed, because the expected path is this text with log/log.txt put
    // straight after it.
    const std::string work = dir.path().string() + "/";
    // Other spellings of yes leave the file off, the upper-case TRUE included.
    for (const char* value : {"TRUE", "1", "yes", ""}) {
        RuntimeOptions::set("logToFile", value);
        Logger::setupLogFile(false, work);
        EXPECT_FALSE(Logger::isFileLoggingOn()) << value;
    }
    RuntimeOptions::clear();
    Logger::setupLogFile(false, work);
    EXPECT_FALSE(Logger::isFileLoggingOn());

    RuntimeOptions::set("logToFile", "true");
    Logger::setupLogFile(false, work);
    ASSERT_TRUE(Logger::isFileLoggingOn());
    EXPECT_EQ(Logger::logFilePath(), work + "log/log.txt");

    Logger::log(nimbo::LOG_ERROR, "disk %s", "full");
    Logger::logJS(1, "from script");
    Logger::log(nimbo::LOG_DEBUG, "filtered");
    // Read while the log is still open, so a line must have reached the file by the time the log
    // call returns.
    auto lines = readLines(work + "log/log.txt");
    // The native DEBUG line is held back from the file too, but the script's INFO line is written.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(matchesShape(lines[0].substr(0, 25), kStamp)) << lines[0];
    EXPECT_TRUE(matchesShape(lines[1].substr(0, 25), kStamp)) << lines[1];
    EXPECT_EQ(lines[0].substr(25), "ERROR:disk full");
    EXPECT_EQ(lines[1].substr(25), "JS:INFO:from script");

    // A second setup while on changes nothing; closing stops the file.
    Logger::setupLogFile(false, dir.path().string() + "/other/");
    EXPECT_EQ(Logger::logFilePath(), work + "log/log.txt");
    Logger::closeLogFile();
    EXPECT_FALSE(Logger::isFileLoggingOn());
    EXPECT_EQ(Logger::logFilePath(), "");
    Logger::log(nimbo::LOG_ERROR, "after close");
    // Still two lines: the error logged after closing did not reopen the file.
    EXPECT_EQ(readLines(work + "log/log.txt").size(), 2u);
}

TEST_F(LoggerTest, TerminalThresholdQuietsTheConsoleButNotTheFile) {
    nimbotest::TempDir dir;
    const std::string work = dir.path().string() + "/";
    RuntimeOptions::set("logToFile", "true");
    Logger::setupLogFile(false, work);
    // The threshold is global, so it is saved here and put back before the checks.
    const platform::LogLevel saved = platform::logThreshold();
    platform::setLogThreshold(platform::LogLevel::Error);
    // Needed because the threshold acts on stderr, which the console hook does not show.
    testing::internal::CaptureStderr();
    Logger::log(nimbo::LOG_WARNING, "held back");
    Logger::logJS(1, "script info");
    Logger::logJS(3, "script error");
    Logger::log(nimbo::LOG_ALWAYS, "version");
    const std::string said = testing::internal::GetCapturedStderr();
    platform::setLogThreshold(saved);

    EXPECT_EQ(said.find("held back"), std::string::npos) << said;
    EXPECT_EQ(said.find("script info"), std::string::npos) << said;
    // The leading colon and final newline tie the match to a complete line ending, not to a stray
    // piece of text.
    EXPECT_NE(said.find(":JS:ERROR:script error\n"), std::string::npos) << said;
    EXPECT_NE(said.find(":ALWAYS:version\n"), std::string::npos) << said;
    EXPECT_EQ(take().size(), 4u) << "the hook sees every line";
    EXPECT_EQ(readLines(work + "log/log.txt").size(), 4u) << "the file keeps every line";
}

TEST_F(LoggerTest, UnopenableFileDropsLinesSilently) {
    nimbotest::TempDir dir;
    // "log" exists as a file, so the directory cannot be made.
    std::ofstream(dir.path() / "log") << "x";
    RuntimeOptions::set("logToFile", "true");
    Logger::setupLogFile(false, dir.path().string() + "/");
    // On means that file logging was set up, not that the file could be opened.
    EXPECT_TRUE(Logger::isFileLoggingOn());
    Logger::log(nimbo::LOG_ERROR, "lost");
    EXPECT_EQ(take().size(), 1u); // the console still has it
}

TEST_F(LoggerTest, DebugLogFileNameAndPlace) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so month 7 is August and appears as 08
    // in the name.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 7;
    t.tm_mday = 29;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(Logger::debugLogFileName(t), "20240829_14-05-07-log.txt");

    nimbotest::TempDir home;
    platform::Sandbox::setHome(home.path());
    // In debug mode the log goes below the sandbox's documents directory, and the work directory
    // passed here is not used.
    Logger::setupLogFile(true, "/nonexistent/work/");
    ASSERT_TRUE(Logger::isFileLoggingOn());
    std::string path = Logger::logFilePath();
    const std::string dir = platform::Sandbox::documents().string() + "/games/log/";
    // rfind with position 0 tests for a prefix. It must hold before the substr below, which cuts
    // the path at the prefix's length.
    ASSERT_EQ(path.rfind(dir, 0), 0u) << path;
    EXPECT_TRUE(matchesShape(path.substr(dir.size()), "99999999_99-99-99-log.txt")) << path;
    Logger::log(nimbo::LOG_WARNING, "debug file");
    EXPECT_EQ(readLines(path).size(), 1u);
    // home is removed when this function returns, ahead of TearDown, so the file is closed first.
    Logger::closeLogFile();
}

// Lines written at the same time from several threads stay whole lines.
TEST_F(LoggerTest, FileLinesOfSeveralThreadsDoNotMix) {
    nimbotest::TempDir dir;
    RuntimeOptions::set("logToFile", "true");
    Logger::setupLogFile(false, dir.path().string() + "/");
    Logger::setConsoleHook({});
    constexpr int kThreads = 8;
    constexpr int kLines = 40;
    // Longer than a stdio buffer, so one line takes several write calls.
    const std::string payload(20000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                Logger::writeToFile("ERROR", (std::to_string(t) + ":" + payload).c_str());
        });
    }
    // The file is read once all writers are done.
    for (auto& th : threads)
        th.join();
    auto lines = readLines(Logger::logFilePath());
    // 8 threads with 40 lines each make 320. A line torn apart by another would change this count
    // or fail the shape check.
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // The 9 after ERROR: matches the thread's number, which works while kThreads is at most 10 and
    // the number has one digit.
    const std::string shape = kStamp + "ERROR:9:" + payload;
    for (const auto& l : lines)
        ASSERT_TRUE(matchesShape(l, shape)) << l.substr(0, 80);
}

TEST_F(LoggerTest, ThreadNumbersAreStableAndAnnounced) {
    // Asking once gives this thread its number, and any announcement of it is cleared below, so
    // what remains comes from the second thread.
    int mine = nimbo::ThreadUtil::currentThreadNumber();
    EXPECT_EQ(nimbo::ThreadUtil::currentThreadNumber(), mine);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    int other = 0;
    // After join the thread has ended, so its thread_destroyed line is already in the list.
    std::thread([&] { other = nimbo::ThreadUtil::currentThreadNumber(); }).join();
    EXPECT_GT(other, mine);
    // Reads lines_ directly, since take() would filter out these very lines.
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].level, "NimboNative");
    EXPECT_EQ(lines_[0].text, "thread_attached");
    EXPECT_EQ(lines_[1].text, "thread_destroyed");
}

} // namespace
