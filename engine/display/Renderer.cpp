/*
 * Turns a tree of display nodes into a flat list of command words plus vertex and index arrays,
 * then hands them to an executor. A frame runs beginFrame, then renderNode, then endFrame;
 * drawNode and drawChildren recurse through the tree, and the leaves write quads or meshes first
 * and the matching draw command after. Nearly everything goes through shared state: the current
 * target with its matrix, alpha, tint and filter, the draw offset, and the write positions of the
 * arrays. Code that changes this state for a child puts it back afterwards. Filters, masks, cached
 * nodes and blended groups take a detour through offscreen targets.
 */
#include "engine/display/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/ParticleNode.h"
#include "engine/display/RenderBuffer.h"
#include "engine/display/TextNode.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

// --- command buffer ----------------------------------------------------------------------------------

RenderCommandBuffer::RenderCommandBuffer() : words(static_cast<std::size_t>(kInitialCapacity), 0) {}

// Makes room for that many more words. Growth is by half, for example from 100 to 150, but
// kGrowthCap bounds that step and not the buffer: a request beyond it still gets needed + 10
// words.
void RenderCommandBuffer::ensure(std::int32_t more) {
    const std::int32_t needed = position + more;
    if (needed <= limit)
        return;
    const std::int32_t old = capacity;
    const std::int32_t grown =
        std::min<std::int32_t>(static_cast<std::int32_t>(capacity * 3LL / 2), kGrowthCap);
    capacity = std::max(needed + 10, grown);
    // The limit stays ten words below the real size, so the check above triggers before the vector
    // is truly full.
    limit = capacity - 10;
    words.resize(static_cast<std::size_t>(capacity), 0);
    Logger::log(LOG_DEBUG, "resize cmd buffer: %d -> %d", old, capacity);
}

// Stores the bit pattern of the float in an integer word, not its rounded value; floatAt reads it
// back the same way. The copy through memcpy avoids the undefined behaviour of a pointer cast.
void RenderCommandBuffer::pushFloat(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    ensure(1);
    words[static_cast<std::size_t>(position++)] = w;
}

float RenderCommandBuffer::floatAt(std::int32_t i) const {
    float f;
    std::memcpy(&f, &words[static_cast<std::size_t>(i)], 4);
    return f;
}

// Extends the previous draw instead of recording a new one when it has the same key and nothing
// was pushed since. Two quads of one bitmap thus become a single command with count 2 + 2 = 4. Any
// command in between, such as a blend change or a new segment, moves position past lastDraw + 4
// and ends the merging. A lastDraw of 0 means there is no draw to extend.
void RenderCommandBuffer::pushDraw(std::int32_t key, std::int32_t type, std::int32_t count) {
    if (lastDraw != 0 && position == lastDraw + 4 && intAt(lastDraw + 1) == key) {
        setInt(lastDraw + 2, intAt(lastDraw + 2) + count);
        return;
    }
    // The merge test above relies on this layout: key at lastDraw + 1, count at lastDraw + 2, four
    // words in total.
    lastDraw = position;
    push(DRAW);
    push(key);
    push(count);
    push(type);
}

// --- frames --------------------------------------------------------------------------------------------

Renderer::Renderer(DisplayList* list)
    : vertices(static_cast<std::size_t>(kVertexFloats), 0.0f),
      indices(static_cast<std::size_t>(kIndexCount), 0), displayList(list) {
    // The renderer constructed last becomes the current one. The destructor clears the pointer
    // only if it still refers to itself, so destroying an older renderer leaves a newer one in
    // place.
    current_ = this;
}

Renderer::~Renderer() {
    if (current_ == this)
        current_ = nullptr;
}

void Renderer::init() {
    if (!screen)
        screen = std::make_unique<RenderTarget>();
    target = screen.get();
}

// Creates the screen target on demand, so this can be called before the first frame. It changes
// the recorded size and pushes no command.
void Renderer::resize(float w, float h) {
    if (!screen)
        init();
    screen->width = w;
    screen->height = h;
}

// Starts a run of vertices and indices that is uploaded together. The start positions are known
// now, but the two end positions are pushed as 0 and filled in by patchSegment, so a segment must
// be patched before the next one opens or the frame ends.
void Renderer::openSegment() {
    commands.push(RenderCommandBuffer::UPLOAD_VERTICES);
    commands.push(vertexPosition);
    commands.pendingUpload = commands.position;
    commands.push(0);
    commands.push(RenderCommandBuffer::UPLOAD_INDICES);
    commands.push(indexPosition);
    commands.push(0);
    // Indices count from the start of their segment, so this counter restarts while vertexPosition
    // runs on through the frame. It starts at 1 to stay in step with the arrays, whose slot 0 is
    // reserved.
    segmentCounter = 1;
}

void Renderer::patchSegment() {
    if (!commands.pendingUpload)
        return;
    commands.setInt(commands.pendingUpload, vertexPosition);
    // The index end lies three words after the vertex end: the UPLOAD_INDICES word and the index
    // start sit between them.
    commands.setInt(commands.pendingUpload + 3, indexPosition);
}

// Resets the write positions, the command list and the pixel count of the frame, then opens the
// first segment. It must run before anything is drawn, because the emitters write at positions set
// here.
void Renderer::beginFrame() {
    if (!screen)
        init();
    commands.reset();
    framePixels_ = 0;
    // Slot 0 of both arrays is kept for the totals that endFrame writes, so data begins at 1.
    vertexPosition = segmentCounter = indexPosition = 1;
    frameVertexFloats = frameIndices = 1;
    // The argument of this command starts as 0, and drawNode sets it to 1 through the placeholder
    // once a mesh has been drawn.
    commands.push(RenderCommandBuffer::CUSTOM_INDICES);
    commands.placeholder = commands.position;
    commands.push(0);
    openSegment();
}

// Closes the open segment, writes the totals and executes the recorded commands. Release lists are
// flushed after execution because queued render buffers may still be named by those commands.
void Renderer::endFrame() {
    patchSegment();
    // The reserved first slot is subtracted before dividing. After two quads vertexPosition is 41
    // and indexPosition 13, which gives 8 vertices and 4 triangles.
    vertices[0] = static_cast<float>((vertexPosition - 1) / 5);
    indices[0] = static_cast<std::uint16_t>((indexPosition - 1) / 3);
    commands.setInt(0, commands.position);
    executeCommands();
    executions++;
    // Inside a flush the traversal still holds nodes: what was queued for
    // release waits for the frame's real end.
    if (displayList && !midFrame_)
        displayList->releaseLists().flush();
}

void Renderer::clear() {
    commands.push(RenderCommandBuffer::CLEAR);
    commands.push(1);
    commands.push(1);
}

// Draws a whole tree onto the screen target, with m applied inside the screen's own matrix. A null
// node draws nothing and still leaves the matrix and target as they should be.
void Renderer::renderNode(DisplayNode* node, const Matrix& m) {
    if (!screen)
        init();
    RenderTarget* t = screen.get();
    target = t;
    const Matrix saved = t->matrix;
    t->matrix.prepend(m.a, m.b, m.c, m.d, m.tx, m.ty);
    if (node)
        drawNode(node, t, 0, 0);
    // The screen matrix comes back exactly rather than through the inverse,
    // which would let rounding drift from frame to frame.
    t->matrix = saved;
    target = screen.get();
}

// Executes what has been recorded so far and starts afresh in the middle of a traversal, for when
// the arrays are full. The flag around endFrame holds back the release lists, since callers
// further up may still use nodes and buffers that are queued there.
void Renderer::flush() {
    midFrame_ = true;
    endFrame();
    midFrame_ = false;
    beginFrame();
}

// Opens a new segment when the current one cannot take the next quad. The counter is 20n + 1 after
// n quads, so with floats at 20 the test first holds when n equals quadsPerSegment, and a segment
// takes exactly that many quads.
void Renderer::checkSegment(std::int32_t floats) {
    if (quadsPerSegment * 20 < floats + segmentCounter - 20) {
        patchSegment();
        openSegment();
    }
}

// Packs the target's tint and alpha into one word, with the low byte of the tint in the low byte
// and alpha in the top one. Alpha is clamped to 0..1 first, because products of node alphas could
// leave that range and overflow the byte.
std::uint32_t Renderer::packColor() const {
    const float a = std::min(std::max(target->alpha, 0.0f), 1.0f);
    const int o = static_cast<int>(a * 255 + 0.5f);
    std::uint32_t r = target->tint & 0xff, g = (target->tint >> 8) & 0xff, b = (target->tint >> 16) & 0xff;
    if (o < 255) {
        auto scale = [o](std::uint32_t c) {
            // Premultiplies a channel by alpha, as a rounded division by 255 done with integers.
            // For c = 200 and o = 128, t is 25728 and the result 100, where the exact quotient is
            // about 100.4.
            const std::uint32_t t = c * static_cast<std::uint32_t>(o) + 128;
            return (t + t / 256) / 256;
        };
        r = scale(r);
        g = scale(g);
        b = scale(b);
        return r | g << 8 | b << 16 | static_cast<std::uint32_t>(o) << 24;
    }
    return r | g << 8 | b << 16 | 0xff000000u;
}

// Writes one textured quad: four vertices of five floats (x, y, u, v, colour) and six indices. The
// source rectangle sx, sy, sw, sh is in pixels of a texture of size tw by th; offX, offY, dw and
// dh give the destination in local units, which the target's matrix maps. It records no draw
// command, so the caller must do that next, with a count of 2 triangles.
void Renderer::emitQuad(bool rotated, float sx, float sy, float sw, float sh, float offX, float offY,
                        float dw, float dh, float tw, float th) {
    checkSegment(20);
    // Flushing comes before any position is read, because it resets them all. Both counters are
    // also the next free slot, so a quad still fits when exactly 20 floats and 6 indices remain.
    if (frameVertexFloats > kVertexFloats - 20 || frameIndices > kIndexCount - 6)
        flush();
    const std::uint32_t color = packColor();
    float colorFloat;
    // The packed colour travels as the raw bits of a float, so that a vertex stays a plain run of
    // five floats.
    std::memcpy(&colorFloat, &color, 4);
    const Matrix& m = target->matrix;
    float x = m.tx, y = m.ty;
    // The draw offset and the quad's own offset both pass through the matrix, so they scale and
    // turn with the node.
    if (drawOffsetX != 0 || drawOffsetY != 0) {
        x += m.a * drawOffsetX + m.c * drawOffsetY;
        y += m.b * drawOffsetX + m.d * drawOffsetY;
    }
    if (offX != 0 || offY != 0) {
        x += m.a * offX + m.c * offY;
        y += m.b * offX + m.d * offY;
    }
    const float xx = m.a * dw, xy = m.b * dw, yx = m.c * dh, yy = m.d * dh;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0, u2 = 0, v2 = 0, u3 = 0, v3 = 0;
    // A texture size of zero yields coordinate 0 instead of a division by zero.
    const float U = tw != 0 ? sx / tw : 0, V = th != 0 ? sy / th : 0;
    if (!rotated) {
        const float DU = tw != 0 ? sw / tw : 0, DV = th != 0 ? sh / th : 0;
        u0 = U, v0 = V, u1 = U + DU, v1 = V, u2 = U + DU, v2 = V + DV, u3 = U, v3 = V + DV;
    } else {
        // A rotated region lies on its side in the texture, so its width runs along v and its
        // height along u. With sx and sy 0, sw 40, sh 20 and a 100 by 100 texture, the first
        // corner reads (0.2, 0), the second (0.2, 0.4) and the third (0, 0.4).
        const float RU = tw != 0 ? sh / tw : 0, RV = th != 0 ? sw / th : 0;
        u0 = U + RU, v0 = V, u1 = U + RU, v1 = V + RV, u2 = U, v2 = V + RV, u3 = U, v3 = V;
    }
    float* out = vertices.data() + vertexPosition;
    const float quad[20] = {x,           y,           u0, v0, colorFloat, x + xx, y + xy, u1, v1, colorFloat,
                            x + xx + yx, y + xy + yy, u2, v2, colorFloat, x + yx, y + yy, u3, v3, colorFloat};
    std::memcpy(out, quad, sizeof quad);
    vertexPosition += 20;
    segmentCounter += 20;
    // This is the number of vertices in the segment including the new four; the integer division
    // drops the extra 1 of the counter. For the first quad 21 / 5 is 4, giving indices 0, 1, 2 and
    // 0, 2, 3; for the second 41 / 5 is 8, giving 4, 5, 6 and 4, 6, 7.
    const auto b = static_cast<std::uint16_t>(segmentCounter / 5);
    std::uint16_t* idx = indices.data() + indexPosition;
    idx[0] = static_cast<std::uint16_t>(b - 4);
    idx[1] = static_cast<std::uint16_t>(b - 3);
    idx[2] = static_cast<std::uint16_t>(b - 2);
    idx[3] = static_cast<std::uint16_t>(b - 4);
    idx[4] = static_cast<std::uint16_t>(b - 2);
    idx[5] = static_cast<std::uint16_t>(b - 1);
    indexPosition += 6;
    frameVertexFloats += 20;
    frameIndices += 6;
}

// Writes an arbitrary triangle mesh in the same vertex format as emitQuad. All checks come before
// the first write, so a return of false means nothing was added to the arrays and the caller must
// not record a draw.
bool Renderer::emitMesh(const std::vector<float>& verts, const std::vector<float>& uvs,
                        const std::vector<float>& idx, bool rotated, float sx, float sy, float sw, float sh,
                        float offX, float offY, float dw, float dh, float tw, float th) {
    const std::size_t pairs = verts.size() / 2;
    // Every vertex needs its uv pair; extra uvs are ignored rather than
    // driving the writer past the vertex list.
    if (uvs.size() / 2 < pairs) {
        Logger::log(LOG_ERROR, "mesh refused: %zu uv pairs for %zu vertices", uvs.size() / 2, pairs);
        return false;
    }
    // Trailing indices that do not form a full triangle are dropped: 8 indices are treated as 6.
    const std::size_t indexCount = idx.size() - idx.size() % 3;
    const auto m = static_cast<std::int64_t>(pairs) * 5;
    // A mesh must fit one frame's arrays (which also keeps its indices within
    // 16 bits in a segment of its own).
    if (m + 1 > kVertexFloats || static_cast<std::int64_t>(indexCount) + 1 > kIndexCount) {
        Logger::log(LOG_ERROR, "mesh refused: %zu vertices and %zu indices do not fit a frame", pairs,
                    indexCount);
        return false;
    }
    for (std::size_t i = 0; i < indexCount; i++) {
        const float v = idx[i];
        // Indices arrive as floats. The negated comparison also refuses NaN, and the floor test
        // refuses fractions, which the cast further down would silently truncate.
        if (!(v >= 0) || v >= static_cast<float>(pairs) || v != std::floor(v)) {
            Logger::log(LOG_ERROR, "mesh refused: index %g outside %zu vertices", static_cast<double>(v),
                        pairs);
            return false;
        }
    }
    if (pairs == 0 || indexCount == 0)
        return false;
    const auto mi = static_cast<std::int32_t>(m);
    const auto ic = static_cast<std::int32_t>(indexCount);
    if (frameVertexFloats + mi > kVertexFloats || frameIndices + ic > kIndexCount)
        flush();
    // The mesh is not split across segments. One larger than quadsPerSegment quads still goes in
    // whole, into a segment that it opens for itself.
    if (quadsPerSegment * 20 < mi + segmentCounter) {
        patchSegment();
        openSegment();
    }
    const float savedAlpha = target->alpha;
    const std::uint32_t color = packColor();
    float colorFloat;
    std::memcpy(&colorFloat, &color, 4);
    target->alpha = savedAlpha;
    const Matrix& mt = target->matrix;
    float x = mt.tx, y = mt.ty;
    if (drawOffsetX != 0 || drawOffsetY != 0) {
        x += mt.a * drawOffsetX + mt.c * drawOffsetY;
        y += mt.b * drawOffsetX + mt.d * drawOffsetY;
    }
    if (offX != 0 || offY != 0) {
        x += mt.a * offX + mt.c * offY;
        y += mt.b * offX + mt.d * offY;
    }
    // Mesh vertices are given in source units and stretched to the destination: a source width of
    // 50 drawn at 100 gives a factor of 2. A zero source size leaves the vertices unscaled.
    const float fx = (sw != 0 && dw / sw != 1) ? dw / sw : 1;
    const float fy = (sh != 0 && dh / sh != 1) ? dh / sh : 1;
    float* out = vertices.data() + vertexPosition;
    for (std::size_t i = 0; i < pairs; i++) {
        const float ex = verts[2 * i] * fx, ey = verts[2 * i + 1] * fy;
        const float su = uvs[2 * i], sv = uvs[2 * i + 1];
        out[0] = x + mt.a * ex + mt.c * ey;
        out[1] = y + mt.b * ex + mt.d * ey;
        // The uvs are fractions of the region, not of the texture. With su 0.5, sw 40, sx 10 and
        // tw 100, u becomes 0.3. The rotated case swaps the axes so that corner (0, 0) reads the
        // same texel position as the first corner in emitQuad.
        if (!rotated) {
            out[2] = tw != 0 ? (su * sw + sx) / tw : 0;
            out[3] = th != 0 ? (sv * sh + sy) / th : 0;
        } else {
            out[2] = tw != 0 ? ((1 - sv) * sh + sx) / tw : 0;
            out[3] = th != 0 ? (su * sw + sy) / th : 0;
        }
        out[4] = colorFloat;
        out += 5;
    }
    // Taken before the counter advances, so it is the number of vertices already in the segment.
    // After a single quad it is 21 / 5 = 4, and the mesh's index 0 becomes 4.
    const std::int32_t base = segmentCounter / 5;
    std::uint16_t* io = indices.data() + indexPosition;
    for (std::size_t i = 0; i < indexCount; i++)
        io[i] = static_cast<std::uint16_t>(static_cast<std::int32_t>(idx[i]) + base);
    vertexPosition += mi;
    segmentCounter += mi;
    frameVertexFloats += mi;
    indexPosition += ic;
    frameIndices += ic;
    return true;
}

// Records a blend change only when the mode differs from the last one recorded, which keeps
// neighbouring draws mergeable. Pushing BLEND elsewhere would leave blendMode out of step.
void Renderer::recordBlend(std::int32_t mode) {
    if (blendMode == mode)
        return;
    commands.push(RenderCommandBuffer::BLEND);
    commands.push(mode);
    blendMode = mode;
}

// --- targets ---------------------------------------------------------------------------------------------

RenderTarget* Renderer::createTarget(float width, float height) {
    // Offscreen targets come from measured bounds, which a filter's padding
    // can make absurd: they are kept to a size every device can allocate.
    auto side = [](float v) {
        // Written as a negation so that NaN also ends up as 1.
        if (!(v >= 1))
            return 1.0f;
        if (v > static_cast<float>(kMaxTargetSide)) {
            Logger::log(LOG_WARNING, "offscreen target side %g cut to %d", static_cast<double>(v),
                        kMaxTargetSide);
            return static_cast<float>(kMaxTargetSide);
        }
        return v;
    };
    width = side(width);
    height = side(height);
    if (!takeFramePixels(static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height), 0,
                         "offscreen target"))
        return nullptr;
    auto* t = new RenderTarget();
    t->renderBuffer = new RenderBuffer();
    t->id = t->renderBuffer->id;
    t->width = width;
    t->height = height;
    // Stencil and scissor settings of the previous target must not limit the clear below or the
    // drawing into the new one. This is why setTarget records both settings again when returning
    // to a target.
    commands.push(RenderCommandBuffer::STENCIL_OFF);
    commands.push(RenderCommandBuffer::SCISSOR_OFF);
    commands.push(RenderCommandBuffer::RESIZE_TARGET);
    commands.push(t->id);
    commands.pushFloat(width);
    commands.pushFloat(height);
    commands.push(RenderCommandBuffer::BIND_TARGET);
    commands.push(t->id);
    commands.pushFloat(width);
    commands.pushFloat(height);
    clear();
    target = t;
    return t;
}

// Charges pixels against two limits, one for what this frame has made and one for what is held in
// all. The count advances only when both agree. freeTarget gives nothing back, so a frame that
// makes and frees many targets still runs into the first limit.
bool Renderer::takeFramePixels(std::int64_t pixels, std::int64_t replacing, const char* what) {
    if (framePixels_ + pixels > DisplayPixelBudget::kPerFrame) {
        Logger::log(LOG_ERROR, "%s of %lld pixels refused: this frame has made %lld of its %lld", what,
                    static_cast<long long>(pixels), static_cast<long long>(framePixels_),
                    static_cast<long long>(DisplayPixelBudget::kPerFrame));
        return false;
    }
    if (!DisplayPixelBudget::fitsTotal(replacing, pixels)) {
        Logger::log(LOG_ERROR, "%s of %lld pixels refused: %lld of %lld are held already", what,
                    static_cast<long long>(pixels), static_cast<long long>(DisplayPixelBudget::live),
                    static_cast<long long>(DisplayPixelBudget::kTotal));
        return false;
    }
    framePixels_ += pixels;
    return true;
}

// Makes an existing target current and restates its stencil and scissor state, which createTarget
// switched off for the detour. Assigning target alone records no command, so it suits only cases
// where the binding has not changed.
void Renderer::setTarget(RenderTarget* t) {
    target = t;
    commands.push(RenderCommandBuffer::BIND_TARGET);
    commands.push(t->id);
    commands.pushFloat(t->width);
    commands.pushFloat(t->height);
    commands.push(t->stencilOn ? RenderCommandBuffer::STENCIL_ON : RenderCommandBuffer::STENCIL_OFF);
    if (t->scissorOn) {
        commands.push(RenderCommandBuffer::SCISSOR_ON);
        commands.pushFloat(t->scissor.x);
        commands.pushFloat(t->scissor.y);
        commands.pushFloat(t->scissor.width);
        commands.pushFloat(t->scissor.height);
    } else {
        commands.push(RenderCommandBuffer::SCISSOR_OFF);
    }
}

// Ignores null and the screen. The record itself can be deleted at once, because commands hold the
// id and not the pointer.
void Renderer::freeTarget(RenderTarget* t) {
    if (!t || t == screen.get())
        return;
    // The buffer is still named by recorded commands: it goes after the
    // frame has executed.
    if (t->renderBuffer) {
        if (displayList)
            displayList->releaseLists().queueRenderBuffer(t->id);
        else
            DisplayList::destroyRenderBuffer(t->id);
    }
    delete t;
}

// Source size, destination size and texture size are all the same here, so the texture coordinates
// span the full 0 to 1 range.
void Renderer::fullQuad(float x, float y, float w, float h) {
    emitQuad(false, 0, 0, w, h, x, y, w, h, w, h);
}

// Draws a whole target onto the current one through its matrix and the draw offset. From the
// source it reads just id, width and height, which lets drawNode pass a temporary record for a
// cached buffer. The filter used is that of the receiving target.
void Renderer::drawTargetTexture(RenderTarget* source) {
    fullQuad(0, 0, source->width, source->height);
    if (target->filter) {
        commands.push(RenderCommandBuffer::DRAW_TARGET_FILTERED);
        commands.push(source->id);
        commands.push(2);
        commands.push(target->filter->id);
    } else {
        commands.push(RenderCommandBuffer::DRAW_TARGET);
        commands.push(source->id);
        commands.push(2);
    }
}

// Draws the source through one filter at the origin of the current target's matrix. The draw
// offset is set aside because callers have already worked the position into the matrix.
void Renderer::filterPass(FilterRecord* filter, RenderTarget* source) {
    const float sx = drawOffsetX, sy = drawOffsetY;
    drawOffsetX = drawOffsetY = 0;
    fullQuad(0, 0, source->width, source->height);
    commands.push(RenderCommandBuffer::DRAW_TARGET_FILTERED);
    commands.push(source->id);
    commands.push(2);
    commands.push(filter ? filter->id : 0); // an unknown filter draws nothing
    drawOffsetX = sx;
    drawOffsetY = sy;
}

// Narrows drawing to a rectangle, nested within earlier ones. The first level switches the stencil
// on and clears it. The recorded level is the depth before the increment, so a first push records
// 0 and a nested one 1.
void Renderer::pushStencil(float x, float y, float w, float h) {
    if (target->stencilDepth == 0) {
        target->stencilOn = true;
        commands.push(RenderCommandBuffer::STENCIL_ON);
        commands.push(RenderCommandBuffer::CLEAR_BUFFERS);
        commands.push(0);
        commands.push(0);
        commands.push(1);
    }
    const std::int32_t level = target->stencilDepth++;
    fullQuad(x, y, w, h);
    commands.push(RenderCommandBuffer::STENCIL_PUSH);
    commands.push(level);
}

// Undoes one level. While outer levels remain, it draws the rectangle again to take the inner one
// back, so it needs the same arguments, matrix and draw offset as the matching push. The last
// level just switches the stencil off and draws no quad. A surplus call does nothing.
void Renderer::popStencil(float x, float y, float w, float h) {
    if (target->stencilDepth <= 0)
        return;
    if (--target->stencilDepth == 0) {
        target->stencilOn = false;
        commands.push(RenderCommandBuffer::STENCIL_OFF);
        return;
    }
    fullQuad(x, y, w, h);
    commands.push(RenderCommandBuffer::STENCIL_POP);
    commands.push(target->stencilDepth);
}

// --- leaves ---------------------------------------------------------------------------------------------

void Renderer::recordDraw(std::int32_t key, std::int32_t type, std::int32_t count) {
    if (target->filter) {
        commands.push(RenderCommandBuffer::DRAW_FILTERED);
        commands.push(key);
        commands.push(count);
        commands.push(target->filter->id);
        commands.push(type);
    } else {
        commands.pushDraw(key, type, count);
    }
}

void Renderer::recordSmoothing(BitmapDataEntry* entry, bool smoothing) {
    // Recorded even before the texture exists: the executor makes it first,
    // so the first frame is already drawn as asked.
    auto it = smoothingStates.find(entry->id);
    // An entry without a recorded state counts as smoothed, so asking for smoothing on a new
    // bitmap records nothing.
    const bool current = it == smoothingStates.end() ? true : it->second;
    if (current == smoothing)
        return;
    smoothingStates[entry->id] = smoothing;
    commands.push(RenderCommandBuffer::SMOOTHING);
    commands.push(entry->id);
    commands.push(smoothing ? 1 : 0);
}

// Emits one region of a bitmap and records its draw. The smoothing change is recorded before the
// draw command, so it already applies to this quad.
void Renderer::drawRegion(BitmapDataEntry* entry, bool smoothing, bool smoothingStep, bool flip, bool rotated,
                          float sx, float sy, float sw, float sh, float offX, float offY, float dw, float dh,
                          float tw, float th) {
    if (flip && entry->sourceType == BitmapDataEntry::SOURCE_RENDER_BUFFER) {
        // Render-buffer textures are bottom-up: the quad is mirrored inside
        // its own destination rectangle.
        const Matrix saved = target->matrix;
        const float dx = drawOffsetX, dy = drawOffsetY;
        Matrix& m = target->matrix;
        // The draw offset is folded into the matrix before the mirroring. Left for emitQuad, it
        // would be applied inside the mirrored space and move the quad the wrong way vertically.
        m.tx += m.a * dx + m.c * dy;
        m.ty += m.b * dx + m.d * dy;
        drawOffsetX = drawOffsetY = 0;
        // Maps y to 2 * offY + dh - y. With offY 10 and dh 40 the shift is 60, so 10 and 50 trade
        // places and the quad keeps its rectangle.
        m.prepend(1, 0, 0, -1, 0, 2 * offY + dh);
        emitQuad(rotated, sx, sy, sw, sh, offX, offY, dw, dh, tw, th);
        target->matrix = saved;
        drawOffsetX = dx;
        drawOffsetY = dy;
    } else {
        emitQuad(rotated, sx, sy, sw, sh, offX, offY, dw, dh, tw, th);
    }
    if (smoothingStep)
        recordSmoothing(entry, smoothing);
    recordDraw(entry->id, entry->sourceType, 2);
}

// Draws a bitmap as a grid of prepared quads, clipped at natural size, tiled or stretched, the
// last being the default. Grid quads are rebuilt only when marked stale.
void Renderer::drawBitmap(DisplayNode* node) {
    auto* b = static_cast<BitmapNode*>(node);
    BitmapDataEntry* e = b->entry();
    if (!e)
        return;
    const TextureRegion& r = b->region;
    const float fw = r.frameWidth(), fh = r.frameHeight();
    if (b->useGrid) {
        if (b->gridStale) {
            b->buildGridQuads();
            b->gridStale = false;
        }
        for (std::size_t i = 0; i < b->gridQuads.size() && i < static_cast<std::size_t>(b->gridQuadCount);
             i++) {
            const auto& q = b->gridQuads[i].v;
            emitQuad(false, q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9]);
            recordDraw(e->id, e->sourceType, 2);
        }
        return;
    }
    const float W = b->getWidth(), H = b->getHeight();
    // Draws the region unscaled into a cell of dw by dh and trims what sticks out on the right and
    // bottom. The region's offset counts too: offset 5 plus width 60 in a cell of 50 exceeds it by
    // 15, leaving 45. If the cell ends before the region begins, nothing is drawn.
    auto clipped = [&](float x, float y, float dw, float dh) {
        float sw = r.sourceWidth(), sh = r.sourceHeight();
        if (r.offsetX() + sw - dw > 0)
            sw -= r.offsetX() + sw - dw;
        if (r.offsetY() + sh - dh > 0)
            sh -= r.offsetY() + sh - dh;
        if (sw <= 0 || sh <= 0)
            return;
        drawRegion(e, b->smoothing, true, true, r.rotated(), r.sourceX(), r.sourceY(), sw, sh,
                   x + r.offsetX(), y + r.offsetY(), sw, sh, r.textureWidth(), r.textureHeight());
    };
    if (b->fillMode == 2) {
        clipped(0, 0, std::min(W, fw), std::min(H, fh));
    } else if (b->fillMode == 1) {
        // A frame without size would never advance the loops below.
        if (fw <= 0 || fh <= 0)
            return;
        // The last column and row are cut to the space left: a width of 250 with frames of 100
        // gives cells of 100, 100 and 50.
        for (float x = 0; x < W; x += fw)
            for (float y = 0; y < H; y += fh)
                clipped(x, y, std::min(fw, W - x), std::min(fh, H - y));
    } else {
        // Stretching scales the region's offset along with its size, so a frame of 100 shown at
        // 200 moves an offset of 5 to 10.
        const float sx = fw != 0 ? W / fw : 1, sy = fh != 0 ? H / fh : 1;
        drawRegion(e, b->smoothing, true, true, r.rotated(), r.sourceX(), r.sourceY(), r.sourceWidth(),
                   r.sourceHeight(), r.offsetX() * sx, r.offsetY() * sy, r.sourceWidth() * sx,
                   r.sourceHeight() * sy, r.textureWidth(), r.textureHeight());
    }
}

// Draws the texture that belongs to the given id over the shape's box and returns 1, or 0 for an
// empty box. The id is a parameter because a container draws its graphics under its own node id.
std::int32_t Renderer::drawGraphics(GraphicsNode* g, std::int32_t id, float ox, float oy) {
    if (g->box.width <= 0 || g->box.height <= 0)
        return 0;
    drawOffsetX = ox;
    drawOffsetY = oy;
    fullQuad(g->box.x, g->box.y, g->box.width, g->box.height);
    drawOffsetX = drawOffsetY = 0;
    if (target->filter) {
        commands.push(RenderCommandBuffer::DRAW_GRAPHICS_FILTERED);
        commands.push(id);
        commands.push(2);
        commands.push(target->filter->id);
    } else {
        commands.push(RenderCommandBuffer::DRAW_GRAPHICS);
        commands.push(id);
        commands.push(2);
    }
    if (g->changed)
        rasterizeGraphics(g);
    return 1;
}

// Returns the number of quads drawn. Neighbouring records with the same bitmap id merge into one
// draw, since recordSmoothing adds a command only when the setting changes.
std::int32_t Renderer::drawQuadBatch(DisplayNode* node) {
    auto* q = static_cast<QuadBatchNode*>(node);
    BitmapDataEntry* e = q->entry();
    if (!e || e->sourceId == -1)
        return 0;
    std::int32_t n = 0;
    for (const QuadRecord& rec : q->quads) {
        const auto& v = rec.quad.v;
        emitQuad(false, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        recordSmoothing(e, q->smoothing);
        recordDraw(rec.bitmapDataId, 0, 2);
        n++;
    }
    return n;
}

// Rebuilds the draw records when the geometry has changed, then emits the mesh once per record.
std::int32_t Renderer::drawMesh(DisplayNode* node) {
    auto* mesh = static_cast<MeshNode*>(node);
    if (mesh->geometryChanged) {
        mesh->prepareDraw();
        mesh->geometryChanged = false;
    }
    std::int32_t n = 0;
    for (const QuadRecord& rec : mesh->drawRecords) {
        const auto& v = rec.quad.v;
        if (!emitMesh(mesh->vertices, mesh->uvs, mesh->indices, mesh->region.rotated(), v[0], v[1], v[2],
                      v[3], v[4], v[5], v[6], v[7], v[8], v[9]))
            continue;
        const auto triangles = static_cast<std::int32_t>(mesh->indices.size() / 3);
        recordDraw(rec.bitmapDataId, 0, triangles);
        n++;
    }
    return n;
}

// Draws each particle as the system's region, centred on its position. The node's offset goes into
// the matrix translation and not into the draw offset, which would be turned and scaled by the
// particle's own matrix.
void Renderer::drawParticles(DisplayNode* node, float ox, float oy) {
    auto* system = static_cast<ParticleNode*>(node);
    BitmapDataEntry* e = system->entry();
    if (!e)
        return;
    const TextureRegion& r = system->region;
    const float px = static_cast<float>(saturateToInt(std::ceil(r.sourceWidth())) / 2);
    const float py = static_cast<float>(saturateToInt(std::ceil(r.sourceHeight())) / 2);
    const float inherited = target->alpha;
    for (Particle* p : system->particles()) {
        // Whole turns become exactly 0, so cosine and sine are exactly 1 and 0 and an upright
        // particle picks up no rounding.
        const float rad = std::fmod(p->rotation, 360.0f) == 0 ? 0.0f : p->rotation * DisplayNode::kDegToRad;
        const float c = std::cos(rad), s = std::sin(rad);
        Matrix& m = p->matrix;
        m = Matrix{c * p->scale, s * p->scale, -s * p->scale, c * p->scale, p->x, p->y};
        // Moves the origin back by the transformed half size, so rotation and scale act around the
        // centre. Unrotated at scale 2 with px 16, the left edge lies 32 left of the particle's x.
        m.tx -= m.a * px + m.c * py;
        m.ty -= m.b * px + m.d * py;
        const Matrix saved = target->matrix;
        target->matrix.prepend(m.a, m.b, m.c, m.d, m.tx + ox, m.ty + oy);
        // The particle fades within the node: its alpha scales what the node
        // inherited instead of replacing it.
        target->alpha = inherited * p->alpha;
        drawRegion(e, true, true, true, r.rotated(), r.sourceX(), r.sourceY(), r.sourceWidth(),
                   r.sourceHeight(), r.offsetX(), r.offsetY(), r.sourceWidth(), r.sourceHeight(),
                   r.textureWidth(), r.textureHeight());
        target->alpha = inherited;
        target->matrix = saved;
    }
}

void Renderer::rasterizeGraphics(GraphicsNode* g) {
    g->changed = 0;
}

bool Renderer::rasterizeText(TextNode*) {
    return false;
}

// Lays the text out if needed and draws its texture rectangle. State 1 asks for layout and becomes
// 2; any state other than 0 also asks rasterizeText for the texture. Text without a positive
// extent or placed content returns 0 before any quad is written.
std::int32_t Renderer::drawText(TextNode* text, float ox, float oy) {
    if (text->dirtyState == 1) {
        text->layoutIfNeeded();
        text->place();
        // Placed; the texture is still to be made.
        text->dirtyState = 2;
    }
    if (!(text->textureRight > 0) || !(text->textureBottom > 0) || text->placed.empty())
        return 0;
    drawOffsetX = ox;
    drawOffsetY = oy;
    fullQuad(text->textureLeft, text->textureTop, text->textureRight - text->textureLeft,
             text->textureBottom - text->textureTop);
    drawOffsetX = drawOffsetY = 0;
    if (target->filter) {
        commands.push(RenderCommandBuffer::DRAW_TEXT_FILTERED);
        commands.push(text->id);
        commands.push(2);
        commands.push(target->filter->id);
    } else {
        commands.push(RenderCommandBuffer::DRAW_TEXT);
        commands.push(text->id);
        commands.push(2);
    }
    if (text->dirtyState != 0)
        text->textureValid = rasterizeText(text);
    return 1;
}

// --- traversal ----------------------------------------------------------------------------------------

std::int32_t Renderer::drawNode(DisplayNode* node, RenderTarget* t, float ox, float oy) {
    if (node->cacheEnabled) {
        const DisplayRect bounds = node->measure();
        std::int32_t inner = 0;
        bool refreshed = false;
        // The buffer is looked up by id and not through the stored pointer, so one that has since
        // been destroyed comes back null and is made anew.
        RenderBuffer* rb = node->cache ? DisplayList::renderBuffer(node->cache->renderBufferId) : nullptr;
        if (node->cacheStale || !rb) {
            refreshed = true;
            RenderTarget* cacheTarget;
            if (rb) {
                cacheTarget = new RenderTarget();
                cacheTarget->renderBuffer = rb;
                cacheTarget->id = rb->id;
                cacheTarget->width = bounds.width > 0 ? bounds.width : 1;
                cacheTarget->height = bounds.height > 0 ? bounds.height : 1;
                // An existing buffer is reused: it is bound, resized to the current bounds and
                // cleared, so nothing of the old content shows through.
                commands.push(RenderCommandBuffer::BIND_TARGET);
                commands.push(rb->id);
                commands.pushFloat(cacheTarget->width);
                commands.pushFloat(cacheTarget->height);
                commands.push(RenderCommandBuffer::RESIZE_TARGET);
                commands.push(rb->id);
                commands.pushFloat(cacheTarget->width);
                commands.pushFloat(cacheTarget->height);
                clear();
                setTarget(cacheTarget);
            } else {
                cacheTarget = createTarget(bounds.width, bounds.height);
                // The refused target may have been requested in the middle of other drawing, so t
                // is bound again and the node is left out. cacheStale stays as it was, and the
                // next draw tries again.
                if (!cacheTarget) {
                    setTarget(t);
                    return 0;
                }
                if (!node->cache)
                    node->cache = new NodeCache();
                node->cache->renderBuffer = cacheTarget->renderBuffer;
                node->cache->renderBufferId = cacheTarget->id;
            }
            // Render buffers are bottom-up, so y is mirrored while drawing into them: at height
            // 100, y 0 lands at 100.
            cacheTarget->matrix = Matrix{1, 0, 0, -1, 0, cacheTarget->height};
            // With caching switched off for the moment, the nested call draws the node's content
            // instead of entering this branch again. The negated bounds move the content's top
            // left corner to the buffer's origin: bounds.x of -20 shifts it right by 20.
            node->cacheEnabled = false;
            inner = drawNode(node, cacheTarget, -bounds.x, -bounds.y);
            node->cacheEnabled = true;
            // freeTarget would queue the buffer for release, so only the record is deleted here.
            delete cacheTarget; // the buffer stays with the node
            setTarget(t);
        }
        RenderTarget view;
        view.id = node->cache->renderBufferId;
        view.width = bounds.width > 0 ? bounds.width : 1;
        view.height = bounds.height > 0 ? bounds.height : 1;
        drawOffsetX = ox + bounds.x;
        drawOffsetY = oy + bounds.y;
        drawTargetTexture(&view);
        drawOffsetX = drawOffsetY = 0;
        node->cacheStale = false;
        return refreshed ? inner + 1 : 1;
    }
    node->cacheStale = false;
    // Callers have bound t already, so a plain assignment is enough here.
    target = t;
    switch (node->kind) {
    case DisplayNode::KIND_BITMAP:
        drawOffsetX = ox;
        drawOffsetY = oy;
        drawBitmap(node);
        drawOffsetX = drawOffsetY = 0;
        return 1;
    case DisplayNode::KIND_GRAPHICS: {
        auto* g = static_cast<GraphicsNode*>(node);
        return drawGraphics(g, g->graphicsId ? g->graphicsId : node->id, ox, oy);
    }
    case DisplayNode::KIND_QUAD_BATCH: {
        drawOffsetX = ox;
        drawOffsetY = oy;
        const std::int32_t n = drawQuadBatch(node);
        drawOffsetX = drawOffsetY = 0;
        return n;
    }
    case DisplayNode::KIND_MESH: {
        drawOffsetX = ox;
        drawOffsetY = oy;
        const std::int32_t n = drawMesh(node);
        drawOffsetX = drawOffsetY = 0;
        // Tells the command at the start of the frame that its indices include a mesh's own and
        // not just the regular quad pattern.
        if (commands.placeholder)
            commands.setInt(commands.placeholder, 1);
        return n;
    }
    case DisplayNode::KIND_PARTICLE:
        drawParticles(node, ox, oy);
        return 1;
    // The container's own graphics come first, so the children appear on top of them.
    case DisplayNode::KIND_CONTAINER_GRAPHICS: {
        std::int32_t n = 0;
        GraphicsNode* g = static_cast<ContainerGraphicsNode*>(node)->graphics();
        if (g && g->box.width > 0 && g->box.height > 0 && !g->paths.empty())
            n += drawGraphics(g, node->id, ox, oy);
        return n + drawChildren(node, t, ox, oy);
    }
    case DisplayNode::KIND_CONTAINER:
    case DisplayNode::KIND_MEASURED_CONTAINER:
        return drawChildren(node, t, ox, oy);
    case DisplayNode::KIND_TEXT:
        return drawText(static_cast<TextNode*>(node), ox, oy);
    default:
        return 0;
    }
}

// Draws the children in list order, each with its own alpha, tint and matrix laid over those of
// the target. The saved values are put back after each child, so one sibling does not affect the
// next.
std::int32_t Renderer::drawChildren(DisplayNode* node, RenderTarget* t, float ox, float oy) {
    auto* container = static_cast<ContainerNode*>(node);
    std::int32_t total = 0;
    // Drawing runs no script and releases nothing before the frame ends, so
    // the list cannot change under the walk.
    for (DisplayNode* child : container->children) {
        // The negated comparison also skips a NaN alpha. A child with maskedNode set is passed
        // over because masks are drawn by drawComposite.
        if (!child->visible || !(child->alpha > 0) || child->maskedNode)
            continue;
        const float savedAlpha = t->alpha;
        const std::uint32_t savedTint = t->tint;
        const Matrix savedMatrix = t->matrix;
        // Alpha multiplies down the tree, so 0.5 inside 0.5 gives 0.25. A tint replaces the
        // inherited one instead, and white means no tint of its own.
        t->alpha = savedAlpha * child->alpha;
        if (child->tint != 0xFFFFFF)
            t->tint = child->tint;
        float cx, cy;
        const Matrix& m = child->getMatrix();
        // A transformed child puts its position into the matrix and keeps just the anchor as
        // offset, so it turns and scales around the anchor. Without a transform the matrix stays
        // untouched and all goes into the offset: x 100 with anchor 10 gives 90.
        if (child->hasTransform) {
            t->matrix.prepend(m.a, m.b, m.c, m.d, child->x + ox, child->y + oy);
            cx = -child->anchorX;
            cy = -child->anchorY;
        } else {
            cx = child->x + ox - child->anchorX;
            cy = child->y + oy - child->anchorY;
        }
        target = t;
        // Filters come first because drawFilterPass deals with blend mode, mask and clip itself.
        // Blend modes and masks come next, and the rest takes the cheap way.
        if (!child->filters.empty())
            total += drawFilterPass(child, t, cx, cy);
        else if (child->blendMode != 0 || (child->mask && child->mask->onStage))
            total += drawComposite(child, t, cx, cy);
        else
            total += drawPlainOrClipped(child, t, cx, cy);
        t->alpha = savedAlpha;
        t->tint = savedTint;
        t->matrix = savedMatrix;
        target = t;
    }
    return total;
}

std::int32_t Renderer::drawPlainOrClipped(DisplayNode* child, RenderTarget* t, float ox, float oy) {
    // An earlier sibling may have left another blend mode in force.
    recordBlend(0);
    if ((child->clipRect.width > 0 || child->clipRect.height > 0) ||
        (child->viewRect.width > 0 || child->viewRect.height > 0))
        return drawClipped(child, t, ox, oy);
    return drawNode(child, t, ox, oy);
}

// Draws a child limited to its view rectangle or, without one, its clip rectangle. A rectangle
// with just one positive side shows nothing.
std::int32_t Renderer::drawClipped(DisplayNode* child, RenderTarget* t, float ox, float oy) {
    const bool view = child->viewRect.width > 0 && child->viewRect.height > 0;
    const bool viewSet = child->viewRect.width > 0 || child->viewRect.height > 0;
    DisplayRect r = viewSet ? child->viewRect : child->clipRect;
    if (!(r.width > 0 && r.height > 0))
        return 0;
    // A view rectangle also scrolls: its top left corner moves to the node's origin, so an x of 30
    // shifts the content left by 30.
    if (view) {
        ox -= r.x;
        oy -= r.y;
    }
    std::int32_t n;
    // A scissor is a single upright rectangle, so turned or skewed content, or a clip within an
    // active scissor, goes through the stencil instead.
    if (t->scissorActive || t->matrix.b != 0 || t->matrix.c != 0) {
        const float dx = drawOffsetX, dy = drawOffsetY;
        drawOffsetX = ox;
        drawOffsetY = oy;
        pushStencil(r.x, r.y, r.width, r.height);
        n = drawNode(child, t, ox, oy);
        target = t;
        // drawNode leaves the draw offset at zero, so it is set again for popStencil to cover the
        // same rectangle as the push.
        drawOffsetX = ox;
        drawOffsetY = oy;
        popStencil(r.x, r.y, r.width, r.height);
        // Later draws of the parent assume their own offset, not the child's.
        drawOffsetX = dx;
        drawOffsetY = dy;
        return n;
    }
    float x0 = r.x + ox, y0 = r.y + oy, x1 = r.x + r.width + ox, y1 = r.y + r.height + oy;
    const Matrix& m = t->matrix;
    if (!(m.a == 1 && m.d == 1)) {
        x0 *= m.a;
        x1 *= m.a;
        y0 *= m.d;
        y1 *= m.d;
    }
    x0 += m.tx;
    x1 += m.tx;
    y0 += m.ty;
    y1 += m.ty;
    // A mirrored matrix, as used for offscreen targets, swaps the edges, so they are sorted before
    // width and height are taken.
    const float left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1),
                bottom = std::max(y0, y1);
    // The y coordinate is the negated bottom edge: top 20 and bottom 120 give y -120 and height
    // 100.
    const DisplayRect s{left, -bottom, right - left, bottom - top};
    if (!t->scissorOn) {
        // Kept on the target so that setTarget can restore the scissor after a child has drawn
        // into an offscreen target.
        t->scissor = s;
        t->scissorOn = true;
    }
    commands.push(RenderCommandBuffer::SCISSOR_ON);
    commands.pushFloat(s.x);
    commands.pushFloat(s.y);
    commands.pushFloat(s.width);
    commands.pushFloat(s.height);
    t->scissorActive = true;
    n = drawNode(child, t, ox, oy);
    target = t;
    t->scissorOn = false;
    t->scissor = DisplayRect{};
    commands.push(RenderCommandBuffer::SCISSOR_OFF);
    t->scissorActive = false;
    return n;
}

// Applies the child's filters in order and draws the result onto t. The list must not be empty,
// which drawChildren checks; otherwise n - 1 would wrap around. The return value adds one per
// filter to what the content drew.
std::int32_t Renderer::drawFilterPass(DisplayNode* child, RenderTarget* t, float ox, float oy) {
    const bool clipped = (child->clipRect.width > 0 || child->clipRect.height > 0) ||
                         (child->viewRect.width > 0 || child->viewRect.height > 0);
    // A single filter that needs no extra space can act directly on a leaf's own draws, which
    // saves the offscreen target. A container is excluded because its overlapping children would
    // be filtered one by one.
    if (!child->mask && !child->isContainer() && child->filters.size() == 1) {
        FilterRecord* f = child->filters[0];
        // A filter id that failed its lookup leaves an empty entry.
        if (f && (f->kind == FilterRecord::KIND_COLOR_TRANSFORM ||
                  (f->kind == FilterRecord::KIND_CUSTOM && !f->hasPadding))) {
            recordBlend(child->blendMode);
            t->filter = f;
            const std::int32_t n = clipped ? drawClipped(child, t, ox, oy) : drawNode(child, t, ox, oy);
            t->filter = nullptr;
            return n;
        }
    }
    const DisplayRect bounds = child->measure();
    const float savedDx = drawOffsetX, savedDy = drawOffsetY;
    RenderTarget* t0 = createTarget(bounds.width, bounds.height);
    if (!t0) {
        setTarget(t);
        return 0;
    }
    std::int32_t first;
    if (child->mask)
        first = drawComposite(child, t0, -bounds.x, -bounds.y);
    else if (clipped)
        first = drawClipped(child, t0, -bounds.x, -bounds.y);
    else
        first = drawNode(child, t0, -bounds.x, -bounds.y);
    // Nothing was drawn, so there is nothing to filter. The previous target and offset are
    // restored before leaving.
    if (first == 0) {
        setTarget(t);
        freeTarget(t0);
        drawOffsetX = savedDx;
        drawOffsetY = savedDy;
        return 0;
    }
    recordBlend(child->blendMode);
    drawOffsetX = drawOffsetY = 0;
    RenderTarget* previous = t0;
    const std::size_t n = child->filters.size();
    // All filters but the last draw from one target into the next. createTarget makes the new
    // target current, so filterPass writes into it while reading the previous one. If no further
    // target can be had, the loop stops and the last filter works on what there is.
    for (std::size_t i = 0; i + 1 < n; i++) {
        RenderTarget* next = createTarget(previous->width, previous->height);
        if (!next)
            break;
        next->matrix = Matrix{1, 0, 0, -1, 0, next->height};
        filterPass(child->filters[i], previous);
        if (previous != t0)
            freeTarget(previous);
        previous = next;
    }
    setTarget(t);
    const Matrix saved = t->matrix;
    // The result is placed by moving the matrix to the bounds within the parent, for example to 95
    // for bounds.x -5 and ox 100. It is then mirrored over its height, since the target is
    // bottom-up.
    t->pendingX = bounds.x + ox;
    t->pendingY = bounds.y + oy;
    t->matrix.tx += saved.a * t->pendingX + saved.c * t->pendingY;
    t->matrix.ty += saved.b * t->pendingX + saved.d * t->pendingY;
    t->pendingX = t->pendingY = 0;
    t->matrix.prepend(1, 0, 0, -1, 0, previous->height);
    filterPass(child->filters[n - 1], previous);
    t->matrix = saved;
    drawOffsetX = savedDx;
    drawOffsetY = savedDy;
    if (previous != t0)
        freeTarget(previous);
    freeTarget(t0);
    return first + static_cast<std::int32_t>(n - 1) + 1;
}

// Draws a child that has a blend mode or a mask. A leaf without a mask is blended straight onto t.
// A container with children is first drawn into a target of its own and then blended as one
// picture, so overlapping children do not blend with each other. A masked child takes the same
// detour.
std::int32_t Renderer::drawComposite(DisplayNode* child, RenderTarget* t, float ox, float oy) {
    const bool viewSet = child->viewRect.width > 0 || child->viewRect.height > 0;
    const DisplayRect clip = viewSet ? child->viewRect : child->clipRect;
    const bool hasClip = clip.width > 0 && clip.height > 0;
    DisplayNode* mask = child->mask && child->mask->onStage ? child->mask : nullptr;
    // A mask that holds the node (moved above it after it became the mask),
    // or one already being drawn further up (masks masking each other's
    // children), would draw itself without end: the node is drawn unmasked.
    if (mask && (mask->isSelfOrAncestorOf(child) ||
                 std::find(masksDrawing_.begin(), masksDrawing_.end(), mask) != masksDrawing_.end()))
        mask = nullptr;
    if (mask) {
        const Matrix& mm = mask->getMatrix();
        // A mask flattened to zero along one axis covers no area, so nothing of the child can
        // show.
        if ((mm.a == 0 && mm.b == 0) || (mm.c == 0 && mm.d == 0))
            return 0;
    }
    const bool containerWithChildren =
        child->isContainer() && !static_cast<ContainerNode*>(child)->children.empty();
    if (!mask && !containerWithChildren) {
        if (hasClip)
            pushStencil(clip.x + ox, clip.y + oy, clip.width, clip.height);
        recordBlend(child->blendMode);
        const std::int32_t n = drawNode(child, t, ox, oy);
        target = t;
        if (hasClip)
            popStencil(clip.x + ox, clip.y + oy, clip.width, clip.height);
        return n;
    }
    const DisplayRect bounds = child->measure();
    if (!(bounds.width > 0 && bounds.height > 0))
        return 0;
    RenderTarget* h = createTarget(bounds.width, bounds.height);
    if (!h) {
        setTarget(t);
        return 0;
    }
    std::int32_t n = drawNode(child, h, -bounds.x, -bounds.y);
    RenderTarget* l = mask ? createTarget(bounds.width, bounds.height) : nullptr;
    if (mask && !l) {
        // Without its mask the node is not drawn at all.
        setTarget(t);
        freeTarget(h);
        return 0;
    }
    if (mask) {
        // Brings the mask into the child's space and then shifts it by the bounds, so both
        // offscreen pictures line up pixel for pixel.
        Matrix mm = mask->getMaskMatrix(child, mask->getGlobalMatrix());
        mm.tx -= bounds.x;
        mm.ty -= bounds.y;
        l->matrix = mm;
        // Marks the mask as being drawn, for the check above; the pop must follow whatever the
        // mask's subtree draws.
        masksDrawing_.push_back(mask);
        drawNode(mask, l, 0, 0);
        masksDrawing_.pop_back();
        // The child's content is already in its target, so its matrix can be replaced by the
        // mirrored one used to lay the mask picture over it.
        h->matrix = Matrix{1, 0, 0, -1, 0, l->height};
        setTarget(h);
        recordBlend(3);
        drawTargetTexture(l);
        freeTarget(l);
    }
    const float savedAlpha = t->alpha;
    const Matrix savedMatrix = t->matrix;
    setTarget(t);
    if (n > 0) {
        recordBlend(child->blendMode);
        // The clip is pushed with the parent's matrix, before the mirroring is added, and popped
        // after the matrix is restored, so both quads cover the same area.
        if (hasClip)
            pushStencil(clip.x + ox, clip.y + oy, clip.width, clip.height);
        // Places and mirrors the picture in one step. With bounds.y 10, oy 0 and height 50, y 0
        // maps to 60 and y 50 to 10.
        t->matrix.prepend(1, 0, 0, -1, bounds.x + ox, bounds.y + oy + bounds.height);
        drawTargetTexture(h);
        t->alpha = savedAlpha;
        t->matrix = savedMatrix;
        if (hasClip)
            popStencil(clip.x + ox, clip.y + oy, clip.width, clip.height);
        n += 1;
    }
    freeTarget(h);
    return n;
}

} // namespace nimbo
