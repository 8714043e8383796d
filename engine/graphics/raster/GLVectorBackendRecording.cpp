// Recording: paths, paints and blends become calls and uniform blocks, merged where one draw can do.
#include "engine/graphics/raster/GLVectorBackend.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackendBlock.h"
#include "engine/graphics/raster/VectorContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

using namespace glvector;

namespace {

// Spreads a 2x3 affine matrix over three columns of four floats, the padding a std140 mat3 has.
// The input is {a, b, c, d, tx, ty}, so the translation lands in m[8] and m[9], and the 1 in m[10]
// makes the matrix homogeneous.
void matrixToBlock(float* m, const float* t) {
    m[0] = t[0];
    m[1] = t[1];
    m[2] = 0;
    m[3] = 0;
    m[4] = t[2];
    m[5] = t[3];
    m[6] = 0;
    m[7] = 0;
    m[8] = t[4];
    m[9] = t[5];
    m[10] = 1;
    m[11] = 0;
}

// Colours enter the blocks and the vertices with their alpha already multiplied in: red at alpha
// 0.5 becomes (0.5, 0, 0, 0.5). The fallback blend in blendFor, with its source factor of one,
// relies on this form.
void premultiplied(float* out, const VectorColor& c) {
    out[0] = c.r * c.a;
    out[1] = c.g * c.a;
    out[2] = c.b * c.a;
    out[3] = c.a;
}

// Tests only for opacity, not for a single colour: a gradient between two opaque colours passes as
// well. Where one colour is needed, the callers ask solidPaint in addition.
bool opaquePlain(const VectorPaint& paint) {
    return paint.image == 0 && paint.innerColor.a >= 1.0f && paint.outerColor.a >= 1.0f;
}

} // namespace

// ---- paints and blocks ----------------------------------------------------------------------

GLenum GLVectorBackend::glFactor(int factor) {
    // GL_INVALID_ENUM serves as the marker for an unknown factor; blendFor looks for it and it
    // must not reach the GL blend state.
    switch (factor) {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case BLEND_ONE_MINUS_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_DST_COLOR:
        return GL_DST_COLOR;
    case BLEND_ONE_MINUS_DST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case BLEND_ONE_MINUS_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DST_ALPHA:
        return GL_DST_ALPHA;
    case BLEND_ONE_MINUS_DST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_SRC_ALPHA_SATURATE:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_INVALID_ENUM;
    }
}

void GLVectorBackend::blendFor(CompositeState op, BackendCall& call) {
    blendFor(op, call.blend);
    // Outside the shape the source is zero, so a destination factor of zero or of source alpha
    // (also zero there) erases what lies beneath. Only an unbounded operation may do that beyond
    // the shape. The RGB destination factor decides, read after the fallback of the other overload
    // has been applied.
    call.clearsUncovered = !op.bounded && (call.blend[1] == GL_ZERO || call.blend[1] == GL_SRC_ALPHA);
}

// Fills out in the order source RGB, destination RGB, source alpha, destination alpha, which is
// the order glBlendFuncSeparate takes.
void GLVectorBackend::blendFor(CompositeState op, GLenum out[4]) {
    out[0] = glFactor(op.srcRGB);
    out[1] = glFactor(op.dstRGB);
    out[2] = glFactor(op.srcAlpha);
    out[3] = glFactor(op.dstAlpha);
    // One unknown factor discards all four: the result is plain source-over for premultiplied
    // colours rather than a mix of valid and guessed factors.
    if (out[0] == GL_INVALID_ENUM || out[1] == GL_INVALID_ENUM || out[2] == GL_INVALID_ENUM ||
        out[3] == GL_INVALID_ENUM) {
        out[0] = GL_ONE;
        out[1] = GL_ONE_MINUS_SRC_ALPHA;
        out[2] = GL_ONE;
        out[3] = GL_ONE_MINUS_SRC_ALPHA;
    }
}

// Writes one whole uniform block of kBlockFloats floats at b, clearing it first, so nothing from
// an earlier use survives and equal inputs give equal blocks. Callers that need another shader
// type overwrite B_TYPE afterwards.
void GLVectorBackend::convertPaint(float* b, const VectorPaint& paint, const VectorScissor& scissor,
                                   float width, float fringe, float strokeThreshold) const {
    std::fill_n(b, kBlockFloats, 0.0f);
    premultiplied(b + B_INNER, paint.innerColor);
    premultiplied(b + B_OUTER, paint.outerColor);
    // An extent below -0.5 means that no scissor is set. The scissor matrix then stays zero, which
    // maps each point to the origin, well inside the extent of 1, so one block layout serves both
    // cases.
    if (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f) {
        b[B_SCISSOR_EXT] = b[B_SCISSOR_EXT + 1] = 1.0f;
        b[B_SCISSOR_SCALE] = b[B_SCISSOR_SCALE + 1] = 1.0f;
    } else {
        float inv[6];
        // The block holds the inverse, which takes a position back into the scissor's own space,
        // where the test is a plain comparison with the extent.
        VectorContext::transformInverse(inv, scissor.xform);
        matrixToBlock(b + B_SCISSOR_MAT, inv);
        b[B_SCISSOR_EXT] = scissor.extent[0];
        b[B_SCISSOR_EXT + 1] = scissor.extent[1];
        const float* t = scissor.xform;
        // The length of each row of the transform is its scale along that axis, here expressed in
        // fringe widths: a scale of 2 with a fringe of 0.5 gives 4.
        b[B_SCISSOR_SCALE] = std::sqrt(t[0] * t[0] + t[2] * t[2]) / fringe;
        b[B_SCISSOR_SCALE + 1] = std::sqrt(t[1] * t[1] + t[3] * t[3]) / fringe;
    }
    b[B_EXTENT] = paint.extent[0];
    b[B_EXTENT + 1] = paint.extent[1];
    // Half the width plus half a fringe, counted in fringes. A stroke of width 4 with fringe 1
    // gives 2.5; a fill passes its fringe as the width and gets 1; the even-odd fringe passes
    // width 0 and gets 0.5.
    b[B_STROKE_MULT] = fringe > 0 ? (width * 0.5f + fringe * 0.5f) / fringe : 1.0f;
    b[B_STROKE_THR] = strokeThreshold;

    float inv[6];
    // An image id that findTexture does not know ends in the same branch as no image at all, so
    // the paint falls back to its colours.
    const BackendTexture* tex = paint.image ? findTexture(paint.image) : nullptr;
    if (tex) {
        // Mirrors the image about its horizontal middle before the paint's own transform: shift up
        // by half the height, negate y, shift back. With a height of 100, y = 0 becomes 100 and y
        // = 50 stays where it is.
        if (tex->flags & IMAGE_FLIP_Y) {
            float m1[6], m2[6];
            VectorContext::transformIdentity(m1);
            m1[5] = -paint.extent[1] * 0.5f;
            float flip[6] = {1, 0, 0, -1, 0, 0};
            VectorContext::transformMultiply(m1, flip);
            VectorContext::transformIdentity(m2);
            m2[5] = paint.extent[1] * 0.5f;
            VectorContext::transformMultiply(m1, m2);
            VectorContext::transformMultiply(m1, paint.xform);
            VectorContext::transformInverse(inv, m1);
        } else {
            VectorContext::transformInverse(inv, paint.xform);
        }
        // The gradient kinds count only when a texture was found. Radius and feather go along for
        // kinds 1 and 2; kind 3 and plain images leave both at the zero set above.
        if (paint.gradientKind == 1) {
            b[B_TYPE] = SHADER_RAMP;
            b[B_RADIUS] = paint.radius;
            b[B_FEATHER] = paint.feather;
        } else if (paint.gradientKind == 2) {
            b[B_TYPE] = SHADER_TWO_CIRCLES;
            b[B_RADIUS] = paint.radius;
            b[B_FEATHER] = paint.feather;
        } else if (paint.gradientKind == 3) {
            b[B_TYPE] = SHADER_CONIC;
        } else {
            b[B_TYPE] = SHADER_IMAGE;
        }
        // Tells the shader how to read a texel: 2 for a single alpha channel, 0 for colours
        // already multiplied by alpha, 1 for colours that still need it.
        if (tex->type == TEXTURE_ALPHA)
            b[B_TEX_TYPE] = 2;
        else
            b[B_TEX_TYPE] = (tex->flags & IMAGE_PREMULTIPLIED) ? 0.0f : 1.0f;
    } else {
        // A paint without a (known) texture draws its colours; a zero feather
        // would divide by zero in the shader.
        b[B_TYPE] = SHADER_GRADIENT;
        b[B_RADIUS] = paint.radius;
        // The feather is replaced by 1 when it is 0.0001 or less; larger values pass unchanged.
        b[B_FEATHER] = paint.feather > 1e-4f ? paint.feather : 1.0f;
        VectorContext::transformInverse(inv, paint.xform);
    }
    matrixToBlock(b + B_PAINT_MAT, inv);
}

// Appends n zeroed blocks and returns the index of the first, counted in blocks, not floats, so
// callers multiply by kBlockFloats. The resize may move the storage: take pointers into uniforms_
// only after this call, and ask for all blocks of a draw at once.
int GLVectorBackend::allocBlocks(int n) {
    const std::size_t at = uniforms_.size() / kBlockFloats;
    uniforms_.resize(uniforms_.size() + static_cast<std::size_t>(n) * kBlockFloats, 0.0f);
    return static_cast<int>(at);
}

// ---- recording -------------------------------------------------------------------------------

bool GLVectorBackend::mergeable(const BackendCall& last, int kind, const VectorPaint& paint,
                                CompositeState op, const VectorScissor& scissor, float fringe,
                                float strokeWidth) const {
    // The key fields describe the call that setKey last saw, so last has to be the open call. A
    // finalised call already has its indices, and paths added to it now would not appear in them.
    if (last.kind != kind || last.finalised)
        return false;
    // Solid fills and strokes carry their colour per vertex: any colours
    // merge (strokes of one width, opaque, as a single pass draws them).
    if (last.solid && kind == CALL_STROKE)
        return solidPaint(paint, scissor) && opaquePlain(paint) && op == keyOp_ && op.isSourceOver() &&
               fringe == keyFringe_ && strokeWidth == last.strokeWidth;
    // Paint and scissor need no comparison with the key here: solidPaint demands one colour and no
    // scissor, and the colour travels with the vertices. Blend and fringe belong to the whole call
    // and must be equal.
    if (last.solid)
        return kind == CALL_CONVEX_FILL && solidPaint(paint, scissor) && op == keyOp_ && fringe == keyFringe_;
    // Calls that are not solid draw with the uniform block of their first shape, so whatever goes
    // into that block has to be the same for a shape that joins.
    if (!(paint == keyPaint_) || !(op == keyOp_) || !(scissor == keyScissor_) || fringe != keyFringe_)
        return false;
    // Only source-over commutes with itself, so that one merged draw equals
    // the separate draws.
    if (!op.isSourceOver())
        return false;
    // Each convex path is filled by its own fan without a shared winding count, so several can go
    // into one draw.
    if (kind == CALL_CONVEX_FILL)
        return true;
    // A merged stroke is stencilled once over both shapes: that matches two
    // separate strokes only where a second blend changes nothing (opaque
    // plain colour), and the fringe depends on the width.
    if (kind == CALL_STROKE)
        return strokeWidth == last.strokeWidth && opaquePlain(paint);
    // Non-convex fills would share one winding count: never merged.
    return false;
}

// The scissor must be absent because shapes merged into a solid call share one uniform block, and
// only the colour is carried per vertex. Equal inner and outer colours make radius and feather
// irrelevant.
bool GLVectorBackend::solidPaint(const VectorPaint& paint, const VectorScissor& scissor) const {
    // Any operation will do: a solid call's triangles keep their drawing
    // order, so one draw blends as the separate draws would (the caller
    // leaves out operations that clear what the shape leaves uncovered).
    return paint.image == 0 && paint.gradientKind == 0 && paint.innerColor == paint.outerColor &&
           (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f);
}

// Called when a new call is opened, not when a shape joins one. For a solid call keyPaint_ is
// therefore the paint of its first shape only, which does no harm since the solid branches of
// mergeable do not read it.
void GLVectorBackend::setKey(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                             float fringe) {
    keyPaint_ = paint;
    keyOp_ = op;
    keyScissor_ = scissor;
    keyFringe_ = fringe;
}

// Appends the paths' vertices to verts_ and one PathRange per path to paths_, then extends the
// call. Returns the number of vertices, or -1 when memory runs out, with both arrays cut back to
// their old length. A colour is given for solid calls only and is repeated for each vertex;
// withFill is false for strokes.
int GLVectorBackend::copyPaths(const VectorPath* paths, int npaths, bool withFill, BackendCall& call,
                               const float* colour) {
    int total = 0;
    for (int i = 0; i < npaths; i++) {
        if (withFill && paths[i].fill)
            total += paths[i].fillCount;
        if (paths[i].stroke)
            total += paths[i].strokeCount;
    }
    const std::size_t oldPaths = paths_.size(), oldVerts = verts_.size();
    try {
        // Growth adds half the present capacity on top of the need, since reserving the exact size
        // would reallocate again and again. With a vertex capacity of 4096, 4000 in use and 200
        // more needed, the request is 4200 + 2048 = 6248.
        if (paths_.size() + npaths > paths_.capacity())
            paths_.reserve(std::max<std::size_t>(paths_.size() + npaths, 128) + paths_.capacity() / 2);
        if (verts_.size() + total > verts_.capacity())
            verts_.reserve(std::max<std::size_t>(verts_.size() + total, 4096) + verts_.capacity() / 2);
        for (int i = 0; i < npaths; i++) {
            const VectorPath& p = paths[i];
            PathRange r;
            if (withFill && p.fill && p.fillCount > 0) {
                r.fillOffset = static_cast<std::int32_t>(verts_.size());
                r.fillCount = p.fillCount;
                verts_.insert(verts_.end(), p.fill, p.fill + p.fillCount);
            }
            if (p.stroke && p.strokeCount > 0) {
                r.stripOffset = static_cast<std::int32_t>(verts_.size());
                r.stripCount = p.strokeCount;
                verts_.insert(verts_.end(), p.stroke, p.stroke + p.strokeCount);
            }
            // A range is stored even for a path without vertices, because pathCount grows by
            // npaths below and has to match the entries in paths_.
            paths_.push_back(r);
        }
        if (colour) {
            // Opaque colours without a fringe cover whole pixels with
            // themselves: nothing to blend.
            if (colour[3] < 1.0f)
                call.opaque = false;
            for (int i = 0; i < npaths; i++)
                if (paths[i].stroke && paths[i].strokeCount > 0)
                    call.opaque = false;
            // colours_ runs parallel to verts_, four floats a vertex, but only solid shapes write
            // to it. The resize pads the gap left by other calls with zeros, or trims what a
            // failed copy left behind, so the new colours start at the right vertex.
            colours_.resize(oldVerts * 4);
            colours_.reserve(verts_.capacity() * 4);
            for (std::size_t v = oldVerts; v < verts_.size(); v++)
                colours_.insert(colours_.end(), colour, colour + 4);
        }
    } catch (const std::bad_alloc&) {
        paths_.resize(oldPaths);
        verts_.resize(oldVerts);
        return -1;
    }
    // The offset is set by the first paths alone. A call's paths must lie side by side in paths_,
    // which holds because other commands close the open call before they add anything.
    if (call.pathCount == 0)
        call.pathOffset = static_cast<std::int32_t>(oldPaths);
    call.pathCount += npaths;
    call.vertexTotal += total;
    return total;
}

// Ends merging into the open call and builds its indices. It has to run before another command is
// recorded: a shape joining later would be drawn ahead of that command. With no call open it does
// nothing.
void GLVectorBackend::finaliseOpen() {
    if (openCall_ >= 0 && openCall_ < static_cast<int>(calls_.size()))
        finaliseCall(calls_[openCall_]);
    openCall_ = -1;
}

// Turns the collected path ranges into indices. Solid calls get one triangle list with fans and
// fringes together; other calls get fans and one joined strip; a CALL_FILL also gets a cover quad.
// Indices are absolute positions in verts_, so merged paths need no base vertex.
void GLVectorBackend::finaliseCall(BackendCall& call) {
    if (call.finalised)
        return;
    call.finalised = true;
    if (call.kind != CALL_FILL && call.kind != CALL_CONVEX_FILL && call.kind != CALL_STROKE)
        return;
    try {
        if (call.solid) {
            // One triangle list in drawing order: each path's fan, then its
            // fringe strip as triangles of the strip's facing; cut into runs
            // where the program changes between fills and rectangle quads.
            call.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
            call.runOffset = static_cast<std::int32_t>(solidRuns_.size());
            for (int i = 0; i < call.pathCount; i++) {
                PathRange& r = paths_[static_cast<std::size_t>(call.pathOffset + i)];
                // A run starts at the call's first path and wherever the rect flag changes, and
                // starting one fixes the length of the run before it. Paths of the kinds fill,
                // fill, rectangle, fill give three runs.
                if (solidRuns_.size() == static_cast<std::size_t>(call.runOffset) ||
                    solidRuns_.back().rect != r.rect) {
                    if (solidRuns_.size() > static_cast<std::size_t>(call.runOffset))
                        solidRuns_.back().indexCount =
                            static_cast<std::int32_t>(indices_.size()) - solidRuns_.back().indexOffset;
                    solidRuns_.push_back({static_cast<std::int32_t>(indices_.size()), 0, r.rect});
                }
                r.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
                if (r.rect) {
                    const auto f = static_cast<std::uint32_t>(r.fillOffset);
                    // The four corners go round the quad, so the two triangles share the diagonal
                    // from the first to the third and face the same way.
                    indices_.insert(indices_.end(), {f, f + 1, f + 2, f, f + 2, f + 3});
                    continue;
                }
                const auto f = static_cast<std::uint32_t>(r.fillOffset);
                // A fan of n vertices gives n - 2 triangles: five vertices give (0,1,2), (0,2,3),
                // (0,3,4). Fewer than three give none.
                for (std::uint32_t k = 1; static_cast<int>(k) + 1 < r.fillCount; k++)
                    indices_.insert(indices_.end(), {f, f + k, f + k + 1});
                if (!(flags_ & FLAG_ANTIALIAS))
                    continue;
                const auto s0 = static_cast<std::uint32_t>(r.stripOffset);
                for (std::uint32_t k = 0; static_cast<int>(k) + 2 < r.stripCount; k++) {
                    // Every second triangle of a strip is wound the other way, so the odd ones
                    // swap their first two indices. Five vertices give (0,1,2), (2,1,3), (2,3,4),
                    // all with one facing.
                    if (k % 2 == 0)
                        indices_.insert(indices_.end(), {s0 + k, s0 + k + 1, s0 + k + 2});
                    else
                        indices_.insert(indices_.end(), {s0 + k + 1, s0 + k, s0 + k + 2});
                }
            }
            call.fillIndexCount = static_cast<std::int32_t>(indices_.size()) - call.fillIndexOffset;
            call.stripIndexOffset = static_cast<std::int32_t>(indices_.size());
            // The fringes are already part of the triangle list above, so the separate strip range
            // stays empty and they are not drawn twice.
            call.stripIndexCount = 0;
            // The last run has no successor to close it, so its length is fixed here.
            if (solidRuns_.size() > static_cast<std::size_t>(call.runOffset))
                solidRuns_.back().indexCount =
                    static_cast<std::int32_t>(indices_.size()) - solidRuns_.back().indexOffset;
            call.runCount = static_cast<std::int32_t>(solidRuns_.size()) - call.runOffset;
            return;
        }
        if (call.kind != CALL_STROKE) {
            call.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
            for (int i = 0; i < call.pathCount; i++) {
                PathRange& r = paths_[static_cast<std::size_t>(call.pathOffset + i)];
                r.fillIndexOffset = static_cast<std::int32_t>(indices_.size());
                // The same fan as in the solid case, but kept apart from the fringe, which follows
                // as a strip.
                for (int k = 1; k + 1 < r.fillCount; k++) {
                    indices_.push_back(static_cast<std::uint32_t>(r.fillOffset));
                    indices_.push_back(static_cast<std::uint32_t>(r.fillOffset + k));
                    indices_.push_back(static_cast<std::uint32_t>(r.fillOffset + k + 1));
                }
            }
            call.fillIndexCount = static_cast<std::int32_t>(indices_.size()) - call.fillIndexOffset;
        }
        // All strips of the call become one strip, joined by degenerate
        // triangles (an even number of vertices per path keeps the facing).
        call.stripIndexOffset = static_cast<std::int32_t>(indices_.size());
        // Paths without a strip are passed over, so the first and last that have one must be known
        // beforehand: the joining indices belong between strips, not at the two ends.
        int last = -1, first = -1;
        for (int i = 0; i < call.pathCount; i++)
            if (paths_[static_cast<std::size_t>(call.pathOffset + i)].stripCount > 0) {
                if (first < 0)
                    first = i;
                last = i;
            }
        for (int i = 0; i < call.pathCount; i++) {
            PathRange& r = paths_[static_cast<std::size_t>(call.pathOffset + i)];
            if (r.stripCount <= 0)
                continue;
            // The last index of one strip and the first of the next are doubled. Strips 0-3 and
            // 4-7 become 0 1 2 3 3 4 4 5 6 7: triangles with a repeated index have no area, and
            // the second strip begins at the even position 6, which keeps its facing. For a later
            // path the offset stored here points at the doubled index.
            r.stripIndexOffset = static_cast<std::int32_t>(indices_.size());
            if (i != first)
                indices_.push_back(static_cast<std::uint32_t>(r.stripOffset));
            for (int k = 0; k < r.stripCount; k++)
                indices_.push_back(static_cast<std::uint32_t>(r.stripOffset + k));
            if (i != last)
                indices_.push_back(static_cast<std::uint32_t>(r.stripOffset + r.stripCount - 1));
        }
        call.stripIndexCount = static_cast<std::int32_t>(indices_.size()) - call.stripIndexOffset;
        if (call.kind == CALL_FILL) {
            // Two triangles over the shape's bounding box, for the cover step after the stencil.
            // bounds_ still belongs to this call only because renderFill and renderRect finalise
            // the open call before storing new bounds.
            call.triangleOffset = static_cast<std::int32_t>(verts_.size());
            call.triangleCount = 6;
            const float* b = bounds_;
            verts_.push_back({b[0], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[1], 0.5f, 1.0f});
            verts_.push_back({b[0], b[3], 0.5f, 1.0f});
            verts_.push_back({b[2], b[1], 0.5f, 1.0f});
            verts_.push_back({b[0], b[1], 0.5f, 1.0f});
        }
    } catch (const std::bad_alloc&) {
        // Drawn without geometry rather than with half of it.
        call.kind = CALL_NONE;
    }
}

// Boxes are left, top, right, bottom: the minimum of the first pair and the maximum of the second
// enclose both.
void GLVectorBackend::widenBounds(const float* box) {
    bounds_[0] = std::min(bounds_[0], box[0]);
    bounds_[1] = std::min(bounds_[1], box[1]);
    bounds_[2] = std::max(bounds_[2], box[2]);
    bounds_[3] = std::max(bounds_[3], box[3]);
}

void GLVectorBackend::renderFill(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                                 float fringe, const float* bounds, const VectorPath* paths, int npaths,
                                 int fillRule) {
    if (npaths <= 0)
        return;
    // Only a single convex path under the non-zero rule can be drawn directly. Several paths may
    // overlap or cut holes, so they go through the stencil even when each is convex.
    const int kind =
        (fillRule == FILL_NONZERO && npaths == 1 && paths[0].convex) ? CALL_CONVEX_FILL : CALL_FILL;
    float colour[4];
    premultiplied(colour, paint.innerColor);
    if (openCall_ >= 0 && mergeable(calls_[openCall_], kind, paint, op, scissor, fringe, 0)) {
        BackendCall& call = calls_[openCall_];
        // When the copy fails, this shape is dropped and the open call keeps the shapes it already
        // had.
        if (copyPaths(paths, npaths, true, call, call.solid ? colour : nullptr) < 0)
            return;
        widenBounds(bounds);
        return;
    }
    // Must come before copyPaths and before bounds_ is overwritten: finalising may append a cover
    // quad to verts_, and it takes that quad from the old bounds.
    finaliseOpen();
    try {
        BackendCall call;
        call.kind = kind;
        call.image = paint.image;
        call.fillRule = fillRule;
        blendFor(op, call);
        // A shape that clears its surroundings cannot be solid, because merging would let one
        // shape's clearing affect its neighbours in the same draw.
        call.solid = kind == CALL_CONVEX_FILL && !call.clearsUncovered && solidPaint(paint, scissor);
        if (copyPaths(paths, npaths, true, call, call.solid ? colour : nullptr) < 0)
            return;
        if (kind == CALL_FILL) {
            const bool evenOdd = fillRule == FILL_EVENODD;
            // The first block only writes the stencil, the second paints, and the third, for
            // even-odd alone, paints the fringe at half strength. They lie in a row, so one offset
            // finds them all.
            call.uniformOffset = allocBlocks(evenOdd ? 3 : 2);
            float* b0 = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
            std::fill_n(b0, kBlockFloats, 0.0f);
            b0[B_STROKE_THR] = -1.0f;
            b0[B_TYPE] = SHADER_STENCIL;
            convertPaint(b0 + kBlockFloats, paint, scissor, fringe, fringe, -1.0f);
            // The even-odd fringe is a tent centred on the outline at half
            // strength, so that the outer half-pixel fades from 0.5 to 0.
            if (evenOdd)
                convertPaint(b0 + 2 * kBlockFloats, paint, scissor, 0.0f, fringe, -1.0f);
        } else {
            call.uniformOffset = allocBlocks(1);
            convertPaint(&uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats], paint,
                         scissor, fringe, fringe, -1.0f);
        }
        // The call is added only once its vertices and blocks exist. If memory runs out earlier,
        // whatever was appended stays unreferenced and no call is open.
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        return;
    }
    // The call stays open for the next shape to join. A CALL_FILL never merges, but it still waits
    // here for finaliseOpen to build its indices and cover quad.
    openCall_ = static_cast<int>(calls_.size()) - 1;
    setKey(paint, op, scissor, fringe);
    std::copy_n(bounds, 4, bounds_);
}

// Records a solid rectangle as one quad with edge distances instead of a fan and a fringe. False
// means that nothing was recorded and the caller has to draw it another way; true means it was
// dealt with, which includes being dropped for lack of memory.
bool GLVectorBackend::renderRect(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                                 float fringe, const float* box) {
    if (!(flags_ & FLAG_ANTIALIAS) || !solidPaint(paint, scissor))
        return false;
    BackendCall call;
    call.kind = CALL_CONVEX_FILL;
    blendFor(op, call);
    if (call.clearsUncovered)
        return false;
    float colour[4];
    premultiplied(colour, paint.innerColor);
    // The open call has to be solid, since a rectangle brings its own colour. It may hold ordinary
    // convex fills: the rect flag lets finaliseCall split the two into separate runs.
    const bool merge = openCall_ >= 0 && calls_[openCall_].solid &&
                       mergeable(calls_[openCall_], CALL_CONVEX_FILL, paint, op, scissor, fringe, 0);
    // Finishing the open call may append geometry of its own (a fill's
    // cover quad): the rectangle's vertices go after it.
    if (!merge)
        finaliseOpen();
    const std::size_t oldPaths = paths_.size(), oldVerts = verts_.size();
    try {
        if (!merge) {
            call.image = paint.image;
            call.solid = true;
            call.uniformOffset = allocBlocks(1);
            convertPaint(&uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats], paint,
                         scissor, fringe, fringe, -1.0f);
            calls_.push_back(call);
            openCall_ = static_cast<int>(calls_.size()) - 1;
            setKey(paint, op, scissor, fringe);
            std::copy_n(box, 4, bounds_);
        }
        // Half a pixel beyond each edge reaches every pixel the rectangle
        // touches; each vertex carries its distances to the four edges.
        const float l = box[0], t = box[1], r = box[2], b = box[3];
        // Under an operator that drops the destination (clearRect) every
        // pixel the quad reaches is written, also one whose centre lies on
        // the quad's border, which the rectangle does not cover at all. A
        // quad pulled in by a 64th of a pixel (more than the rasteriser's
        // snap to its grid) leaves it alone.
        const float reach = call.blend[1] == GL_ZERO ? 0.5f - 1.0f / 64.0f : 0.5f;
        // Corners in the order of a fill's outline, whose facing the flush
        // keeps (it culls the other).
        const float xs[4] = {l - reach, l - reach, r + reach, r + reach};
        const float ys[4] = {t - reach, b + reach, b + reach, t - reach};
        if (verts_.size() + 4 > verts_.capacity())
            verts_.reserve(std::max<std::size_t>(verts_.size() + 4, 4096) + verts_.capacity() / 2);
        // Colours and edge distances are both four floats per vertex, parallel to verts_. Vertices
        // of other shapes added since the last rectangle get zeros, so that the new entries line
        // up.
        colours_.resize(oldVerts * 4);
        edges_.resize(oldVerts * 4);
        for (int k = 0; k < 4; k++) {
            verts_.push_back({xs[k], ys[k], 0.5f, 1.0f});
            colours_.insert(colours_.end(), colour, colour + 4);
            // Distances to the left, right, top and bottom edges, positive inside. For a rectangle
            // from x = 10 to 20 with a reach of 0.5, the left corners hold -0.5 and 10.5;
            // interpolated to a pixel centre at 10.5 they read 0.5 and 9.5.
            edges_.insert(edges_.end(), {xs[k] - l, r - xs[k], ys[k] - t, b - ys[k]});
        }
        PathRange range;
        range.fillOffset = static_cast<std::int32_t>(oldVerts);
        range.fillCount = 4;
        range.rect = true;
        paths_.push_back(range);
    } catch (const std::bad_alloc&) {
        // The call may stay open without a path when this happens. The next shape to join finds
        // pathCount at zero and sets the offset then.
        paths_.resize(oldPaths);
        verts_.resize(oldVerts);
        return true; // dropped, as a fill that cannot grow is
    }
    BackendCall& open = calls_[openCall_];
    if (open.pathCount == 0)
        open.pathOffset = static_cast<std::int32_t>(oldPaths);
    open.pathCount++;
    open.vertexTotal += 4;
    // Its edges are blended.
    open.opaque = false;
    widenBounds(box);
    return true;
}

// Records a fill of the whole view as a clear. False leaves the drawing to the caller. Calls
// recorded earlier are kept; the clear simply follows them.
bool GLVectorBackend::renderCover(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                                  const float* box) {
    if (!(box[0] <= 0.0f && box[1] <= 0.0f && box[2] >= view_[0] && box[3] >= view_[1]) ||
        !solidPaint(paint, scissor))
        return false;
    // Each pixel must end as the source: its factor one, the destination's
    // none (or none left under an opaque source).
    GLenum blend[4];
    blendFor(op, blend);
    const bool opaque = paint.innerColor.a >= 1.0f;
    // Checks the RGB pair, then the alpha pair. Source-over passes with an opaque colour, as its
    // destination factor is 1 - 1 = 0; at alpha 0.5 half the destination would remain, so it is
    // refused.
    for (int k = 0; k < 4; k += 2)
        if (blend[k] != GL_ONE ||
            !(blend[k + 1] == GL_ZERO || (opaque && blend[k + 1] == GL_ONE_MINUS_SRC_ALPHA)))
            return false;
    // A clip in force where the call is drawn limits it; the recorded pushes
    // and pops tell whether one will be.
    std::size_t clips = clipStack_.size();
    // Replays the recorded clip commands on top of the clips already standing: one standing clip
    // and one recorded pop leave none, and the clear is allowed.
    for (const BackendCall& c : calls_) {
        if (c.kind == CALL_CLIP_PUSH)
            clips++;
        else if (c.kind == CALL_CLIP_POP && clips > 0)
            clips--;
    }
    if (clips != 0)
        return false;
    finaliseOpen();
    try {
        BackendCall call;
        call.kind = CALL_CLEAR;
        call.finalised = true;
        call.uniformOffset = allocBlocks(1);
        float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
        // A clear needs nothing but its colour, so the rest of the block stays zero.
        std::fill_n(b, kBlockFloats, 0.0f);
        premultiplied(b + B_INNER, paint.innerColor);
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        // No call was added, so the caller can still try to draw the shape the usual way.
        return false;
    }
    return true;
}

// Uses only the strips of the paths, not their fills. Strokes need no cover quad, so bounds_ is
// neither read nor set here.
void GLVectorBackend::renderStroke(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                                   float fringe, float strokeWidth, const VectorPath* paths, int npaths) {
    if (npaths <= 0)
        return;
    float colour[4];
    premultiplied(colour, paint.innerColor);
    if (openCall_ >= 0 &&
        mergeable(calls_[openCall_], CALL_STROKE, paint, op, scissor, fringe, strokeWidth)) {
        copyPaths(paths, npaths, false, calls_[openCall_], calls_[openCall_].solid ? colour : nullptr);
        return;
    }
    finaliseOpen();
    try {
        BackendCall call;
        call.kind = CALL_STROKE;
        call.image = paint.image;
        call.strokeWidth = strokeWidth;
        // An opaque plain colour drawn over itself with source-over changes
        // nothing inside the stroke, so the three stencil passes that keep a
        // stroke from blending twice reduce to one plain pass.
        call.singlePass = op.isSourceOver() && opaquePlain(paint);
        // Such strokes of one width merge whatever their colours, carried
        // by the vertices.
        call.solid = call.singlePass && (flags_ & FLAG_ANTIALIAS) && solidPaint(paint, scissor);
        blendFor(op, call);
        if (copyPaths(paths, npaths, false, call, call.solid ? colour : nullptr) < 0)
            return;
        // The two blocks differ only in the threshold: -1 lies below any coverage, while 1 -
        // 0.5/255, about 0.998, is half an 8-bit step under full coverage. They are adjacent, so a
        // single offset serves both.
        if (flags_ & FLAG_STENCIL_STROKES) {
            call.uniformOffset = allocBlocks(2);
            float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
            convertPaint(b, paint, scissor, strokeWidth, fringe, -1.0f);
            convertPaint(b + kBlockFloats, paint, scissor, strokeWidth, fringe, 1.0f - 0.5f / 255.0f);
        } else {
            call.uniformOffset = allocBlocks(1);
            convertPaint(&uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats], paint,
                         scissor, strokeWidth, fringe, -1.0f);
        }
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        return;
    }
    openCall_ = static_cast<int>(calls_.size()) - 1;
    setKey(paint, op, scissor, fringe);
}

// Copies the outlines into a ClipPath of its own, so the clip does not depend on the caller's
// arrays. Outlines of fewer than three points enclose nothing and are skipped; a clip left with no
// outline is still pushed, so that the matching pop finds it.
void GLVectorBackend::renderClipPush(CompositeState op, const VectorPath* paths, int npaths, int fillRule) {
    finaliseOpen();
    try {
        auto clip = std::make_shared<ClipPath>();
        clip->evenOdd = fillRule == FILL_EVENODD;
        for (int i = 0; paths && i < npaths; i++) {
            const VectorPath& p = paths[i];
            if (!p.clip || p.clipCount < 3)
                continue;
            clip->pathStarts.push_back(static_cast<std::int32_t>(clip->vertices.size()));
            clip->pathCounts.push_back(p.clipCount);
            clip->vertices.insert(clip->vertices.end(), p.clip, p.clip + p.clipCount);
        }
        BackendCall call;
        call.kind = CALL_CLIP_PUSH;
        // For this kind of call, image holds an index into clipPaths_. It is read before the
        // push_back below, so it names the entry about to be added.
        call.image = static_cast<std::int32_t>(clipPaths_.size());
        blendFor(op, call);
        clipPaths_.push_back(std::move(clip));
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
        Logger::log(LOG_ERROR, "GLVectorBackend: out of memory, clip dropped");
    }
}

void GLVectorBackend::renderClipPop() {
    // Closing first keeps shapes drawn under the clip apart from those drawn after it.
    finaliseOpen();
    BackendCall call;
    call.kind = CALL_CLIP_POP;
    call.finalised = true;
    calls_.push_back(call);
}

// Takes ownership of the command and stores it in textCommands_, with the call's image field as
// its index. A null command records nothing, though it still ends merging into the open call.
void GLVectorBackend::renderText(std::unique_ptr<TextDrawCommand> command, CompositeState op,
                                 const VectorPaint& paint, const VectorScissor& scissor) {
    finaliseOpen();
    if (!command)
        return;
    BackendCall call;
    call.kind = CALL_TEXT;
    call.image = static_cast<std::int32_t>(textCommands_.size());
    blendFor(op, call);
    call.uniformOffset = allocBlocks(1);
    float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
    // Run for the scissor and the alpha; most of the paint's part is wiped below. Texts under
    // different scissors therefore keep different blocks.
    convertPaint(b, paint, scissor, 1.0f, 1.0f, -1.0f);
    // The picture carries the text's colour; of the paint only the alpha
    // reaches the shader. Without the rest, text in many colours has equal
    // blocks and goes out as one run: one atlas upload and one draw, where a
    // run per colour had the driver finish the queued draws before each
    // upload into the atlas they read.
    const float alpha = b[B_INNER + 3];
    std::fill(b + B_PAINT_MAT, b + B_PAINT_MAT + 12, 0.0f);
    std::fill(b + B_INNER, b + B_OUTER + 4, 0.0f);
    b[B_INNER + 3] = alpha;
    std::fill(b + B_EXTENT, b + B_STROKE_MULT, 0.0f);
    b[B_TEX_TYPE] = 0.0f;
    b[B_TYPE] = SHADER_TEXT;
    textCommands_.push_back(std::move(command));
    call.finalised = true;
    calls_.push_back(call);
}

// Follows the same pattern as renderText, with imageCommands_ as the store, but keeps the paint's
// values in the block.
void GLVectorBackend::renderImage(std::unique_ptr<ImageDrawCommand> command, CompositeState op,
                                  const VectorPaint& paint, const VectorScissor& scissor) {
    finaliseOpen();
    if (!command)
        return;
    BackendCall call;
    call.kind = CALL_IMAGE;
    call.image = static_cast<std::int32_t>(imageCommands_.size());
    blendFor(op, call);
    call.uniformOffset = allocBlocks(1);
    float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
    convertPaint(b, paint, scissor, 1.0f, 1.0f, -1.0f);
    // Has to follow convertPaint, which clears the block and sets a type of its own.
    b[B_TYPE] = SHADER_IMAGE_COMMAND;
    imageCommands_.push_back(std::move(command));
    call.finalised = true;
    calls_.push_back(call);
}

// Copies a ready triangle list, drawn without indices. The call is finalised at once and never
// joined by another; when memory runs out it is left out.
void GLVectorBackend::renderTriangles(const VectorPaint& paint, CompositeState op,
                                      const VectorScissor& scissor, const VectorVertex* vertices, int count) {
    finaliseOpen();
    if (!vertices || count <= 0)
        return;
    try {
        BackendCall call;
        call.kind = CALL_TRIANGLES;
        call.image = paint.image;
        blendFor(op, call);
        // The offset is taken after finaliseOpen, which may have added a cover quad, and before
        // the insertion, so it points at the first copied vertex.
        call.triangleOffset = static_cast<std::int32_t>(verts_.size());
        call.triangleCount = count;
        verts_.insert(verts_.end(), vertices, vertices + count);
        call.uniformOffset = allocBlocks(1);
        float* b = &uniforms_[static_cast<std::size_t>(call.uniformOffset) * kBlockFloats];
        convertPaint(b, paint, scissor, 1.0f, 1.0f, -1.0f);
        b[B_TYPE] = SHADER_TRIANGLES;
        call.finalised = true;
        calls_.push_back(call);
    } catch (const std::bad_alloc&) {
    }
}

void GLVectorBackend::cancel() {
    resetFrame();
}

// The calls hold offsets into the other arrays, so all of them are emptied together, and openCall_
// must not go on pointing into the emptied list. clipStack_ is left alone. Clearing a vector keeps
// its capacity, so the next frame records into memory already allocated.
void GLVectorBackend::resetFrame() {
    calls_.clear();
    paths_.clear();
    verts_.clear();
    colours_.clear();
    edges_.clear();
    solidRuns_.clear();
    indices_.clear();
    uniforms_.clear();
    textCommands_.clear();
    imageCommands_.clear();
    clipPaths_.clear();
    openCall_ = -1;
}

} // namespace nimbo
