/*
 * Passes canvas drawing calls on to one VectorContext, converting packed colours, gradient bytes,
 * flags and numbers on the way. Without a context, before create succeeds or after destroy, the
 * drawing calls do nothing and lineWidth answers 1. Both gradient setters go through one decoder,
 * which turns the bytes into stops and has the context build a paint; the setter then installs it
 * for fills or strokes.
 */
#include "engine/graphics/raster/CanvasRasteriser.h"

#include <cstring>
#include <vector>

#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

// Assembles the bytes lowest first, so neither the host's byte order nor the alignment of p
// matters, and copies the bits because a pointer cast would break the aliasing rules. Bytes 00 00
// 80 3F give 0x3F800000, which is 1.0.
float readFloat(const std::uint8_t* p) {
    std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                         std::uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A stop's colour has its alpha byte first in memory: bytes FF 00 80 40 give 0x408000FF, red 0x40
// and alpha 0xFF.
std::uint32_t readUint(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

bool CanvasRasteriser::create(int flipMode, GLuint targetFramebuffer, GLuint stencilRenderbuffer) {
    // A second call replaces the earlier context, which is destroyed only once the new one has
    // been attempted; if that attempt fails, no context is left.
    context_ = VectorContext::create(
        GLVectorBackend::makeTable(kBackendFlags, flipMode, targetFramebuffer, stencilRenderbuffer));
    if (!context_)
        Logger::log(LOG_ERROR, "CanvasRasteriser: the vector rasteriser could not be created");
    return context_ != nullptr;
}

void CanvasRasteriser::beginFrame(int width, int height) {
    if (context_)
        context_->beginFrame(static_cast<float>(width), static_cast<float>(height), 1.0f);
}

void CanvasRasteriser::endFrame(int flip) {
    if (context_)
        context_->endFrame(flip);
}

void CanvasRasteriser::beginPath() {
    if (context_)
        context_->beginPath();
}
void CanvasRasteriser::closePath() {
    if (context_)
        context_->closePath();
}
void CanvasRasteriser::moveTo(float x, float y) {
    if (context_)
        context_->moveTo(x, y);
}
void CanvasRasteriser::lineTo(float x, float y) {
    if (context_)
        context_->lineTo(x, y);
}
void CanvasRasteriser::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (context_)
        context_->bezierTo(c1x, c1y, c2x, c2y, x, y);
}
void CanvasRasteriser::quadTo(float cx, float cy, float x, float y) {
    if (context_)
        context_->quadTo(cx, cy, x, y);
}
void CanvasRasteriser::rect(float x, float y, float w, float h) {
    if (context_)
        context_->rect(x, y, w, h);
}
void CanvasRasteriser::arc(int anticlockwise, float cx, float cy, float r, float a0, float a1) {
    // Any non-zero flag means counter-clockwise; the angles pass through unchanged.
    if (context_)
        context_->arc(cx, cy, r, a0, a1, anticlockwise ? DIRECTION_CCW : DIRECTION_CW);
}
void CanvasRasteriser::ellipse(int anticlockwise, float cx, float cy, float rx, float ry, float rotation,
                               float a0, float a1) {
    if (context_)
        context_->ellipse(cx, cy, rx, ry, rotation, a0, a1, anticlockwise ? DIRECTION_CCW : DIRECTION_CW);
}
void CanvasRasteriser::fill(int fillRule) {
    if (context_)
        context_->fill(fillRule);
}
void CanvasRasteriser::stroke(const std::vector<float>& dash, float dashOffset) {
    if (context_)
        context_->stroke(dash, dashOffset);
}
void CanvasRasteriser::clip(int fillRule) {
    if (context_)
        context_->clip(fillRule);
}
void CanvasRasteriser::fillRect(float x, float y, float w, float h) {
    if (context_)
        context_->fillRect(x, y, w, h);
}
void CanvasRasteriser::clearRect(float x, float y, float w, float h) {
    if (context_)
        context_->clearRect(x, y, w, h);
}

// Red is the top byte and alpha the lowest: 0xFF800040 gives 255, 128, 0 and 64.
VectorColor CanvasRasteriser::unpackColor(std::uint32_t c) {
    return VectorColor::fromBytes(
        static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>((c >> 16) & 255),
        static_cast<std::uint8_t>((c >> 8) & 255), static_cast<std::uint8_t>(c & 255));
}

void CanvasRasteriser::setFillColor(std::uint32_t rgba) {
    if (context_)
        context_->setFillColor(unpackColor(rgba));
}
void CanvasRasteriser::setStrokeColor(std::uint32_t rgba) {
    if (context_)
        context_->setStrokeColor(unpackColor(rgba));
}

// Leaves `out` untouched when it returns false. True implies that a context exists, which the two
// setters rely on when they use context_ unchecked.
bool CanvasRasteriser::gradient(int kind, const std::uint8_t* bytes, std::size_t length, VectorPaint& out) {
    if (!context_)
        return false;
    const std::size_t header = gradientHeaderBytes(kind);
    // Must come before the stop count is worked out: the subtraction there is unsigned, and a
    // length below the header would wrap to a huge count.
    if (!bytes || length < header) {
        Logger::log(LOG_ERROR, "CanvasRasteriser: gradient of %zu bytes is shorter than its header", length);
        return false;
    }
    // Sized for the longest header, the radial one; a linear gradient fills four entries and a
    // conic one three.
    float h[6] = {};
    for (std::size_t i = 0; i < header / 4; i++)
        h[i] = readFloat(bytes + i * 4);
    // Bytes after the last whole stop are ignored: a linear gradient of 36 bytes has 20 after its
    // header, so 2 stops are read and 4 bytes dropped. A bare header gives 0 stops.
    const std::size_t count = (length - header) / 8;
    VectorStop local[kLocalStops];
    std::vector<VectorStop> heap;
    VectorStop* stops = local;
    // Up to 32 stops stay on the stack. The vector is sized once, before its pointer is taken, so
    // `stops` stays valid until the context has built the paint.
    if (count > kLocalStops) {
        heap.resize(count);
        stops = heap.data();
    }
    for (std::size_t i = 0; i < count; i++) {
        const std::uint8_t* p = bytes + header + i * 8;
        stops[i].offset = readFloat(p);
        stops[i].color = unpackColor(readUint(p + 4));
    }
    const int n = static_cast<int>(count);
    // The final branch takes every other kind, as gradientHeaderBytes does, so all six floats have
    // been read for it.
    if (kind == 0)
        out = context_->linearGradient(stops, n, h[0], h[1], h[2], h[3]);
    else if (kind == 2)
        out = context_->conicGradient(stops, n, h[0], h[1], h[2]);
    else
        out = context_->radialGradient(stops, n, h[0], h[1], h[2], h[3], h[4], h[5]);
    return true;
}

void CanvasRasteriser::setFillGradient(int kind, const std::uint8_t* bytes, std::size_t length) {
    VectorPaint paint;
    // When the bytes are rejected, the previous fill paint stays in force.
    if (gradient(kind, bytes, length, paint))
        context_->setFillPaint(paint);
}

void CanvasRasteriser::setStrokeGradient(int kind, const std::uint8_t* bytes, std::size_t length) {
    VectorPaint paint;
    if (gradient(kind, bytes, length, paint))
        context_->setStrokePaint(paint);
}

void CanvasRasteriser::setLineWidth(float width) {
    if (context_)
        context_->setStrokeWidth(width);
}
float CanvasRasteriser::lineWidth() const {
    return context_ ? context_->strokeWidth() : 1.0f;
}
void CanvasRasteriser::setLineCap(int cap) {
    // An unknown value selects butt instead of keeping the previous cap.
    if (context_)
        context_->setLineCap(cap == CAP_ROUND || cap == CAP_SQUARE ? cap : CAP_BUTT);
}
void CanvasRasteriser::setCompositeOperation(int n) {
    // Shifts the canvas's 1-based number to a 0-based one: source-over goes from 1 to 0, xor from
    // 11 to 10.
    if (context_)
        context_->setCompositeOperation(n - 1);
}
void CanvasRasteriser::setGlobalAlpha(float alpha) {
    if (context_)
        context_->setGlobalAlpha(alpha);
}
void CanvasRasteriser::scale(float x, float y) {
    if (context_)
        context_->scale(x, y);
}
void CanvasRasteriser::rotate(float angle) {
    if (context_)
        context_->rotate(angle);
}
void CanvasRasteriser::translate(float x, float y) {
    if (context_)
        context_->translate(x, y);
}
void CanvasRasteriser::transform(float a, float b, float c, float d, float e, float f) {
    if (context_)
        context_->transform(a, b, c, d, e, f);
}
void CanvasRasteriser::setTransform(float a, float b, float c, float d, float e, float f) {
    if (!context_)
        return;
    // The reset makes the matrix absolute. Without it the new matrix would combine with the
    // current one, and setting a scale of 2 twice would draw at 4.
    context_->resetTransform();
    context_->transform(a, b, c, d, e, f);
}
void CanvasRasteriser::save() {
    if (context_)
        context_->save();
}
void CanvasRasteriser::restore() {
    if (context_)
        context_->restore();
}
void CanvasRasteriser::drawText(std::unique_ptr<TextDrawCommand> command) {
    // Ownership moves to the context; when there is none, the command is destroyed undrawn as the
    // parameter goes away.
    if (context_)
        context_->drawText(std::move(command));
}
void CanvasRasteriser::drawImage(std::unique_ptr<ImageDrawCommand> command) {
    if (context_)
        context_->drawImage(std::move(command));
}

} // namespace nimbo
