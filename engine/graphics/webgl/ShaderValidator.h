#pragma once
// The shading-language front end every page shader passes before the GL
// driver sees it. glslang parses and checks the shader as GLSL ES 1.00 or
// 3.00, with the loop and indexing limits of GLSL ES 1.00's Appendix A that
// WebGL keeps for 1.00 shaders; the WebGL rules glslang has no notion of
// (the language versions a context takes, identifier lengths, the names
// WebGL reserves, gl_FragData without draw buffers) are checked beside it.
// The driver's own compiler is not a validator: it takes versions, forms
// and extensions WebGL refuses, and a shader refused here never reaches it.
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo {

// The implementation limits the shading language shows as built-in
// constants (gl_MaxVertexAttribs and the others), as getParameter answers
// them.
struct ShaderLimits {
    int maxVertexAttribs = 16;
    int maxVertexUniformVectors = 256;
    int maxVaryingVectors = 15;
    int maxVertexTextureImageUnits = 16;
    int maxCombinedTextureImageUnits = 32;
    int maxTextureImageUnits = 16;
    int maxFragmentUniformVectors = 224;
    int maxVertexOutputVectors = 16;
    int maxFragmentInputVectors = 15;
    int minProgramTexelOffset = -8;
    int maxProgramTexelOffset = 7;
};

struct ShaderValidation {
    bool fragment = false;
    // 1 or 2: the context's WebGL version.
    int webglVersion = 1;
    // gl_MaxDrawBuffers: 1 unless the shader may write several outputs.
    int drawBuffers = 1;
    ShaderLimits limits;
};

// The info log of a shader WebGL refuses, empty for one it accepts.
// `source` is the page's text; `prepared` the text the driver would be
// given (its extension directives hoisted and those of extensions the page
// has not enabled renamed), which is the one parsed.
std::string validateShader(std::string_view source, std::string_view prepared,
                           const ShaderValidation& shader);

// The longest identifier a context of this WebGL version takes, in shaders
// and in the names its calls are given.
std::size_t maxIdentifierLength(int webglVersion);

// Builds the front end's tables of built-in names for GLSL ES 1.00 (and
// 3.00 with `es300`) on a thread of their own, once per process: a few
// hundred milliseconds the first compile on the main thread then finds done.
void prepareShaderValidator(bool es300);

} // namespace nimbo
