// Layer looks drawn by the renderer, compared pixel by pixel with pictures
// drawn here with Cairo alone.
#include "UIKitTestSupport.h"

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace platform;
using namespace uikittest;

namespace {

// Premultiplied channels may differ by this much (antialiasing and the
// sampled blur kernel against the exact one).
constexpr int kTolerance = 4;

// A reference picture of w x h pixels: `paint` draws it in device pixels.
struct Reference {
    cairo_surface_t* surface;
    Reference(int w, int h, const std::function<void(cairo_t*)>& paint) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surface);
        paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    ~Reference() { cairo_surface_destroy(surface); }
    Pixel at(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), int(p >> 24)};
    }
};

// Pixels where the renderer's image and the reference differ beyond the tolerance.
int mismatches(const UIRenderer& r, const Reference& ref) {
    int bad = 0;
    for (int y = 0; y < r.pixelHeight(); ++y)
        for (int x = 0; x < r.pixelWidth(); ++x) {
            const Pixel a = pixelAt(r, x, y), b = ref.at(x, y);
            if (std::abs(a.r - b.r) > kTolerance || std::abs(a.g - b.g) > kTolerance ||
                std::abs(a.b - b.b) > kTolerance || std::abs(a.a - b.a) > kTolerance) {
                if (++bad <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << a.r << " " << a.g << " " << a.b << " "
                                  << a.a << " against " << b.r << " " << b.g << " " << b.b << " " << b.a;
            }
        }
    return bad;
}

double phi(double v) {
    return 0.5 * std::erfc(-v / std::sqrt(2.0));
}

} // namespace

TEST(LayerShadow, BlursTheShapeBeneathTheViewAndRepaintsWhereItWas) {
    constexpr double scale = 2;
    auto root = std::make_shared<UIView>(CGRect(0, 0, 120, 80));
    auto card = std::make_shared<UIView>(CGRect(30, 20, 60, 40));
    card->setBackgroundColor(UIColor::whiteColor());
    card->setShadow({UIColor::rgb(0, 0, 1), 0.5, {4, 6}, 8});
    root->addSubview(card);
    UIRenderer r(root);
    r.render(scale);

    // The exact Gaussian (deviation half the radius) of the card's
    // rectangle, moved by the offset, with the white card over it.
    auto expected = [&](CGRect c) {
        return Reference(r.pixelWidth(), r.pixelHeight(), [&](cairo_t* cr) {
            const double sigma = 4 * scale;
            const double x0 = (c.minX() + 4) * scale, x1 = (c.maxX() + 4) * scale;
            const double y0 = (c.minY() + 6) * scale, y1 = (c.maxY() + 6) * scale;
            for (int y = 0; y < r.pixelHeight(); ++y)
                for (int x = 0; x < r.pixelWidth(); ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    const double a = 0.5 * (phi((px - x0) / sigma) - phi((px - x1) / sigma)) *
                                     (phi((py - y0) / sigma) - phi((py - y1) / sigma));
                    cairo_set_source_rgba(cr, 0, 0, 1, a);
                    cairo_rectangle(cr, x, y, 1, 1);
                    cairo_fill(cr);
                }
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, c.minX() * scale, c.minY() * scale, c.width() * scale, c.height() * scale);
            cairo_fill(cr);
        });
    };
    EXPECT_EQ(mismatches(r, expected(card->frame())), 0);
    // The shadow reaches well beyond the card (below and right of it).
    EXPECT_GT(pixelAt(r, 185, 130).a, 40);

    // Moved, the old shadow goes with it although it lay outside the frame.
    card->setFrame(CGRect(10, 10, 60, 40));
    ASSERT_TRUE(r.render(scale));
    EXPECT_EQ(r.fullRedraws(), 1u);
    EXPECT_EQ(mismatches(r, expected(card->frame())), 0);

    // No opacity, no shadow.
    card->setShadow({});
    r.render(scale);
    EXPECT_EQ(pixelAt(r, 145, 110).a, 0);
}

TEST(LayerCornerMask, RoundsOnlyTheChosenCornersAndCutsShadowAndSubviews) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 100, 60));
    auto tag = std::make_shared<UIView>(CGRect(20, 10, 60, 30));
    tag->setBackgroundColor(UIColor::rgb(1, 0, 0));
    tag->setShadow({UIColor::black(), 1, {0, 0}, 6});
    auto inner = std::make_shared<UIView>(CGRect(-10, -10, 80, 20));
    inner->setBackgroundColor(UIColor::rgb(0, 1, 0));
    tag->addSubview(inner);
    tag->setCornerMask(10, UIRectCornerTopRight | UIRectCornerBottomLeft, tag->bounds());
    root->addSubview(tag);
    tag->setBorderColor(UIColor::rgb(0, 0, 1));
    EXPECT_EQ(tag->borderColor(), UIColor::rgb(0, 0, 1));
    UIRenderer r(root);
    r.render(1);

    const Reference ref(100, 60, [](cairo_t* cr) {
        cairo_push_group(cr);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 20, 10, 60, 30);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_rectangle(cr, 10, 0, 80, 20);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        // Top right and bottom left curved; top left and bottom right square.
        cairo_move_to(cr, 20, 10);
        cairo_arc(cr, 70, 20, 10, -M_PI / 2, 0);
        cairo_line_to(cr, 80, 40);
        cairo_arc(cr, 30, 30, 10, M_PI / 2, M_PI);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    EXPECT_EQ(mismatches(r, ref), 0);
}

TEST(ResizableImage, CapsKeepTheirSizeAndOnlyTheMiddleStretches) {
    // 40 x 10 at scale 2 (20 x 5 points): 10 red, 20 green, 10 blue pixels across.
    std::vector<std::uint8_t> rgba(40 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = &rgba[(y * 40 + x) * 4];
            p[x < 10 ? 0 : x < 30 ? 1 : 2] = 255;
            p[3] = 255;
        }
    auto image = UIImage::imageWithRGBA(rgba.data(), 40, 10, 2);
    ASSERT_TRUE(image);
    auto stretched = image->resizableImageWithCapInsets({0, 5, 0, 5});
    EXPECT_EQ(stretched->size(), image->size());

    auto root = std::make_shared<UIView>(CGRect(0, 0, 60, 30));
    auto wide = std::make_shared<UIImageView>(CGRect(0, 0, 60, 10));
    wide->setImage(stretched);
    // Narrower than both caps: they shrink in proportion, nothing in between.
    auto narrow = std::make_shared<UIImageView>(CGRect(0, 20, 6, 10));
    narrow->setImage(stretched);
    root->addSubview(wide);
    root->addSubview(narrow);
    UIRenderer r(root);
    r.render(2);

    const Reference ref(120, 60, [](cairo_t* cr) {
        cairo_scale(cr, 2, 2);
        const struct {
            double x, y, w, h, r, g, b;
        } blocks[] = {{0, 0, 5, 10, 1, 0, 0},
                      {5, 0, 50, 10, 0, 1, 0},
                      {55, 0, 5, 10, 0, 0, 1},
                      {0, 20, 3, 10, 1, 0, 0},
                      {3, 20, 3, 10, 0, 0, 1}};
        for (const auto& b : blocks) {
            cairo_set_source_rgb(cr, b.r, b.g, b.b);
            cairo_rectangle(cr, b.x, b.y, b.w, b.h);
            cairo_fill(cr);
        }
    });
    EXPECT_EQ(mismatches(r, ref), 0);
}
