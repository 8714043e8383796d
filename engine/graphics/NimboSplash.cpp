#include "engine/graphics/NimboSplash.h"

#include "engine/runtime/base/RuntimeOptions.h"

namespace nimbo {

NimboSplash::NimboSplash() : settings_(RuntimeOptions::getInt("nimbo.logo", 0)) {}

void NimboSplash::draw(RuntimeGLContext*, float dt) {
    if (paused_ || settings_ == 0) return;
    elapsed_ += dt;
}

void NimboSplash::onResume() {
    paused_ = false;
    elapsed_ = 0;
}

} // namespace nimbo
