#pragma once
// Drawing helpers shared by the pay screens.
#include "platform/uikit/UIButton.h"

namespace DNPayViews {

// A solid background for a button state, made at the button's own size so
// it is drawn unscaled with sharp edges.
inline void fill(platform::UIButton& button, const platform::UIColor& color, unsigned state,
                 platform::CGSize size) {
    button.setBackgroundImage(platform::UIImage::imageWithColor(color, size), state);
}

} // namespace DNPayViews
