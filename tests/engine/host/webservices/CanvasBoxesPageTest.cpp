// Where a page's canvases are and how large the window is, as a page reads
// them (getBoundingClientRect, outerWidth): each canvas its own box, placed
// as Chromium places canvases in a body without margin, in standards and in
// quirks mode.
#include "WebPageFixture.h"

#include "platform/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// A markup canvas (the screen canvas once it has a context), canvases the
// script adds (sized, never sized, styled larger, placed absolutely, shown
// as a block, after the block) and one outside the page; each row is the
// canvas's x, y, width, height, right, bottom.
const char* kBoxes = R"(<body style="margin:0"><canvas id="a" width="400" height="300"></canvas><script>
function r(c) { var b = c.getBoundingClientRect(); return [b.x, b.y, b.width, b.height, b.right, b.bottom].join(','); }
function add(w, h, style) {
    var c = document.createElement('canvas');
    if (w) { c.width = w; c.height = h; }
    for (var k in style || {}) c.style[k] = style[k];
    document.body.appendChild(c);
    return c;
}
var rows = [];
var a = document.getElementById('a');
rows.push('before ' + r(a));
a.getContext('2d');
rows.push('screen ' + r(a));
rows.push('beside ' + r(add(200, 100)));
rows.push('outside ' + r(document.createElement('canvas')));
rows.push('unsized ' + r(add()));
rows.push('styled ' + r(add(50, 40, { width: '100px', height: '80px' })));
rows.push('absolute ' + r(add(50, 40, { position: 'absolute', left: '10px', top: '20px' })));
rows.push('block ' + r(add(60, 30, { display: 'block' })));
rows.push('after ' + r(add(60, 30)));
rows.push(document.compatMode);
var boxes = rows.join(' | ');
</script></body>)";

class CanvasBoxesPage : public WebPage {
protected:
    void SetUp() override {
        savedBounds_ = platform::UIScreen::mainScreen().bounds();
        platform::UIScreen::mainScreen().setBounds(platform::CGRect(0, 0, 800, 600));
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
    }
    void TearDown() override {
        WebPage::TearDown();
        platform::UIScreen::mainScreen().setBounds(savedBounds_);
    }

private:
    platform::CGRect savedBounds_;
};

TEST_F(CanvasBoxesPage, EachCanvasHasItsOwnBoxAsInChromium) {
    // Chromium 120 in a window 800 wide, with and without a doctype.
    const struct {
        const char* mode;
        const char* lead;
        const char* boxes;
    } rows[] = {
        {"standards", "<!DOCTYPE html><html>",
         "before 0,0,400,300,400,300 | screen 0,0,400,300,400,300 | beside 400,200,200,100,600,300 | "
         "outside 0,0,0,0,0,0 | unsized 0,304,300,150,300,454 | styled 300,374,100,80,400,454 | "
         "absolute 10,20,50,40,60,60 | block 0,458,60,30,60,488 | after 0,488,60,30,60,518 | CSS1Compat"},
        {"quirks", "<html>",
         "before 0,0,400,300,400,300 | screen 0,0,400,300,400,300 | beside 400,200,200,100,600,300 | "
         "outside 0,0,0,0,0,0 | unsized 0,300,300,150,300,450 | styled 300,370,100,80,400,450 | "
         "absolute 10,20,50,40,60,60 | block 0,450,60,30,60,480 | after 0,480,60,30,60,510 | BackCompat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        destroyHost();
        host = std::make_unique<nimbo::NimboNativeIOS>();
        states.clear();
        host->setExternalInterface("@onState", [this](const std::string& v) { states += v; });
        ASSERT_NO_FATAL_FAILURE(startPage(std::string(row.lead) + kBoxes + "</html>"));
        EXPECT_EQ(eval("boxes"), row.boxes);
    }
}

TEST_F(CanvasBoxesPage, TheOuterSizeIsTheWindowsAndAPageMayWriteItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startPage("<!DOCTYPE html><html><body></body></html>"));
    EXPECT_EQ(eval("[outerWidth, outerHeight, innerWidth, innerHeight].join()"), "800,600,800,600");
    // It follows the window's size, until the page writes its own.
    EXPECT_EQ(eval("nimbo_native.onResize(640, 480); [outerWidth, outerHeight].join()"), "640,480");
    EXPECT_EQ(eval("outerWidth = 5; nimbo_native.onResize(320, 240); [outerWidth, outerHeight].join()"),
              "5,240");
}

} // namespace
} // namespace nimbotest
