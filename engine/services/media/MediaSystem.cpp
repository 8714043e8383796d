/*
 * Publishes the audio engine to the script classes: init() makes it and sets gCurrent, which
 * currentEngine() reads until the destructor clears it. update, pause and resume pass straight to
 * the engine and do nothing before init().
 */
#include "engine/services/media/MediaSystem.h"

#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/media/AudioEngine.h"
#include "engine/services/media/NativeAudio.h"
#include "engine/services/media/NativeVideo.h"

namespace nimbo {

namespace {
MediaSystem* gCurrent = nullptr;
}

MediaSystem::MediaSystem(NativeContext* context) : context_(context) {}

MediaSystem::~MediaSystem() {
    // Cleared before the engine goes, so currentEngine() gives null during teardown. If another
    // member's init() has taken the pointer since, it stays.
    if (gCurrent == this)
        gCurrent = nullptr;
    engine_.reset();
}

bool MediaSystem::init() {
    if (!engine_)
        engine_ = std::make_unique<AudioEngine>(context_);
    gCurrent = this;
    return engine_ != nullptr;
}

void MediaSystem::update(float dt) {
    if (engine_)
        engine_->update(dt);
}

void MediaSystem::pause() {
    if (engine_)
        engine_->pause();
}

void MediaSystem::resume() {
    if (engine_)
        engine_->resume();
}

AudioEngine* MediaSystem::currentEngine() {
    return gCurrent ? gCurrent->engine() : nullptr;
}

void MediaSystem::registerScriptClasses() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Audio, installNativeAudioClass);
    ScriptEngine::registerInstaller(ScriptClassSlot::Video, installNativeVideoClass);
}

} // namespace nimbo
