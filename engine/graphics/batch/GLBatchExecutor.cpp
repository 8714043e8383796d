// The decoder of the batch word stream: one pass over the words, one switch
// jump per opcode, operands read in place.
#include <cstring>
#include <string>

#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/batch/GLBatch2D.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

using namespace glbatch;

// Length flags: the command ends in a string, or its length is in its second
// word (2D drawImage: argc + 2).
constexpr std::uint8_t kString = 0x80;
constexpr std::uint8_t kArgc = 0x40;
constexpr std::uint8_t kLengthMask = 0x3f;

// Words of each WebGL command, opcode included; 0 for an opcode that is not a
// command. With kString: the words before the string.
constexpr std::uint8_t kWebGLLength[kBindAttribLocation + 1] = {
    0,                       // 0
    2, 3, 3, 3, 3, 3, 5, 2,  // 1-8
    3, 3, 5, 2, 5, 2, 2, 5,  // 9-16
    2, 9, 9, 2, 2, 2, 2, 2,  // 17-24
    2, 2, 2, 2, 3, 3, 2, 2,  // 25-32
    4, 5, 2, 2, 0, 0, 5, 6,  // 33-40
    2, 2, 3, 2, 2, 3, 3, 5,  // 41-48
    3, 5, 4, 5, 2, 3, 4, 5,  // 49-56
    4, 4, 3, 3, 3, 3, 4, 4,  // 57-64
    4, 4, 5, 5, 5, 5, 6, 6,  // 65-72
    6, 6, 7, 12, 19, 2, 2, 3,  // 73-80
    3, 4, 4, 5, 5, 6, 6, 7,  // 81-88
    5, 2, 2, 2, 2, 3, 2, 7,  // 89-96
    8, 3 | kString,          // 97-98
};

// 2D commands 3001-3042, decoded here for their length and run on the
// selected 2D context (GLBatch2D.cpp).
// 3030 (line width) carries a float word, like every other width, so that the
// fraction survives.
constexpr std::uint8_t k2DLength[kLast2D - kFirst2D + 1] = {
    2, 3, 3, 7, 7, 1, 1, 0,                          // 3001-3008
    4, 5, 1, 1, 3, 3, 1, 0,                          // 3009-3016
    1, 7, 5, 7, 0, 1 | kString, 0, 1 | kString,      // 3017-3024
    1 | kString, 0, kArgc, 2, 2, 2, 2, 2,            // 3025-3032
    4, 5, 1, 5, 5, 3 | kString, 3 | kString, 0,      // 3033-3040
    2, 2,                                            // 3041-3042
};

constexpr std::uint8_t kControlLength[kSetHeight - kSelectContext + 1] = {2, 4, 1, 2, 2};

inline float f32(const std::uint32_t* w) {
    float f;
    std::memcpy(&f, w, sizeof f);
    return f;
}

inline GLint i32(std::uint32_t w) { return static_cast<GLint>(w); }

// Words of the string starting at `w` within `left` words (its NUL and padding
// included), or 0 when no NUL lies within them.
std::size_t stringLength(const std::uint32_t* w, std::size_t left, std::size_t* bytes) {
    const auto* p = reinterpret_cast<const char*>(w);
    const void* nul = std::memchr(p, 0, left * 4);
    if (!nul) return 0;
    *bytes = static_cast<std::size_t>(static_cast<const char*>(nul) - p);
    return stringWords(*bytes);
}

void logLost() { Logger::log(LOG_ERROR, "glbatch: batch object is lost"); }
void logWebGLLost() { Logger::log(LOG_ERROR, "glbatch: webgl object is lost"); }

} // namespace

void GLBatch::nativeFlushCmd(const std::uint32_t* words, std::size_t available, std::int64_t count) {
    if (!words) available = 0;
    // The writer never passes more words than its buffer holds; a count that
    // does is cut to the buffer rather than read past it.
    std::size_t n = count < 1 ? 0 : static_cast<std::size_t>(count);
    if (n > available) n = available;
    if (!current_ && (n < 1 || words[0] != kSelectContext)) {
        if (count >= 1) Logger::log(LOG_ERROR, "glbatch: gl context is lost");
        return;
    }

    WebGLRenderingContext* gl = current_ ? current_->webgl_ : nullptr;

    // Resolves a required object id of one type; logs and answers null when
    // the command must be skipped.
    auto required = [this](std::uint32_t id, std::int32_t type) -> WebGLObject* {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        if (!o) {
            logLost();
            return nullptr;
        }
        if (o->type_ != type || !o->object_) {
            logWebGLLost();
            return nullptr;
        }
        return o->object_;
    };
    // An id that may be 0 for null. False: skip the command.
    auto optional = [&](std::uint32_t id, std::int32_t type, WebGLObject** out) -> bool {
        *out = nullptr;
        if (id == 0) return true;
        *out = required(id, type);
        return *out != nullptr;
    };
    // Delete commands skip silently.
    auto deletable = [this](std::uint32_t id, std::int32_t type) -> WebGLObject* {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        return o && o->type_ == type ? o->object_ : nullptr;
    };
    auto create = [this](std::uint32_t id) -> BatchObject* {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        if (!o) logLost();
        return o;
    };

    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t* w = words + i;
        const std::size_t left = n - i;
        const std::uint32_t op = w[0];

        if (op - 1u < kBindAttribLocation) {
            std::size_t len = kWebGLLength[op] & kLengthMask;
            if (len == 0) break;  // 37, 38: logged below as unknown
            std::size_t nameBytes = 0;
            if (kWebGLLength[op] & kString) {
                const std::size_t s = len <= left ? stringLength(w + len, left - len, &nameBytes) : 0;
                if (s == 0) {
                    Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
                    return;
                }
                len += s;
            }
            if (len > left) {
                Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
                return;
            }
            i += len;
            // A WebGL command while a 2D context is selected has nothing to
            // run on.
            if (!gl) continue;

            WebGLObject* a = nullptr;
            WebGLObject* b = nullptr;
            switch (op) {
            case kActiveTexture: gl->activeTexture(w[1]); break;
            case kAttachShader:
                if ((a = required(w[1], BatchObject::kProgram)) && (b = required(w[2], BatchObject::kShader)))
                    gl->attachShader(static_cast<WebGLProgram*>(a), static_cast<WebGLShader*>(b));
                break;
            case kBindBuffer:
                if (optional(w[2], BatchObject::kBuffer, &a)) gl->bindBuffer(w[1], static_cast<WebGLBuffer*>(a));
                break;
            case kBindFramebuffer:
                if (optional(w[2], BatchObject::kFramebuffer, &a))
                    gl->bindFramebuffer(w[1], static_cast<WebGLFramebuffer*>(a));
                break;
            case kBindRenderbuffer:
                if (optional(w[2], BatchObject::kRenderbuffer, &a))
                    gl->bindRenderbuffer(w[1], static_cast<WebGLRenderbuffer*>(a));
                break;
            case kBindTexture:
                if (optional(w[2], BatchObject::kTexture, &a)) gl->bindTexture(w[1], static_cast<WebGLTexture*>(a));
                break;
            case kBlendColor: gl->blendColor(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4)); break;
            case kBlendEquation: gl->blendEquation(w[1]); break;
            case kBlendEquationSeparate: gl->blendEquationSeparate(w[1], w[2]); break;
            case kBlendFunc: gl->blendFunc(w[1], w[2]); break;
            case kBlendFuncSeparate: gl->blendFuncSeparate(w[1], w[2], w[3], w[4]); break;
            case kClear: gl->clear(w[1]); break;
            case kClearColor: gl->clearColor(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4)); break;
            case kClearDepth: gl->clearDepth(f32(w + 1)); break;
            case kClearStencil: gl->clearStencil(i32(w[1])); break;
            case kColorMask: gl->colorMask(w[1] != 0, w[2] != 0, w[3] != 0, w[4] != 0); break;
            case kCompileShader:
                if ((a = required(w[1], BatchObject::kShader))) gl->compileShader(static_cast<WebGLShader*>(a));
                break;
            case kCopyTexImage2D:
                gl->copyTexImage2D(w[1], i32(w[2]), w[3], i32(w[4]), i32(w[5]), i32(w[6]), i32(w[7]), i32(w[8]));
                break;
            case kCopyTexSubImage2D:
                gl->copyTexSubImage2D(w[1], i32(w[2]), i32(w[3]), i32(w[4]), i32(w[5]), i32(w[6]), i32(w[7]),
                                      i32(w[8]));
                break;
            case kCullFace: gl->cullFace(w[1]); break;
            case kDeleteBuffer:
                if ((a = deletable(w[1], BatchObject::kBuffer))) gl->deleteBuffer(static_cast<WebGLBuffer*>(a));
                break;
            case kDeleteFramebuffer:
                if ((a = deletable(w[1], BatchObject::kFramebuffer)))
                    gl->deleteFramebuffer(static_cast<WebGLFramebuffer*>(a));
                break;
            case kDeleteProgram:
                if ((a = deletable(w[1], BatchObject::kProgram))) gl->deleteProgram(static_cast<WebGLProgram*>(a));
                break;
            case kDeleteRenderbuffer:
                if ((a = deletable(w[1], BatchObject::kRenderbuffer)))
                    gl->deleteRenderbuffer(static_cast<WebGLRenderbuffer*>(a));
                break;
            case kDeleteShader:
                if ((a = deletable(w[1], BatchObject::kShader))) gl->deleteShader(static_cast<WebGLShader*>(a));
                break;
            case kDeleteTexture:
                if ((a = deletable(w[1], BatchObject::kTexture))) gl->deleteTexture(static_cast<WebGLTexture*>(a));
                break;
            case kDepthFunc: gl->depthFunc(w[1]); break;
            case kDepthMask: gl->depthMask((w[1] & 0xff) != 0); break;
            case kDepthRange: gl->depthRange(f32(w + 1), f32(w + 2)); break;
            case kDetachShader:
                if ((a = required(w[1], BatchObject::kProgram)) && (b = required(w[2], BatchObject::kShader)))
                    gl->detachShader(static_cast<WebGLProgram*>(a), static_cast<WebGLShader*>(b));
                break;
            case kDisable: gl->disable(w[1]); break;
            case kDisableVertexAttribArray: gl->disableVertexAttribArray(w[1]); break;
            case kDrawArrays:
                gl->drawArrays(w[1], i32(w[2]), i32(w[3]));
                break;
            case kDrawElements:
                gl->drawElements(w[1], i32(w[2]), w[3], static_cast<GLintptr>(w[4]));
                break;
            case kEnable: gl->enable(w[1]); break;
            case kEnableVertexAttribArray: gl->enableVertexAttribArray(w[1]); break;
            case kFramebufferRenderbuffer:
                if ((a = required(w[4], BatchObject::kRenderbuffer)))
                    gl->framebufferRenderbuffer(w[1], w[2], w[3], static_cast<WebGLRenderbuffer*>(a));
                break;
            case kFramebufferTexture2D:
                if ((a = required(w[4], BatchObject::kTexture)))
                    gl->framebufferTexture2D(w[1], w[2], w[3], static_cast<WebGLTexture*>(a), i32(w[5]));
                break;
            case kFrontFace: gl->frontFace(w[1]); break;
            case kGenerateMipmap: gl->generateMipmap(w[1]); break;
            case kHint: gl->hint(w[1], w[2]); break;
            case kLineWidth: gl->lineWidth(f32(w + 1)); break;
            case kLinkProgram:
                if ((a = required(w[1], BatchObject::kProgram))) gl->linkProgram(static_cast<WebGLProgram*>(a));
                break;
            case kPixelStorei: gl->pixelStorei(w[1], i32(w[2])); break;
            case kPolygonOffset: gl->polygonOffset(f32(w + 1), f32(w + 2)); break;
            case kRenderbufferStorage: gl->renderbufferStorage(w[1], w[2], i32(w[3]), i32(w[4])); break;
            case kSampleCoverage: gl->sampleCoverage(f32(w + 1), (w[2] & 0xff) != 0); break;
            case kScissor: gl->scissor(i32(w[1]), i32(w[2]), i32(w[3]), i32(w[4])); break;
            case kStencilFunc: gl->stencilFunc(w[1], i32(w[2]), w[3]); break;
            case kStencilFuncSeparate: gl->stencilFuncSeparate(w[1], w[2], i32(w[3]), w[4]); break;
            case kStencilMask: gl->stencilMask(w[1]); break;
            case kStencilMaskSeparate: gl->stencilMaskSeparate(w[1], w[2]); break;
            case kStencilOp: gl->stencilOp(w[1], w[2], w[3]); break;
            case kStencilOpSeparate: gl->stencilOpSeparate(w[1], w[2], w[3], w[4]); break;
            case kTexParameterf: gl->texParameterf(w[1], w[2], f32(w + 3)); break;
            case kTexParameteri: gl->texParameteri(w[1], w[2], i32(w[3])); break;
            case kUniform1f: gl->uniform1f(i32(w[1]), f32(w + 2)); break;
            case kUniform2f: gl->uniform2f(i32(w[1]), f32(w + 2), f32(w + 3)); break;
            case kUniform3f: gl->uniform3f(i32(w[1]), f32(w + 2), f32(w + 3), f32(w + 4)); break;
            case kUniform4f: gl->uniform4f(i32(w[1]), f32(w + 2), f32(w + 3), f32(w + 4), f32(w + 5)); break;
            case kUniform1i: gl->uniform1i(i32(w[1]), i32(w[2])); break;
            case kUniform2i: gl->uniform2i(i32(w[1]), i32(w[2]), i32(w[3])); break;
            case kUniform3i: gl->uniform3i(i32(w[1]), i32(w[2]), i32(w[3]), i32(w[4])); break;
            case kUniform4i: gl->uniform4i(i32(w[1]), i32(w[2]), i32(w[3]), i32(w[4]), i32(w[5])); break;
            // One vector or matrix each: the element count is its size, so
            // the context uploads exactly one.
            case kUniform1fv:
            case kUniform2fv:
            case kUniform3fv:
            case kUniform4fv:
            case kUniformMatrix2fv:
            case kUniformMatrix3fv:
            case kUniformMatrix4fv:
            case kVertexAttrib1fv:
            case kVertexAttrib2fv:
            case kVertexAttrib3fv:
            case kVertexAttrib4fv: {
                GLfloat v[16];
                const bool matrix = op >= kUniformMatrix2fv && op <= kUniformMatrix4fv;
                const std::size_t first = matrix ? 3 : 2;
                const std::size_t k = len - first;
                std::memcpy(v, w + first, k * sizeof(GLfloat));
                const auto c = static_cast<GLsizei>(k);
                switch (op) {
                case kUniform1fv: gl->uniform1fv(i32(w[1]), v, c); break;
                case kUniform2fv: gl->uniform2fv(i32(w[1]), v, c); break;
                case kUniform3fv: gl->uniform3fv(i32(w[1]), v, c); break;
                case kUniform4fv: gl->uniform4fv(i32(w[1]), v, c); break;
                case kUniformMatrix2fv: gl->uniformMatrix2fv(i32(w[1]), (w[2] & 0xff) != 0, v, c); break;
                case kUniformMatrix3fv: gl->uniformMatrix3fv(i32(w[1]), (w[2] & 0xff) != 0, v, c); break;
                case kUniformMatrix4fv: gl->uniformMatrix4fv(i32(w[1]), (w[2] & 0xff) != 0, v, c); break;
                case kVertexAttrib1fv: gl->vertexAttrib1fv(w[1], v, c); break;
                case kVertexAttrib2fv: gl->vertexAttrib2fv(w[1], v, c); break;
                case kVertexAttrib3fv: gl->vertexAttrib3fv(w[1], v, c); break;
                default: gl->vertexAttrib4fv(w[1], v, c); break;
                }
                break;
            }
            case kUniform1iv:
            case kUniform2iv:
            case kUniform3iv:
            case kUniform4iv: {
                GLint v[4];
                const std::size_t k = len - 2;
                std::memcpy(v, w + 2, k * sizeof(GLint));
                const auto c = static_cast<GLsizei>(k);
                switch (op) {
                case kUniform1iv: gl->uniform1iv(i32(w[1]), v, c); break;
                case kUniform2iv: gl->uniform2iv(i32(w[1]), v, c); break;
                case kUniform3iv: gl->uniform3iv(i32(w[1]), v, c); break;
                default: gl->uniform4iv(i32(w[1]), v, c); break;
                }
                break;
            }
            case kUseProgram: {
                BatchObject* o = objects_.get<BatchObject>(i32(w[1]));
                if (!o) {
                    logLost();
                    break;
                }
                gl->useProgram(o->as<WebGLProgram>(BatchObject::kProgram));
                break;
            }
            case kValidateProgram:
                if ((a = required(w[1], BatchObject::kProgram))) gl->validateProgram(static_cast<WebGLProgram*>(a));
                break;
            case kVertexAttrib1f: gl->vertexAttrib1f(w[1], f32(w + 2)); break;
            case kVertexAttrib2f: gl->vertexAttrib2f(w[1], f32(w + 2), f32(w + 3)); break;
            case kVertexAttrib3f: gl->vertexAttrib3f(w[1], f32(w + 2), f32(w + 3), f32(w + 4)); break;
            case kVertexAttrib4f: gl->vertexAttrib4f(w[1], f32(w + 2), f32(w + 3), f32(w + 4), f32(w + 5)); break;
            case kVertexAttribPointer:
                gl->vertexAttribPointer(w[1], i32(w[2]), w[3], (w[4] & 0xff) != 0, i32(w[5]),
                                        static_cast<GLintptr>(w[6]));
                break;
            case kViewport: gl->viewport(i32(w[1]), i32(w[2]), i32(w[3]), i32(w[4])); break;
            case kCreateBuffer:
                if (BatchObject* o = create(w[1])) o->fill(BatchObject::kBuffer, gl->newBuffer());
                break;
            case kCreateFramebuffer:
                if (BatchObject* o = create(w[1])) o->fill(BatchObject::kFramebuffer, gl->newFramebuffer());
                break;
            case kCreateProgram:
                if (BatchObject* o = create(w[1])) o->fill(BatchObject::kProgram, gl->newProgram());
                break;
            case kCreateRenderbuffer:
                if (BatchObject* o = create(w[1])) o->fill(BatchObject::kRenderbuffer, gl->newRenderbuffer());
                break;
            case kCreateShader:
                if (BatchObject* o = create(w[1])) o->fill(BatchObject::kShader, gl->newShader(w[2]));
                break;
            case kCreateTexture:
                if (BatchObject* o = create(w[1])) o->fill(BatchObject::kTexture, gl->newTexture());
                break;
            case kTexImage2DImage: {
                ImageSystem* images = ImageSystem::current();
                gl->texImage2DFromImage(w[1], i32(w[2]), i32(w[3]), w[4], w[5], images ? images->find(w[6]) : nullptr);
                break;
            }
            case kTexSubImage2DImage: {
                ImageSystem* images = ImageSystem::current();
                gl->texSubImage2DFromImage(w[1], i32(w[2]), i32(w[3]), i32(w[4]), w[5], w[6],
                                           images ? images->find(w[7]) : nullptr);
                break;
            }
            case kBindAttribLocation:
                if ((a = required(w[1], BatchObject::kProgram)))
                    gl->bindAttribLocation(static_cast<WebGLProgram*>(a), w[2],
                                           std::string(reinterpret_cast<const char*>(w + 3), nameBytes));
                break;
            default: break;
            }
            continue;
        }

        if (op >= kFirst2D && op <= kLast2D) {
            const std::uint8_t code = k2DLength[op - kFirst2D];
            std::size_t len = code & kLengthMask;
            if (code == 0) break;
            if (code & kArgc) {
                // drawImage: argc, image id, argc - 1 floats.
                if (left < 2) {
                    Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
                    return;
                }
                len = static_cast<std::size_t>(w[1]) + 2;
            } else if (code & kString) {
                std::size_t bytes = 0;
                const std::size_t s = len <= left ? stringLength(w + len, left - len, &bytes) : 0;
                if (s == 0) {
                    Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
                    return;
                }
                len += s;
            }
            if (len > left) {
                Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
                return;
            }
            i += len;
            // With a WebGL context selected a 2D command has nothing to run on.
            if (current_ && current_->context2d()) run2DCommand(current_->context2d(), w, len);
            continue;
        }

        if (op >= kSelectContext && op <= kSetHeight) {
            const std::size_t len = kControlLength[op - kSelectContext];
            if (len > left) {
                Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
                return;
            }
            i += len;
            switch (op) {
            case kSelectContext:
                current_ = entries_.get<GLBatchContextEntry>(i32(w[1]));
                if (!current_) {
                    Logger::log(LOG_ERROR, "glbatch: gl context is lost");
                    return;
                }
                gl = current_->webgl_;
                break;
            case kDrawToDrawingBuffer:
                if (gl) gl->drawToDrawingBuffer();
                break;
            case kSetWidth:
                if (gl) gl->setWidth(i32(w[1]));
                break;
            case kSetHeight:
                if (gl) gl->setHeight(i32(w[1]));
                break;
            default: break;  // 4002: the script's copy into its current texture
            }
            continue;
        }
        break;
    }
    if (i < n)
        // Without its length the next command cannot be found: the rest of
        // the batch is dropped.
        Logger::log(LOG_ERROR, "glbatch unknown command: %u", words[i]);
}

} // namespace nimbo
