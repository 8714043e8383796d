/*
 * Loads web images through three levels: memory, files on disk, then the network. load answers
 * from memory at once; otherwise it queues the completion under its address, and finish later
 * hands the result to everyone queued there. The maps have no locks and session callbacks arrive
 * on the main queue, so calls belong on the main loop.
 */
#include "platform/uikit/UIImageLoader.h"

#include "platform/foundation/FileUtil.h"

#include "platform/foundation/Sandbox.h"
#include "platform/net/UrlSession.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace platform {

namespace {

bool isWeb(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// Collects each task's answer and hands it to the loader on the main loop.
class Collector : public UrlSessionDelegate {
public:
    using Done = std::function<void(const std::string& url, long status, std::string body, bool ok)>;
    explicit Collector(Done done) : done_(std::move(done)) {}
    void didReceiveResponse(UrlSessionDataTask& t, const UrlResponse& r) override {
        status_[t.taskIdentifier()] = r.statusCode;
    }
    void didReceiveData(UrlSessionDataTask& t, const char* data, std::size_t n) override {
        bodies_[t.taskIdentifier()].append(data, n);
    }
    void didComplete(UrlSessionDataTask& t, const UrlError& e) override {
        const auto id = t.taskIdentifier();
        // A task that failed before any response has no status entry, so the lookup yields 0 and
        // cannot pass for a 200.
        done_(t.originalRequest().url, status_[id], std::move(bodies_[id]), e.ok());
        status_.erase(id);
        bodies_.erase(id);
    }

private:
    Done done_;
    std::map<std::uint64_t, long> status_;
    std::map<std::uint64_t, std::string> bodies_;
};

} // namespace

UIImageLoader& UIImageLoader::shared() {
    // Deliberately left allocated, so it isn't destroyed during static destruction at exit.
    static auto* loader = new UIImageLoader();
    return *loader;
}

UIImageLoader::UIImageLoader() : disk_(Sandbox::caches() / "images") {}

UIImageLoader::~UIImageLoader() {
    if (session_)
        session_->invalidateAndCancel();
}

std::filesystem::path UIImageLoader::diskPathFor(const std::string& url) const {
    // FNV-1a: a stable name across runs.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : url)
        h = (h ^ c) * 1099511628211ull;
    char name[32];
    // Sixteen hex digits plus ".img" make 20 characters, which fit the buffer with the terminator.
    std::snprintf(name, sizeof name, "%016llx.img", static_cast<unsigned long long>(h));
    return disk_ / name;
}

void UIImageLoader::setMemoryLimit(std::size_t bytes) {
    memoryLimit_ = bytes;
    // With a null image remember adds nothing and only evicts down to the new limit.
    remember("", nullptr);
}

void UIImageLoader::clearMemory() {
    memory_.clear();
    ages_.clear();
    memoryBytes_ = 0;
}

// Keeps ages_ ordered from newest to oldest, with each memory_ entry holding its place in that
// list; the two must change together, as eviction looks up the last age without checking. Size is
// counted as decoded pixels, so 1024 by 1024 costs 4 MiB. With a 10 MiB limit a third such image
// drops the oldest. An image larger than the whole limit is evicted right away itself.
void UIImageLoader::remember(const std::string& url, const std::shared_ptr<UIImage>& image) {
    if (image) {
        const std::size_t bytes = static_cast<std::size_t>(image->pixelWidth()) * image->pixelHeight() * 4;
        if (auto it = memory_.find(url); it != memory_.end()) {
            memoryBytes_ -= it->second.bytes;
            ages_.erase(it->second.age);
            memory_.erase(it);
        }
        ages_.push_front(url);
        memory_[url] = {image, bytes, ages_.begin()};
        memoryBytes_ += bytes;
    }
    while (memoryBytes_ > memoryLimit_ && !ages_.empty()) {
        auto it = memory_.find(ages_.back());
        memoryBytes_ -= it->second.bytes;
        memory_.erase(it);
        ages_.pop_back();
    }
}

void UIImageLoader::load(const std::string& url, Completion completion) {
    if (auto it = memory_.find(url); it != memory_.end()) {
        // splice moves the node without invalidating iterators, so the stored age stays correct.
        ages_.splice(ages_.begin(), ages_, it->second.age);
        // This completion runs before load returns, so callers must have their state ready first.
        if (completion)
            completion(it->second.image);
        return;
    }
    if (!isWeb(url)) {
        if (completion)
            dispatchMainAsync([completion] { completion(nullptr); });
        return;
    }
    // Several views asking for one address share one fetch.
    auto& list = waiting_[url];
    list.push_back(std::move(completion));
    // Only the first request starts the work; later ones wait for the same finish call.
    if (list.size() > 1)
        return;
    if (auto image = UIImage::imageWithContentsOfFile(diskPathFor(url))) {
        // Deferred, so requests made in the meantime can still join the list.
        dispatchMainAsync([this, url, image] { finish(url, image); });
        return;
    }
    if (!session_) {
        auto collector =
            std::make_shared<Collector>([this](const std::string& u, long status, std::string body, bool ok) {
                std::shared_ptr<UIImage> image;
                // Anything but a decodable 200 reaches finish as null, which still answers the
                // waiting callers and leaves nothing on disk, so a later load tries again.
                if (ok && status == 200)
                    image = UIImage::imageWithData(reinterpret_cast<const std::uint8_t*>(body.data()),
                                                   body.size());
                if (image) {
                    std::error_code ec;
                    AtomicWrite how;
                    how.durable = false;
                    // Stores the original encoded bytes. The error code isn't read, as the image
                    // is delivered either way.
                    writeFileAtomically(diskPathFor(u), body, ec, how);
                }
                finish(u, image);
            });
        UrlSessionConfiguration config;
        config.timeoutIntervalForRequest = 30;
        config.maxBodyBytes = 32 * 1024 * 1024;
        session_ = UrlSession::create(config, collector, mainQueue());
    }
    ++fetches_;
    UrlRequest request;
    request.url = url;
    session_->dataTask(request)->resume();
}

void UIImageLoader::finish(const std::string& url, std::shared_ptr<UIImage> image) {
    if (image)
        remember(url, image);
    auto it = waiting_.find(url);
    if (it == waiting_.end())
        return;
    // The list is taken out before any completion runs, so one that loads the same address again
    // starts a new entry instead of changing the list being walked.
    auto list = std::move(it->second);
    waiting_.erase(it);
    for (auto& c : list)
        if (c)
            c(image);
}

void UIImageLoader::setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                                    std::shared_ptr<UIImage> placeholder) {
    if (!view)
        return;
    view->setImage(std::move(placeholder));
    // Set before load, because a memory hit completes at once and compares this address. If the
    // view is given address B while A is loading, A's late answer no longer matches and is
    // dropped. A null result leaves the placeholder showing.
    view->setImageURL(url);
    std::weak_ptr<UIImageView> weak = view;
    shared().load(url, [weak, url](std::shared_ptr<UIImage> image) {
        auto v = weak.lock();
        if (v && image && v->imageURL() == url)
            v->setImage(image);
    });
}

} // namespace platform
