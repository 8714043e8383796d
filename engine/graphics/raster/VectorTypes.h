#pragma once
// Plain data shared by the vector rasteriser and its back-end: colours, paints,
// blend factors, flattened points, tessellated vertices and paths, and the
// operation table through which the rasteriser hands finished geometry to a
// back-end. Main thread only.
#include <cstdint>
#include <memory>

namespace nimbo {

class TextDrawCommand;
class ImageDrawCommand;

// Straight (not premultiplied) colour, channels 0..1.
struct VectorColor {
    float r = 0, g = 0, b = 0, a = 0;

    static VectorColor fromBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // Mix at t clamped to 0..1.
    static VectorColor lerp(const VectorColor& c0, const VectorColor& c1, float t);
    bool operator==(const VectorColor&) const = default;
};

// Blend factor bits.
enum VectorBlendFactor : std::int32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRC_COLOR = 4,
    BLEND_ONE_MINUS_SRC_COLOR = 8,
    BLEND_DST_COLOR = 16,
    BLEND_ONE_MINUS_DST_COLOR = 32,
    BLEND_SRC_ALPHA = 64,
    BLEND_ONE_MINUS_SRC_ALPHA = 128,
    BLEND_DST_ALPHA = 256,
    BLEND_ONE_MINUS_DST_ALPHA = 512,
    BLEND_SRC_ALPHA_SATURATE = 1024,
};

// Source RGB, destination RGB, source alpha, destination alpha.
struct CompositeState {
    std::int32_t srcRGB = BLEND_ONE, dstRGB = BLEND_ONE_MINUS_SRC_ALPHA;
    std::int32_t srcAlpha = BLEND_ONE, dstAlpha = BLEND_ONE_MINUS_SRC_ALPHA;
    // Only the covered pixels take part, whatever the factors say (clearing
    // a rectangle); else an operator that drops the destination where the
    // source is empty clears the rest of the canvas too.
    bool bounded = false;
    bool operator==(const CompositeState&) const = default;
    bool isSourceOver() const {
        return srcRGB == BLEND_ONE && dstRGB == BLEND_ONE_MINUS_SRC_ALPHA && srcAlpha == BLEND_ONE &&
               dstAlpha == BLEND_ONE_MINUS_SRC_ALPHA;
    }
};

// Composite operations as the canvas numbers them from 0.
enum CompositeOperation : std::int32_t {
    COMPOSITE_SOURCE_OVER = 0,
    COMPOSITE_SOURCE_IN,
    COMPOSITE_SOURCE_OUT,
    COMPOSITE_SOURCE_ATOP,
    COMPOSITE_DESTINATION_OVER,
    COMPOSITE_DESTINATION_IN,
    COMPOSITE_DESTINATION_OUT,
    COMPOSITE_DESTINATION_ATOP,
    COMPOSITE_LIGHTER,
    COMPOSITE_COPY,
    COMPOSITE_XOR,
    // Blend modes: multiply is drawn in two passes (the backend draws the
    // second, see GLVectorBackend::multiplyPass).
    COMPOSITE_MULTIPLY,
    COMPOSITE_SCREEN,
    COMPOSITE_COUNT
};

// Image flags of back-end textures.
enum VectorImageFlags : std::int32_t {
    IMAGE_GENERATE_MIPMAPS = 1,
    IMAGE_REPEAT_X = 2,
    IMAGE_REPEAT_Y = 4,
    IMAGE_FLIP_Y = 8,
    IMAGE_PREMULTIPLIED = 16,
    IMAGE_NEAREST = 32,
    // The GL texture belongs to someone else and outlives the record.
    IMAGE_NO_DELETE = 65536,
};

enum VectorTextureType : std::int32_t { TEXTURE_ALPHA = 1, TEXTURE_RGBA = 2 };

enum VectorLineCap : std::int32_t { CAP_BUTT = 0, CAP_ROUND = 1, CAP_SQUARE = 2 };
enum VectorLineJoin : std::int32_t { JOIN_ROUND = 1, JOIN_BEVEL = 3, JOIN_MITER = 4 };
// Path orientation: solid outlines and holes.
enum VectorWinding : std::int32_t { WINDING_SOLID = 1, WINDING_HOLE = 2 };
// Arc direction.
enum VectorDirection : std::int32_t { DIRECTION_CCW = 1, DIRECTION_CW = 2 };
enum VectorFillRule : std::int32_t { FILL_NONZERO = 0, FILL_EVENODD = 1 };

// An affine transform (a, b, c, d, e, f): (x, y) -> (a x + c y + e, b x + d y + f).
using Transform2D = float[6];

struct VectorPaint {
    float xform[6] = {1, 0, 0, 1, 0, 0}; // paint space to user space
    float extent[2] = {0, 0};
    float radius = 0;
    float feather = 1;
    VectorColor innerColor;
    VectorColor outerColor;
    std::int32_t image = 0; // back-end texture id, 0 for none
    // 0 plain or linear, 1 radial from one centre, 2 between two circles
    // (extent: the second centre from the first, radius: the first radius,
    // feather: the second radius minus the first), 3 conic (the angle round
    // the paint space's origin from its x axis, a whole turn the ramp).
    std::int32_t gradientKind = 0;

    static VectorPaint color(const VectorColor& c) {
        VectorPaint p;
        p.innerColor = p.outerColor = c;
        return p;
    }
    bool operator==(const VectorPaint&) const = default;
};

struct VectorScissor {
    float xform[6] = {0, 0, 0, 0, 0, 0};
    float extent[2] = {-1, -1}; // negative: no scissor
    bool operator==(const VectorScissor&) const = default;
};

enum VectorPointFlags : std::uint8_t {
    POINT_CORNER = 1,
    POINT_LEFT = 2,
    POINT_BEVEL = 4,
    POINT_INNER_BEVEL = 8,
};

struct PathPoint {
    float x, y;     // device space
    float dx, dy;   // unit direction to the next point
    float len;      // distance to the next point
    float dmx, dmy; // extrusion of the join
    std::uint8_t flags;
};

struct VectorVertex {
    float x, y, u, v;
};

struct VectorPath {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::uint8_t closed = 0;
    std::int32_t bevelCount = 0;
    const VectorVertex* fill = nullptr;
    std::int32_t fillCount = 0;
    const VectorVertex* stroke = nullptr;
    const VectorVertex* clip = nullptr;
    std::int32_t clipCount = 0;
    std::int32_t strokeCount = 0;
    std::int32_t winding = WINDING_SOLID;
    std::int32_t convex = 0;
};

// The back-end operation table. Every entry receives `user` first. Commands
// handed to text and image are owned by the back-end from then on.
struct VectorBackend {
    void* user = nullptr;
    std::int32_t edgeAntiAlias = 0;
    int (*create)(void* user) = nullptr;
    int (*createTexture)(void* user, int type, int w, int h, int imageFlags,
                         const std::uint8_t* data) = nullptr;
    int (*deleteTexture)(void* user, int image) = nullptr;
    int (*updateTexture)(void* user, int image, int x, int y, int w, int h,
                         const std::uint8_t* data) = nullptr;
    int (*getTextureSize)(void* user, int image, int* w, int* h) = nullptr;
    void (*viewport)(void* user, float width, float height, float devicePixelRatio) = nullptr;
    void (*cancel)(void* user) = nullptr;
    void (*flush)(void* user, int flip) = nullptr;
    void (*fill)(void* user, const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                 float fringe, const float* bounds, const VectorPath* paths, int npaths,
                 int fillRule) = nullptr;
    void (*stroke)(void* user, const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                   float fringe, float strokeWidth, const VectorPath* paths, int npaths) = nullptr;
    // Optional: an axis-aligned rectangle box[4] = (left, top, right, bottom)
    // in target pixels, anti-aliased by the back-end itself; answers 0 when
    // the rectangle must go through fill as a path instead.
    int (*rect)(void* user, const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                float fringe, const float* box) = nullptr;
    // Optional: an axis-aligned rectangle box[4] (target pixels) that may
    // cover the whole target; answers 0 unless the back-end replaced every
    // pixel with the paint's colour by other means than drawing it.
    int (*cover)(void* user, const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                 const float* box) = nullptr;
    // fillRule: the rule (VectorFillRule) by which the outlines enclose.
    void (*clipPush)(void* user, CompositeState op, const VectorPath* paths, int npaths,
                     int fillRule) = nullptr;
    void (*clipPop)(void* user) = nullptr;
    void (*text)(void* user, std::unique_ptr<TextDrawCommand> command, CompositeState op,
                 const VectorPaint& paint, const VectorScissor& scissor) = nullptr;
    void (*image)(void* user, std::unique_ptr<ImageDrawCommand> command, CompositeState op,
                  const VectorPaint& paint, const VectorScissor& scissor) = nullptr;
    void (*triangles)(void* user, const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                      const VectorVertex* vertices, int count) = nullptr;
    void (*destroy)(void* user) = nullptr;
};

} // namespace nimbo
