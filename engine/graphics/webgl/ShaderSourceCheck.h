#pragma once
// What a page's shader source must pass before it reaches the GL driver. The
// driver's GLSL compiler recurses over expressions and expands macros without
// bounds of its own: a long enough sum or a macro that multiplies itself a
// million-fold takes the main thread's stack, minutes and gigabytes. Browsers
// refuse such sources; so does this check, with generous limits that real
// shaders stay far below.
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

// The characters that begin and continue a name of the shading language.
inline bool isShaderIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
inline bool isShaderIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Where the comment starting at `at` ends (past its "*/" or at its line's
// end), the end of `text` when it is not closed; `at` itself when no
// comment starts there.
inline std::size_t shaderCommentEnd(std::string_view text, std::size_t at) {
    if (text.compare(at, 2, "//") != 0 && text.compare(at, 2, "/*") != 0)
        return at;
    const bool line = text[at + 1] == '/';
    const std::size_t end = line ? text.find('\n', at) : text.find("*/", at + 2);
    return end == std::string_view::npos ? text.size() : end + (line ? 0 : 2);
}

struct ShaderSourceLimits {
    // Bytes of source text.
    std::size_t maxLength = 1u << 20;
    // Tokens of one statement once its macros are expanded (a chain of N
    // binary operators nests N deep in the compiler).
    std::size_t maxStatementTokens = 16384;
    // Tokens of the whole source once its macros are expanded.
    std::size_t maxExpandedTokens = 1u << 20;
};

// Null when the source may be compiled; otherwise the reason it is refused.
// Characters outside the shading language's set (comments aside) are refused
// as WebGL 1 requires, the NUL character among them.
const char* checkShaderSource(std::string_view source, const ShaderSourceLimits& limits = {});

// Null when a name given to bindAttribLocation, getAttribLocation or
// getUniformLocation may reach GL; otherwise the reason it is refused with
// INVALID_VALUE (longer than `maxLength` characters, 256 in WebGL 1 and
// 1024 in WebGL 2, or characters outside the shading language's set).
const char* checkShaderName(std::string_view name, std::size_t maxLength = 256);
// The source as the GL driver gets it: every GL extension name (GL_VENDOR_...,
// in directives, conditions and anywhere else) that is not in `allowed` is
// renamed to one no driver knows. A page then has exactly the shader
// extensions it enabled: "#extension X : enable" of another one only warns,
// ": require" fails, its macro is not defined and its built-ins are unknown,
// as in browsers. GL_ES and GL_FRAGMENT_PRECISION_HIGH stay. Without
// GL_EXT_draw_buffers, gl_MaxDrawBuffers is 1 in a GLSL ES 1.00 shader,
// unless the context has draw buffers in its core (`coreDrawBuffers`: WebGL
// 2, whose GLSL ES 1.00 shaders see the context's count).
std::string hideShaderExtensions(std::string_view source, const std::vector<std::string_view>& allowed,
                                 bool coreDrawBuffers = false);
// The source with "#extension" directives that follow code moved up to just
// before the first line of code ("#line" keeps the numbers of the lines
// after it): WebGL takes them anywhere, the GL driver only before code.
std::string hoistExtensionDirectives(std::string_view source);
// Whether "#extension NAME : enable" (or require, or warn) turns the shader
// extension on in this source.
bool shaderEnablesExtension(std::string_view source, std::string_view name);
// Whether the source indexes gl_FragData by anything but a literal 0, which
// a shader without GL_EXT_draw_buffers may not.
bool fragDataIndexedBeyondZero(std::string_view source);
// The shading language version of a source: the number of its "#version"
// directive (300 for "#version 300 es"), 100 without one; -1 when the
// directive is not one of the forms GLSL ES takes. Only whitespace and
// comments may come before it.
int shaderLanguageVersion(std::string_view source);
// WEBGL_multi_draw's gl_DrawID on a GL without GL_ANGLE_multi_draw: a
// source whose "#extension GL_ANGLE_multi_draw" directive the page may give
// (its extension enabled) loses the directive and, in a vertex shader,
// reads the uniform webgl_DrawID (a name pages may not use) wherever it
// names gl_DrawID. The GL refuses to define the extension's macro (names
// beginning GL_ are its own). Other sources come back as they are.
std::string emulateDrawID(std::string_view source, bool vertex);
inline constexpr const char* kDrawIDUniform = "webgl_DrawID";
// A fragment shader's gl_FragCoord in the canvas's pixels where the canvas
// is drawn straight into a larger, scaled screen: each use reads
// (gl_FragCoord.xy - map.xy) * map.zw of the uniform webgl_FragCoordMap,
// which the engine sets before each draw (0, 0, 1, 1 for a framebuffer of
// the canvas's own size). Sources without gl_FragCoord come back as they are.
std::string mapFragCoord(std::string_view source);
inline constexpr const char* kFragCoordUniform = "webgl_FragCoordMap";
// Words GLSL ES 1.00 leaves free that the GL driver keeps from its desktop
// language in GLSL ES 1.00 shaders too (the double-precision matrix types
// "dmat2" ... "dmat4x4"), or that GLSL ES 3.00 keeps for itself (its new
// keywords, reserved words and built-in functions, which a GLSL ES 1.00
// shader given to the driver in GLSL ES 3.00 must not name): the driver
// refuses a shader naming a variable, field, structure or function so. The
// text a GLSL ES 1.00 shader gives the driver has them renamed
// "webgl_dmat2", "webgl_texture" ..., names no page may use, and a
// name a page gives to a call or is given back passes through
// driverShaderName or pageShaderName (each part of "a.b[0]" on its own).
// A GLSL ES 3.00 shader keeps them (the front end refuses them there as
// the language's reserved words). Either way one of the two spellings alone
// can name a program's variable.
std::string renameDriverWords(std::string_view source);
std::string driverShaderName(std::string_view name);
std::string pageShaderName(std::string_view name);
// The text of a GLSL ES 1.00 shader (as the driver gets it, every other
// pass done) in GLSL ES 3.00 meaning the same, for a GL that carries out
// some of GLSL ES 1.00's extensions only in the later language: a program
// whose fragment shader uses one has both shaders given so (GL ES links no
// GLSL ES 1.00 shader with a GLSL ES 3.00 one). The lines keep their
// numbers. gl_FragColor and gl_FragData become outputs of their own
// (gl_FragData an array of `fragDataCount`; past 1, the shader enabled
// GL_EXT_draw_buffers and gl_FragColor is written to each of them once
// the page's main has run), the look-ups their GLSL ES
// 3.00 functions, gl_MaxVaryingVectors (which GLSL ES 3.00 has not) the
// number WebGL shows, __VERSION__ still 100, and the directives of the extensions GLSL ES 3.00
// has in its core go. Names GLSL ES 3.00 keeps for itself have been renamed
// already (renameDriverWords).
std::string translateToEs300(std::string_view source, bool vertex, int fragDataCount, int maxVaryingVectors);
// Why a GLSL ES 1.00 vertex and fragment shader do not link for their
// invariance (GLSL ES 1.00 wants a varying invariant in both or neither,
// and gl_FragCoord, gl_PointCoord invariant only with gl_Position,
// gl_PointSize), empty when they may: the GL checks it for the language,
// not for the shaders given in GLSL ES 3.00, whose inputs are never
// invariant.
std::string invarianceMismatch(std::string_view vertex, std::string_view fragment);
// Whether `word` stands in the source as a whole name.
bool shaderNamesWord(std::string_view source, std::string_view word);
// Names WebGL keeps for itself ("webgl_", "_webgl_"): INVALID_OPERATION.
bool isReservedShaderName(std::string_view name);

} // namespace nimbo
