// nimbo-run --console prints each console call of the game as one record with
// its arguments encoded, whether the game is a bare .js entry or a page.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

const char* kCalls = "console.log('hello', 1, true, null, undefined, {x: [1, 'a']});\n"
                     "console.warn(new Error('bad'));\n"
                     "console.log('done');\n";

// The console records the run printed up to the record of console.log('done').
std::vector<std::string> consoleRecords(const std::string& entry, const std::string& tmpdir) {
    nimbotest::ChildProcess run;
    std::vector<std::string> records;
    if (!run.start({NIMBO_RUN_PATH, entry, "--headless", "--frames", "1000000", "--console", "--quiet"},
                   {"TMPDIR=" + tmpdir}, {"NIMBO_HOME"}))
        return records;
    run.waitUntil([&] { return run.out().find("\"done\"") != std::string::npos; });
    run.terminate();
    for (const auto& line : run.outLines())
        if (line.rfind("console ", 0) == 0)
            records.push_back(line);
    return records;
}

TEST(NimboRunConsole, AScriptEntryAndAPageEntryPrintTheSameRecordsWithTheirArguments) {
    nimbotest::TempDir dir;
    const std::string script = (dir.path() / "calls.js").string();
    std::ofstream(script) << kCalls;
    nimbotest::HttpServer site;
    site.put("/calls.html",
             std::string("<!DOCTYPE html><html><body><script>\n") + kCalls + "</script></body></html>\n");

    const std::vector<std::string> fromScript = consoleRecords(script, dir.path().string());
    const std::vector<std::string> fromPage = consoleRecords(site.url("/calls.html"), dir.path().string());
    const std::vector<std::string> expected = {
        "console {\"type\":\"log\",\"args\":{\"a\":[\"hello\",1,true,null,{\"t\":0},{\"t\":6,\"v\":0}],"
        "\"o\":[{\"p\":{\"x\":{\"t\":6,\"v\":1}}},{\"t\":10,\"l\":2,\"p\":{\"0\":1,\"1\":\"a\"}}]}}",
        "console "
        "{\"type\":\"warn\",\"args\":{\"a\":[{\"t\":6,\"v\":0}],\"o\":[{\"t\":20,\"n\":\"Error\",\"m\":"
        "\"bad\"",
        "console {\"type\":\"log\",\"args\":{\"a\":[\"done\"]}}",
    };
    for (const auto* run : {&fromScript, &fromPage}) {
        SCOPED_TRACE(run == &fromScript ? "script entry" : "page entry");
        ASSERT_EQ(run->size(), expected.size()) << ::testing::PrintToString(*run);
        EXPECT_EQ((*run)[0], expected[0]);
        // The error's stack names the entry's own file, so only its start is compared.
        EXPECT_EQ((*run)[1].rfind(expected[1], 0), 0u) << (*run)[1];
        EXPECT_EQ((*run)[2], expected[2]);
    }
}

} // namespace
