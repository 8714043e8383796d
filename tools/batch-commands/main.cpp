// Build-time tool: turns the command table of the batch word stream
// (engine/graphics/batch/GLBatchCommands.txt) into everything that must agree
// on it, so that the list is kept in one place:
//
//   nimbo-batch-commands <table> <opcodes.h> <dispatch.inc> <template.js> <section.js>
//
//   opcodes.h     the opcodes as a C++ enum and each command's shape (words,
//                 tail, target) and names, for the executor and tests;
//   dispatch.inc  the executor's decoder: one case per command that reads
//                 the operands in place and calls the context method;
//   section.js    the built-in script's command-batch section: the template
//                 with the opcodes (OP) and one writer function per command
//                 the script writes plainly put where it has the line
//                 "//@BATCH_WRITERS@".
//
// Outputs are rewritten only when they change, so a table edit rebuilds only
// what depends on it.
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
};

struct Command {
    unsigned opcode = 0;
    std::string name, target, call, script;
    bool scriptByHand = false;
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

const std::map<std::string, std::string> kObjectTypes = {
    {"buffer", "Buffer"},   {"framebuffer", "Framebuffer"},
    {"program", "Program"}, {"renderbuffer", "Renderbuffer"},
    {"shader", "Shader"},   {"texture", "Texture"},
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
    static const std::set<std::string> plain = {"i", "u", "f",   "l", "p",    "b",
                                                "n", "t", "img", "s", "argc", "x"};
    if (!plain.count(t))
        fail("unknown operand " + token, line);
    o.kind = t;
    return o;
}

std::vector<Command> parse(const std::string& text) {
    std::vector<Command> out;
    std::set<unsigned> opcodes;
    std::set<std::string> names;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        if (auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        std::istringstream fields(raw);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        if (f.size() < 5)
            fail("needs opcode, name, target, call and script", line);
        Command c;
        c.line = line;
        c.opcode = static_cast<unsigned>(std::strtoul(f[0].c_str(), nullptr, 10));
        c.name = f[1];
        c.target = f[2];
        c.call = f[3];
        c.script = f[4];
        if (!c.script.empty() && c.script[0] == '*') {
            c.scriptByHand = true;
            c.script.erase(0, 1);
        }
        if (c.opcode == 0)
            fail("bad opcode " + f[0], line);
        if (!opcodes.insert(c.opcode).second)
            fail("opcode " + f[0] + " twice", line);
        if (!names.insert(c.name).second)
            fail("name " + c.name + " twice", line);
        if (c.target != "gl" && c.target != "2d" && c.target != "control" && c.target != "none")
            fail("unknown target " + c.target, line);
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
    if (o.kind == "b" || o.kind == "n" || o.kind == "t")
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr
            << "usage: nimbo-batch-commands <table> <opcodes.h> <dispatch.inc> <template.js> <section.js>\n";
        return 2;
    }
    std::string text, tmpl;
    if (!readFile(argv[1], text))
        fail(std::string("cannot read ") + argv[1]);
    if (!readFile(argv[4], tmpl))
        fail(std::string("cannot read ") + argv[4]);
    const std::vector<Command> commands = parse(text);
    const std::string marker = "        //@BATCH_WRITERS@\n";
    const std::size_t at = tmpl.find(marker);
    if (at == std::string::npos)
        fail(std::string(argv[4]) + " has no //@BATCH_WRITERS@ line");
    tmpl.replace(at, marker.size(), writers(commands));
    if (!writeIfChanged(argv[2], header(commands)) || !writeIfChanged(argv[3], dispatch(commands)) ||
        !writeIfChanged(argv[5], tmpl))
        fail("cannot write the outputs");
    return 0;
}
