// Frames drawn on the CPU: a software GL sets up two triangles and runs its
// compiled fragment code for every 4 x 4 block of every rectangle or sprite,
// several nanoseconds a pixel, where a span fill or a copy of texels writes
// the same pixels for a fraction of that. It only pays when the frame starts
// from a clear of the whole target, or paints all of it with opaque ground
// first (so no pixel has to be read back), and the CPU has been the faster
// way on this machine for such frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/GLVectorBackendBlock.h"

namespace nimbo {

namespace {

bool whole(float v) {
    return v == std::nearbyint(v);
}

} // namespace

bool GLVectorBackend::pathBox(const PathRange& range, float box[4]) const {
    if (range.fillCount != 4 || range.stripCount != 0 || range.fillOffset < 0 ||
        static_cast<std::size_t>(range.fillOffset) + 4 > verts_.size())
        return false;
    const VectorVertex* v = &verts_[static_cast<std::size_t>(range.fillOffset)];
    if (range.rect) {
        // Its first corner carries its distances to the four edges.
        const std::size_t at = static_cast<std::size_t>(range.fillOffset) * 4;
        if (at + 4 > edges_.size())
            return false;
        box[0] = v[0].x - edges_[at];
        box[1] = v[0].y - edges_[at + 2];
        box[2] = v[0].x + edges_[at + 1];
        box[3] = v[0].y + edges_[at + 3];
        return box[0] < box[2] && box[1] < box[3];
    }
    // A fill without a fringe covers the pixels whose centres it holds: a
    // box with corners on whole pixels covers exactly its own pixels. The
    // corners must go round it, each step changing one coordinate.
    for (int k = 0; k < 4; k++) {
        const VectorVertex& a = v[k];
        const VectorVertex& b = v[(k + 1) % 4];
        if (!whole(a.x) || !whole(a.y) || ((a.x == b.x) == (a.y == b.y)))
            return false;
    }
    box[0] = std::min({v[0].x, v[1].x, v[2].x});
    box[1] = std::min({v[0].y, v[1].y, v[2].y});
    box[2] = std::max({v[0].x, v[1].x, v[2].x});
    box[3] = std::max({v[0].y, v[1].y, v[2].y});
    return box[0] < box[2] && box[1] < box[3];
}

bool GLVectorBackend::rampPaint(const BackendCall& call, RectSpans::RampPaint& paint) const {
    if (call.kind != CALL_CONVEX_FILL || call.solid)
        return false;
    const float* b = uniformBlock(call.uniformOffset);
    const BackendTexture* tex = findTexture(call.image);
    // A ramp: one row kept in memory, sampled at its nearest texel and
    // clamped to its ends, as the fill program samples it.
    if (!tex || tex->row.empty() || tex->height != 1 ||
        (tex->flags & (IMAGE_REPEAT_X | IMAGE_REPEAT_Y | IMAGE_FLIP_Y | IMAGE_GENERATE_MIPMAPS)) ||
        !(tex->flags & IMAGE_NEAREST) || scissored(b))
        return false;
    switch (static_cast<int>(b[glvector::B_TYPE])) {
    case SHADER_IMAGE:
        paint.kind = RectSpans::RampPaint::LINEAR;
        break;
    case SHADER_RAMP:
        paint.kind = RectSpans::RampPaint::ROUND;
        break;
    case SHADER_TWO_CIRCLES:
        paint.kind = RectSpans::RampPaint::TWO_CIRCLES;
        break;
    case SHADER_CONIC:
        paint.kind = RectSpans::RampPaint::CONIC;
        break;
    default:
        return false;
    }
    const int texType = static_cast<int>(b[glvector::B_TEX_TYPE]);
    if (texType < 0 || texType > 2)
        return false;
    const float* m = b + glvector::B_PAINT_MAT;
    const float values[] = {m[0],
                            m[1],
                            m[4],
                            m[5],
                            m[8],
                            m[9],
                            b[glvector::B_EXTENT],
                            b[glvector::B_EXTENT + 1],
                            b[glvector::B_RADIUS],
                            b[glvector::B_FEATHER]};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    std::copy_n(values, 6, paint.m);
    paint.extent[0] = values[6];
    paint.extent[1] = values[7];
    paint.radius = values[8];
    paint.feather = values[9];
    paint.table = nullptr;
    paint.size = tex->width;
    return true;
}

bool GLVectorBackend::rampOpaque(const BackendCall& call) const {
    RectSpans::RampPaint paint;
    if (!rampPaint(call, paint) || paint.kind == RectSpans::RampPaint::TWO_CIRCLES)
        return false;
    const float* b = uniformBlock(call.uniformOffset);
    const BackendTexture* tex = findTexture(call.image);
    if (!(b[glvector::B_INNER + 3] >= 1.0f))
        return false;
    const int texType = static_cast<int>(b[glvector::B_TEX_TYPE]);
    for (std::size_t i = 0; i < tex->row.size(); i += 4)
        if (tex->row[i + (texType == 2 ? 0 : 3)] != 255)
            return false;
    return true;
}

void GLVectorBackend::rampTable(const BackendCall& call, RectSpans::RampPaint& paint) {
    const float* b = uniformBlock(call.uniformOffset);
    const BackendTexture* tex = findTexture(call.image);
    const float key[5] = {b[glvector::B_INNER], b[glvector::B_INNER + 1], b[glvector::B_INNER + 2],
                          b[glvector::B_INNER + 3], b[glvector::B_TEX_TYPE]};
    if (!(std::equal(key, key + 5, rampTableKey_) && rampTableTexels_ == tex->row)) {
        const int texType = static_cast<int>(key[4]);
        const std::size_t n = tex->row.size() / 4;
        rampTable_.resize(n);
        for (std::size_t i = 0; i < n; i++) {
            const std::uint8_t* t = &tex->row[i * 4];
            float c[4] = {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
            // The texel format's adjustment, then the paint's colour.
            if (texType == 1)
                for (int k = 0; k < 3; k++)
                    c[k] *= c[3];
            else if (texType == 2)
                c[1] = c[2] = c[3] = c[0];
            std::uint8_t bytes[4];
            for (int k = 0; k < 4; k++) {
                const float v = std::clamp(c[k] * key[k], 0.0f, 1.0f);
                bytes[k] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
            }
            // No channel above the alpha, which the blend's bound needs.
            for (int k = 0; k < 3; k++)
                bytes[k] = std::min(bytes[k], bytes[3]);
            std::memcpy(&rampTable_[i], bytes, 4);
        }
        rampTableTexels_ = tex->row;
        std::copy_n(key, 5, rampTableKey_);
    }
    paint.table = rampTable_.data();
    paint.size = static_cast<int>(rampTable_.size());
    paint.opaque =
        std::all_of(rampTable_.begin(), rampTable_.end(), [](std::uint32_t v) { return v >> 24 == 255; }) &&
        paint.kind != RectSpans::RampPaint::TWO_CIRCLES;
}

bool GLVectorBackend::startsWithGround(std::size_t first, int w, int h) const {
    std::vector<std::pair<float, float>> rows;
    for (std::size_t i = first; i < calls_.size(); i++) {
        const BackendCall& call = calls_[i];
        if (call.kind == CALL_NONE)
            continue;
        // Opaque plain colours, or a gradient all of whose colours are.
        const bool ramp = !call.solid && rampOpaque(call);
        if (call.kind != CALL_CONVEX_FILL || !(call.solid || ramp) || !sourceOver(call.blend) ||
            call.clearsUncovered)
            break;
        bool band = true;
        for (int p = 0; p < call.pathCount && band; p++) {
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            float box[4];
            band = pathBox(range, box) &&
                   (ramp || (colours_.size() >= static_cast<std::size_t>(range.fillOffset + 1) * 4 &&
                             colours_[static_cast<std::size_t>(range.fillOffset) * 4 + 3] >= 1.0f)) &&
                   box[0] <= 0 && box[2] >= static_cast<float>(w) && whole(box[1]) && whole(box[3]);
            if (band)
                rows.emplace_back(box[1], box[3]);
        }
        if (!band)
            break;
    }
    std::sort(rows.begin(), rows.end());
    float covered = 0;
    for (const auto& [top, bottom] : rows) {
        if (top > covered)
            return false;
        covered = std::max(covered, bottom);
    }
    return covered >= static_cast<float>(h);
}

std::size_t GLVectorBackend::firstCall() const {
    std::size_t first = 0;
    while (first < calls_.size() && calls_[first].kind == CALL_NONE)
        first++;
    return first;
}

bool GLVectorBackend::startsAfresh(std::size_t first, int w, int h) const {
    return first < calls_.size() && (calls_[first].kind == CALL_CLEAR || startsWithGround(first, w, h));
}

bool GLVectorBackend::pictureQuad(const BackendCall& call, RectSpans::PictureQuad& quad) const {
    const auto& command = imageCommands_[static_cast<std::size_t>(call.image)];
    if (!command || command->textureName() != -1 || command->texture() || !command->image())
        return false;
    // Four corners of (x, y, s, t), drawn as two triangles with the first
    // and the last opposite: upright when each of the other two shares x
    // and s with one of those and y and t with the other.
    const float* v = command->vertices();
    const float* a = v;
    const float* b = v + 12;
    const auto from = [](const float* c, const float* xs, const float* ys) {
        return c[0] == xs[0] && c[2] == xs[2] && c[1] == ys[1] && c[3] == ys[3];
    };
    if (!(from(v + 4, a, b) && from(v + 8, b, a)) && !(from(v + 4, b, a) && from(v + 8, a, b)))
        return false;
    quad.x0 = a[0];
    quad.x1 = b[0];
    quad.s0 = a[2];
    quad.s1 = b[2];
    quad.y0 = a[1];
    quad.y1 = b[1];
    quad.t0 = a[3];
    quad.t1 = b[3];
    quad.alpha = uniformBlock(call.uniformOffset)[glvector::B_INNER + 3];
    quad.smooth = command->smooth();
    for (float f : {quad.x0, quad.x1, quad.y0, quad.y1, quad.s0, quad.s1, quad.t0, quad.t1, quad.alpha})
        if (!std::isfinite(f))
            return false;
    // Below half size a smoothed picture is sampled from its mipmaps, which
    // only GL keeps.
    if (quad.smooth) {
        const Image* image = command->image();
        const float across = std::fabs(quad.x1 - quad.x0) /
                             (std::fabs(quad.s1 - quad.s0) * static_cast<float>(image->getWidth()));
        const float down = std::fabs(quad.y1 - quad.y0) /
                           (std::fabs(quad.t1 - quad.t0) * static_cast<float>(image->getHeight()));
        if (!(across >= 0.5f && down >= 0.5f))
            return false;
    }
    return true;
}

bool GLVectorBackend::drawTextOnCpu(const BackendCall& call) {
    auto& command = textCommands_[static_cast<std::size_t>(call.image)];
    if (!command)
        return true;
    startTextAtlasOverIfFull();
    AtlasSlot slot;
    float c[8];
    TextPlace place = placeText(*command, slot, c);
    if (place == TEXT_FULL) {
        resetTextAtlas();
        place = placeText(*command, slot, c);
    }
    if (place == TEXT_EMPTY)
        return true;
    if (place != TEXT_READY)
        return false;
    // Corners bottom left, top left, bottom right, top right; on whole
    // pixels when within a thousandth of them, as GL's run places them.
    bool exact = true;
    for (float v : c)
        exact = exact && std::fabs(v - std::nearbyint(v)) < 1e-3f;
    if (exact)
        for (float& v : c)
            v = std::nearbyint(v);
    if (c[0] != c[2] || c[4] != c[6] || c[1] != c[5] || c[3] != c[7])
        return false;
    constexpr float side = kTextAtlasSide;
    RectSpans::PictureQuad quad;
    quad.x0 = c[2];
    quad.x1 = c[6];
    quad.y0 = c[3];
    quad.y1 = c[1];
    quad.s0 = static_cast<float>(slot.x) / side;
    quad.s1 = static_cast<float>(slot.x + slot.w) / side;
    quad.t0 = static_cast<float>(slot.y) / side;
    quad.t1 = static_cast<float>(slot.y + slot.h) / side;
    quad.alpha = uniformBlock(call.uniformOffset)[glvector::B_INNER + 3];
    return spans_.drawPicture(reinterpret_cast<const std::uint32_t*>(atlas_->pixels.data()), kTextAtlasSide,
                              kTextAtlasSide, quad);
}

double GLVectorBackend::textArea(const BackendCall& call, int w, int h) {
    auto& command = textCommands_[static_cast<std::size_t>(call.image)];
    if (!command)
        return 0;
    AtlasSlot slot;
    float c[8];
    if (placeText(*command, slot, c) != TEXT_READY)
        return 0;
    const auto span = [](const float* v, int size) {
        const float lo = std::min({v[0], v[2], v[4], v[6]}), hi = std::max({v[0], v[2], v[4], v[6]});
        return std::clamp<double>(hi, 0, size) - std::clamp<double>(lo, 0, size);
    };
    return span(c, w) * span(c + 1, h);
}

bool GLVectorBackend::flushOnCpu(int flip) {
    cpuFrameChosen_ = false;
    if (!clipStack_.empty() || calls_.empty())
        return false;
    const int w = static_cast<int>(view_[0]), h = static_cast<int>(view_[1]);
    if (static_cast<float>(w) != view_[0] || static_cast<float>(h) != view_[1])
        return false;
    const std::size_t first = firstCall();
    if (!startsAfresh(first, w, h))
        return false;
    // The drawing in pixels' worth, each quad's setup counted as some: the
    // measure both ways' costs are kept in. A sprite's texels and a
    // label's cost more than a plain colour on both.
    constexpr double kQuadCost = 64.0;
    // A gradient's pixel: its place in the paint and a look-up, both ways.
    constexpr double kRampCost = 2.0;
    // A pixel of an outline's bounds: its edges tested, its colour mixed.
    constexpr double kTriangleCost = 2.0;
    double work = 0;
    cpuPictures_.clear();
    for (std::size_t i = first; i < calls_.size(); i++) {
        const BackendCall& call = calls_[i];
        if (call.kind == CALL_NONE || call.kind == CALL_CLEAR)
            continue;
        // Only source-over: GL also writes the pixels at the quad's border
        // that the rectangle does not cover, which an operator that drops
        // the destination (a clearRect of part of the canvas) empties.
        if (!sourceOver(call.blend) || call.clearsUncovered)
            return false;
        if (call.kind == CALL_TEXT) {
            if (scissored(uniformBlock(call.uniformOffset)))
                return false;
            // Its picture is placed in the atlas now (both ways draw from
            // there, so the drawing finds it placed) and counted by the
            // pixels it covers: GL samples a texel for each, as for a
            // sprite. One the atlas has no room for left is counted as a
            // quad alone.
            work += kQuadCost + textArea(call, w, h);
            continue;
        }
        if (call.kind == CALL_IMAGE) {
            CpuPicture picture;
            if (!pictureQuad(call, picture.quad))
                return false;
            const RectSpans::PictureQuad& quad = picture.quad;
            const double across = std::clamp<double>(std::max(quad.x0, quad.x1), 0, w) -
                                  std::clamp<double>(std::min(quad.x0, quad.x1), 0, w);
            const double down = std::clamp<double>(std::max(quad.y0, quad.y1), 0, h) -
                                std::clamp<double>(std::min(quad.y0, quad.y1), 0, h);
            work += across * down + kQuadCost;
            picture.command = imageCommands_[static_cast<std::size_t>(call.image)].get();
            cpuPictures_.push_back(picture);
            continue;
        }
        RectSpans::RampPaint ramp;
        const bool gradient = rampPaint(call, ramp);
        if (call.kind != CALL_CONVEX_FILL || !(call.solid || gradient))
            return false;
        for (int p = 0; p < call.pathCount; p++) {
            float box[4];
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            // Another outline of plain colour (a circle, a rounded box) as
            // its triangles, each pixel of their bounds looked at.
            if (call.solid && !range.rect && !pathBox(range, box)) {
                if (!triangleBounds(range, box))
                    return false;
                work += kTriangleCost * (std::clamp<float>(box[2], 0, w) - std::clamp<float>(box[0], 0, w)) *
                            (std::clamp<float>(box[3], 0, h) - std::clamp<float>(box[1], 0, h)) +
                        kQuadCost;
                continue;
            }
            if (!pathBox(range, box) ||
                (!gradient && colours_.size() < static_cast<std::size_t>(range.fillOffset + 1) * 4))
                return false;
            // A gradient's boxes are on whole pixels (pathBox takes no
            // other without the rectangle program's edges, which only plain
            // colours have); its pixels each look up their colour.
            if (gradient && range.rect)
                return false;
            const double area =
                static_cast<double>(std::clamp<float>(box[2], 0, w) - std::clamp<float>(box[0], 0, w)) *
                (std::clamp<float>(box[3], 0, h) - std::clamp<float>(box[1], 0, h));
            work += (gradient ? kRampCost : 1.0) * area + kQuadCost;
        }
    }
    cpuFrameChosen_ = true;
    const FrameWayChoice::Choice choice = ways_.choose(work, static_cast<double>(w) * h);
    if (choice.way == FrameWayChoice::WAY_GL) {
        glTimedWork_ = choice.timed ? work : 0;
        return false;
    }
    const double started = FrameWayChoice::processSeconds();
    const GLuint name = targetTexture(w, h);
    if (name == 0)
        return false;
    // Every picture in memory before any is drawn. Making one may drop
    // another image's texture and picture to stay within the memory bound,
    // and then GL draws the frame, making each again as it draws it. A
    // picture still loading is skipped, as GL skips it.
    for (CpuPicture& picture : cpuPictures_) {
        int pw = 0, ph = 0;
        picture.loading = picture.command->resolveTexture() == 0;
        if (!picture.loading && !picture.command->pixels(&pw, &ph, true))
            return false;
    }
    for (const CpuPicture& picture : cpuPictures_) {
        int pw = 0, ph = 0;
        if (!picture.loading && !picture.command->pixels(&pw, &ph, false))
            return false;
    }
    // The frame starts from a clear of the whole target: the picture before
    // it, which the memory held, is needed nowhere any more.
    forgetCpuPicture();
    // Canvas row 0 is the texture's first row unless exactly one of the
    // mode and the flush turns the picture over.
    if (!spans_.reset(w, h, (flipMode_ != 0) != (flip != 0)) || !drawOnCpu(first, calls_.size()))
        return false;
    // The texture gets the picture when it is needed there: shown from
    // memory and drawn afresh next frame, it never is.
    cpuTexture_ = name;
    cpuPictureValid_ = true;
    cpuUploadOwed_ = true;
    cpuFlushes_++;
    if (choice.timed)
        ways_.timed(FrameWayChoice::WAY_CPU, work, FrameWayChoice::processSeconds() - started);
    return true;
}

GLuint GLVectorBackend::targetTexture(int w, int h) const {
    // The pixels go straight into the colour texture the target draws into,
    // which must fill the viewport.
    GLint type = GL_NONE, name = 0, viewport[4] = {0, 0, 0, 0};
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE)
        return 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (name <= 0 || viewport[0] != 0 || viewport[1] != 0 || viewport[2] != w || viewport[3] != h)
        return 0;
    return static_cast<GLuint>(name);
}

bool GLVectorBackend::drawOnCpu(std::size_t first, std::size_t end) {
    std::size_t nextPicture = 0;
    for (std::size_t i = first; i < end; i++) {
        const BackendCall& call = calls_[i];
        if (call.kind == CALL_CLEAR) {
            spans_.clear(uniformBlock(call.uniformOffset) + glvector::B_INNER);
            continue;
        }
        if (call.kind == CALL_TEXT) {
            // A picture that cannot be placed, or is turned, leaves the
            // frame to GL after all: nothing has reached the target yet.
            if (!drawTextOnCpu(call))
                return false;
            continue;
        }
        if (call.kind == CALL_IMAGE) {
            const CpuPicture& picture = cpuPictures_[nextPicture++];
            if (picture.loading)
                continue;
            int pw = 0, ph = 0;
            const std::uint32_t* pixels = picture.command->pixels(&pw, &ph, false);
            if (!spans_.drawPicture(pixels, pw, ph, picture.quad))
                return false;
            continue;
        }
        if (call.kind != CALL_CONVEX_FILL)
            continue;
        if (!call.solid) {
            RectSpans::RampPaint ramp;
            if (!rampPaint(call, ramp))
                return false;
            rampTable(call, ramp);
            for (int p = 0; p < call.pathCount; p++) {
                float box[4];
                pathBox(paths_[static_cast<std::size_t>(call.pathOffset + p)], box);
                const auto pixel = [](float v) {
                    return static_cast<int>(std::clamp(v, -1.0f, static_cast<float>(RectSpans::kMaxPixels)));
                };
                spans_.fillRamp(pixel(box[0]), pixel(box[1]), pixel(box[2]), pixel(box[3]), ramp);
            }
            continue;
        }
        for (int p = 0; p < call.pathCount; p++) {
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            float box[4];
            if (!pathBox(range, box)) {
                if (!drawTrianglesOnCpu(range))
                    return false;
                continue;
            }
            spans_.fillBox(box[0], box[1], box[2], box[3],
                           &colours_[static_cast<std::size_t>(range.fillOffset) * 4]);
        }
    }
    return true;
}

int GLVectorBackend::triangleIndexCount(const PathRange& range) const {
    const int fan = std::max(range.fillCount - 2, 0);
    const int strip = (flags_ & FLAG_ANTIALIAS) ? std::max(range.stripCount - 2, 0) : 0;
    return 3 * (fan + strip);
}

bool GLVectorBackend::triangleBounds(const PathRange& range, float box[4]) const {
    const int count = triangleIndexCount(range);
    if (range.rect || range.fillCount < 3 || range.fillIndexOffset < 0 ||
        static_cast<std::size_t>(range.fillIndexOffset) + static_cast<std::size_t>(count) > indices_.size())
        return false;
    box[0] = box[1] = 1e30f;
    box[2] = box[3] = -1e30f;
    for (int i = 0; i < count; i++) {
        const std::uint32_t v = indices_[static_cast<std::size_t>(range.fillIndexOffset + i)];
        // Each corner has its colour (the colours end with the last solid
        // call's vertices).
        if (v >= verts_.size() || (static_cast<std::size_t>(v) + 1) * 4 > colours_.size() ||
            !std::isfinite(verts_[v].x) || !std::isfinite(verts_[v].y))
            return false;
        box[0] = std::min(box[0], verts_[v].x);
        box[1] = std::min(box[1], verts_[v].y);
        box[2] = std::max(box[2], verts_[v].x);
        box[3] = std::max(box[3], verts_[v].y);
    }
    return count > 0;
}

bool GLVectorBackend::drawTrianglesOnCpu(const PathRange& range) {
    float box[4];
    if (!triangleBounds(range, box))
        return false;
    const std::uint32_t* index = &indices_[static_cast<std::size_t>(range.fillIndexOffset)];
    const int count = triangleIndexCount(range);
    // The way the shape's fan turns is the way GL keeps; a triangle of its
    // fringe turned the other way is culled, as GL culls it.
    double turn = 0;
    for (int i = 0; i + 2 < 3 * (range.fillCount - 2) + 1 && i + 2 < count; i += 3) {
        const VectorVertex &a = verts_[index[i]], &b = verts_[index[i + 1]], &c = verts_[index[i + 2]];
        turn += (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    }
    if (turn == 0)
        return true;
    const bool edgeAa = (flags_ & FLAG_ANTIALIAS) != 0;
    for (int i = 0; i + 2 < count; i += 3) {
        float xy[6], rgba[12];
        for (int k = 0; k < 3; k++) {
            const std::uint32_t v = index[i + k];
            const VectorVertex& vertex = verts_[v];
            xy[2 * k] = vertex.x;
            xy[2 * k + 1] = vertex.y;
            // The solid program's fringe: full at the outline's inner side,
            // nothing at its outer side.
            const float share =
                edgeAa ? std::min(1.0f, 1.0f - std::fabs(vertex.u * 2.0f - 1.0f)) * std::min(1.0f, vertex.v)
                       : 1.0f;
            for (int c = 0; c < 4; c++)
                rgba[4 * k + c] = colours_[static_cast<std::size_t>(v) * 4 + c] * share;
        }
        spans_.fillTriangle(xy, rgba, turn > 0 ? 1 : -1);
    }
    return true;
}

bool GLVectorBackend::groundOnCpu(int flip) {
    if (!clipStack_.empty())
        return false;
    const int w = static_cast<int>(view_[0]), h = static_cast<int>(view_[1]);
    const std::size_t first = firstCall();
    if (static_cast<float>(w) != view_[0] || static_cast<float>(h) != view_[1] || !startsAfresh(first, w, h))
        return false;
    // The calls the CPU can paint from the frame's start on: its clear,
    // rectangles of plain colour and gradient rectangles on whole pixels.
    double gradientArea = 0;
    std::size_t end = first;
    for (; end < calls_.size(); end++) {
        const BackendCall& call = calls_[end];
        if (call.kind == CALL_NONE || (call.kind == CALL_CLEAR && end == first))
            continue;
        RectSpans::RampPaint ramp;
        const bool gradient = rampPaint(call, ramp);
        if (call.kind != CALL_CONVEX_FILL || !(call.solid || gradient) || !sourceOver(call.blend) ||
            call.clearsUncovered)
            break;
        bool boxes = true;
        for (int p = 0; p < call.pathCount && boxes; p++) {
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            float box[4];
            boxes = pathBox(range, box) &&
                    (gradient ? !range.rect
                              : colours_.size() >= static_cast<std::size_t>(range.fillOffset + 1) * 4);
            if (boxes && gradient)
                gradientArea +=
                    static_cast<double>(std::clamp<float>(box[2], 0, w) - std::clamp<float>(box[0], 0, w)) *
                    (std::clamp<float>(box[3], 0, h) - std::clamp<float>(box[1], 0, h));
        }
        if (!boxes)
            break;
    }
    // Only a gradient over much of the picture is worth its upload: GL's
    // pass over it costs several times the CPU's and the copy together.
    if (gradientArea < kGroundShare * w * h)
        return false;
    const GLuint name = targetTexture(w, h);
    if (name == 0 || !spans_.reset(w, h, (flipMode_ != 0) != (flip != 0)) || !drawOnCpu(first, end))
        return false;
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, name);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, spans_.data());
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    boundTexture_ = 0;
    checkError("ground drawn on the CPU", true);
    // GL draws the rest over it.
    for (std::size_t i = first; i < end; i++)
        calls_[i].kind = CALL_NONE;
    cpuGrounds_++;
    return true;
}

bool GLVectorBackend::cpuPicture(const std::uint8_t*& rgba, int& width, int& height, bool& bottomUp) const {
    if (!cpuPictureValid_)
        return false;
    rgba = spans_.data();
    width = spans_.width();
    height = spans_.height();
    bottomUp = spans_.bottomUp();
    return true;
}

void GLVectorBackend::syncTexture() {
    if (!cpuUploadOwed_)
        return;
    cpuUploadOwed_ = false;
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, cpuTexture_);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, spans_.width(), spans_.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    spans_.data());
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    boundTexture_ = 0;
    checkError("frame drawn on the CPU", true);
}

} // namespace nimbo
