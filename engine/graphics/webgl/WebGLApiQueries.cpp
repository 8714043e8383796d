// The WebGL queries: errors, capabilities, program and shader state, object
// kinds, parameters of buffers, textures and renderbuffers, and getParameter.
#include <GLES3/gl3.h>

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/ShaderSourceCheck.h"
#include "engine/graphics/webgl/ShaderValidator.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

namespace {

// Selects the branch of getParameter's switch that answers a row of kParameters. Adding a kind
// here needs a case there, since a kind without one falls out of the switch and the page gets
// undefined.
enum class Answer {
    None,
    Bool,
    Float,
    Int,
    UInt,
    // Answered from the context's own maxTextureSize_, not from GL, so the page may see another
    // limit than glGetIntegerv would give.
    MaxTextureSize,
    Viewport,
    Ints,
    Floats,
    Mask,
    Formats,
    Text,
    Version,
    Object,
    Flag,
    // Read with glGetInteger64v, for limits that may not fit in the 32 bits of a GLint.
    Int64,
    // Answers null without asking GL. Such a row still matters: without it the same name would
    // raise GL_INVALID_ENUM.
    Unbound
};

// One line of the parameter table. Its initializers are positional, so a new field belongs at the
// end, with a default, or the rows would have to change.
struct ParameterRow {
    GLenum pname;
    Answer answer;
    // Only Ints and Floats read it. It must not be above 4, because getParameter reads into a
    // vector of four elements and then cuts it to this length; a larger count would add zeros GL
    // never wrote.
    int count;       // array answers
    // Rows that give three values get 1 here and so are known to both versions; a row for WebGL 2
    // alone has to spell out the 2.
    int version = 1; // the WebGL version that adds it
};

// How each parameter is answered.
const ParameterRow kParameters[] = {
    {GL_CULL_FACE, Answer::Bool, 1},
    {GL_DEPTH_TEST, Answer::Bool, 1},
    {GL_DEPTH_WRITEMASK, Answer::Bool, 1},
    {GL_STENCIL_TEST, Answer::Bool, 1},
    {GL_DITHER, Answer::Bool, 1},
    {GL_BLEND, Answer::Bool, 1},
    {GL_SCISSOR_TEST, Answer::Bool, 1},
    {GL_POLYGON_OFFSET_FILL, Answer::Bool, 1},
    {GL_SAMPLE_COVERAGE_INVERT, Answer::Bool, 1},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, Answer::Bool, 1},
    {GL_SAMPLE_COVERAGE, Answer::Bool, 1},
    {GL_LINE_WIDTH, Answer::Float, 1},
    {GL_DEPTH_CLEAR_VALUE, Answer::Float, 1},
    {GL_POLYGON_OFFSET_UNITS, Answer::Float, 1},
    {GL_POLYGON_OFFSET_FACTOR, Answer::Float, 1},
    {GL_SAMPLE_COVERAGE_VALUE, Answer::Float, 1},
    {GL_STENCIL_CLEAR_VALUE, Answer::Int, 1},
    {GL_STENCIL_REF, Answer::Int, 1},
    {GL_STENCIL_BACK_REF, Answer::Int, 1},
    {GL_UNPACK_ALIGNMENT, Answer::Int, 1},
    {GL_PACK_ALIGNMENT, Answer::Int, 1},
    {GL_SUBPIXEL_BITS, Answer::Int, 1},
    {GL_RED_BITS, Answer::Int, 1},
    {GL_GREEN_BITS, Answer::Int, 1},
    {GL_BLUE_BITS, Answer::Int, 1},
    {GL_ALPHA_BITS, Answer::Int, 1},
    {GL_DEPTH_BITS, Answer::Int, 1},
    {GL_STENCIL_BITS, Answer::Int, 1},
    {GL_SAMPLE_BUFFERS, Answer::Int, 1},
    {GL_SAMPLES, Answer::Int, 1},
    {GL_MAX_RENDERBUFFER_SIZE, Answer::Int, 1},
    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, Answer::Int, 1},
    {GL_MAX_VERTEX_ATTRIBS, Answer::Int, 1},
    {GL_MAX_TEXTURE_IMAGE_UNITS, Answer::Int, 1},
    {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, Answer::Int, 1},
    {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, Answer::Int, 1},
    {GL_MAX_VERTEX_UNIFORM_VECTORS, Answer::Int, 1},
    {GL_MAX_VARYING_VECTORS, Answer::Int, 1},
    {GL_MAX_FRAGMENT_UNIFORM_VECTORS, Answer::Int, 1},
    {GL_CULL_FACE_MODE, Answer::UInt, 1},
    {GL_FRONT_FACE, Answer::UInt, 1},
    {GL_DEPTH_FUNC, Answer::UInt, 1},
    {GL_STENCIL_FUNC, Answer::UInt, 1},
    {GL_STENCIL_VALUE_MASK, Answer::UInt, 1},
    {GL_STENCIL_FAIL, Answer::UInt, 1},
    {GL_STENCIL_PASS_DEPTH_FAIL, Answer::UInt, 1},
    {GL_STENCIL_PASS_DEPTH_PASS, Answer::UInt, 1},
    {GL_STENCIL_WRITEMASK, Answer::UInt, 1},
    {GL_STENCIL_BACK_FUNC, Answer::UInt, 1},
    {GL_STENCIL_BACK_FAIL, Answer::UInt, 1},
    {GL_STENCIL_BACK_PASS_DEPTH_FAIL, Answer::UInt, 1},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, Answer::UInt, 1},
    {GL_STENCIL_BACK_VALUE_MASK, Answer::UInt, 1},
    {GL_STENCIL_BACK_WRITEMASK, Answer::UInt, 1},
    {GL_BLEND_EQUATION_RGB, Answer::UInt, 1},
    {GL_BLEND_EQUATION_ALPHA, Answer::UInt, 1},
    {GL_BLEND_SRC_RGB, Answer::UInt, 1},
    {GL_BLEND_DST_RGB, Answer::UInt, 1},
    {GL_BLEND_SRC_ALPHA, Answer::UInt, 1},
    {GL_BLEND_DST_ALPHA, Answer::UInt, 1},
    {GL_GENERATE_MIPMAP_HINT, Answer::UInt, 1},
    {GL_ACTIVE_TEXTURE, Answer::UInt, 1},
    {GL_IMPLEMENTATION_COLOR_READ_TYPE, Answer::UInt, 1},
    {GL_IMPLEMENTATION_COLOR_READ_FORMAT, Answer::UInt, 1},
    {webgl::UNPACK_COLORSPACE_CONVERSION_WEBGL, Answer::UInt, 1},
    {GL_MAX_TEXTURE_SIZE, Answer::MaxTextureSize, 1},
    {GL_VIEWPORT, Answer::Viewport, 4},
    {GL_SCISSOR_BOX, Answer::Viewport, 4},
    {GL_MAX_VIEWPORT_DIMS, Answer::Ints, 2},
    {GL_DEPTH_RANGE, Answer::Floats, 2},
    {GL_ALIASED_POINT_SIZE_RANGE, Answer::Floats, 2},
    {GL_ALIASED_LINE_WIDTH_RANGE, Answer::Floats, 2},
    {GL_COLOR_CLEAR_VALUE, Answer::Floats, 4},
    {GL_BLEND_COLOR, Answer::Floats, 4},
    {GL_COLOR_WRITEMASK, Answer::Mask, 4},
    {GL_COMPRESSED_TEXTURE_FORMATS, Answer::Formats, 0},
    {GL_VENDOR, Answer::Text, 1},
    {GL_RENDERER, Answer::Text, 1},
    {GL_SHADING_LANGUAGE_VERSION, Answer::Version, 1},
    {GL_VERSION, Answer::Version, 1},
    {GL_ARRAY_BUFFER_BINDING, Answer::Object, 1},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, Answer::Object, 1},
    {GL_CURRENT_PROGRAM, Answer::Object, 1},
    {GL_FRAMEBUFFER_BINDING, Answer::Object, 1},
    {GL_RENDERBUFFER_BINDING, Answer::Object, 1},
    {GL_TEXTURE_BINDING_2D, Answer::Object, 1},
    {GL_TEXTURE_BINDING_CUBE_MAP, Answer::Object, 1},
    {webgl::UNPACK_FLIP_Y_WEBGL, Answer::Flag, 1},
    {webgl::UNPACK_PREMULTIPLY_ALPHA_WEBGL, Answer::Flag, 1},
    // WebGL 2's: the GL's limits and pixel storage, and bindings of objects
    // the context cannot bind yet (null).
    {GL_MAX_3D_TEXTURE_SIZE, Answer::Int, 1, 2},
    {GL_MAX_ARRAY_TEXTURE_LAYERS, Answer::Int, 1, 2},
    {GL_MAX_COMBINED_UNIFORM_BLOCKS, Answer::Int, 1, 2},
    {GL_MAX_ELEMENTS_INDICES, Answer::Int, 1, 2},
    {GL_MAX_ELEMENTS_VERTICES, Answer::Int, 1, 2},
    {GL_MAX_FRAGMENT_INPUT_COMPONENTS, Answer::Int, 1, 2},
    {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, Answer::Int, 1, 2},
    {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, Answer::Int, 1, 2},
    {GL_MAX_PROGRAM_TEXEL_OFFSET, Answer::Int, 1, 2},
    {GL_MIN_PROGRAM_TEXEL_OFFSET, Answer::Int, 1, 2},
    {GL_MAX_SAMPLES, Answer::Int, 1, 2},
    {GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, Answer::Int, 1, 2},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, Answer::Int, 1, 2},
    {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS, Answer::Int, 1, 2},
    {GL_MAX_UNIFORM_BUFFER_BINDINGS, Answer::Int, 1, 2},
    {GL_MAX_VARYING_COMPONENTS, Answer::Int, 1, 2},
    {GL_MAX_VERTEX_OUTPUT_COMPONENTS, Answer::Int, 1, 2},
    {GL_MAX_VERTEX_UNIFORM_BLOCKS, Answer::Int, 1, 2},
    {GL_MAX_VERTEX_UNIFORM_COMPONENTS, Answer::Int, 1, 2},
    {GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, Answer::Int, 1, 2},
    {GL_PACK_ROW_LENGTH, Answer::Int, 1, 2},
    {GL_PACK_SKIP_PIXELS, Answer::Int, 1, 2},
    {GL_PACK_SKIP_ROWS, Answer::Int, 1, 2},
    {GL_UNPACK_ROW_LENGTH, Answer::Int, 1, 2},
    {GL_UNPACK_IMAGE_HEIGHT, Answer::Int, 1, 2},
    {GL_UNPACK_SKIP_PIXELS, Answer::Int, 1, 2},
    {GL_UNPACK_SKIP_ROWS, Answer::Int, 1, 2},
    {GL_UNPACK_SKIP_IMAGES, Answer::Int, 1, 2},
    {GL_MAX_TEXTURE_LOD_BIAS, Answer::Float, 1, 2},
    {GL_MAX_ELEMENT_INDEX, Answer::Int64, 1, 2},
    {GL_MAX_SERVER_WAIT_TIMEOUT, Answer::Int64, 1, 2},
    {GL_MAX_UNIFORM_BLOCK_SIZE, Answer::Int64, 1, 2},
    {GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS, Answer::Int64, 1, 2},
    {GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS, Answer::Int64, 1, 2},
    {GL_RASTERIZER_DISCARD, Answer::Bool, 1, 2},
    {GL_TRANSFORM_FEEDBACK_ACTIVE, Answer::Bool, 1, 2},
    {GL_TRANSFORM_FEEDBACK_PAUSED, Answer::Bool, 1, 2},
    {GL_READ_FRAMEBUFFER_BINDING, Answer::Object, 1, 2},
    {GL_COPY_READ_BUFFER_BINDING, Answer::Unbound, 1, 2},
    {GL_COPY_WRITE_BUFFER_BINDING, Answer::Unbound, 1, 2},
    {GL_PIXEL_PACK_BUFFER_BINDING, Answer::Unbound, 1, 2},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, Answer::Unbound, 1, 2},
    {GL_SAMPLER_BINDING, Answer::Unbound, 1, 2},
    {GL_TEXTURE_BINDING_2D_ARRAY, Answer::Unbound, 1, 2},
    {GL_TEXTURE_BINDING_3D, Answer::Unbound, 1, 2},
    {GL_TRANSFORM_FEEDBACK_BINDING, Answer::Unbound, 1, 2},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, Answer::Unbound, 1, 2},
    {GL_UNIFORM_BUFFER_BINDING, Answer::Unbound, 1, 2},
};

// A linear scan that treats a row newer than the context as absent. GL_MAX_3D_TEXTURE_SIZE has
// version 2, so a version 1 context gets nullptr for it and getParameter raises GL_INVALID_ENUM,
// just as for an unknown name. The pointer is into a static table and stays valid.
const ParameterRow* findParameter(GLenum pname, int version) {
    for (const auto& row : kParameters)
        if (row.pname == pname && row.version <= version)
            return &row;
    return nullptr;
}

std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null when it fails, and building a std::string from null is undefined, so
    // a failure becomes an empty string.
    return text ? std::string(text) : std::string();
}

} // namespace

// --- simple queries ------------------------------------------------------------------------------

GLenum WebGLRenderingContext::getError() {
    // GL keeps its error flags per context, so the right one must be current before any are read.
    makeCurrent();
    // A lost context answers its loss once, then only what its own calls
    // were refused for (GL does nothing for it).
    if (lost_) {
        // The exchange reads and clears in one step. After a loss with one refused call, three
        // calls in a row answer CONTEXT_LOST_WEBGL, then that call's error, then GL_NO_ERROR.
        if (std::exchange(lostErrorPending_, false))
            return webgl::CONTEXT_LOST_WEBGL;
        return std::exchange(pendingError_, GLenum{GL_NO_ERROR});
    }
    // The context's own error goes first and empties its slot. GL's flags are not touched on this
    // path, so an error GL holds as well is still there for the next call.
    if (pendingError_ != GL_NO_ERROR) {
        const GLenum e = pendingError_;
        pendingError_ = GL_NO_ERROR;
        return e;
    }
    // GL's flags join those set aside while the engine drew (each kind is
    // answered once, as GL would).
    if (!GLStateCache::current())
        return glGetError();
    // The order matters: GL's flags are first moved in with those already set aside, then one is
    // taken from the whole. Taking first would miss an error GL has only just raised.
    GLStateCache::setAsidePageErrors();
    return GLStateCache::takePageError();
}

// Unknown capabilities are refused here before GL sees them, so the error is the context's own and
// GL's flags stay clear.
bool WebGLRenderingContext::isEnabled(GLenum capability) {
    makeCurrent();
    if (capability == GL_RASTERIZER_DISCARD && version() >= 2) {
        // Answered from the context's field and not from glIsEnabled, so the page reads back its
        // own setting whatever GL holds at the moment. A version 1 context skips this and goes on
        // to the capability check.
        return discardsPrimitives;
    }
    if (!isCapability(capability)) {
        error("isEnabled", "GL_INVALID_ENUM", "invalid capability");
        return false;
    }
    return glIsEnabled(capability) == GL_TRUE;
}

// Gives nullopt in three cases: a null program, with no error from here; an index at or past the
// active count, with GL_INVALID_VALUE; and a lookup that fails in GLStateCache, again with no
// error from here.
std::optional<WebGLActiveInfo> WebGLRenderingContext::getActiveAttrib(WebGLProgram* program, GLuint index) {
    makeCurrent();
    WebGLActiveInfo info;
    GLint count = 0;
    if (program)
        glGetProgramiv(program->name(), GL_ACTIVE_ATTRIBUTES, &count);
    // With 3 active attributes, indices 0 to 2 pass and 3 is refused. The count starts at 0, so if
    // GL does not fill it in, every index is out of range.
    if (program && index >= static_cast<GLuint>(count)) {
        error("getActiveAttrib", "GL_INVALID_VALUE", "index out of range");
        return std::nullopt;
    }
    if (!program || !GLStateCache::getActiveAttrib(program->name(), index, info.name, info.size, info.type))
        return std::nullopt;
    // The lookup gives the driver's name, which may differ from the one in the page's source; it
    // is turned back before the page sees it.
    info.name = pageShaderName(info.name);
    return info;
}

// Works in two numberings. The page's index is checked against the page's count and only then
// turned into GL's index; checking after the mapping would compare an index of one numbering with
// a count of the other.
std::optional<WebGLActiveInfo> WebGLRenderingContext::getActiveUniform(WebGLProgram* program, GLuint index) {
    makeCurrent();
    WebGLActiveInfo info;
    GLint count = 0;
    if (program)
        glGetProgramiv(program->name(), GL_ACTIVE_UNIFORMS, &count);
    // The engine's own uniforms are not the page's: its indices go round them.
    if (program)
        count = program->pageUniformCount(count);
    if (program && index >= static_cast<GLuint>(count)) {
        error("getActiveUniform", "GL_INVALID_VALUE", "index out of range");
        return std::nullopt;
    }
    // From here on the index is GL's and must not be compared with count again. An unlinked
    // program keeps the index as it came.
    if (program && program->isLinked())
        index = program->glUniformIndex(index);
    if (!program || !GLStateCache::getActiveUniform(program->name(), index, info.name, info.size, info.type))
        return std::nullopt;
    info.name = pageShaderName(info.name);
    return info;
}

// Answers -1 for a null program, a name that checkShaderName refuses and a reserved name, but only
// the refused name raises an error. A name that passes is looked up under its driver form first.
GLint WebGLRenderingContext::getAttribLocation(WebGLProgram* program, const std::string& name) {
    makeCurrent();
    if (!program)
        return -1;
    // checkShaderName gives null for a name it accepts, otherwise the text of the error. The
    // length limit depends on the WebGL version.
    if (const char* why = checkShaderName(name, maxIdentifierLength(version()))) {
        error("getAttribLocation", "GL_INVALID_VALUE", why);
        return -1;
    }
    // A reserved name is not an error here: the page gets -1, as for an attribute that does not
    // exist.
    if (isReservedShaderName(name))
        return -1;
    // The renamed form is tried only when it differs from the page's, and a miss falls through to
    // the plain name. A shader whose names were left alone is therefore still found.
    if (const std::string renamed = driverShaderName(name); renamed != name) {
        if (const GLint location = glGetAttribLocation(program->name(), renamed.c_str()); location >= 0)
            return location;
    }
    return glGetAttribLocation(program->name(), name.c_str());
}

// Returns GL's own location, or -1. Beyond the plain lookup it checks an array element's index
// against the uniform's real size, since GL's answer alone is not relied on for that.
// getUniformLocation wraps it and shifts the result.
GLint WebGLRenderingContext::getUniformLocationByName(WebGLProgram* program, const std::string& pageName) {
    makeCurrent();
    if (!program)
        return -1;
    if (const char* why = checkShaderName(pageName, maxIdentifierLength(version()))) {
        error("getUniformLocation", "GL_INVALID_VALUE", why);
        return -1;
    }
    if (isReservedShaderName(pageName))
        return -1;
    // The name a GLSL ES 1.00 shader gave the driver where the page's is one
    // the driver keeps for itself.
    std::string name = driverShaderName(pageName);
    // Settles on one name for everything below: the driver's form if GL knows it, otherwise the
    // page's. The comparison with info.name further down depends on this, as the names listed
    // there are the driver's.
    if (name != pageName && glGetUniformLocation(program->name(), name.c_str()) < 0)
        name = pageName;
    const GLint location = glGetUniformLocation(program->name(), name.c_str());
    // Only a name that ends in a bracket and was found needs the index check. A plain name, or a
    // member of an array element such as "s[1].x", is answered as GL gave it.
    if (location < 0 || name.empty() || name.back() != ']')
        return location;
    // An element past the array's end is no uniform, however the driver
    // reads the index (some wrap it at 32 bits onto a real element).
    const std::size_t open = name.rfind('[');
    // Catches empty brackets: in "a[]" open is 1 and the size is 3, so 1 + 2 >= 3 returns here.
    // The digits below therefore hold at least one character, which std::stoull needs, as it
    // throws on an empty string.
    if (open == std::string::npos || open + 2 >= name.size())
        return location;
    // For "lights[4]" open is 6 and the size 9, so one character is taken from position 7: "4".
    // With several brackets, rfind has picked the last pair.
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    // Ten digits at most, so the value always fits in unsigned long long and std::stoull cannot
    // throw. Signs and spaces, which std::stoull would accept, are refused here too.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const unsigned long long index = std::stoull(digits);
    // Ten digits can still go past 32 bits: "4294967296" would wrap to element 0. Anything above
    // the largest GLint is refused before it is compared with a size.
    if (index > 0x7fffffffull)
        return -1;
    const std::string base = name.substr(0, open);
    GLint count = 0;
    // The count is GL's full one, the engine's uniforms included, because the loop passes its
    // index straight to GL and not through glUniformIndex.
    glGetProgramiv(program->name(), GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        WebGLActiveInfo info;
        if (!GLStateCache::getActiveUniform(program->name(), static_cast<GLuint>(i), info.name, info.size,
                                            info.type))
            continue;
        // An array may be listed as "lights" or as "lights[0]", so both are matched. If its size
        // is 4, index 3 keeps the location and index 4 gives -1. A size below 1 counts as 1.
        if (info.name == base || info.name == base + "[0]")
            return index < static_cast<unsigned long long>(std::max(info.size, 1)) ? location : -1;
    }
    // No active uniform matched the base name, so there is no size to check against and GL's
    // answer stands.
    return location;
}

// Shifts the location by one so that 0 can mean "none": GL's 0 becomes 1, its 5 becomes 6, and
// every -1 becomes 0. The shifted value is not a GL location and must not be passed to GL without
// taking the one off again.
GLint WebGLRenderingContext::getUniformLocation(WebGLProgram* program, const std::string& name) {
    const GLint location = getUniformLocationByName(program, name);
    return location < 0 ? 0 : location + 1;
}

// A refused target or name gives -1. Once past that test, the result is what GL writes, or 0 if GL
// itself refuses the query and leaves the value alone.
GLint WebGLRenderingContext::getBufferParameter(GLenum target, GLenum pname) {
    makeCurrent();
    // WebGL 2's targets too (the pixel buffers are bound on GL only for the call).
    const bool target2 =
        version() >= 2 && (target == GL_COPY_READ_BUFFER || target == GL_COPY_WRITE_BUFFER ||
                           target == GL_PIXEL_PACK_BUFFER || target == GL_PIXEL_UNPACK_BUFFER ||
                           target == GL_TRANSFORM_FEEDBACK_BUFFER || target == GL_UNIFORM_BUFFER);
    // For a version 1 context target2 is false, so the newer targets are refused as unknown enums
    // even though the GL beneath may accept them.
    if ((target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER && !target2) ||
        (pname != GL_BUFFER_SIZE && pname != GL_BUFFER_USAGE)) {
        error("getBufferParameter", "GL_INVALID_ENUM", "invalid target or parameter name");
        return -1;
    }
    // Has to be declared before the query and stay in scope until it returns, because the query
    // reads whatever buffer is bound to the target at that moment.
    LazyBinding lazy(*this, target);
    GLint value = 0;
    glGetBufferParameteriv(target, pname, &value);
    return value;
}

// Size and format queries pass through to GL, except that the internal format is answered from the
// renderbuffer's own record when it has one. A wrong target or name gives GL_INVALID_ENUM and -1.
GLint WebGLRenderingContext::getRenderbufferParameter(GLenum target, GLenum pname) {
    makeCurrent();
    if (target != GL_RENDERBUFFER) {
        error("getRenderbufferParameter", "GL_INVALID_ENUM", "invalid target");
        return -1;
    }
    // GL may store DEPTH_STENCIL as a sized format; WebGL answers its own name.
    if (pname == GL_RENDERBUFFER_INTERNAL_FORMAT && target == GL_RENDERBUFFER && boundRenderbuffer &&
        boundRenderbuffer->internalFormat != 0)
        return static_cast<GLint>(boundRenderbuffer->internalFormat);
    switch (pname) {
    case GL_RENDERBUFFER_WIDTH:
    case GL_RENDERBUFFER_HEIGHT:
    case GL_RENDERBUFFER_INTERNAL_FORMAT:
    case GL_RENDERBUFFER_RED_SIZE:
    case GL_RENDERBUFFER_GREEN_SIZE:
    case GL_RENDERBUFFER_BLUE_SIZE:
    case GL_RENDERBUFFER_ALPHA_SIZE:
    case GL_RENDERBUFFER_DEPTH_SIZE:
    case GL_RENDERBUFFER_STENCIL_SIZE:
    case GL_RENDERBUFFER_SAMPLES: {
        // In a version 1 context the break leaves the switch and reaches the error at the end, so
        // the name is treated as unknown there.
        if (pname == GL_RENDERBUFFER_SAMPLES && version() < 2)
            break;
        // Stays 0 if GL refuses the query, for example because no renderbuffer is bound; GL then
        // keeps the error for getError.
        GLint value = 0;
        glGetRenderbufferParameteriv(target, pname, &value);
        return value;
    }
    default:
        break;
    }
    error("getRenderbufferParameter", "GL_INVALID_ENUM", "invalid parameter name");
    return -1;
}

// texParameter2 has the first say, ahead of the target check, so it can answer for targets and
// names this method would refuse. What it leaves is limited to the two WebGL 1 targets and the
// parameters listed below.
WebGLValue WebGLRenderingContext::getTexParameter(GLenum target, GLenum pname) {
    makeCurrent();
    if (WebGLValue answer; texParameter2(target, pname, answer))
        return answer;
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        error("getTexParameter", "GL_INVALID_ENUM", "invalid target");
        return WebGLValue::null();
    }
    // GL's texture 0 is a real texture and would answer the query, so the test for a bound one has
    // to come first.
    if (!textureBound("getTexParameter", target))
        return WebGLValue::null();
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: {
        GLint value = 0;
        glGetTexParameteriv(target, pname, &value);
        return WebGLValue::number(value);
    }
    case kTextureMaxAnisotropy: {
        // Without the extension enabled the name is refused like an unknown one, even if the
        // driver supports it.
        if (!extensionEnabled(WebGLExtensionObject::kTextureFilterAnisotropic))
            break;
        GLfloat value = 1;
        glGetTexParameterfv(target, pname, &value);
        return WebGLValue::number(value);
    }
    default:
        break;
    }
    error("getTexParameter", "GL_INVALID_ENUM", "invalid parameter name");
    return WebGLValue::null();
}

// Three layers make the answer: the name is checked, GL is asked, and then the link status and
// uniform count are corrected to what the page should see. A null program raises no error here and
// gives the initial -1.
GLint WebGLRenderingContext::getProgramParameter(WebGLProgram* program, GLenum pname) {
    makeCurrent();
    GLint value = -1;
    switch (pname) {
    case GL_DELETE_STATUS:
    case GL_LINK_STATUS:
    case GL_VALIDATE_STATUS:
    case GL_ATTACHED_SHADERS:
    case GL_ACTIVE_ATTRIBUTES:
    case GL_ACTIVE_UNIFORMS:
        break;
    case GL_ACTIVE_UNIFORM_BLOCKS:
    case GL_TRANSFORM_FEEDBACK_BUFFER_MODE:
    case GL_TRANSFORM_FEEDBACK_VARYINGS:
        if (version() >= 2)
            break;
        // For a version 1 context the three names above are no better than unknown ones, so they
        // share the default's error.
        [[fallthrough]];
    default:
        // The lengths GL ES adds are not WebGL's.
        error("getProgramParameter", "GL_INVALID_ENUM", "no such program parameter");
        return -1;
    }
    // A program deleted while in use is still whole in GL (see
    // deleteProgramLeftInUse); it answers as deleted.
    if (program && pname == GL_DELETE_STATUS && program->isDeleted() && program->name())
        value = 1;
    else if (program)
        glGetProgramiv(program->name(), pname, &value);
    // Runs after GL's answer and overrides it: a program GL linked but the engine refused reports
    // 0. getProgramInfoLog tests the same refusedLink, so status and log agree.
    if (program && pname == GL_LINK_STATUS && !program->refusedLink().empty())
        value = 0;
    // Leaves out the engine's own uniforms. getActiveUniform uses the same pageUniformCount, so a
    // page looping from 0 up to this count stays within the indices accepted there.
    if (program && pname == GL_ACTIVE_UNIFORMS)
        value = program->pageUniformCount(value);
    return value;
}

// A null shader gives -1 with no error from here, but the name is checked first, so a bad name
// with a null shader still raises GL_INVALID_ENUM.
GLint WebGLRenderingContext::getShaderParameter(WebGLShader* shader, GLenum pname) {
    makeCurrent();
    GLint value = -1;
    if (pname != GL_SHADER_TYPE && pname != GL_DELETE_STATUS && pname != GL_COMPILE_STATUS) {
        error("getShaderParameter", "GL_INVALID_ENUM", "no such shader parameter");
        return -1;
    }
    if (shader)
        glGetShaderiv(shader->name(), pname, &value);
    return value;
}

// A refusal takes the place of the driver's log, which would say nothing of it, as GL may have
// linked the program without complaint.
std::string WebGLRenderingContext::getProgramInfoLog(WebGLProgram* program) {
    makeCurrent();
    if (!program)
        return std::string();
    if (!program->refusedLink().empty())
        return "error: " + program->refusedLink();
    return GLStateCache::getProgramInfoLog(program->name());
}

std::string WebGLRenderingContext::getShaderInfoLog(WebGLShader* shader) {
    makeCurrent();
    if (!shader)
        return std::string();
    // A shader's refusal is returned as it is stored; unlike a program's, it gets no "error: " in
    // front.
    if (!shader->refusal.empty())
        return shader->refusal;
    return GLStateCache::getShaderInfoLog(shader->name());
}

// The enums go to GL unchecked. If GL refuses one it leaves the outputs alone, so the page gets
// zeros here and the error from getError.
WebGLShaderPrecisionFormat WebGLRenderingContext::getShaderPrecisionFormat(GLenum shaderType,
                                                                           GLenum precisionType) {
    makeCurrent();
    GLint range[2] = {0, 0};
    GLint precision = 0;
    glGetShaderPrecisionFormat(shaderType, precisionType, range, &precision);
    return WebGLShaderPrecisionFormat{range[0], range[1], precision};
}

// While a buffer is attached, the pointer GL stores for an attribute is a byte offset into that
// buffer, so it is turned back into a number and never read through.
GLintptr WebGLRenderingContext::getVertexAttribOffset(GLuint index, GLenum pname) {
    makeCurrent();
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, pname, &pointer);
    return reinterpret_cast<GLintptr>(pointer);
}

// The index is checked before anything else, because the code below also uses it to look up the
// state record. The answers come from three places: the vertex array's buffer list, the state
// record, and GL itself.
WebGLValue WebGLRenderingContext::getVertexAttrib(GLuint index, GLenum pname) {
    makeCurrent();
    GLint maxAttribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    // If the limit is 16, index 15 passes and 16 is refused. The comparison is unsigned, and an
    // index that passes also fits the int casts below.
    if (index >= static_cast<GLuint>(maxAttribs)) {
        error("getVertexAttrib", "GL_INVALID_VALUE", "index out of range");
        return WebGLValue::null();
    }
    if (WebGLValue answer; vertexAttrib2(index, pname, answer))
        return answer;
    GLint value = 0;
    switch (pname) {
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: {
        // A buffer deleted while another vertex array was bound stays
        // attached to this one (GL keeps it for it); deleting it while this
        // one was bound detached it (the record's buffer is 0 then).
        const auto& attribBuffers = vertexArrayState().attribBuffers;
        const GLStateCache* record = GLStateCache::current();
        const bool attached = record && record->vertexAttrib(static_cast<int>(index)).buffer != 0;
        // Three things must hold before an object is answered: the list reaches this index, its
        // entry is set, and the state record still shows a buffer there. Otherwise the answer is
        // null, without an error.
        return index < attribBuffers.size() && attribBuffers[index] && attached
                   ? WebGLValue::object(attribBuffers[index].get())
                   : WebGLValue::null();
    }
    case 0x88FE: { // VERTEX_ATTRIB_ARRAY_DIVISOR_ANGLE
        const GLStateCache* record = GLStateCache::current();
        // Leaving the switch here raises GL_INVALID_ENUM, both when the extension is off and when
        // there is no state record to read the divisor from.
        if (!extensionEnabled(WebGLExtensionObject::kInstancedArrays) || !record)
            break;
        return WebGLValue::number(record->vertexAttrib(static_cast<int>(index)).divisor);
    }
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
        glGetVertexAttribiv(index, pname, &value);
        return WebGLValue::boolean(value != 0);
    case GL_VERTEX_ATTRIB_ARRAY_SIZE:
    case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
    case GL_VERTEX_ATTRIB_ARRAY_TYPE:
        glGetVertexAttribiv(index, pname, &value);
        // The type is a GL enum and so is answered as unsigned; size and stride stay signed.
        return WebGLValue::number(pname == GL_VERTEX_ATTRIB_ARRAY_TYPE ? static_cast<GLuint>(value) : value);
    case GL_CURRENT_VERTEX_ATTRIB: {
        // GL writes four floats for this name, so the vector must have four elements before the
        // call.
        std::vector<float> v(4, 0.0f);
        glGetVertexAttribfv(index, pname, v.data());
        return WebGLValue::float32Array(std::move(v));
    }
    default:
        break;
    }
    error("getVertexAttrib", "GL_INVALID_ENUM", "invalid parameter name");
    return WebGLValue::null();
}

// Built from the program's own wrappers and not from glGetAttachedShaders, since the page needs
// its objects and not GL names. The vertex shader comes first; a null program or one without
// shaders gives an empty list.
std::vector<WebGLShader*> WebGLRenderingContext::getAttachedShaders(WebGLProgram* program) {
    makeCurrent();
    std::vector<WebGLShader*> shaders;
    if (!program)
        return shaders;
    if (program->vertexShader())
        shaders.push_back(program->vertexShader());
    if (program->fragmentShader())
        shaders.push_back(program->fragmentShader());
    return shaders;
}

namespace {

// Components and base kind of a uniform type.
struct UniformShape {
    // Zero marks a type uniformShape does not know. getUniform relies on that to tell that no
    // uniform matched.
    int components = 0;
    // Decides which glGetUniform call is made and which kind of number or array the page gets.
    // Bool is read through the integer call and converted afterwards.
    enum { Float, Int, Bool, Uint } base = Float;
};

// Maps a GL uniform type to what getUniform must read. A matrix counts all its elements, so a 2x3
// and a 3x2 both give 6. A new type needs a case here, and the buffers in getUniform must be large
// enough for it.
UniformShape uniformShape(GLenum type) {
    switch (type) {
    case GL_FLOAT:
        return {1, UniformShape::Float};
    case GL_FLOAT_VEC2:
        return {2, UniformShape::Float};
    case GL_FLOAT_VEC3:
        return {3, UniformShape::Float};
    case GL_FLOAT_VEC4:
        return {4, UniformShape::Float};
    case GL_FLOAT_MAT2:
        return {4, UniformShape::Float};
    case GL_FLOAT_MAT3:
        return {9, UniformShape::Float};
    case GL_FLOAT_MAT4:
        return {16, UniformShape::Float};
    // A sampler's value is the number of its texture unit, so all samplers are read as a single
    // int whatever they sample.
    case GL_INT:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE:
    // GLSL ES 3.00's samplers (WebGL 2).
    case GL_SAMPLER_3D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        return {1, UniformShape::Int};
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2:
        return {6, UniformShape::Float};
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2:
        return {8, UniformShape::Float};
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3:
        return {12, UniformShape::Float};
    case GL_UNSIGNED_INT:
        return {1, UniformShape::Uint};
    case GL_UNSIGNED_INT_VEC2:
        return {2, UniformShape::Uint};
    case GL_UNSIGNED_INT_VEC3:
        return {3, UniformShape::Uint};
    case GL_UNSIGNED_INT_VEC4:
        return {4, UniformShape::Uint};
    case GL_INT_VEC2:
        return {2, UniformShape::Int};
    case GL_INT_VEC3:
        return {3, UniformShape::Int};
    case GL_INT_VEC4:
        return {4, UniformShape::Int};
    case GL_BOOL:
        return {1, UniformShape::Bool};
    case GL_BOOL_VEC2:
        return {2, UniformShape::Bool};
    case GL_BOOL_VEC3:
        return {3, UniformShape::Bool};
    case GL_BOOL_VEC4:
        return {4, UniformShape::Bool};
    default:
        // Also reached with type 0, which is what getUniform passes when no active uniform has the
        // location.
        return {};
    }
}

} // namespace

// Works in two steps: it finds the type by asking GL for the location of every active uniform and
// array element until one matches, then reads the value with the call for that type. The cost
// grows with the number of uniforms and their array sizes, each step being a call to GL.
WebGLValue WebGLRenderingContext::getUniform(WebGLProgram* program, GLint location) {
    makeCurrent();
    if (!program || program->name() == 0) {
        error("getUniform", "GL_INVALID_VALUE", "no program");
        return WebGLValue::null();
    }
    GLint linked = 0;
    glGetProgramiv(program->name(), GL_LINK_STATUS, &linked);
    // Must come before the search: an unlinked program has no valid locations, and
    // glGetUniformLocation would raise an error of its own.
    if (!linked) {
        error("getUniform", "GL_INVALID_OPERATION", "program not linked");
        return WebGLValue::null();
    }
    if (location < 0)
        return WebGLValue::null();
    // GL does not say a location's type: the active uniform (or the array
    // element) that has this location does.
    GLint count = 0;
    // GL's full count, engine uniforms included. The names stay in the driver's form as well, so
    // they can be passed back to glGetUniformLocation unchanged.
    glGetProgramiv(program->name(), GL_ACTIVE_UNIFORMS, &count);
    GLenum type = 0;
    // The search stops once type is set; 0 can mean "not found" because no GL uniform type is 0.
    for (GLint i = 0; i < count && !type; ++i) {
        WebGLActiveInfo info;
        if (!GLStateCache::getActiveUniform(program->name(), static_cast<GLuint>(i), info.name, info.size,
                                            info.type))
            continue;
        std::string base = info.name;
        // Strips the suffix so that element names can be built. "lights[0]" with size 3 becomes
        // "lights", and the loop below tries "lights[0]", "lights[1]" and "lights[2]".
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.resize(base.size() - 3);
        for (GLint e = 0; e < std::max(info.size, 1); ++e) {
            // With size 1 the listed name is used as it is, so an array of one element keeps its
            // "[0]".
            const std::string name = info.size > 1 ? base + "[" + std::to_string(e) + "]" : info.name;
            if (glGetUniformLocation(program->name(), name.c_str()) == location) {
                type = info.type;
                break;
            }
        }
    }
    const UniformShape shape = uniformShape(type);
    if (shape.components == 0) {
        error("getUniform", "GL_INVALID_OPERATION", "location is not the program's");
        return WebGLValue::null();
    }
    if (shape.base == UniformShape::Float) {
        // Sixteen floats hold the largest float type, a 4x4 matrix. GL writes as many as the type
        // has, so the vector is full size during the call and cut afterwards: a vec3 leaves 3, a
        // 3x2 matrix 6.
        std::vector<float> v(16, 0.0f);
        glGetUniformfv(program->name(), location, v.data());
        if (shape.components == 1)
            return WebGLValue::number(v[0]);
        v.resize(static_cast<std::size_t>(shape.components));
        return WebGLValue::float32Array(std::move(v));
    }
    if (shape.base == UniformShape::Uint) {
        // Four is enough, as the largest unsigned type has four components.
        std::vector<std::uint32_t> u(4, 0);
        glGetUniformuiv(program->name(), location, u.data());
        if (shape.components == 1)
            return WebGLValue::number(u[0]);
        u.resize(static_cast<std::size_t>(shape.components));
        return WebGLValue::uint32Array(std::move(u));
    }
    std::vector<GLint> v(4, 0);
    // Serves both Int and Bool, since glGetUniformiv also returns booleans as integers. The cut to
    // the component count comes next, so the loops and copies below see only what GL wrote.
    glGetUniformiv(program->name(), location, v.data());
    v.resize(static_cast<std::size_t>(shape.components));
    if (shape.base == UniformShape::Int) {
        if (shape.components == 1)
            return WebGLValue::number(v[0]);
        return WebGLValue::int32Array(std::vector<std::int32_t>(v.begin(), v.end()));
    }
    if (shape.components == 1)
        return WebGLValue::boolean(v[0] != 0);
    std::vector<std::uint8_t> b;
    // Any nonzero value becomes 1, so the array holds only 0 and 1 whatever the driver uses for
    // true.
    for (GLint x : v)
        b.push_back(x != 0 ? 1 : 0);
    return WebGLValue::boolArray(std::move(b));
}

// The null test comes first and keeps name() from being called on nothing. GL counts a generated
// name as a buffer only once it has been bound, so a new buffer answers false until then.
// Framebuffers, renderbuffers and textures follow the same rule.
bool WebGLRenderingContext::isBuffer(WebGLBuffer* buffer) {
    makeCurrent();
    return buffer && glIsBuffer(buffer->name()) != GL_FALSE;
}

bool WebGLRenderingContext::isFramebuffer(WebGLFramebuffer* framebuffer) {
    makeCurrent();
    return framebuffer && glIsFramebuffer(framebuffer->name()) != GL_FALSE;
}

// Unlike buffers, programs and shaders exist for GL from their creation, so no binding or use is
// needed before this answers true.
bool WebGLRenderingContext::isProgram(WebGLProgram* program) {
    makeCurrent();
    return program && glIsProgram(program->name()) != GL_FALSE;
}

bool WebGLRenderingContext::isRenderbuffer(WebGLRenderbuffer* renderbuffer) {
    makeCurrent();
    return renderbuffer && glIsRenderbuffer(renderbuffer->name()) != GL_FALSE;
}

bool WebGLRenderingContext::isShader(WebGLShader* shader) {
    makeCurrent();
    return shader && glIsShader(shader->name()) != GL_FALSE;
}

bool WebGLRenderingContext::isTexture(WebGLTexture* texture) {
    makeCurrent();
    return texture && glIsTexture(texture->name()) != GL_FALSE;
}

// --- getParameter -------------------------------------------------------------------------------------

bool WebGLRenderingContext::readFormatAndType(const char* op, GLenum& format, GLenum& type) {
    // An incomplete framebuffer has nothing to read, so no format to read it in.
    if (boundFramebuffer && framebufferStatus(true) != GL_FRAMEBUFFER_COMPLETE) {
        // Returns with format and type untouched; the caller must not use them after a false.
        error(op, "GL_INVALID_OPERATION", "the framebuffer is incomplete");
        return false;
    }
    // Both values are read as a pair, as the replacement further down may change them together.
    GLint f = 0, t = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &f);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &t);
    format = static_cast<GLenum>(f);
    // GL ES 3 names half floats by its own enum; WebGL 1 knows only the extension's.
    type =
        static_cast<GLenum>(t) == GL_HALF_FLOAT && version() < 2 ? GL_HALF_FLOAT_OES : static_cast<GLenum>(t);
    // A pair of the GL's own WebGL does not name (Mesa's 1_5_5_5_REV for
    // RGB5_A1): RGBA bytes, which every normalized colour buffer reads as.
    if (type == GL_UNSIGNED_SHORT_1_5_5_5_REV_EXT || type == GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT ||
        format == GL_BGRA_EXT) {
        // Format and type are replaced together, because a new format with the old packed type
        // would not be a valid pair for reading pixels.
        format = GL_RGBA;
        type = GL_UNSIGNED_BYTE;
    }
    return true;
}

// Asks its sources in a fixed order: the context's own fields, the WebGL 2 answers, the
// extensions, the read format, and last the table. An earlier source hides a later one, so a table
// row counts only when parameter2 and extensionParameter have passed on its name. A name nobody
// knows gives GL_INVALID_ENUM and null.
WebGLValue WebGLRenderingContext::getParameter(GLenum pname) {
    makeCurrent();
    if (pname == webgl::UNPACK_COLORSPACE_CONVERSION_WEBGL)
        return WebGLValue::number(unpackColorspaceConversion);
    if (version() >= 2) {
        // The answer counts only when parameter2 returns true. On false the search goes on, and a
        // fresh value is declared for the extensions.
        if (WebGLValue answer; parameter2(pname, answer))
            return answer;
        // The drawing buffer reads from BACK, a framebuffer object from its
        // first colour point (the context sets no other read buffer yet).
        if (pname == GL_READ_BUFFER)
            return WebGLValue::number(boundFramebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        // A client wait takes no time: a page is never held up by the GPU.
        if (pname == kMaxClientWaitTimeout)
            return WebGLValue::number(0);
    }
    if (WebGLValue answer; extensionParameter(pname, answer))
        return answer;
    if (pname == GL_IMPLEMENTATION_COLOR_READ_FORMAT || pname == GL_IMPLEMENTATION_COLOR_READ_TYPE) {
        GLenum format = 0, type = 0;
        if (!readFormatAndType("getParameter", format, type))
            return WebGLValue::null();
        // Both names go through the same pair, so a page that asks for format and type in turn
        // gets two values that fit together.
        return WebGLValue::number(pname == GL_IMPLEMENTATION_COLOR_READ_FORMAT ? format : type);
    }
    const ParameterRow* row = findParameter(pname, version());
    if (!row) {
        error("getParameter", "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
    // May be null. Only the texture bindings below use it, and they test it first.
    const GLStateCache* record = GLStateCache::current();
    switch (row->answer) {
    case Answer::None:
        return WebGLValue();
    case Answer::Bool: {
        GLboolean b = GL_FALSE;
        glGetBooleanv(pname, &b);
        return WebGLValue::boolean(b != GL_FALSE);
    }
    case Answer::Float: {
        GLfloat f = 0;
        glGetFloatv(pname, &f);
        return WebGLValue::number(f);
    }
    case Answer::Int: {
        GLint i = 0;
        glGetIntegerv(pname, &i);
        // The drawing buffer has only what the page asked for, whatever the
        // screen's storage holds.
        if (!boundFramebuffer) {
            // If the page asked for no alpha but the screen's buffer has 8 bits of it, the page
            // reads 0 here. With a framebuffer object bound the figures are that object's and are
            // left alone.
            if ((pname == GL_ALPHA_BITS && !hasAlpha()) || (pname == GL_DEPTH_BITS && !wantsDepth()) ||
                (pname == GL_STENCIL_BITS && !(attributes_ & kStencilFlag)))
                i = 0;
        }
        return WebGLValue::number(i);
    }
    case Answer::UInt: {
        GLint i = 0;
        glGetIntegerv(pname, &i);
        // The cast matters for masks: a value with all bits set arrives as -1 and is answered as
        // 4294967295.
        return WebGLValue::number(static_cast<GLuint>(i));
    }
    case Answer::MaxTextureSize:
        return WebGLValue::number(maxTextureSize_);
    case Answer::Viewport: {
        // The page's own rectangle, as it set it: on the screen GL holds it
        // mapped to drawable pixels, which the page never asked for.
        const std::int32_t* v = pname == GL_VIEWPORT ? RenderingContext::viewport : RenderingContext::scissor;
        return WebGLValue::int32Array({v[0], v[1], v[2], v[3]});
    }
    case Answer::Ints: {
        std::vector<std::int32_t> v(4, 0);
        glGetIntegerv(pname, v.data());
        // GL_MAX_VIEWPORT_DIMS has count 2: GL fills the first two of the four elements and the
        // unused zeros are cut off.
        v.resize(static_cast<std::size_t>(row->count));
        return WebGLValue::int32Array(std::move(v));
    }
    case Answer::Floats: {
        std::vector<float> v(4, 0.0f);
        glGetFloatv(pname, v.data());
        // The count makes the length: 2 for GL_DEPTH_RANGE, 4 for GL_BLEND_COLOR. The vector must
        // still have its full size during the call.
        v.resize(static_cast<std::size_t>(row->count));
        return WebGLValue::float32Array(std::move(v));
    }
    case Answer::Mask: {
        // WebGL answers an array of four booleans: the page's (see
        // applyColorMask).
        const bool* m = pageColorMask_;
        return WebGLValue::boolArray({m[0], m[1], m[2], m[3]});
    }
    // The row's count of 0 is not used. With no such extension enabled the page gets an empty
    // array, not null.
    case Answer::Formats:
        // Only the formats of the compression extensions the page asked for:
        // WebGL takes no other compressed data.
        return WebGLValue::uint32Array(
            std::vector<std::uint32_t>(compressedFormats_.begin(), compressedFormats_.end()));
    case Answer::Text:
        return WebGLValue::string(glText(pname));
    case Answer::Version: {
        // WebGL names its own versions; GL's strings follow in brackets.
        char text[512];
        const bool two = version() >= 2;
        // For a driver string "X" a version 2 context answers "WebGL 2.0 (X)". snprintf never
        // writes past the buffer and always ends the text, so an overlong driver string is cut.
        // The string from glText is a temporary that lives until the call is over, which is long
        // enough for c_str().
        std::snprintf(text, sizeof text,
                      pname == GL_VERSION ? (two ? "WebGL 2.0 (%s)" : "WebGL 1.0 (%s)")
                                          : (two ? "WebGL GLSL ES 3.00 (%s)" : "WebGL GLSL ES 1.0 (%s)"),
                      glText(pname).c_str());
        return WebGLValue::string(text);
    }
    case Answer::Object: {
        // GL could only give names here, while the page needs its own objects, so each binding is
        // read from the context's pointers or the state record. An unset binding passes a null
        // pointer on.
        switch (pname) {
        case GL_ARRAY_BUFFER_BINDING:
            return WebGLValue::object(boundArrayBuffer.get());
        case GL_ELEMENT_ARRAY_BUFFER_BINDING:
            return WebGLValue::object(vertexArrayState().elementArrayBuffer.get());
        case GL_CURRENT_PROGRAM:
            return WebGLValue::object(currentProgram.get());
        case GL_FRAMEBUFFER_BINDING:
        // Both names give the same object, as the context keeps one framebuffer binding for
        // drawing and reading.
        case GL_READ_FRAMEBUFFER_BINDING:
            return WebGLValue::object(boundFramebuffer.get());
        case GL_RENDERBUFFER_BINDING:
            return WebGLValue::object(boundRenderbuffer.get());
        default: {
            // Texture bindings are kept only in the state record, so without one there is nothing
            // to answer from.
            if (!record)
                return WebGLValue::null();
            const auto& unit = record->unit(record->activeUnit());
            // The only Object rows left at this point are the 2D and cube map bindings. A further
            // Object row needs a case of its own above, or it would be answered as the cube map.
            const int slot =
                pname == GL_TEXTURE_BINDING_2D ? GLStateCache::SLOT_2D : GLStateCache::SLOT_CUBE_MAP;
            return WebGLValue::object(unit.objects[slot]);
        }
        }
    }
    case Answer::Flag:
        return WebGLValue::boolean(pname == webgl::UNPACK_FLIP_Y_WEBGL ? unpackFlipY
                                                                       : unpackPremultiplyAlpha);
    case Answer::Int64: {
        GLint64 i = 0;
        glGetInteger64v(pname, &i);
        // The page's numbers are doubles, which hold integers exactly up to 2^53; a larger limit
        // is rounded.
        return WebGLValue::number(static_cast<double>(i));
    }
    case Answer::Unbound:
        return WebGLValue::null();
    }
    return WebGLValue();
}

// --- WebGLValue -------------------------------------------------------------------------------------------

NativeValue WebGLValue::toNativeValue() const {
    // Turns the stored answer into what the page's side receives. The kind decides which field is
    // read; the others hold nothing meaningful for it. A new kind needs a case here or it reaches
    // the page as undefined.
    switch (kind_) {
    case Kind::Undefined:
        return NativeValue::undefined();
    case Kind::Null:
        // A null object, which is not the same as undefined: null says that nothing is bound or
        // known, undefined that there is no answer.
        return NativeValue::fromObject(nullptr);
    case Kind::Bool:
        // A boolean shares number_ with the numbers, so only the kind tells true from 1.
        return NativeValue::fromBool(number_ != 0);
    case Kind::Number:
        return NativeValue::fromNumber(number_);
    case Kind::String:
        return NativeValue::fromString(text_);
    case Kind::Int32Array:
        // The size is in bytes, not in elements: a viewport of four ints passes 16.
        return NativeValue::fromBuffer(NV_INT32, ints_.data(), ints_.size() * sizeof(std::int32_t));
    case Kind::Uint32Array:
        return NativeValue::fromBuffer(NV_UINT32, uints_.data(), uints_.size() * sizeof(std::uint32_t));
    case Kind::Float32Array:
        return NativeValue::fromBuffer(NV_FLOAT32, floats_.data(), floats_.size() * sizeof(float));
    case Kind::Uint8Array:
        return NativeValue::fromBuffer(NV_UINT8, bytes_.data(), bytes_.size());
    case Kind::Object:
        return NativeValue::fromObject(object_.get());
    case Kind::BoolArray:
        // Passed on as plain bytes, one for each boolean, so a colour mask is 4 bytes long. In
        // this form it looks the same as a Uint8Array.
        return NativeValue::fromBuffer(NV_UINT8, bytes_.data(), bytes_.size());
    }
    return NativeValue::undefined();
}

} // namespace nimbo
