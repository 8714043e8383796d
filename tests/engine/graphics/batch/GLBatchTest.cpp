// The command batch on real GL (Mesa llvmpipe through headless EGL): the same
// scene drawn by direct calls and by a word stream gives the same pixels;
// ids, context selection, queries and every way a stream can be wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/batch/GLBatchOpcodes.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/core/NativeContext.h"

using namespace nimbo;
using namespace nimbo::glbatch;
using namespace gfxtest;

namespace {

// Side of every test canvas and of the view, in pixels. The pixel positions checked in the frame
// comparison are worked out for this size.
constexpr int kSize = 32;

// A word stream as the script writes it.
struct Words {
    // The words in stream order: each opcode is followed by its arguments, with no separators or
    // lengths between commands.
    std::vector<std::uint32_t> w;
    Words& op(std::uint32_t v) {
        w.push_back(v);
        return *this;
    }
    // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF. The 64-bit parameter takes signed values
    // and large unsigned ones alike without a narrowing at the call.
    Words& i(std::int64_t v) {
        w.push_back(static_cast<std::uint32_t>(v));
        return *this;
    }
    // Stores the bit pattern of the float, not its value: 1.0f goes in as 0x3F800000.
    Words& f(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        w.push_back(u);
        return *this;
    }
    // Appends the text padded with zero bytes to whole words. The "+ 1" guarantees at least one
    // NUL: "abc" takes 1 word, "abcd" takes 2, and "a_pos" takes 2.
    Words& str(const std::string& s) {
        const std::size_t words = s.size() / 4 + 1;
        const std::size_t at = w.size();
        // The resize fills the new words with zeros, which supplies the terminator and the
        // padding. It may also move the storage, so the data pointer is taken only afterwards.
        w.resize(at + words, 0);
        std::memcpy(w.data() + at, s.data(), s.size());
        return *this;
    }
};

// The warnings and errors among the captured lines (the process may log
// other things the first time a thread logs).
std::vector<std::string> complaints(const LogCapture& log) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, so a line that merely
    // mentions "ERROR:" further on is not collected.
    for (const auto& line : log.lines())
        if (line.rfind("ERROR:", 0) == 0 || line.rfind("WARNING:", 0) == 0)
            out.push_back(line);
    return out;
}

// Lets a unique_ptr own one reference to a counted object: it calls decRef instead of delete, so
// an object that others still hold outlives the pointer.
template <class T> struct Released {
    void operator()(T* p) const {
        if (p)
            p->decRef();
    }
};
using GLRef = std::unique_ptr<WebGLRenderingContext, Released<WebGLRenderingContext>>;
using BatchRef = std::unique_ptr<GLBatch, Released<GLBatch>>;

// The quad's corners run from -1 to 1, and the shader maps them to texture coordinates from 0 to
// 1. Only the position goes through the matrix, so each draw shows the whole texture.
const char* kVertex = "attribute vec2 a_pos; uniform mat4 u_m; varying vec2 v_uv;"
                      "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = u_m * vec4(a_pos, 0.0, 1.0); }";
const char* kFragment =
    "precision mediump float; uniform vec4 u_color; uniform sampler2D u_tex; varying vec2 v_uv;"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_color; }";
// Four x, y pairs in triangle strip order, covering all of clip space before the matrix is
// applied.
const float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
// The same strip at half the size. It replaces kQuad in the buffer before the last draw, so a
// missed upload would show in the frame.
const float kSmallQuad[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};

// The per-draw values of the scene.
void drawParameters(int k, float m[16], float color[4]) {
    // Column-major as GL expects it: elements 0, 5 and 10 scale, 12 and 13 move in x and y.
    std::memset(m, 0, 16 * sizeof(float));
    // The scale grows from 0.25 at k = 0 to 0.45 at k = 4.
    m[0] = m[5] = 0.25f + 0.05f * k;
    m[10] = m[15] = 1;
    // The centre moves from (-0.6, 0.5) at k = 0 to (0.4, -0.3) at k = 4. Neighbouring quads
    // overlap, so with blending on the order of the draws matters to the frame.
    m[12] = -0.6f + 0.25f * k;
    m[13] = 0.5f - 0.2f * k;
    color[0] = 1.0f - 0.15f * k;
    color[1] = 0.2f + 0.1f * k;
    color[2] = 0.5f;
    color[3] = 0.6f;
}

// Gives each test a fresh runtime with a headless screen context. Tests create their WebGL
// contexts as locals, so those are released before TearDown takes the runtime away.
class GLBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend has to be chosen before the first GL context is created below.
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(kSize, kSize, 1);
        runtime_ = std::make_unique<NativeContext>();
        auto screen = GLContextIOS::create();
        ASSERT_TRUE(screen);
        runtime_->glContext = std::move(screen);
        // Every context draws into a child of its own.
        runtime_->runtimeMode = 1;
    }
    void TearDown() override {
        // The runtime holds the screen context, so it is destroyed first; the metrics and the
        // thread's current context are cleared once nothing uses them.
        runtime_.reset();
        ScreenMetrics::reset(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }

    // Without antialiasing: the frames are read straight from the context's
    // own buffer.
    GLRef newContext(TestCanvas& canvas) {
        // The pointer takes over the reference the new context starts with. The context is made
        // current so that a test may call GL directly right away.
        GLRef gl(new WebGLRenderingContext(&canvas, 5));
        gl->makeCurrent();
        return gl;
    }
    // Reading takes whatever context is current, so the wanted one is made current first. Rows
    // come top first: index 0 is the top left pixel, with four bytes to a pixel.
    static std::vector<std::uint8_t> pixels(WebGLRenderingContext* gl) {
        gl->makeCurrent();
        return readTopDown(0, 0, kSize, kSize);
    }
    // Passes the same number twice: once as the words that are in the buffer, once as the words to
    // run. The broken stream tests call nativeFlushCmd themselves to make the two differ.
    void run(GLBatch* batch, const Words& words) {
        batch->nativeFlushCmd(words.w.data(), words.w.size(), words.w.size());
    }

    // Must outlive every context and batch a test creates; only TearDown destroys it.
    std::unique_ptr<NativeContext> runtime_;
};

// New batch objects, released when it goes (declare it after the contexts:
// their WebGL objects go while the GL contexts still exist).
struct Objects {
    // On a new batch the ids run from 1, so o[k] is the object the stream names as k + 1. A
    // refused count leaves the list empty and the destructor with nothing to do.
    Objects(GLBatch* batch, int n) : list(batch->nativeCreateBatchObj(n)) {}
    ~Objects() {
        for (auto* o : list)
            o->decRef();
    }
    // Takes the position in the list, not the id, and does no range check.
    BatchObject* operator[](std::size_t i) const { return list[i]; }
    std::vector<BatchObject*> list;
};

// Uploads a 4 x 4 RGBA pattern into the texture bound now.
void uploadPattern(WebGLRenderingContext* gl) {
    // Four bytes per pixel and 16-byte rows, so the data is tightly packed under any GL unpack
    // alignment.
    auto px = pattern(4, 4, 4);
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
}

// A linked program of the test shaders (WebGL draws only with one in use).
ObjectRef<WebGLProgram> linkedProgram(WebGLRenderingContext* gl) {
    // The returned reference keeps the program alive. The two shader references end with this
    // function, after the link, when the program no longer needs its shaders in order to draw.
    ObjectRef<WebGLProgram> p;
    p.adopt(gl->newProgram());
    ObjectRef<WebGLShader> vs, fs;
    vs.adopt(gl->newShader(GL_VERTEX_SHADER));
    fs.adopt(gl->newShader(GL_FRAGMENT_SHADER));
    gl->shaderSource(vs.get(), kVertex);
    gl->compileShader(vs.get());
    gl->shaderSource(fs.get(), kFragment);
    gl->compileShader(fs.get());
    gl->attachShader(p.get(), vs.get());
    gl->attachShader(p.get(), fs.get());
    // GL applies an attribute binding at the next link, so this has to come before linkProgram.
    gl->bindAttribLocation(p.get(), 0, "a_pos");
    gl->linkProgram(p.get());
    return p;
}

// Draws the reference scene. Each call here has its counterpart in drawBatched, so a change to one
// function has to be made in the other too or the frames will differ.
void drawDirect(WebGLRenderingContext* gl) {
    WebGLProgram* p = gl->newProgram();
    WebGLShader* vs = gl->newShader(GL_VERTEX_SHADER);
    WebGLShader* fs = gl->newShader(GL_FRAGMENT_SHADER);
    gl->shaderSource(vs, kVertex);
    gl->compileShader(vs);
    gl->shaderSource(fs, kFragment);
    gl->compileShader(fs);
    gl->attachShader(p, vs);
    gl->attachShader(p, fs);
    gl->bindAttribLocation(p, 0, "a_pos");
    gl->linkProgram(p);
    gl->useProgram(p);
    // Locations exist only after a successful link, and they are looked up once here for all the
    // draws below.
    const GLint m = gl->getUniformLocationByName(p, "u_m");
    const GLint color = gl->getUniformLocationByName(p, "u_color");
    const GLint tex = gl->getUniformLocationByName(p, "u_tex");

    WebGLBuffer* b = gl->newBuffer();
    gl->bindBuffer(GL_ARRAY_BUFFER, b);
    // The buffer is written again after five draws, hence the dynamic usage hint.
    gl->bufferData(GL_ARRAY_BUFFER, kQuad, sizeof kQuad, GL_DYNAMIC_DRAW);
    gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    gl->enableVertexAttribArray(0);

    WebGLTexture* t = gl->newTexture();
    gl->activeTexture(GL_TEXTURE0);
    gl->bindTexture(GL_TEXTURE_2D, t);
    // GL's default minification filter needs mipmaps, and this texture has a single level; without
    // a plain filter it would be incomplete and sample as black. Nearest filtering also keeps the
    // sampled texels exact.
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // One parameter is set through the float call on purpose of coverage: the stream uses
    // kTexParameterf at the same place.
    gl->texParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    uploadPattern(gl);
    // The sampler is given the unit number 0, not the texture or GL_TEXTURE0.
    gl->uniform1i(tex, 0);

    gl->viewport(0, 0, kSize, kSize);
    gl->clearColor(0.1f, 0.2f, 0.3f, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    gl->enable(GL_BLEND);
    gl->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int k = 0; k < 5; ++k) {
        float mv[16], c[4];
        drawParameters(k, mv, c);
        gl->uniformMatrix4fv(m, false, mv, 16);
        // Alternates between the vector and the four-value form, so both ways of setting a vec4
        // take part in the comparison. drawBatched switches its opcode on the same k.
        if (k % 2)
            gl->uniform4fv(color, c, 4);
        else
            gl->uniform4f(color, c[0], c[1], c[2], c[3]);
        gl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // The five draws above were issued before this write and keep the large quad; only the next
    // draw sees the small one. The stream has to keep that order.
    gl->bufferSubData(GL_ARRAY_BUFFER, 0, kSmallQuad, sizeof kSmallQuad);
    // The identity matrix puts the small quad over the middle, from -0.5 to 0.5. The colour
    // uniform is still the one set for k = 4.
    gl->uniformMatrix4fv(m, false, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                         16);
    gl->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->enable(GL_SCISSOR_TEST);
    // GL counts from the bottom left, so the red clear covers x 2 to 6 and y 3 to 6.
    gl->scissor(2, 3, 5, 4);
    gl->clearColor(1, 0, 0, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    gl->disable(GL_SCISSOR_TEST);

    // Gives back the references that creation handed out. The list needs its explicit type because
    // the five pointers have different classes.
    for (WebGLObject* o : std::initializer_list<WebGLObject*>{p, vs, fs, b, t})
        o->decRef();
}

// The same scene as words; what the script does directly (shader sources,
// uploads, location queries) goes directly, after a flush, as the script does.
void drawBatched(GLBatch* batch, std::int32_t contextId, WebGLRenderingContext* gl,
                 const std::vector<BatchObject*>& o) {
    // These are batch object ids, one above the positions in o. They are right only if o holds the
    // first five objects of its batch.
    const std::uint32_t p = 1, vs = 2, fs = 3, b = 4, t = 5;
    // Runs the collected words and empties the list, so that the same Words can gather the next
    // part without running the earlier commands twice.
    auto flush = [&](Words& w) {
        batch->nativeFlushCmd(w.w.data(), w.w.size(), w.w.size());
        w.w.clear();
    };
    Words w;
    w.op(kSelectContext).i(contextId);
    w.op(kCreateProgram)
        .i(p)
        .op(kCreateShader)
        .i(vs)
        .i(GL_VERTEX_SHADER)
        .op(kCreateShader)
        .i(fs)
        .i(GL_FRAGMENT_SHADER);
    // Batch objects are empty until their create commands have run, so the shaders must exist
    // before shaderSource is called on them.
    flush(w);
    batch->shaderSource(o[vs - 1], kVertex);
    batch->shaderSource(o[fs - 1], kFragment);
    w.op(kSelectContext).i(contextId);
    w.op(kCompileShader)
        .i(vs)
        .op(kCompileShader)
        .i(fs)
        .op(kAttachShader)
        .i(p)
        .i(vs)
        .op(kAttachShader)
        .i(p)
        .i(fs);
    // The name follows the program and the index directly and takes two words. As in drawDirect,
    // the binding comes before the link.
    w.op(kBindAttribLocation).i(p).i(0).str("a_pos").op(kLinkProgram).i(p).op(kUseProgram).i(p);
    flush(w);
    // The locations go into later commands as plain numbers, so the link must already have run;
    // that is why the words were flushed just above.
    const GLint m = batch->getUniformLocation(o[p - 1], "u_m");
    const GLint color = batch->getUniformLocation(o[p - 1], "u_color");
    const GLint tex = batch->getUniformLocation(o[p - 1], "u_tex");

    // The direct bufferData below writes to whatever buffer is bound on the context, so the create
    // and bind commands have to run first.
    w.op(kSelectContext).i(contextId).op(kCreateBuffer).i(b).op(kBindBuffer).i(GL_ARRAY_BUFFER).i(b);
    flush(w);
    gl->bufferData(GL_ARRAY_BUFFER, kQuad, sizeof kQuad, GL_DYNAMIC_DRAW);
    w.op(kSelectContext).i(contextId);
    // Six arguments: index, size, type, normalized, stride and offset. The offset of 0 counts from
    // the start of the buffer bound in the previous flush.
    w.op(kVertexAttribPointer).i(0).i(2).i(GL_FLOAT).i(0).i(0).i(0).op(kEnableVertexAttribArray).i(0);
    w.op(kCreateTexture).i(t).op(kActiveTexture).i(GL_TEXTURE0).op(kBindTexture).i(GL_TEXTURE_2D).i(t);
    w.op(kTexParameteri).i(GL_TEXTURE_2D).i(GL_TEXTURE_MIN_FILTER).i(GL_NEAREST);
    w.op(kTexParameteri).i(GL_TEXTURE_2D).i(GL_TEXTURE_MAG_FILTER).i(GL_NEAREST);
    // The enum travels as a float here, matching the float call in drawDirect.
    w.op(kTexParameterf).i(GL_TEXTURE_2D).i(GL_TEXTURE_WRAP_S).f(GL_CLAMP_TO_EDGE);
    w.op(kTexParameteri).i(GL_TEXTURE_2D).i(GL_TEXTURE_WRAP_T).i(GL_CLAMP_TO_EDGE);
    // uploadPattern writes to the texture bound at this moment, so the bind and the filter
    // commands must have been carried out.
    flush(w);
    uploadPattern(gl);
    w.op(kSelectContext).i(contextId).op(kUniform1i).i(tex).i(0);
    w.op(kViewport)
        .i(0)
        .i(0)
        .i(kSize)
        .i(kSize)
        .op(kClearColor)
        .f(0.1f)
        .f(0.2f)
        .f(0.3f)
        .f(1)
        .op(kClear)
        .i(GL_COLOR_BUFFER_BIT);
    w.op(kEnable).i(GL_BLEND).op(kBlendFunc).i(GL_SRC_ALPHA).i(GL_ONE_MINUS_SRC_ALPHA);
    for (int k = 0; k < 5; ++k) {
        float mv[16], c[4];
        drawParameters(k, mv, c);
        // Location and transpose flag come first, then the 16 matrix values inline, which makes 18
        // argument words after the opcode.
        w.op(kUniformMatrix4fv).i(m).i(0);
        for (float v : mv)
            w.f(v);
        // Opcode 72 for odd k and 71 for even k take the same arguments, a location and four
        // floats. The switch falls on the same draws as the one in drawDirect.
        w.op(k % 2 ? 72 : 71).i(color).f(c[0]).f(c[1]).f(c[2]).f(c[3]);
        w.op(kDrawArrays).i(GL_TRIANGLE_STRIP).i(0).i(4);
    }
    // The upload follows a draw: the script flushes first.
    flush(w);
    // The vertex buffer is still bound from the earlier command, so the direct write reaches the
    // right object.
    gl->bufferSubData(GL_ARRAY_BUFFER, 0, kSmallQuad, sizeof kSmallQuad);
    w.op(kSelectContext).i(contextId).op(kUniformMatrix4fv).i(m).i(0);
    // The list holds ints; the loop variable turns them into floats, so f() writes float bits
    // rather than integer words.
    for (float v : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
        w.f(v);
    w.op(kDrawArrays).i(GL_TRIANGLE_STRIP).i(0).i(4);
    w.op(kEnable)
        .i(GL_SCISSOR_TEST)
        .op(kScissor)
        .i(2)
        .i(3)
        .i(5)
        .i(4)
        .op(kClearColor)
        .f(1)
        .f(0)
        .f(0)
        .f(1)
        .op(kClear)
        .i(GL_COLOR_BUFFER_BIT);
    w.op(kDisable).i(GL_SCISSOR_TEST);
    // Nothing runs until it is flushed, so without this last call the small quad and the red clear
    // would be missing from the frame.
    flush(w);
}

} // namespace

// The heart of the batch: a stream gives exactly the frame of direct calls.
TEST_F(GLBatchTest, StreamAndDirectCallsGiveIdenticalFrames) {
    // Two canvases and two contexts, so neither scene can lean on state the other has left behind.
    TestCanvas directCanvas(kSize, kSize, false), batchCanvas(kSize, kSize, false);
    GLRef direct = newContext(directCanvas);
    GLRef batched = newContext(batchCanvas);
    BatchRef batch(new GLBatch());
    const std::int32_t id = batch->getContextBatchId(batched.get());
    // Five objects give ids 1 to 5, the ones drawBatched uses for program, two shaders, buffer and
    // texture.
    Objects o(batch.get(), 5);

    // Starts before both drawings, so a complaint from either one fails the test even when the
    // pixels agree.
    LogCapture log;
    drawDirect(direct.get());
    drawBatched(batch.get(), id, batched.get(), o.list);
    for (const auto& line : complaints(log))
        ADD_FAILURE() << line;

    // The pool hands out untyped objects; it was the create commands in the stream that gave them
    // these types.
    EXPECT_EQ(o[0]->type(), BatchObject::kProgram);
    EXPECT_EQ(o[3]->type(), BatchObject::kBuffer);
    EXPECT_EQ(o[4]->type(), BatchObject::kTexture);
    const auto a = pixels(direct.get());
    const auto b = pixels(batched.get());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, maxDiff(a.data(), b.data(), a.size())) << "bit-identical frames";
    // And the frame is the scene, not two equally blank pictures: the
    // scissored clear is red, a corner keeps the clear colour, the middle is
    // drawn with the texture.
    const std::uint8_t* red = &a[((kSize - 1 - 4) * kSize + 3) * 4];
    // The pixel is in row 27 from the top, which is y = 4 from the bottom, and column 3. That lies
    // inside the scissor box of x 2 to 6 and y 3 to 6.
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    // The bottom right pixel. The quad reaching furthest that way, k = 4, ends at x = 0.85 and y =
    // -0.75, so no draw touches it.
    const std::uint8_t* corner = &a[((kSize - 1) * kSize + kSize - 1) * 4];
    // 0.1 * 255 is 25.5 and 0.3 * 255 is 76.5; the tolerance of 1 allows for either rounding.
    EXPECT_NEAR(corner[0], 26, 1);
    EXPECT_NEAR(corner[2], 77, 1);
    const std::uint8_t* middle = &a[((kSize / 2) * kSize + kSize / 2) * 4];
    // Compares the three colour bytes and leaves alpha out.
    EXPECT_NE(0, std::memcmp(middle, corner, 3));
}

TEST_F(GLBatchTest, BatchObjectIdsAndLifetime) {
    BatchRef batch(new GLBatch());
    // Zero and negative counts give an empty list and use up no ids: the next call still starts at
    // 1.
    EXPECT_TRUE(batch->nativeCreateBatchObj(0).empty());
    EXPECT_TRUE(batch->nativeCreateBatchObj(-3).empty());
    auto list = batch->nativeCreateBatchObj(2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getId(), 1);
    EXPECT_EQ(list[1]->getId(), 2);
    // A fresh object has its id and its owner but no WebGL object until a create command names it.
    EXPECT_EQ(list[0]->type(), BatchObject::kEmpty);
    EXPECT_EQ(list[0]->object(), nullptr);
    EXPECT_EQ(list[0]->owner(), batch.get());
    // One reference is the test's own and two come from the batch objects.
    EXPECT_EQ(batch->refCount(), 3) << "each batch object holds its batch";
    EXPECT_EQ(batch->findObject(2), list[1]);

    // A dropped batch object frees its id and its hold on the batch.
    list[1]->decRef();
    // The batch does not keep its objects alive. The last decRef destroys the object, and the
    // lookup must stop finding it rather than return a dangling pointer.
    EXPECT_EQ(batch->findObject(2), nullptr);
    EXPECT_EQ(batch->refCount(), 2);
    list[0]->decRef();
    EXPECT_EQ(batch->liveObjects(), 0);
    // Ids start at 1, so 0 and negative numbers must find nothing instead of being used as an
    // index.
    EXPECT_EQ(batch->findObject(0), nullptr);
    EXPECT_EQ(batch->findObject(-1), nullptr);
}

// A create command fills the batch object; dropping the batch object releases
// the WebGL object, whose GL object goes with the last reference.
TEST_F(GLBatchTest, CreateFillsAndDropReleases) {
    TestCanvas canvas(kSize, kSize, false);
    GLRef gl = newContext(canvas);
    BatchRef batch(new GLBatch());
    const std::int32_t id = batch->getContextBatchId(gl.get());
    // A plain list instead of Objects, because this test drops the objects itself and a second
    // release at the end would be one too many.
    auto list = batch->nativeCreateBatchObj(2);
    // (GL knows a texture name only once it has been bound.)
    run(batch.get(), Words()
                         .op(kSelectContext)
                         .i(id)
                         .op(kCreateTexture)
                         .i(1)
                         .op(kBindTexture)
                         .i(GL_TEXTURE_2D)
                         .i(1)
                         .op(kCreateShader)
                         .i(2)
                         .i(GL_FRAGMENT_SHADER));
    ASSERT_EQ(list[0]->type(), BatchObject::kTexture);
    ASSERT_EQ(list[1]->type(), BatchObject::kShader);
    // The GL name is saved now, since the WebGL object that knows it will be gone after the
    // release below.
    const GLuint shader = list[1]->object()->name();
    ASSERT_NE(shader, 0u);
    EXPECT_TRUE(batch->isTexture(list[0]));
    EXPECT_FALSE(batch->isTexture(list[1])) << "a batch object of another type stands for null";
    EXPECT_TRUE(batch->isShader(list[1]));
    EXPECT_FALSE(batch->isShader(nullptr));
    list[0]->decRef();
    list[1]->decRef();
    EXPECT_EQ(batch->liveObjects(), 0);
    // The raw glIsShader call below asks the current context, so it has to be the one the shader
    // was created in.
    gl->makeCurrent();
    EXPECT_EQ(glIsShader(shader), GL_FALSE) << "the shader went with its batch object";
}

TEST_F(GLBatchTest, QueriesAnswerForTheSelectedContext) {
    TestCanvas canvas(kSize, kSize, false);
    GLRef gl = newContext(canvas);
    BatchRef batch(new GLBatch());
    const std::int32_t id = batch->getContextBatchId(gl.get());
    // Before any context is selected the queries have nothing to ask.
    Objects o(batch.get(), 4);
    // With no context selected, a location query answers -1, just as GL does for a name it does
    // not know, and the is-queries answer false.
    EXPECT_EQ(batch->getUniformLocation(o[0], "u_m"), -1);
    EXPECT_FALSE(batch->isProgram(o[0]));

    // Creation gets a flush of its own because the shaderSource calls below need objects 2 and 3
    // to be filled.
    run(batch.get(), Words()
                         .op(kSelectContext)
                         .i(id)
                         .op(kCreateProgram)
                         .i(1)
                         .op(kCreateShader)
                         .i(2)
                         .i(GL_VERTEX_SHADER)
                         .op(kCreateShader)
                         .i(3)
                         .i(GL_FRAGMENT_SHADER));
    batch->shaderSource(o[1], kVertex);
    batch->shaderSource(o[2], "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
    // No select command here: the context chosen in the previous flush is still in force.
    run(batch.get(), Words()
                         .op(kCompileShader)
                         .i(2)
                         .op(kCompileShader)
                         .i(3)
                         .op(kAttachShader)
                         .i(1)
                         .i(2)
                         .op(kAttachShader)
                         .i(1)
                         .i(3)
                         .op(kBindAttribLocation)
                         .i(1)
                         .i(3)
                         .str("a_pos")
                         .op(kLinkProgram)
                         .i(1));

    EXPECT_EQ(batch->getShaderParameter(o[1], GL_COMPILE_STATUS), 1);
    // The link came last in the stream, so its success also shows that the compile and attach
    // commands before it reached the right objects.
    EXPECT_EQ(batch->getProgramParameter(o[0], GL_LINK_STATUS), 1);
    EXPECT_EQ(batch->getProgramInfoLog(o[0]).find("error"), std::string::npos);
    EXPECT_EQ(batch->getAttribLocation(o[0], "a_pos"), 3) << "bindAttribLocation from the stream took effect";
    EXPECT_EQ(batch->getAttribLocation(o[0], "a_none"), -1);
    // The location is fetched through the batch and then compared with what GL itself reports for
    // the same program.
    const GLint m = batch->getUniformLocation(o[0], "u_m");
    gl->makeCurrent();
    EXPECT_EQ(m, glGetUniformLocation(o[0]->object()->name(), "u_m")) << "the raw GL location, not shifted";
    EXPECT_EQ(batch->getUniformLocation(o[0], "u_none"), -1);
    // The fragment shader used here has no uniforms, so u_m is the only active one and index 0 is
    // certain to be it.
    const BatchActiveInfo info = batch->getActiveUniform(o[0], 0);
    EXPECT_EQ(info.name, "u_m");
    EXPECT_EQ(info.type, GLenum(GL_FLOAT_MAT4));
    EXPECT_EQ(info.size, 1);
    // An index beyond the last attribute gives an empty record with type 0, not an error.
    const BatchActiveInfo none = batch->getActiveAttrib(o[0], 99);
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.type, 0u);
    // A shader passed where a program is wanted is null.
    EXPECT_EQ(batch->getActiveAttrib(o[1], 0).name, "");
    EXPECT_TRUE(batch->isProgram(o[0]));
    EXPECT_FALSE(batch->isProgram(o[1]));
    // The fourth object was never named by a create command.
    EXPECT_FALSE(batch->isBuffer(o[3])) << "an empty batch object";
}

TEST_F(GLBatchTest, ContextSelection) {
    TestCanvas ca(kSize, kSize, false), cb(kSize, kSize, false);
    GLRef a = newContext(ca), b = newContext(cb);
    BatchRef batch(new GLBatch());
    const std::int32_t ia = batch->getContextBatchId(a.get());
    const std::int32_t ib = batch->getContextBatchId(b.get());
    EXPECT_NE(ia, ib);
    // Null gets 0, which is never the id of a real entry, so script can use it as "no context".
    EXPECT_EQ(batch->getContextBatchId(nullptr), 0);
    {
        LogCapture log;
        // The batch has two entries by now, but making an entry does not select it; only a select
        // command does.
        run(batch.get(), Words().op(kClear).i(GL_COLOR_BUFFER_BIT));
        EXPECT_TRUE(log.contains("ERROR:glbatch: gl context is lost")) << "no context selected yet";
    }
    // Two contexts in one batch, each cleared on its own GL context.
    run(batch.get(), Words()
                         .op(kSelectContext)
                         .i(ia)
                         .op(kClearColor)
                         .f(1)
                         .f(0)
                         .f(0)
                         .f(1)
                         .op(kClear)
                         .i(GL_COLOR_BUFFER_BIT)
                         .op(kSelectContext)
                         .i(ib)
                         .op(kClearColor)
                         .f(0)
                         .f(0)
                         .f(1)
                         .f(1)
                         .op(kClear)
                         .i(GL_COLOR_BUFFER_BIT));
    // In each pixel, byte 0 is red and byte 2 is blue. Context a stayed red although b was cleared
    // after it in the same stream.
    EXPECT_EQ(pixels(a.get())[0], 255);
    EXPECT_EQ(pixels(b.get())[2], 255);
    EXPECT_EQ(pixels(b.get())[0], 0);
    // The selection lasts from one batch to the next.
    run(batch.get(), Words().op(kClearColor).f(0).f(1).f(0).f(1).op(kClear).i(GL_COLOR_BUFFER_BIT));
    // The last flush had no select command and still turned b green, so it ran on the context
    // chosen last.
    EXPECT_EQ(pixels(b.get())[1], 255);
    EXPECT_EQ(batch->currentEntry()->webgl(), b.get());
    {
        LogCapture log;
        // An id that names no entry: nothing after it runs, and the
        // selection is gone.
        run(batch.get(),
            Words().op(kSelectContext).i(99).op(kSelectContext).i(ia).op(kClear).i(GL_COLOR_BUFFER_BIT));
        // The stream goes on to select a valid id, yet the selection ends up null: the batch
        // stopped at the unknown id and never reached the second select.
        EXPECT_TRUE(log.contains("ERROR:glbatch: gl context is lost"));
        EXPECT_EQ(batch->currentEntry(), nullptr);
    }
}

// Ids of destroyed contexts name nothing: an entry dies with its context,
// and a context given a newer entry retires the older one.
TEST_F(GLBatchTest, EntriesAreRetiredWithTheirContext) {
    TestCanvas ca(kSize, kSize, false);
    GLRef a = newContext(ca);
    BatchRef batch(new GLBatch());
    const std::int32_t first = batch->getContextBatchId(a.get());
    // Asking again for the same context makes a new entry with a new id; the first id stops
    // working at once, so script must use the latest one.
    const std::int32_t second = batch->getContextBatchId(a.get());
    EXPECT_NE(first, second);
    EXPECT_EQ(batch->findEntry(first), nullptr);
    EXPECT_NE(batch->findEntry(second), nullptr);
    EXPECT_EQ(batch->liveEntries(), 1);
    // One reference is the test's own and one belongs to the single live entry; the retired entry
    // has given its reference back.
    EXPECT_EQ(batch->refCount(), 2) << "the live entry holds the batch";

    run(batch.get(), Words().op(kSelectContext).i(second));
    EXPECT_NE(batch->currentEntry(), nullptr);
    // Drops the last reference while the entry is still selected, the case in which a stale
    // pointer could remain in the batch.
    a.reset();
    EXPECT_EQ(batch->currentEntry(), nullptr) << "the destroyed context's entry is forgotten";
    EXPECT_EQ(batch->findEntry(second), nullptr);
    // The entry has let go of the batch, so only the test's own reference is left.
    EXPECT_EQ(batch->refCount(), 1);
    LogCapture log;
    // Two flushes with one message each: the first has no selection, the second names the retired
    // id and stops there, so its clear adds no third message.
    run(batch.get(), Words().op(kClear).i(GL_COLOR_BUFFER_BIT));
    run(batch.get(), Words().op(kSelectContext).i(second).op(kClear).i(GL_COLOR_BUFFER_BIT));
    int lost = 0;
    for (const auto& line : log.lines())
        lost += line == "ERROR:glbatch: gl context is lost";
    EXPECT_EQ(lost, 2);
    // Outside the stream a retired id is reported with another message, and the call returns
    // without binding anything.
    batch->bindBuffer(second, GL_ARRAY_BUFFER, nullptr);
    EXPECT_TRUE(log.contains("ERROR:get context failed: context lost"));
}

// Commands that cannot be served are stepped over whole, so the next
// command is found; the messages say why.
TEST_F(GLBatchTest, SkippedCommandsKeepTheStreamInStep) {
    TestCanvas canvas(kSize, kSize, false);
    GLRef gl = newContext(canvas);
    gfxtest::TestOwner owner2d; // a 2D context
    BatchRef batch(new GLBatch());
    const std::int32_t id = batch->getContextBatchId(gl.get());
    // An owner that is not a WebGL context still gets an entry and can be selected; the last part
    // of this test depends on that.
    const std::int32_t id2d = batch->getContextBatchId(&owner2d);
    Objects o(batch.get(), 3);
    // After this, id 1 is a program, id 2 a vertex shader and id 3 still empty, while 77 and 99
    // name nothing. The cases below are built on these ids.
    run(batch.get(),
        Words().op(kSelectContext).i(id).op(kCreateProgram).i(1).op(kCreateShader).i(2).i(GL_VERTEX_SHADER));

    // One command that cannot be served, and the message it should leave behind.
    struct Case {
        const char* what;
        Words words;         // after selecting the WebGL context; then a red clear follows
        const char* message; // nullptr: no message at all
    };
    // An id without a batch object reports "batch object is lost"; an object that is empty or of
    // the wrong type reports "webgl object is lost". Binding buffer 0 is a legal unbind, and
    // deletes that do not fit are silent. The 2D commands are silent too, but their length varies:
    // drawImage carries argc and then argc words, and "abcd" takes two words because of its NUL.
    const Case cases[] = {
        {"null buffer", Words().op(kBindBuffer).i(GL_ARRAY_BUFFER).i(0), nullptr},
        {"useProgram 0", Words().op(kUseProgram).i(0), "ERROR:glbatch: batch object is lost"},
        {"attach a program as shader", Words().op(kAttachShader).i(1).i(1),
         "ERROR:glbatch: webgl object is lost"},
        {"compile an empty object", Words().op(kCompileShader).i(3), "ERROR:glbatch: webgl object is lost"},
        {"delete a missing object", Words().op(kDeleteBuffer).i(99), nullptr},
        {"delete of another type", Words().op(kDeleteTexture).i(1), nullptr},
        {"create on a missing object", Words().op(kCreateBuffer).i(77),
         "ERROR:glbatch: batch object is lost"},
        {"bindAttribLocation on a shader", Words().op(kBindAttribLocation).i(2).i(0).str("abcd"),
         "ERROR:glbatch: webgl object is lost"},
        {"2D drawImage, argc 4", Words().op(kCanvasDrawImage).i(4).i(1).f(1).f(2).f(3), nullptr},
        {"2D strings and a line width",
         Words()
             .op(kCanvasSetFontPath)
             .str("/f.ttf")
             .op(kCanvasFillText)
             .f(1)
             .f(2)
             .str("abc")
             .op(kCanvasSetLineWidth)
             .f(1.5f),
         nullptr},
        {"copy into the current texture", Words().op(kCopyToTexture).i(1).i(2).i(3), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears to black first, so that red at the end can only come from this case and not from
        // the one before.
        run(batch.get(), Words()
                             .op(kSelectContext)
                             .i(id)
                             .op(kClearColor)
                             .f(0)
                             .f(0)
                             .f(0)
                             .f(1)
                             .op(kClear)
                             .i(GL_COLOR_BUFFER_BIT));
        // The stream is the select, the case's words, then a red clear. If the batch stepped over
        // too few or too many words, it would read an argument as an opcode and the clear would
        // not run.
        Words w = Words().op(kSelectContext).i(id);
        w.w.insert(w.w.end(), c.words.w.begin(), c.words.w.end());
        w.op(kClearColor).f(1).f(0).f(0).f(1).op(kClear).i(GL_COLOR_BUFFER_BIT);
        LogCapture log;
        run(batch.get(), w);
        if (c.message)
            EXPECT_TRUE(log.contains(c.message));
        else
            EXPECT_TRUE(complaints(log).empty()) << complaints(log).front();
        EXPECT_EQ(pixels(gl.get())[0], 255) << "the command after it ran";
    }
    // The delete case named id 1 as a texture, and the program behind it must have kept its type.
    EXPECT_EQ(o[0]->type(), BatchObject::kProgram) << "a delete of another type left the program alone";

    // WebGL commands while a 2D context is selected have nothing to run on.
    run(batch.get(), Words()
                         .op(kSelectContext)
                         .i(id)
                         .op(kClearColor)
                         .f(0)
                         .f(0)
                         .f(0)
                         .f(1)
                         .op(kClear)
                         .i(GL_COLOR_BUFFER_BIT));
    // Created after the black clear, so it captures only what the mixed stream below logs.
    LogCapture log;
    run(batch.get(), Words()
                         .op(kSelectContext)
                         .i(id2d)
                         .op(kClearColor)
                         .f(1)
                         .f(1)
                         .f(1)
                         .f(1)
                         .op(kClear)
                         .i(GL_COLOR_BUFFER_BIT)
                         .op(kCanvasSave));
    // WebGL commands on a 2D context are dropped without a word, unlike those sent with no context
    // selected at all.
    EXPECT_TRUE(complaints(log).empty());
    // The clear to white did not spill over to the WebGL context that was selected before; it is
    // still black.
    EXPECT_EQ(pixels(gl.get())[0], 0);
}

// Streams that end inside a command, counts beyond the buffer and unknown
// opcodes stop the batch without reading past the words given.
TEST_F(GLBatchTest, BrokenStreamsStopSafely) {
    TestCanvas canvas(kSize, kSize, false);
    GLRef gl = newContext(canvas);
    BatchRef batch(new GLBatch());
    const std::int32_t id = batch->getContextBatchId(gl.get());
    // Sets the whole frame to one red level with a well-formed stream, which also shows that the
    // batch still works after the broken stream of the previous case.
    auto clearTo = [&](float r) {
        run(batch.get(), Words()
                             .op(kSelectContext)
                             .i(id)
                             .op(kClearColor)
                             .f(r)
                             .f(0)
                             .f(0)
                             .f(1)
                             .op(kClear)
                             .i(GL_COLOR_BUFFER_BIT));
    };
    // A damaged stream, the word count claimed for it, and a part of the message expected.
    struct Case {
        const char* what;
        Words words;
        std::int64_t count; // -1: all words
        const char* message;
    };
    // An unknown opcode has no known length, so the batch cannot step over it and must stop. The
    // matrix has 1 of its 16 values, and 0x61616161 is four letters without a zero byte. The argc
    // of 0xFFFFFFFF would wrap in 32-bit arithmetic and seem to fit. The last case claims 1 << 30
    // words but holds three, so the clear lacks its mask.
    const Case cases[] = {
        {"unknown opcode 37 before a clear",
         Words().op(kSelectContext).i(id).op(37).i(12).i(GL_COLOR_BUFFER_BIT), -1,
         "ERROR:glbatch unknown command: 37"},
        {"unknown opcode 5000", Words().op(kSelectContext).i(id).op(5000).op(kClear).i(GL_COLOR_BUFFER_BIT),
         -1, "ERROR:glbatch unknown command: 5000"},
        {"matrix cut short", Words().op(kSelectContext).i(id).op(kUniformMatrix4fv).i(0).i(0).f(1), -1,
         "is cut short"},
        {"string without its NUL",
         Words().op(kSelectContext).i(id).op(kBindAttribLocation).i(1).i(0).i(0x61616161), -1,
         "is cut short"},
        {"drawImage with a huge argc",
         Words().op(kSelectContext).i(id).op(kCanvasDrawImage).i(0xFFFFFFFFu).i(0), -1, "is cut short"},
        {"count beyond the buffer", Words().op(kSelectContext).i(id).op(kClear), 1 << 30, "is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTo(0);
        // The words sit in an exactly sized heap block, so AddressSanitizer
        // sees any read past them.
        std::unique_ptr<std::uint32_t[]> exact(new std::uint32_t[c.words.w.size()]);
        std::memcpy(exact.get(), c.words.w.data(), c.words.w.size() * 4);
        LogCapture log;
        // The real size and the claimed count are passed separately; the batch has to stay within
        // the smaller of the two.
        batch->nativeFlushCmd(exact.get(), c.words.w.size(),
                              c.count < 0 ? std::int64_t(c.words.w.size()) : c.count);
        EXPECT_TRUE(log.contains(c.message)) << (log.lines().empty() ? "" : log.lines().front());
        EXPECT_EQ(pixels(gl.get())[0], 0) << "nothing after the break ran";
    }
    // No buffer at all, and empty counts.
    LogCapture log;
    // A null buffer with a count above zero must not be read; the words available are 0 whatever
    // the count says.
    batch->nativeFlushCmd(nullptr, 0, 5);
    batch->nativeFlushCmd(nullptr, 0, 0);
    run(batch.get(), Words().op(kSelectContext).i(id));
    // An empty flush is not a broken stream: it must leave the selection made just before in
    // place.
    batch->nativeFlushCmd(nullptr, 0, 0);
    EXPECT_EQ(batch->currentEntry()->webgl(), gl.get());
}

// What a hostile page hands the batch: absurd object counts are refused at
// once (they held the main thread and memory without end), and a drawImage
// command that carries no image id reads nothing past its two words (the
// words end exactly there; AddressSanitizer sees a read beyond).
TEST_F(GLBatchTest, HostileCallsStayBounded) {
    BatchRef batch(new GLBatch());
    // The number of objects asked for, and how many should come back.
    struct Count {
        std::int32_t asked;
        std::size_t given;
    };
    // The largest 32-bit value, the first count above the limit, and an ordinary request. A count
    // over the limit gives nothing at all rather than being cut down to the limit.
    const Count counts[] = {{2147483647, 0}, {GLBatch::kMaxBatchObjectsPerCall + 1, 0}, {50, 50}};
    for (const Count& c : counts) {
        LogCapture log;
        Objects made(batch.get(), c.asked);
        EXPECT_EQ(made.list.size(), c.given) << c.asked;
        // The log names the function exactly when the request was refused; an accepted one stays
        // quiet.
        EXPECT_EQ(log.contains("nativeCreateBatchObj"), c.given == 0) << c.asked;
    }

    // A real 2D context is needed here: with a WebGL context selected the batch would only step
    // over the command, and the code that looks at the arguments would not run.
    auto* c2d = new CanvasRenderingContext2D(nullptr);
    const std::int32_t id = batch->getContextBatchId(c2d);
    // With argc 0 the command is just the opcode and the zero, so the stream ends where an image
    // id would stand. The other counts supply that many words, each of them 1, an id that names no
    // batch object.
    for (std::uint32_t argc : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(argc);
        Words words = Words().op(kSelectContext).i(id).op(kCanvasDrawImage).i(argc);
        for (std::uint32_t k = 0; k < argc; ++k)
            words.i(1);
        std::unique_ptr<std::uint32_t[]> exact(new std::uint32_t[words.w.size()]);
        std::memcpy(exact.get(), words.w.data(), words.w.size() * 4);
        LogCapture log;
        batch->nativeFlushCmd(exact.get(), words.w.size(), static_cast<std::int64_t>(words.w.size()));
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(complaints(log).empty()) << complaints(log).front();
    }
    c2d->decRef();
}

// bindBuffer outside the stream binds on the named context and keeps the
// selection.
TEST_F(GLBatchTest, DirectBindBuffer) {
    TestCanvas ca(kSize, kSize, false), cb(kSize, kSize, false);
    GLRef a = newContext(ca), b = newContext(cb);
    BatchRef batch(new GLBatch());
    const std::int32_t ia = batch->getContextBatchId(a.get());
    const std::int32_t ib = batch->getContextBatchId(b.get());
    Objects o(batch.get(), 2);
    // The buffer is created on b and then a is selected, so the direct bind below has to work on a
    // context that is not the selected one.
    run(batch.get(), Words().op(kSelectContext).i(ib).op(kCreateBuffer).i(1).op(kSelectContext).i(ia));
    batch->bindBuffer(ib, GL_ARRAY_BUFFER, o[0]);
    EXPECT_EQ(b->boundArrayBuffer.get(), o[0]->object());
    // Binding on b must not move the selection, or later stream commands would land on the wrong
    // context.
    EXPECT_EQ(batch->currentEntry()->webgl(), a.get());
    b->makeCurrent();
    // The check above looked at the wrapper's own record; this one asks GL, after making b
    // current, whether the real binding agrees.
    EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), GLint(o[0]->object()->name()));
    // An empty batch object binds null.
    batch->bindBuffer(ib, GL_ARRAY_BUFFER, o[1]);
    // Passing an object that was never filled unbinds the buffer set before; it is not ignored.
    EXPECT_EQ(b->boundArrayBuffer.get(), nullptr);
}

// Without a buffer GL would read vertices or indices from client memory at
// whatever address the script gave: such draws are refused.
TEST_F(GLBatchTest, DrawsNeverReadClientMemory) {
    TestCanvas canvas(kSize, kSize, false);
    GLRef gl = newContext(canvas);
    BatchRef batch(new GLBatch());
    const std::int32_t id = batch->getContextBatchId(gl.get());
    Objects o(batch.get(), 2);
    // The program reads its position from attribute 0, while the tests below enable attributes 1
    // and 2. A bad enabled array is therefore enough to refuse a draw, even if the program does
    // not use it.
    const ObjectRef<WebGLProgram> program = linkedProgram(gl.get());
    gl->useProgram(program.get());
    {
        LogCapture log;
        // No array buffer is bound, so the offset 0x1000 would be taken as an address in client
        // memory.
        run(batch.get(), Words()
                             .op(kSelectContext)
                             .i(id)
                             .op(kEnableVertexAttribArray)
                             .i(1)
                             .op(kVertexAttribPointer)
                             .i(1)
                             .i(2)
                             .i(GL_FLOAT)
                             .i(0)
                             .i(0)
                             .i(0x1000)
                             .op(kDrawArrays)
                             .i(GL_TRIANGLES)
                             .i(0)
                             .i(3));
        EXPECT_TRUE(log.contains("WebGL.drawArrays: Error(GL_INVALID_OPERATION)"));
    }
    {
        LogCapture log;
        // A buffer behind the attribute, but no index buffer.
        run(batch.get(), Words().op(kCreateBuffer).i(1).op(kBindBuffer).i(GL_ARRAY_BUFFER).i(1));
        // The direct upload goes to the buffer that the stream has just created and bound; its
        // four vertices are enough for the three drawn.
        gl->bufferData(GL_ARRAY_BUFFER, kQuad, sizeof kQuad, GL_STATIC_DRAW);
        // Setting the pointer again is what ties attribute 1 to the buffer; binding a buffer alone
        // does not change a pointer set earlier.
        run(batch.get(), Words()
                             .op(kVertexAttribPointer)
                             .i(1)
                             .i(2)
                             .i(GL_FLOAT)
                             .i(0)
                             .i(0)
                             .i(0)
                             .op(kDrawArrays)
                             .i(GL_TRIANGLES)
                             .i(0)
                             .i(3));
        EXPECT_TRUE(complaints(log).empty()) << complaints(log).front();
        // The vertices are in order now, so the refusal can only be about the indices: without an
        // index buffer, 0x1000 would be an address.
        run(batch.get(), Words().op(kDrawElements).i(GL_TRIANGLES).i(3).i(GL_UNSIGNED_SHORT).i(0x1000));
        EXPECT_TRUE(log.contains("WebGL.drawElements: Error(GL_INVALID_OPERATION)"));
    }
    {
        LogCapture log;
        // GL refuses this pointer (size 7), so attribute 2 keeps no buffer
        // even though one is bound now.
        run(batch.get(), Words()
                             .op(kVertexAttribPointer)
                             .i(2)
                             .i(7)
                             .i(GL_FLOAT)
                             .i(0)
                             .i(0)
                             .i(0)
                             .op(kEnableVertexAttribArray)
                             .i(2)
                             .op(kDrawArrays)
                             .i(GL_TRIANGLES)
                             .i(0)
                             .i(3)
                             .op(kDisableVertexAttribArray)
                             .i(2));
        // The draw must be refused because attribute 2 is enabled with no buffer of its own. The
        // stream switches it off again at the end, or the draw in the next block would fail for
        // the same reason.
        EXPECT_TRUE(log.contains("Error(GL_INVALID_OPERATION)"));
    }
    {
        LogCapture log;
        const std::uint16_t indices[3] = {0, 1, 2};
        run(batch.get(), Words().op(kCreateBuffer).i(2).op(kBindBuffer).i(GL_ELEMENT_ARRAY_BUFFER).i(2));
        gl->bufferData(GL_ELEMENT_ARRAY_BUFFER, indices, sizeof indices, GL_STATIC_DRAW);
        // Offset 0 now counts from the start of the index buffer. Its three indices reach vertex 2
        // at most, within the four vertices attribute 1 still reads, so this draw must pass
        // without complaint.
        run(batch.get(), Words().op(kDrawElements).i(GL_TRIANGLES).i(3).i(GL_UNSIGNED_SHORT).i(0));
        EXPECT_TRUE(complaints(log).empty()) << complaints(log).front();
    }
}
