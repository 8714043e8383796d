#pragma once
// Remote images for image views: fetched over the platform's URL session,
// kept decoded in a memory cache (least recently used first out, bounded in
// bytes) and as received bytes in a disk cache under the sandbox's caches,
// so a later run shows them without the network. Only http and https
// addresses are fetched; answers other than 200 and bytes that do not decode
// give no image and are not cached. Completions run on the main run loop; a
// memory hit completes at once. Main thread only.
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UrlSession;

class UIImageLoader {
public:
    using Completion = std::function<void(std::shared_ptr<UIImage>)>;

    static UIImageLoader& shared();
    UIImageLoader();
    ~UIImageLoader();

    void load(const std::string& url, Completion completion);
    // The disk cache's directory (made when first written); defaults to
    // "images" under the sandbox's caches.
    void setDiskDirectory(const std::filesystem::path& dir) { disk_ = dir; }
    void setMemoryLimit(std::size_t bytes);
    void clearMemory();
    std::size_t memoryCount() const { return memory_.size(); }
    // Network fetches started so far.
    std::size_t fetchCount() const { return fetches_; }
    std::filesystem::path diskPathFor(const std::string& url) const;

    // Shows `placeholder` on the view, then the image at `url` when it has
    // come, unless the view was given another address meanwhile.
    static void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                                std::shared_ptr<UIImage> placeholder = nullptr);

private:
    void remember(const std::string& url, const std::shared_ptr<UIImage>& image);
    void finish(const std::string& url, std::shared_ptr<UIImage> image);

    struct Entry {
        std::shared_ptr<UIImage> image;
        std::size_t bytes;
        std::list<std::string>::iterator age;
    };
    std::map<std::string, Entry> memory_;
    std::list<std::string> ages_; // most recent first
    std::size_t memoryBytes_ = 0, memoryLimit_ = 32 * 1024 * 1024;
    std::filesystem::path disk_;
    std::map<std::string, std::vector<Completion>> waiting_;
    std::shared_ptr<UrlSession> session_;
    std::size_t fetches_ = 0;
};

} // namespace platform
