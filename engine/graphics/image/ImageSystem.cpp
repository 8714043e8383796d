/*
 * Maps image ids to live images for the current native context, holding plain pointers that it
 * never deletes. An image must therefore be unregistered before it is destroyed, or find would
 * return a dangling pointer.
 */
#include "engine/graphics/image/ImageSystem.h"

#include "engine/graphics/image/Image.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

ImageSystem::ImageSystem(NativeContext* context) : context_(context) {
    images_.max_load_factor(1.0f);
}

ImageSystem::~ImageSystem() {
    images_.clear();
}

void ImageSystem::add(Image* image) {
    if (image)
        images_.emplace(image->getId(), image);
}

Image* ImageSystem::find(std::uint32_t id) const {
    auto it = images_.find(id);
    return it == images_.end() ? nullptr : it->second;
}

bool ImageSystem::remove(std::uint32_t id) {
    return images_.erase(id) != 0;
}

ImageSystem* ImageSystem::current() {
    NativeContext* ctx = NativeContext::current();
    // The cast gives null both when the context has no image system and when it holds another
    // kind, and the static callers then do nothing.
    return ctx ? dynamic_cast<ImageSystem*>(ctx->imageSystem.get()) : nullptr;
}

void ImageSystem::registerImage(Image* image) {
    if (!image)
        return;
    if (ImageSystem* system = current())
        system->add(image);
}

void ImageSystem::unregisterImage(Image* image) {
    if (!image)
        return;
    // Without a current system there is no map to leave, so this returns without logging an error.
    ImageSystem* system = current();
    if (!system)
        return;
    if (!system->remove(image->getId()))
        Logger::log(LOG_ERROR, "Deleting image FAILED! Image object img is not in the cache. img:%p",
                    static_cast<void*>(image));
}

} // namespace nimbo
