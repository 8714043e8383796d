#include "engine/graphics/webgl/ShaderValidator.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/graphics/webgl/ShaderSourceCheck.h"
#include "platform/foundation/DispatchQueue.h"

namespace nimbo {

namespace {

void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

void addError(std::string& log, int line, std::string_view token, const char* reason) {
    char head[32];
    std::snprintf(head, sizeof head, "ERROR: 0:%d: '", line);
    ((((log += head) += token) += "' : ") += reason) += '\n';
}

// What WebGL asks of the names a shader's text holds (comments aside):
// no longer than the context takes, none beginning with "webgl_" or
// "_webgl_".
std::string checkIdentifiers(std::string_view s, std::size_t maxLength) {
    std::string log;
    int line = 1;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (s.substr(i, 2) == "//") {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
            for (; i < stop; ++i)
                line += s[i] == '\n';
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A number with its suffix and exponent ("1e5", "0x1Fu").
            while (i < s.size() && (isShaderIdentChar(s[i]) || s[i] == '.'))
                ++i;
        } else if (isShaderIdentStart(c)) {
            const std::size_t start = i;
            while (i < s.size() && isShaderIdentChar(s[i]))
                ++i;
            const std::string_view name = s.substr(start, i - start);
            if (name.size() > maxLength)
                addError(log, line, name,
                         maxLength > 256 ? "identifier longer than 1024 characters"
                                         : "identifier longer than 256 characters");
            else if (isReservedShaderName(name))
                addError(log, line, name, "identifiers beginning with webgl_ or _webgl_ are reserved");
        } else {
            ++i;
        }
    }
    return log;
}

// GLSL ES 1.00's Appendix A lists only the postfix forms for a loop's
// update, but browsers take "++i" and "--i" there as well (the value is not
// used, so the loop is the same): the text glslang checks has them postfix.
// The clause keeps its length, so every position stays.
void postfixLoopUpdates(std::string& text) {
    for (std::size_t at = 0; (at = text.find("for", at)) != std::string::npos; at += 3) {
        if ((at > 0 && isShaderIdentChar(text[at - 1])) ||
            (at + 3 < text.size() && isShaderIdentChar(text[at + 3])))
            continue;
        std::size_t i = at + 3;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size() || text[i] != '(')
            continue;
        int depth = 0, semicolons = 0;
        std::size_t update = 0, close = 0;
        for (std::size_t k = i; k < text.size(); ++k) {
            if (text[k] == '(') {
                ++depth;
            } else if (text[k] == ')' && --depth == 0) {
                close = k;
                break;
            } else if (text[k] == ';' && depth == 1 && ++semicolons == 2) {
                update = k + 1;
            } else if (text[k] == '{' || text[k] == '}') {
                break;
            }
        }
        if (!close || !update)
            continue;
        std::size_t b = update, e = close;
        while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
            ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
            --e;
        if (e - b < 3 || !((text[b] == '+' && text[b + 1] == '+') || (text[b] == '-' && text[b + 1] == '-')))
            continue;
        std::size_t n = b + 2;
        while (n < e && (text[n] == ' ' || text[n] == '\t'))
            ++n;
        if (n >= e || !isShaderIdentStart(text[n]))
            continue;
        std::size_t end = n;
        while (end < e && isShaderIdentChar(text[end]))
            ++end;
        if (end != e)
            continue;
        const std::string replaced = text.substr(n, e - n) + text.substr(b, 2);
        text.replace(b, e - b, replaced + std::string((e - b) - replaced.size(), ' '));
    }
}

// GLSL ES 1.00 (unlike 3.00) counts a sequence of constants as a constant
// ("const float a = (0.0, 1.0);", an array of size (2, 3)); glslang never
// does. Its text drops a leading operand made of literals alone, which has
// no effect: "(0.0, 1.0)" reads "(     1.0)".
void dropConstantSequenceOperands(std::string& text) {
    for (std::size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
        std::size_t before = open;
        while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1])))
            --before;
        // Not a call, a constructor or a statement's parentheses.
        if (before > 0 && (isShaderIdentChar(text[before - 1]) || text[before - 1] == ']'))
            continue;
        int depth = 0;
        std::size_t comma = std::string::npos;
        for (std::size_t k = open + 1; k < text.size(); ++k) {
            const char c = text[k];
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth < 0)
                    break;
            } else if (c == ',' && depth == 0) {
                comma = k;
                break;
            } else if (!(std::isdigit(static_cast<unsigned char>(c)) ||
                         std::isspace(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
                         c == '+' || c == '-' || c == '*' || c == '/')) {
                break;
            }
        }
        if (comma == std::string::npos || depth != 0)
            continue;
        if (std::none_of(text.begin() + static_cast<std::ptrdiff_t>(open),
                         text.begin() + static_cast<std::ptrdiff_t>(comma),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        for (std::size_t k = open + 1; k <= comma; ++k)
            if (text[k] != '\n')
                text[k] = ' ';
    }
}

// matrixCompMult of constant expressions is a constant expression (a const
// may start from one), but glslang folds no call of it and refuses such a
// const. Its text sums the two matrices instead, which glslang folds and
// which has the call's type, takes the same operands (two matrices of one
// type; a scalar operand the driver refuses in the call) and is constant
// where the call is. Only the type and the constness count here: the
// driver, which computes the value, gets the call.
void foldableMatrixCompMult(std::string& text) {
    static constexpr std::string_view kName = "matrixCompMult";
    // Skips a comment at `i`, if one starts there.
    const auto skipComment = [&text](std::size_t& i) {
        const std::size_t end = shaderCommentEnd(text, i);
        const bool skipped = end != i;
        i = end;
        return skipped;
    };
    std::string_view previous; // the word before this one, if a word is
    for (std::size_t i = 0; i < text.size();) {
        if (skipComment(i))
            continue;
        if (!isShaderIdentStart(text[i]) ||
            (i > 0 && (isShaderIdentChar(text[i - 1]) || text[i - 1] == '.'))) {
            if (!std::isspace(static_cast<unsigned char>(text[i])))
                previous = {};
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isShaderIdentChar(text[end]))
            ++end;
        const std::string_view word(text.data() + i, end - i);
        // A declaration of a function of that name ("mat2 matrixCompMult(")
        // follows a type; a call follows an operator, or "return".
        const bool afterType = !previous.empty() && previous != "return";
        previous = word;
        std::size_t open = end;
        while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open])))
            ++open;
        if (word != kName || afterType || open >= text.size() || text[open] != '(') {
            i = end;
            continue;
        }
        int depth = 0;
        std::size_t comma = std::string::npos, close = std::string::npos;
        for (std::size_t k = open; k < text.size() && close == std::string::npos;) {
            if (skipComment(k))
                continue;
            const char c = text[k++];
            if (c == '(' || c == '[') {
                ++depth;
            } else if ((c == ')' || c == ']') && --depth == 0) {
                close = k - 1;
            } else if (c == ',' && depth == 1) {
                // A third operand: glslang refuses the call as it stands.
                if (comma != std::string::npos)
                    break;
                comma = k - 1;
            } else if (c == ';' || c == '{' || c == '}') {
                break;
            }
        }
        if (comma == std::string::npos || close == std::string::npos || text[close] != ')') {
            i = end;
            continue;
        }
        const std::string sum = "((" + text.substr(open + 1, comma - open - 1) + ")+(" +
                                text.substr(comma + 1, close - comma - 1) + "))";
        text.replace(i, close + 1 - i, sum);
        // The operands may hold calls of their own.
        previous = {};
        i += 2;
    }
}

// Words of later versions of the language that glslang keeps from GLSL ES
// 1.00 shaders, where they are free names (sorted).
const std::string_view kLaterKeywords[] = {"active",
                                           "case",
                                           "common",
                                           "dmat2",
                                           "dmat2x2",
                                           "dmat2x3",
                                           "dmat2x4",
                                           "dmat3",
                                           "dmat3x2",
                                           "dmat3x3",
                                           "dmat3x4",
                                           "dmat4",
                                           "dmat4x2",
                                           "dmat4x3",
                                           "dmat4x4",
                                           "filter",
                                           "iimage1D",
                                           "iimage1DArray",
                                           "iimage2D",
                                           "iimage2DArray",
                                           "iimage2DMS",
                                           "iimage2DMSArray",
                                           "iimage2DRect",
                                           "iimage3D",
                                           "iimageBuffer",
                                           "iimageCube",
                                           "iimageCubeArray",
                                           "image1D",
                                           "image1DArray",
                                           "image2D",
                                           "image2DArray",
                                           "image2DMS",
                                           "image2DMSArray",
                                           "image2DRect",
                                           "image3D",
                                           "imageBuffer",
                                           "imageCube",
                                           "imageCubeArray",
                                           "isampler1D",
                                           "isampler1DArray",
                                           "isampler2D",
                                           "isampler2DArray",
                                           "isampler2DMS",
                                           "isampler2DMSArray",
                                           "isampler2DRect",
                                           "isampler3D",
                                           "isamplerBuffer",
                                           "isamplerCube",
                                           "isamplerCubeArray",
                                           "mat2x2",
                                           "mat2x3",
                                           "mat2x4",
                                           "mat3x2",
                                           "mat3x3",
                                           "mat3x4",
                                           "mat4x2",
                                           "mat4x3",
                                           "mat4x4",
                                           "partition",
                                           "sampler1DArray",
                                           "sampler1DArrayShadow",
                                           "sampler2DArray",
                                           "sampler2DArrayShadow",
                                           "sampler2DMS",
                                           "sampler2DMSArray",
                                           "samplerBuffer",
                                           "samplerCubeArray",
                                           "samplerCubeArrayShadow",
                                           "samplerCubeShadow",
                                           "uimage1D",
                                           "uimage1DArray",
                                           "uimage2D",
                                           "uimage2DArray",
                                           "uimage2DMS",
                                           "uimage2DMSArray",
                                           "uimage2DRect",
                                           "uimage3D",
                                           "uimageBuffer",
                                           "uimageCube",
                                           "uimageCubeArray",
                                           "uint",
                                           "usampler1D",
                                           "usampler1DArray",
                                           "usampler2D",
                                           "usampler2DArray",
                                           "usampler2DMS",
                                           "usampler2DMSArray",
                                           "usampler2DRect",
                                           "usampler3D",
                                           "usamplerBuffer",
                                           "usamplerCube",
                                           "usamplerCubeArray",
                                           "uvec2",
                                           "uvec3",
                                           "uvec4"};

// Functions glslang declares as built-ins of extensions of its own, which no
// WebGL page can enable, in GLSL ES 3.00 shaders (debugPrintfEXT in 1.00
// ones too): there a shader's own function of the name is refused as a
// redeclaration of a built-in, yet GLSL ES leaves the names free, and pages
// take them (three.js's shaders define average) (sorted).
const std::string_view kExtensionBuiltIns[] = {"absoluteDifference",
                                               "addSaturate",
                                               "average",
                                               "averageRounded",
                                               "beginInvocationInterlockARB",
                                               "controlBarrier",
                                               "countLeadingZeros",
                                               "countTrailingZeros",
                                               "debugPrintfEXT",
                                               "endInvocationInterlockARB",
                                               "helperInvocationEXT",
                                               "imageLoad",
                                               "imageStore",
                                               "memoryBarrier",
                                               "multiply32x16",
                                               "shadow2DEXT",
                                               "shadow2DProjEXT",
                                               "subtractSaturate",
                                               "texelGradFetch",
                                               "texelGradFetchOffset",
                                               "texelProjFetch",
                                               "texelProjFetchOffset",
                                               "texelProjGradFetch",
                                               "textureGather",
                                               "textureGatherOffset",
                                               "textureGatherOffsets"};

// GLSL ES 3.00's built-in functions (sorted). A page's shader may name a
// global variable, an output or a uniform after one ("uniform float step;",
// "out vec4 inverse;"): browsers take it and so does the GL underneath, but
// glslang holds the built-ins to be in the same scope as the shader's
// globals and refuses it as a redefinition.
const std::string_view kBuiltInFunctions300[] = {"abs",
                                                 "acos",
                                                 "acosh",
                                                 "all",
                                                 "any",
                                                 "asin",
                                                 "asinh",
                                                 "atan",
                                                 "atanh",
                                                 "ceil",
                                                 "clamp",
                                                 "cos",
                                                 "cosh",
                                                 "cross",
                                                 "dFdx",
                                                 "dFdy",
                                                 "degrees",
                                                 "determinant",
                                                 "distance",
                                                 "dot",
                                                 "equal",
                                                 "exp",
                                                 "exp2",
                                                 "faceforward",
                                                 "floatBitsToInt",
                                                 "floatBitsToUint",
                                                 "floor",
                                                 "fract",
                                                 "fwidth",
                                                 "greaterThan",
                                                 "greaterThanEqual",
                                                 "intBitsToFloat",
                                                 "inverse",
                                                 "inversesqrt",
                                                 "isinf",
                                                 "isnan",
                                                 "length",
                                                 "lessThan",
                                                 "lessThanEqual",
                                                 "log",
                                                 "log2",
                                                 "matrixCompMult",
                                                 "max",
                                                 "min",
                                                 "mix",
                                                 "mod",
                                                 "modf",
                                                 "normalize",
                                                 "not",
                                                 "notEqual",
                                                 "outerProduct",
                                                 "packHalf2x16",
                                                 "packSnorm2x16",
                                                 "packUnorm2x16",
                                                 "pow",
                                                 "radians",
                                                 "reflect",
                                                 "refract",
                                                 "round",
                                                 "roundEven",
                                                 "sign",
                                                 "sin",
                                                 "sinh",
                                                 "smoothstep",
                                                 "sqrt",
                                                 "step",
                                                 "tan",
                                                 "tanh",
                                                 "texelFetch",
                                                 "texelFetchOffset",
                                                 "texture",
                                                 "textureGrad",
                                                 "textureGradOffset",
                                                 "textureLod",
                                                 "textureLodOffset",
                                                 "textureOffset",
                                                 "textureProj",
                                                 "textureProjGrad",
                                                 "textureProjGradOffset",
                                                 "textureProjLod",
                                                 "textureProjLodOffset",
                                                 "textureProjOffset",
                                                 "textureSize",
                                                 "transpose",
                                                 "trunc",
                                                 "uintBitsToFloat",
                                                 "unpackHalf2x16",
                                                 "unpackSnorm2x16",
                                                 "unpackUnorm2x16"};

// The text glslang checks has some words renamed (to "webgl_" names, which
// no page's shader can hold). In GLSL ES 1.00: the words above that later
// versions keep, and "length" where it is not called (a field or a
// variable), which glslang takes for the method of GLSL ES 3.00's arrays
// after a '.'. In 3.00: the names of built-in functions where they are not
// called, so that a variable of that name is the shader's own; the calls
// keep reaching the built-ins, and so do a directive's words, where a name
// not called is a macro's alias of the function ("#define texture2D
// texture"). In both: the extension built-ins above, wherever they stand.
void renameForFrontEnd(std::string& text, int language) {
    // Only a shader with a field named length has its names renamed: one
    // without keeps every use of the function (through a macro too).
    bool lengthField = false;
    for (std::size_t at = text.find("length"); language == 100 && at != std::string::npos && !lengthField;
         at = text.find("length", at + 1)) {
        std::size_t dot = at;
        while (dot > 0 && std::isspace(static_cast<unsigned char>(text[dot - 1])))
            --dot;
        lengthField =
            dot > 0 && text[dot - 1] == '.' && (at + 6 >= text.size() || !isShaderIdentChar(text[at + 6]));
    }
    std::string out;
    out.reserve(text.size() + 64);
    bool lineStart = true, directive = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t end = shaderCommentEnd(text, i); end != i) {
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // A number with its suffix and exponent ("1e5").
            const std::size_t start = i;
            while (i < text.size() && (isShaderIdentChar(text[i]) || text[i] == '.'))
                ++i;
            out.append(text, start, i - start);
            lineStart = false;
            continue;
        }
        if (!isShaderIdentStart(c)) {
            if (c == '\n') {
                // A directive goes on past a line that ends in '\\'.
                const std::size_t back = i > 0 && text[i - 1] == '\r' ? i - 1 : i;
                directive = directive && back > 0 && text[back - 1] == '\\';
                lineStart = true;
            } else if (c == '#' && lineStart) {
                directive = true;
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                lineStart = false;
            }
            out += c;
            ++i;
            continue;
        }
        lineStart = false;
        std::size_t end = i;
        while (end < text.size() && isShaderIdentChar(text[end]))
            ++end;
        const std::string_view word(text.data() + i, end - i);
        std::size_t after = end;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        const bool call = after < text.size() && text[after] == '(';
        const bool rename = language == 100 ? std::binary_search(std::begin(kLaterKeywords),
                                                                 std::end(kLaterKeywords), word) ||
                                                  (lengthField && word == "length" && !call)
                                            : !call && !directive &&
                                                  std::binary_search(std::begin(kBuiltInFunctions300),
                                                                     std::end(kBuiltInFunctions300), word);
        if (rename || std::binary_search(std::begin(kExtensionBuiltIns), std::end(kExtensionBuiltIns), word))
            out += "webgl_";
        out += word;
        i = end;
    }
    text = std::move(out);
}

void joinContinuedLines(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.compare(i + 1, 1, "\n") == 0) {
            ++i;
            continue;
        }
        if (text[i] == '\\' && text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
            continue;
        }
        out += text[i];
    }
    text = std::move(out);
}

// glslang 12 reads past its memory on a macro whose replacement names the
// macro itself inside an invocation it leaves open ("#define a m((a)"):
// such a shader is left to the driver's own compiler, as before the front
// end.
bool macroReopensItself(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t end = std::min(s.find('\n', at), s.size());
        std::string_view line = s.substr(at, end - at);
        at = end + 1;
        const std::size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string_view::npos || line[hash] != '#')
            continue;
        line.remove_prefix(hash + 1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.substr(0, 6) != "define")
            continue;
        line.remove_prefix(6);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        std::size_t n = 0;
        while (n < line.size() && isShaderIdentChar(line[n]))
            ++n;
        const std::string_view name = line.substr(0, n);
        const std::string_view body = line.substr(n);
        if (name.empty() ||
            std::count(body.begin(), body.end(), '(') <= std::count(body.begin(), body.end(), ')'))
            continue;
        if (shaderNamesWord(body, name))
            return true;
    }
    return false;
}

// glslang knows no GL_EXT_draw_buffers. Where the page enabled it, its
// directive is blanked (the line stays) and the macro the GL defines is
// given; gl_FragData then has gl_MaxDrawBuffers elements.
void blankDrawBuffersDirective(std::string& text) {
    for (std::size_t at = 0; (at = text.find("GL_EXT_draw_buffers", at)) != std::string::npos; ++at) {
        const std::size_t lineStart =
            text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const std::size_t lineEnd = std::min(text.find('\n', at), text.size());
        const std::size_t first = text.find_first_not_of(" \t", lineStart);
        if (first == std::string::npos || text[first] != '#')
            continue;
        const std::size_t word = text.find_first_not_of(" \t", first + 1);
        if (word == std::string::npos || text.compare(word, 9, "extension") != 0)
            continue;
        for (std::size_t k = lineStart; k < lineEnd; ++k)
            text[k] = ' ';
    }
}

TBuiltInResource resources(const ShaderValidation& shader, int language) {
    TBuiltInResource r = *GetDefaultResources();
    const ShaderLimits& l = shader.limits;
    r.maxVertexAttribs = l.maxVertexAttribs;
    r.maxVertexUniformVectors = l.maxVertexUniformVectors;
    r.maxVaryingVectors = l.maxVaryingVectors;
    r.maxVertexTextureImageUnits = l.maxVertexTextureImageUnits;
    r.maxCombinedTextureImageUnits = l.maxCombinedTextureImageUnits;
    r.maxTextureImageUnits = l.maxTextureImageUnits;
    r.maxFragmentUniformVectors = l.maxFragmentUniformVectors;
    r.maxVertexOutputVectors = l.maxVertexOutputVectors;
    r.maxFragmentInputVectors = l.maxFragmentInputVectors;
    r.minProgramTexelOffset = l.minProgramTexelOffset;
    r.maxProgramTexelOffset = l.maxProgramTexelOffset;
    r.maxDrawBuffers = shader.drawBuffers;
    // Appendix A's minimum, which WebGL holds GLSL ES 1.00 shaders to: for
    // loops of one counter with constant bounds, no while loops, and
    // indices that are constant-index-expressions (loop counters among
    // them) except for the vertex shader's uniforms.
    const bool general = language != 100;
    r.limits.nonInductiveForLoops = general;
    r.limits.whileLoops = general;
    r.limits.doWhileLoops = general;
    r.limits.generalUniformIndexing = general;
    r.limits.generalAttributeMatrixVectorIndexing = general;
    r.limits.generalVaryingIndexing = general;
    r.limits.generalSamplerIndexing = general;
    r.limits.generalVariableIndexing = general;
    r.limits.generalConstantMatrixVectorIndexing = general;
    return r;
}

// WebGL 2 refuses the sequence operator on void, arrays and structures
// holding arrays, and the ternary one on the last two (their values would
// be copied whole, which GLSL ES 3.00 leaves to each driver).
class ForbiddenOperators : public glslang::TIntermTraverser {
public:
    explicit ForbiddenOperators(std::string_view text) {
        // The text's lines by the numbers glslang gives them ("#line N"
        // numbers the next line N).
        int number = 1;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string_view line = text.substr(at, end - at);
            lines_.emplace(number, line);
            const std::size_t hash = line.find_first_not_of(" \t");
            std::size_t word =
                hash == std::string_view::npos ? hash : line.find_first_not_of(" \t", hash + 1);
            if (hash != std::string_view::npos && line[hash] == '#' && word != std::string_view::npos &&
                line.compare(word, 4, "line") == 0)
                number = std::atoi(std::string(line.substr(word + 4)).c_str());
            else
                ++number;
            at = end + 1;
        }
    }
    std::string log;

    bool visitSelection(glslang::TVisit, glslang::TIntermSelection* node) override {
        if (node->getType().containsArray())
            addError(log, node->getLoc().line, "?:", "WebGL 2 takes no ternary operator on arrays");
        else if (node->getBasicType() == glslang::EbtVoid && ternary(node->getLoc()))
            addError(log, node->getLoc().line, "?:", "WebGL 2 takes no ternary operator on void");
        return true;
    }
    bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate* node) override {
        if (node->getOp() != glslang::EOpComma)
            return true;
        for (TIntermNode* operand : node->getSequence()) {
            const glslang::TIntermTyped* typed = operand ? operand->getAsTyped() : nullptr;
            if (typed && (typed->getType().containsArray() || typed->getBasicType() == glslang::EbtVoid)) {
                addError(log, node->getLoc().line, ",",
                         "WebGL 2 takes no sequence operator on void or arrays");
                break;
            }
        }
        return true;
    }

private:
    // Whether the node stands at a '?' (an "if" stands at its keyword):
    // both are selections of type void when their branches are.
    bool ternary(const glslang::TSourceLoc& loc) const {
        const auto line = lines_.find(loc.line);
        if (line == lines_.end() || loc.column < 1)
            return false;
        const auto column = static_cast<std::size_t>(loc.column);
        return (column <= line->second.size() && line->second[column - 1] == '?') ||
               (column < line->second.size() && line->second[column] == '?');
    }

    std::unordered_map<int, std::string_view> lines_;
};

// How deep the shader's calls nest, from main down: a driver inlines every
// call, and a chain thousands deep keeps it busy for minutes or exhausts its
// stack. Browsers refuse such shaders; so does the front end, past the same
// depth.
constexpr int kMaxCallDepth = 256;

class CallDepth : public glslang::TIntermTraverser {
public:
    bool visitAggregate(glslang::TVisit visit, glslang::TIntermAggregate* node) override {
        if (node->getOp() == glslang::EOpFunction) {
            if (visit == glslang::EvPreVisit)
                current_ = std::string(node->getName().c_str());
            calls_[current_];
        } else if (node->getOp() == glslang::EOpFunctionCall && visit == glslang::EvPreVisit) {
            calls_[current_].push_back(std::string(node->getName().c_str()));
        }
        return true;
    }

    // The longest chain of calls from main (1: main calls nothing); a chain
    // that calls back into itself counts as too deep.
    int depthFromMain() const {
        std::unordered_map<std::string, int> depth; // 0: being walked
        std::vector<std::pair<std::string, std::size_t>> stack;
        auto enter = [&](const std::string& name) {
            depth[name] = 0;
            stack.emplace_back(name, 0);
        };
        const auto main = std::find_if(calls_.begin(), calls_.end(),
                                       [](const auto& f) { return f.first.rfind("main(", 0) == 0; });
        if (main == calls_.end())
            return 0;
        enter(main->first);
        while (!stack.empty()) {
            auto& [name, next] = stack.back();
            const auto found = calls_.find(name);
            const std::vector<std::string>* callees = found == calls_.end() ? nullptr : &found->second;
            if (callees && next < callees->size()) {
                const std::string& callee = (*callees)[next++];
                const auto known = depth.find(callee);
                if (known == depth.end())
                    enter(callee);
                else if (known->second == 0)
                    return kMaxCallDepth + 1; // recursion
                continue;
            }
            int deepest = 0;
            if (callees)
                for (const std::string& callee : *callees)
                    deepest = std::max(deepest, depth[callee]);
            depth[name] = deepest + 1;
            stack.pop_back();
        }
        return depth[main->first];
    }

private:
    std::string current_;
    std::unordered_map<std::string, std::vector<std::string>> calls_;
};

// The parse of `text` as GLSL ES; empty when glslang accepts it.
std::string parse(const std::string& text, const char* preamble, const ShaderValidation& shader,
                  int language) {
    initializeOnce();
    const TBuiltInResource r = resources(shader, language);
    glslang::TShader parsed(shader.fragment ? EShLangFragment : EShLangVertex);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    parsed.setStringsWithLengths(strings, lengths, 1);
    if (preamble)
        parsed.setPreamble(preamble);
    if (parsed.parse(&r, 100, EEsProfile, false, false, EShMsgDefault)) {
        if (!parsed.getIntermediate() || !parsed.getIntermediate()->getTreeRoot())
            return {};
        CallDepth calls;
        parsed.getIntermediate()->getTreeRoot()->traverse(&calls);
        if (calls.depthFromMain() > kMaxCallDepth) {
            std::string log;
            addError(log, 0, "main", "calls nest deeper than 256 functions");
            return log;
        }
        if (language < 300)
            return {};
        ForbiddenOperators forbidden(text);
        parsed.getIntermediate()->getTreeRoot()->traverse(&forbidden);
        return forbidden.log;
    }
    std::string log = parsed.getInfoLog();
    return log.empty() ? "ERROR: the shader did not parse\n" : log;
}

} // namespace

std::size_t maxIdentifierLength(int webglVersion) {
    return webglVersion >= 2 ? 1024 : 256;
}

std::string validateShader(std::string_view source, std::string_view prepared,
                           const ShaderValidation& shader) {
    // The driver takes GLSL ES 3.10 and 3.20 too; WebGL 1 takes 1.00 alone,
    // WebGL 2 that and 3.00.
    const int language = shaderLanguageVersion(source);
    if (language != 100 && !(language == 300 && shader.webglVersion >= 2))
        return "ERROR: 0:1: '#version' : this version of the shading language is not WebGL " +
               std::to_string(shader.webglVersion) + "'s\n";
    std::string log = checkIdentifiers(source, maxIdentifierLength(shader.webglVersion));
    if (!log.empty())
        return log;
    if (macroReopensItself(prepared))
        return {};
    std::string text(prepared);
    // No GLSL ES text has a '"' (the language has no strings), and one is
    // refused wherever it stands but in a comment or a block the
    // preprocessor skips, as any character outside the language is;
    // glslang refuses it in a skipped block too, '$' it takes there.
    std::replace(text.begin(), text.end(), '"', '$');
    std::string preamble;
    if (language == 100) {
        postfixLoopUpdates(text);
        dropConstantSequenceOperands(text);
        foldableMatrixCompMult(text);
        renameForFrontEnd(text, language);
        // WebGL takes a line continuation in GLSL ES 1.00 as in 3.00 (the
        // GL's preprocessor does in both); glslang only in 3.00, so its
        // text has the lines joined.
        joinContinuedLines(text);
        if (shader.fragment) {
            // GLSL ES 1.00 indexes gl_FragData by a loop's counter as any
            // array; glslang holds it to constant indices, as 3.00 does its
            // outputs. Its text writes an array of the same size instead
            // (the driver checks the writes themselves); "invariant
            // gl_FragData" keeps the output.
            for (std::size_t at = 0; (at = text.find("gl_FragData", at)) != std::string::npos; at += 14) {
                const std::size_t next = text.find_first_not_of(" \t\r\n", at + 11);
                if ((at == 0 || !isShaderIdentChar(text[at - 1])) && next != std::string::npos &&
                    text[next] == '[')
                    text.replace(at, 2, "webgl");
            }
            preamble = "mediump vec4 webgl_FragData[gl_MaxDrawBuffers];\n";
        }
        if (shader.drawBuffers > 1) {
            blankDrawBuffersDirective(text);
            preamble = "#define GL_EXT_draw_buffers 1\n" + preamble;
        }
    } else {
        foldableMatrixCompMult(text);
        renameForFrontEnd(text, language);
    }
    return parse(text, preamble.empty() ? nullptr : preamble.c_str(), shader, language);
}

void prepareShaderValidator(bool es300) {
    static platform::DispatchQueue queue("shader front end");
    static bool prepared[2] = {false, false};
    for (int language : {100, 300}) {
        bool& done = prepared[language == 300];
        if (done || (language == 300 && !es300))
            continue;
        done = true;
        queue.async([language] {
            // glslang makes the tables of a version once per process, for
            // every stage, under a lock of its own.
            ShaderValidation shader;
            shader.webglVersion = 2;
            const std::string text =
                language == 300 ? "#version 300 es\nvoid main() {}\n" : std::string("void main() {}\n");
            parse(text, nullptr, shader, language);
        });
    }
}

} // namespace nimbo
