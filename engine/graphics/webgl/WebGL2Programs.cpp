// WebGL 2's program interface: uniform buffers (indexed bindings, blocks and
// their checks at draw time) and integer vertex attributes.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/ShaderSourceCheck.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"

namespace nimbo {

namespace {

// The base kind of an attribute's values: 0 float, 1 int, 2 unsigned.
std::uint8_t attribKindOfType(GLenum type) {
    // These numbers are compared directly with the ones drawRefused2 works out for each attribute
    // and with those setValueKind stores, so all three places must agree on them. Float scalars,
    // vectors and matrices fall through to 0.
    switch (type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
        return 1;
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
        return 2;
    default:
        return 0;
    }
}

// The value stays 0 if GL rejects the name, since a failed query writes nothing. Needs a current
// context, so callers run makeCurrent first or are already inside a call that did.
GLint glLimit(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

} // namespace

// --- indexed buffer bindings ------------------------------------------------------------------

std::vector<WebGLIndexedBinding>& WebGL2RenderingContext::indexedBindings(GLenum target) {
    // Both lists are sized from the driver's limit at first use and keep that size, so an index
    // below size() is one GL accepts. A limit of 0 leaves the list empty, and then each index is
    // refused by the callers' range checks.
    if (target == GL_UNIFORM_BUFFER) {
        if (uniformBindings_.empty())
            uniformBindings_.resize(
                static_cast<std::size_t>(std::max(glLimit(GL_MAX_UNIFORM_BUFFER_BINDINGS), 0)));
        return uniformBindings_;
    }
    // These bindings live in the transform feedback object and not in the context, so the returned
    // reference belongs to whichever object is bound now. Fetch it again after another one is
    // bound.
    WebGLTransformFeedback& feedback = boundFeedback();
    if (feedback.buffers.empty())
        feedback.buffers.resize(
            static_cast<std::size_t>(std::max(glLimit(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS), 0)));
    return feedback.buffers;
}

void WebGL2RenderingContext::bindBufferBase(GLenum target, GLuint index, WebGLBuffer* buffer) {
    bindIndexed("bindBufferBase", target, index, buffer, 0, 0, false);
}

void WebGL2RenderingContext::bindBufferRange(GLenum target, GLuint index, WebGLBuffer* buffer,
                                             GLintptr offset, GLsizeiptr size) {
    bindIndexed("bindBufferRange", target, index, buffer, offset, size, true);
}

// Shared path of bindBufferBase and bindBufferRange. All checks come before the first change of
// state, so a refused call leaves GL, the binding list and the generic point as they were. A null
// buffer unbinds the index, and its offset and size are then not looked at.
void WebGL2RenderingContext::bindIndexed(const char* op, GLenum target, GLuint index, WebGLBuffer* buffer,
                                         GLintptr offset, GLsizeiptr size, bool ranged) {
    makeCurrent();
    if (target != GL_UNIFORM_BUFFER && target != GL_TRANSFORM_FEEDBACK_BUFFER) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return;
    }
    if (!usable(op, buffer))
        return;
    // Feedback writes into these buffers while it is active, so they may not be swapped until it
    // ends.
    if (target == GL_TRANSFORM_FEEDBACK_BUFFER && boundFeedback().active) {
        error(op, "GL_INVALID_OPERATION", "transform feedback is active");
        return;
    }
    std::vector<WebGLIndexedBinding>& bindings = indexedBindings(target);
    if (index >= bindings.size()) {
        error(op, "GL_INVALID_VALUE", "index beyond the target's bindings");
        return;
    }
    // A size of 0 is refused here, which lets a stored size of 0 stand for a binding of the whole
    // buffer.
    if (ranged && buffer) {
        if (offset < 0 || size <= 0) {
            error(op, "GL_INVALID_VALUE", "negative offset or size not positive");
            return;
        }
        // The uniform alignment depends on the driver. With an alignment of 256, offset 512 passes
        // while 300 leaves 44 and is refused. The max with 1 keeps the remainder below from
        // dividing by zero. Transform feedback needs multiples of 4 for both offset and size.
        const GLint alignment =
            target == GL_UNIFORM_BUFFER ? std::max(glLimit(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 1) : 4;
        if (offset % alignment != 0 || (target == GL_TRANSFORM_FEEDBACK_BUFFER && size % 4 != 0)) {
            error(op, "GL_INVALID_VALUE", "offset or size not aligned as the target needs");
            return;
        }
    }
    // Comes last among the checks because it may mark the buffer as a non-index buffer for good.
    // Run earlier, a call refused for another reason would still leave that mark.
    if (!bufferKindAllowed(op, target, buffer))
        return;
    // Name 0 is GL's way to unbind. A ranged call with a null buffer also goes through
    // glBindBufferBase, as a range has no meaning without a buffer.
    const GLuint name = buffer ? buffer->name() : 0;
    if (ranged && buffer)
        glBindBufferRange(target, index, name, offset, size);
    else
        glBindBufferBase(target, index, name);
    // Keeps the record in step with GL, because draw checks and getIndexedParameter read this list
    // and not the driver. Offset and size are both 0 for a whole-buffer binding.
    bindings[index] = WebGLIndexedBinding{buffer, ranged && buffer ? offset : 0, ranged && buffer ? size : 0};
    // Both calls bind the generic point as well.
    generic_[target == GL_UNIFORM_BUFFER ? 2 : 3] = buffer;
}

// Keeps index data apart from other data: a buffer first bound as ELEMENT_ARRAY_BUFFER may go only
// there or to the two copy targets. Besides answering, it records a kind for a buffer that has
// none yet, even when the target is a copy target.
bool WebGL2RenderingContext::bufferKindAllowed(const char* op, GLenum target, WebGLBuffer* buffer) {
    if (!buffer)
        return true;
    // The copy targets only move bytes, so they take buffers of either kind.
    const bool copy = target == GL_COPY_READ_BUFFER || target == GL_COPY_WRITE_BUFFER;
    if (!copy && buffer->target() == GL_ELEMENT_ARRAY_BUFFER) {
        error(op, "GL_INVALID_OPERATION", "an index buffer holds indices only");
        return false;
    }
    // Bound first anywhere but ELEMENT_ARRAY_BUFFER, it holds no indices
    // ever (the WebGL 1 check of bindBuffer then refuses that target).
    if (buffer->target() == 0)
        buffer->setTarget(GL_ARRAY_BUFFER);
    return true;
}

void WebGL2RenderingContext::bufferDeleted(WebGLBuffer* buffer) {
    // The bound transform feedback's bindings are let go; another one's keep
    // the buffer (GL keeps it alive for it).
    for (std::vector<WebGLIndexedBinding>* bindings : {&uniformBindings_, &boundFeedback().buffers})
        for (WebGLIndexedBinding& b : *bindings)
            if (b.buffer.get() == buffer)
                b = WebGLIndexedBinding{};
}

// Answers from the recorded bindings without asking GL. The first switch picks the list and
// rejects unknown names, the second picks the field, so its default can only be one of the two
// size queries.
WebGLValue WebGL2RenderingContext::getIndexedParameter(GLenum target, GLuint index) {
    makeCurrent();
    const char* op = "getIndexedParameter";
    GLenum bindingTarget = 0;
    switch (target) {
    case GL_UNIFORM_BUFFER_BINDING:
    case GL_UNIFORM_BUFFER_START:
    case GL_UNIFORM_BUFFER_SIZE:
        bindingTarget = GL_UNIFORM_BUFFER;
        break;
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
    case GL_TRANSFORM_FEEDBACK_BUFFER_START:
    case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
        bindingTarget = GL_TRANSFORM_FEEDBACK_BUFFER;
        break;
    default:
        error(op, "GL_INVALID_ENUM", "invalid target");
        return WebGLValue::null();
    }
    const std::vector<WebGLIndexedBinding>& bindings = indexedBindings(bindingTarget);
    if (index >= bindings.size()) {
        error(op, "GL_INVALID_VALUE", "index beyond the target's bindings");
        return WebGLValue::null();
    }
    const WebGLIndexedBinding& b = bindings[index];
    // With no buffer, start and size read as 0. They also read as 0 after bindBufferBase, where
    // they mean the whole buffer.
    const bool live = b.buffer.get() != nullptr;
    switch (target) {
    case GL_UNIFORM_BUFFER_BINDING:
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
        return WebGLValue::object(live ? b.buffer.get() : nullptr);
    case GL_UNIFORM_BUFFER_START:
    case GL_TRANSFORM_FEEDBACK_BUFFER_START:
        return WebGLValue::number(live ? static_cast<double>(b.offset) : 0);
    default:
        return WebGLValue::number(live ? static_cast<double>(b.size) : 0);
    }
}

// --- uniform blocks ---------------------------------------------------------------------------

bool WebGL2RenderingContext::programUsable(const char* op, WebGLProgram* program) {
    if (!program) {
        error(op, "GL_INVALID_VALUE", "no program");
        return false;
    }
    // Both conditions are needed: a program flagged as deleted that still has its GL name can
    // still be queried and passes.
    if (program->isDeleted() && program->name() == 0) {
        error(op, "GL_INVALID_VALUE", "the program was deleted");
        return false;
    }
    return true;
}

// Caches what drawRefused2 needs, so a draw does not ask the driver about the program each time.
// The link count is the cache key: a new link makes the lists stale, and the next call rebuilds
// them.
WebGLProgram& WebGL2RenderingContext::programInterface(WebGLProgram& program) {
    if (program.interfaceLink == program.linkCount())
        return program;
    // Stored before the early return below, so a program that failed to link is remembered with
    // empty lists and not examined again until its next link.
    program.interfaceLink = program.linkCount();
    program.uniformBlocks.clear();
    program.attribKinds.clear();
    const GLuint name = program.name();
    if (!program.isLinked() || name == 0)
        return program;
    GLint blocks = 0;
    glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        GLint binding = 0, size = 0;
        glGetActiveUniformBlockiv(name, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_BINDING, &binding);
        glGetActiveUniformBlockiv(name, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // The position in this list is the block index; uniformBlockBinding relies on that. Each
        // pair holds the binding point and the smallest number of bytes the block needs.
        program.uniformBlocks.emplace_back(static_cast<GLuint>(binding), size);
    }
    GLint attribs = 0;
    glGetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &attribs);
    for (GLint i = 0; i < attribs; ++i) {
        std::string attribName;
        GLint size = 0;
        GLenum type = 0;
        if (!GLStateCache::getActiveAttrib(name, static_cast<GLuint>(i), attribName, size, type))
            continue;
        // The order of active attributes says nothing about their locations, so each is looked up
        // by name. Built-ins such as gl_VertexID have location -1 and are left out, as no array or
        // current value feeds them.
        const GLint location = glGetAttribLocation(name, attribName.c_str());
        if (location >= 0)
            program.attribKinds.emplace_back(location, attribKindOfType(type));
    }
    return program;
}

GLuint WebGL2RenderingContext::getUniformBlockIndex(WebGLProgram* program, const std::string& blockName) {
    makeCurrent();
    if (!programUsable("getUniformBlockIndex", program))
        return GL_INVALID_INDEX;
    return glGetUniformBlockIndex(program->name(), blockName.c_str());
}

bool WebGL2RenderingContext::blockIndexOk(const char* op, WebGLProgram* program, GLuint blockIndex) {
    if (!programUsable(op, program))
        return false;
    GLint blocks = 0;
    glGetProgramiv(program->name(), GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    // The count is clamped at 0 before the cast, since a negative one would turn into a huge
    // unsigned limit and let bad indices through.
    if (blockIndex >= static_cast<GLuint>(std::max(blocks, 0))) {
        error(op, "GL_INVALID_VALUE", "no such uniform block");
        return false;
    }
    return true;
}

void WebGL2RenderingContext::uniformBlockBinding(WebGLProgram* program, GLuint blockIndex, GLuint binding) {
    makeCurrent();
    const char* op = "uniformBlockBinding";
    if (!blockIndexOk(op, program, blockIndex))
        return;
    if (binding >= indexedBindings(GL_UNIFORM_BUFFER).size()) {
        error(op, "GL_INVALID_VALUE", "binding beyond the uniform buffer bindings");
        return;
    }
    // GL is told first, then the cache. If programInterface has to rebuild, it reads the new
    // binding back from GL; if the cache is still valid, the entry is changed by hand below.
    // Without that, draws would go on checking the old binding point.
    glUniformBlockBinding(program->name(), blockIndex, binding);
    WebGLProgram& p = programInterface(*program);
    if (blockIndex < p.uniformBlocks.size())
        p.uniformBlocks[blockIndex].first = binding;
}

WebGLValue WebGL2RenderingContext::getActiveUniformBlockParameter(WebGLProgram* program, GLuint blockIndex,
                                                                  GLenum pname) {
    makeCurrent();
    const char* op = "getActiveUniformBlockParameter";
    switch (pname) {
    case GL_UNIFORM_BLOCK_BINDING:
    case GL_UNIFORM_BLOCK_DATA_SIZE:
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS:
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES:
    case GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER:
    case GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER:
        break;
    default:
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
    if (!blockIndexOk(op, program, blockIndex))
        return WebGLValue::null();
    const GLuint name = program->name();
    GLint value = 0;
    // The index list needs two queries: this one gets only the number of uniforms, and the second
    // fills an array of that length. With 3 uniforms, value is 3 and three indices follow. For
    // other names this query already gives the answer.
    glGetActiveUniformBlockiv(
        name, blockIndex,
        pname == GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES ? GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS : pname, &value);
    switch (pname) {
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES: {
        std::vector<GLint> indices(static_cast<std::size_t>(std::max(value, 0)));
        if (!indices.empty())
            glGetActiveUniformBlockiv(name, blockIndex, pname, indices.data());
        return WebGLValue::uint32Array(std::vector<std::uint32_t>(indices.begin(), indices.end()));
    }
    case GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER:
    case GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER:
        return WebGLValue::boolean(value != 0);
    default:
        return WebGLValue::number(static_cast<GLuint>(value));
    }
}

std::optional<std::string> WebGL2RenderingContext::getActiveUniformBlockName(WebGLProgram* program,
                                                                             GLuint blockIndex) {
    makeCurrent();
    const char* op = "getActiveUniformBlockName";
    if (!programUsable(op, program))
        return std::nullopt;
    // Checked before the block index, so an unlinked program reports INVALID_OPERATION and not an
    // index error.
    if (!program->isLinked()) {
        error(op, "GL_INVALID_OPERATION", "the program is not linked");
        return std::nullopt;
    }
    if (!blockIndexOk(op, program, blockIndex))
        return std::nullopt;
    GLint length = 0;
    glGetProgramiv(program->name(), GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH, &length);
    // The driver's maximum length counts the closing zero, while written does not. If the longest
    // name is "Lights", the buffer gets 7 characters and is cut to 6 afterwards. At least 1 keeps
    // room for the zero.
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetActiveUniformBlockName(program->name(), blockIndex, static_cast<GLsizei>(text.size()), &written,
                                text.data());
    text.resize(static_cast<std::size_t>(std::max(written, 0)));
    return text;
}

std::optional<std::vector<GLuint>>
WebGL2RenderingContext::getUniformIndices(WebGLProgram* program, const std::vector<std::string>& names) {
    makeCurrent();
    if (!programUsable("getUniformIndices", program))
        return std::nullopt;
    std::vector<GLuint> indices;
    indices.reserve(names.size());
    for (const std::string& n : names) {
        GLuint index = GL_INVALID_INDEX;
        // The name a GLSL ES 1.00 shader gave the driver, else the page's.
        for (const std::string& name : {driverShaderName(n), n}) {
            const char* text = name.c_str();
            // The second spelling is tried only if the first found nothing.
            if (index == GL_INVALID_INDEX)
                glGetUniformIndices(program->name(), 1, &text, &index);
        }
        // The engine's own uniforms are not the page's.
        if (index != GL_INVALID_INDEX)
            index = program->pageUniformIndex(index);
        // One entry is added per name, found or not, so the result lines up with the input.
        // Unknown names give GL_INVALID_INDEX.
        indices.push_back(index);
    }
    return indices;
}

WebGLValue WebGL2RenderingContext::getActiveUniforms(WebGLProgram* program,
                                                     const std::vector<GLuint>& indices, GLenum pname) {
    makeCurrent();
    const char* op = "getActiveUniforms";
    // Selects the type of the returned array. Int is the default because block index, offset and
    // strides are -1 for uniforms outside a block, and that sign has to survive.
    enum { Number, Int, Bool } kind = Int;
    switch (pname) {
    case GL_UNIFORM_TYPE:
    case GL_UNIFORM_SIZE:
        kind = Number;
        break;
    case GL_UNIFORM_BLOCK_INDEX:
    case GL_UNIFORM_OFFSET:
    case GL_UNIFORM_ARRAY_STRIDE:
    case GL_UNIFORM_MATRIX_STRIDE:
        break;
    case GL_UNIFORM_IS_ROW_MAJOR:
        kind = Bool;
        break;
    default:
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
    if (!programUsable(op, program))
        return WebGLValue::null();
    GLint count = 0;
    glGetProgramiv(program->name(), GL_ACTIVE_UNIFORMS, &count);
    // The page's indices are checked against the page's own count, then translated by
    // glUniformIndex to the driver's. This is the reverse of the step in getUniformIndices. One
    // bad index refuses the whole call.
    count = program->pageUniformCount(count);
    std::vector<GLuint> glIndices;
    for (GLuint index : indices) {
        if (index >= static_cast<GLuint>(std::max(count, 0))) {
            error(op, "GL_INVALID_VALUE", "no such uniform");
            return WebGLValue::null();
        }
        glIndices.push_back(program->isLinked() ? program->glUniformIndex(index) : index);
    }
    std::vector<GLint> values(glIndices.size());
    if (!glIndices.empty())
        glGetActiveUniformsiv(program->name(), static_cast<GLsizei>(glIndices.size()), glIndices.data(),
                              pname, values.data());
    if (kind == Bool) {
        std::vector<std::uint8_t> flags;
        for (GLint v : values)
            flags.push_back(v != 0);
        return WebGLValue::boolArray(std::move(flags));
    }
    if (kind == Number)
        return WebGLValue::uint32Array(std::vector<std::uint32_t>(values.begin(), values.end()));
    return WebGLValue::int32Array(std::vector<std::int32_t>(values.begin(), values.end()));
}

// --- integer attributes -----------------------------------------------------------------------

void WebGL2RenderingContext::vertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride,
                                                  GLintptr offset) {
    makeCurrent();
    const char* op = "vertexAttribIPointer";
    if (stride < 0 || offset < 0 || size < 1 || size > 4 || stride > 255) {
        error(op, "GL_INVALID_VALUE", "size must be 1 to 4, stride 0 to 255 and the offset not negative");
        return;
    }
    // A size of 0 means the type is not accepted. It has to be caught before the remainders below,
    // which would divide by it. With 4-byte components, stride 12 and offset 8 pass, while stride
    // 6 is refused.
    const GLsizei component = attribComponentSize(type, true);
    if (component == 0) {
        error(op, "GL_INVALID_ENUM", "invalid type");
        return;
    }
    if (stride % component != 0 || offset % component != 0) {
        error(op, "GL_INVALID_OPERATION", "stride or offset is not a multiple of the type's size");
        return;
    }
    // Without a buffer GL would take the offset as an address in client memory, so only 0 is let
    // through.
    if ((!boundArrayBuffer || boundArrayBuffer->name() == 0) && offset != 0) {
        error(op, "GL_INVALID_OPERATION", "no ARRAY_BUFFER is bound");
        return;
    }
    // The state record already knows the attribute count; the driver is asked only when there is
    // no current record.
    const GLStateCache* record = GLStateCache::current();
    const GLint maxAttribs = record ? record->vertexAttribCount() : glLimit(GL_MAX_VERTEX_ATTRIBS);
    if (index >= static_cast<GLuint>(maxAttribs)) {
        error(op, "GL_INVALID_VALUE", "index out of range");
        return;
    }
    auto& attribBuffers = vertexArrayState().attribBuffers;
    if (attribBuffers.size() < static_cast<std::size_t>(maxAttribs))
        attribBuffers.resize(static_cast<std::size_t>(maxAttribs));
    // Held per vertex array, since GL ties the attribute to the buffer bound at this moment and
    // not to the one bound at draw time.
    attribBuffers[index] = boundArrayBuffer;
    GLStateCache::vertexAttribIPointer(index, size, type, stride, reinterpret_cast<const void*>(offset));
}

// The index must have been checked by the caller, as the list grows to fit it. Slots added on the
// way are 0, matching GL's initial current values, which are floats.
void WebGL2RenderingContext::setValueKind(GLuint index, std::uint8_t kind) {
    if (valueKinds_.size() <= index)
        valueKinds_.resize(index + 1, 0);
    valueKinds_[index] = kind;
}

void WebGL2RenderingContext::floatValueSet(GLuint index) {
    // An index past the end already counts as float, so there is no need to grow the list.
    if (index < valueKinds_.size())
        valueKinds_[index] = 0;
}

void WebGL2RenderingContext::vertexAttribI4i(GLuint index, GLint x, GLint y, GLint z, GLint w) {
    makeCurrent();
    if (!attribIndexOk("vertexAttribI4i", index))
        return;
    glVertexAttribI4i(index, x, y, z, w);
    // Recorded so that a draw with this array disabled knows the value is a signed integer, and so
    // that vertexAttrib2 reads it back with the matching query.
    setValueKind(index, 1);
}

void WebGL2RenderingContext::vertexAttribI4ui(GLuint index, GLuint x, GLuint y, GLuint z, GLuint w) {
    makeCurrent();
    if (!attribIndexOk("vertexAttribI4ui", index))
        return;
    glVertexAttribI4ui(index, x, y, z, w);
    setValueKind(index, 2);
}

void WebGL2RenderingContext::vertexAttribI4iv(GLuint index, const GLint* values, std::size_t count) {
    makeCurrent();
    if (!attribIndexOk("vertexAttribI4iv", index))
        return;
    if (!values || count < 4) {
        error("vertexAttribI4iv", "GL_INVALID_VALUE", "array too short");
        return;
    }
    glVertexAttribI4iv(index, values);
    setValueKind(index, 1);
}

void WebGL2RenderingContext::vertexAttribI4uiv(GLuint index, const GLuint* values, std::size_t count) {
    makeCurrent();
    if (!attribIndexOk("vertexAttribI4uiv", index))
        return;
    if (!values || count < 4) {
        error("vertexAttribI4uiv", "GL_INVALID_VALUE", "array too short");
        return;
    }
    glVertexAttribI4uiv(index, values);
    setValueKind(index, 2);
}

// Returns true when it has filled out. False leaves out untouched and the query to the caller,
// which includes a current value of float kind.
bool WebGL2RenderingContext::vertexAttrib2(GLuint index, GLenum pname, WebGLValue& out) {
    const GLStateCache* record = GLStateCache::current();
    switch (pname) {
    case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
        out = WebGLValue::boolean(record && record->vertexAttrib(static_cast<int>(index)).integer);
        return true;
    case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
        out = WebGLValue::number(record ? record->vertexAttrib(static_cast<int>(index)).divisor : 0);
        return true;
    case GL_CURRENT_VERTEX_ATTRIB: {
        const std::uint8_t kind = index < valueKinds_.size() ? valueKinds_[index] : 0;
        if (kind == 1) {
            std::vector<std::int32_t> v(4, 0);
            glGetVertexAttribIiv(index, pname, v.data());
            out = WebGLValue::int32Array(std::move(v));
            return true;
        }
        if (kind == 2) {
            std::vector<std::uint32_t> v(4, 0);
            glGetVertexAttribIuiv(index, pname, v.data());
            out = WebGLValue::uint32Array(std::move(v));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// --- what a draw of WebGL 2 needs -------------------------------------------------------------

bool WebGL2RenderingContext::drawRefused2(const char* op) {
    // Returns true when the draw must not go ahead, with the error already raised. Without a
    // program there is nothing to check here, and the feedback check at the end is skipped too.
    if (!currentProgram)
        return false;
    WebGLProgram& program = programInterface(*currentProgram);
    // Each block reads a buffer at its binding, at least its data size long
    // (GL ES reads past a short range without a word).
    if (!program.uniformBlocks.empty()) {
        const std::vector<WebGLIndexedBinding>& bindings = indexedBindings(GL_UNIFORM_BUFFER);
        for (const auto& [binding, dataSize] : program.uniformBlocks) {
            const WebGLIndexedBinding* b = binding < bindings.size() ? &bindings[binding] : nullptr;
            if (!b || !b->buffer || b->buffer->isDeleted()) {
                error(op, "GL_INVALID_OPERATION", "a uniform block has no buffer bound");
                return true;
            }
            const std::int64_t size = bufferSize(*b->buffer);
            // The room is what is left after the offset, capped by the bound range. With offset
            // 256, range 64 and a buffer of 300 bytes, min(64, 44) gives 44, too little for a
            // 64-byte block. The buffer may have been resized since it was bound, so the current
            // size is used; the result can be negative, which signed arithmetic handles.
            const std::int64_t available =
                b->size > 0 ? std::min<std::int64_t>(b->size, size - b->offset) : size - b->offset;
            if (available < dataSize) {
                error(op, "GL_INVALID_OPERATION", "a uniform block's buffer is smaller than the block");
                return true;
            }
        }
    }
    // Each attribute gets values of its own kind: float, int or unsigned.
    const GLStateCache* record = GLStateCache::current();
    for (const auto& [location, kind] : program.attribKinds) {
        std::uint8_t given = 0;
        const GLStateCache::VertexAttrib* a =
            record && location < record->vertexAttribCount() ? &record->vertexAttrib(location) : nullptr;
        // An enabled array supplies the values, so its type decides; otherwise the current value's
        // kind does. An array set up as non-integer counts as float whatever its component type.
        // For example, an ivec2 input (kind 1) fed by unsigned short integers (kind 2) is refused.
        if (a && a->enabled)
            given =
                !a->integer ? 0
                : a->type == GL_UNSIGNED_BYTE || a->type == GL_UNSIGNED_SHORT || a->type == GL_UNSIGNED_INT
                    ? 2
                    : 1;
        else
            given = static_cast<std::size_t>(location) < valueKinds_.size() ? valueKinds_[location] : 0;
        if (given != kind) {
            error(op, "GL_INVALID_OPERATION", "a vertex attribute's type does not match the shader's");
            return true;
        }
    }
    return feedbackDrawRefused(op);
}

// Asks GL through COPY_READ_BUFFER, a point that no draw reads from, then puts back the page's
// binding recorded in generic_[0]. Leaving out the last step would make later copies read the
// wrong buffer. A buffer without a GL name counts as 0 bytes.
std::int64_t WebGL2RenderingContext::bufferSize(WebGLBuffer& buffer) {
    if (buffer.name() == 0)
        return 0;
    GLint64 size = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.name());
    glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, generic_[0] ? generic_[0]->name() : 0);
    return size;
}

} // namespace nimbo
