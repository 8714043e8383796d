#pragma once
// DNTab: a strip of equal-width title buttons (tags 1000 + index) with
// separators. DNShowLabel: a label that measures its text for a width, for
// texts that collapse and expand. HVNImageTitleBtn: image above title.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

#include <memory>
#include <string>
#include <vector>

class DNTab;

class DNTabDelegate {
public:
    virtual ~DNTabDelegate() = default;
    virtual void tabDidSelectedItemNumber(DNTab& tab, int index) = 0;
};

class DNTab : public platform::UIView {
public:
    static constexpr int kFirstTag = 1000;

    // The only way to make a strip.
    static std::shared_ptr<DNTab> create(const platform::CGRect& frame, double lineWidth,
                                         const platform::UIColor& lineColor);

    // At least one title.
    void setItemsWithTitle(const std::vector<std::string>& titles, const platform::UIColor& normalItemColor,
                           const platform::UIColor& selectItemColor,
                           const platform::UIColor& normalTitleColor,
                           const platform::UIColor& selectTitleColor, double titleTextSize,
                           int selectItemNumber);
    void clickedButton(platform::UIButton& button);
    // Recolours as a tap would, without telling the delegate.
    void setTabStateIndex(int index);

    // Held weakly.
    std::weak_ptr<DNTabDelegate> delegate;
    double lineWidth = 0;
    platform::UIColor lineColor, normalItemColor, selectItemColor, normalTitleColor, selectTitleColor;

    // Use create().
    DNTab(const platform::CGRect& frame, double lineWidth, const platform::UIColor& lineColor);

private:
    void select(int tag);
};

class DNShowLabel : public platform::UILabel {
public:
    using UILabel::UILabel;
    void setFrame(const platform::CGRect& frame) override;
    // Measures for `w`, which must be set first; the label itself keeps one
    // line until its owner sizes it.
    void setText(const std::string& text);

    double w = 0;
    int rows = 0;
    int maxHeight = 0;
    double textHeight() const { return textHeight_; }

private:
    double x_ = 0, y_ = 0, width_ = 0, textHeight_ = 0;
};

class HVNImageTitleBtn : public platform::UIButton {
public:
    using UIButton::UIButton;
    void awakeFromNib() override;
};
