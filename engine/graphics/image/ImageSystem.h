#pragma once
// The runtime context's map from image id to live image, used wherever script
// passes an image id (command batches, the display list). It does not own the
// images: an image registers itself when made and leaves when its pixels are
// released.
#include <cstdint>
#include <unordered_map>

#include "engine/runtime/core/RuntimeSystem.h"

namespace nimbo {

class Image;
class NativeContext;

class ImageSystem : public RuntimeSystem {
public:
    explicit ImageSystem(NativeContext* context);
    ~ImageSystem() override; // empties the map; the images are untouched

    bool init() override { return true; }
    void update(float) override {}
    void pause() override {}
    void resume() override {}

    // An id already present keeps its first image.
    void add(Image* image);
    Image* find(std::uint32_t id) const;
    // False when the id was not there.
    bool remove(std::uint32_t id);

    // With the current runtime context's image system (when both exist).
    static void registerImage(Image* image);
    // Logs ERROR "Deleting image FAILED! ..." when the image was not there.
    static void unregisterImage(Image* image);
    // The current runtime context's image system, or null.
    static ImageSystem* current();

    NativeContext* context() const { return context_; }
    std::size_t imageCount() const { return images_.size(); }

private:
    NativeContext* context_;
    std::unordered_map<std::uint32_t, Image*> images_;
};

} // namespace nimbo
