#pragma once
// An image view: shows its image laid out by its content mode (scale to fill
// unless set otherwise); the highlighted image while highlighted.
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

#include <string>

namespace platform {

class UIImageView : public UIView {
public:
    UIImageView();
    explicit UIImageView(const CGRect& frame);
    explicit UIImageView(std::shared_ptr<UIImage> image);

    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);

    // The address of the remote image last asked for (see UIImageLoader).
    const std::string& imageURL() const { return url_; }
    void setImageURL(const std::string& url) { url_ = url; }

    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    std::shared_ptr<UIImage> image_, highlightedImage_;
    bool highlighted_ = false;
    std::string url_;
};

} // namespace platform
