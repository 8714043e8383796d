// The script console: log levels, switches and on-screen records.
#include <nlohmann/json.hpp>

#include "ScriptTestSupport.h"

using namespace nimbo;
using namespace nimbotest;

namespace {

using ConsoleTest = ScriptTest;

// Script log lines only (the logger writes its own lines too, e.g. when a
// thread first logs).
std::vector<LogLine> scriptLines(const std::vector<LogLine>& logs) {
    // Searching backwards from position 0 can match only at the very start, so the rfind is a test
    // for the "JS:" prefix.
    std::vector<LogLine> lines;
    for (const auto& line : logs)
        if (line.level.rfind("JS:", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The built-in scripts give nimbo_native an argument encoder; a small one here.
const char* kEncodeArgs = "nimbo_native.encodeArgs = function() { return {a: "
                          "Array.prototype.slice.call(arguments).map(String)}; };";

// The arguments are turned to text one by one and joined with spaces, as the expected line shows
// for a number, a string, an object, null and undefined. The methods info and log share one level.
TEST_F(ConsoleTest, LevelsReachTheScriptLog) {
    struct Case {
        const char* call;
        const char* level;
    } cases[] = {{"console.debug", "JS:DEBUG"},
                 {"console.info", "JS:INFO"},
                 {"console.log", "JS:INFO"},
                 {"console.warn", "JS:WARNING"},
                 {"console.error", "JS:ERROR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        logs.clear();
        eval(std::string(c.call) + "(1, 'a', {}, null, undefined)");
        auto lines = scriptLines(logs);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.level, lines[0].level);
        EXPECT_EQ("1 a [object Object] null undefined", lines[0].text);
    }
    logs.clear();
    // A call without arguments writes no line at all, not an empty one.
    eval("console.log()");
    EXPECT_TRUE(scriptLines(logs).empty());
    EXPECT_EQ("function", evalString("typeof console.assert"));
}

TEST_F(ConsoleTest, NoLogcatSilencesTheNativeLog) {
    // The option is set before startEngine, which gives the test an engine that starts with it.
    // The logs are cleared afterwards so that lines from the start do not count.
    RuntimeOptions::set("jsConsole.noLogcat", "true");
    startEngine();
    logs.clear();
    eval("console.log('quiet'); console.error('quiet');");
    EXPECT_TRUE(scriptLines(logs).empty());
    EXPECT_TRUE(consoleRecords.empty());
}

TEST_F(ConsoleTest, ScriptConsoleRecords) {
    RuntimeOptions::set("jsConsole", "true");
    startEngine();
    eval("console.warn('no encoder')");
    // While nimbo_native has no encodeArgs, a record is still made, but it holds only its type.
    ASSERT_EQ(1u, consoleRecords.size());
    EXPECT_EQ(R"({"type":"warn"})", consoleRecords[0]);
    consoleRecords.clear();

    eval(kEncodeArgs);
    eval("function fail() { console.error('boom', 2); } fail(); console.log('plain');");
    ASSERT_EQ(2u, consoleRecords.size());
    auto error = nlohmann::json::parse(consoleRecords[0]);
    EXPECT_EQ("error", error["type"]);
    // The braces build {"a": ["boom", "2"]}. The number 2 is a string here because the test's
    // encoder maps each argument through String.
    EXPECT_EQ((nlohmann::json{{"a", {"boom", "2"}}}), error["args"]);
    ASSERT_TRUE(error.contains("stack"));
    // A result of 0 means that the stack begins with the frame of fail, the function that called
    // console.error, with no heading line or inner frame before it.
    EXPECT_EQ(0u, error["stack"].get<std::string>().find("    at fail (test.js:1:"));
    auto log = nlohmann::json::parse(consoleRecords[1]);
    EXPECT_EQ("log", log["type"]);
    EXPECT_FALSE(log.contains("stack"));

    // A null encoding gives null args; a non-object leaves them out.
    consoleRecords.clear();
    // The encoder is replaced between two calls in the same script and the second record follows
    // the new one, so it is looked up at each call and not remembered.
    eval("nimbo_native.encodeArgs = function() { return null; }; console.info('x');"
         "nimbo_native.encodeArgs = function() { return 5; }; console.info('y');");
    ASSERT_EQ(2u, consoleRecords.size());
    EXPECT_EQ(R"({"type":"info","args":null})", consoleRecords[0]);
    EXPECT_EQ(R"({"type":"info"})", consoleRecords[1]);
}

TEST_F(ConsoleTest, RecordThatCannotBeJsonIsDroppedAndLogged) {
    engine->enableConsole(true);
    // JSON has no form for a BigInt, so turning the encoded arguments into text throws a
    // TypeError. The error is reported once in the log and no half-made record is sent.
    eval("nimbo_native.encodeArgs = function() { return {big: 10n}; }; console.log('x');");
    EXPECT_TRUE(consoleRecords.empty());
    EXPECT_EQ(1, countLog("ERROR", "JS Error: TypeError"));
}

// No encoder is installed here, and the records still have args: for these errors the engine makes
// the one-element list itself. The wording differs by place, with a colon after "(in promise)" in
// the log line but none in the record.
TEST_F(ConsoleTest, UncaughtErrorsAndPromisesBecomeErrorRecords) {
    engine->enableConsole(true);
    engine->runScript("throw new Error('bad')", "e.js", 0);
    engine->onUncaughtPromise(eval("'why'"));
    ASSERT_EQ(2u, consoleRecords.size());
    auto uncaught = nlohmann::json::parse(consoleRecords[0]);
    EXPECT_EQ("error", uncaught["type"]);
    EXPECT_EQ(nlohmann::json::array({"Uncaught Error: bad"}), uncaught["args"]);
    EXPECT_TRUE(uncaught.contains("stack"));
    auto promise = nlohmann::json::parse(consoleRecords[1]);
    EXPECT_EQ(nlohmann::json::array({"Uncaught (in promise) why"}), promise["args"]);
    EXPECT_EQ(1, countLog("ERROR", "Uncaught (in promise): why"));
}

// With callThrough on, install keeps the functions it finds on the object, and print calls the one
// for its level with the given object as this and the same arguments.
TEST_F(ConsoleTest, CallThroughCallsTheSavedFunction) {
    // A console object of the script's own, installed on a console made here.
    JSValueRef target =
        eval("var seen = []; ({log: function() { seen.push(this === target ? 'this' : 'other', "
             "arguments.length); }, warn: 7}); ");
    setGlobal("target", target);
    ScriptConsole console;
    console.callThrough = true;
    // With the native log off, the empty log at the end shows that print only called the saved
    // function.
    console.nativeLog = false;
    // The evaluation returns a JSValueRef, which is const. The cast to JSObjectRef is allowed
    // because the script's result is known to be an object.
    console.install(ctx, const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(target)));
    EXPECT_EQ(7, evalNumber("target.warn")); // not a function: left alone
    JSValueRef args[2] = {JSValueMakeNumber(ctx, 1), JSValueMakeNumber(ctx, 2)};
    console.print(ScriptConsole::LOG, ctx, const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(target)),
                  2, args);
    console.print(ScriptConsole::LOG, ctx, nullptr, 0, args); // no arguments: nothing at all
    // One entry is expected, from the first print: the right this object and two arguments. The
    // print without arguments never reached the function.
    EXPECT_EQ("this,2", evalString("seen.join()"));
    EXPECT_TRUE(scriptLines(logs).empty());
}

} // namespace
