#pragma once
// Small helpers on the platform's view, colour, image, button, bar-item and
// timer classes that every SDK screen uses. Each group is named after the
// extension it stands for; none keeps state of its own.
#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace HexExtention {
// 0xAARRGGBB; a zero alpha byte means opaque.
platform::UIColor fromHexValue(unsigned value);
platform::UIColor fromHexValue(unsigned value, double alpha);
// 0xRGB.
platform::UIColor fromShortHexValue(unsigned value);
platform::UIColor fromShortHexValue(unsigned value, double alpha);
// Six hex digits, alone or after "#" or "0X" (blanks around allowed); the
// clear colour for anything else.
platform::UIColor colorWithHexString(const std::string& text);
} // namespace HexExtention

namespace DNColor {
// A 1 x 1 image of the colour.
std::shared_ptr<platform::UIImage> imageWithColor(const platform::UIColor& color);
// Gradient types: 1 left to right, 2 top left to bottom right, 3 top right to
// bottom left, anything else top to bottom.
std::shared_ptr<platform::UIImage> gradientColorImageFromColors(const std::vector<platform::UIColor>& colors,
                                                                int gradientType, platform::CGSize size);
// From the SDK resource bundle when the application carries it; the name may
// come with or without ".png".
std::shared_ptr<platform::UIImage> sdkImageNamed(const std::string& name);
} // namespace DNColor

namespace LayerColor {
inline platform::UIColor borderUIColor(const platform::UIView& v) {
    return v.borderColor();
}
inline void setBorderUIColor(platform::UIView& v, const platform::UIColor& color) {
    v.setBorderColor(color);
}
} // namespace LayerColor

namespace FillColor {
// The colour fills the button in that state.
void setBackgroundColorForState(platform::UIButton& button, const platform::UIColor& color, unsigned state);
} // namespace FillColor

namespace ViewExtension {
inline double x(const platform::UIView& v) {
    return v.frame().origin.x;
}
inline double y(const platform::UIView& v) {
    return v.frame().origin.y;
}
inline double width(const platform::UIView& v) {
    return v.frame().size.width;
}
inline double height(const platform::UIView& v) {
    return v.frame().size.height;
}
inline double left(const platform::UIView& v) {
    return x(v);
}
inline double top(const platform::UIView& v) {
    return y(v);
}
inline double right(const platform::UIView& v) {
    return x(v) + width(v);
}
inline double bottom(const platform::UIView& v) {
    return y(v) + height(v);
}
inline double centerX(const platform::UIView& v) {
    return v.center().x;
}
inline double centerY(const platform::UIView& v) {
    return v.center().y;
}
void setX(platform::UIView& v, double value);
void setY(platform::UIView& v, double value);
void setWidth(platform::UIView& v, double value);
void setHeight(platform::UIView& v, double value);
void setSize(platform::UIView& v, platform::CGSize value);
void setOrigin(platform::UIView& v, platform::CGPoint value);
void setCenterX(platform::UIView& v, double value);
void setCenterY(platform::UIView& v, double value);
inline void setLeft(platform::UIView& v, double value) {
    setX(v, value);
}
inline void setTop(platform::UIView& v, double value) {
    setY(v, value);
}
// Move the view so that that edge lies at the value; the size stays.
void setRight(platform::UIView& v, double value);
void setBottom(platform::UIView& v, double value);
void setLayerBorderWidth(platform::UIView& v, double width, const platform::UIColor& color);
// Rounds the corners and clips the subviews to them.
void setLayerCornerRadius(platform::UIView& v, double radius);
// Cuts the view to its present bounds with only the chosen corners
// (platform::UIRectCorner bits) rounded.
void setCornerRadiusCorners(platform::UIView& v, double radius, unsigned corners);
// The soft light-grey card shadow, corners rounded at 5.
void setShadow(platform::UIView& v);
void setShadowWithRadius(platform::UIView& v, double cornerRadius);
void setShadowWithCornerRadius(platform::UIView& v, double cornerRadius, double shadowRadius,
                               platform::CGSize offset);
} // namespace ViewExtension

namespace LabelHeight {
// Height of a label of that width showing the text on as many lines as needed.
double getLabelHeightByWidth(double width, const std::string& title, const platform::UIFont& font);
} // namespace LabelHeight

namespace DNImageTitleSpacing {
// Styles: 0 image above title, 1 image left, 2 image below, 3 image right;
// others leave both where the button puts them. Call once image and title are set.
void layoutButtonWithEdgeInsetsStyle(platform::UIButton& button, int style, double space);
} // namespace DNImageTitleSpacing

namespace DNExtension {
// A URL loads the remote image (with the placeholder meanwhile); a text that
// is no URL shows the placeholder; without either nothing changes.
void setGameIconWithUrlStr(const std::shared_ptr<platform::UIImageView>& view, const std::string& urlStr,
                           const std::string& placeIcon);
} // namespace DNExtension

namespace BarButtonExtension {
// A bar item showing the application's named images; a zero width takes the
// image's own size.
std::shared_ptr<platform::UIBarButtonItem> itemWithAction(std::function<void()> action,
                                                          const std::string& image,
                                                          const std::string& highImage,
                                                          platform::CGSize size);
} // namespace BarButtonExtension

namespace DNAddition {
// Each does nothing on an invalidated timer.
void pause(platform::NSTimer& timer);
void resume(platform::NSTimer& timer);
void resumeWithTimeInterval(platform::NSTimer& timer, double seconds);
std::shared_ptr<platform::NSTimer> scheduledBlockTimerWithTimeInterval(double seconds, bool repeats,
                                                                       platform::NSTimer::Block block);
} // namespace DNAddition

class DeveicePlatform {
public:
    // The device-model name of this machine.
    static std::string platform();
    // The name for a machine name as uname reports it.
    static std::string platformForMachine(const std::string& machine);
};
