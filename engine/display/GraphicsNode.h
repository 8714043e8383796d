#pragma once
// The vector-drawing node. It rasterises nothing itself: each fill and
// stroke is kept as a path of move, line, quadratic and cubic commands, a
// pixel-aligned box grows around everything drawn, and the renderer replays
// the paths into a 2D canvas context sized to that box whenever the node has
// changed.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/display/DisplayNode.h"

namespace nimbo {

class CanvasRenderingContext2D;
class WebGLTexture;

class GraphicsPath {
public:
    enum Kind : std::int32_t { SOLID_FILL = 1, GRADIENT_FILL = 2, STROKE = 3 };
    enum Command : std::int32_t { MOVE = 1, LINE = 2, QUAD = 3, CUBIC = 4 };

    explicit GraphicsPath(std::int32_t k) : kind(k) {}
    virtual ~GraphicsPath() = default;

    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void rect(float x, float y, float w, float h);
    // An eh of -1 or 0 gives vertical radii equal to the horizontal ones.
    void roundRect(float x, float y, float w, float h, float ew, float eh);
    // Cubic segments of at most a quarter turn each; sweeps beyond a full
    // turn draw one full turn. Non-finite input adds nothing.
    void arc(float cx, float cy, float rx, float ry, float start, float end, bool anticlockwise);
    // Issues the commands as canvas path calls (after a new path) and paints.
    void replay(CanvasRenderingContext2D& ctx) const;

    std::int32_t kind;
    float currentX = 0, currentY = 0;
    std::vector<float> commands;
    std::uint32_t color = 0;             // 0xRRGGBBAA (fills and strokes)
    std::int32_t gradientType = 0;       // 0 linear, else radial
    std::vector<std::uint32_t> gradient; // six matrix words, then {offset, colour} pairs
    std::int32_t thickness = 0;
};

class GraphicsNode : public DisplayNode {
public:
    // Path commands one node may hold. Every redraw replays them all into a
    // canvas, so a shape of millions of segments would take the main thread
    // for minutes; drawing beyond this is ignored with an error.
    static constexpr std::size_t kMaxSegments = 65536;

    // Accumulators start empty; any float coordinate is kept as given.
    GraphicsNode();
    ~GraphicsNode() override;

    void measureContent(DisplayRect& r) override { r = box; }

    static std::uint32_t packColor(std::uint32_t rgb, float alpha);

    void beginFill(std::uint32_t rgb, float alpha);
    // `block` holds 2 stops + 6 words; fewer words than that refuse the fill.
    void beginGradientFill(std::int32_t type, std::int32_t stops, const std::uint32_t* block,
                           std::size_t words);
    void endFill() { currentFill = nullptr; }
    void lineStyle(std::int32_t thickness, std::uint32_t rgb, float alpha);
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void curveTo(float cx, float cy, float x, float y);
    void cubicCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void drawRect(float x, float y, float w, float h);
    void drawRoundRect(float x, float y, float w, float h, float ew, float eh);
    void drawCircle(float x, float y, float r);
    void drawEllipse(float x, float y, float w, float h);
    void drawArc(float x, float y, float r, float start, float end, bool anticlockwise);
    // Forgets the paths and the box: a redrawn shape gets a box of its own.
    void clear();
    void dropTexture();
    void setTexture(WebGLTexture* t); // takes one reference
    // The texture now holds `pixels` pixels (for the pixel budget).
    void setTexturePixels(std::int64_t pixels);

    // Every path in drawing order, with the current transform of `ctx`.
    void replay(CanvasRenderingContext2D& ctx) const;

    void extendBoundsX(float px);
    void extendBoundsY(float py);
    void extendBounds(float px, float py) {
        extendBoundsX(px);
        extendBoundsY(py);
    }
    void setPosition(float px, float py);
    void arcBounds(float x, float y, float r, float start, float end);

    std::int32_t graphicsId = 0;
    DisplayRect box;
    WebGLTexture* texture = nullptr;
    // Pixels of the texture, counted in the display list's pixel budget.
    std::int64_t texturePixels = 0;
    std::int32_t changed = 0;
    GraphicsPath* currentFill = nullptr;
    GraphicsPath* currentStroke = nullptr;
    float penX = 0, penY = 0;
    float minX, minY, maxX, maxY;
    std::int32_t strokePadBefore = 0, strokePadAfter = 0;
    bool penCommitted = true;
    std::vector<std::unique_ptr<GraphicsPath>> paths;

private:
    void resetBounds();
    void updateBox();
    void touched();
    // False (logged once) when the node holds its most path commands.
    bool roomForSegments();
    // False when the command was ignored.
    template <typename F> bool bothPaths(F f) {
        if (!roomForSegments())
            return false;
        if (currentFill)
            f(*currentFill);
        if (currentStroke)
            f(*currentStroke);
        segments_++;
        return true;
    }
    std::size_t segments_ = 0;
    bool segmentLimitLogged_ = false;
};

} // namespace nimbo
