#pragma once
// A button: a title, an image and a background image per control state
// (normal, highlighted, selected, disabled; a state without its own falls
// back to normal), the image left of the title, both centred within the
// content insets. System buttons take the tint colour for their titles.
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIText.h"

#include <map>
#include <string>

namespace platform {

enum class UIButtonType { Custom, System };

class UIButton : public UIControl {
public:
    explicit UIButton(UIButtonType type = UIButtonType::Custom);
    explicit UIButton(const CGRect& frame, UIButtonType type = UIButtonType::Custom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type) {
        return std::make_shared<UIButton>(type);
    }

    UIButtonType buttonType() const { return type_; }
    void setTitle(const std::string& title, unsigned state = UIControlStateNormal);
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    void setTitleColor(const UIColor& color, unsigned state = UIControlStateNormal);
    UIColor titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<UIImage> image, unsigned state = UIControlStateNormal);
    std::shared_ptr<UIImage> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state = UIControlStateNormal);
    std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;

    UIFont titleFont() const { return font_; }
    void setTitleFont(const UIFont& font);
    void setContentEdgeInsets(const UIEdgeInsets& in);
    void setTitleEdgeInsets(const UIEdgeInsets& in);
    void setImageEdgeInsets(const UIEdgeInsets& in);
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }

    // Where the title and the image are drawn, in the button's coordinates.
    CGRect titleRect() const;
    CGRect imageRect() const;

    CGSize sizeThatFits(CGSize size) const override;
    std::string displayedText() const override { return currentTitle(); }
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    template <typename T> static T pick(const std::map<unsigned, T>& m, unsigned state, T fallback);
    void layoutRects(CGRect& title, CGRect& image) const;

    UIButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, std::shared_ptr<UIImage>> images_, backgrounds_;
    UIFont font_ = UIFont::systemFont(15);
    UIEdgeInsets contentInsets_, titleInsets_, imageInsets_;
};

} // namespace platform
