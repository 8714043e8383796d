// The decoder of the batch word stream: one pass over the words, one switch
// jump per opcode, operands read in place. The commands, their lengths and
// their decoding come from the command table (GLBatchCommands.txt), so each
// command is checked once here (its words lie in the batch, its ids name
// objects of the right type) and the context method gets plain values.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

using namespace glbatch;

inline float f32(const std::uint32_t* w) {
    float f;
    std::memcpy(&f, w, sizeof f);
    return f;
}

inline GLint i32(std::uint32_t w) {
    return static_cast<GLint>(w);
}

// A 2D number: NaN counts as 0, as in the 2D script binding.
inline float number(const std::uint32_t* w) {
    const float f = f32(w);
    return std::isnan(f) ? 0.0f : f;
}

Image* image(std::uint32_t id) {
    ImageSystem* images = ImageSystem::current();
    return images ? images->find(id) : nullptr;
}

void logLost() {
    Logger::log(LOG_ERROR, "glbatch: batch object is lost");
}
void logWebGLLost() {
    Logger::log(LOG_ERROR, "glbatch: webgl object is lost");
}
void logCutShort(std::uint32_t op) {
    Logger::log(LOG_ERROR, "glbatch: command %u is cut short", op);
}

// drawImage by image id: argc, image id, argc - 1 floats. The command is
// argc + 2 words, so an argc below 1 carries no image id.
void drawImage2D(CanvasRenderingContext2D* c, const std::uint32_t* w) {
    switch (w[1]) {
    case 3:
        c->drawImageAt(image(w[2]), number(w + 3), number(w + 4));
        break;
    case 5:
        c->drawImageScaled(image(w[2]), number(w + 3), number(w + 4), number(w + 5), number(w + 6));
        break;
    case 9:
        c->drawImage(image(w[2]), number(w + 3), number(w + 4), number(w + 5), number(w + 6), number(w + 7),
                     number(w + 8), number(w + 9), number(w + 10));
        break;
    default:
        break;
    }
}

} // namespace

void GLBatch::nativeFlushCmd(const std::uint32_t* words, std::size_t available, std::int64_t count) {
    if (!words)
        available = 0;
    // The writer never passes more words than its buffer holds; a count that
    // does is cut to the buffer rather than read past it.
    std::size_t n = count < 1 ? 0 : static_cast<std::size_t>(count);
    if (n > available)
        n = available;
    if (!current_ && (n < 1 || words[0] != kSelectContext)) {
        if (count >= 1)
            Logger::log(LOG_ERROR, "glbatch: gl context is lost");
        return;
    }

    WebGLRenderingContext* gl = current_ ? current_->webgl_ : nullptr;
    CanvasRenderingContext2D* c2d = current_ ? current_->canvas2d_ : nullptr;

    // Object ids, resolved once per command. Each answers false when the
    // command must be skipped (having logged why).
    auto required = [this, &gl](std::uint32_t id, std::int32_t type, WebGLObject** out) {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        if (!o) {
            logLost();
            return false;
        }
        if (o->type_ != type || !o->object_) {
            logWebGLLost();
            return false;
        }
        if (gl && o->object_->foreignTo(gl->objectsId())) {
            gl->error("call", "GL_INVALID_OPERATION", "an object of another WebGL context");
            return false;
        }
        *out = o->object_;
        return true;
    };
    // 0 stands for null.
    auto optional = [&](std::uint32_t id, std::int32_t type, WebGLObject** out) {
        *out = nullptr;
        return id == 0 || required(id, type, out);
    };
    // Delete commands skip silently.
    auto deletable = [this](std::uint32_t id, std::int32_t type, WebGLObject** out) {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        *out = o && o->type_ == type ? o->object_ : nullptr;
        return *out != nullptr;
    };
    // useProgram: an object of another type unbinds.
    auto program = [this, &required](std::uint32_t id, std::int32_t type, WebGLObject** out) {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        if (!o) {
            logLost();
            return false;
        }
        if (o->type_ == type && o->object_)
            return required(id, type, out);
        *out = nullptr;
        return true;
    };
    // The batch object a create command fills (its type is not tested).
    auto createSlot = [this](std::uint32_t id) {
        BatchObject* o = objects_.get<BatchObject>(i32(id));
        if (!o)
            logLost();
        return o;
    };

    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t* w = words + i;
        const std::size_t left = n - i;
        const std::uint32_t op = w[0];
        const CommandInfo* info = commandInfo(op);
        if (!info)
            break;

        std::size_t len = info->words;
        const char* text = nullptr;
        std::size_t textBytes = 0;
        if (len > left) {
            logCutShort(op);
            return;
        }
        if (info->tail == Tail::kString) {
            text = reinterpret_cast<const char*>(w + len);
            const void* nul = std::memchr(text, 0, (left - len) * 4);
            if (!nul) {
                logCutShort(op);
                return;
            }
            textBytes = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
            len += stringWords(textBytes);
        } else if (info->tail == Tail::kArgc) {
            len = static_cast<std::size_t>(w[1]) + 2;
            if (len > left) {
                logCutShort(op);
                return;
            }
        }
        i += len;
        // A command has nothing to run on when the selected context is of
        // the other kind: it is stepped over. A lost WebGL context does
        // nothing but make objects (which it then refuses).
        if ((info->target == Target::kWebGL && !gl) || (info->target == Target::k2D && !c2d))
            continue;
        if (info->target == Target::kWebGL && gl->isContextLost() &&
            (op < kCreateBuffer || op > kCreateTexture))
            continue;

        switch (op) {
#include "engine/graphics/batch/GLBatchDispatch.inc"
        case kSelectContext:
            current_ = entries_.get<GLBatchContextEntry>(i32(w[1]));
            if (!current_) {
                Logger::log(LOG_ERROR, "glbatch: gl context is lost");
                return;
            }
            gl = current_->webgl_;
            c2d = current_->canvas2d_;
            break;
        case kCanvasDrawImage:
            if (len >= 3)
                drawImage2D(c2d, w);
            break;
        default:
            break; // stepped over: the script's copies into its current texture
        }
    }
    if (i < n)
        // Without its length the next command cannot be found: the rest of
        // the batch is dropped.
        Logger::log(LOG_ERROR, "glbatch unknown command: %u", words[i]);
}

} // namespace nimbo
