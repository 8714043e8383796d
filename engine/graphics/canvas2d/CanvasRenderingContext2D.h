#pragma once
// The 2D context of a canvas element (or of the display-list renderer, which
// has no element). It keeps the canvas state that outlives a frame, records
// drawing into its own vector rasteriser and renders the recording into its
// CanvasRenderTarget when a frame ends: at the per-tick flush of the screen
// canvas, or when the picture is read, copied or resized. Every 2D canvas
// renders on the one shared 2D GL context, each into its own colour texture.
//
// The rasteriser forgets its settings at every frame start, so the context
// keeps the whole drawing state (with its save stack) and gives it back to the
// rasteriser whenever a frame opens: a page's fill style or line width stays
// set across the flush exactly as in a browser.
//
// Main thread only.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/canvas2d/CanvasRenderTarget.h"
#include "engine/graphics/raster/CanvasRasteriser.h"
#include "engine/graphics/text/TextBlockCommand.h"

namespace nimbo {

class GLVectorBackend;
class Image;
class Shared2dContext;
class TextRenderer;
class WebGLTexture;

class CanvasRenderingContext2D : public RenderingContext {
public:
    enum Baseline : std::int32_t {
        BASELINE_ALPHABETIC = 0,
        BASELINE_TOP = 1,
        BASELINE_HANGING = 2,
        BASELINE_MIDDLE = 3,
        BASELINE_IDEOGRAPHIC = 4,
        BASELINE_BOTTOM = 5,
        // Halfway between the font's ascent and descent lines: the display
        // list's text fields centre their lines so. No keyword names it.
        BASELINE_LINE_MIDDLE = 6,
    };
    enum Align : std::int32_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 };

    // A solid colour or a gradient kept as the packed stop array it came in.
    struct Paint {
        bool gradient = false;
        std::uint32_t color = 0;
        std::int32_t kind = 0;
        std::vector<std::uint8_t> stops;
    };
    // What save() keeps and restore() gives back, as in a browser.
    struct State {
        float transform[6] = {1, 0, 0, 1, 0, 0};
        float globalAlpha = 1;
        std::int32_t composite = 1;
        Paint fill{false, 0x000000FFu, 0, {}};
        Paint stroke{false, 0x000000FFu, 0, {}};
        float lineWidth = 1;
        std::int32_t lineCap = 0;
        // The last solid colours: text is drawn with them.
        std::uint32_t fillColor = 0x000000FFu;
        std::uint32_t strokeColor = 0x000000FFu;
        float fontSize = 10;
        bool bold = false, italic = false;
        std::int32_t baseline = BASELINE_ALPHABETIC;
        std::int32_t align = ALIGN_LEFT;
        // Images drawn scaled are filtered (true) or take the nearest pixel.
        bool smoothing = true;
        // Clips made while this state was the current one: they go with it.
        int clips = 0;
    };
    // Deeper save stacks than the rasteriser's are refused (logged): every
    // saved state must have its rasteriser state, or a restore would pop the
    // wrong one.
    static constexpr std::size_t kMaxSaveDepth = VectorContext::kMaxStates - 1;

    // On the current runtime context's shared 2D context; sized to the
    // element when there is one, else 300 x 150.
    explicit CanvasRenderingContext2D(CanvasElement* canvas);
    // On the given shared 2D context (the display-list renderer and tests).
    CanvasRenderingContext2D(CanvasElement* canvas, Shared2dContext* shared);
    ~CanvasRenderingContext2D() override;

    void createJSObject(JSContextRef ctx) override;

    // --- RenderingContext ------------------------------------------------------------
    void resize(std::uint32_t width, std::uint32_t height) override;
    std::string toDataURL(const PictureFormat& format = {}) override;
    void makeCurrent() override;
    // Always RGBA, whatever the internal format asked.
    void copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) override;
    void copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset) override;
    bool readPicture(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
    // The whole picture as premultiplied RGBA rows of the canvas's size,
    // the top row first: from memory when drawn on the CPU, else read back
    // from GL.
    bool readPremultiplied(std::vector<std::uint8_t>& rgba);
    WebGLTexture* getSnapshotTexture() override;

    // --- state ------------------------------------------------------------------------
    void scale(float x, float y);
    void rotate(float angle);
    void translate(float x, float y);
    void transform(float a, float b, float c, float d, float e, float f);
    void setTransform(float a, float b, float c, float d, float e, float f);
    // a, b, c, d, e, f.
    const float* currentTransform() const { return state_.transform; }
    void save();
    void restore();
    // 1 source-over ... 11 xor.
    void setGlobalCompositeOperation(std::int32_t n);
    void setGlobalAlpha(float alpha);
    // 0xRRGGBBAA.
    void setFillStyle(std::uint32_t rgba);
    void setStrokeStyle(std::uint32_t rgba);
    // kind 0 linear (x0, y0, x1, y1), else radial (x0, y0, r0, x1, y1, r1),
    // then stops of {float32 offset, uint32 0xRRGGBBAA}, little-endian.
    void setFillGradient(std::int32_t kind, const std::uint8_t* bytes, std::size_t length);
    void setStrokeGradient(std::int32_t kind, const std::uint8_t* bytes, std::size_t length);
    void setFillGradientData(std::int32_t kind, const std::uint8_t* bytes, std::size_t length) {
        setFillGradient(kind, bytes, length);
    }
    void setLineWidth(float width);
    // 1 round, 2 square, anything else butt.
    void setLineCap(std::int32_t cap);
    void setImageSmoothing(bool on) { state_.smoothing = on; }
    void setFontInfo(float size, bool bold, bool italic);
    void setFontPath(const std::string& path);
    // The text settings beyond the font (spacing in pixels at the font
    // size) for every later fillText, strokeText and measureText.
    void setTextShaping(const TextShaping& shaping);
    // Unknown keywords keep the current value (as browsers do); the value in
    // force is returned.
    std::int32_t setTextBaseline(const std::string& keyword);
    std::int32_t setTextAlign(const std::string& keyword);
    void setLineMiddleBaseline() { state_.baseline = BASELINE_LINE_MIDDLE; }

    // --- paths ---------------------------------------------------------------------------
    void beginPath();
    void closePath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadraticCurveTo(float cx, float cy, float x, float y);
    void bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void arc(float x, float y, float r, float start, float end, bool anticlockwise);
    void ellipse(float x, float y, float rx, float ry, float rotation, float start, float end,
                 bool anticlockwise);
    // With no point in the path, it starts at (x1, y1).
    void arcTo(float x1, float y1, float x2, float y2, float r);
    void rect(float x, float y, float w, float h);
    void fill(bool evenOdd = false);
    void stroke();
    // A stroke of dashes: `dash` as isPointInStroke takes it.
    void strokeDashed(std::vector<float> dash, float dashOffset);
    void clip(bool evenOdd = false);
    // A Path2D's records (an operation number, then its operands; see
    // kPathOperands) become the path, placed by the transform in force, and
    // the path they replace is put aside until restorePath(): fill(path),
    // stroke(path) and clip(path) leave the page's own path as it was. A
    // second usePath replaces the first's path and keeps the one aside.
    void usePath(const double* records, std::size_t count);
    void restorePath();
    // Whether the point (canvas pixels, no transform) is in the path's area,
    // or in the outline a stroke of it would draw with the line width and
    // transform in force.
    bool isPointInPath(float x, float y, bool evenOdd);
    // `dash`: the line dash (an even count of lengths, none for a solid
    // line) started `dashOffset` along each subpath.
    bool isPointInStroke(float x, float y, std::int32_t join, float miterLimit, std::vector<float> dash = {},
                         float dashOffset = 0);
    enum PathRecord : std::int32_t {
        PATH_MOVE = 0,
        PATH_LINE = 1,
        PATH_QUAD = 2,
        PATH_BEZIER = 3,
        PATH_ARC = 4,
        PATH_ARC_TO = 5,
        PATH_ELLIPSE = 6,
        PATH_RECT = 7,
        PATH_CLOSE = 8,
        // The transform of the records after it, applied before the one in
        // force (a path added with a matrix).
        PATH_MATRIX = 9,
    };

    // --- drawing -------------------------------------------------------------------------
    void fillRect(float x, float y, float w, float h);
    void clearRect(int x, int y, int w, int h);
    void drawImageAt(Image* image, float dx, float dy);
    void drawImageScaled(Image* image, float dx, float dy, float dw, float dh);
    void drawImage(Image* image, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                   float dh);
    void drawCanvas(CanvasElement* element, float dx, float dy);
    void drawCanvas(CanvasElement* element, float dx, float dy, float dw, float dh);
    void drawCanvas(CanvasElement* element, float sx, float sy, float sw, float sh, float dx, float dy,
                    float dw, float dh);
    // The pixels of `bytes` (width x height, unpremultiplied RGBA) inside the
    // dirty rectangle go to (dx + dirtyX, dy + dirtyY) unchanged: no
    // transform, alpha, composite or clip applies, as in a browser. Nothing
    // happens when the bytes are fewer than width x height x 4.
    void putImageData(const std::uint8_t* bytes, std::size_t length, int width, int height, int dx, int dy,
                      int dirtyX, int dirtyY, int dirtyW, int dirtyH);

    // --- text ----------------------------------------------------------------------------
    void fillText(const std::string& text, float x, float y);
    void strokeText(const std::string& text, float x, float y);
    float measureTextWidth(const std::string& text);
    // All of measureText's numbers (zero for no text or no font size).
    TextMeasure measureText(const std::string& text);
    int cutTextWithWidth(const std::string& text, float width);

    // --- read-back, textures and size ---------------------------------------------------------
    // Unpremultiplied RGBA rows (top first) of the rectangle into `buffer`;
    // parts outside the canvas read as transparent black. False (logged,
    // nothing written) for an empty or negative size, or when the buffer
    // holds fewer than w x h x 4 bytes.
    bool getImageData(int x, int y, int w, int h, std::uint8_t* buffer, std::size_t length);
    // The script path of a new PNG (or JPEG) of the rectangle scaled to
    // destW x destH; empty on failure (logged).
    std::string toTempFilePathSync(int x, int y, int w, int h, int destW, int destH, bool jpeg,
                                   float quality);
    // The picture in a texture object; the canvas continues on a new, clear
    // texture. With an object, its texture is re-allocated and receives the
    // picture. One reference for the caller.
    WebGLTexture* takeTexture(WebGLTexture* object);
    void flush();
    GLuint getTexture() const { return target_.colorTexture(); }
    // Changes whenever the picture may have changed (a frame drawn, pixels
    // put, a resize or reset, the texture taken); never the same for two
    // contexts.
    std::uint64_t pictureVersion() const { return pictureVersion_; }
    // The picture of the last frame, when it was drawn on the CPU and is in
    // memory still (see GLVectorBackend::cpuPicture). The frame must have
    // ended.
    bool cpuPicture(const std::uint8_t*& rgba, int& width, int& height, bool& bottomUp) const;
    // Gives the texture the picture kept in memory, when it does not have it
    // yet: before the texture is shown or read by GL.
    void syncTexture();
    int getMaxTextureSize() const;
    // Resize of the target only (the command batch's width and height).
    void setWidth(int w);
    void setHeight(int h);
    // What setting the element's width or height does to its context, even
    // to the size it has (before its resize): the picture is cleared, drawing
    // recorded before is dropped, and the state (with the save stack, the
    // clips, the path and the script's settings) starts as a new context's.
    void reset();
    // Ends the open frame of every canvas element's context on `shared`:
    // the end of every tick, so that a canvas that nothing reads records no
    // more than one tick's drawing before it reaches its texture.
    static void endOpenFrames(Shared2dContext* shared);

    // --- inspection ---------------------------------------------------------------------------
    int width() const { return target_.width(); }
    int height() const { return target_.height(); }
    const State& state() const { return state_; }
    std::size_t saveDepth() const { return saved_.size(); }
    bool frameOpen() const { return frameOpen_; }
    bool snapshotValid() const { return snapshotValid_; }
    CanvasRasteriser& rasteriser() { return rasteriser_; }
    CanvasRenderTarget& renderTarget() { return target_; }
    TextRenderer* textRenderer() const { return text_.get(); }
    // Canvas element contexts with a frame open, on any shared context.
    static std::size_t openFrameCount();

    // The keyword tables (exact, case-sensitive); -1 for no match.
    static std::int32_t baselineNumber(const std::string& keyword);
    static std::int32_t alignNumber(const std::string& keyword);

private:
    void init(CanvasElement* canvas);
    void updateViewport();
    void beginFrame();
    void ensureFrame() {
        openedByReset_ = false;
        if (!frameOpen_)
            beginFrame();
    }
    void endFrame(bool force);
    // The frame is no longer open: this context leaves the list of open
    // frames and forgets the images drawn in it.
    void frameClosed();
    // Ends the open frames of canvas element contexts that drew `image`
    // before its picture changes.
    static void finishDrawsOf(Image* image);
    void applyState(const State& s);
    void applyPaint(const Paint& paint, bool fill);
    // Keeps the packed stops as the fill or stroke paint (refused, logged,
    // when shorter than their header) and hands them to the rasteriser.
    void setGradient(std::int32_t kind, const std::uint8_t* bytes, std::size_t length, bool fill);
    void flushMoveTo();
    // Normalises the rectangle and transforms its corners into `corners`
    // (x, y each: left-bottom, left-top, right-bottom, right-top); whether any
    // of it can fall inside the target.
    bool boundsTest(float x, float y, float w, float h, float corners[8]) const;
    // The composite operations that clear what a draw does not cover (copy,
    // source-in, source-out, destination-in, destination-atop).
    bool clearsUncovered() const;
    // What a draw under such an operation leaves where it draws nothing: the
    // whole canvas (inside the clip) cleared.
    void clearWholeCanvas();
    // `exact`: the picture lands texel for pixel (sampled from the nearest
    // texel whatever the smoothing).
    void queueImage(GLint textureName, Image* image, WebGLTexture* texture, const float corners[8], float s0,
                    float t0, float s1, float t1, bool exact);
    // Reads the rectangle as it is stored (premultiplied), clipped to the
    // target; the rest of the buffer is zero. The frame must have ended.
    void readRegion(int x, int y, int w, int h, std::uint8_t* out);
    TextRenderer& text();
    GLVectorBackend* backend() const;
    // The picture changed.
    void newPictureVersion();
    // Tells the script's collector what this context holds besides its
    // wrapper, as far as it grew since last told.
    void reportMemory();

    CanvasRenderTarget target_;
    CanvasRasteriser rasteriser_;
    std::unique_ptr<TextRenderer> text_;
    State state_;
    std::vector<State> saved_;
    float moveX_ = 0, moveY_ = 0;
    // The transform in force at the pending moveTo.
    float moveTransform_[6] = {1, 0, 0, 1, 0, 0};
    bool movePending_ = false;
    // The page's own path while a Path2D's is in use.
    struct PathAside {
        VectorContext::PathStore store;
        float moveX = 0, moveY = 0;
        float moveTransform[6] = {1, 0, 0, 1, 0, 0};
        bool movePending = false;
    };
    std::unique_ptr<PathAside> pathAside_;
    bool frameOpen_ = false;
    // The open frame holds only the clear of a reset.
    bool openedByReset_ = false;
    // Images drawn in the open frame (their commands hold a reference each).
    std::unordered_set<Image*> frameImages_;
    bool snapshotValid_ = false;
    WebGLTexture* snapshot_ = nullptr;
    std::uint64_t pictureVersion_ = 0;
    // The version of a picture made anew, all transparent, that nothing has
    // drawn on since: read without asking GL.
    std::uint64_t blankVersion_ = 0;
    // Native memory the collector has been told of.
    std::size_t reportedBytes_ = 0;
};

} // namespace nimbo
