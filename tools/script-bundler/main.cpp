// Build-time tool for the engine's built-in scripts.
//
//   nimbo-script-bundler xmldom <template.js> <lib dir> <out.js>
//       Wraps xmldom's CommonJS modules (unchanged) into a closed module
//       table and puts it where the template has the line "//@XMLDOM_MODULES@".
//   nimbo-script-bundler join <out.js> <list> [<dir>]...
//       Joins the section files a list names, one per line and in its order,
//       into one script, each section in a scope of its own. A section's
//       leading comment says what it takes ("// takes: a, b") and gives
//       ("// gives: c"); a section that takes a name no earlier section gives
//       is refused. A name is looked up next to the list first, then in each
//       <dir> (for sections the build generates). check-sections.js checks
//       that the comment tells the truth.
//   nimbo-script-bundler bundle <out.cpp> <name> <file> [<name> <file>]...
//       Joins the files, each followed by one NUL byte, compresses them with
//       zlib and writes them as a C++ array with every script's name, offset
//       and length (see engine/scripts/BuiltinScripts.h).
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/TextFiles.h"

namespace {

using nimbo::tools::readFile;
using nimbo::tools::writeIfChanged;

// xmldom's modules in an order where each one's dependencies come first.
const char* const kXmldomModules[] = {"conventions", "entities", "sax", "dom", "dom-parser"};

int bundleXmldom(const std::string& templatePath, const std::string& libDir, const std::string& outPath) {
    std::string tmpl;
    if (!readFile(templatePath, tmpl)) {
        std::cerr << "script-bundler: cannot read " << templatePath << "\n";
        return 1;
    }
    std::string table = "var xmldomModules = {};\n";
    table += "function xmldomRequire(name) {\n"
             "    var key = name.replace(/^\\.\\//, '').replace(/\\.js$/, '');\n"
             "    var m = xmldomModules[key];\n"
             "    if (!m) throw new Error('xmldom module ' + name + ' missing');\n"
             "    if (!m.loaded) { m.loaded = true; m.body.call(m.module.exports, m.module, "
             "m.module.exports, xmldomRequire); }\n"
             "    return m.module.exports;\n"
             "}\n";
    for (const char* name : kXmldomModules) {
        std::string source;
        std::string path = libDir + "/" + name + ".js";
        if (!readFile(path, source)) {
            std::cerr << "script-bundler: cannot read " << path << "\n";
            return 1;
        }
        table += "xmldomModules['" + std::string(name) +
                 "'] = {loaded: false, module: {exports: {}}, body: function (module, exports, require) {\n";
        table += source;
        table += "\n}};\n";
    }
    const std::string marker = "//@XMLDOM_MODULES@";
    std::size_t at = tmpl.find(marker);
    if (at == std::string::npos) {
        std::cerr << "script-bundler: " << templatePath << " has no " << marker << " line\n";
        return 1;
    }
    tmpl.replace(at, marker.size(), table);
    return writeIfChanged(outPath, tmpl) ? 0 : 1;
}

// What a section's leading comment declares: the names it takes from
// earlier sections and the names it gives to later ones.
struct SectionHeader {
    std::vector<std::string> takes;
    std::vector<std::string> gives;
};

void splitNames(const std::string& text, std::vector<std::string>& out) {
    std::string name;
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!name.empty())
                out.push_back(name);
            name.clear();
        } else {
            name.push_back(c);
        }
    }
}

SectionHeader readHeader(const std::string& source) {
    SectionHeader header;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos)
            continue;
        if (line.compare(at, 2, "//") != 0)
            break; // the header is the leading comment
        std::string text = line.substr(at + 2);
        std::size_t word = text.find_first_not_of(' ');
        if (word == std::string::npos)
            continue;
        text = text.substr(word);
        if (text.rfind("takes:", 0) == 0)
            splitNames(text.substr(6), header.takes);
        else if (text.rfind("gives:", 0) == 0)
            splitNames(text.substr(6), header.gives);
    }
    return header;
}

// Each section runs in a scope of its own inside the script's one function
// of the global object: what it takes are the names earlier sections gave,
// what it gives becomes a name of the script's function. The script does
// nothing without the engine's native object. A "[if name]" line runs the
// sections up to "[end]" only when that given name is true.
int join(const std::string& outPath, const std::string& listPath, const std::vector<std::string>& dirs) {
    std::string list;
    if (!readFile(listPath, list)) {
        std::cerr << "script-bundler: cannot read " << listPath << "\n";
        return 1;
    }
    const std::size_t slash = listPath.find_last_of('/');
    std::vector<std::string> roots{slash == std::string::npos ? "." : listPath.substr(0, slash)};
    roots.insert(roots.end(), dirs.begin(), dirs.end());
    std::string joined = "(function (global) {\n'use strict';\nif (!global.nimbo_native) return;\n";
    std::map<std::string, std::string> given{{"global", "the script's function"}};
    bool inCondition = false;
    std::istringstream lines(list);
    std::string name;
    int lineNumber = 0;
    auto fail = [&](const std::string& message) {
        std::cerr << listPath << ":" << lineNumber << ": " << message << "\n";
        return 1;
    };
    while (std::getline(lines, name)) {
        ++lineNumber;
        if (name.empty() || name[0] == '#')
            continue;
        if (name.rfind("[if ", 0) == 0 && name.back() == ']') {
            std::string condition = name.substr(4, name.size() - 5);
            if (inCondition)
                return fail("\"[if\" inside \"[if\"");
            if (!given.count(condition))
                return fail("condition " + condition + " is given by no earlier section");
            joined += "if (" + condition + ") {\n";
            inCondition = true;
            continue;
        }
        if (name == "[end]") {
            if (!inCondition)
                return fail("\"[end]\" without \"[if\"");
            joined += "}\n";
            inCondition = false;
            continue;
        }
        std::string source;
        bool found = false;
        for (const auto& root : roots) {
            if (readFile(root + "/" + name, source)) {
                found = true;
                break;
            }
        }
        if (!found)
            return fail("section " + name + " not found");
        SectionHeader header = readHeader(source);
        for (const auto& take : header.takes) {
            if (!given.count(take))
                return fail("section " + name + " takes " + take + ", which no earlier section gives");
        }
        for (const auto& give : header.gives) {
            auto [at, fresh] = given.emplace(give, name);
            if (!fresh)
                return fail("section " + name + " gives " + give + ", which " + at->second +
                            " gives already");
        }
        std::string names;
        for (const auto& give : header.gives)
            names += (names.empty() ? "" : ", ") + give;
        joined += "// " + name + "\n";
        joined +=
            header.gives.empty() ? std::string("(function () {\n") : "var [" + names + "] = (function () {\n";
        joined += source;
        if (!source.empty() && source.back() != '\n')
            joined.push_back('\n');
        joined += header.gives.empty() ? std::string("})();\n") : "return [" + names + "];\n})();\n";
    }
    if (inCondition)
        return fail("\"[if\" without \"[end]\"");
    joined += "})(this);\n";
    return writeIfChanged(outPath, joined) ? 0 : 1;
}

int bundle(const std::string& outPath, const std::vector<std::pair<std::string, std::string>>& scripts) {
    std::string joined;
    std::string entries;
    for (const auto& [name, path] : scripts) {
        std::string source;
        if (!readFile(path, source)) {
            std::cerr << "script-bundler: cannot read " << path << "\n";
            return 1;
        }
        if (source.find('\0') != std::string::npos) {
            std::cerr << "script-bundler: " << path << " holds a NUL byte\n";
            return 1;
        }
        entries += "    {\"" + name + "\", " + std::to_string(joined.size()) + "u, " +
                   std::to_string(source.size()) + "u},\n";
        joined += source;
        joined.push_back('\0');
    }
    uLongf packedSize = compressBound(static_cast<uLong>(joined.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(joined.data()),
                  static_cast<uLong>(joined.size()), Z_BEST_COMPRESSION) != Z_OK) {
        std::cerr << "script-bundler: compression failed\n";
        return 1;
    }
    std::string out = "// Generated at build time from engine/scripts; do not edit.\n"
                      "#include \"engine/scripts/BuiltinScripts.h\"\n\n"
                      "namespace nimbo::builtin_data {\n\n"
                      "extern const unsigned char kPacked[];\n"
                      "const unsigned char kPacked[] = {\n";
    char buf[8];
    for (uLongf i = 0; i < packedSize; ++i) {
        std::snprintf(buf, sizeof buf, "%u,", packed[i]);
        out += buf;
        if (i % 24 == 23)
            out += "\n";
    }
    out += "\n};\n"
           "extern const std::size_t kPackedSize;\n"
           "const std::size_t kPackedSize = " +
           std::to_string(packedSize) +
           "u;\n"
           "extern const std::size_t kInflatedSize;\n"
           "const std::size_t kInflatedSize = " +
           std::to_string(joined.size()) +
           "u;\n"
           "extern const BuiltinScriptEntry kEntries[];\n"
           "const BuiltinScriptEntry kEntries[] = {\n" +
           entries +
           "};\n"
           "extern const std::size_t kEntryCount;\n"
           "const std::size_t kEntryCount = " +
           std::to_string(scripts.size()) +
           "u;\n\n"
           "} // namespace nimbo::builtin_data\n";
    return writeIfChanged(outPath, out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "xmldom")
        return bundleXmldom(args[1], args[2], args[3]);
    if (args.size() >= 3 && args[0] == "join")
        return join(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    if (args.size() >= 4 && args[0] == "bundle" && args.size() % 2 == 0) {
        std::vector<std::pair<std::string, std::string>> scripts;
        for (std::size_t i = 2; i + 1 < args.size(); i += 2)
            scripts.emplace_back(args[i], args[i + 1]);
        return bundle(args[1], scripts);
    }
    std::cerr << "usage: nimbo-script-bundler xmldom <template.js> <lib dir> <out.js>\n"
                 "       nimbo-script-bundler join <out.js> <list> [<dir>]...\n"
                 "       nimbo-script-bundler bundle <out.cpp> <name> <file> [<name> <file>]...\n";
    return 2;
}
