// The outputs generated from the command table agree: the built-in script's
// command-batch section, run on stand-in classes, turns every call it batches
// into exactly one command of the opcode whose table row names that call,
// with the arguments in the operand words the decoder reads them from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/graphics/ScriptEval.h"
#include "engine/graphics/batch/GLBatchOpcodes.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"

using namespace nimbo;
using namespace nimbo::glbatch;

namespace {

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Stand-ins for the engine's classes: every method of the table is a native
// one to the section (it replaces them); the batch records what is flushed.
const char* kStandIns = R"JS(
var flushed = [];
function StandIn() {}
function methods(kind) {
    var proto = {};
    for (var op in table) if (table[op][0] === kind) proto[table[op][1]] = function () { return 'direct'; };
    ['nativeGetTextWidth', 'nativeSetComposite', 'bufferData', 'bufferSubData', 'readPixels', 'getError']
        .forEach(function (name) { proto[name] = function () { return 'direct'; }; });
    return { prototype: proto };
}
var nextId = 1;
var native = {
    nativeGLBatch: true,
    WebGLRenderingContext: methods('webgl'),
    CanvasRenderingContext2D: methods('2d'),
    GLBatch: function () {
        this.nativeFlushCmd = function (buffer, n) {
            flushed.push(Array.prototype.slice.call(new Uint32Array(buffer, 0, n)));
        };
        this.getContextBatchId = function () { return 7; };
        this.nativeCreateBatchObj = function (n) {
            var list = [];
            for (var i = 0; i < n; i++) list.push(new StandIn(), nextId++);
            return list;
        };
        this.bindBuffer = function () {};
    },
    onTick: function () { return true; }
};
)JS";

// Arguments for one batched call: 1, 2, 3, ... for numbers, with the shapes
// the writers that the script writes by hand take.
const char* kCalls = R"JS(
function seq(n) { var a = []; for (var i = 1; i <= n; i++) a.push(i); return a; }
var texts = { fillText: 0, strokeText: 0, nativeSetFontPath: 0, nativeSetTextBaseline: 0, nativeSetTextAlign: 0,
    bindAttribLocation: 2 };
function argsFor(name, words) {
    if (/^uniformMatrix/.test(name)) return [{ __loc: 1 }, true, seq(words - 3)];
    if (/^uniform\d[fi]v$/.test(name)) return [{ __loc: 1 }, seq(words - 2)];
    if (/^uniform\d[fi]$/.test(name)) return [{ __loc: 1 }].concat(seq(words - 2));
    if (/^vertexAttrib\dfv$/.test(name)) return [1, seq(words - 2)];
    if (name === 'createShader') return [2];
    if (/^create/.test(name)) return [];
    if (/^tex(Sub)?Image2D$/.test(name)) return seq(words - 2).concat([{ imageId: words - 1 }]);
    if (name === 'nativeDrawImage') return [{ imageId: 1 }, 2, 3, 4, 5];
    if (name === 'fill') return [0];
    if (name in texts) {
        var args = seq(words);
        args.splice(texts[name], 0, 'abcde');
        return args.slice(0, words);
    }
    return seq(words - 1);
}
function run(name, kind, words) {
    var ctx = Object.create(native[kind === 'webgl' ? 'WebGLRenderingContext' : 'CanvasRenderingContext2D'].prototype);
    flushed = [];
    var answer = ctx[name].apply(ctx, argsFor(name, words));
    native.onTick(0);
    return JSON.stringify({ answer: answer === 'direct' ? answer : null, words: flushed[0] || [] });
}
)JS";

std::vector<std::uint32_t> wordsOf(const std::string& json) {
    std::vector<std::uint32_t> out;
    const std::size_t at = json.find("\"words\":[");
    if (at == std::string::npos)
        return out;
    std::istringstream in(json.substr(at + 9));
    for (std::uint32_t w; in >> w;) {
        out.push_back(w);
        char comma;
        if (!(in >> comma) || comma != ',')
            break;
    }
    return out;
}

float asFloat(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

} // namespace

TEST(GLBatchCommandTable, EveryBatchedCallBecomesTheCommandThatNamesIt) {
    std::string section = readFile(NIMBO_BATCH_SECTION);
    ASSERT_NE(section.find("installCommandBatch"), std::string::npos) << NIMBO_BATCH_SECTION;

    JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(gfxtest::scriptGroup(), nullptr);
    // The table as the test sees it: opcode -> [kind, script method].
    std::string table = "var table = {";
    std::set<std::string> scriptNames;
    for (const CommandInfo& c : kCommands) {
        if (!*c.script)
            continue;
        table += std::to_string(c.opcode) + ": ['" + (c.target == Target::k2D ? "2d" : "webgl") + "', '" +
                 c.script + "'],";
        EXPECT_TRUE(
            scriptNames.insert(std::string(c.target == Target::k2D ? "2d." : "gl.") + c.script).second)
            << c.script << " names two commands";
    }
    table += "};";
    ASSERT_EQ(gfxtest::eval(ctx, table + kStandIns + kCalls), "undefined");
    ASSERT_EQ(gfxtest::eval(ctx, "(function (native) {\n" + section + "\nreturn 'installed'; })(native)"),
              "installed");

    int checked = 0;
    for (const CommandInfo& c : kCommands) {
        if (!*c.script)
            continue;
        SCOPED_TRACE(c.script);
        const std::string kind = c.target == Target::k2D ? "2d" : "webgl";
        const std::string json = gfxtest::eval(ctx, "run('" + std::string(c.script) + "', '" + kind + "', " +
                                                        std::to_string(c.words) + ")");
        ASSERT_EQ(json.find("EXCEPTION"), std::string::npos) << json;
        EXPECT_NE(json.find("\"answer\":null"), std::string::npos) << "batched, not passed on: " << json;
        const std::vector<std::uint32_t> w = wordsOf(json);
        ASSERT_GE(w.size(), 3u) << json;
        EXPECT_EQ(w[0], static_cast<std::uint32_t>(kSelectContext));
        EXPECT_EQ(w[1], 7u);
        // One command, the one the table names for this call, and its length
        // as the decoder finds it covers every word written.
        ASSERT_EQ(w[2], c.opcode) << json;
        const CommandInfo* info = commandInfo(w[2]);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->script, c.script);
        const std::uint32_t* cmd = w.data() + 2;
        const std::size_t left = w.size() - 2;
        std::size_t len = info->words;
        if (info->tail == Tail::kArgc)
            len = cmd[1] + 2;
        if (info->tail == Tail::kString) {
            const char* text = reinterpret_cast<const char*>(cmd + len);
            ASSERT_EQ(std::string(text, 5), "abcde");
            EXPECT_EQ(text[5], '\0');
            len += stringWords(5);
        }
        EXPECT_EQ(len, left) << json;
        // Numbered arguments land in their words (numbers as integers or
        // floats, flags as 1, objects without an id as 0).
        if (info->tail == Tail::kNone) {
            for (std::size_t k = 1; k < info->words; ++k) {
                const std::uint32_t v = cmd[k];
                const bool plausible =
                    v <= 20 || asFloat(v) == static_cast<float>(static_cast<int>(asFloat(v)));
                EXPECT_TRUE(plausible) << "word " << k << " = " << v;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);

    // Numbers keep their order: fillText(text, x, y) writes x, then y, then
    // the text; arc's anticlockwise flag is 1 only when set.
    EXPECT_NE(gfxtest::eval(ctx, "run('fillText', '2d', 3)")
                  .find("\"words\":[" + std::to_string(kSelectContext) + ",7," +
                        std::to_string(kCanvasFillText) + ",1065353216,1073741824,"),
              std::string::npos);
    EXPECT_EQ(
        gfxtest::eval(ctx,
                      "var c = Object.create(native.CanvasRenderingContext2D.prototype); flushed = [];"
                      "c.nativeArc(1, 2, 3, 4, 5, true); c.nativeArc(1, 2, 3, 4, 5, false); native.onTick(0);"
                      "[flushed[0].length, flushed[0][8], flushed[0][15]].join()"),
        "16,1,0");
    // What the batch cannot carry goes directly, after what was written.
    EXPECT_EQ(gfxtest::eval(ctx, "flushed = [];"
                                 "c.fillRect(1, 2, 3, 4); var a = c.fillText('a\\u0000b', 1, 2);"
                                 "[a, flushed.length, flushed[0][2]].join()"),
              "direct,1,3036");
    EXPECT_EQ(gfxtest::eval(ctx, "flushed = []; c.fillRect(1, 2, 3, 4); a = c.nativeGetTextWidth('x');"
                                 "[a, flushed.length].join()"),
              "direct,1")
        << "a read flushes first";

    // A context named in words still waiting is not collected before they
    // run (its id would be retired, and the batch would stop at it).
    EXPECT_EQ(gfxtest::eval(ctx, "flushed = []; var weak = (function () {"
                                 "  var gone = Object.create(native.CanvasRenderingContext2D.prototype);"
                                 "  gone.fillRect(1, 2, 3, 4);"
                                 "  c.fillRect(1, 2, 3, 4);"
                                 "  return new WeakRef(gone);"
                                 "})(); typeof weak"),
              "object");
    ScriptEngine::collectGarbageNow(ctx);
    EXPECT_EQ(gfxtest::eval(ctx, "weak.deref() !== undefined"), "true");
    JSGlobalContextRelease(ctx);
}
