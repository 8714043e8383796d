#pragma once
// Helpers the welfare tab's pages share: those of every tab page, and the
// tab's storyboard scenes.
#include "usercentre/core/ui/DNPageCommon.h"

namespace DNWelfare {

using namespace DNPage;

// Registers the tab's scenes of the storyboard "DNSuTabBarVC" (once).
void registerScenes();

} // namespace DNWelfare
