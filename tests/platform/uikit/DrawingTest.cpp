/*
 * Checks drawing by rendering small view trees into memory and reading single pixels or counts of
 * inked pixels back. Each rendering test builds a root view, hands it to a UIRenderer and calls
 * render with the pixels per point; a later render picks up what changed in the tree since. Text,
 * images, buttons and progress bars are also checked for what they measure or report without
 * drawing. Image tests write their own PNG files to a temporary directory.
 */
#include "UIKitTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace platform;
using namespace uikittest;

TEST(UIRenderer, RedrawsOnlyWhatChangedAndNothingWhenNothingDid) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    auto box = std::make_shared<UIView>(CGRect(10, 10, 20, 20));
    box->setBackgroundColor(UIColor::rgb(1, 0, 0));
    root->addSubview(box);
    UIRenderer r(root);
    ASSERT_TRUE(r.render(2));
    EXPECT_EQ(r.pixelWidth(), 200);
    EXPECT_EQ(r.fullRedraws(), 1u);
    // At scale 2 the box from 10 to 30 points covers pixels 20 to 60, so (40, 40) lies inside it
    // and (100, 100) on the bare root. After the move to 50 points it covers pixels 100 to 140,
    // which is why (120, 120) is read from then on.
    const Pixel in = pixelAt(r, 40, 40), out = pixelAt(r, 100, 100);
    EXPECT_EQ(in.r, 255);
    EXPECT_EQ(in.a, 255);
    EXPECT_EQ(out.a, 0);

    const auto version = r.version();
    // With no change in the tree, render returns false and leaves the version alone, so a caller
    // can tell that its copy of the pixels is still current.
    EXPECT_FALSE(r.render(2));
    EXPECT_EQ(r.version(), version);

    // Moving the box repaints its old and new places only.
    box->setFrame(CGRect(50, 50, 20, 20));
    ASSERT_TRUE(r.render(2));
    // The count is still 1 from the first render: the move was drawn as a partial repaint.
    EXPECT_EQ(r.fullRedraws(), 1u);
    EXPECT_EQ(pixelAt(r, 40, 40).a, 0);
    EXPECT_EQ(pixelAt(r, 120, 120).r, 255);

    // Half transparency and hiding.
    box->setAlpha(0.5);
    ASSERT_TRUE(r.render(2));
    // Half of 255 is 127.5; the tolerance leaves room for rounding.
    EXPECT_NEAR(pixelAt(r, 120, 120).a, 128, 2);
    box->setHidden(true);
    ASSERT_TRUE(r.render(2));
    EXPECT_EQ(pixelAt(r, 120, 120).a, 0);
}

TEST(UIRenderer, OverlayHoleLeavesTheGameVisibleBelowViewsOnTop) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 50, 50));
    root->setBackgroundColor(UIColor::black());
    auto game = std::make_shared<UIView>(CGRect(0, 0, 50, 50));
    // The hole has to cut through the black root to alpha 0, not merely leave its own area
    // unpainted. The button is a child of the hole view and is drawn after it, so it stays opaque.
    game->setOverlayHole(true);
    auto button = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
    button->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(game);
    game->addSubview(button);
    UIRenderer r(root);
    r.render(1);
    EXPECT_EQ(pixelAt(r, 30, 30).a, 0);
    EXPECT_EQ(pixelAt(r, 5, 5).r, 255);
}

TEST(UIRenderer, ZeroNegativeAndClippedFramesDrawNothingOutside) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 40, 40));
    auto clip = std::make_shared<UIView>(CGRect(0, 0, 20, 20));
    clip->setClipsToBounds(true);
    // This view spans -100 to 300 on both axes, yet only the 20 by 20 pixels of its clipping
    // parent may show, which gives the 400 inked pixels expected below.
    auto big = std::make_shared<UIView>(CGRect(-100, -100, 400, 400));
    big->setBackgroundColor(UIColor::rgb(0, 1, 0));
    clip->addSubview(big);
    // From origin 30 with size -10 it covers 20 to 30 on both axes. That is clear of both counted
    // areas, which end at y 20, so its ink cannot disturb those counts.
    auto negative = std::make_shared<UIView>(CGRect(30, 30, -10, -10));
    negative->setBackgroundColor(UIColor::rgb(0, 0, 1));
    auto empty = std::make_shared<UIView>(CGRect(5, 5, 0, 0));
    empty->setBackgroundColor(UIColor::rgb(0, 0, 1));
    root->addSubview(clip);
    root->addSubview(negative);
    root->addSubview(empty);
    UIRenderer r(root);
    r.render(1);
    EXPECT_EQ(inkIn(r, 0, 0, 20, 20), 400);
    EXPECT_EQ(inkIn(r, 20, 0, 40, 20), 0);
    // A negative size covers the rectangle it spans, as the platform's does.
    EXPECT_EQ(pixelAt(r, 25, 25).b, 255);

    auto zero = std::make_shared<UIView>(CGRect(0, 0, 0, 0));
    UIRenderer none(zero);
    none.render(1);
    EXPECT_EQ(none.pixelWidth(), 0);
    EXPECT_FALSE(none.render(1));
}

TEST(UILabel, MeasuresWrapsTruncatesAndClipsHugeTexts) {
    UILabel label(CGRect(0, 0, 100, 20));
    label.setText("Hello");
    // A zero in the offered size means no limit on that side; a limit of 0 could not give a width
    // above 20.
    const CGSize one = label.sizeThatFits({0, 0});
    EXPECT_GT(one.width, 20);
    EXPECT_LT(one.width, 80);

    label.setText("one two three four five six seven eight nine ten");
    // Zero lines means as many as the text needs. At a width of 100 that must come to more than
    // three, so the limit of 2 set next really cuts something.
    label.setNumberOfLines(0);
    const CGSize wrapped = label.sizeThatFits({100, 0});
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, 3 * one.height);
    label.setNumberOfLines(2);
    EXPECT_NEAR(label.sizeThatFits({100, 0}).height, 2 * one.height, 3);

    // Chinese text is shown (the CJK face behind the system font).
    auto root = std::make_shared<UIView>(CGRect(0, 0, 200, 40));
    auto cn = std::make_shared<UILabel>(CGRect(0, 0, 200, 40));
    cn->setText("实名认证");
    root->addSubview(cn);
    UIRenderer r(root);
    r.render(1);
    EXPECT_GT(inkIn(r, 0, 0, 100, 40), 50);

    // A huge text with invalid bytes is laid out cut and clipped to the label.
    std::string huge(3 * 1024 * 1024, 'W');
    // The byte 0xff never occurs in valid UTF-8, so the layout has to cope with it instead of
    // handing it on as it is.
    huge[1000] = '\xff';
    cn->setFrame(CGRect(0, 0, 100, 20));
    cn->setText(huge);
    r.render(1);
    EXPECT_GT(inkIn(r, 0, 0, 100, 20), 0);
    EXPECT_EQ(inkIn(r, 100, 0, 200, 40), 0);
}

// A wrapped label that ends with an ellipsis when cut, sized to what its
// text measures, shows the whole text: drawn as a label that never cuts.
// A long path (few break opportunities) in a bold mixed-script text lost its
// last line to the ellipsis.
TEST(UILabel, AWrappedLabelSizedToItsTextShowsItWhole) {
    const std::string text =
        "注册成功，已截图，保存在 /tmp/nimbo-test-V3OZQE/Pictures/Registrations/IMG_1797320079427_1.png";
    // Measures and draws the same text in a fresh tree, so the line break mode is the only
    // difference between two calls. The buffer has a fixed size of 335 by 120 pixels whatever
    // height was measured, which lets the two results be compared byte by byte.
    auto draw = [&](NSLineBreakMode mode) {
        auto root = std::make_shared<UIView>(CGRect(0, 0, 335, 120));
        auto label = std::make_shared<UILabel>();
        label->setText(text);
        label->setFont(UIFont::boldSystemFont(16));
        label->setNumberOfLines(0);
        label->setLineBreakMode(mode);
        const CGSize fit = label->sizeThatFits({335, 0});
        label->setFrame(CGRect(0, 0, 335, fit.height));
        root->addSubview(label);
        UIRenderer r(root);
        r.render(1);
        std::vector<std::uint8_t> rgba(335 * 120 * 4);
        UIRenderer::copyToRGBA(r.surface(), rgba, 0, 0, 335, 120);
        return std::make_pair(fit.height, rgba);
    };
    const auto [cutHeight, cut] = draw(NSLineBreakMode::TruncateTail);
    const auto [wholeHeight, whole] = draw(NSLineBreakMode::WordWrap);
    EXPECT_EQ(cutHeight, wholeHeight);
    // Guards the comparison below: if the text fitted on fewer lines, the case with a nearly full
    // last line would not be tested at all.
    EXPECT_GT(cutHeight, 2.5 * UIFont::boldSystemFont(16).lineHeight()) << "three lines";
    EXPECT_TRUE(cut == whole) << "the last line is drawn, without an ellipsis";
}

TEST(UIImage, DecodesPngAndJpegRefusesBrokenAndHugeImages) {
    nimbotest::TempDir dir;
    // A 4x2 PNG made by Cairo.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    const auto png = dir / "blue.png";
    ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    // The second argument is the scale: 4 by 2 pixels at 2 pixels per point make an image of 2 by
    // 1 points.
    auto image = UIImage::imageWithContentsOfFile(png, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(image->size(), (CGSize{2, 1}));

    const std::vector<std::uint8_t> junk{0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(UIImage::imageWithData(junk));
    EXPECT_FALSE(UIImage::imageWithData(nullptr, 0));
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(dir / "missing.png"));

    // A PNG header claiming 100000 x 100000 pixels is refused before decoding.
    std::ifstream in(png, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u);
    const std::uint32_t big = 100000;
    // In a PNG the width stands at byte 16 and the height at byte 20, after the 8-byte signature
    // and the length and type of the first chunk. Both are big-endian, so 100000 is written as 00
    // 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<std::uint8_t>(big >> (24 - 8 * i));
        bytes[20 + i] = static_cast<std::uint8_t>(big >> (24 - 8 * i));
    }
    EXPECT_FALSE(UIImage::imageWithData(bytes));

    // An image view lays the image out by its content mode.
    auto root = std::make_shared<UIView>(CGRect(0, 0, 40, 40));
    auto iv = std::make_shared<UIImageView>(CGRect(0, 0, 40, 40));
    // The image is twice as wide as it is high, so in a 40 by 40 view it becomes 40 by 20 and sits
    // at rows 10 to 30. Row 20 is therefore blue and row 2 stays empty.
    iv->setContentMode(UIViewContentMode::ScaleAspectFit);
    iv->setImage(image);
    root->addSubview(iv);
    UIRenderer r(root);
    r.render(1);
    EXPECT_EQ(pixelAt(r, 20, 20).b, 255);
    EXPECT_EQ(pixelAt(r, 20, 2).a, 0);
}

TEST(UIButton, TitlesPerStateWithFallbackToNormal) {
    UIButton b(CGRect(0, 0, 100, 40));
    b.setTitle("Go");
    b.setTitle("Going", UIControlStateHighlighted);
    b.setTitleColor(UIColor::rgb(1, 0, 0), UIControlStateDisabled);
    EXPECT_EQ(b.titleForState(UIControlStateNormal), "Go");
    EXPECT_EQ(b.titleForState(UIControlStateSelected), "Go");
    // No title was set for this combination of states. The highlighted title is taken before the
    // normal one, although the selected state alone falls back to normal.
    EXPECT_EQ(b.titleForState(UIControlStateHighlighted | UIControlStateSelected), "Going");
    b.setEnabled(false);
    // Disabling the button changes what state() returns. Colour and title fall back separately:
    // the disabled state has its own colour here but shows the normal title.
    EXPECT_EQ(b.titleColorForState(b.state()), UIColor::rgb(1, 0, 0));
    EXPECT_EQ(b.displayedText(), "Go");
    const CGRect t = b.titleRect();
    EXPECT_NEAR(t.minX() + t.width() / 2, 50, 1);
}

TEST(UILabel, AttributedRunsTakeTheirOwnColours) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 200, 40));
    auto label = std::make_shared<UILabel>(CGRect(0, 0, 200, 40));
    NSAttributedString text;
    NSAttributedRun plain, red;
    plain.text = "MMMM";
    red.text = "MMMM";
    red.color = UIColor::rgb(1, 0, 0);
    red.font = UIFont::boldSystemFont(20);
    text.append(plain).append(red);
    label->setAttributedText(text);
    // The label's colour is set after the runs and fills in only where a run has none: the plain
    // run turns blue, the other keeps its red.
    label->setTextColor(UIColor::rgb(0, 0, 1));
    root->addSubview(label);
    UIRenderer r(root);
    r.render(1);
    int reds = 0, blues = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const Pixel p = pixelAt(r, x, y);
            // Only fully opaque pixels of one pure colour count, so the blended edges of the
            // letters are left out.
            if (p.a == 255 && p.r == 255 && p.b == 0)
                ++reds;
            if (p.a == 255 && p.b == 255 && p.r == 0)
                ++blues;
        }
    EXPECT_GT(reds, 30);
    EXPECT_GT(blues, 30);
    EXPECT_EQ(label->text(), "MMMMMMMM");
}

TEST(UIImage, NamedImagesComeFromTheBundleAtTheirScale) {
    nimbotest::TempDir dir;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
    // The @2x in the file name sets the scale, so 8 by 4 pixels become 4 by 2 points. The lookup
    // below names neither the suffix nor the extension.
    ASSERT_EQ(cairo_surface_write_to_png(s, (dir / "DN_nav_back@2x.png").c_str()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_surface_write_to_png(s, (dir / "plain.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    std::ofstream(dir / "broken.png") << "nope";
    Bundle::setMainResourcePath(dir.path());
    // The cache outlives a single test, so it is emptied here to force loading from the new
    // directory, and again at the end so that these images are not found by later tests.
    UIImage::clearNamedCache();
    auto back = UIImage::imageNamed("DN_nav_back");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (CGSize{4, 2}));
    // Compares the pointers: the second lookup must return the same object, not an equal copy.
    EXPECT_EQ(UIImage::imageNamed("DN_nav_back"), back);
    auto plain = UIImage::imageNamed("plain.png");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scale(), 1);
    EXPECT_FALSE(UIImage::imageNamed("broken"));
    EXPECT_FALSE(UIImage::imageNamed("missing"));
    // A name that climbs out of the resource directory finds nothing.
    EXPECT_FALSE(UIImage::imageNamed("../etc/passwd"));
    UIImage::clearNamedCache();
}

TEST(UIProgressView, ClampsProgressAndDrawsItsShare) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 100, 4));
    auto bar = std::make_shared<UIProgressView>(CGRect(0, 0, 100, 4));
    bar->setProgressTintColor(UIColor::rgb(1, 0, 0));
    root->addSubview(bar);
    // NaN is the awkward case: every ordering comparison with it is false, so a clamp that only
    // tests for below 0 and above 1 would let it through. It has to end up as 0.
    struct Case {
        double set, expected;
    } cases[] = {{0.25, 0.25}, {-1, 0}, {7, 1}, {std::nan(""), 0}};
    UIRenderer r(root);
    for (const auto& c : cases) {
        bar->setProgress(c.set);
        EXPECT_EQ(bar->progress(), c.expected);
    }
    bar->setProgress(0.25);
    r.render(1);
    // A quarter of the 100-pixel width ends at x 25, so x 20 is tinted and x 30 is not.
    EXPECT_EQ(pixelAt(r, 20, 2).r, 255);
    EXPECT_NE(pixelAt(r, 30, 2).r, 255);
}
