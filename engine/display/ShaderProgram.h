#pragma once
// The display-list renderer's GLSL programs: the seven built-in ones (one
// shared vertex stage, a fragment stage per use) and the programs that
// custom filters bring. Programs are compiled once per distinct pair of
// sources on the renderer's own WebGL context; one that fails to compile or
// link is dropped (logged) rather than kept and drawn with. Main thread only.
#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbo {

class FilterRecord;
class ProgramCache;
class WebGLProgram;
class WebGLRenderingContext;
class WebGLShader;

class ShaderProgram {
public:
    struct Attribute {
        std::string name;
        GLint location = -1;
    };
    struct Uniform {
        std::string name;
        GLenum type = 0;
        GLint location = -1; // raw GL location
        std::vector<std::uint8_t> scratch;
    };

    // h = h * 131 + c over the signed bytes, in 32-bit wrap-around.
    static std::uint32_t hashSource(const std::string& text);

    // The cached program with the same two sources, or a new one; null (and
    // nothing cached) when a stage fails to compile or the program to link.
    static ShaderProgram* create(ProgramCache& cache, const std::string& name,
                                 const std::string& vertexSource, const std::string& fragmentSource);

    ShaderProgram(WebGLRenderingContext* gl, std::string vertexSource, std::string fragmentSource);
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // The standard attributes point into the renderer's vertex buffer
    // (x, y, u, v, packed colour; 20 bytes a vertex).
    void bindAttributes();
    // Fills the uniforms before a draw: the standard ones by name, the rest
    // from the filter's uniform data by GL type.
    void setUniforms(float viewportWidth, float viewportHeight, const FilterRecord* filter,
                     float textureWidth, float textureHeight);
    const Uniform* uniform(const std::string& name) const;

    std::vector<Attribute> attributes;
    std::vector<Uniform> uniforms;
    std::uint32_t vertexHash = 0, fragmentHash = 0;
    std::string vertexSource, fragmentSource;
    WebGLShader* vertexShader = nullptr;
    WebGLShader* fragmentShader = nullptr;
    WebGLProgram* program = nullptr;
    WebGLRenderingContext* gl;

private:
    bool build(const std::string& name);
    void setFilterUniform(Uniform& u, const FilterRecord& filter);
};

class ProgramCache {
public:
    enum Builtin : int {
        TEXTURE = 0,
        COLOR_TRANSFORM = 1,
        BLUR = 2,
        GLOW = 3,
        ETC_ALPHA = 4,
        COLOR_TRANSFORM_ETC_ALPHA = 5,
        PRIMITIVE = 6,
        BUILTIN_COUNT = 7
    };
    struct BuiltinSource {
        const char* name;
        const char* vertex;
        const char* fragment;
    };
    static const std::array<BuiltinSource, BUILTIN_COUNT>& builtinTable();

    explicit ProgramCache(WebGLRenderingContext* gl) : gl(gl) {}
    ~ProgramCache();

    // The slot's program, compiled from its table row on first use.
    ShaderProgram* builtin(int slot);

    WebGLRenderingContext* gl;
    std::vector<std::unique_ptr<ShaderProgram>> programs;
    std::array<ShaderProgram*, BUILTIN_COUNT> slots{};
};

} // namespace nimbo
