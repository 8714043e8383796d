// Paths built by calls that place their points with a transform of their
// own (ellipse, arc and arcTo under a turned or scaled transform, after a
// moveTo, in a second subpath), and paths whose transform changes between
// calls, each filled or stroked on a fresh 480 x 320 canvas made by script.
// The expected pictures are headless Chromium's (its CPU canvas) on the same
// calls, written in as the covered area (the sum of alpha / 255 over the
// canvas) and the alpha sampled every 20 pixels from (10, 10): '#' above
// 191, '.' below 64, '+' between. An ellipse after a moveTo used to place
// the pending start point with the ellipse's own transform, far off the
// canvas, and filled a band running to it; a moveTo was placed by the
// transform of the segment after it, and a quadratic curve and an arcTo
// started from the last point placed again by the transform of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// Runs short canvas scripts in the engine, boils each drawing down to one area and a coarse grid
// of alpha samples, and compares both with stored values. The fixture loads the script helper
// first, since the test calls pathCase by name. The drawing is reduced inside the page, so only a
// short text comes back to C++, where expectLikeChromium splits it up again. The grid size is 480
// / 20 by 320 / 20 and is not shared with the script: a change to the canvas size or the sampling
// step there must be made here too, and in the stored grids.
constexpr int kColumns = 24, kRows = 16;

// `pathCase(script)` runs the script with `c`, a fresh 480 x 320 context,
// and answers the area, then the sampled rows, one a line.
const char* kHelpers = R"JS(
function pathCase(script) {
    var cv = document.createElement('canvas');
    cv.width = 480;
    cv.height = 320;
    var c = cv.getContext('2d');
    (new Function('c', script))(c);
    var d = c.getImageData(0, 0, 480, 320).data, area = 0, rows = [];
    for (var i = 3; i < d.length; i += 4) area += d[i];
    for (var y = 10; y < 320; y += 20) {
        var row = '';
        for (var x = 10; x < 480; x += 20) {
            var a = d[(y * 480 + x) * 4 + 3];
            row += a < 64 ? '.' : a > 191 ? '#' : '+';
        }
        rows.push(row);
    }
    return Math.round(area / 255) + '\n' + rows.join('\n');
}
var ready = true;
)JS";

// One row of the table, initialised by position, so the order of the fields matters. The pointers
// refer to string literals, which live as long as the program, so nothing here is owned or freed.
struct PathCase {
    // Put into every failure message of the comparison, since all cases share one test and the
    // text is what tells them apart.
    const char* what;
    // Pasted between double quotes into a call of pathCase, so it must hold no double quote,
    // backslash or line break of its own. The body sees the context as c.
    const char* script;
    // In whole pixels, with partly covered edge pixels adding their fraction. It catches what the
    // grid can miss: a thin band running between sample points changes no sample but does change
    // the sum.
    int area;         // Chromium's
    // One unbroken string of 24 * 16 = 384 characters, as adjacent literals join without line
    // breaks. Character i stands for the pixel at x = 10 + 20 * (i % 24), y = 10 + 20 * (i / 24):
    // i = 169 is column 1 of row 7, the pixel (30, 150).
    const char* grid; // Chromium's, kRows rows of kColumns
};

// Adds only the path helper to the shared script canvas page; running script and collecting its
// errors come from the base class.
class Canvas2DPathCases : public canvas2dtest::ScriptCanvasPage {
protected:
    // A fatal assertion returns only from the function it stands in. Without the wrappers a failed
    // base SetUp would carry on into the next step; with them SetUp returns as well, and gtest
    // then skips the test body.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptCanvasPage::SetUp());
        // Comes after the base SetUp, which has to succeed before this page is started.
        ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    }
};

// Anti-aliased edges differ from Chromium's a little (turned and curved
// ones most), which moves the area by well under 1% and a sample near an
// edge across '+': only a sample solidly in on one side and solidly out on
// the other counts.
void expectLikeChromium(const PathCase& c, const std::string& got) {
    // Takes apart the text pathCase returns: the first line is the area, the remaining lines are
    // the sampled rows from top to bottom.
    std::istringstream lines(got);
    std::string areaLine, row, rows;
    // Must be read before the loop, or the digits of the area would be counted as samples and
    // shift the whole grid.
    std::getline(lines, areaLine);
    // Joining the rows without their line breaks gives the same flat layout as the stored grid, so
    // one index serves both. The last row has no line break after it and is still read.
    while (std::getline(lines, row))
        rows += row;
    // Text that does not begin with a number gives 0, which is far outside the tolerance of the
    // cases below, the smallest of which expects 3302.
    const int area = std::atoi(areaLine.c_str());
    // The margin is a fixed 30 pixels plus a hundredth of the expected area in whole-number
    // division: 30 + 62 = 92 for an area of 6274, 30 + 495 = 525 for 49515. The fixed part gives
    // thin shapes some room, as their edges are a large share of their area. A miss here does not
    // stop the function, so the picture is still compared.
    EXPECT_NEAR(area, c.area, 30 + c.area / 100) << c.what;
    // Fatal because the loop below indexes rows without a bounds check. It leaves only this
    // function, so the caller goes on to the next case, and it prints the whole returned text
    // because a wrong length usually means something other than a picture came back.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kColumns * kRows)) << c.what << "\n" << got;
    int wrong = 0;
    std::string picture;
    for (int i = 0; i < kColumns * kRows; i++) {
        // Safe to index only because the caller has checked the length of the stored grid.
        const char g = rows[i], w = c.grid[i];
        // A '+' on either side never counts: '+' against '#' passes, and so does '+' against '.'.
        // Only a full swap between '#' and '.' is a miss.
        const bool off = (g == '#' && w == '.') || (g == '.' && w == '#');
        wrong += off;
        // The picture shows what the engine drew, with misses replaced by X. The stored grid tells
        // which way a miss went: X where it has '#' is missing paint, X where it has '.' is paint
        // too many.
        picture += off ? 'X' : g;
        // Ends a line after columns 23, 47 and so on up to 383, so that the message shows the
        // samples in the shape of the canvas.
        if (i % kColumns == kColumns - 1)
            picture += '\n';
    }
    // Compared once after the loop, so a bad case gives one message with the whole picture instead
    // of up to 384 single ones.
    EXPECT_EQ(wrong, 0) << c.what << ": samples off (X) against Chromium\n" << picture;
}

} // namespace

// The first two cases expect the same result on purpose. The half ellipse starts at (180, 150) and
// ends at (20, 150), so a start point at its centre (100, 150) lies on the closing line and adds
// no area: pi * 80 * 50 / 2 is about 6283, against the stored 6274. A start point put anywhere off
// that line would show as extra area.
TEST_F(Canvas2DPathCases, PathsPlacedByTheirOwnTransformDrawAsInABrowser) {
    // In the cases that change the transform midway, earlier points stay where they were placed.
    // For the lineTo case the start remains (100, 100), while (200, 100) and (100, 200) land near
    // (311.5, 174.6) and (186.4, 240.6). That triangle covers about 11646 pixels, close to the
    // stored 11628.
    const PathCase cases[] = {
        {"moveTo then ellipse",
         "c.beginPath(); c.moveTo(100, 150); c.ellipse(100, 150, 80, 50, 0, 0, Math.PI); c.fill();", 6274,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         ".########..............."
         ".########..............."
         "...####................."
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"},
        {"ellipse alone", "c.beginPath(); c.ellipse(100, 150, 80, 50, 0, 0, Math.PI); c.fill();", 6274,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         ".########..............."
         ".########..............."
         "...####................."
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"},
        {"moveTo elsewhere then a turned ellipse",
         "c.beginPath(); c.moveTo(60, 40); c.ellipse(240, 160, 150, 60, 0.6, 0, 1.5 * Math.PI); c.fill();",
         15809,
         "........................"
         "........................"
         "....#..................."
         ".....#..##.............."
         "......#....#............"
         "......##................"
         "......####.............."
         ".......####............."
         "........#####..........."
         ".........#####.........."
         "..........######........"
         "............#####......."
         "..............####......"
         "........................"
         "........................"
         "........................"},
        {"moveTo then an anticlockwise ellipse",
         "c.beginPath(); c.moveTo(240, 300); c.ellipse(240, 160, 120, 70, 0, 0.25 * Math.PI, 0.75 * Math.PI, "
         "true); c.fill();",
         31658,
         "........................"
         "........................"
         "........................"
         "........................"
         "...........##..........."
         "........########........"
         ".......##########......."
         "......############......"
         "......############......"
         ".......##########......."
         "........########........"
         ".........######........."
         "..........####.........."
         "...........##..........."
         "........................"
         "........................"},
        {"two subpaths of ellipses",
         "c.beginPath(); c.moveTo(120, 100); c.ellipse(120, 100, 90, 40, 0, 0, 2 * Math.PI); c.moveTo(400, "
         "220); c.ellipse(360, 220, 40, 80, -0.4, 0, 2 * Math.PI); c.fill();",
         21301,
         "........................"
         "........................"
         "........................"
         "...######..............."
         "..########.............."
         "..########.............."
         "...######..............."
         "................##......"
         "................###....."
         "................###....."
         "................####...."
         "................####...."
         "................+###...."
         ".................###...."
         "..................##...."
         "........................"},
        {"ellipse under a scaled and turned transform",
         "c.translate(240, 160); c.rotate(0.3); c.scale(1.5, 0.8); c.beginPath(); c.moveTo(20, 10); "
         "c.ellipse(20, 10, 100, 60, 0.5, 0, Math.PI); c.fill();",
         11288,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         ".......#................"
         ".......###.............."
         "........###............."
         "........+####..........."
         "..........####.........."
         "...........#####........"
         ".............####......."
         "................###....."
         "........................"
         "........................"
         "........................"},
        {"moveTo then arc under a turned transform",
         "c.translate(200, 120); c.rotate(0.7); c.beginPath(); c.moveTo(0, 0); c.arc(60, 20, 70, 0, 1.2 * "
         "Math.PI); c.fill();",
         9253,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "..........#............."
         ".........#.............."
         "........###............."
         "........####............"
         "........#####..........."
         ".........#####.........."
         "..........####.........."
         "........................"
         "........................"
         "........................"
         "........................"},
        {"anticlockwise arc after a second moveTo",
         "c.beginPath(); c.moveTo(20, 20); c.lineTo(120, 20); c.lineTo(20, 120); c.moveTo(300, 200); "
         "c.arc(300, 200, 90, 0, 0.5 * Math.PI, true); c.fill();",
         24062,
         "........................"
         ".####..................."
         ".###...................."
         ".##....................."
         ".#......................"
         "..............++........"
         "............######......"
         "...........########....."
         "...........########....."
         "..........+########....."
         "..........+####........."
         "...........####........."
         "...........####........."
         "............###........."
         "........................"
         "........................"},
        {"arcTo after moveTo",
         "c.beginPath(); c.moveTo(40, 280); c.arcTo(240, 20, 440, 280, 80); c.lineTo(440, 280); c.fill();",
         49515,
         "........................"
         "........................"
         "........................"
         "........................"
         ".........######........."
         "........+######........."
         "........########........"
         ".......##########......."
         "......############......"
         ".....##############....."
         ".....##############....."
         "....################...."
         "...##################..."
         "..####################.."
         "........................"
         "........................"},
        {"arcTo under a transform",
         "c.translate(100, 40); c.scale(1.2, 0.9); c.rotate(0.2); c.beginPath(); c.moveTo(0, 250); "
         "c.arcTo(150, 0, 300, 250, 60); c.lineTo(300, 250); c.fill();",
         38027,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "..........#####........."
         ".........#######........"
         ".......#########........"
         "......###########......."
         ".....############......."
         "....##############......"
         "...###############......"
         ".....##############....."
         "............#######....."
         "..................##...."},
        {"stroked ellipse joined to a line",
         "c.lineWidth = 6; c.beginPath(); c.moveTo(30, 300); c.lineTo(60, 200); c.ellipse(240, 160, 140, 90, "
         "0.2, Math.PI, 2 * Math.PI); c.stroke();",
         3302,
         "........................"
         "........................"
         "........................"
         "........##+##..........."
         "......#........#........"
         ".....#.................."
         "........................"
         "....#.............#....."
         "........................"
         "........................"
         "........................"
         "..#....................."
         "........................"
         "........................"
         ".#......................"
         "........................"},
        {"transform changed between moveTo and lineTo",
         "c.beginPath(); c.moveTo(100, 100); c.translate(150, 20); c.rotate(0.3); c.lineTo(200, 100); "
         "c.lineTo(100, 200); c.fill();",
         11628,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         ".....#.................."
         "......###..............."
         ".......#####............"
         ".......########........."
         "........######.........."
         "........####............"
         ".........#.............."
         "........................"
         "........................"
         "........................"
         "........................"},
        {"quadraticCurveTo after the transform changed",
         "c.beginPath(); c.moveTo(50, 250); c.lineTo(100, 100); c.scale(2, 1); c.quadraticCurveTo(150, 20, "
         "200, 200); c.fill();",
         39606,
         "........................"
         "........................"
         "........................"
         "........................"
         "......########.........."
         ".....###########........"
         "....#############......."
         "....##############......"
         "....###############....."
         "...#################...."
         "...#############........"
         "...######..............."
         "........................"
         "........................"
         "........................"
         "........................"},
        {"arcTo after the transform changed",
         "c.beginPath(); c.moveTo(40, 280); c.translate(30, -20); c.rotate(0.1); c.arcTo(240, 40, 400, 280, "
         "70); c.lineTo(400, 280); c.fill();",
         42431,
         "........................"
         "........................"
         "........................"
         "........................"
         "........................"
         "..........#####........."
         ".........#######........"
         "........########........"
         ".......##########......."
         "......###########......."
         ".....#############......"
         "....##############......"
         "...################....."
         "..#################....."
         "............########...."
         "........................"},
    };
    // The cases do not depend on their order: the scripts never undo their transforms or line
    // widths, but each has its own canvas, so nothing carries over.
    for (const PathCase& c : cases) {
        // Guards the unchecked indexing in expectLikeChromium. A row mistyped in the table ends
        // the whole test here, as this is a mistake in the table and not in the drawing.
        ASSERT_EQ(std::string(c.grid).size(), static_cast<std::size_t>(kColumns * kRows)) << c.what;
        // The first piece is made a std::string so that + joins text; two plain character pointers
        // cannot be added. For a script S the page evaluates pathCase("S").
        expectLikeChromium(c, evalInEngine(std::string("pathCase(\"") + c.script + "\")"));
    }
    // Checked once after all cases, so a failure here does not name the case; the messages above
    // it do.
    EXPECT_EQ(scriptErrors(), "");
}
