/*
 * Helpers for a UIKit-style toolkit that build colours from numbers and text, turn colours into
 * images, place and decorate views, and set up buttons, bar items and timers. The colour parsers
 * share component(), so the same byte gives the same double whichever of them read it. The view
 * setters read the frame or centre, change one part and write it back, which makes setRight and
 * setBottom depend on the size the view has at that moment. At the end, the machine name from
 * uname is mapped to a device model name.
 */
#include "usercentre/core/ui/DNCategories.h"

#include "platform/uikit/UIImageLoader.h"
#include "platform/uikit/UIText.h"
#include "usercentre/core/state/URLEncode.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;
using platform::UIColor;
using platform::UIImage;

namespace HexExtention {

// Components are single-precision divisions widened afterwards, so colours
// compare equal with those built the same way elsewhere in the SDK.
static double component(unsigned byte, float max) {
    return static_cast<double>(static_cast<float>(byte) / max);
}

UIColor fromHexValue(unsigned value) {
    const unsigned alpha = (value >> 24) & 0xFF;
    // 0x80FF8000 gives alpha 128 / 255, about 0.502, while 0x00FF8000 gives 1.0. A fully
    // transparent colour can't be expressed here; it takes the overload with an explicit alpha.
    return fromHexValue(value, alpha ? component(alpha, 255.0f) : 1.0);
}

UIColor fromHexValue(unsigned value, double alpha) {
    // The top byte is ignored, since the alpha comes from the argument alone.
    return {component((value >> 16) & 0xFF, 255.0f), component((value >> 8) & 0xFF, 255.0f),
            component(value & 0xFF, 255.0f), alpha};
}

UIColor fromShortHexValue(unsigned value) {
    return fromShortHexValue(value, 1.0);
}

UIColor fromShortHexValue(unsigned value, double alpha) {
    // Dividing a digit by 15 matches doubling it in the long form: 0xF80 gives green 8 / 15, the
    // same fraction as 0x88 / 255.
    return {component((value >> 8) & 0xF, 15.0f), component((value >> 4) & 0xF, 15.0f),
            component(value & 0xF, 15.0f), alpha};
}

static unsigned scanHex(const std::string& pair) {
    unsigned value = 0;
    for (char c : pair) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            break;
        // Letters must already be upper case, because 'A' is the base for them; colorWithHexString
        // converts the text first. "FF" gives 15 * 16 + 15 = 255.
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
    }
    return value;
}

UIColor colorWithHexString(const std::string& text) {
    std::string s = URLEncode::trimmedWhitespaceAndNewlineString(text);
    // Upper case serves both the "0X" comparison below and scanHex, so "0xff8000" and "#FF8000"
    // give the same colour.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (s.size() <= 5)
        return UIColor::clear();
    if (s.rfind("0X", 0) == 0)
        s.erase(0, 2);
    if (s.rfind("#", 0) == 0)
        s.erase(0, 1);
    // Checked again after the prefix is gone: "#12345" has six characters and passes the first
    // length check, but only five digits are left here.
    if (s.size() != 6)
        return UIColor::clear();
    return {component(scanHex(s.substr(0, 2)), 255.0f), component(scanHex(s.substr(2, 2)), 255.0f),
            component(scanHex(s.substr(4, 2)), 255.0f), 1.0};
}

} // namespace HexExtention

namespace DNColor {

std::shared_ptr<UIImage> imageWithColor(const UIColor& color) {
    return UIImage::imageWithColor(color, {1, 1});
}

std::shared_ptr<UIImage> gradientColorImageFromColors(const std::vector<UIColor>& colors, int gradientType,
                                                      CGSize size) {
    // Pixel counts are rounded up so that a fractional size is still covered: a width of 10.4
    // gives 11 columns.
    const int w = static_cast<int>(std::ceil(size.width)), h = static_cast<int>(std::ceil(size.height));
    // Tested before the buffer is allocated, so its size is bounded by kMaxDimension. Callers must
    // be ready for a null image when there is no colour or the size is out of range.
    if (colors.empty() || w <= 0 || h <= 0 || w > UIImage::kMaxDimension || h > UIImage::kMaxDimension)
        return nullptr;
    // The gradient runs along the line from start to end, top to bottom unless a type below moves
    // an end. It uses the unrounded size, so the last pixel centre can lie past the end: 10.5 in a
    // width of 10.4.
    CGPoint start{0, 0}, end{0, size.height};
    if (gradientType == 1)
        end = {size.width, 0};
    else if (gradientType == 2)
        end = {size.width, size.height};
    else if (gradientType == 3)
        start = {size.width, 0}, end = {0, size.height};
    // For each pixel, t is its centre projected onto this line, as a fraction of the line's
    // length. With type 1 and a width of 100, px = 24 gives 24.5 * 100 / 10000 = 0.245.
    const double dx = end.x - start.x, dy = end.y - start.y, len2 = dx * dx + dy * dy;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            // Extended beyond both ends: positions outside take the end colours.
            double t = len2 > 0 ? ((px + 0.5 - start.x) * dx + (py + 0.5 - start.y) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            UIColor c = colors.front();
            if (colors.size() > 1) {
                // The colours are spaced evenly along the line. With three of them, t = 0.245
                // gives pos 0.49, which is 49% of the way from the first to the second.
                const double pos = t * static_cast<double>(colors.size() - 1);
                // At t = 1 pos equals the last index, so i is held one below it to keep colors[i +
                // 1] in range. f is then 1, which yields the last colour.
                const std::size_t i = std::min(static_cast<std::size_t>(pos), colors.size() - 2);
                const double f = pos - static_cast<double>(i);
                const UIColor &a = colors[i], &b = colors[i + 1];
                c = {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                     a.blue + (b.blue - a.blue) * f, 1};
            }
            // The cast comes first so that the offset is computed in std::size_t rather than in
            // int.
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(py) * w + px) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(c.red * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(c.green * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(c.blue * 255));
            p[3] = 255; // the image is opaque
        }
    return UIImage::imageWithRGBA(rgba.data(), w, h, 1);
}

std::shared_ptr<UIImage> sdkImageNamed(const std::string& name) {
    return UIImage::imageNamed(URLEncode::getImagePath(name));
}

} // namespace DNColor

namespace FillColor {
void setBackgroundColorForState(platform::UIButton& button, const UIColor& color, unsigned state) {
    // The colour goes in as a background image because that setter takes a state, so each state
    // can have a colour of its own.
    button.setBackgroundImage(DNColor::imageWithColor(color), state);
}
} // namespace FillColor

namespace ViewExtension {
using platform::UIView;
void setX(UIView& v, double value) {
    auto f = v.frame();
    f.origin.x = value;
    v.setFrame(f);
}
void setY(UIView& v, double value) {
    auto f = v.frame();
    f.origin.y = value;
    v.setFrame(f);
}
void setWidth(UIView& v, double value) {
    auto f = v.frame();
    // The origin stays, so a wider view grows to the right and its right edge and centre move.
    f.size.width = value;
    v.setFrame(f);
}
void setHeight(UIView& v, double value) {
    auto f = v.frame();
    f.size.height = value;
    v.setFrame(f);
}
void setSize(UIView& v, CGSize value) {
    auto f = v.frame();
    f.size = value;
    v.setFrame(f);
}
void setOrigin(UIView& v, CGPoint value) {
    auto f = v.frame();
    f.origin = value;
    v.setFrame(f);
}
void setCenterX(UIView& v, double value) {
    v.setCenter({value, v.center().y});
}
void setCenterY(UIView& v, double value) {
    v.setCenter({v.center().x, value});
}
void setRight(UIView& v, double value) {
    // Worked out from the present width, so set the width first. A right edge of 100 with a width
    // of 30 puts x at 70; a later setWidth moves that edge away again.
    setX(v, value - width(v));
}
void setBottom(UIView& v, double value) {
    setY(v, value - height(v));
}
void setLayerBorderWidth(UIView& v, double w, const UIColor& color) {
    v.setBorder(w, color);
}
void setLayerCornerRadius(UIView& v, double radius) {
    v.setCornerRadius(radius);
    // This also cuts off a shadow, which lies outside the bounds. On a view that has been through
    // setShadowWithCornerRadius, it reverses the clipping chosen there.
    v.setClipsToBounds(true);
}
void setCornerRadiusCorners(UIView& v, double radius, unsigned corners) {
    // The bounds are read now, so the view needs its final size before the call, and another call
    // after a resize.
    v.setCornerMask(radius, corners, v.bounds());
}
void setShadowWithCornerRadius(UIView& v, double cornerRadius, double shadowRadius, CGSize offset) {
    const double grey = static_cast<double>(230.0f / 255.0f);
    v.setShadow({UIColor::rgb(grey, grey, grey), 0.9, offset, shadowRadius});
    // The shadow falls outside the view's bounds and would be cut off by clipping. Subviews are
    // therefore not clipped to the rounded corners.
    v.setClipsToBounds(false);
    v.setCornerRadius(cornerRadius);
}
void setShadow(UIView& v) {
    setShadowWithCornerRadius(v, 5, 3, {0, 0});
}
void setShadowWithRadius(UIView& v, double cornerRadius) {
    setShadowWithCornerRadius(v, cornerRadius, 3, {0, 0});
}
} // namespace ViewExtension

namespace LabelHeight {
double getLabelHeightByWidth(double width, const std::string& title, const platform::UIFont& font) {
    platform::UITextStyle style;
    style.font = font;
    // Zero means no limit on the number of lines, as in UIKit; the width alone decides where the
    // text wraps.
    style.numberOfLines = 0;
    return platform::measureText(platform::NSAttributedString(title), style, width).height;
}
} // namespace LabelHeight

namespace DNImageTitleSpacing {
void layoutButtonWithEdgeInsetsStyle(platform::UIButton& button, int style, double s) {
    // Only the size is used, not the position. Image and title are measured once here, so a later
    // change to either needs another call.
    const CGRect image = button.imageRect();
    const double iw = image.size.width, ih = image.size.height;
    platform::UITextStyle text;
    text.font = button.titleFont();
    const CGSize title = platform::measureText(platform::NSAttributedString(button.currentTitle()), text, 0);
    const double lw = title.width, lh = title.height;
    platform::UIEdgeInsets titleInsets, imageInsets;
    switch (style) {
    case 0:
        // Insets are top, left, bottom, right, and a negative one extends the area on that side.
        // The title's area grows left by the image's width and the image's area grows right by the
        // title's width, so both can be centred on the same vertical line.
        titleInsets = {0, -iw, -ih - s / 2, 0};
        imageInsets = {-lh - s / 2, 0, 0, -lw};
        break;
    case 1:
        // Opposite values on the two sides shift a part without resizing its area. With s = 10 the
        // title moves right by 5 and the image left by 5, opening a gap of 10.
        titleInsets = {0, s / 2, 0, -s / 2};
        imageInsets = {0, -s / 2, 0, s / 2};
        break;
    case 2:
        titleInsets = {-ih - s / 2, -iw, 0, 0};
        imageInsets = {0, 0, -lh - s / 2, -lw};
        break;
    case 3:
        // The two swap places. With iw = 20, lw = 60 and s = 10 the title moves left by 25 and the
        // image right by 65: from 0 to 20 and 20 to 80, the image goes to 65 to 85 and the title
        // to -5 to 55, leaving a gap of 10.
        titleInsets = {0, -iw - s / 2, 0, iw + s / 2};
        imageInsets = {0, lw + s / 2, 0, -lw - s / 2};
        break;
    default:
        // The untouched insets are still written below, so an unknown style replaces those of an
        // earlier call.
        break;
    }
    button.setTitleEdgeInsets(titleInsets);
    button.setImageEdgeInsets(imageInsets);
}
} // namespace DNImageTitleSpacing

namespace DNExtension {
void setGameIconWithUrlStr(const std::shared_ptr<platform::UIImageView>& view, const std::string& urlStr,
                           const std::string& placeIcon) {
    if (!view)
        return;
    if (URLEncode::isURL(urlStr)) {
        // An empty placeIcon is passed on as a null placeholder, without looking up an image by an
        // empty name.
        platform::UIImageLoader::setImageWithURL(
            view, urlStr, placeIcon.empty() ? nullptr : DNColor::sdkImageNamed(placeIcon));
    } else if (!placeIcon.empty()) {
        view->setImage(DNColor::sdkImageNamed(placeIcon));
    }
}
} // namespace DNExtension

namespace BarButtonExtension {
std::shared_ptr<platform::UIBarButtonItem> itemWithAction(std::function<void()> action,
                                                          const std::string& image,
                                                          const std::string& highImage, CGSize size) {
    auto button = std::make_shared<platform::UIButton>(platform::UIButtonType::Custom);
    auto normal = UIImage::imageNamed(image);
    button->setBackgroundImage(normal, platform::UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed(highImage), platform::UIControlStateHighlighted);
    // The whole size is replaced, a given height included: {0, 44} with a 24 x 24 image becomes 24
    // x 24. If the image isn't found the size stays as passed, so the button has no width.
    if (size.width == 0 && normal)
        size = normal->size();
    button->setFrame(CGRect(0, 0, size.width, size.height));
    // Calling an empty std::function throws, so without an action the button gets no handler. The
    // handler keeps its own copy of the action, and with it whatever the action captured.
    if (action)
        button->addTarget(platform::UIControlEventTouchUpInside,
                          [action](platform::UIControl&) { action(); });
    return std::make_shared<platform::UIBarButtonItem>(button);
}
} // namespace BarButtonExtension

namespace DNAddition {
void pause(platform::NSTimer& timer) {
    if (timer.isValid())
        timer.pause();
}
void resume(platform::NSTimer& timer) {
    if (timer.isValid())
        timer.resumeAfter(0);
}
void resumeWithTimeInterval(platform::NSTimer& timer, double seconds) {
    if (timer.isValid())
        timer.resumeAfter(seconds);
}
std::shared_ptr<platform::NSTimer> scheduledBlockTimerWithTimeInterval(double seconds, bool repeats,
                                                                       platform::NSTimer::Block block) {
    // The wrapper tolerates an empty block: the timer still runs but does nothing. The block
    // receives the timer, so it can invalidate it from inside.
    return platform::NSTimer::scheduledTimer(seconds, repeats, [block](platform::NSTimer& t) {
        if (block)
            block(t);
    });
}
} // namespace DNAddition

std::string DeveicePlatform::platform() {
    struct utsname info {};
    // When uname fails the result is an empty string, which is not a model name.
    if (uname(&info) != 0)
        return {};
    return platformForMachine(info.machine);
}

std::string DeveicePlatform::platformForMachine(const std::string& m) {
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    auto begins = [&m](const char* p) { return m.rfind(p, 0) == 0; };
    if (begins("iPhone3"))
        return "iPhone 4";
    if (m == "iPhone4,1")
        return "iPhone 4S";
    // Where one family number covers two models, the part after the comma decides, so these are
    // compared in full instead of by prefix.
    if (m == "iPhone5,1" || m == "iPhone5,2")
        return "iPhone 5";
    if (m == "iPhone5,3" || m == "iPhone5,4")
        return "iPhone 5C";
    if (begins("iPhone6"))
        return "iPhone 5S";
    if (m == "iPhone7,1")
        return "iPhone 6 Plus";
    if (m == "iPhone7,2")
        return "iPhone 6";
    if (m == "i386" || m == "x86_64")
        return "Simulator";
    // A machine name not listed above comes back unchanged, for example "iPhone10,3".
    return m;
}
