// The 2D commands of the batch: each calls the 2D context operation of the
// same name with its operands read in place (floats by reinterpreting the
// word, strings as the NUL-terminated bytes in the batch).
#include "engine/graphics/batch/GLBatch2D.h"

#include <cstring>
#include <string>

#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/image/ImageSystem.h"

namespace nimbo::glbatch {

namespace {

inline float f32(const std::uint32_t* w) {
    float f;
    std::memcpy(&f, w, sizeof f);
    return f;
}

inline std::int32_t i32(std::uint32_t w) {
    return static_cast<std::int32_t>(w);
}

// The string that starts at word `from` of the command; the executor found
// its NUL within the command's words.
std::string stringAt(const std::uint32_t* w, std::size_t from, std::size_t words) {
    if (from >= words)
        return {};
    const auto* p = reinterpret_cast<const char*>(w + from);
    const std::size_t limit = (words - from) * 4;
    const void* nul = std::memchr(p, 0, limit);
    return std::string(p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : limit);
}

} // namespace

void run2DCommand(RenderingContext* context, const std::uint32_t* w, std::size_t words) {
    // Only the engine's own 2D context runs them; any other context of kind
    // 0 has nothing to run them on.
    auto* c = dynamic_cast<CanvasRenderingContext2D*>(context);
    if (!c)
        return;
    switch (w[0]) {
    case 3001:
        c->rotate(f32(w + 1));
        break;
    case 3002:
        c->scale(f32(w + 1), f32(w + 2));
        break;
    case 3003:
        c->translate(f32(w + 1), f32(w + 2));
        break;
    case 3004:
        c->transform(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4), f32(w + 5), f32(w + 6));
        break;
    case 3005:
        c->setTransform(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4), f32(w + 5), f32(w + 6));
        break;
    case 3006:
        c->save();
        break;
    case 3007:
        c->restore();
        break;
    case 3011:
        c->beginPath();
        break;
    case 3012:
        c->closePath();
        break;
    case 3013:
        c->moveTo(f32(w + 1), f32(w + 2));
        break;
    case 3014:
        c->lineTo(f32(w + 1), f32(w + 2));
        break;
    case 3015:
        c->fill();
        break;
    case 3017:
        c->stroke();
        break;
    case 3018:
        c->bezierCurveTo(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4), f32(w + 5), f32(w + 6));
        break;
    case 3019:
        c->quadraticCurveTo(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4));
        break;
    case 3020:
        c->arc(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4), f32(w + 5), w[6] == 1);
        break;
    case 3022:
        c->setFontPath(stringAt(w, 1, words));
        break;
    case 3024:
        c->setTextBaseline(stringAt(w, 1, words));
        break;
    case 3025:
        c->setTextAlign(stringAt(w, 1, words));
        break;
    case 3027: {
        // argc, image id, argc - 1 floats: the command is argc + 2 words, so
        // an argc of 0 carries no image id and nothing may be read past it.
        if (words < 3 || words != static_cast<std::size_t>(w[1]) + 2)
            break;
        ImageSystem* images = ImageSystem::current();
        Image* image = images ? images->find(w[2]) : nullptr;
        switch (w[1]) {
        case 3:
            c->drawImageAt(image, f32(w + 3), f32(w + 4));
            break;
        case 5:
            c->drawImageScaled(image, f32(w + 3), f32(w + 4), f32(w + 5), f32(w + 6));
            break;
        case 9:
            c->drawImage(image, f32(w + 3), f32(w + 4), f32(w + 5), f32(w + 6), f32(w + 7), f32(w + 8),
                         f32(w + 9), f32(w + 10));
            break;
        default:
            break;
        }
        break;
    }
    case 3028:
        c->setGlobalAlpha(f32(w + 1));
        break;
    case 3029:
        c->setFillStyle(w[1]);
        break;
    // The width travels as a float word, like every other width of the
    // batch, so that its fraction survives.
    case 3030:
        c->setLineWidth(f32(w + 1));
        break;
    case 3031:
        c->setLineCap(i32(w[1]));
        break;
    case 3032:
        c->setStrokeStyle(w[1]);
        break;
    case 3033:
        c->setFontInfo(f32(w + 1), w[2] == 1, w[3] == 1);
        break;
    case 3034:
        c->clearRect(i32(w[1]), i32(w[2]), i32(w[3]), i32(w[4]));
        break;
    case 3035:
        c->clip();
        break;
    case 3036:
        c->fillRect(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4));
        break;
    case 3037:
        c->rect(f32(w + 1), f32(w + 2), f32(w + 3), f32(w + 4));
        break;
    case 3038:
        c->strokeText(stringAt(w, 3, words), f32(w + 1), f32(w + 2));
        break;
    case 3039:
        c->fillText(stringAt(w, 3, words), f32(w + 1), f32(w + 2));
        break;
    case 3041:
        c->setWidth(i32(w[1]));
        break;
    case 3042:
        c->setHeight(i32(w[1]));
        break;
    default:
        break; // 3009, 3010: the script's copies into its current texture
    }
}

} // namespace nimbo::glbatch
