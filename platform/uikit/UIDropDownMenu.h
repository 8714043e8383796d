#pragma once
// A drop-down menu: a title with a turning arrow; a tap opens the options in
// a list under it (on the window, over everything else), a tap on an option
// closes the list, makes the option the title and tells the delegate. The
// options come from a data source asked each time the list opens.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UIDropDownMenu : public UIView {
public:
    // Data source and delegate.
    std::function<int()> numberOfOptions;
    std::function<double()> heightOfOptions;
    std::function<std::string(int index)> titleOfOption;
    std::function<void(int index)> didSelectOption;

    explicit UIDropDownMenu(const CGRect& frame);

    std::string title() const { return title_->text(); }
    void setTitle(const std::string& title);
    void setTitleFont(const UIFont& font);
    void setTitleColor(const UIColor& color);
    // Left-aligned text starting `inset` points in.
    void setTitleLeftInset(double inset);
    void setRotateIcon(std::shared_ptr<UIImage> image, CGSize size);

    void setOptionFont(const UIFont& font) { optionFont_ = font; }
    void setOptionTextColor(const UIColor& color) { optionColor_ = color; }
    void setOptionBackgroundColor(const UIColor& color) { optionBackground_ = color; }
    void setOptionTextAlignment(NSTextAlignment a) { optionAlignment_ = a; }
    void setOptionLineColor(const UIColor& color) { optionLine_ = color; }

    bool isOpen() const { return !list_.expired(); }
    void showDropDown();
    void hideDropDown();
    // The open list (null when closed).
    UIView* optionsView() const { return list_.lock().get(); }

    void setHidden(bool hidden) override;
    void layoutSubviews() override;

private:
    void choose(int index);

    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UIButton> tap_;
    std::shared_ptr<UIImageView> arrow_;
    CGSize arrowSize_{15, 15};
    double inset_ = 0;
    UIFont optionFont_ = UIFont::systemFont(12);
    UIColor optionColor_ = UIColor::black();
    UIColor optionBackground_ = UIColor::whiteColor();
    UIColor optionLine_ = UIColor::white(240.0 / 255, 1);
    NSTextAlignment optionAlignment_ = NSTextAlignment::Center;
    std::weak_ptr<UIView> list_, cover_;
};

} // namespace platform
