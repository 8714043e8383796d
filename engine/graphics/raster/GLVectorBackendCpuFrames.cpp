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

bool GLVectorBackend::startsWithGround(std::size_t first, int w, int h) const {
    std::vector<std::pair<float, float>> rows;
    for (std::size_t i = first; i < calls_.size(); i++) {
        const BackendCall& call = calls_[i];
        if (call.kind == CALL_NONE)
            continue;
        if (call.kind != CALL_CONVEX_FILL || !call.solid || !sourceOver(call.blend) || call.clearsUncovered)
            break;
        bool band = true;
        for (int p = 0; p < call.pathCount && band; p++) {
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            float box[4];
            band = pathBox(range, box) &&
                   colours_.size() >= static_cast<std::size_t>(range.fillOffset + 1) * 4 &&
                   colours_[static_cast<std::size_t>(range.fillOffset) * 4 + 3] >= 1.0f && box[0] <= 0 &&
                   box[2] >= static_cast<float>(w) && whole(box[1]) && whole(box[3]);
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
    return spans_.drawPicture(reinterpret_cast<const std::uint32_t*>(textAtlas_.data()), kTextAtlasSide,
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
        if (call.kind != CALL_CONVEX_FILL || !call.solid)
            return false;
        for (int p = 0; p < call.pathCount; p++) {
            float box[4];
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            if (!pathBox(range, box) || colours_.size() < static_cast<std::size_t>(range.fillOffset + 1) * 4)
                return false;
            work += static_cast<double>(box[2] - box[0]) * (box[3] - box[1]) + kQuadCost;
        }
    }
    const FrameWayChoice::Choice choice = ways_.choose(work, static_cast<double>(w) * h);
    if (choice.way == FrameWayChoice::WAY_GL) {
        glTimedWork_ = choice.timed ? work : 0;
        return false;
    }
    const double started = FrameWayChoice::processSeconds();
    // The pixels go straight into the colour texture the target draws into,
    // which must fill the viewport.
    GLint type = GL_NONE, name = 0, viewport[4] = {0, 0, 0, 0};
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE)
        return false;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (name == 0 || viewport[0] != 0 || viewport[1] != 0 || viewport[2] != w || viewport[3] != h)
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
    if (!spans_.reset(w, h, (flipMode_ != 0) != (flip != 0)))
        return false;
    std::size_t nextPicture = 0;
    for (std::size_t i = first; i < calls_.size(); i++) {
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
        for (int p = 0; p < call.pathCount; p++) {
            const PathRange& range = paths_[static_cast<std::size_t>(call.pathOffset + p)];
            float box[4];
            pathBox(range, box);
            spans_.fillBox(box[0], box[1], box[2], box[3],
                           &colours_[static_cast<std::size_t>(range.fillOffset) * 4]);
        }
    }
    // The texture gets the picture when it is needed there: shown from
    // memory and drawn afresh next frame, it never is.
    cpuTexture_ = static_cast<GLuint>(name);
    cpuPictureValid_ = true;
    cpuUploadOwed_ = true;
    cpuFlushes_++;
    if (choice.timed)
        ways_.timed(FrameWayChoice::WAY_CPU, work, FrameWayChoice::processSeconds() - started);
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
