/*
 * Turns script calls into operations on one AudioPlayer, and the player's events into calls on the
 * script's callback object. load() makes a fresh player; its can-play event, arriving through
 * dispatchEvent(), opens the way for play(), and a play asked for earlier waits in pendingPlay_. A
 * position the player could not apply waits in pendingTime_, a volume set without a player in
 * pendingVolume_. A callback may load, destroy or play again, so methods that go on after firing
 * hold a reference to the object and look at player_ or playing_ anew.
 */
#include "engine/services/media/NativeAudio.h"

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/services/media/AudioPlayer.h"
#include "engine/services/media/MediaSystem.h"

#include <algorithm>
#include <cmath>

namespace nimbo {

namespace {

JSClassRef gNativeAudioClass = nullptr;

// The index is the event code: 0 gives onCanplay, 3 onTimeUpdate, 9 onSeeked. The order must
// follow the codes passed to fire().
const char* const kEventNames[10] = {"onCanplay", "onEnd",  "onError",   "onTimeUpdate", "onPlay",
                                     "onPause",   "onStop", "onWaiting", "onSeeking",    "onSeeked"};

} // namespace

const char* NativeAudio::eventName(int code) {
    return code >= 0 && code < 10 ? kEventNames[code] : nullptr;
}

NativeAudio::NativeAudio() = default;

NativeAudio::~NativeAudio() {
    destroyPlayer();
    callbacks_.reset();
}

void NativeAudio::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, gNativeAudioClass, this);
}

void NativeAudio::setCallbackObject(ScriptObject* callbacks) {
    callbacks_ = callbacks;
}

void NativeAudio::fire(int code) {
    if (!callbacks_)
        return;
    // A second reference keeps the callback object alive through the call, since the script may
    // replace it or call destroy() from inside.
    ScriptRef<ScriptObject> target = callbacks_;
    CoreObject::callMethod(target.get(), RESULT_IGNORE, eventName(code), 0, nullptr).destroy();
}

void NativeAudio::destroyPlayer() {
    // player_ is cleared before the delete, so an event from the dying player no longer matches in
    // dispatchEvent() and is dropped.
    AudioPlayer* player = player_;
    player_ = nullptr;
    delete player;
}

void NativeAudio::destroy() {
    // Callbacks go first, so nothing is fired to the script while the player is torn down.
    callbacks_.reset();
    destroyPlayer();
}

// Replaces the player and forgets the old sound's state and length. Rate, pitch and routing belong
// to this object and are handed on; pendingTime_ is left alone, so a position set before load() is
// where the first play starts.
void NativeAudio::load(const std::string& path) {
    destroyPlayer();
    pendingPlay_ = false;
    playing_ = false;
    loadState_ = LOAD_NONE;
    knownDuration_ = 0;
    AudioEngine* engine = MediaSystem::currentEngine();
    if (!engine) {
        // No audio engine in this process: the sound cannot load.
        ObjectRef<NativeAudio> keep(this);
        loadState_ = LOAD_ERROR;
        fire(AUDIO_ERROR);
        return;
    }
    player_ = engine->createPlayer(this);
    player_->setRate(rate_, keepPitch_);
    player_->setRouted(routed_);
    player_->setPath(path);
    player_->bindCache(engine->getCache(path, player_));
}

void NativeAudio::playFailed() {
    // Nothing sounds (every source is busy or the start failed): the object
    // does not pretend to play.
    playing_ = false;
    pendingPlay_ = false;
    fire(AUDIO_ERROR);
}

// A play while already playing, after a failed load, or with the engine paused in runtime mode 1
// returns without an event. Before the sound is ready, onWaiting fires and the request is
// remembered. Otherwise onPlay fires first and the player starts after it.
void NativeAudio::play() {
    ObjectRef<NativeAudio> keep(this);
    AudioEngine* engine = player_ ? player_->engine() : nullptr;
    if (playing_)
        return;
    if (engine && engine->isPaused() && engine->runtimeMode() == 1)
        return;
    if (loadState_ == LOAD_ERROR)
        return;
    if (loadState_ != LOAD_CAN_PLAY || !player_) {
        fire(AUDIO_WAITING);
        pendingPlay_ = true;
        return;
    }
    // Tested before onPlay, so the script gets onError alone when the sources are all taken. A
    // free source matters just for a sound to be heard now: there is a device, the sound is not
    // routed, its rate is above 0, the engine runs and the player holds no source yet.
    if (engine && engine->hasDevice() && !routed_ && rate_ > 0 && !engine->isPaused() && !player_->source() &&
        !engine->hasFreeSource()) {
        playFailed();
        return;
    }
    AudioPlayer* player = player_;
    fire(AUDIO_PLAY);
    if (player != player_ || playing_)
        return; // the callback loaded again or played already
    playing_ = true;
    // After a pause at 12.5 s the player is set to 12.5 and pendingTime_ returns to 0, so a later
    // loop does not begin at 12.5 again.
    player_->setTime(pendingTime_);
    if (pendingTime_ > 0)
        pendingTime_ = 0;
    if (pendingVolume_ >= 0) {
        player_->setVolume(pendingVolume_);
        // Applied once: later volume writes are the player's own.
        pendingVolume_ = -1.0f;
    }
    if (!player_->play(false))
        playFailed();
}

// Starts the player without firing onPlay, for a loop or for a play that waited for the load. Does
// nothing if a callback has already started the sound.
void NativeAudio::restart() {
    if (playing_ || !player_)
        return;
    playing_ = true;
    player_->setTime(pendingTime_);
    if (!player_->play(false))
        playFailed();
}

void NativeAudio::pause() {
    ObjectRef<NativeAudio> keep(this);
    if (!playing_)
        return;
    playing_ = false;
    pendingPlay_ = false;
    if (player_) {
        // play() seeks to pendingTime_, so without this the sound would not go on from where it
        // was paused.
        pendingTime_ = player_->getCurrentTime();
        player_->pause(false);
    } else {
        pendingTime_ = 0;
    }
    fire(AUDIO_PAUSE);
}

// Unless a callback steps in, the script hears onStop, onSeeking, onSeeked and onCanplay, in that
// order. playing_ is cleared first, which keeps setCurrentTime() from adding its own onWaiting and
// onCanplay.
void NativeAudio::stop() {
    ObjectRef<NativeAudio> keep(this);
    if (!playing_)
        return;
    playing_ = false;
    pendingPlay_ = false;
    // Also a sound that has just ended gives its source back here, so the
    // engine never keeps a stopped player that it can no longer report.
    if (player_)
        player_->pause(false);
    fire(AUDIO_STOP);
    setCurrentTime(0);
    // Needed as well as the seek: when the player applies the time itself, setCurrentTime() leaves
    // pendingTime_ as it was.
    pendingTime_ = 0;
    // The object can play again; stop does not start it, autoplay or not.
    fire(AUDIO_CAN_PLAY);
    loadState_ = LOAD_CAN_PLAY;
}

void NativeAudio::onLoadError() {
    ObjectRef<NativeAudio> keep(this);
    loadState_ = LOAD_ERROR;
    playing_ = false;
    pendingPlay_ = false;
    fire(AUDIO_ERROR);
}

// Seeks, or records the position for the next play. If setTime(30) returns false, 30 stays in
// pendingTime_ and play() starts there. For a playing, loaded sound onWaiting also comes before
// the seek and onCanplay after it.
void NativeAudio::setCurrentTime(float t) {
    ObjectRef<NativeAudio> keep(this);
    if (!player_) {
        pendingTime_ = t;
        return;
    }
    fire(AUDIO_SEEKING);
    // The callback may have called destroy(), which leaves no player; the same holds after
    // onWaiting.
    if (!player_)
        return;
    if (playing_)
        fire(AUDIO_WAITING);
    if (!player_)
        return;
    if (!player_->setTime(t))
        pendingTime_ = t;
    fire(AUDIO_SEEKED);
    if (playing_ && loadState_ == LOAD_CAN_PLAY)
        fire(AUDIO_CAN_PLAY);
}

float NativeAudio::currentTime() {
    return player_ ? player_->getCurrentTime() : 0.0f;
}

// Without a player the value waits for play(), which takes a negative one as nothing pending.
void NativeAudio::setVolume(float volume) {
    if (player_)
        player_->setVolume(volume);
    else
        pendingVolume_ = volume;
}

void NativeAudio::setRate(float rate, bool keepPitch) {
    // A negative speed is held at 0: -2 is stored, and read back, as 0.
    rate_ = std::max(rate, 0.0f);
    keepPitch_ = keepPitch;
    if (player_)
        player_->setRate(rate_, keepPitch_);
}

void NativeAudio::setRouted(bool routed) {
    routed_ = routed;
    if (player_)
        player_->setRouted(routed);
}

float NativeAudio::volume() const {
    return player_ ? player_->volume() : 1.0f;
}

float NativeAudio::duration() const {
    // A player lets go of its cache when the sound ends; the sound's length
    // stays what it was.
    AudioCache* cache = player_ ? player_->cache() : nullptr;
    return cache && cache->state == AudioCache::READY ? cache->duration : knownDuration_;
}

// Events of a player that load() or destroy() has dropped are ignored, so a late one cannot change
// the state of the new sound. The range check keeps the code inside kEventNames.
void NativeAudio::dispatchEvent(AudioPlayer* player, int code) {
    if (player != player_ || code < 0 || code > 9)
        return;
    ObjectRef<NativeAudio> keep(this);
    switch (code) {
    case AUDIO_TIME_UPDATE:
        if (timeListeners_ >= 1 && playing_)
            fire(code);
        break;
    case AUDIO_ENDED:
        // Cleared before onEnd, so the callback may start the sound itself; restart() then finds
        // it playing and leaves it. If the callback loaded another sound, the player test below
        // stops the loop.
        playing_ = false;
        fire(code);
        if (loop && player == player_)
            restart();
        break;
    case AUDIO_CAN_PLAY:
        if (AudioCache* cache = player->cache(); cache && cache->state == AudioCache::READY)
            knownDuration_ = cache->duration;
        fire(code);
        if (player != player_)
            break;
        // Set after the callback, so a play() made inside the first onCanplay still finds the
        // sound unready: it fires onWaiting and sets pendingPlay_, and the code below starts the
        // sound. Autoplay goes through play() and fires onPlay; a waiting play goes through
        // restart(), which does not.
        loadState_ = LOAD_CAN_PLAY;
        if (autoplay) {
            play();
        } else if (pendingPlay_) {
            pendingPlay_ = false;
            restart();
        }
        break;
    case AUDIO_ERROR:
        // Before the sound could play this is a failed load; afterwards a
        // failed start, and the sound stays playable.
        if (loadState_ != LOAD_CAN_PLAY)
            loadState_ = LOAD_ERROR;
        playing_ = false;
        pendingPlay_ = false;
        fire(code);
        break;
    default:
        fire(code);
        break;
    }
}

// ---------------------------------------------------------------------------

namespace {

// Values that convert to NaN, such as undefined, become 0, so no NaN from a script reaches the
// time, volume or rate.
float numberArg(JSContextRef ctx, JSValueRef v) {
    double d = JSUtil::toNumber(ctx, v);
    return std::isnan(d) ? 0.0f : static_cast<float>(d);
}

JSValueRef jsLoad(JSContextRef ctx, NativeAudio* self, size_t count, const JSValueRef args[]) {
    self->load(JSUtil::toStdString(ctx, JSUtil::arg(0, count, args)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsPlay(JSContextRef ctx, NativeAudio* self, size_t, const JSValueRef[]) {
    self->play();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsPause(JSContextRef ctx, NativeAudio* self, size_t, const JSValueRef[]) {
    self->pause();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsStop(JSContextRef ctx, NativeAudio* self, size_t, const JSValueRef[]) {
    self->stop();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsDestroy(JSContextRef ctx, NativeAudio* self, size_t, const JSValueRef[]) {
    self->destroy();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsOnLoadError(JSContextRef ctx, NativeAudio* self, size_t, const JSValueRef[]) {
    self->onLoadError();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsSetCallbackObject(JSContextRef ctx, NativeAudio* self, size_t count, const JSValueRef args[]) {
    JSValueRef v = JSUtil::arg(0, count, args);
    // A value that is not an object clears the callbacks. The reference from fromValue() is given
    // up below, once the object has been stored.
    ScriptObject* callbacks = v && JSUtil::isObject(ctx, v) ? CoreObject::fromValue(ctx, v) : nullptr;
    self->setCallbackObject(callbacks);
    if (callbacks)
        callbacks->decRef();
    return JSValueMakeUndefined(ctx);
}

// Counts listeners rather than switching: true adds one, false takes one away. Two on and one off
// leave 1, so onTimeUpdate still fires.
JSValueRef jsOnSetTimeCallback(JSContextRef ctx, NativeAudio* self, size_t count, const JSValueRef args[]) {
    self->onSetTimeCallback(JSUtil::toBool(ctx, JSUtil::arg(0, count, args)));
    return JSValueMakeUndefined(ctx);
}

// The accessor is a template argument, so each property gets a plain function that fits
// JavaScriptCore's table. An object with no NativeAudio behind it reads as undefined.
template <JSValueRef (*Get)(JSContextRef, NativeAudio*)>
JSValueRef getter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    NativeAudio* self = JSUtil::native<NativeAudio>(object);
    return self ? Get(ctx, self) : JSValueMakeUndefined(ctx);
}

template <void (*Set)(JSContextRef, NativeAudio*, JSValueRef)>
bool setter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    NativeAudio* self = JSUtil::native<NativeAudio>(object);
    if (self)
        Set(ctx, self, value);
    // True tells JavaScriptCore the write has been handled, so it looks no further for a place to
    // store it.
    return true;
}

JSValueRef getDuration(JSContextRef ctx, NativeAudio* self) {
    return JSUtil::makeNumber(ctx, self->duration());
}
JSValueRef getCurrentTime(JSContextRef ctx, NativeAudio* self) {
    return JSUtil::makeNumber(ctx, self->currentTime());
}
void setCurrentTime(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->setCurrentTime(numberArg(ctx, v));
}
JSValueRef getVolume(JSContextRef ctx, NativeAudio* self) {
    return JSUtil::makeNumber(ctx, self->volume());
}
void setVolume(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->setVolume(numberArg(ctx, v));
}
JSValueRef getAutoplay(JSContextRef ctx, NativeAudio* self) {
    return JSValueMakeBoolean(ctx, self->autoplay);
}
void setAutoplay(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->autoplay = JSUtil::toBool(ctx, v);
}
JSValueRef getLoop(JSContextRef ctx, NativeAudio* self) {
    return JSValueMakeBoolean(ctx, self->loop);
}
void setLoop(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->loop = JSUtil::toBool(ctx, v);
}
JSValueRef getPlaybackRate(JSContextRef ctx, NativeAudio* self) {
    return JSUtil::makeNumber(ctx, self->rate());
}
// setRate() takes speed and pitch together, so this setter and the one for preservesPitch each
// pass the other's current value along.
void setPlaybackRate(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->setRate(numberArg(ctx, v), self->keepsPitch());
}
JSValueRef getPreservesPitch(JSContextRef ctx, NativeAudio* self) {
    return JSValueMakeBoolean(ctx, self->keepsPitch());
}
void setPreservesPitch(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->setRate(self->rate(), JSUtil::toBool(ctx, v));
}
JSValueRef getRouted(JSContextRef ctx, NativeAudio* self) {
    return JSValueMakeBoolean(ctx, self->routed());
}
void setRouted(JSContextRef ctx, NativeAudio* self, JSValueRef v) {
    self->setRouted(JSUtil::toBool(ctx, v));
}
// Also true while a play is waiting for the load, since playing_ is not set until the start.
JSValueRef getPaused(JSContextRef ctx, NativeAudio* self) {
    return JSValueMakeBoolean(ctx, !self->isPlaying());
}
JSValueRef getBuffered(JSContextRef ctx, NativeAudio*) {
    return JSUtil::makeNumber(ctx, 0);
}

JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSUtil::wrapNew(ctx, gNativeAudioClass, new NativeAudio());
}

constexpr unsigned kReadOnly = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;

// The entry with a null name ends the table. Properties without a setter also carry the read-only
// attribute.
const JSStaticValue kValues[] = {
    {"duration", getter<getDuration>, nullptr, kReadOnly},
    {"currentTime", getter<getCurrentTime>, setter<setCurrentTime>, kJSPropertyAttributeDontDelete},
    {"volume", getter<getVolume>, setter<setVolume>, kJSPropertyAttributeDontDelete},
    {"autoplay", getter<getAutoplay>, setter<setAutoplay>, kJSPropertyAttributeDontDelete},
    {"loop", getter<getLoop>, setter<setLoop>, kJSPropertyAttributeDontDelete},
    {"playbackRate", getter<getPlaybackRate>, setter<setPlaybackRate>, kJSPropertyAttributeDontDelete},
    {"preservesPitch", getter<getPreservesPitch>, setter<setPreservesPitch>, kJSPropertyAttributeDontDelete},
    {"routed", getter<getRouted>, setter<setRouted>, kJSPropertyAttributeDontDelete},
    {"paused", getter<getPaused>, nullptr, kReadOnly},
    {"buffered", getter<getBuffered>, nullptr, kReadOnly},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kFunctions[] = {
    {"load", bindMethod<NativeAudio, jsLoad>, kJSPropertyAttributeNone},
    {"play", bindMethod<NativeAudio, jsPlay>, kJSPropertyAttributeNone},
    {"pause", bindMethod<NativeAudio, jsPause>, kJSPropertyAttributeNone},
    {"stop", bindMethod<NativeAudio, jsStop>, kJSPropertyAttributeNone},
    {"destroy", bindMethod<NativeAudio, jsDestroy>, kJSPropertyAttributeNone},
    {"onLoadError", bindMethod<NativeAudio, jsOnLoadError>, kJSPropertyAttributeNone},
    {"setCallbackObject", bindMethod<NativeAudio, jsSetCallbackObject>, kJSPropertyAttributeNone},
    {"onSetTimeCallback", bindMethod<NativeAudio, jsOnSetTimeCallback>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

} // namespace

// gNativeAudioClass, passed here, is the class that construct() and createJSObject() build script
// objects with.
void installNativeAudioClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "NativeAudio";
    definition.values = kValues;
    definition.functions = kFunctions;
    definition.constructor = construct;
    JSUtil::installClass(ctx, target, gNativeAudioClass, definition);
}

} // namespace nimbo
