#include "engine/graphics/raster/VectorContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/raster/PathHitTest.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

constexpr float kPi = 3.14159265358979323846f;

float clampf(float a, float lo, float hi) {
    return a < lo ? lo : (a > hi ? hi : a);
}
float cross(float dx0, float dy0, float dx1, float dy1) {
    return dx1 * dy0 - dx0 * dy1;
}

float normalize(float& x, float& y) {
    float d = std::sqrt(x * x + y * y);
    if (d > 1e-6f) {
        float id = 1.0f / d;
        x *= id;
        y *= id;
    }
    return d;
}

bool pointEquals(float x1, float y1, float x2, float y2, float tol) {
    float dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

// Twice the signed area, positive for the solid orientation on a y-down
// target (the one whose left normal (dy, -dx) points inwards).
float polyArea(const PathPoint* pts, int n) {
    float area = 0;
    for (int i = 2; i < n; i++) {
        const PathPoint& a = pts[0];
        const PathPoint& b = pts[i - 1];
        const PathPoint& c = pts[i];
        float abx = b.x - a.x, aby = b.y - a.y, acx = c.x - a.x, acy = c.y - a.y;
        area += acx * aby - abx * acy;
    }
    return area * 0.5f;
}

void polyReverse(PathPoint* pts, int n) {
    std::reverse(pts, pts + n);
}

int curveDivisions(float r, float arc, float tol) {
    float da = std::acos(r / (r + tol)) * 2.0f;
    return std::max(2, static_cast<int>(std::ceil(arc / da)));
}

void setVertex(VectorVertex* v, float x, float y, float u, float t) {
    *v = {x, y, u, t};
}

// Points of the inner side of a join: the two segment normals for an inner
// bevel, else the one mitred point.
void chooseBevel(bool bevel, const PathPoint& p0, const PathPoint& p1, float w, float& x0, float& y0,
                 float& x1, float& y1) {
    if (bevel) {
        x0 = p1.x + p0.dy * w;
        y0 = p1.y - p0.dx * w;
        x1 = p1.x + p1.dy * w;
        y1 = p1.y - p1.dx * w;
    } else {
        x0 = x1 = p1.x + p1.dmx * w;
        y0 = y1 = p1.y + p1.dmy * w;
    }
}

VectorVertex* roundJoin(VectorVertex* dst, const PathPoint& p0, const PathPoint& p1, float lw, float rw,
                        float lu, float ru, int ncap) {
    const float dlx0 = p0.dy, dly0 = -p0.dx, dlx1 = p1.dy, dly1 = -p1.dx;
    if (p1.flags & POINT_LEFT) {
        // Turning towards the left side: the left side is inside, the arc goes
        // round the right.
        float lx0, ly0, lx1, ly1;
        chooseBevel(p1.flags & POINT_INNER_BEVEL, p0, p1, lw, lx0, ly0, lx1, ly1);
        float a0 = std::atan2(-dly0, -dlx0), a1 = std::atan2(-dly1, -dlx1);
        if (a1 > a0)
            a1 -= kPi * 2;
        setVertex(dst++, lx0, ly0, lu, 1);
        setVertex(dst++, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
        int n = std::clamp(static_cast<int>(std::ceil(((a0 - a1) / kPi) * ncap)), 2, ncap);
        for (int i = 0; i < n; i++) {
            float u = i / static_cast<float>(n - 1);
            float a = a0 + u * (a1 - a0);
            setVertex(dst++, p1.x, p1.y, 0.5f, 1);
            setVertex(dst++, p1.x + std::cos(a) * rw, p1.y + std::sin(a) * rw, ru, 1);
        }
        setVertex(dst++, lx1, ly1, lu, 1);
        setVertex(dst++, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(p1.flags & POINT_INNER_BEVEL, p0, p1, -rw, rx0, ry0, rx1, ry1);
        float a0 = std::atan2(dly0, dlx0), a1 = std::atan2(dly1, dlx1);
        if (a1 < a0)
            a1 += kPi * 2;
        setVertex(dst++, p1.x + dlx0 * rw, p1.y + dly0 * rw, lu, 1);
        setVertex(dst++, rx0, ry0, ru, 1);
        int n = std::clamp(static_cast<int>(std::ceil(((a1 - a0) / kPi) * ncap)), 2, ncap);
        for (int i = 0; i < n; i++) {
            float u = i / static_cast<float>(n - 1);
            float a = a0 + u * (a1 - a0);
            setVertex(dst++, p1.x + std::cos(a) * lw, p1.y + std::sin(a) * lw, lu, 1);
            setVertex(dst++, p1.x, p1.y, 0.5f, 1);
        }
        setVertex(dst++, p1.x + dlx1 * rw, p1.y + dly1 * rw, lu, 1);
        setVertex(dst++, rx1, ry1, ru, 1);
    }
    return dst;
}

VectorVertex* bevelJoin(VectorVertex* dst, const PathPoint& p0, const PathPoint& p1, float lw, float rw,
                        float lu, float ru) {
    const float dlx0 = p0.dy, dly0 = -p0.dx, dlx1 = p1.dy, dly1 = -p1.dx;
    if (p1.flags & POINT_LEFT) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(p1.flags & POINT_INNER_BEVEL, p0, p1, lw, lx0, ly0, lx1, ly1);
        setVertex(dst++, lx0, ly0, lu, 1);
        setVertex(dst++, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
        if (p1.flags & POINT_BEVEL) {
            setVertex(dst++, lx0, ly0, lu, 1);
            setVertex(dst++, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
            setVertex(dst++, lx1, ly1, lu, 1);
            setVertex(dst++, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
        } else {
            float rx0 = p1.x - p1.dmx * rw, ry0 = p1.y - p1.dmy * rw;
            setVertex(dst++, p1.x, p1.y, 0.5f, 1);
            setVertex(dst++, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
            setVertex(dst++, rx0, ry0, ru, 1);
            setVertex(dst++, rx0, ry0, ru, 1);
            setVertex(dst++, p1.x, p1.y, 0.5f, 1);
            setVertex(dst++, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
        }
        setVertex(dst++, lx1, ly1, lu, 1);
        setVertex(dst++, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(p1.flags & POINT_INNER_BEVEL, p0, p1, -rw, rx0, ry0, rx1, ry1);
        setVertex(dst++, p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
        setVertex(dst++, rx0, ry0, ru, 1);
        if (p1.flags & POINT_BEVEL) {
            setVertex(dst++, p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
            setVertex(dst++, rx0, ry0, ru, 1);
            setVertex(dst++, p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
            setVertex(dst++, rx1, ry1, ru, 1);
        } else {
            float lx0 = p1.x + p1.dmx * lw, ly0 = p1.y + p1.dmy * lw;
            setVertex(dst++, p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
            setVertex(dst++, p1.x, p1.y, 0.5f, 1);
            setVertex(dst++, lx0, ly0, lu, 1);
            setVertex(dst++, lx0, ly0, lu, 1);
            setVertex(dst++, p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
            setVertex(dst++, p1.x, p1.y, 0.5f, 1);
        }
        setVertex(dst++, p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
        setVertex(dst++, rx1, ry1, ru, 1);
    }
    return dst;
}

// Caps: the end of the stroke fades over one fringe width (v 0 on the outer
// pair), centred on the cap line.
VectorVertex* buttCapStart(VectorVertex* dst, const PathPoint& p, float dx, float dy, float w, float d,
                           float aa) {
    float px = p.x - dx * d, py = p.y - dy * d, dlx = dy, dly = -dx;
    setVertex(dst++, px + dlx * w - dx * aa, py + dly * w - dy * aa, 0, 0);
    setVertex(dst++, px - dlx * w - dx * aa, py - dly * w - dy * aa, 1, 0);
    setVertex(dst++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(dst++, px - dlx * w, py - dly * w, 1, 1);
    return dst;
}

VectorVertex* buttCapEnd(VectorVertex* dst, const PathPoint& p, float dx, float dy, float w, float d,
                         float aa) {
    float px = p.x + dx * d, py = p.y + dy * d, dlx = dy, dly = -dx;
    setVertex(dst++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(dst++, px - dlx * w, py - dly * w, 1, 1);
    setVertex(dst++, px + dlx * w + dx * aa, py + dly * w + dy * aa, 0, 0);
    setVertex(dst++, px - dlx * w + dx * aa, py - dly * w + dy * aa, 1, 0);
    return dst;
}

VectorVertex* roundCapStart(VectorVertex* dst, const PathPoint& p, float dx, float dy, float w, int ncap) {
    float dlx = dy, dly = -dx;
    for (int i = 0; i < ncap; i++) {
        float a = i / static_cast<float>(ncap - 1) * kPi;
        float ax = std::cos(a) * w, ay = std::sin(a) * w;
        setVertex(dst++, p.x - dlx * ax - dx * ay, p.y - dly * ax - dy * ay, 0, 1);
        setVertex(dst++, p.x, p.y, 0.5f, 1);
    }
    setVertex(dst++, p.x + dlx * w, p.y + dly * w, 0, 1);
    setVertex(dst++, p.x - dlx * w, p.y - dly * w, 1, 1);
    return dst;
}

VectorVertex* roundCapEnd(VectorVertex* dst, const PathPoint& p, float dx, float dy, float w, int ncap) {
    float dlx = dy, dly = -dx;
    setVertex(dst++, p.x + dlx * w, p.y + dly * w, 0, 1);
    setVertex(dst++, p.x - dlx * w, p.y - dly * w, 1, 1);
    for (int i = 0; i < ncap; i++) {
        float a = i / static_cast<float>(ncap - 1) * kPi;
        float ax = std::cos(a) * w, ay = std::sin(a) * w;
        setVertex(dst++, p.x, p.y, 0.5f, 1);
        setVertex(dst++, p.x - dlx * ax + dx * ay, p.y - dly * ax + dy * ay, 0, 1);
    }
    return dst;
}

} // namespace

VectorColor VectorColor::lerp(const VectorColor& c0, const VectorColor& c1, float t) {
    t = clampf(t, 0.0f, 1.0f);
    float oneminu = 1.0f - t;
    return {c0.r * oneminu + c1.r * t, c0.g * oneminu + c1.g * t, c0.b * oneminu + c1.b * t,
            c0.a * oneminu + c1.a * t};
}

PathCache::PathCache() {
    points.reserve(128);
    paths.reserve(16);
    verts.reserve(256);
}

// ---- transforms -----------------------------------------------------------------

void VectorContext::transformIdentity(float* t) {
    t[0] = 1;
    t[1] = 0;
    t[2] = 0;
    t[3] = 1;
    t[4] = 0;
    t[5] = 0;
}

void VectorContext::transformMultiply(float* t, const float* s) {
    float t0 = t[0] * s[0] + t[1] * s[2];
    float t2 = t[2] * s[0] + t[3] * s[2];
    float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

bool VectorContext::transformInverse(float* inv, const float* t) {
    double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[2]) * t[1];
    if (!(det > 1e-6 || det < -1e-6)) {
        transformIdentity(inv);
        return false;
    }
    double invdet = 1.0 / det;
    inv[0] = static_cast<float>(t[3] * invdet);
    inv[2] = static_cast<float>(-t[2] * invdet);
    inv[4] =
        static_cast<float>((static_cast<double>(t[2]) * t[5] - static_cast<double>(t[3]) * t[4]) * invdet);
    inv[1] = static_cast<float>(-t[1] * invdet);
    inv[3] = static_cast<float>(t[0] * invdet);
    inv[5] =
        static_cast<float>((static_cast<double>(t[1]) * t[4] - static_cast<double>(t[0]) * t[5]) * invdet);
    return true;
}

void VectorContext::transformPoint(float& dx, float& dy, const float* t, float sx, float sy) {
    dx = sx * t[0] + sy * t[2] + t[4];
    dy = sx * t[1] + sy * t[3] + t[5];
}

// ---- life -------------------------------------------------------------------------

std::unique_ptr<VectorContext> VectorContext::create(const VectorBackend& backend) {
    std::unique_ptr<VectorContext> ctx(new (std::nothrow) VectorContext());
    if (!ctx) {
        if (backend.destroy)
            backend.destroy(backend.user);
        return nullptr;
    }
    ctx->backend_ = backend;
    ctx->commands_.reserve(256);
    ctx->save();
    ctx->reset();
    ctx->tessTol_ = 0.25f;
    ctx->distTol_ = 0.01f;
    ctx->fringeWidth_ = 1.0f;
    ctx->devicePxRatio_ = 1.0f;
    if (!ctx->backend_.create || ctx->backend_.create(ctx->backend_.user) == 0) {
        ctx.reset(); // the destructor deletes the back-end
        return nullptr;
    }
    return ctx;
}

VectorContext::~VectorContext() {
    if (backend_.deleteTexture) {
        deleteRetiredRamps();
        if (rampTexture_)
            backend_.deleteTexture(backend_.user, rampTexture_);
    }
    rampTexture_ = 0;
    if (backend_.destroy)
        backend_.destroy(backend_.user);
}

void VectorContext::logRefusal(const char* what) {
    if (refusalLogged_)
        return;
    refusalLogged_ = true;
    Logger::log(LOG_ERROR, "VectorContext: %s refused", what);
}

bool VectorContext::finiteArgs(std::initializer_list<float> values, const char* what) {
    for (float v : values)
        if (!std::isfinite(v)) {
            logRefusal(what);
            return false;
        }
    return true;
}

// ---- frames ------------------------------------------------------------------------

void VectorContext::beginFrame(float width, float height, float devicePixelRatio) {
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        devicePixelRatio = 1;
    if (!std::isfinite(width) || width < 0)
        width = 0;
    if (!std::isfinite(height) || height < 0)
        height = 0;
    // Clips live as long as their state: the back-end keeps them pushed, and
    // each level's state takes them back when it is built again (the bottom
    // one here, the others by save()). Folding them all into the bottom
    // state would leave a clip made after a save() in force for good once a
    // flush came between the clip() and its restore().
    for (int i = 0; i < kMaxStates; i++)
        carriedClips_[i] = i < stateCount_ ? states_[i].clipCount : 0;
    stateCount_ = 0;
    save();
    reset();
    tessTol_ = 0.25f / devicePixelRatio;
    distTol_ = 0.01f / devicePixelRatio;
    fringeWidth_ = 1.0f / devicePixelRatio;
    devicePxRatio_ = devicePixelRatio;
    refusalLogged_ = false;
    viewWidth_ = width;
    viewHeight_ = height;
    if (backend_.viewport)
        backend_.viewport(backend_.user, width, height, devicePixelRatio);
}

void VectorContext::cancelFrame() {
    if (backend_.cancel)
        backend_.cancel(backend_.user);
}

void VectorContext::endFrame(int flip) {
    commands_.clear();
    flattenCursor_ = 0;
    if (backend_.flush)
        backend_.flush(backend_.user, flip);
    deleteRetiredRamps();
}

// ---- state ---------------------------------------------------------------------------

void VectorContext::save() {
    if (stateCount_ >= kMaxStates)
        return;
    if (stateCount_ > 0)
        states_[stateCount_] = states_[stateCount_ - 1];
    states_[stateCount_].clipCount = carriedClips_[stateCount_];
    carriedClips_[stateCount_] = 0;
    stateCount_++;
}

void VectorContext::restore() {
    // The bottom state is never dropped, so its clips stay.
    if (stateCount_ <= 1)
        return;
    VectorState& top = this->top();
    if (backend_.clipPop)
        for (int i = 0; i < top.clipCount; i++)
            backend_.clipPop(backend_.user);
    top.clipCount = 0;
    stateCount_--;
}

void VectorContext::reset() {
    VectorState& s = top();
    const int clips = s.clipCount;
    s = VectorState();
    s.fill = VectorPaint::color({1, 1, 1, 1});
    s.stroke = VectorPaint::color({0, 0, 0, 1});
    s.composite = compositeFor(COMPOSITE_SOURCE_OVER);
    // Clips are not settings; they go only with their state.
    s.clipCount = clips;
}

void VectorContext::setStrokeWidth(float width) {
    // Like the canvas, zero, negative and non-finite widths are ignored.
    if (!std::isfinite(width) || width <= 0)
        return;
    top().strokeWidth = width;
}

void VectorContext::setLineCap(int cap) {
    top().lineCap = (cap == CAP_ROUND || cap == CAP_SQUARE) ? cap : CAP_BUTT;
}

void VectorContext::setLineJoin(int join) {
    top().lineJoin = (join == JOIN_ROUND || join == JOIN_BEVEL) ? join : JOIN_MITER;
}

void VectorContext::setMiterLimit(float limit) {
    if (!std::isfinite(limit) || limit <= 0)
        return;
    top().miterLimit = limit;
}

void VectorContext::setGlobalAlpha(float alpha) {
    if (!std::isfinite(alpha))
        return;
    top().alpha = clampf(alpha, 0.0f, 1.0f);
}

CompositeState VectorContext::compositeFor(int op) {
    static const std::int32_t table[COMPOSITE_XOR + 1][2] = {
        {BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA},                 // source-over
        {BLEND_DST_ALPHA, BLEND_ZERO},                          // source-in
        {BLEND_ONE_MINUS_DST_ALPHA, BLEND_ZERO},                // source-out
        {BLEND_DST_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA},           // source-atop
        {BLEND_ONE_MINUS_DST_ALPHA, BLEND_ONE},                 // destination-over
        {BLEND_ZERO, BLEND_SRC_ALPHA},                          // destination-in
        {BLEND_ZERO, BLEND_ONE_MINUS_SRC_ALPHA},                // destination-out
        {BLEND_ONE_MINUS_DST_ALPHA, BLEND_SRC_ALPHA},           // destination-atop
        {BLEND_ONE, BLEND_ONE},                                 // lighter
        {BLEND_ONE, BLEND_ZERO},                                // copy
        {BLEND_ONE_MINUS_DST_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA}, // xor
    };
    CompositeState c;
    // The blend modes set colour and alpha apart. With premultiplied
    // colour, screen is s + d - s·d (alpha as source-over). Multiply is
    // s·(1 - da) + d·(1 - sa) + s·d, which no one pass of blend factors
    // gives: this first pass adds s·d + d·(1 - sa) to the colour and keeps
    // the destination's alpha for the backend's second.
    static const std::int32_t modes[2][4] = {
        {BLEND_DST_COLOR, BLEND_ONE_MINUS_SRC_ALPHA, BLEND_ZERO, BLEND_ONE},          // multiply
        {BLEND_ONE, BLEND_ONE_MINUS_SRC_COLOR, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA}, // screen
    };
    if (op == COMPOSITE_MULTIPLY || op == COMPOSITE_SCREEN) {
        const std::int32_t* m = modes[op - COMPOSITE_MULTIPLY];
        c.srcRGB = m[0];
        c.dstRGB = m[1];
        c.srcAlpha = m[2];
        c.dstAlpha = m[3];
        return c;
    }
    // An unknown operation must not wipe the picture: it draws as source-over.
    if (op < 0 || op > COMPOSITE_XOR)
        op = COMPOSITE_SOURCE_OVER;
    c.srcRGB = c.srcAlpha = table[op][0];
    c.dstRGB = c.dstAlpha = table[op][1];
    return c;
}

void VectorContext::setCompositeOperation(int op) {
    top().composite = compositeFor(op);
}

void VectorContext::transform(float a, float b, float c, float d, float e, float f) {
    if (!finiteArgs({a, b, c, d, e, f}, "non-finite transform"))
        return;
    float t[6] = {a, b, c, d, e, f};
    // The new matrix applies to points first.
    VectorState& s = top();
    transformMultiply(t, s.xform);
    std::copy_n(t, 6, s.xform);
}

void VectorContext::resetTransform() {
    transformIdentity(top().xform);
}

void VectorContext::translate(float x, float y) {
    transform(1, 0, 0, 1, x, y);
}

void VectorContext::rotate(float angle) {
    if (!finiteArgs({angle}, "non-finite rotation"))
        return;
    float cs = std::cos(angle), sn = std::sin(angle);
    transform(cs, sn, -sn, cs, 0, 0);
}

void VectorContext::scale(float x, float y) {
    transform(x, 0, 0, y, 0, 0);
}

void VectorContext::setFillColor(const VectorColor& color) {
    top().fill = VectorPaint::color(color);
}
void VectorContext::setStrokeColor(const VectorColor& color) {
    top().stroke = VectorPaint::color(color);
}
void VectorContext::setFillPaint(const VectorPaint& paint) {
    top().fill = paint;
}
void VectorContext::setStrokePaint(const VectorPaint& paint) {
    top().stroke = paint;
}

// ---- gradients --------------------------------------------------------------------------

std::vector<std::uint8_t> VectorContext::buildRamp(const VectorStop* stops, int count) {
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(kRampWidth) * 4, 0);
    if (!stops || count <= 0)
        return texels;
    // Rounded: truncated, a stop of a full channel came out a step short
    // (254 for 255).
    auto put = [&](int i, const VectorColor& c) {
        std::uint8_t* px = &texels[static_cast<std::size_t>(i) * 4];
        px[0] = static_cast<std::uint8_t>(clampf(c.r, 0, 1) * 255 + 0.5f);
        px[1] = static_cast<std::uint8_t>(clampf(c.g, 0, 1) * 255 + 0.5f);
        px[2] = static_cast<std::uint8_t>(clampf(c.b, 0, 1) * 255 + 0.5f);
        px[3] = static_cast<std::uint8_t>(clampf(c.a, 0, 1) * 255 + 0.5f);
    };
    auto segment = [&](float o0, const VectorColor& c0, float o1, const VectorColor& c1) {
        int i0 = static_cast<int>(clampf(o0, 0, 1) * kRampWidth);
        int i1 = static_cast<int>(clampf(o1, 0, 1) * kRampWidth);
        const float span = o1 - o0;
        for (int i = i0; i < i1; i++) {
            // The colour at the texel's centre, which the nearest sampling
            // of the positions around it takes.
            float t = span > 0 ? ((static_cast<float>(i) + 0.5f) / static_cast<float>(kRampWidth) - o0) / span
                               : 0.0f;
            put(i, VectorColor::lerp(c0, c1, t));
        }
    };
    // Stops with a non-finite offset are skipped.
    float prevOffset = 0;
    VectorColor prevColor, firstColor;
    bool any = false;
    for (int i = 0; i < count; i++) {
        if (!std::isfinite(stops[i].offset))
            continue;
        if (!any) {
            prevColor = firstColor = stops[i].color;
            any = true;
        }
        segment(prevOffset, prevColor, stops[i].offset, stops[i].color);
        prevOffset = stops[i].offset;
        prevColor = stops[i].color;
    }
    if (any) {
        segment(prevOffset, prevColor, 1.0f, prevColor);
        // The end texels are the first and the last stop's colours: every
        // position beyond an end samples them and is painted that colour,
        // however close to the end the next stop lies (at the texel's
        // centre it would be a mix of the two).
        put(0, firstColor);
        put(kRampWidth - 1, prevColor);
    }
    return texels;
}

int VectorContext::makeRamp(const VectorStop* stops, int count) {
    std::vector<std::uint8_t> texels = buildRamp(stops, count);
    // Draws queued earlier this frame still sample the old ramp: it goes at
    // the next flush, not now.
    if (rampTexture_)
        retiredRamps_.push_back(rampTexture_);
    rampTexture_ = 0;
    if (backend_.createTexture)
        rampTexture_ =
            backend_.createTexture(backend_.user, TEXTURE_RGBA, kRampWidth, 1, IMAGE_NEAREST, texels.data());
    return rampTexture_;
}

void VectorContext::deleteRetiredRamps() {
    if (backend_.deleteTexture)
        for (int id : retiredRamps_)
            backend_.deleteTexture(backend_.user, id);
    retiredRamps_.clear();
}

VectorPaint VectorContext::linearGradient(const VectorStop* stops, int count, float x0, float y0, float x1,
                                          float y1) {
    if (!finiteArgs({x0, y0, x1, y1}, "non-finite gradient"))
        return VectorPaint::color({0, 0, 0, 0});
    VectorPaint p;
    const float dx = x1 - x0, dy = y1 - y0;
    p.xform[0] = dx;
    p.xform[1] = dy;
    p.xform[2] = -dy;
    p.xform[3] = dx;
    p.xform[4] = x0;
    p.xform[5] = y0;
    p.extent[0] = p.extent[1] = 1;
    p.radius = 0;
    p.feather = 0;
    p.innerColor = p.outerColor = {1, 1, 1, 1};
    p.image = makeRamp(stops, count);
    p.gradientKind = 0;
    return p;
}

VectorPaint VectorContext::radialGradient(const VectorStop* stops, int count, float x0, float y0, float r0,
                                          float x1, float y1, float r1) {
    if (!finiteArgs({x0, y0, r1}, "non-finite gradient"))
        return VectorPaint::color({0, 0, 0, 0});
    VectorPaint p;
    // Two circles, as the canvas defines them, unless the first is the
    // centre of the second: then distance over radius is enough.
    if (std::isfinite(r0) && std::isfinite(x1) && std::isfinite(y1) && r0 >= 0 && r1 >= 0 &&
        (r0 != 0 || x1 != x0 || y1 != y0)) {
        p.xform[0] = p.xform[3] = 1;
        p.xform[1] = p.xform[2] = 0;
        p.xform[4] = x0;
        p.xform[5] = y0;
        p.extent[0] = x1 - x0;
        p.extent[1] = y1 - y0;
        p.radius = r0;
        p.feather = r1 - r0;
        p.innerColor = p.outerColor = {1, 1, 1, 1};
        p.image = makeRamp(stops, count);
        p.gradientKind = 2;
        return p;
    }
    p.xform[0] = r1;
    p.xform[1] = 0;
    p.xform[2] = 0;
    p.xform[3] = r1;
    p.xform[4] = x0;
    p.xform[5] = y0;
    p.extent[0] = p.extent[1] = 0.5f;
    p.radius = 0.5f;
    p.feather = 1;
    p.innerColor = p.outerColor = {1, 1, 1, 1};
    p.image = makeRamp(stops, count);
    p.gradientKind = 1;
    return p;
}

VectorPaint VectorContext::conicGradient(const VectorStop* stops, int count, float angle, float x, float y) {
    if (!finiteArgs({angle, x, y}, "non-finite gradient"))
        return VectorPaint::color({0, 0, 0, 0});
    VectorPaint p;
    // Turned by the start angle, about the centre.
    const float c = std::cos(angle), s = std::sin(angle);
    const float turn[6] = {c, s, -s, c, x, y};
    std::copy(turn, turn + 6, p.xform);
    p.extent[0] = p.extent[1] = 1;
    p.innerColor = p.outerColor = {1, 1, 1, 1};
    p.image = makeRamp(stops, count);
    p.gradientKind = 3;
    return p;
}

// ---- commands ---------------------------------------------------------------------------

void VectorContext::appendCommands(const float* vals, int n, bool placed) {
    const VectorState& s = top();
    float buf[7] = {};
    std::copy_n(vals, std::min(n, 7), buf);
    const int code = static_cast<int>(buf[0]);
    for (int i = 0; i < n && !placed;) {
        switch (static_cast<int>(buf[i])) {
        case CMD_MOVETO:
        case CMD_LINETO:
            transformPoint(buf[i + 1], buf[i + 2], s.xform, buf[i + 1], buf[i + 2]);
            i += 3;
            break;
        case CMD_BEZIERTO:
            transformPoint(buf[i + 1], buf[i + 2], s.xform, buf[i + 1], buf[i + 2]);
            transformPoint(buf[i + 3], buf[i + 4], s.xform, buf[i + 3], buf[i + 4]);
            transformPoint(buf[i + 5], buf[i + 6], s.xform, buf[i + 5], buf[i + 6]);
            i += 7;
            break;
        case CMD_WINDING:
            i += 2;
            break;
        default:
            i++;
        }
    }
    // Non-finite points (also ones that overflow in the transform) would
    // poison the bounds and the vertex arithmetic downstream.
    for (int i = 1; i < n; i++)
        if (!std::isfinite(buf[i])) {
            logRefusal("non-finite path coordinates");
            return;
        }
    if (commands_.size() + static_cast<std::size_t>(n) > kMaxCommandFloats) {
        logRefusal("path beyond the size limit");
        return;
    }
    try {
        if (commands_.size() + n > commands_.capacity())
            commands_.reserve(commands_.size() + n + commands_.capacity() / 2);
        if (code != CMD_CLOSE && code != CMD_WINDING) {
            commandX_ = buf[n - 2];
            commandY_ = buf[n - 1];
        }
        commands_.insert(commands_.end(), buf, buf + n);
    } catch (const std::bad_alloc&) {
        logRefusal("path command (out of memory)");
    }
}

void VectorContext::beginPath() {
    commands_.clear();
    flattenCursor_ = 0;
    mainCache_.clear();
}

void VectorContext::swapPath(PathStore& other) {
    std::swap(commands_, other.commands);
    std::swap(commandX_, other.x);
    std::swap(commandY_, other.y);
    std::swap(mainCache_, other.cache);
    std::swap(flattenCursor_, other.cursor);
    cache_ = &mainCache_;
}

void VectorContext::moveTo(float x, float y) {
    float vals[] = {CMD_MOVETO, x, y};
    appendCommands(vals, 3);
}

void VectorContext::lineTo(float x, float y) {
    float vals[] = {CMD_LINETO, x, y};
    appendCommands(vals, 3);
}

void VectorContext::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    float vals[] = {CMD_BEZIERTO, c1x, c1y, c2x, c2y, x, y};
    appendCommands(vals, 7);
}

void VectorContext::quadTo(float cx, float cy, float x, float y) {
    // The curve starts where the last command point was placed, whatever the
    // transform has become since: its controls are made in target pixels.
    const float* t = top().xform;
    transformPoint(cx, cy, t, cx, cy);
    transformPoint(x, y, t, x, y);
    const float x0 = commandX_, y0 = commandY_;
    float vals[] = {CMD_BEZIERTO,
                    x0 + 2.0f / 3.0f * (cx - x0),
                    y0 + 2.0f / 3.0f * (cy - y0),
                    x + 2.0f / 3.0f * (cx - x),
                    y + 2.0f / 3.0f * (cy - y),
                    x,
                    y};
    appendCommands(vals, 7, true);
}

void VectorContext::arc(float cx, float cy, float r, float a0, float a1, int dir) {
    ellipse(cx, cy, r, r, 0.0f, a0, a1, dir);
}

// The arc of a unit circle, its points scaled by the radii, turned by the
// rotation and moved to the centre: each point goes through the ellipse's own
// placement here and through the state's transform once, as an arc's does,
// so a pending start of the subpath is never placed by the ellipse's.
void VectorContext::ellipse(float cx, float cy, float rx, float ry, float rotation, float a0, float a1,
                            int dir) {
    if (!finiteArgs({cx, cy, rx, ry, rotation, a0, a1}, "non-finite arc"))
        return;
    if (rx < 0 || ry < 0) {
        logRefusal("arc with a negative radius");
        return;
    }
    const float rotCos = rotation == 0.0f ? 1.0f : std::cos(rotation);
    const float rotSin = rotation == 0.0f ? 0.0f : std::sin(rotation);
    const auto place = [&](float ux, float uy, float& x, float& y) {
        x = rotCos * ux - rotSin * uy;
        y = rotSin * ux + rotCos * uy;
    };
    float da = a1 - a0;
    if (dir == DIRECTION_CW) {
        if (std::fabs(da) >= kPi * 2) {
            da = kPi * 2;
        } else {
            while (da < 0.0f)
                da += kPi * 2;
        }
    } else {
        if (std::fabs(da) >= kPi * 2) {
            da = -kPi * 2;
        } else {
            while (da > 0.0f)
                da -= kPi * 2;
        }
    }
    const int ndivs = std::clamp(static_cast<int>(std::fabs(da) / (kPi * 0.5f) + 0.5f), 1, 5);
    const float hda = (da / static_cast<float>(ndivs)) / 2.0f;
    float kappa = std::fabs(4.0f / 3.0f * (1.0f - std::cos(hda)) / std::sin(hda));
    if (dir == DIRECTION_CCW)
        kappa = -kappa;

    float vals[3 + 5 * 7];
    int nvals = 0;
    float px = 0, py = 0, ptanx = 0, ptany = 0;
    for (int i = 0; i <= ndivs; i++) {
        const float a = a0 + da * (i / static_cast<float>(ndivs));
        const float dx = std::cos(a), dy = std::sin(a);
        float ox = 0, oy = 0, tanx = 0, tany = 0;
        place(dx * rx, dy * ry, ox, oy);
        place(-dy * rx * kappa, dx * ry * kappa, tanx, tany);
        const float x = cx + ox, y = cy + oy;
        if (i == 0) {
            vals[nvals++] = commands_.empty() ? CMD_MOVETO : CMD_LINETO;
            vals[nvals++] = x;
            vals[nvals++] = y;
        } else {
            vals[nvals++] = CMD_BEZIERTO;
            vals[nvals++] = px + ptanx;
            vals[nvals++] = py + ptany;
            vals[nvals++] = x - tanx;
            vals[nvals++] = y - tany;
            vals[nvals++] = x;
            vals[nvals++] = y;
        }
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }
    // One append for the whole arc: transform every point, then store.
    const VectorState& s = top();
    for (int i = 0; i < nvals;) {
        int code = static_cast<int>(vals[i]);
        int pts = code == CMD_BEZIERTO ? 3 : 1;
        for (int k = 0; k < pts; k++)
            transformPoint(vals[i + 1 + 2 * k], vals[i + 2 + 2 * k], s.xform, vals[i + 1 + 2 * k],
                           vals[i + 2 + 2 * k]);
        i += 1 + 2 * pts;
    }
    for (int i = 0; i < nvals; i++)
        if (!std::isfinite(vals[i])) {
            logRefusal("non-finite arc");
            return;
        }
    if (commands_.size() + static_cast<std::size_t>(nvals) > kMaxCommandFloats) {
        logRefusal("path beyond the size limit");
        return;
    }
    try {
        commands_.insert(commands_.end(), vals, vals + nvals);
        commandX_ = vals[nvals - 2];
        commandY_ = vals[nvals - 1];
    } catch (const std::bad_alloc&) {
        logRefusal("path command (out of memory)");
    }
}

void VectorContext::closePath() {
    float vals[] = {CMD_CLOSE};
    appendCommands(vals, 1);
}

void VectorContext::pathWinding(int winding) {
    float vals[] = {CMD_WINDING, static_cast<float>(winding)};
    appendCommands(vals, 2);
}

void VectorContext::rect(float x, float y, float w, float h) {
    // In the web's order, the way a line dash and the non-zero rule follow.
    float vals[] = {CMD_MOVETO, x,     y,          CMD_LINETO, x + w, y,        CMD_LINETO,
                    x + w,      y + h, CMD_LINETO, x,          y + h, CMD_CLOSE};
    // Appended as one unit so that a refused corner drops the whole rectangle.
    const VectorState& s = top();
    float buf[13];
    std::copy_n(vals, 13, buf);
    for (int i = 0; i < 4; i++)
        transformPoint(buf[1 + 3 * i], buf[2 + 3 * i], s.xform, buf[1 + 3 * i], buf[2 + 3 * i]);
    for (float v : buf)
        if (!std::isfinite(v)) {
            logRefusal("non-finite rectangle");
            return;
        }
    if (commands_.size() + 13 > kMaxCommandFloats) {
        logRefusal("path beyond the size limit");
        return;
    }
    try {
        commands_.insert(commands_.end(), buf, buf + 13);
        commandX_ = buf[10];
        commandY_ = buf[11];
    } catch (const std::bad_alloc&) {
        logRefusal("path command (out of memory)");
    }
}

// ---- flattening ---------------------------------------------------------------------------

void VectorContext::addPath() {
    try {
        if (cache_->paths.size() + 1 > cache_->paths.capacity())
            cache_->paths.reserve(cache_->paths.size() + cache_->paths.capacity() / 2 + 1);
        VectorPath p;
        p.first = static_cast<std::int32_t>(cache_->points.size());
        p.winding = WINDING_SOLID;
        cache_->paths.push_back(p);
    } catch (const std::bad_alloc&) {
    }
}

void VectorContext::addPoint(float x, float y, int flags) {
    if (cache_->paths.empty())
        return;
    VectorPath& path = cache_->paths.back();
    if (path.count > 0 && !cache_->points.empty()) {
        PathPoint& pt = cache_->points.back();
        if (pointEquals(pt.x, pt.y, x, y, distTol_)) {
            pt.flags |= static_cast<std::uint8_t>(flags);
            return;
        }
    }
    try {
        if (cache_->points.size() + 1 > cache_->points.capacity())
            cache_->points.reserve(cache_->points.size() + cache_->points.capacity() / 2 + 1);
        PathPoint pt{};
        pt.x = x;
        pt.y = y;
        pt.flags = static_cast<std::uint8_t>(flags);
        cache_->points.push_back(pt);
        path.count++;
    } catch (const std::bad_alloc&) {
    }
}

void VectorContext::closeLastPath() {
    if (!cache_->paths.empty())
        cache_->paths.back().closed = 1;
}

void VectorContext::setLastWinding(int winding) {
    if (!cache_->paths.empty())
        cache_->paths.back().winding = winding;
}

void VectorContext::tessellateBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                     float y4, int level, int type) {
    if (level > 10)
        return;
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;

    const float dx = x4 - x1, dy = y4 - y1;
    const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    if ((d2 + d3) * (d2 + d3) < tessTol_ * (dx * dx + dy * dy)) {
        addPoint(x4, y4, type);
        return;
    }
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    tessellateBezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
    tessellateBezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

void VectorContext::reopenLastPath() {
    PathCache& c = *cache_;
    if (c.paths.empty())
        return;
    VectorPath& path = c.paths.back();
    PathPoint* pts = c.points.data() + path.first;
    if (c.lastReversed)
        polyReverse(pts, path.count);
    if (c.lastAutoClosed && static_cast<std::size_t>(path.first + path.count) < c.points.size()) {
        path.count++;
        path.closed = c.lastClosedBefore;
    }
    c.lastReversed = c.lastAutoClosed = false;
}

void VectorContext::flattenPaths() {
    const std::size_t n = commands_.size();
    std::size_t i = flattenCursor_;
    if (i < n)
        reopenLastPath();
    while (i < n) {
        const int cmd = static_cast<int>(commands_[i]);
        switch (cmd) {
        case CMD_MOVETO:
            addPath();
            addPoint(commands_[i + 1], commands_[i + 2], POINT_CORNER);
            i += 3;
            break;
        case CMD_LINETO:
            // A line with no open subpath starts one where it ends.
            if (cache_->paths.empty())
                addPath();
            addPoint(commands_[i + 1], commands_[i + 2], POINT_CORNER);
            i += 3;
            break;
        case CMD_BEZIERTO:
            if (!cache_->points.empty() && !cache_->paths.empty()) {
                const PathPoint& last = cache_->points.back();
                tessellateBezier(last.x, last.y, commands_[i + 1], commands_[i + 2], commands_[i + 3],
                                 commands_[i + 4], commands_[i + 5], commands_[i + 6], 0, POINT_CORNER);
            }
            i += 7;
            break;
        case CMD_CLOSE:
            closeLastPath();
            i++;
            break;
        case CMD_WINDING:
            setLastWinding(static_cast<int>(commands_[i + 1]));
            i += 2;
            break;
        default:
            i++;
        }
    }
    flattenCursor_ = n;
    finishPaths();
}

void VectorContext::segmentDirections(PathPoint* pts, int count) {
    for (int i = 0; i < count; i++) {
        PathPoint& a = pts[i];
        const PathPoint& b = pts[(i + 1) % count];
        a.dx = b.x - a.x;
        a.dy = b.y - a.y;
        a.len = normalize(a.dx, a.dy);
    }
}

void VectorContext::finishPaths() {
    PathCache& c = *cache_;
    c.bounds[0] = c.bounds[1] = 1e6f;
    c.bounds[2] = c.bounds[3] = -1e6f;
    for (VectorPath& path : c.paths) {
        if (path.count <= 0)
            continue;
        const bool last = &path == &c.paths.back();
        PathPoint* pts = &c.points[static_cast<std::size_t>(path.first)];
        // A last point on top of the first closes the path.
        const PathPoint& p0 = pts[path.count - 1];
        if (path.count > 1 && pointEquals(p0.x, p0.y, pts[0].x, pts[0].y, distTol_)) {
            if (last) {
                c.lastAutoClosed = true;
                c.lastClosedBefore = path.closed;
            }
            path.count--;
            path.closed = 1;
        }
        if (path.count > 2) {
            const float area = polyArea(pts, path.count);
            if ((path.winding == WINDING_SOLID && area < 0.0f) ||
                (path.winding == WINDING_HOLE && area > 0.0f)) {
                polyReverse(pts, path.count);
                if (last)
                    c.lastReversed = !c.lastReversed;
            }
        }
        segmentDirections(pts, path.count);
        for (int i = 0; i < path.count; i++) {
            const PathPoint& a = pts[i];
            c.bounds[0] = std::min(c.bounds[0], a.x);
            c.bounds[1] = std::min(c.bounds[1], a.y);
            c.bounds[2] = std::max(c.bounds[2], a.x);
            c.bounds[3] = std::max(c.bounds[3], a.y);
        }
    }
}

void VectorContext::calculateJoins(float w, int lineJoin, float miterLimit) {
    PathCache& c = *cache_;
    const float iw = w > 0.0f ? 1.0f / w : 0.0f;
    for (VectorPath& path : c.paths) {
        if (path.count <= 0) {
            path.bevelCount = 0;
            path.convex = 0;
            continue;
        }
        PathPoint* pts = &c.points[static_cast<std::size_t>(path.first)];
        int nleft = 0;
        // Direction sign changes along x and y: a closed outline that turns
        // one way throughout is convex only if it goes round once (a
        // pentagram turns left at every point too).
        int xflips = 0, yflips = 0;
        float lastDx = 0, lastDy = 0;
        path.bevelCount = 0;
        for (int j = 0; j < path.count; j++) {
            const PathPoint& p0 = pts[(j + path.count - 1) % path.count];
            PathPoint& p1 = pts[j];
            const float dlx0 = p0.dy, dly0 = -p0.dx, dlx1 = p1.dy, dly1 = -p1.dx;
            p1.dmx = (dlx0 + dlx1) * 0.5f;
            p1.dmy = (dly0 + dly1) * 0.5f;
            const float dmr2 = p1.dmx * p1.dmx + p1.dmy * p1.dmy;
            if (dmr2 > 0.000001f) {
                float s2 = 1.0f / dmr2;
                if (s2 > 600.0f)
                    s2 = 600.0f;
                p1.dmx *= s2;
                p1.dmy *= s2;
            }
            p1.flags = (p1.flags & POINT_CORNER) ? POINT_CORNER : 0;
            // A turn towards the left normal, the inside of a solid outline.
            if (cross(p0.dx, p0.dy, p1.dx, p1.dy) > 0.0f) {
                nleft++;
                p1.flags |= POINT_LEFT;
            }
            const float limit = std::max(1.01f, std::min(p0.len, p1.len) * iw);
            if (dmr2 * limit * limit < 1.0f)
                p1.flags |= POINT_INNER_BEVEL;
            if (p1.flags & POINT_CORNER) {
                if (dmr2 * miterLimit * miterLimit < 1.0f || lineJoin == JOIN_BEVEL || lineJoin == JOIN_ROUND)
                    p1.flags |= POINT_BEVEL;
            }
            if (p1.flags & (POINT_BEVEL | POINT_INNER_BEVEL))
                path.bevelCount++;
            if (p1.dx != 0) {
                if (lastDx != 0 && (p1.dx > 0) != (lastDx > 0))
                    xflips++;
                lastDx = p1.dx;
            }
            if (p1.dy != 0) {
                if (lastDy != 0 && (p1.dy > 0) != (lastDy > 0))
                    yflips++;
                lastDy = p1.dy;
            }
        }
        // The wrap-around from the last direction to the first.
        for (int j = 0; j < path.count; j++) {
            const PathPoint& p = pts[j];
            if (p.dx != 0) {
                if (lastDx != 0 && (p.dx > 0) != (lastDx > 0))
                    xflips++;
                break;
            }
        }
        for (int j = 0; j < path.count; j++) {
            const PathPoint& p = pts[j];
            if (p.dy != 0) {
                if (lastDy != 0 && (p.dy > 0) != (lastDy > 0))
                    yflips++;
                break;
            }
        }
        path.convex = (nleft == path.count && xflips <= 2 && yflips <= 2) ? 1 : 0;
    }
}

bool VectorContext::expandFill(float w, int lineJoin, float miterLimit, bool evenOdd) {
    PathCache& c = *cache_;
    const float aa = fringeWidth_;
    const bool fringe = w > 0.0f;
    calculateJoins(w, lineJoin, miterLimit);

    std::size_t cverts = 0;
    for (const VectorPath& path : c.paths) {
        cverts += static_cast<std::size_t>(path.count + path.bevelCount + 1);
        if (fringe)
            cverts += static_cast<std::size_t>(path.count + path.bevelCount * 5 + 1) * 2;
    }
    try {
        const std::size_t rounded = (cverts + 255) & ~std::size_t(255);
        if (c.verts.size() < rounded)
            c.verts.resize(rounded);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool convex = c.paths.size() == 1 && c.paths[0].convex;
    VectorVertex* base = c.verts.data();
    VectorVertex* dst = base;
    for (VectorPath& path : c.paths) {
        PathPoint* pts = path.count > 0 ? &c.points[static_cast<std::size_t>(path.first)] : nullptr;
        // Even-odd holes may lie on either side of an edge, so the outline is
        // not inset and the fringe is centred on it (see the back-end).
        const float woff = evenOdd ? 0.0f : 0.5f * aa;
        VectorVertex* verts = dst;
        path.fill = verts;
        if (fringe) {
            for (int j = 0; j < path.count; j++) {
                const PathPoint& p0 = pts[(j + path.count - 1) % path.count];
                const PathPoint& p1 = pts[j];
                if (p1.flags & POINT_BEVEL && !(p1.flags & POINT_LEFT)) {
                    const float dlx0 = p0.dy, dly0 = -p0.dx, dlx1 = p1.dy, dly1 = -p1.dx;
                    setVertex(dst++, p1.x + dlx0 * woff, p1.y + dly0 * woff, 0.5f, 1);
                    setVertex(dst++, p1.x + dlx1 * woff, p1.y + dly1 * woff, 0.5f, 1);
                } else {
                    setVertex(dst++, p1.x + p1.dmx * woff, p1.y + p1.dmy * woff, 0.5f, 1);
                }
            }
        } else {
            for (int j = 0; j < path.count; j++)
                setVertex(dst++, pts[j].x, pts[j].y, 0.5f, 1);
        }
        path.fillCount = static_cast<std::int32_t>(dst - verts);

        if (fringe && path.count > 0) {
            float lw = w + woff, rw = w - woff, lu = 0, ru = 1;
            if (evenOdd)
                lw = rw = 0.5f * aa;
            verts = dst;
            path.stroke = verts;
            // A convex shape has no stencil pass to hide the inner half of
            // the fringe, so the fringe starts at the fill's edge.
            if (convex && !evenOdd) {
                lw = woff;
                lu = 0.5f;
            }
            for (int j = 0; j < path.count; j++) {
                const PathPoint& p0 = pts[(j + path.count - 1) % path.count];
                const PathPoint& p1 = pts[j];
                if (p1.flags & (POINT_BEVEL | POINT_INNER_BEVEL)) {
                    dst = bevelJoin(dst, p0, p1, lw, rw, lu, ru);
                } else {
                    setVertex(dst++, p1.x + p1.dmx * lw, p1.y + p1.dmy * lw, lu, 1);
                    setVertex(dst++, p1.x - p1.dmx * rw, p1.y - p1.dmy * rw, ru, 1);
                }
            }
            setVertex(dst++, verts[0].x, verts[0].y, lu, 1);
            setVertex(dst++, verts[1].x, verts[1].y, ru, 1);
            path.strokeCount = static_cast<std::int32_t>(dst - verts);
        } else {
            path.stroke = nullptr;
            path.strokeCount = 0;
        }
        path.clip = nullptr;
        path.clipCount = 0;
    }
    return true;
}

bool VectorContext::expandStroke(float w, int lineCap, int lineJoin, float miterLimit) {
    PathCache& c = *cache_;
    const float aa = fringeWidth_;
    const int ncap = curveDivisions(w, kPi, tessTol_);
    calculateJoins(w, lineJoin, miterLimit);

    std::size_t cverts = 0;
    for (const VectorPath& path : c.paths) {
        const bool loop = path.closed != 0;
        if (lineJoin == JOIN_ROUND)
            cverts += static_cast<std::size_t>(path.count + path.bevelCount * (ncap + 2) + 1) * 2;
        else
            cverts += static_cast<std::size_t>(path.count + path.bevelCount * 5 + 1) * 2;
        if (!loop)
            cverts += lineCap == CAP_ROUND ? static_cast<std::size_t>(ncap * 2 + 2) * 2 : (3 + 3) * 2;
    }
    try {
        const std::size_t rounded = (cverts + 255) & ~std::size_t(255);
        if (c.verts.size() < rounded)
            c.verts.resize(rounded);
    } catch (const std::bad_alloc&) {
        return false;
    }
    VectorVertex* dst = c.verts.data();
    for (VectorPath& path : c.paths) {
        path.fill = nullptr;
        path.fillCount = 0;
        path.clip = nullptr;
        path.clipCount = 0;
        path.stroke = nullptr;
        path.strokeCount = 0;
        // A single point strokes to nothing.
        if (path.count < 2)
            continue;
        PathPoint* pts = &c.points[static_cast<std::size_t>(path.first)];
        const bool loop = path.closed != 0;
        VectorVertex* verts = dst;
        path.stroke = verts;

        const PathPoint* p0;
        const PathPoint* p1;
        int s, e;
        if (loop) {
            p0 = &pts[path.count - 1];
            p1 = &pts[0];
            s = 0;
            e = path.count;
        } else {
            p0 = &pts[0];
            p1 = &pts[1];
            s = 1;
            e = path.count - 1;
        }
        if (!loop) {
            float dx = p1->x - p0->x, dy = p1->y - p0->y;
            normalize(dx, dy);
            if (lineCap == CAP_BUTT)
                dst = buttCapStart(dst, *p0, dx, dy, w, -aa * 0.5f, aa);
            else if (lineCap == CAP_SQUARE)
                dst = buttCapStart(dst, *p0, dx, dy, w, w - aa, aa);
            else
                dst = roundCapStart(dst, *p0, dx, dy, w, ncap);
        }
        for (int j = s; j < e; ++j) {
            if (p1->flags & (POINT_BEVEL | POINT_INNER_BEVEL)) {
                if (lineJoin == JOIN_ROUND)
                    dst = roundJoin(dst, *p0, *p1, w, w, 0, 1, ncap);
                else
                    dst = bevelJoin(dst, *p0, *p1, w, w, 0, 1);
            } else {
                setVertex(dst++, p1->x + p1->dmx * w, p1->y + p1->dmy * w, 0, 1);
                setVertex(dst++, p1->x - p1->dmx * w, p1->y - p1->dmy * w, 1, 1);
            }
            p0 = p1++;
        }
        if (loop) {
            setVertex(dst++, verts[0].x, verts[0].y, 0, 1);
            setVertex(dst++, verts[1].x, verts[1].y, 1, 1);
        } else {
            float dx = p1->x - p0->x, dy = p1->y - p0->y;
            normalize(dx, dy);
            if (lineCap == CAP_BUTT)
                dst = buttCapEnd(dst, *p1, dx, dy, w, -aa * 0.5f, aa);
            else if (lineCap == CAP_SQUARE)
                dst = buttCapEnd(dst, *p1, dx, dy, w, w - aa, aa);
            else
                dst = roundCapEnd(dst, *p1, dx, dy, w, ncap);
        }
        path.strokeCount = static_cast<std::int32_t>(dst - verts);
    }
    return true;
}

// ---- drawing ------------------------------------------------------------------------------

void VectorContext::fill(int fillRule) {
    const VectorState& s = top();
    VectorPaint paint = s.fill;
    transformMultiply(paint.xform, s.xform);
    paint.innerColor.a *= s.alpha;
    paint.outerColor.a *= s.alpha;
    flattenPaths();
    // A path of one rectangle along the axes on whole pixels (a display
    // list's ground: rect() then fill()) is drawn as fillRect draws it: its
    // fringe would add nothing to the pixels it covers whole, and as a
    // rectangle it can be a clear, or go to the CPU with the frame.
    float dev[8];
    if (fringeWidth_ == 1.0f && pixelRectPath(dev)) {
        deviceRectFill(dev, paint, s.composite);
        cache_ = &mainCache_;
        return;
    }
    cutFarPaths();
    const float fringe = backend_.edgeAntiAlias ? fringeWidth_ : 0.0f;
    if (fringe > 0.0f)
        dropSpikes();
    expandFill(fringe, JOIN_MITER, 2.4f, fillRule == FILL_EVENODD);
    if (!cache_->paths.empty() && backend_.fill)
        backend_.fill(backend_.user, paint, s.composite, s.scissor, fringeWidth_, cache_->bounds,
                      cache_->paths.data(), static_cast<int>(cache_->paths.size()),
                      fillRule == FILL_EVENODD ? FILL_EVENODD : FILL_NONZERO);
    cache_ = &mainCache_;
}

VectorPaint VectorContext::strokePaint(float& width, float fringe) {
    const VectorState& s = top();
    VectorPaint paint = s.stroke;
    transformMultiply(paint.xform, s.xform);
    if (width < fringe) {
        // Thinner than a pixel: drawn a pixel wide, faded by the coverage.
        const float alpha = clampf(width / fringe, 0.0f, 1.0f);
        paint.innerColor.a *= alpha * alpha;
        paint.outerColor.a *= alpha * alpha;
        width = fringe;
    }
    paint.innerColor.a *= s.alpha;
    paint.outerColor.a *= s.alpha;
    return paint;
}

bool VectorContext::strokeInUserSpace() {
    const VectorState& s = top();
    // The transform with a mirror in user space when it flips: the pen is
    // round either way, and the outline keeps the winding that culling
    // expects.
    float t[6];
    std::copy_n(s.xform, 6, t);
    const float det = t[0] * t[3] - t[1] * t[2];
    if (det < 0) {
        t[0] = -t[0];
        t[1] = -t[1];
    }
    float inv[6];
    if (!transformInverse(inv, t) || !std::isfinite(det))
        return false;
    // The largest stretch of the transform: a fringe of one device pixel
    // along it is the thinnest the fringe gets in user space, and keeps the
    // edges sharp where the stretch is smaller.
    const float sq = t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3];
    const float scale = std::sqrt((sq + std::sqrt(std::max(0.0f, sq * sq - 4 * det * det))) / 2);
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    float width = std::min(s.strokeWidth, kMaxStrokeWidth / scale);
    const float fringe = fringeWidth_ / scale;
    if (!std::isfinite(width) || !(width > 0))
        width = 0;
    const VectorPaint paint = strokePaint(width, fringe);
    flattenPaths();
    PathCache& c = *cache_;
    // The device points are kept for later fills and strokes of the path.
    std::vector<PathPoint> device;
    try {
        device = c.points;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (PathPoint& p : c.points) {
        const float x = p.x, y = p.y;
        transformPoint(p.x, p.y, inv, x, y);
    }
    for (VectorPath& path : c.paths)
        segmentDirections(&c.points[static_cast<std::size_t>(path.first)], path.count);
    const float tess = tessTol_, dist = distTol_;
    tessTol_ /= scale;
    distTol_ /= scale;
    if (backend_.edgeAntiAlias)
        expandStroke(width * 0.5f + fringe * 0.5f, s.lineCap, s.lineJoin, s.miterLimit);
    else
        expandStroke(width * 0.5f, s.lineCap, s.lineJoin, s.miterLimit);
    tessTol_ = tess;
    distTol_ = dist;
    for (VectorPath& path : c.paths)
        for (int i = 0; i < path.strokeCount; i++) {
            auto* v = const_cast<VectorVertex*>(path.stroke + i);
            const float x = v->x, y = v->y;
            transformPoint(v->x, v->y, t, x, y);
        }
    if (!c.paths.empty() && backend_.stroke)
        backend_.stroke(backend_.user, paint, s.composite, s.scissor, fringe, width, c.paths.data(),
                        static_cast<int>(c.paths.size()));
    c.points = std::move(device);
    return true;
}

void VectorContext::stroke(const std::vector<float>& dash, float dashOffset) {
    if (dash.empty()) {
        strokePath();
        return;
    }
    // The dashes are a path of their own, stroked in place of the page's,
    // which stays as it was.
    PathStore dashed;
    dashed.commands = dashedCommands(commands_, top().xform, dash, dashOffset, top().lineCap != CAP_BUTT);
    dashed.x = commandX_;
    dashed.y = commandY_;
    swapPath(dashed);
    strokePath();
    swapPath(dashed);
}

void VectorContext::strokePath() {
    const VectorState& s = top();
    {
        const float* t = s.xform;
        const float ax = std::hypot(t[0], t[1]), ay = std::hypot(t[2], t[3]);
        const bool even = std::fabs(ax - ay) <= 1e-4f * std::max(ax, ay) &&
                          std::fabs(t[0] * t[2] + t[1] * t[3]) <= 1e-4f * ax * ay;
        if (!even && strokeInUserSpace())
            return;
    }
    const float scale = (std::sqrt(s.xform[0] * s.xform[0] + s.xform[2] * s.xform[2]) +
                         std::sqrt(s.xform[1] * s.xform[1] + s.xform[3] * s.xform[3])) *
                        0.5f;
    float strokeWidth = clampf(s.strokeWidth * scale, 0.0f, kMaxStrokeWidth);
    if (!std::isfinite(strokeWidth))
        strokeWidth = 0;
    const VectorPaint paint = strokePaint(strokeWidth, fringeWidth_);
    flattenPaths();
    if (backend_.edgeAntiAlias)
        expandStroke(strokeWidth * 0.5f + fringeWidth_ * 0.5f, s.lineCap, s.lineJoin, s.miterLimit);
    else
        expandStroke(strokeWidth * 0.5f, s.lineCap, s.lineJoin, s.miterLimit);
    if (!cache_->paths.empty() && backend_.stroke)
        backend_.stroke(backend_.user, paint, s.composite, s.scissor, fringeWidth_, strokeWidth,
                        cache_->paths.data(), static_cast<int>(cache_->paths.size()));
}

void VectorContext::clip(int fillRule) {
    VectorState& s = top();
    flattenPaths();
    cutFarPaths();
    calculateJoins(0.0f, JOIN_MITER, 2.4f);
    PathCache& c = *cache_;
    for (VectorPath& path : c.paths) {
        path.clip = nullptr;
        path.clipCount = 0;
    }
    std::size_t total = 0;
    for (const VectorPath& path : c.paths)
        total += static_cast<std::size_t>(std::max(path.count, 0));
    bool ok = true;
    try {
        if (c.verts.size() < total)
            c.verts.resize((total + 255) & ~std::size_t(255));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        VectorVertex* dst = c.verts.data();
        for (VectorPath& path : c.paths) {
            path.clip = dst;
            for (int j = 0; j < path.count; j++) {
                const PathPoint& p = c.points[static_cast<std::size_t>(path.first + j)];
                setVertex(dst++, p.x, p.y, 0.5f, 1);
            }
            path.clipCount = path.count;
            path.fill = nullptr;
            path.fillCount = 0;
            path.stroke = nullptr;
            path.strokeCount = 0;
        }
    }
    // An empty path clips everything away, as on the web; the push always
    // happens so that restore pops exactly what this state pushed.
    if (backend_.clipPush) {
        backend_.clipPush(backend_.user, s.composite, ok ? c.paths.data() : nullptr,
                          ok ? static_cast<int>(c.paths.size()) : 0,
                          fillRule == FILL_EVENODD ? FILL_EVENODD : FILL_NONZERO);
        s.clipCount++;
    }
    cache_ = &mainCache_;
}

namespace {
// Corners (x0, y0) .. (x3, y3) in order round the rectangle, whose sides
// follow the axes.
bool axisAligned(const float d[8]) {
    return (d[0] == d[2] && d[3] == d[5] && d[4] == d[6] && d[7] == d[1]) ||
           (d[1] == d[3] && d[2] == d[4] && d[5] == d[7] && d[6] == d[0]);
}

} // namespace

bool VectorContext::cutOutline(const float* box) {
    // Each side of the box in turn: axis, bound, whether points below it
    // stay. Points are (x, y, flags) triples; where an edge crosses a side
    // a corner is added on it.
    const struct {
        int axis;
        double bound;
        bool keepBelow;
    } sides[4] = {{0, box[0], false}, {0, box[2], true}, {1, box[1], false}, {1, box[3], true}};
    try {
        for (const auto& side : sides) {
            const std::size_t n = cut_.size() / 3;
            cutSpare_.clear();
            for (std::size_t i = 0; i < n; i++) {
                const double* p = &cut_[3 * i];
                const double* q = &cut_[3 * ((i + 1) % n)];
                const double pv = p[side.axis] - side.bound, qv = q[side.axis] - side.bound;
                const bool pIn = side.keepBelow ? pv <= 0 : pv >= 0;
                const bool qIn = side.keepBelow ? qv <= 0 : qv >= 0;
                if (pIn)
                    cutSpare_.insert(cutSpare_.end(), p, p + 3);
                if (pIn != qIn) {
                    const double t = pv / (pv - qv);
                    double at[3] = {p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, POINT_CORNER};
                    at[side.axis] = side.bound;
                    cutSpare_.insert(cutSpare_.end(), at, at + 3);
                }
            }
            std::swap(cut_, cutSpare_);
        }
    } catch (const std::bad_alloc&) {
        cut_.clear();
        return false;
    }
    return true;
}

void VectorContext::cutBox(float* box) const {
    // Whole, so that a rectangle on whole pixels stays on them.
    box[0] = box[1] = -kViewMargin;
    box[2] = std::ceil(viewWidth_) + kViewMargin;
    box[3] = std::ceil(viewHeight_) + kViewMargin;
}

void VectorContext::cutFarPaths() {
    float box[4];
    cutBox(box);
    const PathCache& from = mainCache_;
    if (from.bounds[0] >= box[0] - kFarReach && from.bounds[1] >= box[1] - kFarReach &&
        from.bounds[2] <= box[2] + kFarReach && from.bounds[3] <= box[3] + kFarReach)
        return;
    cache_ = &spareCache_;
    spareCache_.clear();
    for (const VectorPath& path : from.paths) {
        if (path.count < 3)
            continue;
        cut_.clear();
        for (int i = 0; i < path.count; i++) {
            const PathPoint& p = from.points[static_cast<std::size_t>(path.first + i)];
            cut_.insert(cut_.end(), {static_cast<double>(p.x), static_cast<double>(p.y),
                                     static_cast<double>(p.flags & POINT_CORNER)});
        }
        if (!cutOutline(box) || cut_.size() < 9)
            continue;
        addPath();
        setLastWinding(path.winding);
        for (std::size_t i = 0; i + 2 < cut_.size(); i += 3)
            addPoint(static_cast<float>(cut_[i]), static_cast<float>(cut_[i + 1]),
                     static_cast<int>(cut_[i + 2]));
        closeLastPath();
    }
    finishPaths();
    // Nothing of it near the target: the path as it is covers nothing either,
    // and an operator that clears what it leaves uncovered still needs it.
    if (spareCache_.paths.empty())
        cache_ = &mainCache_;
}

namespace {

// b follows a and c follows b, and c lies on the line back from b to a
// within `tol` (the shorter leg's end off the longer leg's line).
bool turnsStraightBack(const PathPoint& a, const PathPoint& b, const PathPoint& c, float tol) {
    const float ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    if (ux * vx + uy * vy >= 0.0f)
        return false;
    const float longer = std::max(ux * ux + uy * uy, vx * vx + vy * vy);
    const float off = cross(ux, uy, vx, vy);
    return off * off <= tol * tol * longer;
}

// Removes the spikes of the closed outline pts[0..count) in place, nested
// ones and those across its start included; answers the points left.
int withoutSpikes(PathPoint* pts, int count, float tol, float distTol) {
    int n = 0;
    for (int i = 0; i < count; i++) {
        pts[n++] = pts[i];
        for (;;) {
            if (n >= 2 && pointEquals(pts[n - 2].x, pts[n - 2].y, pts[n - 1].x, pts[n - 1].y, distTol)) {
                pts[n - 2] = pts[n - 1];
                n--;
            } else if (n >= 3 && turnsStraightBack(pts[n - 3], pts[n - 2], pts[n - 1], tol)) {
                pts[n - 2] = pts[n - 1];
                n--;
            } else {
                break;
            }
        }
    }
    // Across the start: the first point kept moves forward as points at the
    // start go, the count back as points at the end go.
    int first = 0;
    while (n - first >= 3) {
        const PathPoint& head = pts[first];
        const PathPoint& last = pts[n - 1];
        if (pointEquals(last.x, last.y, head.x, head.y, distTol) ||
            turnsStraightBack(pts[n - 2], last, head, tol))
            n--;
        else if (turnsStraightBack(last, head, pts[first + 1], tol))
            first++;
        else
            break;
    }
    n -= first;
    if (first > 0)
        std::memmove(pts, pts + first, static_cast<std::size_t>(n) * sizeof(PathPoint));
    return n >= 3 ? n : 0;
}

} // namespace

void VectorContext::dropSpikes() {
    // Well under what a pixel shows: points placed through a turned
    // transform stray from a straight line by float rounding only.
    const float tol = 0.02f;
    auto hasSpike = [&](const PathCache& c) {
        for (const VectorPath& path : c.paths) {
            const PathPoint* pts = &c.points[static_cast<std::size_t>(path.first)];
            for (int i = 0; path.count >= 3 && i < path.count; i++)
                if (turnsStraightBack(pts[(i + path.count - 1) % path.count], pts[i],
                                      pts[(i + 1) % path.count], tol))
                    return true;
        }
        return false;
    };
    if (!hasSpike(*cache_))
        return;
    if (cache_ == &mainCache_) {
        spareCache_.clear();
        try {
            spareCache_.points = mainCache_.points;
            spareCache_.paths = mainCache_.paths;
        } catch (const std::bad_alloc&) {
            spareCache_.clear();
            return;
        }
        cache_ = &spareCache_;
    }
    for (VectorPath& path : spareCache_.paths)
        if (path.count >= 3)
            path.count = withoutSpikes(&spareCache_.points[static_cast<std::size_t>(path.first)], path.count,
                                       tol, distTol_);
    finishPaths();
}

void VectorContext::rectFill(float x, float y, float w, float h, const VectorPaint& paint,
                             CompositeState op) {
    const VectorState& s = top();
    float corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
    float dev[8];
    for (int i = 0; i < 4; i++)
        transformPoint(dev[2 * i], dev[2 * i + 1], s.xform, corners[2 * i], corners[2 * i + 1]);
    deviceRectFill(dev, paint, op);
}

bool VectorContext::pixelRectPath(float dev[8]) const {
    if (cache_->paths.size() != 1 || cache_->paths[0].count != 4)
        return false;
    const PathPoint* p = &cache_->points[static_cast<std::size_t>(cache_->paths[0].first)];
    for (int i = 0; i < 4; i++) {
        const PathPoint& a = p[i];
        const PathPoint& b = p[(i + 1) % 4];
        // Each side along an axis, the sides turning in turn.
        const bool across = a.y == b.y && a.x != b.x, down = a.x == b.x && a.y != b.y;
        if (!(across || down) || across != (i % 2 == (p[0].y == p[1].y ? 0 : 1)) ||
            a.x != std::nearbyint(a.x) || a.y != std::nearbyint(a.y))
            return false;
        dev[2 * i] = a.x;
        dev[2 * i + 1] = a.y;
    }
    return true;
}

void VectorContext::deviceRectFill(const float dev[8], const VectorPaint& paint, CompositeState op) {
    const VectorState& s = top();
    for (int i = 0; i < 8; i++) {
        const float v = dev[i];
        if (!std::isfinite(v)) {
            logRefusal("non-finite rectangle");
            return;
        }
    }
    // An empty rectangle covers nothing, as on the web (its outline alone
    // would still be drawn as a line of fringe).
    const double area = (static_cast<double>(dev[2]) - dev[0]) * (static_cast<double>(dev[7]) - dev[1]) -
                        (static_cast<double>(dev[3]) - dev[1]) * (static_cast<double>(dev[6]) - dev[0]);
    if (area == 0.0)
        return;
    const bool aligned = axisAligned(dev);
    const bool onPixels = fringeWidth_ == 1.0f && aligned &&
                          std::all_of(dev, dev + 8, [](float v) { return v == std::nearbyint(v); });
    // Geometry reaches GL cut to the target with a margin beyond the fringe:
    // far corners (a rectangle from -1e30) are lost to the rasteriser's
    // fixed-point range, and edge distances taken from them to float
    // rounding. The margin is whole, so a box on whole pixels stays so.
    float cut[4];
    cutBox(cut);
    // A rectangle over the whole target that leaves only its own colour
    // (a background, clearRect of everything) is a clear for the back-end
    // that can: it writes each pixel once without shading it.
    const float box[4] = {std::max(cut[0], std::min({dev[0], dev[2], dev[4]})),
                          std::max(cut[1], std::min({dev[1], dev[3], dev[5]})),
                          std::min(cut[2], std::max({dev[0], dev[2], dev[4]})),
                          std::min(cut[3], std::max({dev[1], dev[3], dev[5]}))};
    if (!(box[0] < box[2] && box[1] < box[3]))
        return;
    if (aligned && backend_.cover && backend_.cover(backend_.user, paint, op, s.scissor, box))
        return;
    // Off the pixel grid, a back-end that anti-aliases rectangles itself
    // draws the rectangle as it is, without an outline and its fringe.
    if (aligned && !onPixels && backend_.edgeAntiAlias && fringeWidth_ == 1.0f && backend_.rect) {
        if (backend_.rect(backend_.user, paint, op, s.scissor, fringeWidth_, box))
            return;
    }
    // On whole pixels the outline is the box itself, with no fringe: its
    // four corners go to the back-end as they are, in the order the outline
    // below would take, without the path's joins and expansion.
    if (onPixels) {
        if (!backend_.fill)
            return;
        const VectorVertex corners[4] = {{box[0], box[1], 0.5f, 1.0f},
                                         {box[0], box[3], 0.5f, 1.0f},
                                         {box[2], box[3], 0.5f, 1.0f},
                                         {box[2], box[1], 0.5f, 1.0f}};
        VectorPath path;
        path.count = 4;
        path.closed = 1;
        path.fill = corners;
        path.fillCount = 4;
        path.convex = 1;
        backend_.fill(backend_.user, paint, op, s.scissor, fringeWidth_, box, &path, 1, FILL_NONZERO);
        return;
    }
    // Corners in the order of a solid outline on a y-down target; the
    // orientation pass below fixes mirrored transforms.
    cut_.clear();
    for (int i : {0, 3, 2, 1})
        cut_.insert(cut_.end(), {static_cast<double>(dev[2 * i]), static_cast<double>(dev[2 * i + 1]),
                                 static_cast<double>(POINT_CORNER)});
    if (!cutOutline(cut) || cut_.size() < 9)
        return;
    cache_ = &spareCache_;
    spareCache_.clear();
    addPath();
    for (std::size_t i = 0; i + 2 < cut_.size(); i += 3)
        addPoint(static_cast<float>(cut_[i]), static_cast<float>(cut_[i + 1]), POINT_CORNER);
    closeLastPath();
    finishPaths();
    // A rectangle on whole pixels along the axes covers whole pixels: its
    // fringe would fade from full at the inner pixel centres to nothing at
    // the outer ones, so it is left out (a fifth of the triangles).
    const float fringe = backend_.edgeAntiAlias && !onPixels ? fringeWidth_ : 0.0f;
    expandFill(fringe, JOIN_MITER, 2.4f, false);
    if (!spareCache_.paths.empty() && backend_.fill)
        backend_.fill(backend_.user, paint, op, s.scissor, fringeWidth_, spareCache_.bounds,
                      spareCache_.paths.data(), static_cast<int>(spareCache_.paths.size()), FILL_NONZERO);
    cache_ = &mainCache_;
}

void VectorContext::fillRect(float x, float y, float w, float h) {
    if (!finiteArgs({x, y, w, h}, "non-finite rectangle"))
        return;
    const VectorState& s = top();
    VectorPaint paint = s.fill;
    transformMultiply(paint.xform, s.xform);
    paint.innerColor.a *= s.alpha;
    paint.outerColor.a *= s.alpha;
    rectFill(x, y, w, h, paint, s.composite);
}

void VectorContext::clearRect(float x, float y, float w, float h) {
    if (!finiteArgs({x, y, w, h}, "non-finite rectangle"))
        return;
    // Transparent black whatever the fill style: a gradient or pattern left
    // set would make the clear a paint of its own rather than a clear.
    const VectorPaint paint = VectorPaint::color({0, 0, 0, 0});
    CompositeState copy{BLEND_ONE, BLEND_ZERO, BLEND_ONE, BLEND_ZERO, true};
    rectFill(x, y, w, h, paint, copy);
}

void VectorContext::drawText(std::unique_ptr<TextDrawCommand> command) {
    const VectorState& s = top();
    VectorPaint paint = command && command->stroked() ? s.stroke : s.fill;
    paint.innerColor.a *= s.alpha;
    paint.outerColor.a *= s.alpha;
    if (backend_.text)
        backend_.text(backend_.user, std::move(command), s.composite, paint, s.scissor);
}

void VectorContext::drawImage(std::unique_ptr<ImageDrawCommand> command) {
    const VectorState& s = top();
    // An image is drawn with the global alpha only: the fill paint has no
    // part in it.
    VectorPaint paint = s.fill;
    paint.innerColor = paint.outerColor = VectorColor{1, 1, 1, s.alpha};
    if (backend_.image)
        backend_.image(backend_.user, std::move(command), s.composite, paint, s.scissor);
}

} // namespace nimbo
