/*
 * Exposes the native Image to JavaScriptCore as a script class. Property reads arrive at getters
 * that look up the native object behind the script object themselves, while method calls come
 * through bindMethod, which hands over the Image as `self`. The two tables near the end tie script
 * names to these functions, and install passes them on with the constructor. Loads return to
 * script at once; their outcome arrives later as "onload" or "onerror".
 */
#include "engine/graphics/image/ImageBinding.h"

#include "engine/graphics/image/Image.h"
#include "engine/runtime/script/JSUtil.h"

namespace nimbo {

namespace {

// Can yield null, so callers test the result before using it; the getters then answer undefined
// instead of a number or boolean.
Image* imageOf(JSObjectRef object) {
    return JSUtil::native<Image>(object);
}

JSValueRef getWidth(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Image* image = imageOf(object);
    return image ? JSUtil::makeNumber(ctx, image->getWidth()) : JSValueMakeUndefined(ctx);
}

JSValueRef getHeight(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Image* image = imageOf(object);
    return image ? JSUtil::makeNumber(ctx, image->getHeight()) : JSValueMakeUndefined(ctx);
}

JSValueRef getCompressed(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Image* image = imageOf(object);
    return image ? JSValueMakeBoolean(ctx, image->isCompressed()) : JSValueMakeUndefined(ctx);
}

JSValueRef getImageId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    Image* image = imageOf(object);
    return image ? JSUtil::makeNumber(ctx, image->getId()) : JSValueMakeUndefined(ctx);
}

JSValueRef loadByBase64(JSContextRef ctx, Image* self, size_t count, const JSValueRef args[]) {
    self->loadByBase64(JSUtil::toStdString(ctx, JSUtil::arg(0, count, args)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef loadByPath(JSContextRef ctx, Image* self, size_t count, const JSValueRef args[]) {
    self->loadByPath(JSUtil::toStdString(ctx, JSUtil::arg(0, count, args)));
    return JSValueMakeUndefined(ctx);
}

// Gives up the picture but not the script object, which still refers to its Image afterwards.
// Repeated calls are harmless because releasePixels may run more than once.
JSValueRef dispose(JSContextRef ctx, Image* self, size_t, const JSValueRef[]) {
    self->releasePixels();
    return JSValueMakeUndefined(ctx);
}

JSValueRef decodes(JSContextRef ctx, Image* self, size_t, const JSValueRef[]) {
    return JSValueMakeBoolean(ctx, self->decodes());
}

JSValueRef isVector(JSContextRef ctx, Image* self, size_t, const JSValueRef[]) {
    return JSValueMakeBoolean(ctx, self->isVector());
}

JSValueRef showVectorAt(JSContextRef ctx, Image* self, size_t count, const JSValueRef args[]) {
    // Anything but an object leaves `source` null, which makes the call return false rather than
    // throw.
    JSValueRef value = JSUtil::arg(0, count, args);
    JSObjectRef object =
        value && JSValueIsObject(ctx, value) ? JSValueToObject(ctx, value, nullptr) : nullptr;
    Image* source = object ? imageOf(object) : nullptr;
    const double width = JSValueToNumber(ctx, JSUtil::arg(1, count, args), nullptr);
    const double height = JSValueToNumber(ctx, JSUtil::arg(2, count, args), nullptr);
    // The order matters: `source` is tested before it is dereferenced, and the range is checked
    // before the casts. NaN fails `>= 1`, so a size that is not a number is refused too. Fractions
    // are cut off after the check: 300.7 renders at 300, while 0.5 is refused.
    const bool ok = source && source != self && width >= 1 && height >= 1 && width <= 32767 &&
                    height <= 32767 &&
                    self->showVectorAt(*source, static_cast<int>(width), static_cast<int>(height));
    return JSValueMakeBoolean(ctx, ok);
}

// Script arguments are ignored, so `new Image(64, 64)` starts with width and height 0 like any
// other.
JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSUtil::wrapNew(ctx, ImageClass::cls, new Image());
}

// The null setters go with the read-only attribute, and the all-null last row marks the end of the
// table.
const JSStaticValue kValues[] = {
    {"width", getWidth, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
    {"height", getHeight, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
    {"isCompressed", getCompressed, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
    {"imageId", getImageId, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kFunctions[] = {
    {"loadByBase64", bindMethod<Image, loadByBase64>, kJSPropertyAttributeNone},
    {"loadByPath", bindMethod<Image, loadByPath>, kJSPropertyAttributeNone},
    {"dispose", bindMethod<Image, dispose>, kJSPropertyAttributeNone},
    {"decodes", bindMethod<Image, decodes>, kJSPropertyAttributeNone},
    {"isVector", bindMethod<Image, isVector>, kJSPropertyAttributeNone},
    {"showVectorAt", bindMethod<Image, showVectorAt>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

} // namespace

// The tables have static storage, so the pointers stored in the local definition stay valid after
// it is gone.
void ImageClass::install(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "Image";
    definition.values = kValues;
    definition.functions = kFunctions;
    definition.constructor = construct;
    JSUtil::installClass(ctx, target, cls, definition);
}

} // namespace nimbo
