#pragma once
// The context's media member: creates the audio engine when the context
// initialises, passes it the per-tick update and the context's pause and
// resume, and registers the script classes NativeAudio and NativeVideo.
#include "engine/runtime/core/RuntimeSystem.h"

#include <memory>

namespace nimbo {

class AudioEngine;
class NativeContext;

class MediaSystem : public RuntimeSystem {
public:
    explicit MediaSystem(NativeContext* context);
    ~MediaSystem() override;

    bool init() override;
    void update(float dt) override;
    void pause() override;
    void resume() override;

    AudioEngine* engine() const { return engine_.get(); }
    // The engine of the media member that exists now (one context at a
    // time), or null.
    static AudioEngine* currentEngine();
    // nimbo_native.NativeAudio and NativeVideo at every script set-up.
    static void registerScriptClasses();

private:
    NativeContext* context_;
    std::unique_ptr<AudioEngine> engine_;
};

} // namespace nimbo
