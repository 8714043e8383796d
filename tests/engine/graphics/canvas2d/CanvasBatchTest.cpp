// The batch's 2D commands draw the frame the direct calls draw: one scene
// made both ways on two 2D contexts of the same size, compared pixel for
// pixel; commands for a context of the other kind are stepped over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SharedCanvasFixture.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/batch/GLBatchOpcodes.h"

using namespace nimbo;
using namespace nimbo::glbatch;
using canvas2dtest::kSize;

namespace {

// Batch words, as the script writes them.
class Words {
public:
    // One raw word: opcodes, ids, colours, flags and counts go in unchanged. Returning the object
    // lets a command and its operands be chained in stream order.
    Words& op(std::uint32_t v) {
        w_.push_back(v);
        return *this;
    }
    // Copies the float's bits rather than converting its value: 1.0f becomes the word 0x3F800000,
    // where a cast would store 1.
    Words& f(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        w_.push_back(u);
        return *this;
    }
    // NUL-terminated, padded to whole words.
    Words& s(const std::string& text) {
        // "Hi" takes 3 bytes with its NUL and is padded to 4, one word; "center" takes 7, padded
        // to 8, two words. "DejaVu Sans" with its NUL is exactly 12 and gets no padding. An empty
        // string still takes one word.
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        while (bytes.size() % 4)
            bytes.push_back(0);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            std::uint32_t u;
            std::memcpy(&u, &bytes[i], 4);
            w_.push_back(u);
        }
        return *this;
    }
    // A reference into this object, so the Words must outlive any use of the pointer taken from
    // it.
    const std::vector<std::uint32_t>& words() const { return w_; }

private:
    std::vector<std::uint32_t> w_;
};

class CanvasBatchTest : public canvas2dtest::SharedCanvasTest {};

} // namespace

TEST_F(CanvasBatchTest, BatchedCommandsDrawTheFrameOfTheDirectCalls) {
    Image* image = picture();
    CanvasRenderingContext2D* direct = make();
    CanvasRenderingContext2D* batched = make();
    auto* batch = new GLBatch();
    // The number by which the word stream names this context.
    const std::int32_t id = batch->getContextBatchId(batched);

    // Direct calls.
    direct->setFillStyle(0x204060FFu);
    direct->fillRect(0, 0, kSize, kSize);
    // The transform, alpha and orange fill set from here last until the restore, so what follows
    // is drawn unrotated and opaque.
    direct->save();
    direct->translate(8, 8);
    direct->rotate(0.3f);
    direct->scale(1.5f, 1.0f);
    direct->setGlobalAlpha(0.75f);
    direct->setFillStyle(0xFF8000FFu);
    direct->beginPath();
    direct->moveTo(0, 0);
    direct->lineTo(20, 0);
    direct->quadraticCurveTo(25, 10, 20, 20);
    direct->bezierCurveTo(15, 25, 5, 25, 0, 20);
    direct->closePath();
    direct->fill();
    direct->restore();
    direct->setStrokeStyle(0xFFFFFFFFu);
    direct->setLineWidth(3);
    direct->setLineCap(1);
    direct->beginPath();
    direct->arc(44, 44, 10, 0, 4.5f, false);
    direct->stroke();
    // The clip has to end with this save/restore pair: the images drawn next at (2, 40) and (20,
    // 50) lie outside its 30 x 20 rectangle.
    direct->save();
    direct->beginPath();
    direct->rect(30, 2, 30, 20);
    direct->clip();
    direct->drawImageScaled(image, 26, 0, 32, 32);
    direct->restore();
    direct->drawImage(image, 2, 2, 4, 4, 2, 40, 16, 16);
    direct->drawImageAt(image, 20, 50);
    direct->clearRect(56, 56, 6, 6);
    direct->setTransform(1, 0, 0, 1, 0, 0);
    // This shift by (2, 2) stays on for the rest of the scene: the square at (0, 30) lands at (2,
    // 32), and the filled text is centred on (34, 34).
    direct->transform(1, 0, 0, 1, 2, 2);
    direct->fillRect(0, 30, 4, 4);
    direct->setFontInfo(12, true, false);
    direct->setFontPath("DejaVu Sans");
    direct->setTextAlign("center");
    direct->setTextBaseline("middle");
    direct->setFillStyle(0x00FF00FFu);
    direct->fillText("Hi", 32, 32);
    direct->strokeText("Hi", 32, 50);

    // The same as words, with a command for nobody in between.
    Words w;
    // Selecting comes first because the drawing commands below carry no context id of their own.
    w.op(kSelectContext).op(static_cast<std::uint32_t>(id));
    w.op(kCanvasSetFillStyle).op(0x204060FFu).op(kCanvasFillRect).f(0).f(0).f(kSize).f(kSize);
    w.op(kCanvasSave)
        .op(kCanvasTranslate)
        .f(8)
        .f(8)
        .op(kCanvasRotate)
        .f(0.3f)
        .op(kCanvasScale)
        .f(1.5f)
        .f(1.0f)
        .op(kCanvasSetGlobalAlpha)
        .f(0.75f);
    w.op(kCanvasSetFillStyle)
        .op(0xFF8000FFu)
        .op(kCanvasBeginPath)
        .op(kCanvasMoveTo)
        .f(0)
        .f(0)
        .op(kCanvasLineTo)
        .f(20)
        .f(0);
    w.op(kCanvasQuadraticCurveTo)
        .f(25)
        .f(10)
        .f(20)
        .f(20)
        .op(kCanvasBezierCurveTo)
        .f(15)
        .f(25)
        .f(5)
        .f(25)
        .f(0)
        .f(20)
        .op(kCanvasClosePath)
        .op(kCanvasFill)
        .op(kCanvasRestore);
    // Its three operands must be skipped exactly, or the stroke style after it would be read from
    // the wrong word.
    w.op(kCanvasCopyToTexture).op(1).op(2).op(3); // the script's texture copy: stepped over
    w.op(kCanvasSetStrokeStyle).op(0xFFFFFFFFu).op(kCanvasSetLineWidth).f(3).op(kCanvasSetLineCap).op(1);
    w.op(kCanvasBeginPath).op(kCanvasArc).f(44).f(44).f(10).f(0).f(4.5f).op(0).op(kCanvasStroke);
    w.op(kCanvasSave).op(kCanvasBeginPath).op(kCanvasRect).f(30).f(2).f(30).f(20).op(kCanvasClip);
    // The word after the opcode counts the operands that follow, image id included, and so tells
    // the forms apart: 5 is the id and a destination rectangle, 9 the id with source and
    // destination rectangles, 3 the id and a point.
    w.op(kCanvasDrawImage).op(5).op(image->getId()).f(26).f(0).f(32).f(32).op(kCanvasRestore);
    w.op(kCanvasDrawImage).op(9).op(image->getId()).f(2).f(2).f(4).f(4).f(2).f(40).f(16).f(16);
    w.op(kCanvasDrawImage).op(3).op(image->getId()).f(20).f(50);
    w.op(kCanvasDrawImage).op(4).op(image->getId()).f(0).f(0).f(5); // no such form: stepped over
    w.op(kCanvasClearRect).op(56).op(56).op(6).op(6);
    w.op(kCanvasSetTransform)
        .f(1)
        .f(0)
        .f(0)
        .f(1)
        .f(0)
        .f(0)
        .op(kCanvasTransform)
        .f(1)
        .f(0)
        .f(0)
        .f(1)
        .f(2)
        .f(2);
    w.op(kCanvasFillRect).f(0).f(30).f(4).f(4);
    w.op(kCanvasSetFontInfo)
        .f(12)
        .op(1)
        .op(0)
        .op(kCanvasSetFontPath)
        .s("DejaVu Sans")
        .op(kCanvasSetTextAlign)
        .s("center")
        .op(kCanvasSetTextBaseline)
        .s("middle");
    // The text comes after its coordinates here, the reverse of the direct call's argument order.
    w.op(kCanvasSetFillStyle)
        .op(0x00FF00FFu)
        .op(kCanvasFillText)
        .f(32)
        .f(32)
        .s("Hi")
        .op(kCanvasStrokeText)
        .f(32)
        .f(50)
        .s("Hi");
    const auto& words = w.words();
    // Until this call the commands are only recorded words. Both lengths count words, not bytes.
    batch->nativeFlushCmd(words.data(), words.size(), static_cast<std::int64_t>(words.size()));

    const auto want = pixels(direct);
    const auto got = pixels(batched);
    // Counts differing channel values, so one wrong pixel can add up to four.
    int differing = 0;
    for (std::size_t i = 0; i < want.size(); i++)
        differing += want[i] != got[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // Two blank frames would also match, so one pixel is checked by value: at (5, 5), offset 2 is
    // blue, which is 0x60 in the fill 0x204060FF.
    EXPECT_EQ(got[(static_cast<std::size_t>(5) * kSize + 5) * 4 + 2], 0x60) << "the background is there";

    // Sizes through the batch.
    const Words sizes = Words()
                            .op(kSelectContext)
                            .op(static_cast<std::uint32_t>(id))
                            .op(kCanvasSetWidth)
                            .op(40)
                            .op(kCanvasSetHeight)
                            .op(30);
    // Resizing waits until the pixels are compared, as it leaves the two contexts with different
    // sizes. Unequal width and height would show a swap.
    batch->nativeFlushCmd(sizes.words().data(), sizes.words().size(),
                          static_cast<std::int64_t>(sizes.words().size()));
    EXPECT_EQ(batched->width(), 40);
    EXPECT_EQ(batched->height(), 30);

    direct->decRef();
    batched->decRef();
    batch->decRef();
}
