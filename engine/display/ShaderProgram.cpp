/*
 * Holds the GLSL sources of the built-in shaders and turns vertex and fragment source pairs into
 * linked WebGL programs. ProgramCache::builtin looks a slot up and, when it is empty, goes through
 * ShaderProgram::create, which reuses a program with identical source or has build compile, link
 * and list the active attributes and uniforms. To draw, bindAttributes makes the program current
 * and describes the vertex layout, then setUniforms fills in the fixed uniforms and takes the rest
 * from a FilterRecord. The cache owns the programs, and they call back into its WebGL context when
 * destroyed, so the context has to outlive them.
 */
#include "engine/display/ShaderProgram.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/display/DisplayResources.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

// Positions arrive in target pixels with y downwards; projectionVector is
// (w / 2, -h / 2), so (x, y) lands at (x / (w / 2) - 1, 1 - y / (h / 2)).
const char* const kVertex = R"(attribute vec2 aVertexPosition;
attribute vec2 aTextureCoord;
attribute vec4 aColor;
uniform vec2 projectionVector;
varying vec2 vTextureCoord;
varying vec4 vColor;
const vec2 center = vec2(-1.0, 1.0);
void main(void) {
    gl_Position = vec4((aVertexPosition / projectionVector) + center, 0.0, 1.0);
    vTextureCoord = aTextureCoord;
    vColor = aColor;
}
)";

// The sampled colour is multiplied by the vertex colour on all four channels, so tint and alpha
// both reach the pixel through vColor.
const char* const kTexture = R"(precision lowp float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform sampler2D uSampler;
void main(void) {
    gl_FragColor = texture2D(uSampler, vTextureCoord) * vColor;
}
)";

// The matrix multiplies t as a row vector: output channel j is t dotted with
// column j, which holds the filter's values 4j to 4j + 3 in upload order.
const char* const kColorTransform = R"(precision mediump float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform mat4 matrix;
uniform vec4 colorAdd;
uniform sampler2D uSampler;
void main(void) {
    vec4 t = texture2D(uSampler, vTextureCoord);
    if (t.a > 0.0) {
        t.rgb /= t.a;
    }
    vec4 c = clamp(t * matrix + colorAdd, 0.0, 1.0);
    gl_FragColor = vColor * vec4(c.rgb * c.a, c.a);
}
)";

// Averages 11 equally weighted samples along one line, from -5 to +5 steps. Dividing by
// uTextureSize turns blur from texels into texture coordinates: a blur of 10 on a texture 100 wide
// gives a step of 0.1 / 5 = 0.02, so the outer samples lie 10 texels away. vColor is not read, so
// the vertex colour has no effect here.
const char* const kBlur = R"(precision mediump float;
varying vec2 vTextureCoord;
uniform vec2 blur;
uniform sampler2D uSampler;
uniform vec2 uTextureSize;
void main(void) {
    const int radius = 5;
    vec2 step = (blur / uTextureSize) / float(radius);
    vec4 sum = vec4(0.0);
    for (int i = -radius; i <= radius; i++) {
        sum += texture2D(uSampler, vTextureCoord + float(i) * step);
    }
    gl_FragColor = sum / float(2 * radius + 1);
}
)";

// Samples alpha on rings around the pixel with weights 7 - i, falling from 6 on the first ring to
// 0 on the seventh. maxTotal adds up the same weights, so total / maxTotal stays between 0 and 1
// however many directions the float loop runs. The per-pixel jitter turns the sampling pattern,
// trading banding for noise. The object's own colour survives with knockout 1 and disappears with
// knockout 0 or hideObject 1. The 0.0001 floors keep the divisions by alpha away from zero, and
// the result is written premultiplied.
const char* const kGlow = R"(precision highp float;
varying vec2 vTextureCoord;
uniform sampler2D uSampler;
uniform float dist;
uniform float angle;
uniform vec4 color;
uniform float alpha;
uniform float blurX;
uniform float blurY;
uniform float strength;
uniform float inner;
uniform float knockout;
uniform float hideObject;
uniform vec2 uTextureSize;
float random(vec3 scale, float seed) {
    return fract(sin(dot(gl_FragCoord.xyz + seed, scale)) * 43758.5453 + seed);
}
void main(void) {
    vec2 px = vec2(1.0 / uTextureSize.x, 1.0 / uTextureSize.y);
    vec4 own = texture2D(uSampler, vTextureCoord);
    const float PI = 3.14159265358979323846264;
    float offsetX = dist * cos(angle) * px.x;
    float offsetY = dist * sin(angle) * px.y;
    float jitter = (PI * 2.0 / 12.0) * random(vec3(12.9898, 78.233, 151.7182), 0.0);
    float stepX = blurX * px.x / 7.0;
    float stepY = blurY * px.y / 7.0;
    float total = 0.0;
    float maxTotal = 0.0;
    for (float a = 0.0; a <= PI * 2.0; a += PI * 2.0 / 12.0) {
        for (float i = 1.0; i <= 7.0; i++) {
            vec2 at = vec2(vTextureCoord.x + i * stepX * cos(a + jitter) - offsetX,
                           vTextureCoord.y + i * stepY * sin(a + jitter) + offsetY);
            total += (7.0 - i) * texture2D(uSampler, at).a;
            maxTotal += (7.0 - i);
        }
    }
    own.a = max(own.a, 0.0001);
    own.rgb = own.rgb / own.a;
    float outer = (total / maxTotal) * strength * alpha * (1.0 - inner) * max(min(hideObject, knockout), 1.0 - own.a);
    float innerGlow = ((maxTotal - total) / maxTotal) * strength * alpha * inner * own.a;
    own.a = max(own.a * knockout * (1.0 - hideObject), 0.0001);
    vec3 mix1 = mix(own.rgb, color.rgb, innerGlow / (innerGlow + own.a));
    vec3 mix2 = mix(mix1, color.rgb, outer / (innerGlow + own.a + outer));
    float r = min(own.a + outer + innerGlow, 1.0);
    gl_FragColor = vec4(mix2 * r, r);
}
)";

// Alpha comes from the red channel of a second texture, and the colour texture's own alpha is
// overwritten. Multiplying rgb by m makes the output premultiplied. 1/255 is about 0.00392, so
// with an 8-bit mask the threshold sits just below the smallest nonzero level, and fully masked
// pixels are discarded.
const char* const kEtcAlpha = R"(precision lowp float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform sampler2D uSampler;
uniform sampler2D uSamplerAlphaMask;
void main(void) {
    float m = texture2D(uSamplerAlphaMask, vTextureCoord).r;
    if (m < 0.0039) {
        discard;
    }
    vec4 c = texture2D(uSampler, vTextureCoord);
    c.rgb *= m;
    c.a = m;
    gl_FragColor = c * vColor;
}
)";

// The mask alone gives the alpha here; the transformed alpha is not applied.
const char* const kColorTransformEtcAlpha = R"(precision mediump float;
varying vec2 vTextureCoord;
varying vec4 vColor;
uniform mat4 matrix;
uniform vec4 colorAdd;
uniform sampler2D uSampler;
uniform sampler2D uSamplerAlphaMask;
void main(void) {
    float m = texture2D(uSamplerAlphaMask, vTextureCoord).r;
    if (m < 0.0039) {
        discard;
    }
    vec4 t = texture2D(uSampler, vTextureCoord);
    if (t.a > 0.0) {
        t.rgb /= t.a;
    }
    vec4 c = clamp(t * matrix + colorAdd, 0.0, 1.0);
    c.rgb *= m;
    c.a = m;
    gl_FragColor = c * vColor;
}
)";

// Fills with the vertex colour and samples nothing. As vTextureCoord goes unread, the linker may
// drop aTextureCoord; bindAttributes copes because it walks the attributes that were reported
// active.
const char* const kPrimitive = R"(precision lowp float;
varying vec2 vTextureCoord;
varying vec4 vColor;
void main(void) {
    gl_FragColor = vColor;
}
)";

const char* stageName(GLenum type) {
    return type == GL_VERTEX_SHADER ? "VERTEX" : "FRAGMENT";
}

// Components of one element of a uniform type, 0 for types not set here.
int componentsOf(GLenum type) {
    switch (type) {
    case GL_INT:
    case GL_BOOL:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE:
    case GL_FLOAT:
        return 1;
    case GL_FLOAT_VEC2:
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
        return 2;
    case GL_FLOAT_VEC3:
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
        return 3;
    case GL_FLOAT_VEC4:
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
    // A mat2 is 2 x 2 = 4 values, hence the same count as a vec4.
    case GL_FLOAT_MAT2:
        return 4;
    case GL_FLOAT_MAT3:
        return 9;
    case GL_FLOAT_MAT4:
        return 16;
    // setFilterUniform tests for this 0 before it divides by the count.
    default:
        return 0;
    }
}

// Decides whether setFilterUniform converts the filter's doubles to GLint or GLfloat. Booleans
// count as integers because they are uploaded with the iv calls there, and samplers because GL
// accepts only integer uploads for them.
bool isIntegerType(GLenum type) {
    switch (type) {
    case GL_INT:
    case GL_BOOL:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE:
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
        return true;
    default:
        return false;
    }
}

// Truncation toward zero that saturates instead of overflowing.
GLint truncateInt(double v) {
    // NaN is the one value unequal to itself; casting it to an integer would be undefined
    // behaviour.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<GLint>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<GLint>::min();
    // In range now, so the cast is defined and drops the fraction: -2.7 becomes -2.
    return static_cast<GLint>(v);
}

} // namespace

// --- programs --------------------------------------------------------------------------------------

std::uint32_t ShaderProgram::hashSource(const std::string& text) {
    // Polynomial hash in base 131, wrapping modulo 2^32: "ab" gives 97 * 131 + 98 = 12805. Going
    // through signed char makes bytes above 127 hash alike whether plain char is signed or not.
    // Different texts can collide, so create also compares the sources.
    std::uint32_t h = 0;
    for (char c : text)
        h = h * 131u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return h;
}

// Makes no GL calls; the shader and program objects appear in build.
ShaderProgram::ShaderProgram(WebGLRenderingContext* gl, std::string vs, std::string fs)
    : vertexSource(std::move(vs)), fragmentSource(std::move(fs)), gl(gl) {
    // Hash the members, not vs and fs, which have already been moved from.
    vertexHash = hashSource(vertexSource);
    fragmentHash = hashSource(fragmentSource);
}

// Each handle may be null, since build can stop at any stage. The GL object is deleted before the
// reference is dropped, because the wrapper may not outlive decRef. Deleting shaders still
// attached to the program is fine: GL only marks them and frees them once the program lets go.
ShaderProgram::~ShaderProgram() {
    if (vertexShader) {
        gl->deleteShader(vertexShader);
        vertexShader->decRef();
    }
    if (fragmentShader) {
        gl->deleteShader(fragmentShader);
        fragmentShader->decRef();
    }
    if (program) {
        gl->deleteProgram(program);
        program->decRef();
    }
}

// The returned pointer is owned by cache.programs and stays valid while its entry exists, even as
// the list grows, because the list stores pointers. The name is used for the link error log and is
// not part of the key, so equal sources under two names share one program.
ShaderProgram* ShaderProgram::create(ProgramCache& cache, const std::string& name, const std::string& vs,
                                     const std::string& fs) {
    const std::uint32_t vh = hashSource(vs), fh = hashSource(fs);
    // The integer hashes are compared first, so the long string comparisons run only when both
    // match; they then rule out a collision.
    for (auto& p : cache.programs)
        if (p->vertexHash == vh && p->fragmentHash == fh && p->vertexSource == vs && p->fragmentSource == fs)
            return p.get();
    // Until it is pushed into the cache the program is held locally, so on a failed build its
    // destructor releases whatever GL objects were made.
    auto program = std::make_unique<ShaderProgram>(cache.gl, vs, fs);
    if (!program->build(name))
        return nullptr; // dropped: a failed program would draw garbage every frame
    cache.programs.push_back(std::move(program));
    return cache.programs.back().get();
}

// Returns false at the first stage that fails, leaving the objects made so far in the members for
// the destructor. The attribute and uniform lists are filled only after a successful link.
bool ShaderProgram::build(const std::string& name) {
    bool ok = true;
    auto compile = [&](GLenum type, const std::string& source) {
        WebGLShader* shader = gl->createShader(type);
        if (!shader) {
            ok = false;
            return shader;
        }
        gl->shaderSource(shader, source);
        gl->compileShader(shader);
        if (!gl->getShaderParameter(shader, GL_COMPILE_STATUS)) {
            Logger::log(LOG_ERROR, "ERROR::SHADER::%s::COMPILATION_FAILED: msg: %s", stageName(type),
                        gl->getShaderInfoLog(shader).c_str());
            ok = false;
        }
        // A shader that failed to compile is still returned, so that the member holds it and the
        // destructor can delete it.
        return shader;
    };
    vertexShader = compile(GL_VERTEX_SHADER, vertexSource);
    fragmentShader = compile(GL_FRAGMENT_SHADER, fragmentSource);
    // Tested after both stages, so one attempt logs the compile errors of both.
    if (!ok)
        return false;
    program = gl->createProgram();
    if (!program)
        return false;
    gl->attachShader(program, vertexShader);
    gl->attachShader(program, fragmentShader);
    gl->linkProgram(program);
    if (!gl->getProgramParameter(program, GL_LINK_STATUS)) {
        Logger::log(LOG_ERROR, "ERROR::SHADER(%s)::PROGRAM::LINKING_FAILED::%s", name.c_str(),
                    gl->getProgramInfoLog(program).c_str());
        return false;
    }
    // Only active attributes are reported; one declared in the source but optimised away never
    // reaches the list.
    const GLint attributeCount = gl->getProgramParameter(program, GL_ACTIVE_ATTRIBUTES);
    for (GLint i = 0; i < attributeCount; i++)
        if (auto info = gl->getActiveAttrib(program, static_cast<GLuint>(i)))
            attributes.push_back({info->name, gl->getAttribLocation(program, info->name)});
    const GLint uniformCount = gl->getProgramParameter(program, GL_ACTIVE_UNIFORMS);
    for (GLint i = 0; i < uniformCount; i++) {
        if (auto info = gl->getActiveUniform(program, static_cast<GLuint>(i))) {
            Uniform u;
            u.name = info->name;
            // Arrays are reported as "name[0]"; filters name them plainly.
            if (u.name.size() > 3 && u.name.compare(u.name.size() - 3, 3, "[0]") == 0)
                u.name.resize(u.name.size() - 3);
            u.type = info->type;
            // The location is asked for under the reported name, while u.name has lost its suffix:
            // "weights[0]" is looked up whole but stored as "weights".
            u.location = gl->getUniformLocationByName(program, info->name);
            uniforms.push_back(std::move(u));
        }
    }
    return true;
}

// Null when the linked program has no such active uniform. Array uniforms are found by their plain
// name, without "[0]". The pointer refers into the uniforms list.
const ShaderProgram::Uniform* ShaderProgram::uniform(const std::string& name) const {
    for (const Uniform& u : uniforms)
        if (u.name == name)
            return &u;
    return nullptr;
}

// Describes a 20-byte vertex: two position floats at byte 0, two texture floats at 8 and four
// colour bytes at 16. The vertex buffer must already be bound, since vertexAttribPointer records
// the buffer bound at the time of the call. The layout has to match what is written into the
// vertex array.
void ShaderProgram::bindAttributes() {
    gl->useProgram(program);
    for (const Attribute& a : attributes) {
        // A location of -1 means there is no slot to bind, and the cast below would turn it into a
        // huge index.
        if (a.location < 0)
            continue;
        const auto loc = static_cast<GLuint>(a.location);
        if (a.name == "aVertexPosition") {
            gl->enableVertexAttribArray(loc);
            gl->vertexAttribPointer(loc, 2, GL_FLOAT, false, 20, 0);
        } else if (a.name == "aTextureCoord") {
            gl->enableVertexAttribArray(loc);
            gl->vertexAttribPointer(loc, 2, GL_FLOAT, false, 20, 8);
        } else if (a.name == "aColor") {
            gl->enableVertexAttribArray(loc);
            // Normalised, so a byte of 255 arrives in aColor as 1.0 and 0 as 0.0.
            gl->vertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, true, 20, 16);
        }
    }
}

// GL uniform calls act on the current program, so bindAttributes, which calls useProgram, has to
// come first. The fixed names are matched before the filter is consulted, so a filter cannot
// override them. With a null filter the other uniforms keep their last values.
void ShaderProgram::setUniforms(float viewportWidth, float viewportHeight, const FilterRecord* filter,
                                float textureWidth, float textureHeight) {
    for (Uniform& u : uniforms) {
        // For an 800 x 600 target this is (400, -300), which puts the corner (800, 600) at (2 - 1,
        // -2 + 1) = (1, -1).
        if (u.name == "projectionVector")
            gl->uniform2f(u.location, viewportWidth / 2, -viewportHeight / 2);
        else if (u.name == "uTextureSize")
            gl->uniform2f(u.location, textureWidth, textureHeight);
        else if (u.name == "uSampler")
            gl->uniform1i(u.location, 0);
        else if (u.name == "uSamplerAlphaMask")
            gl->uniform1i(u.location, 1);
        else if (filter)
            setFilterUniform(u, *filter);
    }
}

// Follows the name to an index in filter.ranges, and that range to a start and count in
// filter.uniformData. A missing name or bad index is logged on each call; a bad range or
// unsupported type returns silently. In all these cases the uniform keeps its previous value.
void ShaderProgram::setFilterUniform(Uniform& u, const FilterRecord& filter) {
    auto found = filter.names.find(u.name);
    if (found == filter.names.end() || found->second < 0 ||
        static_cast<std::size_t>(found->second) >= filter.ranges.size()) {
        Logger::log(LOG_WARNING, "%s%s", "filter custom: uniform not defined: ", u.name.c_str());
        return;
    }
    const FilterRecord::Range& range = filter.ranges[static_cast<std::size_t>(found->second)];
    const int per = componentsOf(u.type);
    // Order matters: a negative start or count must be rejected before the casts to size_t, where
    // it would become a huge number.
    if (per == 0 || range.start < 0 || range.count <= 0 ||
        static_cast<std::size_t>(range.start) + static_cast<std::size_t>(range.count) >
            filter.uniformData.size())
        return;
    // Whole elements only: a short tail is dropped rather than read past.
    const GLsizei elements = range.count / per;
    // A vec4 with 10 values gives 2 elements and uploads 8 values; with 3 values it gives none and
    // stops here.
    if (elements == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(elements) * per;
    const double* values = filter.uniformData.data() + range.start;
    const bool integer = isIntegerType(u.type);
    const std::size_t bytes = n * 4;
    // The buffer is kept between calls and reallocated only when the size changes. It needs no
    // clearing otherwise, as the loops below overwrite all n values, and GLint and GLfloat both
    // take 4 bytes.
    if (u.scratch.size() != bytes)
        u.scratch.assign(bytes, 0);
    if (integer) {
        auto* out = reinterpret_cast<GLint*>(u.scratch.data());
        for (std::size_t i = 0; i < n; i++)
            out[i] = truncateInt(values[i]);
    } else {
        auto* out = reinterpret_cast<GLfloat*>(u.scratch.data());
        for (std::size_t i = 0; i < n; i++)
            out[i] = static_cast<GLfloat>(values[i]);
    }
    // Two views of the same bytes; the switch reads the one that matches how isIntegerType had
    // them written, so the two lists of types must agree.
    const auto* f = reinterpret_cast<const GLfloat*>(u.scratch.data());
    const auto* iv = reinterpret_cast<const GLint*>(u.scratch.data());
    // Counts single values, not elements: two vec4s pass 8.
    const auto count = static_cast<GLsizei>(n);
    switch (u.type) {
    case GL_INT:
    case GL_BOOL:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE:
        gl->uniform1iv(u.location, iv, count);
        break;
    case GL_FLOAT:
        gl->uniform1fv(u.location, f, count);
        break;
    case GL_FLOAT_VEC2:
        gl->uniform2fv(u.location, f, count);
        break;
    case GL_FLOAT_VEC3:
        gl->uniform3fv(u.location, f, count);
        break;
    case GL_FLOAT_VEC4:
        gl->uniform4fv(u.location, f, count);
        break;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
        gl->uniform2iv(u.location, iv, count);
        break;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
        gl->uniform3iv(u.location, iv, count);
        break;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
        gl->uniform4iv(u.location, iv, count);
        break;
    // Transpose stays false, as WebGL 1 requires, so values go up column by column, which is the
    // order kColorTransform relies on.
    case GL_FLOAT_MAT2:
        gl->uniformMatrix2fv(u.location, false, f, count);
        break;
    case GL_FLOAT_MAT3:
        gl->uniformMatrix3fv(u.location, false, f, count);
        break;
    case GL_FLOAT_MAT4:
        gl->uniformMatrix4fv(u.location, false, f, count);
        break;
    default:
        break;
    }
}

// --- the cache -----------------------------------------------------------------------------------------

const std::array<ProgramCache::BuiltinSource, ProgramCache::BUILTIN_COUNT>& ProgramCache::builtinTable() {
    // Slot numbers index this table directly, so reordering rows changes which program a slot
    // yields. All rows share kVertex and therefore the attribute names that bindAttributes looks
    // for.
    static const std::array<BuiltinSource, BUILTIN_COUNT> table = {{
        {"texture", kVertex, kTexture},
        {"colorTransform", kVertex, kColorTransform},
        {"blur", kVertex, kBlur},
        {"glow", kVertex, kGlow},
        {"etc_alpha", kVertex, kEtcAlpha},
        {"colorTransform_etc_alpha", kVertex, kColorTransformEtcAlpha},
        {"primitive", kVertex, kPrimitive},
    }};
    return table;
}

ProgramCache::~ProgramCache() {
    // Runs before the cache's own members are torn down. The program destructors call into gl, so
    // the context must still be alive here.
    programs.clear();
}

// Compiles a built-in on first use and returns null for a slot out of range. A failed build leaves
// the slot null, so the next call tries again and logs again. Slots hold plain pointers; ownership
// stays with programs.
ShaderProgram* ProgramCache::builtin(int slot) {
    if (slot < 0 || slot >= BUILTIN_COUNT)
        return nullptr;
    auto& s = slots[static_cast<std::size_t>(slot)];
    if (!s) {
        const BuiltinSource& row = builtinTable()[static_cast<std::size_t>(slot)];
        s = ShaderProgram::create(*this, row.name, row.vertex, row.fragment);
    }
    return s;
}

} // namespace nimbo
