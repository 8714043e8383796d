#pragma once
// The GL ES 2 back-end of the vector rasteriser. While a frame is recorded it
// only collects geometry, uniform blocks and draw calls in CPU arrays; the
// flush uploads one vertex buffer and one index buffer and draws call by call
// into whatever framebuffer is bound (it must carry a stencil buffer).
//
// Fills are stencil-then-cover (non-zero or even-odd), convex fills are drawn
// directly, strokes are stencilled so that a stroke never blends twice over
// itself. Clipping lives in the top stencil bit: the bit marks "inside every
// clip on the stack", nested clips intersect, every draw tests it, and the
// winding counts of fills and strokes use the seven bits below it. The clip
// stack outlives the flush, so an unpopped clip still holds in the next
// frame; each flush rebuilds the bit from the stack.
//
// Consecutive convex fills, and consecutive opaque strokes of one width, with
// equal paint, source-over and equal fringe are merged into one call: for
// them one draw gives the same picture as two; those of plain colours merge
// whatever the colours, which their vertices carry. Everything else is drawn
// call by call.
//
// All GL state changes go through the GL state cache. Main thread only, with
// the canvas GL context current.
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/raster/FrameWayChoice.h"
#include "engine/graphics/raster/RectSpans.h"
#include "engine/graphics/raster/VectorTypes.h"

namespace nimbo {

class GLVectorBackend {
public:
    // FLAG_CPU_FRAMES: a flush that draws only a clear of the whole target,
    // rectangles of plain colour, and pictures and text on upright quads
    // draws them on the CPU and hands GL the finished pixels (the target's
    // colour texture must be bound).
    enum Flags : int { FLAG_ANTIALIAS = 1, FLAG_STENCIL_STROKES = 2, FLAG_DEBUG = 4, FLAG_CPU_FRAMES = 8 };
    enum CallKind : int {
        CALL_NONE = 0,
        CALL_FILL = 1,
        CALL_CONVEX_FILL = 2,
        CALL_STROKE = 3,
        CALL_TRIANGLES = 4,
        CALL_CLIP_PUSH = 5,
        CALL_CLIP_POP = 6,
        CALL_TEXT = 7,
        CALL_IMAGE = 8,
        CALL_CLEAR = 9, // the colour buffer set to the call's first block's inner colour
    };
    enum ShaderType : int {
        SHADER_GRADIENT = 0,
        SHADER_IMAGE = 1,
        SHADER_STENCIL = 2,
        SHADER_TRIANGLES = 3,
        SHADER_RAMP = 4,
        SHADER_TEXT = 5,
        SHADER_IMAGE_COMMAND = 6,
        SHADER_TWO_CIRCLES = 7,
        SHADER_CONIC = 8,
    };
    // Uniform array "frag": 11 vec4.
    static constexpr int kUniformVec4s = 11;
    static constexpr int kBlockFloats = kUniformVec4s * 4;
    // Stencil bit that marks the inside of the clip; the bits below count windings.
    static constexpr GLuint kClipBit = 0x80;
    static constexpr GLuint kWindingBits = 0x7f;
    // The top winding bit, while a call under an operator that clears what
    // its source leaves empty marks the pixels it has drawn.
    static constexpr GLuint kTouchedBit = 0x40;

    struct BackendTexture {
        std::int32_t id = 0;
        GLuint name = 0;
        std::int32_t width = 0, height = 0;
        std::int32_t type = 0;
        std::int32_t flags = 0;
        // The texels of a one-row RGBA texture (a gradient's ramp), kept so
        // that frames drawn on the CPU can paint it too.
        std::vector<std::uint8_t> row;
    };
    struct BackendCall {
        std::int32_t kind = CALL_NONE;
        std::int32_t image = 0; // texture id; index of the command for text and image
        std::int32_t pathOffset = 0, pathCount = 0;
        std::int32_t triangleOffset = 0, triangleCount = 0;
        std::int32_t uniformOffset = 0; // block index
        GLenum blend[4] = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
        std::int32_t fillIndexOffset = 0, fillIndexCount = 0;
        std::int32_t stripIndexOffset = 0, stripIndexCount = 0;
        std::int32_t vertexTotal = 0;
        std::int32_t fillRule = FILL_NONZERO;
        float strokeWidth = 0;
        bool singlePass = false; // stroke drawn without the stencil passes
        bool clearsUncovered = false;
        bool finalised = false;
        // A convex fill of plain colours, or an opaque plain stroke drawn in
        // one pass, without a scissor, drawn by a small program with the
        // colour carried by each vertex; such calls merge whatever their
        // colours, so their triangles are kept in drawing order (fill then
        // fringe, path by path).
        bool solid = false;
        // A solid call of opaque colours only and no fringe.
        bool opaque = true;
        std::int32_t runOffset = 0, runCount = 0; // solid runs
    };
    struct PathRange {
        std::int32_t fillIndexOffset = 0, fillCount = 0;
        std::int32_t stripIndexOffset = 0, stripCount = 0;
        std::int32_t fillOffset = 0, stripOffset = 0;
        bool rect = false; // a quad of renderRect: four vertices, no strip
    };
    // Consecutive triangles of a solid call drawn by one program: fills and
    // fringes, or quads of rectangles with their edges.
    struct SolidRun {
        std::int32_t indexOffset = 0, indexCount = 0;
        bool rect = false;
    };
    // One clip outline, kept as long as it is on the clip stack.
    struct ClipPath {
        std::vector<VectorVertex> vertices;
        std::vector<std::int32_t> pathStarts, pathCounts;
        std::int32_t indexOffset = 0, indexCount = 0; // fan indices of this flush
        bool evenOdd = false;                         // else non-zero winding
    };

    // The operation table for a new back-end; the table's destroy entry
    // deletes it. The edge anti-alias flag of the table is flags & 1.
    static VectorBackend makeTable(int flags, int flipMode, GLuint targetFramebuffer,
                                   GLuint stencilRenderbuffer);
    // The back-end behind a table made above.
    static GLVectorBackend* fromTable(const VectorBackend& table) {
        return static_cast<GLVectorBackend*>(table.user);
    }

    GLVectorBackend(int flags, int flipMode, GLuint targetFramebuffer, GLuint stencilRenderbuffer);
    ~GLVectorBackend();
    GLVectorBackend(const GLVectorBackend&) = delete;
    GLVectorBackend& operator=(const GLVectorBackend&) = delete;

    // --- the table's entries --------------------------------------------------------
    bool create();
    int createTexture(int type, int w, int h, int imageFlags, const std::uint8_t* data);
    bool deleteTexture(int id);
    bool updateTexture(int id, int x, int y, int w, int h, const std::uint8_t* data);
    bool getTextureSize(int id, int* w, int* h) const;
    void setViewport(float width, float height, float devicePixelRatio);
    void cancel();
    void flush(int flip);
    void renderFill(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor, float fringe,
                    const float* bounds, const VectorPath* paths, int npaths, int fillRule);
    // An axis-aligned rectangle (target pixels) off the pixel grid, drawn as
    // one quad whose edges' coverage the program works out per pixel;
    // false when its paint or operation needs the general fill.
    bool renderRect(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor, float fringe,
                    const float* box);
    // A rectangle covering the whole view whose operation leaves only the
    // paint's plain colour, with no clip in force, becomes a clear; false
    // otherwise.
    bool renderCover(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                     const float* box);
    void renderStroke(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor, float fringe,
                      float strokeWidth, const VectorPath* paths, int npaths);
    void renderClipPush(CompositeState op, const VectorPath* paths, int npaths, int fillRule);
    void renderClipPop();
    void renderText(std::unique_ptr<TextDrawCommand> command, CompositeState op, const VectorPaint& paint,
                    const VectorScissor& scissor);
    void renderImage(std::unique_ptr<ImageDrawCommand> command, CompositeState op, const VectorPaint& paint,
                     const VectorScissor& scissor);
    void renderTriangles(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor,
                         const VectorVertex* vertices, int count);

    // --- read access (tests) -----------------------------------------------------------
    const std::vector<BackendCall>& calls() const { return calls_; }
    const std::vector<PathRange>& pathRanges() const { return paths_; }
    const std::vector<SolidRun>& solidRuns() const { return solidRuns_; }
    const std::vector<VectorVertex>& vertices() const { return verts_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    const float* uniformBlock(int index) const {
        return &uniforms_[static_cast<std::size_t>(index) * kBlockFloats];
    }
    const BackendTexture* findTexture(int id) const;
    std::size_t clipDepth() const { return clipStack_.size(); }
    GLuint program() const { return program_; }
    int flags() const { return flags_; }
    // Flushes drawn on the CPU.
    int cpuFlushes() const { return cpuFlushes_; }
    // Frames GL drew over a ground painted on the CPU.
    int cpuGrounds() const { return cpuGrounds_; }
    // The frames of every 2D canvas of the process so far, by the way they
    // were drawn: what a host reports, so that a run can tell which way its
    // pictures took.
    static std::uint64_t framesDrawnByGL();
    static std::uint64_t framesDrawnOnCpu();
    const FrameWayChoice& frameWays() const { return ways_; }

    // --- the picture of a frame drawn on the CPU ------------------------------------------
    // It stays in memory, and reaches the target's texture only when
    // something reads or draws on the texture (syncTexture): a frame shown
    // from memory, or read by getImageData, needs no upload and no GL pass.
    // The picture while the target holds exactly it (nothing drawn on the
    // target since): premultiplied RGBA rows, canvas row 0 the last one when
    // `bottomUp`. False otherwise.
    bool cpuPicture(const std::uint8_t*& rgba, int& width, int& height, bool& bottomUp) const;
    // Gives the target's texture the picture when it does not have it yet.
    // The target's GL context (or one sharing with it) is current.
    void syncTexture();
    // The target was written by someone else, or made anew: the picture in
    // memory no longer is it (whatever it still owed the texture is dropped).
    void forgetCpuPicture() { cpuPictureValid_ = cpuUploadOwed_ = false; }

    // The uniform block of a paint (premultiplied colours, inverse paint
    // matrix, shader and texture type).
    void convertPaint(float* block, const VectorPaint& paint, const VectorScissor& scissor, float width,
                      float fringe, float strokeThreshold) const;
    static GLenum glFactor(int factor);
    // Whether blend factors (source and destination, colour then alpha) are
    // source-over's for premultiplied colour.
    static bool sourceOver(const GLenum blend[4]) {
        return blend[0] == GL_ONE && blend[1] == GL_ONE_MINUS_SRC_ALPHA && blend[2] == GL_ONE &&
               blend[3] == GL_ONE_MINUS_SRC_ALPHA;
    }
    static void blendFor(CompositeState op, GLenum out[4]);
    static void blendFor(CompositeState op, BackendCall& call);
    // The blend of a multiply's second pass when `blend` is its first
    // (s·d + d·(1 - sa) to the colour, alpha kept): the second adds
    // s·(1 - da) and sets the alpha as source-over. Null for any other.
    static const GLenum* multiplyPass(const GLenum blend[4]) {
        static const GLenum second[4] = {GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
        return blend[0] == GL_DST_COLOR && blend[1] == GL_ONE_MINUS_SRC_ALPHA && blend[2] == GL_ZERO &&
                       blend[3] == GL_ONE
                   ? second
                   : nullptr;
    }

private:
    BackendTexture* texture(int id);
    void checkError(const char* label, bool always = false);
    int allocBlocks(int n);
    void finaliseOpen();
    void finaliseCall(BackendCall& call);
    bool mergeable(const BackendCall& last, int kind, const VectorPaint& paint, CompositeState op,
                   const VectorScissor& scissor, float fringe, float strokeWidth) const;
    void setKey(const VectorPaint& paint, CompositeState op, const VectorScissor& scissor, float fringe);
    // The open call's bounds grown to take in `box` (left, top, right, bottom).
    void widenBounds(const float* box);
    int copyPaths(const VectorPath* paths, int npaths, bool withFill, BackendCall& call,
                  const float* colour = nullptr);
    bool solidPaint(const VectorPaint& paint, const VectorScissor& scissor) const;
    enum ProgramKind {
        PROGRAM_MAIN,
        PROGRAM_SOLID,
        PROGRAM_SOLID_STROKE,
        PROGRAM_SOLID_RECT,
        PROGRAM_IMAGE,
        PROGRAM_PAINT
    };
    void useProgram(ProgramKind kind);
    bool linkProgram(const char* vertDefine, const std::string& fragDefine, const char* frag, GLuint& vs,
                     GLuint& fs, GLuint& program);
    // The program of one paint for a fill's uniform block (a gradient or a
    // pattern, without a scissor), made when first asked for; -1 when the
    // general program is to draw it.
    int paintProgram(const float* block, int image);
    // That program (the general one for -1) in use, given the view.
    void usePaintProgram(int index);
    void stencilTest(bool on);

    // Flush helpers.
    void setUniforms(int block, int image);
    void setBlend(const GLenum blend[4]);
    // Under source-in, source-out, destination-in, destination-atop and copy
    // a pixel the source does not reach loses its destination: the canvas
    // composites the source over the whole canvas, not only its shape.
    static bool clearsUncovered(const BackendCall& call);
    // Whether a uniform block cuts its paint to a scissor.
    static bool scissored(const float* block);
    // Clears, inside the clip, every pixel whose winding bits are zero (the
    // call marked what it covers); the call's blend is set again after.
    void clearUncovered(const BackendCall& call);
    void stencilTouchOnce();
    void stencilFunc(GLenum func, GLint ref, GLuint mask);
    void stencilMask(GLuint mask);
    void stencilOp(GLenum fail, GLenum zfail, GLenum zpass);
    void stencilOpFaces(GLenum front, GLenum back);
    void bindArrays();
    void drawIndexed(GLenum mode, int offset, int count);
    void resetClipBit();
    void applyClip(const ClipPath& clip);
    // Draws the call at `index` (with the calls of its text or image run);
    // answers how many calls it drew.
    std::size_t drawCall(std::size_t index);
    void drawFill(const BackendCall& call);
    void drawConvexFill(const BackendCall& call);
    void drawStroke(const BackendCall& call);
    void drawClear(const BackendCall& call);
    void drawTriangles(const BackendCall& call);
    void drawText(const BackendCall& call);
    void drawImage(const BackendCall& call);
    std::size_t imageRun(std::size_t first);
    std::size_t drawTextRun(std::size_t first);
    void drawImageRun(std::size_t first, std::size_t count);
    // The recording drawn on the CPU and written into the target's colour
    // texture, when it is a clear of the whole target followed only by
    // rectangles of plain colour, and pictures and text on upright quads,
    // source-over, unclipped, and that is cheaper than GL's way; false
    // (nothing drawn) otherwise.
    bool flushOnCpu(int flip);
    // The indices of a solid call's path's triangles (its fan, then its
    // fringe's), from its fillIndexOffset on.
    int triangleIndexCount(const PathRange& range) const;
    // The bounds of those triangles; false when the CPU cannot draw them.
    bool triangleBounds(const PathRange& range, float box[4]) const;
    // Those triangles drawn into the picture in memory as the solid
    // program draws them.
    bool drawTrianglesOnCpu(const PathRange& range);
    // The colour texture of the bound target when it fills the w x h
    // viewport; 0 otherwise.
    GLuint targetTexture(int w, int h) const;
    // The calls [first, end) drawn into the picture in memory; false when
    // one cannot be after all.
    bool drawOnCpu(std::size_t first, std::size_t end);
    // In a frame GL draws because of what it holds (not by the choice of
    // ways), the calls it opens with that paint a gradient over much of the
    // picture (after its clear, or opaque ground) drawn on the CPU and
    // copied into the target's texture; GL draws the rest over them. A
    // display list's sky over the whole canvas cost a software rasteriser
    // a pass of texture look-ups, several times the CPU's fill and the
    // copy. False (nothing drawn) when the frame does not open so.
    bool groundOnCpu(int flip);
    // The share of the picture a frame's opening gradients must cover.
    static constexpr double kGroundShare = 0.25;
    // The CPU's quad for an image call, when it can draw it (the image's
    // own picture, upright, not drawn below half size with smoothing);
    // false otherwise.
    bool pictureQuad(const BackendCall& call, RectSpans::PictureQuad& quad) const;
    // The box (left, top, right, bottom) of a solid call's path when it is
    // an axis-aligned rectangle, as drawn: anti-aliased or on whole pixels.
    bool pathBox(const PathRange& range, float box[4]) const;
    // Whether the calls from `first` begin with opaque rectangles of plain
    // colour on whole pixels, each across the whole width, whose rows
    // together cover the w x h target: a frame that paints its ground so
    // keeps nothing of the picture before it, as one that starts with a clear.
    bool startsWithGround(std::size_t first, int w, int h) const;
    // The CPU's paint for a convex fill of a gradient (a paint sampled from
    // a one-row texture kept in memory, without a scissor); false when only
    // GL can draw it. The table is left for rampTable.
    bool rampPaint(const BackendCall& call, RectSpans::RampPaint& paint) const;
    // Whether every colour that paint gives is opaque.
    bool rampOpaque(const BackendCall& call) const;
    // The paint's table of premultiplied colours, made from the ramp's
    // texels, the texel format and the paint's colour as the fill program
    // makes them (kept while they stay the same).
    void rampTable(const BackendCall& call, RectSpans::RampPaint& paint);
    // The index of the frame's first call that draws anything (the count of
    // calls when none does).
    std::size_t firstCall() const;
    // Whether this frame, its first call at `first`, keeps nothing of the
    // w x h target's picture before it: that call clears all of it, or the
    // frame paints its ground first. Clips in force (which the GL run
    // applies to these too) are the caller's to rule out.
    bool startsAfresh(std::size_t first, int w, int h) const;
    void resetFrame();

    // The shared programs' names.
    GLuint program_ = 0;
    GLuint solidProgram_ = 0;
    GLint locSolidViewSize_ = -1, locSolidFlipY_ = -1;
    GLuint solidStrokeProgram_ = 0;
    GLint locSolidStrokeViewSize_ = -1, locSolidStrokeFlipY_ = -1, locSolidStrokeMult_ = -1;
    float solidStrokeMult_ = -1.0f;
    GLuint solidRectProgram_ = 0;
    GLint locSolidRectViewSize_ = -1, locSolidRectFlipY_ = -1;
    GLuint colourBuffer_ = 0, edgeBuffer_ = 0;
    // Premultiplied colour of each vertex of a solid call (four floats a
    // vertex, parallel to the vertices; other vertices' entries are unused).
    std::vector<float> colours_;
    // Distances of each rectangle quad's vertex to the rectangle's left,
    // right, top and bottom edges (parallel to the vertices like colours_).
    std::vector<float> edges_;
    std::vector<SolidRun> solidRuns_;
    GLuint imageProgram_ = 0;
    GLint locImageViewSize_ = -1, locImageFlipY_ = -1, locImageTex_ = -1, locImageAlpha_ = -1;
    ProgramKind programInUse_ = PROGRAM_MAIN;
    // The general fragment program with one paint's kind and texel format
    // fixed: a gradient over the whole canvas drawn by the general program
    // cost a software rasteriser four times a plain fill, most of it in the
    // other paints' branches. Kinds: image (linear gradients and patterns),
    // ramp (radial from one centre), two circles; texel formats 0-2.
    struct PaintProgram {
        GLuint program = 0, vert = 0, frag = 0;
        GLint locViewSize = -1, locFlipY = -1, locTex = -1, locFrag = -1;
        bool failed = false;
        // The view size and flip last given to it.
        float view[2] = {-1, -1};
        int flip = -1;
    };
    static constexpr int kPaintKinds = 4, kPaintTexTypes = 3;
    PaintProgram* paintPrograms_ = nullptr;
    int paintInUse_ = -1;
    // The "frag" uniform of the program in use, and the flush's flip.
    GLint locFragInUse_ = -1;
    int flushFlip_ = 0;
    // Pictures of text calls, packed in rows and kept across frames by the
    // id of their pixels (each uploaded once), until the atlas is full and
    // starts over; the CPU copy and the texture.
    static constexpr int kTextAtlasSide = 1024;
    static constexpr std::size_t kMaxAtlasSlots = 1 << 16;
    struct AtlasSlot {
        int x = 0, y = 0, w = 0, h = 0;       // w 0: no ink
        float s0 = 0, t0 = 0, s1 = 0, t1 = 0; // the inked part of the picture
    };
    void resetTextAtlas();
    // The atlas started over when it filled up, or holds as many slots as
    // it may; done before placing pictures, never among one run's.
    void startTextAtlasOverIfFull();
    // A text call's picture in the atlas: its slot and its quad's corners
    // in target pixels (bottom left, top left, bottom right, top right),
    // placed and copied into the atlas's CPU copy when new. TEXT_NONE: only
    // the command's own draw can draw it; TEXT_EMPTY: nothing to draw;
    // TEXT_FULL: no room left for it until the atlas starts over.
    enum TextPlace { TEXT_NONE, TEXT_EMPTY, TEXT_FULL, TEXT_READY };
    TextPlace placeText(TextDrawCommand& command, AtlasSlot& slot, float corners[8]);
    // A text call drawn on the CPU from the atlas's CPU copy; false (nothing
    // drawn) when its picture cannot be placed, is not upright or is beyond
    // what the CPU's compositor maps.
    bool drawTextOnCpu(const BackendCall& call);
    // The pixels of a w x h target that a text call's picture covers,
    // placing it in the atlas; 0 when it cannot be placed now.
    double textArea(const BackendCall& call, int w, int h);
    // The text atlas's state.
    struct TextAtlas {
        std::vector<std::uint8_t> pixels;
        GLuint texture = 0;
        // Atlas textures that were drawn from in this flush and so cannot
        // take new pictures without a wait, and those free to start over
        // in. A new texture costs the driver a fresh allocation (page faults
        // over all of it), so they are kept and reused from flush to flush.
        std::vector<GLuint> busy, idle;
        std::unordered_map<std::uint64_t, AtlasSlot> slots;
        int penX = 0, penY = 0, rowHeight = 0;
        int dirtyTop = kTextAtlasSide, dirtyBottom = 0;
        bool full = false;
        // The texture was drawn from in this flush (so a write would wait).
        bool drawnThisFlush = false;
        // The current texture's filter; 0 (no filter) for a texture taken
        // from the idle ones, so that its first run sets it.
        GLint filter = GL_LINEAR;
    };
    static constexpr std::size_t kMaxAtlasTextures = 4;
    // What every backend on one GL context shares: the programs (compiling
    // and linking them cost a software rasteriser milliseconds a canvas,
    // paid for every canvas a page made, a text drawn anew each frame) and
    // the text atlas (4 MiB of memory and as much of texture, filled anew by
    // each canvas; shared, a text drawn before on any canvas is found in
    // it). Flushes do not overlap, so the atlas serves them in turn as it
    // serves one backend's flushes. They go with the last backend that uses
    // them. A paint program's record of its uniforms is the program's, so it
    // is shared too.
    struct Shared {
        GLuint main = 0, mainVert = 0, mainFrag = 0;
        GLuint solid = 0, solidVert = 0, solidFrag = 0;
        GLuint solidStroke = 0, solidStrokeVert = 0, solidStrokeFrag = 0;
        GLuint solidRect = 0, solidRectVert = 0, solidRectFrag = 0;
        GLuint image = 0, imageVert = 0, imageFrag = 0;
        PaintProgram paint[kPaintKinds * kPaintTexTypes];
        bool compiled = false;
        TextAtlas atlas;
        Shared() = default;
        ~Shared();
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
    };
    // Those of the current GL context, made when it has none yet; the
    // programs are compiled on first use (compiled false when they cannot be).
    std::shared_ptr<Shared> sharedState();
    bool compileProgram(Shared& p);
    std::shared_ptr<Shared> shared_;
    // The atlas of the GL context (see Shared).
    TextAtlas* atlas_ = nullptr;
    // Client arrays of a run of image or text quads drawn at once.
    std::vector<float> imageVerts_;
    std::vector<std::uint32_t> imageIndices_;
    bool stencilTestOn_ = true;
    bool blendOn_ = true;
    GLint locViewSize_ = -1, locTex_ = -1, locFrag_ = -1, locFlipY_ = -1;
    std::vector<BackendTexture> textures_;
    std::int32_t lastTextureId_ = 0;
    float view_[2] = {0, 0};
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0;
    int flags_ = 0;
    int flipMode_ = 0;
    GLenum frontFace_ = GL_CW;
    GLuint targetFramebuffer_ = 0, stencilRenderbuffer_ = 0;

    std::vector<BackendCall> calls_;
    std::vector<PathRange> paths_;
    std::vector<VectorVertex> verts_;
    std::vector<std::uint32_t> indices_;
    std::vector<float> uniforms_;
    std::vector<std::unique_ptr<TextDrawCommand>> textCommands_;
    std::vector<std::unique_ptr<ImageDrawCommand>> imageCommands_;
    std::vector<std::shared_ptr<ClipPath>> clipPaths_; // pushed this frame, by call
    std::vector<std::shared_ptr<ClipPath>> clipStack_; // in force at the start of the next flush
    int openCall_ = -1;

    // Merge key of the last new fill or stroke.
    VectorPaint keyPaint_;
    CompositeState keyOp_;
    VectorScissor keyScissor_;
    float keyFringe_ = 0;
    float bounds_[4] = {0, 0, 0, 0};

    // GL state last set during a flush.
    GLuint boundTexture_ = 0;
    GLuint stencilMask_ = 0;
    GLenum stencilFunc_ = 0;
    GLint stencilRef_ = 0;
    GLuint stencilFuncMask_ = 0;
    GLenum stencilOps_[4] = {0, 0, 0, 0};
    GLenum blend_[4] = {0, 0, 0, 0};
    // The text and image commands a draw uses stay for a second pass (a
    // multiply's) instead of being released.
    bool keepCommands_ = false;
    int quadOffset_ = 0;
    int clipBlock_ = 0;
    bool arraysBound_ = false;

    RectSpans spans_;
    // The pictures of a frame drawn on the CPU, in the order of their calls:
    // where each lands, and whether its image is still loading.
    struct CpuPicture {
        ImageDrawCommand* command = nullptr;
        RectSpans::PictureQuad quad;
        bool loading = false;
    };
    std::vector<CpuPicture> cpuPictures_;
    // The last table rampTable made, and what it was made from.
    std::vector<std::uint32_t> rampTable_;
    std::vector<std::uint8_t> rampTableTexels_;
    float rampTableKey_[5] = {-1, -1, -1, -1, -1};
    int cpuFlushes_ = 0;
    int cpuGrounds_ = 0;
    // Whether the last frame flushOnCpu looked at was weighed by the
    // choice of ways (it could have drawn it).
    bool cpuFrameChosen_ = false;
    FrameWayChoice ways_;
    // The drawing of the frame GL draws now, when it is to be timed.
    double glTimedWork_ = 0;
    // The texture the last frame drawn on the CPU belongs to, whether the
    // target still holds that picture, and whether the texture still waits
    // for it.
    GLuint cpuTexture_ = 0;
    bool cpuPictureValid_ = false;
    bool cpuUploadOwed_ = false;
};

} // namespace nimbo
