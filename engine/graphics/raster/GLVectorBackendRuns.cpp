// Runs: text and image calls in a row with the same state drawn as one list of quads.
#include "engine/graphics/raster/GLVectorBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackendBlock.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

using namespace glvector;

void GLVectorBackend::resetTextAtlas() {
    // Draws of this flush that are still queued read the texture: writing
    // into it would make the driver finish them first. The pictures start
    // over in another texture instead, one drawn from in an earlier flush
    // when there is one; a texture beyond the few kept goes when its draws
    // are done.
    if (atlas_->drawnThisFlush && atlas_->texture) {
        if (atlas_->busy.size() + atlas_->idle.size() + 1 < kMaxAtlasTextures)
            atlas_->busy.push_back(atlas_->texture);
        else
            GLStateCache::deleteTexture(atlas_->texture);
        atlas_->texture = 0;
        if (!atlas_->idle.empty()) {
            atlas_->texture = atlas_->idle.back();
            atlas_->idle.pop_back();
            atlas_->filter = 0;
        }
        atlas_->drawnThisFlush = false;
    }
    // The old pictures stay in the CPU copy and in a texture taken over:
    // each new one writes its whole box with its border, and only boxes
    // are ever sampled.
    atlas_->slots.clear();
    atlas_->penX = atlas_->penY = atlas_->rowHeight = 0;
    atlas_->full = false;
}

void GLVectorBackend::startTextAtlasOverIfFull() {
    // Pictures without ink take no room but a slot: their number is bounded
    // too.
    if (atlas_->full || atlas_->slots.size() >= kMaxAtlasSlots)
        resetTextAtlas();
}

GLVectorBackend::TextPlace GLVectorBackend::placeText(TextDrawCommand& command, AtlasSlot& slot,
                                                      float corners[8]) {
    // A picture the atlas holds from an earlier frame is only placed.
    TextDrawCommand::PictureData picture;
    picture.wantPixels = false;
    TextDrawCommand::Picture got = command.picture(picture);
    const AtlasSlot* held = nullptr;
    if (got == TextDrawCommand::PICTURE_READY && picture.id != 0) {
        auto found = atlas_->slots.find(picture.id);
        if (found != atlas_->slots.end())
            held = &found->second;
    }
    if (got == TextDrawCommand::PICTURE_READY && !held && !picture.pixels) {
        picture = TextDrawCommand::PictureData();
        got = command.picture(picture);
    }
    if (got == TextDrawCommand::PICTURE_NONE)
        return TEXT_NONE;
    if (got == TextDrawCommand::PICTURE_EMPTY)
        return TEXT_EMPTY;
    if (held) {
        slot = *held;
    } else {
        slot = AtlasSlot();
        // Only the rows and columns with ink are kept (fewer pixels to
        // draw); the quad shrinks with them.
        const int pw = picture.width, ph = picture.height;
        const auto empty = [&](int x, int y) {
            std::uint32_t texel;
            std::memcpy(&texel, picture.pixels + (static_cast<std::size_t>(y) * pw + x) * 4, 4);
            return texel == 0;
        };
        int x0 = pw, x1 = -1, y0 = ph, y1 = -1;
        if (picture.inkKnown) {
            if (picture.ink[2] > picture.ink[0] && picture.ink[3] > picture.ink[1]) {
                x0 = picture.ink[0];
                y0 = picture.ink[1];
                x1 = picture.ink[2] - 1;
                y1 = picture.ink[3] - 1;
            }
        }
        for (int y = 0; y < ph && !picture.inkKnown; y++) {
            int first = 0;
            while (first < pw && empty(first, y))
                first++;
            if (first == pw)
                continue;
            int last = pw - 1;
            while (empty(last, y))
                last--;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
            y0 = std::min(y0, y);
            y1 = y;
        }
        if (x1 >= 0) {
            slot.w = x1 + 1 - x0;
            slot.h = y1 + 1 - y0;
            slot.s0 = static_cast<float>(x0) / pw;
            slot.s1 = static_cast<float>(x1 + 1) / pw;
            slot.t0 = static_cast<float>(y0) / ph;
            slot.t1 = static_cast<float>(y1 + 1) / ph;
            // One transparent texel around each picture keeps filtering
            // from reaching its neighbours.
            const int w = slot.w + 2, h = slot.h + 2;
            if (w > kTextAtlasSide || h > kTextAtlasSide)
                return TEXT_NONE;
            if (atlas_->penX + w > kTextAtlasSide) {
                atlas_->penX = 0;
                atlas_->penY += atlas_->rowHeight;
                atlas_->rowHeight = 0;
            }
            if (atlas_->penY + h > kTextAtlasSide)
                return TEXT_FULL;
            if (atlas_->pixels.empty())
                atlas_->pixels.assign(static_cast<std::size_t>(kTextAtlasSide) * kTextAtlasSide * 4, 0);
            slot.x = atlas_->penX + 1;
            slot.y = atlas_->penY + 1;
            const std::uint8_t* ink = picture.pixels + (static_cast<std::size_t>(y0) * pw + x0) * 4;
            const std::size_t rowBytes = static_cast<std::size_t>(slot.w) * 4;
            const auto at = [&](int x, int y) {
                return &atlas_->pixels[(static_cast<std::size_t>(y) * kTextAtlasSide + x) * 4];
            };
            std::memset(at(atlas_->penX, atlas_->penY), 0, rowBytes + 8);
            for (int y = 0; y < slot.h; y++) {
                std::uint8_t* row = at(atlas_->penX, slot.y + y);
                std::memset(row, 0, 4);
                std::memcpy(row + 4, ink + static_cast<std::size_t>(y) * pw * 4, rowBytes);
                std::memset(row + 4 + rowBytes, 0, 4);
            }
            std::memset(at(atlas_->penX, slot.y + slot.h), 0, rowBytes + 8);
            atlas_->dirtyTop = std::min(atlas_->dirtyTop, atlas_->penY);
            atlas_->dirtyBottom = std::max(atlas_->dirtyBottom, atlas_->penY + h);
            atlas_->penX += w;
            atlas_->rowHeight = std::max(atlas_->rowHeight, h);
        }
        if (picture.id != 0)
            atlas_->slots[picture.id] = slot;
    }
    if (slot.w == 0)
        return TEXT_EMPTY;
    const float* c = picture.corners;
    // Corner at (s, t) of the picture: top left + s across + t down.
    const auto at = [&](float s, float t, float* out) {
        for (int k = 0; k < 2; k++)
            out[k] = c[2 + k] + s * (c[6 + k] - c[2 + k]) + t * (c[0 + k] - c[2 + k]);
    };
    at(slot.s0, slot.t1, corners);
    at(slot.s0, slot.t0, corners + 2);
    at(slot.s1, slot.t1, corners + 4);
    at(slot.s1, slot.t0, corners + 6);
    return TEXT_READY;
}

bool GLVectorBackend::scissored(const float* block) {
    return block[B_SCISSOR_MAT] != 0 || block[B_SCISSOR_MAT + 1] != 0 || block[B_SCISSOR_MAT + 4] != 0 ||
           block[B_SCISSOR_MAT + 5] != 0;
}

// Text calls from `first` on with the same uniforms and blend: their
// pictures are packed in rows into one texture, uploaded once, and drawn as
// one list of quads (in order, as separate draws would be). Returns how many
// calls were drawn; 0 when the first must draw itself.
std::size_t GLVectorBackend::drawTextRun(std::size_t first) {
    const BackendCall& head = calls_[first];
    if (clearsUncovered(head))
        return 0;
    const float* headBlock = uniformBlock(head.uniformOffset);
    startTextAtlasOverIfFull();
    struct Placed {
        int x, y, w, h;
        float corners[8];
    };
    std::vector<Placed> placed;
    std::size_t index = first;
    for (; index < calls_.size(); index++) {
        const BackendCall& call = calls_[index];
        if (call.kind != CALL_TEXT || clearsUncovered(call) ||
            !std::equal(call.blend, call.blend + 4, head.blend) ||
            !std::equal(headBlock, headBlock + kBlockFloats, uniformBlock(call.uniformOffset)))
            break;
        auto& command = textCommands_[static_cast<std::size_t>(call.image)];
        if (!command)
            continue;
        AtlasSlot slot;
        Placed p{};
        TextPlace place = placeText(*command, slot, p.corners);
        if (place == TEXT_FULL) {
            // Full: drawn so far as it is, started over for the rest.
            if (!placed.empty()) {
                atlas_->full = true;
                break;
            }
            resetTextAtlas();
            place = placeText(*command, slot, p.corners);
        }
        if (place == TEXT_NONE || place == TEXT_FULL)
            break;
        if (!keepCommands_)
            command.reset();
        if (place == TEXT_EMPTY)
            continue;
        p.x = slot.x;
        p.y = slot.y;
        p.w = slot.w;
        p.h = slot.h;
        placed.push_back(p);
    }
    if (index == first)
        return 0;
    if (placed.empty())
        return index - first;

    if (!atlas_->texture) {
        atlas_->texture = GLStateCache::genTexture();
        GLStateCache::bindTexture(GL_TEXTURE_2D, atlas_->texture);
        platform::setTextureSampling(GL_LINEAR);
        // Storage only: the rows pictures took go up below, and nothing
        // else is ever sampled.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextAtlasSide, kTextAtlasSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        atlas_->filter = GL_LINEAR;
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, atlas_->texture);
    boundTexture_ = atlas_->texture;
    // New pictures go up once per run: the rows they took.
    if (atlas_->dirtyBottom > atlas_->dirtyTop) {
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, atlas_->dirtyTop, kTextAtlasSide,
                        atlas_->dirtyBottom - atlas_->dirtyTop, GL_RGBA, GL_UNSIGNED_BYTE,
                        &atlas_->pixels[static_cast<std::size_t>(atlas_->dirtyTop) * kTextAtlasSide * 4]);
        atlas_->dirtyTop = kTextAtlasSide;
        atlas_->dirtyBottom = 0;
    }

    // Pictures going to the target texel for pixel (upright, unscaled, on
    // whole pixels) are sampled from the nearest texel, which is what
    // filtering would give there, for less work per pixel.
    bool exact = true;
    for (Placed& p : placed) {
        float* c = p.corners;
        float snapped[8];
        for (int k = 0; k < 8; k++) {
            snapped[k] = std::nearbyint(c[k]);
            exact = exact && std::fabs(c[k] - snapped[k]) < 1e-3f;
        }
        exact = exact && snapped[0] == snapped[2] && snapped[4] == snapped[6] && snapped[1] == snapped[5] &&
                snapped[3] == snapped[7] && snapped[4] - snapped[0] == static_cast<float>(p.w) &&
                snapped[1] - snapped[3] == static_cast<float>(p.h);
        if (!exact)
            break;
        std::copy_n(snapped, 8, c);
    }
    const GLint filter = exact ? GL_NEAREST : GL_LINEAR;
    if (filter != atlas_->filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        atlas_->filter = filter;
    }

    imageVerts_.clear();
    imageIndices_.clear();
    const float sw = 1.0f / kTextAtlasSide, sh = 1.0f / kTextAtlasSide;
    for (const Placed& p : placed) {
        const float u0 = p.x * sw, u1 = (p.x + p.w) * sw, v0 = p.y * sh, v1 = (p.y + p.h) * sh;
        const float* c = p.corners;
        const float quad[16] = {c[0], c[1], u0, v1, c[2], c[3], u0, v0,
                                c[4], c[5], u1, v1, c[6], c[7], u1, v0};
        const auto base = static_cast<std::uint32_t>(imageVerts_.size() / 4);
        imageVerts_.insert(imageVerts_.end(), quad, quad + 16);
        for (std::uint16_t k : kQuadIndices)
            imageIndices_.push_back(base + k);
    }
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // Without a scissor, text is the texel times the alpha: the small
    // texture program draws it.
    if (scissored(headBlock)) {
        setUniforms(head.uniformOffset, 0);
    } else {
        useProgram(PROGRAM_IMAGE);
        glUniform1f(locImageAlpha_, headBlock[B_INNER + 3]);
    }
    GLStateCache::bindTexture(GL_TEXTURE_2D, atlas_->texture);
    boundTexture_ = atlas_->texture;
    checkError("textCmd");
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data());
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data() + 2);
    GLStateCache::drawElements(GL_TRIANGLES, static_cast<GLsizei>(imageIndices_.size()), GL_UNSIGNED_INT,
                               imageIndices_.data());
    atlas_->drawnThisFlush = true;
    GLStateCache::enable(GL_CULL_FACE);
    return index - first;
}

// How many image calls from `first` on draw one texture under one blend,
// none clearing outside its quad, so that a few draws can take them all; 0
// when the first is not drawn that way.
std::size_t GLVectorBackend::imageRun(std::size_t first) {
    const BackendCall& head = calls_[first];
    const auto& command = imageCommands_[static_cast<std::size_t>(head.image)];
    if (!command || clearsUncovered(head))
        return 0;
    const GLuint tex = command->resolveTexture();
    if (tex == 0)
        return 0;
    std::size_t end = first + 1;
    for (; end < calls_.size(); end++) {
        const BackendCall& call = calls_[end];
        if (call.kind != CALL_IMAGE || clearsUncovered(call) ||
            !std::equal(call.blend, call.blend + 4, head.blend))
            break;
        const auto& next = imageCommands_[static_cast<std::size_t>(call.image)];
        if (!next || next->resolveTexture() != tex)
            break;
    }
    return end - first;
}

// The quads of a run differ in global alpha and in sampling (the nearest
// texel for those on the pixel grid, filtered for the others), each of which
// needs a draw of its own. A sprite game changes them from one sprite to the
// next, and a draw for every change costs the GL driver far more than the
// pixels do. Only quads that overlap must be drawn in their order, so each
// quad joins the last draw of its kind unless a quad it overlaps is drawn
// after that; whether they overlap is judged by the cells of a coarse grid
// they touch (sharing a cell counts as overlapping), so quads drawn out of
// order never share a pixel and the picture is that of the quads in order.
void GLVectorBackend::drawImageRun(std::size_t first, std::size_t count) {
    const BackendCall& head = calls_[first];
    const GLuint tex = imageCommands_[static_cast<std::size_t>(head.image)]->resolveTexture();
    struct Kind {
        bool smooth;
        float alpha;
        GLint filter; // the draw's: linear, or mipmapped when a quad needs it
        int lastDraw;
    };
    std::vector<Kind> kinds;
    struct Draw {
        std::size_t kind;
        std::size_t quads = 0, offset = 0;
    };
    std::vector<Draw> draws;
    std::vector<std::uint32_t> drawOf(count);
    // Cells of 16 pixels, fewer and larger on a large canvas.
    float cell = 16.0f;
    while ((view_[0] / cell) * (view_[1] / cell) > 4096.0f)
        cell *= 2.0f;
    const int columns = std::max(1, static_cast<int>(std::ceil(view_[0] / cell)));
    const int rows = std::max(1, static_cast<int>(std::ceil(view_[1] / cell)));
    // The last draw that holds a quad touching each cell.
    std::vector<int> lastInCell(static_cast<std::size_t>(columns) * rows, -1);
    // The cells of the pixels from the one holding `lo` to the last one
    // reaching below `hi`.
    const auto cellRange = [cell](float lo, float hi, int cells, int& a, int& b) {
        const float last = static_cast<float>(cells - 1);
        a = static_cast<int>(std::clamp(std::floor(std::floor(lo) / cell), 0.0f, last));
        b = static_cast<int>(std::clamp(std::floor((std::ceil(hi) - 1.0f) / cell), 0.0f, last));
    };
    for (std::size_t i = 0; i < count; i++) {
        const BackendCall& call = calls_[first + i];
        const auto& c = imageCommands_[static_cast<std::size_t>(call.image)];
        const bool smooth = c->smooth();
        const float alpha = uniformBlock(call.uniformOffset)[B_INNER + 3];
        std::size_t k = 0;
        while (k < kinds.size() && !(kinds[k].smooth == smooth && kinds[k].alpha == alpha))
            k++;
        if (k == kinds.size())
            kinds.push_back({smooth, alpha, smooth ? GL_LINEAR : GL_NEAREST, -1});
        // Mipmapped sampling gives what linear does where a quad is not drawn
        // below half size: one quad that is sets it for the whole draw.
        if (smooth && kinds[k].filter == GL_LINEAR)
            kinds[k].filter = c->minFilter();
        const float* v = c->vertices();
        float x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
        for (int corner = 1; corner < 4; corner++) {
            x0 = std::min(x0, v[corner * 4]);
            x1 = std::max(x1, v[corner * 4]);
            y0 = std::min(y0, v[corner * 4 + 1]);
            y1 = std::max(y1, v[corner * 4 + 1]);
        }
        int cx0, cx1, cy0, cy1;
        cellRange(x0, x1, columns, cx0, cx1);
        cellRange(y0, y1, rows, cy0, cy1);
        int after = -1;
        for (int y = cy0; y <= cy1; y++)
            for (int x = cx0; x <= cx1; x++)
                after = std::max(after, lastInCell[static_cast<std::size_t>(y) * columns + x]);
        int d = kinds[k].lastDraw;
        if (d < after || d < 0) {
            d = static_cast<int>(draws.size());
            draws.push_back({k});
            kinds[k].lastDraw = d;
        }
        draws[static_cast<std::size_t>(d)].quads++;
        drawOf[i] = static_cast<std::uint32_t>(d);
        for (int y = cy0; y <= cy1; y++)
            for (int x = cx0; x <= cx1; x++)
                lastInCell[static_cast<std::size_t>(y) * columns + x] = d;
    }

    // The quads in the order of their draws, each draw's in its own order.
    std::size_t offset = 0;
    for (Draw& draw : draws) {
        draw.offset = offset;
        offset += draw.quads;
    }
    std::vector<std::size_t> slot(draws.size());
    for (std::size_t d = 0; d < draws.size(); d++)
        slot[d] = draws[d].offset;
    imageVerts_.resize(count * 16);
    imageIndices_.resize(count * 6);
    for (std::size_t i = 0; i < count; i++) {
        const std::size_t at = slot[drawOf[i]]++;
        imageCommands_[static_cast<std::size_t>(calls_[first + i].image)]->glVertices(&imageVerts_[at * 16]);
        const auto base = static_cast<std::uint32_t>(at * 4);
        for (int k = 0; k < 6; k++)
            imageIndices_[at * 6 + static_cast<std::size_t>(k)] = base + kQuadIndices[k];
    }

    boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    useProgram(PROGRAM_IMAGE);
    checkError("imageCmd");
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data());
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), imageVerts_.data() + 2);
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
    boundTexture_ = tex;
    // Every texture image commands draw is kept linear between flushes;
    // other filters are set for the draws that need them only.
    GLint filter = GL_LINEAR;
    float alpha = -1.0f;
    for (const Draw& draw : draws) {
        const Kind& kind = kinds[draw.kind];
        if (kind.filter != filter) {
            filter = kind.filter;
            ImageDrawCommand::setFilter(filter);
        }
        if (kind.alpha != alpha) {
            alpha = kind.alpha;
            glUniform1f(locImageAlpha_, alpha);
        }
        GLStateCache::drawElements(GL_TRIANGLES, static_cast<GLsizei>(draw.quads * 6), GL_UNSIGNED_INT,
                                   imageIndices_.data() + draw.offset * 6);
    }
    if (filter != GL_LINEAR)
        ImageDrawCommand::setFilter(GL_LINEAR);
    GLStateCache::enable(GL_CULL_FACE);
    // Released after the draw: a command may own the texture it drew.
    for (std::size_t i = 0; i < count && !keepCommands_; i++)
        imageCommands_[static_cast<std::size_t>(calls_[first + i].image)].reset();
}

} // namespace nimbo
