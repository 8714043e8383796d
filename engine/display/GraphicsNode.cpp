/*
 * Records vector shapes as flat command lists, tracks the rectangle they cover and replays them on
 * a 2D canvas context. A fill or line style call creates a path and makes it current; drawing
 * calls then send the same segment to the current paths through bothPaths, and only if that
 * succeeds do they extend the bounds, move the pen and mark the node changed. The node's path list
 * owns the paths and its order is the paint order, while the current fill and stroke are plain
 * pointers into it.
 */
#include "engine/display/GraphicsNode.h"
#include "engine/display/RenderBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Finite.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kHalfPi = static_cast<float>(kPi / 2);
constexpr float kTwoPiF = static_cast<float>(2 * kPi);
// More than a full turn never needs more than five quarter segments; the cap
// only guards against rounding.
constexpr int kMaxArcSegments = 8;

} // namespace

// --- paths
// ---------------------------------------------------------------------------------------------------

void GraphicsPath::moveTo(float x, float y) {
    // The command code is stored as a float in front of its coordinates, so every reader must step
    // by the exact operand count of each command.
    commands.insert(commands.end(), {MOVE, x, y});
}
void GraphicsPath::lineTo(float x, float y) {
    commands.insert(commands.end(), {LINE, x, y});
}
void GraphicsPath::quadTo(float cx, float cy, float x, float y) {
    commands.insert(commands.end(), {QUAD, cx, cy, x, y});
}
void GraphicsPath::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    commands.insert(commands.end(), {CUBIC, c1x, c1y, c2x, c2y, x, y});
}

void GraphicsPath::rect(float x, float y, float w, float h) {
    moveTo(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    lineTo(x, y);
}

// The corner arguments are full widths and heights, halved here into radii; a negative radius
// falls back to a plain rectangle. Radii are capped at half the sides. For w 100, h 40, ew 120 and
// eh 60 they become 50 and 20, both exactly half, so the shape is drawn as an ellipse.
void GraphicsPath::roundRect(float x, float y, float w, float h, float ew, float eh) {
    float rx = ew / 2;
    if (rx < 0)
        return rect(x, y, w, h);
    float ry = (eh == -1 || eh == 0) ? rx : eh / 2;
    if (ry < 0)
        return rect(x, y, w, h);
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx == w / 2 && ry == h / 2) {
        arc(x + rx, y + ry, rx, ry, 0, kTwoPiF, false);
        return;
    }
    float r = x + w, b = y + h;
    // Starts on the right edge above the lower corner and runs along the bottom, left and top back
    // to the same point.
    moveTo(r, b - ry);
    quadTo(r, b, r - rx, b);
    lineTo(x + rx, b);
    quadTo(x, b, x, b - ry);
    lineTo(x, y + ry);
    quadTo(x, y, x + rx, y);
    lineTo(r - rx, y);
    quadTo(r, y, r, y + ry);
    lineTo(r, b - ry);
}

// Splits the arc into cubic curves that end on quarter-turn angles, and limits the sweep to one
// full turn. From 0.5 to 2 clockwise, the first curve ends at about 1.571 and the second at 2.
// Input that is not finite adds nothing.
void GraphicsPath::arc(float cx, float cy, float rx, float ry, float s, float e, bool anticlockwise) {
    if (!allFinite({cx, cy, rx, ry, s, e}))
        return;
    if (anticlockwise && s - e > kTwoPiF)
        e = s - kTwoPiF;
    if (!anticlockwise && e - s > kTwoPiF)
        e = s + kTwoPiF;
    float h = std::fmod(s, kHalfPi);
    // A start just short of a quarter boundary counts as lying on it, which avoids a tiny first
    // segment.
    if (kHalfPi - h < 0.001f)
        h -= kHalfPi;
    float l = anticlockwise ? std::max(s - kHalfPi - h, e) : std::min(s + kHalfPi - h, e);
    float px = cx + rx * std::cos(s), py = cy + ry * std::sin(s);
    // The opening move is skipped when the arc starts at the recorded current point, so the arc
    // continues the existing contour.
    if (px != currentX || py != currentY)
        moveTo(px, py);
    float g = s;
    for (int segment = 0; segment < kMaxArcSegments; segment++) {
        // This is the usual control-point length for a circular arc, about 0.5523 for a quarter
        // turn. It turns negative when l is below g, so the same formulas serve both directions.
        float k = 4.0f / 3.0f * std::tan((l - g) / 4);
        float qx = cx + rx * std::cos(l), qy = cy + ry * std::sin(l);
        cubicTo(px - rx * std::sin(g) * k, py + ry * std::cos(g) * k, qx + rx * std::sin(l) * k,
                qy - ry * std::cos(l) * k, qx, qy);
        // Exact comparison works here because min and max return e itself once it is reached.
        if (l == e)
            break;
        g = l;
        l = anticlockwise ? std::max(l - kHalfPi, e) : std::min(l + kHalfPi, e);
        px = qx;
        py = qy;
    }
}

void GraphicsPath::replay(CanvasRenderingContext2D& ctx) const {
    ctx.beginPath();
    const std::size_t n = commands.size();
    for (std::size_t i = 0; i < n;) {
        auto code = static_cast<std::int32_t>(commands[i]);
        const float* a = commands.data() + i + 1;
        std::size_t need = code == MOVE || code == LINE ? 2 : code == QUAD ? 4 : code == CUBIC ? 6 : 0;
        if (need == 0) {
            // The rest of the path cannot be read past an unknown command.
            Logger::log(LOG_ERROR, "%s graphic PathCommand error", "updatePath");
            break;
        }
        // A command whose operands are cut off at the end is dropped rather than read past the
        // array.
        if (i + need + 1 > n)
            break;
        switch (code) {
        case MOVE:
            ctx.moveTo(a[0], a[1]);
            break;
        case LINE:
            ctx.lineTo(a[0], a[1]);
            break;
        case QUAD:
            ctx.quadraticCurveTo(a[0], a[1], a[2], a[3]);
            break;
        default:
            ctx.bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        }
        i += need + 1;
    }
    if (kind == SOLID_FILL) {
        ctx.setFillStyle(color);
        ctx.fill();
    } else if (kind == STROKE) {
        ctx.setStrokeStyle(color);
        ctx.setLineWidth(static_cast<float>(thickness));
        ctx.stroke();
    } else if (kind == GRADIENT_FILL && gradient.size() >= 6) {
        // The gradient runs from (-1, 0) to (1, 0), or between circles of
        // radius 0 and 1 at the origin, in the block's matrix space.
        std::vector<std::uint8_t> bytes;
        const float linear[4] = {-1, 0, 1, 0};
        const float radial[6] = {0, 0, 0, 0, 0, 1};
        const float* geometry = gradientType == 0 ? linear : radial;
        std::size_t geometryBytes = (gradientType == 0 ? 4 : 6) * sizeof(float);
        // The buffer holds the geometry floats followed by the stop words, after the six matrix
        // words are left out. Two stops make ten words in the block, so a linear gradient needs 16
        // + 16 = 32 bytes.
        bytes.resize(geometryBytes + (gradient.size() - 6) * 4);
        std::memcpy(bytes.data(), geometry, geometryBytes);
        std::memcpy(bytes.data() + geometryBytes, gradient.data() + 6, (gradient.size() - 6) * 4);
        float m[6];
        // The first six words carry float bits, so they are copied byte for byte; a numeric
        // conversion would ruin the matrix.
        std::memcpy(m, gradient.data(), sizeof m);
        ctx.save();
        // By canvas rules, points already in the path keep their positions, so this transform
        // affects the gradient and not the outline. The save and restore keep the matrix and fill
        // style from reaching later paths.
        ctx.transform(m[0], m[1], m[2], m[3], m[4], m[5]);
        ctx.setFillGradientData(gradientType, bytes.data(), bytes.size());
        ctx.fill();
        ctx.restore();
    }
}

// --- node
// --------------------------------------------------------------------------------------------------------

GraphicsNode::GraphicsNode() : DisplayNode(KIND_GRAPHICS) {
    graphicsId = id;
    resetBounds();
}

GraphicsNode::~GraphicsNode() {
    currentFill = nullptr;
    currentStroke = nullptr;
    paths.clear();
    if (texture)
        texture->decRef();
    // Returns this node's share to the live pixel total, which would otherwise still count a node
    // that is gone.
    setTexturePixels(0);
}

// Puts the colour in the upper 24 bits and alpha in the lowest byte: 0x112233 with alpha 1 becomes
// 0x112233FF. An rgb value beyond 24 bits loses its high bits in the shift and has its top byte
// forced to FF.
std::uint32_t GraphicsNode::packColor(std::uint32_t rgb, float alpha) {
    std::uint32_t word = rgb << 8;
    if (rgb > 0xFFFFFFu)
        word |= 0xFF000000u;
    std::uint32_t a = static_cast<std::uint32_t>(saturateToInt(static_cast<double>(alpha) * 255)) & 0xFF;
    return word | a;
}

void GraphicsNode::touched() {
    changed = 1;
    setDirty(true);
}

void GraphicsNode::resetBounds() {
    // Inverted limits mean the first point sets both ends, and updateBox skips an axis that has no
    // point yet.
    minX = minY = std::numeric_limits<float>::max();
    maxX = maxY = std::numeric_limits<float>::lowest();
    box = DisplayRect{};
}

void GraphicsNode::updateBox() {
    if (minX <= maxX) {
        box.x = minX;
        // The size is rounded up but the origin is not: 1.5 to 10.2 gives x 1.5 and width 9.
        box.width = std::ceil(maxX - minX);
    }
    if (minY <= maxY) {
        box.y = minY;
        box.height = std::ceil(maxY - minY);
    }
}

void GraphicsNode::extendBoundsX(float px) {
    // The padding may differ on each side: with thickness 3, a point at 10 covers 9 to 12. A NaN
    // coordinate changes nothing, because std::min and std::max keep their first argument when the
    // comparison is false.
    minX = std::min(minX, px - static_cast<float>(strokePadBefore));
    maxX = std::max(maxX, px + static_cast<float>(strokePadAfter));
    updateBox();
}

void GraphicsNode::extendBoundsY(float py) {
    minY = std::min(minY, py - static_cast<float>(strokePadBefore));
    maxY = std::max(maxY, py + static_cast<float>(strokePadAfter));
    updateBox();
}

void GraphicsNode::setPosition(float px, float py) {
    // The point set by moveTo joins the bounds only now, when something is drawn from it, so moves
    // that draw nothing do not enlarge the box. This must happen before the pen is overwritten.
    if (!penCommitted) {
        extendBounds(penX, penY);
        penCommitted = true;
    }
    penX = px;
    penY = py;
    extendBounds(px, py);
}

void GraphicsNode::beginFill(std::uint32_t rgb, float alpha) {
    auto path = std::make_unique<GraphicsPath>(GraphicsPath::SOLID_FILL);
    path->color = packColor(rgb, alpha);
    GraphicsPath* p = path.get();
    // The fill goes in front of the current stroke so that the outline is painted over it. Without
    // a current stroke it goes last.
    auto at =
        std::find_if(paths.begin(), paths.end(), [&](const auto& q) { return q.get() == currentStroke; });
    if (currentStroke && at != paths.end())
        paths.insert(at, std::move(path));
    else
        paths.push_back(std::move(path));
    currentFill = p;
    if (paths.size() >= 2)
        p->moveTo(penX, penY);
}

void GraphicsNode::beginGradientFill(std::int32_t type, std::int32_t stops, const std::uint32_t* block,
                                     std::size_t words) {
    // The block needs six matrix words plus two per stop, so two stops need ten. A refused block
    // leaves the current fill as it was.
    if (stops < 0 || !block || words < 2 * static_cast<std::size_t>(stops) + 6)
        return;
    auto path = std::make_unique<GraphicsPath>(GraphicsPath::GRADIENT_FILL);
    path->gradientType = type;
    path->gradient.assign(block, block + 2 * static_cast<std::size_t>(stops) + 6);
    currentFill = path.get();
    paths.push_back(std::move(path));
    if (paths.size() >= 2)
        currentFill->moveTo(penX, penY);
}

void GraphicsNode::lineStyle(std::int32_t t, std::uint32_t rgb, float alpha) {
    // Ends the current stroke only; strokes recorded earlier stay in the list and are still drawn.
    if (t <= 0) {
        currentStroke = nullptr;
        strokePadBefore = strokePadAfter = 0;
        return;
    }
    std::int32_t half = static_cast<std::int32_t>(std::ceil(t / 2.0));
    // Thickness 1 and 3 split unevenly, into 0 and 1 and into 1 and 2. Others use half rounded up
    // on both sides, so 4 gives 2 and 2, and 5 gives 3 and 3.
    strokePadBefore = t == 1 ? 0 : t == 3 ? 1 : half;
    strokePadAfter = t == 1 ? 1 : t == 3 ? 2 : half;
    auto path = std::make_unique<GraphicsPath>(GraphicsPath::STROKE);
    path->thickness = t;
    path->color = packColor(rgb, alpha);
    currentStroke = path.get();
    paths.push_back(std::move(path));
    currentStroke->moveTo(penX, penY);
}

void GraphicsNode::moveTo(float x, float y) {
    if (!bothPaths([&](GraphicsPath& p) { p.moveTo(x, y); }))
        return;
    penX = x;
    penY = y;
    // Leaves the bounds alone until setPosition sees that something was drawn from this point.
    penCommitted = false;
    touched();
}

void GraphicsNode::lineTo(float x, float y) {
    if (!bothPaths([&](GraphicsPath& p) { p.lineTo(x, y); }))
        return;
    setPosition(x, y);
    touched();
}

void GraphicsNode::curveTo(float cx, float cy, float x, float y) {
    if (!bothPaths([&](GraphicsPath& p) { p.quadTo(cx, cy, x, y); }))
        return;
    // A Bézier curve stays inside the hull of its control points, so adding them gives a box that
    // can be too large but never too small.
    extendBounds(cx, cy);
    extendBounds(x, y);
    setPosition(x, y);
    touched();
}

void GraphicsNode::cubicCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (!bothPaths([&](GraphicsPath& p) { p.cubicTo(c1x, c1y, c2x, c2y, x, y); }))
        return;
    extendBounds(c1x, c1y);
    extendBounds(c2x, c2y);
    extendBounds(x, y);
    setPosition(x, y);
    touched();
}

void GraphicsNode::drawRect(float x, float y, float w, float h) {
    if (!bothPaths([&](GraphicsPath& p) { p.rect(x, y, w, h); }))
        return;
    // Together with the corner added by setPosition, this covers the rectangle even when w or h is
    // negative.
    extendBounds(x + w, y + h);
    setPosition(x, y);
    touched();
}

void GraphicsNode::drawRoundRect(float x, float y, float w, float h, float ew, float eh) {
    if (!bothPaths([&](GraphicsPath& p) { p.roundRect(x, y, w, h, ew, eh); }))
        return;
    extendBounds(x, y);
    extendBounds(x + w, y + h);
    // The same vertical radius as the path: eh of 0 or -1 follows ew.
    float k = (eh == 0 || eh == -1) ? ew / 2 : eh / 2;
    setPosition(x + w, y + h - k);
    touched();
}

void GraphicsNode::drawCircle(float x, float y, float r) {
    if (!bothPaths([&](GraphicsPath& p) { p.arc(x, y, r, r, 0, kTwoPiF, false); }))
        return;
    // The box gets a margin of 1 before and 2 after, on top of any stroke padding. The pen ends at
    // the rightmost point, where the full turn from angle 0 closes.
    extendBounds(x - r - 1, y - r - 1);
    extendBounds(x + r + 2, y + r + 2);
    setPosition(x + r, y);
    touched();
}

void GraphicsNode::drawEllipse(float x, float y, float w, float h) {
    if (!bothPaths([&](GraphicsPath& p) { p.arc(x + w / 2, y + h / 2, w / 2, h / 2, 0, kTwoPiF, false); }))
        return;
    extendBounds(x - 1, y - 1);
    extendBounds(x + w + 2, y + h + 2);
    setPosition(x + w, y + h / 2);
    touched();
}

void GraphicsNode::drawArc(float x, float y, float r, float start, float end, bool anticlockwise) {
    // Moves the end one turn when it does not lie beyond the start in the drawing direction.
    // Clockwise from 3 to 1 becomes 3 to about 7.283; equal angles give a full circle.
    float e = end;
    if (anticlockwise && start <= end)
        e = end - kTwoPiF;
    else if (!anticlockwise && start >= end)
        e = end + kTwoPiF;
    if (!bothPaths([&](GraphicsPath& p) {
            // Gives the path the pen position, so arc adds a move only when its start lies
            // elsewhere.
            p.currentX = penX;
            p.currentY = penY;
            p.arc(x, y, r, r, start, e, anticlockwise);
        }))
        return;
    // arcBounds expects increasing angles, and an anticlockwise sweep covers the same points as
    // the clockwise one with its ends swapped.
    if (anticlockwise)
        arcBounds(x, y, r, end, start);
    else
        arcBounds(x, y, r, start, end);
    setPosition(x + r * std::cos(end), y + r * std::sin(end));
    touched();
}

void GraphicsNode::arcBounds(float x, float y, float r, float s, float e) {
    if (!allFinite({x, y, r, s, e}))
        return;
    // Nearly equal angles are treated as a full circle, matching how drawArc handles equal ones.
    if (std::fabs(s - e) < 0.01f || std::fabs(s - e) >= kTwoPiF) {
        extendBounds(x - r, y - r);
        extendBounds(x + r, y + r);
        return;
    }
    if (s > e)
        e += kTwoPiF;
    float minXo = std::min(r * std::cos(s), r * std::cos(e)),
          maxXo = std::max(r * std::cos(s), r * std::cos(e));
    float minYo = std::min(r * std::sin(s), r * std::sin(e)),
          maxYo = std::max(r * std::sin(s), r * std::sin(e));
    // The end points give the first limits; each quarter-turn angle inside the sweep then pushes
    // one side out to the full radius. With r 10 from 0.5 to 2, only index 1 is crossed, so y
    // reaches 10, while x runs from -5 to 9 after rounding outwards.
    std::int32_t first = saturateToInt(std::ceil(s / kHalfPi));
    std::int32_t last = saturateToInt(e / kHalfPi);
    // Four steps cover every quadrant; the sweep is below a full turn.
    for (std::int64_t i = first; i <= last && i < static_cast<std::int64_t>(first) + 5; i++) {
        // The double remainder maps negative quarter indices into 0 to 3, so -1 becomes 3.
        switch (((i % 4) + 4) % 4) {
        case 0:
            maxXo = r;
            break;
        case 1:
            maxYo = r;
            break;
        case 2:
            minXo = -r;
            break;
        default:
            minYo = -r;
            break;
        }
    }
    extendBounds(x + std::floor(minXo), y + std::floor(minYo));
    extendBounds(x + std::ceil(maxXo), y + std::ceil(maxYo));
}

bool GraphicsNode::roomForSegments() {
    if (segments_ < kMaxSegments)
        return true;
    // The message appears once per shape; clear resets the flag together with the segment count.
    if (!segmentLimitLogged_)
        Logger::log(LOG_ERROR,
                    "graphics node %d: more than %zu drawing commands; the rest of the shape is ignored", id,
                    kMaxSegments);
    segmentLimitLogged_ = true;
    return false;
}

void GraphicsNode::clear() {
    // The current pointers refer to paths owned by the list, so they are dropped before the list
    // is emptied.
    currentFill = nullptr;
    currentStroke = nullptr;
    paths.clear();
    segments_ = 0;
    segmentLimitLogged_ = false;
    resetBounds();
    touched();
}

void GraphicsNode::dropTexture() {
    if (texture)
        texture->decRef();
    texture = nullptr;
    setTexturePixels(0);
    changed = 1;
}

void GraphicsNode::setTexture(WebGLTexture* t) {
    if (texture)
        texture->decRef();
    // No reference is added here although one is released later, so the caller hands over a
    // reference it holds. For a non-null texture the pixel count has to be set separately.
    texture = t;
    if (!t)
        setTexturePixels(0);
}

void GraphicsNode::setTexturePixels(std::int64_t pixels) {
    // Adds only the difference to the shared total: going from 100 to 250 pixels adds 150, and
    // setting 0 gives the whole share back.
    DisplayPixelBudget::live += pixels - texturePixels;
    texturePixels = pixels;
}

void GraphicsNode::replay(CanvasRenderingContext2D& ctx) const {
    for (const auto& p : paths)
        p->replay(ctx);
}

} // namespace nimbo
