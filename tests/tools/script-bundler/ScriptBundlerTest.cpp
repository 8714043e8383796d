// The built-in scripts' sections: each in a scope of its own, taking only
// what earlier sections give. The bundler refuses a list whose order breaks
// that, the check refuses a section that uses a name it does not take, and
// every real section parses on its own.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string output; // standard output and error
};

Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    nimbotest::ChildProcess child;
    Outcome r;
    if (!child.start(argv, env) || !child.waitForExit())
        return r;
    r.status = child.status();
    r.output = child.out() + child.err();
    return r;
}

// check-sections.js on a list and the folders where its sections are.
Outcome runCheck(const std::vector<std::string>& args) {
    std::vector<std::string> argv{NIMBO_NODE, NIMBO_CHECK_SECTIONS};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {std::string("NODE_PATH=") + NIMBO_NODE_MODULES});
}

class Sections : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    Outcome join(const std::string& list) {
        write("test.sections", list);
        return run(
            {NIMBO_SCRIPT_BUNDLER, "join", (dir / "out.js").string(), (dir / "test.sections").string()});
    }
    Outcome check(const std::string& list) {
        write("test.sections", list);
        return runCheck({(dir / "test.sections").string()});
    }
    // Evaluates the joined script in a context whose global object has a
    // nimbo_native; returns global.result as text.
    std::string evaluate() {
        std::ifstream in(dir / "out.js");
        std::stringstream text;
        text << in.rdbuf();
        JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
        JSStringRef prelude = JSStringCreateWithUTF8CString("this.nimbo_native = { flag: true };");
        JSEvaluateScript(ctx, prelude, nullptr, nullptr, 0, nullptr);
        JSStringRelease(prelude);
        JSStringRef source = JSStringCreateWithUTF8CString(text.str().c_str());
        JSValueRef exception = nullptr;
        JSEvaluateScript(ctx, source, nullptr, nullptr, 0, &exception);
        JSStringRelease(source);
        std::string result = exception ? "threw" : "";
        if (!exception) {
            JSStringRef name = JSStringCreateWithUTF8CString("result");
            JSValueRef value = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr);
            JSStringRelease(name);
            JSStringRef s = JSValueToStringCopy(ctx, value, nullptr);
            std::vector<char> buf(JSStringGetMaximumUTF8CStringSize(s));
            JSStringGetUTF8CString(s, buf.data(), buf.size());
            JSStringRelease(s);
            result = buf.data();
        }
        JSGlobalContextRelease(ctx);
        return result;
    }

    nimbotest::TempDir dir;
};

const char* const kGiver = "// gives: counter, next, flag\n"
                           "// takes: global\n"
                           "var counter = 0, hidden = 'a';\n"
                           "function next() { return ++counter; }\n"
                           "var flag = global.nimbo_native.flag;\n";
const char* const kTaker = "// takes: global, next, counter\n"
                           "next(); next();\n"
                           "global.result = [counter, next(), typeof hidden].join(',');\n";

TEST_F(Sections, EachSectionHasItsOwnScopeAndSeesOnlyWhatItTakes) {
    write("a.js", kGiver);
    write("b.js", kTaker);
    write("d.js", "// takes: global, flag\nif (flag) global.result += ',ran';\n");
    Outcome r = join("a.js\n[if flag]\nb.js\n[end]\n");
    ASSERT_EQ(0, r.status) << r.output;
    // counter was given as a value: the taker saw 0 after the giver's own
    // function moved it. A live counter is given as a function instead.
    EXPECT_EQ("0,3,undefined", evaluate());
    EXPECT_EQ(0, check("a.js\nd.js\n").status);
    // The check would not have let the taker peek at another section's name.
    Outcome peek = check("a.js\nb.js\n");
    EXPECT_NE(std::string::npos, peek.output.find("b.js:3: uses hidden")) << peek.output;
}

TEST_F(Sections, BundlerRefusesAListThatTakesBeforeItGives) {
    write("a.js", kGiver);
    write("b.js", kTaker);
    struct Case {
        const char* list;
        const char* message;
    } cases[] = {
        {"b.js\na.js\n", "section b.js takes next, which no earlier section gives"},
        {"a.js\na.js\n", "section a.js gives counter, which a.js gives already"},
        {"[if missing]\na.js\n[end]\n", "condition missing is given by no earlier section"},
        {"a.js\n[if flag]\nb.js\n", "\"[if\" without \"[end]\""},
        {"a.js\nnone.js\n", "section none.js not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        Outcome r = join(c.list);
        EXPECT_NE(0, r.status);
        EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    }
}

TEST_F(Sections, CheckRefusesASectionThatDoesNotSayWhatItUses) {
    struct Case {
        const char* section;
        const char* message;
    } cases[] = {
        {"// takes: global\nglobal.x = setTimeout;\n",
         "uses setTimeout, which its \"// takes:\" line does not name"},
        {"// takes: global, log\nglobal.x = 1;\n", "takes log but never uses it"},
        {"// gives: helper\nvar other = 1;\n", "gives helper, which it does not declare at its top level"},
        {"if (true) return;\n", "does not parse on its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        write("s.js", c.section);
        Outcome r = check("s.js\n");
        EXPECT_NE(0, r.status);
        EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    }
    // The language's own globals need no taking.
    write("s.js", "var m = new Map(); var n = Math.max(parseInt('1', 10), JSON.parse('2'));\n");
    EXPECT_EQ(0, check("s.js\n").status);
}

TEST_F(Sections, EveryBuiltInSectionParsesOnItsOwnAndSaysWhatItUses) {
    for (const char* list : {"WebGame.sections", "WAGame.sections"}) {
        SCOPED_TRACE(list);
        Outcome r = runCheck({std::string(NIMBO_SCRIPTS_DIR) + "/" + list, NIMBO_GENERATED_SCRIPTS_DIR});
        EXPECT_EQ(0, r.status) << r.output;
    }
    // And node itself accepts each file alone.
    std::ifstream names(std::string(NIMBO_SCRIPTS_DIR) + "/WebGame.sections");
    std::string name;
    int checked = 0;
    while (std::getline(names, name)) {
        if (name.empty() || name[0] == '#' || name[0] == '[')
            continue;
        fs::path file = fs::path(NIMBO_SCRIPTS_DIR) / name;
        if (!fs::exists(file))
            file = fs::path(NIMBO_GENERATED_SCRIPTS_DIR) / name;
        Outcome r = run({NIMBO_NODE, "--check", file.string()});
        EXPECT_EQ(0, r.status) << name << ": " << r.output;
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

} // namespace
