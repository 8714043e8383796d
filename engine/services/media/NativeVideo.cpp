/*
 * Puts a VideoView and its player behind a script object and reports playback to the script's
 * listeners. Setting src just stores it; load() hands it to the view's holder and clears canPlay_
 * and playWhenReady_, the two flags that steer starting. A play() that comes too early sets
 * playWhenReady_ and reports waiting, and onCanPlay() honours it once the item is ready. Listeners
 * can call back into the object, so the flags are set before a dispatch and read again after it.
 */
#include "engine/services/media/NativeVideo.h"

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/services/media/VideoView.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace nimbo {

namespace {

JSClassRef gNativeVideoClass = nullptr;

// addEventListener() files a function under its index here, while dispatch() picks the list by
// Event value, so the order must match the enum.
const char* const kEventTypes[NativeVideo::EVENT_COUNT] = {"canplay", "ended", "error", "waiting"};

// The match is exact, case included: "canplay" gives 0, "canPlay" gives -1.
int eventIndex(const std::string& type) {
    for (int i = 0; i < NativeVideo::EVENT_COUNT; ++i)
        if (type == kEventTypes[i])
            return i;
    return -1;
}

} // namespace

NativeVideo::NativeVideo() : view_(std::make_unique<VideoView>(this)) {}

NativeVideo::~NativeVideo() {
    // Listeners are dropped before the view, so nothing reported while the view goes down reaches
    // the script.
    for (auto& list : listeners_)
        list.clear();
    view_.reset();
}

void NativeVideo::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, gNativeVideoClass, this);
}

void NativeVideo::load() {
    // A new item is not ready until it says so.
    canPlay_ = false;
    playWhenReady_ = false;
    view_->holder->load(src);
}

// Before canPlay_ is set, a play is remembered just for an item whose status is still unknown.
// Without a player or item, or with a failed item, nothing happens, and a repeated play() while
// waiting reports nothing more.
void NativeVideo::play() {
    if (canPlay_) {
        view_->holder->play();
        return;
    }
    if (!view_->holder->player() || playWhenReady_)
        return;
    auto item = view_->holder->player()->currentItem();
    if (!item || item->status() != platform::AVPlayerItemStatusUnknown)
        return;
    // Set before the dispatch, so a listener's pause() can cancel the wait and its play() does not
    // report waiting again.
    playWhenReady_ = true;
    dispatch(WAITING);
}

void NativeVideo::pause() {
    // Also takes back a play that is still waiting for the item.
    playWhenReady_ = false;
    view_->holder->pause();
}

void NativeVideo::onCanPlay() {
    ObjectRef<NativeVideo> keep(this);
    // Set before the listeners run, so a play() from one of them starts the player directly.
    canPlay_ = true;
    dispatch(CANPLAY);
    // Read after the listeners ran: a pause() there clears playWhenReady_ and a load() clears both
    // flags, and in either case the old request must not start anything.
    if (playWhenReady_ && canPlay_) {
        playWhenReady_ = false;
        view_->holder->play();
    }
}

// The picture's own width, apart from the width the script sets. It is 0 without a player or item
// and until the item is ready to play.
int NativeVideo::videoWidth() const {
    auto player = view_->holder->player();
    auto item = player ? player->currentItem() : nullptr;
    return item && item->status() == platform::AVPlayerItemStatusReadyToPlay ? item->width() : 0;
}

int NativeVideo::videoHeight() const {
    auto player = view_->holder->player();
    auto item = player ? player->currentItem() : nullptr;
    return item && item->status() == platform::AVPlayerItemStatusReadyToPlay ? item->height() : 0;
}

// Returns false and stores nothing for an unknown event name or a null function.
bool NativeVideo::addEventListener(const std::string& type, CoreFunction* function) {
    int i = eventIndex(type);
    if (i < 0 || !function)
        return false;
    listeners_[i].add(function, nullptr);
    return true;
}

void NativeVideo::removeEventListener(const std::string& type, CoreFunction* function) {
    int i = eventIndex(type);
    if (i >= 0 && function)
        listeners_[i].remove(function, nullptr);
}

// With an empty message the listeners get no argument, otherwise one string. The object holds a
// reference to itself, since a listener may let go of the last other one.
void NativeVideo::dispatch(Event event, const std::string& message) {
    ObjectRef<NativeVideo> keep(this);
    if (message.empty()) {
        listeners_[event].dispatch(0, nullptr);
        return;
    }
    NativeValue args[1] = {NativeValue::viewString(message.data(), message.size())};
    listeners_[event].dispatch(1, args);
}

// ---------------------------------------------------------------------------

namespace {

// Values that convert to NaN, such as undefined, become 0 before they reach the holder.
double numberArg(JSContextRef ctx, JSValueRef v) {
    double d = JSUtil::toNumber(ctx, v);
    return std::isnan(d) ? 0.0 : d;
}

JSValueRef jsLoad(JSContextRef ctx, NativeVideo* self, size_t, const JSValueRef[]) {
    self->load();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsPlay(JSContextRef ctx, NativeVideo* self, size_t, const JSValueRef[]) {
    self->play();
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsPause(JSContextRef ctx, NativeVideo* self, size_t, const JSValueRef[]) {
    self->pause();
    return JSValueMakeUndefined(ctx);
}

// The picture showing now as {width, height, data} (RGBA bytes, rows top
// first), what a page uploads to WebGL or draws; null before the first
// frame.
JSValueRef jsCopyFrame(JSContextRef ctx, NativeVideo* self, size_t, const JSValueRef[]) {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    VideoView* view = self->view();
    auto player = view && view->holder ? view->holder->player() : nullptr;
    // The buffer must hold four bytes for each pixel, so 640 by 360 needs 921600, or the array
    // made below would read past its end. Widening to size_t before multiplying keeps a large
    // picture from overflowing int.
    if (!player || !player->copyCurrentFrame(rgba, width, height) || width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return JSValueMakeNull(ctx);
    JSValueRef data = JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeUint8Array, rgba.data(),
                                                  static_cast<std::size_t>(width) * height * 4, false);
    if (!data)
        return JSValueMakeNull(ctx);
    ScriptValue frame(ctx, JSObjectMake(ctx, nullptr, nullptr));
    frame.setProperty("width", JSUtil::makeNumber(ctx, width));
    frame.setProperty("height", JSUtil::makeNumber(ctx, height));
    frame.setProperty("data", data);
    return frame.value;
}

// One body serves both listener calls, with Add choosing between them. A second argument that
// yields no CoreFunction is ignored, and an unknown event name has no effect, as the result of
// addEventListener() is not passed on.
template <bool Add>
JSValueRef jsListener(JSContextRef ctx, NativeVideo* self, size_t count, const JSValueRef args[]) {
    std::string type = JSUtil::toStdString(ctx, JSUtil::arg(0, count, args));
    JSValueRef f = JSUtil::arg(1, count, args);
    CoreFunction* function = f ? CoreFunction::fromValue(ctx, f) : nullptr;
    if (!function)
        return JSValueMakeUndefined(ctx);
    if (Add)
        self->addEventListener(type, function);
    else
        self->removeEventListener(type, function);
    function->decRef();
    return JSValueMakeUndefined(ctx);
}

// An object with no NativeVideo behind it reads as undefined, and the setter below skips the
// write.
template <JSValueRef (*Get)(JSContextRef, NativeVideo*)>
JSValueRef getter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    NativeVideo* self = JSUtil::native<NativeVideo>(object);
    return self ? Get(ctx, self) : JSValueMakeUndefined(ctx);
}

template <void (*Set)(JSContextRef, NativeVideo*, JSValueRef)>
bool setter(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    NativeVideo* self = JSUtil::native<NativeVideo>(object);
    if (self)
        Set(ctx, self, value);
    return true;
}

JSValueRef getWidth(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeNumber(ctx, self->width);
}
void setWidth(JSContextRef ctx, NativeVideo* self, JSValueRef v) {
    self->width = JSUtil::toInt(ctx, v);
}
JSValueRef getHeight(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeNumber(ctx, self->height);
}
void setHeight(JSContextRef ctx, NativeVideo* self, JSValueRef v) {
    self->height = JSUtil::toInt(ctx, v);
}
JSValueRef getVideoWidth(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeNumber(ctx, self->videoWidth());
}
JSValueRef getVideoHeight(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeNumber(ctx, self->videoHeight());
}
// The volume is static in VideoViewHolder, so it is shared: setting it through one video changes
// what the others read.
JSValueRef getVolume(JSContextRef ctx, NativeVideo*) {
    return JSUtil::makeNumber(ctx, VideoViewHolder::getVolume());
}
void setVolume(JSContextRef ctx, NativeVideo*, JSValueRef v) {
    VideoViewHolder::setVolume(static_cast<float>(numberArg(ctx, v)));
}
JSValueRef getCurrentTime(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeNumber(ctx, self->view()->holder->getCurrentTime());
}
void setCurrentTime(JSContextRef ctx, NativeVideo* self, JSValueRef v) {
    self->view()->holder->setCurrentTime(numberArg(ctx, v));
}
JSValueRef getDuration(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeNumber(ctx, self->view()->holder->getDuration());
}
JSValueRef getSrc(JSContextRef ctx, NativeVideo* self) {
    return JSUtil::makeString(ctx, self->src).value;
}
// A new src has no effect on the current item until the script calls load().
void setSrc(JSContextRef ctx, NativeVideo* self, JSValueRef v) {
    self->src = JSUtil::toStdString(ctx, v);
}

JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSUtil::wrapNew(ctx, gNativeVideoClass, new NativeVideo());
}

constexpr unsigned kPlain = kJSPropertyAttributeDontDelete;

// The entry with a null name ends the table; properties without a setter add the read-only
// attribute.
const JSStaticValue kValues[] = {
    {"width", getter<getWidth>, setter<setWidth>, kPlain},
    {"height", getter<getHeight>, setter<setHeight>, kPlain},
    {"videoWidth", getter<getVideoWidth>, nullptr, kPlain | kJSPropertyAttributeReadOnly},
    {"videoHeight", getter<getVideoHeight>, nullptr, kPlain | kJSPropertyAttributeReadOnly},
    {"volume", getter<getVolume>, setter<setVolume>, kPlain},
    {"currentTime", getter<getCurrentTime>, setter<setCurrentTime>, kPlain},
    {"duration", getter<getDuration>, nullptr, kPlain | kJSPropertyAttributeReadOnly},
    {"src", getter<getSrc>, setter<setSrc>, kPlain},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kFunctions[] = {
    {"load", bindMethod<NativeVideo, jsLoad>, kJSPropertyAttributeNone},
    {"play", bindMethod<NativeVideo, jsPlay>, kJSPropertyAttributeNone},
    {"pause", bindMethod<NativeVideo, jsPause>, kJSPropertyAttributeNone},
    {"copyFrame", bindMethod<NativeVideo, jsCopyFrame>, kJSPropertyAttributeNone},
    {"addEventListener", bindMethod<NativeVideo, jsListener<true>>, kJSPropertyAttributeNone},
    {"removeEventListener", bindMethod<NativeVideo, jsListener<false>>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

} // namespace

// gNativeVideoClass, passed here, is the class that construct() and createJSObject() build script
// objects with.
void installNativeVideoClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "NativeVideo";
    definition.values = kValues;
    definition.functions = kFunctions;
    definition.constructor = construct;
    JSUtil::installClass(ctx, target, gNativeVideoClass, definition);
}

} // namespace nimbo
