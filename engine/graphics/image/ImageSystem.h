#pragma once
// The registry of images by id, a member of the native context.
#include "engine/runtime/core/RuntimeSystem.h"

#include <map>

namespace nimbo {

class NativeContext;

class ImageSystem : public RuntimeSystem {
public:
    explicit ImageSystem(NativeContext* context) : context_(context) {}
    bool init() override { return true; }
    void update(float) override {}
    void pause() override {}
    void resume() override {}

    NativeContext* context() const { return context_; }
    std::size_t imageCount() const { return images_.size(); }

private:
    NativeContext* context_;
    std::map<int, void*> images_;
};

} // namespace nimbo
