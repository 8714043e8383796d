// Pictures of view trees and the photo album they are saved to.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/uikit/UIWindow.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>

using namespace platform;

namespace {

class PhotoAlbum : public ::testing::Test {
protected:
    nimbotest::TempDir dir;
    void SetUp() override {
        UIPhotoAlbum::reset();
        UIPhotoAlbum::setDirectory(dir.path() / "Pictures");
    }
    void TearDown() override { UIPhotoAlbum::reset(); }

    std::optional<std::string> save(const std::shared_ptr<UIImage>& image) {
        bool done = false;
        std::optional<std::string> error;
        UIImageWriteToSavedPhotosAlbum(image, [&](const std::optional<std::string>& e) {
            error = e;
            done = true;
        });
        EXPECT_FALSE(done) << "the answer comes on the main loop, not inside the call";
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, nimbotest::kHangLimit));
        return error;
    }
};

TEST_F(PhotoAlbum, PictureDrawsLaterViewsOverEarlierOnesOnAnOpaqueGround) {
    // A red window, and over it a window whose half-transparent black
    // background and blue box are drawn where they lie on the screen.
    UIWindow bottom(CGRect(0, 0, 40, 20));
    bottom.setBackgroundColor(UIColor::redColor());
    UIWindow top(CGRect(0, 0, 40, 20));
    top.setBackgroundColor(UIColor::white(0, 0.5));
    auto box = std::make_shared<UIView>(CGRect(20, 0, 20, 20));
    box->setBackgroundColor(UIColor::blueColor());
    top.addSubview(box);
    bottom.setHidden(false);
    top.setHidden(false);
    auto image = UIGraphicsImageOfViews({&bottom, &top, nullptr}, {40, 20}, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 80);
    EXPECT_EQ(image->pixelHeight(), 40);
    cairo_surface_t* s = image->surface();
    cairo_surface_flush(s);
    auto pixel = [&](int x, int y) {
        const auto* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return std::array<int, 4>{p[2], p[1], p[0], p[3]}; // RGBA
    };
    // Tolerance: 2 of 255 per channel for rounding.
    const auto left = pixel(10, 20), right = pixel(70, 20);
    EXPECT_NEAR(left[0], 128, 2);
    EXPECT_NEAR(left[2], 0, 2);
    EXPECT_EQ(left[3], 255);
    EXPECT_NEAR(right[0], 0, 2);
    EXPECT_NEAR(right[2], 255, 2);

    EXPECT_FALSE(UIGraphicsImageOfViews({&bottom}, {0, 20}, 1)) << "an empty picture is no picture";
    top.setHidden(true);
    bottom.setHidden(true);
}

TEST_F(PhotoAlbum, SavesPNGFilesWhileAllowedAndRefusesWhenDenied) {
    auto image = UIImage::imageWithColor(UIColor::blueColor(), {8, 4});
    EXPECT_EQ(save(image), std::nullopt);
    ASSERT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
    const auto saved = UIPhotoAlbum::savedPictures()[0];
    EXPECT_EQ(saved.parent_path(), dir.path() / "Pictures");
    auto back = UIImage::imageWithContentsOfFile(saved);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), image->pixelWidth());

    UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    EXPECT_TRUE(save(image).has_value());
    EXPECT_EQ(UIPhotoAlbum::savedPictures().size(), 1u);
    UIPhotoAlbum::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    EXPECT_TRUE(save(nullptr).has_value());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "Pictures"),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
