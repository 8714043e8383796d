/*
 * Draws a button from values kept per control state. The setters store a title, colour or image
 * under a state mask and ask for a redraw; the choice between entries is made later by pick, when
 * a getter, a measurement or drawRect asks for a state. layoutRects alone positions the image and
 * the title, so titleRect, imageRect and the drawing agree. sizeThatFits measures the same
 * contents separately, so a change to what the button shows concerns both.
 */
#include "platform/uikit/UIButton.h"

#include <cmath>

#include <cairo.h>

namespace platform {

UIButton::UIButton(UIButtonType type) : type_(type) {}

UIButton::UIButton(const CGRect& frame, UIButtonType type) : UIControl(frame), type_(type) {}

// Takes the first entry found, so a stored empty title or null image counts as a hit and hides the
// normal one. For highlighted and selected together (1 | 4 = 5) it tries 5, then 1, then 4, then
// 0; a disabled entry comes before either of those single ones.
template <typename T> T UIButton::pick(const std::map<unsigned, T>& m, unsigned state, T fallback) {
    // The exact state, then the most telling single one, then normal.
    const unsigned order[] = {state, state & UIControlStateDisabled, state & UIControlStateHighlighted,
                              state & UIControlStateSelected};
    for (unsigned s : order) {
        // A bit that is not set masks to 0, the key of normal; without this skip the normal entry
        // would win before the remaining single states were tried.
        if (s == UIControlStateNormal)
            continue;
        if (auto it = m.find(s); it != m.end())
            return it->second;
    }
    if (auto it = m.find(UIControlStateNormal); it != m.end())
        return it->second;
    return fallback;
}

void UIButton::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    setNeedsDisplay();
}

std::string UIButton::titleForState(unsigned state) const {
    return pick<std::string>(titles_, state, "");
}

void UIButton::setTitleColor(const UIColor& color, unsigned state) {
    titleColors_[state] = color;
    setNeedsDisplay();
}

UIColor UIButton::titleColorForState(unsigned state) const {
    UIColor fallback = type_ == UIButtonType::System ? UIColor::tint() : UIColor::whiteColor();
    if (type_ == UIButtonType::System && (state & UIControlStateDisabled))
        fallback = UIColor::lightGray();
    UIColor c = pick<UIColor>(titleColors_, state, fallback);
    // A pressed system button shows its title at 30 per cent of the colour's alpha, unless a
    // colour was set for exactly this combination of states, which is then used as given.
    if (type_ == UIButtonType::System && (state & UIControlStateHighlighted) && !titleColors_.count(state))
        c.alpha *= 0.3;
    return c;
}

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
    images_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const {
    return pick<std::shared_ptr<UIImage>>(images_, state, nullptr);
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
    backgrounds_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
    return pick<std::shared_ptr<UIImage>>(backgrounds_, state, nullptr);
}

void UIButton::setTitleFont(const UIFont& font) {
    font_ = font;
    setNeedsDisplay();
}

void UIButton::setContentEdgeInsets(const UIEdgeInsets& in) {
    contentInsets_ = in;
    setNeedsDisplay();
}

void UIButton::setTitleEdgeInsets(const UIEdgeInsets& in) {
    titleInsets_ = in;
    setNeedsDisplay();
}

void UIButton::setImageEdgeInsets(const UIEdgeInsets& in) {
    imageInsets_ = in;
    setNeedsDisplay();
}

void UIButton::layoutRects(CGRect& title, CGRect& image) const {
    const std::string t = currentTitle();
    auto img = imageForState(state());
    UITextStyle style;
    style.font = font_;
    const CGSize ts = t.empty() ? CGSize{0, 0} : measureText(NSAttributedString(t), style, 0);
    const CGSize is = img ? img->size() : CGSize{0, 0};
    const CGRect b = bounds();
    const double cw = b.width() - contentInsets_.left - contentInsets_.right;
    const double ch = b.height() - contentInsets_.top - contentInsets_.bottom;
    // Text drawn at a pixel scale above 1 can come out a little wider than
    // measured in points; the slack keeps a title that fits from an ellipsis.
    const double titleW = std::min(std::ceil(ts.width) + 2, std::max(0.0, cw - is.width));
    // With a content width of 100, an image 20 wide and a title measuring 30.4, titleW is min(31 +
    // 2, 80) = 33, so the pair is 53 wide and starts 23.5 in from the left content inset. The
    // image keeps its full width; only the title gives way when space is short.
    const double total = is.width + titleW;
    const double x = contentInsets_.left + (cw - total) / 2;
    image = CGRect(x, contentInsets_.top + (ch - is.height) / 2, is.width, is.height);
    title = CGRect(x + is.width, contentInsets_.top + (ch - ts.height) / 2, titleW, ts.height);
    // Insets move each part as the platform does: positive insets shrink it
    // from that side, negative ones grow it.
    auto apply = [](CGRect r, const UIEdgeInsets& in) {
        // Opposite insets slide a part without resizing it: left 10 and right -10 add 10 to x and
        // leave the width alone.
        return CGRect(r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
                      r.size.height - in.top - in.bottom);
    };
    image = apply(image, imageInsets_);
    title = apply(title, titleInsets_);
}

CGRect UIButton::titleRect() const {
    CGRect t, i;
    layoutRects(t, i);
    return t;
}

CGRect UIButton::imageRect() const {
    CGRect t, i;
    layoutRects(t, i);
    return i;
}

// Ignores the proposed size and the title and image insets. Widths add up because the parts sit
// side by side; the height is that of the taller one.
CGSize UIButton::sizeThatFits(CGSize) const {
    const std::string t = currentTitle();
    auto img = imageForState(state());
    UITextStyle style;
    style.font = font_;
    const CGSize ts = t.empty() ? CGSize{0, 0} : measureText(NSAttributedString(t), style, 0);
    const CGSize is = img ? img->size() : CGSize{0, 0};
    return {ts.width + is.width + contentInsets_.left + contentInsets_.right,
            std::max(ts.height, is.height) + contentInsets_.top + contentInsets_.bottom};
}

void UIButton::drawRect(cairo_t* cr, const CGRect& rect) {
    if (auto bg = backgroundImageForState(state()))
        bg->draw(cr, rect, static_cast<int>(UIViewContentMode::ScaleToFill));
    CGRect t, i;
    layoutRects(t, i);
    if (auto img = imageForState(state())) {
        // An aspect-fit or aspect-fill button keeps its image's shape when
        // its insets give the image a rectangle of another shape.
        img->draw(cr, i, static_cast<int>(contentMode()));
        // The save and restore pair keeps the translucent black from staying the source colour for
        // later drawing on the same context.
        if (isHighlighted() && type_ == UIButtonType::Custom) {
            // Custom buttons darken their image while pressed.
            cairo_save(cr);
            cairo_rectangle(cr, i.minX(), i.minY(), i.width(), i.height());
            cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }
    const std::string title = currentTitle();
    if (!title.empty()) {
        UITextStyle style;
        style.font = font_;
        style.color = titleColorForState(state());
        style.alignment = NSTextAlignment::Center;
        drawText(cr, NSAttributedString(title), style, t);
    }
}

} // namespace platform
