#pragma once
// The vector rasteriser behind every 2D canvas. It keeps a stack of drawing
// states, records path commands (already transformed into device space) in a
// float buffer, flattens curves into point lists, tessellates fills and
// strokes into anti-aliased triangle geometry and hands each drawing operation
// to a back-end, which renders the frame when it is flushed.
//
// Flattening is incremental: a cursor into the command buffer lets a path grow
// after it has been filled or stroked, and the flattened path survives the end
// of a frame until the next beginPath. fillRect and clearRect work on a second
// path cache so that they leave the current path alone.
//
// Clips belong to the state that was current when they were made: restore()
// pops exactly the clips of the state it drops, and clips made on the bottom
// state stay until the context goes away. Nested clips intersect. A frame
// starts from one state, but the back-end keeps its clips across the flush:
// each state level's clips wait for the save() that builds that level again
// in the new frame, so that the restore() dropping it still pops them.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/graphics/raster/VectorTypes.h"

namespace nimbo {

struct PathCache {
    std::vector<PathPoint> points;
    std::vector<VectorPath> paths;
    std::vector<VectorVertex> verts;
    float bounds[4] = {0, 0, 0, 0};
    // How the last path was finished: the orientation pass may have reversed
    // it and a last point on the first may have been dropped. Both are undone
    // before the path grows, so that new points join its real end.
    bool lastReversed = false;
    bool lastAutoClosed = false;
    std::uint8_t lastClosedBefore = 0;

    PathCache();
    void clear() {
        points.clear();
        paths.clear();
        lastReversed = lastAutoClosed = false;
    }
};

struct VectorState {
    CompositeState composite;
    VectorPaint fill;
    VectorPaint stroke;
    float strokeWidth = 1;
    float miterLimit = 10;
    std::int32_t lineJoin = JOIN_MITER;
    std::int32_t lineCap = CAP_BUTT;
    float alpha = 1;
    float xform[6] = {1, 0, 0, 1, 0, 0};
    VectorScissor scissor;
    // Clips pushed while this state was on top; a saved copy starts at 0.
    std::int32_t clipCount = 0;
};

// Gradient stop: offset 0..1 and colour.
struct VectorStop {
    float offset = 0;
    VectorColor color;
};

class VectorContext {
public:
    static constexpr int kMaxStates = 32;
    static constexpr int kRampWidth = 1024;
    // Upper limit of recorded command floats per path (about 87,000 line
    // segments); more is refused (logged once), so that a runaway script can
    // neither exhaust memory nor stall the frame: every fill of a path draws
    // a triangle fan over all of its points.
    static constexpr std::size_t kMaxCommandFloats = std::size_t(1) << 18;
    // Strokes wider than this (device pixels) are drawn this wide.
    static constexpr float kMaxStrokeWidth = 200.0f;

    enum Command : int { CMD_MOVETO = 0, CMD_LINETO = 1, CMD_BEZIERTO = 2, CMD_CLOSE = 3, CMD_WINDING = 4 };

    // Null when the back-end could not be made (its delete entry has run).
    static std::unique_ptr<VectorContext> create(const VectorBackend& backend);
    // Deletes the ramp textures, then the back-end.
    ~VectorContext();
    VectorContext(const VectorContext&) = delete;
    VectorContext& operator=(const VectorContext&) = delete;

    // --- frames -------------------------------------------------------------------
    void beginFrame(float width, float height, float devicePixelRatio);
    void cancelFrame();
    void endFrame(int flip);

    // --- state ----------------------------------------------------------------------
    void save();
    void restore();
    void reset();
    void setStrokeWidth(float width);
    float strokeWidth() const { return state().strokeWidth; }
    void setLineCap(int cap);
    // Round, bevel or miter; anything else is miter.
    void setLineJoin(int join);
    // Non-finite or non-positive limits are ignored.
    void setMiterLimit(float limit);
    void setGlobalAlpha(float alpha);
    // 0..10 the Porter-Duff operators and lighter, 11 multiply, 12 screen;
    // other numbers blend as source-over.
    void setCompositeOperation(int op);
    static CompositeState compositeFor(int op);

    void transform(float a, float b, float c, float d, float e, float f);
    void resetTransform();
    void translate(float x, float y);
    void rotate(float angle);
    void scale(float x, float y);
    const float* currentTransform() const { return state().xform; }

    void setFillColor(const VectorColor& color);
    void setStrokeColor(const VectorColor& color);
    void setFillPaint(const VectorPaint& paint);
    void setStrokePaint(const VectorPaint& paint);

    // Gradient paints sampled from a 1024 x 1 colour ramp. The ramp lives until
    // the flush after the next gradient replaces it, so draws queued earlier in
    // the frame keep theirs. Non-finite geometry gives a transparent paint.
    VectorPaint linearGradient(const VectorStop* stops, int count, float x0, float y0, float x1, float y1);
    // The inner radius and the second centre are accepted and not used: the
    // gradient runs from (x0, y0) out to r1.
    // Round (x, y) from `angle` (radians, clockwise on the canvas).
    VectorPaint conicGradient(const VectorStop* stops, int count, float angle, float x, float y);
    VectorPaint radialGradient(const VectorStop* stops, int count, float x0, float y0, float r0, float x1,
                               float y1, float r1);
    // The 1024 x 4 RGBA texels of a ramp (exposed for tests).
    static std::vector<std::uint8_t> buildRamp(const VectorStop* stops, int count);

    // --- paths ----------------------------------------------------------------------
    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void arc(float cx, float cy, float r, float a0, float a1, int direction);
    // An arc of the ellipse with radii rx, ry turned by `rotation` (radians)
    // about its centre; the angles are those of the unturned ellipse.
    void ellipse(float cx, float cy, float rx, float ry, float rotation, float a0, float a1, int direction);
    void closePath();
    void pathWinding(int winding);
    void rect(float x, float y, float w, float h);
    // A path put aside whole (its commands and what was flattened of them):
    // swapPath gives the path in force to `other` and takes `other`'s in its
    // place, so that a page's Path2D can be drawn and its own path kept.
    struct PathStore {
        std::vector<float> commands;
        float x = 0, y = 0;
        PathCache cache;
        std::size_t cursor = 0;
    };
    void swapPath(PathStore& other);

    void fill(int fillRule = FILL_NONZERO);
    // `dash`: the line dash in user space (lengths on and off in turn, an
    // even count; none for a solid line), started `dashOffset` along each
    // subpath; each dash takes the caps.
    void stroke(const std::vector<float>& dash = {}, float dashOffset = 0);
    void clip(int fillRule = FILL_NONZERO);
    void fillRect(float x, float y, float w, float h);
    void clearRect(float x, float y, float w, float h);
    void drawText(std::unique_ptr<TextDrawCommand> command);
    void drawImage(std::unique_ptr<ImageDrawCommand> command);

    // --- transform helpers (a, b, c, d, e, f) -------------------------------------------
    static void transformIdentity(float* t);
    // t becomes "t first, then s".
    static void transformMultiply(float* t, const float* s);
    // Identity and false when the determinant is within 1e-6 of zero.
    static bool transformInverse(float* inv, const float* t);
    static void transformPoint(float& dx, float& dy, const float* t, float sx, float sy);

    // --- read access (tests, back-ends) --------------------------------------------------
    const VectorState& state() const { return states_[static_cast<std::size_t>(stateCount_ - 1)]; }
    int stateCount() const { return stateCount_; }
    // Clips owned by state level `level` (0 the bottom), as far as this
    // frame or, between frames, the last one built it.
    int clipsAt(int level) const {
        return level >= 0 && level < stateCount_ ? states_[static_cast<std::size_t>(level)].clipCount : 0;
    }
    const std::vector<float>& commands() const { return commands_; }
    // The last point of the path in target pixels; false when the path has
    // no commands.
    bool lastPoint(float& x, float& y) const {
        x = commandX_;
        y = commandY_;
        return !commands_.empty();
    }
    const PathCache& cache() const { return *cache_; }
    float tessTolerance() const { return tessTol_; }
    float distTolerance() const { return distTol_; }
    float fringeWidth() const { return fringeWidth_; }
    int rampTexture() const { return rampTexture_; }
    const VectorBackend& backend() const { return backend_; }

private:
    VectorContext() = default;
    VectorState& top() { return states_[static_cast<std::size_t>(stateCount_ - 1)]; }
    // Appends path commands whose point operands are in user space, or
    // already in target pixels when `placed`.
    void appendCommands(const float* vals, int n, bool placed = false);
    bool finiteArgs(std::initializer_list<float> values, const char* what);
    void logRefusal(const char* what);

    // Flattening and tessellation on the current cache.
    void flattenPaths();
    void reopenLastPath();
    void finishPaths();
    // Each point's unit direction and distance to the next (cyclically).
    static void segmentDirections(PathPoint* pts, int count);
    void addPath();
    void addPoint(float x, float y, int flags);
    void closeLastPath();
    void setLastWinding(int winding);
    void tessellateBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          int level, int type);
    void calculateJoins(float w, int lineJoin, float miterLimit);
    // A stroke under a transform that stretches unevenly or shears: the pen
    // is round in user space, so the outline is made there and transformed.
    // False when the transform cannot be inverted.
    bool strokeInUserSpace();
    void strokePath();
    // The stroke paint under the current transform and alpha; a stroke
    // thinner than the fringe is widened to it and faded by its coverage,
    // squared.
    VectorPaint strokePaint(float& width, float fringe);
    bool expandFill(float w, int lineJoin, float miterLimit, bool evenOdd);
    bool expandStroke(float w, int lineCap, int lineJoin, float miterLimit);
    void rectFill(float x, float y, float w, float h, const VectorPaint& paint, CompositeState op);
    // The same for the corners in target pixels, in order round the box.
    void deviceRectFill(const float dev[8], const VectorPaint& paint, CompositeState op);
    // Whether the flattened path is one rectangle along the axes with its
    // corners on whole pixels; its corners in order round it go to `dev`.
    bool pixelRectPath(float dev[8]) const;
    // The box geometry is cut to before it reaches the back-end: the target
    // and a margin beyond any fringe (left, top, right, bottom).
    void cutBox(float* box) const;
    // Cuts the closed outline in cut_ ((x, y, flags) triples) to `box`, in
    // double precision; false (and nothing left) when memory runs out.
    bool cutOutline(const float* box);
    // When the flattened path reaches far past the target, makes the spare
    // cache current holding the path cut to the target's box (the caller
    // makes the main cache current again); else leaves the main cache.
    void cutFarPaths();
    // Takes out of the current cache's outlines the points where they go
    // out and straight back along themselves (making the spare cache current
    // with the result when the main one holds them): such a spike encloses
    // nothing, but its fringe would draw a line along it.
    void dropSpikes();
    int makeRamp(const VectorStop* stops, int count);
    void deleteRetiredRamps();

    VectorBackend backend_;
    std::vector<float> commands_;
    // The last command point, in target pixels.
    float commandX_ = 0, commandY_ = 0;
    VectorState states_[kMaxStates];
    int stateCount_ = 0;
    // Clips of each state level of the previous frame that its state in this
    // frame has not taken back yet (by save()).
    std::int32_t carriedClips_[kMaxStates] = {};
    PathCache mainCache_, spareCache_;
    PathCache* cache_ = &mainCache_;
    float tessTol_ = 0.25f, distTol_ = 0.01f, fringeWidth_ = 1.0f, devicePxRatio_ = 1.0f;
    // The target's size given to beginFrame, and how far beyond it geometry
    // cut to the target reaches (more than a fringe or a rectangle's quad).
    float viewWidth_ = 0, viewHeight_ = 0;
    static constexpr float kViewMargin = 8.0f;
    // How far past the target a path may reach before its fill or clip is
    // cut to the target; nearer paths go to the back-end as they are.
    static constexpr float kFarReach = 4096.0f;
    std::vector<double> cut_, cutSpare_;
    int rampTexture_ = 0;
    // Ramps replaced this frame; deleted after the flush that draws with them.
    std::vector<int> retiredRamps_;
    std::size_t flattenCursor_ = 0;
    bool refusalLogged_ = false;
};

} // namespace nimbo
