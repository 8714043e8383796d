#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/graphics/webgl/ShaderSourceCheck.h"

namespace nimbo {

namespace {

// GLSL ES 1.00's texture look-ups (the *Lod of vertex shaders, the *LodEXT
// and *GradEXT of GL_EXT_shader_texture_lod) and the GLSL ES 3.00 function
// of each, which takes the same arguments (sorted by the first).
constexpr std::pair<std::string_view, std::string_view> kLookups[] = {
    {"texture2D", "texture"},
    {"texture2DGradEXT", "textureGrad"},
    {"texture2DLod", "textureLod"},
    {"texture2DLodEXT", "textureLod"},
    {"texture2DProj", "textureProj"},
    {"texture2DProjGradEXT", "textureProjGrad"},
    {"texture2DProjLod", "textureProjLod"},
    {"texture2DProjLodEXT", "textureProjLod"},
    {"textureCube", "texture"},
    {"textureCubeGradEXT", "textureGrad"},
    {"textureCubeLod", "textureLod"},
    {"textureCubeLodEXT", "textureLod"},
};

// The shader extensions GLSL ES 3.00 has in its core. The GL defines no
// macro of theirs in a GLSL ES 3.00 shader and refuses to let one be
// defined (names beginning GL_ are its own): the shader's tests of them
// read one of the engine's that says the page enabled them.
constexpr std::string_view kCoreExtensions[] = {"GL_EXT_draw_buffers", "GL_EXT_frag_depth",
                                                "GL_EXT_shader_texture_lod", "GL_OES_standard_derivatives"};

std::string_view lookupIn300(std::string_view name) {
    const auto* found = std::lower_bound(std::begin(kLookups), std::end(kLookups), name,
                                         [](const auto& row, std::string_view n) { return row.first < n; });
    return found != std::end(kLookups) && found->first == name ? found->second : std::string_view{};
}

bool isCoreExtension(std::string_view name) {
    return std::find(std::begin(kCoreExtensions), std::end(kCoreExtensions), name) !=
           std::end(kCoreExtensions);
}

std::size_t wordEnd(std::string_view text, std::size_t at) {
    while (at < text.size() && isShaderIdentChar(text[at]))
        ++at;
    return at;
}

// The first word at or after `at`, past white space and comments.
std::string_view nextWord(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        if (const std::size_t end = shaderCommentEnd(text, at); end != at) {
            at = end;
        } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        } else {
            break;
        }
    }
    if (at >= text.size() || !isShaderIdentStart(text[at]))
        return {};
    return text.substr(at, wordEnd(text, at) - at);
}

// The newlines of text[from, to): what stands in for a part removed.
std::string newlinesOf(std::string_view text, std::size_t from, std::size_t to) {
    return std::string(static_cast<std::size_t>(std::count(text.begin() + from, text.begin() + to, '\n')),
                       '\n');
}

// What a GLSL ES 1.00 shader says of invariance: the names it declares
// invariant, the varyings it declares, and "#pragma STDGL invariant(all)".
struct Invariance {
    bool all = false;
    std::vector<std::string> invariant, varyings;
    bool has(const std::vector<std::string>& list, std::string_view name) const {
        return std::find(list.begin(), list.end(), name) != list.end();
    }
};

Invariance invarianceOf(std::string_view source) {
    // Names and punctuation, comments and other directives left out.
    std::vector<std::string_view> tokens;
    Invariance result;
    bool lineStart = true;
    for (std::size_t i = 0; i < source.size();) {
        if (const std::size_t end = shaderCommentEnd(source, i); end != i) {
            i = end;
        } else if (source[i] == '#' && lineStart) {
            const std::size_t lineEnd = std::min(source.find('\n', i), source.size());
            const std::string_view line = source.substr(i, lineEnd - i);
            if (nextWord(source, i + 1) == "pragma" && line.find("STDGL") != std::string_view::npos &&
                line.find("invariant") != std::string_view::npos &&
                line.find("all") != std::string_view::npos)
                result.all = true;
            i = lineEnd;
        } else if (isShaderIdentStart(source[i])) {
            const std::size_t end = wordEnd(source, i);
            tokens.push_back(source.substr(i, end - i));
            lineStart = false;
            i = end;
        } else {
            lineStart =
                source[i] == '\n' || (lineStart && std::isspace(static_cast<unsigned char>(source[i])));
            if (!std::isspace(static_cast<unsigned char>(source[i])))
                tokens.push_back(source.substr(i, 1));
            ++i;
        }
    }
    auto isWord = [](std::string_view t) { return !t.empty() && isShaderIdentStart(t[0]); };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const bool invariant = tokens[k] == "invariant";
        const bool varying =
            tokens[k] == "varying" || (invariant && k + 1 < tokens.size() && tokens[k + 1] == "varying");
        if (!invariant && !varying)
            continue;
        // The declared names: each word followed by ',', ';' or '['; the
        // qualifiers and the type come before the first.
        std::size_t end = k;
        while (end < tokens.size() && tokens[end] != ";")
            ++end;
        int depth = 0;
        for (std::size_t n = k + 1; n < end; ++n) {
            depth += tokens[n] == "[" ? 1 : tokens[n] == "]" ? -1 : 0;
            const std::string_view next = n + 1 < tokens.size() ? tokens[n + 1] : ";";
            if (depth == 0 && isWord(tokens[n]) && (next == "," || next == ";" || next == "[")) {
                if (invariant)
                    result.invariant.emplace_back(tokens[n]);
                if (varying)
                    result.varyings.emplace_back(tokens[n]);
            }
        }
        k = end;
    }
    return result;
}

} // namespace

std::string invarianceMismatch(std::string_view vertex, std::string_view fragment) {
    const Invariance v = invarianceOf(vertex), f = invarianceOf(fragment);
    auto vertexInvariant = [&](std::string_view name) { return v.all || v.has(v.invariant, name); };
    // "#pragma STDGL invariant(all)" makes outputs invariant: a fragment
    // shader's inputs stay as declared.
    auto fragmentInvariant = [&](std::string_view name) { return f.has(f.invariant, name); };
    for (const std::string& name : f.varyings)
        if (v.has(v.varyings, name) && vertexInvariant(name) != fragmentInvariant(name))
            return "varying " + name + " is invariant in one shader and not in the other";
    if (fragmentInvariant("gl_FragCoord") && !vertexInvariant("gl_Position"))
        return "gl_FragCoord is invariant and gl_Position is not";
    if (f.has(f.invariant, "gl_PointCoord") && !vertexInvariant("gl_PointSize"))
        return "gl_PointCoord is invariant and gl_PointSize is not";
    return {};
}

std::string translateToEs300(std::string_view source, bool vertex, int fragDataCount, int maxVaryingVectors) {
    std::string body;
    body.reserve(source.size() + source.size() / 8);
    bool fragColor = false, fragData = false;
    // With GL_EXT_draw_buffers, gl_FragColor goes to every draw buffer.
    const bool broadcast = !vertex && fragDataCount > 1 && shaderNamesWord(source, "gl_FragColor");
    std::vector<std::string_view> macros;
    bool lineStart = true;
    for (std::size_t i = 0; i < source.size();) {
        if (const std::size_t end = shaderCommentEnd(source, i); end != i) {
            body.append(source.substr(i, end - i));
            i = end;
            continue;
        }
        const char c = source[i];
        if (c == '\n') {
            lineStart = true;
            body += source[i++];
            continue;
        }
        if (c == '#' && lineStart) {
            // The version is the first line's; directives of the extensions
            // the language has in its core have nothing left to do, and
            // the others reaching here are ones the GL does not know (the
            // page's did not pass, a warning at most). Fragment inputs
            // cannot be invariant in GLSL ES 3.00, and GLSL ES 1.00 makes
            // only the vertex side's invariance count.
            const std::size_t lineEnd = std::min(source.find('\n', i), source.size());
            const std::string_view directive = nextWord(source, i + 1);
            const std::string_view line = source.substr(i, lineEnd - i);
            const bool invariantPragma =
                !vertex && directive == "pragma" && line.find("invariant") != std::string_view::npos;
            if (directive == "version" || directive == "extension" || invariantPragma) {
                body += newlinesOf(source, i, lineEnd);
                i = lineEnd;
                continue;
            }
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            lineStart = false;
        if (!isShaderIdentStart(c) || (i > 0 && isShaderIdentChar(source[i - 1]))) {
            body += source[i++];
            continue;
        }
        const std::size_t end = wordEnd(source, i);
        const std::string_view word = source.substr(i, end - i);
        if (const std::string_view lookup = lookupIn300(word); !lookup.empty()) {
            body += lookup;
        } else if (word == "attribute") {
            body += "in";
        } else if (word == "varying") {
            body += vertex ? "out" : "in";
        } else if (word == "invariant" && !vertex) {
            // "invariant varying" declares an input; "invariant name, ...;"
            // has nothing left to say (invarianceMismatch checks the two
            // stages agree), except of gl_FrontFacing, which no shader
            // may make invariant.
            if (const std::string_view next = nextWord(source, end);
                next != "varying" && next != "gl_FrontFacing") {
                const std::size_t semicolon = std::min(source.find(';', end), source.size() - 1);
                body += newlinesOf(source, i, semicolon + 1);
                i = semicolon + 1;
                continue;
            }
        } else if (word == "gl_FragColor") {
            fragColor = true;
            body += "webgl_FragColor";
        } else if (word == "main" && broadcast) {
            // The page's main runs first in one that gives gl_FragColor to
            // every draw buffer.
            body += "webgl_main";
        } else if (word == "gl_FragData") {
            fragData = true;
            body += "webgl_FragData";
        } else if (word == "__VERSION__") {
            body += "100";
        } else if (word == "gl_MaxVaryingVectors") {
            // GLSL ES 3.00 counts its stages' outputs and inputs apart.
            body += std::to_string(maxVaryingVectors);
        } else if (word == "gl_FragDepthEXT") {
            body += "gl_FragDepth";
        } else if (isCoreExtension(word)) {
            if (std::find(macros.begin(), macros.end(), word) == macros.end())
                macros.push_back(word);
            body += "webgl_";
            body += word;
        } else {
            body += word;
        }
        i = end;
    }
    std::string out = "#version 300 es\n";
    for (std::string_view macro : macros)
        out += "#define webgl_" + std::string(macro) + " 1\n";
    // GLSL ES 1.00's colour outputs are mediump.
    if (fragColor && !broadcast)
        out += "layout(location = 0) out mediump vec4 webgl_FragColor;\n";
    if (fragData || broadcast)
        out += "layout(location = 0) out mediump vec4 webgl_FragData[" +
               std::to_string(std::max(fragDataCount, 1)) + "];\n";
    if (broadcast)
        out += "mediump vec4 webgl_FragColor;\n";
    out += "#line 1\n";
    out += body;
    if (broadcast) {
        out += "\nvoid main() {\n    webgl_main();\n";
        for (int i = 0; i < fragDataCount; ++i)
            out += "    webgl_FragData[" + std::to_string(i) + "] = webgl_FragColor;\n";
        out += "}\n";
    }
    return out;
}

} // namespace nimbo
