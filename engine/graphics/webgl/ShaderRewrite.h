#pragma once
// WebGL's rules for a shader's variables that the GL driver does not keep,
// applied to the text the driver is given once the front end has accepted
// it. A variable declared without a value starts at zero in every browser
// (locals where they are declared, globals and a vertex shader's outputs at
// the start of main), and pages count on it. A GLSL ES 1.00 global may
// start from another global or a uniform: browsers move that start into
// main, where the driver takes it. Structures nest at most four deep.
// WebGL 2's uniform blocks are std140, packed and shared refused.
#include <string>
#include <string_view>

namespace nimbo {

struct ShaderRewrite {
    // The text for the driver; the lines keep their numbers.
    std::string text;
    // The info log of a shader WebGL refuses, empty for one it takes.
    std::string refusal;
};

// `language` is 100 or 300 (the shader's "#version"). With
// `maxVaryingVectors` (and `maxUniformVectors`, the shader stage's), a
// GLSL ES 1.00 shader whose varyings (uniforms) it names beyond their
// declaration do not fit into that many vectors by the language's packing
// rules is refused, as WebGL wants whatever the driver could fit; uniforms
// in a conditional block are left to the driver.
ShaderRewrite applyShaderVariableRules(std::string_view prepared, int language, bool vertex,
                                       int maxVaryingVectors = 0, int maxUniformVectors = 0);

// Why two shaders of a program do not link in WebGL though the driver may
// link them (a uniform block's member of one precision in one shader and
// another in the other), empty when they may.
std::string uniformBlockMismatch(std::string_view vertex, std::string_view fragment, int language);

} // namespace nimbo
