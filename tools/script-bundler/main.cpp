// Build-time tool for the engine's built-in scripts.
//
//   nimbo-script-bundler xmldom <template.js> <lib dir> <out.js>
//       Wraps xmldom's CommonJS modules (unchanged) into a closed module
//       table and puts it where the template has the line "//@XMLDOM_MODULES@".
//   nimbo-script-bundler join <out.js> <list> [<dir>]...
//       Joins the section files a list names, one per line and in its order,
//       into one script. A name is looked up next to the list first, then in
//       each <dir> (for sections the build generates).
//   nimbo-script-bundler bundle <out.cpp> <name> <file> [<name> <file>]...
//       Joins the files, each followed by one NUL byte, compresses them with
//       zlib and writes them as a C++ array with every script's name, offset
//       and length (see engine/scripts/BuiltinScripts.h).
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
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
             "    if (!m.loaded) { m.loaded = true; m.body.call(m.module.exports, m.module, m.module.exports, xmldomRequire); }\n"
             "    return m.module.exports;\n"
             "}\n";
    for (const char* name : kXmldomModules) {
        std::string source;
        std::string path = libDir + "/" + name + ".js";
        if (!readFile(path, source)) {
            std::cerr << "script-bundler: cannot read " << path << "\n";
            return 1;
        }
        table += "xmldomModules['" + std::string(name) + "'] = {loaded: false, module: {exports: {}}, body: function (module, exports, require) {\n";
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

int join(const std::string& outPath, const std::string& listPath, const std::vector<std::string>& dirs) {
    std::string list;
    if (!readFile(listPath, list)) {
        std::cerr << "script-bundler: cannot read " << listPath << "\n";
        return 1;
    }
    const std::size_t slash = listPath.find_last_of('/');
    std::vector<std::string> roots{slash == std::string::npos ? "." : listPath.substr(0, slash)};
    roots.insert(roots.end(), dirs.begin(), dirs.end());
    std::string joined;
    std::istringstream lines(list);
    std::string name;
    while (std::getline(lines, name)) {
        if (name.empty() || name[0] == '#') continue;
        std::string source;
        bool found = false;
        for (const auto& root : roots) {
            if (readFile(root + "/" + name, source)) {
                found = true;
                break;
            }
        }
        if (!found) {
            std::cerr << "script-bundler: " << listPath << ": section " << name << " not found\n";
            return 1;
        }
        joined += source;
        if (!source.empty() && source.back() != '\n') joined.push_back('\n');
    }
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
        entries += "    {\"" + name + "\", " + std::to_string(joined.size()) + "u, " + std::to_string(source.size()) + "u},\n";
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
        if (i % 24 == 23) out += "\n";
    }
    out += "\n};\n"
           "extern const std::size_t kPackedSize;\n"
           "const std::size_t kPackedSize = " + std::to_string(packedSize) + "u;\n"
           "extern const std::size_t kInflatedSize;\n"
           "const std::size_t kInflatedSize = " + std::to_string(joined.size()) + "u;\n"
           "extern const BuiltinScriptEntry kEntries[];\n"
           "const BuiltinScriptEntry kEntries[] = {\n" + entries + "};\n"
           "extern const std::size_t kEntryCount;\n"
           "const std::size_t kEntryCount = " + std::to_string(scripts.size()) + "u;\n\n"
           "} // namespace nimbo::builtin_data\n";
    return writeIfChanged(outPath, out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "xmldom") return bundleXmldom(args[1], args[2], args[3]);
    if (args.size() >= 3 && args[0] == "join")
        return join(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    if (args.size() >= 4 && args[0] == "bundle" && args.size() % 2 == 0) {
        std::vector<std::pair<std::string, std::string>> scripts;
        for (std::size_t i = 2; i + 1 < args.size(); i += 2) scripts.emplace_back(args[i], args[i + 1]);
        return bundle(args[1], scripts);
    }
    std::cerr << "usage: nimbo-script-bundler xmldom <template.js> <lib dir> <out.js>\n"
                 "       nimbo-script-bundler join <out.js> <list> [<dir>]...\n"
                 "       nimbo-script-bundler bundle <out.cpp> <name> <file> [<name> <file>]...\n";
    return 2;
}
