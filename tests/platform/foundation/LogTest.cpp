// The terminal front: what each threshold lets through, and the names the
// environment may give it.
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using platform::LogLevel;

namespace {

// Standard error while `body` runs.
template <typename Body> std::string captured(Body&& body) {
    // gtest allows one stderr capture at a time, so calls to this must not be nested.
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// The threshold is shared by the whole process. The member initializer reads it on construction,
// so declare this before the first setLogThreshold of a test; the destructor then puts it back
// even when an ASSERT leaves the test early.
struct ThresholdRestorer {
    LogLevel saved = platform::logThreshold();
    ~ThresholdRestorer() { platform::setLogThreshold(saved); }
};

} // namespace

// Every case logs the same six messages, and a higher threshold cuts lines from the front. Always
// passes even the Error threshold, yet the Off threshold silences it too. A message logged at
// level Off is dropped at every threshold, Debug included.
TEST(LogFront, ThresholdHoldsBackLowerLevels) {
    ThresholdRestorer restore;
    const struct {
        LogLevel threshold;
        std::string expected;
    } cases[] = {
        {LogLevel::Debug, "d\ni 1\nw\ne 2\na\n"},
        {LogLevel::Info, "i 1\nw\ne 2\na\n"},
        {LogLevel::Warning, "w\ne 2\na\n"},
        {LogLevel::Error, "e 2\na\n"},
        {LogLevel::Off, ""},
    };
    for (const auto& c : cases) {
        platform::setLogThreshold(c.threshold);
        const std::string out = captured([] {
            platform::log(LogLevel::Debug, "d");
            platform::logFormat(LogLevel::Info, "i %d", 1);
            platform::log(LogLevel::Warning, "w");
            platform::logFormat(LogLevel::Error, "e %s", "2");
            platform::log(LogLevel::Always, "a");
            platform::log(LogLevel::Off, "never");
        });
        EXPECT_EQ(out, c.expected) << static_cast<int>(c.threshold);
    }
}

TEST(LogFront, TaggedLinesBeginWithTheirTagAndKeepTheThreshold) {
    ThresholdRestorer restore;
    platform::setLogThreshold(LogLevel::Info);
    constexpr platform::LogTag shell{"app: "};
    // The second field adds the level name after the tag: this tag gives "[sdk] info: at", while
    // the one above gives just "app: at".
    constexpr platform::LogTag sdk{"[sdk] ", true};
    const std::string out = captured([&] {
        platform::log(shell, LogLevel::Debug, "below");
        platform::logFormat(sdk, LogLevel::Debug, "below %d", 1);
        platform::log(shell, LogLevel::Info, "at");
        platform::logFormat(shell, LogLevel::Warning, "above %d%%", 2);
        platform::log(sdk, LogLevel::Info, "at");
        platform::logFormat(sdk, LogLevel::Error, "%s", "above");
        platform::log(sdk, LogLevel::Off, "never");
    });
    EXPECT_EQ(out, "app: at\napp: above 2%\n[sdk] info: at\n[sdk] error: above\n");
}

TEST(LogFront, AHookTakesEveryLineInsteadOfTheTerminal) {
    ThresholdRestorer restore;
    platform::setLogThreshold(LogLevel::Error);
    std::vector<std::pair<LogLevel, std::string>> lines;
    const std::string out = captured([&] {
        // The hook is given Debug and Info lines although the threshold is Error, so it sits ahead
        // of the threshold. It receives the bare text, "tagged 3" without "[sdk] " or the level
        // name, because the level is passed separately. Off messages do not reach it.
        platform::setLogHook([&](LogLevel level, std::string_view text) { lines.emplace_back(level, text); });
        platform::log(LogLevel::Debug, "plain");
        platform::logFormat(platform::LogTag{"[sdk] ", true}, LogLevel::Info, "tagged %d", 3);
        platform::log(LogLevel::Off, "never");
        // An empty hook hands output back to the terminal and its threshold, so the Warning is
        // dropped and the Error printed. It must be removed before lines goes out of scope, since
        // the hook holds a reference to it.
        platform::setLogHook({});
        platform::log(LogLevel::Warning, "below again");
        platform::log(LogLevel::Error, "back");
    });
    const std::vector<std::pair<LogLevel, std::string>> expected = {{LogLevel::Debug, "plain"},
                                                                    {LogLevel::Info, "tagged 3"}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(out, "back\n");
}

TEST(LogFront, LongAndConcurrentLinesArriveWhole) {
    ThresholdRestorer restore;
    platform::setLogThreshold(LogLevel::Debug);
    // Each text is one repeated letter, so a line that was cut short or mixed with the other
    // thread's output equals neither string. The length also checks that logFormat does not
    // truncate at a small fixed buffer.
    const std::string long1(3000, 'x'), long2(3000, 'y');
    const std::string out = captured([&] {
        std::vector<std::thread> threads;
        for (const std::string* text : {&long1, &long2})
            threads.emplace_back([text] {
                for (int i = 0; i < 20; ++i)
                    platform::logFormat(LogLevel::Info, "%s", text->c_str());
            });
        for (auto& t : threads)
            t.join();
    });
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < out.size(); ++lines) {
        const std::size_t end = out.find('\n', pos);
        // Must stop the test here: with end at npos, end + 1 wraps to 0 and the loop would start
        // again from the beginning without end.
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(pos, end - pos);
        EXPECT_TRUE(line == long1 || line == long2) << line.substr(0, 80);
        pos = end + 1;
    }
    // Two threads times 20 lines each.
    EXPECT_EQ(lines, 40u);
}

// Case does not matter, and "warn" is accepted as well as "warning". "always" is a level for
// messages but is refused as a name, as are numbers and the empty string.
TEST(LogFront, LevelNamesOfTheEnvironment) {
    const struct {
        const char* name;
        std::optional<LogLevel> level;
    } cases[] = {
        {"debug", LogLevel::Debug}, {"INFO", LogLevel::Info}, {"Warning", LogLevel::Warning},
        {"error", LogLevel::Error}, {"off", LogLevel::Off},   {"always", std::nullopt},
        {"2", std::nullopt},        {"", std::nullopt},       {"warn", LogLevel::Warning},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::logLevelNamed(c.name), c.level) << c.name;
}
