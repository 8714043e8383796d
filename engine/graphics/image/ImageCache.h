#pragma once
// The texture restore list, told the low-memory flag every frame.
#include "engine/runtime/core/ContextMembers.h"

namespace nimbo {

class ImageCache : public RuntimeImageCache {
public:
    void setLowMemory(bool low) override { lowMemory_ = low; }
    bool isLowMemory() const { return lowMemory_; }

private:
    bool lowMemory_ = false;
};

} // namespace nimbo
