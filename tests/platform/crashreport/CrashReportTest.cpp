// The crash-report stand-in: one start per process, a start record, and a
// report file for a fatal signal (in a child process).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/crashreport/CrashReport.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// Built on the first call and never destroyed, so both tests, and the child forked by the second,
// work in the same directory.
nimbotest::TempDir& home() {
    static auto* dir = new nimbotest::TempDir();
    return *dir;
}

// A directory that does not exist sets ec and gives an empty list instead of throwing. rfind with
// position 0 matches only at the start of the name, so other files kept there are not counted.
std::vector<std::filesystem::path> reports() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(CrashReport::reportDirectory(), ec))
        if (e.path().filename().string().rfind("crash-", 0) == 0)
            out.push_back(e.path());
    return out;
}

TEST(CrashReportTest, StartsOnceAndRecordsTheStart) {
    Sandbox::setHome(home().path());
    EXPECT_TRUE(CrashReport::startWithAppId("f07b94c6a8"));
    EXPECT_FALSE(CrashReport::startWithAppId("other"));
    EXPECT_TRUE(CrashReport::isStarted());
    EXPECT_EQ(CrashReport::appId(), "f07b94c6a8");
    auto record = readWholeFile(CrashReport::startRecord());
    ASSERT_TRUE(record.has_value());
    auto json = nlohmann::json::parse(*record);
    EXPECT_EQ(json["appId"], "f07b94c6a8");
    EXPECT_TRUE(json["startedAt"].is_number_integer());
}

TEST(CrashReportTest, FatalSignalLeavesAReport) {
    // Forked, so the child writes into this sandbox.
    GTEST_FLAG_SET(death_test_style, "fast");
    Sandbox::setHome(home().path());
    // The home is shared and may hold earlier reports, so the test checks the difference, not a
    // total.
    auto before = reports().size();
    // The block runs only in the child. If the first test ran in this process, the child inherits
    // a started reporter and the call is refused, but the id is the same either way.
    // KilledBySignal also requires that the signal still ends the process after the report is
    // written.
    EXPECT_EXIT(
        {
            CrashReport::startWithAppId("f07b94c6a8");
            std::raise(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    auto after = reports();
    ASSERT_EQ(after.size(), before + 1);
    std::string text;
    for (const auto& p : after)
        text += readWholeFile(p).value_or("");
    EXPECT_NE(text.find("Uncaught signal 6 (SIGABRT)"), std::string::npos) << text;
    EXPECT_NE(text.find("Application: f07b94c6a8"), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:"), std::string::npos) << text;
}

} // namespace
