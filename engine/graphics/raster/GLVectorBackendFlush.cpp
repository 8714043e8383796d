// Flushing: the recorded calls drawn with the stencil, blend and program state each needs.
#include "engine/graphics/raster/GLVectorBackend.h"

#include <algorithm>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackendBlock.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

using namespace glvector;

namespace {

// Main thread only, as every canvas.
std::uint64_t gFramesByGL = 0, gFramesOnCpu = 0;

} // namespace

// ---- flush ---------------------------------------------------------------------------------------

void GLVectorBackend::setUniforms(int block, int image) {
    glUniform4fv(locFragInUse_, kUniformVec4s, uniformBlock(block));
    GLuint name = 0;
    if (image) {
        const BackendTexture* t = findTexture(image);
        name = t ? t->name : 0;
    }
    if (name != boundTexture_) {
        GLStateCache::bindTexture(GL_TEXTURE_2D, name);
        boundTexture_ = name;
    }
    if (image)
        checkError("tex paint tex");
}

void GLVectorBackend::setBlend(const GLenum blend[4]) {
    if (std::equal(blend, blend + 4, blend_))
        return;
    GLStateCache::blendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
    std::copy_n(blend, 4, blend_);
}

void GLVectorBackend::stencilFunc(GLenum func, GLint ref, GLuint mask) {
    if (func == stencilFunc_ && ref == stencilRef_ && mask == stencilFuncMask_)
        return;
    GLStateCache::stencilFunc(func, ref, mask);
    stencilFunc_ = func;
    stencilRef_ = ref;
    stencilFuncMask_ = mask;
}

void GLVectorBackend::stencilMask(GLuint mask) {
    if (mask == stencilMask_)
        return;
    GLStateCache::stencilMask(mask);
    stencilMask_ = mask;
}

void GLVectorBackend::stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    if (stencilOps_[0] == fail && stencilOps_[1] == zfail && stencilOps_[2] == zpass &&
        stencilOps_[3] == zpass)
        return;
    GLStateCache::stencilOp(fail, zfail, zpass);
    stencilOps_[0] = fail;
    stencilOps_[1] = zfail;
    stencilOps_[2] = stencilOps_[3] = zpass;
}

void GLVectorBackend::stencilOpFaces(GLenum front, GLenum back) {
    GLStateCache::stencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, front);
    GLStateCache::stencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, back);
    stencilOps_[0] = stencilOps_[1] = GL_KEEP;
    stencilOps_[2] = front;
    stencilOps_[3] = back;
}

void GLVectorBackend::bindArrays() {
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), nullptr);
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex),
                                      reinterpret_cast<const void*>(2 * sizeof(float)));
    arraysBound_ = true;
}

void GLVectorBackend::drawIndexed(GLenum mode, int offset, int count) {
    if (count <= 0)
        return;
    GLStateCache::drawElements(mode, count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset) * 4));
}

// Every pixel inside the (empty) clip stack: the clip bit set, no windings.
void GLVectorBackend::resetClipBit() {
    stencilMask(0xff);
    glClearStencil(static_cast<GLint>(kClipBit));
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
}

// Intersects the clip bit with the clip's outlines, by their rule: windings
// counted for non-zero, flipped between none and all bits for even-odd.
void GLVectorBackend::applyClip(const ClipPath& clip) {
    GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GLStateCache::disable(GL_CULL_FACE);
    setUniforms(clipBlock_, 0);
    // 1: windings of the outline where the clip bit is set.
    stencilMask(kWindingBits);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    if (clip.evenOdd)
        stencilOpFaces(GL_INVERT, GL_INVERT);
    else
        stencilOpFaces(GL_INCR_WRAP, GL_DECR_WRAP);
    drawIndexed(GL_TRIANGLES, clip.indexOffset, clip.indexCount);
    // 2: the clip bit goes where no winding was counted.
    stencilMask(kClipBit);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
    stencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    GLStateCache::drawArrays(GL_TRIANGLES, quadOffset_, 6);
    // 3: the windings are cleared again.
    stencilMask(kWindingBits);
    stencilFunc(GL_NOTEQUAL, 0, kWindingBits);
    GLStateCache::drawArrays(GL_TRIANGLES, quadOffset_, 6);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    checkError("clip");
}

bool GLVectorBackend::clearsUncovered(const BackendCall& call) {
    return call.clearsUncovered;
}

void GLVectorBackend::clearUncovered(const BackendCall& call) {
    static const GLenum kZero[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO};
    const bool clientArrays = !arraysBound_;
    if (clientArrays)
        bindArrays();
    setBlend(kZero);
    setUniforms(clipBlock_, 0);
    // Inside the clip, neither counted nor touched: cleared. Elsewhere the
    // touched marks are taken away again.
    stencilMask(kTouchedBit);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
    stencilOp(GL_ZERO, GL_ZERO, GL_KEEP);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::drawArrays(GL_TRIANGLES, quadOffset_, 6);
    GLStateCache::enable(GL_CULL_FACE);
    setBlend(call.blend);
    if (clientArrays) {
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
        GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        arraysBound_ = false;
    }
    checkError("clear uncovered");
}

// Draws where the clip holds and nothing was drawn yet by this call,
// marking what it draws as touched.
void GLVectorBackend::stencilTouchOnce() {
    stencilMask(kTouchedBit);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit | kTouchedBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
}

void GLVectorBackend::drawFill(const BackendCall& call) {
    // Windings of the outlines inside the clip, colour off. Under an
    // operator that clears what the source leaves empty, the top winding
    // bit marks the fringe instead, and the rest is cleared before the
    // cover.
    const bool clears = clearsUncovered(call);
    const GLuint windings = clears ? kWindingBits & ~kTouchedBit : kWindingBits;
    GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    stencilMask(windings);
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    useProgram(PROGRAM_MAIN);
    setUniforms(call.uniformOffset, 0);
    checkError("fill simple");
    if (call.fillRule == FILL_EVENODD)
        stencilOpFaces(GL_INVERT, GL_INVERT);
    else
        stencilOpFaces(GL_INCR_WRAP, GL_DECR_WRAP);
    GLStateCache::disable(GL_CULL_FACE);
    drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The cover (and fringe) of a paint with a program of its own; the
    // clearing of what it leaves uncovered is the general program's.
    if (!clears)
        usePaintProgram(paintProgram(uniformBlock(call.uniformOffset + 1), call.image));
    setUniforms(call.uniformOffset + 1, call.image);
    checkError("fill fill");
    if (flags_ & FLAG_ANTIALIAS) {
        // The fringe only outside the filled area and inside the clip.
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
        if (clears) {
            stencilMask(kTouchedBit);
            stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        }
        if (call.fillRule == FILL_EVENODD)
            setUniforms(call.uniformOffset + 2, call.image);
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        if (call.fillRule == FILL_EVENODD)
            setUniforms(call.uniformOffset + 1, call.image);
    }
    if (clears) {
        clearUncovered(call);
        setUniforms(call.uniformOffset + 1, call.image);
        stencilMask(windings);
    }
    // Cover where a winding was counted, clearing it as it goes.
    stencilFunc(GL_NOTEQUAL, 0, windings);
    stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    GLStateCache::drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
}

std::size_t GLVectorBackend::drawCall(std::size_t index) {
    const BackendCall& call = calls_[index];
    switch (call.kind) {
    case CALL_FILL:
        drawFill(call);
        break;
    case CALL_CONVEX_FILL:
        drawConvexFill(call);
        break;
    case CALL_STROKE:
        drawStroke(call);
        break;
    case CALL_TRIANGLES:
        drawTriangles(call);
        break;
    case CALL_TEXT: {
        const std::size_t run = drawTextRun(index);
        if (run > 0)
            return run;
        drawText(call);
        break;
    }
    case CALL_IMAGE: {
        const std::size_t run = imageRun(index);
        if (run > 0) {
            drawImageRun(index, run);
            return run;
        }
        drawImage(call);
        break;
    }
    default:
        break;
    }
    return 1;
}

void GLVectorBackend::usePaintProgram(int index) {
    if (index < 0) {
        useProgram(PROGRAM_MAIN);
        return;
    }
    if (programInUse_ == PROGRAM_PAINT && paintInUse_ == index)
        return;
    paintInUse_ = index;
    useProgram(PROGRAM_PAINT);
    PaintProgram& p = paintPrograms_[index];
    if (p.view[0] != view_[0] || p.view[1] != view_[1] || p.flip != flushFlip_) {
        glUniform2fv(p.locViewSize, 1, view_);
        glUniform1i(p.locFlipY, flushFlip_);
        glUniform1i(p.locTex, 0);
        std::copy_n(view_, 2, p.view);
        p.flip = flushFlip_;
    }
}

void GLVectorBackend::useProgram(ProgramKind kind) {
    if (kind == programInUse_ && kind != PROGRAM_PAINT)
        return;
    const auto coloured = [](ProgramKind k) {
        return k == PROGRAM_SOLID || k == PROGRAM_SOLID_STROKE || k == PROGRAM_SOLID_RECT;
    };
    if (coloured(programInUse_) && !coloured(kind))
        GLStateCache::disableVertexAttribArray(2);
    if (!coloured(programInUse_) && coloured(kind))
        GLStateCache::enableVertexAttribArray(2);
    if (programInUse_ == PROGRAM_SOLID_RECT)
        GLStateCache::disableVertexAttribArray(3);
    if (kind == PROGRAM_SOLID_RECT)
        GLStateCache::enableVertexAttribArray(3);
    programInUse_ = kind;
    GLStateCache::useProgram(kind == PROGRAM_SOLID          ? solidProgram_
                             : kind == PROGRAM_SOLID_STROKE ? solidStrokeProgram_
                             : kind == PROGRAM_SOLID_RECT   ? solidRectProgram_
                             : kind == PROGRAM_IMAGE        ? imageProgram_
                             : kind == PROGRAM_PAINT        ? paintPrograms_[paintInUse_].program
                                                            : program_);
    locFragInUse_ = kind == PROGRAM_PAINT ? paintPrograms_[paintInUse_].locFrag : locFrag_;
}

void GLVectorBackend::stencilTest(bool on) {
    if (on == stencilTestOn_)
        return;
    stencilTestOn_ = on;
    if (on)
        GLStateCache::enable(GL_STENCIL_TEST);
    else
        GLStateCache::disable(GL_STENCIL_TEST);
}

void GLVectorBackend::drawConvexFill(const BackendCall& call) {
    if (call.solid) {
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        checkError("convex fill");
        for (int i = 0; i < call.runCount; i++) {
            const SolidRun& run = solidRuns_[static_cast<std::size_t>(call.runOffset + i)];
            useProgram(run.rect ? PROGRAM_SOLID_RECT : PROGRAM_SOLID);
            drawIndexed(GL_TRIANGLES, run.indexOffset, run.indexCount);
        }
        return;
    }
    if (clearsUncovered(call)) {
        // Each pixel of the shape and its fringe drawn once and marked, then
        // the rest cleared.
        stencilTouchOnce();
        useProgram(PROGRAM_MAIN);
        setUniforms(call.uniformOffset, call.image);
        checkError("convex fill");
        drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
        if (flags_ & FLAG_ANTIALIAS)
            drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        clearUncovered(call);
        return;
    }
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    usePaintProgram(paintProgram(uniformBlock(call.uniformOffset), call.image));
    setUniforms(call.uniformOffset, call.image);
    checkError("convex fill");
    drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
    if (flags_ & FLAG_ANTIALIAS)
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
}

void GLVectorBackend::drawStroke(const BackendCall& call) {
    if (call.solid) {
        const float mult = uniformBlock(call.uniformOffset)[B_STROKE_MULT];
        if (mult != solidStrokeMult_) {
            glUniform1f(locSolidStrokeMult_, mult);
            solidStrokeMult_ = mult;
        }
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        checkError("stroke fill");
        drawIndexed(GL_TRIANGLES, call.fillIndexOffset, call.fillIndexCount);
        return;
    }
    if ((flags_ & FLAG_STENCIL_STROKES) && !call.singlePass) {
        // Each pixel of the stroke is drawn once: the solid part first,
        // marking the stencil, then the fringe where nothing was drawn, then
        // the marks are cleared.
        stencilMask(kWindingBits);
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), 0xff);
        stencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        setUniforms(call.uniformOffset + 1, call.image);
        checkError("stroke fill 0");
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        setUniforms(call.uniformOffset, call.image);
        if (clearsUncovered(call)) {
            // The fringe marks what it draws; the rest is then cleared.
            stencilMask(kTouchedBit);
            stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
            clearUncovered(call);
            stencilMask(kWindingBits);
        } else {
            stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        }
        GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        stencilFunc(GL_ALWAYS, 0, 0xff);
        stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        checkError("stroke fill 1");
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
        GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setUniforms(call.uniformOffset, call.image);
        checkError("stroke fill");
        drawIndexed(GL_TRIANGLE_STRIP, call.stripIndexOffset, call.stripIndexCount);
    }
}

void GLVectorBackend::drawClear(const BackendCall& call) {
    // Neither blending nor the stencil's clip bits take part in a clear, nor
    // the viewport: the scissor keeps it to the viewport, which is all of a
    // canvas's own target but may be part of the screen's. The clear colour
    // and scissor box are the context's own state (a WebGL page's, on a
    // shared context): given back. They are read from GL rather than the
    // state cache, which may not know them yet.
    const float* c = uniformBlock(call.uniformOffset) + B_INNER;
    GLfloat savedColour[4];
    GLint viewport[4], savedBox[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, savedColour);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, savedBox);
    GLStateCache::enable(GL_SCISSOR_TEST);
    GLStateCache::scissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    GLStateCache::clearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    GLStateCache::clearColor(savedColour[0], savedColour[1], savedColour[2], savedColour[3]);
    GLStateCache::scissor(savedBox[0], savedBox[1], savedBox[2], savedBox[3]);
    GLStateCache::disable(GL_SCISSOR_TEST);
}

void GLVectorBackend::drawTriangles(const BackendCall& call) {
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    setUniforms(call.uniformOffset, call.image);
    checkError("triangles fill");
    GLStateCache::drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
}

void GLVectorBackend::drawText(const BackendCall& call) {
    auto& command = textCommands_[static_cast<std::size_t>(call.image)];
    if (!command)
        return;
    stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
    stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    setUniforms(call.uniformOffset, 0);
    checkError("textCmd");
    if (clearsUncovered(call)) {
        // The text's quad is marked by a first, colourless draw; the rest
        // of the canvas is cleared; the text is drawn where the marks are.
        GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        stencilMask(kWindingBits);
        stencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        command->draw();
        GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
        clearUncovered(call);
        stencilMask(kWindingBits);
        stencilFunc(GL_NOTEQUAL, 0, kWindingBits);
        stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        setUniforms(call.uniformOffset, 0);
    }
    command->draw();
    if (!keepCommands_)
        command.reset();
    // The command may have bound textures of its own.
    boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
}

void GLVectorBackend::drawImage(const BackendCall& call) {
    auto& command = imageCommands_[static_cast<std::size_t>(call.image)];
    if (!command)
        return;
    const GLuint tex = command->resolveTexture();
    const GLint minFilter = tex != 0 ? command->minFilter() : GL_LINEAR;
    boundTexture_ = GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D);
    // An image still loading has nothing to show yet.
    if (tex != 0) {
        stencilFunc(GL_EQUAL, static_cast<GLint>(kClipBit), kClipBit);
        stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        setUniforms(call.uniformOffset, 0);
        checkError("imageCmd");
        GLStateCache::disable(GL_CULL_FACE);
        float v[16];
        command->glVertices(v);
        GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v);
        GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v + 2);
        if (clearsUncovered(call)) {
            // The quad is marked, the rest of the canvas cleared, then the
            // picture drawn where the marks are (clearing them).
            GLStateCache::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            stencilMask(kWindingBits);
            stencilOp(GL_KEEP, GL_KEEP, GL_INCR_WRAP);
            GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kQuadIndices);
            GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            clearUncovered(call);
            stencilMask(kWindingBits);
            setUniforms(call.uniformOffset, 0);
            GLStateCache::disable(GL_CULL_FACE);
            GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v);
            GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), v + 2);
            stencilFunc(GL_NOTEQUAL, 0, kWindingBits);
            stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        }
        GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
        boundTexture_ = tex;
        if (minFilter != GL_LINEAR)
            ImageDrawCommand::setFilter(minFilter);
        GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kQuadIndices);
        if (minFilter != GL_LINEAR)
            ImageDrawCommand::setFilter(GL_LINEAR);
        GLStateCache::enable(GL_CULL_FACE);
    }
    if (!keepCommands_)
        command.reset();
}

void GLVectorBackend::flush(int flip) {
    finaliseOpen();
    // Earlier flushes are normally done by now (the frame ends with the
    // switch to the screen context, which finishes the 2D context's work);
    // should one still be drawn, a write into the atlas only waits for it.
    atlas_->drawnThisFlush = false;
    atlas_->idle.insert(atlas_->idle.end(), atlas_->busy.begin(), atlas_->busy.end());
    atlas_->busy.clear();
    bool drawable = !calls_.empty() && program_ != 0;
    if (drawable && !(view_[0] >= 1.0f && view_[1] >= 1.0f))
        drawable = false;
    if (drawable) {
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            Logger::log(LOG_ERROR, "GLVectorBackend: framebuffer not complete (0x%X), frame skipped", status);
            drawable = false;
        }
    }
    if (!drawable) {
        // Clips recorded this frame still change the stack the next frame starts with.
        for (const BackendCall& call : calls_) {
            if (call.kind == CALL_CLIP_PUSH)
                clipStack_.push_back(clipPaths_[static_cast<std::size_t>(call.image)]);
            if (call.kind == CALL_CLIP_POP && !clipStack_.empty())
                clipStack_.pop_back();
        }
        resetFrame();
        return;
    }
    glTimedWork_ = 0;
    if ((flags_ & FLAG_CPU_FRAMES) && flushOnCpu(flip)) {
        ++gFramesOnCpu;
        resetFrame();
        return;
    }
    // A frame GL draws to be timed starts when what was sent before is
    // done, and ends when it is drawn.
    double timedFrom = 0;
    if (glTimedWork_ > 0) {
        glFinish();
        timedFrom = FrameWayChoice::processSeconds();
    }
    // GL draws on the target: over the picture of the frame before, which
    // the texture must hold by now, unless the frame starts afresh.
    if (!clipStack_.empty() ||
        !startsAfresh(firstCall(), static_cast<int>(view_[0]), static_cast<int>(view_[1])))
        syncTexture();
    forgetCpuPicture();
    // A frame the choice of ways gave GL is GL's whole: the figures it is
    // timed by are GL's.
    if ((flags_ & FLAG_CPU_FRAMES) && !cpuFrameChosen_)
        groundOnCpu(flip);

    // Geometry made at flush time: the whole-view quad and the clip outlines
    // (those still in force from earlier frames and this frame's).
    try {
        quadOffset_ = static_cast<int>(verts_.size());
        const float w = view_[0], h = view_[1];
        const VectorVertex quad[6] = {{0, h, 0, 1}, {w, h, 1, 1}, {w, 0, 1, 0},
                                      {0, h, 0, 1}, {w, 0, 1, 0}, {0, 0, 0, 0}};
        verts_.insert(verts_.end(), quad, quad + 6);
        auto addClip = [&](ClipPath& clip) {
            const auto base = static_cast<std::uint32_t>(verts_.size());
            verts_.insert(verts_.end(), clip.vertices.begin(), clip.vertices.end());
            clip.indexOffset = static_cast<std::int32_t>(indices_.size());
            for (std::size_t p = 0; p < clip.pathStarts.size(); p++) {
                const std::uint32_t first = base + static_cast<std::uint32_t>(clip.pathStarts[p]);
                for (int k = 1; k + 1 < clip.pathCounts[p]; k++) {
                    indices_.push_back(first);
                    indices_.push_back(first + static_cast<std::uint32_t>(k));
                    indices_.push_back(first + static_cast<std::uint32_t>(k + 1));
                }
            }
            clip.indexCount = static_cast<std::int32_t>(indices_.size()) - clip.indexOffset;
        };
        for (auto& clip : clipStack_)
            addClip(*clip);
        for (auto& clip : clipPaths_)
            addClip(*clip);
        clipBlock_ = allocBlocks(1);
        float* b = &uniforms_[static_cast<std::size_t>(clipBlock_) * kBlockFloats];
        std::fill_n(b, kBlockFloats, 0.0f);
        b[B_STROKE_THR] = -1.0f;
        b[B_TYPE] = SHADER_STENCIL;
    } catch (const std::bad_alloc&) {
        Logger::log(LOG_ERROR, "GLVectorBackend: out of memory, frame skipped");
        resetFrame();
        return;
    }

    GLStateCache::useProgram(program_);
    GLStateCache::enable(GL_CULL_FACE);
    GLStateCache::cullFace(GL_BACK);
    GLenum front = frontFace_;
    if (flip)
        front = front == GL_CW ? GL_CCW : GL_CW;
    GLStateCache::frontFace(front);
    GLStateCache::enable(GL_BLEND);
    blendOn_ = true;
    GLStateCache::disable(GL_DEPTH_TEST);
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::enable(GL_STENCIL_TEST);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLStateCache::stencilMask(0xffffffff);
    GLStateCache::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    GLStateCache::stencilFunc(GL_ALWAYS, 0, 0xffffffff);
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    boundTexture_ = 0;
    stencilMask_ = 0xffffffff;
    stencilFunc_ = GL_ALWAYS;
    stencilRef_ = 0;
    stencilFuncMask_ = 0xffffffff;
    std::fill_n(stencilOps_, 4, GL_KEEP);
    std::fill_n(blend_, 4, GL_INVALID_ENUM);

    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts_.size() * sizeof(VectorVertex)),
                 verts_.data(), GL_STREAM_DRAW);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
                 indices_.data(), GL_STREAM_DRAW);
    const bool anySolid = !colours_.empty();
    if (anySolid) {
        colours_.resize(verts_.size() * 4, 0.0f);
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, colourBuffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours_.size() * sizeof(float)),
                     colours_.data(), GL_STREAM_DRAW);
        GLStateCache::vertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        if (!edges_.empty()) {
            edges_.resize(verts_.size() * 4, 0.0f);
            GLStateCache::bindBuffer(GL_ARRAY_BUFFER, edgeBuffer_);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(edges_.size() * sizeof(float)),
                         edges_.data(), GL_STREAM_DRAW);
            GLStateCache::vertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
            GLStateCache::useProgram(solidRectProgram_);
            glUniform2fv(locSolidRectViewSize_, 1, view_);
            glUniform1i(locSolidRectFlipY_, flip ? 1 : 0);
        }
        GLStateCache::useProgram(solidProgram_);
        glUniform2fv(locSolidViewSize_, 1, view_);
        glUniform1i(locSolidFlipY_, flip ? 1 : 0);
        GLStateCache::useProgram(solidStrokeProgram_);
        glUniform2fv(locSolidStrokeViewSize_, 1, view_);
        glUniform1i(locSolidStrokeFlipY_, flip ? 1 : 0);
        solidStrokeMult_ = -1.0f;
        GLStateCache::useProgram(program_);
    }
    GLStateCache::useProgram(imageProgram_);
    glUniform2fv(locImageViewSize_, 1, view_);
    glUniform1i(locImageFlipY_, flip ? 1 : 0);
    glUniform1i(locImageTex_, 0);
    GLStateCache::useProgram(program_);
    programInUse_ = PROGRAM_MAIN;
    locFragInUse_ = locFrag_;
    flushFlip_ = flip ? 1 : 0;
    stencilTestOn_ = true;
    GLStateCache::enableVertexAttribArray(0);
    GLStateCache::enableVertexAttribArray(1);
    bindArrays();
    glUniform1i(locTex_, 0);
    glUniform2fv(locViewSize_, 1, view_);
    glUniform1i(locFlipY_, flip ? 1 : 0);

    std::vector<std::shared_ptr<ClipPath>> stack = clipStack_;
    resetClipBit();
    for (const auto& clip : stack)
        applyClip(*clip);

    for (std::size_t index = 0; index < calls_.size(); index++) {
        const BackendCall& call = calls_[index];
        if (call.kind == CALL_NONE)
            continue;
        if (call.kind == CALL_CLEAR) {
            // Before the drawing state below: a clear takes none of it.
            drawClear(call);
            continue;
        }
        if (call.kind != CALL_CLIP_POP)
            setBlend(call.blend);
        // An opaque solid call under source-over replaces what it covers:
        // drawn without blending, which is the same and cheaper.
        const bool replaces = call.solid && call.opaque && sourceOver(call.blend);
        if (replaces == blendOn_) {
            blendOn_ = !replaces;
            if (blendOn_)
                GLStateCache::enable(GL_BLEND);
            else
                GLStateCache::disable(GL_BLEND);
        }
        // A fill of another paint picks its program as it draws.
        const auto pickProgram = [this, &call] {
            if (call.solid || (call.kind != CALL_CONVEX_FILL && call.kind != CALL_FILL))
                useProgram(!call.solid                ? PROGRAM_MAIN
                           : call.kind == CALL_STROKE ? PROGRAM_SOLID_STROKE
                                                      : PROGRAM_SOLID);
        };
        pickProgram();
        // With no clip in force every pixel passes the clip test: calls
        // that touch no stencil bits (solid and other convex fills, text
        // and images under operators that leave the uncovered pixels alone)
        // skip the per-pixel test.
        const bool clipTestOnly =
            call.solid ||
            ((call.kind == CALL_TEXT || call.kind == CALL_IMAGE || call.kind == CALL_CONVEX_FILL) &&
             !clearsUncovered(call));
        stencilTest(!(clipTestOnly && stack.empty()));
        const bool command = call.kind == CALL_TEXT || call.kind == CALL_IMAGE;
        if (command && arraysBound_) {
            GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
            GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            arraysBound_ = false;
        } else if (!command && !arraysBound_) {
            bindArrays();
        }
        if (call.kind == CALL_CLIP_PUSH) {
            const auto& clip = clipPaths_[static_cast<std::size_t>(call.image)];
            stack.push_back(clip);
            applyClip(*clip);
        } else if (call.kind == CALL_CLIP_POP) {
            if (!stack.empty()) {
                stack.pop_back();
                // The remaining clips are intersected again from scratch.
                resetClipBit();
                for (const auto& clip : stack)
                    applyClip(*clip);
            }
        } else {
            // Every draw leaves the stencil as it found it, so a multiply's
            // second pass covers the same pixels; its text and pictures are
            // kept for it.
            const GLenum* second = multiplyPass(call.blend);
            keepCommands_ = second != nullptr;
            const std::size_t drawn = drawCall(index);
            keepCommands_ = false;
            if (second) {
                setBlend(second);
                pickProgram();
                drawCall(index);
            }
            if (drawn > 1)
                index += drawn - 1;
        }
    }
    clipStack_ = std::move(stack);

    if (!blendOn_)
        GLStateCache::enable(GL_BLEND);
    blendOn_ = true;
    useProgram(PROGRAM_MAIN);
    stencilTest(true);
    GLStateCache::disableVertexAttribArray(0);
    GLStateCache::disableVertexAttribArray(1);
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::disable(GL_STENCIL_TEST);
    GLStateCache::stencilMask(0xffffffff);
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GLStateCache::useProgram(0);
    if (boundTexture_)
        GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    boundTexture_ = 0;
    arraysBound_ = false;
    checkError("after draw", true);
    if (glTimedWork_ > 0) {
        glFinish();
        ways_.timed(FrameWayChoice::WAY_GL, glTimedWork_, FrameWayChoice::processSeconds() - timedFrom);
        glTimedWork_ = 0;
    }
    ++gFramesByGL;
    resetFrame();
}

std::uint64_t GLVectorBackend::framesDrawnByGL() {
    return gFramesByGL;
}

std::uint64_t GLVectorBackend::framesDrawnOnCpu() {
    return gFramesOnCpu;
}

} // namespace nimbo
