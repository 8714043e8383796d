/*
 * Shows one of two images, chosen at drawing time by the highlighted flag, and passes the content
 * mode on to the image's own draw. The setters store their value and ask for a redraw.
 */
#include "platform/uikit/UIImageView.h"

namespace platform {

UIImageView::UIImageView() {
    setUserInteractionEnabled(false);
}

UIImageView::UIImageView(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
}

UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIImageView() {
    // Read the size before the move below empties the parameter.
    if (image)
        setFrame(CGRect(0, 0, image->size().width, image->size().height));
    image_ = std::move(image);
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlighted(bool on) {
    highlighted_ = on;
    setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const {
    return image_ ? image_->size() : CGSize{0, 0};
}

void UIImageView::drawRect(cairo_t* cr, const CGRect& rect) {
    // Without a highlighted image, a highlighted view keeps drawing its plain one.
    auto& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (img)
        img->draw(cr, rect, static_cast<int>(contentMode()));
}

} // namespace platform
