#pragma once
// A member of the native context with a per-frame update and the pause and
// resume of the game.
namespace nimbo {

class RuntimeSystem {
public:
    virtual ~RuntimeSystem() = default;
    virtual bool init() = 0;
    virtual void update(float dt) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// A member whose behaviour is not there yet: it takes every call and does nothing.
class EmptyRuntimeSystem : public RuntimeSystem {
public:
    bool init() override { return true; }
    void update(float) override {}
    void pause() override {}
    void resume() override {}
};

} // namespace nimbo
