#pragma once
// Helpers the strategy tab's pages share: those of every tab page, and the
// SDK's web page.
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/ui/DNPageCommon.h"

#include <string>

namespace DNStrategy {

using namespace DNPage;

// The SDK's web page from the storyboard, titled `name`, pushed on `from`'s
// navigation controller; its back button comes back once the page's own
// history is used up.
void pushWebPage(platform::UIViewController* from, const std::string& name, const std::string& url);

} // namespace DNStrategy
