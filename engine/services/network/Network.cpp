/*
 * Carries a request from sending to the last call of its listener. sendRequest builds a task,
 * answers it from the cache where possible and otherwise gives it to the scheduler, which owns the
 * task and its transport until completeTask. Transport events pass through the relay: for an
 * asynchronous request they are posted to the main thread, for a synchronous one the end just
 * wakes the sender blocked in waitFor. A redirection starts the same task again. The scheduler's
 * maps have no lock and depend on use from one thread; mutex_ guards the busy flag.
 */
#include "engine/services/network/Network.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/services/network/HttpRequest_oc_impl.h"
#include "engine/services/network/ScriptRequests.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationRequest.h"

#include <chrono>

#include <cinttypes>

namespace nimbo {

namespace {

std::mutex& boardMutex() {
    static std::mutex m;
    return m;
}
// Left undeleted so that a message logged during exit still finds the slot.
Network::BoardLog& boardSlot() {
    static Network::BoardLog* log = new Network::BoardLog();
    return *log;
}

// The format must take the URL as %s first and may take the code as %ld after it; an unused code
// is ignored. A 200-character URL in "Network Timeout: %s" needs 217 characters, which exceeds the
// buffer, so a second pass prints into a string of 218 and the closing null is cut off.
std::string format(const char* fmt, const std::string& url, long code = 0) {
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, fmt, url.c_str(), code);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, url.c_str(), code);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

NetworkTaskRelay::NetworkTaskRelay(bool async, Network* network) : async_(async), network_(network) {}

// Called on the network queue, while the listener is called on the main thread. The weak pointer
// lets an event that arrives after the task was deleted fall away, and the listener test covers
// one that arrives after completeTask took the listener.
void NetworkTaskRelay::onHeader(const std::string& headersJson, int status) {
    if (!async_)
        return;
    Network::postToMain([weak = task_, headersJson, status] {
        auto task = weak.lock();
        if (task && task->listener())
            task->listener()->onHeader(headersJson, status);
    });
}

// Runs at once on the calling thread for both kinds of request, so the headers are saved before
// onFinished announces the end.
void NetworkTaskRelay::onSaved(const std::string& path, const HttpResponseHeader& headers, int status) {
    ResourceCache::saveHeaders(path, headers, status);
}

void NetworkTaskRelay::onProgress(int64_t loaded, int64_t total) {
    if (!async_)
        return;
    Network::postToMain([weak = task_, loaded, total] {
        auto task = weak.lock();
        if (task && task->listener())
            task->listener()->onProgress(loaded, total);
    });
}

// A synchronous sender is blocked in waitFor and calls completeTask itself once woken, so posting
// the end as well would complete the task twice.
void NetworkTaskRelay::onFinished(int result, HttpTask* task) {
    if (!async_) {
        network_->wake(task);
        return;
    }
    Network* network = network_;
    Network::postToMain([weak = task_, network, result] {
        // A task still alive is still owned by its manager.
        if (auto task = weak.lock())
            network->completeTask(result, task);
    });
}

// ---------------------------------------------------------------------------

HttpRequestScheduler::~HttpRequestScheduler() {
    stopAll();
}

void HttpRequestScheduler::start() {
    running_ = true;
    // Live transports deliver to the queue they were given; it is replaced
    // only when none is left (every session of the old one invalidated).
    if (!queue_ || transports_.empty())
        queue_ = std::make_unique<platform::DispatchQueue>("com.nimbo.network");
}

// Used for the first start and for each redirection. The caller must have set the target path
// before, since the temporary file is chosen from it. False means no transfer began, and the
// caller has to report the failure.
bool HttpRequestScheduler::startTask(const std::shared_ptr<HttpTask>& task) {
    if (!running_ || !queue_)
        return false;
    HttpTask* raw = task.get();
    dropTransport(raw); // a restart (redirect) gets a new transport

    // A redirection may have changed the target path, so the name reserved for the earlier address
    // is released first.
    for (auto it = temporaryInUse_.begin(); it != temporaryInUse_.end();)
        it = it->second == raw ? temporaryInUse_.erase(it) : std::next(it);
    bool taken = false;
    // The first request for a target reserves its "#temp" name. A second one with id 7 that starts
    // meanwhile finds it taken and writes to "#temp#7", so the two bodies do not mix.
    if (task->isFileRequest() && !task->targetPath.empty()) {
        const std::string temp = task->targetPath + "#temp";
        auto in = temporaryInUse_.find(temp);
        taken = in != temporaryInUse_.end() && in->second != raw;
        if (!taken)
            temporaryInUse_[temp] = raw;
    }

    auto transport = std::make_shared<HttpRequest_oc_impl>();
    // The task is reset and both maps are filled before download, because callbacks may arrive on
    // the network queue as soon as the transfer runs. active_ holds the strong reference that
    // keeps the raw pointer valid.
    task->prepareTarget(transport.get(), taken);
    transports_[raw] = transport;
    active_[raw] = task;
    platform::DispatchQueue* queue = queue_.get();
    transport->download(raw, platform::queueOf(*queue));
    return true;
}

void HttpRequestScheduler::pauseAll() {
    for (auto& [raw, transport] : transports_) {
        transport->pause();
        // Remembered so that resumeAll leaves alone a transport that was started after the pause.
        paused_.insert(transport.get());
    }
}

void HttpRequestScheduler::resumeAll() {
    for (auto& [raw, transport] : transports_)
        if (paused_.count(transport.get()))
            transport->resume();
    paused_.clear();
}

std::shared_ptr<HttpTask> HttpRequestScheduler::find(HttpTask* task) const {
    auto it = active_.find(task);
    return it == active_.end() ? nullptr : it->second;
}

void HttpRequestScheduler::deleteTask(HttpTask* task) {
    for (auto it = temporaryInUse_.begin(); it != temporaryInUse_.end();)
        it = it->second == task ? temporaryInUse_.erase(it) : std::next(it);
    dropTransport(task); // before the task goes
    // This may release the last reference, so the pointer must not be used afterwards unless the
    // caller holds one of its own.
    active_.erase(task);
}

void HttpRequestScheduler::dropTransport(HttpTask* task) {
    auto it = transports_.find(task);
    if (it == transports_.end())
        return;
    // The local reference keeps the transport alive through cancel and clean after the map has let
    // go of it. Its address leaves paused_ as well, since a later transport could be allocated at
    // the same place and be taken for a paused one.
    std::shared_ptr<HttpRequest_oc_impl> transport = std::move(it->second);
    transports_.erase(it);
    paused_.erase(transport.get());
    task->setTransport(nullptr);
    transport->cancel();
    transport->clean();
}

void HttpRequestScheduler::finishTask(HttpTask* task) {
    deleteTask(task);
}

void HttpRequestScheduler::stopAll() {
    // Cleared first so that startTask refuses new work from here on. The loop takes the first
    // entry anew each time because deleteTask erases it from the map.
    running_ = false;
    while (!active_.empty())
        deleteTask(active_.begin()->first);
    paused_.clear();
    temporaryInUse_.clear();
}

// ---------------------------------------------------------------------------

Network::Network(NativeContext* context) : context_(context) {
    defaultTimeout_ = static_cast<uint32_t>(RuntimeOptions::getInt("defaultTimeout", 0));
    Logger::log(LOG_DEBUG, "Network defaultTimeout: %u", defaultTimeout_);
    cache_ = std::make_unique<ResourceCache>(context ? context->runtimeMode : 0);
}

Network::~Network() {
    scheduler_.stopAll();
}

std::unique_ptr<RuntimeNetwork> Network::create(NativeContext& context) {
    // A context with a network manager answers the script's requests.
    installScriptRequestServices();
    return std::make_unique<Network>(&context);
}

// Null without a current context, and also when the context's network is of another kind.
Network* Network::current() {
    NativeContext* context = NativeContext::current();
    return context ? dynamic_cast<Network*>(context->network.get()) : nullptr;
}

void Network::setBoardLog(BoardLog log) {
    std::lock_guard<std::mutex> lock(boardMutex());
    boardSlot() = std::move(log);
}

void Network::boardLog(int type, const std::string& text) {
    BoardLog log;
    {
        // The callback is copied under the lock and called outside it, so it may itself log or
        // replace the log without a deadlock.
        std::lock_guard<std::mutex> lock(boardMutex());
        log = boardSlot();
    }
    if (log)
        log(type, text);
}

void Network::postToMain(std::function<void()> task) {
    if (AsyncTaskPool::exists())
        AsyncTaskPool::postToMainThread(std::move(task));
    else
        platform::RunLoop::main().post(std::move(task));
}

void Network::start() {
    auto preload = RuntimeOptions::get("preloadPath");
    cache_->setPreloadPath(preload ? preload->c_str() : nullptr);
    scheduler_.start();
}

void Network::pauseAll() {
    scheduler_.pauseAll();
}

void Network::resumeAll() {
    scheduler_.resumeAll();
}

void Network::stop() {
    scheduler_.stopAll();
    cache_->reset();
}

int Network::send(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener) {
    return sendRequest(std::move(request), std::move(listener), true);
}

int Network::sendSync(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener) {
    return sendRequest(std::move(request), std::move(listener), false);
}

// An unknown id, or a task between transfers, is ignored. The scheduler keeps the task here; it is
// removed by completeTask.
void Network::abort(int id) {
    HttpTask* task = HttpTask::lookup(id);
    if (!task || !task->transport())
        return;
    task->transport()->abort();
}

int Network::sendRequest(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener,
                         bool async) {
    // The one refusal the listener is not told about. The later paths that return -1 still report
    // a result to it, so -1 means that there is no id to abort, not that the request failed.
    if (!request || !listener)
        return -1;
    if (request->timeout == 0)
        request->timeout = defaultTimeout_;
    auto relay = std::make_unique<NetworkTaskRelay>(async, this);
    NetworkTaskRelay* relayRaw = relay.get();
    auto task = std::make_shared<HttpTask>(std::move(request), std::move(relay), std::move(listener));
    // The relay is built before the task that owns it, so it learns of the task here. It holds it
    // weakly, as a strong reference would keep both alive forever.
    relayRaw->bind(task);
    task->synchronous = !async;
    RequestInfo& info = task->request();

    std::weak_ptr<int> alive = alive_;
    // An asynchronous caller must not hear its listener before send has returned, so results known
    // at once are posted. The closure holds the task, which is not in the scheduler yet, and
    // checks alive because the manager may be gone by the time it runs.
    auto finishLater = [this, alive, task](int result, bool withHeader) {
        task->result = result;
        postToMain([this, alive, task, result, withHeader] {
            if (alive.expired())
                return;
            if (withHeader && task->listener())
                task->listener()->onHeader(cache_->headersJson(task->request().url), 200);
            completeTask(result, task);
        });
    };

    const std::string absolute = cache_->absoluteUrl(info.url);
    if (absolute.empty()) {
        Logger::log(LOG_ERROR, "Network: [%s] is not a usable address", info.url.c_str());
        if (async)
            finishLater(RESULT_FAILED, false);
        else
            completeTask(RESULT_FAILED, task);
        return -1;
    }
    info.url = absolute;

    if (info.targetPath.empty() && (info.method == METHOD_CACHED_GET || info.method == METHOD_DOWNLOAD)) {
        ResolvedResource resolved;
        cache_->resolve(info.url, &resolved);
        // Done before the code is looked at, because a local answer also needs targetPath:
        // completeTask passes it to onSuccess. No transfer runs in that case, so status stays 0.
        task->addConditionalHeaders(resolved.path, *cache_);
        if (resolved.code != RESOLVE_DOWNLOAD) {
            if (async)
                finishLater(RESULT_DONE, true);
            else
                completeTask(RESULT_DONE, task);
            return -1;
        }
    }

    if (async) {
        if (!scheduler_.startTask(task)) {
            finishLater(RESULT_FAILED, false);
            return -1;
        }
        return task->id;
    }

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set before the start, since the transfer can end before waitFor is entered. Setting
            // it afterwards could overwrite the false from wake and leave the sender waiting
            // forever.
            task->busy = true;
        }
        if (!scheduler_.startTask(task)) {
            task->result = RESULT_FAILED;
            break;
        }
        waitFor(task);
        if (task->result != RESULT_REDIRECTED)
            break;
        // The wait covers the whole chain of redirections.
        if (info.method == METHOD_CACHED_GET && info.targetPath.empty()) {
            // info refers to the task's own request, whose url already holds the Location. The
            // resolve code is not tested here: the request is sent even if a copy exists, and the
            // stored validators let the server answer 304.
            ResolvedResource resolved;
            cache_->resolve(info.url, &resolved);
            task->addConditionalHeaders(resolved.path, *cache_);
        }
    }
    // A synchronous request hears no header events; a refused one answered
    // with its body still needs its status, which comes first.
    if (task->result == RESULT_FAILED && task->errorBodyKept && task->listener() &&
        task->listener()->takesErrorBodies())
        task->listener()->onHeader(task->headers.toJson(), task->status);
    // The loop has ended, so the result is not a redirection and completeTask starts no further
    // transfer.
    completeTask(task->result, task);
    return -1;
}

void Network::waitFor(const std::shared_ptr<HttpTask>& task) {
    // A request to end the process (a signal, which cannot wake a condition
    // variable) must not wait for a server that never answers: the wait
    // looks at it now and then and aborts the transfer, whose end wakes it.
    constexpr auto kTerminationCheck = std::chrono::milliseconds(100);
    bool aborted = false;
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns false when 100 ms pass with the task still busy. After one abort the loop
    // goes on waiting, because the network queue may use the task until wake is called.
    while (!condition_.wait_for(lock, kTerminationCheck, [&] { return !task->busy; })) {
        if (aborted || !platform::terminationRequested())
            continue;
        aborted = true;
        // Released for the abort, since an end reported from within it would reach wake, which
        // locks the same mutex.
        lock.unlock();
        if (HttpRequest_oc_impl* transport = task->transport())
            transport->abort();
        lock.lock();
    }
}

void Network::wake(HttpTask* task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task->busy = false;
    }
    // Waiters share one condition, so all are woken and each tests the busy flag of its own task.
    // The task is not touched after the flag is cleared, as its sender may already be finishing
    // it.
    condition_.notify_all();
}

// The last step of a request. A redirection that starts again returns early and keeps the listener
// for the next round; if the start fails, the request ends as failed.
void Network::completeTask(int result, const std::shared_ptr<HttpTask>& task) {
    RequestInfo& info = task->request();
    if (result == RESULT_REDIRECTED) {
        // Only a cached GET has a cache file at its new address.
        if (info.method == METHOD_CACHED_GET && info.targetPath.empty()) {
            ResolvedResource resolved;
            cache_->resolve(info.url, &resolved);
            task->addConditionalHeaders(resolved.path, *cache_);
        }
        if (scheduler_.startTask(task))
            return;
        result = RESULT_FAILED;
    }
    task->result = result;
    // Taken out of the task first, so header or progress events still waiting on the main thread
    // find no listener and cannot follow the final call.
    std::unique_ptr<NetworkTaskListener> listener = task->takeListener();
    const std::string& url = info.url;
    const long status = task->status;
    if (listener) {
        switch (result) {
        case RESULT_TIMED_OUT:
            boardLog(2, format("Network Timeout: %s", url));
            listener->onTimeout(ResourceCache::makeErrorJson(url, task->targetPath, status));
            break;
        case RESULT_FAILED:
            boardLog(2, format("Network Error: %s Response Code: %ld", url, status));
            if (task->errorBodyKept && listener->takesErrorBodies())
                listener->onData(url, task->body.data(), task->body.size(), info.binary);
            else
                listener->onError(ResourceCache::makeErrorJson(url, task->targetPath, status));
            break;
        case RESULT_ABORTED:
            listener->onAbort();
            break;
        default:
            // File requests with such a status have already failed in onComplete. A POST answered
            // with 500 comes through here: it is logged, and its body still goes to onData.
            if (status > 399)
                boardLog(2, format("Network Error: %s Response Code: %ld", url, status));
            if (task->isFileRequest()) {
                // A copy the transfer put in the cache (not a local answer,
                // not a file of the caller's own) is kept within the cache's
                // bound; one whose answer forbids keeping it is never
                // answered from the cache, and its file lasts only while
                // the game that was handed it runs.
                const bool cacheCopy = info.targetPath.empty() && task->status != 0;
                const bool noStore = cacheCopy && ResourceCache::isNoStore(task->headers);
                if (!noStore)
                    cache_->markCached(url);
                listener->onSuccess(url, task->targetPath);
                if (cacheCopy)
                    cache_->stored(task->targetPath, task->headers);
            } else {
                listener->onData(url, task->body.data(), task->body.size(), info.binary);
            }
            break;
        }
    }
    listener.reset();
    // Gives up the temporary name, the transport and the scheduler's reference. For a task that
    // was answered without a start, the maps have no entry and nothing happens.
    scheduler_.finishTask(task.get());
}

} // namespace nimbo
