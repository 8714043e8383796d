// The sample screen drawn as a person sees it, compared with a reviewed
// picture. Regenerate the picture with NIMBO_UPDATE_PICTURES=1 after a
// deliberate change of looks, and look at it before committing.
#include "UIKitTestSupport.h"

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITextField.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace platform;
using namespace uikittest;

namespace {

// Supplies the table with a fixed set of rows. The section number is ignored, so the same rows and
// header are given for whichever section is asked about.
struct Fruits : UITableViewDataSource {
    std::vector<std::string> rows{"苹果 Apple", "Banana", "西瓜",
                                  "Cherry tomato with a long name that will not fit"};
    int numberOfRows(UITableView&, int) override { return static_cast<int>(rows.size()); }
    std::string titleForHeader(UITableView&, int) override { return "水果 Fruit"; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& t, NSIndexPath p) override {
        // A cell to reuse may not exist yet, so a new one is made under the same identifier. Text,
        // number and accessory are set on both paths, so a row's look does not depend on where its
        // cell came from.
        auto cell = t.dequeueReusableCell("fruit");
        if (!cell)
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "fruit");
        cell->textLabel().setText(rows[static_cast<std::size_t>(p.row)]);
        // Rows count from 0 but the number shown counts from 1: the first row shows 1 and the
        // fourth shows 4.
        cell->detailTextLabel().setText(std::to_string(p.row + 1));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

class SamplePage : public UIViewController {
public:
    // Held by the page, so the data source lives as long as the page does, whatever the table
    // keeps.
    std::shared_ptr<Fruits> fruits = std::make_shared<Fruits>();
    // Empty until viewDidLoad has run, so the test uses it only after ShownWindow has put the page
    // on the screen.
    std::shared_ptr<UITextField> field;

protected:
    void viewDidLoad() override {
        setTitle("设置 Settings");
        view()->setBackgroundColor(UIColor::whiteColor());
        // The frames are worked out for a 320 by 480 window: the field leaves 16 on each side (16
        // + 288 = 304) and ends at 112, and the table runs from 124 to 480, the bottom edge.
        field = std::make_shared<UITextField>(CGRect(16, 76, 288, 36));
        field->setBorderStyle(UITextBorderStyle::RoundedRect);
        field->setPlaceholder("手机号");
        field->setFont(UIFont::systemFont(16));
        view()->addSubview(field);
        auto table = std::make_shared<UITableView>(CGRect(0, 124, 320, 356));
        view()->addSubview(table);
        table->setDataSource(fruits);
    }
};

// Returns a surface the caller must destroy, or null. Cairo reports a failed load through the
// surface's status, not a null pointer, and the failed surface is released here too.
cairo_surface_t* loadPng(const std::filesystem::path& p) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// Share of pixels whose channels differ by more than `tolerance`.
double differingShare(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    // Pictures of unequal size count as wholly different, which also keeps the loops below inside
    // both buffers.
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
        return 1;
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    // A row may be padded, so offsets use each picture's own stride in bytes, not its width times
    // four.
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    long differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(pa[y * sa + x * 4 + c] - pb[y * sb + x * 4 + c]) > tolerance) {
                    ++differing;
                    // Leaves only the channel loop, so a pixel counts once however many of its
                    // channels differ.
                    break;
                }
    // With 150 differing pixels in a 200 by 100 picture the share is 150 / 20000 = 0.0075.
    return static_cast<double>(differing) / (static_cast<double>(w) * h);
}

} // namespace

TEST(Screenshot, NavigationBarTableTypedFieldAndAlertMatchTheReviewedPicture) {
    UITestDriver driver;
    auto page = std::make_shared<SamplePage>();
    auto nav = std::make_shared<UINavigationController>(page);
    ShownWindow w(CGRect(0, 0, 320, 480), nav);
    w.window->setBackgroundColor(UIColor::whiteColor());
    driver.settle();
    // type() names no target, so the field must be tapped before the text is sent.
    ASSERT_TRUE(driver.tap(page->field.get()));
    driver.type("13800138000 测试");
    auto alert = UIAlertController::make("提示", "确定要退出登录吗？");
    alert->addAction(UIAlertAction::make("取消", UIAlertActionStyle::Cancel));
    alert->addAction(UIAlertAction::make("确定", UIAlertActionStyle::Default));
    // Editing ends before the alert comes up, so the picture shows the typed text in a field no
    // longer being edited.
    page->view()->endEditing(true);
    ASSERT_TRUE(page->presentViewController(alert, false));
    driver.settle();

    nimbotest::TempDir dir;
    const auto shot = dir / "sample.png";
    ASSERT_TRUE(driver.writePNG(w.window.get(), shot, 2));
    const std::filesystem::path expected = std::filesystem::path(UIKIT_TEST_DATA) / "sample_screen.png";
    // Only the variable's presence counts, not its value. The new picture is in place before both
    // are loaded, so an updating run compares the shot with its own copy.
    if (std::getenv("NIMBO_UPDATE_PICTURES"))
        std::filesystem::copy_file(shot, expected, std::filesystem::copy_options::overwrite_existing);
    cairo_surface_t* got = loadPng(shot);
    cairo_surface_t* want = loadPng(expected);
    ASSERT_TRUE(got);
    ASSERT_TRUE(want) << "missing " << expected;
    // Font hinting and anti-aliasing may move a few edge pixels between
    // library versions: up to 1% of pixels may differ by more than 24 levels.
    const double share = differingShare(got, want, 24);
    EXPECT_LT(share, 0.01) << "compare " << shot << " with " << expected;
    // The same bound as the expectation above, so the shot is kept under a fixed name exactly when
    // the comparison fails, replacing the one from an earlier failure.
    if (share >= 0.01)
        std::filesystem::copy_file(shot, std::filesystem::temp_directory_path() / "sample_screen.actual.png",
                                   std::filesystem::copy_options::overwrite_existing);
    cairo_surface_destroy(got);
    cairo_surface_destroy(want);

    // The alert is over everything: the field behind it cannot be reached.
    EXPECT_FALSE(driver.tap(page->field.get()));
    EXPECT_EQ(page->field->text(), "13800138000 测试");
}
