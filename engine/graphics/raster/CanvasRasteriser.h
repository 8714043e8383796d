#pragma once
// The 2D canvas context's door to the vector rasteriser: owns one
// VectorContext on a GLVectorBackend and converts the canvas's packed values
// (0xRRGGBBAA colours, 1-based composite numbers, packed gradient stop arrays,
// the anticlockwise flag of arc) into the rasteriser's. Main thread only,
// with the canvas GL context current for create, endFrame and destruction.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/raster/VectorContext.h"

namespace nimbo {

class CanvasRasteriser {
public:
    // Back-end flags: anti-aliasing, stencil strokes, GL error checks,
    // rectangle frames filled on the CPU.
    static constexpr int kBackendFlags = 15;
    // Stops converted without an allocation.
    static constexpr int kLocalStops = 32;

    CanvasRasteriser() = default;
    ~CanvasRasteriser() { destroy(); }
    CanvasRasteriser(const CanvasRasteriser&) = delete;
    CanvasRasteriser& operator=(const CanvasRasteriser&) = delete;

    // False (and no context) when the back-end could not be made.
    bool create(int flipMode, GLuint targetFramebuffer, GLuint stencilRenderbuffer);
    void destroy() { context_.reset(); }
    VectorContext* context() const { return context_.get(); }

    void beginFrame(int width, int height);
    void endFrame(int flip);

    void beginPath();
    void closePath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void rect(float x, float y, float w, float h);
    void arc(int anticlockwise, float cx, float cy, float r, float a0, float a1);
    void ellipse(int anticlockwise, float cx, float cy, float rx, float ry, float rotation, float a0,
                 float a1);
    void fill(int fillRule = FILL_NONZERO);
    // `dash` as VectorContext::stroke takes it.
    void stroke(const std::vector<float>& dash = {}, float dashOffset = 0);
    void clip(int fillRule = FILL_NONZERO);
    void fillRect(float x, float y, float w, float h);
    void clearRect(float x, float y, float w, float h);

    // 0xRRGGBBAA.
    void setFillColor(std::uint32_t rgba);
    void setStrokeColor(std::uint32_t rgba);
    static VectorColor unpackColor(std::uint32_t rgba);
    // kind 0 linear (x0, y0, x1, y1), 2 conic (start angle, x, y), else
    // radial (x0, y0, r0, x1, y1, r1); then stops of {float32 offset, uint32
    // 0xRRGGBBAA}, little-endian.
    static std::size_t gradientHeaderBytes(int kind) { return kind == 0 ? 16 : kind == 2 ? 12 : 24; }
    void setFillGradient(int kind, const std::uint8_t* bytes, std::size_t length);
    void setStrokeGradient(int kind, const std::uint8_t* bytes, std::size_t length);
    void setLineWidth(float width);
    float lineWidth() const;
    // 1 round, 2 square, anything else butt.
    void setLineCap(int cap);
    // The canvas numbers 1 source-over ... 11 xor.
    void setCompositeOperation(int n);
    void setGlobalAlpha(float alpha);

    void scale(float x, float y);
    void rotate(float angle);
    void translate(float x, float y);
    void transform(float a, float b, float c, float d, float e, float f);
    void setTransform(float a, float b, float c, float d, float e, float f);
    void save();
    void restore();

    void drawText(std::unique_ptr<TextDrawCommand> command);
    void drawImage(std::unique_ptr<ImageDrawCommand> command);

private:
    bool gradient(int kind, const std::uint8_t* bytes, std::size_t length, VectorPaint& out);

    std::unique_ptr<VectorContext> context_;
};

} // namespace nimbo
