#pragma once
// The engine's logo overlay. Its settings come from the integer option
// "nimbo.logo" (0: no logo, nothing is drawn).
#include "engine/runtime/core/ContextMembers.h"

namespace nimbo {

class NimboSplash : public RuntimeSplash {
public:
    NimboSplash();
    void draw(RuntimeGLContext* screen, float dt) override;
    void onGameRunning() override { gameRunning_ = true; }
    void onPause() override { paused_ = true; }
    void onResume() override;

    int settings() const { return settings_; }
    bool isPaused() const { return paused_; }
    bool isGameRunning() const { return gameRunning_; }

private:
    int settings_ = 0;
    bool paused_ = false;
    bool gameRunning_ = false;
    float elapsed_ = 0;
};

} // namespace nimbo
