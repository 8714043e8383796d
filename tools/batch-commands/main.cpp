// Build-time tool: turns the command table of the batch word stream
// (engine/graphics/batch/GLBatchCommands.txt) into everything that must agree
// on it, so that the list is kept in one place:
//
//   nimbo-batch-commands <table> <constants> <template.js> <out-dir> <section.js>
//
//   opcodes.h     the opcodes as a C++ enum and each command's shape (words,
//                 tail, target) and names, for the executor and tests;
//   dispatch.inc  the executor's decoder: one case per command that reads
//                 the operands in place and calls the context method;
//   WebGLCalls.inc, WebGL2Calls.inc, Canvas2DCalls.inc
//                 the script functions of the context classes whose
//                 arguments the table types (every row but the irregular
//                 ones marked "!"): one converter each and their function
//                 table, included by the hand-written bindings;
//   WebGLDeclarations.inc
//                 the WebGL context's methods the batch calls, declared
//                 inside its class;
//   WebGLConstants.h
//                 the WebGL constants, each checked against GL's header;
//   section.js    the built-in script's command-batch section: the template
//                 with the WebGL constants put where it has the line
//                 "//@WEBGL_CONSTANTS@", and the opcodes (OP) and one writer
//                 function per command the script writes plainly put where
//                 it has the line "//@BATCH_WRITERS@".
//
// The first five go into <out-dir>.
//
// Outputs are rewritten only when they change, so a table edit rebuilds only
// what depends on it.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/TextFiles.h"

namespace {

struct Operand {
    std::string kind; // i u f l p b n t obj obj0 del use new img s fv iv argc x
    std::string type; // object type for obj/obj0/del/use/new
    int count = 1;    // vector length for fv/iv
    int arg = -1;     // argument position in the call
    int word = 0;     // word offset from the opcode

    // Kinds script hands over as true or false (a word of 0 or 1).
    bool isFlag() const { return kind == "b" || kind == "n" || kind == "t"; }
};

struct Command {
    unsigned opcode = 0; // 0: a direct call the batch does not carry
    std::string name, target, call, script;
    std::string answer; // what the direct call answers; empty: nothing
    bool scriptByHand = false;
    bool bindingByHand = false;
    std::vector<Operand> operands;
    int words = 1; // fixed words, opcode included
    std::string tail = "kNone";
    int line = 0;
};

[[noreturn]] void fail(const std::string& message, int line = 0) {
    std::cerr << "batch-commands: " << (line ? "line " + std::to_string(line) + ": " : "") << message << "\n";
    std::exit(1);
}

using nimbo::tools::readFile;
using nimbo::tools::writeIfChanged;

// What a direct call answers, as script sees it: the helper of the binding
// that turns the native answer into a script value.
const std::map<std::string, std::string> kAnswers = {
    {"number", "number"},       {"bool", "boolean"},        {"string", "string"},     {"object", "handOver"},
    {"strings", "stringArray"}, {"value", "valueToScript"}, {"count", "countOrNull"},
};

const std::map<std::string, std::string> kObjectTypes = {
    {"buffer", "Buffer"},
    {"framebuffer", "Framebuffer"},
    {"program", "Program"},
    {"renderbuffer", "Renderbuffer"},
    {"shader", "Shader"},
    {"texture", "Texture"},
    {"vertexArray", "VertexArrayObject"},
};

Operand parseOperand(const std::string& token, int line) {
    Operand o;
    std::string t = token;
    if (auto at = t.find('@'); at != std::string::npos) {
        o.arg = std::atoi(t.c_str() + at + 1);
        t = t.substr(0, at);
    }
    if (auto colon = t.find(':'); colon != std::string::npos) {
        o.kind = t.substr(0, colon);
        o.type = t.substr(colon + 1);
        if (!kObjectTypes.count(o.type))
            fail("unknown object type " + o.type, line);
        if (o.kind != "obj" && o.kind != "obj0" && o.kind != "del" && o.kind != "use" && o.kind != "new")
            fail("unknown operand " + token, line);
        return o;
    }
    if ((t.rfind("fv", 0) == 0 || t.rfind("iv", 0) == 0) && t.size() > 2) {
        o.kind = t.substr(0, 2);
        o.count = std::atoi(t.c_str() + 2);
        if (o.count < 1 || o.count > 16)
            fail("bad vector " + token, line);
        return o;
    }
    static const std::set<std::string> plain = {"i", "u",   "f", "l",    "p", "b",    "n",
                                                "t", "img", "s", "argc", "x", "view", "canvas"};
    if (!plain.count(t))
        fail("unknown operand " + token, line);
    o.kind = t;
    return o;
}

// The fields of each line of a table that has any (comments after "#"),
// with its line number.
struct Row {
    int line;
    std::vector<std::string> fields;
};
std::vector<Row> rowsOf(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        if (auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        std::istringstream fields(raw);
        Row row{line, {}};
        for (std::string w; fields >> w;)
            row.fields.push_back(w);
        if (!row.fields.empty())
            rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Command> parse(const std::string& text) {
    std::vector<Command> out;
    std::set<unsigned> opcodes;
    std::set<std::string> names;
    std::set<std::string> scripts;
    const std::vector<Row> rows = rowsOf(text);
    for (const auto& [line, f] : rows) {
        if (f.size() < 5)
            fail("needs opcode, name, target, call and script", line);
        Command c;
        c.line = line;
        const bool direct = f[0] == "-";
        c.opcode = direct ? 0u : static_cast<unsigned>(std::strtoul(f[0].c_str(), nullptr, 10));
        c.name = f[1];
        c.target = f[2];
        c.call = f[3];
        c.script = f[4];
        if (auto colon = c.call.find(':'); colon != std::string::npos) {
            c.answer = c.call.substr(colon + 1);
            c.call.erase(colon);
            if (!kAnswers.count(c.answer))
                fail("unknown answer " + c.answer, line);
        }
        while (!c.script.empty() && (c.script[0] == '*' || c.script[0] == '!')) {
            (c.script[0] == '*' ? c.scriptByHand : c.bindingByHand) = true;
            c.script.erase(0, 1);
        }
        if (direct) {
            if (c.name != "-")
                fail("a direct call has no command name", line);
            if (c.script == "-" || c.scriptByHand)
                fail("a direct call needs its script name", line);
            if (c.target != "gl" && c.target != "gl2" && c.target != "2d")
                fail("a direct call is of the gl, gl2 or 2d context", line);
        } else {
            if (c.opcode == 0)
                fail("bad opcode " + f[0], line);
            if (!opcodes.insert(c.opcode).second)
                fail("opcode " + f[0] + " twice", line);
            if (!names.insert(c.name).second)
                fail("name " + c.name + " twice", line);
        }
        if (c.script != "-" && !scripts.insert(c.target + " " + c.script).second)
            fail("script function " + c.script + " twice", line);
        if (c.target != "gl" && c.target != "gl2" && c.target != "2d" && c.target != "control" &&
            c.target != "none")
            fail("unknown target " + c.target, line);
        if (c.target == "gl2" && !direct)
            fail("the batch carries no call of WebGL 2 alone", line);
        int word = 1;
        for (std::size_t k = 5; k < f.size(); ++k) {
            Operand o = parseOperand(f[k], line);
            if (c.tail != "kNone")
                fail("nothing may follow a string or argc", line);
            o.word = word;
            if (o.kind == "s") {
                c.tail = "kString";
            } else if (o.kind == "argc") {
                c.tail = "kArgc";
                word += 1;
            } else {
                word += o.kind == "fv" || o.kind == "iv" ? o.count : 1;
            }
            c.operands.push_back(o);
        }
        // Call arguments follow the words unless an operand says otherwise.
        for (std::size_t k = 0; k < c.operands.size(); ++k)
            if (c.operands[k].arg < 0)
                c.operands[k].arg = static_cast<int>(k);
        std::set<int> args;
        for (const Operand& o : c.operands)
            if (!args.insert(o.arg).second || o.arg >= static_cast<int>(c.operands.size()))
                fail("argument positions of " + c.name + " overlap", line);
        c.words = word;
        if (c.words > 63)
            fail("command too long", line);
        out.push_back(c);
    }
    return out;
}

std::string upperFirst(const std::string& s) {
    std::string o = s;
    if (!o.empty() && o[0] >= 'a' && o[0] <= 'z')
        o[0] = static_cast<char>(o[0] - 'a' + 'A');
    return o;
}

std::string enumName(const Command& c) {
    return "k" + upperFirst(c.name);
}

std::string targetName(const Command& c) {
    if (c.target == "gl")
        return "kWebGL";
    if (c.target == "2d")
        return "k2D";
    if (c.target == "control")
        return "kControl";
    return "kNone";
}

std::string header(const std::vector<Command>& commands) {
    std::string o =
        "// Generated by tools/batch-commands from engine/graphics/batch/GLBatchCommands.txt; do not edit.\n"
        "#pragma once\n#include <cstddef>\n#include <cstdint>\n\nnamespace nimbo::glbatch {\n\n"
        "enum Opcode : std::uint32_t {\n";
    for (const Command& c : commands)
        o += "    " + enumName(c) + " = " + std::to_string(c.opcode) + ",\n";
    o += "};\n\n"
         "// Which context a command runs on.\n"
         "enum class Target : std::uint8_t { kNone, kWebGL, k2D, kControl };\n"
         "// What follows the fixed words: nothing, a string, or (drawImage) the\n"
         "// words its count operand gives.\n"
         "enum class Tail : std::uint8_t { kNone, kString, kArgc };\n\n"
         "struct CommandInfo {\n"
         "    std::uint32_t opcode;\n"
         "    // Fixed words, the opcode included; with a string tail, the words\n"
         "    // before the string; with an argc tail, the opcode and the count.\n"
         "    std::uint8_t words;\n"
         "    Tail tail;\n"
         "    Target target;\n"
         "    const char* name;\n"
         "    // The context method it runs (empty: the executor's own), and the\n"
         "    // script method whose calls become this command (empty: none).\n"
         "    const char* call;\n"
         "    const char* script;\n"
         "};\n\n"
         "inline constexpr CommandInfo kCommands[] = {\n";
    for (const Command& c : commands) {
        o += "    {" + std::to_string(c.opcode) + "u, " + std::to_string(c.words) + ", Tail::" + c.tail +
             ", Target::" + targetName(c) + ", \"" + c.name + "\", \"" + (c.call == "-" ? "" : c.call) +
             "\", \"" + (c.script == "-" ? "" : c.script) + "\"},\n";
    }
    o += "};\ninline constexpr std::size_t kCommandCount = " + std::to_string(commands.size()) +
         ";\n\n"
         "// The command of an opcode; null for an opcode that is no command.\n"
         "constexpr const CommandInfo* commandInfo(std::uint32_t op) {\n    switch (op) {\n";
    for (std::size_t i = 0; i < commands.size(); ++i)
        o += "    case " + std::to_string(commands[i].opcode) + "u: return &kCommands[" + std::to_string(i) +
             "];\n";
    o += "    default: return nullptr;\n    }\n}\n\n"
         "// Words a string of `bytes` bytes takes (its NUL and padding included).\n"
         "constexpr std::size_t stringWords(std::size_t bytes) { return bytes / 4 + 1; }\n\n"
         "} // namespace nimbo::glbatch\n";
    return o;
}

// The C++ expression of one operand as the call takes it.
std::string cppOperand(const Command& c, const Operand& o, int index) {
    const std::string w = "w[" + std::to_string(o.word) + "]";
    if (o.kind == "i" || o.kind == "l")
        return "static_cast<GLint>(" + w + ")";
    if (o.kind == "u")
        return w;
    // 2D numbers are taken as the script binding takes them (NaN as 0).
    if (o.kind == "f")
        return (c.target == "2d" ? "number(w + " : "f32(w + ") + std::to_string(o.word) + ")";
    if (o.kind == "p")
        return "static_cast<GLintptr>(" + w + ")";
    if (o.kind == "b")
        return "(" + w + " & 0xffu) != 0";
    if (o.kind == "n")
        return w + " != 0";
    if (o.kind == "t")
        return w + " == 1";
    if (o.kind == "img")
        return "image(" + w + ")";
    if (o.kind == "s")
        return "std::string(text, textBytes)";
    if (o.kind == "fv" || o.kind == "iv")
        return "v" + std::to_string(index) + ", " + std::to_string(o.count);
    if (o.kind == "obj" || o.kind == "obj0" || o.kind == "del" || o.kind == "use")
        return "static_cast<WebGL" + kObjectTypes.at(o.type) + "*>(o" + std::to_string(index) + ")";
    fail("operand " + o.kind + " cannot be passed", c.line);
}

std::string dispatch(const std::vector<Command>& commands) {
    std::string o =
        "// Generated by tools/batch-commands from engine/graphics/batch/GLBatchCommands.txt; do not edit.\n"
        "// One case per command, inside the executor's switch: operands are\n"
        "// read in place; object ids resolve through the executor's helpers.\n";
    for (const Command& c : commands) {
        if (c.target == "none" || c.call == "-")
            continue;
        const std::string self = c.target == "2d" ? "c2d" : "gl";
        std::string body;
        std::vector<std::string> args(c.operands.size());
        const Operand* created = nullptr;
        for (std::size_t k = 0; k < c.operands.size(); ++k) {
            const Operand& op = c.operands[k];
            const std::string idx = std::to_string(k);
            const std::string w = "w[" + std::to_string(op.word) + "]";
            if (op.kind == "new") {
                created = &op;
                body +=
                    "            BatchObject* slot = createSlot(" + w + ");\n            if (!slot) break;\n";
                continue;
            }
            if (op.kind == "obj" || op.kind == "obj0" || op.kind == "del" || op.kind == "use") {
                const std::string type = "BatchObject::k" + kObjectTypes.at(op.type);
                const std::string helper = op.kind == "obj"    ? "required"
                                           : op.kind == "obj0" ? "optional"
                                           : op.kind == "del"  ? "deletable"
                                                               : "program";
                body += "            WebGLObject* o" + idx + " = nullptr;\n            if (!" + helper + "(" +
                        w + ", " + type + ", &o" + idx + ")) break;\n";
            }
            if (op.kind == "fv" || op.kind == "iv") {
                const std::string t = op.kind == "fv" ? "GLfloat" : "GLint";
                body += "            " + t + " v" + idx + "[" + std::to_string(op.count) +
                        "];\n            std::memcpy(v" + idx + ", w + " + std::to_string(op.word) +
                        ", sizeof v" + idx + ");\n";
            }
            args[static_cast<std::size_t>(op.arg)] = cppOperand(c, op, static_cast<int>(k));
        }
        std::string call;
        std::string joined;
        for (const std::string& a : args) {
            if (a.empty())
                continue;
            joined += (joined.empty() ? "" : ", ") + a;
        }
        if (created)
            call = "slot->fill(BatchObject::k" + kObjectTypes.at(created->type) + ", gl->" + c.call + "(" +
                   joined + "));";
        else
            call = self + "->" + c.call + "(" + joined + ");";
        if (c.target == "control")
            call = "if (gl) " + call;
        o += "        case " + enumName(c) + ": {\n" + body + "            " + call +
             "\n            break;\n        }\n";
    }
    return o;
}

// The JS expression writing one operand at word `at` (relative to p).
std::string jsOperand(const Command& c, const Operand& o) {
    const std::string a = "a" + std::to_string(o.arg);
    const std::string slot = "p + " + std::to_string(o.word);
    if (o.kind == "i" || o.kind == "u" || o.kind == "p")
        return "u32[" + slot + "] = " + a + ";";
    if (o.kind == "f")
        return "f32[" + slot + "] = " + a + ";";
    if (o.isFlag())
        return "u32[" + slot + "] = " + a + " ? 1 : 0;";
    if (o.kind == "l")
        return "u32[" + slot + "] = locationOf(" + a + ");";
    if (o.kind == "obj" || o.kind == "obj0" || o.kind == "del" || o.kind == "use")
        return "u32[" + slot + "] = idOf(" + a + ");";
    fail(c.name + ": the script cannot write operand " + o.kind + " plainly (mark it *)", c.line);
}

std::string writers(const std::vector<Command>& commands) {
    std::string o =
        "        // Generated by tools/batch-commands from engine/graphics/batch/GLBatchCommands.txt.\n"
        "        var OP = {\n";
    for (std::size_t i = 0; i < commands.size(); ++i)
        o += "            " + commands[i].name + ": " + std::to_string(commands[i].opcode) +
             (i + 1 < commands.size() ? ",\n" : "\n");
    o += "        };\n";
    // The script methods each command comes from, for the checks of the
    // writers and the decoder against each other.
    o += "        var SCRIPT_METHODS = {\n";
    bool first = true;
    for (const Command& c : commands) {
        if (c.script == "-")
            continue;
        o += std::string(first ? "" : ",\n") + "            " + std::to_string(c.opcode) + ": ['" +
             (c.target == "2d" ? "2d" : "webgl") + "', '" + c.script + "']";
        first = false;
    }
    o += "\n        };\n";
    for (const std::string target : {"gl", "2d"}) {
        o += std::string("        var ") + (target == "gl" ? "webglWriters" : "canvasWriters") + " = {\n";
        bool firstWriter = true;
        for (const Command& c : commands) {
            if (c.target != target || c.script == "-" || c.scriptByHand)
                continue;
            std::string params;
            for (std::size_t k = 0; k < c.operands.size(); ++k)
                params += (k ? ", a" : "a") + std::to_string(k);
            std::string body;
            std::string size = std::to_string(c.words);
            const Operand* text = nullptr;
            for (const Operand& op : c.operands)
                if (op.kind == "s")
                    text = &op;
            if (text) {
                const std::string a = "a" + std::to_string(text->arg);
                body += "                var t = utf8(" + a +
                        ");\n"
                        "                if (t === null) return passOn(this, " +
                        (target == "gl" ? "directWebGL" : "directCanvas") + "." + c.script +
                        ", arguments);\n"
                        "                var n = (t.length >> 2) + 1;\n";
                size += " + n";
            }
            body += "                var p = begin(this, " + size +
                    ");\n                u32[p] = " + std::to_string(c.opcode) + ";\n";
            for (const Operand& op : c.operands) {
                if (op.kind == "s")
                    continue;
                body += "                " + jsOperand(c, op) + "\n";
            }
            if (text) {
                body += "                putString(p + " + std::to_string(text->word) + ", t, n);\n";
            }
            body += "                pos = p + " + size + ";\n";
            o += std::string(firstWriter ? "" : ",\n") + "            " + c.script + ": function (" + params +
                 ") {\n" + body + "            }";
            firstWriter = false;
        }
        o += "\n        };\n";
    }
    return o;
}

// --- the script bindings -------------------------------------------------------------------

bool hasBinding(const Command& c) {
    return (c.target == "gl" || c.target == "gl2" || c.target == "2d") && c.script != "-" && !c.bindingByHand;
}

// The script-facing name of a binding's converter.
std::string converterName(const Command& c) {
    return (c.target == "gl2" ? "calls2::" : "calls::") + c.script;
}

// The operands in call order (a created object takes no argument).
std::vector<const Operand*> callOrder(const Command& c) {
    std::vector<const Operand*> out(c.operands.size(), nullptr);
    for (const Operand& o : c.operands)
        out[static_cast<std::size_t>(o.arg)] = &o;
    std::vector<const Operand*> args;
    for (const Operand* o : out)
        if (o && o->kind != "new")
            args.push_back(o);
    return args;
}

// The array setters share one operation name per kind in their messages
// (uniformfv, uniformiv, uniformMatrixfv): the call's name without its size.
std::string operationName(const Command& c) {
    for (const Operand& o : c.operands)
        if (o.kind == "fv" || o.kind == "iv") {
            std::string n = c.script;
            for (std::size_t k = 0; k < n.size(); ++k)
                if (n[k] >= '0' && n[k] <= '9') {
                    n.erase(k, 1);
                    break;
                }
            return n;
        }
    return c.script;
}

// One script argument as the native call takes it; `k` is its position.
std::string bindingArgument(const Command& c, const Operand& o, std::size_t k) {
    const std::string n = std::to_string(k);
    if (o.kind == "i")
        return "a.i(" + n + ")";
    if (o.kind == "f")
        return "a.f(" + n + ")";
    if (o.isFlag())
        return "a.b(" + n + ")";
    if (o.kind == "s")
        return "a.s(" + n + ")";
    if (c.target == "gl" || c.target == "gl2") {
        if (o.kind == "u")
            return "a.u(" + n + ")";
        if (o.kind == "p")
            return "a.ptr(" + n + ")";
        if (o.kind == "img")
            return "a.image(" + n + ")";
        if (o.kind == "view")
            return "a.view(" + n + ")";
        if (o.kind == "canvas")
            return "a.canvas(" + n + ")";
        if (o.kind == "l")
            return "l" + n;
        if (o.kind == "fv" || o.kind == "iv")
            return "v" + n + ".data(), listCount(v" + n + ")";
        if (o.kind == "obj")
            return "a.required<WebGL" + kObjectTypes.at(o.type) + ">(" + n + ")";
        if (o.kind == "obj0" || o.kind == "del" || o.kind == "use")
            return "a.optional<WebGL" + kObjectTypes.at(o.type) + ">(" + n + ")";
    }
    fail(c.script + ": the binding cannot take operand " + o.kind + " (mark the row !)", c.line);
}

// Calls whose numbers script hands over packed: every operand a number or a
// flag, but for one uniform location, and no answer.
bool packable(const Command& c) {
    if (c.target != "gl" || !hasBinding(c) || !c.answer.empty())
        return false;
    int locations = 0, numbers = 0;
    for (const Operand& o : c.operands) {
        static const std::set<std::string> numeric = {"i", "u", "f", "p"};
        if (o.kind == "l")
            ++locations;
        else if (numeric.count(o.kind) || o.isFlag())
            ++numbers;
        else
            return false;
    }
    return locations <= 1 && numbers > 0;
}

// The packed form of the WebGL calls: a script function (kPackedScript) takes
// the arguments, turns the numbers and flags into numbers itself (the
// script's own ToNumber, in argument order, before anything is stored, so a
// valueOf that calls WebGL cannot mix two calls' numbers) and stores them in
// one shared array; the native function reads them there and gets only the
// location as an argument. Each argument converted through the script API
// takes the script lock again, which costs far more than the call.
std::string packedBindings(const std::vector<Command>& rows) {
    std::string o = "\n// The packed forms (see kPackedScript).\nnamespace packed {\n";
    std::string table = "const JSStaticFunction kPackedFunctions[] = {\n";
    // The natives take the context as their first argument (a sloppy
    // function's `this` is always an object) rather than through
    // Function.prototype.call, which a page may replace.
    std::string script = "(function (proto, packed, P) {\n";
    for (const Command& c : rows) {
        if (!packable(c))
            continue;
        const std::vector<const Operand*> args = callOrder(c);
        std::string body, joined, params, conversions, stores, location = "";
        int slot = 0;
        for (std::size_t k = 0; k < args.size(); ++k) {
            const Operand& a = *args[k];
            const std::string n = std::to_string(k);
            params += (k ? ", a" : "a") + n;
            if (a.kind == "l") {
                body += "    const Location at = a.location(0);\n    GLint l;\n    if (!resolve(gl, at, \"" +
                        operationName(c) + "\", l)) return nothing();\n";
                joined += std::string(joined.empty() ? "" : ", ") + "l";
                location = "a" + n;
                continue;
            }
            const std::string at = "kPacked[" + std::to_string(slot) + "]";
            std::string value;
            if (a.kind == "i")
                value = "packedInt(" + at + ")";
            else if (a.kind == "u")
                value = "static_cast<GLuint>(packedInt(" + at + "))";
            else if (a.kind == "f")
                value = "packedFloat(" + at + ")";
            else if (a.kind == "p")
                value = "static_cast<GLintptr>(packedInteger(" + at + "))";
            else
                value = at + " != 0";
            joined += (joined.empty() ? "" : ", ") + value;
            const bool flag = a.isFlag();
            conversions += std::string(conversions.empty() ? "var " : ", ") + "n" + n + " = " +
                           (flag ? "a" + n + " ? 1 : 0" : "+a" + n);
            stores += " P[" + std::to_string(slot) + "] = n" + n + ";";
            ++slot;
        }
        body += "    gl->" + c.call + "(" + joined + ");\n    return nothing();\n";
        o += "JSValueRef " + c.script + "(JSContextRef, GL* gl, const Args&" +
             (location.empty() ? "" : " a") + ") {\n" + body + "}\n";
        table += "    {\"" + c.script + "\", callPacked<packed::" + c.script + ">, kFn},\n";
        script += "var native_" + c.script + " = packed." + c.script + ";\nproto." + c.script +
                  " = function " + c.script + "(" + params + ") { " + conversions + ";" + stores +
                  " return native_" + c.script + "(this" + (location.empty() ? "" : ", " + location) +
                  "); };\n";
    }
    script += "})";
    std::string quoted;
    for (char ch : script) {
        if (ch == '\n')
            quoted += "\\n\"\n    \"";
        else if (ch == '"' || ch == '\\')
            quoted += std::string("\\") + ch;
        else
            quoted += ch;
    }
    return o + "} // namespace packed\n\n" + table +
           "    {nullptr, nullptr, 0},\n};\n\nconst char* const kPackedScript =\n    \"" + quoted + "\";\n";
}

// The bindings of one target: "gl" (both WebGL versions), "gl2" (WebGL 2
// alone: its functions are on the WebGL 2 class only and take its context)
// or "2d".
std::string bindings(const std::vector<Command>& rows, const std::string& target) {
    const bool gl2 = target == "gl2";
    const bool gl = target == "gl" || gl2;
    const std::string self = gl ? "gl" : "c";
    const std::string type = gl2 ? "GL2" : gl ? "GL" : "Ctx2D";
    std::string o =
        "// Generated by tools/batch-commands from engine/graphics/batch/GLBatchCommands.txt; do not edit.\n"
        "// The script functions whose arguments the table types, inside the\n"
        "// binding's own namespace (its Args, answer helpers and call wrappers).\n"
        "namespace " +
        std::string(gl2 ? "calls2" : "calls") + " {\n";
    std::string table =
        std::string("const JSStaticFunction ") + (gl2 ? "kFunctions2" : "kFunctions") + "[] = {\n";
    for (const Command& c : rows) {
        if (c.target != target || !hasBinding(c))
            continue;
        std::string body;
        const std::vector<const Operand*> args = callOrder(c);
        // Locations first, then the lists, then the location's program is
        // checked, as the calls always did.
        for (std::size_t k = 0; k < args.size(); ++k)
            if (args[k]->kind == "l")
                body += "    const Location at" + std::to_string(k) + " = a.location(" + std::to_string(k) +
                        ");\n";
        for (std::size_t k = 0; k < args.size(); ++k) {
            if (args[k]->kind != "fv" && args[k]->kind != "iv")
                continue;
            const std::string n = std::to_string(k);
            body += "    a.needList(" + n + ");\n    " +
                    (args[k]->kind == "fv" ? "Float32ArrayData" : "Int32ArrayData") + " v" + n +
                    "(ctx, a.at(" + n + "));\n";
        }
        for (std::size_t k = 0; k < args.size(); ++k)
            if (args[k]->kind == "l") {
                const std::string n = std::to_string(k);
                body += "    GLint l" + n + ";\n    if (!resolve(gl, at" + n + ", \"" + operationName(c) +
                        "\", l" + n + ")) return nothing();\n";
            }
        std::string joined;
        for (std::size_t k = 0; k < args.size(); ++k)
            joined += (joined.empty() ? "" : ", ") + bindingArgument(c, *args[k], k);
        const std::string callExpr = self + "->" + c.call + "(" + joined + ")";
        bool created = false;
        for (const Operand& op : c.operands)
            created = created || op.kind == "new";
        if (created)
            body += "    return handOver(ctx, " + callExpr + ");\n";
        else if (!c.answer.empty())
            body += "    return " + kAnswers.at(c.answer) + "(ctx, " + callExpr + ");\n";
        else
            body += "    " + callExpr + ";\n    return nothing();\n";
        const bool usesContext = body.find("ctx") != std::string::npos;
        o += "JSValueRef " + c.script + "(JSContextRef" + (usesContext ? " ctx" : "") + ", " + type + "* " +
             self + ", const Args&" + (args.empty() ? "" : " a") + ") {\n" + body + "}\n";
        // Another context's object makes a call fail, but a question
        // whether something is such an object answer false.
        const std::string wrapper =
            std::string(gl && c.answer == "bool" ? "callIs" : "call") + (gl2 ? "2" : "");
        table += "    {\"" + c.script + "\", " + wrapper + "<" + converterName(c) + ">, kFn},\n";
    }
    o += std::string("} // namespace ") + (gl2 ? "calls2" : "calls") + "\n\n" + table + "};\n";
    if (target == "gl")
        o += packedBindings(rows);
    return o;
}

// The C++ type of an operand in a declaration of the context's method.
std::string declaredType(const Command& c, const Operand& o) {
    if (o.kind == "i" || o.kind == "l")
        return "GLint";
    if (o.kind == "u")
        return "GLenum";
    if (o.kind == "f")
        return "GLfloat";
    if (o.kind == "p")
        return "GLintptr";
    if (o.isFlag())
        return "bool";
    if (o.kind == "s")
        return "const std::string&";
    if (o.kind == "img")
        return "Image*";
    if (o.kind == "fv")
        return "const GLfloat*, GLsizei";
    if (o.kind == "iv")
        return "const GLint*, GLsizei";
    if (!o.type.empty())
        return "WebGL" + kObjectTypes.at(o.type) + "*";
    fail(c.name + ": no declared type for operand " + o.kind, c.line);
}

std::string declarations(const std::vector<Command>& commands) {
    std::string o =
        "// Generated by tools/batch-commands from engine/graphics/batch/GLBatchCommands.txt; do not edit.\n"
        "// The WebGL context's methods the command batch calls, with the\n"
        "// operand kinds of their table rows (their comments are there).\n";
    for (const Command& c : commands) {
        if (c.target != "gl" || c.call == "-")
            continue;
        std::string result = "void";
        for (const Operand& op : c.operands)
            if (op.kind == "new")
                result = "WebGL" + kObjectTypes.at(op.type) + "*";
        std::string params;
        for (const Operand* a : callOrder(c))
            params += (params.empty() ? "" : ", ") + declaredType(c, *a);
        o += result + " " + c.call + "(" + params + ");\n";
    }
    return o;
}

// --- the WebGL constants -------------------------------------------------------------------

struct Constant {
    std::string name, value;
    int version = 1; // the WebGL version that adds it
};

// NAME value [count]: a count gives NAME0 .. NAME<count - 1>, one apart. A
// line "version 2" starts the constants WebGL 2 adds.
std::vector<Constant> parseConstants(const std::string& text) {
    std::vector<Constant> out;
    std::set<std::string> names;
    const std::vector<Row> rows = rowsOf(text);
    int version = 1;
    for (const auto& [line, f] : rows) {
        if (f.size() == 2 && f[0] == "version") {
            version = std::atoi(f[1].c_str());
            if (version != 2)
                fail("constants: line " + std::to_string(line) + ": only WebGL 2 adds constants");
            continue;
        }
        if (f.size() < 2 || f.size() > 3)
            fail("constants: line " + std::to_string(line) + ": NAME value [count]");
        char* end = nullptr;
        const unsigned long value = std::strtoul(f[1].c_str(), &end, 0);
        if (!end || *end)
            fail("constants: line " + std::to_string(line) + ": bad value " + f[1]);
        const int count = f.size() == 3 ? std::atoi(f[2].c_str()) : 0;
        for (int k = 0; k < std::max(count, 1); ++k) {
            Constant c{count ? f[0] + std::to_string(k) : f[0], count ? std::to_string(value + k) : f[1],
                       version};
            if (!names.insert(c.name).second)
                fail("constants: " + c.name + " twice");
            out.push_back(c);
        }
    }
    return out;
}

std::string constantsHeader(const std::vector<Constant>& constants) {
    std::string o =
        "// Generated by tools/batch-commands from engine/graphics/webgl/WebGLConstants.txt; do not edit.\n"
        "#pragma once\n#include <GLES3/gl32.h>\n\nnamespace nimbo::webgl {\n\n"
        "// The constants WebGL adds to GL ES 2 (GL's header has the others).\n";
    for (const Constant& c : constants)
        if (c.name.size() > 6 && c.name.compare(c.name.size() - 6, 6, "_WEBGL") == 0)
            o += "inline constexpr GLenum " + c.name + " = " + c.value + ";\n";
    o += "\n} // namespace nimbo::webgl\n\n// Script sees the values GL's header gives.\n";
    for (const Constant& c : constants)
        o += "#ifdef GL_" + c.name + "\nstatic_assert(GL_" + c.name + " == static_cast<decltype(GL_" +
             c.name + ")>(" + c.value + "), \"" + c.name + "\");\n#endif\n";
    return o;
}

std::string constantsScript(const std::vector<Constant>& constants) {
    std::string o;
    for (int version : {1, 2}) {
        o += std::string(version == 1 ? "    // WebGL 1 constants" : "    // The constants WebGL 2 adds") +
             " (generated from engine/graphics/webgl/WebGLConstants.txt).\n    var " +
             (version == 1 ? "webglConstants" : "webgl2Constants") + " = {\n";
        std::string items;
        for (const Constant& c : constants)
            if (c.version == version)
                items += std::string(items.empty() ? "" : ",\n") + "        " + c.name + ": " + c.value;
        o += items + "\n    };\n";
    }
    return o;
}

// The template's line `marker` replaced by `text`.
void putAt(std::string& tmpl, const std::string& marker, const std::string& text, const char* path) {
    const std::size_t at = tmpl.find(marker);
    if (at == std::string::npos)
        fail(std::string(path) + " has no line " + marker);
    tmpl.replace(at, marker.size(), text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: nimbo-batch-commands <table> <constants> <template.js> <out-dir> <section.js>\n";
        return 2;
    }
    std::string text, constantsText, tmpl;
    if (!readFile(argv[1], text))
        fail(std::string("cannot read ") + argv[1]);
    if (!readFile(argv[2], constantsText))
        fail(std::string("cannot read ") + argv[2]);
    if (!readFile(argv[3], tmpl))
        fail(std::string("cannot read ") + argv[3]);
    const std::vector<Command> rows = parse(text);
    std::vector<Command> commands; // the batch's own
    for (const Command& c : rows)
        if (c.opcode)
            commands.push_back(c);
    const std::vector<Constant> constants = parseConstants(constantsText);
    putAt(tmpl, "    //@WEBGL_CONSTANTS@\n", constantsScript(constants), argv[3]);
    putAt(tmpl, "        //@BATCH_WRITERS@\n", writers(commands), argv[3]);
    const std::string dir = std::string(argv[4]) + "/";
    if (!writeIfChanged(dir + "GLBatchOpcodes.h", header(commands)) ||
        !writeIfChanged(dir + "GLBatchDispatch.inc", dispatch(commands)) ||
        !writeIfChanged(dir + "WebGLCalls.inc", bindings(rows, "gl")) ||
        !writeIfChanged(dir + "WebGL2Calls.inc", bindings(rows, "gl2")) ||
        !writeIfChanged(dir + "Canvas2DCalls.inc", bindings(rows, "2d")) ||
        !writeIfChanged(dir + "WebGLDeclarations.inc", declarations(commands)) ||
        !writeIfChanged(dir + "WebGLConstants.h", constantsHeader(constants)) ||
        !writeIfChanged(argv[5], tmpl))
        fail("cannot write the outputs");
    return 0;
}
